/*
 * Converts picture rows between pixel formats, one row per call, with a separate loop for each
 * pair of formats that has a direct rule. DirectKernel and its companion lookups turn format
 * numbers into a function pointer, which the caller runs on each row together with a TRowContext
 * filled beforehand, weights first and palette second. Where DirectKernel gives null, two kernels
 * can be chained through a blue-first 24-bit row, unless the target is lr1g or lr8p. An lr1g row
 * is packed from a row of 8-bit luminances by dither or threshold. On x86, three of the loops
 * switch at run time to an SSSE3 form that leaves its last pixels to the scalar loop. The kernels
 * check neither pointers nor lengths, so both rows must hold Width pixels.
 */
#include "core/LRPixelRows.h"

#include <cmath>
#include <cstring>

#include "core/LRColorSpace.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define LR_ROWS_X86 1
#endif

namespace lr::rows {

// Ordinals of TLRPixelFormat (the layout table of the bitmap).
enum : int {
    // These numbers must stay equal to the ordinals of TLRPixelFormat. The lookups below switch on
    // plain ints, so a mismatch would compile and silently pick the kernel of another format.
    f1g = 1, f8p = 2, f8g = 3, f16g = 4, f24 = 5, f32f = 6, fCMYK = 7, fRGB48 = 8, fLab = 9, f32 = 10
};

// Must run before any call of L8: the tables start as zeros, so until then L8 returns 0 even
// though Weights already holds its defaults. The SSSE3 luminance loop reads Weights while the
// scalar one reads the tables, so both have to change together, here. With 21, 71, 8 a white pixel
// sums to 5355 + 18105 + 2040 = 25500, and L8 gives 255.
void TRowContext::SetWeights(TGrayWeights w)
{
    Weights = w;
    for (int v = 0; v < 256; ++v) {
        LumR[v] = w.R * v;
        LumG[v] = w.G * v;
        LumB[v] = w.B * v;
    }
}

// Fills all 256 entries whatever count is, because the lr8p kernels use the source byte as an
// index without a range check. Entries from count on get a default TRGB, and palette is not read
// there, so a count of 0 needs no palette.
void TRowContext::SetPalette(const TRGB* palette, int count)
{
    for (int i = 0; i < 256; ++i) {
        TRGB p = i < count ? palette[i] : TRGB{};
        Palette[i] = p;
        // L8 reads the weight tables, so SetWeights has to come first, and a later change of
        // weights needs SetPalette again. The 16-bit and float luminances use fixed weights and do
        // not depend on that order.
        PalLum8[i] = L8(p.r, p.g, p.b);
        PalLum16[i] = L16From8(p.r, p.g, p.b);
        PalLumF[i] = LfFrom8(p.r, p.g, p.b);
    }
}

uint8_t WindowValue(double v, double minimum, double maximum)
{
    double centre = (minimum + maximum) / 2, width = maximum - minimum;
    // With equal limits the width is 0, and these two tests then settle every ordinary number:
    // values up to the limit give 0, larger ones 255. The division below is therefore not reached
    // with a zero width.
    if (v <= centre - width / 2) return 0;
    if (v > centre + width / 2) return 255;
    double r = std::floor(((v - centre) / width + 0.5) * 255.0 + 0.5);
    return uint8_t(r < 0 ? 0 : (r > 255 ? 255 : r));
}

namespace {

// Unaligned little-endian loads and stores (the host is little-endian).
inline uint16_t Load16(const uint8_t* p) { uint16_t v; std::memcpy(&v, p, 2); return v; }
inline void Store16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
inline uint32_t Load32(const uint8_t* p) { uint32_t v; std::memcpy(&v, p, 4); return v; }
inline void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline float LoadF(const uint8_t* p) { float v; std::memcpy(&v, p, 4); return v; }
inline void StoreF(uint8_t* p, float v) { std::memcpy(p, &v, 4); }

// The leftmost pixel is the top bit of its byte. Pixel 10 is in byte 1 at shift 7 - 2 = 5.
// PackDither and PackThreshold write bits in the same order.
inline bool Bit(const uint8_t* s, int x) { return (s[x >> 3] >> (7 - (x & 7))) & 1; }

// The 48-bit format stores red first, while the 24-bit and 32-bit formats store blue first, so
// kernels between them have to reverse the channels.
inline void PutRGB48(uint8_t* d, uint16_t r, uint16_t g, uint16_t b)
{
    Store16(d, r);
    Store16(d + 2, g);
    Store16(d + 4, b);
}

// ---- from lr1g ----
void K1gTo8p(const uint8_t* s, uint8_t* d, const TRowContext& c)
{
    // The bit itself becomes the palette index, so only entries 0 and 1 are used and the target
    // palette decides their colours.
    for (int x = 0; x < c.Width; ++x) d[x] = Bit(s, x);
}
void K1gTo8g(const uint8_t* s, uint8_t* d, const TRowContext& c)
{
    for (int x = 0; x < c.Width; ++x) d[x] = Bit(s, x) ? 255 : 0;
}
void K1gTo16g(const uint8_t* s, uint8_t* d, const TRowContext& c)
{
    for (int x = 0; x < c.Width; ++x) Store16(d + 2 * x, Bit(s, x) ? 65535 : 0);
}
void K1gTo24(const uint8_t* s, uint8_t* d, const TRowContext& c)
{
    for (int x = 0; x < c.Width; ++x, d += 3) d[0] = d[1] = d[2] = Bit(s, x) ? 255 : 0;
}
void K1gTo32f(const uint8_t* s, uint8_t* d, const TRowContext& c)
{
    for (int x = 0; x < c.Width; ++x) StoreF(d + 4 * x, Bit(s, x) ? 1.0f : 0.0f);
}
void K1gToRGB48(const uint8_t* s, uint8_t* d, const TRowContext& c)
{
    for (int x = 0; x < c.Width; ++x, d += 6) {
        uint16_t v = Bit(s, x) ? 65535 : 0;
        PutRGB48(d, v, v, v);
    }
}
void K1gTo32(const uint8_t* s, uint8_t* d, const TRowContext& c)
{
    // Both constants have 255 in the top byte, which little-endian storage puts at offset 3, the
    // fourth byte of the pixel.
    for (int x = 0; x < c.Width; ++x) Store32(d + 4 * x, Bit(s, x) ? 0xFFFFFFFFu : 0xFF000000u);
}

// ---- from lr8p ----
void K8pTo8g(const uint8_t* s, uint8_t* d, const TRowContext& c)
{
    // The luminance was worked out once per palette entry in SetPalette, so a pixel costs a single
    // lookup.
    for (int x = 0; x < c.Width; ++x) d[x] = c.PalLum8[s[x]];
}
void K8pTo16g(const uint8_t* s, uint8_t* d, const TRowContext& c)
{
    for (int x = 0; x < c.Width; ++x) Store16(d + 2 * x, c.PalLum16[s[x]]);
}
void K8pTo24(const uint8_t* s, uint8_t* d, const TRowContext& c)
{
    for (int x = 0; x < c.Width; ++x, d += 3) {
        const TRGB& p = c.Palette[s[x]];
        d[0] = p.b;
        d[1] = p.g;
        d[2] = p.r;
    }
}
void K8pTo32f(const uint8_t* s, uint8_t* d, const TRowContext& c)
{
    for (int x = 0; x < c.Width; ++x) StoreF(d + 4 * x, c.PalLumF[s[x]]);
}
void K8pToRGB48(const uint8_t* s, uint8_t* d, const TRowContext& c)
{
    for (int x = 0; x < c.Width; ++x, d += 6) {
        const TRGB& p = c.Palette[s[x]];
        // Multiplying by 257 repeats the byte in both halves of the word: 0x80 becomes 0x8080 and
        // 255 becomes 65535, so full intensity stays full. Taking the high byte later gives the
        // original value back.
        PutRGB48(d, uint16_t(p.r * 257), uint16_t(p.g * 257), uint16_t(p.b * 257));
    }
}
void K8pTo32(const uint8_t* s, uint8_t* d, const TRowContext& c)
{
    for (int x = 0; x < c.Width; ++x, d += 4) {
        const TRGB& p = c.Palette[s[x]];
        d[0] = p.b;
        d[1] = p.g;
        d[2] = p.r;
        d[3] = 255;
    }
}
void K8pLum(const uint8_t* s, uint8_t* d, const TRowContext& c) { K8pTo8g(s, d, c); }

// ---- from lr8g ----
void KCopy8(const uint8_t* s, uint8_t* d, const TRowContext& c) { std::memcpy(d, s, size_t(c.Width)); }
void K8gTo16g(const uint8_t* s, uint8_t* d, const TRowContext& c)
{
    for (int x = 0; x < c.Width; ++x) Store16(d + 2 * x, uint16_t(s[x] * 257));
}
void K8gTo24(const uint8_t* s, uint8_t* d, const TRowContext& c)
{
    // The display window is applied by this lookup. K8gTo32 and K8gToRGB48 do not read Window8, so
    // a picture with an active window has to pass through this kernel to carry it into the pixels.
    if (c.Window8) {
        for (int x = 0; x < c.Width; ++x, d += 3) d[0] = d[1] = d[2] = c.Window8[s[x]];
    } else {
        for (int x = 0; x < c.Width; ++x, d += 3) d[0] = d[1] = d[2] = s[x];
    }
}
void K8gTo32f(const uint8_t* s, uint8_t* d, const TRowContext& c)
{
    for (int x = 0; x < c.Width; ++x) StoreF(d + 4 * x, float(s[x] / 255.0));
}
void K8gToRGB48(const uint8_t* s, uint8_t* d, const TRowContext& c)
{
    for (int x = 0; x < c.Width; ++x, d += 6) {
        uint16_t v = uint16_t(s[x] * 257);
        PutRGB48(d, v, v, v);
    }
}
void K8gTo32(const uint8_t* s, uint8_t* d, const TRowContext& c)
{
    // The multiplication copies the gray byte into the three colour bytes, for example 0x7F to
    // 0x7F7F7F, and the OR sets the fourth byte to 255.
    for (int x = 0; x < c.Width; ++x) Store32(d + 4 * x, 0xFF000000u | (uint32_t(s[x]) * 0x010101u));
}

// ---- from lr16g ----
void K16gTo8(const uint8_t* s, uint8_t* d, const TRowContext& c)
{
    for (int x = 0; x < c.Width; ++x) d[x] = s[2 * x + 1];  // high byte of the little-endian word
}
void K16gTo24(const uint8_t* s, uint8_t* d, const TRowContext& c)
{
    if (c.Window16) {
        // The whole 16-bit value is the index, so the table needs all 65536 entries. Without a
        // window the high byte alone is used, as in K16gTo8.
        for (int x = 0; x < c.Width; ++x, d += 3) d[0] = d[1] = d[2] = c.Window16[Load16(s + 2 * x)];
    } else {
        for (int x = 0; x < c.Width; ++x, d += 3) d[0] = d[1] = d[2] = s[2 * x + 1];
    }
}
void K16gTo32f(const uint8_t* s, uint8_t* d, const TRowContext& c)
{
    for (int x = 0; x < c.Width; ++x) StoreF(d + 4 * x, float(Load16(s + 2 * x) / 65535.0));
}
void K16gToRGB48(const uint8_t* s, uint8_t* d, const TRowContext& c)
{
    for (int x = 0; x < c.Width; ++x, d += 6) {
        uint16_t v = Load16(s + 2 * x);
        PutRGB48(d, v, v, v);
    }
}
void K16gTo32(const uint8_t* s, uint8_t* d, const TRowContext& c)
{
    for (int x = 0; x < c.Width; ++x) Store32(d + 4 * x, 0xFF000000u | (uint32_t(s[2 * x + 1]) * 0x010101u));
}

// ---- from lr24RGB ----
void K24To8gScalar(const uint8_t* s, uint8_t* d, int width, const TRowContext& c)
{
    // The width is a parameter of its own because K24To8gSsse3 calls this for the pixels left at
    // the end of a row, when c.Width would be too large. Bytes are blue, green, red, hence the
    // reversed arguments.
    for (int x = 0; x < width; ++x, s += 3) d[x] = c.L8(s[2], s[1], s[0]);
}
void K24To16g(const uint8_t* s, uint8_t* d, const TRowContext& c)
{
    // The weights in L16From8 add up to 257000, so after the division by 1000 a gray pixel v gives
    // v * 257, and white gives 65535. The largest sum, 65535000, fits in 32 bits.
    for (int x = 0; x < c.Width; ++x, s += 3) Store16(d + 2 * x, L16From8(s[2], s[1], s[0]));
}
void K24To32f(const uint8_t* s, uint8_t* d, const TRowContext& c)
{
    for (int x = 0; x < c.Width; ++x, s += 3) StoreF(d + 4 * x, LfFrom8(s[2], s[1], s[0]));
}
void K24ToRGB48(const uint8_t* s, uint8_t* d, const TRowContext& c)
{
    for (int x = 0; x < c.Width; ++x, s += 3, d += 6)
        PutRGB48(d, uint16_t(s[2] * 257), uint16_t(s[1] * 257), uint16_t(s[0] * 257));
}

// Four pixels per step from three 32-bit words; the fourth byte of each output is 255.
void K24To32Scalar(const uint8_t* s, uint8_t* d, int width)
{
    int x = 0;
    for (; x + 4 <= width; x += 4, s += 12, d += 16) {
        // In memory order w0 holds B0 G0 R0 B1, w1 holds G1 R1 B2 G2 and w2 holds R2 B3 G3 R3. The
        // shifts join the pieces of each pixel. The foreign blue byte that ends up in the top byte
        // of the first three outputs does no harm, since the OR turns that byte into 255.
        uint32_t w0 = Load32(s), w1 = Load32(s + 4), w2 = Load32(s + 8);
        Store32(d, w0 | 0xFF000000u);
        Store32(d + 4, (w0 >> 24) | (w1 << 8) | 0xFF000000u);
        Store32(d + 8, (w1 >> 16) | (w2 << 16) | 0xFF000000u);
        Store32(d + 12, (w2 >> 8) | 0xFF000000u);
    }
    // Takes the last zero to three pixels one by one. The loop above reads exactly the 12 bytes it
    // converts, so neither loop reads beyond the row.
    for (; x < width; ++x, s += 3, d += 4) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
        d[3] = 255;
    }
}

// High byte of each little-endian channel, red-first words to blue-first bytes.
void KRGB48To24Scalar(const uint8_t* s, uint8_t* d, int width)
{
    for (int x = 0; x < width; ++x, s += 6, d += 3) {
        d[0] = s[5];
        d[1] = s[3];
        d[2] = s[1];
    }
}

#ifdef LR_ROWS_X86
// 16 pixels per step: four 12-byte groups spread to 16 bytes by a byte shuffle.
__attribute__((target("ssse3"))) void K24To32Ssse3(const uint8_t* s, uint8_t* d, int width)
{
    // An index of -1 makes the shuffle write zero, which leaves the fourth byte of each pixel free
    // for the OR with alpha.
    const __m128i shuffle = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i alpha = _mm_set1_epi32(int(0xFF000000u));
    int x = 0;
    // The last load of a step reads 16 bytes at s + 36, i.e. 4 bytes beyond the 48 used:
    // 52 bytes must exist, which takes 18 pixels.
    for (; x + 18 <= width; x += 16, s += 48, d += 64) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 12));
        __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 24));
        __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 36));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_or_si128(_mm_shuffle_epi8(a, shuffle), alpha));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), _mm_or_si128(_mm_shuffle_epi8(b, shuffle), alpha));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 32), _mm_or_si128(_mm_shuffle_epi8(e, shuffle), alpha));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 48), _mm_or_si128(_mm_shuffle_epi8(f, shuffle), alpha));
    }
    // The pointers have already moved on, so only the remaining count is passed: the whole width
    // for rows under 18 pixels, otherwise 2 to 17 pixels.
    K24To32Scalar(s, d, width - x);
}

// 8 pixels (48 bytes) per step into 24 bytes: each 16-byte load gives the high bytes of
// its whole pixels in blue, green, red order.
__attribute__((target("ssse3"))) void KRGB48To24Ssse3(const uint8_t* s, uint8_t* d, int width)
{
    // bytes 0..15 hold pixels 0 and 1 (12 bytes) plus 4 bytes of pixel 2
    const __m128i pick = _mm_setr_epi8(5, 3, 1, 11, 9, 7, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    int x = 0;
    // Each load covers two pixels and reads 4 bytes past them: stop one pixel early so that
    // the last load stays inside the row's pixels.
    for (; x + 9 <= width; x += 8, s += 48, d += 24) {
        // The shuffle leaves six useful bytes at the bottom of the register and zeros above them,
        // so the shifted groups can be merged with OR without disturbing each other.
        __m128i p0 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)), pick);
        __m128i p1 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 12)), pick);
        __m128i p2 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 24)), pick);
        __m128i p3 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 36)), pick);
        // gather the four 6-byte groups into 24 contiguous bytes
        __m128i lo = _mm_or_si128(p0, _mm_slli_si128(p1, 6));             // bytes 0..11
        lo = _mm_or_si128(lo, _mm_slli_si128(p2, 12));                     // bytes 12..15 (4 of p2)
        // The group p2 straddles the two stores: its first four bytes went into lo, and its last
        // two start hi, followed by the six bytes of p3.
        __m128i hi = _mm_or_si128(_mm_srli_si128(p2, 4), _mm_slli_si128(p3, 2));  // bytes 16..23
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), lo);
        // Stores only the low 8 bytes, so a step writes exactly 24 bytes and cannot run past the
        // end of the target row.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 16), hi);
    }
    KRGB48To24Scalar(s, d, width - x);
}

// 16 pixels per step: the three channels are gathered into separate registers by byte
// shuffles, weighted in 16-bit lanes and divided by 100 as (x * 41944) >> 22, which is
// exact for x <= 43698, i.e. for non-negative weights summing to at most 171.
bool FastLumWeights(const TGrayWeights& w)
{
    // The limit keeps the weighted sum within the exact range: 171 * 255 = 43605, below 43698 and
    // also below the 16-bit maximum. A negative weight would be misread by the unsigned
    // multiplication. Weights outside these limits go to the scalar loop.
    return w.R >= 0 && w.G >= 0 && w.B >= 0 && w.R + w.G + w.B <= 171;
}

// Call it only when FastLumWeights holds for c.Weights, otherwise the 16-bit sums can give wrong
// results. It then produces the same bytes as K24To8gScalar.
__attribute__((target("ssse3"))) void K24To8gSsse3(const uint8_t* s, uint8_t* d, int width, const TRowContext& c)
{
    // Sixteen pixels span three loads of 16 bytes, and a channel recurs every third byte, so its
    // positions shift from load to load. Blue takes 6, 5 and 5 bytes from them, green 5, 6 and 5,
    // red 5, 5 and 6. Each output position is filled by one mask and zero in the other two, which
    // lets OR combine them.
    const __m128i bA = _mm_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i bB = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14, -1, -1, -1, -1, -1);
    const __m128i bC = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 4, 7, 10, 13);
    const __m128i gA = _mm_setr_epi8(1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i gB = _mm_setr_epi8(-1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1);
    const __m128i gC = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14);
    const __m128i rA = _mm_setr_epi8(2, 5, 8, 11, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i rB = _mm_setr_epi8(-1, -1, -1, -1, -1, 1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1);
    const __m128i rC = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15);
    const __m128i wr = _mm_set1_epi16(int16_t(c.Weights.R));
    const __m128i wg = _mm_set1_epi16(int16_t(c.Weights.G));
    const __m128i wb = _mm_set1_epi16(int16_t(c.Weights.B));
    // 41944 is above the signed 16-bit range. The cast keeps its bit pattern, and _mm_mulhi_epu16
    // reads it as unsigned again.
    const __m128i magic = _mm_set1_epi16(int16_t(41944));
    const __m128i zero = _mm_setzero_si128();
    int x = 0;
    for (; x + 16 <= width; x += 16, s += 48) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
        __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32));
        __m128i blue = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, bA), _mm_shuffle_epi8(b, bB)), _mm_shuffle_epi8(e, bC));
        __m128i green = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, gA), _mm_shuffle_epi8(b, gB)), _mm_shuffle_epi8(e, gC));
        __m128i red = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, rA), _mm_shuffle_epi8(b, rB)), _mm_shuffle_epi8(e, rC));
        auto lum = [&](__m128i r16, __m128i g16, __m128i b16) {
            __m128i sum = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(r16, wr), _mm_mullo_epi16(g16, wg)),
                                        _mm_mullo_epi16(b16, wb));
            // The high half of the product is a shift by 16, and 6 more make 22. For white with
            // the default weights, 25500 * 41944 >> 22 is 255.
            return _mm_srli_epi16(_mm_mulhi_epu16(sum, magic), 6);
        };
        __m128i lo = lum(_mm_unpacklo_epi8(red, zero), _mm_unpacklo_epi8(green, zero), _mm_unpacklo_epi8(blue, zero));
        __m128i hi = lum(_mm_unpackhi_epi8(red, zero), _mm_unpackhi_epi8(green, zero), _mm_unpackhi_epi8(blue, zero));
        // The saturation matches the clamp in L8 when the weights exceed 100 in total: a sum of
        // 43605 gives 436, stored as 255. Unlike s, the pointer d is not advanced in this loop, so
        // the offset x is added here and in the tail call.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), _mm_packus_epi16(lo, hi));  // saturates at 255
    }
    K24To8gScalar(s, d + x, width - x, c);
}

// The processor is asked once, on the first call, and the answer is kept in a static whose
// initialization C++ makes thread-safe.
bool HasSsse3()
{
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}
#endif

void K24To32(const uint8_t* s, uint8_t* d, const TRowContext& c)
{
#ifdef LR_ROWS_X86
    if (HasSsse3()) return K24To32Ssse3(s, d, c.Width);
#endif
    K24To32Scalar(s, d, c.Width);
}
void KRGB48To24(const uint8_t* s, uint8_t* d, const TRowContext& c)
{
#ifdef LR_ROWS_X86
    if (HasSsse3()) return KRGB48To24Ssse3(s, d, c.Width);
#endif
    KRGB48To24Scalar(s, d, c.Width);
}

// The fast form is used only if both the processor and the weights allow it. The choice does not
// change the result, because the fast division is exact within the accepted range.
void K24To8g(const uint8_t* s, uint8_t* d, const TRowContext& c)
{
#ifdef LR_ROWS_X86
    if (HasSsse3() && FastLumWeights(c.Weights)) return K24To8gSsse3(s, d, c.Width, c);
#endif
    K24To8gScalar(s, d, c.Width, c);
}

void K24ToCMYK(const uint8_t* s, uint8_t* d, const TRowContext& c) { RGBToCMYKRow(s, d, c.Width); }
void K24ToLab(const uint8_t* s, uint8_t* d, const TRowContext& c) { RGBToLabRow(s, d, c.Width); }
void KCopy24(const uint8_t* s, uint8_t* d, const TRowContext& c) { std::memcpy(d, s, size_t(c.Width) * 3); }

// ---- from lr32f (NaN and values outside 0..1 are clamped first) ----
void K32fTo8(const uint8_t* s, uint8_t* d, const TRowContext& c)
{
    // FloatTo8 truncates instead of rounding, so 0.5 gives 127 (from 127.5), and only values of 1
    // or more, or so close below that the product reaches 255, give 255.
    for (int x = 0; x < c.Width; ++x) d[x] = FloatTo8(LoadF(s + 4 * x));
}
void K32fTo16g(const uint8_t* s, uint8_t* d, const TRowContext& c)
{
    for (int x = 0; x < c.Width; ++x) Store16(d + 2 * x, FloatTo16(LoadF(s + 4 * x)));
}
void K32fTo24(const uint8_t* s, uint8_t* d, const TRowContext& c)
{
    for (int x = 0; x < c.Width; ++x, d += 3) d[0] = d[1] = d[2] = FloatTo8(LoadF(s + 4 * x));
}
void K32fToRGB48(const uint8_t* s, uint8_t* d, const TRowContext& c)
{
    for (int x = 0; x < c.Width; ++x, d += 6) {
        uint16_t v = FloatTo16(LoadF(s + 4 * x));
        PutRGB48(d, v, v, v);
    }
}
void K32fTo32(const uint8_t* s, uint8_t* d, const TRowContext& c)
{
    for (int x = 0; x < c.Width; ++x) Store32(d + 4 * x, 0xFF000000u | (uint32_t(FloatTo8(LoadF(s + 4 * x))) * 0x010101u));
}

// ---- from lrRGB48 (words red, green, blue; high byte at offset +1) ----
void KRGB48To8g(const uint8_t* s, uint8_t* d, const TRowContext& c)
{
    // Only the high bytes count, so the result equals going through KRGB48To24 and then K24To8g.
    for (int x = 0; x < c.Width; ++x, s += 6) d[x] = c.L8(s[1], s[3], s[5]);
}
void KRGB48To16g(const uint8_t* s, uint8_t* d, const TRowContext& c)
{
    // These weights add up to 1000, so a gray pixel keeps its exact 16-bit value. They are fixed
    // and ignore the context's gray weights.
    for (int x = 0; x < c.Width; ++x, s += 6) Store16(d + 2 * x, L16From16(Load16(s), Load16(s + 2), Load16(s + 4)));
}
void KRGB48To32f(const uint8_t* s, uint8_t* d, const TRowContext& c)
{
    // Dividing by 256.0 keeps the low byte as a fraction. Full white becomes about 255.996,
    // slightly above 1.0 after the division by 255, and LfFrom8 cuts it back to 1.0.
    for (int x = 0; x < c.Width; ++x, s += 6)
        StoreF(d + 4 * x, LfFrom8(Load16(s) / 256.0, Load16(s + 2) / 256.0, Load16(s + 4) / 256.0));
}
void KRGB48To32(const uint8_t* s, uint8_t* d, const TRowContext& c)
{
    for (int x = 0; x < c.Width; ++x, s += 6, d += 4) {
        d[0] = s[5];
        d[1] = s[3];
        d[2] = s[1];
        d[3] = 255;
    }
}

// ---- from lr32RGB, lrCMYK, lrCIELab ----
void K32To24(const uint8_t* s, uint8_t* d, const TRowContext& c)
{
    int x = 0;
    for (; x + 4 <= c.Width; x += 4, s += 16, d += 12) {
        // The fourth byte has to be cleared first: left in p0 it would mix with the blue byte of
        // p1 in the OR below, and left in p1 or p2 it would spoil the next pixel in the same way.
        uint32_t p0 = Load32(s) & 0xFFFFFFu, p1 = Load32(s + 4) & 0xFFFFFFu;
        uint32_t p2 = Load32(s + 8) & 0xFFFFFFu, p3 = Load32(s + 12) & 0xFFFFFFu;
        // Four pixels of three bytes fill three words: B0 G0 R0 B1, then G1 R1 B2 G2, then R2 B3
        // G3 R3. This is the reverse of K24To32Scalar.
        Store32(d, p0 | (p1 << 24));
        Store32(d + 4, (p1 >> 8) | (p2 << 16));
        Store32(d + 8, (p2 >> 16) | (p3 << 8));
    }
    for (; x < c.Width; ++x, s += 4, d += 3) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
    }
}
void KCMYKTo24(const uint8_t* s, uint8_t* d, const TRowContext& c) { CMYKToRGBRow(s, d, c.Width); }
void KCMYKTo32(const uint8_t* s, uint8_t* d, const TRowContext& c)
{
    for (int x = 0; x < c.Width; ++x, s += 4, d += 4) {
        CMYKToRGBPixel(s, d[2], d[1], d[0]);
        d[3] = 255;
    }
}
void KLabTo24(const uint8_t* s, uint8_t* d, const TRowContext& c) { LabToRGBRow(s, d, c.Width); }
void KLabTo32(const uint8_t* s, uint8_t* d, const TRowContext& c)
{
    // Remembers the last converted pixel so that a run of equal pixels costs one Lab conversion. A
    // key has only 24 bits and is never negative, so -1 cannot match and the first pixel is always
    // converted.
    int lastKey = -1;
    uint8_t r = 0, g = 0, b = 0;
    for (int x = 0; x < c.Width; ++x, s += 3, d += 4) {
        int key = s[0] | (s[1] << 8) | (s[2] << 16);
        if (key != lastKey) {
            LabToRGB(s, r, g, b);
            lastKey = key;
        }
        d[0] = b;
        d[1] = g;
        d[2] = r;
        d[3] = 255;
    }
}

}  // namespace

// Returns null for equal formats, for any conversion into lr1g, and for pairs left out of the
// tables. A caller must therefore test the result before using it.
TRowFn DirectKernel(int from, int to)
{
    switch (from) {
    case f1g:
        switch (to) {
        case f8p: return K1gTo8p;
        case f8g: return K1gTo8g;
        case f16g: return K1gTo16g;
        case f24: return K1gTo24;
        case f32f: return K1gTo32f;
        case fRGB48: return K1gToRGB48;
        case f32: return K1gTo32;
        }
        break;
    case f8p:
        switch (to) {
        case f8g: return K8pTo8g;
        case f16g: return K8pTo16g;
        case f24: return K8pTo24;
        case f32f: return K8pTo32f;
        case fRGB48: return K8pToRGB48;
        case f32: return K8pTo32;
        }
        break;
    case f8g:
        switch (to) {
        // The gray level is written as the palette index, so the picture keeps its look only if
        // the target palette is a gray ramp. The same holds for the lr16g and lr32f kernels into
        // lr8p.
        case f8p: return KCopy8;
        case f16g: return K8gTo16g;
        case f24: return K8gTo24;
        case f32f: return K8gTo32f;
        case fRGB48: return K8gToRGB48;
        case f32: return K8gTo32;
        }
        break;
    case f16g:
        switch (to) {
        case f8p: return K16gTo8;
        case f8g: return K16gTo8;
        case f24: return K16gTo24;
        case f32f: return K16gTo32f;
        case fRGB48: return K16gToRGB48;
        case f32: return K16gTo32;
        }
        break;
    case f24:
        switch (to) {
        case f8g: return K24To8g;
        case f16g: return K24To16g;
        case f32f: return K24To32f;
        case fRGB48: return K24ToRGB48;
        case f32: return K24To32;
        case fCMYK: return K24ToCMYK;
        case fLab: return K24ToLab;
        }
        break;
    case f32f:
        switch (to) {
        case f8p: return K32fTo8;
        case f8g: return K32fTo8;
        case f16g: return K32fTo16g;
        case f24: return K32fTo24;
        case fRGB48: return K32fToRGB48;
        case f32: return K32fTo32;
        }
        break;
    case fRGB48:
        switch (to) {
        case f8g: return KRGB48To8g;
        case f16g: return KRGB48To16g;
        case f24: return KRGB48To24;
        case f32f: return KRGB48To32f;
        case f32: return KRGB48To32;
        }
        break;
    case f32:
        // This format has a single direct target. Others are reached in two steps, for example
        // lr32RGB to lr8g by K32To24 and then K24To8g.
        if (to == f24) return K32To24;
        break;
    case fCMYK:
        if (to == f24) return KCMYKTo24;
        if (to == f32) return KCMYKTo32;
        break;
    case fLab:
        if (to == f24) return KLabTo24;
        if (to == f32) return KLabTo32;
        break;
    }
    return nullptr;
}

// Every format listed in the enum has a kernel here. The copy is needed for lr24RGB because
// DirectKernel gives null for equal formats.
TRowFn ToRGB24Kernel(int from)
{
    return from == f24 ? KCopy24 : DirectKernel(from, f24);
}

// Null for lr1g and lr8p, which a single 24-bit row cannot supply through a kernel. A chain such
// as lrCMYK to lrRGB48 runs KCMYKTo24 and then K24ToRGB48, so it carries 8 bits per channel.
TRowFn FromRGB24Kernel(int to)
{
    return to == f24 ? KCopy24 : DirectKernel(f24, to);
}

// Also null for lr32RGB, lrCMYK and lrCIELab, whose luminance can be had by way of a 24-bit row
// and K24To8g. The gray kernels chosen here do not apply the display window.
TRowFn LumKernel(int from)
{
    switch (from) {
    case f8p: return K8pLum;
    case f8g: return KCopy8;
    case f16g: return K16gTo8;
    case f24: return K24To8g;
    case f32f: return K32fTo8;
    case fRGB48: return KRGB48To8g;
    }
    return nullptr;
}

namespace {
// The standard 8 x 8 Bayer matrix, entries 0..63.
constexpr uint8_t kBayer[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21},
};
}  // namespace

void PackDither(const uint8_t* lum, uint8_t* dst, int width, int row)
{
    // The row number fixes the line of the 8 x 8 pattern, so it must be the row within the
    // picture, or the pattern breaks between rows. A flat luminance of 128 gives 128 >> 2 = 32,
    // and the entries 0 to 31 are below it, so half of each 8 x 8 block turns white.
    int ry = row & 7;
    int bytes = (width + 7) / 8;
    for (int i = 0; i < bytes; ++i) {
        uint8_t out = 0;
        // The last byte may be only partly used. With a width of 10 the second byte takes 2 pixels
        // and its lower 6 bits stay 0, and lum is not read past the width.
        int n = width - i * 8 < 8 ? width - i * 8 : 8;
        for (int k = 0; k < n; ++k) {
            // x mod 8 = k, since every byte starts at a multiple of 8
            if (kBayer[k][ry] < (lum[i * 8 + k] >> 2)) out |= uint8_t(0x80 >> k);
        }
        dst[i] = out;
    }
}

// A luminance equal to the threshold becomes white. A threshold of 0 or less therefore makes the
// whole row white, and one above 255 makes it black. Unused bits of the last byte are written as
// 0.
void PackThreshold(const uint8_t* lum, uint8_t* dst, int width, int threshold)
{
    int bytes = (width + 7) / 8;
    for (int i = 0; i < bytes; ++i) {
        uint8_t out = 0;
        int n = width - i * 8 < 8 ? width - i * 8 : 8;
        for (int k = 0; k < n; ++k)
            if (lum[i * 8 + k] >= threshold) out |= uint8_t(0x80 >> k);
        dst[i] = out;
    }
}

}  // namespace lr::rows
