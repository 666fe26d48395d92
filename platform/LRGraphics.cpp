/*
 * Draws lines, shapes and paths with a pen and a brush through a QPainter that the canvas shares
 * among several clients. The settings live in TImpl; Activate loads them into the painter when
 * another client was active, and setters pass changes straight on while this object is the active
 * one, except the clip setters, which give up the active place so that the next draw reloads
 * everything. Shapes go through Paint, which drops invisible work and switches pen and brush only
 * when needed. DrawLines first tries StrokeDirect, which blends coverage into the canvas's pixels
 * itself and returns false to leave the stroke to the painter.
 */
#include "platform/LRGraphics.h"

#include "platform/LRCoverageRaster.h"
#include "platform/LRDiv255.h"

#include <QFont>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <QTransform>

#include <cmath>


namespace lr {

// --- path ---

struct TLRGraphicsPath::TImpl {
    QPainterPath path;
};

TLRGraphicsPath::TLRGraphicsPath() : d_(std::make_unique<TImpl>()) {}
TLRGraphicsPath::~TLRGraphicsPath() = default;
// A deep copy: the two paths share no TImpl, so later edits to one do not show in the other.
TLRGraphicsPath::TLRGraphicsPath(const TLRGraphicsPath& o) : d_(std::make_unique<TImpl>(*o.d_)) {}
TLRGraphicsPath& TLRGraphicsPath::operator=(const TLRGraphicsPath& o)
{
    if (this != &o) *d_ = *o.d_;
    return *this;
}

void TLRGraphicsPath::MoveTo(double x, double y) { d_->path.moveTo(x, y); }
void TLRGraphicsPath::LineTo(double x, double y) { d_->path.lineTo(x, y); }
void TLRGraphicsPath::CubicTo(double c1x, double c1y, double c2x, double c2y, double x, double y)
{
    d_->path.cubicTo(c1x, c1y, c2x, c2y, x, y);
}
void TLRGraphicsPath::ArcTo(double x, double y, double w, double h, double startAngle, double sweep)
{
    // On a path with no elements the arc's own start point opens the figure; otherwise arcTo would
    // first draw a line from (0, 0). After a MoveTo or any segment that joining line is wanted and
    // runs from the current point. Angles are in degrees, positive ones counter-clockwise.
    if (d_->path.elementCount() == 0) d_->path.arcMoveTo(x, y, w, h, startAngle);
    d_->path.arcTo(x, y, w, h, startAngle, sweep);
}
void TLRGraphicsPath::AddPolygon(const TDPoint* pts, int count)
{
    if (!pts || count < 1) return;
    d_->path.moveTo(pts[0].X, pts[0].Y);
    for (int i = 1; i < count; ++i) d_->path.lineTo(pts[i].X, pts[i].Y);
    d_->path.closeSubpath();
}
void TLRGraphicsPath::AddEllipse(double x, double y, double w, double h) { d_->path.addEllipse(QRectF(x, y, w, h)); }
void TLRGraphicsPath::AddText(double x, double y, const QString& text, const TLRLogFont& font)
{
    QFont f = LogFontToQFont(font);
    QFontMetricsF fm(f);
    // Qt places text by its baseline while y here is the top of the line, so the ascent is added.
    d_->path.addText(QPointF(x, y + fm.ascent()), f, text);
}
void TLRGraphicsPath::CloseFigure() { d_->path.closeSubpath(); }
// Qt also calls a path empty when it holds nothing but a MoveTo.
bool TLRGraphicsPath::IsEmpty() const { return d_->path.isEmpty(); }
TDPoint TLRGraphicsPath::CurrentPoint() const
{
    QPointF p = d_->path.currentPosition();
    return TDPoint{p.x(), p.y()};
}
// Curves come back as line segments, one point list per subpath, so callers need no curve handling
// of their own.
std::vector<std::vector<TDPoint>> TLRGraphicsPath::Flatten() const
{
    std::vector<std::vector<TDPoint>> out;
    for (const QPolygonF& poly : d_->path.toSubpathPolygons()) {
        std::vector<TDPoint> fig;
        fig.reserve(size_t(poly.size()));
        for (const QPointF& p : poly) fig.push_back(TDPoint{p.x(), p.y()});
        out.push_back(std::move(fig));
    }
    return out;
}

// --- graphics ---

struct TLRGraphics::TImpl {
    QPen pen;
    bool penVisible = true;
    QBrush brush;
    QBrush background;            // under a hatch
    bool brushVisible = true;
    bool hatchBackground = false;
    bool antialias = true;
    QTransform world;
    double pixelOffset = 0;
    // Points pass through the matrices from left to right: first the world transform, then the
    // canvas's device transform, then the offset. Coming last, the offset is in device pixels and
    // is not scaled: 0.5 moves the drawing by half a pixel at any zoom.
    QTransform Full(const TLRPlatformCanvas& c) const
    {
        return world * c.DeviceTransform() * QTransform::fromTranslate(pixelOffset, pixelOffset);
    }
    QPainter::CompositionMode composition = QPainter::CompositionMode_SourceOver;
    bool clipOn = false;
    QRectF clip;
    // What the painter holds now (valid while this graphics is the active client).
    bool painterPen = false, painterBrush = false;
    // Scratch storage kept between calls so that repeated drawing does not allocate each time.
    std::vector<QPointF> buffer;
    std::vector<double> device;   // a stroke's points on the device
    TLRCoverageRaster raster;
};

namespace {

Qt::PenCapStyle QtCap(TLRLineCap c)
{
    switch (c) {
    case TLRLineCap::Square: return Qt::SquareCap;
    case TLRLineCap::Round: return Qt::RoundCap;
    default: return Qt::FlatCap;
    }
}

Qt::PenJoinStyle QtJoin(TLRLineJoin j)
{
    switch (j) {
    case TLRLineJoin::Bevel: return Qt::BevelJoin;
    case TLRLineJoin::Round: return Qt::RoundJoin;
    case TLRLineJoin::MiterClipped: return Qt::SvgMiterJoin;
    default: return Qt::MiterJoin;
    }
}

Qt::BrushStyle QtHatchIndex(int h)
{
    static const Qt::BrushStyle kHatch[6] = {Qt::HorPattern, Qt::VerPattern, Qt::BDiagPattern,
                                             Qt::FDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
    // An index out of range takes the nearest pattern: 9 gives the diagonal cross, -1 the
    // horizontal lines.
    return kHatch[Clamp(h, 0, 5)];
}

// fromRgba keeps the alpha byte; the QColor constructor that takes a QRgb would drop it and make
// the colour opaque.
QColor FromArgb(TLRArgb c) { return QColor::fromRgba(c); }

// The returned pointer is into buf and holds only until the next call that resizes the same
// buffer.
const QPointF* ToQt(std::vector<QPointF>& buf, const TDPoint* pts, int count)
{
    buf.resize(size_t(count));
    for (int i = 0; i < count; ++i) buf[size_t(i)] = QPointF(pts[i].X, pts[i].Y);
    return buf.data();
}

// A wide stroke with flat ends and mitred (or bevelled) joins as pieces of the same
// orientation: one quad per segment and, at each turn, the wedge on its outer side between
// the two segments' corners and the miter point. False when a join would pass the miter
// limit (the painter cuts those) or nothing is left to draw.
bool AddStroke(TLRCoverageRaster& raster, const std::vector<double>& xy, double halfWidth, bool miter, double miterLimit)
{
    struct TSeg {
        double ax, ay, ux, uy, len;
    };
    std::vector<TSeg> segs;
    const size_t n = xy.size() / 2;
    for (size_t i = 1; i < n; ++i) {
        const double dx = xy[2 * i] - xy[2 * i - 2], dy = xy[2 * i + 1] - xy[2 * i - 1];
        const double len = std::hypot(dx, dy);
        // Repeated points are dropped here. They have no direction to divide out, and a
        // zero-length segment between two real ones would hide the true turn at that point.
        if (len > 1e-9) segs.push_back(TSeg{xy[2 * i - 2], xy[2 * i - 1], dx / len, dy / len, len});
    }
    if (segs.empty()) return false;
    // Joins first: a sharp one hands the whole stroke back before anything is drawn.
    std::vector<double> wedges;
    std::vector<int> wedgeSizes;
    for (size_t k = 1; k < segs.size(); ++k) {
        const TSeg &a = segs[k - 1], &b = segs[k];
        const double cross = a.ux * b.uy - a.uy * b.ux, dot = a.ux * b.ux + a.uy * b.uy;
        // A full reversal also has a cross product near 0, but its dot product is negative, so it
        // is not skipped. With mitres it then ends at the denom test below and the stroke goes to
        // the painter.
        if (std::fabs(cross) < 1e-12 && dot > 0) continue;  // straight on
        const double px = b.ax, py = b.ay;
        // The sign of the cross product tells which way the line turns, and the wedge goes on the
        // opposite, outer side. Going along (1, 0) and then (0, 1) gives cross = 1; with a half
        // width of 5 the corners lie at (0, -5) and (5, 0) from the join.
        const double side = cross > 0 ? -halfWidth : halfWidth;
        const double n1x = -a.uy, n1y = a.ux, n2x = -b.uy, n2y = b.ux;
        const double ax = px + side * n1x, ay = py + side * n1y, bx = px + side * n2x, by = py + side * n2y;
        wedges.insert(wedges.end(), {px, py, ax, ay});
        if (miter) {
            // The sum of the two normals divided by denom points to the miter tip in units of the
            // half width. For the right angle above denom is 1 and the tip lies at (5, -5) from
            // the join, a length of 1.41 half widths. As the line folds back denom nears 0 and the
            // tip runs off to infinity.
            const double denom = 1 + (n1x * n2x + n1y * n2y);
            if (denom < 1e-9) return false;
            const double mx = (n1x + n2x) / denom, my = (n1y + n2y) / denom;
            if (std::hypot(mx, my) > miterLimit) return false;
            wedges.insert(wedges.end(), {px + side * mx, py + side * my});
        }
        wedges.insert(wedges.end(), {bx, by});
        // The points are the join, the first corner, the tip if mitred, and the second corner. The
        // sizes are kept apart because the wedges lie end to end in one flat array.
        wedgeSizes.push_back(miter ? 4 : 3);
    }
    for (const TSeg& g : segs) {
        const double nx = -g.uy * halfWidth, ny = g.ux * halfWidth;
        const double ex = g.ax + g.ux * g.len, ey = g.ay + g.uy * g.len;
        const double quad[8] = {g.ax + nx, g.ay + ny, ex + nx, ey + ny, ex - nx, ey - ny, g.ax - nx, g.ay - ny};
        raster.AddPolygon(quad, 4);
    }
    size_t at = 0;
    for (int count : wedgeSizes) {
        raster.AddPolygon(wedges.data() + at, count);
        // Each point takes two doubles, so a wedge of four points moves the position by 8.
        at += size_t(count) * 2;
    }
    return true;
}

// Coverage of a colour over 32-bit pixels (premultiplied, or opaque without alpha): each
// channel (c a + d (255 - a) + 127) / 255 with a the coverage times the colour's alpha, the
// fourth taking c = 255. Four pixels at a time where SSE2 is there (platform/LRDiv255.h).
void BlendSpan(uint8_t* row, int count, const uint8_t* coverage, QRgb colour)
{
    const unsigned r = qRed(colour), g = qGreen(colour), b = qBlue(colour), alpha = qAlpha(colour);
    // Joins coverage and the colour's alpha into one weight: coverage 128 with alpha 128 gives
    // (16384 + 127) / 255 = 64. An opaque colour needs no scaling.
    auto alphaAt = [&](int i) { return alpha == 255 ? unsigned(coverage[i]) : (coverage[i] * alpha + 127) / 255; };
    int i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), c127 = _mm_set1_epi16(127), c255 = _mm_set1_epi16(255);
    // The lanes follow the bytes in memory: blue, green, red, alpha. With 255 as the source of the
    // alpha lane, the shared formula gives a + d (255 - a) / 255 there.
    const __m128i src = _mm_setr_epi16(int16_t(b), int16_t(g), int16_t(r), 255, int16_t(b), int16_t(g), int16_t(r), 255);
    auto two = [&](__m128i d, unsigned a0, unsigned a1) {
        const __m128i a = _mm_setr_epi16(int16_t(a0), int16_t(a0), int16_t(a0), int16_t(a0), int16_t(a1), int16_t(a1),
                                         int16_t(a1), int16_t(a1));
        // The two products together reach at most 255 * 255, and 65152 with the rounding term.
        // That fits an unsigned 16-bit lane and stays below the limit of Div255x8, so keeping just
        // the low halves of the products loses nothing.
        return Div255x8(_mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(src, a), _mm_mullo_epi16(d, _mm_sub_epi16(c255, a))), c127));
    };
    // Spans can start at any pixel, hence the unaligned load and store.
    for (; i + 4 <= count; i += 4) {
        const unsigned a0 = alphaAt(i), a1 = alphaAt(i + 1), a2 = alphaAt(i + 2), a3 = alphaAt(i + 3);
        if ((a0 | a1 | a2 | a3) == 0) continue;
        __m128i* q = reinterpret_cast<__m128i*>(row + size_t(i) * 4);
        const __m128i v = _mm_loadu_si128(q);
        const __m128i lo = two(_mm_unpacklo_epi8(v, zero), a0, a1), hi = two(_mm_unpackhi_epi8(v, zero), a2, a3);
        _mm_storeu_si128(q, _mm_packus_epi16(lo, hi));
    }
#endif
    // Takes the last one to three pixels, or the whole span without SSE2, and must round like the
    // block above so that no seam shows. For example, 200 over 100 with a = 64 gives (12800 +
    // 19100 + 127) / 255 = 125.
    for (; i < count; ++i) {
        const unsigned a = alphaAt(i);
        if (a == 0) continue;
        uint8_t* p = row + size_t(i) * 4;
        const unsigned ia = 255 - a;
        p[0] = uint8_t((b * a + p[0] * ia + 127) / 255);
        p[1] = uint8_t((g * a + p[1] * ia + 127) / 255);
        p[2] = uint8_t((r * a + p[2] * ia + 127) / 255);
        // The same as blending a source of 255, since 255 a divides evenly. A target alpha of 255
        // therefore stays 255.
        p[3] = uint8_t(a + (p[3] * ia + 127) / 255);
    }
}

}  // namespace

TLRGraphics::TLRGraphics(TLRPlatformCanvas& canvas, bool antialias, bool highQuality)
    : canvas_(canvas), d_(std::make_unique<TImpl>())
{
    d_->antialias = antialias;
    d_->pen = QPen(QColor(0, 0, 0), 1.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    d_->brush = QBrush(QColor(255, 255, 255));
    id_ = canvas_.NewClientId();
    // Paired with the restore in the destructor. Painter states form a stack, so several graphics
    // on one canvas must be destroyed in the reverse order of their creation, and the canvas must
    // outlive them.
    if (canvas_.IsValid()) canvas_.Painter().save();
}

TLRGraphics::~TLRGraphics()
{
    if (canvas_.IsValid()) canvas_.Painter().restore();
    canvas_.SetActiveClient(-1);  // the plain canvas re-applies its own state next time
}

bool TLRGraphics::IsValid() const { return canvas_.IsValid(); }

// Must run before anything is drawn with the painter, as other clients may have changed its state.
// When this object's id is still the active one, the painter already holds its settings and
// nothing is done.
void TLRGraphics::Activate()
{
    if (canvas_.ActiveClient() == id_) return;
    QPainter& p = canvas_.Painter();
    p.setRenderHint(QPainter::Antialiasing, d_->antialias);
    p.setRenderHint(QPainter::SmoothPixmapTransform, d_->antialias);
    p.setRenderHint(QPainter::TextAntialiasing, d_->antialias);
    p.setCompositionMode(d_->composition);
    p.setBackgroundMode(Qt::TransparentMode);
    p.setWorldTransform(d_->Full(canvas_));
    // The clip rectangle is read in the coordinates of the transform in force, so it has to come
    // after setWorldTransform.
    if (d_->clipOn) p.setClipRect(d_->clip); else p.setClipping(false);
    p.setPen(d_->pen);
    p.setBrush(d_->brush);
    // Both were just set, whether visible or not; Paint uses these flags to see what it has to
    // switch off.
    d_->painterPen = d_->painterBrush = true;
    canvas_.SetActiveClient(id_);
}

bool TLRGraphics::SetPen(const TLRGraphicsPen& pen)
{
    // A negative, infinite or NaN width is refused before anything changes, so the earlier pen
    // stays.
    if (!std::isfinite(pen.Width) || pen.Width < 0) return false;
    QPen q(FromArgb(pen.Color));
    q.setWidthF(pen.Width);
    q.setCapStyle(QtCap(pen.EndCap));  // one cap style for both ends in Qt: the end cap wins
    q.setJoinStyle(QtJoin(pen.Join));
    switch (pen.Dash) {
    case TLRDashStyle::Dash: q.setStyle(Qt::DashLine); break;
    case TLRDashStyle::Dot: q.setStyle(Qt::DotLine); break;
    case TLRDashStyle::DashDot: q.setStyle(Qt::DashDotLine); break;
    case TLRDashStyle::DashDotDot: q.setStyle(Qt::DashDotDotLine); break;
    case TLRDashStyle::Custom: {
        QList<qreal> pattern;
        for (double v : pen.Pattern)
            if (std::isfinite(v) && v > 0) pattern.append(v);
        // Qt wants dash and gap lengths in pairs, so an odd list repeats its last entry: 4, 2, 1
        // becomes 4, 2, 1, 1. Entries that are not positive were left out above, and if none
        // remain the pen stays solid.
        if (pattern.size() % 2) pattern.append(pattern.back());
        if (!pattern.isEmpty()) q.setDashPattern(pattern);
        break;
    }
    default: break;
    }
    d_->pen = q;
    d_->penVisible = qAlpha(pen.Color) != 0;  // width 0 draws the thinnest line
    // When another client is active the painter must be left alone; Activate brings the new pen in
    // later.
    if (canvas_.ActiveClient() == id_) {
        canvas_.Painter().setPen(q);
        d_->painterPen = true;
    }
    return true;
}

bool TLRGraphics::SetBrush(const TLRGraphicsBrush& b)
{
    QBrush q;
    d_->hatchBackground = false;
    switch (b.Kind) {
    case TLRBrushKind::Solid:
        q = QBrush(FromArgb(b.Color));
        d_->brushVisible = qAlpha(b.Color) != 0;
        break;
    case TLRBrushKind::Hatch:
        q = QBrush(FromArgb(b.Color), QtHatchIndex(b.Hatch));
        d_->background = QBrush(FromArgb(b.Color2));
        d_->hatchBackground = qAlpha(b.Color2) != 0;
        // A hatch with transparent lines still has to be drawn if its background shows.
        d_->brushVisible = qAlpha(b.Color) != 0 || d_->hatchBackground;
        break;
    case TLRBrushKind::LinearGradient: {
        if (!std::isfinite(b.From.X) || !std::isfinite(b.From.Y) || !std::isfinite(b.To.X) ||
            !std::isfinite(b.To.Y))
            return false;
        QLinearGradient g(QPointF(b.From.X, b.From.Y), QPointF(b.To.X, b.To.Y));
        g.setColorAt(0, FromArgb(b.Color));
        g.setColorAt(1, FromArgb(b.Color2));
        g.setSpread(b.Reflect ? QGradient::ReflectSpread : QGradient::PadSpread);
        q = QBrush(g);
        // One visible end is enough, since the colours between the two ends are then partly
        // visible too.
        d_->brushVisible = qAlpha(b.Color) != 0 || qAlpha(b.Color2) != 0;
        break;
    }
    }
    d_->brush = q;
    if (canvas_.ActiveClient() == id_) {
        canvas_.Painter().setBrush(q);
        d_->painterBrush = true;
    }
    return true;
}

// Also decides the route of wide lines: StrokeDirect works only with antialiasing on, so turning
// it off sends them to the painter.
void TLRGraphics::SetAntialias(bool on)
{
    d_->antialias = on;
    if (canvas_.ActiveClient() == id_) {
        QPainter& p = canvas_.Painter();
        p.setRenderHint(QPainter::Antialiasing, on);
        p.setRenderHint(QPainter::SmoothPixmapTransform, on);
        p.setRenderHint(QPainter::TextAntialiasing, on);
    }
}

// The common route of the painter-drawn shapes. The shape callback gets the prepared painter and
// may run twice, so it must draw the same thing each time and leave pen and brush alone. On a
// recording canvas nothing is drawn; the canvas is told that its record is incomplete.
template <class F>
void TLRGraphics::Paint(bool fill, bool stroke, F&& shape)
{
    if (!canvas_.IsValid()) return;
    if (canvas_.Recording()) {
        canvas_.MarkIncomplete();
        return;
    }
    fill = fill && d_->brushVisible;
    stroke = stroke && d_->penVisible;
    // Tested before Activate, so an invisible shape does not disturb another client's painter
    // state.
    if (!fill && !stroke) return;
    Activate();
    QPainter& p = canvas_.Painter();
    if (fill && d_->hatchBackground) {
        // The hatch lines go over a fill of the background colour.
        p.setPen(Qt::NoPen);
        p.setBrush(d_->background);
        shape(p);
        // The background pass runs without a pen, or a translucent outline would be laid down
        // twice. Noting that here makes the test below put the pen back for the final pass when a
        // stroke is wanted.
        d_->painterPen = false;
        p.setBrush(d_->brush);
        d_->painterBrush = true;
    }
    // The flags remember what the painter holds, so a run of shapes with the same fill and stroke
    // choice sets neither pen nor brush again.
    if (stroke != d_->painterPen) {
        if (stroke) p.setPen(d_->pen); else p.setPen(Qt::NoPen);
        d_->painterPen = stroke;
    }
    if (fill != d_->painterBrush) {
        if (fill) p.setBrush(d_->brush); else p.setBrush(Qt::NoBrush);
        d_->painterBrush = fill;
    }
    shape(p);
}

void TLRGraphics::DrawLine(double x1, double y1, double x2, double y2)
{
    Paint(false, true, [&](QPainter& p) { p.drawLine(QLineF(x1, y1, x2, y2)); });
}

void TLRGraphics::DrawLines(const TDPoint* pts, int count)
{
    if (!pts || count < 2) return;
    // True means the stroke is finished, even if nothing of it was visible; false means no pixel
    // was touched and the painter can draw all of it.
    if (StrokeDirect(pts, count)) return;
    Paint(false, true, [&](QPainter& p) { p.drawPolyline(ToQt(d_->buffer, pts, count), count); });
}

// Wide solid antialiased polylines with flat ends over a 32-bit target of the canvas are
// rasterised here (the painter's stroker and path fill took most of a redraw); everything
// else, and joins sharper than the miter limit, goes to the painter.
bool TLRGraphics::StrokeDirect(const TDPoint* pts, int count)
{
    const QPen& pen = d_->pen;
    if (!d_->antialias || !d_->penVisible || !canvas_.IsValid() || pen.style() != Qt::SolidLine ||
        pen.capStyle() != Qt::FlatCap || (pen.joinStyle() != Qt::MiterJoin && pen.joinStyle() != Qt::BevelJoin) ||
        d_->composition != QPainter::CompositionMode_SourceOver || pen.brush().style() != Qt::SolidPattern)
        return false;
    uint8_t* bits = nullptr;
    int64_t stride = 0;
    if (canvas_.Recording() || !canvas_.Rows32(bits, stride)) return false;
    const QTransform t = d_->Full(canvas_);
    // Just shifts, mirroring and equal scaling in both directions pass. With unequal scales the
    // line's width would depend on its direction, which one half width cannot express.
    if (t.type() > QTransform::TxScale || std::fabs(t.m11()) != std::fabs(t.m22())) return false;
    // The width in device pixels: a pen of 3 at double scale is 6 wide.
    const double width = pen.widthF() * std::fabs(t.m11());
    // Written as a negated test so that NaN is turned away too.
    if (!(width > 1) || !std::isfinite(width)) return false;  // thin pens: the painter's own fast path
    TRect clip{0, 0, canvas_.Width(), canvas_.Height()};
    if (d_->clipOn) {
        const QRect c = t.mapRect(d_->clip).toRect();  // as the painter rounds a rectangle clip
        // QRect's right and bottom are the last pixels inside, while TRect's lie one past, hence
        // the + 1: a clip 5 wide from 10 has right() = 14 and ends at 15.
        clip = TRect{std::max(clip.left, c.left()), std::max(clip.top, c.top()), std::min(clip.right, c.right() + 1),
                     std::min(clip.bottom, c.bottom() + 1)};
    }
    std::vector<double>& xy = d_->device;
    xy.resize(size_t(count) * 2);
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (int i = 0; i < count; ++i) {
        // With rotation and shear ruled out above, the scale and the shift are the whole
        // transform.
        const double x = t.m11() * pts[i].X + t.dx(), y = t.m22() * pts[i].Y + t.dy();
        if (!std::isfinite(x) || !std::isfinite(y)) return false;
        xy[2 * size_t(i)] = x;
        xy[2 * size_t(i) + 1] = y;
        x0 = std::min(x0, x); x1 = std::max(x1, x);
        y0 = std::min(y0, y); y1 = std::max(y1, y);
    }
    // How far a miter tip may lie from its join, plus two pixels to spare. A width of 10 with a
    // miter limit of 2 reaches 10 + 2 = 12 pixels beyond the points.
    const double reach = width * pen.miterLimit() / 2 + 2;
    const TRect area{std::max(clip.left, int(std::max(std::floor(x0 - reach), -1e9))),
                     std::max(clip.top, int(std::max(std::floor(y0 - reach), -1e9))),
                     std::min(clip.right, int(std::min(std::ceil(x1 + reach), 1e9))),
                     std::min(clip.bottom, int(std::min(std::ceil(y1 + reach), 1e9)))};
    if (area.right <= area.left || area.bottom <= area.top) return true;  // nothing of it shows
    // The cells cover the stroke's box on the visible rows: a huge one (an unbanded drawing
    // of a big picture) is left to the painter rather than allocated.
    constexpr int64_t kMaxCells = int64_t(1) << 22;
    // The limit is 4194304 cells, so an area of 2048 by 2048 still passes. The product is taken in
    // 64 bits because two large sides could overflow an int.
    if (int64_t(area.right - area.left) * (area.bottom - area.top) > kMaxCells) return false;
    TLRCoverageRaster& raster = d_->raster;
    raster.Begin(area);
    // AddStroke returns false only before its first polygon, so the cells are still all zero and
    // the next stroke does not inherit anything.
    if (!AddStroke(raster, xy, width / 2, pen.joinStyle() == Qt::MiterJoin, pen.miterLimit())) return false;
    const QRgb colour = pen.color().rgba();
    // The area was cut to the canvas and the clip, which keeps these row addresses inside the
    // bitmap. Sweep also clears the cells it visits, as the next Begin relies on.
    raster.Sweep([&](int y, int x, int n, const uint8_t* cov) { BlendSpan(bits + y * stride + x * 4, n, cov, colour); });
    return true;
}

void TLRGraphics::DrawPolygon(const TDPoint* pts, int count, bool fill, bool stroke)
{
    if (!pts || count < 2) return;
    const QPointF* q = ToQt(d_->buffer, pts, count);
    // With the odd-even rule, parts that the outline encloses twice stay unfilled, such as the
    // middle of a five-pointed star drawn in one line.
    Paint(fill, stroke, [&](QPainter& p) { p.drawPolygon(q, count, Qt::OddEvenFill); });
}

void TLRGraphics::DrawRect(double x, double y, double w, double h, bool fill, bool stroke)
{
    Paint(fill, stroke, [&](QPainter& p) { p.drawRect(QRectF(x, y, w, h)); });
}

void TLRGraphics::DrawEllipse(double x, double y, double w, double h, bool fill, bool stroke)
{
    Paint(fill, stroke, [&](QPainter& p) { p.drawEllipse(QRectF(x, y, w, h)); });
}

void TLRGraphics::DrawArc(double x, double y, double w, double h, double startAngle, double sweep)
{
    QPainterPath path;
    // Starts the path on the arc itself; without it a line from (0, 0) would lead to the arc.
    path.arcMoveTo(x, y, w, h, startAngle);
    path.arcTo(x, y, w, h, startAngle, sweep);
    Paint(false, true, [&](QPainter& p) { p.drawPath(path); });
}

void TLRGraphics::DrawBeziers(const TDPoint* pts, int count)
{
    if (!pts || count < 4) return;
    QPainterPath path(QPointF(pts[0].X, pts[0].Y));
    // The first point is the start and each further three make one curve, so a full list has 4, 7,
    // 10 points and so on. Leftover points are ignored: 6 points draw one curve and drop the last
    // two.
    for (int i = 1; i + 2 < count; i += 3)
        path.cubicTo(pts[i].X, pts[i].Y, pts[i + 1].X, pts[i + 1].Y, pts[i + 2].X, pts[i + 2].Y);
    Paint(false, true, [&](QPainter& p) { p.drawPath(path); });
}

void TLRGraphics::DrawPath(const TLRGraphicsPath& path, bool fill, bool stroke)
{
    const QPainterPath& q = path.Impl().path;
    Paint(fill, stroke, [&](QPainter& p) { p.drawPath(q); });
}

// X is the advance width and Y the ascent plus descent, without line spacing. The transform plays
// no part, so the result is in the units of the font before scaling.
TDPoint TLRGraphics::MeasureText(const QString& text, const TLRLogFont& font)
{
    QFontMetricsF fm(LogFontToQFont(font));
    return TDPoint{fm.horizontalAdvance(text), fm.ascent() + fm.descent()};
}

void TLRGraphics::Rotate(double degrees)
{
    // The new rotation is put in front, so it acts on the shape before the transforms already set.
    // After Translate(100, 0), Rotate(90) takes the point (10, 0) to (0, 10) and then to (100,
    // 10); the other order would give (0, 110).
    d_->world = QTransform().rotate(degrees) * d_->world;
    if (canvas_.ActiveClient() == id_) canvas_.Painter().setWorldTransform(d_->Full(canvas_));
}

void TLRGraphics::Translate(double dx, double dy)
{
    // Put in front as in Rotate, so the shift runs along axes that are already rotated.
    d_->world = QTransform::fromTranslate(dx, dy) * d_->world;
    if (canvas_.ActiveClient() == id_) canvas_.Painter().setWorldTransform(d_->Full(canvas_));
}

void TLRGraphics::ResetTransform()
{
    d_->world = QTransform();
    if (canvas_.ActiveClient() == id_) canvas_.Painter().setWorldTransform(d_->Full(canvas_));
}

void TLRGraphics::SetPixelOffset(double offset)
{
    d_->pixelOffset = offset;
    if (canvas_.ActiveClient() == id_) canvas_.Painter().setWorldTransform(d_->Full(canvas_));
}

void TLRGraphics::SetCompositing(TLRCompositing mode, bool)
{
    // SourceCopy replaces the pixels, alpha included, instead of blending. StrokeDirect can only
    // blend, so wide lines go to the painter in that mode.
    d_->composition = mode == TLRCompositing::SourceCopy ? QPainter::CompositionMode_Source
                                                         : QPainter::CompositionMode_SourceOver;
    if (canvas_.ActiveClient() == id_) canvas_.Painter().setCompositionMode(d_->composition);
}

void TLRGraphics::SetClipRect(double x, double y, double w, double h)
{
    d_->clipOn = true;
    d_->clip = QRectF(x, y, w, h);
    // Gives up the active place instead of setting the clip here, so the next Activate applies it
    // together with the transform it is measured in.
    canvas_.SetActiveClient(-1);
}

void TLRGraphics::ResetClip()
{
    d_->clipOn = false;
    canvas_.SetActiveClient(-1);
}

}  // namespace lr
