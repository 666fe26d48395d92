/*
 * Draws three controls over the levels 0..255 and turns mouse positions into values for two of
 * them, the grip ruler and the curve editor. In both, a press picks an item and stores its index
 * in drag_, moves change that item within the limits set by its neighbours, and the release sets
 * drag_ back to -1. OnChange is raised only when a mouse edit or a curve reset goes through, so
 * filling a control from a record cannot start an edit. The table plot only draws.
 */
#include "proc/ui/LRPreviewWidgets.h"

#include <algorithm>

#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>

namespace lr {

// ---------------------------------------------------------------- grip ruler

TLRGripRuler::TLRGripRuler(int grips, QWidget* parent) : QWidget(parent)
{
    grips = std::clamp(grips, 1, 3);
    // Evenly spread over 0..255: 0 / 255, or 0 / 128 / 255.
    for (int i = 0; i < grips; ++i) values_.push_back(grips == 1 ? 0 : (i * 255 + (grips - 1) / 2) / (grips - 1));
    setMinimumHeight(14);
}

// An unknown grip index is ignored. Because the values stay in ascending order, lo never exceeds
// hi, as std::clamp requires. With grips at 0, 128 and 255, setting grip 0 to 200 leaves it at
// 128.
void TLRGripRuler::SetValue(int grip, int v)
{
    if (grip < 0 || grip >= GripCount()) return;
    const int lo = grip > 0 ? values_[size_t(grip - 1)] : 0;
    const int hi = grip + 1 < GripCount() ? values_[size_t(grip + 1)] : 255;
    values_[size_t(grip)] = std::clamp(v, lo, hi);
    update();
}

void TLRGripRuler::SetValues(std::vector<int> v)
{
    // Missing values become 255 and surplus ones are dropped, so the number of grips never
    // changes. On three grips, {200, 50} becomes 50, 200, 255 after the sort.
    v.resize(values_.size(), 255);
    for (int& x : v) x = std::clamp(x, 0, 255);
    std::sort(v.begin(), v.end());
    values_ = std::move(v);
    update();
}

// At a width of 266 the span is 255, so one pixel is one level: value 0 lies at x = 5 and value
// 255 at x = 260.
int TLRGripRuler::GripX(int grip) const { return kMargin + values_[size_t(grip)] * Span() / 255; }

int TLRGripRuler::ValueAt(int x) const { return std::clamp((x - kMargin) * 255 / Span(), 0, 255); }

void TLRGripRuler::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawLine(kMargin, 2, kMargin + Span(), 2);
    for (int i = 0; i <= 8; ++i) {
        const int x = kMargin + i * Span() / 8;
        p.drawLine(x, 2, x, 4);
    }
    static const QColor colours[3] = {Qt::black, Qt::gray, Qt::white};
    for (int g = 0; g < GripCount(); ++g) {
        const int x = GripX(g);
        // Two grips take black and white and skip the gray, which belongs to the middle one of
        // three.
        const QColor fill = GripCount() == 2 ? colours[g * 2] : colours[g];
        p.setBrush(fill);
        p.drawPolygon(QPolygon({QPoint(x, 4), QPoint(x - kMargin, height() - 1), QPoint(x + kMargin, height() - 1)}));
    }
}

void TLRGripRuler::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) return;
    const int x = e->position().toPoint().x();
    // The nearest grip; on a tie the later one when the press is right of it, so two grips at
    // the same place can be pulled apart in both directions.
    int best = -1, bestDist = 1 << 30;
    for (int g = 0; g < GripCount(); ++g) {
        const int d = std::abs(GripX(g) - x);
        if (d < bestDist || (d == bestDist && x > GripX(g))) {
            best = g;
            bestDist = d;
        }
    }
    drag_ = best;
    // The press counts as the first move, so the chosen grip jumps to the mouse at once.
    mouseMoveEvent(e);
}

void TLRGripRuler::mouseMoveEvent(QMouseEvent* e)
{
    if (drag_ < 0) return;
    // The value is compared after clamping, so pushing a grip against its neighbour raises no
    // event.
    const int before = values_[size_t(drag_)];
    SetValue(drag_, ValueAt(e->position().toPoint().x()));
    if (values_[size_t(drag_)] != before && OnChange) OnChange(drag_);
}

void TLRGripRuler::mouseReleaseEvent(QMouseEvent*) { drag_ = -1; }

// ---------------------------------------------------------------- curve editor

TLRCurveEdit::TLRCurveEdit(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(100, 100);
    OnMessage = [this](const QString& text) { QMessageBox::information(this, QString(), text); };
}

void TLRCurveEdit::SetCurve(const TLRCurve& c)
{
    curve_ = c;
    update();
}

void TLRCurveEdit::SetChannel(int c)
{
    channel_ = std::clamp(c, 0, 3);
    // drag_ is an index into the old channel's points and would pick an unrelated point in the new
    // one.
    drag_ = -1;
    update();
}

void TLRCurveEdit::ResetChannel()
{
    Points() = TLRCurve().Channels[0];
    update();
    if (OnChange) OnChange();
}

void TLRCurveEdit::ResetAll()
{
    curve_ = TLRCurve();
    update();
    if (OnChange) OnChange();
}

// Pixel rows grow downwards and curve values upwards, hence h - y. In a control of 161 by 161
// pixels, w and h are 160 and the pixel (32, 128) gives the curve point (51, 51); ToControl maps
// it back to the same pixel.
TPoint TLRCurveEdit::ToCurve(QPoint p) const
{
    const int w = std::max(1, width() - 1), h = std::max(1, height() - 1);
    return TPoint{std::clamp(Round(p.x() * 255.0 / w), 0, 255), std::clamp(Round((h - p.y()) * 255.0 / h), 0, 255)};
}

QPoint TLRCurveEdit::ToControl(TPoint c) const
{
    const int w = std::max(1, width() - 1), h = std::max(1, height() - 1);
    return QPoint(Round(c.x * w / 255.0), h - Round(c.y * h / 255.0));
}

// Returns the first point within 4 pixels in both directions, or -1. The test is made in pixels,
// so the reach stays the same at any control size.
int TLRCurveEdit::PointAt(QPoint p) const
{
    const auto& pts = curve_.Channels[size_t(channel_)];
    for (size_t i = 0; i < pts.size(); ++i) {
        const QPoint c = ToControl(pts[i]);
        if (std::abs(c.x() - p.x()) <= 4 && std::abs(c.y() - p.y()) <= 4) return int(i);
    }
    return -1;
}

void TLRCurveEdit::Message(const QString& text)
{
    if (OnMessage) OnMessage(text);
}

void TLRCurveEdit::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.setPen(QColor(220, 220, 220));
    for (int i = 1; i < 4; ++i) {
        p.drawLine(i * width() / 4, 0, i * width() / 4, height());
        p.drawLine(0, i * height() / 4, width(), i * height() / 4);
    }
    static const QColor colours[4] = {Qt::black, Qt::red, Qt::darkGreen, Qt::blue};
    const TLRByteTable t = SplineTable(curve_.Channels[size_t(channel_)]);
    p.setPen(colours[channel_]);
    QPolygon line;
    for (int x = 0; x < 256; ++x) line << ToControl(TPoint{x, t[size_t(x)]});
    p.drawPolyline(line);
    p.setBrush(colours[channel_]);
    for (const TPoint& pt : curve_.Channels[size_t(channel_)]) {
        const QPoint c = ToControl(pt);
        p.drawRect(c.x() - 3, c.y() - 3, 6, 6);
    }
}

void TLRCurveEdit::mousePressEvent(QMouseEvent* e)
{
    const QPoint pos = e->position().toPoint();
    auto& pts = Points();
    const int hit = PointAt(pos);
    if (e->button() == Qt::RightButton) {
        if (hit < 0) return;
        if (hit == 0 || hit + 1 == int(pts.size())) {
            Message("You cannot delete the first and last points.");
            return;
        }
        pts.erase(pts.begin() + hit);
        update();
        if (OnChange) OnChange();
        return;
    }
    if (e->button() != Qt::LeftButton) return;
    if (hit >= 0) {
        drag_ = hit;
        return;
    }
    const TPoint c = ToCurve(pos);
    // Two points may not share an x, so a press above or below an existing point adds nothing.
    if (std::any_of(pts.begin(), pts.end(), [&](const TPoint& q) { return q.x == c.x; })) return;
    // New points go between the end points only, which keeps the first and last entries the ends
    // of the curve.
    if (c.x < pts.front().x || c.x > pts.back().x) return;
    if (int(pts.size()) >= lrCurveMaxPoints) {
        Message(QString("You cannot add more than %1 points").arg(lrCurveMaxPoints));
        return;
    }
    // Inserting before the first larger x keeps the points sorted. With points at x = 0 and 255, a
    // press at x = 100 inserts at index 1, and drag_ takes that index so the same press can go on
    // dragging the new point.
    const auto at = std::upper_bound(pts.begin(), pts.end(), c.x, [](int x, const TPoint& q) { return x < q.x; });
    drag_ = int(pts.insert(at, c) - pts.begin());
    update();
    if (OnChange) OnChange();
}

void TLRCurveEdit::mouseMoveEvent(QMouseEvent* e)
{
    auto& pts = Points();
    if (drag_ < 0 || drag_ >= int(pts.size())) return;
    TPoint c = ToCurve(e->position().toPoint());
    // Between the neighbours (distinct x); the end points keep their x.
    const int i = drag_, n = int(pts.size());
    // An end point has a neighbour on one side only, and its other limit is 0 or 255. If the
    // second point is at x = 60, the first can move within 0..59.
    if (i == 0 || i == n - 1)
        c.x = std::clamp(c.x, i > 0 ? pts[size_t(i - 1)].x + 1 : 0, i + 1 < n ? pts[size_t(i + 1)].x - 1 : 255);
    else
        c.x = std::clamp(c.x, pts[size_t(i - 1)].x + 1, pts[size_t(i + 1)].x - 1);
    if (c == pts[size_t(i)]) return;
    pts[size_t(i)] = c;
    update();
    if (OnChange) OnChange();
}

void TLRCurveEdit::mouseReleaseEvent(QMouseEvent*) { drag_ = -1; }

// ---------------------------------------------------------------- table plot

void TLRTablePlot::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.setPen(Qt::black);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    const int w = std::max(1, width() - 1), h = std::max(1, height() - 1);
    QPolygon line;
    // Scaling by w / 255 and h / 255 puts entry 0 on the left edge, entry 255 on the right edge
    // and the value 255 on the top row.
    for (int x = 0; x < 256; ++x) line << QPoint(x * w / 255, h - table_[size_t(x)] * h / 255);
    p.drawPolyline(line);
}

}  // namespace lr
