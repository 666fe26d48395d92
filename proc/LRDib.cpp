/*
 * Converts pictures to and from device-independent bitmap blocks in memory. Both writers go
 * through Build, which picks a format the block can hold and lets BuildDib lay out header, colour
 * table and rows behind an optional gap. BmpFileBlock then fills that gap with the file header.
 * ReadDib decodes through the BMP codec into a local bitmap and assigns the target only once
 * nothing can fail any more.
 */
#include "proc/LRDib.h"

#include <cstring>

#include "core/IOParams.h"
#include "core/LRBitmap.h"
#include "core/LRProgress.h"
#include "core/LRStream.h"
#include "io/codecs/LRBmp.h"

namespace lr {

namespace {

constexpr int kInfoHeaderSize = 40;
constexpr int kFileHeaderSize = 14;

void PutU16(std::vector<uint8_t>& v, size_t at, uint32_t x) { v[at] = uint8_t(x); v[at + 1] = uint8_t(x >> 8); }
void PutU32(std::vector<uint8_t>& v, size_t at, uint32_t x)
{
    for (int i = 0; i < 4; ++i) v[at + size_t(i)] = uint8_t(x >> (8 * i));
}
// Widening to unsigned first keeps the shift by 24 from running into the sign bit of a promoted
// int.
int32_t GetI32(const uint8_t* p) { return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24); }

// The block for a picture already in a format the DIB takes as it is.
std::vector<uint8_t> BuildDib(TLRBitmap& b, double dpiX, double dpiY, size_t prefix)
{
    const TLRPixelFormat f = b.PixelFormat();
    const int bits = f == lr1g ? 1 : (f == lr8p || f == lr8g) ? 8 : 24;
    const int colours = bits == 1 ? 2 : bits == 8 ? 256 : 0;
    const int64_t stride = RowLength(b.Width(), bits, 32);
    const std::optional<int64_t> rows = CheckedMul(stride, b.Height());
    if (stride <= 0 || !rows) return {};
    const int64_t total = int64_t(prefix) + kInfoHeaderSize + 4 * colours + *rows;
    // The cap keeps the total within the 32-bit size field that BmpFileBlock writes.
    if (total > (int64_t(1) << 31)) return {};
    std::vector<uint8_t> out(size_t(total) + 4, 0);  // four spare bytes, as platform DIBs carry
    const size_t h0 = prefix;
    // Header fields not written here stay zero from the buffer's fill, meaning no compression and
    // a colour table of full length for the bit depth.
    PutU32(out, h0, kInfoHeaderSize);
    PutU32(out, h0 + 4, uint32_t(b.Width()));
    PutU32(out, h0 + 8, uint32_t(b.Height()));  // positive: bottom-up
    PutU16(out, h0 + 12, 1);
    PutU16(out, h0 + 14, uint32_t(bits));
    PutU32(out, h0 + 24, uint32_t(Trunc(dpiX * 39.3700787)));
    PutU32(out, h0 + 28, uint32_t(Trunc(dpiY * 39.3700787)));
    size_t at = h0 + kInfoHeaderSize;
    for (int i = 0; i < colours; ++i, at += 4) {
        TRGB c;
        if (bits == 1) c = i ? TRGB{255, 255, 255} : TRGB{0, 0, 0};
        else if (f == lr8g) c = TRGB{uint8_t(i), uint8_t(i), uint8_t(i)};
        else c = b.GetPaletteEntry(i);
        out[at] = c.b;
        out[at + 1] = c.g;
        out[at + 2] = c.r;
    }
    // Only the bytes that hold pixels are copied: 10 pixels at 1 bit take (10 + 7) / 8 = 2 bytes,
    // and the row's padding stays zero.
    const size_t used = size_t((int64_t(b.Width()) * bits + 7) / 8);
    // The last picture row goes first, matching the positive height in the header.
    for (int y = b.Height() - 1; y >= 0; --y, at += size_t(stride)) std::memcpy(&out[at], b.Scanline(y), used);
    return out;
}

std::vector<uint8_t> Build(const TLRBitmap& src, double dpiX, double dpiY, size_t prefix)
{
    if (src.IsEmpty()) return {};
    const TLRPixelFormat f = src.PixelFormat();
    if (f == lr1g || f == lr8p || f == lr8g || f == lr24RGB)
        return BuildDib(const_cast<TLRBitmap&>(src), dpiX, dpiY, prefix);  // rows are only read
    TLRBitmap copy(src);
    if (!copy.ConvertTo(lr24RGB)) return {};
    return BuildDib(copy, dpiX, dpiY, prefix);
}

}  // namespace

std::vector<uint8_t> DibBlock(const TLRBitmap& bitmap, double dpiX, double dpiY)
{
    return Build(bitmap, dpiX, dpiY, 0);
}

std::vector<uint8_t> BmpFileBlock(const TLRBitmap& bitmap, double dpiX, double dpiY)
{
    std::vector<uint8_t> out = Build(bitmap, dpiX, dpiY, kFileHeaderSize);
    if (out.empty()) return out;
    out.resize(out.size() - 4);  // a file has no spare tail
    // The depth comes from the finished header because Build may have converted the picture, so
    // the source's format need not match. For 8 bits the pixel offset becomes 14 + 40 + 4 * 256 =
    // 1078.
    const int bits = out[kFileHeaderSize + 14] | out[kFileHeaderSize + 15] << 8;
    const uint32_t colours = bits == 1 ? 2 : bits == 8 ? 256 : 0;
    out[0] = 'B';
    out[1] = 'M';
    PutU32(out, 2, uint32_t(out.size()));
    PutU32(out, 10, kFileHeaderSize + kInfoHeaderSize + 4 * colours);
    return out;
}

bool ReadDib(const uint8_t* data, size_t size, bool fileHeader, TLRBitmap& target, double* dpiX, double* dpiY,
             std::string* why)
{
    const size_t info = fileHeader ? kFileHeaderSize : 0;
    // This check also covers the direct reads of the resolution fields further down, which end 32
    // bytes into the information header.
    if (!data || size < info + kInfoHeaderSize) {
        if (why) *why = "truncated header";
        return false;
    }
    TLRMemoryStream s(data, int64_t(size));
    TLRBitmap b;
    TIOParams params;
    bool aborting = false;
    TProgressRec prog;
    prog.Aborting = &aborting;
    TBMPReadOptions opt;
    opt.SizeLimit = int64_t(size);
    opt.NoFileHeader = !fileHeader;
    opt.IgnoreAlpha = true;
    ReadBMPStreamEx(s, b, params, prog, opt);
    if (aborting || b.IsEmpty()) {
        if (why) *why = "not a readable device-independent bitmap";
        return false;
    }
    if (b.PixelFormat() != lr1g && b.PixelFormat() != lr24RGB && !b.ConvertTo(lr24RGB)) {
        if (why) *why = "cannot convert to 24-bit";
        return false;
    }
    const int32_t xppm = GetI32(data + info + 24), yppm = GetI32(data + info + 28);
    // Rounding undoes the truncation made when writing: 96 dpi is stored as 3779, and 3779 / 100 *
    // 2.54 = 95.99 gives 96 again.
    if (dpiX && xppm > 0) *dpiX = Round(xppm / 100.0 * 2.54);
    if (dpiY && yppm > 0) *dpiY = Round(yppm / 100.0 * 2.54);
    target = b;
    target.RemoveAlphaChannel();
    return true;
}

}  // namespace lr
