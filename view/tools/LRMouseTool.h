// One mouse tool of the image view: a zoom, scroll or selection interaction with its own
// press, move, release, key and cancel handling and its own state. The view builds the
// tools its interaction set asks for and hands every event to them in order; a handler
// returns true when it took the event, which ends the dispatch.
#pragma once

#include <cstdint>

#include "view/LRViewMouseTypes.h"

class QPainter;

namespace lr {

class TLumeronView;

// One mouse event in client coordinates.
struct TLRMouseInput {
    TLRMouseButton Button = mbLeft;
    TLRShiftState Shift;
    int X = 0, Y = 0;
};

// What a tool is doing right now, for the outline and grip code of the view.
struct TLRToolActivity {
    bool ShapeDrag = false;       // a rectangle or ellipse is being dragged
    bool GripDrag = false;        // a grip of the selection is being dragged
    bool Moving = false;          // the selection is being moved
    bool RectangleMoved = false;  // a rectangle selection was moved (its mask is rebuilt at release)
    bool PolygonDrawing = false;  // a polygon (or lasso) is being drawn
    bool Lasso = false;
    bool AutoScrolling = false;
    bool Any() const { return ShapeDrag || GripDrag || Moving; }
};

class TLRMouseTool {
public:
    explicit TLRMouseTool(TLumeronView& view) : view_(view) {}
    virtual ~TLRMouseTool() = default;
    TLRMouseTool(const TLRMouseTool&) = delete;
    TLRMouseTool& operator=(const TLRMouseTool&) = delete;

    virtual bool Press(const TLRMouseInput&) { return false; }
    // `buttonHeld`: the mouse is captured by a press.
    virtual bool Move(const TLRMouseInput&, bool buttonHeld) { (void)buttonHeld; return false; }
    virtual bool Release(const TLRMouseInput&) { return false; }
    virtual bool DoubleClick(const TLRMouseInput&) { return false; }
    virtual bool Key(int key, TLRShiftState shift, bool down) { (void)key; (void)shift; (void)down; return false; }
    // Abandons whatever the tool is doing (its drawing is dropped).
    virtual void Cancel() {}
    // Ends a press without its effect (a click that another tool handled).
    virtual void EndPress() {}
    virtual TLRToolActivity Activity() const { return {}; }
    // Overlays of the tool painted over the back buffer (rubber lines).
    virtual void PaintOverlay(QPainter&) {}

protected:
    TLumeronView& view_;
};

}  // namespace lr
