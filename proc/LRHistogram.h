// The histogram of a picture: per level 0..255 the counts of red, green, blue, gray (with the
// global gray weights) and hue values. The histogram box draws it and equalization reads it.
#pragma once

#include <array>
#include <cstdint>

namespace lr {

class TLRBitmap;

enum THistogramScale : uint8_t { hscLinear, hscLinearClipped, hscLogarithmic };

struct THistogram {
    std::array<uint64_t, 256> Red{}, Green{}, Blue{}, Gray{}, Hue{};
};

// Counts every pixel of the picture (any pixel format; converted per row to 24-bit colour).
// Hue levels are the hue in degrees scaled from 0..359 onto 0..255; grays count at hue 0.
THistogram ComputeHistogram(TLRBitmap& bitmap);

}  // namespace lr
