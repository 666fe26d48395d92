// The view's mouse, keyboard, wheel and scroll-bar handling: the interaction set and its
// combination rules, the dispatch of every event to the tools of the current set, the
// cursors, the arrow and page keys, the wheel, and the two scroll bars.
#include <algorithm>
#include <cmath>

#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include "core/LRBitmap.h"
#include "view/LRCursors.h"
#include "view/LumeronView.h"
#include "view/tools/LRSelectTools.h"
#include "view/tools/LRViewTools.h"

namespace lr {

// Turns Qt input into calls on an ordered list of tools and into changes of the view offset. The
// Qt event handlers translate buttons, modifiers and positions, then run MouseDown, MouseMove,
// KeyDown and the like inside GuardedEvent. Those offer the input to tools_ in order until one
// takes it, and keys no tool wants go on to cursor changes and scrolling. The list is derived from
// mouseInteract_, so a new interaction set has to be combined first, then stored, then followed by
// RebuildTools. The scroll bars and the view update each other, and settingBars_ keeps that from
// looping.
TLRMouseInteract LRCombineMouseInteract(TLRMouseInteract v, TLRMouseInteract o)
{
    // Order matters here. With miSmoothZoom, miZoom and miDblClickZoom all set, this line drops
    // miZoom, so the next test fails and miDblClickZoom survives beside miSmoothZoom.
    if (v.Contains(miSmoothZoom)) v.Exclude(miZoom);
    if (v.Contains(miZoom)) v.Exclude(miDblClickZoom);
    // The first exclusive item that is new wins; else the first exclusive one of the set.
    const TLRMouseInteract exclusive = v - kLRCombinableItems;
    // Comparing with the old set lets a newly added item replace the active one. If A was active
    // and the request is A plus B, both exclusive, added holds just B and B wins.
    const TLRMouseInteract added = exclusive - o;
    const TLRMouseInteract pool = added.Empty() ? exclusive : added;
    TLRMouseInteract result = v * kLRCombinableItems;
    // The lowest-numbered item of the pool is taken, so at most one exclusive item gets into the
    // result. An empty pool leaves the combinable items alone.
    for (int i = 0; i < 32; ++i) {
        const auto item = TLRMouseInteractItem(i);
        if (pool.Contains(item)) {
            result.Include(item);
            break;
        }
    }
    // Text selection survives only beside zoom and PDF items; anything else left in the result
    // removes it.
    const TLRMouseInteract zoomAndPdf{miZoom, miSmoothZoom, miDblClickZoom, miPdfSelectText, miPdfSelectRgn};
    if (!(result - zoomAndPdf).Empty()) result.Exclude(miPdfSelectText);
    // Runs after the text-selection rule, so a text selection that was just dropped no longer
    // takes click zoom with it. miDblClickZoom is left in place.
    if (!(result * kLRMeasureItems).Empty() || result.Contains(miPdfSelectText)) {
        result.Exclude(miZoom);
        result.Exclude(miSmoothZoom);
    }
    if (!(result * kLRToolItems).Empty()) result.Exclude(miScroll);
    return result;
}

// ---------------------------------------------------------------- interaction set

void TLumeronView::SetMouseInteractGeneral(TLRMouseInteract v)
{
    // A polygon being drawn is abandoned.
    const bool drawing = PolygonBeingDrawn();
    // The drawing flag is taken before this call because it is computed from the activity of the
    // very tools being cancelled. Cancelling also has to precede RebuildTools, which destroys
    // them.
    CancelTools();
    if (drawing) Deselect();
    RestoreCursor();
    const TLRMouseInteract old = mouseInteract_;
    // The combination needs the previous set to tell new items from old ones. Setting the same
    // image tool again leaves value - old empty, so the selection is kept.
    const TLRMouseInteract value = LRCombineMouseInteract(v, old);
    // Activating an image tool removes the selection.
    if (!((value - old) * kLRToolItems).Empty()) Deselect();
    // Must be stored before RebuildTools, which reads mouseInteract_ rather than taking a
    // parameter.
    mouseInteract_ = value;
    RebuildTools();
    Update();
}

// Destroys the current tools and creates new ones, so a tool pointer is not valid across this
// call. The order of the push_back calls is the dispatch priority, because the input loops stop at
// the first tool that returns true.
void TLumeronView::RebuildTools()
{
    tools_.clear();
    const TLRMouseInteract m = mouseInteract_;
    // Click zoom looks at a release before the exclusive tool does.
    if (m.Contains(miZoom) || m.Contains(miSmoothZoom)) tools_.push_back(std::make_unique<TLRClickZoomTool>(*this));
    if (m.Contains(miDblClickZoom)) tools_.push_back(std::make_unique<TLRDblClickZoomTool>(*this));
    if (m.Contains(miMovingScroll)) tools_.push_back(std::make_unique<TLRMovingScrollTool>(*this));
    if (m.Contains(miScroll)) tools_.push_back(std::make_unique<TLRScrollTool>(*this));
    if (m.Contains(miSelect)) tools_.push_back(std::make_unique<TLRRectSelectTool>(*this));
    if (m.Contains(miSelectCircle)) tools_.push_back(std::make_unique<TLREllipseSelectTool>(*this));
    // Polygon and lasso share one class; the flag selects the lasso form.
    if (m.Contains(miSelectPolygon)) tools_.push_back(std::make_unique<TLRPolygonSelectTool>(*this, false));
    if (m.Contains(miSelectLasso)) tools_.push_back(std::make_unique<TLRPolygonSelectTool>(*this, true));
    if (m.Contains(miSelectZoom)) tools_.push_back(std::make_unique<TLRZoomRectTool>(*this));
}

void TLumeronView::CancelTools()
{
    for (auto& t : tools_) t->Cancel();
}

// Lets one tool take over a press by ending it in the others. A null except matches no tool, so
// the press ends in every one.
void TLumeronView::EndToolPresses(const TLRMouseTool* except)
{
    for (auto& t : tools_)
        if (t.get() != except) t->EndPress();
}

// Merges the flags of the tools with OR, so a flag is set as soon as one tool reports it. A flag
// added to TLRToolActivity must be merged here too, or callers will not see it.
TLRToolActivity TLumeronView::ToolActivity() const
{
    TLRToolActivity a;
    for (const auto& t : tools_) {
        const TLRToolActivity b = t->Activity();
        a.ShapeDrag |= b.ShapeDrag;
        a.GripDrag |= b.GripDrag;
        a.Moving |= b.Moving;
        a.RectangleMoved |= b.RectangleMoved;
        a.PolygonDrawing |= b.PolygonDrawing;
        a.Lasso |= b.Lasso;
        a.AutoScrolling |= b.AutoScrolling;
    }
    return a;
}

bool TLumeronView::PolygonBeingDrawn() const { return ToolActivity().PolygonDrawing; }

// A key counts as held when it is really down or when forcedKeys_ forces it, so callers need not
// look at forcedKeys_ for these three.
TLRModifiers TLumeronView::Modifiers(TLRShiftState shift) const
{
    TLRModifiers m;
    m.Shift = shift.Contains(ssShift) || (forcedKeys_ & lrfkShift);
    m.Ctrl = shift.Contains(ssCtrl) || (forcedKeys_ & lrfkCtrl);
    m.Alt = shift.Contains(ssAlt) || (forcedKeys_ & lrfkAlt);
    return m;
}

// ---------------------------------------------------------------- cursors

void TLumeronView::SetCursor(int id)
{
    // cursorId_ records the chosen cursor, while a direct ShowCursor call, as for the Shift and
    // Ctrl cursors, leaves it untouched.
    cursorId_ = id;
    ShowCursor(id);
}

void TLumeronView::ShowCursor(int id)
{
    if (!autoCursors_) return;
    // The handler is told on every call, even for the cursor already shown; only the widget call
    // below is skipped for a repeat.
    if (OnSetCursor) OnSetCursor(this, id);
    if (id == shownCursor_) return;
    shownCursor_ = id;
    QWidget::setCursor(LRCursor(id));
}

void TLumeronView::SetCursorFromKeys(const TLRModifiers& m)
{
    // Key-dependent cursors apply only when a selection item other than miSelectZoom is active.
    // Shift wins when both keys are held.
    if (((mouseInteract_ * kLRSelectionItems) - TLRMouseInteract{miSelectZoom}).Empty()) return;
    if (m.Shift) ShowCursor(crLRSelectAdd);
    else if (m.Ctrl) ShowCursor(crLRSelectSub);
    else RestoreCursor();
}

// ---------------------------------------------------------------- press point

QPoint TLumeronView::ClampToPicture(QPoint p) const
{
    const TRect r = PictureScreenRect();
    // An empty rectangle gives no range to clamp to, so the point is returned as it came.
    // Otherwise both edges are inclusive: a point right of the picture lands on r.right itself.
    if (r.IsEmpty()) return p;
    return QPoint(std::clamp(p.x(), r.left, r.right), std::clamp(p.y(), r.top, r.bottom));
}

// Moves the raw and the clamped press point by the same amount; the clamped one is not clamped
// again.
void TLumeronView::ShiftPressPoint(int dx, int dy)
{
    pressPoint_ += QPoint(dx, dy);
    pressClamped_ += QPoint(dx, dy);
}

// ---------------------------------------------------------------- mouse entry points

void TLumeronView::MouseDown(TLRMouseButton button, TLRShiftState shift, int x, int y)
{
    if (isVisible() && focusPolicy() != Qt::NoFocus && !hasFocus()) setFocus(Qt::MouseFocusReason);
    // A right press during a left press is dropped whole, so the press point and view offset
    // recorded for the left press stay intact.
    if (button == mbRight && leftHeld_) return;
    if (button == mbLeft) leftHeld_ = true;
    captured_ = true;
    // pressFilter_ doubles as a flag: a negative value means no filter is saved. Testing it keeps
    // a further press from overwriting the saved filter.
    if (painting_.DelayZoomFilter && painting_.ZoomFilter != rfNone && pressFilter_ < 0) {
        // No filter while a button is down (it comes back at the release).
        pressFilter_ = int(painting_.ZoomFilter);
        painting_.ZoomFilter = rfNone;
    }
    // The press state is recorded before the loop below, so it is already current when a tool's
    // Press runs.
    pressPoint_ = QPoint(x, y);
    pressView_ = QPoint(ViewX(), ViewY());
    pressClamped_ = ClampToPicture(pressPoint_);
    const TLRMouseInput in{button, shift, x, y};
    for (auto& t : tools_)
        if (t->Press(in)) break;
}

void TLumeronView::MouseMove(TLRShiftState shift, int x, int y)
{
    // A move has no button of its own, so it is reported as left while the left button is held and
    // as right otherwise, even with no button down. captured_ tells the tools whether a press is
    // in progress.
    const TLRMouseInput in{leftHeld_ ? mbLeft : mbRight, shift, x, y};
    for (auto& t : tools_)
        if (t->Move(in, captured_)) break;
    // Runs whether or not a tool took the move. The mask is in bitmap coordinates, hence the
    // conversion.
    if (hasSelection_ && Bitmap()) {
        const int bx = ScreenToBitmapX(x), by = ScreenToBitmapY(y);
        if (mask_.IsSelected(bx, by)) DoMouseInSel();
    }
}

void TLumeronView::MouseUp(TLRMouseButton button, TLRShiftState shift, int x, int y)
{
    if (button == mbLeft) leftHeld_ = false;
    // Capture follows the left button: after left down, right down, right up, leftHeld_ is still
    // true and the left drag goes on.
    captured_ = leftHeld_;
    // Swallows one release for the tools only; the filter and listener steps below still run.
    if (suppressRelease_) {
        suppressRelease_ = false;
    } else {
        const TLRMouseInput in{button, shift, x, y};
        for (auto& t : tools_)
            if (t->Release(in)) break;
    }
    if (button == mbLeft) {
        if (pressFilter_ >= 0) {
            const auto f = TResampleFilter(pressFilter_);
            pressFilter_ = -1;
            // The saved filter is never rfNone, so this differs unless the same filter was set
            // again during the press, in which case no repaint is needed.
            if (painting_.ZoomFilter != f) {
                painting_.ZoomFilter = f;
                Update();
            }
        }
        NotifyListeners(lrvnMouseUp);
    }
}

void TLumeronView::DblClick(TLRShiftState shift, int x, int y)
{
    const TLRMouseInput in{mbLeft, shift, x, y};
    for (auto& t : tools_)
        if (t->DoubleClick(in)) break;
}

// key is an in-out value: setting it to 0 tells keyPressEvent that the key was used. The tools
// come first, so an active tool can take an arrow key before it scrolls or moves the selection.
void TLumeronView::KeyDown(int& key, TLRShiftState shift)
{
    for (auto& t : tools_)
        if (t->Key(key, shift, true)) {
            key = 0;
            return;
        }
    if (key == lrvkShift || key == lrvkControl) {
        // The reported modifier state may not include the key that is just going down, so that key
        // is added by hand.
        TLRModifiers m = Modifiers(shift);
        m.Shift |= key == lrvkShift;
        m.Ctrl |= key == lrvkControl;
        SetCursorFromKeys(m);
        return;
    }
    if (ArrowKey(key, shift)) key = 0;
}

void TLumeronView::KeyUp(int& key, TLRShiftState shift)
{
    for (auto& t : tools_)
        if (t->Key(key, shift, false)) {
            key = 0;
            return;
        }
    // The modifiers still held decide the cursor: releasing Shift while Ctrl is down switches to
    // the subtract cursor.
    if (key == lrvkShift || key == lrvkControl) SetCursorFromKeys(Modifiers(shift));
}

// Returns true when the key was used. Page, Home and End keys always scroll; arrow keys scroll
// without a selection and move or resize an existing one.
bool TLumeronView::ArrowKey(int key, TLRShiftState shift)
{
    const int W = ClientWidthForImage(), H = ClientHeightForImage();
    switch (key) {
    case lrvkPrior: SetViewY(ViewY() - H); return true;
    case lrvkNext: SetViewY(ViewY() + H); return true;
    case lrvkHome:
        if (shift.Contains(ssCtrl)) SetViewXY(0, 0); else SetViewX(0);
        return true;
    case lrvkEnd:
        if (shift.Contains(ssCtrl)) SetViewXY(MaxViewX(), MaxViewY()); else SetViewX(MaxViewX());
        return true;
    default: break;
    }
    // The range test relies on the four arrow codes being contiguous from lrvkLeft to lrvkDown.
    // Without lrsoAllowMoveByKeyboard the arrows do not scroll either.
    if (key < lrvkLeft || key > lrvkDown || !selOptions_.Contains(lrsoAllowMoveByKeyboard)) return false;
    const bool bigStep = shift.Contains(ssShift) || (forcedKeys_ & lrfkArrowShift);
    const bool resize = shift.Contains(ssCtrl) || (forcedKeys_ & lrfkArrowCtrl);
    // Shift+Left, for example, gives dx = -10 and dy = 0.
    const int step = bigStep ? 10 : 1;
    const int dx = key == lrvkLeft ? -step : (key == lrvkRight ? step : 0);
    const int dy = key == lrvkUp ? -step : (key == lrvkDown ? step : 0);
    if (!hasSelection_) {
        SetViewXY(ViewX() + dx, ViewY() + dy);
        return true;
    }
    if (resize) {
        // The bottom-right corner moves by the step in screen pixels.
        const TRect b = polygon_.Box();
        mask_.Clear();
        ResizeSelection(lrBottomRight, BitmapToScreenX(b.right) + dx, BitmapToScreenY(b.bottom) + dy, false, true, b);
    } else {
        MoveSelection(dx, dy, selOptions_.Contains(lrsoCutBorders));
    }
    EndSelection();
    DoSelectionChange();
    return true;
}

void TLumeronView::MouseWheel(TLRShiftState shift, int delta, int x, int y)
{
    bool handled = false;
    if (OnMouseWheel) OnMouseWheel(this, shift, delta, QPoint(x, y), handled);
    if (handled || delta == 0) return;
    const bool ctrl = shift.Contains(ssCtrl);
    // Ctrl selects the alternative settings only if they have an action; otherwise the normal ones
    // apply with Ctrl held too.
    const TLRMouseWheelParams& p = (ctrl && wheelAlt_.Action != lrmwNone) ? wheelAlt_ : wheel_;
    // A positive delta gives -1, which lowers the view offset or the zoom; InvertDirection flips
    // both.
    int a = delta > 0 ? -1 : 1;
    if (p.InvertDirection) a = -a;
    switch (p.Action) {
    case lrmwVScroll: {
        const bool canH = MaxViewX() > 0, canV = MaxViewY() > 0;
        const bool bothScroll = wheel_.Action == lrmwVScroll && wheelAlt_.Action == lrmwVScroll;
        // Scrolls sideways with Alt, when only the horizontal axis has scroll room, or with Ctrl
        // when both settings scroll and Ctrl would otherwise change nothing.
        const bool horizontal = shift.Contains(ssAlt) || (canH && !canV) || (bothScroll && ctrl);
        const int extent = horizontal ? ClientWidthForImage() : ClientHeightForImage();
        // An absolute step grows with the whole zoom factor: a Value of 20 moves 60 pixels at 350
        // % and 20 at anything below 200 %. A percentage is taken of the image area, 10 of 800
        // giving 80, and is raised to at least one pixel.
        const int step = p.Variation == lrmwAbsolute ? p.Value * std::max(Trunc(Zoom() / 100), 1)
                                                     : std::max(Round(extent * p.Value / 100.0), 1);
        if (horizontal) SetViewX(ViewX() + a * step);
        else SetViewY(ViewY() + a * step);
        break;
    }
    case lrmwZoom:
    case lrmwZoomView: {
        const double d = Zoom();
        // The percentage form steps relative to the current zoom: at 250 % with Value 10 it goes
        // to 275 or 225. At 4 % the step of 0.4 rounds to 0 and is raised to 1, so the zoom still
        // changes.
        double z = p.Variation == lrmwAbsolute ? d + a * p.Value : d + a * std::max(Round(d * p.Value / 100), 1);
        if (z > d) DoZoomIn(z);
        else if (z < d) DoZoomOut(z);
        // Subtracting an absolute step can reach zero or below, as 10 - 25 = -15 does; such a
        // value is not applied.
        if (z <= 0) break;
        if (p.ZoomPosition == lrmwMouse) ZoomAt(x, y, z, false);
        else SetZoom(z);
        break;
    }
    default: break;   // lrmwNavigate needs a multi-image source
    }
}

// ---------------------------------------------------------------- Qt events

namespace {
TLRShiftState ShiftOf(Qt::KeyboardModifiers mods, Qt::MouseButtons buttons = Qt::NoButton)
{
    TLRShiftState s;
    if (mods & Qt::ShiftModifier) s.Include(ssShift);
    if (mods & Qt::ControlModifier) s.Include(ssCtrl);
    if (mods & Qt::AltModifier) s.Include(ssAlt);
    if (buttons & Qt::LeftButton) s.Include(ssLeft);
    if (buttons & Qt::RightButton) s.Include(ssRight);
    if (buttons & Qt::MiddleButton) s.Include(ssMiddle);
    return s;
}

// Returns false for other buttons and leaves out unset, so the caller must not use it then.
bool ButtonOf(Qt::MouseButton b, TLRMouseButton& out)
{
    switch (b) {
    case Qt::LeftButton: out = mbLeft; return true;
    case Qt::RightButton: out = mbRight; return true;
    case Qt::MiddleButton: out = mbMiddle; return true;
    default: return false;
    }
}

// 0 means the view has no use for the key, and the event handlers pass it to QWidget.
int KeyOf(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_Shift: return lrvkShift;
    case Qt::Key_Control: return lrvkControl;
    case Qt::Key_Alt: return lrvkMenu;
    case Qt::Key_PageUp: return lrvkPrior;
    case Qt::Key_PageDown: return lrvkNext;
    case Qt::Key_Home: return lrvkHome;
    case Qt::Key_End: return lrvkEnd;
    case Qt::Key_Left: return lrvkLeft;
    case Qt::Key_Up: return lrvkUp;
    case Qt::Key_Right: return lrvkRight;
    case Qt::Key_Down: return lrvkDown;
    case Qt::Key_Escape: return 27;
    case Qt::Key_F2: return 113;
    default: return 0;
    }
}
}  // namespace

// Qt does not support exceptions leaving an event handler, so standard exceptions are stopped
// here. Handlers that can throw should run through this function.
void TLumeronView::GuardedEvent(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const std::exception& e) {
        // The interaction ends; the user sees why.
        CancelTools();
        // The box runs its own event loop, so the tools are cancelled before it opens and no
        // half-finished drag receives events meanwhile.
        QMessageBox::critical(this, QStringLiteral("Viradaruz Zuve"), QString::fromUtf8(e.what()));
    }
}

void TLumeronView::mousePressEvent(QMouseEvent* e)
{
    TLRMouseButton b;
    if (!ButtonOf(e->button(), b)) return;
    const QPoint p = ToClient(e->position().toPoint());
    GuardedEvent([&] { MouseDown(b, ShiftOf(e->modifiers(), e->buttons()), p.x(), p.y()); });
}

void TLumeronView::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint p = ToClient(e->position().toPoint());
    GuardedEvent([&] { MouseMove(ShiftOf(e->modifiers(), e->buttons()), p.x(), p.y()); });
}

void TLumeronView::mouseReleaseEvent(QMouseEvent* e)
{
    TLRMouseButton b;
    if (!ButtonOf(e->button(), b)) return;
    const QPoint p = ToClient(e->position().toPoint());
    GuardedEvent([&] { MouseUp(b, ShiftOf(e->modifiers(), e->buttons()), p.x(), p.y()); });
}

void TLumeronView::mouseDoubleClickEvent(QMouseEvent* e)
{
    TLRMouseButton b;
    if (!ButtonOf(e->button(), b)) return;
    const QPoint p = ToClient(e->position().toPoint());
    // The second press of a double click is a press too, then the double click.
    GuardedEvent([&] {
        TLRShiftState s = ShiftOf(e->modifiers(), e->buttons());
        // Added before MouseDown so that a tool can tell the second press from the first. DblClick
        // is limited to the left button because it reports mbLeft itself.
        s.Include(ssDouble);
        MouseDown(b, s, p.x(), p.y());
        if (b == mbLeft) DblClick(s, p.x(), p.y());
    });
}

void TLumeronView::wheelEvent(QWheelEvent* e)
{
    // Whole notches of 120; high-resolution wheels add up until one is complete.
    wheelRest_ += e->angleDelta().y();
    const QPoint p = ToClient(e->position().toPoint());
    const TLRShiftState s = ShiftOf(e->modifiers(), e->buttons());
    GuardedEvent([&] {
        // A rest of 100 plus a delta of 150 makes 250: two notches are sent and 10 is kept for the
        // next event.
        while (std::abs(wheelRest_) >= 120) {
            const int notch = wheelRest_ > 0 ? 120 : -120;
            // Taken off before the call, so a notch whose handling throws is not sent again.
            wheelRest_ -= notch;
            MouseWheel(s, notch, p.x(), p.y());
        }
    });
    // Accepted even when no notch was complete, so a parent widget does not scroll on the same
    // event.
    e->accept();
}

void TLumeronView::keyPressEvent(QKeyEvent* e)
{
    int key = KeyOf(e->key());
    if (key == 0) return QWidget::keyPressEvent(e);
    GuardedEvent([&] { KeyDown(key, ShiftOf(e->modifiers())); });
    // KeyDown leaves modifier keys nonzero although it handles them, so they are excluded by name;
    // any other nonzero key was not used and goes to the base class.
    if (key != 0 && key != lrvkShift && key != lrvkControl && key != lrvkMenu) QWidget::keyPressEvent(e);
}

void TLumeronView::keyReleaseEvent(QKeyEvent* e)
{
    int key = KeyOf(e->key());
    if (key == 0) return QWidget::keyReleaseEvent(e);
    GuardedEvent([&] { KeyUp(key, ShiftOf(e->modifiers())); });
}

// ---------------------------------------------------------------- scroll bars

void TLumeronView::SetKeepScrollBarsVisible(bool v)
{
    keepBarsVisible_ = v;
    Update();
}

void TLumeronView::PlaceScrollBars()
{
    // The frame width is half the difference between widget and contents: 400 against 396 gives 2.
    // With a 16-pixel vertical bar, that bar starts at x = 382 and the horizontal one is 380 wide.
    // A hidden bar counts as 0, so the other fills the corner.
    const int b = std::max(0, (width() - contentsRect().width()) / 2);
    const int vw = vBar_->isHidden() ? 0 : vBar_->sizeHint().width();
    const int hh = hBar_->isHidden() ? 0 : hBar_->sizeHint().height();
    vBar_->setGeometry(width() - b - vw, b, vw, std::max(0, height() - 2 * b - hh));
    hBar_->setGeometry(b, height() - b - hh, std::max(0, width() - 2 * b - vw), hh);
}

bool TLumeronView::UpdateScrollBars()
{
    // InitScrollBars creates both bars together, so testing hBar_ covers vBar_ as well.
    if (!hBar_ || settingBars_) return false;
    // Setting a slider position can make Qt emit actionTriggered, which leads to ScrollBarAction;
    // the flag makes it ignore these echoes.
    settingBars_ = true;
    const bool hWas = !hBar_->isHidden(), vWas = !vBar_->isHidden();
    auto setBar = [&](QScrollBar* bar, bool allowed, int max, int extent, int offset, double& scale) {
        if (!allowed || max < 1) {
            // A bar that is allowed but has nothing to scroll stays visible and disabled if bars
            // are to be kept; otherwise it is hidden.
            if (allowed && keepBarsVisible_) {
                bar->setRange(0, 0);
                bar->setEnabled(false);
                bar->show();
            } else {
                bar->hide();
            }
            // scale keeps its old value here, which ScrollPositionChanged does not use because it
            // skips hidden and disabled bars.
            return;
        }
        // scale is view pixels per bar unit, fitting the whole extent to a fixed range. With
        // extent 800 and max 2400 it is 3200 / 65535, about 0.0488; the page becomes 16383, the
        // range ends at 49153, and an offset of 2400 gives position 49151.
        scale = (double(extent) + max) / 65535.0;
        const int page = std::clamp(Trunc(extent / scale), 1, 65535);
        bar->setEnabled(true);
        bar->setRange(0, 65536 - page);
        bar->setPageStep(page);
        bar->setSingleStep(std::max(1, Trunc(1 / scale)));
        bar->setSliderPosition(std::clamp(Trunc(offset / scale), 0, 65536 - page));
        bar->show();
    };
    const TScrollStyle st = ScrollBars();
    setBar(hBar_, st == ssHorizontal || st == ssBoth, MaxViewX(), ClientWidthForImage(), ViewX(), barScaleX_);
    setBar(vBar_, st == ssVertical || st == ssBoth, MaxViewY(), ClientHeightForImage(), ViewY(), barScaleY_);
    hBar_->setTracking(hParams_.Tracking);
    vBar_->setTracking(vParams_.Tracking);
    PlaceScrollBars();
    settingBars_ = false;
    // True when either bar appeared or vanished, which changes the room left beside them.
    return hWas != !hBar_->isHidden() || vWas != !vBar_->isHidden();
}

void TLumeronView::HideScrollBars()
{
    if (!hBar_) return;
    hBar_->hide();
    vBar_->hide();
    PlaceScrollBars();
}

// Moves the sliders to the current view offset without touching range or page; a change of zoom or
// size needs UpdateScrollBars.
void TLumeronView::ScrollPositionChanged()
{
    if (!hBar_ || settingBars_) return;
    settingBars_ = true;
    if (!hBar_->isHidden() && hBar_->isEnabled())
        hBar_->setSliderPosition(std::clamp(Trunc(ViewX() / barScaleX_), 0, hBar_->maximum()));
    if (!vBar_->isHidden() && vBar_->isEnabled())
        vBar_->setSliderPosition(std::clamp(Trunc(ViewY() / barScaleY_), 0, vBar_->maximum()));
    settingBars_ = false;
}

void TLumeronView::ScrollBarAction(bool horizontal, int action)
{
    // Positions the view sets itself come back as actions; they change nothing.
    if (settingBars_) return;
    QScrollBar* bar = horizontal ? hBar_ : vBar_;
    const TLRScrollBarParams& p = horizontal ? hParams_ : vParams_;
    const double scale = horizontal ? barScaleX_ : barScaleY_;
    // The whole zoom factor, at least 1, scales the steps: at 250 % a LineStep of 3 scrolls 6
    // pixels. A LineStep of -1 stands for 1, and a PageStep of -1 for one image area, which is not
    // multiplied.
    const double zf = std::max(Trunc((horizontal ? ZoomX() : ZoomY()) / 100), 1);
    const int L = int(zf) * (p.LineStep != -1 ? p.LineStep : 1);
    const int P = p.PageStep == -1 ? (horizontal ? ClientWidthForImage() : ClientHeightForImage()) : int(zf) * p.PageStep;
    const int cur = horizontal ? ViewX() : ViewY();
    const int max = horizontal ? MaxViewX() : MaxViewY();
    int target = cur;
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd: target = cur + L; break;
    case QAbstractSlider::SliderSingleStepSub: target = cur - L; break;
    case QAbstractSlider::SliderPageStepAdd: target = cur + P; break;
    case QAbstractSlider::SliderPageStepSub: target = cur - P; break;
    case QAbstractSlider::SliderToMinimum: target = 0; break;
    case QAbstractSlider::SliderToMaximum: target = max; break;
    case QAbstractSlider::SliderMove:
        // Without tracking the view stays put during the drag; the sliderReleased handler applies
        // the final position.
        if (!p.Tracking) return;
        // Qt emits the action before it updates the bar's value, so the new place must be read
        // from sliderPosition.
        target = Round(bar->sliderPosition() * scale);
        break;
    default: return;
    }
    if (horizontal) SetViewX(target);
    else SetViewY(target);
    // The bar shows the view's offset, whatever step the bar itself took.
    settingBars_ = false;
    // Qt adopts the slider position as the bar's value once the signal returns, so a position
    // written here replaces Qt's own step.
    ScrollPositionChanged();
}

void TLumeronView::InitScrollBars()
{
    // The view is the parent, so Qt deletes the bars along with it.
    hBar_ = new QScrollBar(Qt::Horizontal, this);
    vBar_ = new QScrollBar(Qt::Vertical, this);
    hBar_->setObjectName("HorzScrollBar");
    vBar_->setObjectName("VertScrollBar");
    for (QScrollBar* bar : {hBar_, vBar_}) {
        bar->hide();
        // Keeps keyboard focus, and with it the arrow and page keys, on the view when a bar is
        // clicked.
        bar->setFocusPolicy(Qt::NoFocus);
        // Without its own cursor a child widget would show the view's current tool cursor.
        bar->setCursor(Qt::ArrowCursor);
        const bool h = bar == hBar_;
        connect(bar, &QAbstractSlider::actionTriggered, this, [this, h](int action) {
            GuardedEvent([&] { ScrollBarAction(h, action); });
        });
        connect(bar, &QAbstractSlider::sliderReleased, this, [this, h, bar] {
            GuardedEvent([&] {
                const double scale = h ? barScaleX_ : barScaleY_;
                const int target = Round(bar->sliderPosition() * scale);
                if (h) SetViewX(target); else SetViewY(target);
                // Puts the slider where the view really ended up, which may differ from the
                // released position.
                ScrollPositionChanged();
            });
        });
    }
}

}  // namespace lr
