// Division by 255 without a division, for the blends of 8-bit channels: (y + 1 + (y >> 8)) >> 8
// is y / 255 exactly for 0 <= y < 65280, which every "a x + b (255 - x) + 127" sum of two
// channels stays below.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lr {

constexpr int Div255(int y) { return (y + 1 + (y >> 8)) >> 8; }

#if defined(__SSE2__)
// The same on eight 16-bit lanes.
inline __m128i Div255x8(__m128i y)
{
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(y, _mm_set1_epi16(1)), _mm_srli_epi16(y, 8)), 8);
}
#endif

}  // namespace lr
