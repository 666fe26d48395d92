/*
 * Tests each pixel's channel bytes against the box and overwrites matches in place, after clipping
 * the rectangle to the picture.
 */
#include "proc/LRColorRange.h"

#include <algorithm>

#include "core/LRBitmap.h"

namespace lr {

namespace {

// One unsigned comparison covers both ends: with 10..20, v = 5 wraps to 251, which exceeds 10, and
// fails. It holds only for lo <= hi.
inline bool Inside(uint8_t v, uint8_t lo, uint8_t hi) { return uint8_t(v - lo) <= uint8_t(hi - lo); }

}  // namespace

bool MarkColorBox(TLRBitmap& bitmap, int x1, int y1, int x2, int y2, TRGB lower, TRGB upper, TRGB mark,
                  const std::function<void(int row)>& afterRow)
{
    if (bitmap.PixelFormat() != lr24RGB) return false;
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, bitmap.Width());
    y2 = std::min(y2, bitmap.Height());
    // An empty box in any channel marks nothing; then the unsigned range test below is exact.
    const bool empty = lower.r > upper.r || lower.g > upper.g || lower.b > upper.b;
    for (int y = y1; y < y2; ++y) {
        if (!empty && x1 < x2) {
            uint8_t* p = bitmap.Scanline(y) + 3 * x1;
            uint8_t* const end = p + 3 * (x2 - x1);
            for (; p != end; p += 3) {
                if (Inside(p[0], lower.b, upper.b) & Inside(p[1], lower.g, upper.g) & Inside(p[2], lower.r, upper.r)) {
                    p[0] = mark.b;
                    p[1] = mark.g;
                    p[2] = mark.r;
                }
            }
        }
        // Runs even for rows where nothing could match, so a caller counting rows still sees the
        // whole clipped range.
        if (afterRow) afterRow(y);
    }
    return true;
}

}  // namespace lr
