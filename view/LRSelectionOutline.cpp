// The selection as the user sees it: the dashed vector outline while a shape or polygon
// is being drawn, the marching ants of the mask afterwards, the centre cross and the grips
// (all overlays painted over the clean back buffer, so an animation step redraws no
// picture), and the inverted fill and outside marking that go into the back buffer.
#include <chrono>
#include <cmath>

#include <QPainter>

#include "core/LRBitmap.h"
#include "platform/LRPlatformCanvas.h"
#include "view/LumeronView.h"
#include "view/tools/LRMouseTool.h"

namespace lr {

namespace {

constexpr int kGripRadius = 5;
constexpr TColor kGripFill = 10352127;   // light yellow

QColor Colour(TColor c)
{
    c = ResolveColor(c);
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

// Walks the pixels of an edge from a up to (not including) b, handing out dash colours:
// colour 1 while the running counter is 0..3, colour 2 while it is 4..7.
struct TDashWalker {
    std::vector<QPoint> First, Second;
    int Counter = 0;

    void Edge(QPoint a, QPoint b)
    {
        int x = a.x(), y = a.y();
        const int dx = std::abs(b.x() - x), dy = -std::abs(b.y() - y);
        const int sx = x < b.x() ? 1 : -1, sy = y < b.y() ? 1 : -1;
        int err = dx + dy;
        while (x != b.x() || y != b.y()) {
            (Counter < 4 ? First : Second).push_back(QPoint(x, y));
            Counter = (Counter + 1) & 7;
            const int e2 = 2 * err;
            if (e2 >= dy) { err += dy; x += sx; }
            if (e2 <= dx) { err += dx; y += sy; }
        }
    }
};

}  // namespace

TLRMaskView TLumeronView::MaskViewGeometry() const
{
    const auto& gx = GeometryX();
    const auto& gy = GeometryY();
    TLRMaskView v;
    v.SrcX = gx.FirstVisible;
    v.SrcY = gy.FirstVisible;
    v.SrcWidth = std::min(gx.VisibleBitmap, mask_.Width() - gx.FirstVisible);
    v.SrcHeight = std::min(gy.VisibleBitmap, mask_.Height() - gy.FirstVisible);
    v.DstX = gx.Offset;
    v.DstY = gy.Offset;
    v.DstWidth = gx.VisibleScreen;
    v.DstHeight = gy.VisibleScreen;
    return v;
}

TRect TLumeronView::SelectionScreenBox() const
{
    TRect r{};
    bool any = false;
    auto add = [&](int x1, int y1, int x2, int y2) {
        const TRect s{BitmapToScreenX(x1), BitmapToScreenY(y1), BitmapToScreenX(x2 + 1), BitmapToScreenY(y2 + 1)};
        if (!any) r = s;
        else r = TRect{std::min(r.left, s.left), std::min(r.top, s.top), std::max(r.right, s.right), std::max(r.bottom, s.bottom)};
        any = true;
    };
    if (!polygon_.IsEmpty()) add(polygon_.X1(), polygon_.Y1(), polygon_.X2(), polygon_.Y2());
    if (!mask_.IsEmpty()) add(mask_.X1(), mask_.Y1(), mask_.X2(), mask_.Y2());
    if (!any) return TRect{};
    // Room for the grips and the centre cross.
    const int m = kGripRadius + 3;
    return TRect{r.left - m, r.top - m, r.right + m, r.bottom + m};
}

void TLumeronView::InvalidateOverlays()
{
    const TRect now = SelectionScreenBox();
    TRect r = now;
    if (!lastOutlineRect_.IsEmpty()) {
        r = now.IsEmpty() ? lastOutlineRect_
                          : TRect{std::min(r.left, lastOutlineRect_.left), std::min(r.top, lastOutlineRect_.top),
                                  std::max(r.right, lastOutlineRect_.right), std::max(r.bottom, lastOutlineRect_.bottom)};
    }
    lastOutlineRect_ = now;
    if (r.IsEmpty()) return;
    InvalidateOverlays(QRect(r.left, r.top, r.Width(), r.Height()));
}

void TLumeronView::InvalidateOverlays(const QRect& clientRect)
{
    const QRect client(0, 0, ExtendedClientWidth(), ExtendedClientHeight());
    const QRect r = clientRect & client;
    if (r.isEmpty()) return;
    QWidget::update(r.translated(BorderWidth(), BorderWidth()));
}

void TLumeronView::StartSelectionTimer()
{
    if (!painting_.OnTimer)
        painting_.OnTimer = [this](bool filterDue) {
            if (filterDue) Update();
            AnimateOutline();
        };
    painting_.SetAnimating(hasSelection_ && polygon_.Animated);
}

void TLumeronView::AnimateOutline()
{
    if (!hasSelection_ || !polygon_.Visible) return;
    const TLRToolActivity a = ToolActivity();
    if (polygon_.Animated && !a.Any()) polygon_.Phase = (polygon_.Phase + 1) % 10;
    InvalidateOverlays();
}

void TLumeronView::PaintPolygonRubber(QPainter& painter)
{
    for (auto& t : tools_) t->PaintOverlay(painter);
}

void TLumeronView::DrawVectorOutline(QPainter& painter)
{
    TDashWalker walk;
    walk.Counter = polygon_.Phase & 7;
    const bool drawing = ToolActivity().PolygonDrawing;
    auto scr = [&](const TDPoint& p) { return QPoint(BitmapToScreenX(Round(p.X)), BitmapToScreenY(Round(p.Y))); };
    // (vertex, screen position) after each edge, for OnDrawPolygon.
    std::vector<std::pair<int, QPoint>> after;
    if (polygon_.IsRectangle()) {
        const int l = BitmapToScreenX(polygon_.X1()), t = BitmapToScreenY(polygon_.Y1());
        const int r = BitmapToScreenX(polygon_.X2()) - 1, b = BitmapToScreenY(polygon_.Y2()) - 1;
        // Top, right, bottom, then the left edge upwards back to the start, so that every
        // corner pixel is drawn once and the dashes run on round the rectangle.
        walk.Edge(QPoint(l, t), QPoint(r, t));
        after.push_back({1, QPoint(r, t)});
        walk.Edge(QPoint(r, t), QPoint(r, b));
        after.push_back({2, QPoint(r, b)});
        walk.Edge(QPoint(r, b), QPoint(l, b));
        after.push_back({3, QPoint(l, b)});
        walk.Edge(QPoint(l, b), QPoint(l, t));
        after.push_back({0, QPoint(l, t)});
    } else {
        const auto& pts = polygon_.Points();
        int start = 0;
        for (int i = 0; i < int(pts.size()); ++i) {
            if (TLRVectorizedSelection::IsSeparator(pts[size_t(i)])) {
                if (i > start) walk.Edge(scr(pts[size_t(i - 1)]), scr(pts[size_t(start)]));
                start = i + 1;
                continue;
            }
            if (i > start) {
                walk.Edge(scr(pts[size_t(i - 1)]), scr(pts[size_t(i)]));
                after.push_back({i - 1, scr(pts[size_t(i - 1)])});
            }
        }
        const int n = int(pts.size());
        if (!drawing && n > start + 1) {
            walk.Edge(scr(pts[size_t(n - 1)]), scr(pts[size_t(start)]));
            after.push_back({n - 1, scr(pts[size_t(n - 1)])});
        } else if (n > start) {
            walk.First.push_back(scr(pts[size_t(n - 1)]));
        }
    }
    painter.setPen(QPen(Colour(polygon_.Color1), 0));
    if (!walk.First.empty()) painter.drawPoints(walk.First.data(), int(walk.First.size()));
    painter.setPen(QPen(Colour(polygon_.Color2), 0));
    if (!walk.Second.empty()) painter.drawPoints(walk.Second.data(), int(walk.Second.size()));
    polygon_.DashCounter = walk.Counter;
    if (OnDrawPolygon)
        for (const auto& [vertex, pos] : after) OnDrawPolygon(this, 0, vertex, painter, pos.x(), pos.y());
}

void TLumeronView::DrawGrips(QPainter& painter)
{
    if (polygon_.IsEmpty()) return;
    int l = INT32_MAX, t = INT32_MAX, r = INT32_MIN, b = INT32_MIN;
    std::vector<QPoint> grips;
    const bool rect = polygon_.IsRectangle();
    for (const TDPoint& p : polygon_.Points()) {
        if (TLRVectorizedSelection::IsSeparator(p)) continue;
        const QPoint s(BitmapToScreenX(Round(p.X)), BitmapToScreenY(Round(p.Y)));
        l = std::min(l, s.x()); r = std::max(r, s.x());
        t = std::min(t, s.y()); b = std::max(b, s.y());
        if (rect) grips.push_back(s);
    }
    const int kind = polygon_.ShapeKind();
    const bool ellipse = kind == TLRVectorizedSelection::skEllipse;
    const bool sides = rect || (ellipse && selOptions_.Contains(lrsoCircleSizeable)) ||
                       (!ellipse && selOptions_.Contains(lrsoPolygonSizeable));
    const int cx = (l + r) / 2, cy = (t + b) / 2;
    if (sides) {
        grips.push_back(QPoint(cx, t));
        grips.push_back(QPoint(l, cy));
        grips.push_back(QPoint(r, cy));
        grips.push_back(QPoint(cx, b));
    }
    if (rectangleGrips_ && !rect && !ellipse) {
        grips.push_back(QPoint(l, t));
        grips.push_back(QPoint(r, t));
        grips.push_back(QPoint(l, b));
        grips.push_back(QPoint(r, b));
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Colour(kGripFill));
    for (const QPoint& g : grips) painter.drawEllipse(QPointF(g) + QPointF(0.5, 0.5), kGripRadius, kGripRadius);
    painter.restore();
}

void TLumeronView::PaintSelectionOutline(QPainter& painter)
{
    if (!isVisible() || outlineSuppressed_ || !polygon_.Visible || UpdateLockCount() > 0) return;
    if (!hasSelection_ && polygon_.IsEmpty()) return;
    const TLRToolActivity a = ToolActivity();
    if (a.AutoScrolling) return;
    const QRect clip = painter.hasClipping() ? painter.clipBoundingRect().toAlignedRect()
                                             : QRect(0, 0, ExtendedClientWidth(), ExtendedClientHeight());
    if (clip.isEmpty()) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    const bool vector = mask_.IsEmpty() || a.ShapeDrag || a.PolygonDrawing || a.GripDrag || a.RectangleMoved;
    if (vector) {
        DrawVectorOutline(painter);
    } else if (painting_.OutlineCountdown <= 0) {
        const auto t0 = std::chrono::steady_clock::now();
        TLRPlatformCanvas canvas(painter);
        canvas.SetClipRect(TRect{clip.left(), clip.top(), clip.right() + 1, clip.bottom() + 1});
        mask_.DrawOutline(canvas, polygon_.Color1, polygon_.Color2, polygon_.Phase, MaskViewGeometry());
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        painting_.NoteOutlineDrawTime(ms);
    }
    if (polygon_.ShowCenter && !polygon_.IsEmpty()) {
        const int x1 = BitmapToScreenX(polygon_.X1()), x2 = BitmapToScreenX(polygon_.X2());
        const int y1 = BitmapToScreenY(polygon_.Y1()), y2 = BitmapToScreenY(polygon_.Y2());
        const int cx = x1 + ((x2 - x1) >> 1), cy = y1 + ((y2 - y1) >> 1);
        painter.setPen(QPen(Colour(polygon_.Color1), 0));
        painter.drawLine(cx - 11, cy, cx + 11, cy);
        painter.drawLine(cx, cy - 11, cx, cy + 11);
    }
    if (polygon_.Visible && selOptions_.Contains(lrsoSizeable) && SelectionHasGrips() && !a.Any() && !a.PolygonDrawing)
        DrawGrips(painter);
    painter.restore();
    lastOutlineRect_ = SelectionScreenBox();
}

void TLumeronView::DrawSelectionIntoBuffer(TLRBitmap& buffer)
{
    if (!hasSelection_ || mask_.IsEmpty() || buffer.PixelFormat() != lr24RGB) return;
    const TLRMaskView v = MaskViewGeometry();
    if (v.DstWidth <= 0 || v.DstHeight <= 0 || v.SrcWidth <= 0 || v.SrcHeight <= 0) return;
    if (selOptions_.Contains(lrsoFilled) && polygon_.Visible && mask_.BitsPerPixel() == 1) {
        // The selected pixels inverted, with the outline's nearest mapping.
        const int64_t stepX = (int64_t(v.SrcWidth) << 14) / v.DstWidth;
        const int64_t stepY = (int64_t(v.SrcHeight) << 14) / v.DstHeight;
        const int i2 = std::min(v.DstWidth, buffer.Width() - v.DstX), j2 = std::min(v.DstHeight, buffer.Height() - v.DstY);
        for (int j = std::max(0, -v.DstY); j < j2; ++j) {
            const int my = int(v.SrcY + ((int64_t(j) * stepY) >> 14));
            if (my < mask_.Y1() || my > mask_.Y2()) continue;
            uint8_t* row = buffer.Scanline(v.DstY + j);
            if (!row) continue;
            for (int i = std::max(0, -v.DstX); i < i2; ++i) {
                const int mx = int(v.SrcX + ((int64_t(i) * stepX) >> 14));
                if (mx < mask_.X1() || mx > mask_.X2() || !mask_.GetPixel(mx, my)) continue;
                uint8_t* p = row + int64_t(v.DstX + i) * 3;
                p[0] = uint8_t(~p[0]); p[1] = uint8_t(~p[1]); p[2] = uint8_t(~p[2]);
            }
        }
    }
    if (selOptions_.Contains(lrsoMarkOuter)) mask_.MarkOutside(buffer, v, markOuterColor_, markOuterOpacity_);
}

}  // namespace lr
