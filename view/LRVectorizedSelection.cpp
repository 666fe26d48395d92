/*
 * Keeps several polygons in one flat point array, split by separator points, with a value list
 * that runs parallel to the polygons and not to the points. NewPolygon, AddPoint and the methods
 * that cut points compare the list with PolygonCount to decide whether a value must be added or
 * dropped. The integer box grows with each added point and is rebuilt after a cut, because losing
 * a point may shrink it. FillMask hands the rounded points and the values to the mask.
 */
#include "view/LRVectorizedSelection.h"

#include <algorithm>
#include <cmath>

#include "core/LRMask.h"

namespace lr {

int TLRVectorizedSelection::PolygonCount() const
{
    int seps = 0;
    for (const TDPoint& p : points_)
        if (IsSeparator(p)) ++seps;
    return seps + ((points_.empty() || LastIsSeparator()) ? 0 : 1);
}

void TLRVectorizedSelection::Reserve(size_t needed)
{
    if (needed <= points_.capacity()) return;
    // Doubling keeps reallocations rare while AddPoint asks for one more place at a time: capacity
    // 8 goes to 16, not 9.
    points_.reserve(std::max(points_.capacity() * 2, needed));
}

void TLRVectorizedSelection::WidenBox(const TDPoint& p)
{
    const int x = Round(p.X), y = Round(p.Y);
    // The first point replaces the box; widening the zero box would pull it to the origin.
    if (boxPoints_ == 0) {
        box_ = TRect{x, y, x, y};
    } else {
        box_.left = std::min(box_.left, x);
        box_.top = std::min(box_.top, y);
        box_.right = std::max(box_.right, x);
        box_.bottom = std::max(box_.bottom, y);
    }
    ++boxPoints_;
}

void TLRVectorizedSelection::NewPolygon(int32_t value)
{
    if (!points_.empty() && !LastIsSeparator()) AddSeparator();
    // A polygon that was started but got no point yet takes the new value instead.
    if (int(values_.size()) > PolygonCount())
        values_.back() = value;
    else
        values_.push_back(value);
}

void TLRVectorizedSelection::AddPoint(double x, double y, int32_t defaultValue)
{
    Reserve(points_.size() + 1);
    points_.push_back(TDPoint{x, y});
    if (IsSeparator(points_.back())) {
        shapeKind_ = skPolygon;
        return;
    }
    WidenBox(points_.back());
    // The new point is already counted, so a shortage means its polygon began without NewPolygon,
    // as after a bare AddSeparator.
    if (int(values_.size()) < PolygonCount()) values_.push_back(defaultValue);
    shapeKind_ = skPolygon;
}

void TLRVectorizedSelection::AddSeparator()
{
    Reserve(points_.size() + 1);
    points_.push_back(TDPoint{SeparatorValue, SeparatorValue});
}

void TLRVectorizedSelection::RemoveLastPoint()
{
    if (points_.empty()) return;
    points_.pop_back();
    while (!points_.empty() && LastIsSeparator()) points_.pop_back();
    // With four points, a separator and one point, removing the last leaves one polygon, so the
    // second value goes too.
    const size_t polys = size_t(PolygonCount());
    if (values_.size() > polys) values_.resize(polys);
    shapeKind_ = skPolygon;
    RecomputeBox();
}

void TLRVectorizedSelection::TruncatePoints(int count)
{
    if (count <= 0) {
        Clear();
        return;
    }
    // A count beyond the end changes nothing, not even the shape kind.
    if (size_t(count) >= points_.size()) return;
    points_.resize(size_t(count));
    while (!points_.empty() && LastIsSeparator()) points_.pop_back();
    const size_t polys = size_t(PolygonCount());
    if (values_.size() > polys) values_.resize(polys);
    shapeKind_ = skPolygon;
    RecomputeBox();
}

void TLRVectorizedSelection::TruncatePolygons(int polygonCount)
{
    if (polygonCount <= 0) {
        Clear();
        return;
    }
    int seen = 0;
    for (size_t i = 0; i < points_.size(); ++i) {
        if (!IsSeparator(points_[i])) continue;
        // The cut falls on the separator that ends the last kept polygon, so no trailing separator
        // remains. The shape kind stays, unlike in TruncatePoints.
        if (++seen == polygonCount) {
            points_.resize(i);
            break;
        }
    }
    if (values_.size() > size_t(polygonCount)) values_.resize(size_t(polygonCount));
    RecomputeBox();
}

void TLRVectorizedSelection::Clear()
{
    points_.clear();
    values_.clear();
    box_ = TRect{};
    boxPoints_ = 0;
    shapeKind_ = skPolygon;
}

void TLRVectorizedSelection::SetContent(std::vector<TDPoint> points, std::vector<int32_t> values, const TRect& box,
                                        int shapeKind)
{
    points_ = std::move(points);
    values_ = std::move(values);
    // The box is taken as given, but its points are counted so that a later AddPoint widens it
    // instead of starting a new one.
    boxPoints_ = 0;
    for (const TDPoint& p : points_)
        if (!IsSeparator(p)) ++boxPoints_;
    box_ = box;
    shapeKind_ = shapeKind;
}

int32_t TLRVectorizedSelection::Value(int polygon) const
{
    return polygon >= 0 && polygon < int(values_.size()) ? values_[size_t(polygon)] : 0;
}

void TLRVectorizedSelection::RecomputeBox()
{
    box_ = TRect{};
    boxPoints_ = 0;
    for (const TDPoint& p : points_)
        if (!IsSeparator(p)) WidenBox(p);
}

bool TLRVectorizedSelection::IsRectangle() const
{
    if (points_.size() != 4) return false;
    for (const TDPoint& p : points_)
        if (IsSeparator(p)) return false;
    // Edge i runs from point i to point i + 1 (the fourth back to the first).
    auto vertical = [&](int i) {
        const TDPoint& a = points_[size_t(i)];
        const TDPoint& b = points_[size_t((i + 1) % 4)];
        return a.X == b.X && a.Y != b.Y;
    };
    auto horizontal = [&](int i) {
        const TDPoint& a = points_[size_t(i)];
        const TDPoint& b = points_[size_t((i + 1) % 4)];
        return a.Y == b.Y && a.X != b.X;
    };
    // Both starting directions are accepted. An edge of zero length is neither horizontal nor
    // vertical, so a flattened rectangle fails.
    return (vertical(0) && horizontal(1) && vertical(2) && horizontal(3)) ||
           (horizontal(0) && vertical(1) && horizontal(2) && vertical(3));
}

void TLRVectorizedSelection::Translate(double dx, double dy, int width, int height)
{
    for (TDPoint& p : points_) {
        if (IsSeparator(p)) continue;
        // Each point is clamped on its own, so a polygon pushed against the border is flattened
        // and moving it back does not restore it.
        p.X = std::clamp(p.X + dx, 0.0, double(std::max(width, 0)));
        p.Y = std::clamp(p.Y + dy, 0.0, double(std::max(height, 0)));
    }
    auto move = [](int v, double d, int hi) { return Clamp(Round(v + d), 0, std::max(hi, 0)); };
    box_.left = move(box_.left, dx, width);
    box_.right = move(box_.right, dx, width);
    box_.top = move(box_.top, dy, height);
    box_.bottom = move(box_.bottom, dy, height);
}

void TLRVectorizedSelection::ScaleToBox(const TRect& to)
{
    const double ow = double(box_.right) - box_.left;
    const double oh = double(box_.bottom) - box_.top;
    // A box without extent keeps factor 1, which avoids dividing by zero and merely shifts the
    // points. Otherwise 10..30 onto 0..40 gives 2, and x = 15 becomes 10.
    const double sx = ow != 0 ? (double(to.right) - to.left) / ow : 1.0;
    const double sy = oh != 0 ? (double(to.bottom) - to.top) / oh : 1.0;
    for (TDPoint& p : points_) {
        if (IsSeparator(p)) continue;
        p.X = to.left + (p.X - box_.left) * sx;
        p.Y = to.top + (p.Y - box_.top) * sy;
    }
    // Set last, because the loop measures from the old box.
    box_ = to;
}

void TLRVectorizedSelection::FillMask(TLRMask& mask) const
{
    if (points_.empty()) return;
    const double w = std::max(mask.Width(), 0), h = std::max(mask.Height(), 0);
    std::vector<TPoint> pts;
    pts.reserve(points_.size());
    for (const TDPoint& p : points_) {
        if (IsSeparator(p)) {
            // Both separator marks are written as SeparatorValue, so the mask gets a single kind.
            pts.push_back(TPoint{int(SeparatorValue), int(SeparatorValue)});
            continue;
        }
        // Clamped to the mask (0..width, 0..height: points lie on pixel corners).
        const double x = std::isfinite(p.X) ? std::clamp(p.X, 0.0, w) : 0.0;
        const double y = std::isfinite(p.Y) ? std::clamp(p.Y, 0.0, h) : 0.0;
        pts.push_back(TPoint{Round(x), Round(y)});
    }
    // One value per polygon; a polygon without a value fills nothing.
    std::vector<int> values(values_.begin(), values_.end());
    // Missing values become 0 and surplus ones are dropped; the extra entry is a spare zero at the
    // end.
    values.resize(size_t(PolygonCount()) + 1, 0);
    mask.AddPolygons(values[0], values.data(), int(pts.size()), pts.data());
}

}  // namespace lr
