// The object tools of the vector view: one class per interaction (inserting a kind by
// dragging, polyline and angle entry, selecting/moving/resizing, vertex editing), each
// with press, move, release, key and cancel and its own state. The view builds the tool
// its object interaction set names and hands it every left press, move and release after
// the image view's own handling; it keeps no state of any tool.
//
// TLRVectTool holds the frame every object gesture shares: the double-click flag, the
// layer under the press, the clamped points, the undo snapshot of the press and whether
// the gesture changed anything, the picture-filter suspension and the plug-in under the
// mouse.
#pragma once

#include <array>
#include <vector>

#include <QPoint>

#include "core/LRTypes.h"
#include "view/LRViewMouseTypes.h"

class QPainter;

namespace lr {

class TLumeronVect;
struct TLRVObject;

struct TLRVMouseInput {
    TLRShiftState Shift;
    int X = 0, Y = 0;
};

class TLRVectTool {
public:
    explicit TLRVectTool(TLumeronVect& view) : view_(view) {}
    virtual ~TLRVectTool() = default;
    TLRVectTool(const TLRVectTool&) = delete;
    TLRVectTool& operator=(const TLRVectTool&) = delete;

    // A left press (the second press of a double click carries ssDouble).
    void Press(const TLRVMouseInput& in);
    // True when this move is to be ignored entirely (the first one after a double click).
    bool SwallowMove();
    void Move(const TLRVMouseInput& in, bool buttonHeld);
    void Release(const TLRVMouseInput& in);
    // Escape, F2 and keys for a selected plug-in; true when the key was taken.
    virtual bool Key(int key, TLRShiftState shift);
    // Ends whatever the tool is doing (an insertion in progress keeps what it has).
    virtual void Cancel();
    // Rubber bands and handles painted over the view.
    virtual void PaintOverlay(QPainter&) {}

    virtual int InsertingKind() const { return 0; }
    virtual int GripDragged() const { return 0; }
    virtual int PolylineInProgress() const { return -1; }
    virtual int AngleInProgress() const { return -1; }
    virtual int VertexHit() const { return -1; }
    virtual int EdgeHit() const { return -1; }
    bool ChangedByMouse() const { return changed_; }
    bool FilterSuspended() const { return filterSuspended_; }
    int MouseLayer() const { return mouseLayer_; }
    QPoint CurrentPoint() const { return current_; }

protected:
    // Whether a press now continues an insertion (no undo snapshot is taken then).
    virtual bool ContinuesInsertion() const { return InsertingKind() != 0; }
    // Step 3 of a press, with the clamped point.
    virtual void OnPress(const TLRVMouseInput& in, QPoint p, bool dbl) = 0;
    // A move with the button held, with the clamped point.
    virtual void OnDrag(const TLRVMouseInput& in, QPoint p) { (void)in; (void)p; }
    // A move without a button.
    virtual void OnHover(const TLRVMouseInput& in, QPoint p) { (void)in; (void)p; }
    // False while the release must not end anything (polyline and angle entry).
    virtual bool AcceptsRelease() const { return true; }
    // Whether a click without movement is handled in miUnStampMode.
    virtual bool ClickAllowedInUnstamp() const { return false; }
    virtual void OnRelease(const TLRVMouseInput& in, QPoint p, bool moved) { (void)in; (void)p; (void)moved; }
    // Ends the insertion or grip drag of a gesture.
    virtual void EndGesture() {}

    QPoint ClampToLayer(QPoint p, int layer) const;
    // Client point to bitmap pixels of a layer, and back.
    TPoint ToLayer(int layer, QPoint p) const;
    QPoint ToScreen(int layer, TPoint p) const;
    // Alt or Ctrl held, or Alt forced.
    bool AltConstraint(TLRShiftState s) const;
    bool CtrlHeld(TLRShiftState s) const;
    bool ShiftHeld(TLRShiftState s) const;
    void MarkChanged() { changed_ = true; }
    void SuspendFilter();
    // The press point (clamped), moved by snapping where the rules say so.
    void MovePressPoint(QPoint to);
    // Bitmap pixels per screen pixel of the mouse layer.
    double FactorX() const;
    double FactorY() const;

    TLumeronVect& view_;
    QPoint press_;               // clamped press point (screen)
    QPoint current_;             // CurrentPoint (screen)
    QPoint raw_;                 // the last raw mouse point
    TPoint dragOffset_;          // offset already applied (bitmap pixels)
    int mouseLayer_ = 0;
    bool pressed_ = false;       // a left press of this tool is held
    bool changed_ = false;       // ChangedByMouse

private:
    void TrackPlugin(const TLRVMouseInput& in);
    bool ignoreNextMove_ = false;
    bool filterSuspended_ = false;
    int hover_ = -1;             // plug-in object under the mouse
};

// Inserting a line, labelled line, ruler, box, ellipse, picture, text, memo or plug-in
// object by dragging (a click stamps the template), and the dragged-distance measure.
class TLRVInsertTool : public TLRVectTool {
public:
    TLRVInsertTool(TLumeronVect& view, int kind, bool dragLen) : TLRVectTool(view), kind_(kind), dragLen_(dragLen) {}
    int InsertingKind() const override { return inserting_; }
    void Cancel() override;
    void PaintOverlay(QPainter& painter) override;

protected:
    bool ContinuesInsertion() const override { return false; }
    void OnPress(const TLRVMouseInput& in, QPoint p, bool dbl) override;
    void OnDrag(const TLRVMouseInput& in, QPoint p) override;
    void OnRelease(const TLRVMouseInput& in, QPoint p, bool moved) override;
    void EndGesture() override;

private:
    void ShowRubber();
    int kind_;
    bool dragLen_;
    int inserting_ = 0;
    bool rubber_ = false;
};

// Polylines entered click by click (and freehand while dragging).
class TLRVPolylineTool : public TLRVectTool {
public:
    using TLRVectTool::TLRVectTool;
    int InsertingKind() const override { return polyline_ >= 0 ? 8 : 0; }
    int PolylineInProgress() const override { return polyline_; }
    bool Key(int key, TLRShiftState shift) override;
    void Cancel() override;
    void PaintOverlay(QPainter& painter) override;
    // Closes (by the closing mode), selects and announces the polyline; ends the entry.
    void Finish();

protected:
    void OnPress(const TLRVMouseInput& in, QPoint p, bool dbl) override;
    void OnDrag(const TLRVMouseInput& in, QPoint p) override;
    void OnHover(const TLRVMouseInput& in, QPoint p) override;
    bool AcceptsRelease() const override;
    void OnRelease(const TLRVMouseInput& in, QPoint p, bool moved) override;

private:
    void Append(QPoint screen);
    int polyline_ = -1;
    QPoint lastVertex_;          // LastVertex (screen)
    QPoint rubberEnd_;
    bool rubber_ = false;
};

// Angles entered by three presses: first arm end, vertex, second arm end.
class TLRVAngleTool : public TLRVectTool {
public:
    using TLRVectTool::TLRVectTool;
    int InsertingKind() const override { return angle_ >= 0 ? 9 : 0; }
    int AngleInProgress() const override { return angle_; }
    void Cancel() override;

protected:
    void OnPress(const TLRVMouseInput& in, QPoint p, bool dbl) override;
    void OnDrag(const TLRVMouseInput& in, QPoint p) override { ShowNext(in, p); }
    void OnHover(const TLRVMouseInput& in, QPoint p) override { ShowNext(in, p); }
    bool AcceptsRelease() const override { return angle_ < 0; }

private:
    void ShowNext(const TLRVMouseInput& in, QPoint p);
    int angle_ = -1;
};

// Selecting by click and rubber band, moving and resizing the selection by its grips.
class TLRVSelectTool : public TLRVectTool {
public:
    using TLRVectTool::TLRVectTool;
    int GripDragged() const override { return grip_; }
    void Cancel() override;
    void PaintOverlay(QPainter& painter) override;

protected:
    void OnPress(const TLRVMouseInput& in, QPoint p, bool dbl) override;
    void OnDrag(const TLRVMouseInput& in, QPoint p) override;
    void OnHover(const TLRVMouseInput& in, QPoint p) override;
    bool ClickAllowedInUnstamp() const override { return true; }
    void OnRelease(const TLRVMouseInput& in, QPoint p, bool moved) override;
    void EndGesture() override;

private:
    void ClickSelection(const TLRVMouseInput& in, QPoint p, bool atPress);
    void DragGrip(const TLRVMouseInput& in, QPoint p);
    void RubberBand(const TLRVMouseInput& in, QPoint p);
    int grip_ = 0;
    bool deferred_ = false;
    bool rubber_ = false;
    bool dblClick_ = false;
};

// Moving, deleting (Ctrl) and inserting vertices of the one selected polyline.
class TLRVEditPolylineTool : public TLRVectTool {
public:
    using TLRVectTool::TLRVectTool;
    int VertexHit() const override { return vertex_; }
    int EdgeHit() const override { return edge_; }
    void Cancel() override;
    void PaintOverlay(QPainter& painter) override;

protected:
    void OnPress(const TLRVMouseInput& in, QPoint p, bool dbl) override;
    void OnDrag(const TLRVMouseInput& in, QPoint p) override;
    void OnHover(const TLRVMouseInput& in, QPoint p) override;
    void OnRelease(const TLRVMouseInput& in, QPoint p, bool moved) override;
    void EndGesture() override;

private:
    int Polyline() const;
    std::vector<QPoint> ScreenVertices(const TLRVObject& o) const;
    int VertexAt(QPoint p) const;
    int EdgeAt(QPoint p) const;
    int vertex_ = -1;
    int edge_ = -1;
    TPoint vertexStart_;         // the vertex at the press (the polyline's own coordinates)
    double sx_ = 1, sy_ = 1;     // the polyline's scales at the press
};

// Polyline vertices in the polyline's own coordinates: the scale of each axis (1 for a
// zero range, and where the rectangle has no extent), and a bitmap point converted.
double PolylineScaleX(const TLRVObject& o);
double PolylineScaleY(const TLRVObject& o);
TPoint BitmapToPolyline(const TLRVObject& o, TPoint b);
// Appends a vertex given in bitmap pixels; the vertices already there stay where they are shown.
void AppendPolylineVertex(TLRVObject& o, TPoint b);

}  // namespace lr
