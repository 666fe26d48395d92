// Colour-space arithmetic of the pixel-format conversions: RGB <-> CMYK by the complement
// formula and sRGB <-> CIE L*a*b* (D65). Pixels are the library's row layouts: 24-bit rows
// are blue, green, red; CMYK bytes are the complements of the ink amounts (255 = no ink);
// Lab pixels are L x 2.55 as an unsigned byte, then a and b as signed bytes.
#pragma once

#include <cstdint>

namespace lr {

// One CMYK pixel from an RGB triple: black' = max(R, G, B); the others are the channels
// scaled by 255 / black' (all 255 for black).
inline void RGBToCMYKPixel(uint8_t r, uint8_t g, uint8_t b, uint8_t* cmyk)
{
    unsigned k = r > g ? r : g;
    if (b > k) k = b;
    if (k == 0) {
        cmyk[0] = cmyk[1] = cmyk[2] = 255;
    } else {
        cmyk[0] = uint8_t(unsigned(r) * 255 / k);
        cmyk[1] = uint8_t(unsigned(g) * 255 / k);
        cmyk[2] = uint8_t(unsigned(b) * 255 / k);
    }
    cmyk[3] = uint8_t(k);
}

// One CMYK pixel back to R, G, B: each of cyan', magenta', yellow' times black' / 255.
inline void CMYKToRGBPixel(const uint8_t* cmyk, uint8_t& r, uint8_t& g, uint8_t& b)
{
    unsigned k = cmyk[3];
    r = uint8_t(cmyk[0] * k / 255);
    g = uint8_t(cmyk[1] * k / 255);
    b = uint8_t(cmyk[2] * k / 255);
}

// Rows: bgr holds width 24-bit pixels, cmyk width 4-byte pixels.
void RGBToCMYKRow(const uint8_t* bgr, uint8_t* cmyk, int width);
void CMYKToRGBRow(const uint8_t* cmyk, uint8_t* bgr, int width);

// CIE L*a*b* of an 8-bit sRGB colour as real numbers (L 0..100).
struct TLabValue {
    double L = 0, a = 0, b = 0;
};
TLabValue RGBToLab(uint8_t r, uint8_t g, uint8_t b);
// The stored Lab pixel of a real L*a*b* value: trunc(L x 2.55), trunc(a), trunc(b), clamped
// to the byte ranges.
void StoreLab(const TLabValue& lab, uint8_t* out);
// One stored Lab pixel back to sRGB, each channel rounded and clamped to 0..255.
void LabToRGB(const uint8_t* lab, uint8_t& r, uint8_t& g, uint8_t& b);

void RGBToLabRow(const uint8_t* bgr, uint8_t* lab, int width);
void LabToRGBRow(const uint8_t* lab, uint8_t* bgr, int width);

}  // namespace lr
