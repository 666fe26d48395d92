// The selection as polygons: double-precision bitmap points, one mask value per
// polygon, the bounding box and the kind of generated shape. The mouse builds it, the
// outline is drawn from it, measuring reads it, and FillMask turns it into the raster
// selection.
#pragma once

#include <cstdint>
#include <vector>

#include "core/LRTypes.h"

namespace lr {

class TLRMask;

class TLRVectorizedSelection {
public:
    // The point that separates polygons, and the x values that mark one.
    static constexpr double SeparatorValue = 1048575;
    static constexpr double SeparatorValueAlt = 1048558;
    static constexpr bool IsSeparator(const TDPoint& p) { return p.X == SeparatorValue || p.X == SeparatorValueAlt; }

    // Shape kinds.
    enum : int { skPolygon = 0, skRectangle = 1, skEllipse = 2, skRoundRect = 3, skLibraryShape = 10 };

    TLRVectorizedSelection() = default;

    // ---- points ----
    const std::vector<TDPoint>& Points() const { return points_; }
    int PointsCount() const { return int(points_.size()); }
    int Capacity() const { return int(points_.capacity()); }
    TDPoint Point(int i) const { return points_[size_t(i)]; }
    bool IsSeparatorAt(int i) const { return IsSeparator(points_[size_t(i)]); }
    bool LastIsSeparator() const { return !points_.empty() && IsSeparator(points_.back()); }
    // Separators plus one when the last point is not a separator.
    int PolygonCount() const;
    // Starts a polygon that fills with `value`: a separator ends the previous polygon
    // when it has points, and the value is appended to the value list.
    void NewPolygon(int32_t value);
    // Adds a point; the first point of an empty selection starts a polygon with
    // `defaultValue`. The box follows the points; the shape kind resets to 0.
    void AddPoint(double x, double y, int32_t defaultValue = 1);
    void AddPoint(TDPoint p, int32_t defaultValue = 1) { AddPoint(p.X, p.Y, defaultValue); }
    // Appends a separator point (ends the current polygon without starting another).
    void AddSeparator();
    // Removes the last point and any separators before it, dropping the values of
    // polygons that lose their last point. The shape kind resets to 0.
    void RemoveLastPoint();
    // Drops every point from index `count` on (and the values of polygons that go with
    // them); a trailing separator is dropped too.
    void TruncatePoints(int count);
    // Removes the polygons after the first `polygonCount` (with their values).
    void TruncatePolygons(int polygonCount);
    void Clear();
    bool IsEmpty() const { return points_.empty(); }
    // Replaces the whole content (a selection read back from a stream).
    void SetContent(std::vector<TDPoint> points, std::vector<int32_t> values, const TRect& box, int shapeKind);

    // ---- values ----
    const std::vector<int32_t>& Values() const { return values_; }
    int32_t Value(int polygon) const;

    // ---- box: x1, y1, x2, y2 from the points (separators excepted) ----
    int X1() const { return box_.left; }
    int Y1() const { return box_.top; }
    int X2() const { return box_.right; }
    int Y2() const { return box_.bottom; }
    const TRect& Box() const { return box_; }
    void SetBox(const TRect& r) { box_ = r; }
    // Rebuilds the box from the points.
    void RecomputeBox();

    // ---- shape ----
    int ShapeKind() const { return shapeKind_; }
    void SetShapeKind(int kind) { shapeKind_ = kind; }
    // Exactly four points with the edges alternately horizontal and vertical.
    bool IsRectangle() const;

    // ---- transforms ----
    // Moves every point (separators excepted) and the box by (dx, dy), clamped to
    // 0..width and 0..height.
    void Translate(double dx, double dy, int width, int height);
    // Scales every point from the current box onto `to` and takes the new box.
    void ScaleToBox(const TRect& to);

    // Fills every polygon into the mask with its own value, on top of what the mask
    // holds. Points are clamped to the mask, so nothing is written outside it.
    void FillMask(TLRMask& mask) const;

    // ---- outline settings ----
    TColor Color1 = 0;          // black
    TColor Color2 = 16777215;   // white
    bool Animated = false;
    bool Sizeable = false;
    bool ShowCenter = false;
    bool Visible = false;
    int Phase = 0;              // 0..9
    int DashCounter = 0;

private:
    void Reserve(size_t needed);
    void WidenBox(const TDPoint& p);

    std::vector<TDPoint> points_;
    std::vector<int32_t> values_;
    TRect box_{};
    int boxPoints_ = 0;  // non-separator points seen by the box
    int shapeKind_ = skPolygon;
};

}  // namespace lr
