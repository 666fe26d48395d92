// TLumeronVect: the image view that keeps vector objects over its background picture.
//
// The object store (table, drawing order, selection, shared pictures, template and
// per-object properties) is the TLRVectStore base; this class wires its hooks to the
// window (repaints) and to the published events, and adds measurement in physical
// units with the measure hint that follows the mouse.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include <QRect>
#include <QString>

#include "core/LRStream.h"
#include "vector/LRMeasure.h"
#include "vector/LRMouseInteractVt.h"
#include "vector/LRVectDraw.h"
#include "vector/LRVectStore.h"
#include "view/LumeronView.h"

class QTimer;

namespace lr {

class TIOParams;
class TLRStream;
class TLRVectorizedSelection;
class TLRVectTool;
class TLRLineEdit;
class TLRTextControl;

// Where object-undo snapshots are kept: the view's own list, or the processing object's
// undo store as entries of source lruObject.
enum TLRVUndoMode : uint8_t { lrumSeparated, lrumShared };

// Which measure the hint shows (set by the mouse-mode handling).
enum TLRVMeasureMode : uint8_t { lrmmNone, lrmmArea, lrmmLength, lrmmDragLen };

class TLumeronVect : public TLumeronView, public TLRVectStore {
    Q_OBJECT
public:
    using TVectNotifyEvent = std::function<void(TLumeronVect* sender)>;
    using TObjectEvent = std::function<void(TLumeronVect* sender, int hobj)>;
    using TLRVMeasureHintEvent = std::function<void(TLumeronVect* sender, QString& text, double value)>;
    using TLROnPresentMeasure =
        std::function<void(TLumeronVect* sender, QString& text, double value, TLRVValType valType)>;
    using TLRVDragLenEndEvent = std::function<void(TLumeronVect* sender, double value)>;
    using TObjectMoveResizeEvent =
        std::function<void(TLumeronVect* sender, int hobj, int grip, int& offsetX, int& offsetY)>;

    // The hint coordinate that means "the last position".
    static constexpr int kHintLastPosition = -1000000;

    explicit TLumeronVect(QWidget* parent = nullptr);
    ~TLumeronVect() override;

    // With no source: removes every object. With another vector view: its objects are
    // added in its drawing order (pictures copied, user data not) and its scale taken.
    void Assign(const TLumeronVect* source);

    // Loads a picture file and sets it as the object's picture; false when it cannot be read.
    bool ObjBitmapFromFile(int hobj, const std::filesystem::path& FileName);

    bool ShowLegacyWarning() const { return showLegacyWarning_; }
    void SetShowLegacyWarning(bool v) { showLegacyWarning_ = v; }

    // ---- measurement
    TLRUnits MUnit() const { return mUnit_; }
    void SetMUnit(TLRUnits unit);
    int FloatDigits() const { return floatDigits_; }
    void SetFloatDigits(int v);
    int FloatPrecision() const { return floatPrecision_; }
    void SetFloatPrecision(int v);
    double MeasureScale() const { return measureScale_; }
    void SetMeasureScale(double v);
    // Stores the scale only (object files): units per pixel follow at their next use.
    void SetMeasureScaleValue(double v) { measureScale_ = v; }
    bool LengthIncludesCursor() const { return lengthIncludesCursor_; }
    void SetLengthIncludesCursor(bool v) { lengthIncludesCursor_ = v; }

    // Resolution of the picture (the image parameters), horizontal and vertical.
    double MeasureDpiX() const;
    double MeasureDpiY() const;
    // Units per bitmap pixel of MUnit, or of another unit (rulers), with the scale.
    TLRUnitsPerPixel UnitsPerPixel() const { return UnitsPerPixelOf(mUnit_); }
    TLRUnitsPerPixel UnitsPerPixelOf(TLRUnits unit) const;
    double ConvertUnits(TLRUnits fromUnit, TLRUnits toUnit, double dpi, double value) const
    {
        return lr::ConvertUnits(fromUnit, toUnit, dpi, value);
    }
    QString FormatMeasure(double value) const { return lr::FormatMeasure(value, floatDigits_, floatPrecision_); }
    // The resolution changed: the hint and the rulers follow.
    void DpiChanged();

    // Area and length of the current selection, and the distance of a drag (screen
    // points) in MUnit.
    double MeasureArea() const;
    double MeasureLength(int mouseX, int mouseY) const;
    double MeasureDragLength(int x0, int y0, int x, int y) const;
    double LastMeasuredValue() const { return lastValue_; }

    // ---- measure hint
    TLRVMeasureMode MeasureMode() const { return measureMode_; }
    // Area or length: the hint is switched on and shown at the centre; other modes
    // remove it. The last value is reset either way.
    void SetMeasureMode(TLRVMeasureMode mode);
    // Dragged distance: the press point starts the hint, each move refreshes it, the
    // release removes it and fires OnDragLenEnd.
    void BeginDragMeasure(int x, int y);
    void EndDragMeasure();
    bool MeasureHintOn() const { return hintOn_; }
    void SetMeasureHintOn(bool v) { hintOn_ = v; }
    // Computes the active measure at the client point (kHintLastPosition: the last one),
    // fires OnMeasureHint and OnPresentMeasure and shows the text there.
    void RefreshMeasureHint(int x = kHintLastPosition, int y = kHintLastPosition);
    // Takes the hint box off the screen (its area is repainted).
    void RemoveMeasureHint();
    QString MeasureHintText() const { return hintText_; }
    // The box the hint occupies on screen (empty while it is not shown).
    QRect MeasureHintRect() const { return hintShown_ ? hintArea_ : QRect(); }

    // ---- object files, vector advanced file, DXF import (vector/LumeronVectFile.cpp)
    // Writes one object block at the stream's position: -3 every object, another handle
    // that object alone. False when the stream refused bytes.
    bool SaveObjectsToStream(TLRStream& Stream, int hobj = lrhAll);
    // Replaces the file through a temporary file beside it: a failed save leaves the old
    // file as it was. Nothing happens (false) for an empty name.
    bool SaveObjectsToFile(const std::filesystem::path& FileName, int hobj = lrhAll);
    // Reads one block. False, nothing changed, when the stream holds no object block;
    // a damaged block raises ELRException "File stream is corrupt" and leaves the view
    // as it was. Without Merge the block replaces every object.
    bool LoadObjectsFromStream(TLRStream& Stream, bool Merge);
    // Also records the file name and file type 25 in the image parameters.
    bool LoadObjectsFromFile(const std::filesystem::path& FileName, bool Merge);
    static bool IsObjectsStream(TLRStream& Stream);
    // The vector advanced file: the offset of the object block, the layer stream, then
    // the object block of every object.
    bool SaveAllToStream(TLRStream& Stream);
    bool SaveAllToFile(const std::filesystem::path& FileName);
    bool LoadAllFromStream(TLRStream& Stream);
    // Also records the file name and file type 27 in the image parameters.
    bool LoadAllFromFile(const std::filesystem::path& FileName);
    static bool IsAllStream(TLRStream& Stream);
    // Adds the lines, circles and arcs of a DXF drawing fitted onto the current image;
    // true when the whole file was read (objects added before an error stay).
    bool ImportDXF(const std::filesystem::path& FileName);
    // True while a load replaces the objects: object-undo snapshots are not taken then.
    bool LoadingObjects() const { return loadingObjects_; }

    // ---- object undo and merging (vector/LumeronVectUndo.cpp)
    // The most snapshots of the view's own list (0: none are kept).
    int ObjUndoLimit() const { return objUndoLimit_; }
    void SetObjUndoLimit(int v);
    // Off by default: no snapshot is taken automatically.
    bool ObjAutoUndo() const { return objAutoUndo_; }
    void SetObjAutoUndo(bool v) { objAutoUndo_ = v; }
    TLRVUndoMode ObjUndoMode() const { return objUndoMode_; }
    void SetObjUndoMode(TLRVUndoMode m) { objUndoMode_ = m; }
    // A snapshot of all objects (when ObjAutoUndo is on); taken before removals, pastes,
    // cuts and at presses that start an edit. Never while a load replaces the objects.
    void SaveObjectsUndo() override;
    // Reloads the snapshot Index places before the newest (0 the newest); the list stays.
    void RestoreObjectsUndo(int Index);
    void DiscardLastObjectsUndo();
    void ClearObjectsUndo();
    int ObjectsUndoCount() const { return int(objUndo_.size()); }
    // Whether the last SaveObjectsUndo took a snapshot (ObjAutoUndo was on).
    bool UndoTakenByMouse() const { return undoTakenByMouse_; }
    // A press that took a snapshot and changed nothing: the snapshot goes again (the newest
    // one, in either mode).
    void DropUnchangedPressUndo();
    // Draws the objects (-3 all, -9 the selected, else one handle) into the background (every
    // layer's picture with several layers) and keeps them. No undo snapshot is taken.
    void CopyObjectsToBack(bool Antialias, bool ConvertTo24Bit, int hobj = lrhAll);

    // ----- object clipboard (vector/LumeronVectClipboard.cpp)
    // The selected objects as an object block under their own format, with a PNG of them
    // for other programs. With nothing selected the block holds no objects.
    void CopyObjectsToClipboard();
    void CutObjectsToClipboard();
    // Pasted objects replace the selection, moved by the offsets unless either is -1; a
    // clipboard holding only a picture gives one picture object (centred with -1).
    void PasteObjectsFromClipboard(int OffsetX, int OffsetY);
    // The block written to the clipboard, and reading one back (false when it does not hold
    // together; nothing changes then). Public for tests and the fuzz target.
    std::vector<uint8_t> SelectedObjectsBlock();
    bool PasteObjectsBlock(const uint8_t* data, size_t size, int OffsetX, int OffsetY);
    // What the processing object's object snapshots use.
    bool HasObjects() const override { return true; }
    bool SaveObjectsSnapshot(TLRStream& stream) override { return SaveObjectsToStream(stream, lrhAll); }
    bool LoadObjectsSnapshot(TLRStream& stream) override { return LoadObjectsFromStream(stream, false); }
    bool SaveObjectsAndLayersSnapshot(TLRStream& stream) override { return SaveAllToStream(stream); }
    bool LoadObjectsAndLayersSnapshot(TLRStream& stream) override { return LoadAllFromStream(stream); }

    // ---- object drawing (vector/LumeronVectDraw.cpp)
    using TLRDrawObjectEvent = std::function<void(TLumeronVect* sender, int hobj, TLRBitmap& destination,
                                                  TLRCanvas& destCanvas, const TRect& destRect, bool drawingAlpha,
                                                  bool& handled)>;
    // Draws object hobj (-3: all) into Destination: on-screen coordinates unless ToBitmap,
    // where bitmap pixels map 1:1. Returns whether the last object was drawn.
    bool DrawObjects(TLRBitmap& Destination, bool ToBitmap, int LayerIndex, int hobj, bool Antialias);
    bool ObjAntialias() const { return drawSettings().ObjAntialias; }
    void SetObjAntialias(bool v);
    bool ZoomObjectsWidth() const { return drawSettings().ZoomObjectsWidth; }
    void SetZoomObjectsWidth(bool v);
    TResampleFilter BitmapResampleFilter() const { return drawSettings().BitmapResampleFilter; }
    void SetBitmapResampleFilter(TResampleFilter f);
    // Empty: the drawn grips; a picture: drawn centred on every grip point.
    const TLRBitmap& ObjGripImage() const;
    void SetObjGripImage(const TLRBitmap* picture);
    int GripSize() const { return drawSettings().GripSize; }
    void SetGripSize(int v);
    bool GripRound() const { return drawSettings().GripRound; }
    void SetGripRound(bool v);
    bool CenterGrip() const { return drawSettings().CenterGrip; }
    void SetCenterGrip(bool v);
    bool UprightRulerText() const { return drawSettings().UprightRulerText; }
    void SetUprightRulerText(bool v);
    bool InnerAngle() const { return drawSettings().InnerAngle; }
    void SetInnerAngle(bool v);
    // The object being edited in place (drawn by its editor), -3 none.
    int DrawingEditedObject() const { return drawSettings().EditedObject; }
    void SetDrawingEditedObject(int hobj);
    // True while the left button is held during an interaction: no off-screen path, no antialiasing.
    bool QuickDrawing() const { return drawSettings().QuickDrawing; }
    bool QuickDrawTimerActive() const;
    // Suspends the picture filter during mouse moves and resizes.
    void SetPictureFilterSuspended(bool v) { renderer().Settings.SuspendPictureFilter = v; }
    // The rubber band of an object being inserted (bitmap coordinates); kind 0 removes it.
    void SetRubberBand(int kind, const TRect& bitmapRect, const std::array<TPoint, 3>* anglePoints = nullptr);
    int RubberBandKind() const { return rubberKind_; }
    int DrawnObjectsCount() const;
    TLRVectRenderer& Renderer() { return renderer(); }
    // Repaints only where the object was drawn last and where it reaches now: for changes
    // made to its record in place (moves, resizes, vertex edits). Setters do this themselves.
    void InvalidateObject(int hobj) { RepaintObject(hobj); }
    TLRDrawObjectEvent OnBeforeDrawObject;
    TLRDrawObjectEvent OnAfterDrawObject;

    // ---- object mouse interaction (vector/LumeronVectMouse.cpp; the tools in vector/tools/)
    TLRMouseInteractVt MouseInteractVt() const { return mouseInteractVt_; }
    // Cancels what is going on, then keeps one item (see LRReduceMouseInteractVt).
    void SetMouseInteractVt(TLRMouseInteractVt v);
    // A non-empty image-view set keeps only the measures and miUnStampMode of the object set.
    void SetMouseInteractGeneral(TLRMouseInteract v) override;
    TLRVInteractSettings& InteractSettings() { return interact_; }
    const TLRVInteractSettings& InteractSettings() const { return interact_; }
    bool SelectOnMouseDown() const { return interact_.SelectOnMouseDown; }
    void SetSelectOnMouseDown(bool v) { interact_.SelectOnMouseDown = v; }
    // The object nearest to the client point (-3 none; see FindNearestObject), optionally
    // with its distance in bitmap pixels.
    int ObjectAtPoint(int x, int y, bool selectableOnly, double* distance = nullptr);
    // The grip of a selected object under the client point (0 none) and its object (-4 none).
    int GripAtPoint(int x, int y, int& hobj);
    // The grip half-size: half the larger side of the grip picture, else GripSize.
    int GripHalfSize() const;
    // The layer under a client point (0 when none or with one layer).
    int LayerUnderPoint(int x, int y) const;
    TPoint ScreenToLayer(int layer, int x, int y) const;
    QPoint LayerToScreen(int layer, TPoint p) const;
    TLRVectMapping LayerMapping(int layer) const { return ScreenMapping(layer); }
    // Forgets the hover object, ends any insertion (what was entered stays), grip drag and
    // text editing. Also run when the view is resized.
    void CancelInteraction() override;
    int InsertingKind() const;
    int GripDragged() const;
    int PolylineInProgress() const;
    int AngleInProgress() const;
    // The tool of the current object interaction (null when none).
    TLRVectTool* ObjectTool() const { return tool_.get(); }
    void ClearUndoTakenByMouse() { undoTakenByMouse_ = false; }
    // The press of the gesture in progress holds a snapshot (until its release is done); a
    // text edit the gesture starts takes that snapshot as its step.
    void SetPressUndoOpen(bool v) { pressUndoOpen_ = v; }
    // In-place text editing as the mouse and keys start and end it. The editor overrides
    // these; without one a request only fires OnBeginTextEdit.
    int EditedObject() const { return editedObject_; }
    virtual void BeginTextEdit(int hobj);
    // Ends editing, committing the text; true when an object was being edited.
    virtual bool EndTextEdit();
    TObjectEvent OnBeginTextEdit;
    // ---- the in-place editors (vector/LumeronVectTextEdit.cpp)
    using TTextEditEvent = std::function<void(TLumeronVect* sender, int hobj, QWidget* visualObject)>;
    using TTextKeyDownEvent = std::function<void(QWidget* sender, int& key, TLRShiftState shift)>;
    // The one-line edit of texts and the memo editor, made hidden on first use.
    TLRLineEdit* TextEdit();
    TLRTextControl* TextControl();
    // Puts the editor over the edited object again (zoom, scroll, object changes).
    void PlaceTextEditor();
    TVectNotifyEvent OnActivateTextEdit;
    TTextEditEvent OnTextEdit;
    TVectNotifyEvent OnDeactivateTextEdit;
    TTextKeyDownEvent OnTextKeyDown;
    TVectNotifyEvent OnTextEditCursorMoved;
    // The image view's handling first, then the object tool's.
    void MouseDown(TLRMouseButton button, TLRShiftState shift, int x, int y) override;
    void MouseMove(TLRShiftState shift, int x, int y) override;
    void MouseUp(TLRMouseButton button, TLRShiftState shift, int x, int y) override;
    void KeyDown(int& key, TLRShiftState shift) override;

    // ---- events
    TVectNotifyEvent OnVectorialChanged;
    TVectNotifyEvent OnBeforeVectorialChanged;
    TVectNotifyEvent OnSelectObject;
    TObjectEvent OnNewObject;
    TObjectEvent OnUserSelectObject;
    TObjectEvent OnUserDeselectObject;
    TObjectEvent OnObjectClick;
    TObjectEvent OnObjectDblClick;
    TObjectEvent OnObjectOver;
    TObjectMoveResizeEvent OnObjectMoveResize;
    TLRVMeasureHintEvent OnMeasureHint;
    TLROnPresentMeasure OnPresentMeasure;
    TLRVDragLenEndEvent OnDragLenEnd;

    // Notifications, each firing the event of the same name.
    void DoVectorialChanged() override;
    virtual void DoBeforeVectorialChanged();
    virtual void DoNewObject(int hobj);
    virtual void DoUserSelectObject(int hobj);
    virtual void DoUserDeselectObject(int hobj);
    virtual void DoObjectMoveResize(int hobj, int grip, int& offsetX, int& offsetY);
    virtual void DoObjectClick(int hobj);
    virtual void DoObjectDblClick(int hobj);
    virtual void DoObjectOver(int hobj);

protected:
    void RepaintObjects() override;
    void RepaintObject(int hobj) override;
    void DoSelectObject() override;
    void PaintView(QPainter& painter, const QRect& rect) override;
    void DrawBackBuffer(TLRBitmap& buffer, const TRect& rect) override;
    void DrawLayer(int index, TLRBitmap& buffer, bool multiLayer) override;
    void resizeEvent(QResizeEvent* e) override;
    void DrawOverlaysInto(TLRBitmap& buffer, const TRect& rect, const std::function<void(TLRBitmap&)>& draw);
    void focusInEvent(QFocusEvent* e) override;
    void ViewMoved() override;
    // The mapping of layer objects onto the client area.
    TLRVectMapping ScreenMapping(int layer) const;

    // What measuring reads: the selection polygon (null: none), whether it is still
    // being drawn, and the image parameters that give the resolution.
    virtual const TLRVectorizedSelection* MeasuredPolygon() const
    {
        return HasSelection() || PolygonBeingDrawn() ? &SelectionPolygon() : nullptr;
    }
    virtual bool MeasuredPolygonBeingDrawn() const { return PolygonBeingDrawn(); }
    virtual const TIOParams* MeasureParams() const;
    // The view's I/O object: its parameters' resolution changes reach DpiChanged.
    void ConnectIO(TLumeronIO& io) override;

private:
    void InitTemplate();
    // Routes a parameters object's resolution notices to DpiChanged (posted when they
    // come from a worker thread).
    void WatchDpi(TIOParams& p);
    void DpiNotice();
    void RebuildObjectTool();
    double ActiveMeasure(int x, int y) const;
    void DrawMeasureHint(int x, int y);
    void PaintMeasureHint(QPainter& painter) const;

    bool showLegacyWarning_ = true;
    TLRUnits mUnit_ = lruPixels;
    int floatDigits_ = 2;
    int floatPrecision_ = 15;
    double measureScale_ = 1;
    bool lengthIncludesCursor_ = true;
    TLRVMeasureMode measureMode_ = lrmmNone;
    double lastValue_ = 0;
    bool beforeChangeArmed_ = true;
    // Hint state.
    bool hintOn_ = false;
    bool hintShown_ = false;
    QPoint hintMouse_{0, 0};      // last raw mouse position
    QPoint dragStart_{0, 0};
    QRect hintArea_;              // screen area the box covers (the saved area)
    QString hintText_;
    TColor hintFill_ = clWhite;
    // Drawing (vector/LumeronVectDraw.cpp).
    TLRVectRenderer& renderer() const;
    const TLRVectDrawSettings& drawSettings() const { return renderer().Settings; }
    void PrepareDrawSettings();
    void QuickDrawTick();
    void StartQuickDrawing();
    mutable std::unique_ptr<TLRVectRenderer> renderer_;
    std::unique_ptr<TLRBitmap> gripImage_;
    std::unique_ptr<QTimer> quickTimer_;
    int rubberKind_ = 0;
    TRect rubberRect_{};
    std::array<TPoint, 3> rubberAngle_{};
    // Object files (vector/LumeronVectFile.cpp).
    bool loadingObjects_ = false;
    // Object undo (vector/LumeronVectUndo.cpp).
    int objUndoLimit_ = 1;
    bool objAutoUndo_ = false;
    TLRVUndoMode objUndoMode_ = lrumSeparated;
    bool undoTakenByMouse_ = false;
    bool pressUndoOpen_ = false;
    std::vector<std::unique_ptr<TLRStream>> objUndo_;   // oldest first
    // The snapshot the newest one pushed out of a full list: a press that changed nothing
    // puts it back, so the list is as it was before the press.
    std::unique_ptr<TLRStream> evictedUndo_;
    int undoSerial_ = 0;   // counts changes of the snapshot list (and shared-mode pushes)
    bool TakeObjectsSnapshot();
    void DropNewestObjectsUndo();
    // Object mouse interaction (vector/LumeronVectMouse.cpp).
    TLRMouseInteractVt mouseInteractVt_;
    TLRVInteractSettings interact_;
    std::unique_ptr<TLRVectTool> tool_;
    // Tools replaced by a mode change while they handle an event (an event handler may change
    // the mode) live on until the dispatch is over.
    std::vector<std::unique_ptr<TLRVectTool>> retiredTools_;
    int toolDispatch_ = 0;
    int editedObject_ = -1;
    // In-place editors (vector/LumeronVectTextEdit.cpp); widgets of the view's child tree.
    void LineEditKey(int& key, TLRShiftState shift);
    void LineEditChanged();
    void MemoEditKey(int& key, TLRShiftState shift);
    double EditZoom() const;
    TLRLineEdit* lineEdit_ = nullptr;
    TLRTextControl* textControl_ = nullptr;
    QString editStartText_;
    // Undo of an edit: the object's right and bottom as editing began (auto size changes
    // them), whether the press that started the editor already holds the snapshot, whether
    // that press itself changed something (an insertion), and the list as editing began.
    int editStartRight_ = 0, editStartBottom_ = 0;
    bool editUndoByPress_ = false, editPressChanged_ = false;
    int editUndoSerial_ = 0;
    void SettleTextEditUndo(int h, bool changed);
    bool placingEditor_ = false;
};

}  // namespace lr
