// Selecting objects (click, Shift, deferred and rubber-band selection), moving and
// resizing them by their grips, and editing the vertices of a selected polyline.
#include <algorithm>
#include <cmath>

#include <QPainter>

#include "core/LRBitmap.h"
#include "vector/LRPlugins.h"
#include "vector/LRVectConstraints.h"
#include "vector/LRVectHitTest.h"
#include "vector/LumeronVect.h"
#include "vector/tools/LRVectTool.h"

namespace lr {

namespace {

// Works on objects that already exist: one tool selects, moves and resizes them, the other edits
// the vertices of a single selected polyline. OnPress decides what was hit and stores it as a
// grip, vertex or edge; OnDrag changes the objects at once, and OnRelease tidies up and announces
// the change. Mouse offsets are screen pixels and are scaled to bitmap pixels before they are
// applied. EndGesture clears the stored hit after each release or cancel, so nothing carries over
// to the next press.
TPoint T(QPoint p) { return TPoint{p.x(), p.y()}; }
QPoint Q(TPoint p) { return QPoint(p.x, p.y); }

// The corners of these kinds are the two ends of a line, which is why DragGrip can snap one around
// the other.
bool LineLike(int kind) { return kind == lrokLine || kind == lrokRuler || kind == lrokLineLabel; }

std::vector<int> SelectedHandles(const TLumeronVect& v)
{
    // The handles are copied so that callers can change the selection, or call handlers that do,
    // while they loop.
    std::vector<int> s;
    for (int i = 0; i < v.SelObjectsCount(); ++i) s.push_back(v.SelObjectAt(i));
    return s;
}

int GripCursor(int grip)
{
    switch (grip) {
    case lrgTopLeft:
    case lrgBottomRight: return crLRSizeNWSE;
    case lrgMove: return crLRMove;
    case lrgLeft:
    case lrgRight: return crLRSizeWE;
    case lrgTop:
    case lrgBottom: return crLRSizeNS;
    case lrgTopRight:
    case lrgBottomLeft:
    case lrgAngle0:
    case lrgAngle1:
    case lrgAngle2: return crLRSizeNESW;
    // 0 stands for no grip, and OnHover then restores the normal cursor.
    default: return 0;
    }
}

}  // namespace

// ---------------------------------------------------------------- selecting, moving, resizing

void TLRVSelectTool::OnPress(const TLRVMouseInput& in, QPoint p, bool dbl)
{
    // EndGesture leaves this flag alone; each press sets it anew, and it keeps the drag and the
    // release of a double click from selecting or moving.
    dblClick_ = dbl;
    deferred_ = false;
    rubber_ = false;
    grip_ = 0;
    if (dbl) {
        double d = -1;
        const int h = view_.ObjectAtPoint(p.x(), p.y(), true, &d);
        if (h < 0) return;
        view_.DoObjectDblClick(h);
        const int k = view_.ObjKind(h);
        // Only a hit at distance 0 opens the editor; one that is merely near the text does not.
        if ((k == lrokText || k == lrokMemo) && d == 0) {
            // Remembered before the selection is cleared, so that the user's selection is
            // announced only for an object that was not selected before.
            const bool was = view_.IsSelObject(h);
            for (int s : SelectedHandles(view_))
                if (s != h) view_.DoUserDeselectObject(s);
            view_.UnSelectAllObjects();
            view_.SelectObject(h);
            if (!was) view_.DoUserSelectObject(h);
            view_.BeginTextEdit(h);   // the in-place editor starts from a double click here
        }
        return;
    }
    const TLRVInteractSettings& s = view_.InteractSettings();
    int hobj = lrhNoGrip;
    int g = view_.GripAtPoint(p.x(), p.y(), hobj);
    // Without a grip that counts, the press first settles the selection. The grips are then looked
    // up again, because a newly selected object may offer one and the same press can go on to drag
    // it.
    if ((g == lrgNone || (g == lrgMove && !s.CentreGripMoveMode)) && s.SelectOnMouseDown) {
        ClickSelection(in, p, true);
        g = view_.GripAtPoint(p.x(), p.y(), hobj);
    }
    grip_ = g;
    if (grip_ != lrgNone)
        for (int h : SelectedHandles(view_)) {
            TLRVObject* o = view_.GetObj(h);
            // The rectangle at the press is kept because the objects change during the drag, while
            // DragGrip snaps a line end from where it started.
            o->DragStartRect = TRect{o->Left, o->Top, o->Right, o->Bottom};
        }
    if (!RegisteredPluginClasses().empty()) {
        double d = -1;
        const int h = view_.ObjectAtPoint(p.x(), p.y(), false, &d);
        TLRVObject* o = h >= 0 && d == 0 ? view_.GetObj(h) : nullptr;
        if (o && o->Kind == lrokExtended && o->ExtendedObject)
            o->ExtendedObject->MouseDown(0, uint32_t(in.Shift.Bits()), p.x(), p.y());
    }
}

void TLRVSelectTool::ClickSelection(const TLRVMouseInput& in, QPoint p, bool atPress)
{
    const bool shift = ShiftHeld(in.Shift);
    const int h = view_.ObjectAtPoint(p.x(), p.y(), true);
    if (h < 0) {
        // A click on empty ground clears the selection, unless Shift is held to extend it.
        if (!shift) view_.UnSelectAllObjects();
        return;
    }
    const bool selected = view_.IsSelObject(h);
    if (selected && atPress && view_.InteractSettings().SelectOnMouseDown) {
        // Decided at the release: a drag moves the whole selection.
        deferred_ = true;
        return;
    }
    if (!selected) {
        if (!shift) view_.UnSelectAllObjects();
        view_.SelectObject(h);
        view_.DoUserSelectObject(h);
    } else if (shift) {
        view_.DoUserDeselectObject(h);
        view_.UnSelectObject(h);
    } else {
        // A plain click on a selected object narrows the selection to it. The others are announced
        // while they are still selected, and h is not announced because its state does not change.
        for (int s : SelectedHandles(view_))
            if (s != h) view_.DoUserDeselectObject(s);
        view_.UnSelectAllObjects();
        view_.SelectObject(h);
    }
}

void TLRVSelectTool::OnDrag(const TLRVMouseInput& in, QPoint p)
{
    if (dblClick_) return;
    if (grip_ != lrgNone) DragGrip(in, p);
    else if (view_.InteractSettings().RubberBandSelect) RubberBand(in, p);
}

void TLRVSelectTool::DragGrip(const TLRVMouseInput& in, QPoint p)
{
    view_.DoBeforeVectorialChanged();
    SuspendFilter();
    QPoint m = p;
    const std::vector<int> sel = SelectedHandles(view_);
    if (sel.empty()) return;
    // A line end dragged with the constraint snaps around the other end.
    const TLRVObject* first = view_.GetObj(sel[0]);
    // The dragged end is snapped on the screen and turned back into a mouse position, so the code
    // below needs no special case. With the end at (200,110), the press at (203,112) and a snapped
    // end of (200,100), m becomes (203,102), an offset of (0,-10).
    if (first && LineLike(first->Kind) && AltConstraint(in.Shift) && (grip_ == lrgTopLeft || grip_ == lrgBottomRight)) {
        const TRect& r = first->DragStartRect;
        const TPoint start = grip_ == lrgTopLeft ? TPoint{r.left, r.top} : TPoint{r.right, r.bottom};
        const TPoint anchor = grip_ == lrgTopLeft ? TPoint{first->Right, first->Bottom} : TPoint{first->Left, first->Top};
        const QPoint sc = ToScreen(first->Layer, start), as = ToScreen(first->Layer, anchor);
        const QPoint snapped = Q(AngleRule(T(as), T(sc + (m - press_))));
        m = press_ + (snapped - sc);
    }
    current_ = m;
    // The offset is taken from the press and only the part not yet applied is used, so truncation
    // does not add up. At zoom 200 the factor is 0.5: moves to 1, 2 and 3 pixels give totals 0, 1
    // and 1, hence steps 0, 1 and 0. Truncating each one-pixel step by itself would never move
    // anything.
    const TPoint total{Trunc((m.x() - press_.x()) * FactorX()), Trunc((m.y() - press_.y()) * FactorY())};
    const int dx = total.x - dragOffset_.x, dy = total.y - dragOffset_.y;
    dragOffset_ = total;
    if (dx == 0 && dy == 0) return;
    const TLRVInteractSettings& s = view_.InteractSettings();
    bool inside = true;
    if (!s.AllowMoveOutside && grip_ == lrgMove) {
        // The selection's box moved by the offset must stay on the picture.
        TLRBitmap* b = view_.Bitmap();
        const int w = b ? b->Width() : 0, h = b ? b->Height() : 0;
        for (int hobj : sel) {
            const TLRVObject* o = view_.GetObj(hobj);
            // Lines may have their corners reversed, hence min and max; the 64-bit sums cannot
            // overflow.
            const int64_t l = std::min(o->Left, o->Right) + int64_t(dx), r = std::max(o->Left, o->Right) + int64_t(dx);
            const int64_t t = std::min(o->Top, o->Bottom) + int64_t(dy), bt = std::max(o->Top, o->Bottom) + int64_t(dy);
            // One object over the edge stops the move for all of them, which keeps their
            // arrangement. Touching the right or bottom edge is allowed.
            if (l < 0 || t < 0 || r > w || bt > h) inside = false;
        }
    }
    // Only Alt locks the proportions here, whereas AltConstraint also accepts Ctrl.
    const bool lockByKey = view_.Modifiers(in.Shift).Alt;
    for (int hobj : sel) {
        if (!view_.IsValidObject(hobj)) continue;
        // Each object starts from its own copy of the offset, so nothing done for one carries over
        // to the next.
        int ox = dx, oy = dy;
        view_.DoObjectMoveResize(hobj, grip_, ox, oy);
        // Checked again because a handler may have deleted the object; the pointer is fetched only
        // after that.
        if (!view_.IsValidObject(hobj)) continue;
        TLRVObject* o = view_.GetObj(hobj);
        const TRect before{o->Left, o->Top, o->Right, o->Bottom};
        const std::array<TPoint, 3> anglesBefore = o->AnglePoints;
        if (o->Style & lrvsSizeable) ResizeByGrip(*o, grip_, ox, oy, lockByKey || o->AspectRatioLocked);
        if ((o->Style & lrvsMoveable) && grip_ == lrgMove && (s.AllowMoveOutside || inside)) MoveObjectBy(*o, ox, oy);
        // Only a real difference counts, so that a drag without effect can still have its undo
        // step dropped. The angle points are compared too, as they can change while the rectangle
        // does not.
        if (TRect{o->Left, o->Top, o->Right, o->Bottom} != before || o->AnglePoints != anglesBefore) MarkChanged();
    }
    view_.Invalidate();
}

void TLRVSelectTool::RubberBand(const TLRVMouseInput& in, QPoint p)
{
    rubber_ = true;
    current_ = p;
    // Without Shift the selection is rebuilt at each move, so objects the shrinking band no longer
    // reaches drop out.
    if (!ShiftHeld(in.Shift)) view_.UnSelectAllObjects();
    const TPoint a = ToLayer(mouseLayer_, press_), b = ToLayer(mouseLayer_, p);
    // With several layers only the one under the press is searched.
    view_.SelectObjectsInRect(TRect{a.x, a.y, b.x, b.y}, view_.Layers().Count() > 1 ? mouseLayer_ : lrhAll);
    view_.update();
}

void TLRVSelectTool::OnHover(const TLRVMouseInput& in, QPoint p)
{
    (void)in;
    int hobj = lrhNoGrip;
    const int cursor = GripCursor(view_.GripAtPoint(p.x(), p.y(), hobj));
    if (cursor) view_.ShowCursor(cursor);
    else view_.RestoreCursor();
}

void TLRVSelectTool::OnRelease(const TLRVMouseInput& in, QPoint p, bool moved)
{
    // A press on the move grip without movement is a plain click and announces no change.
    if (grip_ != lrgNone && !(grip_ == lrgMove && !moved)) {
        for (int h : SelectedHandles(view_)) {
            TLRVObject* o = view_.GetObj(h);
            // A resize can pull one side past the opposite one. The corners are put back in order,
            // except for kinds whose corner order carries a direction.
            if (!KindKeepsCornerDirection(o->Kind)) o->OrderCorners();
        }
        view_.DoVectorialChanged();
    }
    // A click selects here if the press was not meant to, or if it left the decision open. Passing
    // false for atPress keeps ClickSelection from deferring again.
    if (!moved && !dblClick_ && (!view_.InteractSettings().SelectOnMouseDown || deferred_)) ClickSelection(in, p, false);
    const int h = view_.ObjectAtPoint(p.x(), p.y(), false);
    if (h >= 0) view_.DoObjectClick(h);
}

void TLRVSelectTool::PaintOverlay(QPainter& painter)
{
    if (!rubber_) return;
    painter.save();
    painter.setCompositionMode(QPainter::RasterOp_NotDestination);
    painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRect(press_, current_).normalized());
    painter.restore();
}

void TLRVSelectTool::EndGesture()
{
    if (rubber_) view_.update();
    grip_ = 0;
    rubber_ = false;
    deferred_ = false;
}

// The base class calls EndGesture, which resets this tool. What DragGrip has already moved stays
// where it is.
void TLRVSelectTool::Cancel() { TLRVectTool::Cancel(); }

// ---------------------------------------------------------------- polyline vertices

int TLRVEditPolylineTool::Polyline() const
{
    // The polyline is looked up afresh by each caller instead of being stored, so a changed
    // selection is noticed at once; -1 means there is nothing to edit.
    if (view_.SelObjectsCount() != 1) return -1;
    const int h = view_.SelObjectAt(0);
    return view_.ObjKind(h) == lrokPolyline ? h : -1;
}

std::vector<QPoint> TLRVEditPolylineTool::ScreenVertices(const TLRVObject& o) const
{
    std::vector<QPoint> v(size_t(o.PolylineCount()));
    for (int i = 0; i < o.PolylineCount(); ++i) v[size_t(i)] = ToScreen(o.Layer, o.MapPolylinePoint(i));
    return v;
}

int TLRVEditPolylineTool::VertexAt(QPoint p) const
{
    const int h = Polyline();
    if (h < 0) return -1;
    const std::vector<QPoint> v = ScreenVertices(*std::as_const(view_).GetObj(h));
    for (size_t i = 0; i < v.size(); ++i)
        if (std::abs(v[i].x() - p.x()) <= 3 && std::abs(v[i].y() - p.y()) <= 3) return int(i);
    return -1;
}

int TLRVEditPolylineTool::EdgeAt(QPoint p) const
{
    const int h = Polyline();
    if (h < 0) return -1;
    const TLRVObject& o = *std::as_const(view_).GetObj(h);
    const std::vector<QPoint> v = ScreenVertices(o);
    const TDPoint q{double(p.x()), double(p.y())};
    auto near = [&](size_t a, size_t b) {
        return PointSegmentDistance(q, TDPoint{double(v[a].x()), double(v[a].y())},
                                    TDPoint{double(v[b].x()), double(v[b].y())}) < 1.5;
    };
    // An edge carries the index of its first vertex. The closing edge gets the last index, so
    // inserting at index + 1 works for it too: with 4 vertices, edge 3 appends at the end.
    for (size_t i = 0; i + 1 < v.size(); ++i)
        if (near(i, i + 1)) return int(i);
    if (o.PolylineClosed && v.size() >= 3 && near(v.size() - 1, 0)) return int(v.size() - 1);
    return -1;
}

void TLRVEditPolylineTool::OnPress(const TLRVMouseInput& in, QPoint p, bool dbl)
{
    (void)in;
    (void)dbl;
    vertex_ = VertexAt(p);
    // A vertex takes precedence over the edges that meet in it.
    edge_ = vertex_ < 0 ? EdgeAt(p) : -1;
    if (vertex_ < 0) return;
    const TLRVObject& o = *std::as_const(view_).GetObj(Polyline());
    vertexStart_ = o.PolylinePoints[size_t(vertex_)];
    // The scales are kept from the press because RefitPolyline runs during the drag and may change
    // what they are computed from.
    sx_ = PolylineScaleX(o);
    sy_ = PolylineScaleY(o);
}

void TLRVEditPolylineTool::OnDrag(const TLRVMouseInput& in, QPoint p)
{
    (void)in;
    const int h = Polyline();
    if (vertex_ < 0 || h < 0) return;
    SuspendFilter();
    current_ = p;
    const double tx = Trunc((p.x() - press_.x()) * FactorX()), ty = Trunc((p.y() - press_.y()) * FactorY());
    TLRVObject* o = view_.GetObj(h);
    if (vertex_ >= o->PolylineCount()) return;
    // The vertex is placed from its starting position, so rounding does not build up. At zoom 200
    // a move of 9 pixels truncates to 4 bitmap pixels, which at scale 2 is 2 polyline units. The
    // divisor is not 0, since PolylineScale returns 1 instead.
    const TPoint to{Round(vertexStart_.x + tx / sx_), Round(vertexStart_.y + ty / sy_)};
    if (o->PolylinePoints[size_t(vertex_)] == to) return;
    o->PolylinePoints[size_t(vertex_)] = to;
    o->RefitPolyline();
    MarkChanged();
    view_.Invalidate();
}

void TLRVEditPolylineTool::OnRelease(const TLRVMouseInput& in, QPoint p, bool moved)
{
    (void)moved;
    const int h = Polyline();
    if (h < 0) return;
    TLRVObject* o = view_.GetObj(h);
    bool changed = false;
    // Ctrl at the release deletes the vertex, but only while more than two exist, so two remain.
    if (vertex_ >= 0 && CtrlHeld(in.Shift) && o->PolylineCount() > 2 && vertex_ < o->PolylineCount()) {
        o->PolylinePoints.erase(o->PolylinePoints.begin() + vertex_);
        o->RefitPolyline();
        changed = true;
    } else if (edge_ >= 0 && edge_ < o->PolylineCount()) {
        const TPoint at = BitmapToPolyline(*o, ToLayer(o->Layer, p));
        // The new vertex goes between the two ends of the edge, at the release point converted to
        // the polyline's own coordinates.
        o->PolylinePoints.insert(o->PolylinePoints.begin() + edge_ + 1, at);
        o->RefitPolyline();
        edge_ = -1;
        changed = true;
    }
    // A dragged vertex was already marked in OnDrag, so it is announced here without a change of
    // its own.
    if (changed || ChangedByMouse()) {
        MarkChanged();
        view_.DoVectorialChanged();
    }
}

void TLRVEditPolylineTool::OnHover(const TLRVMouseInput& in, QPoint p)
{
    // The cursor shows what a press and release here would do: delete with Ctrl or move a vertex,
    // or add one on an edge.
    if (VertexAt(p) >= 0) view_.ShowCursor(CtrlHeld(in.Shift) ? crLRSelectSub : crLRMove);
    else if (EdgeAt(p) >= 0) view_.ShowCursor(crLRSelectAdd);
    else view_.RestoreCursor();
}

void TLRVEditPolylineTool::PaintOverlay(QPainter& painter)
{
    const int h = Polyline();
    if (h < 0) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::white);
    // With a pen one pixel wide a size of 6 covers 7 pixels, from -3 to +3, which matches the hit
    // area in VertexAt.
    for (const QPoint& v : ScreenVertices(*std::as_const(view_).GetObj(h))) painter.drawRect(v.x() - 3, v.y() - 3, 6, 6);
    painter.restore();
}

void TLRVEditPolylineTool::EndGesture()
{
    vertex_ = -1;
    edge_ = -1;
}

// A vertex already dragged keeps its new place; the base class only ends the gesture.
void TLRVEditPolylineTool::Cancel() { TLRVectTool::Cancel(); }

}  // namespace lr
