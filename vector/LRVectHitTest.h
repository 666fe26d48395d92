// Hit testing of vector objects: the distance from a point to every object kind, the
// search for the nearest object under a click, and the grip test of the selected objects.
// Everything here works in bitmap pixels of one layer and knows no window, so the same
// code serves the view's mouse tools, the tests and the benchmark.
#pragma once

#include <cstdint>

#include "core/LRTypes.h"
#include "vector/LRVectObject.h"

namespace lr {

class TLRVectStore;
struct TLRVectMapping;

// Distances beyond the reach of a hit.
inline constexpr double kLRHitFar = 1000000;              // a segment too long to measure
inline constexpr double kLRTransparentPictureHit = 1000;  // over a fully transparent picture pixel
inline constexpr double kLRHitStart = 2147483647;         // the search starts from here
// An angle point that was not entered yet.
inline constexpr int kLRAngleUnset = -1000000;

// Grip codes of the grip test (0: none; -4 from GripAt is "no object").
enum : int {
    lrgNone = 0, lrgTopLeft = 1, lrgBottomRight = 2, lrgMove = 3, lrgTopRight = 4, lrgBottomLeft = 5,
    lrgLeft = 6, lrgRight = 7, lrgTop = 8, lrgBottom = 9, lrgAngle0 = 10, lrgAngle1 = 11, lrgAngle2 = 12,
};

struct TLRVHitOptions {
    bool HitInsideShapes = false;        // boxes, ellipses and polygons are hit inside whatever their brush
    bool TransparentPictureHits = true;  // a fully transparent picture pixel counts as far away
};

// Euclidean distance from p to the segment a-b; kLRHitFar when the points lie more than
// 45000 apart in x or y.
double PointSegmentDistance(TDPoint p, TDPoint a, TDPoint b);
// Distance from p to the outline of the ellipse inscribed in the rectangle (ordered
// corners); inside counts as 0 when `filled`.
double PointEllipseDistance(TDPoint p, double left, double top, double right, double bottom, bool filled);
// Distance from p to the outline of the rectangle; inside counts as 0 when `filled`.
double PointRectDistance(TDPoint p, double left, double top, double right, double bottom, bool filled);

// Distance from p (bitmap pixels of the object's layer) to the object; 0 on or inside it.
// Kind 0 objects give -1 (never hit).
double ObjectDistance(const TLRVectStore& store, const TLRVObject& o, TDPoint p, const TLRVHitOptions& opt);

struct TLRVHitQuery {
    TDPoint Point;                 // bitmap pixels of Layer
    int Layer = 0;                 // only objects of this layer; -3 every layer
    bool SelectableOnly = false;
    bool RestrictToVisible = false;
    TRect Visible{};               // visible area of the layer (bitmap pixels, right and bottom excluded)
};

struct TLRVHit {
    int Handle = -3;               // -3: none
    double Distance = kLRHitStart;
};

// The object nearest to the point, walking the drawing order from the top down: the upper
// object wins a tie; invisible objects, objects of other layers, unselectable ones when so
// asked, objects outside the visible area and objects that cannot be hit (negative
// distance) are skipped. Objects whose rectangle lies farther away than the best distance
// found so far are passed over without looking at their records.
TLRVHit FindNearestObject(const TLRVectStore& store, const TLRVHitQuery& q, const TLRVHitOptions& opt);

// The screen points of the grips of an object, by grip code (index 0 is grip 1; entry 3
// is the centre grip of the centre-grip mode). Has is false for the grips the kind lacks.
struct TLRVGripPoints {
    TPoint At[12];
    bool Has[12] = {};
};
TLRVGripPoints ObjectGripPoints(const TLRVObject& o, const TLRVectMapping& map);

struct TLRVGripQuery {
    TPoint Screen;                 // client pixels
    TDPoint Point;                 // the same point in bitmap pixels of Layer
    int Layer = 0;                 // -3: every layer
    int HalfSize = 5;              // grip half-size r
    bool CentreGripMode = false;
    double HitTolerance = 1;       // bitmap pixels
    TRect VisibleScreen{};         // the visible part of the layer on screen
};

struct TLRVGripHit {
    int Handle = -4;               // -4: no object
    int Grip = lrgNone;
};

// The grip of the selected objects under the point (selection order; the first object
// with a hit wins).
TLRVGripHit FindGrip(const TLRVectStore& store, const TLRVectMapping& map, const TLRVGripQuery& q,
                     const TLRVHitOptions& opt);

}  // namespace lr
