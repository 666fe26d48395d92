/*
 * Computes where a dragged point or object edge lands: three rules snap a free mouse point, and
 * two functions shift a record's edges or angle points in place. Nothing is stored between calls;
 * a locked resize takes its proportions from DragStartRect, so that must be set beforehand. Sums
 * are made in 64 bits or in double, and most are then saturated to int.
 */
#include "vector/LRVectConstraints.h"

#include <algorithm>
#include <cstdlib>

#include "vector/LRVectHitTest.h"

namespace lr {

namespace {
int Sat(int64_t v) { return int(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }
}  // namespace

TPoint SquareRule(TPoint s, TPoint m)
{
    const int64_t e = std::max(std::llabs(int64_t(m.x) - s.x), std::llabs(int64_t(m.y) - s.y));
    // An axis without displacement counts as positive: s (0,0) and m (-50,0) give (-50,50).
    return TPoint{Sat(m.x >= s.x ? s.x + e : s.x - e), Sat(m.y >= s.y ? s.y + e : s.y - e)};
}

TPoint AngleRule(TPoint a, TPoint p)
{
    const int64_t ax = int64_t(a.x) - p.x, ay = int64_t(a.y) - p.y;   // A - P
    const int64_t e = std::llabs(ax), f = std::llabs(ay);
    int64_t x = p.x, y = p.y;
    // The two displacements are compared with each other: (100,60) from the anchor differs by 40
    // and becomes (100,0), while (100,80) differs by 20 and becomes (100,100).
    if (e + 30 < f) {
        x = a.x;   // vertical
    } else if (f < e - 30) {
        y = a.y;   // horizontal
    } else {
        const int64_t d = std::llabs(e - f);
        if (ax < 0 && ay < 0) {          // right-below the anchor
            if (e >= f) y += d; else x += d;
        } else if (ax > 0 && ay > 0) {   // left-above
            if (e >= f) x += d; else y += d;
        } else if (ax > 0) {             // left-below
            if (e >= f) y += d; else x -= d;
        } else if (ay > 0) {             // right-above
            if (e >= f) y -= d; else x += d;
        }
    }
    return TPoint{Sat(x), Sat(y)};
}

TPoint PictureAspectRule(TPoint s, TPoint m, int w, int h)
{
    if (w <= 0 || h <= 0) return m;
    // m.y is ignored: a 200x100 picture pressed at (10,10) with m.x = 110 gives y = 60.
    return TPoint{m.x, Trunc(double(h) / w * (double(m.x) - s.x) + s.y)};
}

void ResizeByGrip(TLRVObject& o, int grip, int dx, int dy, bool aspectLock)
{
    const int w0 = o.DragStartRect.right - o.DragStartRect.left;
    const int h0 = o.DragStartRect.bottom - o.DragStartRect.top;
    // Leaves before any edge moves, since the ratios below divide by both sizes.
    if (aspectLock && (w0 == 0 || h0 == 0)) return;
    switch (grip) {
    case lrgTopLeft: o.Left = Sat(int64_t(o.Left) + dx); o.Top = Sat(int64_t(o.Top) + dy); break;
    case lrgBottomRight: o.Right = Sat(int64_t(o.Right) + dx); o.Bottom = Sat(int64_t(o.Bottom) + dy); break;
    case lrgTopRight: o.Right = Sat(int64_t(o.Right) + dx); o.Top = Sat(int64_t(o.Top) + dy); break;
    case lrgBottomLeft: o.Left = Sat(int64_t(o.Left) + dx); o.Bottom = Sat(int64_t(o.Bottom) + dy); break;
    case lrgLeft: o.Left = Sat(int64_t(o.Left) + dx); break;
    case lrgRight: o.Right = Sat(int64_t(o.Right) + dx); break;
    case lrgTop: o.Top = Sat(int64_t(o.Top) + dy); break;
    case lrgBottom: o.Bottom = Sat(int64_t(o.Bottom) + dy); break;
    case lrgAngle0:
    case lrgAngle1:
    case lrgAngle2: {
        std::array<TPoint, 3> p = o.AnglePoints;
        TPoint& q = p[size_t(grip - lrgAngle0)];
        q = TPoint{Sat(int64_t(q.x) + dx), Sat(int64_t(q.y) + dy)};
        // The points go back through SetAnglePoints as a full set, and the aspect step is skipped.
        o.SetAnglePoints(p);
        return;
    }
    default: return;
    }
    if (!aspectLock) return;
    // Sizes stay signed, so an object dragged through itself keeps its proportions mirrored.
    // Starting at 200x100, a right grip pulled to width 300 sets Bottom to Top + 150; at corners
    // this overwrites the dy result.
    const double W = double(o.Right) - o.Left, H = double(o.Bottom) - o.Top;
    const double hw = double(h0) / w0, wh = double(w0) / h0;
    switch (grip) {
    case lrgTopLeft:
    case lrgTopRight: o.Top = Sat(Round(o.Bottom - W * hw)); break;
    case lrgBottomRight:
    case lrgBottomLeft:
    case lrgLeft:
    case lrgRight: o.Bottom = Sat(Round(o.Top + W * hw)); break;
    case lrgTop: o.Left = Sat(Round(o.Right - H * wh)); break;
    case lrgBottom: o.Right = Sat(Round(o.Left + H * wh)); break;
    default: break;
    }
}

void MoveObjectBy(TLRVObject& o, int dx, int dy)
{
    o.Left = Sat(int64_t(o.Left) + dx);
    o.Right = Sat(int64_t(o.Right) + dx);
    o.Top = Sat(int64_t(o.Top) + dy);
    o.Bottom = Sat(int64_t(o.Bottom) + dy);
    // Unset points keep their marker, which a shift would turn into an ordinary coordinate.
    if (o.Kind == lrokAngle)
        for (TPoint& p : o.AnglePoints)
            if (p.x != kLRAngleUnset) p = TPoint{Sat(int64_t(p.x) + dx), Sat(int64_t(p.y) + dy)};
}

}  // namespace lr
