// TLRBitmap operations that rebuild or move storage: size, format and location changes,
// copies, fills, canvas size changes, alpha-channel work and platform interop.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/IOParams.h"
#include "core/LRBitmap.h"
#include "core/LRBitmapIOHook.h"
#include "core/LRBitmapStorage.h"
#include "core/LRException.h"
#include "core/LRGlobalSettings.h"
#include "core/LRMask.h"
#include "core/LRPixelConvert.h"
#include "core/LRStream.h"
#include "core/LRView.h"
#include "platform/LRPlatformBitmap.h"

namespace lr {

namespace {

// The leftmost pixel is the highest bit of a byte. Pixel 10 is in byte 1, shifted right by 7 - 2 =
// 5; PutBit() uses the matching mask 0x80 >> 2 = 0x20.
inline bool GetBit(const uint8_t* row, int x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }
inline void PutBit(uint8_t* row, int x, bool v)
{
    uint8_t m = uint8_t(0x80 >> (x & 7));
    if (v) row[x >> 3] |= m;
    else row[x >> 3] &= uint8_t(~m);
}

// Sets access flags for a scope. Rows fetched before are written back first, so that
// a read-only scope never drops a pending change.
class TAccessScope {
public:
    TAccessScope(TLRBitmap& b, uint8_t flags) : b_(b), old_(b.Access()) { b.FlushRows(); b.SetAccess(flags); }
    // Restores the flags but writes nothing back. Code that changed rows under this scope
    // therefore flushes the storage before the scope ends.
    ~TAccessScope() { b_.SetAccess(old_); }
    TAccessScope(const TAccessScope&) = delete;
    TAccessScope& operator=(const TAccessScope&) = delete;
private:
    TLRBitmap& b_;
    uint8_t old_;
};

// Holds a row of a bitmap for a scope.
class THeldRow {
public:
    // The row can be null, so callers test get() before using it.
    THeldRow(TLRBitmap& b, int row) : b_(b), p_(b.ScanlineHeld(row)) {}
    ~THeldRow() { b_.ReleaseScanline(p_); }
    THeldRow(const THeldRow&) = delete;
    THeldRow& operator=(const THeldRow&) = delete;
    uint8_t* get() const { return p_; }
private:
    TLRBitmap& b_;
    uint8_t* p_;
};

// The formats a platform image can hold as they are. lr16g is missing because the callers turn it
// into lr8g, and other formats raise or are replaced.
bool PlatformHoldable(TLRPixelFormat f)
{
    return f == lr1g || f == lr8p || f == lr8g || f == lr24RGB || f == lr32RGB;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Size and layout changes that keep the pixels

bool TLRBitmap::ResizeKeep(int newWidth, int newHeight)
{
    if (newWidth < 0 || newHeight < 0) return false;
    // Without pixels there is nothing to keep, so only the size is recorded and no storage is
    // made.
    if (IsEmpty()) {
        geom_.width = newWidth;
        geom_.height = newHeight;
        return true;
    }
    if (newWidth == geom_.width && newHeight == geom_.height) return true;
    // A platform bitmap is rebuilt through a memory copy, since its own rows must be allocated
    // again at the new size before the pixels can return.
    auto tmp = MakeSibling(location_ == lrTBitmap ? lrMemory : location_);
    // A zero side means no pixels: storage and alpha go, but the other side is kept as the
    // recorded size.
    if (newWidth == 0 || newHeight == 0) {
        ReleaseStorage();
        storage_.reset();
        alpha_.reset();
        geom_.width = newWidth;
        geom_.height = newHeight;
        geom_.rowLen = 0;
        Changed();
        return true;
    }
    if (!tmp->Allocate(newWidth, newHeight, geom_.format)) return false;
    tmp->palette_ = palette_;
    // The area gained by growing shows this value: opaque in an alpha bitmap, zero in others. The
    // old pixels are then copied over the top left part.
    tmp->Fill(isAlpha_ ? 255.0 : 0.0);
    CopyRectTo(*tmp, 0, 0, 0, 0, std::min(newWidth, geom_.width), std::min(newHeight, geom_.height));
    // Held aside while the storage is exchanged, and resized by the same method, so picture and
    // alpha end with equal sizes.
    auto alpha = std::move(alpha_);
    if (alpha) alpha->ResizeKeep(newWidth, newHeight);
    if (location_ == lrTBitmap) {
        // Back into platform rows of the new size.
        TLRBitmapLocation keep = location_;
        reallocate_ = true;
        if (!Allocate(newWidth, newHeight, geom_.format)) return false;
        location_ = keep;
        palette_ = tmp->palette_;
        PushPalette();
        CopyRowsFrom(*tmp);
    } else {
        // Other locations need no second copy: the finished storage of tmp is taken over.
        AdoptStorageOf(*tmp);
    }
    alpha_ = std::move(alpha);
    Changed();
    return true;
}

void TLRBitmap::SetWidth(int w) { ResizeKeep(w, Height()); }
void TLRBitmap::SetHeight(int h) { ResizeKeep(Width(), h); }
void TLRBitmap::Clear()
{
    // For a 100 x 50 picture this call frees the storage and leaves 0 x 50, and the next one
    // records the height as 0.
    SetWidth(0);
    SetHeight(0);
}

void TLRBitmap::SetRowAlignment(int bits)
{
    // The alignment is given in bits but has to be a whole number of bytes, so 32 is accepted and
    // 12 raises.
    if (bits <= 0 || bits % 8 != 0) throw ELRException("Invalid row alignment");
    if (bits == rowAlignment_) return;
    if (IsEmpty()) {
        rowAlignment_ = bits;
        return;
    }
    auto tmp = MakeSibling(location_);
    tmp->rowAlignment_ = bits;
    tmp->SetPalette(palette_.data(), int(palette_.size()));
    if (!tmp->Allocate(geom_.width, geom_.height, geom_.format)) return;
    tmp->palette_ = palette_;
    // Old and new rows may differ in padding, and CopyRowsFrom() copies the shorter length. Five
    // 24-bit pixels need 15 bytes; going from 16-byte rows to 15-byte rows drops just the padding
    // byte.
    tmp->CopyRowsFrom(*this);
    AdoptStorageOf(*tmp);
    rowAlignment_ = bits;
    PushPalette();
    Changed();
}

bool TLRBitmap::ConvertTo(TLRPixelFormat format)
{
    // The low seven bits choose the format; a higher bit is dropped before the value is used.
    if ((format & 127) >= kPixelFormatCount) return false;
    format = TLRPixelFormat(format & 127);
    SyncPlatform();
    if (location_ == lrTBitmap) {
        // Replaced before the check below, so a request for lr16g on a platform bitmap gives lr8g
        // instead of raising. If the picture is lr8g already, the call then succeeds without work.
        if (format == lr16g) format = lr8g;
        RaiseIfNotPlatformFormat(format);
    }
    if (format == geom_.format) return true;
    if (IsEmpty()) {
        // Nothing to convert: only the format is recorded (e.g. before a load).
        geom_.format = format;
        geom_.bits = PixelFormatBits(format);
        geom_.channels = PixelFormatChannels(format);
        return true;
    }
    // Convert into new storage and switch to it only when every row converted, so a
    // failure leaves the old picture intact.
    const bool platform = location_ == lrTBitmap;
    auto tmp = MakeSibling(platform ? lrMemory : location_);
    if (!tmp->Allocate(geom_.width, geom_.height, format)) return false;
    // Asked while this bitmap still has its old format and window. When the conversion puts the
    // window into the pixels, the window is cleared at the end, or it would be applied a second
    // time.
    const bool window = ConversionAppliesDisplayWindow(*this, format);
    if (!ConvertPixels(*this, *tmp)) return false;
    auto alpha = std::move(alpha_);
    if (platform) {
        std::vector<TRGB> pal = tmp->palette_;
        // Forces new platform storage in the target format. The converted pixels wait in tmp until
        // the image exists, and the alpha channel is put back if the allocation fails.
        reallocate_ = true;
        if (!Allocate(geom_.width, geom_.height, format)) {
            alpha_ = std::move(alpha);
            return false;
        }
        palette_ = pal;
        PushPalette();
        CopyRowsFrom(*tmp);
    } else {
        AdoptStorageOf(*tmp);
    }
    alpha_ = std::move(alpha);
    if (window) SetDisplayWindow(0, 0);
    // False means only that nothing is known about the pixels being all at maximum;
    // HasAlphaChannel() then scans them instead of relying on the flag.
    full_ = false;
    Changed();
    return true;
}

void TLRBitmap::SetPixelFormat(TLRPixelFormat format) { ConvertTo(format); }

void TLRBitmap::SetLocation(TLRBitmapLocation location)
{
    if (location > lrTBitmap) return;
    SyncPlatform();
    if (IsEmpty()) {
        // An empty bitmap just records its future location, except over an image owned outside,
        // where the location has to stay as it is.
        if (!(storage_ && storage_->Platform() && storage_->Platform()->IsOutside())) {
            location_ = location;
            if (location == lrTBitmap && geom_.format == lr16g) geom_.format = lr8g;
        }
        return;
    }
    if (location == location_) return;
    if (location != lrTBitmap && location_ != lrTBitmap) {
        // Between memory and file the size decides; move only when it decides otherwise.
        const int64_t size = geom_.rowLen * geom_.height;
        // With a threshold of 1000000 bytes, 1000 rows of 3000 bytes belong in a file. If they are
        // there already, a request for memory changes nothing.
        const TLRBitmapLocation chosen = size <= memoryThreshold_ ? lrMemory : lrFile;
        if (chosen == location_) return;
    }
    if (location == lrTBitmap) {
        // Converted while the pixels are still in their old location, because a platform image
        // cannot hold 16-bit gray.
        if (geom_.format == lr16g && !ConvertTo(lr8g)) return;
        RaiseIfNotPlatformFormat(geom_.format);
    }
    auto tmp = MakeSibling(location);
    if (!tmp->Allocate(geom_.width, geom_.height, geom_.format)) return;
    tmp->palette_ = palette_;
    // The palette has to reach the new storage itself, not just the field, before that storage is
    // taken over.
    tmp->PushPalette();
    tmp->CopyRowsFrom(*this);
    auto alpha = std::move(alpha_);
    // Moving does not change a pixel value, so the flag and the alpha channel stay valid and are
    // carried across the exchange.
    const bool full = full_;
    AdoptStorageOf(*tmp);
    alpha_ = std::move(alpha);
    full_ = full;
    Changed();
}

// ---------------------------------------------------------------------------------------
// Row copies between bitmaps of the same size

void TLRBitmap::CopyRowsFrom(const TLRBitmap& srcConst)
{
    // Fetching and flushing rows changes the source's row state, though not its picture, so the
    // const has to be cast away.
    auto& src = const_cast<TLRBitmap&>(srcConst);
    // Sizes and row lengths may differ; the common part is copied. Callers make sure that the
    // formats agree, since the bytes are not converted.
    const int h = std::min(geom_.height, src.Height());
    const int64_t n = std::min(geom_.rowLen, src.RowLen());
    if (h <= 0 || n <= 0 || !storage_ || !src.storage_) return;
    // Two files of the same layout: copy the file contents in blocks.
    if (storage_->File() && src.storage_->File() && geom_.rowLen == src.geom_.rowLen &&
        rowOrder_ == src.rowOrder_ && geom_.height == src.geom_.height) {
        // Changed rows may still be in buffers. Both files are brought up to date first, or the
        // block copy would miss the latest source rows.
        src.storage_->Flush(src.access_);
        storage_->Flush(access_);
        storage_->File()->CopyFrom(*src.storage_->File());
        // Rows fetched before the copy are stale now.
        storage_->Reload(access_);
        return;
    }
    // A whole picture between rows in one memory block and a file of the same layout: one
    // transfer instead of a system call (and a buffer copy) per row. Undo snapshots of large
    // pictures go this way.
    if (rowOrder_ == 0 && src.rowOrder_ == 0 && geom_.rowLen == src.geom_.rowLen && geom_.height == src.geom_.height) {
        // Returns the first row if the last one lies exactly where a block without gaps would put
        // it, otherwise null. For 1000 rows of 300 bytes the last must be 299700 bytes after the
        // first.
        auto block = [](TLRBitmapStorage& st, int rows, int64_t len) -> uint8_t* {
            if (st.File() || st.SegmentCount() > 0) return nullptr;
            uint8_t* first = st.Row(0, lraRead | lraWrite);
            return first && st.Row(rows - 1, lraRead | lraWrite) == first + len * (rows - 1) ? first : nullptr;
        };
        TLRFileBuffer* df = storage_->File();
        TLRFileBuffer* sf = src.storage_->File();
        if (df && !sf) {
            if (const uint8_t* from = block(*src.storage_, h, n)) {
                df->WriteAt(0, from, n * h);
                storage_->Reload(access_);   // fetched rows are stale; none is written back
                return;
            }
        } else if (sf && !df) {
            if (uint8_t* into = block(*storage_, h, n)) {
                // The transfer reads the file directly, so rows changed in the source's buffers
                // must be written to it before.
                src.storage_->Flush(src.access_);
                sf->ReadAt(0, into, n * h);
                return;
            }
        }
    }
    // The source is only read, so none of its rows is written back. The target is only written, so
    // its old content need not be fetched.
    TAccessScope rs(src, lraRead);
    TAccessScope ws(*this, lraWrite);
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = src.Scanline(y);
        uint8_t* d = Scanline(y);
        if (s && d) std::memcpy(d, s, size_t(n));
    }
    // Write the last row back to a file now (its access scope ends here).
    storage_->Flush(lraWrite);
}

// Reuses the existing storage, so the layouts must be equal; otherwise it returns false with
// nothing changed. Palette and alpha channel are not copied.
bool TLRBitmap::CopyPixelsFrom(const TLRBitmap& source)
{
    if (&source == this) return true;
    if (IsEmpty() || Width() != source.Width() || Height() != source.Height() ||
        PixelFormat() != source.PixelFormat() || RowLen() != source.RowLen() || rowOrder_ != source.rowOrder_)
        return false;
    CopyRowsFrom(source);
    Changed();
    return true;
}

void TLRBitmap::CopyAlphaFrom(const TLRBitmap& src)
{
    // An alpha channel has no alpha channel of its own. This also ends the recursion, as the
    // Assign() below comes back here for the alpha bitmap.
    if (isAlpha_) return;
    if (!src.alpha_) {
        alpha_.reset();
        return;
    }
    auto a = std::make_unique<TLRBitmap>();
    // Flag and location are set before Assign(), which reads both. The alpha of a platform bitmap
    // is kept in memory.
    a->isAlpha_ = true;
    a->location_ = location_ == lrTBitmap ? lrMemory : location_;
    a->Assign(*src.alpha_);
    alpha_ = std::move(a);
}

void TLRBitmap::CopyAttributesFrom(const TLRBitmap& s)
{
    palette_ = s.palette_;
    paletteUsed_ = s.paletteUsed_;
    PushPalette();
    monoConversion_ = s.monoConversion_;
    windowMin_ = s.windowMin_;
    windowMax_ = s.windowMax_;
    offsetR_ = s.offsetR_;
    offsetG_ = s.offsetG_;
    offsetB_ = s.offsetB_;
    contrast_ = s.contrast_;
    colorProfile_ = s.colorProfile_;
    workingProfile_ = s.workingProfile_;
    colorMap_ = s.colorMap_;
    // Parameters are copied on request only. PushState() turns the flag on for its copy, because
    // the originals have moved into the saved state.
    if (assignParams_ && s.params_) Params().Assign(*s.params_);
}

// ---------------------------------------------------------------------------------------
// Copying

void TLRBitmap::Assign(const TLRBaseBitmap& source)
{
    if (&source == this) return;
    if (auto* s = dynamic_cast<const TLRBitmap*>(&source)) {
        // An empty source leaves this bitmap as it was; it does not clear it.
        if (s->IsEmpty()) return;
        if (location_ == lrTBitmap && !PlatformHoldable(s->PixelFormat())) {
            // A platform image holds lr16g as lr8g; the other formats raise.
            RaiseIfNotPlatformFormat(s->PixelFormat());
            // The conversion is done on a copy, so the source keeps its 16 bits. The second call
            // passes the format test, because lr8g can be held.
            TLRBitmap gray(*s);
            if (!gray.ConvertTo(lr8g)) return;
            Assign(gray);
            return;
        }
        // Set before Allocate(), because the row length of the new storage depends on the
        // alignment.
        rowAlignment_ = s->rowAlignment_;
        paletteUsed_ = s->paletteUsed_;
        reallocate_ = true;
        if (!Allocate(s->Width(), s->Height(), s->PixelFormat())) return;
        CopyAttributesFrom(*s);
        CopyRowsFrom(*s);
        full_ = s->full_;
        CopyAlphaFrom(*s);
        Changed();
        return;
    }
    if (auto* d = dynamic_cast<const TLRDibbitmap*>(&source)) {
        auto& dib = const_cast<TLRDibbitmap&>(*d);
        if (dib.Width() == 0 || dib.Height() == 0 || dib.PixelFormat() == lrNoFormat) return;
        reallocate_ = true;
        if (!Allocate(dib.Width(), dib.Height(), dib.PixelFormat())) return;
        // The two kinds of bitmap may pad their rows differently, so the shorter length is copied.
        const int64_t n = std::min(RowLen(), dib.RowLen());
        TAccessScope ws(*this, lraWrite);
        for (int y = 0; y < geom_.height; ++y) std::memcpy(Scanline(y), dib.Scanline(y), size_t(n));
        storage_->Flush(lraWrite);
        if (!isAlpha_) alpha_.reset();
        Changed();
        return;
    }
    throw ELRException("Invalid Source");
}

void TLRBitmap::Assign(const QImage& image)
{
    if (image.isNull()) return;
    CopyFromPlatformBitmap(image);
}

void TLRBitmap::AssignImage(const TLRBaseBitmap& source)
{
    // Taken out first, because Assign() replaces the alpha channel with that of the source.
    // Display window, colour map, offsets, contrast and working profile are saved in the same way;
    // palette and colour profile do come from the source.
    auto alpha = std::move(alpha_);
    const auto keepMono = monoConversion_;
    const double wmin = windowMin_, wmax = windowMax_;
    auto map = colorMap_;
    auto work = workingProfile_;
    const int oR = offsetR_, oG = offsetG_, oB = offsetB_, con = contrast_;
    Assign(source);
    monoConversion_ = keepMono;
    windowMin_ = wmin;
    windowMax_ = wmax;
    colorMap_ = std::move(map);
    workingProfile_ = std::move(work);
    offsetR_ = oR; offsetG_ = oG; offsetB_ = oB; contrast_ = con;
    // The alpha channel is kept, but always at the picture's size.
    alpha_ = std::move(alpha);
    if (alpha_ && (alpha_->Width() != Width() || alpha_->Height() != Height()))
        alpha_->ResizeKeep(Width(), Height());
}

void TLRBitmap::CopyRectTo(TLRBitmap& target, int sourceX, int sourceY, int targetX, int targetY,
                           int width, int height, bool withAlpha, bool elliptical)
{
    if (width < 1 || height < 1 || IsEmpty() || target.IsEmpty()) return;
    // Kept from before clipping: the ellipse must keep its shape when part of it is cut off, and
    // the alpha copy clips for itself.
    const int ox = sourceX, oy = sourceY, ow = width, oh = height;  // the original rectangle
    int sx = sourceX, sy = sourceY, tx = targetX, ty = targetY;
    int64_t w = width, h = height;
    // Clip to the source: a negative source coordinate moves the target position instead.
    if (sx < 0) { w += sx; tx -= sx; sx = 0; }
    // With sourceY -5, height 20 and targetY 10, this gives source rows 0 to 14 at target row 15.
    if (sy < 0) { h += sy; ty -= sy; sy = 0; }
    w = std::min<int64_t>(w, Width() - int64_t(sx));
    h = std::min<int64_t>(h, Height() - int64_t(sy));
    // Then to the target.
    if (tx < 0) { w += tx; sx -= tx; tx = 0; }
    if (ty < 0) { h += ty; sy -= ty; ty = 0; }
    // Computed in 64 bits, because a position far outside the int range of the picture could
    // overflow the subtraction.
    w = std::min<int64_t>(w, target.Width() - int64_t(tx));
    h = std::min<int64_t>(h, target.Height() - int64_t(ty));
    if (w <= 0 || h <= 0) return;

    const TLRPixelFormat sf = PixelFormat(), tf = target.PixelFormat();
    const bool same = sf == tf;
    const bool bitsToRGB = sf == lr1g && tf == lr24RGB;
    // Pixels are copied between equal formats or from lr1g into lr24RGB. For other pairs the
    // caller converts first; here they reach just the alpha part and the change notice.
    if (same || bitsToRGB) {
        // A one-bit format gives 0 bytes per pixel, and that value selects the bit loop below.
        const int bpp = same ? BitCount() / 8 : 3;
        const bool self = &target == this;
        // Within one bitmap rows are visited so that a source row is read before it is
        // overwritten.
        const bool up = self && ty > sy;
        for (int64_t j = 0; j < h; ++j) {
            // Moving rows 0 to 9 down by 5 within one bitmap starts with row 9. From the top, row
            // 0 would overwrite row 5 before it was read.
            const int row = int(up ? h - 1 - j : j);
            int x0 = 0, x1 = int(w);  // columns relative to sx
            if (elliptical) {
                const double ry = oh / 2.0, rx = ow / 2.0;
                // The distance of the row's middle from the ellipse centre, scaled to -1 to 1. In
                // a 10 x 10 ellipse row 0 gives -0.9 and half = 5 * sqrt(0.19) = 2.18, so columns
                // 3 to 6 are copied.
                const double dy = (double(sy + row - oy) + 0.5 - ry) / ry;
                if (std::fabs(dy) >= 1.0) continue;
                const double half = rx * std::sqrt(1.0 - dy * dy);
                const int c0 = ox + Round(rx - half), c1 = ox + Round(rx + half);
                x0 = std::max(0, c0 - sx);
                // x1 is exclusive. Both limits are relative to the clipped sx, hence the
                // subtraction.
                x1 = std::min(int(w), c1 - sx);
                if (x1 <= x0) continue;
            }
            // Both rows are held, as they may belong to the same bitmap and fetching the second
            // must not take away the first.
            THeldRow s(*this, sy + row);
            THeldRow d(target, ty + row);
            if (!s.get() || !d.get()) continue;
            if (same && bpp == 0) {
                if (self) {
                    // Source and target bits may share bytes in one row, so all bits are read
                    // before the first is written.
                    std::vector<bool> bits(size_t(x1 - x0));
                    for (int x = x0; x < x1; ++x) bits[size_t(x - x0)] = GetBit(s.get(), sx + x);
                    for (int x = x0; x < x1; ++x) PutBit(d.get(), tx + x, bits[size_t(x - x0)]);
                } else {
                    for (int x = x0; x < x1; ++x) PutBit(d.get(), tx + x, GetBit(s.get(), sx + x));
                }
            } else if (same) {
                // Within one bitmap the two column ranges can overlap in the same row, which
                // memmove() allows and memcpy() does not.
                std::memmove(d.get() + int64_t(tx + x0) * bpp, s.get() + int64_t(sx + x0) * bpp,
                             size_t(int64_t(x1 - x0) * bpp));
            } else {
                for (int x = x0; x < x1; ++x) {
                    uint8_t v = GetBit(s.get(), sx + x) ? 255 : 0;
                    uint8_t* p = d.get() + int64_t(tx + x) * 3;
                    p[0] = p[1] = p[2] = v;
                }
            }
        }
        // Indexes mean nothing without colours, so a target with no palette takes the source's. An
        // existing palette is left alone, even if its colours differ.
        if (tf == lr8p && same && target.palette_.empty()) target.palette_ = palette_;
    }
    if (withAlpha && alpha_ && !target.isAlpha_) {
        // Worked out before AlphaChannel() can create the target's alpha. A channel made there is
        // opaque, so a missing one counts as full.
        const bool bothFull = alpha_->full_ && (!target.alpha_ || target.alpha_->full_);
        if (TLRBitmap* ta = target.AlphaChannel()) {
            // Gets the unclipped rectangle, since the alpha bitmap clips to its own size. The
            // false for withAlpha ends the recursion.
            alpha_->CopyRectTo(*ta, sourceX, sourceY, targetX, targetY, width, height, false, elliptical);
            ta->full_ = bothFull;
        }
    }
    target.full_ = false;
    target.Changed();
}

// Hands storage and settings to t without copying pixels and leaves this bitmap empty. Rows
// fetched earlier now belong to t. Saved states are not moved, and the events move only on
// request.
void TLRBitmap::MoveContentTo(TLRBitmap& t, bool withEvents)
{
    // Drawing in progress reaches the pixels before they move.
    FreeCanvas();
    t.FreeCanvas();
    t.storage_ = std::move(storage_);
    t.geom_ = geom_;
    t.palette_ = std::move(palette_);
    t.paletteUsed_ = paletteUsed_;
    t.rowAlignment_ = rowAlignment_;
    t.location_ = location_;
    t.rowOrder_ = rowOrder_;
    t.alpha_ = std::move(alpha_);
    t.isAlpha_ = isAlpha_;
    t.full_ = full_;
    t.memoryAllocator_ = memoryAllocator_;
    t.memoryThreshold_ = memoryThreshold_;
    t.reallocate_ = reallocate_;
    t.monoConversion_ = monoConversion_;
    t.windowMin_ = windowMin_;
    t.windowMax_ = windowMax_;
    t.offsetR_ = offsetR_;
    t.offsetG_ = offsetG_;
    t.offsetB_ = offsetB_;
    t.contrast_ = contrast_;
    t.colorMap_ = std::move(colorMap_);
    t.displayMask_ = std::move(displayMask_);
    t.colorProfile_ = std::move(colorProfile_);
    t.workingProfile_ = std::move(workingProfile_);
    t.modified_ = modified_;
    t.access_ = access_;
    // Without parameters here, t keeps its own.
    if (params_) t.params_ = std::move(params_);
    if (withEvents) {
        t.OnChanged = std::move(OnChanged);
        t.OnProgress = std::move(OnProgress);
        OnChanged = nullptr;
        OnProgress = nullptr;
    }
    geom_ = TGeometry{};
    palette_.clear();
    colorMap_.clear();
    // The storage is gone, so the next allocation has to build a new one.
    reallocate_ = true;
    full_ = false;
    rowOrder_ = 0;
    // No platform image is left behind this bitmap, so it goes back to memory. PushState()
    // therefore saves the location before the move.
    if (location_ == lrTBitmap) location_ = lrMemory;
}

void TLRBitmap::SwitchTo(TLRBitmap& target)
{
    if (&target == this) return;
    SyncPlatform();
    // The events go along, so handlers set on this bitmap hear the target's change notice, not the
    // one sent here afterwards.
    MoveContentTo(target, true);
    target.Changed();
    Changed();
}

// The original storage goes onto the stack and this bitmap continues on a copy. Row addresses
// fetched before the call therefore belong to the saved state.
void TLRBitmap::PushState()
{
    SyncPlatform();
    auto saved = std::make_unique<TLRBitmap>();
    const TLRBitmapLocation loc = location_;
    MoveContentTo(*saved, false);
    // This bitmap keeps its kind of storage and gets a copy of the saved content.
    location_ = loc;
    // These settings must be in place before Assign(), which allocates the new storage and treats
    // an alpha bitmap differently.
    isAlpha_ = saved->isAlpha_;
    memoryAllocator_ = saved->memoryAllocator_;
    memoryThreshold_ = saved->memoryThreshold_;
    const bool keepParams = assignParams_;
    assignParams_ = true;
    Assign(*saved);
    assignParams_ = keepParams;
    states_.push_back(std::move(saved));
}

// States come back last in, first out, and their storage is moved, not copied. The current event
// handlers stay. Returns false if nothing was saved.
bool TLRBitmap::PopState()
{
    if (states_.empty()) return false;
    auto saved = std::move(states_.back());
    states_.pop_back();
    storage_.reset();
    alpha_.reset();
    saved->MoveContentTo(*this, false);
    Changed();
    return true;
}

// ---------------------------------------------------------------------------------------
// Filling

void TLRBitmap::FillRows(int x1, int y1, int x2, int y2, const uint8_t* pixel, int pixelBytes,
                         bool bitFill, bool bitValue)
{
    // The corners are inclusive and clipped to the picture; a rectangle entirely outside ends at
    // the test below.
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, geom_.width - 1);
    y2 = std::min(y2, geom_.height - 1);
    if (x2 < x1 || y2 < y1 || !storage_) return;
    const bool wholeRows = x1 == 0 && x2 == geom_.width - 1;
    // Whole rows need no reading of the old content.
    TAccessScope scope(*this, wholeRows ? lraWrite : uint8_t(lraRead | lraWrite));
    std::vector<uint8_t> pattern;
    if (!bitFill) {
        // One row of the fill is built once and copied into each row. Filling 10 pixels of 3 bytes
        // needs a 30-byte pattern.
        pattern.resize(size_t(int64_t(x2 - x1 + 1) * pixelBytes));
        for (size_t i = 0; i < pattern.size(); i += size_t(pixelBytes)) std::memcpy(&pattern[i], pixel, size_t(pixelBytes));
    }
    for (int y = y1; y <= y2; ++y) {
        uint8_t* r = Scanline(y);
        if (!r) continue;
        if (bitFill) {
            // Setting whole bytes also covers the padding bits, which is harmless when the full
            // row is filled. A part of a row must leave neighbouring bits alone and goes bit by
            // bit.
            if (wholeRows) std::memset(r, bitValue ? 0xFF : 0x00, size_t(geom_.rowLen));
            else for (int x = x1; x <= x2; ++x) PutBit(r, x, bitValue);
        } else {
            std::memcpy(r + int64_t(x1) * pixelBytes, pattern.data(), pattern.size());
        }
    }
    storage_->Flush(access_);
}

namespace {
// The pixel bytes for a fill value in a format; returns the byte count and whether the
// value is the format's maximum.
int FillPixel(TLRPixelFormat f, double value, uint8_t* out, bool& isMax)
{
    isMax = false;
    switch (f) {
    case lr8p: case lr8g: {
        // NaN is caught first, because converting it to int is undefined. Other values are clamped
        // and lose their fraction: 300 becomes 255 and 12.9 becomes 12.
        const int v = std::isnan(value) ? 0 : int(std::clamp(value, 0.0, 255.0));
        out[0] = uint8_t(v);
        isMax = v == 255;
        return 1;
    }
    case lr16g: {
        const int v = std::isnan(value) ? 0 : int(std::clamp(value, 0.0, 65535.0));
        const uint16_t w = uint16_t(v);
        std::memcpy(out, &w, 2);
        isMax = v == 65535;
        return 2;
    }
    case lr32f: {
        // Floats are not clamped, so values outside 0 to 1 are stored as given; 1.0 or more counts
        // as the maximum.
        const float v = std::isnan(value) ? 0.0f : float(value);
        std::memcpy(out, &v, 4);
        isMax = v >= 1.0f;
        return 4;
    }
    default: {
        // In the remaining formats the number is a TColor. The clamp keeps the conversion to 32
        // bits defined, and the colour is resolved before its top byte is masked off.
        const double c = std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 4294967295.0);
        const TColor col = ResolveColor(TColor(uint32_t(c))) & 0xFFFFFF;
        isMax = col == 0xFFFFFF;
        return ColorToPixel(col, f, out);
    }
    }
}
}  // namespace

void TLRBitmap::Fill(double value)
{
    FillRect(0, 0, Width() - 1, Height() - 1, value);
    if (!IsEmpty()) {
        bool isMax = false;
        uint8_t px[kMaxPixelBytes] = {};
        // Called a second time just to learn whether the value is the maximum. FillRect() cannot
        // set full_ itself, because a rectangle says nothing about the pixels around it.
        if (geom_.format == lr1g) isMax = value != 0;
        else FillPixel(geom_.format, value, px, isMax);
        full_ = isMax;
    }
}

void TLRBitmap::FillRect(int x1, int y1, int x2, int y2, double value)
{
    if (IsEmpty()) return;
    // The corners may come in any order and are inclusive, so equal values fill one row or column.
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    if (geom_.format == lr1g) {
        FillRows(x1, y1, x2, y2, nullptr, 0, true, value != 0);
        if (value == 0) full_ = false;
    } else {
        uint8_t px[kMaxPixelBytes] = {};
        bool isMax = false;
        const int n = FillPixel(geom_.format, value, px, isMax);
        if (n <= 0) return;
        FillRows(x1, y1, x2, y2, px, n, false, false);
        // One lower value is enough to make the flag untrue, while filling a part with the maximum
        // leaves it as it was.
        if (!isMax) full_ = false;
    }
    Changed();
}

// ---------------------------------------------------------------------------------------
// Canvas size changes

void TLRBitmap::Resize(int newWidth, int newHeight, TColor fillColour, int fillAlpha,
                       int horizontalAnchor, int verticalAnchor)
{
    if (newWidth < 0 || newHeight < 0) throw ELRException("Invalid size");
    const TLRPixelFormat fmt = PixelFormat() == lrNoFormat ? lr24RGB : PixelFormat();
    // The size is checked for overflow before anything is changed, so a refused size leaves the
    // picture intact.
    const int64_t rl = RowLength(newWidth, PixelFormatBits(fmt), rowAlignment_);
    if (rl < 0 || !CheckedMul(rl, newHeight)) throw ELRException("Invalid size");
    const int ow = Width(), oh = Height();
    if (newWidth == ow && newHeight == oh && !IsEmpty()) return;
    if (newWidth == 0 || newHeight == 0) {
        ResizeKeep(newWidth, newHeight);
        return;
    }
    // The position of the old picture in the new one. Centred, 100 to 151 gives 25 and 100 to 50
    // gives -25; CopyRectTo() turns a negative offset into a cut.
    auto offset = [](int anchor, int oldSize, int newSize) {
        if (anchor == lrAnchorCentre) return (newSize - oldSize) / 2;
        if (anchor == lrAnchorEnd) return newSize - oldSize;
        return 0;
    };
    const int dx = offset(horizontalAnchor, ow, newWidth);
    const int dy = offset(verticalAnchor, oh, newHeight);
    fillAlpha = std::clamp(fillAlpha, 0, 255);
    // clNone stands for a transparent border: alpha 0, with black as the colour below it.
    const uint8_t newAlpha = fillColour == clNone ? 0 : uint8_t(fillAlpha);

    auto tmp = MakeSibling(location_ == lrTBitmap ? lrMemory : location_);
    tmp->SetPalette(palette_.data(), int(palette_.size()));
    if (!tmp->Allocate(newWidth, newHeight, fmt)) throw ELRException("Invalid size");
    tmp->palette_ = palette_;
    {
        uint8_t px[kMaxPixelBytes] = {};
        const TColor c = fillColour == clNone ? clBlack : fillColour;
        const int n = ColorToPixel(c, fmt, px);
        if (fmt == lr1g) tmp->FillRows(0, 0, newWidth - 1, newHeight - 1, nullptr, 0, true, px[0] != 0);
        else if (n > 0) tmp->FillRows(0, 0, newWidth - 1, newHeight - 1, px, n, false, false);
    }
    if (!IsEmpty()) CopyRectTo(*tmp, 0, 0, dx, dy, ow, oh, false, false);

    const bool grows = newWidth > ow || newHeight > oh;
    std::unique_ptr<TLRBitmap> alpha;
    // A new alpha channel is made only when the picture grows and the added area is not opaque. An
    // existing one is carried along in any case.
    if (!isAlpha_ && (alpha_ || (grows && newAlpha < 255))) {
        alpha = tmp->MakeAlpha(newAlpha);
        if (alpha) {
            // The channel starts with the border's alpha. The old picture's area then gets its old
            // alpha values, or 255 if it had none.
            if (alpha_) alpha_->CopyRectTo(*alpha, 0, 0, dx, dy, ow, oh, false, false);
            else if (!IsEmpty()) alpha->FillRect(dx, dy, dx + ow - 1, dy + oh - 1, 255);
        }
    }
    if (location_ == lrTBitmap) {
        reallocate_ = true;
        if (!Allocate(newWidth, newHeight, fmt)) throw ELRException("Invalid size");
        palette_ = tmp->palette_;
        PushPalette();
        CopyRowsFrom(*tmp);
    } else {
        AdoptStorageOf(*tmp);
    }
    alpha_ = std::move(alpha);
    full_ = false;
    Changed();
}

void TLRBitmap::AddMargins(int left, int top, int right, int bottom, TColor fillColour, int fillAlpha)
{
    // Negative margins cut. The left and top edges are handled first, the right and bottom second,
    // and the sums are 64-bit so they cannot overflow.
    const int64_t w1 = int64_t(Width()) + left, h1 = int64_t(Height()) + top;
    const int64_t w2 = w1 + right, h2 = h1 + bottom;
    auto toInt = [](int64_t v) {
        if (v > INT32_MAX) throw ELRException("Invalid size");
        return int(std::max<int64_t>(v, 0));
    };
    // On a width of 100, left -120 and right 50 give w1 = -20 and w2 = 30. No old column survives,
    // and the result is 30 columns of fill.
    if (w1 <= 0 || h1 <= 0 || w2 <= 0 || h2 <= 0) {
        // A cut removed everything: empty, then the requested total.
        const TLRPixelFormat fmt = PixelFormat() == lrNoFormat ? lr24RGB : PixelFormat();
        RemoveAlphaChannel();
        Clear();
        const int tw = toInt(w2), th = toInt(h2);
        if (tw > 0 && th > 0) {
            // The picture is empty now, and Resize() takes the format for its new pixels from
            // here.
            geom_.format = fmt;
            Resize(tw, th, fillColour, fillAlpha, lrAnchorStart, lrAnchorStart);
        }
        return;
    }
    // Two steps, as Resize() has one anchor per axis. Width 100 with left -20 and right 10 becomes
    // 80, anchored at the end to cut on the left, then 90, anchored at the start to add on the
    // right.
    Resize(toInt(w1), toInt(h1), fillColour, fillAlpha, lrAnchorEnd, lrAnchorEnd);
    Resize(toInt(w2), toInt(h2), fillColour, fillAlpha, lrAnchorStart, lrAnchorStart);
}

void TLRBitmap::Resample(int newWidth, int newHeight, TResampleFilter filter, bool onlyIfSmaller,
                         bool keepAspect)
{
    if (IsEmpty()) return;
    const int ow = Width(), oh = Height();
    int64_t w, h;
    if (newWidth == -1 && newHeight == -1) return;
    // 0 keeps the current size and the sign is ignored. The 64-bit value is needed because the
    // lowest int has no positive counterpart.
    auto dim = [](int v, int cur) -> int64_t { return v == 0 ? cur : std::abs(int64_t(v)); };
    // -1 asks for this side to follow from the other: 400 x 300 with a new height of 150 becomes
    // 200 wide.
    if (newWidth == -1) {
        h = dim(newHeight, oh);
        w = Round64(double(ow) * double(h) / oh);
    } else if (newHeight == -1) {
        w = dim(newWidth, ow);
        h = Round64(double(oh) * double(w) / ow);
    } else {
        w = dim(newWidth, ow);
        h = dim(newHeight, oh);
        if (keepAspect) {
            // The smaller ratio fits both sides into the box: 400 x 300 into 200 x 200 gives 0.5
            // and so 200 x 150.
            const double s = std::min(double(w) / ow, double(h) / oh);
            w = Round64(ow * s);
            h = Round64(oh * s);
        }
    }
    w = std::clamp<int64_t>(w, 1, INT32_MAX);
    h = std::clamp<int64_t>(h, 1, INT32_MAX);
    // Both sides must shrink; if one stays equal or grows, the picture is left as it is.
    if (onlyIfSmaller && !(w < ow && h < oh)) return;
    if (w == ow && h == oh) return;
    auto tmp = MakeSibling(location_ == lrTBitmap ? lrMemory : location_);
    if (!BitmapResampleEntry(*this, *tmp, int(w), int(h), filter)) return;
    std::unique_ptr<TLRBitmap> alpha;
    // Resampled on its own with the same filter and size. If that fails, the picture goes on
    // without an alpha channel.
    if (alpha_) {
        alpha = std::make_unique<TLRBitmap>();
        alpha->isAlpha_ = true;
        if (!BitmapResampleEntry(*alpha_, *alpha, int(w), int(h), filter)) alpha.reset();
    }
    auto pal = tmp->palette_;
    if (location_ == lrTBitmap) {
        reallocate_ = true;
        const TLRPixelFormat f = tmp->PixelFormat();
        if (PlatformHoldable(f) && Allocate(int(w), int(h), f)) {
            palette_ = pal;
            PushPalette();
            CopyRowsFrom(*tmp);
        }
    } else {
        AdoptStorageOf(*tmp);
    }
    alpha_ = std::move(alpha);
    if (alpha_) alpha_->isAlpha_ = true;
    Changed();
}

void TLRBitmap::Scale(double factor, TResampleFilter filter)
{
    if (factor == 0 || std::isnan(factor) || IsEmpty()) return;
    // The sign of the factor is ignored, and a tiny factor still leaves one pixel per side.
    const int w = std::max(1, Round(Width() * std::fabs(factor)));
    const int h = std::max(1, Round(Height() * std::fabs(factor)));
    Resample(w, h, filter, false, false);
}

void TLRBitmap::ApplyDisplayWindow()
{
    if (!DisplayWindowActive() || IsEmpty()) return;
    const TLRPixelFormat f = PixelFormat();
    const double mn = windowMin_, mx = windowMax_;
    const double centre = (mn + mx) / 2, width = mx - mn;
    // Stretches the window to the full range. For 50 to 150 the centre and width are both 100: 50
    // gives 0, 75 gives floor(0.25 * 255 + 0.5) = 64, and values above 150 give 255.
    auto map = [&](double v, double maximum) -> double {
        if (v <= centre - width / 2) return 0;
        if (v > centre + width / 2) return maximum;
        return std::floor(((v - centre) / width + 0.5) * maximum + 0.5);
    };
    // Lookup tables: every 8-bit and 16-bit value maps once.
    uint8_t lut8[256];
    for (int i = 0; i < 256; ++i) lut8[i] = uint8_t(std::clamp(map(i, 255), 0.0, 255.0));
    // Other formats return here with pixels and window unchanged, so the window stays active for
    // them.
    if (f != lr8g && f != lr16g && f != lr24RGB && f != lr32RGB && f != lrRGB48) return;
    // With a display mask only the selected pixels change.
    const TLRMask* mask = displayMask_ && displayMask_->HasData() ? displayMask_.get() : nullptr;
    auto map16 = [&](uint8_t* p) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        v = uint16_t(std::clamp(map(v, 65535), 0.0, 65535.0));
        std::memcpy(p, &v, 2);
    };
    TAccessScope scope(*this, lraRead | lraWrite);
    const int w = geom_.width;
    for (int y = 0; y < geom_.height; ++y) {
        uint8_t* r = Scanline(y);
        if (!r) continue;
        for (int x = 0; x < w; ++x) {
            if (mask && !mask->IsSelected(x, y)) continue;
            switch (f) {
            case lr8g: r[x] = lut8[r[x]]; break;
            case lr16g: map16(r + 2 * x); break;
            case lr24RGB: for (int c = 0; c < 3; ++c) r[3 * x + c] = lut8[r[3 * x + c]]; break;
            // Only three of the four bytes are colour; the fourth is not touched.
            case lr32RGB: for (int c = 0; c < 3; ++c) r[4 * x + c] = lut8[r[4 * x + c]]; break;
            default: for (int c = 0; c < 3; ++c) map16(r + 6 * x + 2 * c); break;
            }
        }
    }
    storage_->Flush(access_);
    // The window is part of the pixels now. Left active, it would be applied again.
    SetDisplayWindow(0, 0);
    Changed();
}

// ---------------------------------------------------------------------------------------
// Alpha channel

TLRBitmap* TLRBitmap::AlphaChannel()
{
    // Made on first use and filled with 255, so asking for it does not change how the picture
    // looks. Null for an alpha bitmap, or when the picture is empty and has no channel.
    if (isAlpha_) return nullptr;
    if (!alpha_ && !IsEmpty()) {
        alpha_ = MakeAlpha(255);
        if (alpha_) alpha_->full_ = true;
    }
    return alpha_.get();
}

bool TLRBitmap::HasAlphaChannel(bool dropIfOpaque)
{
    if (!alpha_) return false;
    if (!dropIfOpaque) return true;
    // The flag saves the scan when it is set. Otherwise the rows are read until the first value
    // below 255.
    bool opaque = alpha_->full_;
    if (!opaque) {
        opaque = true;
        TLRBitmap& a = *alpha_;
        TAccessScope scope(a, lraRead);
        for (int y = 0; y < a.Height() && opaque; ++y) {
            const uint8_t* r = a.Scanline(y);
            for (int x = 0; r && x < a.Width(); ++x)
                if (r[x] != 255) { opaque = false; break; }
        }
    }
    if (opaque) {
        alpha_.reset();
        Changed();
        return false;
    }
    return true;
}

void TLRBitmap::RemoveAlphaChannel(bool merge, TColor background)
{
    if (!alpha_) return;
    // Merging is done for lr24RGB with an lr8g channel. In other cases the channel is dropped and
    // the colours stay as they are.
    if (merge && PixelFormat() == lr24RGB && alpha_->PixelFormat() == lr8g) {
        const TRGB bg = ColorToRGB(background);
        const int bgc[3] = {bg.b, bg.g, bg.r};
        TLRBitmap& a = *alpha_;
        const int w = std::min(Width(), a.Width()), h = std::min(Height(), a.Height());
        for (int y = 0; y < h; ++y) {
            THeldRow ar(a, y);
            uint8_t* r = Scanline(y);
            if (!r || !ar.get()) continue;
            for (int x = 0; x < w; ++x) {
                const int64_t al = int64_t(ar.get()[x]) * 1024;
                for (int c = 0; c < 3; ++c) {
                    const int64_t v = r[3 * x + c];
                    r[3 * x + c] = uint8_t(bgc[c] + (((v - bgc[c]) * al) >> 18));
                }
            }
        }
        storage_->Flush(access_);
    }
    alpha_.reset();
    Changed();
}

void TLRBitmap::ReplaceAlphaChannel(std::unique_ptr<TLRBitmap> alpha)
{
    if (isAlpha_) return;
    // Takes ownership; null removes the channel. A channel inside the given bitmap is freed,
    // because alpha bitmaps have none.
    alpha_ = std::move(alpha);
    if (alpha_) {
        alpha_->isAlpha_ = true;
        alpha_->alpha_.reset();
    }
    Changed();
}

std::unique_ptr<TLRBitmap> TLRBitmap::DetachAlphaChannel(bool create)
{
    // With create set, a missing channel is made first, so the caller gets an opaque one.
    // Ownership passes to the caller, and the result can be null.
    if (create) AlphaChannel();
    auto a = std::move(alpha_);
    if (a) Changed();
    return a;
}

void TLRBitmap::SyncAlphaChannel(bool smooth)
{
    if (isAlpha_ || IsEmpty()) return;
    if (!alpha_) {
        AlphaChannel();
        return;
    }
    // Converted before resampling, so the channel is 8-bit gray whether or not its size fits.
    if (alpha_->PixelFormat() != lr8g) alpha_->ConvertTo(lr8g);
    if (alpha_->Width() != Width() || alpha_->Height() != Height()) {
        if (alpha_->IsEmpty()) {
            alpha_ = MakeAlpha(255);
        } else {
            // Resampled into a separate bitmap, so that the old channel remains if this fails.
            auto fresh = std::make_unique<TLRBitmap>();
            fresh->isAlpha_ = true;
            if (BitmapResampleEntry(*alpha_, *fresh, Width(), Height(), smooth ? rfBicubic : rfNone))
                alpha_ = std::move(fresh);
        }
    }
    Changed();
}

void TLRBitmap::AlphaFromThreshold(int t)
{
    if (!alpha_ || alpha_->PixelFormat() != lr8g) throw ELRException("Invalid Alpha channel");
    TLRBitmap& a = *alpha_;
    for (int y = 0; y < a.Height(); ++y) {
        uint8_t* r = a.Scanline(y);
        // With t = 100, 99 becomes 255, 100 becomes 155 and 255 becomes 0.
        for (int x = 0; r && x < a.Width(); ++x) r[x] = r[x] < t ? 255 : uint8_t(255 - r[x]);
    }
    if (a.storage_) a.storage_->Flush(a.access_);
    a.full_ = false;
    a.Changed();
    Changed();
}

// ---------------------------------------------------------------------------------------
// Platform interop

QImage& TLRBitmap::PlatformBitmap()
{
    // Moves the pixels into a platform image if they are elsewhere. The returned reference is the
    // bitmap's own image, so drawing on it changes this bitmap.
    if (location_ != lrTBitmap || !storage_) {
        if (PixelFormat() == lrNoFormat || IsEmpty()) {
            const TLRPixelFormat f = PlatformHoldable(geom_.format) ? geom_.format : lr24RGB;
            // An empty bitmap becomes a real white image of at least 1 x 1, so that callers have
            // something to draw on.
            const int w = geom_.width > 0 ? geom_.width : 1, h = geom_.height > 0 ? geom_.height : 1;
            location_ = lrTBitmap;
            reallocate_ = true;
            Allocate(w, h, f);
            Fill(double(f == lr8p || f == lr8g ? 255 : clWhite));
        } else {
            SetLocation(lrTBitmap);
        }
    }
    if (!storage_ || !storage_->Platform()) {
        static QImage none;
        // Reset each time, since an earlier caller could have assigned to the shared image.
        none = QImage();
        return none;
    }
    return storage_->Platform()->Image();
}

void TLRBitmap::WrapPlatformBitmap(QImage* image, bool freeOld)
{
    if (!image) return;
    // The old storage is replaced below in any case. Without freeOld the alpha channel survives
    // and is resized to the new image.
    if (freeOld) {
        storage_.reset();
        alpha_.reset();
    }
    auto ps = std::make_unique<TLRPlatformStorage>();
    ps->Wrap(image);
    storage_ = std::move(ps);
    location_ = lrTBitmap;
    rowOrder_ = 0;
    // Cleared so that SyncPlatform() fills in the geometry from the wrapped image; the lines after
    // it rely on that.
    geom_ = TGeometry{};
    reallocate_ = false;
    SyncPlatform();
    if (geom_.format == lr8g && image->format() == QImage::Format_Indexed8) SetGrayRampPalette();
    if (alpha_ && (alpha_->Width() != geom_.width || alpha_->Height() != geom_.height))
        alpha_->ResizeKeep(geom_.width, geom_.height);
    Changed();
}

bool TLRBitmap::WrapMemory(void* buffer, int width, int height, TLRPixelFormat format, bool topDown,
                           int64_t rowLen)
{
    if (!buffer || width <= 0 || height <= 0 || (format & 127) >= kPixelFormatCount || format == lrNoFormat)
        return false;
    // A negative rowLen means the bitmap's own alignment. Otherwise it must cover the pixels: 10
    // pixels of lr24RGB need 30 bytes, or 32 when aligned to 32 bits. These tests come before the
    // old storage is freed.
    const int64_t aligned = RowLength(width, PixelFormatBits(format), rowAlignment_);
    if (rowLen < 0) rowLen = aligned;
    if (aligned < 0 || rowLen < RowLength(width, PixelFormatBits(format), 8) || !CheckedMul(rowLen, height))
        return false;
    storage_.reset();
    alpha_.reset();
    // The bitmap works on the caller's rows directly, so the buffer must stay valid as long as it
    // is wrapped.
    storage_ = std::make_unique<TLRContiguousStorage>(static_cast<uint8_t*>(buffer), rowLen, height);
    location_ = lrMemory;
    geom_.width = width;
    geom_.height = height;
    geom_.format = format;
    geom_.bits = PixelFormatBits(format);
    geom_.channels = PixelFormatChannels(format);
    geom_.rowLen = rowLen;
    rowOrder_ = topDown ? 0 : 1;
    palette_.clear();
    if (format == lr8p) palette_.resize(256);
    reallocate_ = true;  // the next allocation builds own storage
    full_ = false;
    Changed();
    return true;
}

void TLRBitmap::CopyFromPlatformBitmap(const QImage& source)
{
    if (source.isNull()) return;
    if (!isAlpha_) alpha_.reset();
    QImage img = source;
    TLRPixelFormat f;
    switch (img.format()) {
    case QImage::Format_Mono: f = lr1g; break;
    case QImage::Format_MonoLSB: img = img.convertToFormat(QImage::Format_Mono); f = lr1g; break;
    case QImage::Format_Indexed8: f = TLRPlatformBitmap::IsGrayRamp(img.colorTable()) ? lr8g : lr8p; break;
    case QImage::Format_Grayscale8: f = lr8g; break;
    case QImage::Format_RGB32: case QImage::Format_ARGB32: f = lr32RGB; break;
    // Converted to plain ARGB because the alpha goes into a separate channel, and the colours must
    // not stay multiplied by it.
    case QImage::Format_ARGB32_Premultiplied: img = img.convertToFormat(QImage::Format_ARGB32); f = lr32RGB; break;
    case QImage::Format_BGR888: f = lr24RGB; break;
    default: img = img.convertToFormat(QImage::Format_BGR888); f = lr24RGB; break;
    }
    if (location_ == lrTBitmap && !PlatformHoldable(f)) f = lr24RGB;
    reallocate_ = true;
    if (!Allocate(img.width(), img.height(), f)) return;
    if (f == lr8p) {
        const auto t = img.colorTable();
        for (int i = 0; i < std::min<int>(256, int(t.size())); ++i)
            palette_[size_t(i)] = TRGB{uint8_t(qBlue(t[i])), uint8_t(qGreen(t[i])), uint8_t(qRed(t[i]))};
        PushPalette();
    }
    // Mono images may use a colour table whose index 0 is white: keep "1 = white".
    bool invert = false;
    if (f == lr1g && img.colorCount() == 2) invert = qGray(img.color(0)) > qGray(img.color(1));
    // QImage pads its rows to 32 bits, while this bitmap follows its own alignment, so the shorter
    // length is copied.
    const int64_t n = std::min<int64_t>(RowLen(), img.bytesPerLine());
    TAccessScope ws(*this, lraWrite);
    for (int y = 0; y < img.height(); ++y) {
        uint8_t* d = Scanline(y);
        if (!d) continue;
        std::memcpy(d, img.constScanLine(y), size_t(n));
        if (invert) for (int64_t i = 0; i < n; ++i) d[i] = uint8_t(~d[i]);
        if (f == lr8p && img.colorCount() < 256) {
            // Indexes beyond the table are outside input: point them at entry 0.
            for (int x = 0; x < img.width(); ++x)
                if (d[x] >= img.colorCount()) d[x] = 0;
        }
    }
    storage_->Flush(lraWrite);
    // The alpha of an ARGB image becomes the alpha channel.
    if (img.hasAlphaChannel() && f == lr32RGB && !isAlpha_) {
        if (TLRBitmap* a = AlphaChannel()) {
            for (int y = 0; y < img.height(); ++y) {
                uint8_t* ar = a->Scanline(y);
                const QRgb* s = reinterpret_cast<const QRgb*>(img.constScanLine(y));
                for (int x = 0; ar && x < img.width(); ++x) ar[x] = uint8_t(qAlpha(s[x]));
            }
            a->storage_->Flush(a->access_);
            // AlphaChannel() marks a new channel as full, which no longer holds once the image's
            // alpha is copied in.
            a->full_ = false;
        }
    }
    Changed();
}

QImage TLRBitmap::ToQImage() const
{
    QImage out;
    if (IsEmpty()) return out;
    CopyToPlatformBitmap(out);
    return out;
}

void TLRBitmap::CopyToPlatformBitmap(QImage& image) const
{
    const TLRPixelFormat f = PixelFormat();
    // Raises for a format that cannot be copied before the caller's image is touched.
    RaiseIfNotCopyableToPlatform(f);
    if (IsEmpty()) {
        image = QImage();
        return;
    }
    auto& self = const_cast<TLRBitmap&>(*this);
    const int w = geom_.width, h = geom_.height;
    QImage::Format qf;
    switch (f) {
    case lr1g: qf = QImage::Format_Mono; break;
    case lr8p: qf = QImage::Format_Indexed8; break;
    case lr8g: case lr16g: case lr32f: qf = QImage::Format_Grayscale8; break;
    case lr32RGB: qf = QImage::Format_RGB32; break;
    default: qf = QImage::Format_BGR888; break;
    }
    image = QImage(w, h, qf);
    // Qt returns a null image when it cannot allocate one, and the caller then gets that.
    if (image.isNull()) return;
    if (f == lr1g) image.setColorTable(TLRPlatformBitmap::BlackWhite());
    if (f == lr8p) {
        QList<QRgb> t(256);
        for (int i = 0; i < 256; ++i) {
            TRGB e = GetPaletteEntry(i);
            t[i] = qRgb(e.r, e.g, e.b);
        }
        image.setColorTable(t);
    }
    TAccessScope rs(self, lraRead);
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = self.Scanline(y);
        uchar* d = image.scanLine(y);
        if (!s) continue;
        switch (f) {
        case lr16g:
            // Takes the high byte of the little-endian value, so 0xABCD becomes 0xAB.
            for (int x = 0; x < w; ++x) d[x] = s[2 * x + 1];
            break;
        case lr32f:
            for (int x = 0; x < w; ++x) {
                float v;
                std::memcpy(&v, s + 4 * x, 4);
                d[x] = rows::FloatTo8(v);
            }
            break;
        case lr32RGB:
            for (int x = 0; x < w; ++x) {
                std::memcpy(d + 4 * x, s + 4 * x, 3);
                // The fourth byte of Format_RGB32 has to be 255, and the bitmap's own fourth byte
                // may hold something else.
                d[4 * x + 3] = 255;
            }
            break;
        default:
            std::memcpy(d, s, size_t(std::min<int64_t>(geom_.rowLen, image.bytesPerLine())));
            break;
        }
    }
}

// ---------------------------------------------------------------------------------------
// Load and save conveniences

namespace {
template <class F>
bool RunLoad(TLRBitmap& b, F&& call)
{
    // An empty bitmap without a format gets one before the load; SetPixelFormat() just records it
    // there.
    if (b.PixelFormat() == lrNoFormat) b.SetPixelFormat(lr24RGB);
    const bool ok = call();
    if (ok) {
        // The view is refreshed only after success, and only if the bitmap has one and the I/O
        // layer installed the function.
        if (b.OwnerView() && BitmapIOHook().RefreshView) BitmapIOHook().RefreshView(*b.OwnerView());
        b.Changed();
    }
    return ok;
}
}  // namespace

bool TLRBitmap::LoadFromFile(const std::filesystem::path& fileName, TIOParams* params)
{
    const auto& hook = BitmapIOHook().LoadFromFile;
    // Without an installed hook the load fails with false and the bitmap is not touched.
    if (!hook) return false;
    return RunLoad(*this, [&] { return hook(*this, fileName, params); });
}

bool TLRBitmap::LoadFromStream(TLRStream& stream, TIOParams* params)
{
    const auto& hook = BitmapIOHook().LoadFromStream;
    if (!hook) return false;
    return RunLoad(*this, [&] { return hook(*this, stream, params); });
}

bool TLRBitmap::LoadFromBuffer(const void* buffer, int64_t size, TIOParams* params)
{
    if (!buffer || size <= 0) return false;
    // The stream reads from the caller's buffer, which has to stay valid until the call returns.
    TLRMemoryStream s(buffer, size);
    return LoadFromStream(s, params);
}

bool TLRBitmap::SaveToFile(const std::filesystem::path& fileName, TIOParams* params)
{
    const auto& hook = BitmapIOHook().SaveToFile;
    // Without a hook or without pixels the result is false, and no file is opened here.
    return hook && !IsEmpty() && hook(*this, fileName, params);
}

bool TLRBitmap::SaveToStream(TLRStream& stream, int fileType, TIOParams* params)
{
    const auto& hook = BitmapIOHook().SaveToStream;
    return hook && !IsEmpty() && hook(*this, stream, fileType, params);
}

}  // namespace lr
