/*
 * Turns the alpha channel of a rendered object into a soft shadow behind that object.
 * ApplySoftShadow saves the old alpha, blurs and moves the live alpha in place, then merges the
 * two pixel by pixel: the saved alpha tells where the object is, the moved one how strong the
 * shadow is. The blur is either one box pass or a Gaussian run along rows and then columns with
 * the same integer kernel. The save must come before the blur, because both work on the same
 * channel.
 */
#include "vector/LRSoftShadow.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/LRBitmap.h"

namespace lr {

// Samples the bell curve at 201 points and scales it so that the weights add up to about 65536,
// which stands for 1. Sigma must not be 0, as it is a divisor.
TLRGaussKernel MakeGaussKernel(double sigma)
{
    TLRGaussKernel k;
    k.Weights.assign(201, 0);
    double g[201];
    double sum = 0;
    for (int i = -100; i <= 100; ++i) {
        const double t = i / sigma;
        g[i + 100] = std::exp(-(t * t) / 2);
        sum += g[i + 100];
    }
    for (int i = 0; i < 201; ++i) k.Weights[size_t(i)] = int32_t(Round(g[i] * 65536.0 / sum));
    int half = 1;
    // Searches inwards for the outermost weight that did not round to 0, so the convolution skips
    // the empty tails. With sigma 1 the weight at distance 4 is 9 and at 5 it is 0, which gives a
    // half-width of 4.
    for (int i = 100; i >= 1; --i)
        if (k.Weights[size_t(100 + i)] != 0 || k.Weights[size_t(100 - i)] != 0) { half = i; break; }
    k.HalfWidth = half;
    return k;
}

namespace {

// Convolves n samples spaced `step` bytes apart in place; samples beyond either end take
// the first or last sample's value.
void ConvolveSegment(uint8_t* p, int n, int64_t step, const TLRGaussKernel& k, std::vector<uint8_t>& tmp)
{
    if (n <= 0) return;
    tmp.resize(size_t(n));
    // The samples are copied first; reading from p would mix already blurred values into later
    // sums.
    for (int i = 0; i < n; ++i) tmp[size_t(i)] = p[i * step];
    const int h = k.HalfWidth;
    // Points at the centre weight, so w[j] is valid for negative j down to -100.
    const int32_t* w = k.Weights.data() + 100;
    for (int i = 0; i < n; ++i) {
        int64_t s = 0;
        for (int j = -h; j <= h; ++j) {
            const int idx = std::clamp(i + j, 0, n - 1);
            s += int64_t(w[j]) * tmp[size_t(idx)];
        }
        // Adding 32768, half a unit, rounds to nearest. The clamp is needed since rounded weights
        // can add up to slightly more than 65536.
        const int64_t v = (s + 32768) >> 16;
        p[i * step] = uint8_t(std::clamp<int64_t>(v, 0, 255));
    }
}

void BoxBlur3(TLRBitmap& a, int x1, int y1, int x2, int y2)
{
    const int w = a.Width(), h = a.Height();
    // Every sum reads the values from before the pass: keep a copy of the rows involved.
    const int r0 = std::max(y1 - 1, 0), r1 = std::min(y2, h - 1);
    const int c0 = std::max(x1 - 1, 0), c1 = std::min(x2, w - 1);
    const int cw = c1 - c0 + 1;
    std::vector<uint8_t> src(size_t(r1 - r0 + 1) * size_t(cw));
    for (int y = r0; y <= r1; ++y) std::memcpy(&src[size_t(y - r0) * cw], a.Scanline(y) + c0, size_t(cw));
    auto at = [&](int x, int y) {
        // Outside the bitmap the edge pixel is repeated, and the clamped position still lies
        // within the copied rows and columns.
        x = std::clamp(x, 0, w - 1);
        y = std::clamp(y, 0, h - 1);
        return int(src[size_t(y - r0) * cw + size_t(x - c0)]);
    };
    for (int y = y1; y < y2; ++y) {
        uint8_t* row = a.Scanline(y);
        for (int x = x1; x < x2; ++x) {
            int s = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) s += at(x + dx, y + dy);
            // The division truncates: a lone 255 among eight zeros gives 28.
            row[x] = uint8_t(s / 9);
        }
    }
}

// Moves the rectangle, corners included, and leaves zeros behind. The whole block is lifted out
// and cleared before anything is written, so source and target may overlap. The source must lie
// inside the bitmap; target pixels outside it are dropped.
void MoveBlock(TLRBitmap& a, int x1, int y1, int x2, int y2, int dx, int dy)
{
    const int bw = x2 - x1 + 1, bh = y2 - y1 + 1;
    std::vector<uint8_t> block(size_t(bw) * size_t(bh));
    for (int y = 0; y < bh; ++y) {
        uint8_t* row = a.Scanline(y1 + y) + x1;
        std::memcpy(&block[size_t(y) * bw], row, size_t(bw));
        std::memset(row, 0, size_t(bw));
    }
    const int w = a.Width(), h = a.Height();
    for (int y = 0; y < bh; ++y) {
        const int ty = y1 + dy + y;
        if (ty < 0 || ty >= h) continue;
        uint8_t* row = a.Scanline(ty);
        for (int x = 0; x < bw; ++x) {
            const int tx = x1 + dx + x;
            if (tx >= 0 && tx < w) row[tx] = block[size_t(y) * bw + size_t(x)];
        }
    }
}

}  // namespace

int ApplySoftShadow(TLRBitmap& work, int x1, int y1, int x2, int y2, double radius, int offsetX,
                    int offsetY, TRGB color, int intensity)
{
    TLRBitmap* alpha = work.AlphaChannelIfAny();
    if (!alpha || work.PixelFormat() != lr24RGB || alpha->PixelFormat() != lr8g || work.IsEmpty() ||
        alpha->Width() != work.Width() || alpha->Height() != work.Height())
        return 0;
    const int w = work.Width(), h = work.Height();
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);

    const double rr = radius == 0 ? 2 : radius;
    const int64_t maxOff = std::max(std::llabs(int64_t(offsetX)), std::llabs(int64_t(offsetY)));
    // A margin beyond the bitmap's size reaches nothing more: keep it in range.
    const int64_t span = int64_t(w) + h;
    // Radius 3 with offsets 4 and -2 gives 2 * 4 + 15 = 23, and hm = 11. The blurred block, grown
    // by 11 and moved by 4, then stays inside the area grown by 23 that is merged below.
    const int m = int(std::clamp<int64_t>(2 * maxOff + Trunc(5 * rr), 1, std::max<int64_t>(span, 1)));
    const int hm = m / 2;

    // A0: the alpha from before the shadow, over R2 (the only area read from it).
    const int ax1 = std::clamp(x1 - m, 0, w - 1), ay1 = std::clamp(y1 - m, 0, h - 1);
    const int ax2 = std::clamp(x2 + m, 0, w - 1), ay2 = std::clamp(y2 + m, 0, h - 1);
    const int aw = ax2 - ax1 + 1;
    std::vector<uint8_t> a0(size_t(aw) * size_t(ay2 - ay1 + 1));
    for (int y = ay1; y <= ay2; ++y) std::memcpy(&a0[size_t(y - ay1) * aw], alpha->Scanline(y) + ax1, size_t(aw));
    alpha->SetFull(false);

    const int bx1 = std::clamp(x1 - hm, 0, w - 1), by1 = std::clamp(y1 - hm, 0, h - 1);
    const int bx2 = std::clamp(x2 + hm, 0, w - 1), by2 = std::clamp(y2 + hm, 0, h - 1);

    if (radius == 0) {
        BoxBlur3(*alpha, bx1, by1, bx2, by2);
    } else if (radius >= 1) {
        const TLRGaussKernel k = MakeGaussKernel(radius);
        std::vector<uint8_t> tmp;
        for (int y = by1; y <= by2; ++y) ConvolveSegment(alpha->Scanline(y) + bx1, bx2 - bx1 + 1, 1, k, tmp);
        const int64_t stride = h > 1 ? int64_t(alpha->Scanline(1) - alpha->Scanline(0)) : 0;
        // A column can be walked with a fixed step when the rows are evenly spaced in memory;
        // otherwise it is gathered into a buffer and written back.
        const bool block = h <= 1 || (alpha->Scanline(h - 1) - alpha->Scanline(0)) == stride * (h - 1);
        for (int x = bx1; x <= bx2; ++x) {
            if (block) {
                ConvolveSegment(alpha->Scanline(by1) + x, by2 - by1 + 1, stride, k, tmp);
            } else {
                std::vector<uint8_t> col(size_t(by2 - by1 + 1));
                for (int y = by1; y <= by2; ++y) col[size_t(y - by1)] = alpha->Scanline(y)[x];
                ConvolveSegment(col.data(), int(col.size()), 1, k, tmp);
                for (int y = by1; y <= by2; ++y) alpha->Scanline(y)[x] = col[size_t(y - by1)];
            }
        }
    }
    if (offsetX != 0 || offsetY != 0) MoveBlock(*alpha, bx1, by1, bx2, by2, offsetX, offsetY);

    // Divisor for shadow on empty ground: 1 at intensity 100, 2 at 50, 3 at 0. At intensity 50 a
    // blurred alpha of 200 becomes 100.
    const double q = 3 - 2 * std::clamp(intensity, 0, 100) / 100.0;
    for (int y = ay1; y <= ay2; ++y) {
        uint8_t* arow = alpha->Scanline(y);
        TRGB* prow = reinterpret_cast<TRGB*>(work.Scanline(y));
        const uint8_t* orow = &a0[size_t(y - ay1) * aw];
        for (int x = ax1; x <= ax2; ++x) {
            const int o = orow[x - ax1];
            const int a = arow[x];
            TRGB& p = prow[x];
            if (o == 0 && a != 0) {
                p = color;
                // The colour is stored unmixed; the strength of the shadow lies in the alpha
                // alone.
                if (q != 1) arow[x] = uint8_t(Trunc(a / q));
            } else if (o == 0 || o == 255) {
                // Blurring changed the alpha here, so the saved value is put back and the object
                // keeps its colour.
                arow[x] = uint8_t(o);
            } else {
                // A partly transparent pixel is laid over the shadow. With o = 128 and a = 100, a
                // channel of 200 over a black shadow becomes 160 and the alpha 177.
                const double u = o / 255.0, wv = a / 255.0;
                auto mix = [&](uint8_t pc, uint8_t cc) {
                    const int s = Trunc(wv * cc + (1 - wv) * pc);
                    return uint8_t(std::clamp(Trunc(u * pc + (1 - u) * s), 0, 255));
                };
                p.r = mix(p.r, color.r);
                p.g = mix(p.g, color.g);
                p.b = mix(p.b, color.b);
                arow[x] = uint8_t(std::clamp(Trunc((u + (1 - u) * wv) * 255), 0, 255));
            }
        }
    }
    return m;
}

}  // namespace lr
