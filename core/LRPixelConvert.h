// Pixel-format conversion: how the pixels of one format become another when a bitmap's
// format changes, and how a colour becomes one pixel of a format (Fill).
//
// Every pair of the eleven formats converts. Pairs without a rule of their own go through
// 24-bit RGB rows; conversions into lr1g use the source's monochrome conversion mode
// (ordered dither or a threshold at the mean luminance); into lr8p a true-colour picture
// goes through the installed quantizer (core/LRQuantizeHook.h).
#pragma once

#include <cstdint>

#include "core/LRBitmap.h"
#include "core/LRPixelRows.h"
#include "core/LRTypes.h"

namespace lr {

// Converts every row of src into dst. dst must already be allocated with the target format
// and src's size; when dst is lr8p its palette is filled here. Display window, monochrome
// conversion mode and colour profile are read from src. Returns false (dst then holds no
// meaningful picture) when either bitmap is empty, the sizes differ, a row is unavailable,
// or the quantizer fails.
//
// An lr8g / lr16g source with an active display window converted to a colour format has
// the window baked into the pixels; the caller then resets the converted bitmap's window
// to 0, 0 (see ConversionAppliesDisplayWindow).
bool ConvertPixels(const TLRBitmap& src, TLRBitmap& dst);

// True when converting src into format `to` bakes src's display window into the pixels.
bool ConversionAppliesDisplayWindow(const TLRBitmap& src, TLRPixelFormat to);

// Largest pixel of any format, in bytes (lrRGB48).
inline constexpr int kMaxPixelBytes = 6;

// Writes colour c (0x00BBGGRR; system colours are resolved) as one pixel of fmt into out
// (PixelFormatBits(fmt) / 8 bytes, one byte for lr1g) and returns the number of bytes
// written (0 for lrNoFormat). Gray formats take the colour's luminance (L8, L16 or Lf);
// lr8p takes L8 as an index into a gray ramp; lr1g gives 1 (white) when L8 >= 128, else 0.
int ColorToPixel(TColor c, TLRPixelFormat fmt, uint8_t* out);

// The gray weights (percent, defaults 21, 71, 8) every 8-bit luminance uses.
rows::TGrayWeights GrayWeights();
// L8 = (R wR + G wG + B wB) div 100 with the current weights, at most 255.
uint8_t Luminance8(uint8_t r, uint8_t g, uint8_t b);

// Whether colour-managed transforms are used (the global colour-management setting).
bool ColorManagementEnabled();

}  // namespace lr
