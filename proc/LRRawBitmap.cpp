/*
 * Turns a bitmap into one self-contained block of bytes and back. The writer sends header,
 * palette, rows and alpha through a stream and stops at the first failed write. The reader walks
 * the same fields in the same order, checks them against the bytes left, and only then builds a
 * bitmap and hands it over. Both sides must change together, since the fields carry no tags.
 */
#include "proc/LRRawBitmap.h"

#include <cstring>

#include "core/LRBitmap.h"
#include "core/LRStream.h"

namespace lr {

namespace {

constexpr char kMagic[12] = {'T', 'L', 'R', 'B', 'I', 'T', 'M', 'A', 'P', 'R', 'A', 'W'};
// This comes to 41 bytes. The writer fills them and the reader skips them by this same count, so a
// change here shifts every field that follows.
constexpr int kAttributeBytes = 4 + 8 + 8 + 16 + 1 + 4;
// Pictures larger than this on a side are not taken from a block (the block would have to be
// gigabytes long anyway; the bound keeps the checked arithmetic far from overflow).
constexpr int32_t kMaxSide = 1 << 20;

// Returns false so that a check can record its reason and leave in one statement.
bool Refuse(std::string* why, const char* text)
{
    if (why) *why = text;
    return false;
}

}  // namespace

bool WriteRawBitmap(TLRStream& s, const TLRBitmap& b)
{
    bool ok = s.Write(kMagic, sizeof kMagic) && WriteI32LE(s, 0);
    // Formats other than 8-bit palette write a count of 0 and no entries.
    const int n = b.PixelFormat() == lr8p ? b.PaletteLength() : 0;
    ok = ok && WriteI32LE(s, n);
    for (int i = 0; i < n && ok; ++i) {
        const TRGB c = b.GetPaletteEntry(i);
        const uint8_t bgr[3] = {c.b, c.g, c.r};
        ok = s.Write(bgr, 3);
    }
    ok = ok && WriteI32LE(s, b.Width()) && WriteI32LE(s, b.Height()) && WriteU8(s, uint8_t(b.PixelFormat())) &&
         WriteU8(s, b.Full() ? 1 : 0);
    const uint8_t zeros[kAttributeBytes] = {};
    ok = ok && s.Write(zeros, sizeof zeros) && WriteI32LE(s, b.RowAlignment());
    TLRBitmap& rows = const_cast<TLRBitmap&>(b);  // Scanline fetches rows; nothing is changed
    // Whole rows are written, padding included; the reader works out their length again from
    // width, format and alignment.
    for (int y = 0; y < b.Height() && ok; ++y) ok = s.Write(rows.Scanline(y), b.RowLen());
    const TLRBitmap* alpha = b.AlphaChannelIfAny();
    ok = ok && WriteU8(s, alpha ? 1 : 0);
    if (alpha && ok) {
        TLRBitmap& a = const_cast<TLRBitmap&>(*alpha);
        // Alpha rows are written at 32-bit alignment whatever the channel itself uses, so a width
        // of 5 takes 8 bytes.
        const int64_t len = RowLength(a.Width(), 8, 32);
        std::vector<uint8_t> row(size_t(std::max<int64_t>(len, 0)));
        for (int y = 0; y < a.Height() && ok; ++y) {
            // The smaller length avoids reading past the source row; bytes it does not cover stay
            // zero from the vector's construction.
            std::memcpy(row.data(), a.Scanline(y), size_t(std::min<int64_t>(len, a.RowLen())));
            ok = s.Write(row.data(), len);
        }
        ok = ok && WriteU8(s, alpha->Full() ? 1 : 0);
    }
    return ok;
}

std::vector<uint8_t> RawBitmapBlock(const TLRBitmap& b)
{
    TLRMemoryStream s;
    if (!WriteRawBitmap(s, b)) return {};
    return std::move(s.Bytes());
}

bool ReadRawBitmap(const uint8_t* data, size_t size, TLRBitmap& target, std::string* why)
{
    TLRMemoryStream s(data, int64_t(size));
    TLRByteReader r(s);
    char magic[12] = {};
    if (!r.Bytes(magic, sizeof magic) || std::memcmp(magic, kMagic, sizeof magic) != 0)
        return Refuse(why, "bad signature");
    const int32_t version = r.I32LE();
    if (r.Failed() || version < 0) return Refuse(why, "unsupported version");
    const int32_t n = r.I32LE();
    // Bounded before the vector is sized, so a bad count cannot ask for a huge palette.
    if (r.Failed() || n < 0 || n > 256) return Refuse(why, "palette count out of range");
    std::vector<TRGB> palette(static_cast<size_t>(n));
    for (TRGB& c : palette) {
        c.b = r.U8();
        c.g = r.U8();
        c.r = r.U8();
    }
    const int32_t w = r.I32LE(), h = r.I32LE();
    const uint8_t format = r.U8();
    const bool full = r.U8() != 0;
    r.Skip(kAttributeBytes);
    const int32_t align = r.I32LE();
    if (r.Failed()) return Refuse(why, "truncated header");
    if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) return Refuse(why, "size out of range");
    if (format == lrNoFormat || format >= kPixelFormatCount) return Refuse(why, "unknown pixel format");
    if (align <= 0 || align % 8 != 0 || align > kRawMaxRowAlignment) return Refuse(why, "bad row alignment");
    const TLRPixelFormat f = TLRPixelFormat(format);
    const int64_t rowLen = RowLength(w, PixelFormatBits(f), align);
    // Dividing avoids a product that could overflow. With 100 bytes left and 30 rows, a row may
    // have at most 3 bytes.
    if (rowLen <= 0 || rowLen > r.Remaining() / h) return Refuse(why, "rows beyond the block");
    const int64_t rowsStart = r.Position();
    r.Skip(rowLen * h);
    const uint8_t hasAlpha = r.U8();
    if (r.Failed() || hasAlpha > 1) return Refuse(why, "truncated rows");
    const int64_t alphaLen = RowLength(w, 8, 32);
    // The 1 taken off reserves the alpha full flag that follows the alpha rows.
    if (hasAlpha && (alphaLen <= 0 || alphaLen > (r.Remaining() - 1) / h)) return Refuse(why, "alpha beyond the block");

    // Everything holds together: build the picture aside, then replace the target.
    TLRBitmap b;
    b.SetRowAlignment(align);
    // The copy below moves rowLen bytes into each row, so the new bitmap must have exactly that
    // row length.
    if (!b.Allocate(w, h, f) || b.RowLen() != rowLen) return Refuse(why, "out of memory");
    if (f == lr8p) b.SetPalette(palette.data(), n);
    for (int y = 0; y < h; ++y) std::memcpy(b.Scanline(y), data + rowsStart + rowLen * y, size_t(rowLen));
    b.SetFull(full);
    if (hasAlpha) {
        // The extra 1 steps over the has-alpha byte.
        const int64_t alphaStart = rowsStart + rowLen * h + 1;
        TLRBitmap* a = b.AlphaChannel();
        if (!a || a->Width() != w || a->Height() != h) return Refuse(why, "out of memory");
        for (int y = 0; y < h; ++y)
            std::memcpy(a->Scanline(y), data + alphaStart + alphaLen * y, size_t(std::min<int64_t>(alphaLen, a->RowLen())));
        a->SetFull(data[alphaStart + alphaLen * h] != 0);
    }
    target = b;
    // A block without alpha must leave a target without alpha, whatever it held before.
    if (!hasAlpha) target.RemoveAlphaChannel();
    return true;
}

}  // namespace lr
