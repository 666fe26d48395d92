// Morphology by gray value. The window's best pixel is found in two separable passes (rows, then
// columns): plain scans for small windows, the van Herk / Gil-Werman running extremum for large
// ones, whose cost does not grow with the radius. There a pixel's key holds its gray value above
// its row-major index: the extremum of the keys is the extreme gray value and, among equal ones,
// the first pixel of the window row by row, which is the order a plain scan of the window keeps.
#include <cstring>

#include "core/LRGlobalSettings.h"
#include "proc/LREffectPlane.h"
#include "proc/LREffects.h"

namespace lr {

using namespace effect;

namespace {

constexpr int kIndexBits = 40;
constexpr uint64_t kIndexMask = (uint64_t(1) << kIndexBits) - 1;

// out[i] = op over in[i - r .. i + r] (limited to 0..n-1). g and h are scratch of n + 2r.
template <class Op>
void RunningExtremum(const uint64_t* in, uint64_t* out, int n, int r, uint64_t identity, Op op,
                     std::vector<uint64_t>& g, std::vector<uint64_t>& h)
{
    const int k = 2 * r + 1, len = n + 2 * r;
    g.resize(size_t(len));
    h.resize(size_t(len));
    auto at = [&](int i) { return i < r || i >= n + r ? identity : in[i - r]; };
    for (int s = 0; s < len; s += k) {
        const int e = std::min(s + k, len);
        g[size_t(s)] = at(s);
        for (int i = s + 1; i < e; ++i) g[size_t(i)] = op(g[size_t(i - 1)], at(i));
        h[size_t(e - 1)] = at(e - 1);
        for (int i = e - 2; i >= s; --i) h[size_t(i)] = op(h[size_t(i + 1)], at(i));
    }
    // Window [i, i + 2r] of the padded sequence is centred on in[i].
    for (int i = 0; i < n; ++i) out[i] = op(h[size_t(i)], g[size_t(i + 2 * r)]);
}

// One Maximum or Minimum pass from `src` into `dst` (both w x h planes).
void MorphPass(const TPlane& src, TPlane& dst, bool maximum, int r)
{
    const int w = src.W, h = src.H, c = src.C;
    const TLRGlobalSettings& gs = GlobalSettings();
    std::vector<uint64_t> key(size_t(w) * size_t(h));
    ForBands(h, int64_t(w) * 4, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < w; ++x) {
                const uint64_t idx = uint64_t(y) * uint64_t(w) + uint64_t(x);
                const uint64_t gray = uint64_t(GrayOf(src.At(x, y), gs.GrayWeightR, gs.GrayWeightG, gs.GrayWeightB));
                key[size_t(idx)] = gray << kIndexBits | (maximum ? (kIndexMask - idx) : idx);
            }
    });
    auto mx = [](uint64_t a, uint64_t b) { return a > b ? a : b; };
    auto mn = [](uint64_t a, uint64_t b) { return a < b ? a : b; };
    const uint64_t identity = maximum ? 0 : ~uint64_t(0);
    std::vector<uint64_t> rows(key.size());
    ForBands(h, int64_t(w) * 8, [&](int y0, int y1) {
        std::vector<uint64_t> g, hh;
        for (int y = y0; y < y1; ++y) {
            const uint64_t* in = key.data() + size_t(y) * size_t(w);
            uint64_t* out = rows.data() + size_t(y) * size_t(w);
            if (maximum) RunningExtremum(in, out, w, r, identity, mx, g, hh);
            else RunningExtremum(in, out, w, r, identity, mn, g, hh);
        }
    });
    ForBands(w, int64_t(h) * 12, [&](int x0, int x1) {
        std::vector<uint64_t> g, hh, col(static_cast<size_t>(h)), res(static_cast<size_t>(h));
        for (int x = x0; x < x1; ++x) {
            for (int y = 0; y < h; ++y) col[size_t(y)] = rows[size_t(y) * size_t(w) + size_t(x)];
            if (maximum) RunningExtremum(col.data(), res.data(), h, r, identity, mx, g, hh);
            else RunningExtremum(col.data(), res.data(), h, r, identity, mn, g, hh);
            for (int y = 0; y < h; ++y) {
                const uint64_t best = res[size_t(y)];
                const uint64_t gray = best >> kIndexBits;
                // A window with nothing above 0 (below 255 for Minimum) keeps the pixel's colour.
                const bool keep = maximum ? gray == 0 : gray == 255;
                uint64_t idx = best & kIndexMask;
                if (maximum) idx = kIndexMask - idx;
                const uint8_t* from = keep ? src.At(x, y) : src.At(int(idx % uint64_t(w)), int(idx / uint64_t(w)));
                std::memcpy(dst.At(x, y), from, size_t(c));
            }
        }
    });
}


// Small windows: the same two passes as plain scans over contiguous rows, which beats the running
// extremum's bookkeeping when the window is only a few pixels wide. The row pass keeps the first
// best column, the column pass the first best row, so the window's first best pixel row by row
// wins as in MorphPass.
void MorphPassSmall(const TPlane& src, TPlane& dst, bool maximum, int r)
{
    const int w = src.W, h = src.H, c = src.C;
    const TLRGlobalSettings& gs = GlobalSettings();
    // Filled in full by the row pass, so left uninitialised (first touched by its threads).
    const size_t n = size_t(w) * size_t(h);
    TBytes gb(n, false), hgb(n, false), hxb(n, false);
    uint8_t* const gd = gb.data();
    uint8_t* const hgd = hgb.data();
    int8_t* const hxd = reinterpret_cast<int8_t*>(hxb.data());   // the best column's offset (|offset| <= r <= 6)
    ForBands(h, int64_t(w) * (2 * r + 6), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            uint8_t* gr = gd + size_t(y) * size_t(w);
            for (int x = 0; x < w; ++x) gr[x] = uint8_t(GrayOf(src.At(x, y), gs.GrayWeightR, gs.GrayWeightG, gs.GrayWeightB));
            uint8_t* bg = hgd + size_t(y) * size_t(w);
            int8_t* bx = hxd + size_t(y) * size_t(w);
            for (int x = 0; x < w; ++x) {
                const int a = std::max(0, x - r), z = std::min(w - 1, x + r);
                int best = gr[a], at = a;
                for (int i = a + 1; i <= z; ++i)
                    if (maximum ? gr[i] > best : gr[i] < best) best = gr[i], at = i;
                bg[x] = uint8_t(best);
                bx[x] = int8_t(at - x);
            }
        }
    });
    ForBands(h, int64_t(w) * (2 * r + 4), [&](int y0, int y1) {
        std::vector<uint8_t> best(static_cast<size_t>(w));
        std::vector<int32_t> bx(static_cast<size_t>(w)), by(static_cast<size_t>(w));
        for (int y = y0; y < y1; ++y) {
            const int a = std::max(0, y - r), z = std::min(h - 1, y + r);
            std::copy_n(hgd + size_t(a) * size_t(w), size_t(w), best.begin());
            std::copy_n(hxd + size_t(a) * size_t(w), size_t(w), bx.begin());
            for (int x = 0; x < w; ++x) bx[size_t(x)] += x;
            std::fill(by.begin(), by.end(), a);
            for (int yy = a + 1; yy <= z; ++yy) {
                const uint8_t* rg = hgd + size_t(yy) * size_t(w);
                const int8_t* rx = hxd + size_t(yy) * size_t(w);
                for (int x = 0; x < w; ++x)
                    if (maximum ? rg[x] > best[size_t(x)] : rg[x] < best[size_t(x)])
                        best[size_t(x)] = rg[x], bx[size_t(x)] = x + rx[x], by[size_t(x)] = yy;
            }
            for (int x = 0; x < w; ++x) {
                // A window with nothing above 0 (below 255 for Minimum) keeps the pixel's colour.
                const bool keep = maximum ? best[size_t(x)] == 0 : best[size_t(x)] == 255;
                std::memcpy(dst.At(x, y), keep ? src.At(x, y) : src.At(bx[size_t(x)], by[size_t(x)]), size_t(c));
            }
        }
    });
}

void Pass(const TPlane& src, TPlane& dst, bool maximum, int r)
{
    if (r <= 6) MorphPassSmall(src, dst, maximum, r);
    else MorphPass(src, dst, maximum, r);
}

}  // namespace

bool ApplyMorphology(TLRBitmap& bitmap, TRect rect, TLRMorphFilter filter, int radius, const TLREffectRowDone& afterRow)
{
    if (!IsRGB(bitmap) || filter > lrmClosing) return false;
    rect = Clip(rect, bitmap);
    if (rect.IsEmpty() || uint64_t(rect.Width()) * uint64_t(rect.Height()) > kIndexMask) return false;
    const int r = Clamp(radius, 1, 64);
    // Every pass writes its whole target.
    TPlane a = ReadPlane(bitmap, rect), b = TPlane::Uninit(a.W, a.H, a.C);
    switch (filter) {
    case lrmMaximum: Pass(a, b, true, r); break;
    case lrmMinimum: Pass(a, b, false, r); break;
    case lrmOpening:
        Pass(a, b, false, r);
        Pass(b, a, true, r);
        std::swap(a, b);
        break;
    case lrmClosing:
        Pass(a, b, true, r);
        Pass(b, a, false, r);
        std::swap(a, b);
        break;
    }
    WritePlaneReporting(bitmap, rect, b, afterRow);
    return true;
}

}  // namespace lr
