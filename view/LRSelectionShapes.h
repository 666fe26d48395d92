// Window-free geometry of the selection interactions: the outline polygons of the
// generated shapes (rectangle, rounded rectangle, ellipse, the library's shape list), the
// box arithmetic of the rectangle algorithm, and the angle rule that snaps a point to the
// horizontal, the vertical or the diagonal through a reference point.
#pragma once

#include <vector>

#include "core/LRTypes.h"
#include "view/LRViewMouseTypes.h"

namespace lr {

// The four corners (x1, y1), (x2, y1), (x2, y2), (x1, y2).
std::vector<TDPoint> LRRectanglePoints(int x1, int y1, int x2, int y2);
// Quarter ellipses of the radius at the corners (at most half of each side, at most 2000
// points per corner), clockwise from the top-left corner.
std::vector<TDPoint> LRRoundRectPoints(int x1, int y1, int x2, int y2, int radius);
// n = max(50, trunc(min(rx, ry) x 2 pi)) points round (cx, cy), each rounded and clamped to
// 0..width and 0..height.
std::vector<TDPoint> LREllipsePoints(double cx, double cy, double rx, double ry, int width, int height);
// Number of points LREllipsePoints makes.
int LREllipsePointCount(double rx, double ry);
// The outline polygon of a library shape fitted into the box (at most 1000 points).
std::vector<TDPoint> LRShapePoints(TLRShape shape, int x1, int y1, int x2, int y2);

// Steps 4 to 6 of the rectangle algorithm on bitmap corners: square (ratio -1) or a
// fixed ratio, keep-inside shift, ordering and clamping to the picture.
struct TLRRectBoxInput {
    int X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
    bool Square = false;
    double AspectRatio = -1;   // SelectionAspectRatio
    bool KeepInside = false;
    int Width = 0, Height = 0;
};
TRect LRRectangleBox(const TLRRectBoxInput& in);

// The angle rule: (x, y) moved onto the horizontal, vertical or diagonal through (a, b).
TPoint LRAngleRule(int a, int b, int x, int y);

// The double-arrow cursor of a grip.
int LRGripCursor(TLRGrip g);

}  // namespace lr
