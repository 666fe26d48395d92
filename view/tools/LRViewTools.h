// The zoom and scroll tools of the image view: click zoom, double-click zoom, scrolling
// by dragging, the moving scroll that follows the mouse, and the zoom rectangle.
#pragma once

#include <memory>

#include "view/tools/LRMouseTool.h"
#include "view/tools/LRSelectTools.h"

namespace lr {

// miZoom / miSmoothZoom: a release at the press point zooms one step in (left) or out
// (right, or left with Ctrl) around the pointer.
class TLRClickZoomTool : public TLRMouseTool {
public:
    using TLRMouseTool::TLRMouseTool;
    bool Release(const TLRMouseInput& in) override;
};

// miDblClickZoom: a double click zooms in (out with Shift or Ctrl) at the press point.
class TLRDblClickZoomTool : public TLRMouseTool {
public:
    using TLRMouseTool::TLRMouseTool;
    bool DoubleClick(const TLRMouseInput& in) override;
};

// miScroll: dragging moves the picture with the mouse.
class TLRScrollTool : public TLRMouseTool {
public:
    using TLRMouseTool::TLRMouseTool;
    bool Press(const TLRMouseInput& in) override;
    bool Move(const TLRMouseInput& in, bool buttonHeld) override;
    bool Release(const TLRMouseInput& in) override;
    void Cancel() override { dragging_ = false; }
    void EndPress() override { dragging_ = false; }

private:
    void ScrollTo(int x, int y);
    bool dragging_ = false;
};

// miMovingScroll: without a button the view follows the mouse, so that the picture's
// edges are reached slightly before the window's edges.
class TLRMovingScrollTool : public TLRMouseTool {
public:
    using TLRMouseTool::TLRMouseTool;
    bool Move(const TLRMouseInput& in, bool buttonHeld) override;
};

// miSelectZoom: a rectangle dragged like a selection; at the release the view zooms to
// it and the selection from before the drag comes back.
class TLRZoomRectTool : public TLRRectSelectTool {
public:
    using TLRRectSelectTool::TLRRectSelectTool;
    bool Press(const TLRMouseInput& in) override;
    bool Move(const TLRMouseInput& in, bool buttonHeld) override
    {
        return buttonHeld && pressed_ ? TLRRectSelectTool::Move(in, true) : false;
    }
    bool Release(const TLRMouseInput& in) override;
    void Cancel() override;

private:
    bool pushed_ = false;
};

}  // namespace lr
