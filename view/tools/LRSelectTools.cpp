/*
 * Turns mouse presses, drags and releases into rectangle, ellipse, polygon and freehand
 * selections. A press grabs a grip, starts moving the present selection or begins a new shape.
 * Moves with the button held go through DragStep, which the auto-scroll timer also calls with the
 * last input while the pointer rests outside the picture. Release finishes the selection and
 * resets the drag through EndDrag, so the pressed, grip, moving and shape flags that the tools
 * share must be read before that call. An open polygon has a flag of its own, which outlives
 * single presses.
 */
#include "view/tools/LRSelectTools.h"

#include <cstdlib>

#include <QPainter>
#include <QTimer>

#include "core/LRGlobalSettings.h"
#include "view/LRSelectionShapes.h"
#include "view/LumeronView.h"

namespace lr {

namespace {
constexpr int kAutoScrollMs = 200;
}

// ---------------------------------------------------------------- shared selection work

TLRSelectToolBase::TLRSelectToolBase(TLumeronView& view) : TLRMouseTool(view) {}
// Defaulted here, where QTimer is a complete type, as destroying the owned timer requires. The
// timer's callback captures this, so the timer must not outlive the tool.
TLRSelectToolBase::~TLRSelectToolBase() = default;

TLRToolActivity TLRSelectToolBase::Activity() const
{
    TLRToolActivity a;
    a.ShapeDrag = shapeDrag_ && pressed_;
    a.GripDrag = grip_ != lrNone;
    a.Moving = moving_;
    a.RectangleMoved = moving_ && view_.SelectionPolygon().IsRectangle();
    a.AutoScrolling = autoScrolling_;
    return a;
}

void TLRSelectToolBase::Cancel() { EndDrag(); }
void TLRSelectToolBase::EndPress() { EndDrag(); }

bool TLRSelectToolBase::Key(int key, TLRShiftState shift, bool down)
{
    (void)down;
    // Shift and Ctrl change what a press would do, so the cursor is worked out again at the last
    // pointer position with the new modifiers. The key itself is not taken.
    if (key == lrvkShift || key == lrvkControl) Hover(TLRMouseInput{mbLeft, shift, last_.X, last_.Y});
    return false;
}

// Tells Release whether the existing mask survives. Shift counts only where multiple selections
// are allowed; Ctrl counts only if the caller asks for it, which the rectangle and ellipse tools
// do and the polygon tool does not.
bool TLRSelectToolBase::KeepMask(const TLRMouseInput& in, bool withCtrl) const
{
    const TLRModifiers m = view_.Modifiers(in.Shift);
    return (m.Shift && view_.MultipleSelections()) || (withCtrl && m.Ctrl);
}

// 1 adds, 2 subtracts and 0 does neither. Shift is tested first, so Shift with Ctrl gives 1, or 2
// when multiple selections are off.
int TLRSelectToolBase::DragOp(const TLRMouseInput& in) const
{
    const TLRModifiers m = view_.Modifiers(in.Shift);
    if (m.Shift && view_.MultipleSelections()) return 1;
    if (m.Ctrl) return 2;
    return 0;
}

// The pointer is clamped before the comparison, so one that wanders outside the picture but clamps
// back to the press point still counts as a click.
bool TLRSelectToolBase::MovedSincePress(const TLRMouseInput& in) const
{
    return view_.ClampToPicture(QPoint(in.X, in.Y)) != view_.PressPointClamped();
}

bool TLRSelectToolBase::PressGripOrMove(const TLRMouseInput& in, bool gripTest)
{
    const TLRGrip g = gripTest ? view_.SelectionGripAt(in.X, in.Y) : lrNone;
    const QPoint c = view_.ClampToPicture(QPoint(in.X, in.Y));
    // Moves are measured from this point in bitmap units, and pressBox_ below keeps the
    // selection's box as it was at the press for the whole resize.
    prevBitmap_ = QPoint(view_.ScreenToBitmapX(c.x()), view_.ScreenToBitmapY(c.y()));
    if (g != lrNone) {
        grip_ = g;
        pressBox_ = view_.SelectionPolygon().Box();
        return true;
    }
    if (view_.SelectionMoveHit(in.X, in.Y, view_.Modifiers(in.Shift))) {
        moving_ = true;
        return true;
    }
    return false;
}

bool TLRSelectToolBase::DragGripOrMove(const TLRMouseInput& in)
{
    const TLRModifiers m = view_.Modifiers(in.Shift);
    if (grip_ != lrNone) {
        AutoScroll(in);
        const bool keep = m.Alt || view_.SelectionAspectRatio() > 0;
        // The grip that comes back replaces the held one, and the next step continues with it. The
        // box passed in is the one from the press, not that of the previous step.
        grip_ = view_.ResizeSelection(grip_, in.X, in.Y, keep, false, pressBox_);
        view_.DoSelectionChanging();
        return true;
    }
    if (moving_) {
        if (view_.SelectionOptions().Contains(lrsoCanScroll)) AutoScroll(in);
        const QPoint c = view_.ClampToPicture(QPoint(in.X, in.Y));
        // Each step moves by the difference to the one before: from bitmap x 40 to 43 it moves by
        // 3, then prevBitmap_ becomes 43 and a step to 45 moves by 2. The conversion comes after
        // AutoScroll so that it uses the scrolled view.
        const QPoint cur(view_.ScreenToBitmapX(c.x()), view_.ScreenToBitmapY(c.y()));
        view_.MoveSelection(cur.x() - prevBitmap_.x(), cur.y() - prevBitmap_.y(),
                            view_.SelectionOptions().Contains(lrsoCutBorders));
        prevBitmap_ = cur;
        view_.DoSelectionChanging();
        return true;
    }
    return false;
}

// Returns true only when the caller should go on to draw its shape; a grip or move drag has then
// not used up the step. Scrolling comes first, so the caller reads the press point and the clamped
// pointer against the scrolled view.
bool TLRSelectToolBase::BeginDragStep(const TLRMouseInput& in, bool drawing)
{
    last_ = in;
    if (DragGripOrMove(in) || !drawing) return false;
    AutoScroll(in);
    return true;
}

void TLRSelectToolBase::Hover(const TLRMouseInput& in)
{
    last_ = in;
    const TLRGrip g = view_.SelectionGripAt(in.X, in.Y);
    view_.DoMouseInResizingGrip(g);
    const TLRModifiers m = view_.Modifiers(in.Shift);
    // The order matches a press: a grip wins over moving, and moving over starting a new shape
    // with Shift or Ctrl.
    if (g != lrNone) view_.ShowCursor(LRGripCursor(g));
    else if (view_.SelectionMoveHit(in.X, in.Y, m)) view_.ShowCursor(crLRMove);
    else if (m.Shift) view_.ShowCursor(crLRSelectAdd);
    else if (m.Ctrl) view_.ShowCursor(crLRSelectSub);
    else view_.RestoreCursor();
}

void TLRSelectToolBase::AutoScroll(const TLRMouseInput& in)
{
    last_ = in;
    const TRect pic = view_.PictureScreenRect();
    if (pic.IsEmpty()) return StopAutoScroll();
    // The distance outside the picture is the scroll step, and the right and bottom edges are
    // exclusive. With left 0 and right 100, x 99 gives 0, x 105 gives 6 and x -4 gives -4.
    const int dx = in.X < pic.left ? in.X - pic.left : (in.X >= pic.right ? in.X - (pic.right - 1) : 0);
    const int dy = in.Y < pic.top ? in.Y - pic.top : (in.Y >= pic.bottom ? in.Y - (pic.bottom - 1) : 0);
    if (dx == 0 && dy == 0) return StopAutoScroll();
    const int ox = view_.ViewX(), oy = view_.ViewY();
    view_.SetViewXY(ox + dx, oy + dy);
    // The view may move less than asked, so the real movement is read back. None at all stops the
    // timer; otherwise the press point shifts by the same amount the other way, 10 back for 10
    // forward.
    const int ax = view_.ViewX() - ox, ay = view_.ViewY() - oy;
    if (ax == 0 && ay == 0) return StopAutoScroll();
    // The press point moves with the content.
    view_.ShiftPressPoint(-ax, -ay);
    if (!scrollTimer_) {
        scrollTimer_ = std::make_unique<QTimer>();
        scrollTimer_->setInterval(kAutoScrollMs);
        // Repeats the last step so that scrolling goes on while the pointer rests outside.
        // DragStep comes back to AutoScroll, which stops the timer once nothing is left to scroll.
        scrollTimer_->callOnTimeout([this] {
            if (!pressed_) return StopAutoScroll();
            DragStep(last_);
        });
    }
    autoScrolling_ = true;
    // Starting a running QTimer restarts its interval, so moves arriving faster than every 200 ms
    // would keep putting off the tick.
    if (!scrollTimer_->isActive()) scrollTimer_->start();
}

void TLRSelectToolBase::StopAutoScroll()
{
    if (scrollTimer_) scrollTimer_->stop();
    if (autoScrolling_) {
        autoScrolling_ = false;
        view_.InvalidateOverlays();
    }
}

// Leaves drawing_ alone, which is what lets a polygon stay open between clicks.
void TLRSelectToolBase::EndDrag()
{
    grip_ = lrNone;
    moving_ = false;
    shapeDrag_ = false;
    pressed_ = false;
    StopAutoScroll();
}

// ---------------------------------------------------------------- rectangle

bool TLRRectSelectTool::Press(const TLRMouseInput& in)
{
    if (in.Button != mbLeft) return false;
    pressed_ = true;
    last_ = in;
    pointsAtPress_ = view_.SelectionPolygon().PointsCount();
    view_.DoBeforeSelectionChange();
    const TLRModifiers m = view_.Modifiers(in.Shift);
    if (PressGripOrMove(in, !m.Shift)) return true;
    // The press is taken but shapeDrag_ stays false, so moves draw nothing, while a plain click
    // can still deselect on release.
    if (view_.SelectionOptions().Contains(lrsoDisableNewSelection) && view_.HasSelection()) return true;
    shapeDrag_ = true;
    // An aspect ratio of 0 stands for a fixed size, which a click alone places, so the shape is
    // drawn at once instead of at the first move.
    if (view_.SelectionAspectRatio() == 0) {
        const QPoint p = view_.PressPointClamped();
        DragShape(in, p, p);
    }
    view_.DoSelectionChanging();
    return true;
}

bool TLRRectSelectTool::Move(const TLRMouseInput& in, bool buttonHeld)
{
    if (!buttonHeld || !pressed_) {
        Hover(in);
        return false;
    }
    DragStep(in);
    return true;
}

void TLRRectSelectTool::DragStep(const TLRMouseInput& in)
{
    if (!BeginDragStep(in, shapeDrag_)) return;
    // With 5 points at the press, whatever an adding or subtracting drag has appended is cut back
    // to those 5 before the shape is drawn again; otherwise every move would leave another polygon
    // behind.
    const int op = DragOp(in);
    // Each move replaces the polygon this drag added.
    if (op != 0 && view_.SelectionPolygon().PointsCount() > pointsAtPress_)
        view_.SelectionPolygon().TruncatePoints(pointsAtPress_);
    DragShape(in, view_.PressPointClamped(), view_.ClampToPicture(QPoint(in.X, in.Y)));
    view_.DoSelectionChanging();
}

void TLRRectSelectTool::DragShape(const TLRMouseInput& in, QPoint from, QPoint to)
{
    const TLRModifiers m = view_.Modifiers(in.Shift);
    // The incoming from point is ignored here. A width of 100 at a zoom of 200 percent gives 200
    // screen pixels, so the sides lie 100 left and right of the pointer.
    if (view_.SelectionAspectRatio() == 0) {
        // A fixed size, centred on the pointer.
        const int d = Round(view_.SelectionAbsWidth() * view_.ZoomX() / 100) / 2;
        const int e = Round(view_.SelectionAbsHeight() * view_.ZoomY() / 100) / 2;
        // Corners on pixel edges, so that the selection is exactly the size asked for.
        from = QPoint(to.x() - d, to.y() - e);
        // Must come after from is set, since from is computed from the pointer position that this
        // line overwrites.
        to = QPoint(to.x() + d, to.y() + e);
    }
    view_.SelectRectangleClient(from.x(), from.y(), to.x(), to.y(), DragOp(in), m.Alt,
                                !view_.SelectionOptions().Contains(lrsoSizeable), view_.SelectionCornerRadius(),
                                view_.SelectionShape());
}

bool TLRRectSelectTool::Release(const TLRMouseInput& in)
{
    if (in.Button != mbLeft || !pressed_) return false;
    bool changed = false;
    const bool wasMoving = moving_;
    // A fixed-size selection is placed by a click: that click keeps it.
    const bool placed = shapeDrag_ && view_.SelectionAspectRatio() == 0;
    if (MovedSincePress(in) || grip_ != lrNone || moving_ || placed) {
        // Only a new shape or a resize drops the old mask here, and Shift or Ctrl keeps it. A move
        // goes straight to SelectionUpdate.
        if (shapeDrag_ || grip_ != lrNone) {
            if (!KeepMask(in, true)) view_.SelectionMaskData().Clear();
            view_.EndSelection();
        }
        view_.SelectionUpdate();
        changed = true;
    } else {
        if (view_.HasSelection() && !view_.SelectionOptions().Contains(lrsoDisableOneClickDeselect)) view_.Deselect();
        changed = true;
    }
    // A moved rectangle gets its mask rebuilt from the shifted outline, whatever the modifiers
    // are.
    if (wasMoving && view_.SelectionPolygon().IsRectangle()) {
        view_.SelectionMaskData().Clear();
        view_.EndSelection();
    }
    EndDrag();
    // Sent after EndDrag, so a handler that asks for the tool's activity finds no drag in
    // progress.
    if (changed) view_.DoSelectionChange();
    return true;
}

// ---------------------------------------------------------------- ellipse

void TLREllipseSelectTool::DragShape(const TLRMouseInput& in, QPoint from, QPoint to)
{
    const TLRModifiers m = view_.Modifiers(in.Shift);
    // The fixed size is given as the pointer position and a point half the width and height away
    // from it; Alt has no effect in this case.
    if (view_.SelectionAspectRatio() == 0) {
        const int d = Round(view_.SelectionAbsWidth() * view_.ZoomX() / 100) / 2;
        const int e = Round(view_.SelectionAbsHeight() * view_.ZoomY() / 100) / 2;
        view_.SelectEllipseClient(to, QPoint(to.x() + d, to.y() + e), DragOp(in), false);
        return;
    }
    view_.SelectEllipseClient(from, to, DragOp(in), m.Alt);
}

bool TLREllipseSelectTool::Release(const TLRMouseInput& in)
{
    if (in.Button != mbLeft || !pressed_) return false;
    bool changed = false;
    // A fixed size never takes this branch, so a click without movement places the ellipse instead
    // of deselecting.
    if (!MovedSincePress(in) && !moving_ && grip_ == lrNone && view_.SelectionAspectRatio() != 0) {
        if (!view_.SelectionOptions().Contains(lrsoDisableOneClickDeselect)) view_.Deselect();
    } else {
        if (shapeDrag_ || grip_ != lrNone) {
            if (!KeepMask(in, true)) view_.SelectionMaskData().Clear();
            view_.EndSelection();
        }
        view_.SelectionUpdate();
        changed = true;
    }
    EndDrag();
    if (changed) view_.DoSelectionChange();
    return true;
}

// ---------------------------------------------------------------- polygon and lasso

TLRToolActivity TLRPolygonSelectTool::Activity() const
{
    TLRToolActivity a = TLRSelectToolBase::Activity();
    a.PolygonDrawing = drawing_;
    a.Lasso = lasso_;
    return a;
}

bool TLRPolygonSelectTool::Press(const TLRMouseInput& in)
{
    // Taken only while a polygon is open, so that the release of the same button can decide
    // whether to close it.
    if (in.Button == mbRight) return drawing_;
    if (in.Button != mbLeft) return false;
    pressed_ = true;
    last_ = in;
    pointsAtPress_ = view_.SelectionPolygon().PointsCount();
    view_.DoBeforeSelectionChange();
    const TLRModifiers m = view_.Modifiers(in.Shift);
    // While a polygon is being drawn every click is a vertex, even near a grip.
    if (!drawing_ && PressGripOrMove(in, !m.Shift)) return true;
    if (!drawing_ && view_.SelectionOptions().Contains(lrsoDisableNewSelection) && view_.HasSelection()) return true;
    TLRVectorizedSelection& poly = view_.SelectionPolygon();
    QPoint p = view_.ClampToPicture(QPoint(in.X, in.Y));
    // The angle rule works in screen coordinates from the last vertex. Move applies it from the
    // same vertex, so the rubber line shows where the click will land.
    if (m.Alt && !poly.IsEmpty() && !poly.LastIsSeparator()) {
        const TDPoint l = poly.Point(poly.PointsCount() - 1);
        const TPoint s = LRAngleRule(view_.BitmapToScreenX(Round(l.X)), view_.BitmapToScreenY(Round(l.Y)), p.x(), p.y());
        p = QPoint(s.x, s.y);
    }
    if (!drawing_) {
        // Shift starts a further polygon with the current selection value and Ctrl one with value
        // 0, which takes away. A plain click drops the old selection first.
        if (m.Shift && view_.MultipleSelections()) {
            poly.NewPolygon(view_.SelectionValue());
        } else if (m.Ctrl) {
            poly.NewPolygon(0);
        } else if (!view_.SelectionOptions().Contains(lrsoDisableOneClickDeselect)) {
            view_.Deselect();
            view_.SelectionPolygon().NewPolygon(view_.SelectionValue());
        }
    }
    view_.AddSelectionPointClient(p.x(), p.y());
    drawing_ = true;
    // Has to follow the adding of the vertex, because the rubber line starts at the polygon's last
    // point.
    SetRubber(p);
    view_.DoSelectionChanging();
    return true;
}

bool TLRPolygonSelectTool::Move(const TLRMouseInput& in, bool buttonHeld)
{
    if (buttonHeld && pressed_) {
        DragStep(in);
        return true;
    }
    // Between clicks no button is held, so the rubber line follows the pointer here. The event is
    // taken, which keeps the hover cursor logic out while drawing.
    if (drawing_ && !lasso_) {
        last_ = in;
        QPoint p = view_.ClampToPicture(QPoint(in.X, in.Y));
        if (view_.Modifiers(in.Shift).Alt) {
            const TPoint s = LRAngleRule(rubberFrom_.x(), rubberFrom_.y(), p.x(), p.y());
            p = QPoint(s.x, s.y);
        }
        SetRubber(p);
        view_.DoSelectionChanging();
        return true;
    }
    Hover(in);
    return false;
}

void TLRPolygonSelectTool::DragStep(const TLRMouseInput& in)
{
    if (!BeginDragStep(in, drawing_)) return;
    const QPoint c = view_.ClampToPicture(QPoint(in.X, in.Y));
    TLRVectorizedSelection& poly = view_.SelectionPolygon();
    // The upper limit is the width itself, not the width minus one, so a vertex can lie on the far
    // edge: x may reach 640 in a bitmap 640 wide.
    const int bx = Clamp(view_.ScreenToBitmapX(c.x()), 0, view_.Bitmap()->Width());
    const int by = Clamp(view_.ScreenToBitmapY(c.y()), 0, view_.Bitmap()->Height());
    // Freehand: every new bitmap position becomes a vertex.
    const bool same = !poly.IsEmpty() && !poly.LastIsSeparator() && poly.Point(poly.PointsCount() - 1) ==
                                                                          TDPoint{double(bx), double(by)};
    // When zoomed in, several pointer positions fall on one bitmap position; without this test
    // each of them would add a duplicate vertex.
    if (!same) {
        poly.AddPoint(bx, by, view_.SelectionValue());
        view_.InvalidateOverlays();
    }
    SetRubber(c);
    view_.DoSelectionChanging();
}

bool TLRPolygonSelectTool::Release(const TLRMouseInput& in)
{
    if (in.Button == mbRight) {
        if (drawing_ && view_.SelectionOptions().Contains(lrsoRightButtonTerminatePolySelect)) {
            Close(in, false);
            return true;
        }
        // A right click that does not close the polygon is still swallowed while one is open.
        return drawing_;
    }
    if (in.Button != mbLeft || !pressed_) return false;
    bool changed = false;
    const bool wasMoving = moving_;
    TLRVectorizedSelection& poly = view_.SelectionPolygon();
    if (lasso_) {
        // A lasso is finished by its release: a click without movement discards it, a drag turns
        // it into the selection. Either way drawing_ ends here.
        if (!MovedSincePress(in) && grip_ == lrNone && !moving_) {
            if (!view_.SelectionOptions().Contains(lrsoDisableOneClickDeselect)) {
                view_.Deselect();
                changed = true;
            }
            drawing_ = false;
        } else if (grip_ != lrNone || drawing_) {
            if (!KeepMask(in, false)) view_.SelectionMaskData().Clear();
            view_.EndSelection();
            drawing_ = false;
            view_.SelectionUpdate();
            changed = true;
        } else {
            changed = moving_;
        }
    } else {
        // In polygon mode a release finishes only a resize or a move; drawing_ stays set and the
        // next click adds a vertex.
        if (grip_ != lrNone) {
            if (!KeepMask(in, false)) view_.SelectionMaskData().Clear();
            view_.EndSelection();
        }
        changed = moving_;
        if (grip_ != lrNone || moving_) view_.SelectionUpdate();
    }
    if (wasMoving && poly.IsRectangle()) {
        view_.SelectionMaskData().Clear();
        view_.EndSelection();
    }
    EndDrag();
    if (changed) view_.DoSelectionChange();
    // Releasing near the first vertex of the polygon being drawn closes it.
    if (!lasso_ && drawing_ && view_.SelectionOptions().Contains(lrsoAutoTerminatePolySelect)) {
        const int first = view_.CurrentPolygonStart();
        // At least two vertices are needed, or the release of the very first click would close the
        // polygon on itself.
        if (poly.PointsCount() - first > 1) {
            const TDPoint f = poly.Point(first);
            const int d = TLRGlobalSettings::Instance().PolygonCloseDistance;
            // Each axis is tested on its own and strictly: with a distance of 5, offsets of 4 and
            // 4 close the polygon, while 5 on either axis does not.
            if (std::abs(in.X - view_.BitmapToScreenX(Round(f.X))) < d &&
                std::abs(in.Y - view_.BitmapToScreenY(Round(f.Y))) < d)
                Close(in, false);
        }
    }
    return true;
}

bool TLRPolygonSelectTool::DoubleClick(const TLRMouseInput& in)
{
    if (!drawing_ || lasso_) return false;
    // The double click's second press added a vertex on top of the last one.
    Close(in, true);
    return true;
}

bool TLRPolygonSelectTool::Key(int key, TLRShiftState shift, bool down)
{
    if (down && key == 27 && drawing_) {   // Escape abandons the polygon being drawn
        Cancel();
        return true;
    }
    return TLRSelectToolBase::Key(key, shift, down);
}

void TLRPolygonSelectTool::Cancel()
{
    // Remembered because the flag is cleared before Deselect runs. Without an open polygon only
    // the drag ends and the selection stays.
    const bool was = drawing_;
    drawing_ = false;
    rubberOn_ = false;
    EndDrag();
    if (was) view_.Deselect();
}

void TLRPolygonSelectTool::Close(const TLRMouseInput& in, bool removeLast)
{
    // The tool's own state is reset before the view closes the polygon, so the tool is already
    // idle during that call.
    drawing_ = false;
    rubberOn_ = false;
    EndDrag();
    view_.ClosePolygonSelection(view_.Modifiers(in.Shift).Shift, removeLast);
}

QRect TLRPolygonSelectTool::RubberRect() const
{
    // Normalized because the line can run in any direction, and widened by a pixel on each side to
    // cover the line itself.
    return QRect(rubberFrom_, rubberTo_).normalized().adjusted(-1, -1, 1, 1);
}

void TLRPolygonSelectTool::SetRubber(QPoint to)
{
    const TLRVectorizedSelection& poly = view_.SelectionPolygon();
    // Taken before the end points change, so that the old line is erased along with the new one
    // being drawn, or on its own when the rubber line is switched off.
    QRect dirty = rubberOn_ ? RubberRect() : QRect();
    if (poly.IsEmpty() || poly.LastIsSeparator()) {
        rubberOn_ = false;
    } else {
        const TDPoint l = poly.Point(poly.PointsCount() - 1);
        // Worked out anew from the bitmap position of the vertex on each call, so the line's start
        // stays right after scrolling or zooming.
        rubberFrom_ = QPoint(view_.BitmapToScreenX(Round(l.X)), view_.BitmapToScreenY(Round(l.Y)));
        rubberTo_ = to;
        rubberOn_ = !lasso_;
        if (rubberOn_) dirty = dirty.united(RubberRect());
    }
    if (!dirty.isEmpty()) view_.InvalidateOverlays(dirty);
}

void TLRPolygonSelectTool::PaintOverlay(QPainter& painter)
{
    if (!rubberOn_ || !drawing_) return;
    // One pixel, inverting what lies below.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    // White combined by exclusive or inverts each channel, for example 0x30 becomes 0xCF. Painting
    // the same line twice would erase it. A width of 0 keeps the pen at one pixel under any
    // scaling.
    painter.setPen(QPen(Qt::white, 0));
    painter.drawLine(rubberFrom_, rubberTo_);
    painter.restore();
}

}  // namespace lr
