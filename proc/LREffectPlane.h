// Packed pixel planes the effects work in: the rectangle is read once, processed in memory and
// written back row by row, so every algorithm reads the pixels as they were and only one
// picture row is fetched at a time (file-backed pictures keep a single row valid).
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/LRBitmap.h"
#include "core/LRTypes.h"

namespace lr::effect {

inline bool IsRGB(const TLRBitmap& b) { return b.PixelFormat() == lr24RGB || b.PixelFormat() == lr32RGB; }
inline int Step(const TLRBitmap& b) { return b.PixelFormat() == lr32RGB ? 4 : 3; }

inline TRect Clip(TRect r, const TLRBitmap& b)
{
    r.left = std::max(r.left, 0);
    r.top = std::max(r.top, 0);
    r.right = std::min(r.right, b.Width());
    r.bottom = std::min(r.bottom, b.Height());
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
}

// W x H pixels of C bytes each (C = the picture's step), row by row without padding.
struct TPlane {
    int W = 0, H = 0, C = 3;
    std::vector<uint8_t> D;
    TPlane() = default;
    TPlane(int w, int h, int c) : W(w), H(h), C(c), D(size_t(w) * size_t(h) * size_t(c)) {}
    uint8_t* Row(int y) { return D.data() + size_t(y) * size_t(W) * size_t(C); }
    const uint8_t* Row(int y) const { return D.data() + size_t(y) * size_t(W) * size_t(C); }
    uint8_t* At(int x, int y) { return Row(y) + size_t(x) * size_t(C); }
    const uint8_t* At(int x, int y) const { return Row(y) + size_t(x) * size_t(C); }
};

inline TPlane ReadPlane(TLRBitmap& b, TRect r)
{
    const int c = Step(b);
    TPlane p(r.Width(), r.Height(), c);
    for (int y = r.top; y < r.bottom; ++y)
        std::copy_n(b.Scanline(y) + size_t(r.left) * size_t(c), size_t(p.W) * size_t(c), p.Row(y - r.top));
    return p;
}

inline void WritePlane(TLRBitmap& b, TRect r, const TPlane& p)
{
    for (int y = r.top; y < r.bottom; ++y)
        std::copy_n(p.Row(y - r.top), size_t(p.W) * size_t(p.C), b.Scanline(y) + size_t(r.left) * size_t(p.C));
}

inline int GrayOf(const uint8_t* p, int wr, int wg, int wb) { return (wr * p[2] + wg * p[1] + wb * p[0]) / 100; }

inline uint8_t ClampByte(int64_t v) { return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v)); }

}  // namespace lr::effect

#include <thread>

namespace lr::effect {

// Runs f(first, last) over [0, n) split into bands, one thread per band when the work is big
// enough to pay for the threads. f must touch only its own band's output.
template <class F>
void ForBands(int n, int64_t workPerItem, F f)
{
    const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
    const int64_t total = int64_t(n) * std::max<int64_t>(workPerItem, 1);
    int bands = int(std::min<int64_t>({int64_t(hw), int64_t(n), total / 200000 + 1}));
    if (bands <= 1) {
        if (n > 0) f(0, n);
        return;
    }
    std::vector<std::thread> pool;
    pool.reserve(size_t(bands));
    for (int i = 0; i < bands; ++i) {
        const int a = int(int64_t(n) * i / bands), z = int(int64_t(n) * (i + 1) / bands);
        pool.emplace_back([=, &f] { f(a, z); });
    }
    for (auto& t : pool) t.join();
}

// Writes the plane back and reports each row.
template <class R>
void WritePlaneReporting(TLRBitmap& b, TRect r, const TPlane& p, const R& afterRow)
{
    for (int y = r.top; y < r.bottom; ++y) {
        std::copy_n(p.Row(y - r.top), size_t(p.W) * size_t(p.C), b.Scanline(y) + size_t(r.left) * size_t(p.C));
        if (afterRow) afterRow(y);
    }
}

}  // namespace lr::effect
