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
// Radii up to this use plain scans; the running extremum above.
constexpr int kSmallRadius = 6;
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
    int8_t* const hxd = reinterpret_cast<int8_t*>(hxb.data());   // the best column's offset (|offset| <= r <= kSmallRadius)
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
    if (r <= kSmallRadius) MorphPassSmall(src, dst, maximum, r);
    else MorphPass(src, dst, maximum, r);
}

// Small windows on a picture in memory, in place: the same two passes as MorphPassSmall over a
// rolling window of 2r + 1 rows per band, in loops without branches the compiler vectorises.
// A gray row is padded with r copies of its edge values on each side, and the window's rows
// beyond the rectangle repeat its edge rows: a copy comes before the pixel it repeats in the scan
// order (left edge, top edge) or after it (right, bottom), so with strict comparisons the same
// pixel wins as in the limited scan once its position is limited to the rectangle.
template <int C, bool Max>
class TSmallMorph {
public:
    TSmallMorph(TLRBitmap& b, TRect rect, int r)
        : rect_(rect), r_(r), w_(rect.Width()), bands_(b, rect.top, rect.bottom, r, int64_t(rect.Width()) * (4 * r + 8))
    {
        const TLRGlobalSettings& gs = GlobalSettings();
        wr_ = gs.GrayWeightR, wg_ = gs.GrayWeightG, wb_ = gs.GrayWeightB;
        // Weighted sums up to 65535 can be formed in 16 bits, which vectorises twice as wide.
        narrow_ = wr_ >= 0 && wg_ >= 0 && wb_ >= 0 && (int64_t(wr_) + wg_ + wb_) * 255 <= 65535;
    }
    void Run()
    {
        bands_.Run([this](int band, int y0, int y1) { RunBand(band, y0, y1); });
    }

private:
    static bool Better(uint8_t a, uint8_t b) { return Max ? a > b : a < b; }

    // One source row of the window: its colours, the best gray value of each pixel's row window
    // and where in the window it lies (0 .. 2r, left to right).
    struct TRowSlot {
        int Y = -1;
        std::vector<uint8_t> Colour, Best, At;
    };

    void GrayRow(const uint8_t* __restrict src, uint8_t* __restrict g) const
    {
        const int w = w_;
        if (narrow_) {
            const uint16_t wr = uint16_t(wr_), wg = uint16_t(wg_), wb = uint16_t(wb_);
            for (int x = 0; x < w; ++x) {
                const uint8_t* p = src + size_t(x) * C;
                g[x] = uint8_t(uint16_t(wr * p[2] + wg * p[1] + wb * p[0]) / 100);
            }
        } else {
            for (int x = 0; x < w; ++x) g[x] = uint8_t(GrayOf(src + size_t(x) * C, wr_, wg_, wb_));
        }
    }

    void Fetch(int band, int y, TRowSlot& s, std::vector<uint8_t>& gray) const
    {
        const int w = w_, r = r_;
        s.Y = y;
        const uint8_t* src = bands_.Original(band, y) + size_t(rect_.left) * C;
        std::memcpy(s.Colour.data(), src, size_t(w) * C);
        uint8_t* g = gray.data() + r;
        GrayRow(s.Colour.data(), g);   // from the copy, which is in the cache now
        std::fill(gray.data(), g, g[0]);
        std::fill(g + w, g + w + r, g[w - 1]);
        // The window of x is the padded positions x .. x + 2r.
        uint8_t* __restrict best = s.Best.data();
        uint8_t* __restrict at = s.At.data();
        const uint8_t* __restrict gp = gray.data();
        std::memcpy(best, gp, size_t(w));
        std::fill_n(at, w, uint8_t(0));
        for (int o = 1; o <= 2 * r; ++o) {
            const uint8_t* __restrict v = gp + o;
            const uint8_t here = uint8_t(o);
            for (int x = 0; x < w; ++x) {
                const uint8_t vv = v[x], bb = best[x], aa = at[x];
                const bool m = Better(vv, bb);
                best[x] = m ? vv : bb;
                at[x] = m ? here : aa;
            }
        }
    }

    void RunBand(int band, int y0, int y1) const
    {
        const int w = w_, r = r_, k = 2 * r + 1;
        const int top = rect_.top, last = rect_.bottom - 1;
        std::vector<TRowSlot> ring(static_cast<size_t>(k));
        for (TRowSlot& s : ring) {
            s.Colour.resize(size_t(w) * C);
            s.Best.resize(size_t(w));
            s.At.resize(size_t(w));
        }
        std::vector<uint8_t> gray(size_t(w) + 2 * size_t(r)), best(static_cast<size_t>(w)), col(static_cast<size_t>(w)),
            row(static_cast<size_t>(w));
        std::vector<const uint8_t*> colours(static_cast<size_t>(k));
        std::vector<uint8_t> line(size_t(w) * C);
        auto slot = [&](int y) -> TRowSlot& { return ring[size_t((y - top) % k)]; };
        auto need = [&](int y) {
            TRowSlot& s = slot(y);
            if (s.Y != y) Fetch(band, y, s, gray);
        };
        for (int y = std::max(top, y0 - r); y < std::min(last, y0 + r); ++y) need(y);
        for (int y = y0; y < y1; ++y) {
            // Row y + r is still the original: rows are overwritten only after it is read.
            need(std::min(last, y + r));
            // Window rows y - r .. y + r, limited to the rectangle; the first best one wins.
            for (int j = 0; j < k; ++j) colours[size_t(j)] = slot(Clamp(y - r + j, top, last)).Colour.data();
            const TRowSlot& first = slot(Clamp(y - r, top, last));
            std::memcpy(best.data(), first.Best.data(), size_t(w));
            std::memcpy(col.data(), first.At.data(), size_t(w));
            std::fill(row.begin(), row.end(), uint8_t(0));
            for (int j = 1; j < k; ++j) {
                const TRowSlot& s = slot(Clamp(y - r + j, top, last));
                const uint8_t* __restrict v = s.Best.data();
                const uint8_t* __restrict sa = s.At.data();
                uint8_t* __restrict b = best.data();
                uint8_t* __restrict cx = col.data();
                uint8_t* __restrict rw = row.data();
                const uint8_t here = uint8_t(j);
                for (int x = 0; x < w; ++x) {
                    const uint8_t vv = v[x], bb = b[x], aa = sa[x], cc = cx[x], rr = rw[x];
                    const bool m = Better(vv, bb);
                    b[x] = m ? vv : bb;
                    cx[x] = m ? aa : cc;
                    rw[x] = m ? here : rr;
                }
            }
            // The row is put together in the cache and then written out in one copy.
            uint8_t* out = line.data();
            const uint8_t keep = Max ? 0 : 255;
            for (int x = 0; x < w; ++x) {
                // A window with nothing above 0 (below 255 for Minimum) keeps the pixel's colour.
                const bool own = best[size_t(x)] == keep;
                const int sx = own ? x : Clamp(x + col[size_t(x)] - r, 0, w - 1);
                const uint8_t* s = colours[own ? size_t(r) : size_t(row[size_t(x)])] + size_t(sx) * C;
                uint8_t* d = out + size_t(x) * C;
                if constexpr (C == 4) {
                    std::memcpy(d, s, 4);
                } else {
                    d[0] = s[0], d[1] = s[1], d[2] = s[2];
                }
            }
            std::memcpy(bands_.Row(y) + size_t(rect_.left) * C, out, size_t(w) * C);
        }
    }

    TRect rect_;
    int r_, w_;
    int wr_ = 0, wg_ = 0, wb_ = 0;
    bool narrow_ = false;
    TInPlaceBands bands_;
};

// One Maximum or Minimum pass over the rectangle of a picture in memory.
void PassInPlace(TLRBitmap& b, TRect rect, bool maximum, int r)
{
    if (Step(b) == 4) {
        if (maximum) TSmallMorph<4, true>(b, rect, r).Run();
        else TSmallMorph<4, false>(b, rect, r).Run();
    } else {
        if (maximum) TSmallMorph<3, true>(b, rect, r).Run();
        else TSmallMorph<3, false>(b, rect, r).Run();
    }
}

}  // namespace

bool ApplyMorphology(TLRBitmap& bitmap, TRect rect, TLRMorphFilter filter, int radius, const TLREffectRowDone& afterRow)
{
    if (!IsRGB(bitmap) || filter > lrmClosing) return false;
    rect = Clip(rect, bitmap);
    if (rect.IsEmpty() || uint64_t(rect.Width()) * uint64_t(rect.Height()) > kIndexMask) return false;
    const int r = Clamp(radius, 1, 64);
    if (r <= kSmallRadius && RowsStayValid(bitmap)) {
        const bool first = filter == lrmMaximum || filter == lrmClosing;
        PassInPlace(bitmap, rect, first, r);
        if (filter == lrmOpening || filter == lrmClosing) PassInPlace(bitmap, rect, !first, r);
        if (afterRow)
            for (int y = rect.top; y < rect.bottom; ++y) afterRow(y);
        return true;
    }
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
