// Antialiased fills by exact area coverage: the signed area of each edge is accumulated per
// pixel cell and summed along the row, so a pixel's coverage is the part of it inside the
// shape. Pieces given with the same orientation add up (overlaps are clamped to full), so a
// wide stroke can be given as one quad per segment and one wedge per join. Rows are worked
// out independently from the edges' end points: whatever the clip, a row comes out the same.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/LRTypes.h"

namespace lr {

class TLRCoverageRaster {
public:
    // Starts a shape over the device pixels of `area` (left..right-1 x top..bottom-1); edges
    // outside it count only for what they cover inside.
    void Begin(const TRect& area);
    // A closed polygon of x, y pairs; its orientation does not matter.
    void AddPolygon(const double* xy, int count);
    // Calls span(y, x, count, coverage) for each run of touched pixels of each row
    // (coverage 0..255 per pixel) and clears the cells.
    template <class Span>
    void Sweep(Span&& span);

private:
    void AddEdge(double x0, double y0, double x1, double y1, float dir);
    void AddPiece(int row, double xa, double xb, float d);
    TRect area_;
    int width_ = 0;                 // cells per row: the area's width and two spare
    std::vector<float> cells_;
    std::vector<uint8_t> row_;
    std::vector<int> rowMin_, rowMax_;  // touched cells per row
};

template <class Span>
void TLRCoverageRaster::Sweep(Span&& span)
{
    const int h = area_.bottom - area_.top;
    for (int r = 0; r < h; ++r) {
        if (rowMin_[size_t(r)] > rowMax_[size_t(r)]) continue;
        float* c = cells_.data() + size_t(r) * size_t(width_);
        const int x0 = rowMin_[size_t(r)], x1 = std::min(area_.right - area_.left, width_ - 1);
        float acc = 0;
        int run = -1;
        for (int x = x0; x < x1; ++x) {
            acc += c[x];
            c[x] = 0;
            // Past the last touched cell the sum stays where it is: a covered run ends at
            // the area's edge, an empty one ends the row.
            float a = acc < 0 ? -acc : acc;
            const int v = a >= 1 ? 255 : int(a * 255 + 0.5f);
            if (v != 0) {
                if (run < 0) run = x;
                row_[size_t(x)] = uint8_t(v);
            } else if (run >= 0) {
                span(area_.top + r, area_.left + run, x - run, row_.data() + run);
                run = -1;
            }
            if (x >= rowMax_[size_t(r)] && v == 0) break;
        }
        if (run >= 0) span(area_.top + r, area_.left + run, x1 - run, row_.data() + run);
        for (int x = std::max(x1, x0); x <= rowMax_[size_t(r)] && x < width_; ++x) c[x] = 0;
        rowMin_[size_t(r)] = width_;
        rowMax_[size_t(r)] = -1;
    }
}

}  // namespace lr
