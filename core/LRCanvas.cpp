/*
 * Draws lines, shapes, curves, text and gradients through an antialiasing vector engine when one
 * was created, and through a plain platform canvas otherwise. Pen and brush setters pass each
 * change to the platform canvas at once and mark the engine's copy as out of date. Drawing methods
 * call PrepareEngine first: it rebuilds outdated engine objects, and its result picks the engine
 * branch with double coordinates or the platform branch with truncated ones. Code that puts a
 * temporary pen or brush into the engine must set the matching dirty flag afterwards, or later
 * drawing would keep using it. Smooth curves and bulging arcs are computed here as points or
 * Bezier controls before they reach either target.
 */
#include "core/LRCanvas.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/LRBitmap.h"
#include "core/LRException.h"
#include "core/LRGlobalSettings.h"

namespace lr {

// The code ends up in the message text: 21002 gives "Error creating GDI+ object (#21002)". The
// buffer has room for any int, and snprintf bounds the write.
void RaiseEngineError(int code)
{
    char text[64];
    std::snprintf(text, sizeof text, "Error creating GDI+ object (#%d)", code);
    throw ELRException(text);
}

// The setters store the new value before calling this, so the owning canvas reads the updated
// field when it passes the change on.
void TLRPen::Changed() { owner_.PenChanged(); }
void TLRBrush::Changed() { owner_.BrushChanged(); }

namespace {

constexpr double kPi = 3.14159265358979323846;

// Custom only selects a pattern; PrepareEngine supplies its lengths. A clear pen maps to Solid
// because PrepareEngine hides it with zero opacity, not with a dash style.
TLRDashStyle EngineDash(TLRPenStyle s)
{
    switch (s) {
    case psDash: return TLRDashStyle::Custom;   // 5 on, 5 off in pen widths
    case psDot: return TLRDashStyle::Dot;
    case psDashDot: return TLRDashStyle::DashDot;
    case psDashDotDot: return TLRDashStyle::DashDotDot;
    default: return TLRDashStyle::Solid;        // solid, clear, inside frame
    }
}

// Orders the edges so that later width and height arithmetic never sees swapped sides: left 10,
// right 4 becomes left 4, right 10.
TRect Normalized(const TRect& r)
{
    return TRect{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                 std::max(r.top, r.bottom)};
}

TPoint Truncated(double x, double y) { return TPoint{Trunc(x), Trunc(y)}; }

// Point on a cubic Bezier at t.
TDPoint BezierAt(const TDPoint& p0, const TDPoint& c1, const TDPoint& c2, const TDPoint& p1, double t)
{
    // The four weights add up to 1. At t = 0 only p0 counts and at t = 1 only p1, so consecutive
    // curves meet at their shared point.
    double u = 1 - t;
    double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    return TDPoint{a * p0.X + b * c1.X + c * c2.X + d * p1.X, a * p0.Y + b * c1.Y + c * c2.Y + d * p1.Y};
}

double Dist(const TDPoint& a, const TDPoint& b) { return std::hypot(b.X - a.X, b.Y - a.Y); }

// Appends the flattened Bezier (without its first point): about one segment per two pixels.
void FlattenBezier(std::vector<TDPoint>& out, const TDPoint& p0, const TDPoint& c1, const TDPoint& c2,
                   const TDPoint& p1)
{
    // The control polygon is at least as long as the curve, so its length is a cheap upper
    // estimate. A length of 10 gives 5 segments; zero length still gives one, and beyond 126 the
    // cap of 64 makes segments longer than two pixels.
    double len = Dist(p0, c1) + Dist(c1, c2) + Dist(c2, p1);
    int n = std::clamp(int(std::ceil(len / 2)), 1, 64);
    for (int i = 1; i <= n; ++i) out.push_back(BezierAt(p0, c1, c2, p1, double(i) / n));
}

}  // namespace

// ---------------------------------------------------------------------------------------

TLRCanvas::TLRCanvas(TLRPlatformCanvas& canvas, TLRBitmap* bitmap, bool antialias, bool highQuality)
    : canvas_(canvas), bitmap_(bitmap), antialias_(antialias), pen_(*this), brush_(*this)
{
    // Takes over the platform canvas's current settings by writing the fields directly. The
    // setters would call Changed and write the same values back. The dirty flags start out true,
    // so the first drawing still builds the engine's pen and brush from these fields.
    pen_.color_ = canvas.PenColor();
    pen_.width_ = float(std::max(canvas.PenWidth(), 1));
    pen_.style_ = canvas.PenStyle();
    pen_.mode_ = canvas.PenMode();
    brush_.color_ = canvas.BrushColor();
    brush_.style_ = canvas.BrushStyle();
    // Without both conditions engine_ stays null, and that null pointer is what sends the drawing
    // methods to the platform branch.
    if (antialias && GlobalSettings().VectorEngineAvailable) {
        if (!canvas.IsValid()) RaiseEngineError(kEngineGraphicsError);
        engine_ = std::make_unique<TLRGraphics>(canvas, true, highQuality);
        engine_->SetPixelOffset(0.5);  // pixel centres on integer coordinates
    }
}

TLRCanvas::TLRCanvas(TLRBitmap& bitmap, bool antialias) : TLRCanvas(bitmap.Canvas(), &bitmap, antialias) {}

TLRCanvas::~TLRCanvas()
{
    // The handler is moved into a local first, so it stays alive while it runs even if it assigns
    // OnDestroy.
    if (OnDestroy) {
        auto notify = std::move(OnDestroy);
        // The notification reads the surface (a rectangle canvas writes its sub-bitmap
        // back): finish the engine's drawing first.
        engine_.reset();
        // A destructor is noexcept by default, so an exception leaving the handler would end the
        // program.
        try { notify(*this); } catch (...) {}
    }
}

// The platform canvas is updated even while the engine is active, because TextRect and users of
// Handle() draw with it directly. Its width is an integer, so 2.5 arrives there as 2 while the
// engine keeps 2.5. The engine pen is only marked here; several changes in a row cost one rebuild
// at the next drawing.
void TLRCanvas::PenChanged()
{
    penDirty_ = true;
    canvas_.SetPenColor(ResolveColor(pen_.color_));
    canvas_.SetPenWidth(Trunc(pen_.width_));
    canvas_.SetPenStyle(pen_.style_);
    canvas_.SetPenMode(pen_.mode_);
}

void TLRCanvas::BrushChanged()
{
    brushDirty_ = true;
    canvas_.SetBrushColor(ResolveColor(brush_.color_));
    canvas_.SetBrushStyle(brush_.style_);
}

// False means there is no engine and the caller must use the platform canvas. True means the
// engine's pen and brush match pen_ and brush_. Each flag is cleared only after its object was
// accepted, so a raised error leaves it set and the next drawing tries again.
bool TLRCanvas::PrepareEngine()
{
    if (!engine_) return false;
    if (penDirty_) {
        TLRGraphicsPen p;
        // A clear pen becomes a fully transparent one, so line and polygon calls need no separate
        // case for it.
        int t = pen_.style_ == psClear ? 0 : pen_.transparency_;
        p.Color = MakeArgb(ResolveColor(pen_.color_), t);
        p.Width = pen_.width_;
        p.Dash = EngineDash(pen_.style_);
        if (p.Dash == TLRDashStyle::Custom) p.Pattern = {5, 5};
        p.Join = pen_.join_;
        p.StartCap = pen_.startCap_;
        p.EndCap = pen_.endCap_;
        if (!engine_->SetPen(p)) RaiseEngineError(kEnginePenError);
        penDirty_ = false;
    }
    if (brushDirty_) {
        TLRGraphicsBrush b;
        int t = brush_.style_ == bsClear ? 0 : brush_.transparency_;
        b.Color = MakeArgb(ResolveColor(brush_.color_), t);
        b.Color2 = MakeArgb(ResolveColor(brush_.color2_), brush_.transparency2_);
        // Tracks which kind of brush is being built, so that a failure reports the matching error
        // number.
        int code = kEngineSolidBrushError;
        // The gradient is tested first and so takes precedence over a hatch style.
        if (brush_.HasGradient()) {
            b.Kind = TLRBrushKind::LinearGradient;
            b.From = brush_.gradStart_;
            b.To = brush_.gradEnd_;
            code = kEngineGradientBrushError;
        } else if (brush_.style_ >= bsHorizontal && brush_.style_ <= bsDiagCross) {
            b.Kind = TLRBrushKind::Hatch;
            // Hatch numbers count from bsHorizontal as 0, which relies on the hatch styles staying
            // contiguous and in order up to bsDiagCross.
            b.Hatch = brush_.style_ - bsHorizontal;
            code = kEngineHatchBrushError;
        }
        if (!engine_->SetBrush(b)) RaiseEngineError(code);
        brushDirty_ = false;
    }
    return true;
}

bool TLRCanvas::OutlineVisible() const { return pen_.width_ > 0 && pen_.style_ != psClear; }

// --- lines ---

void TLRCanvas::MoveTo(double x, double y)
{
    // The engine's DrawLine needs both end points, so the current position is kept here for
    // LineTo. The platform canvas tracks its own position and has to be told only when it does the
    // drawing.
    pos_ = {x, y};
    if (!engine_) canvas_.MoveTo(Trunc(x), Trunc(y));
}

void TLRCanvas::LineTo(double x, double y)
{
    if (PrepareEngine()) engine_->DrawLine(pos_.X, pos_.Y, x, y);
    else canvas_.LineTo(Trunc(x), Trunc(y));
    // Updated after drawing, since the engine branch still needs the old position as its start.
    pos_ = {x, y};
}

// Leaves pos_ alone, unlike LineTo. The platform branch sends a two-point polyline in place of a
// MoveTo and LineTo pair.
void TLRCanvas::Line(double x1, double y1, double x2, double y2)
{
    if (PrepareEngine()) {
        engine_->DrawLine(x1, y1, x2, y2);
        return;
    }
    TPoint pts[2] = {Truncated(x1, y1), Truncated(x2, y2)};
    canvas_.Polyline(pts, 2);
}

void TLRCanvas::Polyline(std::span<const TPoint> pts, int count)
{
    // A mismatch throws before anything is drawn; a smaller count does not draw just the first
    // points.
    if (count != int(pts.size())) throw ELRException("Invalid polyline array");
    if (PrepareEngine()) {
        std::vector<TDPoint> d(pts.size());
        for (size_t i = 0; i < pts.size(); ++i) d[i] = TDPoint{double(pts[i].x), double(pts[i].y)};
        engine_->DrawLines(d.data(), count);
        return;
    }
    canvas_.Polyline(pts.data(), count);
}

void TLRCanvas::Polygon(std::span<const TPoint> pts, int count)
{
    if (count != int(pts.size())) throw ELRException("Invalid polygon array");
    if (PrepareEngine()) {
        std::vector<TDPoint> d(pts.size());
        for (size_t i = 0; i < pts.size(); ++i) d[i] = TDPoint{double(pts[i].x), double(pts[i].y)};
        engine_->DrawPolygon(d.data(), count, true, true);
        return;
    }
    canvas_.Polygon(pts.data(), count);
}

// Common last step of PolylineD for plain and smoothed figures. A closed figure is both filled and
// outlined, an open one only stroked.
void TLRCanvas::DrawFigure(const TDPoint* pts, int count, bool closed)
{
    if (count < 1) return;
    if (!PrepareEngine()) {
        PlatformFigure(pts, count, closed);
        return;
    }
    if (closed) engine_->DrawPolygon(pts, count, true, true);
    else engine_->DrawLines(pts, count);
}

void TLRCanvas::PlatformFigure(const TDPoint* pts, int count, bool closed)
{
    std::vector<TPoint> ip(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) ip[size_t(i)] = Truncated(pts[i].X, pts[i].Y);
    if (closed) canvas_.Polygon(ip.data(), count);
    else canvas_.Polyline(ip.data(), count);
}

void TLRCanvas::PolylineD(const TDPoint* pts, int count, bool closed, double smoothing, bool clipToBox)
{
    if (!pts || count <= 0) return;
    // NaN and infinity count as no smoothing; clamp alone would let NaN through.
    smoothing = std::clamp(std::isfinite(smoothing) ? smoothing : 0.0, 0.0, 100.0);
    // Handles the half-open range from..to. Empty ranges, as left by two adjacent separators or
    // one at the very end, draw nothing.
    auto figure = [&](int from, int to, bool isClosed) {
        int n = to - from;
        if (n < 1) return;
        if (smoothing > 0 && n > 2) {
            std::vector<TDPoint> smooth = SmoothFigure(pts + from, n, isClosed, smoothing);
            // A smoothed curve can swing outside its vertices. The box is taken from the original
            // points of this figure alone, and the curve's points are pulled back onto its edges.
            if (clipToBox) {
                double x1 = pts[from].X, x2 = x1, y1 = pts[from].Y, y2 = y1;
                for (int i = from; i < to; ++i) {
                    x1 = std::min(x1, pts[i].X); x2 = std::max(x2, pts[i].X);
                    y1 = std::min(y1, pts[i].Y); y2 = std::max(y2, pts[i].Y);
                }
                for (TDPoint& p : smooth) { p.X = std::clamp(p.X, x1, x2); p.Y = std::clamp(p.Y, y1, y2); }
            }
            DrawFigure(smooth.data(), int(smooth.size()), isClosed);
        } else {
            DrawFigure(pts + from, n, isClosed);
        }
    };
    int start = 0;
    for (int i = 0; i < count; ++i) {
        if (!IsFigureSeparator(pts[i])) continue;
        // The separator that ends a figure also says whether it is closed. For A B C sep D E, the
        // first call gets 0..3 and the final one 4..6; the closed argument applies only to that
        // last figure.
        figure(start, i, pts[i].X == kClosedFigureSeparator);
        start = i + 1;
    }
    figure(start, count, closed);
}

// Joins the vertices with Bezier pieces whose handles lie along the vertex tangents, and returns
// the flattened points. The curve passes through each vertex, because each piece starts and ends
// on one.
std::vector<TDPoint> TLRCanvas::SmoothFigure(const TDPoint* pts, int n, bool closed, double smoothing)
{
    std::vector<TDPoint> out;
    if (n < 1) return out;
    // Handle length as a share of the segment: smoothing 50 gives a quarter, 100 gives half.
    const double k = std::clamp(smoothing, 0.0, 100.0) / 200.0;
    // Unit tangent at each vertex: along the chord of its neighbours.
    std::vector<TDPoint> tan(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        // A closed figure wraps round to its other end. An open one uses the end point itself as
        // the missing neighbour, so the tangent there points along the only segment.
        const TDPoint& prev = (i > 0) ? pts[i - 1] : (closed ? pts[n - 1] : pts[i]);
        const TDPoint& next = (i < n - 1) ? pts[i + 1] : (closed ? pts[0] : pts[i]);
        double dx = next.X - prev.X, dy = next.Y - prev.Y, len = std::hypot(dx, dy);
        // When both neighbours coincide there is no direction. The zero tangent avoids dividing by
        // zero and leaves the handles on the vertex.
        tan[size_t(i)] = len > 0 ? TDPoint{dx / len, dy / len} : TDPoint{};
    }
    out.push_back(pts[0]);
    // The extra segment of a closed figure runs back to the first vertex, so the result ends with
    // that point repeated.
    int segments = closed ? n : n - 1;
    for (int s = 0; s < segments; ++s) {
        const TDPoint& a = pts[s];
        const TDPoint& b = pts[(s + 1) % n];
        double len = Dist(a, b) * k;
        const TDPoint& ta = tan[size_t(s)];
        const TDPoint& tb = tan[size_t((s + 1) % n)];
        TDPoint c1{a.X + ta.X * len, a.Y + ta.Y * len};
        TDPoint c2{b.X - tb.X * len, b.Y - tb.Y * len};
        FlattenBezier(out, a, c1, c2, b);
    }
    return out;
}

// Returns control points, not flattened ones: the first point, then two handles and an end point
// per segment, 3n - 2 in all. With X values 0, 6, 12 and tension 0.5, f is 1/6 and the first
// segment gets handles at 1 and 4. At both ends the missing neighbour is replaced by the end
// point.
std::vector<TDPoint> TLRCanvas::CardinalBeziers(const TDPoint* pts, int n, double tension)
{
    std::vector<TDPoint> out;
    if (!pts || n < 2) return out;
    out.push_back(pts[0]);
    const double f = tension / 3.0;
    for (int i = 0; i + 1 < n; ++i) {
        const TDPoint& p0 = pts[std::max(i - 1, 0)];
        const TDPoint& p1 = pts[i];
        const TDPoint& p2 = pts[i + 1];
        const TDPoint& p3 = pts[std::min(i + 2, n - 1)];
        out.push_back(TDPoint{p1.X + f * (p2.X - p0.X), p1.Y + f * (p2.Y - p0.Y)});
        out.push_back(TDPoint{p2.X - f * (p3.X - p1.X), p2.Y - f * (p3.Y - p1.Y)});
        out.push_back(p2);
    }
    return out;
}

// Draws nothing without the engine or with fewer than two points.
void TLRCanvas::Curve(const TDPoint* pts, int count)
{
    if (!pts || count < 2 || !PrepareEngine()) return;
    std::vector<TDPoint> bez = CardinalBeziers(pts, count);
    engine_->DrawBeziers(bez.data(), int(bez.size()));
}

void TLRCanvas::Curve(std::span<const TPoint> pts)
{
    std::vector<TDPoint> d(pts.size());
    for (size_t i = 0; i < pts.size(); ++i) d[i] = TDPoint{double(pts[i].x), double(pts[i].y)};
    Curve(d.data(), int(d.size()));
}

// --- shapes ---

void TLRCanvas::FillRect(const TRect& rect)
{
    TRect r = Normalized(rect);
    // Right and bottom are exclusive while engine coordinates fall on pixel centres, so a
    // rectangle from 0 to 10 is passed with width 9 and ends on pixel 9.
    if (PrepareEngine()) engine_->DrawRect(r.left, r.top, r.Width() - 1, r.Height() - 1, true, false);
    else canvas_.FillRect(r);
}

void TLRCanvas::Rectangle(const TRect& rect)
{
    TRect r = Normalized(rect);
    if (PrepareEngine()) {
        engine_->DrawRect(r.left, r.top, r.Width() - 1, r.Height() - 1, true, OutlineVisible());
        return;
    }
    if (pen_.width_ <= 0 && pen_.style_ != psClear) {
        // A zero-width pen draws no outline: fill as a clear pen does.
        canvas_.SetPenStyle(psClear);
        canvas_.Rectangle(r.left, r.top, r.right, r.bottom);
        // The clear style was set on the platform canvas only, so pen_ still holds the real style
        // to restore.
        canvas_.SetPenStyle(pen_.style_);
        return;
    }
    canvas_.Rectangle(r.left, r.top, r.right, r.bottom);
}

void TLRCanvas::Ellipse(const TRect& rect)
{
    TRect r = Normalized(rect);
    if (PrepareEngine()) {
        double x = r.left, y = r.top, w = r.Width() - 1, h = r.Height() - 1;
        const double pw = pen_.width_;
        // Widening is symmetric, so the centre stays put. With pen width 8 and w = 2, x moves left
        // by 2 and w becomes 6.
        if (pw != 1) {
            // Keep the stroke of very flat ellipses visible.
            if (w < pw / 2) { x -= pw / 4; w += pw / 2; }
            if (h < pw / 2) { y -= pw / 4; h += pw / 2; }
        }
        engine_->DrawEllipse(x, y, w, h, true, OutlineVisible());
        return;
    }
    if (pen_.width_ <= 0 && pen_.style_ != psClear) {
        canvas_.SetPenStyle(psClear);
        canvas_.Ellipse(r.left, r.top, r.right, r.bottom);
        canvas_.SetPenStyle(pen_.style_);
        return;
    }
    canvas_.Ellipse(r.left, r.top, r.right, r.bottom);
}

void TLRCanvas::RoundRect(int x1, int y1, int x2, int y2, int cornerWidth, int cornerHeight)
{
    if (!PrepareEngine()) {
        canvas_.RoundRect(x1, y1, x2, y2, cornerWidth, cornerHeight);
        return;
    }
    TRect r = Normalized(TRect{x1, y1, x2, y2});
    double l = r.left, t = r.top, w = r.Width() - 1, h = r.Height() - 1;
    // A box one pixel wide or high has w or h of 0 here and draws nothing.
    if (w <= 0 || h <= 0) return;
    // Corner sizes are full ellipse diameters. Signs are dropped, and the sizes are limited to the
    // box.
    double cw = std::min(double(std::abs(cornerWidth)), w), ch = std::min(double(std::abs(cornerHeight)), h);
    // A corner of exactly 20 is drawn one larger at the three other corners, with the right
    // and bottom edges one pixel in.
    double cw2 = cw, ch2 = ch, rr = l + w, bb = t + h;
    // For a box from 0 to 40, w is 39, so rr becomes 38 and the right-hand arcs start at 38 - 21 =
    // 17.
    if (cornerWidth == 20 && w >= 21) { cw2 = 21; rr -= 1; }
    if (cornerHeight == 20 && h >= 21) { ch2 = 21; bb -= 1; }
    TLRGraphicsPath path;
    if (cw <= 0 || ch <= 0) {
        TDPoint box[4] = {{l, t}, {rr, t}, {rr, bb}, {l, bb}};
        path.AddPolygon(box, 4);
    } else {
        // Starts after the top-left corner and goes clockwise: top right, bottom right, bottom
        // left, top left. Angles count counter-clockwise with 90 at the top, hence the negative
        // sweeps.
        path.MoveTo(l + cw / 2, t);
        path.ArcTo(rr - cw2, t, cw2, ch2, 90, -90);
        path.ArcTo(rr - cw2, bb - ch2, cw2, ch2, 0, -90);
        path.ArcTo(l, bb - ch2, cw2, ch2, 270, -90);
        path.ArcTo(l, t, cw, ch, 180, -90);
        path.CloseFigure();
    }
    engine_->DrawPath(path, true, OutlineVisible());
}

void TLRCanvas::Arc(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4)
{
    if (!PrepareEngine()) {
        canvas_.Arc(Trunc(x1), Trunc(y1), Trunc(x2), Trunc(y2), Trunc(x3), Trunc(y3), Trunc(x4), Trunc(y4));
        return;
    }
    double l = std::min(x1, x2), t = std::min(y1, y2), w = std::fabs(x2 - x1), h = std::fabs(y2 - y1);
    // Also protects the divisions by the half axes below.
    if (w <= 0 || h <= 0) return;
    double cx = l + w / 2, cy = t + h / 2;
    // Ellipse parameter angles (counter-clockwise on screen) of the two radials.
    double a1 = std::atan2(-(y3 - cy) / (h / 2), (x3 - cx) / (w / 2)) * 180 / kPi;
    // Dividing by the half axes turns the ellipse into a unit circle, and the minus sign makes up
    // for y growing downwards.
    double a2 = std::atan2(-(y4 - cy) / (h / 2), (x4 - cx) / (w / 2)) * 180 / kPi;
    // Adding 720 keeps the value positive for fmod, as the difference is never below -360. From 90
    // to 0 the sweep is 270, the long way round counter-clockwise.
    double sweep = std::fmod(a2 - a1 + 720.0, 360.0);
    if (sweep < 0.001) sweep = 360;  // the same radial twice: the whole ellipse
    engine_->DrawArc(l, t, w, h, a1, sweep);
}

namespace {
// The 36 points of ArcBetween, or none when there is no arc of radius >= 1.
std::vector<TDPoint> ArcBetweenPoints(double x1, double y1, double x2, double y2, double bulge)
{
    std::vector<TDPoint> pts;
    double dx = x2 - x1, dy = y2 - y1, chord = std::hypot(dx, dy);
    // Written as !(chord > 0) so that a NaN chord is rejected along with a zero one.
    if (!std::isfinite(bulge) || bulge == 0 || !(chord > 0)) return pts;
    double b = std::fabs(bulge);
    // Follows from bulge = tan(sweep / 4). A chord of 10 with bulge 1 gives radius 5, a half
    // circle; with bulge 0.5 it gives 6.25.
    double radius = chord * (1 + b * b) / (4 * b);
    if (radius < 1 || !std::isfinite(radius)) return pts;
    double sweep = 4 * std::atan(b);   // radians
    // Centre on the perpendicular bisector, at radius - sagitta from the chord.
    double sagitta = b * chord / 2;
    double mx = (x1 + x2) / 2, my = (y1 + y2) / 2;
    double nx = -dy / chord, ny = dx / chord;  // left normal on screen (y down)
    double side = bulge > 0 ? 1.0 : -1.0;      // counter-clockwise on screen for positive
    // Negative for bulges above 1, which moves the centre across the chord as an arc over half a
    // circle needs. With chord 10, bulge 0.5 gives 6.25 - 2.5 = 3.75 and bulge 2 gives 6.25 - 10 =
    // -3.75.
    double off = radius - sagitta;
    double cx = mx - side * nx * off, cy = my - side * ny * off;
    double start = std::atan2(y1 - cy, x1 - cx);
    double dir = bulge > 0 ? -1.0 : 1.0;       // screen angles grow clockwise
    pts.reserve(36);
    for (int i = 0; i < 36; ++i) {
        // Dividing by 35 puts the first of the 36 points at the start angle and the last at the
        // full sweep.
        double a = start + dir * sweep * i / 35.0;
        // Offsets from the centre are cut to whole pixels, so the end points can differ from the
        // given ones by a fraction. ArcBetweenExtent uses these same points and so agrees with the
        // drawing.
        pts.push_back(TDPoint{cx + Trunc(std::cos(a) * radius), cy + Trunc(std::sin(a) * radius)});
    }
    return pts;
}
}  // namespace

void TLRCanvas::ArcBetween(double x1, double y1, double x2, double y2, double bulge)
{
    if (!PrepareEngine()) return;
    // Handled apart because the point helper returns nothing for a zero bulge.
    if (bulge == 0) {
        engine_->DrawLine(x1, y1, x2, y2);
        return;
    }
    std::vector<TDPoint> pts = ArcBetweenPoints(x1, y1, x2, y2, bulge);
    if (pts.empty()) return;
    std::vector<TDPoint> bez = CardinalBeziers(pts.data(), int(pts.size()));
    engine_->DrawBeziers(bez.data(), int(bez.size()));
}

void TLRCanvas::ArcBetweenExtent(double x1, double y1, double x2, double y2, double bulge, TRect& r)
{
    for (const TDPoint& p : ArcBetweenPoints(x1, y1, x2, y2, bulge)) {
        int x = Trunc(p.X), y = Trunc(p.Y);
        // An empty r is first set to this one pixel; otherwise its old coordinates would be merged
        // into the result. Pen width is not added.
        if (r.IsEmpty()) r = TRect{x, y, x + 1, y + 1};
        r.left = std::min(r.left, x);
        r.top = std::min(r.top, y);
        r.right = std::max(r.right, x + 1);
        r.bottom = std::max(r.bottom, y + 1);
    }
}

void TLRCanvas::DrawPath(const TLRGraphicsPath& path, bool fill, bool stroke)
{
    if (PrepareEngine()) {
        engine_->DrawPath(path, fill, stroke);
        return;
    }
    // The platform branch draws straight-sided figures, so curves are flattened first.
    for (const auto& fig : path.Flatten()) {
        bool closed = fig.size() > 2 && fig.front() == fig.back();
        PlatformFigure(fig.data(), int(fig.size()) - (closed ? 1 : 0), closed && fill);
    }
}

// --- text ---

void TLRCanvas::TextOut(double x, double y, const QString& text)
{
    if (!PrepareEngine()) {
        canvas_.TextOut(Trunc(x), Trunc(y), text);
        return;
    }
    TLRGraphicsPath path;
    // Glyphs become a path filled with the canvas brush, which lets gradients and transparency
    // apply to text.
    path.AddText(x, y, text, canvas_.Font());
    engine_->DrawPath(path, true, false);
    if (textStyling_.OutlineWidth() > 0) {
        TLRGraphicsPen outline;
        outline.Color = MakeArgb(ResolveColor(textStyling_.OutlineColor()), textStyling_.OutlineTransparency());
        outline.Width = textStyling_.OutlineWidth();
        outline.Join = TLRLineJoin::Round;
        // The outline is drawn over the fill with a temporary pen. If the engine refuses that pen
        // the outline is skipped without an error; either way the flag below brings the canvas pen
        // back.
        if (engine_->SetPen(outline)) engine_->DrawPath(path, false, true);
        penDirty_ = true;
    }
}

void TLRCanvas::TextRect(const TRect& r, int x, int y, const QString& text) { canvas_.TextRect(r, x, y, text); }

// Measures with the same side that TextOut draws with, so positions computed from the result fit
// the drawn text.
TSize TLRCanvas::TextExtent(const QString& text)
{
    if (!engine_) return canvas_.TextExtent(text);
    TDPoint e = TLRGraphics::MeasureText(text, canvas_.Font());
    return TSize{Round(e.X), Round(e.Y)};
}

void TLRCanvas::TextOutRotated(double x, double y, double angle, const QString& text)
{
    TSize ext = TextExtent(text);
    const double hw = ext.cx / 2.0, hh = ext.cy / 2.0;
    if (!PrepareEngine()) {
        // The platform turns text about its reference point (the top-left corner): start
        // where the rotated box's corner lands. Escapement turns counter-clockwise.
        double a = angle * kPi / 180;
        double cx = x + hw, cy = y + hh;
        // Turns the corner offset (-hw, -hh) about the box centre. Text of 40 x 10 at (0, 0)
        // turned by 90 has its centre at (20, 5) and starts at (25, -15).
        double px = cx + (-hw) * std::cos(a) - (-hh) * std::sin(a);
        double py = cy + (-hw) * std::sin(a) + (-hh) * std::cos(a);
        TLRLogFont saved = canvas_.Font(), turned = saved;
        // Escapement is in tenths of a degree, and the sign flips because angle is clockwise: 30
        // becomes -300.
        turned.Escapement = -Round(angle * 10);
        turned.Orientation = turned.Escapement;
        canvas_.SetFont(turned);
        canvas_.TextOut(Trunc(px), Trunc(py), text);
        canvas_.SetFont(saved);
        return;
    }
    TPoint origin = canvas_.ViewportOrigin();
    double cx = x + hw, cy = y + hh;
    int ix = Trunc(cx), iy = Trunc(cy);
    // Puts the origin at the text's centre so that Rotate turns about it. The origin takes whole
    // pixels only; for a centre at 20.5 it moves by 20 and the remaining 0.5 goes into the text
    // position.
    canvas_.SetViewportOrigin(origin.x + ix, origin.y + iy);
    engine_->Rotate(angle);
    TextOut(-hw + (cx - ix), -hh + (cy - iy), text);
    engine_->ResetTransform();
    canvas_.SetViewportOrigin(origin.x, origin.y);
}

void TLRCanvas::FillGradient(const TRect& rect, TColor startColor, TLRGDIPlusGradient direction, TColor endColor)
{
    TRect r = Normalized(rect);
    // Without the engine the area gets the start colour alone. The platform brush is borrowed and
    // put back, and brush_ is not involved.
    if (!engine_) {
        TColor savedColor = canvas_.BrushColor();
        TLRBrushStyle savedStyle = canvas_.BrushStyle();
        canvas_.SetBrushColor(ResolveColor(startColor));
        canvas_.SetBrushStyle(bsSolid);
        canvas_.FillRect(r);
        canvas_.SetBrushColor(savedColor);
        canvas_.SetBrushStyle(savedStyle);
        return;
    }
    PrepareEngine();
    const double l = r.left, t = r.top, w = r.Width(), h = r.Height();
    // With k = 1.75 the corner gradients run past the opposite corner, which therefore shows about
    // 57% (1 / 1.75) of the way to the end colour.
    const double cx = l + w / 2, cy = t + h / 2, k = 1.75;
    TLRGraphicsBrush b;
    b.Kind = TLRBrushKind::LinearGradient;
    b.Color = MakeArgb(ResolveColor(startColor), 255);
    b.Color2 = MakeArgb(ResolveColor(endColor), 255);
    switch (direction) {
    case gpgLeftToRight: b.From = {l, t}; b.To = {l + w, t}; break;
    case gpgRightToLeft: b.From = {l + w, t}; b.To = {l, t}; break;
    case gpgTopToBottom: b.From = {l, t}; b.To = {l, t + h}; break;
    case gpgBottomToTop: b.From = {l, t + h}; b.To = {l, t}; break;
    // The axis covers only the half from the centre outwards; Reflect mirrors it onto the other
    // half.
    case gpgHorizontalCentre: b.From = {cx, t}; b.To = {l + w, t}; b.Reflect = true; break;
    case gpgVerticalCentre: b.From = {l, cy}; b.To = {l, t + h}; b.Reflect = true; break;
    case gpgTopLeft: b.From = {l, t}; b.To = {l + k * w, t + k * h}; break;
    case gpgTopRight: b.From = {l + w, t}; b.To = {l + w - k * w, t + k * h}; break;
    case gpgBottomLeft: b.From = {l, t + h}; b.To = {l + k * w, t + h - k * h}; break;
    case gpgBottomRight: b.From = {l + w, t + h}; b.To = {l + w - k * w, t + h - k * h}; break;
    }
    // A rectangle with no extent along the axis gives no direction for a gradient, so the start
    // colour is used alone.
    if (b.From == b.To) b.Kind = TLRBrushKind::Solid;
    if (!engine_->SetBrush(b)) RaiseEngineError(kEngineGradientBrushError);
    engine_->DrawRect(l, t, w - 1, h - 1, true, false);
    brushDirty_ = true;  // the canvas brush comes back on the next drawing
}

// --- transforms ---

void TLRCanvas::Rotate(double degrees)
{
    if (engine_) engine_->Rotate(degrees);
}

void TLRCanvas::Translate(double dx, double dy)
{
    // The viewport origin moves both the platform calls and the engine (which draws over it).
    TPoint o = canvas_.ViewportOrigin();
    canvas_.SetViewportOrigin(o.x + Trunc(dx), o.y + Trunc(dy));
    // The engine gets just the fraction, as it already follows the viewport origin. A dx of 2.75
    // moves the origin by 2 and the engine by 0.75.
    if (engine_) engine_->Translate(dx - Trunc(dx), dy - Trunc(dy));
}

void TLRCanvas::ResetTransform()
{
    // Leaves the viewport origin as it is, which is why TextOutRotated restores the origin itself.
    if (engine_) engine_->ResetTransform();
}

void TLRCanvas::SetCompositing(TLRCompositing mode, bool highQuality)
{
    // Has no effect on the platform canvas; without the engine the call is ignored.
    if (engine_) engine_->SetCompositing(mode, highQuality);
}

}  // namespace lr
