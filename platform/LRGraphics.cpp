#include "platform/LRGraphics.h"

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
    d_->path.addText(QPointF(x, y + fm.ascent()), f, text);
}
void TLRGraphicsPath::CloseFigure() { d_->path.closeSubpath(); }
bool TLRGraphicsPath::IsEmpty() const { return d_->path.isEmpty(); }
TDPoint TLRGraphicsPath::CurrentPoint() const
{
    QPointF p = d_->path.currentPosition();
    return TDPoint{p.x(), p.y()};
}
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
    QTransform Full(const TLRPlatformCanvas& c) const
    {
        return world * c.DeviceTransform() * QTransform::fromTranslate(pixelOffset, pixelOffset);
    }
    QPainter::CompositionMode composition = QPainter::CompositionMode_SourceOver;
    bool clipOn = false;
    QRectF clip;
    // What the painter holds now (valid while this graphics is the active client).
    bool painterPen = false, painterBrush = false;
    std::vector<QPointF> buffer;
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
    return kHatch[Clamp(h, 0, 5)];
}

QColor FromArgb(TLRArgb c) { return QColor::fromRgba(c); }

const QPointF* ToQt(std::vector<QPointF>& buf, const TDPoint* pts, int count)
{
    buf.resize(size_t(count));
    for (int i = 0; i < count; ++i) buf[size_t(i)] = QPointF(pts[i].X, pts[i].Y);
    return buf.data();
}

}  // namespace

TLRGraphics::TLRGraphics(TLRPlatformCanvas& canvas, bool antialias, bool highQuality)
    : canvas_(canvas), d_(std::make_unique<TImpl>())
{
    d_->antialias = antialias;
    d_->pen = QPen(QColor(0, 0, 0), 1.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    d_->brush = QBrush(QColor(255, 255, 255));
    id_ = canvas_.NewClientId();
    if (canvas_.IsValid()) canvas_.Painter().save();
}

TLRGraphics::~TLRGraphics()
{
    if (canvas_.IsValid()) canvas_.Painter().restore();
    canvas_.SetActiveClient(-1);  // the plain canvas re-applies its own state next time
}

bool TLRGraphics::IsValid() const { return canvas_.IsValid(); }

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
    if (d_->clipOn) p.setClipRect(d_->clip); else p.setClipping(false);
    p.setPen(d_->pen);
    p.setBrush(d_->brush);
    d_->painterPen = d_->painterBrush = true;
    canvas_.SetActiveClient(id_);
}

bool TLRGraphics::SetPen(const TLRGraphicsPen& pen)
{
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
        if (pattern.size() % 2) pattern.append(pattern.back());
        if (!pattern.isEmpty()) q.setDashPattern(pattern);
        break;
    }
    default: break;
    }
    d_->pen = q;
    d_->penVisible = qAlpha(pen.Color) != 0;  // width 0 draws the thinnest line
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

template <class F>
void TLRGraphics::Paint(bool fill, bool stroke, F&& shape)
{
    if (!canvas_.IsValid()) return;
    fill = fill && d_->brushVisible;
    stroke = stroke && d_->penVisible;
    if (!fill && !stroke) return;
    Activate();
    QPainter& p = canvas_.Painter();
    if (fill && d_->hatchBackground) {
        // The hatch lines go over a fill of the background colour.
        p.setPen(Qt::NoPen);
        p.setBrush(d_->background);
        shape(p);
        d_->painterPen = false;
        p.setBrush(d_->brush);
        d_->painterBrush = true;
    }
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
    Paint(false, true, [&](QPainter& p) { p.drawPolyline(ToQt(d_->buffer, pts, count), count); });
}

void TLRGraphics::DrawPolygon(const TDPoint* pts, int count, bool fill, bool stroke)
{
    if (!pts || count < 2) return;
    const QPointF* q = ToQt(d_->buffer, pts, count);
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
    path.arcMoveTo(x, y, w, h, startAngle);
    path.arcTo(x, y, w, h, startAngle, sweep);
    Paint(false, true, [&](QPainter& p) { p.drawPath(path); });
}

void TLRGraphics::DrawBeziers(const TDPoint* pts, int count)
{
    if (!pts || count < 4) return;
    QPainterPath path(QPointF(pts[0].X, pts[0].Y));
    for (int i = 1; i + 2 < count; i += 3)
        path.cubicTo(pts[i].X, pts[i].Y, pts[i + 1].X, pts[i + 1].Y, pts[i + 2].X, pts[i + 2].Y);
    Paint(false, true, [&](QPainter& p) { p.drawPath(path); });
}

void TLRGraphics::DrawPath(const TLRGraphicsPath& path, bool fill, bool stroke)
{
    const QPainterPath& q = path.Impl().path;
    Paint(fill, stroke, [&](QPainter& p) { p.drawPath(q); });
}

TDPoint TLRGraphics::MeasureText(const QString& text, const TLRLogFont& font)
{
    QFontMetricsF fm(LogFontToQFont(font));
    return TDPoint{fm.horizontalAdvance(text), fm.ascent() + fm.descent()};
}

void TLRGraphics::Rotate(double degrees)
{
    d_->world = QTransform().rotate(degrees) * d_->world;
    if (canvas_.ActiveClient() == id_) canvas_.Painter().setWorldTransform(d_->Full(canvas_));
}

void TLRGraphics::Translate(double dx, double dy)
{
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
    d_->composition = mode == TLRCompositing::SourceCopy ? QPainter::CompositionMode_Source
                                                         : QPainter::CompositionMode_SourceOver;
    if (canvas_.ActiveClient() == id_) canvas_.Painter().setCompositionMode(d_->composition);
}

void TLRGraphics::SetClipRect(double x, double y, double w, double h)
{
    d_->clipOn = true;
    d_->clip = QRectF(x, y, w, h);
    canvas_.SetActiveClient(-1);
}

void TLRGraphics::ResetClip()
{
    d_->clipOn = false;
    canvas_.SetActiveClient(-1);
}

}  // namespace lr
