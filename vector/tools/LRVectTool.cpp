// The frame every object gesture shares (press, move and release steps common to all
// tools) and the polyline coordinate helpers of the entry and vertex tools.
#include "vector/tools/LRVectTool.h"

#include <algorithm>
#include <cmath>

#include "vector/LRPlugins.h"
#include "vector/LRVectHitTest.h"
#include "vector/LumeronVect.h"

namespace lr {

// ---------------------------------------------------------------- polyline coordinates

namespace {
double PolylineScale(int64_t from, int64_t to, int64_t lo, int64_t hi)
{
    const int64_t range = hi - lo;
    if (range == 0) return 1;
    const double s = double(to - from) / double(range);
    // A polyline squeezed to no width or height: the factor 1, as for a zero range.
    return s == 0 ? 1 : s;
}
}  // namespace

double PolylineScaleX(const TLRVObject& o) { return PolylineScale(o.Left, o.Right, o.PolylineMinX, o.PolylineMaxX); }
double PolylineScaleY(const TLRVObject& o) { return PolylineScale(o.Top, o.Bottom, o.PolylineMinY, o.PolylineMaxY); }

TPoint BitmapToPolyline(const TLRVObject& o, TPoint b)
{
    const double sx = PolylineScaleX(o), sy = PolylineScaleY(o);
    return TPoint{Round((b.x + o.PolylineMinX * sx - o.Left) / sx), Round((b.y + o.PolylineMinY * sy - o.Top) / sy)};
}

void AppendPolylineVertex(TLRVObject& o, TPoint b)
{
    if (o.PolylinePoints.empty()) {
        o.AddPolylinePoint(b);
        o.Left = o.Right = b.x;
        o.Top = o.Bottom = b.y;
        return;
    }
    const double sx = PolylineScaleX(o), sy = PolylineScaleY(o);
    const double l = o.Left, t = o.Top;
    const double mx = o.PolylineMinX, my = o.PolylineMinY;
    o.AddPolylinePoint(BitmapToPolyline(o, b));
    // The bounds grew: the rectangle grows with them so that every vertex keeps its place.
    o.Left = Round(l + (o.PolylineMinX - mx) * sx);
    o.Right = Round(l + (o.PolylineMaxX - mx) * sx);
    o.Top = Round(t + (o.PolylineMinY - my) * sy);
    o.Bottom = Round(t + (o.PolylineMaxY - my) * sy);
}

// ---------------------------------------------------------------- the gesture frame

QPoint TLRVectTool::ClampToLayer(QPoint p, int layer) const
{
    const TRect r = view_.LayerMapping(layer).Visible;
    if (r.IsEmpty()) return p;
    return QPoint(std::clamp(p.x(), r.left, r.right), std::clamp(p.y(), r.top, r.bottom));
}

TPoint TLRVectTool::ToLayer(int layer, QPoint p) const { return view_.ScreenToLayer(layer, p.x(), p.y()); }
QPoint TLRVectTool::ToScreen(int layer, TPoint p) const { return view_.LayerToScreen(layer, p); }

bool TLRVectTool::AltConstraint(TLRShiftState s) const
{
    const TLRModifiers m = view_.Modifiers(s);
    return m.Alt || m.Ctrl;
}
bool TLRVectTool::CtrlHeld(TLRShiftState s) const { return view_.Modifiers(s).Ctrl; }
bool TLRVectTool::ShiftHeld(TLRShiftState s) const { return view_.Modifiers(s).Shift; }

void TLRVectTool::RepaintEdited(const std::vector<int>& handles)
{
    // Only where these objects were drawn last and where they reach now; many objects at once
    // (a large selection dragged) redraw the whole view, which is then cheaper.
    if (handles.size() > 64) {
        view_.Invalidate();
        return;
    }
    for (int h : handles) view_.InvalidateObject(h);
}

void TLRVectTool::SuspendFilter()
{
    if (filterSuspended_) return;
    filterSuspended_ = true;
    view_.SetPictureFilterSuspended(true);
}

void TLRVectTool::MovePressPoint(QPoint to)
{
    view_.ShiftPressPoint(to.x() - press_.x(), to.y() - press_.y());
    press_ = to;
}

double TLRVectTool::FactorX() const
{
    const TLRVectMapping m = view_.LayerMapping(mouseLayer_);
    return m.ZoomX > 0 ? 100.0 / m.ZoomX : 1.0;
}
double TLRVectTool::FactorY() const
{
    const TLRVectMapping m = view_.LayerMapping(mouseLayer_);
    return m.ZoomY > 0 ? 100.0 / m.ZoomY : 1.0;
}

void TLRVectTool::Press(const TLRVMouseInput& in)
{
    const bool dbl = in.Shift.Contains(ssDouble);
    ignoreNextMove_ = dbl;
    mouseLayer_ = view_.LayerUnderPoint(in.X, in.Y);
    QPoint p(in.X, in.Y);
    if (!view_.InteractSettings().NoPointClamp) p = ClampToLayer(p, mouseLayer_);
    view_.ClearUndoTakenByMouse();
    if (view_.EndTextEdit()) view_.Invalidate();
    // Every press that does not continue an insertion starts a step of its own.
    if (!ContinuesInsertion()) {
        changed_ = false;
        view_.SaveObjectsUndo();
        view_.SetPressUndoOpen(view_.UndoTakenByMouse());
    }
    press_ = p;
    raw_ = QPoint(in.X, in.Y);
    pressed_ = true;
    OnPress(in, p, dbl);
    current_ = p;
    dragOffset_ = TPoint{};
}

bool TLRVectTool::SwallowMove()
{
    if (!ignoreNextMove_) return false;
    ignoreNextMove_ = false;
    return true;
}

void TLRVectTool::Move(const TLRVMouseInput& in, bool buttonHeld)
{
    raw_ = QPoint(in.X, in.Y);
    if (raw_ == view_.PressPoint()) return;
    QPoint p = raw_;
    if (!view_.InteractSettings().NoPointClamp) p = ClampToLayer(p, mouseLayer_);
    if (buttonHeld && pressed_) {
        OnDrag(in, p);
        return;
    }
    OnHover(in, p);
    if (InsertingKind() != 0) return;
    if (view_.OnObjectOver) {
        const int h = view_.ObjectAtPoint(in.X, in.Y, false);
        if (h >= 0) view_.DoObjectOver(h);
    }
    TrackPlugin(in);
}

void TLRVectTool::TrackPlugin(const TLRVMouseInput& in)
{
    // Plug-in objects exist only when a plug-in class registered itself.
    if (RegisteredPluginClasses().empty()) return;
    double d = -1;
    int h = view_.ObjectAtPoint(in.X, in.Y, false, &d);
    TLRVObject* o = h >= 0 && d == 0 ? view_.GetObj(h) : nullptr;
    if (!o || o->Kind != lrokExtended || !o->ExtendedObject) h = -1;
    if (h != hover_) {
        if (hover_ >= 0 && view_.IsValidObject(hover_)) {
            TLRVObject* old = view_.GetObj(hover_);
            if (old->ExtendedObject) old->ExtendedObject->MouseLeave();
        }
        hover_ = h;
        if (h >= 0) view_.GetObj(h)->ExtendedObject->MouseEnter();
    }
    if (h >= 0) view_.GetObj(h)->ExtendedObject->MouseMove(uint32_t(in.Shift.Bits()), in.X, in.Y);
}

void TLRVectTool::Release(const TLRVMouseInput& in)
{
    if (!pressed_) return;
    pressed_ = false;
    if (!AcceptsRelease()) return;
    QPoint p(in.X, in.Y);
    if (!view_.InteractSettings().NoPointClamp) p = ClampToLayer(p, mouseLayer_);
    const bool moved = current_ != press_;
    const bool unstampClick = view_.MouseInteractVt().Contains(miUnStampMode) && !moved && !ClickAllowedInUnstamp();
    // A text being edited takes the release (the double click that started the editor).
    if (view_.EditedObject() >= 0) {
        EndGesture();
        view_.SetPressUndoOpen(false);   // the editor now owns the press's snapshot
        return;
    }
    if (!unstampClick) OnRelease(in, p, moved);
    EndGesture();
    view_.Invalidate();
    if (filterSuspended_) {
        filterSuspended_ = false;
        view_.SetPictureFilterSuspended(false);
        view_.Invalidate();
    }
    // A press that changed nothing leaves no undo step behind.
    if (!changed_ && view_.ObjAutoUndo() && view_.UndoTakenByMouse()) view_.DropUnchangedPressUndo();
    view_.SetPressUndoOpen(false);
    if (!RegisteredPluginClasses().empty()) {
        double d = -1;
        const int h = view_.ObjectAtPoint(in.X, in.Y, false, &d);
        TLRVObject* o = h >= 0 && d == 0 ? view_.GetObj(h) : nullptr;
        if (o && o->Kind == lrokExtended && o->ExtendedObject)
            o->ExtendedObject->MouseUp(0, uint32_t(in.Shift.Bits()), in.X, in.Y);
    }
    view_.RefreshMeasureHint(in.X, in.Y);
}

bool TLRVectTool::Key(int key, TLRShiftState shift)
{
    (void)key;
    (void)shift;
    return false;
}

void TLRVectTool::Cancel()
{
    pressed_ = false;
    hover_ = -1;
    view_.SetPressUndoOpen(false);
    EndGesture();
    if (filterSuspended_) {
        filterSuspended_ = false;
        view_.SetPictureFilterSuspended(false);
        view_.Invalidate();
    }
}

}  // namespace lr
