#include "platform/LRCoverageRaster.h"

#include <algorithm>
#include <cmath>

namespace lr {

void TLRCoverageRaster::Begin(const TRect& area)
{
    area_ = area;
    const int w = std::max(area.right - area.left, 0), h = std::max(area.bottom - area.top, 0);
    width_ = w + 2;
    const size_t cells = size_t(width_) * size_t(h);
    if (cells_.size() < cells) cells_.assign(cells, 0.0f);  // swept cells are left cleared
    if (row_.size() < size_t(width_)) row_.resize(size_t(width_));
    rowMin_.assign(size_t(h), width_);
    rowMax_.assign(size_t(h), -1);
}

void TLRCoverageRaster::AddPolygon(const double* xy, int count)
{
    if (count < 3 || area_.bottom <= area_.top || area_.right <= area_.left) return;
    double twiceArea = 0;
    for (int i = 0; i < count; ++i) {
        const int j = (i + 1) % count;
        twiceArea += xy[2 * i] * xy[2 * j + 1] - xy[2 * j] * xy[2 * i + 1];
    }
    if (!std::isfinite(twiceArea) || twiceArea == 0) return;
    const float dir = twiceArea > 0 ? 1.0f : -1.0f;
    for (int i = 0; i < count; ++i) {
        const int j = (i + 1) % count;
        AddEdge(xy[2 * i] - area_.left, xy[2 * i + 1] - area_.top, xy[2 * j] - area_.left, xy[2 * j + 1] - area_.top, dir);
    }
}

// One edge in area coordinates, row by row. Each row's piece is worked out from the end
// points, not by steps (a band starting at that row gives the same), and cut where it leaves
// the area: outside on the left only its cover counts (it runs along the left edge), outside
// on the right nothing inside changes (it runs along the spare cell).
void TLRCoverageRaster::AddEdge(double x0, double y0, double x1, double y1, float dir)
{
    if (y0 == y1 || !std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(y0) || !std::isfinite(y1)) return;
    if (y0 > y1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
        dir = -dir;
    }
    const int h = area_.bottom - area_.top;
    const double top = std::max(y0, 0.0), bottom = std::min(y1, double(h));
    if (top >= bottom) return;
    const double dxdy = (x1 - x0) / (y1 - y0);
    const double right = double(width_ - 2);
    const int rFirst = int(std::floor(top)), rEnd = std::min(int(std::ceil(bottom)), h);
    for (int r = rFirst; r < rEnd; ++r) {
        const double ya = std::max(double(r), y0), yb = std::min(double(r + 1), y1);
        if (yb <= ya) continue;
        const double xa = x0 + (ya - y0) * dxdy, xb = x0 + (yb - y0) * dxdy;
        if (xa >= 0 && xb >= 0 && xa <= right && xb <= right) {
            AddPiece(r, xa, xb, float(yb - ya) * dir);
            continue;
        }
        // Cut at the area's left and right edges, in order along the piece.
        double cuts[4] = {0, 1, 1, 1};
        int n = 1;
        for (double edge : {0.0, right}) {
            const double t = (edge - xa) / (xb - xa);
            if (xb != xa && t > 0 && t < 1) cuts[n++] = t;
        }
        if (n == 3 && cuts[1] > cuts[2]) std::swap(cuts[1], cuts[2]);
        cuts[n] = 1;
        for (int k = 0; k < n; ++k) {
            const double pa = std::clamp(xa + (xb - xa) * cuts[k], 0.0, right);
            const double pb = std::clamp(xa + (xb - xa) * cuts[k + 1], 0.0, right);
            AddPiece(r, pa, pb, float((yb - ya) * (cuts[k + 1] - cuts[k])) * dir);
        }
    }
}

// A piece of an edge inside row r, from xa to xb (both inside 0..width), d its signed height:
// the area it leaves to its right in each cell, as differences that the sweep sums.
void TLRCoverageRaster::AddPiece(int r, double xa, double xb, float d)
{
    float* c = cells_.data() + size_t(r) * size_t(width_);
    const double lo = std::min(xa, xb), hi = std::max(xa, xb);
    const int i0 = int(lo), i1 = int(std::ceil(hi));
    int touchedMax;
    if (i1 <= i0 + 1) {
        // Within one cell: split by the mean x.
        const float m = float(0.5 * (xa + xb) - i0);
        c[i0] += d - d * m;
        c[i0 + 1] += d * m;
        touchedMax = i0 + 1;
    } else {
        const double s = 1.0 / (hi - lo);
        const double f0 = lo - i0;
        const double a0 = 0.5 * s * (1 - f0) * (1 - f0);
        const double f1 = hi - i1 + 1;
        const double am = 0.5 * s * f1 * f1;
        c[i0] += float(d * a0);
        if (i1 == i0 + 2) {
            c[i0 + 1] += float(d * (1 - a0 - am));
        } else {
            const double a1 = s * (1.5 - f0);
            c[i0 + 1] += float(d * (a1 - a0));
            for (int i = i0 + 2; i < i1 - 1; ++i) c[i] += float(d * s);
            const double a2 = a1 + (i1 - i0 - 3) * s;
            c[i1 - 1] += float(d * (1 - a2 - am));
        }
        c[i1] += float(d * am);
        touchedMax = i1;
    }
    rowMin_[size_t(r)] = std::min(rowMin_[size_t(r)], i0);
    rowMax_[size_t(r)] = std::max(rowMax_[size_t(r)], touchedMax);
}

}  // namespace lr
