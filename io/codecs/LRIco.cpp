// Icon and cursor readers, icon writer.
//
// Limits and accepted input:
//   - at most kMaxImages directory entries are listed in ICO_Sizes / ICO_BitCount; any
//     entry up to the image count can be read; every entry and image offset lies inside
//     the stream (an image needs at least its 40-byte header);
//   - images: an information header of 40 bytes or more (shorter ones fail), uncompressed
//     1, 2, 4, 8, 16, 24 or 32 bits per pixel (NativePixelFormat: 1, 4, 8, 24, 32), or, in
//     icons, a PNG stream; palettes of at most 256 entries;
//   - the image size is the header's (width, half the height) when the data holds it,
//     otherwise the directory entry's when the data holds that: a header that claims far
//     more than the file carries never decides an allocation; sizes within the image limits;
//   - colour rows and, for 1 to 16 bits, the AND mask must be complete; 24 and 32-bit
//     images may lack the mask.
// Writing: icons of 1, 4, 8, 24 and 32 bits per pixel, uncompressed, with an AND mask from
// the alpha channel (alpha below 128 is transparent).
#include "io/codecs/LRIco.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/IOParams.h"
#include "core/LRBitmap.h"
#include "core/LRGlobalSettings.h"
#include "core/LRPixelConvert.h"
#include "core/LRProgress.h"
#include "core/LRStream.h"
#include "core/LRTypes.h"
#include "io/LRImageLimits.h"
#include "io/codecs/LRBmp.h"
#include "io/codecs/LRCodecUtil.h"
#include "io/codecs/LRPcx.h"
#include "io/codecs/LRPng.h"

namespace lr {

namespace {

constexpr int kMaxImages = 32;
constexpr int kInfoHeaderSize = 40;
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

struct TEntry {
    int width = 0, height = 0;  // as stored: 0 means 256
    int colours = 0;
    int word4 = 0, word6 = 0;   // icons: planes, bit count; cursors: hot spot x, y
    uint32_t offset = 0;
};

struct TDibHeader {
    int64_t size = 0, width = 0, height = 0;
    int bits = 0;
    uint32_t compression = 0;
    int32_t xppm = 0, yppm = 0;
    uint32_t clrUsed = 0;
};

bool ReadEntry(TLRByteReader& r, TEntry& e)
{
    e.width = r.U8();
    e.height = r.U8();
    e.colours = r.U8();
    r.U8();
    e.word4 = r.U16LE();
    e.word6 = r.U16LE();
    r.U32LE();  // the data size is not needed: the image's own header says what follows
    e.offset = r.U32LE();
    return !r.Failed();
}

void ParseDib(const uint8_t* b, TDibHeader& h)
{
    auto u32 = [&](int o) { return uint32_t(b[o]) | uint32_t(b[o + 1]) << 8 | uint32_t(b[o + 2]) << 16 | uint32_t(b[o + 3]) << 24; };
    h.size = u32(0);
    h.width = int32_t(u32(4));
    h.height = int32_t(u32(8));
    h.bits = b[14] | b[15] << 8;
    h.compression = u32(16);
    h.xppm = int32_t(u32(24));
    h.yppm = int32_t(u32(28));
    h.clrUsed = u32(32);
}

int BitsForColours(int colours)
{
    if (colours <= 0) return 0;
    if (colours <= 2) return 1;
    if (colours <= 16) return 4;
    return 8;
}

int DpiFromPpm(int32_t ppm, int def)
{
    const int dpi = ppm >= 1 ? Round(ppm / 100.0 * 2.54) : 0;
    return dpi >= 1 ? dpi : def;
}

int64_t RowBytes(int64_t w, int bits) { return (w * bits + 31) / 32 * 4; }

// What the reader decided about one image.
struct TImage {
    bool cursor = false;
    int bits = 0;
    int width = 0, height = 0;
    TRGB pal[256] = {};
    int palCount = 0;
    TColor background = clWhite;
};

// Chooses the image size: the header's when the data that remains holds its colour rows,
// else the entry's (0 meaning 256) when the data holds those; false when neither fits.
bool ChooseSize(const TDibHeader& h, const TEntry& e, int bits, int64_t remaining, TImage& img)
{
    auto fits = [&](int64_t w, int64_t hgt) {
        return CheckPictureSize(w, hgt).Ok() && RowBytes(w, bits) * hgt <= remaining;
    };
    const int64_t hw = h.width, hh = h.height / 2;
    const int64_t ew = e.width ? e.width : 256, eh = e.height ? e.height : 256;
    if (fits(hw, hh)) {
        img.width = int(hw);
        img.height = int(hh);
    } else if (fits(ew, eh)) {
        img.width = int(ew);
        img.height = int(eh);
    } else {
        return false;
    }
    return true;
}

// The bit mask row of pixel x (most significant bit first).
inline bool Bit(const uint8_t* row, int x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }

// Index of pixel x in a row of 1, 2, 4 or 8 bits.
inline int Index(const uint8_t* row, int x, int bits)
{
    const int perByte = 8 / bits;
    return (row[x / perByte] >> (8 - bits * (x % perByte + 1))) & ((1 << bits) - 1);
}

class TIconDecoder {
public:
    TIconDecoder(const TImage& img, TLRBitmap& bmp, TLRBitmap* alpha, const std::vector<uint8_t>& data,
                 bool hasMask, TProgressRec& prog)
        : img_(img), bmp_(bmp), alpha_(alpha), data_(data), hasMask_(hasMask), prog_(prog),
          rowBytes_(RowBytes(img.width, img.bits)), maskBytes_(RowBytes(img.width, 1))
    {
    }

    TLRReadResult Run()
    {
        const int w = img_.width, h = img_.height;
        const bool mono = bmp_.PixelFormat() == lr1g, indexed = bmp_.PixelFormat() == lr8p;
        const bool invertMono = mono && MonoInverted();
        const bool whiteBackground = ResolveColor(img_.background) == clWhite;
        std::vector<uint8_t> out(size_t(bmp_.RowLen())), a(static_cast<size_t>(w));
        allZero_ = true;
        prog_.per1 = 100.0 / h;
        for (int i = 0; i < h; ++i) {
            const int y = h - 1 - i;  // rows are stored bottom-up
            const uint8_t* src = data_.data() + rowBytes_ * i;
            const uint8_t* mask = hasMask_ ? data_.data() + rowBytes_ * h + maskBytes_ * i : nullptr;
            std::fill(a.begin(), a.end(), 255);
            if (mono) {
                std::memcpy(out.data(), src, size_t((w + 7) / 8));
                for (int x = 0; x < w; ++x) {
                    bool white = Bit(src, x) != invertMono;
                    if (mask && Bit(mask, x)) {
                        a[size_t(x)] = 0;
                        if (whiteBackground) white = !white;
                    }
                    SetBit(out.data(), x, white);
                }
            } else if (indexed) {
                for (int x = 0; x < w; ++x) {
                    out[size_t(x)] = uint8_t(Index(src, x, img_.bits));
                    if (mask && Bit(mask, x)) a[size_t(x)] = 0;
                }
            } else {
                ColourRow(src, mask, out.data(), a.data());
            }
            std::memcpy(bmp_.Scanline(y), out.data(), out.size());
            if (alpha_) std::memcpy(alpha_->Scanline(y), a.data(), a.size());
            prog_.Report(Round((i + 1) * prog_.per1));
            if (prog_.Aborted()) return ReadCancelled(i + 1);
        }
        // 32-bit pixels whose alpha bytes are all 0 never set them: the AND mask decides,
        // and without one the image is opaque.
        if (alpha_ && img_.bits == 32 && allZero_) RedoAlphaFromMask();
        return {};
    }

private:
    static void SetBit(uint8_t* row, int x, bool v)
    {
        const uint8_t m = uint8_t(0x80 >> (x & 7));
        row[x >> 3] = v ? uint8_t(row[x >> 3] | m) : uint8_t(row[x >> 3] & ~m);
    }

    // Black, white stored as white, black.
    bool MonoInverted() const { return img_.palCount >= 2 && img_.pal[0] == TRGB{255, 255, 255} && img_.pal[1] == TRGB{0, 0, 0}; }

    void ColourRow(const uint8_t* src, const uint8_t* mask, uint8_t* out, uint8_t* a)
    {
        const int w = img_.width;
        const TRGB bg = ColorToRGB(img_.background);
        for (int x = 0; x < w; ++x) {
            uint8_t* p = out + 3 * x;
            const bool masked = mask && Bit(mask, x);
            switch (img_.bits) {
            case 16: {
                const int v = src[2 * x] | src[2 * x + 1] << 8;
                p[0] = uint8_t((v & 31) << 3 | (v & 31) >> 2);
                p[1] = uint8_t(((v >> 5) & 31) << 3 | ((v >> 5) & 31) >> 2);
                p[2] = uint8_t(((v >> 10) & 31) << 3 | ((v >> 10) & 31) >> 2);
                break;
            }
            case 24: std::memcpy(p, src + 3 * x, 3); break;
            case 32:
                std::memcpy(p, src + 4 * x, 3);
                a[x] = src[4 * x + 3];
                if (a[x]) allZero_ = false;
                continue;  // the mask is only a fallback for 32-bit pixels
            default: {
                const TRGB c = masked ? bg : img_.pal[Index(src, x, img_.bits)];
                p[0] = c.b;
                p[1] = c.g;
                p[2] = c.r;
                break;
            }
            }
            if (masked) a[x] = 0;
        }
    }

    void RedoAlphaFromMask()
    {
        const int w = img_.width, h = img_.height;
        for (int i = 0; i < h; ++i) {
            uint8_t* a = alpha_->Scanline(h - 1 - i);
            const uint8_t* mask = hasMask_ ? data_.data() + rowBytes_ * h + maskBytes_ * i : nullptr;
            for (int x = 0; x < w; ++x) a[x] = mask && Bit(mask, x) ? 0 : 255;
        }
    }

    const TImage& img_;
    TLRBitmap& bmp_;
    TLRBitmap* alpha_;
    const std::vector<uint8_t>& data_;
    const bool hasMask_;
    TProgressRec& prog_;
    const int64_t rowBytes_, maskBytes_;
    bool allZero_ = true;
};

bool AllOpaque(TLRBitmap& a)
{
    for (int y = 0; y < a.Height(); ++y) {
        const uint8_t* r = a.Scanline(y);
        for (int x = 0; x < a.Width(); ++x)
            if (r[x] != 255) return false;
    }
    return true;
}

void HandAlpha(TLRBitmap& bmp, std::unique_ptr<TLRBitmap> alpha, std::unique_ptr<TLRBitmap>* AlphaMask)
{
    if (!alpha) return;
    if (AlphaMask) *AlphaMask = std::move(alpha);
    else bmp.ReplaceAlphaChannel(std::move(alpha));
}

// An icon image stored as PNG: read by the PNG reader; its alpha goes where the icon's would.
TLRReadResult ReadPngImage(TLRStream& s, TLRBitmap& bmp, TIOParams& params, bool IgnoreAlpha,
                           std::unique_ptr<TLRBitmap>* AlphaMask, bool HeaderOnly, TProgressRec& prog)
{
    const int count = params.ImageCount();
    ReadPNGStreamEx(s, bmp, params, HeaderOnly, prog);
    params.SetImageCount(count);
    params.ICO_PNG = true;
    if (prog.Aborted()) return ReadFailure(lrrCorrupt, "PNG image");
    if (HeaderOnly) return {};
    std::unique_ptr<TLRBitmap> alpha = bmp.DetachAlphaChannel(false);
    if (!IgnoreAlpha) HandAlpha(bmp, std::move(alpha), AlphaMask);
    return {};
}

// Reads the file header and the directory (filling the size tables and the hot spot) and
// moves to the chosen image. bitmapFile is set when the stream is a plain BMP file.
TLRReadResult LocateImage(TLRStream& s, TIOParams& params, bool cursor, TEntry& e, bool& bitmapFile)
{
    const int64_t start = s.Position();
    const int64_t size = s.Size() - start;
    TLRByteReader r(s);
    const uint16_t reserved = r.U16LE();
    if (r.Failed()) return ReadFailure(lrrTruncated, "header");
    bitmapFile = !cursor && reserved == 0x4D42;  // "BM": a bitmap file named as an icon
    if (bitmapFile) {
        s.Seek(start);
        return {};
    }
    r.U16LE();
    const int count = r.U16LE();
    const int index = cursor ? params.CUR_ImageIndex : params.ICO_ImageIndex;
    if (r.Failed() || index < 0 || index >= count)
        return ReadFailure(r.Failed() ? lrrTruncated : lrrCorrupt,
                           "image " + std::to_string(index) + " of " + std::to_string(count));
    params.SetImageCount(count);
    for (int i = 0; !cursor && i < std::min(count, kMaxImages); ++i) {
        TEntry d;
        if (!ReadEntry(r, d)) return ReadFailure(lrrTruncated, "directory");
        params.ICO_Sizes[i] = TPoint{d.width ? d.width : 256, d.height ? d.height : 256};
        const int bits = d.word6 ? d.word6 : BitsForColours(d.colours);
        params.ICO_BitCount[i] = bits ? bits : 24;
    }
    if (!r.Seek(start + 6 + int64_t(index) * 16) || !ReadEntry(r, e)) return ReadFailure(lrrTruncated, "directory");
    if (int64_t(e.offset) + kInfoHeaderSize >= size)
        return ReadFailure(lrrCorrupt, "image offset " + std::to_string(e.offset) + " at the end of the file");
    if (cursor) {
        params.CUR_XHotSpot = e.word4;
        params.CUR_YHotSpot = e.word6;
    }
    if (!s.Seek(start + e.offset)) return ReadFailure(lrrCorrupt, "image offset");
    return {};
}

// The rest of an information header longer than 40 bytes is skipped; only uncompressed
// images are read.
TLRReadResult CheckDibHeader(TLRStream& s, const TDibHeader& h)
{
    if (h.size < kInfoHeaderSize || h.size - kInfoHeaderSize > s.Remaining() || !s.Skip(h.size - kInfoHeaderSize))
        return ReadFailure(lrrCorrupt, "image header size " + std::to_string(h.size));
    if (h.compression != 0) return ReadFailure(lrrUnsupported, "compression " + std::to_string(h.compression));
    return {};
}

// Bit count, depth parameters and palette of the image.
TLRReadResult ReadImageFormat(TLRStream& s, const TDibHeader& h, const TEntry& e, TIOParams& params, TImage& img)
{
    if (img.cursor) {
        img.bits = h.bits ? h.bits : BitsForColours(e.colours);
    } else {
        img.bits = e.word6;
        if (h.bits) img.bits = h.bits;
        if (!img.bits) img.bits = BitsForColours(e.colours);
    }
    const int b = img.bits;
    if (b != 1 && b != 2 && b != 4 && b != 8 && b != 16 && b != 24 && b != 32)
        return ReadFailure(lrrUnsupported, std::to_string(b) + " bits per pixel");
    params.BitsPerSample = img.cursor || b <= 8 ? b : 8;
    params.SamplesPerPixel = img.cursor || b <= 8 ? 1 : b == 32 ? 4 : 3;
    params.Palette.clear();
    if (b > 8) return {};
    int count = 1 << b;
    if (img.cursor && e.colours) count = e.colours == 255 ? 256 : e.colours;
    if (!img.cursor && h.clrUsed > 0 && h.clrUsed < uint32_t(count)) count = int(h.clrUsed);
    count = std::min(count, 1 << b);  // a larger count would shift the rows
    for (int i = 0; i < count; ++i) {
        uint8_t q[4];
        if (!s.ReadExact(q, 4)) return ReadFailure(lrrTruncated, "palette");
        img.pal[i] = TRGB{q[0], q[1], q[2]};
    }
    img.palCount = count;
    params.Palette.assign(img.pal, img.pal + count);
    return {};
}

TLRReadResult ChooseIconPixelFormat(const TImage& img, bool native, TLRPixelFormat& pf)
{
    const TRGB black{0, 0, 0}, white{255, 255, 255};
    const bool bwPalette = img.palCount >= 2 && ((img.pal[0] == black && img.pal[1] == white) ||
                                                 (img.pal[0] == white && img.pal[1] == black));
    const int b = img.bits;
    pf = lr24RGB;
    if (b == 1 && (bwPalette || native)) {
        pf = lr1g;
    } else if (!img.cursor && native) {
        if (b == 4 || b == 8) pf = lr8p;
        else if (b != 24 && b != 32) return ReadFailure(lrrUnsupported, "Unsupported pixel format");
    }
    return {};
}

// Reads the colour rows and the AND mask and decodes them into the bitmap and the alpha.
TLRReadResult DecodeImage(TLRStream& s, const TImage& img, TLRPixelFormat pf, TLRBitmap& bmp, bool IgnoreAlpha,
                          std::unique_ptr<TLRBitmap>* AlphaMask, TProgressRec& prog)
{
    const int b = img.bits;
    const int64_t colourBytes = RowBytes(img.width, b) * img.height;
    const int64_t maskBytes = RowBytes(img.width, 1) * img.height;
    const bool hasMask = s.Remaining() >= colourBytes + maskBytes;
    // The mask of palette images is part of them; 24 and 32-bit images may lack it.
    if (!hasMask && b <= 16) return ReadFailure(lrrTruncated, "AND mask");
    std::vector<uint8_t> data(static_cast<size_t>(colourBytes + (hasMask ? maskBytes : 0)));
    if (!s.ReadExact(data.data(), int64_t(data.size()))) return ReadFailure(lrrTruncated, "pixel rows");

    if (!bmp.Allocate(img.width, img.height, pf)) return ReadFailure(lrrOutOfMemory, "bitmap");
    bmp.RemoveAlphaChannel(false);
    if (pf == lr8p) {
        for (int i = 0; i < 256; ++i) bmp.SetPaletteEntry(i, img.pal[i]);
        bmp.SetPaletteUsed(1 << b);
    }
    std::unique_ptr<TLRBitmap> alpha;
    if (!IgnoreAlpha) {
        alpha = std::make_unique<TLRBitmap>();
        if (!alpha->Allocate(img.width, img.height, lr8g)) return ReadFailure(lrrOutOfMemory, "alpha channel");
    }
    TLRReadResult result = TIconDecoder(img, bmp, alpha.get(), data, hasMask, prog).Run();
    // Icons drop an alpha that is opaque everywhere; cursors keep it.
    if (alpha && !img.cursor && AllOpaque(*alpha)) alpha.reset();
    HandAlpha(bmp, std::move(alpha), AlphaMask);
    return result;
}

TLRReadResult ReadIconOrCursor(TLRStream& s, TLRBitmap& bmp, TIOParams& params, bool cursor, bool IgnoreAlpha,
                               std::unique_ptr<TLRBitmap>* AlphaMask, bool HeaderOnly, TProgressRec& prog)
{
    if (AlphaMask) AlphaMask->reset();
    if (!cursor) params.ICO_PNG = false;
    TEntry e;
    if (!params.IsResource) {
        bool bitmapFile = false;
        if (auto r = LocateImage(s, params, cursor, e, bitmapFile); !r.Ok()) return r;
        if (bitmapFile) {
            TBMPReadOptions opt;
            opt.SizeLimit = s.Size() - s.Position();
            opt.IgnoreAlpha = IgnoreAlpha;
            opt.HeaderOnly = HeaderOnly;
            opt.AlphaMask = AlphaMask;
            ReadBMPStreamEx(s, bmp, params, prog, opt);
            return prog.Aborted() ? ReadFailure(lrrCorrupt, "BMP data") : TLRReadResult{};
        }
    } else if (cursor) {
        TLRByteReader r(s);
        params.CUR_XHotSpot = r.U16LE();
        params.CUR_YHotSpot = r.U16LE();
        if (r.Failed()) return ReadFailure(lrrTruncated, "hot spot");
    }

    uint8_t hb[kInfoHeaderSize];
    const int64_t imageStart = s.Position();
    if (!s.ReadExact(hb, kInfoHeaderSize)) return ReadFailure(lrrTruncated, "image header");
    if (!cursor && std::memcmp(hb, kPngSignature, 8) == 0) {
        s.Seek(imageStart);
        return ReadPngImage(s, bmp, params, IgnoreAlpha, AlphaMask, HeaderOnly, prog);
    }
    TDibHeader h;
    ParseDib(hb, h);
    if (auto r = CheckDibHeader(s, h); !r.Ok()) return r;
    if (params.IsResource) {
        params.SetImageIndex(0);
        e.width = int(std::clamp<int64_t>(h.width, 0, 255));
        e.height = int(std::clamp<int64_t>(h.height / 2, 0, 255));
        if (!cursor) params.ICO_Sizes[0] = TPoint{int(h.width), int(h.height / 2)};
    }
    const auto& gs = GlobalSettings();
    params.SetDpiX(DpiFromPpm(h.xppm, gs.DefaultDpiX));
    params.SetDpiY(DpiFromPpm(h.yppm, gs.DefaultDpiY));

    TImage img;
    img.cursor = cursor;
    img.background = cursor ? params.CUR_Background : params.ICO_Background;
    if (auto r = ReadImageFormat(s, h, e, params, img); !r.Ok()) return r;
    if (!ChooseSize(h, e, img.bits, s.Remaining(), img))
        return ReadFailure(lrrTruncated, "pixel rows for " + std::to_string(h.width) + " x " + std::to_string(h.height / 2));
    params.Width = params.SourceWidth = img.width;
    params.Height = params.SourceHeight = img.height;
    if (HeaderOnly) return {};
    TLRPixelFormat pf;
    if (auto r = ChooseIconPixelFormat(img, params.NativePixelFormat, pf); !r.Ok()) return r;
    return DecodeImage(s, img, pf, bmp, IgnoreAlpha, AlphaMask, prog);
}

}  // namespace

TLRReadResult ReadICOStreamEx(TLRStream& s, TLRBitmap& bmp, TIOParams& params, bool IgnoreAlpha,
                              std::unique_ptr<TLRBitmap>* AlphaMask, bool HeaderOnly, TProgressRec& prog)
{
    return ReadIconOrCursor(s, bmp, params, false, IgnoreAlpha, AlphaMask, HeaderOnly, prog);
}

TLRReadResult ReadCURStreamEx(TLRStream& s, TLRBitmap& bmp, TIOParams& params, bool IgnoreAlpha,
                              std::unique_ptr<TLRBitmap>* AlphaMask, bool HeaderOnly, TProgressRec& prog)
{
    return ReadIconOrCursor(s, bmp, params, true, IgnoreAlpha, AlphaMask, HeaderOnly, prog);
}

TLRReadResult ReadICOStream(TLRStream& s, TLRBitmap& bmp, TIOParams& params, TProgressRec& prog,
                            const TLRReadRequest& req)
{
    return ReadICOStreamEx(s, bmp, params, false, nullptr, req.HeaderOnly, prog);
}

TLRReadResult ReadCURStream(TLRStream& s, TLRBitmap& bmp, TIOParams& params, TProgressRec& prog,
                            const TLRReadRequest& req)
{
    return ReadCURStreamEx(s, bmp, params, false, nullptr, req.HeaderOnly, prog);
}

// ---------------------------------------------------------------------------------------
// Writing

namespace {

struct TIconImage {
    int width = 0, height = 0, bits = 0;
    std::vector<uint8_t> data;  // information header, palette, colour rows, AND mask
};

int WriteBits(int requested, bool hasAlpha)
{
    if (requested <= 0) return hasAlpha ? 32 : 24;
    if (requested == 1) return 1;
    if (requested <= 4) return 4;
    if (requested <= 8) return 8;
    if (requested <= 24) return 24;
    return 32;
}

void Put32(std::vector<uint8_t>& v, size_t o, uint32_t x)
{
    for (int i = 0; i < 4; ++i) v[o + size_t(i)] = uint8_t(x >> (8 * i));
}

// One image at its size and bit count; false when it cannot be made.
bool EncodeImage(const TLRBitmap& src, int w, int h, int bits, TIconImage& out)
{
    TLRBitmap work(src);
    if (!work.ConvertTo(lr24RGB)) return false;
    if (work.Width() != w || work.Height() != h) work.Resample(w, h, GlobalSettings().DefaultResampleFilter);
    if (work.Width() != w || work.Height() != h) return false;
    std::unique_ptr<TLRBitmap> alpha = work.DetachAlphaChannel(false);
    std::vector<TRGB> pal;
    if (bits == 1) {
        TRGB two[2];
        TLRBitmap mono;
        if (!ReduceToTwoColours(work, mono, two)) return false;
        work.Assign(mono);
        pal.assign(two, two + 2);
    } else if (bits <= 8) {
        if (!QuantizeToPalette(work, 1 << bits, pal)) return false;
        pal.resize(size_t(1) << bits);
    }
    const int64_t rowBytes = RowBytes(w, bits), maskRow = RowBytes(w, 1);
    const size_t palBytes = pal.size() * 4;
    out = TIconImage{w, h, bits, {}};
    out.data.assign(size_t(kInfoHeaderSize) + palBytes + size_t((rowBytes + maskRow) * h), 0);
    std::vector<uint8_t>& d = out.data;
    Put32(d, 0, kInfoHeaderSize);
    Put32(d, 4, uint32_t(w));
    Put32(d, 8, uint32_t(2 * h));
    d[12] = 1;
    d[14] = uint8_t(bits);
    Put32(d, 20, uint32_t((rowBytes + maskRow) * h));
    Put32(d, 32, uint32_t(pal.size()));
    for (size_t i = 0; i < pal.size(); ++i) {
        d[kInfoHeaderSize + 4 * i] = pal[i].b;
        d[kInfoHeaderSize + 4 * i + 1] = pal[i].g;
        d[kInfoHeaderSize + 4 * i + 2] = pal[i].r;
    }
    uint8_t* colour = d.data() + kInfoHeaderSize + palBytes;
    uint8_t* mask = colour + rowBytes * h;
    for (int y = 0; y < h; ++y) {
        const int i = h - 1 - y;  // bottom-up
        const uint8_t* s = work.Scanline(y);
        const uint8_t* a = alpha ? alpha->Scanline(y) : nullptr;
        uint8_t* c = colour + rowBytes * i;
        uint8_t* m = mask + maskRow * i;
        for (int x = 0; x < w; ++x) {
            const bool clear = a && a[x] < 128;
            if (clear) m[x >> 3] |= uint8_t(0x80 >> (x & 7));
            switch (bits) {
            case 1: if (s[x >> 3] & (0x80 >> (x & 7))) c[x >> 3] |= uint8_t(0x80 >> (x & 7)); break;
            case 4: c[x / 2] |= uint8_t((s[x] & 15) << ((x & 1) ? 0 : 4)); break;
            case 8: c[x] = s[x]; break;
            case 24:
                // Transparent pixels are black so that the mask shows the background.
                if (!clear) std::memcpy(c + 3 * x, s + 3 * x, 3);
                break;
            case 32:
                std::memcpy(c + 4 * x, s + 3 * x, 3);
                c[4 * x + 3] = a ? a[x] : 255;
                break;
            }
        }
    }
    return true;
}

}  // namespace

void WriteICOStream(TLRStream& s, TLRBitmap& bmp, TIOParams& params, TProgressRec& prog)
{
    if (bmp.Width() <= 0 || bmp.Height() <= 0) return prog.Abort();
    const bool hasAlpha = bmp.AlphaChannelIfAny() != nullptr;
    struct TWant { int w, h, bits; };
    std::vector<TWant> wants;
    for (int i = 0; i < kMaxImages && params.ICO_Sizes[i].x > 0; ++i) {
        const TPoint sz = params.ICO_Sizes[i];
        wants.push_back({std::min(sz.x, 256), std::clamp(sz.y > 0 ? sz.y : sz.x, 1, 256),
                         WriteBits(params.ICO_BitCount[i], hasAlpha)});
    }
    if (wants.empty()) {
        // The picture's own size, fitted into the largest size an icon can name.
        const double f = std::min(1.0, 256.0 / std::max(bmp.Width(), bmp.Height()));
        wants.push_back({std::max(1, Round(bmp.Width() * f)), std::max(1, Round(bmp.Height() * f)),
                         WriteBits(params.ICO_BitCount[0], hasAlpha)});
    }
    std::vector<TIconImage> images(wants.size());
    prog.per1 = 100.0 / double(wants.size());
    for (size_t i = 0; i < wants.size(); ++i) {
        if (!EncodeImage(bmp, wants[i].w, wants[i].h, wants[i].bits, images[i])) return prog.Abort();
        prog.Report(Round(double(i + 1) * prog.per1));
        if (prog.Aborted()) return;
    }
    std::vector<uint8_t> head(6 + 16 * images.size(), 0);
    head[2] = 1;
    head[4] = uint8_t(images.size());
    uint32_t offset = uint32_t(head.size());
    for (size_t i = 0; i < images.size(); ++i) {
        const TIconImage& im = images[i];
        uint8_t* e = head.data() + 6 + 16 * i;
        e[0] = uint8_t(im.width == 256 ? 0 : im.width);
        e[1] = uint8_t(im.height == 256 ? 0 : im.height);
        e[2] = uint8_t(im.bits < 8 ? 1 << im.bits : 0);
        e[4] = 1;
        e[6] = uint8_t(im.bits);
        const uint32_t n = uint32_t(im.data.size());
        for (int k = 0; k < 4; ++k) {
            e[8 + k] = uint8_t(n >> (8 * k));
            e[12 + k] = uint8_t(offset >> (8 * k));
        }
        offset += n;
    }
    if (!s.Write(head.data(), int64_t(head.size()))) return prog.Abort();
    for (const TIconImage& im : images)
        if (!s.Write(im.data.data(), int64_t(im.data.size()))) return prog.Abort();
}

}  // namespace lr
