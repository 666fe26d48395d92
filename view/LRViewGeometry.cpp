#include "view/LRViewGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "core/LRTypes.h"

namespace lr {

namespace {

using i128 = __int128;

// floor(a / b) for b > 0 and any sign of a.
i128 FloorDiv(i128 a, i128 b)
{
    i128 q = a / b;
    if ((a % b != 0) && (a < 0)) --q;
    return q;
}

int SaturateInt(i128 v)
{
    if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return int(v);
}

// out[k] = floor((a0 + k * step) / div) + bias, clamped to maxValue, for k = 0..count-1,
// by exact incremental stepping (quotient and remainder), no division per entry.
void FloorSequence(int64_t a0, int64_t step, int64_t div, int64_t bias, int64_t maxValue,
                   std::vector<int32_t>& out, size_t count)
{
    out.resize(count);
    int64_t q = a0 / div, r = a0 % div;
    const int64_t sq = step / div, sr = step % div;
    for (size_t k = 0; k < count; ++k) {
        out[k] = int32_t(std::min(q + bias, maxValue));
        q += sq;
        r += sr;
        if (r >= div) { r -= div; ++q; }
    }
}

}  // namespace

TLRZoomRatio TLRZoomRatio::FromPercent(double zoom)
{
    // A millionth of a percent is far below anything visible; the ratio then has exact
    // integer products for every zoom typed or stepped to.
    constexpr int64_t kDen = 100'000'000;  // 100 % * 1e6
    double z = std::isfinite(zoom) ? zoom : 100.0;
    z = std::clamp(z, kLRMinZoom, 1e12);
    int64_t num = std::max<int64_t>(1, Round64(z * 1e6));
    int64_t g = std::gcd(num, kDen);
    return TLRZoomRatio{num / g, kDen / g};
}

int64_t TLRZoomRatio::BitmapOf(int64_t i) const
{
    return int64_t(FloorDiv(i128(i) * Q, P));
}

int64_t TLRZoomRatio::ZoomedOf(int64_t j) const
{
    // ceil(v / Q) = floor((v + Q - 1) / Q)
    if (Magnifies()) return int64_t(FloorDiv(i128(j) * P + Q - 1, Q));
    return int64_t(FloorDiv(i128(j + 1) * P + Q - 1, Q)) - 1;
}

int64_t TLRZoomRatio::FloorScale(int64_t n) const
{
    return int64_t(FloorDiv(i128(n) * P, Q));
}

int64_t TLRZoomRatio::RoundScale(int64_t n) const
{
    i128 v = i128(n) * P;
    i128 q = FloorDiv(v, Q);
    i128 r2 = (v - q * Q) * 2;
    if (r2 > Q || (r2 == Q && (q & 1) != 0)) ++q;
    return int64_t(q);
}

double LRMaxZoomFor(int64_t n)
{
    return double(kLRMaxZoomedSize) * 100.0 / double(std::max<int64_t>(1, n));
}

void TLRAxisGeometry::Layout()
{
    Ratio = TLRZoomRatio::FromPercent(Zoom);
    const int n = std::max(0, BitmapSize);
    const int area = std::max(0, AreaSize);
    Zoomed = int(std::clamp<int64_t>(Ratio.RoundScale(n), 0, kLRMaxZoomedSize));
    Drawn = std::min(Zoomed, area);

    Offset = 0;
    if (Drawn < area) {
        if (Centering == 1) Offset = (area - Drawn) / 2;
        else if (Centering == 2) Offset = std::min(area - Zoomed, area - RulerAfter);
    }
    Offset += RulerBefore;

    if (n == 0 || Zoomed == 0) {
        FirstVisible = SnappedView = VisibleBitmap = VisibleScreen = 0;
        return;
    }
    FirstVisible = int(std::clamp<int64_t>(Ratio.BitmapOf(std::max(0, View)), 0, n - 1));
    SnappedView = SaturateInt(Ratio.ZoomedOf(FirstVisible));
    // The picture ends at zoomed column Zoomed - 1; scroll room past it shows background.
    VisibleScreen = std::max(0, std::min(Drawn, Zoomed - SnappedView));
    if (VisibleScreen == 0) {
        VisibleBitmap = 0;
        return;
    }
    int64_t last = std::clamp<int64_t>(Ratio.BitmapOf(int64_t(SnappedView) + VisibleScreen - 1),
                                       FirstVisible, n - 1);
    VisibleBitmap = int(last - FirstVisible + 1);
}

bool TLRAxisGeometry::BuildMaps()
{
    const int n = BitmapSize;
    if (n <= 0 || Zoomed <= 0) {
        BitmapOfZoomed.clear();
        ZoomedOfBitmap.clear();
        mapBitmapSize_ = -1;
        return false;
    }
    if (MapsValid() && mapRatio_ == Ratio && mapBitmapSize_ == n && mapZoomed_ == Zoomed)
        return false;
    const int64_t P = Ratio.P, Q = Ratio.Q;
    // Bitmap column of zoomed column i: floor(i * Q / P), clamped to the last column.
    FloorSequence(0, Q, P, 0, n - 1, BitmapOfZoomed, size_t(Zoomed) + 2);
    // Zoomed column of bitmap column j (see TLRZoomRatio::ZoomedOf), as a floor sequence.
    const int64_t big = std::numeric_limits<int32_t>::max();
    if (Ratio.Magnifies())
        FloorSequence(Q - 1, P, Q, 0, big, ZoomedOfBitmap, size_t(n) + 2);
    else
        FloorSequence(P + Q - 1, P, Q, -1, big, ZoomedOfBitmap, size_t(n) + 2);
    mapRatio_ = Ratio;
    mapBitmapSize_ = n;
    mapZoomed_ = Zoomed;
    return true;
}

int TLRAxisGeometry::ScreenToBitmapFormula(int x) const
{
    const int64_t z = int64_t(SnappedView) + (int64_t(x) - Offset);
    const int64_t b = Ratio.BitmapOf(z);
    // Inside the picture the maps clamp to the last column; keep the formula in step.
    if (z >= 0 && z < Zoomed && BitmapSize > 0) return int(std::min<int64_t>(b, BitmapSize - 1));
    return SaturateInt(b);
}

int TLRAxisGeometry::BitmapToScreenFormula(int x) const
{
    return SaturateInt(i128(Ratio.ZoomedOf(x)) - SnappedView + Offset);
}

int64_t TLRAxisGeometry::ScaledFloor(bool extraPixel) const
{
    return Ratio.FloorScale(int64_t(std::max(0, BitmapSize)) + (extraPixel ? 1 : 0));
}

int TLRAxisGeometry::MaxView(bool extraPixel) const
{
    int64_t m = ScaledFloor(extraPixel) - std::max(0, AreaSize);
    if (m <= 0) return 0;
    if (Ratio.BitmapOf(m) == 0) return 0;
    return int(std::min<int64_t>(m, std::numeric_limits<int>::max()));
}

}  // namespace lr
