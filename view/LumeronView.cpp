/*
 * Keeps a zoomable, scrollable picture laid out inside a widget and decides when it must be
 * repainted. Setters and events store a value, usually note a reason, and run Update, which caps
 * the zoom, applies auto fit, clamps the offsets, settles the scroll bars and invalidates the
 * buffer. Zoom and view offsets live in the two axis objects x_ and y_; after either is written,
 * RecomputeLayout must run before positions or limits are read again. Lock and depth counters keep
 * nested changes from running the cycle repeatedly. Painting happens later, when Qt delivers the
 * paint event.
 */
#include "view/LumeronView.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <QBackingStore>
#include <QImage>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>

#include "core/LRBitmap.h"
#include "core/LRStream.h"
#include "view/tools/LRMouseTool.h"

namespace lr {

namespace {

// Zoom table of the step mode below 150 % (in) and up to 200 % (out).
constexpr double kZoomTable[] = {1, 5, 10, 25, 33, 50, 75, 100, 150};

}  // namespace

// Returns the next zoom above d, in percent, with f as the fit zoom or 0 when there is none. In
// smart mode the stops are f and 100, and a zoom past both stays as it is.
double LRZoomStepIn(double d, double f, bool smart)
{
    if (smart) {
        if (f > d) return f;
        if (d < 100) return 100;
        return d;
    }
    double r = d;
    // Whole steps above 150 %: 150 gives 200, and 500 gives 500 / 250 * 250 + 250 = 750. Integer
    // division drops an uneven zoom onto the grid first, so 330 goes to 400. Below 150 the last
    // table entry is larger than d, so the loop finds a step.
    if (d >= 150) {
        const int s = d >= 500 ? 250 : 100;
        r = double((Trunc(d) / s) * s + s);
    } else {
        for (double t : kZoomTable)
            if (t > d) { r = t; break; }
    }
    // Stepping stops once at the fit zoom.
    if (f > 0 && Trunc(f) != Trunc(d) && Trunc(d) < Trunc(f) && Trunc(f) < Trunc(r)) r = f;
    // Comparing whole percents keeps a fit zoom that differs by a fraction from becoming a step of
    // its own. From 50 with a fit of 62.5 the step to 75 stops at 62.5, but from 62 it goes
    // straight to 75.
    return r;
}

// The counterpart of LRZoomStepIn: returns the next zoom below d, or d itself when no lower stop
// exists. The smart mode accepts f just when it is positive, since 0 stands for no fit zoom.
double LRZoomStepOut(double d, double f, bool smart)
{
    if (smart) {
        if (f > 0 && f < d) return f;
        if (d > 100) return 100;
        return d;
    }
    double r = 1;
    // Subtracting 1 before the division makes an exact grid value move down: 300 becomes 299 / 100
    // * 100 = 200, and 750 becomes 749 / 250 * 250 = 500. At 200 and below the loop keeps the
    // largest table entry under d, so 200 gives 150.
    if (d > 200) {
        const int s = d > 500 ? 250 : 100;
        r = double((Trunc(d - 1) / s) * s);
    } else {
        for (double t : kZoomTable)
            if (t < d) r = t;
    }
    if (r > d) r = d;  // below the smallest step: stay, never zoom in
    if (f > 0 && Trunc(f) != Trunc(d) && Trunc(r) < Trunc(f) && Trunc(f) < Trunc(d)) r = f;
    return r;
}

// ---------------------------------------------------------------------------------------

TLumeronView::TLumeronView(QWidget* parent)
    : QWidget(parent), bitmap_(std::make_unique<TLRBitmap>())
{
    bitmap_->SetOwnerView(this);
    bitmap_->Allocate(1, 1, lr24RGB);  // a new view shows a 1 x 1 picture
    layers_.CreateBaseLayer(bitmap_.get(), this);
    // Layer changes run the full cycle, so they obey the update lock like the setters do.
    layers_.OnLayerChange = [this](int) { Update(); };
    // Qt no longer clears the widget before a paint, so paintEvent has to cover the border and the
    // scroll bar corner as well as the client area.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setContentsMargins(BorderWidth(), BorderWidth(), BorderWidth(), BorderWidth());
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    polygon_.Animated = selOptions_.Contains(lrsoAnimated);
    polygon_.Sizeable = selOptions_.Contains(lrsoSizeable);
    polygon_.ShowCenter = selOptions_.Contains(lrsoShowCenter);
    InitScrollBars();
    StartSelectionTimer();
    ShowCursor(cursorId_);
    RecomputeLayout();
}

TLumeronView::~TLumeronView()
{
    // Listeners still see a whole view (its bitmap included) when they get code 1.
    NotifyDestroying();
    // The tools are released here, in the destructor body, while the view's other members still
    // exist.
    tools_.clear();
}

// May return another layer's bitmap. Layout, zoom and fitting read bitmap_ directly, so they keep
// following the base picture whichever layer is current.
TLRBitmap* TLumeronView::Bitmap()
{
    // The current layer's bitmap: the picture while layer 0 is current.
    if (TLRBitmap* b = layers_.CurrentBitmap()) return b;
    return bitmap_.get();
}

void TLumeronView::SetBackground(TColor c)
{
    background_ = c;
    Invalidate();
}

// ----- client geometry

int TLumeronView::BorderWidth() const
{
    return borderStyle_ == bsSingle ? kLR3DEdge : 0;
}

// Widget coordinates start at the outer edge of the border, client coordinates inside it;
// paintEvent shifts its painter by the same amount.
QPoint TLumeronView::ToClient(QPoint widgetPos) const
{
    return widgetPos - QPoint(BorderWidth(), BorderWidth());
}

// isHidden tells whether the bar was hidden explicitly, so the result is also right before the
// window is first shown, when isVisible would still be false. The result is 0 rather than negative
// for a widget smaller than its border and bar.
int TLumeronView::ExtendedClientWidth() const
{
    // The client area ends where a shown vertical scroll bar begins.
    const int bar = vBar_ && !vBar_->isHidden() ? vBar_->sizeHint().width() : 0;
    return std::max(0, width() - 2 * BorderWidth() - bar);
}

int TLumeronView::ExtendedClientHeight() const
{
    const int bar = hBar_ && !hBar_->isHidden() ? hBar_->sizeHint().height() : 0;
    return std::max(0, height() - 2 * BorderWidth() - bar);
}

// The image area is the client area less the rulers; this width feeds the layout, auto fit and
// centring.
int TLumeronView::ClientWidthForImage() const
{
    const TRect r = RulerSizes();
    return std::max(0, ExtendedClientWidth() - r.left - r.right);
}

int TLumeronView::ClientHeightForImage() const
{
    const TRect r = RulerSizes();
    return std::max(0, ExtendedClientHeight() - r.top - r.bottom);
}

// The result holds four margin widths, not a rectangle. A framed background style replaces the
// border's margin instead of adding to it, and the rulers come on top. Scroll bars are not
// counted.
TRect TLumeronView::FitMargins() const
{
    int m = 0;
    switch (backgroundStyle_) {
    case lrbsCropped: m = kLR3DEdge; break;
    case lrbsCropShadow: m = 5; break;
    case lrbsSoftShadow: m = 9; break;
    default: m = borderStyle_ == bsSingle ? kLR3DEdge : 0; break;
    }
    const TRect r = RulerSizes();
    return TRect{m + r.left, m + r.top, m + r.right, m + r.bottom};
}

// ----- layout

void TLumeronView::RecomputeLayout()
{
    // Sizes and rulers have to be stored in both axes before Layout runs, and BuildMaps comes
    // last. A missing or empty bitmap counts as 0 x 0.
    const TRect r = RulerSizes();
    const TLRBitmap* b = bitmap_.get();
    const bool has = b && !b->IsEmpty();
    x_.BitmapSize = has ? b->Width() : 0;
    y_.BitmapSize = has ? b->Height() : 0;
    x_.AreaSize = ClientWidthForImage();
    y_.AreaSize = ClientHeightForImage();
    x_.RulerBefore = r.left;
    x_.RulerAfter = r.right;
    y_.RulerBefore = r.top;
    y_.RulerAfter = r.bottom;
    x_.Layout();
    y_.Layout();
    x_.BuildMaps();
    y_.BuildMaps();
}

// Both axes must exceed the image area by more than 10 pixels. For an area of 800 x 600, a scaled
// picture of 811 x 611 qualifies and one of 810 x 611 does not.
bool TLumeronView::ExtraScrollPixel() const
{
    return scrollBars_ != ssNone && x_.ScaledFloor(false) > x_.AreaSize + 10 &&
           y_.ScaledFloor(false) > y_.AreaSize + 10;
}

bool TLumeronView::PictureFitsControl() const
{
    const TRect r = RulerSizes();
    return x_.Zoomed <= ExtendedClientWidth() - r.left - r.right &&
           y_.Zoomed <= ExtendedClientHeight() - r.top - r.bottom;
}

int TLumeronView::MaxViewX() const
{
    // Scrolling is ruled out just when the picture fits on both axes; if one axis overflows, each
    // axis gets its own limit from MaxView.
    return PictureFitsControl() ? 0 : x_.MaxView(ExtraScrollPixel());
}

int TLumeronView::MaxViewY() const
{
    return PictureFitsControl() ? 0 : y_.MaxView(ExtraScrollPixel());
}

// Brings the offsets back into range after the picture shrank or the window grew. Offsets already
// in range cause neither a layout nor a notification.
void TLumeronView::ClampOffsets(bool notify)
{
    const int vx = std::clamp(x_.View, 0, MaxViewX());
    const int vy = std::clamp(y_.View, 0, MaxViewY());
    if (vx == x_.View && vy == y_.View) return;
    x_.View = vx;
    y_.View = vy;
    RecomputeLayout();
    if (notify) ViewChange(lrvcOffsets);
}

// ----- update cycle

void TLumeronView::UnlockUpdate()
{
    // The counter stops at 0, so an unmatched unlock cannot make it negative; it still triggers an
    // update.
    if (lockCount_ > 0) --lockCount_;
    if (lockCount_ == 0) Update();
}

// For callers that run Update themselves, so that they can set the update reason first.
void TLumeronView::UnlockUpdateNoRefresh()
{
    if (lockCount_ > 0) --lockCount_;
}

// Requests made under a lock are dropped, not queued; the final UnlockUpdate makes up for them
// with one run. The order matters: auto fit may change the zoom, which moves the offset limits,
// which must be settled before the scroll bars are. Handlers called from here may call Update
// again, and the depth limit bounds that too.
void TLumeronView::Update()
{
    // Depth 2 lets the scroll-bar step rerun the update once, and no deeper.
    if (lockCount_ > 0 || updateDepth_ >= 2) return;
    ++updateDepth_;
    UpdateLayers();
    // A larger picture may push an old zoom over the cap.
    RecomputeLayout();
    if (ClampZoomForAxis(x_.Zoom, x_.BitmapSize) != x_.Zoom ||
        ClampZoomForAxis(y_.Zoom, y_.BitmapSize) != y_.Zoom) {
        x_.Zoom = ClampZoomForAxis(x_.Zoom, x_.BitmapSize);
        y_.Zoom = ClampZoomForAxis(y_.Zoom, y_.BitmapSize);
        RecomputeLayout();
        ViewChange(lrvcZoom);
    }
    RunAutoFit();
    FollowBitmapSize();
    RecomputeLayout();
    ClampOffsets(true);
    if (UpdateScrollBars()) Update();
    RecomputeLayout();
    Invalidate();
    --updateDepth_;
    // The outermost run clears the reason, so a nested run still sees it. Callers therefore have
    // to set the reason again before each Update.
    if (updateDepth_ == 0) updateReason_ = lrurGeneral;
}

// Marks the whole buffer and the cached outline as stale, then lets Qt schedule the paint; several
// calls before the next paint are merged into one.
void TLumeronView::Invalidate()
{
    backBufferDirty_ = true;
    outlineCacheValid_ = false;
    QWidget::update();
}

void TLumeronView::ImageChange(int source)
{
    // A new picture ends the suspension of auto fit that a manual zoom caused. The reason is set
    // before Update because Update resets it.
    if (source == lricsNewImage) {
        autoFitSuspended_ = false;
        updateReason_ = lrurPictureLoaded;
    }
    Update();
    DoImageChange(source);
}

void TLumeronView::DoImageChange(int source)
{
    if (OnImageChange) OnImageChange(this);
    if (OnImageChangeEx) OnImageChangeEx(this, source);
    NotifyListeners(lrvnImageChange);
}

void TLumeronView::Blank()
{
    // The blank picture is one pixel, not an empty bitmap. FitZoom returns 0 for it, so Fit leaves
    // it alone.
    bitmap_->AllocateAndFill(1, 1, ResolveColor(background_), 255);
    Update();
    ImageChange(lricsReplaced);
}

// ----- notifications

void TLumeronView::ViewChanging(int change, double newValue)
{
    if (OnViewChanging) OnViewChanging(this, change, newValue);
}

void TLumeronView::ViewChange(int change)
{
    if (OnViewChange) OnViewChange(this, change);
    NotifyListeners(lrvnViewChange);
}

// The zoom is passed by reference, so a handler can replace the step that ZoomIn or
// ZoomToSelection is about to apply.
void TLumeronView::DoZoomIn(double& zoom)
{
    if (OnZoomIn) OnZoomIn(this, zoom);
}

void TLumeronView::DoZoomOut(double& zoom)
{
    if (OnZoomOut) OnZoomOut(this, zoom);
}

// ----- offsets

void TLumeronView::SetViewInternal(int vx, int vy)
{
    vx = std::clamp(vx, 0, MaxViewX());
    vy = std::clamp(vy, 0, MaxViewY());
    if (vx == x_.View && vy == y_.View) return;
    x_.View = vx;
    y_.View = vy;
    RecomputeLayout();
    ViewMoved();
    InvalidateScrolled();
    ScrollPositionChanged();
    ViewChange(lrvcOffsets);
}

void TLumeronView::SetViewX(int v)
{
    ViewChanging(lrvcViewX, v);
    SetViewInternal(v, y_.View);
}

void TLumeronView::SetViewY(int v)
{
    ViewChanging(lrvcViewY, v);
    SetViewInternal(x_.View, v);
}

void TLumeronView::SetViewXY(int x, int y)
{
    ViewChanging(lrvcViewX, x);
    ViewChanging(lrvcViewY, y);
    SetViewInternal(x, y);
}

// ----- zoom

double TLumeronView::ClampZoomForAxis(double z, int n) const
{
    // The upper bound is raised to at least the minimum because std::clamp needs ordered bounds,
    // and an empty axis counts as one pixel.
    return std::clamp(z, kLRMinZoom, std::max(kLRMinZoom, LRMaxZoomFor(std::max(1, n))));
}

void TLumeronView::ApplyZoomValue(double zx, double zy)
{
    // Keep the bitmap point at the centre of the image area where it is.
    const TRect r = RulerSizes();
    const int W = ClientWidthForImage(), H = ClientHeightForImage();
    // The centre has to be taken with the old zoom, before the new one is stored. Without rulers
    // and with Offset 0, W = 800, View = 100 and 100 % give column 500; at 200 % the new View is
    // 500 * 2 - 400 = 600.
    const double gx = Round((r.left + W / 2 + x_.View - x_.Offset) * (100.0 / x_.Zoom));
    const double gy = Round((r.top + H / 2 + y_.View - y_.Offset) * (100.0 / y_.Zoom));
    x_.Zoom = zx;
    y_.Zoom = zy;
    // MaxViewX and MaxViewY must reflect the new zoom before the offsets are clamped; the second
    // layout then takes in the new offsets.
    RecomputeLayout();
    x_.View = std::clamp(Trunc(gx * zx / 100.0 - W / 2), 0, MaxViewX());
    y_.View = std::clamp(Trunc(gy * zy / 100.0 - H / 2), 0, MaxViewY());
    RecomputeLayout();
    ViewMoved();
    Invalidate();
}

// Common path of the zoom setters. With both flags set just zx is validated, so callers pass the
// same value twice. The test !(z > 0) also rejects NaN.
void TLumeronView::SetZoomAxes(double zx, double zy, bool setX, bool setY)
{
    ViewChanging(lrvcZoomValue, setX ? zx : zy);
    if (!(setX ? zx > 0 : zy > 0) || !std::isfinite(setX ? zx : zy)) return;
    double nzx = x_.Zoom, nzy = y_.Zoom;
    if (setX && setY) {
        // One value for both axes, within the cap of both so the aspect stays.
        const double z = std::min(ClampZoomForAxis(zx, x_.BitmapSize), ClampZoomForAxis(zy, y_.BitmapSize));
        nzx = nzy = z;
    } else if (setX) {
        nzx = ClampZoomForAxis(zx, x_.BitmapSize);
    } else {
        nzy = ClampZoomForAxis(zy, y_.BitmapSize);
    }
    if (nzx == x_.Zoom && nzy == y_.Zoom) return;
    // Without this the Update below would let auto fit undo the zoom at once. The option switches
    // auto fit off for good; otherwise it is suspended until a new picture arrives or Fit is
    // called.
    if (displayOptions_.Contains(lrdoDisableAutoFitWhenZoom)) autoShrink_ = autoStretch_ = false;
    else autoFitSuspended_ = true;
    LockUpdate();
    ApplyZoomValue(nzx, nzy);
    UnlockUpdateNoRefresh();
    updateReason_ = lrurZoom;
    Update();
    ViewChange(lrvcZoom);
}

void TLumeronView::SetZoom(double z) { SetZoomAxes(z, z, true, true); }
void TLumeronView::SetZoomX(double z) { SetZoomAxes(z, y_.Zoom, true, false); }
void TLumeronView::SetZoomY(double z) { SetZoomAxes(x_.Zoom, z, false, true); }

// Computes a zoom in percent without applying it, or 0 for a picture under 2 pixels on a side. mix
// blends from showing all of the picture (0) to filling the control (1): with axis zooms of 50 and
// 100, a mix of 0.5 gives 75.
double TLumeronView::FitZoom(bool allowEnlarge, double mix) const
{
    const TLRBitmap* b = bitmap_.get();
    if (!b || b->Width() < 2 || b->Height() < 2) return 0;
    const TRect m = FitMargins();
    const double qx = (width() - m.left - m.right) / (b->Width() / 100.0);
    const double qy = (height() - m.top - m.bottom) / (b->Height() / 100.0);
    const double lo = std::min(qx, qy), hi = std::max(qx, qy);
    double z = lo;
    if (mix > 0) z = std::max(lo, lo + (hi - lo) * mix);
    if (!allowEnlarge && z > 100) z = 100;
    return z;
}

void TLumeronView::Fit(bool allowEnlarge, double mix)
{
    const double z = FitZoom(allowEnlarge, mix);
    if (z == 0) return;  // picture narrower or lower than 2 pixels
    // FitZoom measures the control without its scroll bars, so they are hidden before the zoom is
    // applied.
    HideScrollBars();
    if (z > 0) SetZoomAxes(z, z, true, true);
    // Must follow SetZoomAxes, which may have just suspended auto fit.
    autoFitSuspended_ = false;
    ViewChange(lrvcOffsets);
}

void TLumeronView::FitToWidth()
{
    const TLRBitmap* b = bitmap_.get();
    if (!b || b->Width() < 1) return;
    const TRect m = FitMargins();
    LockUpdate();
    SetZoom((width() - m.left - m.right) / (b->Width() / 100.0));
    // The vertical bar may have appeared: fit to the image area now.
    SetZoom(ClientWidthForImage() / (b->Width() / 100.0));
    UnlockUpdate();
}

void TLumeronView::RunAutoFit()
{
    if (!(autoShrink_ || autoStretch_) || autoFitSuspended_) return;
    const int w = x_.BitmapSize, h = y_.BitmapSize;
    const int W = ClientWidthForImage(), H = ClientHeightForImage();
    if (w <= 0 || h <= 0 || W <= 0 || H <= 0) return;
    const double fx = W / (w / 100.0), fy = H / (h / 100.0);
    double fz;
    bool larger;
    // The test for larger looks at the same axis or axes as the fit. With both options on, an 800
    // x 600 area and a 1600 x 600 picture, kind 0 gives min(50, 100) = 50, while kind 2 finds 600
    // not larger than 600 and stretches by height to 100.
    switch (fitKind_) {
    case 1: fz = fx; larger = w > W; break;
    case 2: fz = fy; larger = h > H; break;
    default: fz = std::min(fx, fy); larger = w > W || h > H; break;
    }
    // A picture whose case is not enabled is shown at 100 %, for example a small one when just
    // shrinking is on.
    double z = 100;
    if (larger && autoShrink_) z = fz;
    else if (!larger && autoStretch_) z = fz;
    z = std::max(z, 0.01);
    z = std::min(ClampZoomForAxis(z, w), ClampZoomForAxis(z, h));
    ViewChanging(lrvcZoomValue, z);
    if (z == x_.Zoom && z == y_.Zoom) return;
    // ApplyZoomValue is called directly because SetZoom would suspend auto fit and start another
    // Update from within this one.
    ApplyZoomValue(z, z);
    ViewChange(lrvcOffsets);
}

// Coordinates of -1, -1 mean no anchor point: SetZoom then keeps the centre of the image area in
// place. Otherwise the pixel under the client point is held, and an unchanged zoom does nothing.
void TLumeronView::ZoomIn(bool smart, int x, int y)
{
    const double d = Zoom();
    double z = LRZoomStepIn(d, FitZoom(true, 0), smart);
    DoZoomIn(z);
    if (x == -1 && y == -1) SetZoom(z);
    else if (z != d) ZoomAt(x, y, z, false);
}

void TLumeronView::ZoomOut(bool smart, int x, int y)
{
    const double d = Zoom();
    double z = LRZoomStepOut(d, FitZoom(true, 0), smart);
    DoZoomOut(z);
    if (x == -1 && y == -1) SetZoom(z);
    else if (z != d) ZoomAt(x, y, z, false);
}

// Zooms around a client point, or brings that point's pixel to the centre when keepCentre is set.
// The pixel is looked up before the zoom changes, since the maps are rebuilt with it.
void TLumeronView::ZoomAt(int x, int y, double zoom, bool keepCentre)
{
    ViewChanging(lrvcViewX, x_.View);
    ViewChanging(lrvcViewY, y_.View);
    if (!(zoom > 0) || !std::isfinite(zoom)) return;
    const TRect r = RulerSizes();
    const int W = ClientWidthForImage(), H = ClientHeightForImage();
    // The bitmap pixel under the client point, and its centre, with the old zoom.
    const int px = ScreenToBitmapX(x), py = ScreenToBitmapY(y);
    const double bx = px + 0.5, by = py + 0.5;
    const int oldX = x_.View, oldY = y_.View;
    // SetZoom would otherwise run a full update with offsets that are replaced just below. Its
    // zoom notification is still sent while the lock is held.
    LockUpdate();
    SetZoom(zoom);
    const double f = x_.Zoom / 100.0, g = y_.Zoom / 100.0;  // the zoom actually set (it may be capped)
    int vx, vy;
    if (keepCentre) {
        vx = Trunc(bx * f - W / 2);
        vy = Trunc(by * g - H / 2);
    } else {
        // The zoomed column that holds the pixel's centre lands under the point.
        vx = Trunc(std::floor(bx * f)) - (x - r.left);
        // From 100 to 200 % with no rulers, row 10 under y = 10 has its centre at 10.5 * 2 = 21,
        // so the offset becomes 21 - 10 = 11.
        vy = Trunc(std::floor(by * g)) - (y - r.top);
    }
    x_.View = std::clamp(vx, 0, MaxViewX());
    y_.View = std::clamp(vy, 0, MaxViewY());
    RecomputeLayout();
    // Magnified, the offset snaps to a pixel's first column, which can leave a neighbour
    // under the point: move by whole pixels until the pixel is back.
    for (int k = 0; k < 4 && !keepCentre; ++k) {
        const int ex = f > 1 ? px - ScreenToBitmapX(x) : 0, ey = g > 1 ? py - ScreenToBitmapY(y) : 0;
        if (ex == 0 && ey == 0) break;
        // The error is in bitmap pixels and the offset in screen pixels: at 250 % one pixel moves
        // the view by 3. Near an edge the clamp can keep the error from vanishing, so the number
        // of rounds is limited.
        x_.View = std::clamp(x_.View + ex * int(std::ceil(f)), 0, MaxViewX());
        y_.View = std::clamp(y_.View + ey * int(std::ceil(g)), 0, MaxViewY());
        RecomputeLayout();
    }
    UnlockUpdateNoRefresh();
    Update();
    ViewMoved();
    if (x_.View != oldX || y_.View != oldY) ViewChange(lrvcOffsets);
}

void TLumeronView::CenterImage()
{
    const int W = ClientWidthForImage(), H = ClientHeightForImage();
    // Half of the overhang: 1600 zoomed columns in an area of 800 give offset 400. A smaller
    // picture gives a negative value, which SetViewInternal clamps to 0.
    SetViewXY(Trunc((x_.BitmapSize * x_.Zoom / 100.0 - W) / 2),
              Trunc((y_.BitmapSize * y_.Zoom / 100.0 - H) / 2));
}

void TLumeronView::ZoomToSelection(bool keepAspect, bool notify)
{
    const std::optional<TRect> box = SelectionBox();
    if (!box) return;
    // The box includes its last column and row, hence the + 1: 10 to 109 is 100 wide.
    const int bw = box->right - box->left + 1, bh = box->bottom - box->top + 1;
    if (bw < 2 || bh < 2) return;
    RemoveSelection();
    double zx = width() / (bw / 100.0), zy = height() / (bh / 100.0);
    if (keepAspect) {
        double z = std::min(zx, zy);
        if (notify) DoZoomIn(z);
        SetZoom(z);
    } else {
        if (notify) { DoZoomIn(zx); DoZoomIn(zy); }
        SetZoomX(zx);
        SetZoomY(zy);
    }
    // The area is read again after zooming, because scroll bars may have come or gone. A box at
    // column 100, 100 wide, at 400 % in an area of 800 gives 400 - (800 - 400) / 2 = 200, which
    // centres it.
    const int W = ClientWidthForImage(), H = ClientHeightForImage();
    const double fx = x_.Zoom / 100.0, fy = y_.Zoom / 100.0;
    SetViewXY(Trunc(box->left * fx) - (W - Trunc(bw * fx)) / 2,
              Trunc(box->top * fy) - (H - Trunc(bh * fy)) / 2);
}

// ----- properties

void TLumeronView::SetCenter(bool v)
{
    x_.Centering = y_.Centering = v ? 1 : 0;
    updateReason_ = lrurCentering;
    Update();
}

void TLumeronView::SetHorizCentering(int c)
{
    x_.Centering = std::clamp(c, 0, 2);
    updateReason_ = lrurCentering;
    Update();
}

void TLumeronView::SetVertCentering(int c)
{
    y_.Centering = std::clamp(c, 0, 2);
    updateReason_ = lrurCentering;
    Update();
}

// These take effect at once through RunAutoFit unless auto fit is suspended. Switching both off
// leaves the current zoom in place.
void TLumeronView::SetAutoShrink(bool v) { autoShrink_ = v; Update(); }
void TLumeronView::SetAutoStretch(bool v) { autoStretch_ = v; Update(); }
void TLumeronView::SetAutoFitKind(int k) { fitKind_ = std::clamp(k, 0, 2); Update(); }

void TLumeronView::SetScrollBars(TScrollStyle s)
{
    scrollBars_ = s;
    updateReason_ = lrurSize;
    Update();
}

void TLumeronView::SetBorderStyle(TBorderStyle b)
{
    borderStyle_ = b;
    setContentsMargins(BorderWidth(), BorderWidth(), BorderWidth(), BorderWidth());
    updateReason_ = lrurSize;
    Update();
}

void TLumeronView::SetBackgroundStyle(TLRBackgroundStyle s)
{
    backgroundStyle_ = s;
    updateReason_ = lrurSize;
    Update();
    // Update returns early under a lock, so the buffer is marked stale separately.
    Invalidate();
}

// ----- widget events

void TLumeronView::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    updateReason_ = lrurSize;
    Update();
    ViewChange(lrvcOffsets);
}

void TLumeronView::paintEvent(QPaintEvent* e)
{
    QPainter painter(this);
    const int b = BorderWidth();
    if (b > 0) {
        // Sunken single border around the client area.
        const QRect outer = rect();
        painter.setPen(QColor(160, 160, 160));
        painter.drawLine(outer.topLeft(), outer.topRight());
        painter.drawLine(outer.topLeft(), outer.bottomLeft());
        painter.setPen(QColor(255, 255, 255));
        painter.drawLine(outer.bottomLeft(), outer.bottomRight());
        painter.drawLine(outer.topRight(), outer.bottomRight());
        // A one-pixel pen draws a rectangle one pixel wider and higher than its size, so -2 puts
        // this line on the second ring, just inside the outer one.
        painter.setPen(QColor(105, 105, 105));
        painter.drawRect(outer.adjusted(1, 1, -2, -2));
    }
    if (hBar_ && vBar_ && !hBar_->isHidden() && !vBar_->isHidden()) {
        // The square where the two scroll bars meet.
        const QRect corner(vBar_->x(), hBar_->y(), vBar_->width(), hBar_->height());
        painter.fillRect(corner, palette().window());
    }
    painter.translate(b, b);
    // From here on coordinates are client coordinates, and the border and scroll bars are cut from
    // the region to paint.
    const QRegion clientRegion = e->region().translated(-b, -b) & QRect(0, 0, ExtendedClientWidth(), ExtendedClientHeight());
    // A paint into the window's own picture (not a grab or render elsewhere): only such a
    // paint tells what the window shows.
    const QPaintEngine* engine = painter.paintEngine();
    QBackingStore* store = backingStore();
    paintingWindow_ = engine && store && engine->paintDevice() == store->paintDevice();
    // The destructor clears the flag on both ways out, including the early return after an
    // animation step.
    struct TReset {
        bool& Flag;
        ~TReset() { Flag = false; }
    } reset{paintingWindow_};
    QRegion steps;
    if (paintingWindow_ && AnimationOnlyPaint(clientRegion, steps)) {
        // Only outline pixels that change colour (and the squares of grips they show
        // through) are written: the window keeps the rest of the bands.
        PaintAnimationStep(painter, steps, clientRegion);
        return;
    }
    // This is the bounding rectangle of the update; the clip region set below keeps drawing out of
    // the gaps between its parts.
    const QRect rect = e->rect().translated(-b, -b) & QRect(0, 0, ExtendedClientWidth(), ExtendedClientHeight());
    // Only the refreshed region is painted (overlays redraw just what they cover).
    painter.setClipRegion(clientRegion);
    PaintView(painter, rect);
}

void TLumeronView::PaintView(QPainter& painter, const QRect& rect)
{
    PaintBackBuffered(painter, rect);
}

}  // namespace lr
