/*
 * Builds the pixel rows of a bitmap, chooses where they live (contiguous memory, segments, a file
 * or a QImage) and hands out row and pixel addresses. Allocate records the wanted geometry in
 * geom_, BuildStorage turns it into a storage object, and Scanline and the pixel accessors work
 * through that object. Rows in a QImage can be changed from outside, so the geometry getters first
 * call SyncPlatform to bring geom_ back in line. Palette edits go to palette_ and from there into
 * the QImage's colour table.
 */
#include "core/LRBitmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/IOParams.h"
#include "core/LRBitmapIOHook.h"
#include "core/LRBitmapStorage.h"
#include "core/LRColorSpace.h"
#include "core/LRException.h"
#include "core/LRGlobalSettings.h"
#include "core/LRPixelConvert.h"
#include "core/LRStream.h"
#include "core/LRView.h"
#include "platform/LRPlatformBitmap.h"

namespace lr {

namespace {

// The three tables are parallel and indexed by the format value. Bits are per pixel and channels
// per pixel: lr32f is 32 bits in one channel, lr32RGB 32 bits in four.
constexpr int kBits[kPixelFormatCount] = {0, 1, 8, 8, 16, 24, 32, 32, 48, 24, 32};
constexpr int kChannels[kPixelFormatCount] = {0, 1, 1, 1, 1, 3, 1, 4, 3, 3, 4};
constexpr const char* kNames[kPixelFormatCount] = {"lrNoFormat", "lr1g", "lr8p", "lr8g",
                                                   "lr16g", "lr24RGB", "lr32f", "lrCMYK",
                                                   "lrRGB48", "lrCIELab", "lr32RGB"};
// 32 MiB, used when no threshold is configured and the physical memory size cannot be read.
constexpr int64_t kDefaultThreshold = 33554432;

// The low seven bits select the format, so a value with bit 7 set is judged as the format without
// it. The table lookups mask the same way.
bool ValidFormat(TLRPixelFormat f) { return (f & 127) < kPixelFormatCount; }

// The QImage format holding a pixel format in lrTBitmap, or Format_Invalid.
QImage::Format QtFormatOf(TLRPixelFormat f)
{
    switch (f) {
    case lr1g: return QImage::Format_Mono;
    case lr8p: return QImage::Format_Indexed8;
    case lr8g: return QImage::Format_Grayscale8;
    // TRGB keeps its bytes in the order blue, green, red, which is the memory order of BGR888;
    // rows can be shared without swapping channels.
    case lr24RGB: return QImage::Format_BGR888;
    case lr32RGB: return QImage::Format_RGB32;
    default: return QImage::Format_Invalid;
    }
}

int64_t InitialThreshold()
{
    int64_t s = GlobalSettings().BitmapMemoryThreshold;
    if (s >= 0) return s;
    int64_t phys = PhysicalMemorySize();
    if (phys <= 0) return kDefaultThreshold;
    // About 91 percent of physical memory: a machine with 8 GiB gets a threshold of roughly 7.3
    // GiB.
    return int64_t(double(phys) / 1.1);
}

// The leftmost pixel is the highest bit of its byte. For x = 10 the byte is 1 and the shift is 7 -
// 2 = 5, which is the mask 0x20 that PutBit builds.
inline bool GetBit(const uint8_t* row, int x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }
inline void PutBit(uint8_t* row, int x, bool v)
{
    uint8_t m = uint8_t(0x80 >> (x & 7));
    if (v) row[x >> 3] |= m;
    else row[x >> 3] &= uint8_t(~m);
}

TLRBitmapIOHook& IOHookStorage()
{
    static TLRBitmapIOHook hook;
    return hook;
}

}  // namespace

// The one scaling entry of the bitmap (Resample, Scale, SyncAlphaChannel): the target
// starts in the source's format and the resampling engine does the rest.
bool BitmapResampleEntry(const TLRBitmap& src, TLRBitmap& dst, int newWidth, int newHeight,
                         TResampleFilter filter)
{
    if (src.IsEmpty() || newWidth <= 0 || newHeight <= 0) return false;
    dst.SetPaletteUsed(src.PaletteUsed());
    if (!dst.Allocate(newWidth, newHeight, src.PixelFormat())) return false;
    return ResampleBitmap(src, dst, filter);
}

// lr16g is not refused here because Allocate turns it into lr8g before this check.
void RaiseIfNotPlatformFormat(TLRPixelFormat f)
{
    switch (f) {
    case lr32f: throw ELRException("lr32f pixel format not allowed when LRBitmap.Location=lrTBitmap");
    case lrCMYK: throw ELRException("lrCMYK pixel format not allowed when LRBitmap.Location=lrTBitmap");
    case lrRGB48: throw ELRException("lrRGB48 pixel format not allowed when LRBitmap.Location=lrTBitmap");
    case lrCIELab: throw ELRException("lrCIELab pixel format not allowed when LRBitmap.Location=lrTBitmap");
    default: break;
    }
}

// A copy is judged less strictly than a platform allocation: lr32f passes here although
// RaiseIfNotPlatformFormat refuses it.
void RaiseIfNotCopyableToPlatform(TLRPixelFormat f)
{
    switch (f) {
    case lrCMYK: throw ELRException("CMYK to TBitmap not supported");
    case lrCIELab: throw ELRException("CIELab to TBitmap not supported");
    case lrRGB48: throw ELRException("RGB48 to TBitmap not supported");
    default: break;
    }
}

// ---------------------------------------------------------------------------------------
// Tables and helpers

int PixelFormatBits(TLRPixelFormat f) { return ValidFormat(f) ? kBits[f & 127] : 0; }
int PixelFormatChannels(TLRPixelFormat f) { return ValidFormat(f) ? kChannels[f & 127] : 0; }
const char* PixelFormatName(TLRPixelFormat f) { return ValidFormat(f) ? kNames[f & 127] : "?"; }

// Bytes per row, with the bit length rounded up to the alignment. Width 10 at 24 bits and
// alignment 32 gives 240 bits, (240 + 31) / 32 = 8 units, 32 bytes. A negative argument, an
// alignment that is not a positive multiple of 8, or an overflow gives -1.
int64_t RowLength(int64_t width, int bits, int alignmentBits)
{
    if (width < 0 || bits < 0 || alignmentBits <= 0 || alignmentBits % 8 != 0) return -1;
    auto wb = CheckedMul(width, bits);
    if (!wb) return -1;
    auto padded = CheckedAdd(*wb, alignmentBits - 1);
    if (!padded) return -1;
    auto r = CheckedMul(*padded / alignmentBits, alignmentBits / 8);
    return r ? *r : -1;
}

void SetBitmapIOHook(TLRBitmapIOHook hook) { IOHookStorage() = std::move(hook); }
const TLRBitmapIOHook& BitmapIOHook() { return IOHookStorage(); }

// ---------------------------------------------------------------------------------------
// Construction

void TLRBitmap::Init()
{
    memoryThreshold_ = InitialThreshold();
}

TLRBitmap::TLRBitmap() { Init(); }

TLRBitmap::TLRBitmap(int width, int height, TLRPixelFormat format)
{
    // Init has to run before Allocate, since BuildStorage compares the image size with
    // memoryThreshold_.
    Init();
    // The result is not reported by the constructor; after a refused allocation the bitmap is
    // empty, which callers detect with IsEmpty.
    Allocate(width, height, format);
}

TLRBitmap::TLRBitmap(int width, int height, TColor color, int alpha)
{
    Init();
    AllocateAndFill(width, height, color, alpha);
}

TLRBitmap::TLRBitmap(const TLRBitmap& source) : TLRBaseBitmap()
{
    Init();
    // A copy of a platform bitmap starts out as lrMemory; other locations are carried over. This
    // must be set before Assign fills the bitmap.
    location_ = source.location_ == lrTBitmap ? lrMemory : source.location_;
    Assign(source);
}

TLRBitmap& TLRBitmap::operator=(const TLRBitmap& source)
{
    if (this == &source) return *this;
    // Unlike Assign, a copy of an empty bitmap is empty.
    if (source.IsEmpty()) {
        RemoveAlphaChannel();
        Clear();
        return *this;
    }
    Assign(source);
    return *this;
}

// The corners are inclusive and clipped to the source: left -5 and right 9 give columns 0 to 9, a
// width of 10. An empty source or a rectangle lying wholly outside leaves the new bitmap empty.
TLRBitmap::TLRBitmap(const TLRBitmap& source, int left, int top, int right, int bottom)
{
    Init();
    if (source.IsEmpty()) return;
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, source.Width() - 1);
    bottom = std::min(bottom, source.Height() - 1);
    if (right < left || bottom < top) return;
    const int w = right - left + 1, h = bottom - top + 1;
    SetPaletteUsed(source.PaletteUsed());
    if (!Allocate(w, h, source.PixelFormat())) return;
    // Allocate resizes or clears the palette, so the source's entries can be taken over only after
    // it.
    palette_ = source.palette_;
    const_cast<TLRBitmap&>(source).CopyRectTo(*this, left, top, 0, 0, w, h, true, false);
    // Writing a value below the maximum clears full_, so it stands for an all-maximum bitmap, and
    // a cut from such a bitmap is all-maximum too. Allocate resets the flag, hence the late
    // assignment.
    full_ = source.full_;
}

TLRBitmap::TLRBitmap(const QImage& image)
{
    Init();
    CopyFromPlatformBitmap(image);
}

TLRBitmap::TLRBitmap(const QImage& image, int left, int top, int right, int bottom)
{
    Init();
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, image.width() - 1);
    bottom = std::min(bottom, image.height() - 1);
    if (image.isNull() || right < left || bottom < top) return;
    // QImage::copy takes a width and height, so the inclusive corners need the + 1. The copy has
    // its own pixels, independent of the caller's image.
    CopyFromPlatformBitmap(image.copy(left, top, right - left + 1, bottom - top + 1));
}

TLRBitmap::~TLRBitmap()
{
    FreeCanvas();  // drawing ends while the rows still exist
    // The storage goes before the palette and alpha; nothing to write back for own rows.
    storage_.reset();
}

// ---------------------------------------------------------------------------------------
// Platform resynchronisation

void TLRBitmap::SyncPlatform() const
{
    // Brings geom_ up to date with a QImage that may have been resized, reformatted or dropped
    // since the last call. Bitmaps with other storage return at once, so calling this from every
    // getter costs little.
    if (location_ != lrTBitmap || !storage_) return;
    QImage& img = storage_->Platform()->Image();
    if (img.isNull()) {
        // The platform dropped the image: no pixels are left.
        geom_.width = geom_.height = 0;
        geom_.rowLen = 0;
        return;
    }
    // Formats we do not keep are turned into ours first (as a device-dependent platform
    // bitmap is forced to 24 bits).
    switch (img.format()) {
    case QImage::Format_Mono: case QImage::Format_Indexed8: case QImage::Format_Grayscale8:
    case QImage::Format_BGR888: case QImage::Format_RGB32: case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        break;
    case QImage::Format_MonoLSB:
        img = img.convertToFormat(QImage::Format_Mono);
        break;
    default:
        // The assignment goes through a reference and replaces the storage's own image, so row
        // addresses taken earlier must not be used afterwards.
        img = img.convertToFormat(QImage::Format_BGR888);
        break;
    }
    TLRPixelFormat f;
    switch (img.format()) {
    case QImage::Format_Mono: f = lr1g; break;
    case QImage::Format_Indexed8:
        // An indexed image with a gray ramp table counts as lr8g, as its indexes equal the gray
        // values. An alpha channel is treated as lr8g whatever its table says.
        f = (isAlpha_ || TLRPlatformBitmap::IsGrayRamp(img.colorTable())) ? lr8g : lr8p;
        break;
    case QImage::Format_Grayscale8: f = lr8g; break;
    case QImage::Format_BGR888: f = lr24RGB; break;
    // RGB32 and both ARGB32 formats arrive here; all have four bytes per pixel and are handled as
    // lr32RGB.
    default: f = lr32RGB; break;
    }
    if (img.width() == geom_.width && img.height() == geom_.height && f == geom_.format &&
        img.bytesPerLine() == geom_.rowLen)
        return;
    // Must be worked out before geom_ is overwritten, because the alpha channel is resized below
    // only when the size really differed.
    const bool sized = img.width() != geom_.width || img.height() != geom_.height;
    geom_.width = img.width();
    geom_.height = img.height();
    geom_.format = f;
    geom_.bits = kBits[f];
    geom_.channels = kChannels[f];
    geom_.rowLen = img.bytesPerLine();
    if (f == lr8p) {
        const auto table = img.colorTable();
        // The palette gets 256 entries even when the image's table is shorter, so any 8-bit index
        // finds an entry.
        palette_.assign(256, TRGB{});
        for (int i = 0; i < std::min<int>(256, int(table.size())); ++i)
            palette_[size_t(i)] = TRGB{uint8_t(qBlue(table[i])), uint8_t(qGreen(table[i])), uint8_t(qRed(table[i]))};
    }
    // The alpha channel is a separate bitmap and has to follow the new size to stay matched pixel
    // by pixel.
    if (sized && alpha_) alpha_->ResizeKeep(geom_.width, geom_.height);
}

// ---------------------------------------------------------------------------------------
// Geometry

int TLRBitmap::Width() const { SyncPlatform(); return geom_.width; }
int TLRBitmap::Height() const { SyncPlatform(); return geom_.height; }
TLRPixelFormat TLRBitmap::PixelFormat() const { SyncPlatform(); return geom_.format; }
int TLRBitmap::BitCount() const { SyncPlatform(); return geom_.bits; }
int TLRBitmap::ChannelCount() const { SyncPlatform(); return geom_.channels; }
int64_t TLRBitmap::RowLen() const { SyncPlatform(); return geom_.rowLen; }

bool TLRBitmap::IsEmpty() const
{
    SyncPlatform();
    return geom_.width == 0 || geom_.height == 0 || geom_.rowLen == 0 || geom_.bits == 0 || !storage_;
}

int TLRBitmap::SegmentCount() const { return storage_ ? storage_->SegmentCount() : 0; }

std::filesystem::path TLRBitmap::TempFileName() const
{
    if (!storage_) return {};
    auto* f = storage_->File();
    return f ? f->FileName() : std::filesystem::path();
}

// ---------------------------------------------------------------------------------------
// Allocation

void TLRBitmap::ReleaseStorage()
{
    // An adopted outside image stays adopted: the next build reformats it in place.
    if (storage_ && storage_->Platform() && storage_->Platform()->IsOutside()) return;
    storage_.reset();
}

// Creates rows for the size and format already stored in geom_. Apart from lrTBitmap the wanted
// location is not followed: the size decides. Above the threshold a file is tried first; then come
// contiguous memory, segments if enabled, and a file as the last resort if enabled and not yet
// tried. location_ records what was obtained.
bool TLRBitmap::BuildStorage(TLRBitmapLocation wanted)
{
    const int w = geom_.width, h = geom_.height;
    const TLRPixelFormat f = geom_.format;
    if (w <= 0 || h <= 0 || f == lrNoFormat || !ValidFormat(f)) return false;
    geom_.bits = kBits[f];
    geom_.channels = kChannels[f];
    // A QImage needs rows aligned to 32 bits.
    int align = rowAlignment_;
    // Rounds the alignment itself up to a multiple of 32: 8 becomes 32 and 40 becomes 64.
    if (wanted == lrTBitmap) align = (align + 31) / 32 * 32;
    geom_.rowLen = RowLength(w, geom_.bits, align);
    if (geom_.rowLen <= 0) return false;
    auto size = CheckedMul(geom_.rowLen, h);
    // Refuses sizes whose total overflows 64 bits, also when 128 bytes are added on top.
    if (!size || !CheckedAdd(*size, 128)) return false;

    // resize keeps existing entries when an lr8p bitmap is rebuilt, so its palette outlives a
    // change of size.
    if (f == lr8p) palette_.resize(256);
    else palette_.clear();

    if (wanted == lrTBitmap) {
        std::unique_ptr<TLRPlatformStorage> ps;
        // An adopted outside image is moved into ps and rebuilt there instead of being replaced.
        // release() passes on ownership, so storage_ is null until Build has succeeded.
        if (storage_ && storage_->Platform() && storage_->Platform()->IsOutside())
            ps.reset(static_cast<TLRPlatformStorage*>(storage_.release()));
        else
            ps = std::make_unique<TLRPlatformStorage>();
        storage_.reset();
        if (!ps->Build(w, h, geom_.rowLen, int(QtFormatOf(f)), memoryAllocator_)) return false;
        storage_ = std::move(ps);
        location_ = lrTBitmap;
        PushPalette();
        return true;
    }
    // The old rows go before new ones are requested, so the two do not occupy memory together.
    storage_.reset();

    // A size equal to the threshold still counts as memory. With a threshold of 33554432, 4000 x
    // 3000 pixels of lr24RGB need 12000 * 3000 = 36000000 bytes and try the file first.
    TLRBitmapLocation loc = *size <= memoryThreshold_ ? lrMemory : lrFile;
    bool triedFile = false;
    auto tryFile = [&]() -> bool {
        triedFile = true;
        auto fs = std::make_unique<TLRFileStorage>(geom_.rowLen, h);
        if (!fs->Create()) return false;
        storage_ = std::move(fs);
        location_ = lrFile;
        return true;
    };
    if (loc == lrFile && tryFile()) return true;
    {
        auto cs = std::make_unique<TLRContiguousStorage>(geom_.rowLen, h, memoryAllocator_);
        if (cs->Valid()) {
            storage_ = std::move(cs);
            location_ = lrMemory;
            return true;
        }
    }
    if (GlobalSettings().UseFragmentedMemory) {
        if (auto ss = TLRSegmentedStorage::Create(geom_.rowLen, h, memoryAllocator_)) {
            storage_ = std::move(ss);
            location_ = lrMemory;
            return true;
        }
    }
    // triedFile prevents a second attempt for large images whose file could not be created above.
    if (!triedFile && GlobalSettings().UseFileFallback && tryFile()) return true;
    return false;
}

// Gives the bitmap a size and format, reusing the rows when nothing changes. Failure is reported
// by false, except that a format a platform bitmap cannot hold raises ELRException.
bool TLRBitmap::Allocate(int width, int height, TLRPixelFormat format)
{
    if (!ValidFormat(format)) return false;
    format = TLRPixelFormat(format & 127);
    SyncPlatform();
    if (location_ == lrTBitmap) {
        // A platform bitmap has no 16-bit gray, so the request is lowered to 8 bits. This precedes
        // the comparison below, so a repeated lr16g request still matches the existing lr8g rows.
        if (format == lr16g) format = lr8g;
        RaiseIfNotPlatformFormat(format);
    }
    // With the same size and format the pixels and the alpha channel stay as they are; setting
    // reallocate_ beforehand forces a rebuild.
    if (!reallocate_ && storage_ && width == geom_.width && height == geom_.height &&
        format == geom_.format) {
        Changed();
        return true;
    }
    ReleaseStorage();
    alpha_.reset();
    reallocate_ = false;
    full_ = false;
    rowOrder_ = 0;
    geom_.width = width;
    geom_.height = height;
    geom_.format = format;
    geom_.bits = kBits[format];
    geom_.channels = kChannels[format];
    // Negative or unholdable sizes fail here like any other allocation failure.
    if (width <= 0 || height <= 0 || format == lrNoFormat || !BuildStorage(location_)) {
        if (!(storage_ && storage_->Platform() && storage_->Platform()->IsOutside())) storage_.reset();
        geom_.width = geom_.height = 0;
        geom_.rowLen = 0;
        return false;
    }
    Changed();
    return true;
}

// Makes an lr24RGB bitmap of one colour. clNone gives black with an alpha channel of 0; otherwise
// alpha 128 creates a channel filled with 128, negative values count as 0, and 255 or more creates
// no channel.
bool TLRBitmap::AllocateAndFill(int width, int height, TColor color, int alpha)
{
    if (!Allocate(width, height, lr24RGB)) return false;
    Fill(double(color == clNone ? clBlack : color));
    // A bitmap that is itself an alpha channel gets no alpha channel of its own.
    if (isAlpha_) return true;
    alpha_.reset();  // an unchanged size keeps the storage, not an old alpha channel
    if (color == clNone) alpha_ = MakeAlpha(0);
    else if (alpha <= 254) alpha_ = MakeAlpha(uint8_t(std::max(alpha, 0)));
    Changed();
    return true;
}

// Makes an empty bitmap with this one's storage and conversion settings. Pixels, geometry and
// palette entries are not copied, so the caller still has to allocate.
std::unique_ptr<TLRBitmap> TLRBitmap::MakeSibling(TLRBitmapLocation location) const
{
    auto b = std::make_unique<TLRBitmap>();
    b->location_ = location;
    b->rowAlignment_ = rowAlignment_;
    b->memoryThreshold_ = memoryThreshold_;
    b->memoryAllocator_ = memoryAllocator_;
    b->paletteUsed_ = paletteUsed_;
    b->isAlpha_ = isAlpha_;
    b->monoConversion_ = monoConversion_;
    b->windowMin_ = windowMin_;
    b->windowMax_ = windowMax_;
    return b;
}

// Makes an lr8g bitmap of the same size filled with one value, or null when it cannot be
// allocated. The threshold is passed on, so a large alpha channel moves to a file by the same rule
// as the image.
std::unique_ptr<TLRBitmap> TLRBitmap::MakeAlpha(uint8_t value) const
{
    auto a = std::make_unique<TLRBitmap>();
    a->isAlpha_ = true;
    // The alpha of a platform bitmap is held in rows of our own, outside the QImage.
    a->location_ = location_ == lrTBitmap ? lrMemory : location_;
    a->memoryThreshold_ = memoryThreshold_;
    a->memoryAllocator_ = memoryAllocator_;
    if (!a->Allocate(geom_.width, geom_.height, lr8g)) return nullptr;
    a->Fill(value);
    return a;
}

// Moves rows, geometry and palette over without copying pixels and leaves the other bitmap empty.
// The alpha channel and full_ are not touched on either side, so they remain the caller's concern.
void TLRBitmap::AdoptStorageOf(TLRBitmap& other)
{
    storage_ = std::move(other.storage_);
    geom_ = other.geom_;
    palette_ = std::move(other.palette_);
    location_ = other.location_;
    rowOrder_ = other.rowOrder_;
    rowAlignment_ = other.rowAlignment_;
    other.geom_ = TGeometry{};
    other.palette_.clear();
}

void TLRBitmap::PushPalette() const
{
    if (location_ != lrTBitmap || !storage_) return;
    QImage& img = storage_->Platform()->Image();
    // Among the formats used here, just the indexed and the mono image have a colour table. An
    // indexed image whose format is not lr8p receives the gray ramp, so that it displays as gray.
    if (img.format() == QImage::Format_Indexed8) {
        if (geom_.format == lr8p) {
            QList<QRgb> t(256);
            for (int i = 0; i < 256; ++i) {
                TRGB e = i < int(palette_.size()) ? palette_[size_t(i)] : TRGB{};
                t[i] = qRgb(e.r, e.g, e.b);
            }
            img.setColorTable(t);
        } else {
            img.setColorTable(TLRPlatformBitmap::GrayRamp());
        }
    } else if (img.format() == QImage::Format_Mono) {
        img.setColorTable(TLRPlatformBitmap::BlackWhite());
    }
}

// ---------------------------------------------------------------------------------------
// Row access

uint8_t* TLRBitmap::Scanline(int row)
{
    SyncPlatform();
    // Rows are numbered logically and PhysicalRow maps them to the stored order. A missing storage
    // or a row outside the image gives null, which the pixel accessors rely on instead of checking
    // y themselves.
    if (!storage_ || row < 0 || row >= geom_.height) return nullptr;
    return storage_->Row(PhysicalRow(row), access_);
}

uint8_t* TLRBitmap::ScanlineHeld(int row)
{
    SyncPlatform();
    if (!storage_ || row < 0 || row >= geom_.height) return nullptr;
    // Pair each held row with a ReleaseScanline call that passes the same address.
    return storage_->HoldRow(PhysicalRow(row), access_);
}

void TLRBitmap::ReleaseScanline(const void* address) const
{
    if (storage_ && address) storage_->ReleaseRow(address, access_);
}

// Without storage there is nothing to write, which counts as success.
bool TLRBitmap::FlushRows() { return storage_ ? storage_->Flush(access_) : true; }

uint8_t* TLRBitmap::PixelAddress(int row, int column)
{
    if (column < 0 || column >= Width()) return nullptr;
    uint8_t* r = Scanline(row);
    // For lrRGB48, column 10 lies 10 * 6 = 60 bytes into the row. For lr1g, bits / 8 is 0 and the
    // result is the start of the row; single bits are reached through Pixels_ie1.
    return r ? r + int64_t(column) * (geom_.bits / 8) : nullptr;
}

// ---------------------------------------------------------------------------------------
// Typed pixels

namespace {
// Compares the pixel size, not the format. lr32f, lrCMYK and lr32RGB all pass with 4 bytes, which
// is why the float, CMYK and Lab pointer accessors check the format first.
template <class T>
T* TypedAt(TLRBitmap& b, int x, int y, int bytes)
{
    if (x < 0 || x >= b.Width() || b.BitCount() != bytes * 8) return nullptr;
    uint8_t* r = b.Scanline(y);
    return r ? reinterpret_cast<T*>(r + int64_t(x) * bytes) : nullptr;
}
// Copying with memcpy avoids reading a wider type through a byte address, which may be misaligned
// for it.
template <class T>
T Load(const void* p) { T v; std::memcpy(&v, p, sizeof v); return v; }
template <class T>
void Store(void* p, T v) { std::memcpy(p, &v, sizeof v); }
}  // namespace

uint8_t* TLRBitmap::PPixels_ie8(int x, int y) { return TypedAt<uint8_t>(*this, x, y, 1); }
uint16_t* TLRBitmap::PPixels_ie16g(int x, int y) { return TypedAt<uint16_t>(*this, x, y, 2); }
float* TLRBitmap::PPixels_ie32f(int x, int y) { return PixelFormat() == lr32f ? TypedAt<float>(*this, x, y, 4) : nullptr; }
uint32_t* TLRBitmap::PPixels_ie32RGB(int x, int y) { return TypedAt<uint32_t>(*this, x, y, 4); }
TRGB* TLRBitmap::PPixels_ie24RGB(int x, int y) { return TypedAt<TRGB>(*this, x, y, 3); }
TRGB48* TLRBitmap::PPixels_ieRGB48(int x, int y) { return TypedAt<TRGB48>(*this, x, y, 6); }
uint8_t* TLRBitmap::PPixels_ieCMYK(int x, int y) { return PixelFormat() == lrCMYK ? TypedAt<uint8_t>(*this, x, y, 4) : nullptr; }
uint8_t* TLRBitmap::PPixels_ieCIELab(int x, int y) { return PixelFormat() == lrCIELab ? TypedAt<uint8_t>(*this, x, y, 3) : nullptr; }

uint8_t TLRBitmap::Pixels_ie8(int x, int y) const
{
    auto* p = TypedAt<uint8_t>(const_cast<TLRBitmap&>(*this), x, y, 1);
    return p ? *p : 0;
}
void TLRBitmap::SetPixels_ie8(int x, int y, uint8_t v)
{
    // The typed setters do not call Changed, so writing many pixels does not fire OnChanged for
    // each one. Any value other than 255 ends the all-maximum state.
    if (auto* p = PPixels_ie8(x, y)) { *p = v; if (v != 255) full_ = false; }
}
uint16_t TLRBitmap::Pixels_ie16g(int x, int y) const
{
    auto* p = TypedAt<uint8_t>(const_cast<TLRBitmap&>(*this), x, y, 2);
    return p ? Load<uint16_t>(p) : 0;
}
void TLRBitmap::SetPixels_ie16g(int x, int y, uint16_t v)
{
    if (auto* p = TypedAt<uint8_t>(*this, x, y, 2)) { Store(p, v); if (v != 65535) full_ = false; }
}
float TLRBitmap::Pixels_ie32f(int x, int y) const
{
    auto* p = const_cast<TLRBitmap*>(this)->PPixels_ie32f(x, y);
    return p ? Load<float>(p) : 0.0f;
}
void TLRBitmap::SetPixels_ie32f(int x, int y, float v)
{
    // Written as a negated comparison so that NaN also clears full_.
    if (auto* p = PPixels_ie32f(x, y)) { Store(p, v); if (!(v >= 1.0f)) full_ = false; }
}
uint32_t TLRBitmap::Pixels_ie32RGB(int x, int y) const
{
    auto* p = TypedAt<uint8_t>(const_cast<TLRBitmap&>(*this), x, y, 4);
    return p ? Load<uint32_t>(p) : 0;
}
void TLRBitmap::SetPixels_ie32RGB(int x, int y, uint32_t v)
{
    if (auto* p = TypedAt<uint8_t>(*this, x, y, 4)) Store(p, v);
}
TRGB TLRBitmap::Pixels_ie24RGB(int x, int y) const
{
    auto* p = TypedAt<TRGB>(const_cast<TLRBitmap&>(*this), x, y, 3);
    return p ? *p : TRGB{};
}
void TLRBitmap::SetPixels_ie24RGB(int x, int y, TRGB v)
{
    if (auto* p = PPixels_ie24RGB(x, y)) *p = v;
}
TRGB48 TLRBitmap::Pixels_ieRGB48(int x, int y) const
{
    auto* p = TypedAt<uint8_t>(const_cast<TLRBitmap&>(*this), x, y, 6);
    return p ? Load<TRGB48>(p) : TRGB48{};
}
void TLRBitmap::SetPixels_ieRGB48(int x, int y, TRGB48 v)
{
    if (auto* p = TypedAt<uint8_t>(*this, x, y, 6)) Store(p, v);
}
bool TLRBitmap::Pixels_ie1(int x, int y) const
{
    // PixelFormat() has already synchronised with the platform image, so geom_.width can be read
    // directly.
    if (PixelFormat() != lr1g || x < 0 || x >= geom_.width) return false;
    const uint8_t* r = Scanline(y);
    return r && GetBit(r, x);
}
void TLRBitmap::SetPixels_ie1(int x, int y, bool white)
{
    if (PixelFormat() != lr1g || x < 0 || x >= geom_.width) return;
    if (uint8_t* r = Scanline(y)) PutBit(r, x, white);
}

// Returns a pixel of any format as 8-bit RGB, or a default TRGB outside the image. Gray values are
// repeated in all three channels.
TRGB TLRBitmap::Pixels(int x, int y) const
{
    if (x < 0 || x >= Width()) return {};
    const uint8_t* r = Scanline(y);
    if (!r) return {};
    auto gray = [](uint8_t v) { return TRGB{v, v, v}; };
    switch (geom_.format) {
    case lr1g: return gray(GetBit(r, x) ? 255 : 0);
    case lr8p: return GetPaletteEntry(r[x]);
    case lr8g: return gray(r[x]);
    // Keeps the high byte: 0xABCD becomes 0xAB.
    case lr16g: return gray(uint8_t(Load<uint16_t>(r + 2 * int64_t(x)) >> 8));
    case lr24RGB: return Load<TRGB>(r + 3 * int64_t(x));
    case lr32f: return gray(rows::FloatTo8(Load<float>(r + 4 * int64_t(x))));
    case lrCMYK: {
        uint8_t R, G, B;
        CMYKToRGBPixel(r + 4 * int64_t(x), R, G, B);
        // The converter delivers R, G, B while TRGB is initialised in the order b, g, r.
        return TRGB{B, G, R};
    }
    case lrRGB48: {
        TRGB48 p = Load<TRGB48>(r + 6 * int64_t(x));
        return TRGB{uint8_t(p.b >> 8), uint8_t(p.g >> 8), uint8_t(p.r >> 8)};
    }
    case lrCIELab: {
        uint8_t R, G, B;
        LabToRGB(r + 3 * int64_t(x), R, G, B);
        return TRGB{B, G, R};
    }
    // Loads the first three bytes of the four and leaves the last one out.
    case lr32RGB: return Load<TRGB>(r + 4 * int64_t(x));
    default: return {};
    }
}

// ---------------------------------------------------------------------------------------
// Palette

const TRGB* TLRBitmap::Palette() const
{
    SyncPlatform();
    return palette_.empty() ? nullptr : palette_.data();
}

TRGB TLRBitmap::GetPaletteEntry(int index) const
{
    SyncPlatform();
    if (index < 0 || index >= int(palette_.size())) return {};
    return palette_[size_t(index)];
}

void TLRBitmap::SetPaletteEntry(int index, TRGB value)
{
    SyncPlatform();
    // An index beyond the palette is ignored; setting an entry does not enlarge it.
    if (index < 0 || index >= int(palette_.size())) return;
    palette_[size_t(index)] = value;
    if (location_ == lrTBitmap && storage_) {
        QImage& img = storage_->Platform()->Image();
        // QImage::setColor would extend a shorter colour table, so the index is checked against
        // its count first.
        if (img.format() == QImage::Format_Indexed8 && index < img.colorCount())
            img.setColor(index, qRgb(value.r, value.g, value.b));
    }
}

int TLRBitmap::PaletteLength() const { SyncPlatform(); return int(palette_.size()); }

void TLRBitmap::SetPaletteUsed(int n) { paletteUsed_ = std::clamp(n, 0, 256); }

void TLRBitmap::CopyPaletteTo(TLRBaseBitmap& target) const
{
    if (auto* t = dynamic_cast<TLRBitmap*>(&target)) {
        // Assigning a vector from its own elements is undefined, so a copy onto itself stops here.
        if (t == this) return;
        t->SetPalette(palette_.data(), int(palette_.size()));
        t->paletteUsed_ = paletteUsed_;
        return;
    }
    // Other bitmap classes are filled entry by entry, up to the shorter palette; entries beyond
    // that keep their value.
    const int n = std::min(PaletteLength(), target.PaletteLength());
    for (int i = 0; i < n; ++i) target.SetPaletteEntry(i, palette_[size_t(i)]);
}

void TLRBitmap::SetPalette(const TRGB* entries, int count)
{
    count = std::clamp(count, 0, 65536);
    // A null pointer clears the palette whatever count says.
    if (!entries) count = 0;
    palette_.assign(entries, entries + count);
    PushPalette();
}

void TLRBitmap::SetGrayRampPalette()
{
    palette_.resize(256);
    for (int i = 0; i < 256; ++i) palette_[size_t(i)] = TRGB{uint8_t(i), uint8_t(i), uint8_t(i)};
    PushPalette();
}

bool TLRBitmap::PaletteIsGrayRamp() const
{
    // A shorter ramp does not count, even if each of its entries is gray.
    if (palette_.size() != 256) return false;
    for (int i = 0; i < 256; ++i)
        if (!(palette_[size_t(i)] == TRGB{uint8_t(i), uint8_t(i), uint8_t(i)})) return false;
    return true;
}

// ---------------------------------------------------------------------------------------
// Notification and companions

void TLRBitmap::Changed()
{
    // The flag is set before the callback, so a handler already sees the bitmap as modified.
    modified_ = true;
    if (OnChanged) OnChanged(*this);
}

TIOParams& TLRBitmap::Params()
{
    // The parameters are created on first use. The callback captures this bitmap's address, so the
    // object must not be used after the bitmap is gone.
    if (!params_) {
        params_ = std::make_unique<TIOParams>(ipoBitmap);
        params_->OwnerSize = [this](int& w, int& h) {
            w = Width();
            h = Height();
            return !IsEmpty();
        };
        // The defaults ran before the owner was known: the size is the bitmap's.
        if (!IsEmpty()) {
            params_->Width = Width();
            params_->Height = Height();
        }
    }
    return *params_;
}

void TLRBitmap::SetColorMap(const std::vector<TRGB>& map)
{
    // An empty map removes the current one. The size is checked before the assignment, so a
    // refused map leaves the old one in place.
    if (!map.empty() && map.size() != 256) throw ELRException("Color map must have 256 entries");
    colorMap_ = map;
}

}  // namespace lr
