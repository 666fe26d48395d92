/*
 * Converts between byte RGB and integer HSV. Both directions work on channels scaled to 0..99, so
 * a round trip can shift a byte slightly.
 */
#include "core/LRColorPick.h"

#include <algorithm>

namespace lr {

namespace {

// A channel in 0..99 as a byte: c / 99 * 255, halves to even.
uint8_t ToByte(int c) { return uint8_t(Round(c / 99.0 * 255.0)); }
// 256 byte values share 100 steps: 128 gives 49.7, so 50, which ToByte turns into 129.
int ToPercent(uint8_t c) { return Round(c / 255.0 * 99.0); }

}  // namespace

TRGB HsvToRgb(int h, int s, int v)
{
    if (h < 0) h += 360;
    else if (h >= 360) h -= 360;
    h = Clamp(h, 0, 359);  // a hue still outside after one wrap would pick no sector
    s = Clamp(s, 0, 99);
    v = Clamp(v, 0, 99);
    int r = v, g = v, b = v;
    if (s != 0) {
        // 5940 is 99 * 60, the full saturation times the width of a sector. For h = 30, s = v =
        // 99, the term is 49, so e = 50 and the triple is 99, 50, 0.
        const int e = v - s * v * (60 - h % 60) / 5940;
        const int f = v - s * v * (h % 60) / 5940;
        const int m = v - s * v / 99;
        switch (h / 60) {
        case 0: r = v; g = e; b = m; break;
        case 1: r = f; g = v; b = m; break;
        case 2: r = m; g = v; b = e; break;
        case 3: r = m; g = f; b = v; break;
        case 4: r = e; g = m; b = v; break;
        default: r = v; g = m; b = f; break;
        }
    }
    return TRGB{ToByte(b), ToByte(g), ToByte(r)};
}

THSV RgbToHsv(uint8_t rb, uint8_t gb, uint8_t bb)
{
    const int r = ToPercent(rb), g = ToPercent(gb), b = ToPercent(bb);
    const int mx = std::max({r, g, b}), mn = std::min({r, g, b});
    THSV out;
    out.V = mx;
    out.S = mx == 0 ? 0 : (mx - mn) * 99 / mx;
    // S is 0 exactly when the channels are equal, so this also keeps d from being zero below.
    if (out.S == 0) return out;
    const int d = mx - mn;
    if (r == mx) out.H = (g - b) * 60 / d;
    else if (g == mx) out.H = (b - r) * 60 / d + 120;
    else out.H = (r - g) * 60 / d + 240;
    // Red with more blue than green goes negative: 99, 0, 50 gives -30, hence 330.
    if (out.H < 0) out.H += 360;
    return out;
}

}  // namespace lr
