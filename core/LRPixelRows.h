// Row kernels of the pixel-format conversion: tight loops over raw row addresses, one per
// pair of formats that converts directly. Shared by the bitmap conversion, the colour-to-
// pixel helper, the tests and the benchmark; callers pick a kernel once per picture, never
// per pixel.
#pragma once

#include <cstdint>

#include "core/LRTypes.h"

namespace lr::rows {

// The gray weights (percent) of the 8-bit luminance L8 = (R wR + G wG + B wB) div 100.
struct TGrayWeights {
    int R = 21, G = 71, B = 8;
};

// Everything a kernel may need besides the two rows; filled once per conversion.
struct TRowContext {
    int Width = 0;
    int Row = 0;                    // row index (ordered dither)
    // the gray weights and their weight x value tables (L8 is clamped to 0..255)
    TGrayWeights Weights;
    int LumR[256] = {}, LumG[256] = {}, LumB[256] = {};
    // palette of an lr8p source and its per-entry derivatives
    TRGB Palette[256] = {};
    uint8_t PalLum8[256] = {};
    uint16_t PalLum16[256] = {};
    float PalLumF[256] = {};
    // display window of an lr8g/lr16g source converted to colour (null: inactive)
    const uint8_t* Window8 = nullptr;    // 256 entries
    const uint8_t* Window16 = nullptr;   // 65536 entries

    void SetWeights(TGrayWeights w);
    void SetPalette(const TRGB* palette, int count);
    uint8_t L8(uint8_t r, uint8_t g, uint8_t b) const
    {
        int v = (LumR[r] + LumG[g] + LumB[b]) / 100;
        return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
};

using TRowFn = void (*)(const uint8_t* src, uint8_t* dst, const TRowContext& c);

// Fixed luminance rules that do not follow the gray weights.
inline uint16_t L16From8(unsigned r, unsigned g, unsigned b) { return uint16_t((r * 54484 + g * 183241 + b * 19275) / 1000); }
inline uint16_t L16From16(uint64_t r, uint64_t g, uint64_t b) { return uint16_t((r * 212 + g * 713 + b * 75) / 1000); }
inline float LfFrom8(double r, double g, double b)
{
    double v = (r * 0.2126 + g * 0.7152 + b * 0.0722) / 255.0;
    return float(v > 1.0 ? 1.0 : v);
}
// Float gray made safe before it becomes an integer: NaN gives 0, the rest is clamped to 0..1.
inline float ClampUnit(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }
inline uint8_t FloatTo8(float v) { return uint8_t(double(ClampUnit(v)) * 255.0); }
inline uint16_t FloatTo16(float v) { return uint16_t(double(ClampUnit(v)) * 65535.0); }

// Display-window value: 0 at or below centre - width/2, maximum above centre + width/2,
// else floor(((v - centre) / width + 0.5) x maximum + 0.5).
uint8_t WindowValue(double v, double minimum, double maximum);

// The kernel converting one row of format `from` into format `to` directly, or null when
// the pair goes through a 24-bit row (or is handled by the whole-picture paths into lr1g
// and lr8p). Formats are the ordinals of TLRPixelFormat.
TRowFn DirectKernel(int from, int to);
// Kernels into / out of an lr24RGB row for the two-step paths (null where none exists).
TRowFn ToRGB24Kernel(int from);
TRowFn FromRGB24Kernel(int to);
// 8-bit luminance row (one byte per pixel) of a source row; null for lr1g.
TRowFn LumKernel(int from);

// Packs 8-bit luminances into an lr1g row: ordered dither (white when the 8 x 8 Bayer entry
// at [x mod 8][row mod 8] is below lum div 4) or a threshold (black below it).
void PackDither(const uint8_t* lum, uint8_t* dst, int width, int row);
void PackThreshold(const uint8_t* lum, uint8_t* dst, int width, int threshold);

}  // namespace lr::rows
