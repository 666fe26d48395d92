// TLumeronView: the control that shows one picture zoomed and scrolled, and the base of
// the vector-object view. This unit holds the viewport: zoom, offsets, centring, fitting,
// the screen/bitmap conversions, the update cycle and the view notifications. Painting
// enters through PaintView (one overridable step); mouse, selection, scroll-bar and layer
// code attach through the protected hooks below.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QWidget>

#include "core/LRTypes.h"
#include "core/LRView.h"
#include "view/LRViewGeometry.h"
#include "view/LRLayers.h"
#include "view/LRViewPaint.h"

class QPainter;

namespace lr {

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

protected:
    // Notifications: each fires the published event of the same meaning.
    virtual void ViewChanging(int change, double newValue);
    virtual void ViewChange(int change);
    virtual void DoZoomIn(double& zoom);
    virtual void DoZoomOut(double& zoom);
    virtual void DoImageChange(int source);

    // Hooks for later parts of the view (selections, scroll bars, layers, outline).
    // The inclusive bounding box of the current selection, if any.
    virtual std::optional<TRect> SelectionBox() const { return std::nullopt; }
    virtual void RemoveSelection() {}
    // Called by the update cycle; returns true when the image area changed.
    virtual bool UpdateScrollBars() { return false; }
    virtual void HideScrollBars() {}
    virtual void ScrollPositionChanged() {}
    virtual void UpdateLayers() {}
    // The selection mask and alpha channel follow the bitmap size.
    virtual void FollowBitmapSize() {}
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
    virtual void PaintPolygonRubber(QPainter& painter) {}
    virtual void PaintDisplayGrid(QPainter& painter) {}
    virtual void PaintBrushCursor(QPainter& painter) {}
    virtual void PaintSelectionOutline(QPainter& painter) {}
    virtual void RefreshRulersAndHints() {}
    // Draws the selection into the back buffer when the selection options ask for it.
    virtual void DrawSelectionIntoBuffer(TLRBitmap& buffer) {}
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
    TLRViewPaint painting_;
    TLRLayers layers_;
};

}  // namespace lr
