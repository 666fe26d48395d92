/*
 * Answers which object lies under a point and which grip of a selected object it touches. Both
 * searches rest on one per-object distance, which dispatches on the object's kind to
 * point-to-shape geometry for segments, rectangles, ellipses and polylines. The nearest-object
 * search walks the drawing order from its end and uses the store's per-handle bounds to skip
 * objects before measuring them exactly. The grip search maps object corners to destination
 * coordinates and falls back on the same distance for the body of an object. Nothing here changes
 * the store, and distances are in bitmap pixels while grips are compared in destination pixels.
 */
#include "vector/LRVectHitTest.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "core/LRBitmap.h"
#include "vector/LRVectDraw.h"
#include "vector/LRVectStore.h"

namespace lr {

namespace {

// Largest difference on one axis, in bitmap pixels, that PointSegmentDistance still measures;
// beyond it the segment counts as kLRHitFar.
constexpr double kGuardSpan = 45000;

double Hypot(double x, double y) { return std::sqrt(x * x + y * y); }

// The root of the ellipse distance equation by bisection (robust for points near an axis).
double EllipseRoot(double r0, double z0, double z1, double g)
{
    // The function whose root is sought falls as s grows. At s0 its second term is exactly 1, so
    // it is not negative there, and at s1 it is not positive. This needs z1 > 0, which also keeps
    // s + 1 above zero in the divisions. The incoming g only tells by its sign whether the point
    // is inside the ellipse (root below 0) or outside, and is then reused as scratch.
    const double n0 = r0 * z0;
    double s0 = z1 - 1;
    double s1 = g < 0 ? 0 : Hypot(n0, z1) - 1;
    double s = 0;
    for (int i = 0; i < 200; ++i) {
        s = (s0 + s1) / 2;
        // The midpoint equals an end once no double is left between the two, so the loop normally
        // stops here well before its 200 rounds.
        if (s == s0 || s == s1) break;
        const double a = n0 / (s + r0), b = z1 / (s + 1);
        g = a * a + b * b - 1;
        if (g > 0) s0 = s;
        else if (g < 0) s1 = s;
        else break;
    }
    return s;
}

// Distance from (y0, y1), both >= 0, to the ellipse with semi-axes e0 >= e1 > 0.
double EllipseOutlineDistance(double e0, double e1, double y0, double y1)
{
    // The general case needs both coordinates above zero; points on an axis are solved directly
    // below, because the root search divides the problem by terms that vanish there.
    if (y1 > 0) {
        if (y0 > 0) {
            const double z0 = y0 / e0, z1 = y1 / e1;
            const double g = z0 * z0 + z1 * z1 - 1;
            if (g == 0) return 0;
            const double r0 = (e0 / e1) * (e0 / e1);
            const double s = EllipseRoot(r0, z0, z1, g);
            // The root s turns into the nearest outline point (x0, x1), each coordinate being the
            // query point's scaled by its own axis.
            const double x0 = r0 * y0 / (s + r0), x1 = y1 / (s + 1);
            return Hypot(x0 - y0, x1 - y1);
        }
        // On the minor axis the nearest outline point is that axis's own end, inside or outside,
        // because e1 is the shorter semi-axis.
        return std::fabs(y1 - e1);
    }
    // On the major axis the nearest point leaves the axis when the query is close enough to the
    // centre. With e0 = 5, e1 = 3, y0 = 2: numer 10 < denom 16, t = 0.625, the nearest point is
    // (3.125, 2.34) and the distance about 2.6, less than the 3 to the axis end. For a circle
    // denom is 0, so the branch is skipped and the radius difference is used.
    const double numer = e0 * y0, denom = e0 * e0 - e1 * e1;
    if (numer < denom) {
        const double t = numer / denom;
        const double x0 = e0 * t, x1 = e1 * std::sqrt(std::max(0.0, 1 - t * t));
        return Hypot(x0 - y0, x1);
    }
    return std::fabs(y0 - e0);
}

// Turns a distance to the centre line into one to the painted edge: 3 with a pen of 4 gives 1, and
// 1.5 gives 0 rather than a negative value, which callers read as "not hittable". Pens of width 1
// or less take nothing off.
double LessPen(double d, int penWidth)
{
    if (penWidth > 1) d -= penWidth / 2.0;
    return std::max(d, 0.0);
}

// A shape with a clear brush is hit on its outline alone unless the options ask for its inside as
// well.
bool Filled(const TLRVObject& o, const TLRVHitOptions& opt) { return o.BrushStyle != bsClear || opt.HitInsideShapes; }

TDPoint D(TPoint p) { return TDPoint{double(p.x), double(p.y)}; }

// A fully transparent picture pixel under a point inside the picture's rectangle.
bool OverTransparentPixel(const TLRBitmap& pic, const TLRVObject& o, TDPoint p)
{
    // Without an alpha channel the picture counts as opaque everywhere.
    const TLRBitmap* a = pic.AlphaChannelIfAny();
    if (!a || a->Width() <= 0 || a->Height() <= 0) return false;
    const double l = std::min(o.Left, o.Right), t = std::min(o.Top, o.Bottom);
    // A side of zero length is widened to 1 so that the divisions below are defined.
    const double w = std::max(1, std::abs(o.Right - o.Left)), h = std::max(1, std::abs(o.Bottom - o.Top));
    // Scales the offset in the object to a picture column. The clamp matters at the far edge,
    // which the rectangle test includes: an object from 10 to 110 with a 50-pixel picture gives 50
    // at X = 110, brought back to column 49.
    const int px = std::clamp(int(std::floor((p.X - l) * a->Width() / w)), 0, a->Width() - 1);
    const int py = std::clamp(int(std::floor((p.Y - t) * a->Height() / h)), 0, a->Height() - 1);
    return a->Pixels_ie8(px, py) == 0;
}


// The vertices mapped into bitmap pixels as the store maps them, without a copy.
struct TPolylineMap {
    // Held by reference, so the object must outlive the map and keep its points unchanged
    // meanwhile.
    const TLRVObject& o;
    double sx, sy;
    explicit TPolylineMap(const TLRVObject& obj) : o(obj)
    {
        // Stretches the vertices' own range over Left..Right and Top..Bottom: range 0..200 on
        // 10..110 gives a scale of 0.5, so vertex 50 lands at 35. A flipped object gets a negative
        // scale and is mirrored. A range of zero uses scale 1, which avoids the division and puts
        // the vertices at Left or Top. The differences are taken in 64 bits because they can
        // exceed int.
        const int64_t rx = int64_t(o.PolylineMaxX) - o.PolylineMinX, ry = int64_t(o.PolylineMaxY) - o.PolylineMinY;
        sx = rx != 0 ? double(int64_t(o.Right) - o.Left) / double(rx) : 1.0;
        sy = ry != 0 ? double(int64_t(o.Bottom) - o.Top) / double(ry) : 1.0;
    }
    TDPoint operator[](size_t i) const
    {
        const TPoint& v = o.PolylinePoints[i];
        return TDPoint{double(Round(o.Left + double(int64_t(v.x) - o.PolylineMinX) * sx)),
                       double(Round(o.Top + double(int64_t(v.y) - o.PolylineMinY) * sy))};
    }
};

double PolylineDistance(const TLRVObject& o, TDPoint p, bool filled)
{
    const size_t n = o.PolylinePoints.size();
    if (n == 0) return kLRHitFar;
    const TPolylineMap v(o);
    // A closed outline needs three vertices; with fewer it is measured as an open line and has no
    // inside.
    const bool closed = o.PolylineClosed && n >= 3;
    double d = kLRHitStart;
    bool inside = false;
    // Starting from the last vertex makes the closing edge the first one tested; an open line
    // starts at its first vertex and has no such edge.
    TDPoint prev = v[closed ? n - 1 : 0];
    for (size_t i = closed ? 0 : 1; i < n; ++i) {
        const TDPoint cur = v[i];
        d = std::min(d, PointSegmentDistance(p, prev, cur));
        // Even-odd crossing count of the closed outline.
        if (closed && (cur.Y > p.Y) != (prev.Y > p.Y) && p.X < (prev.X - cur.X) * (p.Y - cur.Y) / (prev.Y - cur.Y) + cur.X)
            inside = !inside;
        prev = cur;
    }
    // A single vertex has no edge and the loop does not run; a segment of zero length gives the
    // distance to the point itself.
    if (n == 1) d = PointSegmentDistance(p, prev, prev);
    if (closed && filled && inside) return 0;
    return LessPen(d, o.PenWidth);
}

}  // namespace

// Projects the point on the segment and clamps the foot to its ends. From (0, 0) to (10, 0), point
// (5, 3) has t = 0.5 and distance 3, while (13, 4) has t = 1.3, clamped to 1, and distance 5. A
// zero-length segment keeps t = 0 and measures to a.
double PointSegmentDistance(TDPoint p, TDPoint a, TDPoint b)
{
    if (std::fabs(a.X - b.X) > kGuardSpan || std::fabs(a.Y - b.Y) > kGuardSpan || std::fabs(p.X - a.X) > kGuardSpan ||
        std::fabs(p.Y - a.Y) > kGuardSpan)
        return kLRHitFar;
    const double dx = b.X - a.X, dy = b.Y - a.Y;
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((p.X - a.X) * dx + (p.Y - a.Y) * dy) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return Hypot(p.X - (a.X + t * dx), p.Y - (a.Y + t * dy));
}

// Needs l <= r and t <= b; the edges belong to the inside. A hollow rectangle answers an inside
// point with the distance to its nearest edge: in 0..10 by 0..20 the point (3, 8) gives 3.
double PointRectDistance(TDPoint p, double l, double t, double r, double b, bool filled)
{
    const bool inside = p.X >= l && p.X <= r && p.Y >= t && p.Y <= b;
    if (inside) return filled ? 0 : std::min({p.X - l, r - p.X, p.Y - t, b - p.Y});
    const double dx = std::max({l - p.X, 0.0, p.X - r});
    const double dy = std::max({t - p.Y, 0.0, p.Y - b});
    return Hypot(dx, dy);
}

// Moves the point relative to the centre and folds it into one quadrant by symmetry, then passes
// the longer semi-axis first, swapping the coordinates with it, as EllipseOutlineDistance
// requires.
double PointEllipseDistance(TDPoint p, double l, double t, double r, double b, bool filled)
{
    const double a = (r - l) / 2, c = (b - t) / 2;
    const double cx = (l + r) / 2, cy = (t + b) / 2;
    // A flat ellipse is its axis.
    if (a <= 0 || c <= 0) return PointSegmentDistance(p, TDPoint{l, t}, TDPoint{r, b});
    const double x = std::fabs(p.X - cx), y = std::fabs(p.Y - cy);
    if (filled && (x / a) * (x / a) + (y / c) * (y / c) <= 1) return 0;
    return a >= c ? EllipseOutlineDistance(a, c, x, y) : EllipseOutlineDistance(c, a, y, x);
}

// Distance in bitmap pixels from the point to the object as its kind is hit; a negative result
// means the object cannot be hit. Corners are sorted for the rectangle-like kinds, while lines
// keep their stored ends. The pen width is taken off for lines, labelled lines and polylines only.
double ObjectDistance(const TLRVectStore& store, const TLRVObject& o, TDPoint p, const TLRVHitOptions& opt)
{
    const double l = std::min(o.Left, o.Right), r = std::max(o.Left, o.Right);
    const double t = std::min(o.Top, o.Bottom), b = std::max(o.Top, o.Bottom);
    const TDPoint c1{double(o.Left), double(o.Top)}, c2{double(o.Right), double(o.Bottom)};
    switch (o.Kind) {
    case lrokLine: return LessPen(PointSegmentDistance(p, c1, c2), o.PenWidth);
    case lrokLineLabel: {
        double d = LessPen(PointSegmentDistance(p, c1, c2), o.PenWidth);
        const TRect& lr = o.LabelRect;
        // The label counts as a filled area, so a labelled line is hit by either its line or its
        // text rectangle, whichever is nearer.
        if (!lr.IsEmpty()) d = std::min(d, PointRectDistance(p, lr.left, lr.top, lr.right, lr.bottom, true));
        return d;
    }
    case lrokRuler: return PointSegmentDistance(p, c1, c2);
    case lrokAngle: {
        const auto& a = o.AnglePoints;
        // An angle may still be partly placed: with no first point it is out of reach, with only
        // the first it is that point, and without the third it is its first leg alone.
        if (a[0].x == kLRAngleUnset || a[1].x == kLRAngleUnset) return a[0].x == kLRAngleUnset ? kLRHitFar : Hypot(p.X - a[0].x, p.Y - a[0].y);
        double d = PointSegmentDistance(p, D(a[0]), D(a[1]));
        if (a[2].x != kLRAngleUnset) d = std::min(d, PointSegmentDistance(p, D(a[1]), D(a[2])));
        return d;
    }
    case lrokBox: return PointRectDistance(p, l, t, r, b, Filled(o, opt));
    case lrokEllipse: return PointEllipseDistance(p, l, t, r, b, Filled(o, opt));
    // An arc is measured against the outline of its whole ellipse and has no filled inside,
    // whatever its brush.
    case lrokArc: return PointEllipseDistance(p, l, t, r, b, false);
    case lrokBitmap: {
        const double d = PointRectDistance(p, l, t, r, b, true);
        if (d == 0 && opt.TransparentPictureHits) {
            // A picture index outside the table or an entry without a bitmap leaves the hit at 0,
            // as for an opaque picture.
            const TLRBitmap* pic = o.BitmapIndex >= 0 && o.BitmapIndex < int(store.BitmapTable().size())
                                       ? store.BitmapTable()[size_t(o.BitmapIndex)].Bitmap.get()
                                       : nullptr;
            if (pic && OverTransparentPixel(*pic, o, p)) return kLRTransparentPictureHit;
        }
        return d;
    }
    case lrokText:
    case lrokMemo:
    case lrokExtended: return PointRectDistance(p, l, t, r, b, true);
    case lrokPolyline: return PolylineDistance(o, p, Filled(o, opt));
    default: return -1;   // kind 0 (and unknown kinds) are never hit
    }
}

// Nearest object that passes the query's filters. Going from the end of the drawing order with a
// strict comparison gives ties to the object drawn later. An object must also beat the initial
// distance in TLRVHit, otherwise the result keeps its default handle.
TLRVHit FindNearestObject(const TLRVectStore& store, const TLRVHitQuery& q, const TLRVHitOptions& opt)
{
    TLRVHit best;
    const std::vector<TLRVObjectBounds>& bounds = store.ObjectBounds();
    const std::vector<int>& order = store.DrawingOrder();
    const double px = q.Point.X, py = q.Point.Y;
    const TRect& vis = q.Visible;
    // Kept equal to the square of best.Distance, so the commonest rejection below needs no square
    // root; both must change together.
    double bestSq = best.Distance * best.Distance;
    for (size_t i = order.size(); i-- > 0;) {
        const int h = order[i];
        const TLRVObjectBounds& b = bounds[size_t(h)];
        if (!b.Live || !(b.Style & lrvsVisible) || b.Kind == lrokNone) continue;
        if (q.SelectableOnly && !(b.Style & lrvsSelectable)) continue;
        if (q.Layer != lrhAll && b.Layer != q.Layer) continue;
        if (q.RestrictToVisible &&
            (b.Right < vis.left || b.Left > vis.right || b.Bottom < vis.top || b.Top > vis.bottom))
            continue;
        // HitReach is how much nearer the object may be than its bounding rectangle. With the
        // rectangle 12 away and a reach of 5, the object is at least 7 away and is skipped once
        // the best is 7 or less. A reach stated too small would drop a nearer object, and an
        // unbounded one is always measured.
        if (b.HitReach != kLRUnboundedReach) {
            // The distance to the rectangle, less the reach, bounds the object's distance from below.
            const double lx = b.Left - px, rx = px - b.Right, ty = b.Top - py, by = py - b.Bottom;
            const double dx = lx > 0 ? lx : (rx > 0 ? rx : 0.0);
            const double dy = ty > 0 ? ty : (by > 0 ? by : 0.0);
            const double d2 = dx * dx + dy * dy;
            if (b.HitReach == 0) {
                if (d2 >= bestSq) continue;
            } else if (std::sqrt(d2) - b.HitReach >= best.Distance) {
                continue;
            }
        }
        const double d = ObjectDistance(store, *store.GetObj(h), q.Point, opt);
        if (d < 0) continue;
        if (d < best.Distance) {
            best.Distance = d;
            best.Handle = h;
            bestSq = d * d;
            // Nothing lower in the drawing order can be nearer than on the object.
            if (d == 0) break;
        }
    }
    return best;
}

// Grip positions in destination pixels, stored at code - 1 with Has telling which exist. They
// follow the stored corners, so on a flipped object the top-left grip is not at the visual top
// left.
TLRVGripPoints ObjectGripPoints(const TLRVObject& o, const TLRVectMapping& map)
{
    TLRVGripPoints g;
    auto set = [&](int code, int x, int y) {
        g.At[code - 1] = TPoint{x, y};
        g.Has[code - 1] = true;
    };
    if (o.Kind == lrokAngle) {
        for (int i = 0; i < 3; ++i)
            if (o.AnglePoints[size_t(i)].x != kLRAngleUnset)
                set(lrgAngle0 + i, map.X(o.AnglePoints[size_t(i)].x), map.Y(o.AnglePoints[size_t(i)].y));
        return g;
    }
    const int x1 = map.X(o.Left), y1 = map.Y(o.Top), x2 = map.X(o.Right), y2 = map.Y(o.Bottom);
    set(lrgTopLeft, x1, y1);
    set(lrgBottomRight, x2, y2);
    // The centre grip of the centre-grip mode.
    set(lrgMove, (x2 - x1 + 1) / 2 + x1, (y2 - y1 + 1) / 2 + y1);
    // Line-like objects have only their two ends and the centre.
    if (o.Kind == lrokLine || o.Kind == lrokRuler || o.Kind == lrokLineLabel) return g;
    // Rounds down where the centre grip rounds up: for x1 = 10 and x2 = 21 the side grips' middle
    // is 15, the centre's 16.
    const int mx = (x1 + x2) / 2, my = (y1 + y2) / 2;
    set(lrgTopRight, x2, y1);
    set(lrgBottomLeft, x1, y2);
    set(lrgLeft, x1, my);
    set(lrgRight, x2, my);
    set(lrgTop, mx, y1);
    set(lrgBottom, mx, y2);
    return g;
}

// First selected object, in selection order, with a usable grip under the point. Screen is
// compared with the mapped grips and Point, in bitmap pixels, with the object's body, so the query
// must carry the same position in both.
TLRVGripHit FindGrip(const TLRVectStore& store, const TLRVectMapping& map, const TLRVGripQuery& q,
                     const TLRVHitOptions& opt)
{
    const int r = q.HalfSize;
    for (int i = 0; i < store.SelObjectsCount(); ++i) {
        const int h = store.SelObjectAt(i);
        if (!store.IsValidObject(h)) continue;
        const TLRVObject& o = *store.GetObj(h);
        if (q.Layer != lrhAll && o.Layer != q.Layer) continue;
        const TRect sr{std::min(map.X(o.Left), map.X(o.Right)), std::min(map.Y(o.Top), map.Y(o.Bottom)),
                       std::max(map.X(o.Left), map.X(o.Right)), std::max(map.Y(o.Top), map.Y(o.Bottom))};
        const TRect& v = q.VisibleScreen;
        // Angles skip this test because their grips come from AnglePoints, not from the rectangle.
        if (o.Kind != lrokAngle && (sr.right < v.left || sr.left > v.right || sr.bottom < v.top || sr.top > v.bottom))
            continue;
        const TLRVGripPoints g = ObjectGripPoints(o, map);
        auto in = [&](int code) {
            const TPoint& p = g.At[code - 1];
            // The square includes its border: a half size of 5 accepts 11 by 11 pixels.
            return g.Has[code - 1] && std::abs(q.Screen.x - p.x) <= r && std::abs(q.Screen.y - p.y) <= r;
        };
        int grip = lrgNone;
        if (o.Kind == lrokAngle) {
            for (int c = lrgAngle0; c <= lrgAngle2; ++c)
                if (in(c)) grip = c;
            if (grip == lrgNone && ObjectDistance(store, o, q.Point, opt) < q.HitTolerance) grip = lrgMove;
        } else {
            if (in(lrgTopLeft)) grip = lrgTopLeft;
            else if (in(lrgBottomRight)) grip = lrgBottomRight;
            else if (q.CentreGripMode ? in(lrgMove) : ObjectDistance(store, o, q.Point, opt) < q.HitTolerance)
                grip = lrgMove;
            // Runs after the body test so that side and remaining corner grips override a move;
            // line-like objects have none of them set.
            for (int c = lrgTopRight; c <= lrgBottom; ++c)
                if (in(c)) grip = c;
            // The label's rectangle overrides everything found so far and acts as the line's
            // second end.
            if (o.Kind == lrokLineLabel && !o.LabelRect.IsEmpty() && q.Point.X >= o.LabelRect.left &&
                q.Point.X < o.LabelRect.right && q.Point.Y >= o.LabelRect.top && q.Point.Y < o.LabelRect.bottom)
                grip = lrgBottomRight;
        }
        if (grip == lrgNone) continue;
        // The order matters: an object that cannot be sized turns every grip into a move, and only
        // then is the move refused if the object cannot be moved either. The search then goes on
        // to the next selected object.
        if (!(o.Style & lrvsSizeable)) grip = lrgMove;
        if (grip == lrgMove && !(o.Style & lrvsMoveable)) grip = lrgNone;
        if (grip == lrgNone) continue;
        return TLRVGripHit{h, grip};
    }
    return {};
}

}  // namespace lr
