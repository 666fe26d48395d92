// TLumeronView: the control that shows one picture zoomed and scrolled, and the base of
// the vector-object view. This unit holds the viewport: zoom, offsets, centring, fitting,
// the screen/bitmap conversions, the update cycle and the view notifications. Painting
// enters through PaintView (one overridable step); mouse, selection, scroll-bar and layer
// code attach through the protected hooks below.
#pragma once

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QRegion>
#include <QWidget>

#include "core/LRMask.h"
#include "core/LRTypes.h"
#include "core/LRView.h"
#include "view/LRVectorizedSelection.h"
#include "view/LRViewMouseTypes.h"
#include "core/LRProgress.h"
#include "proc/LumeronProc.h"
#include "view/LRViewGeometry.h"
#include "view/LRLayers.h"
#include "view/LRViewPaint.h"

class QMenu;
class QPainter;
class QScrollBar;
class QTimer;

namespace lr {

class TLRMouseTool;
class TLRStream;
struct TLRMouseInput;
struct TLRToolActivity;

// Listener notices of the mouse and selection code.
inline constexpr int lrvnSelectionChange = 6;  // an interaction changed the selection
inline constexpr int lrvnMouseUp = 8;          // after a left release

class TLRBitmap;

enum TLRDisplayOption : uint8_t {
    lrdoDisableAutoFitWhenZoom,
    lrdoMaintainAROnZoomSelect,
    lrdoPaintWhenOffScreen,
};
using TLRDisplayOptions = TLRSet<TLRDisplayOption>;

enum TScrollStyle : uint8_t { ssNone, ssHorizontal, ssVertical, ssBoth };
enum TBorderStyle : uint8_t { bsNone, bsSingle };

enum TLRBackgroundStyle : uint8_t {
    lrbsSolid, lrbsHorizontal, lrbsVertical, lrbsFDiagonal, lrbsBDiagonal, lrbsCross,
    lrbsDiagCross, lrbsChessboard, lrbsDiagonals, lrbsCropped, lrbsCropShadow, lrbsGradient,
    lrbsSoftShadow, lrbsPhotoLike, lrbsBlurredImage, lrbsPaper, lrbsMetal,
};

// Why the running update was started.
enum TLRUpdateReason : uint8_t {
    lrurGeneral = 0, lrurCentering = 1, lrurZoom = 2, lrurSelectionRemoved = 3,
    lrurSize = 4, lrurPictureLoaded = 6,
};

// Change codes of OnViewChanging (0 ViewX, 1 ViewY, 2 zoom) and OnViewChange.
inline constexpr int lrvcOffsets = 0;  // offsets or layout changed (scroll, resize, fit)
inline constexpr int lrvcZoom = 1;     // the zoom changed
inline constexpr int lrvcViewX = 0, lrvcViewY = 1, lrvcZoomValue = 2;

// Metrics standing in for the platform's window-edge and border sizes.
inline constexpr int kLR3DEdge = 2;
inline constexpr int kLRFlatBorder = 1;

// Zoom steps of ZoomIn/ZoomOut: current zoom d, fit zoom f (<= 0: none).
double LRZoomStepIn(double d, double f, bool smart);
double LRZoomStepOut(double d, double f, bool smart);

class TLumeronIO;

class TLumeronView : public QWidget, public TLRView {
    Q_OBJECT
public:
    using TViewChangingEvent = std::function<void(TLumeronView* sender, int change, double newValue)>;
    using TViewChangeEvent = std::function<void(TLumeronView* sender, int change)>;
    using TZoomEvent = std::function<void(TLumeronView* sender, double& newZoom)>;
    using TNotifyEvent = std::function<void(TLumeronView* sender)>;
    using TImageChangeExEvent = std::function<void(TLumeronView* sender, int changeSource)>;

    explicit TLumeronView(QWidget* parent = nullptr);
    ~TLumeronView() override;

    // ----- TLRView
    // The shown picture. All code reaches the current bitmap through this accessor.
    TLRBitmap* Bitmap() override;
    void ImageChange(int source) override;
    void Update() override;
    TColor Background() const override { return background_; }
    void SetBackground(TColor c) override;

    // ----- zoom and viewport
    double Zoom() const { return x_.Zoom; }
    void SetZoom(double z);
    double ZoomX() const { return x_.Zoom; }
    void SetZoomX(double z);
    double ZoomY() const { return y_.Zoom; }
    void SetZoomY(double z);
    int ViewX() const { return x_.View; }
    void SetViewX(int v);
    int ViewY() const { return y_.View; }
    void SetViewY(int v);
    void SetViewXY(int x, int y);
    int MaxViewX() const;
    int MaxViewY() const;

    bool Center() const { return x_.Centering == 1 && y_.Centering == 1; }
    void SetCenter(bool v);
    int HorizCentering() const { return x_.Centering; }
    void SetHorizCentering(int c);
    int VertCentering() const { return y_.Centering; }
    void SetVertCentering(int c);

    void Fit(bool allowEnlarge = true, double mix = 0);
    // The zoom Fit(allowEnlarge, mix) would set, or 0 when the picture is too small to fit.
    double FitZoom(bool allowEnlarge, double mix = 0) const;
    void FitToWidth();
    void ZoomIn(bool smart, int x = -1, int y = -1);
    void ZoomOut(bool smart, int x = -1, int y = -1);
    void ZoomAt(int x, int y, double zoom, bool keepCentre);
    void CenterImage();
    void ZoomToSelection(bool keepAspect, bool notify);

    bool AutoShrink() const { return autoShrink_; }
    void SetAutoShrink(bool v);
    bool AutoStretch() const { return autoStretch_; }
    void SetAutoStretch(bool v);
    // 0 whichever dimension limits, 1 width, 2 height.
    int AutoFitKind() const { return fitKind_; }
    void SetAutoFitKind(int k);
    bool AutoFitSuspended() const { return autoFitSuspended_; }

    TScrollStyle ScrollBars() const { return scrollBars_; }
    void SetScrollBars(TScrollStyle s);
    TLRDisplayOptions DisplayOptions() const { return displayOptions_; }
    void SetDisplayOptions(TLRDisplayOptions o) { displayOptions_ = o; }
    TBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TBorderStyle b);
    TLRBackgroundStyle BackgroundStyle() const { return backgroundStyle_; }
    void SetBackgroundStyle(TLRBackgroundStyle s);

    // ----- coordinates (client pixels <-> bitmap pixels)
    int ScreenToBitmapX(int x) const { return x_.ScreenToBitmap(x); }
    int ScreenToBitmapY(int y) const { return y_.ScreenToBitmap(y); }
    int BitmapToScreenX(int x) const { return x_.BitmapToScreen(x); }
    int BitmapToScreenY(int y) const { return y_.BitmapToScreen(y); }
    // Client position of a point given in widget coordinates (the border is outside the client).
    QPoint ToClient(QPoint widgetPos) const;

    // Image-area size (client minus rulers, not below 0) and the unreduced client size.
    int ClientWidthForImage() const;
    int ClientHeightForImage() const;
    int ExtendedClientWidth() const;
    int ExtendedClientHeight() const;

    // Derived layout, for painting and interaction code.
    const TLRAxisGeometry& GeometryX() const { return x_; }
    const TLRAxisGeometry& GeometryY() const { return y_; }
    int ZoomedWidth() const { return x_.Zoomed; }
    int ZoomedHeight() const { return y_.Zoomed; }
    int OffsetX() const { return x_.Offset; }
    int OffsetY() const { return y_.Offset; }

    // ----- update cycle
    void LockUpdate() { ++lockCount_; }
    void UnlockUpdate();
    void UnlockUpdateNoRefresh();
    int UpdateLockCount() const { return lockCount_; }
    TLRUpdateReason UpdateReason() const { return updateReason_; }
    // Marks the back buffer dirty and schedules a repaint.
    void Invalidate();
    // Marks only r (client pixels) of the back buffer for redrawing; the whole buffer when
    // the background cannot be redrawn in part.
    void InvalidateRect(const TRect& r);
    // After a scroll: the pixels still visible are moved, only the uncovered strips are
    // redrawn (a full redraw when moved pixels could differ).
    void InvalidateScrolled();
    bool BackBufferDirty() const { return backBufferDirty_; }

    // Makes the picture 1 x 1 in the background colour and announces an image change.
    void Blank();

    // ----- processing and undo (view/LumeronViewUndo.cpp)
    // The view's processing object, made on first call: owned by and attached to the view,
    // AutoUndo on, with copies of the progress, finish, save-undo and undo/redo handlers.
    TLumeronProc& Processing();
    TLRProgressEvent OnProgress;
    lr::TNotifyEvent OnFinishWork;
    TLRSaveUndoEvent OnSaveUndo;
    TLROnUndoRedoEvent OnUndoRedo;
    // What the processing object's snapshots reach: the layer host.
    bool IsImageView() const override { return true; }
    int LayerCount() const override { return layers_.Count(); }
    int CurrentLayerIndex() const override { return layers_.CurrentIndex(); }
    TLRBitmap* LayerBitmap(int index) override { return layers_.LayerBitmap(index); }
    std::string LayerIdentifier(int index) const override;
    bool SaveLayerUndoRecord(int index, TLRStream& stream, bool withPixels) override;
    bool LoadLayerUndoRecord(int index, TLRStream& stream, int64_t length) override;
    bool SaveLayerFile(TLRStream& stream) override { return layers_.SaveToStream(stream); }
    bool LoadLayerFile(TLRStream& stream) override { return layers_.LoadFromStream(stream); }

    // ----- companions (view/LRViewIO.cpp)
    // The view's image I/O object, created on first use and attached to this view; its
    // progress and finish notices reach this view's OnProgress and OnFinishWork (the
    // handlers the processing object gets too).
    TLumeronIO& IO();
    // The horizontal and vertical measure scale (the vector view passes its MeasureScale);
    // a change repaints.
    double MeasureScaleX() const { return measureScaleX_; }
    double MeasureScaleY() const { return measureScaleY_; }
    void SetMeasureScaleXY(double x, double y);

    // ----- painting (view/LRViewPaint.cpp): back buffer, background, filters, paint events
    TLRViewPaint& Painting() { return painting_; }
    const TLRViewPaint& Painting() const { return painting_; }
    TColor BackgroundOuter() const { return painting_.Bg.BackgroundOuter; }
    void SetBackgroundOuter(TColor c);
    TColor BackgroundColor2() const { return painting_.Bg.BackgroundColor2; }
    void SetBackgroundColor2(TColor c);
    TColor GradientEndColor() const { return painting_.Bg.GradientEndColor; }
    void SetGradientEndColor(TColor c);
    TLRGDIPlusGradient GradientDir() const { return painting_.Bg.GradientDir; }
    void SetGradientDir(TLRGDIPlusGradient d);
    const TLRBitmap& Wallpaper() const { return painting_.Wallpaper; }
    void SetWallpaper(const TLRBitmap& picture);
    TLRWallpaperStyle WallpaperStyle() const { return painting_.Bg.WallpaperStyle; }
    void SetWallpaperStyle(TLRWallpaperStyle s);
    TResampleFilter ZoomFilter() const { return painting_.ZoomFilter; }
    void SetZoomFilter(TResampleFilter f);
    bool DelayZoomFilter() const { return painting_.DelayZoomFilter; }
    void SetDelayZoomFilter(bool v) { painting_.DelayZoomFilter = v; }
    bool EnableAlphaChannel() const { return painting_.EnableAlphaChannel; }
    void SetEnableAlphaChannel(bool v);
    // Renders background, layers and overlays of the base view into buffer (lr24RGB,
    // client coordinates) for rect; the vector view overrides it to add its objects.
    virtual void DrawBackBuffer(TLRBitmap& buffer, const TRect& rect);
    // The picture's rectangle on screen (client coordinates).
    TRect PictureScreenRect() const;

    // ----- mouse interactions (view/LRViewMouse.cpp); tools live in view/tools/
    TLRMouseInteract MouseInteractGeneral() const { return mouseInteract_; }
    // Overridable: the vector view keeps its own interaction set consistent with this one.
    virtual void SetMouseInteractGeneral(TLRMouseInteract v);
    uint16_t ForcedKeys() const { return forcedKeys_; }
    void SetForcedKeys(uint16_t keys) { forcedKeys_ = keys; }
    double MouseScrollRate() const { return mouseScrollRate_; }
    void SetMouseScrollRate(double r) { mouseScrollRate_ = r; }
    // The view's default cursor id and the automatic cursor handling.
    int Cursor() const { return cursorId_; }
    void SetCursor(int id);
    bool AutoCursors() const { return autoCursors_; }
    void SetAutoCursors(bool v) { autoCursors_ = v; }
    // The id of the cursor shown now.
    int CurrentCursor() const { return shownCursor_; }
    // Shows a cursor id (through OnSetCursor; nothing with AutoCursors off).
    void ShowCursor(int id);
    void RestoreCursor() { ShowCursor(cursorId_); }
    // A popup menu suppresses the zoom-out of a right click.
    QMenu* PopupMenu() const { return popupMenu_; }
    void SetPopupMenu(QMenu* m) { popupMenu_ = m; }
    // Modifiers of an event with ForcedKeys added.
    TLRModifiers Modifiers(TLRShiftState shift) const;

    // The platform's entry points in client coordinates; the vector view overrides them.
    virtual void MouseDown(TLRMouseButton button, TLRShiftState shift, int x, int y);
    virtual void MouseMove(TLRShiftState shift, int x, int y);
    virtual void MouseUp(TLRMouseButton button, TLRShiftState shift, int x, int y);
    virtual void DblClick(TLRShiftState shift, int x, int y);
    virtual void KeyDown(int& key, TLRShiftState shift);
    virtual void KeyUp(int& key, TLRShiftState shift);
    virtual void MouseWheel(TLRShiftState shift, int delta, int x, int y);

    // The last left press: client point, offsets at that moment, and the point clamped to
    // the picture's screen rectangle extended by one pixel.
    QPoint PressPoint() const { return pressPoint_; }
    QPoint PressView() const { return pressView_; }
    QPoint PressPointClamped() const { return pressClamped_; }
    void ShiftPressPoint(int dx, int dy);
    bool MouseCaptured() const { return captured_; }
    // A client point clamped to the picture's screen rectangle extended by one pixel.
    QPoint ClampToPicture(QPoint p) const;
    // What the current tools are doing.
    TLRToolActivity ToolActivity() const;
    bool CanScroll() const { return MaxViewX() > 0 || MaxViewY() > 0; }
    // Ends the presses of every tool but `except` (a click another tool handled).
    void EndToolPresses(const TLRMouseTool* except);
    void SuppressNextRelease() { suppressRelease_ = true; }

    // ----- scroll bars and wheel (view/LRViewMouse.cpp)
    TLRScrollBarParams& HorzScrollBarParams() { return hParams_; }
    TLRScrollBarParams& VertScrollBarParams() { return vParams_; }
    bool KeepScrollBarsVisible() const { return keepBarsVisible_; }
    void SetKeepScrollBarsVisible(bool v);
    QScrollBar* HorzScrollBar() const { return hBar_; }
    QScrollBar* VertScrollBar() const { return vBar_; }
    // Applies a scroll-bar command (QAbstractSlider::SliderAction) to one bar.
    void ScrollBarAction(bool horizontal, int action);
    TLRMouseWheelParams& MouseWheelParams() { return wheel_; }
    TLRMouseWheelParams& MouseWheelParamsAlt() { return wheelAlt_; }

    // ----- selections (view/LRSelection.cpp, outline in view/LRSelectionOutline.cpp)
    bool HasSelection() const { return hasSelection_; }
    TLRVectorizedSelection& SelectionPolygon() { return polygon_; }
    const TLRVectorizedSelection& SelectionPolygon() const { return polygon_; }
    // The mask while a selection exists, else null.
    TLRMask* SelectionMask() override { return hasSelection_ ? &mask_ : nullptr; }
    // The mask itself (the picture's size), selection or not.
    TLRMask& SelectionMaskData() { return mask_; }
    const TLRMask& SelectionMaskData() const { return mask_; }
    int SelectionMaskDepth() const { return maskDepth_; }
    void SetSelectionMaskDepth(int bits);
    int SelectionValue() const { return selectionValue_; }
    void SetSelectionValue(int v) { selectionValue_ = v; }
    TLRSelectionOptions SelectionOptions() const { return selOptions_; }
    void SetSelectionOptions(TLRSelectionOptions o);
    TLRSelectionBase SelectionBase() const { return selBase_; }
    void SetSelectionBase(TLRSelectionBase b) { selBase_ = b; }
    bool MultipleSelections() const { return multipleSelections_; }
    void SetMultipleSelections(bool v) { multipleSelections_ = v; }
    double SelectionAspectRatio() const { return aspectRatio_; }
    void SetSelectionAspectRatio(double r) { aspectRatio_ = r; }
    int SelectionAbsWidth() const { return absWidth_; }
    void SetSelectionAbsWidth(int v) { absWidth_ = v; }
    int SelectionAbsHeight() const { return absHeight_; }
    void SetSelectionAbsHeight(int v) { absHeight_ = v; }
    TLRShape SelectionShape() const { return selShape_; }
    void SetSelectionShape(TLRShape s) { selShape_ = s; }
    int SelectionCornerRadius() const { return cornerRadius_; }
    void SetSelectionCornerRadius(int r) { cornerRadius_ = std::max(0, r); }
    bool RectangleGrips() const { return rectangleGrips_; }
    void SetRectangleGrips(bool v) { rectangleGrips_ = v; Invalidate(); }
    TColor MarkOuterColor() const { return markOuterColor_; }
    void SetMarkOuterColor(TColor c) { markOuterColor_ = c; Invalidate(); }
    int MarkOuterOpacity() const { return markOuterOpacity_; }
    void SetMarkOuterOpacity(int v) { markOuterOpacity_ = v; Invalidate(); }
    TColor SelectionColor1() const { return polygon_.Color1; }
    void SetSelectionColor1(TColor c);
    TColor SelectionColor2() const { return polygon_.Color2; }
    void SetSelectionColor2(TColor c);

    // Programmatic selection (coordinates per SelectionBase). op 0 replaces, 1 adds,
    // 2 subtracts, other values continue the current polygon.
    void Select(int x1, int y1, int x2, int y2, int op = 0);
    void AddSelectionPoint(int x, int y);
    // AddSelectionPoint in client coordinates, as the mouse tools work.
    void AddSelectionPointClient(int x, int y);
    // Index of the first point of the last polygon.
    int CurrentPolygonStart() const;
    // Update after a selection interaction (reason 3).
    void SelectionUpdate();
    void EndSelection();
    void Deselect();
    // Moves the selection by bitmap pixels; cut lets it leave the picture.
    void MoveSelection(int dx, int dy, bool cut);
    void SaveSelectionToStream(TLRStream& stream) override;
    bool LoadSelectionFromStream(TLRStream& stream, int mode) override;
    void PushSelection();
    bool PopSelection(int mode, bool remove);
    int SavedSelectionCount() const { return int(savedSelections_.size()); }

    // Selection work of the mouse tools (client coordinates).
    TLRGrip SelectionGripAt(int x, int y) const;
    bool SelectionMoveHit(int x, int y, const TLRModifiers& m) const;
    // The rectangle algorithm: corners, op, square, keep-inside, radius (bitmap), shape.
    void SelectRectangleClient(int x1, int y1, int x2, int y2, int op, bool square, bool keepInside, int radius,
                               TLRShape shape);
    // The ellipse algorithm from the press point P to the current point Q.
    void SelectEllipseClient(QPoint p, QPoint q, int op, bool alt);
    // Resizes by a grip to the client point; returns the grip after mirroring.
    TLRGrip ResizeSelection(TLRGrip grip, int x, int y, bool keepAspect, bool exact, const TRect& pressBox);
    // Ends the polygon being drawn; add: keep the mask (Shift with multiple selections).
    void ClosePolygonSelection(bool add, bool removeLast);
    // The polygon (or lasso) being drawn, as the selection tools report it.
    bool PolygonBeingDrawn() const;
    // Notifications of the selection interactions.
    virtual void DoBeforeSelectionChange();
    virtual void DoSelectionChanging();
    virtual void DoSelectionChange();
    virtual void DoMouseInSel();
    virtual void DoMouseInResizingGrip(TLRGrip grip);
    // Repaints only the overlays (outline, rubber lines) over the clean back buffer.
    void InvalidateOverlays();
    void InvalidateOverlays(const QRect& clientRect);
    // One tick of the outline animation (what the view's timer runs).
    void AnimateOutline();
    // The view's own part of one animation step without the window: the phase moves on and
    // the outline pixels whose colour changes are written with `painter`, which paints on an
    // image holding what the window shows. False when the step needs the overlays repainted.
    bool AnimateOutlineInto(QPainter& painter);

    // ----- layers (view/LRLayers.cpp); layer 0 is the picture
    TLRLayers& Layers() { return layers_; }
    const TLRLayers& Layers() const { return layers_; }

    // ----- events
    TViewChangingEvent OnViewChanging;
    TViewChangeEvent OnViewChange;
    TZoomEvent OnZoomIn;
    TZoomEvent OnZoomOut;
    TNotifyEvent OnImageChange;
    TImageChangeExEvent OnImageChangeEx;
    std::function<void(TLumeronView* sender, int& cursor)> OnSetCursor;
    std::function<void(TLumeronView* sender, TLRShiftState shift, int delta, QPoint pos, bool& handled)> OnMouseWheel;
    TNotifyEvent OnBeforeSelectionChange;
    TNotifyEvent OnSelectionChanging;
    TNotifyEvent OnSelectionChange;
    TNotifyEvent OnMouseInSel;
    std::function<void(TLumeronView* sender, TLRGrip grip)> OnMouseInResizingGrip;
    std::function<void(TLumeronView* sender, int polygon, int point, QPainter& canvas, int x, int y)> OnDrawPolygon;

protected:
    // Notifications: each fires the published event of the same meaning.
    virtual void ViewChanging(int change, double newValue);
    virtual void ViewChange(int change);
    virtual void DoZoomIn(double& zoom);
    virtual void DoZoomOut(double& zoom);
    virtual void DoImageChange(int source);

    // Runs once, when IO() first hands out the I/O object.
    virtual void ConnectIO(TLumeronIO& io) { (void)io; }

    // Hooks for later parts of the view (selections, scroll bars, layers, outline).
    // The inclusive bounding box of the current selection, if any.
    virtual std::optional<TRect> SelectionBox() const;
    virtual void RemoveSelection();
    // Called by the update cycle; returns true when the image area changed.
    virtual bool UpdateScrollBars();
    virtual void HideScrollBars();
    virtual void ScrollPositionChanged();
    virtual void UpdateLayers() {}
    // The selection mask and alpha channel follow the bitmap size.
    virtual void FollowBitmapSize();
    // Offsets or zoom moved: restart the delayed filter, redraw the outline.
    virtual void ViewMoved();
    // Margins that Fit keeps around the picture (border, background style, rulers).
    virtual TRect FitMargins() const;
    // Ruler widths (none in this system).
    virtual TRect RulerSizes() const { return TRect{}; }

    // Paints the client area (the widget's contents rectangle) for the dirty rectangle.
    virtual void PaintView(QPainter& painter, const QRect& rect);
    void ClearBackBufferDirty() { backBufferDirty_ = false; }

    // Painting hooks. DrawLayer runs after each layer was rendered into the back buffer
    // (the vector view draws the objects of a layer there in multi-layer mode); the
    // overlay hooks run on every paint, after the back buffer was copied to the window.
    virtual void DrawLayer(int index, TLRBitmap& buffer, bool multiLayer) {}
    virtual void PaintPolygonRubber(QPainter& painter);
    virtual void PaintDisplayGrid(QPainter& painter) {}
    virtual void PaintBrushCursor(QPainter& painter) {}
    virtual void PaintSelectionOutline(QPainter& painter);
    virtual void RefreshRulersAndHints() {}
    // Draws the selection into the back buffer when the selection options ask for it.
    virtual void DrawSelectionIntoBuffer(TLRBitmap& buffer);
    // The back-buffered paint sequence (refresh rectangle, copy, overlays).
    void PaintBackBuffered(QPainter& painter, const QRect& rect);
    // Overlays of the mouse tools (rubber bands, outlines), painted on the window over the
    // clean back buffer on every paint, right after the buffer was copied.
    virtual void PaintOverlay(QPainter& painter, const TRect& client) { (void)painter; (void)client; }
    // The rectangle of the back buffer being redrawn; drawing into the buffer stays inside it.
    const TRect& RedrawRect() const { return painting_.RedrawRect(); }
    // Whether a part of the buffer can be redrawn alone: the background must not depend
    // on the size or position of the area it fills.
    virtual bool CanRedrawPart() const;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;

private:
    void SetZoomAxes(double zx, double zy, bool setX, bool setY);
    void ApplyZoomValue(double zx, double zy);
    void RecomputeLayout();
    void ClampOffsets(bool notify);
    void RunAutoFit();
    double ClampZoomForAxis(double z, int n) const;
    void SetViewInternal(int vx, int vy);
    bool ExtraScrollPixel() const;
    bool PictureFitsControl() const;
    int BorderWidth() const;

    std::unique_ptr<TLRBitmap> bitmap_;
    std::unique_ptr<TLumeronProc> processing_;   // made on first request
    bool ioConnected_ = false;                   // IO() connected the I/O object
    double measureScaleX_ = 1, measureScaleY_ = 1;
    TLRAxisGeometry x_, y_;
    TColor background_ = clBtnFace;
    bool autoShrink_ = false, autoStretch_ = false, autoFitSuspended_ = false;
    int fitKind_ = 0;
    int lockCount_ = 0;
    int updateDepth_ = 0;
    TLRUpdateReason updateReason_ = lrurGeneral;
    TScrollStyle scrollBars_ = ssBoth;
    TLRDisplayOptions displayOptions_{lrdoMaintainAROnZoomSelect};
    TBorderStyle borderStyle_ = bsSingle;
    TLRBackgroundStyle backgroundStyle_ = lrbsSolid;
    bool backBufferDirty_ = true;
    // ----- mouse (view/LRViewMouse.cpp)
    void RebuildTools();
    void CancelTools();
    void SetCursorFromKeys(const TLRModifiers& m);
    void PlaceScrollBars();
    void InitScrollBars();
    bool ArrowKey(int key, TLRShiftState shift);
    void GuardedEvent(const std::function<void()>& handler);
    TLRMouseInteract mouseInteract_;
    uint16_t forcedKeys_ = 0;
    double mouseScrollRate_ = 1.0;
    int cursorId_ = crLRDefault;
    int shownCursor_ = 0;
    bool autoCursors_ = true;
    QMenu* popupMenu_ = nullptr;
    std::vector<std::unique_ptr<TLRMouseTool>> tools_;
    std::vector<std::unique_ptr<TLRMouseTool>> retiredTools_;
    int toolGeneration_ = 0;
    int dispatchDepth_ = 0;
    bool toolCleanupPending_ = false;
    template <class F> bool DispatchTools(F&& handler);
    void ScheduleToolCleanup();
    QPoint pressPoint_, pressView_, pressClamped_;
    bool captured_ = false;
    bool leftHeld_ = false;
    bool suppressRelease_ = false;
    int wheelRest_ = 0;
    QScrollBar* hBar_ = nullptr;
    QScrollBar* vBar_ = nullptr;
    TLRScrollBarParams hParams_, vParams_;
    double barScaleX_ = 1, barScaleY_ = 1;
    bool keepBarsVisible_ = false;
    bool settingBars_ = false;
    int pressFilter_ = -1;   // the zoom filter held back while a button is down
    TLRMouseWheelParams wheel_;
    TLRMouseWheelParams wheelAlt_{false, lrmwNone, lrmwPercentage, 8, lrmwCenter};

    // ----- selection (view/LRSelection.cpp)
    void StartShapePolygon(int op, bool clearMask);
    void SelectRectangleBitmap(int x1, int y1, int x2, int y2, int op, bool square, bool keepInside, int radius,
                               TLRShape shape);
    void RebuildShapeInBox(const TRect& box);
    void StartSelectionTimer();
    void EnsureMaskSize();
    TLRMaskView MaskViewGeometry() const;
    TRect SelectionScreenBox() const;
    void DrawVectorOutline(QPainter& painter);
    void DrawGrips(QPainter& painter, const std::vector<QPoint>& grips);
    // The centre cross and the grips.
    void DrawMarks(QPainter& painter);
    bool SelectionHasGrips() const;
    // The finished selection's outline comes from the mask (no shape is being dragged).
    bool MaskOutlineShown() const;
    bool hasSelection_ = false;
    TLRVectorizedSelection polygon_;
    TLRMask mask_;
    int maskDepth_ = 1;
    int selectionValue_ = 1;
    TLRSelectionOptions selOptions_ = kLRDefaultSelectionOptions;
    TLRSelectionBase selBase_ = lrsbClientArea;
    bool multipleSelections_ = true;
    double aspectRatio_ = -1;
    int absWidth_ = 100, absHeight_ = 100;
    TLRShape selShape_ = lrsRectangle;
    int cornerRadius_ = 0;
    bool rectangleGrips_ = true;
    TColor markOuterColor_ = 16777215;
    int markOuterOpacity_ = -1;
    bool outlineSuppressed_ = false;
    bool timerHooked_ = false;
    TRect lastOutlineRect_{};
    // Screen pixels of the mask outline, kept while neither the mask nor the view changes,
    // so that an animation step only recolours them.
    std::vector<TPoint> outlinePts_;
    bool outlineCacheValid_ = false;
    // The client region the animation steps asked to repaint since the last paint: bands
    // round the outline pixels whose colour changes.
    QRegion animRegion_;
    // The ants of the mask outline ready for in-place steps: the pixels outside the marks'
    // squares by (x + y) AND 7, which picks the dash colour together with the phase; those
    // under a mark whose look depends on the dash colour, with what the marks make of
    // either colour; and the squares with the outline pixels inside them. A step through a
    // painter instead (another device, a scaled screen) restores a square over changed
    // pixels from the back buffer and draws its marks again.
    struct TAntsSquare {
        QRect Box;
        std::vector<TPoint> Inside;
        uint8_t InsideClasses = 0;   // bit (x + y) AND 7 of the outline pixels inside
    };
    struct TAntsMarksKey {
        uint64_t Options = 0;
        TColor Color1 = 0, Color2 = 0;
        bool Grips = false, Center = false, Busy = false, Drawing = false, HasGrips = false;
        bool operator==(const TAntsMarksKey&) const = default;
    };
    // An outline pixel under a mark's rim: what it shows with the first or second dash colour.
    struct TAntsRim {
        TPoint P;
        uint32_t Shown[2];
    };
    std::array<std::vector<TPoint>, 8> antsClasses_;
    std::array<std::vector<TAntsRim>, 8> antsRims_;
    std::vector<TAntsSquare> antsSquares_;
    std::vector<QPoint> antsGrips_;
    TAntsMarksKey antsKey_;
    bool antsValid_ = false;
    int antsShownPhase_ = -1;   // the phase of the outline pixels the window shows (-1: none)
    bool paintingWindow_ = false;   // the paint event paints the window's own picture
    // The tiles (bits, rows of antsWords_ words) holding pixels of each class.
    std::array<std::vector<uint64_t>, 8> antsClassTiles_;
    QSize antsClient_;
    int antsWords_ = 0;
    std::vector<uint64_t> antsTiles_;
    TAntsMarksKey AntsMarksKey() const;
    void BuildAnts();
    // Advances the phase; `changed` gets the bands to repaint. False: repaint the overlays.
    bool StepOutline(QRegion& changed);
    // A paint of nothing but the steps' bands (handed out in `steps`): the outline is
    // recoloured in place.
    bool AnimationOnlyPaint(const QRegion& clientRegion, QRegion& steps);
    std::vector<QPoint> GripPositions() const;
    QPoint CentreCross() const;
    // Writes the pixels of the steps' bands `steps`; `clip` is the part the paint may touch.
    void PaintAnimationStep(QPainter& painter, const QRegion& steps, const QRegion& clip);
    void DrawMarks(QPainter& painter, const std::vector<QPoint>& grips);
    std::vector<std::unique_ptr<TLRStream>> savedSelections_;

    TLRViewPaint painting_;
    TLRLayers layers_;
};

}  // namespace lr
