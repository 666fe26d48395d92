// The soft shadow of an off-screen rendered object: the object's alpha is blurred (a 3 x 3
// box for radius 0, a separable fixed-point Gaussian otherwise), moved by the offsets and
// turned into a shadow colour under the object, keeping partly transparent object pixels
// blended over it.
#pragma once

#include <cstdint>
#include <vector>

#include "core/LRTypes.h"

namespace lr {

class TLRBitmap;

// Integer Gaussian weights for sigma (sum close to 65536) and the kernel half-width:
// weights[k + 100] is the weight of offset k, k = -100 .. 100.
struct TLRGaussKernel {
    std::vector<int32_t> Weights;   // 201 entries
    int HalfWidth = 1;
};
TLRGaussKernel MakeGaussKernel(double sigma);

// Applies the shadow to work (lr24RGB with an lr8g alpha channel of the same size) over the
// rectangle (x1, y1)-(x2, y2), both corners included. Returns the margin the shadow may
// reach beyond the rectangle; 0 when the bitmap has no usable alpha channel.
int ApplySoftShadow(TLRBitmap& work, int x1, int y1, int x2, int y2, double radius, int offsetX,
                    int offsetY, TRGB color, int intensity);

}  // namespace lr
