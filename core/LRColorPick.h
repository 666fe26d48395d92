// Colour conversions of the colour-picker controls and the colour adjustments: hue in
// degrees 0..359, saturation and value in 0..99, channels as bytes. Integer arithmetic, so a
// colour picked in a control and the same colour computed by an adjustment agree exactly.
#pragma once

#include <cstdint>

#include "core/LRTypes.h"

namespace lr {

struct THSV {
    int H = 0, S = 0, V = 0;
    friend bool operator==(const THSV&, const THSV&) = default;
};

// Hue is wrapped once into 0..359 (one 360 added or taken away); S and V are clamped to 0..99.
TRGB HsvToRgb(int h, int s, int v);
THSV RgbToHsv(uint8_t r, uint8_t g, uint8_t b);
// A platform colour as a triple, system colours resolved to their current values.
inline TRGB ColorToTriple(TColor c) { return ColorToRGB(c); }

}  // namespace lr
