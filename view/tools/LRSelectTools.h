// The selection tools of the image view: rectangle (and the library shapes and rounded
// rectangles), ellipse, polygon clicked vertex by vertex, and the freehand lasso. They
// share the grips that resize a selection, moving it by dragging, the cursor that follows
// the mouse, and the automatic scroll at the window edge (a timer that stops at the release).
#pragma once

#include <memory>

#include <QPoint>
#include <QRect>

#include "view/tools/LRMouseTool.h"

class QTimer;

namespace lr {

class TLRSelectToolBase : public TLRMouseTool {
public:
    explicit TLRSelectToolBase(TLumeronView& view);
    ~TLRSelectToolBase() override;

    bool Key(int key, TLRShiftState shift, bool down) override;
    TLRToolActivity Activity() const override;
    void Cancel() override;
    void EndPress() override;

protected:
    // The grip and move tests of a press; true when one of them started a drag.
    bool PressGripOrMove(const TLRMouseInput& in, bool gripTest);
    // The held-button work of a grip drag or a move; true when one of them runs.
    bool DragGripOrMove(const TLRMouseInput& in);
    // Cursor and grip notifications of a move without a button.
    void Hover(const TLRMouseInput& in);
    // What a drag does for one mouse point (also run by the automatic scroll).
    virtual void DragStep(const TLRMouseInput& in) = 0;
    // The opening of every DragStep: records the point, lets a grip drag or a move take it,
    // else scrolls at the edge; true when the tool's own drag (`drawing`) goes on with it.
    bool BeginDragStep(const TLRMouseInput& in, bool drawing);
    // Scrolls when the mouse lies outside the picture; runs again on the timer until the
    // mouse is back inside, the view cannot move further, or the button is released.
    void AutoScroll(const TLRMouseInput& in);
    void StopAutoScroll();
    // Clears the drag flags and the timer at the end of a release.
    void EndDrag();
    // Shift with multiple selections (add) or Ctrl (subtract) keep the mask at a release.
    bool KeepMask(const TLRMouseInput& in, bool withCtrl) const;
    // op 1 (add), 2 (subtract) or 0 (replace) from the modifiers.
    int DragOp(const TLRMouseInput& in) const;
    // The clamped client point of the press and whether the release point differs.
    bool MovedSincePress(const TLRMouseInput& in) const;

    TLRGrip grip_ = lrNone;
    bool moving_ = false;
    bool shapeDrag_ = false;
    bool pressed_ = false;
    TRect pressBox_{};
    int pointsAtPress_ = 0;
    QPoint prevBitmap_;
    TLRMouseInput last_;
    std::unique_ptr<QTimer> scrollTimer_;
    bool autoScrolling_ = false;
};

// miSelect: rectangles (rounded with a corner radius, or a library shape).
class TLRRectSelectTool : public TLRSelectToolBase {
public:
    using TLRSelectToolBase::TLRSelectToolBase;
    bool Press(const TLRMouseInput& in) override;
    bool Move(const TLRMouseInput& in, bool buttonHeld) override;
    bool Release(const TLRMouseInput& in) override;

protected:
    void DragStep(const TLRMouseInput& in) override;
    // The shape for a drag from the press point to the current point.
    virtual void DragShape(const TLRMouseInput& in, QPoint from, QPoint to);
    virtual bool IsEllipse() const { return false; }
};

// miSelectCircle: ellipses centred on the press point.
class TLREllipseSelectTool : public TLRRectSelectTool {
public:
    using TLRRectSelectTool::TLRRectSelectTool;
    bool Release(const TLRMouseInput& in) override;

protected:
    void DragShape(const TLRMouseInput& in, QPoint from, QPoint to) override;
    bool IsEllipse() const override { return true; }
};

// miSelectPolygon (click by click, dragging draws freehand) and miSelectLasso (freehand
// while the button is held, finished at the release).
class TLRPolygonSelectTool : public TLRSelectToolBase {
public:
    TLRPolygonSelectTool(TLumeronView& view, bool lasso) : TLRSelectToolBase(view), lasso_(lasso) {}
    bool Press(const TLRMouseInput& in) override;
    bool Move(const TLRMouseInput& in, bool buttonHeld) override;
    bool Release(const TLRMouseInput& in) override;
    bool DoubleClick(const TLRMouseInput& in) override;
    bool Key(int key, TLRShiftState shift, bool down) override;
    void Cancel() override;
    TLRToolActivity Activity() const override;
    void PaintOverlay(QPainter& painter) override;
    bool Drawing() const { return drawing_; }

protected:
    void DragStep(const TLRMouseInput& in) override;

private:
    void Close(const TLRMouseInput& in, bool removeLast);
    void SetRubber(QPoint to);
    QRect RubberRect() const;
    bool lasso_;
    bool drawing_ = false;
    bool rubberOn_ = false;
    QPoint rubberFrom_, rubberTo_;
};

}  // namespace lr
