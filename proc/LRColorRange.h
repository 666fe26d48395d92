// The pixel work of "Cast Color Range": every 24-bit pixel whose three channels all lie
// inside a box of colours (both ends included) is repainted with a mark colour.
#pragma once

#include <functional>

#include "core/LRTypes.h"

namespace lr {

class TLRBitmap;

// Marks the pixels of columns x1..x2-1 and rows y1..y2-1 (clipped to the picture) of a 24-bit
// picture; `afterRow` (may be empty) is called with each finished row. A box whose lower bound
// is above its upper bound in any channel marks nothing. Returns false when the picture is
// not 24-bit (nothing changes).
bool MarkColorBox(TLRBitmap& bitmap, int x1, int y1, int x2, int y2, TRGB lower, TRGB upper, TRGB mark,
                  const std::function<void(int row)>& afterRow = {});

}  // namespace lr
