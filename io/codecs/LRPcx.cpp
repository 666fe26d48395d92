// PCX and DCX reader and writer.
//
// Limits and accepted input:
//   - manufacturer 10, encoding 0 (none) or 1 (run-length), 1, 2, 4 or 8 bits per plane;
//     one plane of 8 bits (256-colour palette block at the end of the data), three planes
//     of 8 bits (RGB), and palette images of 1, 2 or 4 planes of 1, 2 or 4 bits with at most
//     4 bits per pixel (16-entry header palette); other layouts fail;
//   - xmax >= xmin and ymax >= ymin; the size within the image limits record; the line
//     length must hold the width (bits per plane x width);
//   - the data length must hold the header, and for 256-colour files also the 769-byte
//     palette block, which is never decoded as pixel data;
//   - data that could not fill a sixteenth of the picture is refused before allocating; a
//     shorter truncation keeps the rows decoded and fails;
//   - DCX: at most kMaxDcxPages table entries, every offset inside the stream; a container
//     without pages fails.
// Writing: 1 bit (one plane), 4 bits (one plane, 16 colours), 8 bits (256 colours), 24 bits
// (three planes), uncompressed or run-length coded; padding bytes are 0.
#include "io/codecs/LRPcx.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/IOParams.h"
#include "core/LRBitmap.h"
#include "core/LRGlobalSettings.h"
#include "core/LRPixelConvert.h"
#include "core/LRProgress.h"
#include "core/LRStream.h"
#include "io/LRImageLimits.h"
#include "io/codecs/LRCodecUtil.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define LR_PCX_X86 1
#endif

namespace lr {

namespace {

constexpr int kHeaderSize = 128;
constexpr int kPaletteBlock = 769;  // the byte 12 and 256 entries
constexpr int kMaxDcxPages = 1024;
constexpr uint32_t kDcxMagic = 0x3ADE68B1u;
constexpr int64_t kShortDataFactor = 16;
// Longest output of one run-length byte pair.
constexpr int64_t kMaxRun = 63;

struct TPcxHeader {
    int manufacturer = 0, version = 0, encoding = 0, bits = 0;
    int xmin = 0, ymin = 0, xmax = 0, ymax = 0;
    int hdpi = 0, vdpi = 0;
    TRGB pal16[16] = {};  // blue, green, red
    int planes = 0;
    int lineLength = 0;
    int64_t width = 0, height = 0;
};

void ParseHeader(const uint8_t* b, TPcxHeader& h)
{
    auto u16 = [&](int o) { return int(b[o] | b[o + 1] << 8); };
    h.manufacturer = b[0];
    h.version = b[1];
    h.encoding = b[2];
    h.bits = b[3];
    h.xmin = u16(4);
    h.ymin = u16(6);
    h.xmax = u16(8);
    h.ymax = u16(10);
    h.hdpi = u16(12);
    h.vdpi = u16(14);
    for (int i = 0; i < 16; ++i) h.pal16[i] = TRGB{b[16 + 3 * i + 2], b[16 + 3 * i + 1], b[16 + 3 * i]};
    h.planes = b[65];
    h.lineLength = u16(66);
    h.width = int64_t(h.xmax) - h.xmin + 1;
    h.height = int64_t(h.ymax) - h.ymin + 1;
}

enum class TLayout { None, Mono, Indexed, Palette256, Rgb };

TLayout LayoutOf(const TPcxHeader& h)
{
    if (h.planes == 1 && h.bits == 1) return TLayout::Mono;
    if (h.planes == 1 && h.bits == 8) return TLayout::Palette256;
    if (h.planes == 3 && h.bits == 8) return TLayout::Rgb;
    if ((h.bits == 1 || h.bits == 2 || h.bits == 4) && h.planes >= 1 && h.planes * h.bits <= 4) return TLayout::Indexed;
    return TLayout::None;
}

// The run-length rule with its carry: a repetition that reaches past the end of a line
// continues in the next line and the next row. The data is read from the stream a block
// at a time (never past `size` bytes), so a large file is not held in memory whole.
class TPcxDecoder {
public:
    TPcxDecoder(TLRStream& s, int64_t size, bool rle) : s_(s), left_(std::max<int64_t>(0, size)), rle_(rle) {}

    // Fills n bytes; false when the data ends first (the rest of out is left as it is).
    bool Fill(uint8_t* out, int64_t n)
    {
        int64_t i = 0;
        if (!rle_) {
            while (i < n) {
                if (p_ == end_ && n - i >= 4096 && left_ > 0) {
                    // A long stretch goes from the file straight into the line.
                    const int64_t got = s_.Read(out + i, std::min(n - i, left_));
                    if (got <= 0) return Stop();
                    left_ -= got;
                    i += got;
                    continue;
                }
                if (p_ == end_ && !Refill()) return false;
                const int64_t k = std::min<int64_t>(n - i, end_ - p_);
                std::memcpy(out + i, p_, size_t(k));
                p_ += k;
                i += k;
            }
            return true;
        }
        // The state is kept in locals while bytes are stored: stores through `out` could
        // otherwise alias the members and force a reload after every byte.
        const uint8_t* p = p_;
        const uint8_t* end = end_;
        int count = count_;
        uint8_t value = value_;
        const auto refill = [&] {
            p_ = p;
            const bool got = Refill();
            p = p_;
            end = end_;
            return got;
        };
        bool ok = true;
        while (i < n) {
#ifdef LR_PCX_X86
            // With 16 bytes to spare on both sides: the literal stretch up to the next
            // packet moves as one 16-byte copy, its end found by a compare and a bit scan,
            // and a short repetition is one 16-byte store. Bytes stored past the stretch lie
            // inside the line and are overwritten by what follows them.
            if (count == 0 && n - i >= 16 && end - p >= 18) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                const __m128i top = _mm_set1_epi8(char(0xC0));
                const unsigned packet = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, top), top)));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), v);
                const int len = packet ? __builtin_ctz(packet) : 16;
                i += len;
                p += len;
                if (!packet) continue;
                count = p[0] & 0x3F;
                value = p[1];
                p += 2;
                if (count <= 16 && n - i >= 16) {
                    const int k = int(std::min<int64_t>(count, n - i));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_set1_epi8(char(value)));
                    i += k;
                    count -= k;
                }
                continue;
            }
#endif
            if (count > 0) {
                const int k = int(std::min<int64_t>(count, n - i));
                if (k > 16) {
                    std::memset(out + i, value, size_t(k));
                } else {
                    for (int j = 0; j < k; ++j) out[i + j] = value;
                }
                i += k;
                count -= k;
                continue;
            }
            if (p == end && !refill()) {
                ok = false;
                break;
            }
            // A stretch of literal bytes is copied in one go.
            const uint8_t* q = p;
            const uint8_t* lim = p + std::min<int64_t>(n - i, end - p);
            while (q < lim && *q < 0xC0) ++q;
            if (q > p) {
                std::memcpy(out + i, p, size_t(q - p));
                i += q - p;
                p = q;
                continue;
            }
            // A packet's two bytes may lie on both sides of a block boundary.
            if (end - p < 2 && (!refill() || end - p < 2)) {
                ok = false;
                break;
            }
            count = p[0] & 0x3F;
            value = p[1];
            p += 2;
        }
        p_ = p;
        count_ = count;
        value_ = value;
        return ok;
    }

private:
    static constexpr int64_t kBlock = int64_t(1) << 18;

    bool Stop()
    {
        left_ = 0;
        return false;
    }

    // Keeps the bytes not yet used (at most one) and reads the next block after them.
    bool Refill()
    {
        if (left_ <= 0) return false;
        if (buf_.empty()) buf_.resize(size_t(kBlock));
        const int64_t keep = end_ - p_;
        if (keep > 0) std::memmove(buf_.data(), p_, size_t(keep));
        const int64_t got = s_.Read(buf_.data() + keep, std::min(left_, kBlock - keep));
        p_ = buf_.data();
        end_ = p_ + keep + std::max<int64_t>(got, 0);
        if (got <= 0) {
            left_ = 0;
            return false;
        }
        left_ -= got;
        return true;
    }

    TLRStream& s_;
    int64_t left_;
    bool rle_;
    // Not zero-filled: every byte is read from the stream before it is used.
    std::vector<uint8_t> buf_;
    const uint8_t* p_ = nullptr;
    const uint8_t* end_ = nullptr;
    int count_ = 0;
    uint8_t value_ = 0;
};

// Red, green and blue plane lines into blue-first pixels.
void PlanesToPixelsScalar(const uint8_t* r, const uint8_t* g, const uint8_t* b, uint8_t* dst, int64_t w)
{
    for (int64_t x = 0; x < w; ++x, dst += 3) {
        dst[0] = b[x];
        dst[1] = g[x];
        dst[2] = r[x];
    }
}

#ifdef LR_PCX_X86
// Sixteen pixels per step: each of the three 16-byte outputs gathers its bytes from the
// three planes by byte shuffles.
__attribute__((target("ssse3"))) void PlanesToPixelsSsse3(const uint8_t* r, const uint8_t* g, const uint8_t* b,
                                                          uint8_t* dst, int64_t w)
{
    const __m128i b0 = _mm_setr_epi8(0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1, -1, 5);
    const __m128i g0 = _mm_setr_epi8(-1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1, -1);
    const __m128i r0 = _mm_setr_epi8(-1, -1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1);
    const __m128i b1 = _mm_setr_epi8(-1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1, 10, -1);
    const __m128i g1 = _mm_setr_epi8(5, -1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1, 10);
    const __m128i r1 = _mm_setr_epi8(-1, 5, -1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1);
    const __m128i b2 = _mm_setr_epi8(-1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15, -1, -1);
    const __m128i g2 = _mm_setr_epi8(-1, -1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15, -1);
    const __m128i r2 = _mm_setr_epi8(10, -1, -1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15);
    int64_t x = 0;
    for (; x + 16 <= w; x += 16, dst += 48) {
        const __m128i R = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + x));
        const __m128i G = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + x));
        const __m128i B = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
        auto* d = reinterpret_cast<__m128i*>(dst);
        _mm_storeu_si128(d, _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(B, b0), _mm_shuffle_epi8(G, g0)),
                                         _mm_shuffle_epi8(R, r0)));
        _mm_storeu_si128(d + 1, _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(B, b1), _mm_shuffle_epi8(G, g1)),
                                             _mm_shuffle_epi8(R, r1)));
        _mm_storeu_si128(d + 2, _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(B, b2), _mm_shuffle_epi8(G, g2)),
                                             _mm_shuffle_epi8(R, r2)));
    }
    PlanesToPixelsScalar(r + x, g + x, b + x, dst, w - x);
}
#endif

void PlanesToPixels(const uint8_t* r, const uint8_t* g, const uint8_t* b, uint8_t* dst, int64_t w)
{
#ifdef LR_PCX_X86
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3) return PlanesToPixelsSsse3(r, g, b, dst, w);
#endif
    PlanesToPixelsScalar(r, g, b, dst, w);
}

// Turns one decoded row (its plane lines one after the other) into a bitmap row.
void ConvertRow(const TPcxHeader& h, TLayout layout, const uint8_t* line, uint8_t* dst, int w, const TRGB* pal256)
{
    const int64_t L = h.lineLength;
    switch (layout) {
    case TLayout::Mono: std::memcpy(dst, line, size_t((w + 7) / 8)); break;
    case TLayout::Palette256:
        for (int x = 0; x < w; ++x) {
            const TRGB c = pal256[line[x]];
            dst[3 * x] = c.b;
            dst[3 * x + 1] = c.g;
            dst[3 * x + 2] = c.r;
        }
        break;
    case TLayout::Rgb: PlanesToPixels(line, line + L, line + 2 * L, dst, w); break;
    case TLayout::Indexed: {
        const int b = h.bits, perByte = 8 / b, mask = (1 << b) - 1;
        for (int x = 0; x < w; ++x) {
            int index = 0;
            const int shift = 8 - b * (x % perByte + 1);
            for (int p = 0; p < h.planes; ++p) index |= ((line[p * L + x / perByte] >> shift) & mask) << (p * b);
            const TRGB c = h.pal16[index & 15];
            dst[3 * x] = c.b;
            dst[3 * x + 1] = c.g;
            dst[3 * x + 2] = c.r;
        }
        break;
    }
    case TLayout::None: break;
    }
}

void FillParams(const TPcxHeader& h, TLayout layout, const TRGB* pal256, TIOParams& params)
{
    params.Width = params.SourceWidth = int(h.width);
    params.Height = params.SourceHeight = int(h.height);
    params.SetImageCount(1);
    const auto& gs = GlobalSettings();
    // A resolution of 0 or one that repeats the picture size is a screen size, not a DPI.
    if (h.hdpi == 0 || h.hdpi == h.width || h.hdpi == h.height) {
        params.SetDpiX(gs.DefaultDpiX);
        params.SetDpiY(gs.DefaultDpiY);
    } else {
        params.SetDpiX(h.hdpi);
        params.SetDpiY(h.vdpi > 0 ? h.vdpi : h.hdpi);
    }
    params.BitsPerSample = h.bits;
    params.SamplesPerPixel = h.planes;
    params.PCX_Version = h.version;
    params.Palette.clear();
    if (layout == TLayout::Palette256) {
        params.Palette.assign(pal256, pal256 + 256);
    } else if (layout == TLayout::Indexed || layout == TLayout::Mono) {
        const int bits = h.bits * h.planes;
        params.Palette.assign(h.pal16, h.pal16 + (1 << bits));
        if (h.planes > 1) {
            params.BitsPerSample = bits;
            params.SamplesPerPixel = 1;
        }
    }
}

}  // namespace

TLRReadResult ReadPCXStreamEx(TLRStream& s, TLRBitmap& bmp, TIOParams& params, bool HeaderOnly, TProgressRec& prog,
                              int64_t DataLength)
{
    const int64_t start = s.Position();
    DataLength = std::min(DataLength, s.Size() - start);
    uint8_t hb[kHeaderSize];
    if (DataLength < kHeaderSize || !s.ReadExact(hb, kHeaderSize)) return ReadFailure(lrrTruncated, "header");
    TPcxHeader h;
    ParseHeader(hb, h);
    if (h.manufacturer != 10) return ReadFailure(lrrBadSignature, "manufacturer " + std::to_string(h.manufacturer));
    if (h.encoding != 0 && h.encoding != 1) return ReadFailure(lrrUnsupported, "encoding " + std::to_string(h.encoding));
    if (h.xmax < h.xmin || h.ymax < h.ymin) return ReadFailure(lrrCorrupt, "window ends before it starts");
    const TLayout layout = LayoutOf(h);
    if (layout == TLayout::None)
        return ReadFailure(lrrUnsupported, std::to_string(h.planes) + " planes of " + std::to_string(h.bits) + " bits");
    // The line must hold the width; a shorter one would read pixels from the next plane.
    if (h.lineLength <= 0 || int64_t(h.lineLength) * 8 < h.width * h.bits)
        return ReadFailure(lrrCorrupt, "line length " + std::to_string(h.lineLength) + " for width " + std::to_string(h.width));
    if (auto lim = CheckPictureSize(h.width, h.height); !lim.Ok()) return lim;

    std::array<TRGB, 256> pal256{};
    int64_t dataEnd = DataLength;
    if (layout == TLayout::Palette256) {
        if (DataLength < kHeaderSize + kPaletteBlock) return ReadFailure(lrrTruncated, "no room for the palette");
        uint8_t pb[768];
        if (!s.Seek(start + DataLength - 768) || !s.ReadExact(pb, 768)) return ReadFailure(lrrTruncated, "palette");
        for (int i = 0; i < 256; ++i) pal256[size_t(i)] = TRGB{pb[3 * i + 2], pb[3 * i + 1], pb[3 * i]};
        if (!s.Seek(start + kHeaderSize)) return ReadFailure(lrrIOError, "seek to the rows");
        dataEnd -= kPaletteBlock;
    }
    FillParams(h, layout, pal256.data(), params);
    if (HeaderOnly) return {};

    const int64_t rowBytes = int64_t(h.lineLength) * h.planes;
    const int64_t dataSize = dataEnd - kHeaderSize;
    const int64_t needed = rowBytes * h.height;  // at most 65535 x 4 x 65536
    const int64_t leastData = h.encoding == 1 ? needed * 2 / kMaxRun : needed;
    if (dataSize * kShortDataFactor < leastData)
        return ReadFailure(lrrTruncated, std::to_string(dataSize) + " bytes of rows for " + std::to_string(h.width) +
                                             " x " + std::to_string(h.height) + " pixels");

    const int w = int(h.width), hgt = int(h.height);
    if (!bmp.Allocate(w, hgt, layout == TLayout::Mono ? lr1g : lr24RGB)) return ReadFailure(lrrOutOfMemory, "bitmap");
    bmp.RemoveAlphaChannel(false);
    TPcxDecoder dec(s, dataSize, h.encoding == 1);
    std::vector<uint8_t> line(static_cast<size_t>(rowBytes));
    const int64_t rowLen = bmp.RowLen(), filled = layout == TLayout::Mono ? (int64_t(w) + 7) / 8 : int64_t(w) * 3;
    prog.per1 = 100.0 / hgt;
    for (int y = 0; y < hgt; ++y) {
        if (prog.Aborted()) return ReadCancelled(y);
        const bool complete = dec.Fill(line.data(), rowBytes);
        if (!complete) std::fill(line.begin(), line.end(), 0);  // the row is dropped as a whole
        uint8_t* dst = bmp.Scanline(y);
        ConvertRow(h, layout, line.data(), dst, w, pal256.data());
        std::memset(dst + filled, 0, size_t(rowLen - filled));  // the row's padding
        prog.Report(Round((y + 1) * prog.per1));
        if (!complete) return ReadFailure(lrrTruncated, RowWhere(y, hgt)).KeepRows(y);
    }
    return {};
}

TLRReadResult ReadPCXStream(TLRStream& s, TLRBitmap& bmp, TIOParams& params, TProgressRec& prog,
                            const TLRReadRequest& req)
{
    return ReadPCXStreamEx(s, bmp, params, req.HeaderOnly, prog, s.Size() - s.Position());
}

// ---------------------------------------------------------------------------------------
// Writing

bool ReduceToTwoColours(const TLRBitmap& src, TLRBitmap& out, TRGB palette[2])
{
    palette[0] = TRGB{0, 0, 0};
    palette[1] = TRGB{255, 255, 255};
    out.Assign(src);
    if (src.PixelFormat() == lr1g) return true;
    if (!out.ConvertTo(lr24RGB)) return false;
    const int w = out.Width(), h = out.Height();
    // The first two colours met; a third one means the ordinary conversion.
    TRGB c[2] = {};
    int found = 0;
    for (int y = 0; y < h && found <= 2; ++y) {
        const uint8_t* row = out.Scanline(y);
        for (int x = 0; x < w; ++x) {
            const TRGB p{row[3 * x], row[3 * x + 1], row[3 * x + 2]};
            if (found > 0 && p == c[0]) continue;
            if (found > 1 && p == c[1]) continue;
            if (found == 2) {
                found = 3;
                break;
            }
            c[found++] = p;
        }
    }
    if (found != 2) return out.ConvertTo(lr1g);
    const int g0 = Luminance8(c[0].r, c[0].g, c[0].b), g1 = Luminance8(c[1].r, c[1].g, c[1].b);
    const TRGB dark = g1 < g0 ? c[1] : c[0];
    const TRGB light = g1 < g0 ? c[0] : c[1];
    TLRBitmap mono;
    if (!mono.Allocate(w, h, lr1g)) return false;
    std::vector<uint8_t> bits(size_t(mono.RowLen()));
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = out.Scanline(y);
        std::fill(bits.begin(), bits.end(), 0);
        for (int x = 0; x < w; ++x)
            if (TRGB{row[3 * x], row[3 * x + 1], row[3 * x + 2]} == light) bits[size_t(x >> 3)] |= uint8_t(0x80 >> (x & 7));
        std::memcpy(mono.Scanline(y), bits.data(), bits.size());
    }
    out.Assign(mono);
    palette[0] = dark;
    palette[1] = light;
    return true;
}

namespace {

// One plane line, run-length coded on its own; `length` bytes of data, then one 0 literal
// when the unpadded length is odd so that it decodes to the padded length.
void EncodeLine(const uint8_t* p, int64_t length, bool padded, std::vector<uint8_t>& out)
{
    int64_t i = 0;
    while (i < length) {
        const uint8_t v = p[i];
        int64_t n = 1;
        while (i + n < length && n < kMaxRun && p[i + n] == v) ++n;
        if (n >= 2 || v >= 0xC0) {
            out.push_back(uint8_t(0xC0 + n));
            out.push_back(v);
        } else {
            out.push_back(v);
        }
        i += n;
    }
    if (padded) out.push_back(0);
}

struct TPcxTarget {
    int depth = 0;       // 1, 4, 8, 24; 0 for a combination the format cannot hold
    int bits = 0, planes = 0;
    int64_t unpadded = 0, lineLength = 0;
};

TPcxTarget TargetFor(TIOParams& params, int width)
{
    if (params.SamplesPerPixel >= 4) params.SamplesPerPixel = 3;
    TPcxTarget t;
    t.depth = params.BitsPerSample == 1 ? 1 : params.BitsPerSample * params.SamplesPerPixel;
    switch (t.depth) {
    case 1: t.bits = 1; t.planes = 1; t.unpadded = (int64_t(width) + 7) / 8; break;
    case 4: t.bits = 4; t.planes = 1; t.unpadded = (int64_t(width) + 1) / 2; break;
    case 8: t.bits = 8; t.planes = 1; t.unpadded = width; break;
    case 24: t.bits = 8; t.planes = 3; t.unpadded = width; break;
    default: t.depth = 0; t.bits = params.BitsPerSample; t.planes = params.SamplesPerPixel; t.unpadded = width; break;
    }
    t.lineLength = t.unpadded + (t.unpadded & 1);
    return t;
}

void PutU16(uint8_t* b, int o, int v)
{
    b[o] = uint8_t(v);
    b[o + 1] = uint8_t(v >> 8);
}

// One row's plane lines, each line-length bytes with a zero padding byte.
void MakeRow(const TPcxTarget& t, const uint8_t* src, int w, uint8_t* line)
{
    const int64_t L = t.lineLength;
    std::memset(line, 0, size_t(L * t.planes));
    switch (t.depth) {
    case 1: std::memcpy(line, src, size_t(t.unpadded)); break;
    case 4:
        for (int x = 0; x < w; ++x) line[x / 2] |= uint8_t((src[x] & 15) << ((x & 1) ? 0 : 4));
        break;
    case 8: std::memcpy(line, src, size_t(w)); break;
    case 24:
        for (int x = 0; x < w; ++x) {
            line[x] = src[3 * x + 2];
            line[L + x] = src[3 * x + 1];
            line[2 * L + x] = src[3 * x];
        }
        break;
    }
    // Bits past the width of a 1-bit line are padding too.
    if (t.depth == 1 && (w & 7)) line[t.unpadded - 1] &= uint8_t(0xFF00 >> (w & 7));
}

}  // namespace

namespace {

// The picture the rows are taken from: 1 bit (the two-colour reduction), palette indexes for
// 4 and 8 bits (the quantizer), else 24-bit colour; `pal` receives the palette.
bool PrepareWork(const TLRBitmap& bmp, const TPcxTarget& t, TLRBitmap& work, std::vector<TRGB>& pal)
{
    if (t.depth == 1) {
        TRGB two[2] = {};
        if (!ReduceToTwoColours(bmp, work, two)) return false;
        pal.assign(two, two + 2);
        return true;
    }
    work.Assign(bmp);
    if (!work.ConvertTo(lr24RGB)) return false;
    return !(t.depth == 4 || t.depth == 8) || QuantizeToPalette(work, t.depth == 4 ? 16 : 256, pal);
}

void MakeHeader(const TIOParams& params, const TPcxTarget& t, const std::vector<TRGB>& pal, int w, int h,
                uint8_t* hb)
{
    std::memset(hb, 0, kHeaderSize);
    hb[0] = 10;
    hb[1] = uint8_t(params.PCX_Version);
    hb[2] = params.PCX_Compression ? 1 : 0;
    hb[3] = uint8_t(t.bits);
    PutU16(hb, 8, w - 1);
    PutU16(hb, 10, h - 1);
    PutU16(hb, 12, std::clamp(params.DpiX(), 0, 65535));
    PutU16(hb, 14, std::clamp(params.DpiY(), 0, 65535));
    if (t.depth <= 4)
        for (size_t i = 0; i < std::min<size_t>(16, pal.size()); ++i) {
            hb[16 + 3 * i] = pal[i].r;
            hb[16 + 3 * i + 1] = pal[i].g;
            hb[16 + 3 * i + 2] = pal[i].b;
        }
    hb[65] = uint8_t(t.planes);
    PutU16(hb, 66, int(t.lineLength));
    PutU16(hb, 68, t.depth == 24 ? 0 : 1);
}

bool WritePaletteBlock(TLRStream& s, const std::vector<TRGB>& pal)
{
    uint8_t pb[kPaletteBlock] = {12};
    for (size_t i = 0; i < std::min<size_t>(256, pal.size()); ++i) {
        pb[1 + 3 * i] = pal[i].r;
        pb[2 + 3 * i] = pal[i].g;
        pb[3 + 3 * i] = pal[i].b;
    }
    return s.Write(pb, kPaletteBlock);
}

}  // namespace

void WritePCXStream(TLRStream& s, TLRBitmap& bmp, TIOParams& params, TProgressRec& prog)
{
    const int w = bmp.Width(), h = bmp.Height();
    if (w <= 0 || h <= 0 || w > 65536 || h > 65536) return prog.Abort();
    const TPcxTarget t = TargetFor(params, w);
    if (t.lineLength > 65535) return prog.Abort();  // the header's line length is 16 bits
    TLRBitmap work;
    std::vector<TRGB> pal;
    if (!PrepareWork(bmp, t, work, pal)) return prog.Abort();
    uint8_t hb[kHeaderSize];
    MakeHeader(params, t, pal, w, h, hb);
    // Any other depth: the header is written and the write fails.
    if (!s.Write(hb, kHeaderSize) || t.depth == 0) return prog.Abort();

    const int64_t rowBytes = t.lineLength * t.planes;
    std::vector<uint8_t> line(static_cast<size_t>(rowBytes)), out;
    out.reserve(size_t(rowBytes * 2 + 8));
    const bool odd = (t.unpadded & 1) != 0;
    prog.per1 = 100.0 / h;
    for (int y = 0; y < h; ++y) {
        MakeRow(t, work.Scanline(y), w, line.data());
        bool written;
        if (params.PCX_Compression) {
            out.clear();
            for (int p = 0; p < t.planes; ++p) EncodeLine(line.data() + p * t.lineLength, t.unpadded, odd, out);
            written = s.Write(out.data(), int64_t(out.size()));
        } else {
            written = s.Write(line.data(), rowBytes);
        }
        if (!written) return prog.Abort();
        prog.Report(Round((y + 1) * prog.per1));
        if (prog.Aborted()) return;
    }
    if (t.depth == 8 && !WritePaletteBlock(s, pal)) prog.Abort();
}

// ---------------------------------------------------------------------------------------
// The multipage container

namespace {

// Page offsets (from the container's start) and sizes; false when the data fails the
// container test.
bool ReadPageTable(TLRStream& s, int64_t start, std::vector<int64_t>& offsets, std::vector<int64_t>& sizes)
{
    offsets.clear();
    sizes.clear();
    const int64_t size = s.Size() - start;
    TLRByteReader r(s);
    if (!s.Seek(start) || r.U32LE() != kDcxMagic || r.Failed()) return false;
    for (int i = 0; i < kMaxDcxPages; ++i) {
        const uint32_t off = r.U32LE();
        if (r.Failed() || off == 0) break;
        if (int64_t(off) >= size) return false;
        offsets.push_back(off);
    }
    for (size_t i = 0; i < offsets.size(); ++i) {
        int64_t next = size;
        for (int64_t o : offsets)
            if (o > offsets[i] && o < next) next = o;
        sizes.push_back(next - offsets[i]);
    }
    return true;
}

}  // namespace

int DCXPageCount(TLRStream& s)
{
    const int64_t start = s.Position();
    std::vector<int64_t> offsets, sizes;
    const bool ok = ReadPageTable(s, start, offsets, sizes);
    s.Seek(start);
    return ok ? int(offsets.size()) : 0;
}

TLRReadResult ReadDCXStreamEx(TLRStream& s, TLRBitmap& bmp, TIOParams& params, bool HeaderOnly, TProgressRec& prog)
{
    const int64_t start = s.Position();
    std::vector<int64_t> offsets, sizes;
    if (!ReadPageTable(s, start, offsets, sizes)) return ReadFailure(lrrCorrupt, "page table");
    // A container without pages has nothing to read (and no page index to store).
    if (offsets.empty()) return ReadFailure(lrrCorrupt, "no pages");
    const int pages = int(offsets.size());
    const int index = std::clamp(params.ImageIndex(), 0, pages - 1);
    params.SetImageIndex(index);
    if (!s.Seek(start + offsets[size_t(index)])) return ReadFailure(lrrIOError, "seek to page");
    TLRReadResult r = ReadPCXStreamEx(s, bmp, params, HeaderOnly, prog, sizes[size_t(index)]);
    params.SetImageCount(pages);
    if (!r.Ok()) r.Message = "page " + std::to_string(index + 1) + ": " + r.Message;
    return r;
}

TLRReadResult ReadDCXStream(TLRStream& s, TLRBitmap& bmp, TIOParams& params, TProgressRec& prog,
                            const TLRReadRequest& req)
{
    return ReadDCXStreamEx(s, bmp, params, req.HeaderOnly, prog);
}

namespace {

// Builds the container with the new page in memory.
bool BuildContainer(TLRStream& s, TLRBitmap& bmp, TIOParams& params, TProgressRec& prog, TLRMemoryStream& out)
{
    std::vector<int64_t> offsets, sizes;
    if (s.Size() > 0 && !ReadPageTable(s, 0, offsets, sizes)) return false;
    if (offsets.size() >= size_t(kMaxDcxPages)) return false;
    const int pages = int(offsets.size());
    const int at = std::clamp(params.ImageIndex(), 0, pages);
    std::vector<uint32_t> table;
    WriteU32LE(out, kDcxMagic);
    const std::vector<uint8_t> zeros(size_t(pages + 2) * 4, 0);
    out.Write(zeros.data(), int64_t(zeros.size()));
    auto record = [&]() {
        if (out.Position() > int64_t(UINT32_MAX)) return false;
        table.push_back(uint32_t(out.Position()));
        return true;
    };
    std::vector<uint8_t> page;
    for (int i = 0; i <= pages; ++i) {
        if (i == at) {
            if (!record()) return false;
            WritePCXStream(out, bmp, params, prog);
            if (prog.Aborted()) return false;
        }
        if (i == pages) break;
        page.resize(size_t(sizes[size_t(i)]));
        if (!record() || !s.Seek(offsets[size_t(i)]) || !s.ReadExact(page.data(), int64_t(page.size()))) return false;
        out.Write(page.data(), int64_t(page.size()));
    }
    if (out.Size() > int64_t(UINT32_MAX)) return false;
    const int64_t end = out.Position();
    out.Seek(4);
    for (uint32_t o : table) WriteU32LE(out, o);
    out.Seek(end);
    return true;
}

}  // namespace

void InsertDCXPage(TLRStream& s, TLRBitmap& bmp, TIOParams& params, TProgressRec& prog)
{
    TLRMemoryStream built;
    if (!BuildContainer(s, bmp, params, prog, built)) return prog.Abort();
    // Replace the whole content: a memory stream is cut to the new size; any other stream
    // can only grow, so a container that would be shorter than the old one is refused
    // rather than left with stale bytes at its end.
    auto* mem = dynamic_cast<TLRMemoryStream*>(&s);
    if (mem && !mem->ReadOnly()) {
        mem->Bytes() = built.Bytes();
        mem->Seek(mem->Size());
        return;
    }
    if (built.Size() < s.Size()) return prog.Abort();
    if (!s.Seek(0) || !s.Write(built.Data(), built.Size())) prog.Abort();
}

void WriteDCXStream(TLRStream& s, TLRBitmap& bmp, TIOParams& params, TProgressRec& prog)
{
    // A new container with this one page, written at the stream's position.
    TLRMemoryStream empty;
    TLRMemoryStream built;
    TIOParams& p = params;
    const int keep = p.ImageIndex();
    p.SetImageIndex(0);
    const bool ok = BuildContainer(empty, bmp, p, prog, built);
    p.SetImageIndex(keep);
    if (!ok) return prog.Abort();
    if (!s.Write(built.Data(), built.Size())) prog.Abort();
}

}  // namespace lr
