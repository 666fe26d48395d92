/*
 * Implements the parts of the object record that need code: the plug-in holder, the polyline and
 * angle geometry, and the reset values. Polyline vertices stay in their own coordinate space.
 * AddPolylinePoint builds them together with their bounds, MapPolylinePoint scales them from those
 * bounds into the object's rectangle, and RefitPolyline tightens rectangle and bounds together.
 * Moving or resizing a polyline therefore takes only new corners.
 */
#include "vector/LRVectObject.h"

#include <algorithm>
#include <cstdlib>

#include "vector/LRPlugins.h"

namespace lr {

// The holder's members are defined here because the header only forward-declares TLRVPlugin, and a
// unique_ptr needs the complete type to destroy its object.
TLRVPluginHolder::TLRVPluginHolder() noexcept = default;
TLRVPluginHolder::TLRVPluginHolder(const TLRVPluginHolder&) noexcept {}
TLRVPluginHolder::TLRVPluginHolder(std::unique_ptr<TLRVPlugin> p) : p_(std::move(p)) {}
TLRVPluginHolder::TLRVPluginHolder(TLRVPluginHolder&&) noexcept = default;
TLRVPluginHolder& TLRVPluginHolder::operator=(TLRVPluginHolder&&) noexcept = default;
TLRVPluginHolder::~TLRVPluginHolder() = default;
// The target's own plug-in is destroyed although nothing is taken from the source, so assigning a
// record over another leaves it without a plug-in until one is set again.
TLRVPluginHolder& TLRVPluginHolder::operator=(const TLRVPluginHolder&)
{
    p_.reset();
    return *this;
}
void TLRVPluginHolder::reset() { p_.reset(); }
void TLRVPluginHolder::reset(std::unique_ptr<TLRVPlugin> p) { p_ = std::move(p); }

void TLRVObject::FreeOwned()
{
    UserData = {};
    Text = QString();
    Font.reset();
    TextCurve = {};
    MemoCharFormatIndex = {};
    MemoCharFormats = {};
    Name = {};
    // The polyline bounds keep their old values here; AddPolylinePoint starts them anew when it
    // finds the list empty.
    PolylinePoints = {};
    PolylineScreenPoints = {};
    ExtendedObject.reset();
}

void TLRVObject::AddPolylinePoint(TPoint p)
{
    if (!PolylinePoints.empty() && PolylinePoints.back() == p) return;
    if (PolylinePoints.empty()) {
        PolylineMinX = PolylineMaxX = p.x;
        PolylineMinY = PolylineMaxY = p.y;
    } else {
        PolylineMinX = std::min(PolylineMinX, p.x);
        PolylineMinY = std::min(PolylineMinY, p.y);
        PolylineMaxX = std::max(PolylineMaxX, p.x);
        PolylineMaxY = std::max(PolylineMaxY, p.y);
    }
    // Capacity starts at 4 and then doubles, so a long freehand line is not reallocated at each
    // vertex.
    if (PolylinePoints.size() == PolylinePoints.capacity())
        PolylinePoints.reserve(std::max<size_t>(4, PolylinePoints.capacity() * 2));
    PolylinePoints.push_back(p);
}

TPoint TLRVObject::MapPolylinePoint(int index) const
{
    if (index < 0 || index >= PolylineCount()) return TPoint{-1, -1};
    const TPoint v = PolylinePoints[size_t(index)];
    // A zero range maps with factor 1.
    const int64_t rx = int64_t(PolylineMaxX) - PolylineMinX;
    const int64_t ry = int64_t(PolylineMaxY) - PolylineMinY;
    // With stored x from 0 to 100 and a rectangle from 10 to 60 the factor is 0.5, so x = 40 maps
    // to 30. With the corners swapped (60 to 10) the factor is -0.5 and the same vertex maps to
    // 40, which mirrors the line.
    const double sx = rx != 0 ? double(int64_t(Right) - Left) / double(rx) : 1.0;
    const double sy = ry != 0 ? double(int64_t(Bottom) - Top) / double(ry) : 1.0;
    return TPoint{Round(Left + double(int64_t(v.x) - PolylineMinX) * sx),
                  Round(Top + double(int64_t(v.y) - PolylineMinY) * sy)};
}

void TLRVObject::RefitPolyline()
{
    if (PolylinePoints.empty()) return;
    // Both extents are gathered in locals first, because MapPolylinePoint reads the rectangle and
    // the bounds: changing either inside the loop would map the remaining vertices differently.
    TPoint lo = MapPolylinePoint(0), hi = lo;
    int32_t minX = PolylinePoints[0].x, maxX = minX, minY = PolylinePoints[0].y, maxY = minY;
    for (int i = 0; i < PolylineCount(); ++i) {
        const TPoint m = MapPolylinePoint(i);
        lo.x = std::min(lo.x, m.x); lo.y = std::min(lo.y, m.y);
        hi.x = std::max(hi.x, m.x); hi.y = std::max(hi.y, m.y);
        const TPoint& s = PolylinePoints[size_t(i)];
        minX = std::min(minX, s.x); maxX = std::max(maxX, s.x);
        minY = std::min(minY, s.y); maxY = std::max(maxY, s.y);
    }
    Left = lo.x; Top = lo.y; Right = hi.x; Bottom = hi.y;
    PolylineMinX = minX; PolylineMaxX = maxX; PolylineMinY = minY; PolylineMaxY = maxY;
}

void TLRVObject::SetAnglePoints(const std::array<TPoint, 3>& pts)
{
    AnglePoints = pts;
    const TPoint& p0 = pts[0];
    const TPoint& p1 = pts[1];
    const TPoint& p2 = pts[2];
    // The rectangle is centred on the middle point. With points (40,10), (10,10), (10,30), d is 30
    // and e is 20, giving x from -20 to 40 and y from -10 to 30. The 64-bit arithmetic and the
    // clamp keep far-off points from overflowing.
    const int64_t d = std::llabs(int64_t(p1.x) - std::max(p0.x, p2.x));
    const int64_t e = std::llabs(int64_t(p1.y) - std::max(p0.y, p2.y));
    auto clampInt = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    Left = clampInt(p1.x - d);
    Right = clampInt(p1.x + d);
    Top = clampInt(p1.y - e);
    Bottom = clampInt(p1.y + e);
}

void TLRVObject::OrderCorners()
{
    if (Left > Right) std::swap(Left, Right);
    if (Top > Bottom) std::swap(Top, Bottom);
}

void ResetRecord(TLRVObject& o)
{
    o.Left = 0; o.Top = 0; o.Right = 63; o.Bottom = 63;
    o.ArcStart = 0;
    o.ArcEnd = 6.283185307179586;
    o.PenColor = clWhite;
    o.PenStyle = psSolid;
    o.PenWidth = 1;
    o.BrushColor = clWhite;
    o.BrushStyle = bsClear;
    o.DirectFill = false;
    o.LabelBrushColor = clWhite;
    o.LabelBrushStyle = bsSolid;
    o.LabelPosition = 1;
    o.LabelBorderShape = 1;
    o.BeginShape = lrvshNone;
    o.EndShape = lrvshNone;
    o.ShapeWidth = 10;
    o.ShapeHeight = 20;
    o.FontQuality = 0;
    o.TextAlign = lrtaLeft;
    o.TextAutoSize = false;
    o.MemoSingleFont = true;
    o.TextCurveCharAngle = -10;
    o.TextCurveStretch = true;
    o.TextMirror180 = false;
    o.BitmapBorder = false;
    o.MemoLineSpacing = 0;
    o.MemoBorderColor = clWhite;
    o.MemoBorderStyle = psSolid;
    o.MemoFixedLineHeight = 0;
    o.MemoHasBitmap = false;
    o.MemoMargins = {0, 0, 0, 0};
    o.MemoTextBrushStyle = bsSolid;
    o.Group = 0;
}

}  // namespace lr
