/*
 * Computes selection outlines and boxes by plain arithmetic, keeping no state between calls. The
 * rounded rectangle and the library shapes order their corners first, so a drag may run in any
 * direction, and both use LRRectanglePoints for the plain rectangle. LRRectangleBox and
 * LRAngleRule make no outline: they constrain the box or the point being dragged.
 */
#include "view/LRSelectionShapes.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lr {

std::vector<TDPoint> LRRectanglePoints(int x1, int y1, int x2, int y2)
{
    return {TDPoint{double(x1), double(y1)}, TDPoint{double(x2), double(y1)}, TDPoint{double(x2), double(y2)},
            TDPoint{double(x1), double(y2)}};
}

std::vector<TDPoint> LRRoundRectPoints(int x1, int y1, int x2, int y2, int radius)
{
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    // Half a side is the limit so that neighbouring arcs cannot overlap: radius 10 on a 100 x 12
    // box gives rx 10, ry 6.
    const double rx = std::min<double>(radius, (x2 - x1) / 2.0);
    const double ry = std::min<double>(radius, (y2 - y1) / 2.0);
    if (rx <= 0 || ry <= 0) return LRRectanglePoints(x1, y1, x2, y2);
    // Points per quarter: about one per screen pixel of arc, at most 2000.
    const int n = std::clamp(int(std::ceil(std::max(rx, ry) * std::numbers::pi / 2)), 2, 2000);
    std::vector<TDPoint> pts;
    pts.reserve(size_t(4 * (n + 1)));
    // Corner centres clockwise from the top-left, each with the angle its arc starts at.
    const struct { double cx, cy, a0; } corners[4] = {
        {x1 + rx, y1 + ry, std::numbers::pi}, {x2 - rx, y1 + ry, 1.5 * std::numbers::pi},
        {x2 - rx, y2 - ry, 0}, {x1 + rx, y2 - ry, 0.5 * std::numbers::pi}};
    for (const auto& c : corners)
        for (int i = 0; i <= n; ++i) {
            // With y growing downwards a rising angle runs clockwise: the first arc goes from (x1,
            // y1 + ry) to (x1 + rx, y1). Both ends are stored, so the straight sides need no
            // points of their own.
            const double t = c.a0 + (std::numbers::pi / 2) * i / n;
            pts.push_back(TDPoint{c.cx + rx * std::cos(t), c.cy + ry * std::sin(t)});
        }
    return pts;
}

int LREllipsePointCount(double rx, double ry)
{
    // The smaller radius decides: rx 100 and ry 20 give trunc(125.66) = 125 points.
    const double m = std::min(rx, ry) * 2 * std::numbers::pi;
    // The count is bounded so that a huge radius cannot ask for an unbounded array.
    return std::clamp(Trunc(std::min(m, 1e6)), 50, 1000000);
}

std::vector<TDPoint> LREllipsePoints(double cx, double cy, double rx, double ry, int width, int height)
{
    const int n = LREllipsePointCount(rx, ry);
    std::vector<TDPoint> pts;
    pts.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        const double t = 2 * std::numbers::pi * i / n;
        pts.push_back(TDPoint{double(Clamp(Round(cx + rx * std::cos(t)), 0, std::max(width, 0))),
                              double(Clamp(Round(cy + ry * std::sin(t)), 0, std::max(height, 0)))});
    }
    return pts;
}

std::vector<TDPoint> LRShapePoints(TLRShape shape, int x1, int y1, int x2, int y2)
{
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    const double w = x2 - x1, h = y2 - y1, cx = x1 + w / 2, cy = y1 + h / 2;
    // Unit outlines in 0..1, scaled into the box.
    std::vector<TDPoint> unit;
    switch (shape) {
    case lrsRectangle: return LRRectanglePoints(x1, y1, x2, y2);
    case lrsEllipse: {
        const int n = std::clamp(Trunc(std::max(w, h) * std::numbers::pi), 16, 1000);
        std::vector<TDPoint> pts;
        for (int i = 0; i < n; ++i) {
            const double t = 2 * std::numbers::pi * i / n;
            pts.push_back(TDPoint{cx + w / 2 * std::cos(t), cy + h / 2 * std::sin(t)});
        }
        return pts;
    }
    case lrsTriangle: unit = {{0.5, 0}, {1, 1}, {0, 1}}; break;
    case lrsDiamond: unit = {{0.5, 0}, {1, 0.5}, {0.5, 1}, {0, 0.5}}; break;
    case lrsHexagon: unit = {{0.25, 0}, {0.75, 0}, {1, 0.5}, {0.75, 1}, {0.25, 1}, {0, 0.5}}; break;
    case lrsStar5:
        // Tips at even i alternate with notches at odd i every 36 degrees, starting at the top,
        // (0.5, 0).
        for (int i = 0; i < 10; ++i) {
            const double r = i % 2 ? 0.19 : 0.5;
            const double t = -std::numbers::pi / 2 + std::numbers::pi * i / 5;
            unit.push_back(TDPoint{0.5 + r * std::cos(t), 0.5 + r * std::sin(t)});
        }
        break;
    case lrsArrowRight:
        unit = {{0, 0.3}, {0.6, 0.3}, {0.6, 0}, {1, 0.5}, {0.6, 1}, {0.6, 0.7}, {0, 0.7}};
        break;
    }
    std::vector<TDPoint> pts;
    pts.reserve(unit.size());
    for (const TDPoint& u : unit) pts.push_back(TDPoint{x1 + u.X * w, y1 + u.Y * h});
    return pts;
}

TRect LRRectangleBox(const TLRRectBoxInput& in)
{
    int x1 = in.X1, y1 = in.Y1, x2 = in.X2, y2 = in.Y2;
    const int w = std::max(in.Width, 0), h = std::max(in.Height, 0);
    // A positive ratio applies whatever Square says. In the square case a drag from (10, 50) to
    // (4, 60) gets y2 = 44, so it turns upwards.
    if (in.Square && in.AspectRatio == -1) {
        y2 = y1 + (x2 - x1);   // the height follows the horizontal direction of the drag
    } else if (in.AspectRatio > 0) {
        const double r = in.AspectRatio;
        y2 = Round((x2 - x1) / r) + y1;
        // x2 is pulled back to where the ratio line meets the last row: h = 100, r = 2, start (10,
        // 80) and x2 = 90 give y2 = 120, then x2 = 48.
        if (y2 >= h) x2 = Round(r * (h - 1 - y1 + x1 / r));
        if (y2 < 0) x2 = Round(r * (x1 / r - y1));
    }
    if (in.KeepInside) {
        // Shifts the box instead of cutting it: with w = 100, x from 90 to 110 becomes 79 to 99.
        if (x1 < 0) { x2 -= x1; x1 = 0; }
        if (y1 < 0) { y2 -= y1; y1 = 0; }
        if (x2 >= w) { x1 -= x2 - (w - 1); x2 = w - 1; }
        if (y2 >= h) { y1 -= y2 - (h - 1); y2 = h - 1; }
    }
    // Ordered only now, because the steps above need (x1, y1) as the fixed corner and the
    // direction of the drag.
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    x1 = Clamp(x1, 0, std::max(w - 1, 0));
    y1 = Clamp(y1, 0, std::max(h - 1, 0));
    x2 = Clamp(x2, 0, w);
    y2 = Clamp(y2, 0, h);
    return TRect{x1, y1, x2, y2};
}

TPoint LRAngleRule(int a, int b, int x, int y)
{
    const int dx = a - x, dy = b - y;
    const int e = std::abs(dx), f = std::abs(dy), k = std::abs(e - f);
    if (f > e + 30) return TPoint{a, y};
    if (f < e - 30) return TPoint{x, b};
    // The shorter distance is stretched to the longer, except above and left of (a, b), where the
    // longer is cut: round (100, 100), (150, 140) becomes (150, 150), but (50, 60) becomes (60,
    // 60).
    if (dx < 0 && dy < 0) {
        if (e >= f) y += k; else x += k;
    } else if (dx > 0 && dy > 0) {
        if (e >= f) x += k; else y += k;
    } else if (dx > 0) {
        if (e >= f) y += k; else x -= k;
    } else if (dy > 0) {
        if (e >= f) y -= k; else x += k;
    }
    return TPoint{x, y};
}

int LRGripCursor(TLRGrip g)
{
    switch (g) {
    case lrTopRight: case lrBottomLeft: return crLRSizeNESW;
    case lrLeftSide: case lrRightSide: return crLRSizeWE;
    case lrTopSide: case lrBottomSide: return crLRSizeNS;
    case lrTopLeft: case lrBottomRight: return crLRSizeNWSE;
    default: return crLRDefault;
    }
}

}  // namespace lr
