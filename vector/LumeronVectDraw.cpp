// TLumeronVect's side of object drawing: the settings the renderer reads, the back-buffer
// and layer hooks, grips, rubber bands and the quick-drawing timer.
#include <QGuiApplication>
#include <QTimer>

#include "core/LRBitmap.h"
#include "vector/LumeronVect.h"

namespace lr {

namespace {
constexpr int kQuickDrawInterval = 50;   // ms between checks of the held button
}

// Creates the renderer on first use, so even a const caller such as DrawnObjectsCount gets one.
// The setters further down write straight into its Settings, so replacing the renderer would lose
// those values.
TLRVectRenderer& TLumeronVect::renderer() const
{
    if (!renderer_) renderer_ = std::make_unique<TLRVectRenderer>();
    return *renderer_;
}

// Copies the values the view itself holds into the renderer's settings. Each path that draws or
// measures objects calls it first, since nothing else here carries a changed hook, grip picture or
// digit count over to the renderer.
void TLumeronVect::PrepareDrawSettings()
{
    TLRVectDrawSettings& s = renderer().Settings;
    s.ObjectsHidden = ObjectsHidden();
    s.MultiLayer = Layers().Count() > 1;
    s.FloatDigits = FloatDigits();
    s.FloatPrecision = FloatPrecision();
    // A borrowed pointer into gripImage_: once SetObjGripImage replaces that picture, it is stale
    // until the next call here.
    s.GripImage = gripImage_ && !gripImage_->IsEmpty() ? gripImage_.get() : nullptr;
    s.UnitsPerPixel = [this](TLRUnits u) { return UnitsPerPixelOf(u); };
    // A measure hook may run user code: set only when there is one (it keeps drawing on one thread).
    if (OnPresentMeasure)
        s.PresentMeasure = [this](QString& text, double value, TLRVValType type) {
            // Tested again because the handler may have been removed after this lambda was
            // installed.
            if (OnPresentMeasure) OnPresentMeasure(this, text, value, type);
        };
    else
        s.PresentMeasure = nullptr;
    TLRVectRenderer& r = renderer();
    // The renderer's hook follows the view's on every call. Without the reset to null, a removed
    // handler would still be called through the old lambda.
    if (OnBeforeDrawObject)
        r.OnBeforeDrawObject = [this](int h, TLRBitmap& d, TLRCanvas& c, const TRect& rc, bool a, bool& handled) {
            OnBeforeDrawObject(this, h, d, c, rc, a, handled);
        };
    else
        r.OnBeforeDrawObject = nullptr;
    if (OnAfterDrawObject)
        r.OnAfterDrawObject = [this](int h, TLRBitmap& d, TLRCanvas& c, const TRect& rc, bool a, bool& handled) {
            OnAfterDrawObject(this, h, d, c, rc, a, handled);
        };
    else
        r.OnAfterDrawObject = nullptr;
}

// Layer 0, a negative index and an index past the end all map through the main picture's axes and
// zoom. Other layers get a plain scale and offset taken from their own screen rectangle.
TLRVectMapping TLumeronVect::ScreenMapping(int layer) const
{
    TLRVectMapping m;
    m.ZoomX = ZoomX();
    m.ZoomY = ZoomY();
    const TRect client{0, 0, ExtendedClientWidth(), ExtendedClientHeight()};
    if (layer <= 0 || layer >= Layers().Count()) {
        m.AxisX = &GeometryX();
        m.AxisY = &GeometryY();
        const TRect pic = PictureScreenRect();
        // The picture's rectangle cut to the client area. A picture spanning 900 to 1200 in a
        // client 800 wide gives left 900 and right 800, so nothing is visible.
        m.Visible = TRect{std::max(pic.left, client.left), std::max(pic.top, client.top),
                          std::min(pic.right, client.right), std::min(pic.bottom, client.bottom)};
        return m;
    }
    const TRect r = Layers().LayerScreenRect(layer);
    const TLRBitmap* b = Layers().LayerBitmap(layer);
    // A missing or empty layer bitmap counts as 1 by 1, which keeps the divisions below from
    // dividing by zero.
    const int bw = b && b->Width() > 0 ? b->Width() : 1, bh = b && b->Height() > 0 ? b->Height() : 1;
    // A bitmap 200 pixels wide shown 300 wide gives a scale of 1.5, and so a ZoomX of 150 percent.
    m.ScaleX = double(r.Width()) / bw;
    m.ScaleY = double(r.Height()) / bh;
    m.OffsetX = r.left;
    m.OffsetY = r.top;
    m.ZoomX = m.ScaleX * 100;
    m.ZoomY = m.ScaleY * 100;
    m.Visible = TRect{std::max(r.left, client.left), std::max(r.top, client.top), std::min(r.right, client.right),
                      std::min(r.bottom, client.bottom)};
    return m;
}

// When drawing to a bitmap, the mapping keeps its defaults and the whole destination counts as
// visible, so the view's zoom and scroll play no part. No clip is set on either path.
bool TLumeronVect::DrawObjects(TLRBitmap& Destination, bool ToBitmap, int LayerIndex, int hobj, bool Antialias)
{
    PrepareDrawSettings();
    TLRVectMapping m;
    if (ToBitmap) m.Visible = TRect{0, 0, Destination.Width(), Destination.Height()};
    else m = ScreenMapping(LayerIndex);
    return renderer().DrawObjects(*this, Destination, m, LayerIndex, hobj, Antialias);
}

int TLumeronVect::DrawnObjectsCount() const { return renderer().DrawnCount(); }

void TLumeronVect::DrawBackBuffer(TLRBitmap& buffer, const TRect& rect)
{
    // The picture goes in first, because the objects are painted over it.
    TLumeronView::DrawBackBuffer(buffer, rect);
    if (Layers().Count() > 1) return;   // drawn per layer by DrawLayer
    PrepareDrawSettings();
    TLRVectMapping m = ScreenMapping(0);
    m.Clip = rect;
    m.Approximate = Painting().DrawingStrips;
    // Order matters: grips cover the objects, and the rubber band covers both.
    DrawOverlaysInto(buffer, rect, [&](TLRBitmap& target) {
        renderer().DrawObjects(*this, target, m, 0, lrhAll, ObjAntialias());
        renderer().DrawGrips(*this, target, m, 0);
        if (rubberKind_ != 0) renderer().DrawRubberBand(*this, target, m, rubberKind_, rubberRect_, &rubberAngle_);
    });
}

void TLumeronVect::DrawLayer(int index, TLRBitmap& buffer, bool multiLayer)
{
    // With a single layer DrawBackBuffer has already painted the objects, and doing it here too
    // would paint them twice.
    if (!multiLayer) return;
    PrepareDrawSettings();
    TLRVectMapping m = ScreenMapping(index);
    const TRect rect = RedrawRect();
    m.Clip = rect;
    DrawOverlaysInto(buffer, rect, [&](TLRBitmap& target) {
        renderer().DrawObjects(*this, target, m, index, lrhAll, ObjAntialias());
        renderer().DrawGrips(*this, target, m, index);
        // The rubber band is drawn with the last layer only, so it appears once, and through layer
        // 0's mapping whichever layer is being drawn.
        if (index == Layers().Count() - 1 && rubberKind_ != 0) {
            TLRVectMapping m0 = ScreenMapping(0);
            m0.Clip = rect;
            renderer().DrawRubberBand(*this, target, m0, rubberKind_, rubberRect_, &rubberAngle_);
        }
    });
}

// Repaints where the object was drawn last and where it reaches now.
void TLumeronVect::RepaintObject(int hobj)
{
    if (Layers().Count() > 1 || hobj < 0) {
        Invalidate();
        return;
    }
    if (BackBufferDirty()) return;   // a full redraw is coming anyway
    PrepareDrawSettings();
    const TLRVectMapping m = ScreenMapping(0);
    TRect r = renderer().ObjectReach(*this, hobj, m);
    const std::vector<TRect>& last = renderer().LastReaches();
    // The list of last reaches may be shorter than the handle, for an object not drawn yet.
    // Joining old and new clears the trail of a moved object: 10 to 50 and 40 to 90 repaint 10 to
    // 90.
    if (size_t(hobj) < last.size() && !last[size_t(hobj)].IsEmpty()) {
        const TRect& o = last[size_t(hobj)];
        r = r.IsEmpty() ? o : TRect{std::min(r.left, o.left), std::min(r.top, o.top), std::max(r.right, o.right),
                                    std::max(r.bottom, o.bottom)};
    }
    if (!r.IsEmpty()) InvalidateRect(r);
}

// Objects, grips and rubber bands are drawn with QPainter on a 32-bit copy of the redrawn
// rectangle, which is then written back into the 24-bit buffer.
void TLumeronVect::DrawOverlaysInto(TLRBitmap& buffer, const TRect& rect, const std::function<void(TLRBitmap&)>& draw)
{
    TLRNativeSurface& surface = renderer().Surface();
    // Draws directly into the buffer when it has an alpha channel, when the surface is already in
    // use by an outer call, or when Begin fails. Begin is tried last, so it never runs on an
    // active surface.
    if (buffer.AlphaChannelIfAny() || surface.Active() || !surface.Begin(buffer, rect)) {
        draw(buffer);
        return;
    }
    try {
        draw(surface.Bitmap());
    } catch (...) {
        // A successful Begin is matched by one Commit even when drawing throws, for instance from
        // a user hook.
        surface.Commit();
        throw;
    }
    surface.Commit();
}

// Kind 0 removes the band. Without angle points the earlier ones are kept.
void TLumeronVect::SetRubberBand(int kind, const TRect& bitmapRect, const std::array<TPoint, 3>* anglePoints)
{
    rubberKind_ = kind;
    rubberRect_ = bitmapRect;
    if (anglePoints) rubberAngle_ = *anglePoints;
    Invalidate();
}

// ---------------------------------------------------------------- settings

void TLumeronVect::SetObjAntialias(bool v)
{
    if (renderer().Settings.ObjAntialias == v) return;
    renderer().Settings.ObjAntialias = v;
    Invalidate();
}
void TLumeronVect::SetZoomObjectsWidth(bool v)
{
    renderer().Settings.ZoomObjectsWidth = v;
    Invalidate();
}
void TLumeronVect::SetBitmapResampleFilter(TResampleFilter f)
{
    renderer().Settings.BitmapResampleFilter = f;
    Invalidate();
}
const TLRBitmap& TLumeronVect::ObjGripImage() const
{
    // One shared empty bitmap, so the returned reference stays valid when no grip picture is set.
    static const TLRBitmap empty;
    return gripImage_ ? *gripImage_ : empty;
}
void TLumeronVect::SetObjGripImage(const TLRBitmap* picture)
{
    if (picture && !picture->IsEmpty()) {
        // The view keeps its own copy, so the caller may free or change the picture afterwards.
        gripImage_ = std::make_unique<TLRBitmap>(*picture);
        if (gripImage_->PixelFormat() != lr24RGB) gripImage_->ConvertTo(lr24RGB);
    } else {
        gripImage_.reset();
    }
    Invalidate();
}
void TLumeronVect::SetGripSize(int v)
{
    renderer().Settings.GripSize = std::max(v, 0);
    Invalidate();
}
void TLumeronVect::SetGripRound(bool v)
{
    renderer().Settings.GripRound = v;
    Invalidate();
}
void TLumeronVect::SetCenterGrip(bool v)
{
    renderer().Settings.CenterGrip = v;
    Invalidate();
}
void TLumeronVect::SetUprightRulerText(bool v)
{
    renderer().Settings.UprightRulerText = v;
    Invalidate();
}
void TLumeronVect::SetInnerAngle(bool v)
{
    renderer().Settings.InnerAngle = v;
    Invalidate();
}
void TLumeronVect::SetDrawingEditedObject(int hobj)
{
    renderer().Settings.EditedObject = hobj;
    Invalidate();
}

// ---------------------------------------------------------------- quick drawing

bool TLumeronVect::QuickDrawTimerActive() const { return quickTimer_ && quickTimer_->isActive(); }

// Starts only while the left button is held, and does nothing if already running. The timer then
// polls the button, so no release event is needed to end quick drawing.
void TLumeronVect::StartQuickDrawing()
{
    if (QuickDrawTimerActive()) return;
    if (!(QGuiApplication::mouseButtons() & Qt::LeftButton)) return;
    if (!quickTimer_) {
        quickTimer_ = std::make_unique<QTimer>();
        quickTimer_->setInterval(kQuickDrawInterval);
        QObject::connect(quickTimer_.get(), &QTimer::timeout, this, [this] { QuickDrawTick(); });
    }
    renderer().Settings.QuickDrawing = true;
    quickTimer_->start();
}

void TLumeronVect::QuickDrawTick()
{
    if (QGuiApplication::mouseButtons() & Qt::LeftButton) return;
    quickTimer_->stop();
    // Cleared before the repaint is requested, or that repaint would still use the quick mode.
    renderer().Settings.QuickDrawing = false;
    Invalidate();   // the full-quality repaint
}

}  // namespace lr
