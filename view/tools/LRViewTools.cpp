/*
 * Turns mouse presses, moves and releases into zoom and scroll calls on the shared view. The tools
 * measure from the press point the view keeps, so they hold little beyond their drag flags.
 * Handlers return true when they have used the event. The zoom rectangle borrows the rectangle
 * selection's drag and brackets it with a push and pop of the user's selection.
 */
#include "view/tools/LRViewTools.h"

#include <algorithm>

#include "view/LumeronView.h"

namespace lr {

// ---------------------------------------------------------------- click zoom

bool TLRClickZoomTool::Release(const TLRMouseInput& in)
{
    if (QPoint(in.X, in.Y) != view_.PressPoint()) return false;
    const TLRModifiers m = view_.Modifiers(in.Shift);
    const bool out = in.Button == mbRight || (in.Button == mbLeft && m.Ctrl);
    // With a popup menu set, a right release stays unhandled and does not zoom out.
    if (in.Button == mbRight && view_.PopupMenu()) return false;
    if (in.Button != mbLeft && in.Button != mbRight) return false;
    // A selection press in progress ends without effect.
    view_.EndToolPresses(this);
    if (out) {
        view_.ZoomOut(false, in.X, in.Y);
    } else {
        if (view_.MouseInteractGeneral().Contains(miScroll)) view_.RestoreCursor();
        view_.ZoomIn(false, in.X, in.Y);
    }
    return true;
}

// ---------------------------------------------------------------- double-click zoom

bool TLRDblClickZoomTool::DoubleClick(const TLRMouseInput& in)
{
    const TLRModifiers m = view_.Modifiers(in.Shift);
    const QPoint p = view_.PressPoint();
    if (m.Shift || m.Ctrl) view_.ZoomOut(false, p.x(), p.y());
    else view_.ZoomIn(false, p.x(), p.y());
    // The second click's release arrives after the double click and must not act as a click of its
    // own.
    view_.SuppressNextRelease();
    return true;
}

// ---------------------------------------------------------------- drag scroll

bool TLRScrollTool::Press(const TLRMouseInput& in)
{
    if (in.Button != mbLeft || !view_.CanScroll()) return false;
    dragging_ = true;
    view_.ShowCursor(crLRGrabbing);
    return true;
}

// Works from the press position rather than the last move, so truncation never accumulates. With
// view x 50 at the press, a mouse 30 pixels further right and rate 1, x becomes 20.
void TLRScrollTool::ScrollTo(int x, int y)
{
    const QPoint p = view_.PressPoint(), v = view_.PressView();
    const double rate = view_.MouseScrollRate();
    view_.SetViewXY(v.x() - Trunc((x - p.x()) * rate), v.y() - Trunc((y - p.y()) * rate));
}

bool TLRScrollTool::Move(const TLRMouseInput& in, bool buttonHeld)
{
    if (!buttonHeld || !dragging_) return false;
    ScrollTo(in.X, in.Y);
    return true;
}

bool TLRScrollTool::Release(const TLRMouseInput& in)
{
    if (in.Button != mbLeft || !dragging_) return false;
    dragging_ = false;
    // The view may have stopped being scrollable during the drag, so this is tested again.
    if (view_.CanScroll()) ScrollTo(in.X, in.Y);
    view_.RestoreCursor();
    return true;
}

// ---------------------------------------------------------------- moving scroll

bool TLRMovingScrollTool::Move(const TLRMouseInput& in, bool buttonHeld)
{
    if (buttonHeld || QPoint(in.X, in.Y) == view_.PressPoint()) return false;
    const int W = view_.ExtendedClientWidth(), H = view_.ExtendedClientHeight();
    if (W <= 0 || H <= 0) return false;
    // Needs the positive sizes checked above, since std::clamp requires low <= high.
    const int u = std::clamp(in.X, 0, W - 1), v = std::clamp(in.Y, 0, H - 1);
    // With W 1000, u 20 gives 0 and u 973 already passes MaxViewX; u 0 gives a slightly negative
    // value.
    view_.SetViewXY(Trunc((double(u) / W - 0.02) * 1.05 * view_.MaxViewX()),
                    Trunc((double(v) / H - 0.02) * 1.05 * view_.MaxViewY()));
    return false;
}

// ---------------------------------------------------------------- zoom rectangle

bool TLRZoomRectTool::Press(const TLRMouseInput& in)
{
    if (in.Button != mbLeft) return false;
    // The selection from before the drag comes back at the release.
    view_.PushSelection();
    pushed_ = true;
    pressed_ = true;
    shapeDrag_ = true;
    last_ = in;
    pointsAtPress_ = 0;
    view_.DoBeforeSelectionChange();
    return true;
}

bool TLRZoomRectTool::Release(const TLRMouseInput& in)
{
    if (in.Button != mbLeft || !pressed_) return false;
    EndDrag();
    if (MovedSincePress(in) && view_.HasSelection()) {
        view_.SelectionMaskData().Clear();
        view_.EndSelection();
        // Must run before the pop below, while the dragged rectangle is still the selection.
        view_.ZoomToSelection(view_.DisplayOptions().Contains(lrdoMaintainAROnZoomSelect), true);
    }
    // Also reached after a plain click, which zooms nothing but still has its push to undo.
    if (pushed_) {
        pushed_ = false;
        view_.PopSelection(1, true);
    }
    return true;
}

void TLRZoomRectTool::Cancel()
{
    TLRRectSelectTool::Cancel();
    if (pushed_) {
        // Cleared so that a later release cannot pop a second time.
        pushed_ = false;
        view_.PopSelection(1, true);
    }
}

}  // namespace lr
