// Small pictures for the effect tests: noise, flat areas and pixel access.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/LRBitmap.h"

namespace lrtest {

// Builds repeatable test pictures and compares them byte by byte. The generator keeps its state in
// the caller's variable; the picture makers take their seed by value, so equal arguments give
// equal pictures. Pixels are addressed as whole bytes in the order blue, green, red.
inline uint32_t NextNoise(uint32_t& s)
{
    // The product wraps modulo 2^32, as unsigned arithmetic does. The top eight bits are returned
    // because the low bits of such a generator repeat after short periods.
    s = s * 1664525u + 1013904223u;
    return s >> 24;
}

// Every byte random (the fourth byte of 32-bit pictures too).
inline lr::TLRBitmap Noise(int w, int h, lr::TLRPixelFormat f = lr::lr24RGB, uint32_t seed = 7)
{
    lr::TLRBitmap b(w, h, f);
    const int step = f == lr::lr32RGB ? 4 : f == lr::lr8g ? 1 : 3;
    for (int y = 0; y < h; ++y) {
        uint8_t* p = b.Scanline(y);
        for (int i = 0; i < w * step; ++i) p[i] = uint8_t(NextNoise(seed));
    }
    return b;
}

// R = G = B (the gray value equals every channel).
inline lr::TLRBitmap GrayNoise(int w, int h, uint32_t seed = 11)
{
    lr::TLRBitmap b(w, h, lr::lr24RGB);
    for (int y = 0; y < h; ++y) {
        uint8_t* p = b.Scanline(y);
        for (int x = 0; x < w; ++x) p[3 * x] = p[3 * x + 1] = p[3 * x + 2] = uint8_t(NextNoise(seed));
    }
    return b;
}

// Writes three or four bytes per pixel, so the format has to be 24- or 32-bit.
inline lr::TLRBitmap Flat(int w, int h, uint8_t r, uint8_t g, uint8_t bl, lr::TLRPixelFormat f = lr::lr24RGB)
{
    lr::TLRBitmap b(w, h, f);
    const int step = f == lr::lr32RGB ? 4 : 3;
    for (int y = 0; y < h; ++y) {
        uint8_t* p = b.Scanline(y);
        for (int x = 0; x < w; ++x) {
            p[step * x] = bl, p[step * x + 1] = g, p[step * x + 2] = r;
            // The fourth byte varies from pixel to pixel, so a change to it shows even in a flat
            // picture.
            if (step == 4) p[step * x + 3] = uint8_t(x * 7 + y);
        }
    }
    return b;
}

inline uint8_t* Px(lr::TLRBitmap& b, int x, int y) { return b.Scanline(y) + b.BitCount() / 8 * x; }
inline void Set(lr::TLRBitmap& b, int x, int y, uint8_t r, uint8_t g, uint8_t bl)
{
    uint8_t* p = Px(b, x, y);
    p[0] = bl, p[1] = g, p[2] = r;
}

inline bool SamePixels(lr::TLRBitmap& a, lr::TLRBitmap& b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat()) return false;
    // Counts pixel bytes only, so differing row padding does not make pictures unequal.
    const size_t n = size_t(a.Width()) * size_t(a.BitCount() / 8);
    for (int y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.Scanline(y), b.Scanline(y), n) != 0) return false;
    return true;
}

// The largest difference of any byte (-1 for different sizes).
inline int MaxDiff(lr::TLRBitmap& a, lr::TLRBitmap& b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.BitCount() != b.BitCount()) return -1;
    int m = 0;
    const int n = a.Width() * (a.BitCount() / 8);
    for (int y = 0; y < a.Height(); ++y) {
        const uint8_t* p = a.Scanline(y);
        const uint8_t* q = b.Scanline(y);
        for (int i = 0; i < n; ++i) m = std::max(m, std::abs(int(p[i]) - int(q[i])));
    }
    return m;
}

}  // namespace lrtest
