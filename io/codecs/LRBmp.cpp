// BMP reader and writer.
//
// Limits and accepted input:
//   - information headers of 12 bytes (OS/2 1.x) and 16..124+ bytes (Windows, OS/2 2.x);
//   - 1, 2, 4, 8, 16, 24 and 32 bits per pixel; compression none, RLE8 (8 bits), RLE4
//     (4 bits), bit fields (16 and 32 bits, three or four masks); anything else fails;
//   - width and height from 1 up to the limits record (io/LRImageLimits.h; negative height =
//     rows top-down); the header, palette and pixel offset must lie inside the stream;
//   - palette indexes beyond the colours present read black (a zeroed 256-entry palette);
//   - RLE pixels past the end of a row are dropped, deltas that leave the picture are
//     clipped; truncated pixel data keeps the rows read and fails.
// Writing: 1, 4, 8, 24 and 32 bits with the 12, 40 or 64-byte header, RLE4/RLE8 on request.
#include "io/codecs/LRBmp.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/IOParams.h"
#include "core/LRBitmap.h"
#include "core/LRGlobalSettings.h"
#include "core/LRProgress.h"
#include "core/LRStream.h"
#include "core/LRTypes.h"
#include "io/LRImageLimits.h"
#include "io/codecs/LRCodecUtil.h"

namespace lr {

namespace {

constexpr int kFileHeaderSize = 14;

enum : uint32_t { biRGB = 0, biRLE8 = 1, biRLE4 = 2, biBitFields = 3, biAlphaBitFields = 6 };

struct TBmpInfo {
    int headerSize = 0;
    int64_t width = 0, height = 0;
    bool topDown = false;
    int bitCount = 0;
    uint32_t compression = biRGB;
    uint32_t imageSize = 0;
    int32_t xppm = 0, yppm = 0;
    uint32_t colorsUsed = 0;
    uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
    bool haveMasks = false;
    bool ignoreAlpha = false;
    TRGB pal[256] = {};                 // zeroed beyond the colours present
    int palCount = 0;
};

// One channel of a bit-field mask: shift to its lowest set bit and the length of its run
// of set bits, scaled to 8 bits.
struct TMaskChannel {
    uint32_t mask = 0;
    int shift = 0, down = 0, up = 0;
    explicit TMaskChannel(uint32_t m = 0) : mask(m)
    {
        if (!m) return;
        while (!((m >> shift) & 1)) ++shift;
        int n = 0;
        while (shift + n < 32 && ((m >> (shift + n)) & 1)) ++n;
        down = n > 8 ? n - 8 : 0;
        up = n < 8 ? 8 - n : 0;
    }
    uint8_t Get(uint32_t px) const
    {
        if (!mask) return 0;
        uint32_t v = (((px & mask) >> shift) >> down) << up;
        return uint8_t(v > 255 ? 255 : v);
    }
};

int DpiFromPpm(int32_t ppm, int def)
{
    int dpi = ppm > 0 ? Round(ppm / 100.0 * 2.54) : 0;
    return dpi > 0 ? dpi : def;
}

TLRReadResult ReadPalette(TLRByteReader& r, TBmpInfo& h, int count, int entrySize)
{
    count = std::clamp(count, 0, 256);
    for (int i = 0; i < count; ++i) {
        uint8_t e[4] = {};
        if (!r.Bytes(e, entrySize))
            return ReadFailure(lrrTruncated, "palette entry " + std::to_string(i + 1) + " of " + std::to_string(count));
        h.pal[i] = TRGB{e[0], e[1], e[2]};
    }
    h.palCount = count;
    return {};
}

// Reads the information header and palette. pixelStart (0: unknown) bounds the palette:
// entries that would overlap the pixel data are not part of it.
TLRReadResult ReadInfoHeader(TLRByteReader& r, TBmpInfo& h, TIOParams& params, int64_t pixelStart)
{
    auto bounded = [&](int64_t count, int entrySize) {
        if (pixelStart > 0) count = std::min(count, std::max<int64_t>(0, (pixelStart - r.Position()) / entrySize));
        return int(count);
    };
    const int64_t size = r.U32LE();
    if (r.Failed()) return ReadFailure(lrrTruncated, "information header");
    r.Seek(r.Position() - 4);
    if (size < 12) return ReadFailure(lrrCorrupt, "information header size " + std::to_string(size));
    if (size > r.Remaining())
        return ReadFailure(lrrTruncated, "information header of " + std::to_string(size) + " bytes, " +
                                             std::to_string(r.Remaining()) + " left");
    h.headerSize = int(size);
    if (h.headerSize == 12) {
        r.Skip(4);
        h.width = r.U16LE();
        h.height = r.U16LE();
        r.Skip(2);
        h.bitCount = r.U16LE();
        params.BMP_Version = 2;
        if (r.Failed()) return ReadFailure(lrrTruncated, "information header");
        if (h.bitCount <= 8)
            if (auto pal = ReadPalette(r, h, bounded(1 << h.bitCount, 3), 3); !pal.Ok()) return pal;
    } else {
        // The fields of every longer header, read from its first 124 bytes (zeros beyond a
        // shorter one); the rest of a longer header is skipped.
        uint8_t b[124] = {};
        int n = std::min(h.headerSize, 124);
        if (!r.Bytes(b, n) || !r.Skip(h.headerSize - n)) return ReadFailure(lrrTruncated, "information header");
        TLRByteReader f(b, sizeof b);
        f.Skip(4);
        h.width = f.I32LE();
        h.height = f.I32LE();
        f.Skip(2);
        h.bitCount = f.U16LE();
        h.compression = f.U32LE();
        h.imageSize = f.U32LE();
        h.xppm = f.I32LE();
        h.yppm = f.I32LE();
        h.colorsUsed = f.U32LE();
        f.Seek(40);
        uint32_t headerMasks[4];
        for (uint32_t& m : headerMasks) m = f.U32LE();
        switch (h.headerSize) {
        case 40: params.BMP_Version = 1; break;
        case 56: params.BMP_Version = 4; break;
        case 64: params.BMP_Version = 3; break;
        case 108: params.BMP_Version = 5; break;
        case 124: params.BMP_Version = 6; break;
        default: params.BMP_Version = 0; break;
        }
        bool bitFields = h.compression == biBitFields || h.compression == biAlphaBitFields;
        if (bitFields && h.headerSize >= 52 && h.headerSize != 64) {
            // The 52-byte header holds the red, green and blue masks (no alpha mask); reading
            // "masks after the header" there would take palette or pixel bytes as masks.
            for (int i = 0; i < 4; ++i) h.masks[i] = i < 3 || h.headerSize >= 56 ? headerMasks[i] : 0;
            h.haveMasks = true;
            if (h.headerSize < 56) h.ignoreAlpha = true;
        } else if (bitFields) {
            // The masks follow a short header: three, or four with alpha bit fields.
            int count = h.compression == biAlphaBitFields ? 4 : 3;
            for (int i = 0; i < count; ++i) h.masks[i] = r.U32LE();
            if (r.Failed()) return ReadFailure(lrrTruncated, "bit-field masks");
            h.haveMasks = true;
            if (count == 3) h.ignoreAlpha = true;
        }
        int64_t count = h.colorsUsed > 256 ? 0 : h.colorsUsed;
        if (count == 0 && h.bitCount >= 1 && h.bitCount <= 8) count = int64_t(1) << h.bitCount;
        if (auto pal = ReadPalette(r, h, bounded(count, 4), 4); !pal.Ok()) return pal;
    }
    if (h.height < 0) {
        h.topDown = true;
        h.height = -h.height;
    }
    return {};
}

// Names what a layout SupportedLayout refuses has: "7 bits per pixel", "RLE4 with 8 bits per pixel".
std::string LayoutText(const TBmpInfo& h)
{
    const std::string bits = std::to_string(h.bitCount) + " bits per pixel";
    // The OS/2 2.x header gives compressions 3 and 4 other meanings.
    if (h.headerSize == 64 && h.compression == 3) return "OS/2 Huffman 1D compression";
    if (h.headerSize == 64 && h.compression == 4) return "OS/2 RLE24 compression";
    switch (h.compression) {
    case biRGB: return bits;
    case biRLE8: return "RLE8 with " + bits;
    case biRLE4: return "RLE4 with " + bits;
    case biBitFields: case biAlphaBitFields: return "bit fields with " + bits;
    case 4: return "embedded JPEG data";
    case 5: return "embedded PNG data";
    default: return "compression " + std::to_string(h.compression) + " with " + bits;
    }
}

bool SupportedLayout(const TBmpInfo& h)
{
    switch (h.bitCount) {
    case 1: case 2: case 24: return h.compression == biRGB;
    case 4: return h.compression == biRGB || h.compression == biRLE4;
    case 8: return h.compression == biRGB || h.compression == biRLE8;
    case 16: case 32:
        return h.compression == biRGB || h.compression == biBitFields || h.compression == biAlphaBitFields;
    default: return false;
    }
}

// Where decoded rows go and how file pixels become bitmap pixels.
class TBmpDecoder {
public:
    TBmpDecoder(TBmpInfo& h, TLRBitmap& bmp, TLRBitmap* alpha, TProgressRec& prog)
        : h_(h), bmp_(bmp), alpha_(alpha), prog_(prog),
          w_(int(h.width)), hgt_(int(h.height))
    {
        if (h.bitCount == 16 && !h.haveMasks) {
            h.masks[0] = 0x7C00; h.masks[1] = 0x03E0; h.masks[2] = 0x001F;
        }
        if (h.bitCount == 32 && !h.haveMasks) {
            h.masks[0] = 0x00FF0000; h.masks[1] = 0x0000FF00; h.masks[2] = 0x000000FF; h.masks[3] = 0xFF000000;
        }
        for (int i = 0; i < 4; ++i) ch_[i] = TMaskChannel(h.masks[i]);
        gray16_ = h.bitCount == 16 && (h.masks[0] == 0xFFFFFFFF || h.masks[1] == 0xFFFFFFFF || h.masks[2] == 0xFFFFFFFF);
        prog_.per1 = 100.0 / hgt_;
    }

    int BitmapRow(int fileRow) const { return h_.topDown ? fileRow : hgt_ - 1 - fileRow; }
    TLRBitmap& Bitmap() { return bmp_; }
    int Width() const { return w_; }
    int Height() const { return hgt_; }

    // One uncompressed file row into the bitmap row of file row i.
    void PutRow(int fileRow, const uint8_t* src)
    {
        int y = BitmapRow(fileRow);
        uint8_t* dst = bmp_.Scanline(y);
        uint8_t* a = alpha_ ? alpha_->Scanline(y) : nullptr;
        ConvertRow(src, dst, a);
        rowsPut = std::max(rowsPut, fileRow + 1);
    }

    // One row of palette indexes (one byte per pixel, RLE output) into the bitmap.
    void PutIndexRow(int fileRow, const uint8_t* idx)
    {
        uint8_t* dst = bmp_.Scanline(BitmapRow(fileRow));
        if (bmp_.PixelFormat() == lr8p) {
            std::memcpy(dst, idx, size_t(w_));
        } else {
            for (int x = 0; x < w_; ++x) std::memcpy(dst + 3 * x, &h_.pal[idx[x]], 3);
        }
        rowsPut = std::max(rowsPut, fileRow + 1);
    }

    void Report(int rowsDone) { prog_.Report(Round(rowsDone * prog_.per1)); }

    uint8_t alphaMin = 255, alphaMax = 0;
    int rowsPut = 0;  // file rows decoded so far (in file order)

private:
    void ConvertRow(const uint8_t* src, uint8_t* dst, uint8_t* a)
    {
        const TLRPixelFormat pf = bmp_.PixelFormat();
        switch (h_.bitCount) {
        case 1:
            if (pf == lr1g) {
                size_t n = size_t((w_ + 7) / 8);
                std::memcpy(dst, src, n);
                if (invert1_)
                    for (size_t i = 0; i < n; ++i) dst[i] = uint8_t(~dst[i]);
                return;
            }
            [[fallthrough]];
        case 2: case 4: case 8: {
            const int bits = h_.bitCount, perByte = 8 / bits, maskv = (1 << bits) - 1;
            for (int x = 0; x < w_; ++x) {
                int shift = 8 - bits * (x % perByte + 1);
                uint8_t i = uint8_t((src[x / perByte] >> shift) & maskv);
                if (pf == lr8p) dst[x] = i;
                else std::memcpy(dst + 3 * x, &h_.pal[i], 3);
            }
            return;
        }
        case 16:
            for (int x = 0; x < w_; ++x) {
                uint32_t v = uint32_t(src[2 * x] | src[2 * x + 1] << 8);
                if (pf == lr16g) {
                    dst[2 * x] = src[2 * x];
                    dst[2 * x + 1] = src[2 * x + 1];
                } else if (gray16_) {
                    dst[3 * x] = dst[3 * x + 1] = dst[3 * x + 2] = uint8_t(v >> 8);
                } else {
                    dst[3 * x] = ch_[2].Get(v);
                    dst[3 * x + 1] = ch_[1].Get(v);
                    dst[3 * x + 2] = ch_[0].Get(v);
                }
            }
            return;
        case 24:
            std::memcpy(dst, src, size_t(w_) * 3);
            return;
        case 32:
            for (int x = 0; x < w_; ++x) {
                const uint8_t* p = src + 4 * x;
                uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
                dst[3 * x] = ch_[2].Get(v);
                dst[3 * x + 1] = ch_[1].Get(v);
                dst[3 * x + 2] = ch_[0].Get(v);
                if (a) {
                    uint8_t av = ch_[3].Get(v);
                    a[x] = av;
                    alphaMin = std::min(alphaMin, av);
                    alphaMax = std::max(alphaMax, av);
                }
            }
            return;
        }
    }

public:
    bool invert1_ = false;

private:
    TBmpInfo& h_;
    TLRBitmap& bmp_;
    TLRBitmap* alpha_;
    TProgressRec& prog_;
    int w_, hgt_;
    TMaskChannel ch_[4];
    bool gray16_ = false;
};

// Uncompressed rows straight from the stream; false when the data ended early (the rows
// read stay, d.rowsPut counts them).
bool ReadRawRows(TLRStream& s, int64_t avail, TBmpDecoder& d, int bitCount, TProgressRec& prog)
{
    const int64_t rowBytes = ((int64_t(d.Width()) * bitCount + 31) / 32) * 4;
    // 24-bit rows have the bitmap's own layout: read them in place.
    if (bitCount == 24 && d.Bitmap().RowLen() == rowBytes) {
        for (int i = 0; i < d.Height(); ++i) {
            uint8_t* dst = d.Bitmap().Scanline(d.BitmapRow(i));
            int64_t want = std::min(rowBytes, std::max<int64_t>(avail, 0));
            int64_t got = want > 0 ? s.Read(dst, want) : 0;
            avail -= got;
            if (got < rowBytes) {
                std::memset(dst + std::max<int64_t>(got, 0), 0, size_t(rowBytes - std::max<int64_t>(got, 0)));
                return false;
            }
            d.rowsPut = i + 1;
            d.Report(i + 1);
            if (prog.Aborted()) return true;
        }
        return true;
    }
    std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
    for (int i = 0; i < d.Height(); ++i) {
        int64_t want = std::min(rowBytes, std::max<int64_t>(avail, 0));
        int64_t got = want > 0 ? s.Read(row.data(), want) : 0;
        avail -= got;
        if (got < rowBytes) {
            if (got > 0) {
                std::fill(row.begin() + got, row.end(), 0);
                d.PutRow(i, row.data());
            }
            return false;
        }
        d.PutRow(i, row.data());
        d.Report(i + 1);
        if (prog.Aborted()) return true;
    }
    return true;
}

// RLE8/RLE4 decoding from a buffer. Returns false when the data ended before the
// end-of-bitmap code and before the last row was complete.
bool DecodeRLE(const std::vector<uint8_t>& data, TBmpDecoder& d, bool rle4, TProgressRec& prog)
{
    const int w = d.Width(), hgt = d.Height();
    std::vector<uint8_t> idx(size_t(w), 0);
    size_t p = 0;
    int x = 0, y = 0;
    bool rowDirty = false;
    // Only a painted row is stored and cleared: an end-of-row code costs two bytes, and a
    // run of them must not cost the picture's width each.
    auto flush = [&] {
        if (!rowDirty) return;
        d.PutIndexRow(y, idx.data());
        std::fill(idx.begin(), idx.end(), 0);
        rowDirty = false;
    };
    // Pixels past the right edge are dropped (writers that pad each row with an extra
    // pixel must not overwrite the last column).
    auto paint = [&](uint8_t v) {
        if (x < w) {
            idx[size_t(x)] = v;
            rowDirty = true;
            ++x;
        }
    };
    auto need = [&](size_t n) { return data.size() - p >= n; };
    while (y < hgt) {
        if (!need(2)) { flush(); return false; }
        uint8_t n = data[p], v = data[p + 1];
        p += 2;
        if (n > 0) {
            for (int i = 0; i < n; ++i) paint(rle4 ? uint8_t((i & 1) ? (v & 15) : (v >> 4)) : v);
            continue;
        }
        if (v == 0) {  // end of row
            flush();
            ++y;
            x = 0;
            d.Report(y);
            if (prog.Aborted()) return true;
        } else if (v == 1) {  // end of bitmap
            flush();
            return true;
        } else if (v == 2) {  // delta: dx right, dy rows on; clipped to the picture
            if (!need(2)) { flush(); return false; }
            int dx = data[p], dy = data[p + 1];
            p += 2;
            if (dy > 0) {
                flush();
                y += dy;
                if (y >= hgt) return true;
                d.Report(y);
            }
            x = std::min(x + dx, w);
        } else {  // absolute run of v pixels
            size_t bytes = rle4 ? (size_t(v) + 1) / 2 : v;
            size_t padded = (bytes + 1) & ~size_t(1);
            if (!need(bytes)) {
                flush();
                return false;
            }
            for (int i = 0; i < v; ++i) {
                uint8_t b = data[p + size_t(rle4 ? i / 2 : i)];
                paint(rle4 ? uint8_t((i & 1) ? (b & 15) : (b >> 4)) : b);
            }
            p += std::min(padded, data.size() - p);
        }
    }
    return true;
}

// Decides the bitmap's pixel format for the file's layout.
TLRPixelFormat ChoosePixelFormat(const TBmpInfo& h, bool native, bool& invert1)
{
    invert1 = false;
    switch (h.bitCount) {
    case 1: {
        const TRGB black{0, 0, 0}, white{255, 255, 255};
        if (h.palCount == 2 && h.pal[0] == black && h.pal[1] == white) return lr1g;
        if (h.palCount == 2 && h.pal[0] == white && h.pal[1] == black) {
            invert1 = true;
            return lr1g;
        }
        return native ? lr8p : lr24RGB;
    }
    case 2: case 4: case 8: return native ? lr8p : lr24RGB;
    case 16: return native && (h.masks[0] == 0xFFFFFFFF || h.masks[1] == 0xFFFFFFFF || h.masks[2] == 0xFFFFFFFF) ? lr16g : lr24RGB;
    default: return lr24RGB;
    }
}

void FillParams(const TBmpInfo& h, TIOParams& params)
{
    params.Width = params.SourceWidth = int(h.width);
    params.Height = params.SourceHeight = int(h.height);
    const auto& gs = GlobalSettings();
    params.SetDpiX(DpiFromPpm(h.xppm, gs.DefaultDpiX));
    params.SetDpiY(DpiFromPpm(h.yppm, gs.DefaultDpiY));
    switch (h.bitCount) {
    case 16: params.BitsPerSample = 5; params.SamplesPerPixel = 3; break;
    case 24: params.BitsPerSample = 8; params.SamplesPerPixel = 3; break;
    case 32: params.BitsPerSample = 8; params.SamplesPerPixel = 4; break;
    default: params.BitsPerSample = h.bitCount; params.SamplesPerPixel = 1; break;
    }
    params.SetImageCount(1);
    params.BMP_Compression = (h.compression == biRLE8 || h.compression == biRLE4) ? 1 : 0;
    params.Palette.assign(h.pal, h.pal + h.palCount);
}

}  // namespace

namespace {

TLRReadResult ReadBMP(TLRStream& s, TLRBitmap& bmp, TIOParams& params, TProgressRec& prog, const TBMPReadOptions& opt)
{
    if (opt.AlphaMask) opt.AlphaMask->reset();
    const int64_t start = s.Position();
    TLRByteReader r(s);
    int64_t fileSize = 0, offset = 0;
    if (opt.NoFileHeader || params.IsResource) {
        fileSize = s.Size() - start;
    } else {
        uint8_t sig[2] = {};
        r.Bytes(sig, 2);
        fileSize = r.U32LE();
        r.Skip(4);
        offset = r.U32LE();
        const bool bm = sig[0] == 'B' && sig[1] == 'M';
        if (!bm && r.Size() - start >= 2) return ReadFailure(lrrBadSignature, "no BM signature");
        if (r.Failed()) return ReadFailure(bm ? lrrTruncated : lrrBadSignature,
                                           "file header of " + std::to_string(r.Size() - start) + " bytes");
    }
    // The end of the image data: the size limit, else the file size, never past the stream.
    int64_t limit = opt.SizeLimit >= 1 ? opt.SizeLimit : fileSize;
    int64_t end = s.Size();
    if (limit > 0) end = std::min(end, start + limit);

    params.Palette.clear();
    TBmpInfo h;
    if (auto head = ReadInfoHeader(r, h, params, offset > 0 ? start + offset : 0); !head.Ok()) return head;
    if (auto size = CheckPictureSize(h.width, h.height); !size.Ok()) return size;
    if (!SupportedLayout(h)) return ReadFailure(lrrUnsupported, LayoutText(h));
    FillParams(h, params);

    if (offset != 0) {
        if (start + offset > s.Size())
            return ReadFailure(lrrTruncated, "pixel data at " + OffsetWhere(offset, s.Size() - start));
        if (s.Position() != start + offset && !s.Seek(start + offset))
            return ReadFailure(lrrIOError, "seek to the pixel data at " + OffsetWhere(offset));
    }
    if (opt.HeaderOnly) return {};

    // Compressed data ends at the size limit (else after the header's image size);
    // uncompressed rows are read as far as the stream goes unless the caller set a limit.
    const bool rle = h.compression == biRLE8 || h.compression == biRLE4;
    int64_t avail = std::max<int64_t>(0, end - s.Position());
    if (rle && limit <= 0) avail = std::min<int64_t>(h.imageSize, s.Remaining());
    if (!rle && opt.SizeLimit < 1) avail = s.Remaining();
    const int64_t rowBytes = ((h.width * h.bitCount + 31) / 32) * 4;
    // Uncompressed rows claimed far beyond the data present (less than a sixteenth of them)
    // are refused before allocating; a shorter truncation keeps the rows read and fails.
    if (!rle && (avail < rowBytes || avail < rowBytes * h.height / 16))
        return ReadFailure(lrrTruncated, std::to_string(avail) + " bytes of pixel data for " + std::to_string(h.height) +
                                             " rows of " + std::to_string(rowBytes) + " bytes");

    bool invert1 = false;
    const TLRPixelFormat pf = ChoosePixelFormat(h, params.NativePixelFormat, invert1);
    if (!bmp.Allocate(int(h.width), int(h.height), pf))
        return ReadFailure(lrrOutOfMemory, "bitmap of " + std::to_string(h.width) + " x " + std::to_string(h.height));
    bmp.RemoveAlphaChannel(false);  // a reused bitmap must not keep an old alpha channel
    if (pf == lr8p) {
        for (int i = 0; i < 256; ++i) bmp.SetPaletteEntry(i, h.pal[i]);
        bmp.SetPaletteUsed(h.bitCount >= 8 ? 256 : 1 << h.bitCount);
    }

    std::unique_ptr<TLRBitmap> alpha;
    const bool ignoreAlpha = opt.IgnoreAlpha || h.ignoreAlpha;
    if (h.bitCount == 32 && !ignoreAlpha) {
        alpha = std::make_unique<TLRBitmap>();
        if (!alpha->Allocate(int(h.width), int(h.height), lr8g)) return ReadFailure(lrrOutOfMemory, "alpha channel");
    }

    TBmpDecoder d(h, bmp, alpha.get(), prog);
    d.invert1_ = invert1;
    bool complete;
    if (rle) {
        if (auto buf = CheckAlloc(avail, 1, "RLE data"); !buf.Ok()) return buf;
        std::vector<uint8_t> data;
        try {
            data.resize(size_t(avail));
        } catch (const std::bad_alloc&) {
            return ReadFailure(lrrOutOfMemory, "RLE data of " + std::to_string(avail) + " bytes");
        }
        int64_t got = s.Read(data.data(), avail);
        data.resize(size_t(std::max<int64_t>(got, 0)));
        complete = DecodeRLE(data, d, h.compression == biRLE4, prog);
    } else {
        complete = ReadRawRows(s, avail, d, h.bitCount, prog);
    }

    if (alpha && !(d.alphaMax == 0 || d.alphaMin == 255)) {
        if (opt.AlphaMask) *opt.AlphaMask = std::move(alpha);
        else bmp.ReplaceAlphaChannel(std::move(alpha));
    }
    if (!complete) {
        const std::string where = d.rowsPut < d.Height() ? RowWhere(d.rowsPut, d.Height()) : "end-of-bitmap code";
        return ReadFailure(lrrTruncated, (rle ? "RLE data ends before " : "") + where).KeepRows(d.rowsPut);
    }
    if (prog.Aborted()) return ReadCancelled(d.rowsPut);
    return {};
}

}  // namespace

TLRReadResult ReadBMPStreamEx(TLRStream& s, TLRBitmap& bmp, TIOParams& params, TProgressRec& prog,
                              const TBMPReadOptions& opt)
{
    TLRReadResult res = ReadBMP(s, bmp, params, prog, opt);
    if (!res.Ok()) prog.Abort();
    return res;
}

TLRReadResult ReadBMPStream(TLRStream& s, TLRBitmap& bmp, TIOParams& params, TProgressRec& prog,
                            const TLRReadRequest& req)
{
    TBMPReadOptions opt;
    opt.IgnoreAlpha = !params.BMP_HandleTransparency;
    opt.HeaderOnly = req.HeaderOnly;
    return ReadBMPStreamEx(s, bmp, params, prog, opt);
}

// ---------------------------------------------------------------------------------------
// Writing

namespace {

// Appends one row of palette indexes as RLE codes (without the end-of-row code).
void EncodeRLERow(const uint8_t* idx, int w, bool rle4, std::vector<uint8_t>& out)
{
    std::vector<uint8_t> lit;
    auto flushLiterals = [&] {
        size_t pos = 0;
        while (pos < lit.size()) {
            size_t n = std::min<size_t>(255, lit.size() - pos);
            const uint8_t* l = lit.data() + pos;
            if (n == 1) {
                out.push_back(1);
                out.push_back(rle4 ? uint8_t(l[0] << 4) : l[0]);
            } else if (n == 2) {
                if (rle4) {
                    out.push_back(2);
                    out.push_back(uint8_t(l[0] << 4 | (l[1] & 15)));
                } else {
                    out.insert(out.end(), {1, l[0], 1, l[1]});
                }
            } else {
                out.push_back(0);
                out.push_back(uint8_t(n));
                size_t bytes = rle4 ? (n + 1) / 2 : n;
                if (rle4) {
                    for (size_t i = 0; i < n; i += 2)
                        out.push_back(uint8_t(l[i] << 4 | (i + 1 < n ? (l[i + 1] & 15) : 0)));
                } else {
                    out.insert(out.end(), l, l + n);
                }
                if (bytes & 1) out.push_back(0);
            }
            pos += n;
        }
        lit.clear();
    };
    int x = 0;
    while (x < w) {
        if (x + 1 < w && idx[x] == idx[x + 1]) {
            flushLiterals();
            int n = 2;
            while (x + n < w && n < 255 && idx[x + n] == idx[x]) ++n;
            out.push_back(uint8_t(n));
            out.push_back(rle4 ? uint8_t((idx[x] & 15) * 17) : idx[x]);
            x += n;
        } else {
            lit.push_back(idx[x]);
            ++x;
            if (lit.size() > 255) flushLiterals();
        }
    }
    flushLiterals();
}

struct TWriteState {
    TLRStream& s;
    bool ok = true;
    bool W(const void* p, int64_t n) { return ok = ok && s.Write(p, n); }
    bool U16(uint16_t v) { return ok = ok && WriteU16LE(s, v); }
    bool U32(uint32_t v) { return ok = ok && WriteU32LE(s, v); }
};

void WriteInfoHeader(TWriteState& w, int width, int height, TIOParams& params, int bitCount,
                     uint32_t compression, uint32_t imageSize)
{
    if (params.BMP_Version == 2) {
        w.U32(12);
        w.U16(uint16_t(width));
        w.U16(uint16_t(height));
        w.U16(1);
        w.U16(uint16_t(bitCount));
        return;
    }
    const bool v64 = params.BMP_Version == 3;
    w.U32(v64 ? 64 : 40);
    w.U32(uint32_t(width));
    w.U32(uint32_t(height));
    w.U16(1);
    w.U16(uint16_t(bitCount));
    w.U32(compression);
    w.U32(imageSize);
    const auto& gs = GlobalSettings();
    int dx = params.DpiX() > 0 ? params.DpiX() : gs.DefaultDpiX;
    int dy = params.DpiY() > 0 ? params.DpiY() : gs.DefaultDpiY;
    w.U32(uint32_t(Round(dx / 2.54 * 100)));
    w.U32(uint32_t(Round(dy / 2.54 * 100)));
    uint32_t colours = bitCount <= 8 ? (1u << bitCount) : 0;
    w.U32(colours);
    w.U32(bitCount == 32 ? 0 : bitCount == 24 ? 16777216u : colours);
    if (v64) {
        uint8_t zeros[24] = {};
        w.W(zeros, 24);
    }
}

// File and information headers with the palette. Without compression every size is
// known before the rows, so the headers are written once and final and the output goes out
// strictly in order (a pipe or /dev/null can take it); run-length data is measured at the
// end and its headers are completed then.
struct THeaderWriter {
    int width, height;
    TIOParams& params;
    int bitCount;
    uint32_t compression;
    const std::vector<TRGB>& pal;
    bool noFileHeader;

    bool Write(TLRStream& out, int64_t fileSize, int64_t pixOffset, int64_t imageSize) const
    {
        TWriteState h{out};
        if (!noFileHeader) {
            h.W("BM", 2);
            h.U32(uint32_t(fileSize));
            h.U32(0);
            h.U32(uint32_t(pixOffset));
        }
        WriteInfoHeader(h, width, height, params, bitCount, compression, uint32_t(imageSize));
        for (const TRGB& e : pal) {
            uint8_t q[4] = {e.b, e.g, e.r, 0};
            h.W(q, params.BMP_Version == 2 ? 3 : 4);
        }
        return h.ok;
    }
    // Bytes of the headers and the palette: where the rows start.
    int64_t Size() const
    {
        TLRMemoryStream m;
        Write(m, 0, 0, 0);
        return m.Size();
    }
    bool Final(TLRStream& out, int64_t pixOffset, int64_t imageSize) const
    {
        return pixOffset + imageSize <= int64_t(UINT32_MAX) && Write(out, pixOffset + imageSize, pixOffset, imageSize);
    }
};

// Uncompressed 24-bit rows from a row source, bottom row first (the file's order). Rows are
// gathered into blocks of about 1 MB, asked from the source a block at a time, and written
// a block at a time: few large writes whatever the row length.
void WriteRows24(TLRStream& s, int width, int height, TIOParams& params, TProgressRec& prog,
                 const TLRRowBlockSource& rows, bool noFileHeader)
{
    const std::vector<TRGB> noPalette;
    const THeaderWriter headers{width, height, params, 24, biRGB, noPalette, noFileHeader};
    const int64_t rowBytes = (int64_t(width) * 3 + 3) / 4 * 4;
    const auto imageSize = CheckedMul(rowBytes, height);
    if (!imageSize || !headers.Final(s, headers.Size(), *imageSize)) return prog.Abort();
    constexpr int64_t kBlockBytes = int64_t(1) << 20;
    const int rowsPerBlock = int(std::clamp<int64_t>((kBlockBytes + rowBytes - 1) / rowBytes, 1, height));
    // Zeroed once: the padding at the end of each row is never written by the source.
    std::vector<uint8_t> block(static_cast<size_t>(rowsPerBlock * rowBytes));
    prog.per1 = 100.0 / height;
    for (int end = height; end > 0;) {
        const int first = std::max(0, end - rowsPerBlock), count = end - first;
        // Row `first` is the last of the block in the file.
        if (!rows(first, count, block.data() + int64_t(count - 1) * rowBytes, -rowBytes) ||
            !s.Write(block.data(), count * rowBytes))
            return prog.Abort();
        end = first;
        prog.Report(Round((height - end) * prog.per1));
        if (prog.Aborted()) return;
    }
}

}  // namespace

void WriteBMPStreamEx(TLRStream& s, const TLRBitmap& src, TIOParams& params, TProgressRec& prog,
                      bool WriteAlpha, bool NoFileHeader)
{
    if (src.Width() <= 0 || src.Height() <= 0) return prog.Abort();
    if (params.BMP_Version == 2 && (src.Width() > 65535 || src.Height() > 65535)) return prog.Abort();
    // Work on a copy whenever the pixels must change: the caller's bitmap stays as it is.
    TLRBitmap copy;
    TLRBitmap* use = const_cast<TLRBitmap*>(&src);
    auto writable = [&]() -> TLRBitmap& {
        if (use != &copy) {
            copy.Assign(src);
            use = &copy;
        }
        return copy;
    };
    bool hasAlpha = src.AlphaChannelIfAny() != nullptr;
    if (hasAlpha && !WriteAlpha) {
        TLRBitmap& w = writable();
        if (w.PixelFormat() != lr24RGB) w.SetPixelFormat(lr24RGB);
        w.RemoveAlphaChannel(true, clWhite);
        hasAlpha = false;
    }
    int bitCount;
    if (params.BitsPerSample == 1 || params.BitsPerSample == 4) bitCount = params.BitsPerSample;
    else if (params.SamplesPerPixel == 1) bitCount = 8;
    else if (hasAlpha) bitCount = 32;
    else bitCount = 24;
    const bool rle = params.BMP_Compression == 1 && params.BMP_Version != 2 && (bitCount == 4 || bitCount == 8);
    const uint32_t compression = rle ? (bitCount == 4 ? biRLE4 : biRLE8) : biRGB;

    // Palette and one index per pixel for 4 and 8 bits.
    std::vector<TRGB> pal;
    const TLRPixelFormat pf = use->PixelFormat();
    if (bitCount == 4 || bitCount == 8) {
        const int colours = 1 << bitCount;
        const bool keep = bitCount == 8 && (pf == lr8p || pf == lr8g);
        if (keep && pf == lr8g) {
            for (int i = 0; i < 256; ++i) pal.push_back(TRGB{uint8_t(i), uint8_t(i), uint8_t(i)});
        } else if (keep) {
            for (int i = 0; i < 256; ++i) pal.push_back(use->GetPaletteEntry(i));
        } else {
            if (!QuantizeToPalette(writable(), colours, pal)) return prog.Abort();
        }
        pal.resize(size_t(colours));
        params.Palette = pal;
    } else if (bitCount == 1) {
        if (pf != lr1g) writable().SetPixelFormat(lr1g);
        pal = {TRGB{0, 0, 0}, TRGB{255, 255, 255}};
    } else if (pf != lr24RGB) {
        writable().SetPixelFormat(lr24RGB);
    }
    if (use->PixelFormat() != (bitCount == 1 ? lr1g : bitCount <= 8 ? use->PixelFormat() : lr24RGB)) return prog.Abort();
    TLRBitmap& work = *use;

    const int width = work.Width(), height = work.Height();
    if (bitCount == 24 && !rle) {
        const TLRRowBlockSource fromBitmap = [&](int first, int count, uint8_t* out, int64_t stride) {
            for (int i = 0; i < count; ++i) std::memcpy(out + i * stride, work.Scanline(first + i), size_t(width) * 3);
            return true;
        };
        return WriteRows24(s, width, height, params, prog, fromBitmap, NoFileHeader);
    }
    const int64_t rowBytes = ((int64_t(width) * bitCount + 31) / 32) * 4;
    const THeaderWriter headers{width, height, params, bitCount, compression, pal, NoFileHeader};
    const int64_t pixOffset = headers.Size();
    auto finalHeaders = [&](TLRStream& out, int64_t imageSize) { return headers.Final(out, pixOffset, imageSize); };
    const int64_t start = s.Position();
    TWriteState w{s};
    if (rle) {
        if (!headers.Write(s, 0, 0, 0)) return prog.Abort();
    } else {
        const auto imageSize = CheckedMul(rowBytes, height);
        if (!imageSize || !finalHeaders(s, *imageSize)) return prog.Abort();
    }
    const int64_t pixStart = start + pixOffset;

    // Rows are converted into a block of whole rows and written a block at a time: few
    // large writes whatever the row length.
    constexpr int64_t kBlockBytes = int64_t(1) << 20;
    const int64_t rowsPerBlock = rle ? 1 : std::clamp<int64_t>((kBlockBytes + rowBytes - 1) / rowBytes, 1, height);
    std::vector<uint8_t> block(static_cast<size_t>(rowsPerBlock * rowBytes)), rleOut;
    const TLRBitmap* alpha = bitCount == 32 && WriteAlpha && work.HasAlphaChannel() ? work.AlphaChannel() : nullptr;
    prog.per1 = 100.0 / height;
    int64_t inBlock = 0;
    for (int i = 0; i < height && w.ok; ++i) {
        const int y = height - 1 - i;
        const uint8_t* line = work.Scanline(y);
        uint8_t* row = block.data() + inBlock * rowBytes;
        std::memset(row, 0, size_t(rowBytes));  // the padding bytes at the end of a row are 0
        switch (bitCount) {
        case 1: std::memcpy(row, line, size_t((width + 7) / 8)); break;
        case 4:
        case 8:
            if (rle) {
                rleOut.clear();
                EncodeRLERow(line, width, bitCount == 4, rleOut);
                rleOut.push_back(0);
                rleOut.push_back(0);
                w.W(rleOut.data(), int64_t(rleOut.size()));
                break;
            }
            if (bitCount == 8) std::memcpy(row, line, size_t(width));
            else
                for (int x = 0; x < width; ++x) row[size_t(x / 2)] |= uint8_t((line[x] & 15) << ((x & 1) ? 0 : 4));
            break;
        case 32: {
            const uint8_t* a = alpha ? const_cast<TLRBitmap*>(alpha)->Scanline(y) : nullptr;
            for (int x = 0; x < width; ++x) {
                std::memcpy(row + 4 * x, line + 3 * x, 3);
                row[4 * x + 3] = a ? a[x] : 255;
            }
            break;
        }
        }
        if (!rle && (++inBlock == rowsPerBlock || i == height - 1)) {
            w.W(block.data(), inBlock * rowBytes);
            inBlock = 0;
        }
        prog.Report(Round((i + 1) * prog.per1));
        if (prog.Aborted()) return;
    }
    if (rle) {
        const uint8_t eob[2] = {0, 1};
        w.W(eob, 2);
    }
    if (!w.ok) return prog.Abort();
    if (!rle) return;

    // Complete the headers now that the size of the run-length data is known. A stream
    // that cannot go back that far (a pipe past its window) fails the write.
    const int64_t endPos = s.Position();
    if (!s.Seek(start) || !finalHeaders(s, endPos - pixStart) || !s.Seek(endPos)) prog.Abort();
}

void WriteBMPStream(TLRStream& s, TLRBitmap& bmp, TIOParams& params, TProgressRec& prog)
{
    WriteBMPStreamEx(s, bmp, params, prog, params.BMP_HandleTransparency);
}

void WriteBMP24Rows(TLRStream& s, int width, int height, TIOParams& params, TProgressRec& prog,
                    const TLRRowBlockSource& rows)
{
    if (width <= 0 || height <= 0) return prog.Abort();
    if (params.BMP_Version == 2 && (width > 65535 || height > 65535)) return prog.Abort();
    WriteRows24(s, width, height, params, prog, rows, false);
}

}  // namespace lr
