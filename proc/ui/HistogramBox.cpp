/*
 * Draws histogram counts into an off-screen picture, so that painting is a plain copy; changes of
 * data, size or selection go through Redraw. Redraw begins with Layout, which sets the plot's left
 * edge and height that the column mapping, the bar heights and the mouse handlers then share. A
 * press chooses a marker and moves it, further moves drag it and the release ends the drag, each
 * step redrawing before it raises its events. Markers are stored as control columns and turned
 * into levels on request, so a resize changes the level of an unmoved marker.
 */
#include "proc/ui/HistogramBox.h"

#include <algorithm>
#include <cmath>

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "core/LRColorPick.h"
#include "proc/LumeronProc.h"

namespace lr {

namespace {

constexpr int kVerticalLabelsWidth = 28;
constexpr int kHorizontalLabelsHeight = 12;
constexpr int kCompBarHeight = 8;
constexpr int kSplitDistance = 3;

QColor ToQColor(TColor c)
{
    const TRGB t = ColorToRGB(c);
    return QColor(t.r, t.g, t.b);
}

// Truncated labels are cut by integer division, not rounded: 1999 becomes 1k and 999999 becomes
// 999k.
QString CountLabel(uint64_t v, bool truncate)
{
    if (!truncate || v < 1000) return QString::number(v);
    if (v < 1000000) return QString::number(v / 1000) + QLatin1Char('k');
    return QString::number(v / 1000000) + QLatin1Char('M');
}

}  // namespace

THistogramBox::THistogramBox(QWidget* parent) : QWidget(parent)
{
    resize(256, 105);
    // Without tracking, Qt sends move events only while a button is held, and the cursor could not
    // change near a marker.
    setMouseTracking(true);
    Redraw();
}

THistogramBox::~THistogramBox() = default;

void THistogramBox::SetAttachedLumeronProc(TLumeronProc* proc)
{
    proc_ = proc;
    // The lambda keeps the bare pointer and SetSource measures at once, so proc must be ready for
    // use here. Detaching keeps the last histogram on display.
    if (proc) SetSource([proc] { return proc->Histogram(); });
    else SetSource({});
}

void THistogramBox::Update()
{
    if (source_) {
        if (std::optional<THistogram> h = source_()) {
            histogram_ = *h;
            hasHistogram_ = true;
        } else {
            hasHistogram_ = false;  // a source without a picture clears the box
        }
    }
    Redraw();
}

void THistogramBox::Layout()
{
    // Leaves the plot at least one column: a control 20 wide gets labels of 19 and a plot of 1.
    plotLeft_ = (labels_ & hlVertical) ? std::min(kVerticalLabelsWidth, std::max(0, width() - 1)) : 0;
    int bottom = 0;
    if (labels_ & hlHorizontal) bottom += kHorizontalLabelsHeight;
    if (compBar_) bottom += kCompBarHeight;
    plotHeight_ = std::max(0, height() - bottom);
}

// Linear-clipped: the maximum is at most three times the mean of the levels that occur, so a
// single dominant level (a white background) does not flatten everything else.
uint64_t THistogramBox::MaximumOf(const std::array<uint64_t, 256>& counts) const
{
    uint64_t mx = 0, sum = 0, used = 0;
    for (uint64_t c : counts) {
        mx = std::max(mx, c);
        sum += c;
        used += c != 0;
    }
    if (scale_ != hscLinearClipped || used == 0) return mx;
    // With 255 levels of 10 and one of 10000 the limit is 3 * 12550 / 256 = 147, so the small
    // levels stay visible.
    return std::min(mx, std::max<uint64_t>(1, 3 * sum / used));
}

// The logarithmic scale adds 1 to both terms, so a zero count gives height 0 and the divisor
// cannot be zero. Maximum 999, count 99 and plot height 90 give 60.
int THistogramBox::ScaledHeight(uint64_t count, uint64_t maximum) const
{
    if (maximum == 0) return 0;
    const double h = plotHeight_;
    double v = scale_ == hscLogarithmic ? std::log(double(count) + 1) / std::log(double(maximum) + 1) * h
                                        : double(count) / double(maximum) * h;
    return std::min(plotHeight_, Round(v));
}

int THistogramBox::SelectionLevel(int i) const
{
    // Reverses the column mapping of Redraw: left edge 28, plot width 228 and position 142 give
    // 114 * 256 / 228 = 128. Positions left of the plot clamp to 0.
    return Clamp((pos_[i & 1] - plotLeft_) * 256 / PlotWidth(), 0, 255);
}

void THistogramBox::Redraw()
{
    Layout();
    picture_ = QImage(std::max(1, width()), std::max(1, height()), QImage::Format_ARGB32_Premultiplied);
    picture_.fill(ToQColor(background_));
    QPainter p(&picture_);
    const int w = PlotWidth(), h = plotHeight_;
    const auto xOf = [&](int level) { return plotLeft_ + level * w / 256; };

    struct TChannel { uint8_t bit; const std::array<uint64_t, 256>* counts; QColor color; };
    const TChannel channels[] = {
        {hkRed, &histogram_.Red, QColor(255, 0, 0)}, {hkGreen, &histogram_.Green, QColor(0, 160, 0)},
        {hkBlue, &histogram_.Blue, QColor(0, 0, 255)}, {hkGray, &histogram_.Gray, ToQColor(grayColor_)},
        {hkHue, &histogram_.Hue, QColor(160, 0, 160)}};
    uint64_t shownMax = 0;
    if (hasHistogram_ && h > 0) {
        for (const TChannel& ch : channels) {
            if (!(kind_ & ch.bit)) continue;
            const uint64_t mx = MaximumOf(*ch.counts);
            shownMax = std::max(shownMax, mx);
            if (mx == 0) continue;  // an empty picture: nothing to draw, no division by zero
            QPainterPath line;
            for (int level = 0; level < 256; ++level) {
                // Counts above a clipped maximum are cut to it and reach the full plot height.
                const int bar = ScaledHeight(std::min((*ch.counts)[size_t(level)], mx), mx);
                // In a plot narrower than 256 neighbouring levels can share a column; the minimum
                // width of 1 still gets each of them drawn.
                const int x1 = xOf(level), x2 = std::max(x1 + 1, xOf(level + 1));
                const QPointF top(x1, h - bar);
                if (level == 0) line.moveTo(top);
                else line.lineTo(top);
                if (style_ == hsBars) {
                    // Spreads the 256 levels over hues 0..359, so level 128 is drawn in hue 180.
                    const QColor c = ch.bit == hkHue ? [&] { const TRGB t = HsvToRgb(level * 359 / 255, 99, 99); return QColor(t.r, t.g, t.b); }() : ch.color;
                    p.fillRect(QRect(x1, h - bar, x2 - x1, bar), c);
                }
            }
            if (style_ != hsBars) {
                if (style_ == hsFilledLines) {
                    QPainterPath fill = line;
                    // Closes the outline along the base line; the partly transparent fill lets
                    // channels drawn earlier show through.
                    fill.lineTo(xOf(256), h);
                    fill.lineTo(plotLeft_, h);
                    fill.closeSubpath();
                    QColor c = ch.color;
                    c.setAlpha(110);
                    p.fillPath(fill, c);
                }
                p.setPen(ch.color);
                p.drawPath(line);
            }
        }
    }
    int y = h;
    if (compBar_) {
        for (int level = 0; level < 256; ++level)
            p.fillRect(QRect(xOf(level), y, std::max(1, xOf(level + 1) - xOf(level)), kCompBarHeight), QColor(level, level, level));
        y += kCompBarHeight;
    }
    QFont f = font();
    f.setPixelSize(9);
    p.setFont(f);
    p.setPen(Qt::black);
    if (labels_ & hlHorizontal) {
        p.drawText(QRect(plotLeft_, y, w, kHorizontalLabelsHeight), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("0"));
        p.drawText(QRect(plotLeft_, y, w, kHorizontalLabelsHeight), Qt::AlignHCenter | Qt::AlignVCenter, QStringLiteral("128"));
        p.drawText(QRect(plotLeft_, y, w, kHorizontalLabelsHeight), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("255"));
    }
    if ((labels_ & hlVertical) && plotLeft_ > 0 && h > 0) {
        p.drawText(QRect(0, 0, plotLeft_ - 2, 12), Qt::AlignRight | Qt::AlignTop, CountLabel(shownMax, truncateLabels_));
        p.drawText(QRect(0, h - 12, plotLeft_ - 2, 12), Qt::AlignRight | Qt::AlignBottom, QStringLiteral("0"));
    }
    if (mouse_ != mhNone) {
        p.setPen(QPen(QColor(255, 128, 0), 1));
        // Positions start at column 0, so with vertical labels on a marker stays hidden until it
        // is moved into the plot.
        for (int i = 0; i < (mouse_ == mhSelectRange ? 2 : 1); ++i)
            if (pos_[i] >= plotLeft_) p.drawLine(pos_[i], 0, pos_[i], std::max(0, h - 1));
    }
    p.end();
    update();
}

void THistogramBox::paintEvent(QPaintEvent*)
{
    QPainter(this).drawImage(0, 0, picture_);
}

void THistogramBox::mousePressEvent(QMouseEvent* e)
{
    const int x = int(e->position().x());
    if (e->button() != Qt::LeftButton || mouse_ == mhNone || x < plotLeft_) return;
    const int limited = Clamp(x, plotLeft_, plotLeft_ + PlotWidth() - 1);
    if (mouse_ == mhSelectValue) {
        dragging_ = 0;
    } else {
        for (int& p : pos_) p = std::max(p, plotLeft_);
        // The nearer marker is taken, the first on a tie. With the plot starting at 28 and both
        // markers unset, a press at 100 is 72 from each and moves marker 0.
        dragging_ = std::abs(pos_[0] - x) <= std::abs(pos_[1] - x) ? 0 : 1;
    }
    pos_[dragging_] = limited;
    Redraw();
    if (OnSelectionChanging) OnSelectionChanging(this);
}

void THistogramBox::mouseMoveEvent(QMouseEvent* e)
{
    const int x = int(e->position().x());
    if (dragging_ >= 0) {
        // Neither marker limits the other, so position 0 may end up to the right of position 1.
        pos_[dragging_] = Clamp(x, plotLeft_, plotLeft_ + PlotWidth() - 1);
        Redraw();
        if (OnSelectionChanging) OnSelectionChanging(this);
        return;
    }
    bool near = false;
    if (mouse_ != mhNone && x >= plotLeft_)
        for (int i = 0; i < (mouse_ == mhSelectRange ? 2 : 1); ++i) near = near || std::abs(pos_[i] - x) <= kSplitDistance;
    setCursor(near ? Qt::SplitHCursor : Qt::ArrowCursor);
}

void THistogramBox::mouseReleaseEvent(QMouseEvent* e)
{
    if (dragging_ < 0 || e->button() != Qt::LeftButton) return;
    // Cleared before the events, so moves that follow only update the cursor. OnSelectionChanged
    // comes last and marks the finished selection.
    dragging_ = -1;
    Redraw();
    if (OnSelectionChanging) OnSelectionChanging(this);
    if (OnSelectionChanged) OnSelectionChanged(this);
}

}  // namespace lr
