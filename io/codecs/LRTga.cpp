// Targa reader and writer.
//
// Limits and accepted input:
//   - image types 1, 2, 3 (colour-mapped, true-colour, gray) and 9, 10, 11 (the same
//     run-length coded); pixel depths 1, 4, 8, 15, 16, 24 and 32; run-length coding only
//     for depths of 8 bits or more; colour-map type 0 or 1, colour-map entries of 15, 16,
//     24 or 32 bits for colour-mapped images (a map in a true-colour file is skipped);
//   - width and height 1..65535 by the format, within the image limits record;
//   - a colour map of up to 65535 entries is read through, but only entries 0..255 of the
//     colour table are kept;
//   - data that could not fill a sixteenth of the picture is refused before allocating; a
//     shorter truncation keeps the rows decoded and fails;
//   - 5-bit channels are widened by bit replication (31 reads as 255); 16-bit gray files
//     are 8-bit gray with 8-bit alpha; 16-bit colour pixels take alpha from bit 15 when the
//     descriptor announces alpha bits;
//   - the footer and extension area are used only when they lie inside the stream.
// Writing: 1 bit (gray), 4 bits (16-colour map), 8 bits (256-colour map or gray), 24 bits,
// 32 bits with the alpha mask; run-length coding for 8 and 24 bits; an identification
// field of at most kMaxImageID characters (none when the text is empty); version-2
// extension area and footer.
#include "io/codecs/LRTga.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "core/IOParams.h"
#include "core/LRBitmap.h"
#include "core/LRGlobalSettings.h"
#include "core/LRPixelConvert.h"
#include "core/LRProgress.h"
#include "core/LRStream.h"
#include "core/LRTypes.h"
#include "io/LRImageLimits.h"
#include "io/codecs/LRByteSource.h"
#include "io/codecs/LRCodecUtil.h"
#include "io/codecs/LRPcx.h"

namespace lr {

namespace {

constexpr int kHeaderSize = 18;
constexpr int kFooterSize = 26;
constexpr int kExtensionSize = 495;
constexpr int kMaxImageID = 254;  // the ID field holds the text and its zero byte
constexpr char kSignature[18] = "TRUEVISION-XFILE.";
constexpr int64_t kShortDataFactor = 16;
constexpr int kMaxPacket = 128;

struct TTgaHeader {
    int idLength = 0, cmapType = 0, imageType = 0;
    int cmapFirst = 0, cmapLength = 0, cmapEntryBits = 0;
    int xOrigin = 0, yOrigin = 0, width = 0, height = 0;
    int depth = 0, descriptor = 0;
    bool Rle() const { return imageType >= 9; }
    int BaseType() const { return imageType & 7; }
    int AlphaBits() const { return descriptor & 15; }
    bool RightToLeft() const { return (descriptor & 0x10) != 0; }
    bool TopDown() const { return (descriptor & 0x20) != 0; }
    bool GrayAlpha() const { return BaseType() == 3 && depth == 16; }
};

void ParseHeader(const uint8_t* b, TTgaHeader& h)
{
    auto u16 = [&](int o) { return int(b[o] | b[o + 1] << 8); };
    h.idLength = b[0];
    h.cmapType = b[1];
    h.imageType = b[2];
    h.cmapFirst = u16(3);
    h.cmapLength = u16(5);
    h.cmapEntryBits = b[7];
    h.xOrigin = u16(8);
    h.yOrigin = u16(10);
    h.width = u16(12);
    h.height = u16(14);
    h.depth = b[16];
    h.descriptor = b[17];
}

bool SupportedHeader(const TTgaHeader& h)
{
    const int t = h.imageType;
    if (t != 1 && t != 2 && t != 3 && t != 9 && t != 10 && t != 11) return false;
    if (h.cmapType != 0 && h.cmapType != 1) return false;
    switch (h.depth) {
    case 1: case 4: if (h.Rle()) return false; break;
    case 8: case 15: case 16: case 24: case 32: break;
    default: return false;
    }
    if (h.BaseType() == 1) {
        if (h.cmapType != 1 || (h.depth != 1 && h.depth != 4 && h.depth != 8)) return false;
        const int e = h.cmapEntryBits;
        if (e != 15 && e != 16 && e != 24 && e != 32) return false;
    }
    return true;
}

inline uint8_t Widen5(int v) { return uint8_t(v << 3 | v >> 2); }

// The reader's colour table: blue, green, red and alpha of 256 entries.
struct TColourTable {
    std::array<TRGB, 256> rgb{};
    std::array<uint8_t, 256> alpha{};
    bool hasAlpha = false;

    void Cube()
    {
        alpha.fill(255);
        for (int j = 0; j < 8; ++j)
            for (int k = 0; k < 8; ++k)
                for (int l = 0; l < 4; ++l)
                    rgb[size_t(j * 32 + k * 4 + l)] = TRGB{uint8_t(l * 64 + 60), uint8_t(k * 32 + 28), uint8_t(j * 32 + 28)};
    }
};

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, int m, int d)
{
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

bool DateExists(int y, int m, int d)
{
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m >= 1 && m <= 12 && d >= 1 && d <= days[m - 1] + (m == 2 && leap ? 1 : 0);
}

std::string FixedText(const uint8_t* p, int n)
{
    int len = 0;
    while (len < n && p[len]) ++len;
    return std::string(reinterpret_cast<const char*>(p), size_t(len));
}

// The version-2 footer and extension area, when both lie inside the stream.
void ReadExtension(TLRStream& s, int64_t start, TIOParams& params)
{
    const int64_t size = s.Size() - start;
    uint8_t f[kFooterSize];
    if (size < kHeaderSize + kFooterSize || !s.Seek(start + size - kFooterSize) || !s.ReadExact(f, kFooterSize)) return;
    if (std::memcmp(f + 8, kSignature, 18) != 0) return;
    const int64_t ext = int64_t(f[0]) | int64_t(f[1]) << 8 | int64_t(f[2]) << 16 | int64_t(f[3]) << 24;
    uint8_t e[kExtensionSize];
    if (ext < kHeaderSize || ext + kExtensionSize > size - kFooterSize || !s.Seek(start + ext) ||
        !s.ReadExact(e, kExtensionSize))
        return;
    auto u16 = [&](int o) { return int(e[o] | e[o + 1] << 8); };
    params.TGA_Author = FixedText(e + 2, 41);
    params.TGA_JobName = FixedText(e + 379, 41);
    const int mo = u16(367), d = u16(369), y = u16(371), hh = u16(373), mi = u16(375), se = u16(377);
    if (y >= 1 && y <= 2499 && hh < 24 && mi < 60 && se < 60 && DateExists(y, mo, d))
        params.TGA_Date = DaysFromCivil(y, mo, d) * 86400 + hh * 3600 + mi * 60 + se;
    params.TGA_KeyColor = RGBColor(e[471], e[472], e[473]);
    if (u16(474) && u16(476)) params.TGA_AspectRatio = double(u16(474)) / u16(476);
    if (u16(478) && u16(480)) params.TGA_Gamma = double(u16(478)) / u16(480);
}

bool ReadColourMap(TLRStream& s, const TTgaHeader& h, TColourTable& t, TIOParams& params)
{
    const int entryBytes = (h.cmapEntryBits + 7) / 8;
    const int64_t bytes = int64_t(h.cmapLength) * entryBytes;
    if (h.BaseType() != 1) return s.Skip(bytes);  // a map beside true-colour pixels
    std::vector<uint8_t> map(static_cast<size_t>(bytes));
    if (!s.ReadExact(map.data(), bytes)) return false;
    t.hasAlpha = h.cmapEntryBits == 32;
    for (int i = 0; i < h.cmapLength; ++i) {
        const int slot = h.cmapFirst + i;
        if (slot > 255) break;  // the table holds 256 entries
        const uint8_t* p = map.data() + size_t(i) * entryBytes;
        if (entryBytes == 2) {
            const int v = p[0] | p[1] << 8;
            t.rgb[size_t(slot)] = TRGB{Widen5(v & 31), Widen5((v >> 5) & 31), Widen5((v >> 10) & 31)};
        } else {
            t.rgb[size_t(slot)] = TRGB{p[0], p[1], p[2]};
            if (entryBytes == 4) t.alpha[size_t(slot)] = p[3];
        }
    }
    params.Palette.assign(t.rgb.begin(), t.rgb.begin() + std::min(h.cmapLength, 256));
    params.TGA_Grayscale = false;
    return true;
}

void FillParams(const TTgaHeader& h, TIOParams& params)
{
    params.Width = params.SourceWidth = h.width;
    params.Height = params.SourceHeight = h.height;
    params.SetDpiX(GlobalSettings().DefaultDpiX);
    params.SetDpiY(GlobalSettings().DefaultDpiY);
    params.SetImageCount(1);
    params.TGA_XPos = h.xOrigin;
    params.TGA_YPos = h.yOrigin;
    params.TGA_Compressed = h.Rle();
    switch (h.depth) {
    case 1: params.BitsPerSample = 1; params.SamplesPerPixel = 1; break;
    case 4: params.BitsPerSample = 4; params.SamplesPerPixel = 1; break;
    case 8: params.BitsPerSample = 8; params.SamplesPerPixel = 1; break;
    case 15: case 16:
        params.BitsPerSample = h.GrayAlpha() ? 8 : 5;
        params.SamplesPerPixel = h.GrayAlpha() ? 2 : 3;
        break;
    case 24: params.BitsPerSample = 8; params.SamplesPerPixel = 3; break;
    default: params.BitsPerSample = 8; params.SamplesPerPixel = 4; break;
    }
}

class TTgaDecoder {
public:
    TTgaDecoder(const TTgaHeader& h, const TColourTable& t, TLRByteSource& src)
        : h_(h), t_(t), src_(src), bpp_((h.depth + 7) / 8), w_(h.width),
          alpha16_(h.depth == 16 && !h.GrayAlpha() && h.AlphaBits() > 0)
    {
    }

    // Decodes one stored row into bgr (3 bytes a pixel, or packed bits for 1 bit) and a;
    // false when the data ends first.
    bool Row(uint8_t* bgr, uint8_t* a)
    {
        if (h_.depth == 1 || h_.depth == 4) return PackedRow(bgr, a);
        if (!h_.Rle()) {
            raw_.resize(size_t(w_) * bpp_);
            const int64_t got = src_.Read(raw_.data(), int64_t(raw_.size()));
            Convert(raw_.data(), int(got / bpp_), bgr, a);
            return got == int64_t(raw_.size());
        }
        int x = 0;
        while (x < w_) {
            if (left_ == 0 && !StartPacket()) return false;
            const int n = std::min(left_, w_ - x);
            if (repeat_) {
                for (int i = 0; i < n; ++i) Convert(pixel_, 1, bgr + 3 * (x + i), a + x + i);
            } else {
                raw_.resize(size_t(n) * bpp_);
                const int64_t got = src_.Read(raw_.data(), int64_t(raw_.size()));
                Convert(raw_.data(), int(got / bpp_), bgr + 3 * x, a + x);
                if (got != int64_t(raw_.size())) return false;
            }
            x += n;
            left_ -= n;  // what is left of the packet carries into the next row
        }
        return true;
    }

private:
    bool StartPacket()
    {
        const int c = src_.Get();
        if (c < 0) return false;
        left_ = (c & 127) + 1;
        repeat_ = (c & 128) != 0;
        return !repeat_ || src_.Read(pixel_, bpp_) == bpp_;
    }

    // 1-bit rows stay packed (1 is white); 4-bit rows are looked up in the colour table.
    bool PackedRow(uint8_t* out, uint8_t* a)
    {
        const int64_t n = (int64_t(w_) * h_.depth + 7) / 8;
        raw_.resize(size_t(n));
        const int64_t got = src_.Read(raw_.data(), n);
        if (h_.depth == 1) {
            std::memcpy(out, raw_.data(), size_t(got));
        } else {
            for (int x = 0; x < std::min<int64_t>(w_, got * 2); ++x) {
                const int i = (raw_[size_t(x / 2)] >> ((x & 1) ? 0 : 4)) & 15;
                const TRGB c = t_.rgb[size_t(i)];
                out[3 * x] = c.b;
                out[3 * x + 1] = c.g;
                out[3 * x + 2] = c.r;
                a[x] = t_.hasAlpha ? t_.alpha[size_t(i)] : 255;
            }
        }
        return got == n;
    }

    void Convert(const uint8_t* p, int n, uint8_t* bgr, uint8_t* a) const
    {
        switch (h_.depth) {
        case 8:
            for (int i = 0; i < n; ++i) {
                const TRGB c = t_.rgb[p[i]];
                bgr[3 * i] = c.b;
                bgr[3 * i + 1] = c.g;
                bgr[3 * i + 2] = c.r;
                a[i] = t_.hasAlpha ? t_.alpha[p[i]] : 255;
            }
            break;
        case 15: case 16:
            for (int i = 0; i < n; ++i, p += 2) {
                if (h_.GrayAlpha()) {
                    bgr[3 * i] = bgr[3 * i + 1] = bgr[3 * i + 2] = p[0];
                    a[i] = p[1];
                    continue;
                }
                const int v = p[0] | p[1] << 8;
                bgr[3 * i] = Widen5(v & 31);
                bgr[3 * i + 1] = Widen5((v >> 5) & 31);
                bgr[3 * i + 2] = Widen5((v >> 10) & 31);
                a[i] = alpha16_ ? ((v & 0x8000) ? 255 : 0) : 255;
            }
            break;
        case 24: std::memcpy(bgr, p, size_t(n) * 3); break;
        case 32:
            for (int i = 0; i < n; ++i, p += 4) {
                bgr[3 * i] = p[0];
                bgr[3 * i + 1] = p[1];
                bgr[3 * i + 2] = p[2];
                a[i] = p[3];
            }
            break;
        }
    }

    const TTgaHeader& h_;
    const TColourTable& t_;
    TLRByteSource& src_;
    const int bpp_, w_;
    const bool alpha16_;
    std::vector<uint8_t> raw_;
    int left_ = 0;
    bool repeat_ = false;
    uint8_t pixel_[4] = {};
};

void MirrorRow(uint8_t* bgr, uint8_t* a, int w, int depth)
{
    if (depth == 1) {
        std::vector<uint8_t> bits((size_t(w) + 7) / 8, 0);
        for (int x = 0; x < w; ++x)
            if (bgr[x >> 3] & (0x80 >> (x & 7))) bits[size_t((w - 1 - x) >> 3)] |= uint8_t(0x80 >> ((w - 1 - x) & 7));
        std::memcpy(bgr, bits.data(), bits.size());
        return;
    }
    for (int i = 0, j = w - 1; i < j; ++i, --j) {
        std::swap_ranges(bgr + 3 * i, bgr + 3 * i + 3, bgr + 3 * j);
        std::swap(a[i], a[j]);
    }
}

bool UsesAlpha(const TTgaHeader& h)
{
    if (h.depth == 32 || h.GrayAlpha()) return true;
    if (h.depth == 16 && h.AlphaBits() > 0) return true;
    return h.BaseType() == 1 && h.cmapEntryBits == 32;
}

}  // namespace

namespace {

// The identification field, then the colour table: the colour cube, overwritten by the
// colour map; a gray ramp for 8-bit files without a map; black and white for 1-bit ones.
TLRReadResult ReadIdAndTable(TLRStream& s, const TTgaHeader& h, TColourTable& table, TIOParams& params)
{
    std::string id(size_t(h.idLength), '\0');
    if (!s.ReadExact(id.data(), h.idLength)) return ReadFailure(lrrTruncated, "identification field");
    if (!id.empty() && id.back() == '\0') id.pop_back();
    params.TGA_ImageID = id;
    table.Cube();
    params.Palette.clear();
    if (h.cmapType == 1) {
        if (!ReadColourMap(s, h, table, params)) return ReadFailure(lrrTruncated, "colour map");
    } else if (h.depth == 8) {
        for (int i = 0; i < 256; ++i) table.rgb[size_t(i)] = TRGB{uint8_t(i), uint8_t(i), uint8_t(i)};
        params.TGA_Grayscale = true;
    } else if (h.depth == 1) {
        table.rgb[0] = TRGB{0, 0, 0};
        table.rgb[1] = TRGB{255, 255, 255};
    }
    return {};
}

// Every stored row in the descriptor's order into the bitmap (and the alpha when given).
TLRReadResult DecodeRows(TLRStream& s, const TTgaHeader& h, const TColourTable& table, TLRBitmap& bmp,
                         TLRBitmap* alpha, bool& anyAlpha, TProgressRec& prog)
{
    TLRByteSource src(s, s.Remaining(), 1 << 13);
    TTgaDecoder dec(h, table, src);
    std::vector<uint8_t> row(static_cast<size_t>(std::max<int64_t>(bmp.RowLen(), int64_t(h.width) * 3)));
    std::vector<uint8_t> a(static_cast<size_t>(h.width), 255);
    prog.per1 = 100.0 / h.height;
    for (int i = 0; i < h.height; ++i) {
        if (prog.Aborted()) return ReadCancelled(i);
        std::fill(row.begin(), row.end(), 0);
        std::fill(a.begin(), a.end(), 255);
        const bool complete = dec.Row(row.data(), a.data());
        if (h.RightToLeft()) MirrorRow(row.data(), a.data(), h.width, h.depth);
        const int y = h.TopDown() ? i : h.height - 1 - i;
        std::memcpy(bmp.Scanline(y), row.data(), size_t(bmp.RowLen()));
        if (alpha) {
            std::memcpy(alpha->Scanline(y), a.data(), a.size());
            anyAlpha = anyAlpha || std::any_of(a.begin(), a.end(), [](uint8_t v) { return v != 0; });
        }
        prog.Report(Round((i + 1) * prog.per1));
        if (!complete) return ReadFailure(lrrTruncated, RowWhere(i, h.height)).KeepRows(i);
    }
    return {};
}

}  // namespace

TLRReadResult ReadTGAStreamEx(TLRStream& s, TLRBitmap& bmp, TIOParams& params, bool IgnoreAlpha,
                              std::unique_ptr<TLRBitmap>* AlphaMask, bool HeaderOnly, TProgressRec& prog)
{
    if (AlphaMask) AlphaMask->reset();
    const int64_t start = s.Position();
    params.TGA_Author.clear();
    params.TGA_JobName.clear();
    params.TGA_Date = int64_t(std::time(nullptr));
    params.TGA_KeyColor = clBlack;
    params.TGA_AspectRatio = 1.0;
    params.TGA_Gamma = 2.2;
    ReadExtension(s, start, params);

    uint8_t hb[kHeaderSize];
    if (!s.Seek(start) || !s.ReadExact(hb, kHeaderSize)) return ReadFailure(lrrTruncated, "header");
    TTgaHeader h;
    ParseHeader(hb, h);
    params.TGA_XPos = h.xOrigin;
    params.TGA_YPos = h.yOrigin;
    if (!SupportedHeader(h))
        return ReadFailure(lrrUnsupported, "image type " + std::to_string(h.imageType) + ", colour map " +
                                               std::to_string(h.cmapType) + "/" + std::to_string(h.cmapEntryBits) +
                                               " bits, " + std::to_string(h.depth) + " bits per pixel");
    if (auto lim = CheckPictureSize(h.width, h.height); !lim.Ok()) return lim;

    TColourTable table;
    if (auto r = ReadIdAndTable(s, h, table, params); !r.Ok()) return r;
    FillParams(h, params);
    if (HeaderOnly) return {};

    // Before allocating: data that cannot fill a sixteenth of the picture is refused. A
    // run-length packet of 128 pixels is at least one byte more than one pixel.
    const int bpp = (h.depth + 7) / 8;
    const int64_t pixels = int64_t(h.width) * h.height;
    const int64_t rawBytes = (int64_t(h.width) * h.depth + 7) / 8 * h.height;
    const int64_t leastData = h.Rle() ? pixels / kMaxPacket * (1 + bpp) : rawBytes;
    if (s.Remaining() * kShortDataFactor < leastData)
        return ReadFailure(lrrTruncated, std::to_string(s.Remaining()) + " bytes of pixels for " +
                                             std::to_string(h.width) + " x " + std::to_string(h.height));

    if (!bmp.Allocate(h.width, h.height, h.depth == 1 ? lr1g : lr24RGB)) return ReadFailure(lrrOutOfMemory, "bitmap");
    bmp.RemoveAlphaChannel(false);
    std::unique_ptr<TLRBitmap> alpha;
    if (!IgnoreAlpha && UsesAlpha(h)) {
        alpha = std::make_unique<TLRBitmap>();
        if (!alpha->Allocate(h.width, h.height, lr8g)) return ReadFailure(lrrOutOfMemory, "alpha channel");
        alpha->Fill(255);
    }

    bool anyAlpha = false;
    const TLRReadResult result = DecodeRows(s, h, table, bmp, alpha.get(), anyAlpha, prog);
    // An alpha of 0 everywhere is a file that never filled its alpha bytes.
    if (alpha && anyAlpha) {
        if (AlphaMask) *AlphaMask = std::move(alpha);
        else bmp.ReplaceAlphaChannel(std::move(alpha));
    }
    return result;
}

TLRReadResult ReadTGAStream(TLRStream& s, TLRBitmap& bmp, TIOParams& params, TProgressRec& prog,
                            const TLRReadRequest& req)
{
    return ReadTGAStreamEx(s, bmp, params, false, nullptr, req.HeaderOnly, prog);
}

// ---------------------------------------------------------------------------------------
// Writing

namespace {

// A ratio as a 16-bit numerator over a 16-bit denominator: value x 10000 over 10000 when
// that fits, otherwise with a smaller denominator; values that cannot be held give 0/0.
void Ratio(double v, uint8_t* p)
{
    int num = 0, den = 0;
    if (v > 0 && std::isfinite(v)) {
        for (int d = 10000; d >= 1; d /= 10) {
            const int64_t n = Round64(v * d);
            if (n <= 65535) {
                num = int(n);
                den = d;
                break;
            }
        }
    }
    p[0] = uint8_t(num);
    p[1] = uint8_t(num >> 8);
    p[2] = uint8_t(den);
    p[3] = uint8_t(den >> 8);
}

void PutU16(uint8_t* b, int o, int v)
{
    b[o] = uint8_t(v);
    b[o + 1] = uint8_t(v >> 8);
}

void PutText(uint8_t* b, const std::string& text, int field)
{
    std::memcpy(b, text.data(), std::min<size_t>(text.size(), size_t(field - 1)));
}

void MakeExtension(const TIOParams& p, bool alpha, uint8_t* e)
{
    std::memset(e, 0, kExtensionSize);
    PutU16(e, 0, kExtensionSize);
    PutText(e + 2, p.TGA_Author, 41);
    // The date stamp in UTC; dates outside 1..2499 are left empty.
    const int64_t t = p.TGA_Date;
    const int64_t days = (t >= 0 ? t : t - 86399) / 86400, secs = t - days * 86400;
    const int64_t z = days + 719468, era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097, yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
    const int d = int(doy - (153 * mp + 2) / 5 + 1), m = int(mp < 10 ? mp + 3 : mp - 9);
    const int64_t y = yoe + era * 400 + (m <= 2);
    if (y >= 1 && y <= 2499) {
        PutU16(e, 367, m);
        PutU16(e, 369, d);
        PutU16(e, 371, int(y));
        PutU16(e, 373, int(secs / 3600));
        PutU16(e, 375, int(secs / 60 % 60));
        PutU16(e, 377, int(secs % 60));
    }
    PutText(e + 379, p.TGA_JobName, 41);
    const TColor k = ResolveColor(p.TGA_KeyColor);
    e[470] = 0;
    e[471] = GetRValue(k);
    e[472] = GetGValue(k);
    e[473] = GetBValue(k);
    Ratio(p.TGA_AspectRatio, e + 474);
    Ratio(p.TGA_Gamma, e + 478);
    // Attributes: 3 (alpha to be used) for files that carry alpha, else 0 (none).
    e[494] = alpha ? 3 : 0;
}

// Packets of one row of n pixels of `bpp` bytes: runs of 2..128 equal pixels repeat, the
// rest goes into literal packets of at most 128 pixels.
void EncodeRow(const uint8_t* p, int n, int bpp, std::vector<uint8_t>& out)
{
    auto same = [&](int i, int j) { return std::memcmp(p + i * bpp, p + j * bpp, size_t(bpp)) == 0; };
    int i = 0;
    while (i < n) {
        int run = 1;
        while (i + run < n && run < kMaxPacket && same(i, i + run)) ++run;
        if (run >= 2) {
            out.push_back(uint8_t(0x80 | (run - 1)));
            out.insert(out.end(), p + i * bpp, p + (i + 1) * bpp);
            i += run;
            continue;
        }
        int lit = 1;
        while (i + lit < n && lit < kMaxPacket && !(i + lit + 1 < n && same(i + lit, i + lit + 1))) ++lit;
        out.push_back(uint8_t(lit - 1));
        out.insert(out.end(), p + i * bpp, p + (i + lit) * bpp);
        i += lit;
    }
}

struct TTgaTarget {
    int depth = 24;
    bool compressed = false;
    bool gray = false;
    bool Mapped() const { return (depth == 4 || depth == 8) && !gray; }
    int PixelBytes() const { return depth == 32 ? 4 : depth == 24 ? 3 : 1; }
    int64_t RowBytes(int w) const { return depth < 8 ? (int64_t(w) * depth + 7) / 8 : int64_t(w) * PixelBytes(); }
};

// Decides the depth from the parameters and makes the picture the rows are taken from
// (1 bit, palette indexes, or 24-bit colour).
bool PrepareTarget(const TLRBitmap& bmp, TIOParams& params, bool alpha, TTgaTarget& t, TLRBitmap& work,
                   std::vector<TRGB>& pal)
{
    bool ok = true;
    if (params.SamplesPerPixel == 1 && params.BitsPerSample == 1) {
        TRGB two[2];
        ok = ReduceToTwoColours(bmp, work, two);
        params.TGA_Compressed = false;
        t.depth = 1;
    } else if (params.SamplesPerPixel == 1 && params.BitsPerSample == 4) {
        work.Assign(bmp);
        ok = work.ConvertTo(lr24RGB) && QuantizeToPalette(work, 16, pal);
        params.TGA_Compressed = false;
        params.Palette = pal;
        t.depth = 4;
    } else if (params.SamplesPerPixel == 1) {
        work.Assign(bmp);
        ok = work.ConvertTo(lr24RGB) && QuantizeToPalette(work, 256, pal);
        t.depth = 8;
        t.gray = params.TGA_Grayscale;
    } else {
        work.Assign(bmp);
        ok = work.ConvertTo(lr24RGB);
        t.depth = alpha ? 32 : 24;
        if (alpha) params.TGA_Compressed = false;
    }
    pal.resize(size_t(t.depth <= 8 ? 1 << t.depth : 0));
    t.compressed = params.TGA_Compressed && (t.depth == 8 || t.depth == 24);
    return ok;
}

// The header, the identification field and the colour map.
bool WriteHead(TLRStream& s, const TIOParams& params, const TTgaTarget& t, const std::vector<TRGB>& pal, int w, int h)
{
    std::string id = params.TGA_ImageID;
    if (id.size() > size_t(kMaxImageID)) id.resize(size_t(kMaxImageID));
    // The field holds the text and its zero byte; an empty text is no field at all, which
    // readers that do not skip the field read too.
    const int64_t idBytes = id.empty() ? 0 : int64_t(id.size()) + 1;
    const bool mapped = t.Mapped();
    uint8_t hb[kHeaderSize] = {};
    hb[0] = uint8_t(idBytes);
    hb[1] = mapped ? 1 : 0;
    hb[2] = uint8_t((t.depth == 1 || t.gray ? 3 : mapped ? 1 : 2) + (t.compressed ? 8 : 0));
    // A file without a colour map advertises none.
    PutU16(hb, 5, mapped ? int(pal.size()) : 0);
    hb[7] = mapped ? 24 : 0;
    PutU16(hb, 8, std::clamp(params.TGA_XPos, 0, 65535));
    PutU16(hb, 10, std::clamp(params.TGA_YPos, 0, 65535));
    PutU16(hb, 12, w);
    PutU16(hb, 14, h);
    hb[16] = uint8_t(t.depth);
    hb[17] = uint8_t(0x20 | (t.depth == 32 ? 8 : 0));
    bool written = s.Write(hb, kHeaderSize) && s.Write(id.c_str(), idBytes);
    for (size_t i = 0; mapped && written && i < pal.size(); ++i) {
        const uint8_t e[3] = {pal[i].b, pal[i].g, pal[i].r};
        written = s.Write(e, 3);
    }
    return written;
}

// One picture row in the file's pixel layout.
void MakeRow(const TTgaTarget& t, const uint8_t* src, const uint8_t* alpha, int w, const std::array<uint8_t, 256>& grayOf,
             std::vector<uint8_t>& row)
{
    const int64_t rawBytes = t.RowBytes(w);
    switch (t.depth) {
    case 1:
        std::memcpy(row.data(), src, size_t(rawBytes));
        if (w & 7) row[size_t(rawBytes - 1)] &= uint8_t(0xFF00 >> (w & 7));
        break;
    case 4:
        std::fill(row.begin(), row.end(), 0);
        for (int x = 0; x < w; ++x) row[size_t(x / 2)] |= uint8_t((src[x] & 15) << ((x & 1) ? 0 : 4));
        break;
    case 8:
        for (int x = 0; x < w; ++x) row[size_t(x)] = t.gray ? grayOf[src[x]] : src[x];
        break;
    case 24: std::memcpy(row.data(), src, size_t(rawBytes)); break;
    case 32:
        for (int x = 0; x < w; ++x) {
            std::memcpy(&row[size_t(4 * x)], src + 3 * x, 3);
            row[size_t(4 * x + 3)] = alpha[x];
        }
        break;
    }
}

// The extension area and the footer that points at it (offset from the start of the file).
bool WriteTail(TLRStream& s, const TIOParams& params, bool alpha, int64_t extOffset)
{
    if (extOffset > int64_t(UINT32_MAX)) return false;
    uint8_t e[kExtensionSize];
    MakeExtension(params, alpha, e);
    uint8_t f[kFooterSize] = {};
    for (int i = 0; i < 4; ++i) f[i] = uint8_t(extOffset >> (8 * i));
    std::memcpy(f + 8, kSignature, 18);
    return s.Write(e, kExtensionSize) && s.Write(f, kFooterSize);
}

}  // namespace

void WriteTGAStreamEx(TLRStream& s, TLRBitmap& bmp, TIOParams& params, const TLRBitmap* AlphaMask,
                      TProgressRec& prog)
{
    const int w = bmp.Width(), h = bmp.Height();
    if (w <= 0 || h <= 0 || w > 65535 || h > 65535) return prog.Abort();
    if (bmp.PixelFormat() != lr1g && bmp.PixelFormat() != lr24RGB) return prog.Abort();
    if (AlphaMask && (AlphaMask->Width() != w || AlphaMask->Height() != h || AlphaMask->PixelFormat() != lr8g))
        AlphaMask = nullptr;

    TTgaTarget t;
    TLRBitmap work;
    std::vector<TRGB> pal;
    if (!PrepareTarget(bmp, params, AlphaMask != nullptr, t, work, pal)) return prog.Abort();
    const int64_t start = s.Position();
    if (!WriteHead(s, params, t, pal, w, h)) return prog.Abort();

    std::array<uint8_t, 256> grayOf{};
    for (size_t i = 0; t.gray && i < pal.size(); ++i) grayOf[i] = Luminance8(pal[i].r, pal[i].g, pal[i].b);
    std::vector<uint8_t> row(static_cast<size_t>(t.RowBytes(w))), out;
    prog.per1 = 100.0 / h;
    for (int y = 0; y < h; ++y) {
        const uint8_t* a = t.depth == 32 ? const_cast<TLRBitmap*>(AlphaMask)->Scanline(y) : nullptr;
        MakeRow(t, work.Scanline(y), a, w, grayOf, row);
        bool written;
        if (t.compressed) {
            out.clear();
            EncodeRow(row.data(), w, t.PixelBytes(), out);
            written = s.Write(out.data(), int64_t(out.size()));
        } else {
            written = s.Write(row.data(), int64_t(row.size()));
        }
        if (!written) return prog.Abort();
        prog.Report(Round((y + 1) * prog.per1));
        if (prog.Aborted()) return;
    }
    if (!WriteTail(s, params, t.depth == 32, s.Position() - start)) prog.Abort();
}

void WriteTGAStream(TLRStream& s, TLRBitmap& bmp, TIOParams& params, TProgressRec& prog)
{
    WriteTGAStreamEx(s, bmp, params, bmp.AlphaChannelIfAny(), prog);
}

}  // namespace lr
