// Inserting objects with the mouse: the dragged kinds (with the click stamp and the
// dragged-distance measure), polylines entered click by click, and angles by three presses.
#include <QPainter>

#include "core/LRBitmap.h"
#include "core/LRGlobalSettings.h"
#include "vector/LRVectConstraints.h"
#include "vector/LRVectHitTest.h"
#include "vector/LumeronVect.h"
#include "vector/tools/LRVectTool.h"

namespace lr {

namespace {

// Turns left-button gestures into new objects in the view, with the record built from the view's
// template object. The gesture frame calls OnPress, OnDrag or OnHover, and OnRelease with clamped
// screen points; the tools keep screen coordinates and convert them with ToLayer when they write
// to an object. A dragged kind becomes a record only at the release, whereas polylines and angles
// add theirs at the first press and keep its handle until the entry ends. MarkChanged must be
// called for each real change, because otherwise Release may drop the undo step of the press.
TPoint T(QPoint p) { return TPoint{p.x(), p.y()}; }
QPoint Q(TPoint p) { return QPoint(p.x, p.y); }

// Rubber bands in the inverting pen over whatever lies below.
void InvertingPen(QPainter& painter)
{
    // The raster operation inverts the pixels below, so the black pen only decides which pixels
    // are touched.
    painter.setCompositionMode(QPainter::RasterOp_NotDestination);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
}

}  // namespace

// ---------------------------------------------------------------- dragged kinds

void TLRVInsertTool::OnPress(const TLRVMouseInput& in, QPoint p, bool dbl)
{
    (void)p;
    (void)dbl;
    // A nonzero value marks the gesture as live: dragging, painting and releasing all return early
    // without it, and EndGesture sets it back to 0.
    inserting_ = kind_;
    rubber_ = false;
    // The distance is measured from the raw press point.
    if (dragLen_) view_.BeginDragMeasure(in.X, in.Y);
}

void TLRVInsertTool::OnDrag(const TLRVMouseInput& in, QPoint p)
{
    if (!inserting_) return;
    SuspendFilter();
    const TLRVObject& t = view_.TemplateObject();
    // A template that cannot be sized is stamped at its size where the mouse is let go.
    if (!(t.Style & lrvsSizeable)) MovePressPoint(p);
    const bool alt = AltConstraint(in.Shift);
    QPoint m = p;
    switch (kind_) {
    case lrokLine:
    case lrokLineLabel:
    case lrokRuler:
        // The measure started at the raw press point, so its moving end is the raw point too and
        // may lie outside the clamped area.
        if (dragLen_) m = raw_;
        if (alt) m = Q(AngleRule(T(press_), T(m)));
        break;
    case lrokBox:
    case lrokEllipse:
    case lrokExtended:
        if (alt) m = Q(SquareRule(T(press_), T(m)));
        break;
    case lrokBitmap:
        if (alt || t.AspectRatioLocked) {
            // The proportions come from the template's own picture; without one the rectangle
            // stays as dragged.
            const TLRBitmap* pic = view_.ObjBitmap(lrhTemplate);
            if (pic) m = Q(PictureAspectRule(T(press_), T(m), pic->Width(), pic->Height()));
        }
        break;
    default: break;   // texts and memos: the plain rectangle
    }
    // Release compares this point with press_ to tell a drag from a click, and OnRelease takes it
    // as the second corner, so it must hold the constrained point.
    current_ = m;
    ShowRubber();
}

void TLRVInsertTool::ShowRubber()
{
    // The view draws the ruler's band itself and wants layer coordinates. The ends go in unsorted,
    // which keeps the direction of the drag.
    if (kind_ == lrokRuler) {
        const int layer = view_.TemplateObject().Layer;
        const TPoint a = ToLayer(layer, press_), b = ToLayer(layer, current_);
        view_.SetRubberBand(lrokRuler, TRect{a.x, a.y, b.x, b.y});
        return;
    }
    rubber_ = true;
    view_.update();
}

void TLRVInsertTool::PaintOverlay(QPainter& painter)
{
    if (!rubber_ || !inserting_) return;
    painter.save();
    InvertingPen(painter);
    // A line needs its two ends as they are; the other shapes are normalized because the drag may
    // run up or to the left.
    if (kind_ == lrokLine || kind_ == lrokLineLabel) painter.drawLine(press_, current_);
    else if (kind_ == lrokEllipse) painter.drawEllipse(QRect(press_, current_).normalized());
    else painter.drawRect(QRect(press_, current_).normalized());
    painter.restore();
}

void TLRVInsertTool::OnRelease(const TLRVMouseInput& in, QPoint p, bool moved)
{
    (void)in;
    (void)p;
    if (!inserting_) return;
    if (dragLen_) {
        // A measure only: no object is made and the template stays as it was.
        view_.EndDragMeasure();
        return;
    }
    TLRVObject& t = view_.TemplateObject();
    const TPoint a = ToLayer(t.Layer, press_);
    if (moved) {
        const TPoint b = ToLayer(t.Layer, current_);
        // The corners are stored as dragged, so Right may be less than Left. They go into the
        // template itself, which is then added as the record.
        t.Left = a.x; t.Top = a.y; t.Right = b.x; t.Bottom = b.y;
    } else {
        // A click stamps the template at its size.
        const int w = t.Right - t.Left, h = t.Bottom - t.Top;
        // With a width of 51 and a click at x = 100, a centred stamp runs from 75 to 126 (51 / 2
        // gives 25), and one that is not centred from 100 to 151.
        t.Left = view_.InteractSettings().StampCentred ? a.x - w / 2 : a.x;
        t.Top = view_.InteractSettings().StampCentred ? a.y - h / 2 : a.y;
        t.Right = t.Left + w;
        t.Bottom = t.Top + h;
    }
    t.Kind = uint8_t(inserting_);
    view_.DoBeforeVectorialChanged();
    const int h = view_.AddRecord(t);
    view_.UnSelectAllObjects();
    view_.DoNewObject(h);
    view_.SelectObject(h);
    MarkChanged();
    if (view_.InteractSettings().EditNewText && (inserting_ == lrokText || inserting_ == lrokMemo))
        view_.BeginTextEdit(h);   // the editor takes over from here
    else
        view_.DoVectorialChanged();
}

void TLRVInsertTool::EndGesture()
{
    if (kind_ == lrokRuler && view_.RubberBandKind() != 0) view_.SetRubberBand(0, TRect{});
    // The repaint is only requested here; rubber_ is false by the time it runs, so the band
    // disappears.
    if (rubber_) view_.update();
    inserting_ = 0;
    rubber_ = false;
}

void TLRVInsertTool::Cancel()
{
    // This has to come before the base Cancel, which calls EndGesture and so clears inserting_.
    if (dragLen_ && inserting_) view_.EndDragMeasure();
    TLRVectTool::Cancel();
}

// ---------------------------------------------------------------- polylines

void TLRVPolylineTool::OnPress(const TLRVMouseInput& in, QPoint p, bool dbl)
{
    // The first press creates the record. From then on InsertingKind is nonzero, so later presses
    // take no undo snapshot and the whole polyline is one undo step.
    if (polyline_ < 0) {
        TLRVObject& t = view_.TemplateObject();
        // Vertices left in the template by an earlier polyline must go: AppendPolylineVertex sets
        // the rectangle directly on the first point only when the list is empty.
        t.PolylinePoints.clear();
        t.PolylineScreenPoints.clear();
        t.PolylineMinX = t.PolylineMinY = t.PolylineMaxX = t.PolylineMaxY = 0;
        t.Kind = lrokPolyline;
        MarkChanged();
        polyline_ = view_.AddRecord(t);
        TLRVObject* o = view_.GetObj(polyline_);
        AppendPolylineVertex(*o, ToLayer(o->Layer, p));
        lastVertex_ = p;
        view_.UnSelectAllObjects();
        view_.Invalidate();
        return;
    }
    QPoint q = p;
    if (AltConstraint(in.Shift)) {
        q = Q(AngleRule(T(lastVertex_), T(p)));
        MovePressPoint(q);
    }
    Append(q);
    // The vertex of the double press is appended first, since Finish resets polyline_ and Append
    // does nothing after that.
    if (dbl && view_.InteractSettings().PolylineInputMode == 0) Finish();
    view_.Invalidate();
}

void TLRVPolylineTool::Append(QPoint screen)
{
    if (polyline_ < 0) return;
    TLRVObject* o = view_.GetObj(polyline_);
    AppendPolylineVertex(*o, ToLayer(o->Layer, screen));
    lastVertex_ = screen;
    MarkChanged();
}

void TLRVPolylineTool::OnDrag(const TLRVMouseInput& in, QPoint p)
{
    (void)in;
    (void)p;
    if (polyline_ < 0) return;
    SuspendFilter();
    // Freehand entry: every raw point while the button is held is a vertex.
    Append(raw_);
    // The last vertex now lies at the mouse, so there is no segment left to preview.
    rubber_ = false;
    view_.Invalidate();
}

void TLRVPolylineTool::OnHover(const TLRVMouseInput& in, QPoint p)
{
    if (polyline_ < 0) return;
    // The preview uses the same rule around the same vertex as OnPress, so it shows where a press
    // would put the next vertex.
    rubberEnd_ = AltConstraint(in.Shift) ? Q(AngleRule(T(lastVertex_), T(p))) : p;
    MovePressPoint(lastVertex_);
    rubber_ = true;
    view_.update();
}

void TLRVPolylineTool::PaintOverlay(QPainter& painter)
{
    if (!rubber_ || polyline_ < 0) return;
    painter.save();
    InvertingPen(painter);
    painter.drawLine(lastVertex_, rubberEnd_);
    painter.restore();
}

bool TLRVPolylineTool::AcceptsRelease() const
{
    // Only mode 2 lets the release end a polyline in progress. In the other modes Release returns
    // before OnRelease and the entry stays open for the next press.
    return polyline_ < 0 || view_.InteractSettings().PolylineInputMode == 2;
}

void TLRVPolylineTool::OnRelease(const TLRVMouseInput& in, QPoint p, bool moved)
{
    (void)in;
    (void)p;
    (void)moved;
    if (polyline_ >= 0) Finish();
}

void TLRVPolylineTool::Finish()
{
    if (polyline_ < 0) return;
    const int h = polyline_;
    // The entry is closed before any notification goes out, so a handler that asks sees no
    // polyline in progress and a nested Finish returns at once.
    polyline_ = -1;
    rubber_ = false;
    if (!view_.IsValidObject(h)) return;
    TLRVObject* o = view_.GetObj(h);
    const int mode = view_.InteractSettings().PolylineClosingMode;
    if (mode == 2) {
        o->PolylineClosed = true;
    } else if (mode == 1 && o->PolylineCount() > 1) {
        const TPoint a = o->MapPolylinePoint(0), b = o->MapPolylinePoint(o->PolylineCount() - 1);
        const int d = GlobalSettings().PolygonCloseDistance;
        // Each axis is tested on its own and the limit is exclusive: with a distance of 5, ends 4
        // apart on both axes close, ends 5 apart on one do not. The 64-bit difference cannot
        // overflow.
        if (std::abs(int64_t(a.x) - b.x) < d && std::abs(int64_t(a.y) - b.y) < d) o->PolylineClosed = true;
    }
    view_.SelectObject(h);
    view_.DoVectorialChanged();
    view_.DoNewObject(h);
    view_.Invalidate();
}

bool TLRVPolylineTool::Key(int key, TLRShiftState shift)
{
    (void)shift;
    // Escape finishes the polyline and keeps it. In mode 1 the key is reported as not taken.
    if (key != 27 || polyline_ < 0 || view_.InteractSettings().PolylineInputMode == 1) return false;
    Finish();
    return true;
}

void TLRVPolylineTool::Cancel()
{
    // What was entered stays, neither closed nor announced.
    if (rubber_) view_.update();
    polyline_ = -1;
    rubber_ = false;
    TLRVectTool::Cancel();
}

// ---------------------------------------------------------------- angles

void TLRVAngleTool::OnPress(const TLRVMouseInput& in, QPoint p, bool dbl)
{
    // The second press of a double click is ignored, or it would enter another point at the same
    // place.
    if (dbl) return;
    const TPoint unset{kLRAngleUnset, kLRAngleUnset};
    if (angle_ < 0) {
        TLRVObject& t = view_.TemplateObject();
        t.Kind = lrokAngle;
        t.AnglePoints = {ToLayer(t.Layer, p), unset, unset};
        MarkChanged();
        angle_ = view_.AddRecord(t);
        view_.UnSelectAllObjects();
        view_.Invalidate();
        return;
    }
    TLRVObject* o = view_.GetObj(angle_);
    const int layer = o->Layer;
    std::array<TPoint, 3> pts = o->AnglePoints;
    const bool alt = AltConstraint(in.Shift);
    // An unset second point means this is the second press. It is stored directly because the
    // third is still missing; only the complete triple goes through SetAnglePoints.
    if (pts[1].x == kLRAngleUnset) {
        QPoint q = p;
        if (alt) {
            q = Q(AngleRule(T(ToScreen(layer, pts[0])), T(p)));
            MovePressPoint(q);
        }
        pts[1] = ToLayer(layer, q);
        o->AnglePoints = pts;
        view_.Invalidate();
        return;
    }
    QPoint q = p;
    // The second arm snaps around the vertex, while the first one above snapped around its own
    // starting end.
    if (alt) q = Q(AngleRule(T(ToScreen(layer, pts[1])), T(p)));
    pts[2] = ToLayer(layer, q);
    o->SetAnglePoints(pts);
    const int h = angle_;
    angle_ = -1;
    view_.SetRubberBand(0, TRect{});
    view_.SelectObject(h);
    view_.DoVectorialChanged();
    view_.DoNewObject(h);
    view_.Invalidate();
}

void TLRVAngleTool::ShowNext(const TLRVMouseInput& in, QPoint p)
{
    if (angle_ < 0 || !view_.IsValidObject(angle_)) return;
    if (pressed_) SuspendFilter();
    const TLRVObject* o = view_.GetObj(angle_);
    // The preview fills the next free point in a copy, so the object itself changes only at a
    // press.
    std::array<TPoint, 3> pts = o->AnglePoints;
    const QPoint q = AltConstraint(in.Shift) ? Q(AngleRule(T(press_), T(p))) : p;
    const int next = pts[1].x == kLRAngleUnset ? 1 : 2;
    pts[size_t(next)] = ToLayer(o->Layer, q);
    view_.SetRubberBand(lrokAngle, TRect{o->Left, o->Top, o->Right, o->Bottom}, &pts);
}

void TLRVAngleTool::Cancel()
{
    if (angle_ >= 0) view_.SetRubberBand(0, TRect{});
    // The record added by the first press is not removed here; only the entry ends.
    angle_ = -1;
    TLRVectTool::Cancel();
}

}  // namespace lr
