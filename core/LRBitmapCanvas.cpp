// The drawing surfaces of TLRBitmap: the platform canvas over its pixels, the antialiased
// canvas over that, and rectangle canvases that draw on a sub-bitmap written back when freed.
#include "platform/LRPlatformBitmap.h"  // QImage

#include <algorithm>
#include <cstring>

#include "core/LRBitmap.h"
#include "core/LRCanvas.h"
#include "platform/LRPlatformCanvas.h"

namespace lr {

// The canvases made for one bitmap, kept with a snapshot of the storage they were made over.
// Canvas() compares the snapshot with the current image on each call and builds a new set when a
// value differs. lrCanvas draws on canvas, so it is freed first.
struct TLRBitmapSurfaces {
    // What the canvas was made over; a difference means the storage changed.
    const uchar* bits = nullptr;
    int width = 0, height = 0;
    qsizetype stride = 0;
    QImage::Format format = QImage::Format_Invalid;
    std::unique_ptr<TLRPlatformCanvas> canvas;
    std::unique_ptr<TLRCanvas> lrCanvas;
};

void TLRBitmapSurfacesDeleter::operator()(TLRBitmapSurfaces* s) const
{
    if (!s) return;
    s->lrCanvas.reset();
    // The rows may be gone already: end drawing without touching them.
    if (s->canvas) s->canvas->Detach();
    delete s;
}

namespace {

// Returns false for a format without a layout here and leaves layout unset; CanvasOver() then
// hands the image itself to the canvas.
bool LayoutOf(QImage::Format f, TLRImageLayout& layout)
{
    switch (f) {
    case QImage::Format_Mono: layout = TLRImageLayout::Mono; return true;
    case QImage::Format_Indexed8: layout = TLRImageLayout::Indexed8; return true;
    case QImage::Format_Grayscale8: layout = TLRImageLayout::Gray8; return true;
    case QImage::Format_BGR888: layout = TLRImageLayout::BGR24; return true;
    case QImage::Format_RGB32: layout = TLRImageLayout::BGRX32; return true;
    case QImage::Format_ARGB32_Premultiplied: layout = TLRImageLayout::BGRA32Premultiplied; return true;
    default: return false;
    }
}

// A platform canvas over the image's rows through its own wrapper, so that it never holds
// the bitmap's image object itself.
std::unique_ptr<TLRPlatformCanvas> CanvasOver(QImage& img)
{
    TLRImageLayout layout;
    if (img.isNull() || !LayoutOf(img.format(), layout)) return std::make_unique<TLRPlatformCanvas>(img);
    std::vector<TRGB> palette;
    for (QRgb c : img.colorTable()) palette.push_back(TRGB{uint8_t(qBlue(c)), uint8_t(qGreen(c)), uint8_t(qRed(c))});
    return std::make_unique<TLRPlatformCanvas>(img.bits(), img.width(), img.height(), img.bytesPerLine(), layout,
                                               palette.data(), int(palette.size()));
}

}  // namespace

TLRPlatformCanvas& TLRBitmap::Canvas()
{
    // This call may move the pixels into a platform image, so it has to come before the address is
    // read. constBits() reads the address without making Qt detach shared data.
    QImage& img = PlatformBitmap();
    const uchar* bits = img.constBits();
    TLRBitmapSurfaces* s = surfaces_.get();
    if (s && (s->bits != bits || s->width != img.width() || s->height != img.height() ||
              s->stride != img.bytesPerLine() || s->format != img.format())) {
        surfaces_.reset();  // made over storage that is no longer there
        s = nullptr;
    }
    if (!s) {
        surfaces_.reset(new TLRBitmapSurfaces);
        s = surfaces_.get();
        s->canvas = CanvasOver(img);
        // Read again after CanvasOver(), because its call to bits() detaches shared image data and
        // can change the address. With the earlier address the next call would see a difference
        // and rebuild the canvases.
        s->bits = img.constBits();
        s->width = img.width();
        s->height = img.height();
        s->stride = img.bytesPerLine();
        s->format = img.format();
    }
    return *s->canvas;
}

TLRCanvas& TLRBitmap::LRCanvas()
{
    // Runs first so that surfaces_ exists and fits the current storage. If it rebuilt the set,
    // lrCanvas is empty and is made anew.
    TLRPlatformCanvas& canvas = Canvas();
    if (!surfaces_->lrCanvas) surfaces_->lrCanvas = std::make_unique<TLRCanvas>(canvas, this, true);
    return *surfaces_->lrCanvas;
}

// Unlike the deleter, this ends drawing while the rows still exist, so it belongs before a step
// that moves them, as in MoveContentTo().
void TLRBitmap::FreeCanvas()
{
    if (!surfaces_) return;
    surfaces_->lrCanvas.reset();
    surfaces_->canvas.reset();  // writes a 32-bit drawing copy back into lr1g / lr8p rows
    surfaces_.reset();
}

// ---------------------------------------------------------------------------------------
// Rectangle canvas

namespace {

// Built before the canvas base (and freed after it): the sub-bitmap and its surface.
class TLRRectangleSurface {
protected:
    TLRRectangleSurface(TLRBitmap& parent, const TRect& rect, bool withAlpha) : parent_(parent), withAlpha_(withAlpha)
    {
        // The corners may come in any order. In a parent 100 wide, left 120 and right 80 become 80
        // to 120 and are then clipped to 80 to 100, with right and bottom exclusive.
        TRect r{std::min(rect.left, rect.right), std::min(rect.top, rect.bottom), std::max(rect.left, rect.right),
                std::max(rect.top, rect.bottom)};
        area_ = TRect{std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, parent.Width()),
                      std::min(r.bottom, parent.Height())};
        // A rectangle with no part inside the parent still needs a surface to draw on. It gets one
        // transparent pixel, and writeBack_ stays false.
        const bool empty = area_.IsEmpty();
        const int w = empty ? 1 : area_.Width(), h = empty ? 1 : area_.Height();
        if (withAlpha || empty) {
            sub_.Allocate(w, h, lr32RGB);
        } else {
            // The region constructor takes inclusive corners, hence the minus one. Starting from
            // the parent's pixels lets the whole area be copied back later, including what was not
            // drawn on.
            sub_.Assign(TLRBitmap(parent, area_.left, area_.top, area_.right - 1, area_.bottom - 1));
            sub_.RemoveAlphaChannel();
            if (sub_.PixelFormat() != lr24RGB) sub_.SetPixelFormat(lr24RGB);
        }
        QImage& img = sub_.PlatformBitmap();
        if (withAlpha || empty) std::memset(img.bits(), 0, size_t(img.sizeInBytes()));  // fully transparent
        surface_ = std::make_unique<TLRPlatformCanvas>(
            img.bits(), img.width(), img.height(), img.bytesPerLine(),
            withAlpha || empty ? TLRImageLayout::BGRA32Premultiplied : TLRImageLayout::BGR24);
        writeBack_ = !empty;
        origin_ = TPoint{empty ? r.left : area_.left, empty ? r.top : area_.top};
    }

    void WriteBack();

    TLRBitmap& parent_;
    bool withAlpha_;
    TRect area_;
    TPoint origin_;
    bool writeBack_ = false;
    TLRBitmap sub_;
    std::unique_ptr<TLRPlatformCanvas> surface_;
};

// Composes the premultiplied sub-bitmap over 24/32-bit rows of the parent.
void BlendPremultiplied(const TLRBitmap& sub, TLRBitmap& target, int tx, int ty, TLRBitmap* alpha)
{
    const int bpp = target.PixelFormat() == lr24RGB ? 3 : 4;
    for (int y = 0; y < sub.Height(); ++y) {
        const uint8_t* s = sub.ScanlineHeld(y);
        uint8_t* t = target.ScanlineHeld(ty + y);
        uint8_t* a = alpha ? alpha->ScanlineHeld(ty + y) : nullptr;
        for (int x = 0; s && t && x < sub.Width(); ++x) {
            const uint8_t* p = s + 4 * x;
            const int sa = p[3];
            if (sa == 0) continue;
            uint8_t* q = t + (tx + x) * bpp;
            // The source colour is already multiplied by its alpha, so only the target is scaled.
            // With p = 100, sa = 128 and q = 200 the result is 100 + 200 * 127 / 255 = 199.
            for (int c = 0; c < 3; ++c) q[c] = uint8_t(std::min(255, p[c] + q[c] * (255 - sa) / 255));
            if (a) a[tx + x] = uint8_t(sa + a[tx + x] * (255 - sa) / 255);
        }
        if (a) alpha->ReleaseScanline(a);
        if (t) target.ReleaseScanline(t);
        if (s) sub.ReleaseScanline(s);
    }
}

// Writes 24-bit pixels into palette rows as the nearest entries of the target's palette.
void CopyToIndexed(const TLRBitmap& sub, TLRBitmap& target, int tx, int ty)
{
    const TRGB* pal = target.Palette();
    const int n = target.PaletteLength();
    if (!pal || n <= 0) return;
    std::vector<int> cache(size_t(1) << 15, -1);  // by 5-5-5 colour
    for (int y = 0; y < sub.Height(); ++y) {
        const uint8_t* s = sub.ScanlineHeld(y);
        uint8_t* t = target.ScanlineHeld(ty + y);
        for (int x = 0; s && t && x < sub.Width(); ++x) {
            const uint8_t* p = s + 3 * x;
            // The upper five bits of each channel form the key: red 255, green 32 and blue 16 give
            // 31 << 10 | 4 << 5 | 2 = 31874. The first colour met with a key decides the entry for
            // all colours that share it.
            const int key = (p[2] >> 3) << 10 | (p[1] >> 3) << 5 | (p[0] >> 3);
            int& best = cache[size_t(key)];
            if (best < 0) {
                // Larger than the greatest possible distance, 3 * 255 * 255 = 195075, so entry 0
                // is accepted at first. On a tie the lower index stays.
                int bestD = 1 << 30;
                for (int i = 0; i < n; ++i) {
                    int db = pal[i].b - p[0], dg = pal[i].g - p[1], dr = pal[i].r - p[2];
                    int d = db * db + dg * dg + dr * dr;
                    if (d < bestD) { bestD = d; best = i; }
                }
            }
            t[tx + x] = uint8_t(best);
        }
        if (t) target.ReleaseScanline(t);
        if (s) sub.ReleaseScanline(s);
    }
}

void TLRRectangleSurface::WriteBack()
{
    if (!writeBack_) return;
    // Cleared before the work, so a second call does not compose the drawing twice.
    writeBack_ = false;
    const TLRPixelFormat pf = parent_.PixelFormat();
    if (withAlpha_) {
        TLRBitmap* alpha = parent_.AlphaChannelIfAny();
        if (pf == lr24RGB || pf == lr32RGB) {
            BlendPremultiplied(sub_, parent_, area_.left, area_.top, alpha);
        } else {
            // Compose in 24 bits and bring the result back in the parent's format.
            TLRBitmap work(parent_, area_.left, area_.top, area_.right - 1, area_.bottom - 1);
            work.RemoveAlphaChannel();
            work.SetPixelFormat(lr24RGB);
            BlendPremultiplied(sub_, work, 0, 0, nullptr);
            work.SetPixelFormat(pf);
            work.CopyRectTo(parent_, 0, 0, area_.left, area_.top, area_.Width(), area_.Height());
            if (alpha) {
                // work has no alpha channel, so the parent's alpha is composed here, with the same
                // formula as in BlendPremultiplied().
                for (int y = 0; y < sub_.Height(); ++y) {
                    const uint8_t* s = sub_.ScanlineHeld(y);
                    uint8_t* a = alpha->ScanlineHeld(area_.top + y);
                    for (int x = 0; s && a && x < sub_.Width(); ++x) {
                        int sa = s[4 * x + 3];
                        a[area_.left + x] = uint8_t(sa + a[area_.left + x] * (255 - sa) / 255);
                    }
                    if (a) alpha->ReleaseScanline(a);
                    if (s) sub_.ReleaseScanline(s);
                }
            }
        }
    } else if (pf == lr24RGB) {
        sub_.CopyRectTo(parent_, 0, 0, area_.left, area_.top, area_.Width(), area_.Height());
    } else if (pf == lr8p) {
        CopyToIndexed(sub_, parent_, area_.left, area_.top);
    } else {
        // CopyRectTo() needs matching formats for this copy, so a duplicate is converted first and
        // sub_ stays in 24 bits.
        TLRBitmap work(sub_);
        work.SetPixelFormat(pf);
        work.CopyRectTo(parent_, 0, 0, area_.left, area_.top, area_.Width(), area_.Height());
    }
    parent_.Changed();
}

class TLRRectangleCanvas : private TLRRectangleSurface, public TLRCanvas {
public:
    TLRRectangleCanvas(TLRBitmap& parent, const TRect& rect, bool withAlpha)
        : TLRRectangleSurface(parent, rect, withAlpha), TLRCanvas(*surface_, &sub_, true)
    {
        // With origin_ at 30, 40 a point drawn at 35, 42 lands on pixel 5, 2 of the sub-bitmap.
        Translate(-origin_.x, -origin_.y);  // callers draw in the parent's coordinates
    }
    ~TLRRectangleCanvas() override
    {
        // The body runs before the bases are destroyed, so sub_ still holds the drawing. An
        // exception leaving a destructor would end the program.
        try { WriteBack(); } catch (...) {}
    }
};

}  // namespace

// The canvas keeps a reference to this bitmap and writes to it when freed, so the bitmap must
// outlive it.
std::unique_ptr<TLRCanvas> TLRBitmap::RectangleCanvas(const TRect& rect, bool withAlpha)
{
    return std::make_unique<TLRRectangleCanvas>(*this, rect, withAlpha);
}

}  // namespace lr
