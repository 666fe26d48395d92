// TLumeronView's side of processing and undo: its processing object, and the layer records
// of layer snapshots (the properties as their text forms and, for a full snapshot, the raw
// pixels with palette and alpha channel).
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/LRBitmap.h"
#include "core/LRStream.h"
#include "view/LumeronView.h"

namespace lr {

namespace {

constexpr int64_t kMaxStrings = 4096;
constexpr int64_t kMaxStringLen = 1 << 20;

// Writes a 32-bit byte length and then the bytes without a terminator, the form in which
// LoadLayerUndoRecord reads them back. An empty string is just a zero length.
bool WriteString(TLRStream& s, const std::string& v)
{
    return WriteI32LE(s, int32_t(v.size())) && s.Write(v.data(), int64_t(v.size()));
}

bool WriteRows(TLRStream& s, const TLRBitmap& b)
{
    const int64_t n = b.RowLen();
    const int h = b.Height();
    if (auto* m = dynamic_cast<TLRMemoryStream*>(&s)) m->Bytes().reserve(size_t(m->Position() + n * h + 64));
    // Rows that lie one after the other in memory go in one write.
    const uint8_t* first = b.Scanline(0);
    // With rows of 16 bytes and a height of 3, the last scanline has to start 32 bytes after the
    // first. A bitmap kept in a file, or one whose rows run the other way in memory, goes row by
    // row below.
    if (b.Location() != lrFile && h > 1 && b.Scanline(h - 1) == first + n * (h - 1))
        return s.Write(first, n * h);
    for (int y = 0; y < h; ++y)
        if (!s.Write(b.Scanline(y), n)) return false;
    return true;
}

// Geometry, palette and rows of a bitmap; alpha channels are written the same way after it.
bool WritePixels(TLRStream& s, const TLRBitmap& b)
{
    const int pal = b.Palette() ? b.PaletteLength() : 0;
    bool ok = WriteI32LE(s, b.Width()) && WriteI32LE(s, b.Height()) && WriteU8(s, uint8_t(b.PixelFormat())) &&
              WriteI32LE(s, b.RowAlignment()) && WriteI32LE(s, pal) && WriteI32LE(s, b.PaletteUsed());
    for (int i = 0; ok && i < pal; ++i) {
        const TRGB e = b.GetPaletteEntry(i);
        ok = WriteU8(s, e.b) && WriteU8(s, e.g) && WriteU8(s, e.r);
    }
    return ok && WriteI32LE(s, int32_t(b.RowLen())) && WriteRows(s, b);
}

// Reads what WritePixels wrote into target. The header is checked against the bytes that
// remain before `end` before target is touched; false when it does not fit.
bool ReadPixels(TLRByteReader& r, int64_t end, TLRBitmap& target)
{
    const int w = r.I32LE(), h = r.I32LE();
    const auto f = TLRPixelFormat(r.U8());
    const int align = r.I32LE();
    const int64_t pal = r.Count(r.I32LE(), 3, 256);
    const int used = r.I32LE();
    if (r.Failed() || w <= 0 || h <= 0 || f == lrNoFormat || int(f) >= kPixelFormatCount || align <= 0 ||
        align % 8 != 0)
        return false;
    std::vector<TRGB> palette(static_cast<size_t>(pal));
    for (TRGB& e : palette) {
        e.b = r.U8();
        e.g = r.U8();
        e.r = r.U8();
    }
    const int64_t rowLen = r.I32LE();
    // The stored row length must equal the one computed from the header. Dividing the bytes left
    // by the height gives the most each row can have: with 999 bytes left and 10 rows that is 99,
    // so a row length of 100 is refused.
    if (r.Failed() || rowLen <= 0 || rowLen != RowLength(w, PixelFormatBits(f), align) ||
        rowLen > (end - r.Position()) / h)
        return false;
    // When size, format and row length already match, the present storage is kept and its rows are
    // overwritten. Otherwise the alignment is set before Allocate, and the row length that results
    // is compared with the stored one.
    const bool same = target.Width() == w && target.Height() == h && target.PixelFormat() == f &&
                      target.RowLen() == rowLen;
    if (!same) {
        target.SetRowAlignment(align);
        if (!target.Allocate(w, h, f) || target.RowLen() != rowLen) return false;
    }
    if (!palette.empty()) target.SetPalette(palette.data(), int(palette.size()));
    target.SetPaletteUsed(used);
    for (int y = 0; y < h; ++y)
        if (!r.Bytes(target.Scanline(y), rowLen)) return false;
    target.FlushRows();
    return true;
}

}  // namespace

TLumeronProc& TLumeronView::Processing()
{
    // Created on the first call and reused afterwards. The handlers are copied only in this
    // branch, so a later call does not pass on one that was assigned to the view in the meantime.
    if (!processing_) {
        processing_ = std::make_unique<TLumeronProc>(static_cast<TLRView*>(this));
        processing_->OnProgress = OnProgress;
        processing_->OnFinishWork = OnFinishWork;
        processing_->OnSaveUndo = OnSaveUndo;
        processing_->OnUndoRedo = OnUndoRedo;
    }
    return *processing_;
}

std::string TLumeronView::LayerIdentifier(int index) const
{
    const TLRLayer* l = layers_.Layer(index);
    return l ? l->GUID() : std::string();
}

// The record holds the property count, the strings, a pixel flag and, for a full snapshot, the
// bitmap, an alpha flag and the alpha channel. LoadLayerUndoRecord depends on this order, so the
// two must change together. An index without a layer returns false before anything is written.
bool TLumeronView::SaveLayerUndoRecord(int index, TLRStream& s, bool withPixels)
{
    const TLRLayer* l = layers_.Layer(index);
    if (!l) return false;
    const std::vector<std::string> props = l->PropertyStrings();
    bool ok = WriteI32LE(s, int32_t(props.size()));
    for (const std::string& p : props) ok = ok && WriteString(s, p);
    const TLRBitmap* b = withPixels ? layers_.LayerBitmap(index) : nullptr;
    const bool pixels = b && !b->IsEmpty();
    ok = ok && WriteU8(s, pixels ? 1 : 0);
    if (!ok || !pixels) return ok;
    const TLRBitmap* a = b->AlphaChannelIfAny();
    return WritePixels(s, *b) && WriteU8(s, a ? 1 : 0) && (!a || WritePixels(s, *a));
}

bool TLumeronView::LoadLayerUndoRecord(int index, TLRStream& s, int64_t length)
{
    TLRLayer* l = layers_.Layer(index);
    if (!l || length < 0 || length > s.Remaining()) return false;
    const int64_t end = s.Position() + length;
    TLRByteReader r(s);
    const int64_t n = r.Count(r.I32LE(), 4, kMaxStrings);
    std::vector<std::string> props(static_cast<size_t>(r.Failed() ? 0 : n));
    for (std::string& p : props) {
        const int64_t len = r.Count(r.I32LE(), 1, kMaxStringLen);
        if (r.Failed()) return false;
        p.resize(size_t(len));
        if (!r.Bytes(p.data(), len)) return false;
    }
    const uint8_t pixels = r.U8();
    if (r.Failed() || r.Position() > end || pixels > 1) return false;
    if (pixels) {
        TLRBitmap* b = layers_.LayerBitmap(index);
        if (!b) return false;
        if (!ReadPixels(r, end, *b)) return false;
        const uint8_t hasAlpha = r.U8();
        if (r.Failed() || hasAlpha > 1) return false;
        if (hasAlpha) {
            // The alpha channel is read into a bitmap of its own, so b keeps its present one until
            // the new one is complete and has the same width and height. Ownership then passes to
            // b.
            auto alpha = std::make_unique<TLRBitmap>();
            if (!ReadPixels(r, end, *alpha) || alpha->Width() != b->Width() || alpha->Height() != b->Height())
                return false;
            b->ReplaceAlphaChannel(std::move(alpha));
        } else {
            // The snapshot had no alpha channel, so one added since then has to go.
            b->RemoveAlphaChannel();
        }
        b->Changed();
    }
    // Applied last, so a record that fails to parse on the way leaves the properties as they were.
    l->SetPropertyStrings(props);
    return true;
}

}  // namespace lr
