#include "vector/LRVectDraw.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <atomic>
#include <exception>
#include <thread>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <QFont>
#include <QFontMetrics>

#include "core/LRBitmap.h"
#include "core/LRCanvas.h"
#include "core/LRGlobalSettings.h"
#include "core/LRResample.h"
#include "platform/LRDiv255.h"
#include "platform/LRPlatformCanvas.h"
#include "platform/LRWorkerPool.h"
#include "vector/LRMemoLayout.h"
#include "vector/LRPlugins.h"
#include "vector/LRSoftShadow.h"
#include "vector/LRVectStore.h"
#include "view/LRViewGeometry.h"

namespace lr {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kAngleUnsetX = -1000000;   // an angle point not entered yet
// Ticks closer than this (destination pixels) would merge into a solid band: they are thinned.
constexpr double kMinTickSpacing = 2;
// Objects whose corners lie this far outside the visible area are not looked at further.
constexpr int kCullMargin = 256;
constexpr double kMaxShadowRadius = 1000;
constexpr int kMaxShadowOffset = 1 << 16;

void Grow(TRect& r, int x1, int y1, int x2, int y2)
{
    // Painted extents are kept well inside int (damaged records can reach its ends).
    constexpr int kLimit = 1 << 29;
    x1 = std::clamp(x1, -kLimit, kLimit); x2 = std::clamp(x2, -kLimit, kLimit);
    y1 = std::clamp(y1, -kLimit, kLimit); y2 = std::clamp(y2, -kLimit, kLimit);
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    const TRect add{x1, y1, x2 + 1, y2 + 1};
    if (r.IsEmpty()) { r = add; return; }
    r.left = std::min(r.left, add.left);
    r.top = std::min(r.top, add.top);
    r.right = std::max(r.right, add.right);
    r.bottom = std::max(r.bottom, add.bottom);
}
void GrowRect(TRect& r, const TRect& add)
{
    if (add.IsEmpty()) return;
    Grow(r, add.left, add.top, add.right - 1, add.bottom - 1);
}
TRect Intersect(const TRect& a, const TRect& b)
{
    TRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    if (r.IsEmpty()) return TRect{};
    return r;
}
bool Intersects(const TRect& a, const TRect& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}
TRect Inflate(const TRect& r, int d) { return TRect{r.left - d, r.top - d, r.right + d, r.bottom + d}; }
TRect Scaled(const TRect& r, int s) { return TRect{r.left * s, r.top * s, r.right * s, r.bottom * s}; }
TRect UniteRect(const TRect& a, const TRect& b)
{
    if (a.IsEmpty()) return b;
    if (b.IsEmpty()) return a;
    return TRect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

// Pixels of 24-bit and 32-bit rows share their first three bytes (blue, green, red).
int BytesPerPixel(const TLRBitmap& b) { return b.PixelFormat() == lr32RGB ? 4 : 3; }
TRGB& PixelAt(uint8_t* row, int x, int bpp) { return *reinterpret_cast<TRGB*>(row + size_t(x) * size_t(bpp)); }
bool ColourTarget(const TLRBitmap& b) { return b.PixelFormat() == lr24RGB || b.PixelFormat() == lr32RGB; }

// Bands: below these a redraw stays on one thread (starting threads costs more than it saves).
constexpr int64_t kMinThreadedPixels = 128 * 128;
constexpr size_t kMinThreadedObjects = 16;
constexpr int kMaxThreads = 16;
int Mod(int a, int b) { return ((a % b) + b) % b; }
constexpr int kAutoThreads = 8;
TColor GrayColor(uint8_t g) { return RGBColor(g, g, g); }

TLRLogFont ObjectFont(const TLRVObject& o)
{
    if (o.Font) return *o.Font;
    return MakeLogFont(u"Arial", 16);
}

// Extent of a text in a logical font, without a canvas (for extents before drawing). The
// metrics of the last font are kept: consecutive objects mostly share one.
TSize QtTextExtent(const TLRLogFont& lf, const QString& text)
{
    static thread_local TLRLogFont lastFont;
    static thread_local std::unique_ptr<QFontMetrics> metrics;
    if (!metrics || !(lastFont == lf)) {
        metrics = std::make_unique<QFontMetrics>(LogFontToQFont(lf));
        lastFont = lf;
    }
    return TSize{metrics->horizontalAdvance(text), metrics->height()};
}

// Pens wider than this come only from damaged records.
constexpr int kMaxPenWidth = 1 << 16;

// zoom: the smaller of the mapping's two scales (min(Zx, Zy)).
int EffectivePenWidthAt(int penWidth, double zoom, bool zoomWidth)
{
    const int w = std::clamp(penWidth, 0, kMaxPenWidth);
    if (!zoomWidth) return w;
    const double z = std::ceil(std::max(zoom * w, 1.0));
    return int(std::min(z, double(kMaxPenWidth)));
}

int EffectivePenWidth(const TLRVObject& o, const TLRVectMapping& map, bool zoomWidth)
{
    return EffectivePenWidthAt(o.PenWidth, std::min(map.Zx(), map.Zy()), zoomWidth);
}

}  // namespace

uint8_t BlendOperationChannel(int op, int d, int s)
{
    switch (op) {
    case lrboMultiply: return uint8_t(d * s / 255);
    case lrboScreen: return uint8_t(255 - (255 - d) * (255 - s) / 255);
    case lrboDarken: return uint8_t(std::min(d, s));
    case lrboLighten: return uint8_t(std::max(d, s));
    case lrboDifference: return uint8_t(std::abs(d - s));
    case lrboAdd: return uint8_t(std::min(d + s, 255));
    case lrboSubtract: return uint8_t(std::max(d - s, 0));
    case lrboOverlay: return uint8_t(d < 128 ? 2 * d * s / 255 : 255 - 2 * (255 - d) * (255 - s) / 255);
    default: return uint8_t(s);
    }
}

namespace {
int LimitCoord(int64_t v) { return TLRVectMapping::Limit(v); }
}  // namespace

int TLRVectMapping::AxisMapX(int bx) const { return Limit(int64_t(AxisX->BitmapToScreen(bx)) * Supersample); }
int TLRVectMapping::AxisMapY(int by) const { return Limit(int64_t(AxisY->BitmapToScreen(by)) * Supersample); }

namespace {
// Destination to bitmap coordinates (label rectangles).
int BackX(const TLRVectMapping& m, int x)
{
    x /= std::max(m.Supersample, 1);
    if (m.AxisX) return m.AxisX->ScreenToBitmap(x);
    return m.ScaleX != 0 ? Trunc((x - m.OffsetX) / m.ScaleX) : x;
}
int BackY(const TLRVectMapping& m, int y)
{
    y /= std::max(m.Supersample, 1);
    if (m.AxisY) return m.AxisY->ScreenToBitmap(y);
    return m.ScaleY != 0 ? Trunc((y - m.OffsetY) / m.ScaleY) : y;
}
}  // namespace

namespace {
// Whether the rows of b are one block a platform canvas can wrap.
bool Wrappable(TLRBitmap& b)
{
    if (b.IsEmpty() || (!ColourTarget(b) && b.PixelFormat() != lr8g) || b.Location() == lrFile) return false;
    uint8_t* first = b.Scanline(0);
    if (!first) return false;
    if (b.Height() > 1) {
        uint8_t* last = b.ScanlineHeld(b.Height() - 1);
        const bool block = last && last - first == int64_t(b.Height() - 1) * b.RowLen();
        b.ReleaseScanline(last);
        if (!block) return false;
    }
    return true;
}
}  // namespace

std::unique_ptr<TLRPlatformCanvas> WrapBitmapCanvas(TLRBitmap& b)
{
    if (!Wrappable(b)) return nullptr;
    const TLRImageLayout layout = b.PixelFormat() == lr24RGB ? TLRImageLayout::BGR24
                                  : b.PixelFormat() == lr32RGB ? TLRImageLayout::BGRX32
                                                               : TLRImageLayout::Gray8;
    return std::make_unique<TLRPlatformCanvas>(b.Scanline(0), b.Width(), b.Height(), b.RowLen(), layout);
}

// ---------------------------------------------------------------- native surface

// A pixel at a time through 32-bit moves: the fourth byte read (or written) belongs to
// the next pixel, so the last pixel of the run goes byte by byte.
void TLRNativeSurface::ToNative(const uint8_t* s, uint8_t* d, int count)
{
    int x = 0;
    if constexpr (std::endian::native == std::endian::little)
        for (; x + 1 < count; ++x, s += 3, d += 4) {
            uint32_t v;
            std::memcpy(&v, s, 4);
            v |= 0xFF000000u;
            std::memcpy(d, &v, 4);
        }
    for (; x < count; ++x, s += 3, d += 4) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
        d[3] = 255;
    }
}

void TLRNativeSurface::FromNative(const uint8_t* s, uint8_t* d, int count)
{
    int x = 0;
    for (; x + 1 < count; ++x, s += 4, d += 3) std::memcpy(d, s, 4);
    for (; x < count; ++x, s += 4, d += 3) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
    }
}

bool TLRNativeSurface::Begin(TLRBitmap& dest, const TRect& rect, bool convert)
{
    dest_ = nullptr;
    if (dest.PixelFormat() != lr24RGB || !Wrappable(dest)) return false;
    const TRect r = Intersect(rect, TRect{0, 0, dest.Width(), dest.Height()});
    if (r.IsEmpty()) return false;
    if (!bitmap_ || bitmap_->Width() != dest.Width() || bitmap_->Height() != dest.Height()) {
        bitmap_ = std::make_unique<TLRBitmap>();
        bitmap_->SetMemoryThreshold(std::numeric_limits<int64_t>::max());
        bitmap_->SetLocation(lrMemory);
        if (!bitmap_->Allocate(dest.Width(), dest.Height(), lr32RGB) || !Wrappable(*bitmap_)) {
            bitmap_.reset();
            return false;
        }
    }
    if (convert)
        for (int y = r.top; y < r.bottom; ++y)
            ToNative(dest.Scanline(y) + size_t(r.left) * 3, bitmap_->Scanline(y) + size_t(r.left) * 4, r.Width());
    dest_ = &dest;
    rect_ = r;
    return true;
}

void TLRNativeSurface::End() { dest_ = nullptr; }

void TLRNativeSurface::Commit()
{
    if (!dest_) return;
    for (int y = rect_.top; y < rect_.bottom; ++y)
        FromNative(bitmap_->Scanline(y) + size_t(rect_.left) * 4, dest_->Scanline(y) + size_t(rect_.left) * 3, rect_.Width());
    dest_ = nullptr;
}

// Per-object drawing state: corners, scales and the painted rectangle.
struct TLRVectRenderer::TDrawState {
    const TLRVectMapping* Map = nullptr;
    TLRVectStore* Store = nullptr;
    int Handle = -3;
    int X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
    double Zx = 1, Zy = 1;
    int PenWidth = 1;
    bool Alpha = false;
    uint8_t Gray = 255;
    bool WriteBack = true;   // this pass writes the object's run-time fields (one band does)
    TWorkSpace* Work = nullptr;   // the drawing thread's own caches (none for the alpha pass)
    TRect Painted{};
    TColor Col(TColor c) const { return Alpha ? GrayColor(Gray) : c; }
    void Touch(double x, double y) { Grow(Painted, Trunc(x), Trunc(y), Trunc(x), Trunc(y)); }
    void TouchRect(int x1, int y1, int x2, int y2) { Grow(Painted, x1, y1, x2, y2); }
};

// Off-screen bitmaps of one band: the 24-bit work bitmap with its alpha channel (two
// passes) and the premultiplied 32-bit layer (one pass).
struct TLRVectRenderer::TWorkSpace {
    std::unique_ptr<TLRBitmap> Work;
    std::unique_ptr<TLRPlatformCanvas> WorkPlat, AlphaPlat;
    std::unique_ptr<TLRCanvas> WorkCanvas, AlphaCanvas;
    bool WorkAA = false, AlphaAA = false;
    std::unique_ptr<TLRBitmap> Layer;   // lr32RGB rows read as premultiplied BGRA
    std::unique_ptr<TLRPlatformCanvas> LayerPlat;
    std::unique_ptr<TLRCanvas> LayerCanvas;
    bool LayerAA = false;
    // Extents of the texts drawn by this thread, by text and font: redraws at the same zoom
    // measure each text once (measuring shapes the whole text again).
    struct TExtent {
        TLRLogFont Font;
        TSize Size{};
    };
    std::unordered_map<QString, TExtent> TextExtents;
    // One-pass translucency: the recorded spans, sorted by row, and a row's intervals.
    std::vector<TLRPlatformCanvas::TRecordedSpan> Spans, SortedSpans;
    std::vector<int> SpanRowStart, SpanRowNext;
    std::vector<std::pair<int, int>> SpanOrder;
};

// One band of a pass: the rows it writes, its canvas and its counts.
struct TLRVectRenderer::TBand {
    int Index = 0;
    TRect Clip{};              // destination pixels (before s) this band may change
    TRect Visible{};           // the visible part of the layer
    TRect Region{};            // the part of Clip being redrawn
    TWorkSpace* Work = nullptr;
    std::unique_ptr<TLRPlatformCanvas> Plat;
    std::unique_ptr<TLRCanvas> Canvas;
    int Drawn = 0;
    bool WriteBack = true;     // the object's run-time fields are written by this band
    TLRBitmap* From24 = nullptr;  // a 24-bit destination whose rows the band converts in and out
    bool Last = false;         // whether the last object was drawn (owner band)
    const TLRBitmap* UsedWork = nullptr;
    std::exception_ptr Error;
};

TLRVectRenderer::TLRVectRenderer() = default;
TLRVectRenderer::~TLRVectRenderer() = default;

// ---------------------------------------------------------------- pure layouts

double TLRVectRenderer::AngleValue(const std::array<TPoint, 3>& p)
{
    const double ax = double(p[2].x) - p[1].x, ay = double(p[2].y) - p[1].y;
    const double bx = double(p[1].x) - p[0].x, by = double(p[1].y) - p[0].y;
    const double cx = double(p[2].x) - p[0].x, cy = double(p[2].y) - p[0].y;
    double a = std::hypot(ax, ay), b = std::hypot(bx, by);
    const double c = std::hypot(cx, cy);
    if (a == 0) a = 1;
    if (b == 0) b = 1;
    double v;
    const bool horizontal = p[0].y == p[1].y && p[1].y == p[2].y &&
                            ((p[0].x <= p[1].x && p[1].x <= p[2].x) || (p[2].x <= p[1].x && p[1].x <= p[0].x));
    const bool vertical = p[0].x == p[1].x && p[1].x == p[2].x &&
                          ((p[0].y <= p[1].y && p[1].y <= p[2].y) || (p[2].y <= p[1].y && p[1].y <= p[0].y));
    if (horizontal || vertical) {
        v = 180;
    } else {
        // Rounding can push the cosine of collinear points past +-1.
        const double cosv = std::clamp((a * a + b * b - c * c) / (2 * a * b), -1.0, 1.0);
        v = std::acos(cosv) * 180 / kPi;
    }
    const double cross = (double(p[1].x) - p[0].x) * (double(p[2].y) - p[0].y) -
                         (double(p[1].y) - p[0].y) * (double(p[2].x) - p[0].x);
    if (cross > 0) return v;
    if (cross < 0) return 360 - v;
    const bool oppositeX = (p[1].x - p[0].x) * int64_t(p[2].x - p[0].x) < 0;
    const bool oppositeY = (p[1].y - p[0].y) * int64_t(p[2].y - p[0].y) < 0;
    return (oppositeX || oppositeY) ? 360 - v : v;
}

TLRVectRenderer::TTextPlacement TLRVectRenderer::PlaceText(int x1, int y1, int x2, int y2, int W, int H, double a,
                                                           int align, bool autoSize, bool mirror180, int penExtra)
{
    a = std::fmod(a, 2 * kPi);
    if (a < 0) a += 2 * kPi;
    const double ca = std::cos(a), sa = std::sin(a);
    TTextPlacement t;
    if (autoSize) {
        x2 = x1 + Trunc(std::fabs(ca) * W + std::fabs(sa) * H);
        y2 = y1 + Trunc(std::fabs(sa) * W + std::fabs(ca) * H);
    }
    t.Box = TRect{x1, y1, x2, y2};
    t.OffsetY = Trunc((y2 - y1) - ca * H + sa * W) / 2;
    const int bw = x2 - x1;
    int b = 0;
    if (align == lrtaLeft) {
        if (a < kPi / 2) b = 0;
        else if (a < kPi) b = Trunc(-ca * W);
        else if (a < 3 * kPi / 2) b = Trunc(-ca * W - sa * H);
        else b = Trunc(-sa * H);
        if (mirror180 && Trunc(sa) == 0 && Trunc(ca) == -1) b = bw - b;
        b += penExtra;
    } else if (align == lrtaRight) {
        if (a < kPi / 2) b = Trunc(bw - ca * W - sa * H);
        else if (a < kPi) b = Trunc(bw - sa * H);
        else if (a < 3 * kPi / 2) b = bw;
        else b = Trunc(bw - ca * W);
        b -= penExtra;
    } else {
        b = Trunc(bw - ca * W - sa * H) / 2;
    }
    t.OffsetX = b;
    return t;
}

std::vector<TLRVectRenderer::TCurveGlyph> TLRVectRenderer::LayoutTextCurve(const std::vector<TDPoint>& path, double BW,
                                                                           double BH, int n, double textWidth,
                                                                           bool stretch, int fixedAngle)
{
    std::vector<TCurveGlyph> out;
    const int count = int(path.size());
    if (count == 0 || n <= 0) return out;
    std::vector<TDPoint> q(static_cast<size_t>(count));
    for (int k = 0; k < count; ++k) q[size_t(k)] = TDPoint{BW * path[size_t(k)].X, BH * path[size_t(k)].Y};
    auto angleOf = [&](TDPoint c, TDPoint nx) {
        if (fixedAngle != -10) return fixedAngle;
        const double dx = nx.X - c.X, dy = nx.Y - c.Y;
        if (std::fabs(dx) >= 0.01) {
            double a = std::atan(-dy / dx);
            if (dx < 0) a += kPi;
            return Trunc(a * 1800 / kPi + 0.5);
        }
        return dy > 0 ? 2700 : 900;
    };
    double L = 0;
    if (stretch) {
        for (int k = 1; k < count; ++k) L += std::hypot(q[size_t(k)].X - q[size_t(k - 1)].X, q[size_t(k)].Y - q[size_t(k - 1)].Y);
    } else {
        L = textWidth;
    }
    const int step = Trunc(L / n);
    if (step <= 0) {
        // Too short a path for the text: one character on each path point.
        for (int k = 0; k < count && k < n; ++k) {
            const TDPoint c = q[size_t(k)];
            const TDPoint nx = k + 1 < count ? q[size_t(k + 1)] : (k > 0 ? TDPoint{2 * c.X - q[size_t(k - 1)].X, 2 * c.Y - q[size_t(k - 1)].Y} : TDPoint{c.X + 1, c.Y});
            out.push_back(TCurveGlyph{c, angleOf(c, nx)});
        }
        return out;
    }
    TDPoint C = q[0];
    double R = 0;
    int placed = 0;
    for (int k = 1; k < count && placed < n; ++k) {
        const TDPoint Q = q[size_t(k)];
        R += std::hypot(Q.X - C.X, Q.Y - C.Y);
        while (step <= R && placed < n) {
            const TDPoint N{C.X + (Q.X - C.X) * step / R, C.Y + (Q.Y - C.Y) * step / R};
            out.push_back(TCurveGlyph{C, angleOf(C, N)});
            ++placed;
            C = N;
            R -= step;
        }
        C = Q;
    }
    return out;
}

std::vector<TLRVectRenderer::TRulerTick> TLRVectRenderer::RulerTicks(double lengthPixels, double pixelsPerTenth)
{
    std::vector<TRulerTick> out;
    if (!(pixelsPerTenth > 0) || !std::isfinite(pixelsPerTenth) || !(lengthPixels >= 0) || !std::isfinite(lengthPixels))
        return out;
    // Ticks closer than one pixel are skipped: only every stride-th tick is drawn.
    int64_t stride = 1;
    while (pixelsPerTenth * double(stride) < kMinTickSpacing && stride < (int64_t(1) << 60)) stride *= 10;
    const double step = pixelsPerTenth * double(stride);
    const int64_t count = int64_t(std::floor(lengthPixels / step + 1e-9));
    if (count > 10000000) return out;
    out.reserve(size_t(count + 1));
    for (int64_t i = 0; i <= count; ++i) out.push_back(TRulerTick{double(i) * step, i * stride});
    return out;
}

// ---------------------------------------------------------------- work bitmap

TLRVectRenderer::TWorkSpace& TLRVectRenderer::Work(int band)
{
    while (int(work_.size()) <= band) work_.push_back(std::make_unique<TWorkSpace>());
    return *work_[size_t(band)];
}

bool TLRVectRenderer::EnsureWork(TWorkSpace& ws, int w, int h)
{
    if (ws.Work && ws.Work->Width() == w && ws.Work->Height() == h && ws.WorkPlat && ws.AlphaPlat) return true;
    ws.WorkCanvas.reset();
    ws.AlphaCanvas.reset();
    ws.WorkPlat.reset();
    ws.AlphaPlat.reset();
    ws.Work = std::make_unique<TLRBitmap>();
    ws.Work->SetMemoryThreshold(std::numeric_limits<int64_t>::max());
    if (!ws.Work->Allocate(w, h, lr24RGB)) { ws.Work.reset(); return false; }
    TLRBitmap* a = ws.Work->AlphaChannel();
    if (!a) { ws.Work.reset(); return false; }
    ++workAllocations_;
    ws.WorkPlat = WrapBitmapCanvas(*ws.Work);
    ws.AlphaPlat = WrapBitmapCanvas(*a);
    if (!ws.WorkPlat || !ws.AlphaPlat) { ws.Work.reset(); ws.WorkPlat.reset(); ws.AlphaPlat.reset(); return false; }
    return true;
}

TLRCanvas& TLRVectRenderer::WorkCanvas(TWorkSpace& ws, bool alpha, bool antialias)
{
    std::unique_ptr<TLRCanvas>& c = alpha ? ws.AlphaCanvas : ws.WorkCanvas;
    bool& aa = alpha ? ws.AlphaAA : ws.WorkAA;
    if (!c || aa != antialias) {
        c.reset();
        c = std::make_unique<TLRCanvas>(alpha ? *ws.AlphaPlat : *ws.WorkPlat, alpha ? ws.Work->AlphaChannel() : ws.Work.get(),
                                        antialias);
        aa = antialias;
    }
    return *c;
}

bool TLRVectRenderer::EnsureLayer(TWorkSpace& ws, int w, int h)
{
    if (ws.Layer && ws.Layer->Width() == w && ws.Layer->Height() == h) return true;
    ws.LayerCanvas.reset();
    ws.LayerPlat.reset();
    ws.Layer = std::make_unique<TLRBitmap>();
    ws.Layer->SetMemoryThreshold(std::numeric_limits<int64_t>::max());
    ws.Layer->SetLocation(lrMemory);
    if (!ws.Layer->Allocate(w, h, lr32RGB) || !Wrappable(*ws.Layer)) { ws.Layer.reset(); return false; }
    ++workAllocations_;
    return true;
}

bool TLRVectRenderer::NeedsOffscreen(const TLRVObject& o, const TLRBitmap& dest) const
{
    // A translucent picture blends itself by its opacity: it needs no work bitmap.
    const bool translucent = o.Transparency < 255 && o.Kind != lrokBitmap;
    return o.SoftShadow.Enabled || o.DirectFill || translucent || o.BlendOperation != 0 ||
           dest.AlphaChannelIfAny() != nullptr;
}

// One drawing into a premultiplied layer gives the colour and, as its alpha, the coverage
// that the alpha pass would draw in the gray of the opacity. The two passes stay where the
// layer cannot stand in: the soft shadow (it blurs the 8-bit alpha of the 24-bit work
// bitmap), direct fills (the alpha pass writes other pixels than the colour pass), memos
// with a background picture (the picture is left out of the alpha pass), plug-in objects
// (they draw their own alpha pass) and destinations with their own alpha channel.
bool TLRVectRenderer::NeedsTwoPasses(const TLRVObject& o, const TLRBitmap& dest) const
{
    return o.SoftShadow.Enabled || o.DirectFill || (o.Kind == lrokMemo && o.MemoHasBitmap) || o.Kind == lrokExtended ||
           o.Kind == lrokBitmap || dest.AlphaChannelIfAny() != nullptr;
}

TRect TLRVectRenderer::ObjectExtent(const TLRVObject& o, const TLRVectMapping& map) const
{
    return ObjectExtent(o, map, map.X(o.Left), map.Y(o.Top), map.X(o.Right), map.Y(o.Bottom),
                        EffectivePenWidth(o, map, Settings.ZoomObjectsWidth));
}

// The same with the corners and the pen width already worked out (culling has them).
TRect TLRVectRenderer::ObjectExtent(const TLRVObject& o, const TLRVectMapping& map, int x1, int y1, int x2, int y2,
                                    int pw) const
{
    if (o.Kind == lrokAngle) {
        x1 = x2 = map.X(o.AnglePoints[1].x);
        y1 = y2 = map.Y(o.AnglePoints[1].y);
        for (const TPoint& p : o.AnglePoints) {
            if (p.x == kAngleUnsetX) break;
            x1 = std::min(x1, map.X(p.x)); x2 = std::max(x2, map.X(p.x));
            y1 = std::min(y1, map.Y(p.y)); y2 = std::max(y2, map.Y(p.y));
        }
    }
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    return TRect{x1 - pw - 1, y1 - pw - 1, x2 + pw + 2, y2 + pw + 2};
}

namespace {
// How far beyond its corners an object may paint (arrows, labels, ruler texts, auto size).
int ExtraReach(const TLRVObject& o, const TLRVectMapping& map)
{
    const bool freeText = o.Kind == lrokText && (o.TextAutoSize || !o.TextCurve.empty());
    const bool texty = freeText || o.Kind == lrokLineLabel || o.Kind == lrokRuler || o.Kind == lrokAngle;
    if (!o.BeginShape && !o.EndShape && !texty && !(o.Kind == lrokMemo && o.TextAutoSize)) return 0;
    const double z = std::max(map.Zx(), map.Zy());
    int r = 0;
    if (o.BeginShape || o.EndShape) r = std::max(r, LimitCoord(Trunc(std::max(std::abs(double(o.ShapeWidth)), std::abs(double(o.ShapeHeight))) * z)) + 2);
    // A plain text is clipped to its box; paths and auto size may leave it.
    if (texty || (o.Kind == lrokMemo && o.TextAutoSize)) {
        TLRLogFont lf = ObjectFont(o);
        lf.Height = std::max(8, Trunc(std::abs(lf.Height) * z));
        QString t = o.Text;
        if (o.Kind == lrokRuler || o.Kind == lrokAngle) t = QStringLiteral("000000.00 centimeters");
        const TSize e = QtTextExtent(lf, t.isEmpty() ? QStringLiteral("M") : t);
        r = std::max(r, std::max(e.cx, e.cy) + Trunc(20 * z) + 24);
        if (o.Kind == lrokMemo) r = std::max(r, 1 << 20);
    }
    return r;
}
}  // namespace

void TLRVectRenderer::Merge(TWorkSpace& ws, TLRBitmap& dest, const TRect& r, int op, int s, const TRect& clip)
{
    TLRBitmap* srcAlpha = ws.Work->AlphaChannel();
    TLRBitmap reduced;
    const TLRBitmap* src = ws.Work.get();
    const TLRBitmap* sa = srcAlpha;
    TRect from = r, to = r;
    if (s > 1) {
        TLRBitmap block(*ws.Work, r.left, r.top, r.right, r.bottom);
        if (!ResampleBitmap(block, reduced, std::max(1, r.Width() / s), std::max(1, r.Height() / s),
                            GlobalSettings().DefaultResampleFilter))
            return;
        src = &reduced;
        sa = reduced.AlphaChannelIfAny();
        if (!sa) return;
        from = TRect{0, 0, reduced.Width(), reduced.Height()};
        to = TRect{r.left / s, r.top / s, r.left / s + reduced.Width(), r.top / s + reduced.Height()};
    }
    const TRect whole = to;
    to = Intersect(Intersect(to, TRect{0, 0, dest.Width(), dest.Height()}), clip);
    if (to.IsEmpty()) return;
    TLRBitmap* da = dest.AlphaChannelIfAny();
    const int bpp = BytesPerPixel(dest);
    for (int y = to.top; y < to.bottom; ++y) {
        const int sy = from.top + (y - whole.top);
        const int sx0 = from.left + (to.left - whole.left);
        const TRGB* sp = reinterpret_cast<const TRGB*>(src->Scanline(sy)) + sx0;
        const uint8_t* ap = sa->Scanline(sy) + sx0;
        uint8_t* dp = dest.Scanline(y);
        uint8_t* dap = da ? da->Scanline(y) : nullptr;
        for (int x = to.left; x < to.right; ++x) {
            const int k = x - to.left;
            const int a = ap[k];
            if (a == 0) continue;
            TRGB c = sp[k];
            TRGB& d = PixelAt(dp, x, bpp);
            if (op != lrboNormal) c = TRGB{BlendOperationChannel(op, d.b, c.b), BlendOperationChannel(op, d.g, c.g),
                                           BlendOperationChannel(op, d.r, c.r)};
            if (dap) {
                // Alpha-aware: the object over a partly transparent destination.
                const int dA = dap[x];
                const int outA = a + dA * (255 - a) / 255;
                if (outA == 0) continue;
                auto mix = [&](int sc, int dc) { return uint8_t((sc * a + dc * dA * (255 - a) / 255) / outA); };
                d = TRGB{mix(c.b, d.b), mix(c.g, d.g), mix(c.r, d.r)};
                dap[x] = uint8_t(outA);
            } else if (a == 255) {
                d = c;
            } else {
                auto mix = [&](int sc, int dc) { return uint8_t(dc + ((sc - dc) * a + (sc >= dc ? 127 : -127)) / 255); };
                d = TRGB{mix(c.b, d.b), mix(c.g, d.g), mix(c.r, d.r)};
            }
        }
    }
}

namespace {
// Shadow settings of damaged records brought into range.
struct TShadowParams {
    double Radius = 0;
    int OffX = 0, OffY = 0;
    int Reach = 0;   // how far the shadow can reach beyond the object (destination pixels times s)
};
TShadowParams ShadowParams(const TLRVObject& o, int s)
{
    TShadowParams p;
    p.Radius = std::isfinite(o.SoftShadow.Radius) ? std::clamp(o.SoftShadow.Radius, 0.0, kMaxShadowRadius) : 0;
    auto limitOffset = [](double v) { return std::isfinite(v) ? std::clamp(Round(v), -kMaxShadowOffset, kMaxShadowOffset) : 0; };
    p.OffX = limitOffset(o.SoftShadow.OffsetX);
    p.OffY = limitOffset(o.SoftShadow.OffsetY);
    if (o.SoftShadow.Enabled) {
        const double rr = p.Radius == 0 ? 2 : p.Radius;
        const int off = std::max(std::abs(p.OffX), std::abs(p.OffY)) * s;
        p.Reach = std::max(2 * off + Trunc(5 * rr * s), 1) + 2;
    }
    return p;
}
}  // namespace

bool TLRVectRenderer::DrawOffscreen(TLRVectStore& store, int hobj, TLRVObject& o, TLRBitmap& dest,
                                    const TLRVectMapping& map, bool antialias, bool copyPath, TBand& band)
{
    const int s = copyPath && antialias ? 2 : 1;
    const TShadowParams sh = ShadowParams(o, s);
    const int shadowReach = sh.Reach;
    TLRVectMapping m = map;
    m.Supersample = s;
    // The work bitmap holds what the band's rows need, the shadow's margin included.
    m.Visible = Intersect(band.Visible, Inflate(band.Clip, (shadowReach + 2) / s + 1));
    TWorkSpace& ws = *band.Work;
    const auto w64 = CheckedMul(int64_t(dest.Width()), s), h64 = CheckedMul(int64_t(dest.Height()), s);
    if (!w64 || !h64 || *w64 > INT32_MAX || *h64 > INT32_MAX || !EnsureWork(ws, int(*w64), int(*h64))) return false;
    band.UsedWork = ws.Work.get();
    const TRect bounds{0, 0, ws.Work->Width(), ws.Work->Height()};

    // Only the object's reach (and its shadow's) is prepared, drawn and merged; a band
    // prepares what its rows need, the shadow's margin included.
    const int reach = ExtraReach(o, m);
    TRect area = Intersect(Inflate(ObjectExtent(o, m), reach + shadowReach + 2), bounds);
    // Shadows and blurs read a little beyond what is shown.
    area = Intersect(area, Inflate(Scaled(band.Clip, s), shadowReach + 2));
    if (area.IsEmpty()) return false;

    // Everything the shadow reads is prepared, so that nothing of an earlier object (or of
    // this one drawn for another band) shows through.
    const TRect prep = Intersect(Inflate(area, shadowReach + 2), bounds);
    TLRBitmap& alpha = *ws.Work->AlphaChannel();
    for (int y = prep.top; y < prep.bottom; ++y) std::memset(alpha.Scanline(y) + prep.left, 0, size_t(prep.Width()));
    // Filling with the object's main colour keeps antialiased edges free of stale colours.
    const TColor fill = o.PenStyle != psClear || o.BrushStyle == bsClear ? o.PenColor : o.BrushColor;
    const TRGB f = ColorToRGB(fill);
    for (int y = prep.top; y < prep.bottom; ++y) {
        TRGB* wp = reinterpret_cast<TRGB*>(ws.Work->Scanline(y));
        std::fill(wp + prep.left, wp + prep.right, f);
    }
    if (o.DirectFill) {
        // The destination under the object, scaled by s: only the band's own rows, which
        // are all that is merged (other bands' rows may be changing meanwhile).
        const int bpp = BytesPerPixel(dest);
        const TRect own = Intersect(area, Scaled(band.Clip, s));
        for (int y = own.top; y < own.bottom; ++y) {
            uint8_t* sp = dest.Scanline(std::min(y / s, dest.Height() - 1));
            TRGB* wp = reinterpret_cast<TRGB*>(ws.Work->Scanline(y));
            for (int x = own.left; x < own.right; ++x) wp[x] = PixelAt(sp, std::min(x / s, dest.Width() - 1), bpp);
        }
    }
    alpha.SetFull(false);

    const bool aa = antialias && Settings.ObjAntialias && !Settings.QuickDrawing;
    TRect painted1{};
    TBand workBand;   // the work bitmap is private to this band: everything in it may be written
    workBand.Index = band.Index;
    workBand.Work = band.Work;
    workBand.Clip = TRect{0, 0, dest.Width(), dest.Height()};
    workBand.WriteBack = band.WriteBack;
    const bool drawn = DrawOne(store, hobj, o, *ws.Work, WorkCanvas(ws, false, aa), m, false, !copyPath, 0, workBand, &painted1);
    band.Drawn += workBand.Drawn;
    const int penW = EffectivePenWidth(o, m, Settings.ZoomObjectsWidth);
    const bool pictureObject = o.Kind == lrokBitmap && store.ObjBitmap(hobj) != nullptr;
    if (drawn && !pictureObject) {
        TBand alphaBand;
        alphaBand.Index = band.Index;
        alphaBand.Clip = workBand.Clip;
        alphaBand.WriteBack = false;
        DrawOne(store, hobj, o, alpha, WorkCanvas(ws, true, aa), m, true, true, uint8_t(std::clamp(o.Transparency, 0, 255)),
                alphaBand);
        if (!copyPath)
            for (int y = area.top; y < area.bottom; ++y) {
                uint8_t* ap = alpha.Scanline(y);
                for (int x = area.left; x < area.right; ++x)
                    if (ap[x] <= 7) ap[x] = 0;
            }
    }
    if (!drawn) return false;
    if (band.WriteBack) {
        o.PaintedRect = painted1;
        o.PaintedPenWidth = penW;
    }

    TRect r = Intersect(Intersect(Inflate(painted1, penW), bounds), area);
    if (copyPath) r = Inflate(r, -2);
    if (r.IsEmpty()) return drawn;
    if (o.SoftShadow.Enabled) {
        const int mm = ApplySoftShadow(*ws.Work, r.left, r.top, r.right - 1, r.bottom - 1, sh.Radius * s, sh.OffX * s,
                                       sh.OffY * s, o.SoftShadow.ShadowColor, o.SoftShadow.Intensity);
        r = Intersect(Inflate(r, mm), area);
    }
    Merge(ws, dest, r, o.BlendOperation, s, band.Clip);
    return drawn;
}

namespace {
// Object records fetched ahead of the passes over them (each is several cache lines).
constexpr size_t kRecordsAhead = 8;
void PrefetchRecord(const TLRVObject* o)
{
    const char* p = reinterpret_cast<const char*>(o);
    for (size_t k = 0; k < sizeof(TLRVObject); k += 64) __builtin_prefetch(p + k);
}

// Cache lines fetched ahead of a merge: before drawing (at most this many) and rows ahead.
constexpr int kPrefetchLines = 2048;
// Polylines of more points than this are merged through the layer, not from recorded spans.
constexpr int kMaxOnePassPoints = 4096;
constexpr int kPrefetchAhead = 4;
int PrefetchSpan(const uint8_t* p, size_t bytes)
{
    if (bytes == 0) return 0;
    const uint8_t* end = p + bytes;
    int lines = 0;
    for (; p < end; p += 64, ++lines) __builtin_prefetch(p, 1);
    __builtin_prefetch(end - 1, 1);
    return lines + 1;
}

// The alpha pass would have drawn the layer's coverage A in the gray of the opacity t:
// alpha a = A t / 255 rounded, its faintest values dropped.
uint8_t LayerAlpha(int A, int t)
{
    const int a = (A * t + 127) / 255;
    return uint8_t(a <= 7 ? 0 : a);
}
// With the layer's premultiplied colour p (= colour x A / 255, never above A) the merge
// d + (colour - d) a / 255 is d + (p t - d a) / 255.
uint8_t LayerOver(int p, int A, int d, int a, int t)
{
    return uint8_t((d * (255 - a) + std::min(p, A) * t + 127) / 255);
}

// One row of the layer (premultiplied BGRA) merged into a 32-bit destination row by
// opacity t: four pixels at a time, runs the object does not cover skipped unread. The
// sums stay below 65280, where (y + 1 + (y >> 8)) >> 8 is y / 255 exactly.
void MergeLayerRow(const uint8_t* l, uint8_t* d, int n, int t)
{
    int x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i tt = _mm_set1_epi16(int16_t(t));
    const __m128i c127 = _mm_set1_epi16(127), c255 = _mm_set1_epi16(255);
    const __m128i seven = _mm_set1_epi16(7);
    // Two pixels widened to 16 bits per channel.
    auto half = [&](__m128i lp, __m128i dp) {
        // The alpha of each pixel spread over its four lanes.
        const __m128i A = _mm_shufflehi_epi16(_mm_shufflelo_epi16(lp, 0xFF), 0xFF);
        __m128i a = Div255x8(_mm_add_epi16(_mm_mullo_epi16(A, tt), c127));
        const __m128i keep = _mm_cmpgt_epi16(a, seven);
        a = _mm_and_si128(a, keep);
        const __m128i tk = _mm_and_si128(tt, keep);
        const __m128i p = _mm_min_epi16(lp, A);
        const __m128i y = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(dp, _mm_sub_epi16(c255, a)), _mm_mullo_epi16(p, tk)), c127);
        return Div255x8(y);
    };
    for (; x + 4 <= n; x += 4) {
        // Sixteen uncovered pixels (a cache line of the layer) at a time where it can.
        while (x + 16 <= n) {
            const __m128i* q = reinterpret_cast<const __m128i*>(l + size_t(x) * 4);
            const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(q), _mm_loadu_si128(q + 1)),
                                             _mm_or_si128(_mm_loadu_si128(q + 2), _mm_loadu_si128(q + 3)));
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(any, zero)) != 0xFFFF) break;
            x += 16;
        }
        if (x + 4 > n) break;
        const __m128i lv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(l + size_t(x) * 4));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(lv, zero)) == 0xFFFF) continue;
        __m128i* dq = reinterpret_cast<__m128i*>(d + size_t(x) * 4);
        const __m128i dv = _mm_loadu_si128(dq);
        const __m128i lo = half(_mm_unpacklo_epi8(lv, zero), _mm_unpacklo_epi8(dv, zero));
        const __m128i hi = half(_mm_unpackhi_epi8(lv, zero), _mm_unpackhi_epi8(dv, zero));
        // The fourth byte of the destination is kept.
        const __m128i mask = _mm_set1_epi32(0x00FFFFFF);
        const __m128i out = _mm_packus_epi16(lo, hi);
        _mm_storeu_si128(dq, _mm_or_si128(_mm_and_si128(out, mask), _mm_andnot_si128(mask, dv)));
    }
#endif
    for (; x < n; ++x) {
        const uint8_t* lp = l + size_t(x) * 4;
        const int A = lp[3];
        if (A == 0) continue;
        const int a = LayerAlpha(A, t);
        if (a == 0) continue;
        uint8_t* dp = d + size_t(x) * 4;
        for (int c = 0; c < 3; ++c) dp[c] = LayerOver(lp[c], A, dp[c], a, t);
    }
}
}  // namespace

namespace {
// A run of one opaque colour over 32-bit pixels by opacity t, as the layer's merge does for
// the pixels an object covers (LayerAlpha(255, t) = t): (d (255 - t) + c t + 127) / 255, the
// fourth byte kept; four pixels at a time, the rest one by one.
void BlendRun(uint8_t* d, int n, uint32_t pixel, int t)
{
    const int it = 255 - t;
    const int c0 = int(pixel & 255) * t + 127, c1 = int(pixel >> 8 & 255) * t + 127, c2 = int(pixel >> 16 & 255) * t + 127;
    int x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), itv = _mm_set1_epi16(int16_t(it));
    const __m128i add = _mm_setr_epi16(int16_t(c0), int16_t(c1), int16_t(c2), 0, int16_t(c0), int16_t(c1), int16_t(c2), 0);
    const __m128i mask = _mm_set1_epi32(0x00FFFFFF);
    for (; x + 4 <= n; x += 4) {
        __m128i* q = reinterpret_cast<__m128i*>(d + size_t(x) * 4);
        const __m128i v = _mm_loadu_si128(q);
        const __m128i lo = Div255x8(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(v, zero), itv), add));
        const __m128i hi = Div255x8(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(v, zero), itv), add));
        const __m128i out = _mm_packus_epi16(lo, hi);
        _mm_storeu_si128(q, _mm_or_si128(_mm_and_si128(out, mask), _mm_andnot_si128(mask, v)));
    }
#endif
    for (; x < n; ++x) {
        uint8_t* p = d + size_t(x) * 4;
        p[0] = uint8_t(Div255(p[0] * it + c0));
        p[1] = uint8_t(Div255(p[1] * it + c1));
        p[2] = uint8_t(Div255(p[2] * it + c2));
    }
}
}  // namespace

// Recorded spans merged into a 32-bit destination by opacity t, each pixel once with the
// colour drawn last over it: the layer's result without the layer.
void TLRVectRenderer::MergeSpans(TWorkSpace& ws, TLRBitmap& dest, int t)
{
    const std::vector<TLRPlatformCanvas::TRecordedSpan>& in = ws.Spans;
    if (LayerAlpha(255, t) == 0 || in.empty()) return;
    // By row, keeping the drawing order within each row (a counting sort; shapes give their
    // rows in order already).
    int y0 = in[0].Y, y1 = in[0].Y;
    bool inOrder = true;
    for (size_t k = 1; k < in.size(); ++k) {
        inOrder = inOrder && in[k].Y >= in[k - 1].Y;
        y0 = std::min(y0, in[k].Y);
        y1 = std::max(y1, in[k].Y);
    }
    std::vector<int>& first = ws.SpanRowStart;
    first.assign(size_t(y1 - y0 + 2), 0);
    for (const auto& sp : in) ++first[size_t(sp.Y - y0 + 1)];
    for (size_t r = 1; r < first.size(); ++r) first[r] += first[r - 1];
    std::vector<TLRPlatformCanvas::TRecordedSpan>& spans = ws.SortedSpans;
    if (inOrder) {
        spans.assign(in.begin(), in.end());
    } else {
        spans.resize(in.size());
        std::vector<int>& at = ws.SpanRowNext;
        at.assign(first.begin(), first.end() - 1);
        for (const auto& sp : in) spans[size_t(at[size_t(sp.Y - y0)]++)] = sp;
    }
    for (int y = y0; y <= y1; ++y) {
        const size_t i = size_t(first[size_t(y - y0)]), j = size_t(first[size_t(y - y0 + 1)]);
        if (i == j) continue;
        bool oneColour = true;
        for (size_t k = i; k < j; ++k) oneColour = oneColour && spans[k].Pixel == spans[i].Pixel;
        uint8_t* row = dest.Scanline(y);
        if (oneColour) {
            // One colour: the union of the runs, left to right.
            std::sort(spans.begin() + std::ptrdiff_t(i), spans.begin() + std::ptrdiff_t(j),
                      [](const auto& a, const auto& b) { return a.X0 < b.X0; });
            int next = INT32_MIN;  // first pixel not merged yet
            for (size_t k = i; k < j; ++k) {
                const int from = std::max(spans[k].X0, next);
                if (from <= spans[k].X1) BlendRun(row + size_t(from) * 4, spans[k].X1 - from + 1, spans[i].Pixel, t);
                next = std::max(next, spans[k].X1 + 1);
            }
            continue;
        }
        // Runs of several colours that do not overlap (a fill and its frame, an ellipse's
        // ring and inside) are merged as they are.
        std::vector<std::pair<int, int>>& order = ws.SpanOrder;
        order.clear();
        for (size_t k = i; k < j; ++k) order.emplace_back(spans[k].X0, spans[k].X1);
        std::sort(order.begin(), order.end());
        bool apart = true;
        for (size_t k = 1; k < order.size() && apart; ++k) apart = order[k].first > order[k - 1].second;
        if (apart) {
            for (size_t k = i; k < j; ++k) BlendRun(row + size_t(spans[k].X0) * 4, spans[k].X1 - spans[k].X0 + 1, spans[k].Pixel, t);
            continue;
        }
        // Later runs over earlier ones: from the last run back, each run merges what the runs
        // after it left uncovered (the covered part kept as sorted, joined intervals).
        std::vector<std::pair<int, int>>& covered = ws.SpanOrder;
        covered.clear();
        for (size_t k = j; k-- > i;) {
            const int a = spans[k].X0, b = spans[k].X1;
            int from = a;
            for (const auto& [c0, c1] : covered) {
                if (c1 < from) continue;
                if (c0 > b) break;
                if (c0 > from) BlendRun(row + size_t(from) * 4, c0 - from, spans[k].Pixel, t);
                from = std::max(from, c1 + 1);
                if (from > b) break;
            }
            if (from <= b) BlendRun(row + size_t(from) * 4, b - from + 1, spans[k].Pixel, t);
            // Joined into the covered intervals.
            auto at = std::lower_bound(covered.begin(), covered.end(), std::pair{a, b});
            at = covered.insert(at, {a, b});
            if (at != covered.begin() && std::prev(at)->second >= a - 1) at = std::prev(at);
            auto next = std::next(at);
            while (next != covered.end() && next->first <= at->second + 1) {
                at->second = std::max(at->second, next->second);
                next = covered.erase(next);
            }
            at->first = std::min(at->first, a);
        }
    }
}

namespace {
void SetCanvasClip(TLRCanvas& c, const TRect& r)
{
    c.Handle().SetClipRect(r);
    // The engine puts pixel centres on integer coordinates (half a pixel on): its clip is
    // given so that it lands on the band's pixel edges.
    if (c.Engine()) c.Engine()->SetClipRect(r.left - 0.5, r.top - 0.5, r.Width(), r.Height());
}
}  // namespace

// A translucent line, box, ellipse or polyline that the band's canvas draws wholly as spans
// (no painter drawing in it) is merged in one pass from its recorded spans; false when it
// is not such an object, or when anything of it needed the painter: the layer draws it then.
template <class EnsureCanvas>
bool TLRVectRenderer::DrawOnePass(TLRVectStore& store, int hobj, TLRVObject& o, TLRBitmap& dest, const TLRVectMapping& map,
                                  bool aa, TBand& band, EnsureCanvas&& ensureCanvas, bool& drawn)
{
    const bool shape = o.Kind == lrokLine || o.Kind == lrokBox || o.Kind == lrokEllipse || o.Kind == lrokPolyline;
    if (aa || !shape || o.BlendOperation != lrboNormal || o.Transparency >= 255 || map.Supersample > 1 ||
        BytesPerPixel(dest) != 4 || OnBeforeDrawObject || OnAfterDrawObject)
        return false;
    // Thin lines and polylines are the painter's: not worth a try. A polyline of very many
    // points would record very many spans: the layer takes it.
    if (o.Kind != lrokBox && o.Kind != lrokEllipse && EffectivePenWidth(o, map, Settings.ZoomObjectsWidth) <= 1) return false;
    if (o.Kind == lrokPolyline && o.PolylineCount() > kMaxOnePassPoints) return false;
    TLRCanvas* canvas = ensureCanvas();
    if (!canvas) return false;
    TWorkSpace& ws = *band.Work;
    TLRPlatformCanvas& pc = canvas->Handle();
    const int before = band.Drawn;
    TRect painted{};
    pc.BeginRecording(ws.Spans);
    const bool ok = DrawOne(store, hobj, o, dest, *canvas, map, false, true, 0, band, &painted);
    if (!pc.EndRecording()) {
        band.Drawn = before;
        return false;
    }
    drawn = ok;
    if (!ok) return true;
    if (band.WriteBack) {
        o.PaintedRect = painted;
        o.PaintedPenWidth = EffectivePenWidth(o, map, Settings.ZoomObjectsWidth);
    }
    MergeSpans(ws, dest, std::clamp(o.Transparency, 0, 255));
    return true;
}

// A translucent or blended object in one pass: drawn opaque into the premultiplied layer
// over the band's rows, then merged by its coverage times its opacity.
bool TLRVectRenderer::DrawLayered(TLRVectStore& store, int hobj, TLRVObject& o, TLRBitmap& dest,
                                  const TLRVectMapping& map, bool aa, TBand& band)
{
    TWorkSpace& ws = *band.Work;
    if (!EnsureLayer(ws, dest.Width(), dest.Height())) return false;
    band.UsedWork = ws.Layer.get();
    const TRect area = Intersect(Inflate(ObjectExtent(o, map), ExtraReach(o, map) + 2), TRect{0, 0, dest.Width(), dest.Height()});
    if (!Intersects(area, band.Clip)) return false;
    // The object is moved to the top left corner of the layer, so that it lands on the same
    // few rows whatever its place (they stay in the cache). One painter serves all objects.
    // Drawing hooks get the layer bitmap itself, in its own layout, the object in its place.
    const bool packed = !OnBeforeDrawObject && !OnAfterDrawObject;
    const int dx = packed ? area.left : 0, dy = packed ? area.top : 0;
    // The layer's rows are one block (it is wrapped by its canvas): addressed from its first.
    uint8_t* const layerBase = ws.Layer->Scanline(0);
    const int64_t layerStride = ws.Layer->RowLen();
    auto layerRow = [&](int y) { return layerBase + int64_t(y - dy) * layerStride - int64_t(dx) * 4; };
    if (!ws.LayerCanvas || ws.LayerAA != aa) {
        ws.LayerCanvas.reset();
        ws.LayerPlat = std::make_unique<TLRPlatformCanvas>(ws.Layer->Scanline(0), ws.Layer->Width(), ws.Layer->Height(),
                                                           ws.Layer->RowLen(), TLRImageLayout::BGRA32Premultiplied);
        ws.LayerCanvas = std::make_unique<TLRCanvas>(*ws.LayerPlat, ws.Layer.get(), aa);
        ws.LayerAA = aa;
    }
    ws.LayerPlat->SetViewportOrigin(-dx, -dy);
    TLRCanvas* canvas = ws.LayerCanvas.get();
    // Only the band's rows are drawn, cleared and merged (as on the band's own canvas: every
    // pass clips an object at the same rows).
    const TRect rows = map.Supersample > 1 ? area : Intersect(area, band.Clip);
    if (map.Supersample <= 1) {
        SetCanvasClip(*canvas, rows);
    } else {
        ws.LayerPlat->ResetClip();
        if (canvas->Engine()) canvas->Engine()->ResetClip();
    }
    for (int y = rows.top; y < rows.bottom; ++y) std::memset(layerRow(y) + size_t(rows.left) * 4, 0, size_t(rows.Width()) * 4);
    // The merge reads the destination under the object: fetched into the cache while the
    // object is being drawn (its rows lie a whole row apart, far apart in memory). Lines and
    // open polylines cover little of their box: only what they cover is read.
    const bool thin = o.Kind == lrokLine || (o.Kind == lrokPolyline && !o.PolylineClosed);
    const TRect under = thin ? TRect{} : Intersect(area, band.Clip);
    for (int y = under.top, lines = 0; y < under.bottom && lines < kPrefetchLines; ++y)
        lines += PrefetchSpan(dest.Scanline(y) + size_t(under.left) * size_t(BytesPerPixel(dest)),
                              size_t(under.Width()) * size_t(BytesPerPixel(dest)));
    TRect painted{};
    const bool drawn = DrawOne(store, hobj, o, *ws.Layer, *canvas, map, false, true, 0, band, &painted);
    if (!drawn) return false;
    const int penW = EffectivePenWidth(o, map, Settings.ZoomObjectsWidth);
    if (band.WriteBack) {
        o.PaintedRect = painted;
        o.PaintedPenWidth = penW;
    }
    const TRect r = Intersect(Intersect(Inflate(painted, penW + 1), area), band.Clip);
    const int t = std::clamp(o.Transparency, 0, 255);
    const int op = o.BlendOperation;
    const int bpp = BytesPerPixel(dest);
    // The merge stands in for the alpha pass (LayerAlpha, LayerOver).
    if (op == lrboNormal && bpp == 4) {
        for (int y = r.top; y < r.bottom; ++y) {
            // (rows beyond what was fetched above are fetched a few rows ahead)
            if (y + kPrefetchAhead < r.bottom)
                PrefetchSpan(dest.Scanline(y + kPrefetchAhead) + size_t(r.left) * 4, size_t(r.Width()) * 4);
            MergeLayerRow(layerRow(y) + size_t(r.left) * 4, dest.Scanline(y) + size_t(r.left) * 4, r.Width(), t);
        }
        return true;
    }
    std::array<uint8_t, 256> alphaOf{};
    for (int A = 0; A < 256; ++A) alphaOf[size_t(A)] = LayerAlpha(A, t);
    for (int y = r.top; y < r.bottom; ++y) {
        const uint8_t* lp = layerRow(y);
        uint8_t* dp = dest.Scanline(y);
        for (int x = r.left; x < r.right; ++x) {
            const uint8_t* l = lp + size_t(x) * 4;
            const int A = l[3];
            if (A == 0) continue;
            const int a = alphaOf[size_t(A)];
            if (a == 0) continue;
            TRGB& d = PixelAt(dp, x, bpp);
            if (op == lrboNormal) {
                d = TRGB{LayerOver(l[0], A, d.b, a, t), LayerOver(l[1], A, d.g, a, t), LayerOver(l[2], A, d.r, a, t)};
                continue;
            }
            auto un = [A](int v) { return std::min(255, (v * 255 + A / 2) / A); };
            TRGB c{uint8_t(un(l[0])), uint8_t(un(l[1])), uint8_t(un(l[2]))};
            c = TRGB{BlendOperationChannel(op, d.b, c.b), BlendOperationChannel(op, d.g, c.g), BlendOperationChannel(op, d.r, c.r)};
            auto mix = [a](int sc, int dc) { return uint8_t(dc + ((sc - dc) * a + (sc >= dc ? 127 : -127)) / 255); };
            d = TRGB{mix(c.b, d.b), mix(c.g, d.g), mix(c.r, d.r)};
        }
    }
    return true;
}

// ---------------------------------------------------------------- renderer

TRect TLRVectRenderer::ReachOf(const TLRVObject& o, const TLRVectMapping& map, const TRect& extent) const
{
    int extra = ExtraReach(o, map) + 2;
    if (o.SoftShadow.Enabled) extra += ShadowParams(o, 1).Reach;
    return Inflate(extent, std::min(extra, 1 << 24));
}

TRect TLRVectRenderer::ObjectReach(TLRVectStore& store, int hobj, const TLRVectMapping& map) const
{
    const TLRVObject* o = store.IsValidObject(hobj) ? std::as_const(store).GetObj(hobj) : nullptr;
    if (!o || Settings.ObjectsHidden || !(o->Style & lrvsVisible)) return TRect{};
    return Inflate(ReachOf(*o, map, ObjectExtent(*o, map)), GripReach());
}

int TLRVectRenderer::GripReach() const
{
    // Grips sit on the corners and edges of the object's rectangle.
    const int grips = Settings.GripImage && !Settings.GripImage->IsEmpty()
                          ? std::max(Settings.GripImage->Width(), Settings.GripImage->Height())
                          : Settings.GripSize;
    return std::clamp(grips, 0, 1 << 16) + 2;
}

int TLRVectRenderer::ChooseThreads(const TLRBitmap& dest, const TRect& region, bool sequential) const
{
    if (sequential || Settings.Threads == 1 || !ColourTarget(dest) || dest.AlphaChannelIfAny()) return 1;
    if (int64_t(region.Width()) * region.Height() < kMinThreadedPixels) return 1;
    int n = Settings.Threads > 0 ? Settings.Threads : std::min(HardwareThreads(), kAutoThreads);
    n = std::clamp(n, 1, kMaxThreads);
    return n;
}

bool TLRVectRenderer::DrawObjects(TLRVectStore& store, TLRBitmap& destination, const TLRVectMapping& map, int layerIndex,
                                  int hobj, bool antialias)
{
    drawnCount_ = 0;
    if (Settings.ObjectsHidden || destination.IsEmpty()) return false;
    if (destination.PixelFormat() == lr24RGB && !destination.AlphaChannelIfAny() && Wrappable(destination) &&
        !surface_.Active()) {
        // Drawn on QPainter's native format: only the rectangle that objects reach is
        // converted to 32 bits and back.
        return DrawNative(store, destination, map, layerIndex, hobj, antialias, true);
    }
    if (!ColourTarget(destination)) {
        // Other formats are drawn through a 24-bit copy.
        TLRBitmap copy(destination);
        copy.SetMemoryThreshold(std::numeric_limits<int64_t>::max());
        if (!copy.ConvertTo(lr24RGB)) return false;
        const bool r = DrawObjects(store, copy, map, layerIndex, hobj, antialias);
        const TLRPixelFormat f = destination.PixelFormat();
        if (copy.ConvertTo(f)) destination.AssignImage(copy);
        return r;
    }
    if (!Wrappable(destination)) {
        TLRBitmap copy;
        copy.SetMemoryThreshold(std::numeric_limits<int64_t>::max());
        copy.SetLocation(lrMemory);
        copy.AssignImage(destination);
        if (!WrapBitmapCanvas(copy)) return false;
        const bool r = DrawObjects(store, copy, map, layerIndex, hobj, antialias);
        destination.AssignImage(copy);
        return r;
    }
    return DrawNative(store, destination, map, layerIndex, hobj, antialias, false);
}

bool TLRVectRenderer::DrawNative(TLRVectStore& store, TLRBitmap& destination, const TLRVectMapping& map, int layerIndex,
                                 int hobj, bool antialias, bool through32)
{
    const bool copyPath = Settings.CopyRendering && store.ObjectsCount() > 0 && !GlobalSettings().VectorEngineAvailable;
    const bool aa = antialias && Settings.ObjAntialias && !Settings.QuickDrawing;
    const TRect visible = Intersect(map.Visible, TRect{0, 0, destination.Width(), destination.Height()});
    TRect region = map.Clip.IsEmpty() ? visible : Intersect(visible, map.Clip);
    TLRVectMapping m = map;
    m.Visible = visible;
    const int s = m.Supersample;
    const TRect visS = Scaled(visible, s);
    const TRect regionS = Scaled(region, s);
    const bool all = hobj == lrhAll;
    // Reaches of a screen pass tell the view where an object was when it changes.
    const bool record = all && map.AxisX && map.AxisY && s == 1;
    const int gripReach = GripReach();
    if (record) reaches_.assign(size_t(std::max(store.TableCount(), 0)), TRect{});

    // Culling on the calling thread: the cheap tests first, so that objects far outside
    // cost a few comparisons; the reach (labels, texts, shadows) only for the others.
    candidates_.clear();
    const double penZoom = std::min(m.Zx(), m.Zy());
    bool sequential = OnBeforeDrawObject || OnAfterDrawObject || Settings.PresentMeasure;
    int lastHandle = -1;
    auto consider = [&](int h) {
        lastHandle = h;
        TLRVObject* o = store.IsValidObject(h) || h == lrhTemplate ? store.GetObjForDrawing(h) : nullptr;
        if (!o) return;
        if (Settings.MultiLayer && o->Layer != layerIndex) return;
        if (!(o->Style & lrvsVisible) || h == Settings.EditedObject) return;
        const int x1 = m.X(o->Left), x2 = m.X(o->Right), y1 = m.Y(o->Top), y2 = m.Y(o->Bottom);
        if (o->Kind != lrokAngle &&
            (std::max(x1, x2) < visS.left - kCullMargin || std::min(x1, x2) >= visS.right + kCullMargin ||
             std::max(y1, y2) < visS.top - kCullMargin || std::min(y1, y2) >= visS.bottom + kCullMargin))
            return;
        const TRect ext = ObjectExtent(*o, m, x1, y1, x2, y2, EffectivePenWidthAt(o->PenWidth, penZoom, Settings.ZoomObjectsWidth));
        if (!Intersects(ext, visS)) return;
        // A direct fill draws with a one-pixel pen (set here, before any band reads it).
        if (o->DirectFill) o->PenWidth = 1;
        const TRect reach = ReachOf(*o, m, ext);
        if (record && h >= 0 && size_t(h) < reaches_.size()) reaches_[size_t(h)] = Inflate(reach, gripReach);
        if (!Intersects(reach, regionS)) return;
        if (o->Kind == lrokExtended) sequential = true;
        candidates_.push_back(TCandidate{h, o, reach, 0});
    };
    if (all) {
        // A handler may change the drawing order: walk a copy. Records lie apart on the
        // heap, far beyond the caches in large drawings: they are fetched a few ahead.
        const std::vector<int> order = store.DrawingOrder();
        for (size_t i = 0; i < order.size(); ++i) {
            if (i + kRecordsAhead < order.size() && store.IsValidObject(order[i + kRecordsAhead]))
                PrefetchRecord(std::as_const(store).GetObj(order[i + kRecordsAhead]));
            consider(order[i]);
        }
    } else {
        consider(hobj);
    }
    if (region.IsEmpty() || candidates_.empty()) { lastThreads_ = 1; return false; }
    // Only what the objects reach is redrawn (and converted).
    TRect reached{};
    for (const TCandidate& c : candidates_) reached = UniteRect(reached, c.Reach);
    region = Intersect(region, TRect{reached.left / s, reached.top / s, (reached.right + s - 1) / s, (reached.bottom + s - 1) / s});
    if (region.IsEmpty()) { lastThreads_ = 1; return false; }

    // Fixed bands of the visible area, whatever the thread count and the redrawn part:
    // QPainter rasterises an object crossing a clip edge a little differently from one
    // drawn whole, so every pass clips every object at the same rows, and one thread, many
    // threads and a partial redraw give the same pixels.
    std::vector<TBand> bands;
    // Equal bands of about BandRows rows over the destination's height: the grid depends on
    // that height alone (and no band is left a sliver, which would add a seam for little work).
    const int wantedRows = std::clamp(Settings.BandRows, 16, 1 << 20);
    const int bandCount = std::max(1, (destination.Height() + wantedRows / 2) / wantedRows);
    const int bandRows = std::max(16, (destination.Height() + bandCount - 1) / bandCount);
    for (int top = visible.top - Mod(visible.top, bandRows); top < visible.bottom; top += bandRows) {
        const TRect clip{visible.left, std::max(top, visible.top), visible.right, std::min(top + bandRows, visible.bottom)};
        if (clip.bottom <= region.top || clip.top >= region.bottom) continue;
        TBand b;
        b.Index = int(bands.size());
        b.Clip = clip;
        b.Region = Intersect(clip, region);
        b.Visible = visible;
        bands.push_back(std::move(b));
    }
    if (bands.empty()) { lastThreads_ = 1; return false; }
    const int n = std::min(ChooseThreads(destination, region, sequential || candidates_.size() < kMinThreadedObjects), int(bands.size()));
    lastThreads_ = n;
    // The first band that meets an object inside the redrawn part counts it and writes its
    // run-time fields.
    for (TCandidate& c : candidates_) {
        const int top = std::clamp(c.Reach.top / s, region.top, region.bottom - 1);
        int k = 0;
        while (k + 1 < int(bands.size()) && top >= bands[size_t(k)].Region.bottom) ++k;
        c.Owner = k;
    }
    // A 24-bit destination is drawn on the 32-bit surface; each band converts its rows.
    TLRBitmap* target = &destination;
    bool ownSurface = false;
    if (through32) {
        if (!surface_.Begin(destination, region, false)) return false;
        target = &surface_.Bitmap();
        ownSurface = true;
        for (TBand& b : bands) b.From24 = &destination;
    }
    // Thread i starts with band i (the same rows every pass, so its caches of texts and
    // glyphs fit them), then takes the bands left over in turn.
    std::atomic<int> next{n};
    auto worker = [&](int thread) {
        TWorkSpace& ws = Work(thread);
        for (int k = thread; k < int(bands.size()); k = next++) {
            TBand& b = bands[size_t(k)];
            b.Work = &ws;
            try {
                DrawBand(store, *target, m, b, aa, copyPath);
            } catch (...) {
                b.Error = std::current_exception();
            }
        }
    };
    for (int i = 0; i < n; ++i) Work(i);   // made before the threads share the list
    if (n == 1) {
        worker(0);
    } else {
        if (!pool_) pool_ = std::make_unique<TLRWorkerPool>();
        pool_->Run(n, worker);
    }
    if (ownSurface) surface_.End();
    bool last = false;
    for (TBand& b : bands) {
        drawnCount_ += b.Drawn;
        last = last || b.Last;
        if (b.UsedWork) lastWork_ = b.UsedWork;
    }
    for (TBand& b : bands)
        if (b.Error) std::rethrow_exception(b.Error);
    return last && !candidates_.empty() && candidates_.back().Handle == lastHandle;
}


bool TLRVectRenderer::DrawBand(TLRVectStore& store, TLRBitmap& destination, const TLRVectMapping& map, TBand& band,
                               bool aa, bool copyPath)
{
    TLRVectMapping m = map;
    // Pictures, direct fills and merges write only the band's rows.
    const TRect clip = map.Approximate ? band.Region : band.Clip;
    m.Visible = clip;
    const int s = m.Supersample;
    const TRect regionS = Scaled(band.Region, s);
    if (band.From24) {
        const TRect& r = band.Region;
        for (int y = r.top; y < r.bottom; ++y)
            TLRNativeSurface::ToNative(band.From24->Scanline(y) + size_t(r.left) * 3,
                                       destination.Scanline(y) + size_t(r.left) * 4, r.Width());
    }
    TLRCanvas* canvas = nullptr;
    auto ensureCanvas = [&]() -> TLRCanvas* {
        if (canvas) return canvas;
        band.Plat = WrapBitmapCanvas(destination);
        if (!band.Plat) return nullptr;
        band.Canvas = std::make_unique<TLRCanvas>(*band.Plat, &destination, aa);
        canvas = band.Canvas.get();
        SetCanvasClip(*canvas, clip);
        // What the canvas writes itself as spans is kept to the part being redrawn.
        if (s == 1) band.Plat->SetSpanLimit(band.Region);
        return canvas;
    };
    bool last = false;
    for (size_t i = 0; i < candidates_.size(); ++i) {
        const TCandidate& c = candidates_[i];
        if (i + kRecordsAhead < candidates_.size() && Intersects(candidates_[i + kRecordsAhead].Reach, regionS))
            PrefetchRecord(candidates_[i + kRecordsAhead].Obj);
        if (!Intersects(c.Reach, regionS)) continue;
        TLRVObject& o = *c.Obj;
        const int before = band.Drawn;
        const bool owner = c.Owner == band.Index;
        band.WriteBack = owner;
        bool drawn = false;
        if (copyPath || (!Settings.QuickDrawing && NeedsOffscreen(o, destination))) {
            if (copyPath || NeedsTwoPasses(o, destination)) drawn = DrawOffscreen(store, c.Handle, o, destination, m, aa, copyPath, band);
            else if (!DrawOnePass(store, c.Handle, o, destination, m, aa, band, ensureCanvas, drawn))
                drawn = DrawLayered(store, c.Handle, o, destination, m, aa, band);
        } else if (TLRCanvas* cv = ensureCanvas()) {
            drawn = DrawOne(store, c.Handle, o, destination, *cv, m, false, false, 0, band);
        }
        // Every band that meets the object draws it; only its owner counts it.
        if (!owner) band.Drawn = before;
        if (i + 1 == candidates_.size() && owner) last = drawn;
    }
    band.Canvas.reset();
    band.Plat.reset();
    if (band.From24) {
        const TRect& r = band.Region;
        for (int y = r.top; y < r.bottom; ++y)
            TLRNativeSurface::FromNative(destination.Scanline(y) + size_t(r.left) * 4,
                                         band.From24->Scanline(y) + size_t(r.left) * 3, r.Width());
    }
    band.Last = last;
    return last;
}

bool TLRVectRenderer::DrawOne(TLRVectStore& store, int hobj, TLRVObject& o, TLRBitmap& target, TLRCanvas& canvas,
                              const TLRVectMapping& map, bool alphaPass, bool forceOpaque, uint8_t gray, TBand& band,
                              TRect* painted)
{
    TDrawState st;
    st.Map = &map;
    st.Store = &store;
    st.Handle = hobj;
    st.Alpha = alphaPass;
    st.Gray = gray;
    st.WriteBack = band.WriteBack && !alphaPass;
    st.Work = alphaPass ? nullptr : band.Work;
    st.X1 = map.X(o.Left);
    st.Y1 = map.Y(o.Top);
    st.X2 = map.X(o.Right);
    st.Y2 = map.Y(o.Bottom);
    st.Zx = map.Zx();
    st.Zy = map.Zy();
    st.PenWidth = EffectivePenWidth(o, map, Settings.ZoomObjectsWidth);

    TLRPen& pen = canvas.Pen();
    pen.SetColor(st.Col(o.PenColor));
    pen.SetStyle(TLRPenStyle(o.PenStyle));
    pen.SetWidth(float(st.PenWidth));
    pen.SetMode(pmCopy);
    pen.SetStartCap(TLRLineCap::Flat);
    pen.SetEndCap(TLRLineCap::Flat);
    pen.SetLineJoin(TLRLineJoin::Miter);
    const int t = forceOpaque || alphaPass ? 255 : std::clamp(o.Transparency, 0, 255);
    pen.SetTransparency(t);
    TLRBrush& brush = canvas.Brush();
    brush.SetColor(st.Col(o.BrushColor));
    brush.SetStyle(TLRBrushStyle(o.BrushStyle));
    brush.SetTransparency(t);

    const TRect destRect{std::min(st.X1, st.X2), std::min(st.Y1, st.Y2), std::max(st.X1, st.X2) + 1,
                         std::max(st.Y1, st.Y2) + 1};
    if (!alphaPass) ++band.Drawn;
    bool handled = false;
    if (OnBeforeDrawObject) OnBeforeDrawObject(hobj, target, canvas, destRect, alphaPass, handled);
    if (!handled) DrawKind(store, o, target, canvas, st);
    GrowRect(st.Painted, destRect);
    if (OnAfterDrawObject) OnAfterDrawObject(hobj, target, canvas, destRect, alphaPass, handled);
    if (painted) *painted = st.Painted;
    if (st.WriteBack && !painted) {
        o.PaintedRect = st.Painted;
        o.PaintedPenWidth = st.PenWidth;
    }
    return true;
}

void TLRVectRenderer::DrawKind(TLRVectStore& store, TLRVObject& o, TLRBitmap& target, TLRCanvas& c, TDrawState& st)
{
    switch (o.Kind) {
    case lrokLine:
    case lrokLineLabel:
        DrawLine(o, c, st);
        if (o.Kind == lrokLineLabel) DrawLabel(o, c, st);
        break;
    case lrokBox:
        if (o.DirectFill) DrawDirectFillBox(o, target, st);
        else {
            c.Rectangle(st.X1, st.Y1, st.X2 + 1, st.Y2 + 1);
            st.TouchRect(st.X1, st.Y1, st.X2, st.Y2);
        }
        break;
    case lrokEllipse:
        c.Ellipse(st.X1, st.Y1, st.X2 + 1, st.Y2 + 1);
        st.TouchRect(st.X1, st.Y1, st.X2, st.Y2);
        break;
    case lrokArc: {
        if (std::fabs(o.ArcEnd - o.ArcStart) >= 2 * kPi - 1e-9) {
            // A full turn: the end point computed from 2 pi may round one pixel off the
            // start point and leave only a sliver.
            c.Brush().SetStyle(bsClear);
            c.Ellipse(st.X1, st.Y1, st.X2 + 1, st.Y2 + 1);
            st.TouchRect(st.X1, st.Y1, st.X2, st.Y2);
            break;
        }
        const double rx = (st.X2 - st.X1) / 2.0, ry = (st.Y2 - st.Y1) / 2.0;
        const double sx = st.X1 + Trunc(std::cos(o.ArcStart) * rx + rx), sy = st.Y1 + Trunc(std::sin(o.ArcStart) * ry + ry);
        const double ex = st.X1 + Trunc(std::cos(o.ArcEnd) * rx + rx), ey = st.Y1 + Trunc(std::sin(o.ArcEnd) * ry + ry);
        c.Arc(st.X1, st.Y1, st.X2 + 1, st.Y2 + 1, sx, sy, ex, ey);
        st.TouchRect(st.X1, st.Y1, st.X2, st.Y2);
        break;
    }
    case lrokBitmap: DrawPicture(store, o, target, st); break;
    case lrokText: DrawText(o, c, st); break;
    case lrokMemo: DrawMemoObject(store, o, target, c, st); break;
    case lrokRuler: DrawRuler(o, c, st); break;
    case lrokPolyline: DrawPolyline(o, c, st); break;
    case lrokAngle: DrawAngle(o, c, st); break;
    case lrokExtended:
        if (o.ExtendedObject) {
            o.ExtendedObject->Draw(target, TRect{st.X1, st.Y1, st.X2, st.Y2}, st.Zx, st.Zy, st.Alpha);
            st.TouchRect(st.X1, st.Y1, st.X2, st.Y2);
        }
        break;
    default: break;
    }
}

namespace {
// How far outside the visible part a line or a run of segments is cut. (A margin of twice
// the pen and a few pixels, enough for caps and mitred joins in theory, was seen to change
// antialiased pixels inside the band: the rasteriser's reach near an end is wider.)
int CutMargin(int penWidth) { return std::min(penWidth, kMaxPenWidth) + 16; }

// Cuts the segment to r (Liang-Barsky); false when nothing of it is inside.
bool ClipSegment(double& x1, double& y1, double& x2, double& y2, const TRect& r)
{
    const double dx = x2 - x1, dy = y2 - y1;
    double t0 = 0, t1 = 1;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x1 - r.left, r.right - x1, y1 - r.top, r.bottom - y1};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0) return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0) t0 = std::max(t0, t);
        else t1 = std::min(t1, t);
        if (t0 > t1) return false;
    }
    const double ox = x1, oy = y1;
    x1 = ox + t0 * dx; y1 = oy + t0 * dy;
    x2 = ox + t1 * dx; y2 = oy + t1 * dy;
    return true;
}
}  // namespace

void TLRVectRenderer::DrawLine(TLRVObject& o, TLRCanvas& c, TDrawState& st)
{
    if (st.PenWidth > 1) {
        c.Pen().SetStyle(psSolid);
        c.Pen().SetStartCap(TLRLineCap::Round);
        c.Pen().SetEndCap(TLRLineCap::Round);
        c.Pen().SetLineJoin(TLRLineJoin::Round);
    }
    // A line reaching far beyond the visible part (a band of a redraw) is cut a little
    // outside it first: QPainter would otherwise clip the widened outline as a polygon,
    // which costs more than the drawing. The cut ends lie outside by more than the pen.
    double x1 = st.X1, y1 = st.Y1, x2 = st.X2, y2 = st.Y2;
    const int s = std::max(st.Map->Supersample, 1);
    const int margin = CutMargin(st.PenWidth);
    const TRect keep = Inflate(Scaled(st.Map->Visible, s), margin);
    const bool far = std::min(x1, x2) < keep.left || std::max(x1, x2) > keep.right || std::min(y1, y2) < keep.top ||
                     std::max(y1, y2) > keep.bottom;
    if (!st.Map->Visible.IsEmpty() && far && !(o.PenStyle != psSolid && st.PenWidth <= 1)) {
        // (dashes keep their phase only when drawn from the start point)
        if (ClipSegment(x1, y1, x2, y2, keep)) c.Line(x1, y1, x2, y2);
    } else {
        c.Line(st.X1, st.Y1, st.X2, st.Y2);
    }
    st.TouchRect(st.X1, st.Y1, st.X2, st.Y2);
    if (o.BeginShape == lrvshNone && o.EndShape == lrvshNone) return;
    const int w = LimitCoord(Trunc(o.ShapeWidth * st.Zx)), h = LimitCoord(Trunc(o.ShapeHeight * st.Zy));
    c.Pen().SetStartCap(TLRLineCap::Flat);
    c.Pen().SetEndCap(TLRLineCap::Flat);
    c.Pen().SetLineJoin(TLRLineJoin::Miter);
    c.Pen().SetWidth(1);
    if (o.BeginShape) DrawArrow(c, st, o.BeginShape, st.X1, st.Y1, st.X2, st.Y2, w, h);
    if (o.EndShape) DrawArrow(c, st, o.EndShape, st.X2, st.Y2, st.X1, st.Y1, w, h);
    c.Pen().SetWidth(float(st.PenWidth));
}

void TLRVectRenderer::DrawArrow(TLRCanvas& c, TDrawState& st, int shape, double px, double py, double qx, double qy,
                                int w, int h)
{
    if (shape != lrvshArrowIn && shape != lrvshArrowOut) return;
    double a;
    if (px == qx) a = qy > py ? kPi / 2 : -kPi / 2;   // vertical line
    else a = std::atan2(qy - py, qx - px);
    const double ux = std::cos(a), uy = std::sin(a);
    const double nx = -uy, ny = ux;
    const double hw = w / 2.0;
    TDPoint base, apex;
    if (shape == lrvshArrowIn) {
        base = {px, py};
        apex = {px + ux * h, py + uy * h};
    } else {
        base = {px + ux * h, py + uy * h};
        apex = {px, py};
    }
    const TPoint pts[3] = {TPoint{Round(base.X + nx * hw), Round(base.Y + ny * hw)},
                           TPoint{Round(base.X - nx * hw), Round(base.Y - ny * hw)},
                           TPoint{Round(apex.X), Round(apex.Y)}};
    c.Polygon(std::span<const TPoint>(pts, 3));
    for (const TPoint& p : pts) st.Touch(p.x, p.y);
}

void TLRVectRenderer::DrawDirectFillBox(TLRVObject& o, TLRBitmap& target, TDrawState& st)
{
    // Limited to the visible part: bands write only their own rows.
    const TRect lim = Intersect(Scaled(st.Map->Visible, std::max(st.Map->Supersample, 1)), TRect{0, 0, target.Width(), target.Height()});
    const int x1 = std::max(std::min(st.X1, st.X2), lim.left), x2 = std::min(std::max(st.X1, st.X2) + 1, lim.right);
    const int y1 = std::max(std::min(st.Y1, st.Y2), lim.top), y2 = std::min(std::max(st.Y1, st.Y2) + 1, lim.bottom);
    if (x1 >= x2 || y1 >= y2) return;
    const TRGB b = ColorToRGB(o.BrushColor);
    const int bpp = BytesPerPixel(target);
    for (int y = y1; y < y2; ++y) {
        uint8_t* row = target.Scanline(y);
        if (ColourTarget(target)) {
            for (int x = x1; x < x2; ++x) {
                TRGB& p = PixelAt(row, x, bpp);
                if (st.Alpha) p = b;
                else p = TRGB{uint8_t(p.b & b.b), uint8_t(p.g & b.g), uint8_t(p.r & b.r)};
            }
        } else if (target.PixelFormat() == lr8g) {
            // The alpha pass writes the object's opacity.
            std::memset(row + x1, st.Alpha ? st.Gray : b.r, size_t(x2 - x1));
        }
    }
    st.TouchRect(x1, y1, x2 - 1, y2 - 1);
}

namespace {
// Stretches pic into r of target (lr24RGB or lr32RGB, with or without alpha), blending by the picture's
// alpha times opacity; only the part inside clip is computed.
void StretchPicture(const TLRBitmap& pic, TLRBitmap& target, const TRect& r, int opacity, TResampleFilter filter,
                    const TRect& clip)
{
    const TRect vis = Intersect(Intersect(r, clip), TRect{0, 0, target.Width(), target.Height()});
    if (vis.IsEmpty() || pic.IsEmpty() || r.Width() <= 0 || r.Height() <= 0) return;
    TLRBitmap scaled;
    const TLRBitmap* src = &pic;
    bool direct = pic.PixelFormat() == lr24RGB;
    TLRBitmap conv;
    if (!direct) {
        conv = pic;
        if (!conv.ConvertTo(lr24RGB)) return;
        src = &conv;
    }
    const int64_t area = int64_t(r.Width()) * r.Height();
    const bool resample = filter != rfNone && (r.Width() != pic.Width() || r.Height() != pic.Height()) && area <= (int64_t(1) << 24);
    int ox = r.left, oy = r.top;
    if (resample) {
        if (!ResampleBitmap(*src, scaled, r.Width(), r.Height(), filter)) return;
        src = &scaled;
    }
    const TLRBitmap* salpha = src->AlphaChannelIfAny();
    if (salpha && (salpha->Width() != src->Width() || salpha->Height() != src->Height())) salpha = nullptr;
    TLRBitmap* talpha = target.AlphaChannelIfAny();
    const int bpp = BytesPerPixel(target);
    const int sw = src->Width(), sh = src->Height();
    std::vector<int> colMap(size_t(vis.Width()));
    for (int x = vis.left; x < vis.right; ++x)
        colMap[size_t(x - vis.left)] = resample ? x - ox : std::clamp(int(int64_t(x - ox) * sw / r.Width()), 0, sw - 1);
    for (int y = vis.top; y < vis.bottom; ++y) {
        const int sy = resample ? y - oy : std::clamp(int(int64_t(y - oy) * sh / r.Height()), 0, sh - 1);
        const TRGB* sp = reinterpret_cast<const TRGB*>(src->Scanline(sy));
        const uint8_t* ap = salpha ? salpha->Scanline(sy) : nullptr;
        uint8_t* dp = target.Scanline(y);
        uint8_t* dap = talpha ? talpha->Scanline(y) : nullptr;
        for (int x = vis.left; x < vis.right; ++x) {
            const int sx = colMap[size_t(x - vis.left)];
            const int F = (ap ? ap[sx] : 255) * opacity / 255;
            if (dap) {
                // An alpha-aware target (the work bitmap): colour and coverage both kept.
                if (F == 0) continue;
                const int dA = dap[x];
                const int outA = F + dA * (255 - F) / 255;
                TRGB& d = PixelAt(dp, x, bpp);
                const TRGB s = sp[sx];
                auto mix = [&](int sc, int dc) { return uint8_t((sc * F + dc * dA * (255 - F) / 255) / std::max(outA, 1)); };
                d = TRGB{mix(s.b, d.b), mix(s.g, d.g), mix(s.r, d.r)};
                dap[x] = uint8_t(outA);
            } else if (F == 255) {
                PixelAt(dp, x, bpp) = sp[sx];
            } else if (F > 0) {
                TRGB& d = PixelAt(dp, x, bpp);
                const TRGB s = sp[sx];
                d = TRGB{uint8_t(d.b + F * (s.b - d.b) / 255), uint8_t(d.g + F * (s.g - d.g) / 255),
                         uint8_t(d.r + F * (s.r - d.r) / 255)};
            }
        }
    }
}
}  // namespace

void TLRVectRenderer::DrawPicture(TLRVectStore& store, TLRVObject& o, TLRBitmap& target, TDrawState& st)
{
    const TLRBitmap* pic = store.ObjBitmap(st.Handle);
    // A picture drawn at a scale other than 1 ends one pixel inside its right and bottom edges.
    const int x1 = std::min(st.X1, st.X2), x2 = std::max(st.X1, st.X2) - (st.Zx != 1 ? 1 : 0);
    const int y1 = std::min(st.Y1, st.Y2), y2 = std::max(st.Y1, st.Y2) - (st.Zy != 1 ? 1 : 0);
    if (x2 <= x1 || y2 <= y1) return;
    const TRect r{x1, y1, x2, y2};
    const TRect clip{st.Map->Visible.left * st.Map->Supersample, st.Map->Visible.top * st.Map->Supersample,
                     st.Map->Visible.right * st.Map->Supersample, st.Map->Visible.bottom * st.Map->Supersample};
    if (st.Alpha) {
        // Only a picture object without a picture gets here: it covers its frame rings and
        // nothing else, as when it is drawn straight onto the destination.
        if (target.PixelFormat() == lr8g && o.BitmapBorder && o.PenWidth > 0) {
            const TRect v = Intersect(r, TRect{0, 0, target.Width(), target.Height()});
            for (int y = v.top; y < v.bottom; ++y) {
                uint8_t* a = target.Scanline(y);
                for (int x = v.left; x < v.right; ++x)
                    if (std::min({x - x1, x2 - 1 - x, y - y1, y2 - 1 - y}) < o.PenWidth) a[x] = st.Gray;
            }
        }
        st.TouchRect(x1, y1, x2 - 1, y2 - 1);
        return;
    }
    if (!ColourTarget(target)) return;
    if (o.BitmapBorder && o.PenWidth > 0) {
        // PenWidth rings, each inside the previous one, written opaque.
        const TRGB pc = ColorToRGB(o.PenColor);
        TLRBitmap* ta = target.AlphaChannelIfAny();
        const TRect v = Intersect(Intersect(r, TRect{0, 0, target.Width(), target.Height()}), clip);
        const int bpp = BytesPerPixel(target);
        for (int y = v.top; y < v.bottom; ++y) {
            uint8_t* p = target.Scanline(y);
            uint8_t* a = ta ? ta->Scanline(y) : nullptr;
            for (int x = v.left; x < v.right; ++x) {
                const int ring = std::min({x - x1, x2 - 1 - x, y - y1, y2 - 1 - y});
                if (ring < o.PenWidth) {
                    PixelAt(p, x, bpp) = pc;
                    if (a) a[x] = 255;
                }
            }
        }
    }
    if (pic) {
        const int inset = o.BitmapBorder ? std::max(o.PenWidth, 0) : 0;
        const TRect inner{x1 + inset, y1 + inset, x2 - inset, y2 - inset};
        const TResampleFilter f = Settings.SuspendPictureFilter ? rfNone : Settings.BitmapResampleFilter;
        StretchPicture(*pic, target, inner, std::clamp(o.Transparency, 0, 255), f, clip);
    }
    st.TouchRect(x1, y1, x2 - 1, y2 - 1);
}

TSize TLRVectRenderer::TextExtent(TLRPlatformCanvas& pc, TWorkSpace* ws, const QString& text)
{
    if (!ws) return pc.TextExtent(text);
    constexpr size_t kMaxEntries = 1 << 16;
    auto it = ws->TextExtents.find(text);
    if (it != ws->TextExtents.end() && it->second.Font == pc.Font()) return it->second.Size;
    const TSize e = pc.TextExtent(text);
    if (it != ws->TextExtents.end()) {
        it->second = TWorkSpace::TExtent{pc.Font(), e};
    } else {
        if (ws->TextExtents.size() >= kMaxEntries) ws->TextExtents.clear();
        ws->TextExtents.emplace(text, TWorkSpace::TExtent{pc.Font(), e});
    }
    return e;
}

void TLRVectRenderer::DrawText(TLRVObject& o, TLRCanvas& c, TDrawState& st)
{
    if (o.Text.isEmpty()) return;
    TLRLogFont lf = ObjectFont(o);
    if (lf.Height == 0) {
        lf.Height = st.Y2 - st.Y1;
        if (lf.Height == 0) lf.Height = -1;
    } else {
        lf.Height = Trunc(lf.Height * st.Zy);
        if (lf.Height == 0) lf.Height = -1;
    }
    lf.Quality = o.FontQuality;
    TLRPlatformCanvas& pc = c.Handle();
    pc.SetFontColor(st.Col(o.PenColor));
    if (o.TextCurveCount() > 0) {
        DrawTextCurve(o, c, st, lf);
        return;
    }
    if (!(pc.Font() == lf)) pc.SetFont(lf);
    const TSize ext = TextExtent(pc, st.Work, o.Text);   // unturned extent
    const double a = lf.Escapement / 10.0 * kPi / 180;
    const int penExtra = (o.PenStyle != psClear && Settings.ZoomObjectsWidth) ? Round((o.PenWidth + 1) * st.Zx) : 0;
    const TTextPlacement tp = PlaceText(st.X1, st.Y1, st.X2, st.Y2, ext.cx, ext.cy, a, o.TextAlign, o.TextAutoSize,
                                        o.TextMirror180, penExtra);
    const TRect box{tp.Box.left, tp.Box.top, tp.Box.right + 1, tp.Box.bottom + 1};
    if (o.BrushStyle != bsClear || o.PenStyle != psClear) {
        c.Rectangle(box);
        st.TouchRect(box.left, box.top, box.right - 1, box.bottom - 1);
    }
    const TLRBrushStyle bs = pc.BrushStyle();
    pc.SetBrushStyle(bsClear);
    pc.SetTextAlign(taLeft | taTop);
    pc.TextRect(box, box.left + tp.OffsetX, box.top + tp.OffsetY, o.Text);
    pc.SetBrushStyle(bs);
    st.TouchRect(box.left, box.top, box.right - 1, box.bottom - 1);
}

void TLRVectRenderer::DrawTextCurve(TLRVObject& o, TLRCanvas& c, TDrawState& st, const TLRLogFont& font)
{
    TLRPlatformCanvas& pc = c.Handle();
    const unsigned saveAlign = pc.TextAlign();
    const TLRLogFont saveFont = pc.Font();
    pc.SetTextAlign(taBaseline | taCenter);
    TLRLogFont lf = font;
    pc.SetFont(lf);
    const int n = int(o.Text.size());
    const double bw = std::abs(st.X2 - st.X1), bh = std::abs(st.Y2 - st.Y1);
    TLRLogFont flat = lf;
    flat.Escapement = 0;
    const double textWidth = QtTextExtent(flat, o.Text).cx;
    const auto glyphs = LayoutTextCurve(o.TextCurve, bw, bh, n, textWidth, o.TextCurveStretch, o.TextCurveCharAngle);
    const QFontMetrics fm(LogFontToQFont(flat));
    const TLRBrushStyle bs = pc.BrushStyle();
    pc.SetBrushStyle(bsClear);
    for (size_t i = 0; i < glyphs.size(); ++i) {
        if (glyphs[i].Angle != lf.Escapement) {
            lf.Escapement = glyphs[i].Angle;
            lf.Orientation = glyphs[i].Angle;
            pc.SetFont(lf);
        }
        const int x = st.X1 + Trunc(glyphs[i].At.X), y = st.Y1 + Trunc(glyphs[i].At.Y);
        pc.TextOut(x, y, QString(o.Text[int(i)]));
        const QRect br = fm.boundingRect(o.Text[int(i)]);
        const int e = std::max(br.width(), br.height());
        st.TouchRect(x - e, y - e, x + e, y + e);
    }
    pc.SetBrushStyle(bs);
    pc.SetTextAlign(saveAlign);
    pc.SetFont(saveFont);
}

void TLRVectRenderer::DrawLabel(TLRVObject& o, TLRCanvas& c, TDrawState& st)
{
    if (o.Text.isEmpty()) {
        if (st.WriteBack) o.LabelRect = TRect{};
        return;
    }
    TPoint P{st.X1, st.Y1}, Q{st.X2, st.Y2};
    if (o.LabelPosition == 1) std::swap(P, Q);
    TLRLogFont lf = ObjectFont(o);
    lf.Height = Trunc(lf.Height * st.Zy);
    if (lf.Height == 0) lf.Height = -1;
    lf.Quality = o.FontQuality;
    TLRLogFont flat = lf;
    flat.Escapement = 0;
    flat.Orientation = 0;
    const TSize e = QtTextExtent(flat, o.Text);
    const int W = e.cx, H = e.cy;
    const int left = P.x < Q.x ? P.x - W : P.x;
    int top;
    if (o.LabelBorderShape == 1) top = P.y < Q.y ? P.y - H : P.y;
    else top = P.y - H / 2;
    const TRect box{left, top, left + W, top + H};
    TLRPen& pen = c.Pen();
    pen.SetWidth(1);
    pen.SetStyle(o.LabelBorderShape == 0 ? psClear : psSolid);
    pen.SetColor(st.Col(o.PenColor));
    pen.SetStartCap(TLRLineCap::Flat);
    pen.SetEndCap(TLRLineCap::Flat);
    c.Brush().SetColor(st.Col(o.LabelBrushColor));
    c.Brush().SetStyle(TLRBrushStyle(o.LabelBrushStyle));
    if (o.LabelBorderShape == 2) c.RoundRect(box.left, box.top, box.right, box.bottom, 10, 10);
    else if (o.LabelBorderShape == 3) c.Ellipse(box.left, box.top - H, box.right, box.bottom + H);
    else c.Rectangle(box);
    st.TouchRect(box.left, o.LabelBorderShape == 3 ? box.top - H : box.top, box.right, o.LabelBorderShape == 3 ? box.bottom + H : box.bottom);
    TLRPlatformCanvas& pc = c.Handle();
    pc.SetFont(lf);
    pc.SetFontColor(st.Col(o.PenColor));
    const TTextPlacement tp = PlaceText(box.left, box.top, box.right, box.bottom, W, H, lf.Escapement / 10.0 * kPi / 180,
                                        o.TextAlign, false, o.TextMirror180, 0);
    const TLRBrushStyle bs = pc.BrushStyle();
    pc.SetBrushStyle(bsClear);
    pc.SetTextAlign(taLeft | taTop);
    pc.TextOut(box.left + tp.OffsetX, box.top + tp.OffsetY, o.Text);
    pc.SetBrushStyle(bs);
    const TLRVectMapping& m = *st.Map;
    if (st.WriteBack) o.LabelRect = TRect{BackX(m, box.left), BackY(m, box.top), BackX(m, box.right), BackY(m, box.bottom)};
}

namespace {
// Text whose reference point is at (x, y), turned by deg degrees (counter-clockwise).
void RotatedText(TLRPlatformCanvas& pc, TLRLogFont lf, double deg, int x, int y, unsigned align, const QString& text)
{
    lf.Escapement = Round(deg * 10);
    lf.Orientation = lf.Escapement;
    pc.SetFont(lf);
    pc.SetTextAlign(align);
    pc.TextOut(x, y, text);
}
}  // namespace

void TLRVectRenderer::DrawRuler(TLRVObject& o, TLRCanvas& c, TDrawState& st)
{
    const TLRUnits unit = UnitFromInt(o.RulerUnit);
    const TLRUnitsPerPixel upp = Settings.UnitsPerPixel ? Settings.UnitsPerPixel(unit) : TLRUnitsPerPixel{};
    const double dxb = double(o.Right) - o.Left, dyb = double(o.Bottom) - o.Top;
    const double lengthUnits = std::hypot(dxb * upp.X, dyb * upp.Y);
    const double dx = st.X2 - st.X1, dy = st.Y2 - st.Y1;
    const double L = std::hypot(dx, dy);
    const double zoom = st.Zx;
    TLRPen& pen = c.Pen();
    pen.SetStyle(psSolid);
    pen.SetWidth(float(std::clamp(o.PenWidth, 1, kMaxPenWidth)));
    pen.SetColor(st.Col(o.PenColor));
    c.Line(st.X1, st.Y1, st.X2, st.Y2);
    st.TouchRect(st.X1, st.Y1, st.X2, st.Y2);
    if (L <= 0) return;
    const double ux = dx / L, uy = dy / L;
    // Ticks stand on the side below a horizontal ruler.
    double nx = -uy, ny = ux;
    if (ny < 0 || (ny == 0 && nx < 0)) { nx = -nx; ny = -ny; }
    TLRPlatformCanvas& pc = c.Handle();
    const TLRBrushStyle bs = pc.BrushStyle();
    const unsigned saveAlign = pc.TextAlign();
    pc.SetBrushStyle(bsClear);
    pc.SetFontColor(st.Col(o.PenColor));
    TLRLogFont lf = ObjectFont(o);
    lf.Quality = o.FontQuality;

    if (o.RulerType == 0) {
        lf.Height = -std::max(3, Trunc(std::abs(lf.Height) * zoom));
        lf.Escapement = lf.Orientation = 0;
        pc.SetFont(lf);
        pc.SetTextAlign(taCenter | taTop);
        const double pixelsPerTenth = lengthUnits > 0 ? L / (lengthUnits * 10) : 0;
        const auto ticks = RulerTicks(L, pixelsPerTenth);
        double lastLabelAt = -1e300;
        int lastLabelWidth = 0;
        // When ticks were thinned, the kept ones take the tick levels in their own count.
        const int64_t stride = ticks.size() > 1 ? std::max<int64_t>(ticks[1].Index - ticks[0].Index, 1) : 1;
        for (const TRulerTick& t : ticks) {
            const int64_t k = t.Index / stride;
            const int len = k % 10 == 0 ? Trunc(12 * zoom) : (k % 5 == 0 ? Trunc(8 * zoom) : Trunc(6 * zoom));
            const double px = st.X1 + ux * t.At, py = st.Y1 + uy * t.At;
            c.Line(px, py, px + nx * len, py + ny * len);
            st.Touch(px, py);
            st.Touch(px + nx * len, py + ny * len);
            if (k % 10 == 0) {
                const QString label = QString::number(t.Index / 10);
                const TSize e = QtTextExtent(lf, label);
                // Labels that would touch the previous one are left out.
                if (t.At - lastLabelAt < (e.cx + lastLabelWidth) / 2 + std::max(8, e.cy / 2)) continue;
                lastLabelAt = t.At;
                lastLabelWidth = e.cx;
                const int lx = Trunc(px + nx * (len + 20 * zoom) - e.cy * 0.5 * nx), ly = Trunc(py + ny * std::max(len, Trunc(20 * zoom)));
                pc.TextOut(lx, ly, label);
                st.TouchRect(lx - e.cx / 2, ly, lx + e.cx / 2 + 1, ly + e.cy);
            }
        }
    } else {
        QString label = FormatMeasure(lengthUnits, Settings.FloatDigits, Settings.FloatPrecision) + QStringLiteral(" ") + UnitName(unit);
        if (Settings.PresentMeasure) Settings.PresentMeasure(label, lengthUnits, lrvtLength);
        int size = Trunc(std::abs(ObjectFont(o).Height) * zoom);
        TLRLogFont flat = lf;
        flat.Escapement = flat.Orientation = 0;
        if (size < 8) {
            size = 8;
            while (size > 1) {
                flat.Height = -size;
                if (QtTextExtent(flat, label).cx <= L) break;
                --size;
            }
        }
        flat.Height = -std::max(size, 1);
        // End bars across the line.
        const int bar = Trunc(9 * zoom);
        c.Line(st.X1 - nx * bar, st.Y1 - ny * bar, st.X1 + nx * bar, st.Y1 + ny * bar);
        c.Line(st.X2 - nx * bar, st.Y2 - ny * bar, st.X2 + nx * bar, st.Y2 + ny * bar);
        st.TouchRect(Trunc(st.X1 - nx * bar), Trunc(st.Y1 - ny * bar), Trunc(st.X1 + nx * bar), Trunc(st.Y1 + ny * bar));
        st.TouchRect(Trunc(st.X2 - nx * bar), Trunc(st.Y2 - ny * bar), Trunc(st.X2 + nx * bar), Trunc(st.Y2 + ny * bar));
        double deg = std::atan2(-dy, dx) * 180 / kPi;
        if (deg < 0) deg += 360;
        bool turned = false;
        if (Settings.UprightRulerText && deg > 90 && deg < 270) {
            deg -= 180;
            turned = true;
        }
        const TPoint start = turned ? TPoint{st.X2, st.Y2} : TPoint{st.X1, st.Y1};
        const TPoint end = turned ? TPoint{st.X1, st.Y1} : TPoint{st.X2, st.Y2};
        QString text;
        TPoint at;
        unsigned align = taBottom;
        if (o.RulerType == 1) {
            text = QStringLiteral(" ") + label;
            at = start;
            align |= taLeft;
        } else if (o.RulerType == 3) {
            text = label + QStringLiteral(" ");
            at = end;
            align |= taRight;
        } else {
            text = label;
            at = TPoint{(st.X1 + st.X2) / 2, (st.Y1 + st.Y2) / 2};
            align |= taCenter;
        }
        RotatedText(pc, flat, deg, at.x, at.y, align, text);
        const TSize e = QtTextExtent(flat, text);
        const int r = e.cx + e.cy;
        st.TouchRect(at.x - r, at.y - r, at.x + r, at.y + r);
    }
    pc.SetBrushStyle(bs);
    pc.SetTextAlign(saveAlign);
}

void TLRVectRenderer::DrawPolyline(TLRVObject& o, TLRCanvas& c, TDrawState& st)
{
    const int n = o.PolylineCount();
    if (st.WriteBack) o.PolylineScreenPoints.clear();
    if (n == 0 || (o.PolylineMinX == o.PolylineMaxX && o.PolylineMinY == o.PolylineMaxY)) return;
    const TLRVectMapping& m = *st.Map;
    const int s = std::max(m.Supersample, 1);
    if (st.WriteBack) o.PolylineScreenPoints.resize(size_t(n));
    std::vector<TPoint> pts;
    pts.reserve(size_t(n));
    int minX = INT32_MAX, minY = INT32_MAX, maxX = INT32_MIN, maxY = INT32_MIN;
    for (int i = 0; i < n; ++i) {
        const TPoint b = o.MapPolylinePoint(i);
        const TPoint d{m.X(b.x), m.Y(b.y)};
        if (st.WriteBack) o.PolylineScreenPoints[size_t(i)] = TPoint{d.x / s, d.y / s};
        // Repeated points draw nothing: they are left out of the drawn figure.
        if (!pts.empty() && pts.back() == d) continue;
        pts.push_back(d);
        minX = std::min(minX, d.x); maxX = std::max(maxX, d.x);
        minY = std::min(minY, d.y); maxY = std::max(maxY, d.y);
    }
    if (o.PolylineClosed && pts.size() >= 3) c.Polygon(pts);
    else if (pts.size() >= 2) DrawOpenPolyline(c, st, pts, TRect{minX, minY, maxX + 1, maxY + 1}, o.PenStyle);
    else if (pts.size() == 1) c.Line(pts[0].x, pts[0].y, pts[0].x + 1, pts[0].y);
    st.TouchRect(minX, minY, maxX, maxY);
}

// An open polyline reaching far beyond the visible part (a band) is drawn as the runs of
// segments that come near it, each run's outer ends cut a little outside (as for lines):
// the joins inside stay as they were, and QPainter does not polygon-clip a huge outline.
void TLRVectRenderer::DrawOpenPolyline(TLRCanvas& c, TDrawState& st, const std::vector<TPoint>& pts, const TRect& bounds,
                                       int penStyle)
{
    const int s = std::max(st.Map->Supersample, 1);
    const int margin = CutMargin(st.PenWidth);
    const TRect keep = Inflate(Scaled(st.Map->Visible, s), margin);
    const bool far = bounds.left < keep.left || bounds.right > keep.right || bounds.top < keep.top || bounds.bottom > keep.bottom;
    if (st.Map->Visible.IsEmpty() || !far || (penStyle != psSolid && st.PenWidth <= 1)) {
        c.Polyline(pts);
        return;
    }
    std::vector<TPoint> run;
    auto flush = [&] {
        if (run.size() >= 2) c.Polyline(run);
        run.clear();
    };
    for (size_t i = 1; i < pts.size(); ++i) {
        double x1 = pts[i - 1].x, y1 = pts[i - 1].y, x2 = pts[i].x, y2 = pts[i].y;
        if (!ClipSegment(x1, y1, x2, y2, keep)) {
            flush();
            continue;
        }
        const bool startCut = x1 != pts[i - 1].x || y1 != pts[i - 1].y;
        const bool endCut = x2 != pts[i].x || y2 != pts[i].y;
        if (startCut) flush();
        if (run.empty()) run.push_back(TPoint{Round(x1), Round(y1)});
        run.push_back(TPoint{Round(x2), Round(y2)});
        if (endCut) flush();
    }
    flush();
}

void TLRVectRenderer::DrawAngle(TLRVObject& o, TLRCanvas& c, TDrawState& st)
{
    const TLRVectMapping& m = *st.Map;
    std::vector<TPoint> pts;
    for (const TPoint& p : o.AnglePoints) {
        if (p.x == kAngleUnsetX) break;
        pts.push_back(TPoint{m.X(p.x), m.Y(p.y)});
    }
    if (pts.size() >= 2) c.Polyline(pts);
    for (const TPoint& p : pts) st.Touch(p.x, p.y);
    if (pts.size() < 3) return;
    double v = AngleValue(o.AnglePoints);
    bool turned = false;
    if (Settings.InnerAngle && v >= 180) {
        v = 360 - v;
        turned = true;
    }
    const QString label = FormatMeasure(v, Settings.FloatDigits, Settings.FloatPrecision) + QChar(0x00B0);
    TLRPlatformCanvas& pc = c.Handle();
    TLRLogFont lf = ObjectFont(o);
    lf.Height = -std::max(3, Trunc(std::abs(lf.Height) * st.Zx));
    lf.Escapement = lf.Orientation = 0;
    lf.Quality = o.FontQuality;
    pc.SetFont(lf);
    pc.SetFontColor(st.Col(o.PenColor));
    const TLRBrushStyle bs = pc.BrushStyle();
    const unsigned saveAlign = pc.TextAlign();
    pc.SetBrushStyle(bsClear);
    pc.SetTextAlign(taLeft | taTop);
    pc.TextOut(pts[1].x, pts[1].y, label);
    const TSize e = QtTextExtent(lf, label);
    st.TouchRect(pts[1].x, pts[1].y, pts[1].x + e.cx, pts[1].y + e.cy);
    pc.SetBrushStyle(bs);
    pc.SetTextAlign(saveAlign);

    const TPoint P0 = pts[0], P1 = pts[1], P2 = pts[2];
    const int r = std::min(Trunc(std::hypot(P0.x - P1.x, P0.y - P1.y)) / 4, Trunc(std::hypot(P2.x - P1.x, P2.y - P1.y)) / 4);
    if (r <= 0) return;
    c.Brush().SetStyle(bsClear);
    const TPoint from = turned ? P2 : P0, to = turned ? P0 : P2;
    c.Arc(P1.x - r, P1.y - r, P1.x + r, P1.y + r, from.x, from.y, to.x, to.y);
    st.TouchRect(P1.x - r, P1.y - r, P1.x + r, P1.y + r);
}

void TLRVectRenderer::DrawMemoObject(TLRVectStore& store, TLRVObject& o, TLRBitmap& target, TLRCanvas& c, TDrawState& st)
{
    if (o.MemoHasBitmap && !st.Alpha && o.BitmapIndex >= 0) DrawPicture(store, o, target, st);
    const TRect box{std::min(st.X1, st.X2), std::min(st.Y1, st.Y2), std::max(st.X1, st.X2) + 1, std::max(st.Y1, st.Y2) + 1};
    TLRMemoDrawParams dp;
    dp.Zoom = st.Zy;
    dp.AlphaPass = st.Alpha;
    dp.Gray = st.Gray;
    TLRVObject view = o;
    // The picture, when there is one, is the memo's background: the box brush does not cover it.
    if (o.MemoHasBitmap && o.BitmapIndex >= 0) view.BrushStyle = bsClear;
    DrawMemo(c.Handle(), box, view, dp, st.Painted);
}

// ---------------------------------------------------------------- grips and rubber bands

void TLRVectRenderer::DrawGrips(TLRVectStore& store, TLRBitmap& destination, const TLRVectMapping& map, int layerIndex)
{
    if (store.SelObjectsCount() == 0 || !ColourTarget(destination)) return;
    std::unique_ptr<TLRPlatformCanvas> plat = WrapBitmapCanvas(destination);
    if (!plat) return;
    // The engine gives the grips their opacity.
    TLRCanvas c(*plat, &destination, true);
    c.Pen().SetColor(Settings.GripPenColor);
    c.Pen().SetWidth(1);
    c.Pen().SetStyle(psSolid);
    c.Pen().SetTransparency(Settings.GripOpacity);
    c.Brush().SetColor(Settings.GripBrushColor);
    c.Brush().SetStyle(bsSolid);
    c.Brush().SetTransparency(Settings.GripOpacity);
    const TRect visible = map.Visible;
    for (int i = 0; i < store.SelObjectsCount(); ++i) {
        const int h = store.SelObjectAt(i);
        if (!store.IsValidObject(h)) continue;
        const TLRVObject& o = *std::as_const(store).GetObj(h);
        if (!(o.Style & lrvsSelectable) || (o.Style & lrvsNoGrips)) continue;
        if (Settings.MultiLayer && o.Layer != layerIndex) continue;
        if (!Intersects(ObjectExtent(o, map), visible)) continue;
        std::vector<TPoint> pts;
        const int x1 = map.X(o.Left), y1 = map.Y(o.Top), x2 = map.X(o.Right), y2 = map.Y(o.Bottom);
        if (o.Kind == lrokAngle) {
            for (const TPoint& p : o.AnglePoints)
                if (p.x != kAngleUnsetX) pts.push_back(TPoint{map.X(p.x), map.Y(p.y)});
        } else {
            pts = {TPoint{x1, y1}, TPoint{x2, y2}};
            if (o.Kind != lrokLine && o.Kind != lrokRuler && o.Kind != lrokLineLabel) {
                const int mx = (x1 + x2) / 2, my = (y1 + y2) / 2;
                pts.insert(pts.end(), {TPoint{x2, y1}, TPoint{x1, y2}, TPoint{mx, y1}, TPoint{mx, y2}, TPoint{x1, my},
                                       TPoint{x2, my}});
            }
        }
        for (const TPoint& p : pts) {
            if (Settings.GripImage && !Settings.GripImage->IsEmpty()) {
                const TLRBitmap& g = *Settings.GripImage;
                const TRect r{p.x - g.Width() / 2, p.y - g.Height() / 2, p.x - g.Width() / 2 + g.Width(),
                              p.y - g.Height() / 2 + g.Height()};
                StretchPicture(g, destination, r, 255, rfNone, visible);
                continue;
            }
            const int r = Settings.GripSize;
            if (Settings.GripRound) c.Ellipse(p.x - r, p.y - r, p.x + r, p.y + r);
            else c.Rectangle(p.x - r, p.y - r, p.x + r, p.y + r);
        }
        if (Settings.CenterGrip) {
            const int cx = (x2 - x1 + 1) / 2 + x1, cy = (y2 - y1 + 1) / 2 + y1;
            const int r = Settings.GripSize;
            const TPoint d[4] = {TPoint{cx, cy - r}, TPoint{cx + r, cy}, TPoint{cx, cy + r}, TPoint{cx - r, cy}};
            c.Polygon(std::span<const TPoint>(d, 4));
        }
    }
}

void TLRVectRenderer::DrawRubberBand(TLRVectStore& store, TLRBitmap& destination, const TLRVectMapping& map, int kind,
                                     const TRect& br, const std::array<TPoint, 3>* anglePoints)
{
    std::unique_ptr<TLRPlatformCanvas> plat = WrapBitmapCanvas(destination);
    if (!plat) return;
    if (kind == lrokRuler || kind == lrokAngle) {
        TLRVObject o = store.TemplateObject();
        o.Kind = uint8_t(kind);
        o.Left = br.left; o.Top = br.top; o.Right = br.right; o.Bottom = br.bottom;
        if (kind == lrokAngle && anglePoints) o.AnglePoints = *anglePoints;
        TLRCanvas c(*plat, &destination, Settings.ObjAntialias && !Settings.QuickDrawing);
        TDrawState st;
        st.Map = &map;
        st.Store = &store;
        st.X1 = map.X(o.Left); st.Y1 = map.Y(o.Top); st.X2 = map.X(o.Right); st.Y2 = map.Y(o.Bottom);
        st.Zx = map.Zx(); st.Zy = map.Zy();
        st.PenWidth = EffectivePenWidth(o, map, Settings.ZoomObjectsWidth);
        c.Pen().SetColor(o.PenColor);
        c.Pen().SetWidth(float(st.PenWidth));
        if (kind == lrokRuler) DrawRuler(o, c, st);
        else DrawAngle(o, c, st);
        return;
    }
    // Outlines in the inverting pen, drawn straight on the platform canvas.
    TLRPlatformCanvas& pc = *plat;
    pc.SetPenMode(pmNot);
    pc.SetPenColor(clBlack);
    pc.SetPenWidth(1);
    pc.SetPenStyle(psSolid);
    pc.SetBrushStyle(bsClear);
    const int x1 = map.X(br.left), y1 = map.Y(br.top), x2 = map.X(br.right), y2 = map.Y(br.bottom);
    if (kind == lrokLine || kind == lrokLineLabel) {
        pc.MoveTo(x1, y1);
        pc.LineTo(x2, y2);
    } else if (kind == lrokEllipse) {
        pc.Ellipse(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2) + 1, std::max(y1, y2) + 1);
    } else {
        pc.Rectangle(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2) + 1, std::max(y1, y2) + 1);
    }
    pc.SetPenMode(pmCopy);
}

}  // namespace lr
