#include "platform/LRPlatformCanvas.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygon>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <vector>

namespace lr {

QColor ToQColor(TColor c, int alpha)
{
    if (c == clNone) return QColor(255, 255, 255, 0);
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c), alpha);
}

struct TLRPlatformCanvas::TImpl {
    QImage* wrapped = nullptr;         // Indexed8 / Mono image that the shadow is written to
    std::unique_ptr<QImage> ownImage;  // private image or wrapper over outside rows
    std::unique_ptr<QImage> shadow;    // 32-bit drawing copy of Indexed8 / Mono rows
    QImage* target = nullptr;          // the image the painter draws on
    QPainter ownPainter;
    QPainter* painter = nullptr;
    bool outsidePainter = false;
    QTransform base;                   // the painter's transform when the canvas was made
    QFont qfont;
    uchar* bits = nullptr;             // a 32-bit target's rows, for direct span stores
    qsizetype stride = 0;
};

namespace {

QPainter::CompositionMode CompositionFor(TLRPenMode m)
{
    switch (m) {
    case pmNot: return QPainter::RasterOp_NotDestination;
    case pmNotCopy: return QPainter::RasterOp_NotSource;
    case pmMergePenNot: return QPainter::RasterOp_SourceOrNotDestination;
    case pmMaskPenNot: return QPainter::RasterOp_SourceAndNotDestination;
    case pmMergeNotPen: return QPainter::RasterOp_NotSourceOrDestination;
    case pmMaskNotPen: return QPainter::RasterOp_NotSourceAndDestination;
    case pmMerge: return QPainter::RasterOp_SourceOrDestination;
    case pmNotMerge: return QPainter::RasterOp_NotSourceAndNotDestination;
    case pmMask: return QPainter::RasterOp_SourceAndDestination;
    case pmNotMask: return QPainter::RasterOp_NotSourceOrNotDestination;
    case pmXor: return QPainter::RasterOp_SourceXorDestination;
    case pmNotXor: return QPainter::RasterOp_NotSourceXorDestination;
    default: return QPainter::CompositionMode_SourceOver;  // copy, black, white
    }
}

Qt::BrushStyle QtHatch(TLRBrushStyle s)
{
    switch (s) {
    case bsHorizontal: return Qt::HorPattern;
    case bsVertical: return Qt::VerPattern;
    case bsFDiagonal: return Qt::BDiagPattern;   // lines from lower left to upper right
    case bsBDiagonal: return Qt::FDiagPattern;   // lines from upper left to lower right
    case bsCross: return Qt::CrossPattern;
    case bsDiagCross: return Qt::DiagCrossPattern;
    case bsClear: return Qt::NoBrush;
    default: return Qt::SolidPattern;
    }
}

// Cosmetic dash patterns of the platform in pixels (on, off, ...).
QList<qreal> DashPattern(TLRPenStyle s)
{
    switch (s) {
    case psDash: return {18, 6};
    case psDot: return {3, 3};
    case psDashDot: return {9, 6, 3, 6};
    case psDashDotDot: return {9, 3, 3, 3, 3, 3};
    default: return {};
    }
}

QImage::Format QtFormat(TLRImageLayout l)
{
    switch (l) {
    case TLRImageLayout::Mono: return QImage::Format_Mono;
    case TLRImageLayout::Indexed8: return QImage::Format_Indexed8;
    case TLRImageLayout::Gray8: return QImage::Format_Grayscale8;
    case TLRImageLayout::BGR24: return QImage::Format_BGR888;
    case TLRImageLayout::BGRX32: return QImage::Format_RGB32;
    case TLRImageLayout::BGRA32Premultiplied: return QImage::Format_ARGB32_Premultiplied;
    }
    return QImage::Format_Invalid;
}

// Angle in degrees (counter-clockwise on screen) of the ellipse parameter at the radial
// through (px, py), as Qt's arcs take it.
double ParametricAngle(const QRectF& box, double px, double py)
{
    double rx = box.width() / 2, ry = box.height() / 2;
    double cx = box.center().x(), cy = box.center().y();
    if (rx <= 0 || ry <= 0) return 0;
    return std::atan2(-(py - cy) / ry, (px - cx) / rx) * 180.0 / M_PI;
}

// Row interval [x0, x1] of the pixels whose centres lie inside the rounded rectangle over
// the pixel edges l..r x t..b with corner radii rx, ry (an ellipse when they are half the
// sides); false when the row misses it.
bool RoundRow(double l, double t, double r, double b, double rx, double ry, int y, int& x0, int& x1)
{
    if (r - l <= 0 || b - t <= 0) return false;
    const double yc = y + 0.5;
    if (yc < t || yc > b) return false;
    rx = std::min(rx, (r - l) / 2);
    ry = std::min(ry, (b - t) / 2);
    double inset = 0;
    if (rx > 0 && ry > 0) {
        double dy = yc < t + ry ? (t + ry - yc) / ry : yc > b - ry ? (yc - (b - ry)) / ry : 0;
        if (dy > 1) return false;
        inset = rx - rx * std::sqrt(1 - dy * dy);
    }
    x0 = int(std::ceil(l + inset - 0.5 - 1e-9));
    x1 = int(std::floor(r - inset - 0.5 + 1e-9));
    if (x0 > x1) {
        // A row that the curve only grazes: the pixels nearest the centre.
        const double cx = (l + r) / 2 - 0.5;
        x0 = int(std::floor(cx));
        x1 = int(std::ceil(cx));
    }
    return true;
}

// The pixel spans of a rounded rectangle (or ellipse): span(x0, x1, y, onRing) for the
// pixels x0..x1 of row y, of its outline ring or of its inside, each pixel once. A
// one-pixel ring needs the rows above and below: each row is worked out once.
template <class Span>
void ShapeSpans(double l, double t, double r, double b, double rx, double ry, double ring, int rowFrom, int rowTo,
                Span&& span)
{
    struct TRow {
        bool in = false;
        int x0 = 0, x1 = -1;
    };
    auto rowAt = [&](int y) {
        TRow k;
        k.in = RoundRow(l, t, r, b, rx, ry, y, k.x0, k.x1);
        return k;
    };
    // Only rows rowFrom..rowTo-1 are wanted: the others are not worked out.
    const int y0 = std::max(int(std::floor(t)), rowFrom), y1 = std::min(int(std::ceil(b)), rowTo);
    const bool thin = ring <= 1;
    TRow above = thin ? rowAt(y0 - 1) : TRow{}, row = rowAt(y0);
    for (int y = y0; y < y1; ++y) {
        const TRow below = thin ? rowAt(y + 1) : TRow{};
        if (row.in) {
            int i0 = 0, i1 = -1;
            bool in = false;
            if (thin) {
                // One-pixel outline: inside pixels with a 4-neighbour outside.
                if (above.in && below.in) {
                    i0 = std::max({row.x0 + 1, above.x0, below.x0});
                    i1 = std::min({row.x1 - 1, above.x1, below.x1});
                    in = i0 <= i1;
                }
            } else {
                in = RoundRow(l + ring, t + ring, r - ring, b - ring, std::max(rx - ring, 0.0), std::max(ry - ring, 0.0),
                              y, i0, i1) &&
                     i0 > row.x0 && i1 < row.x1;
            }
            if (!in) {
                span(row.x0, row.x1, y, true);
            } else {
                span(row.x0, i0 - 1, y, true);
                span(i1 + 1, row.x1, y, true);
                span(i0, i1, y, false);
            }
        }
        above = row;
        row = thin ? below : rowAt(y + 1);
    }
}

// A wide pen with round ends and joins covers the points within half its width of the
// path: the union of one capsule per segment. Row y's span of a capsule is that of its
// two end discs and of its body; pixels are taken by their centres, a hair above and left
// of the middle, which is how the painter breaks the ties of odd widths on whole
// coordinates. span(x0, x1, y) gets the part of each row of the capsule inside `within`
// (left..right-1 x top..bottom-1); consecutive capsules overlap at their shared disc.
template <class Span>
void CapsuleSpans(double ax, double ay, double bx, double by, double r, const TRect& within, Span&& span)
{
    constexpr double kBias = 1e-6;
    // Bounds worked out in doubles: far-off points convert to no int out of range.
    const int y0 = int(std::clamp(std::floor(std::min(ay, by) - r), double(within.top), double(within.bottom)));
    const int y1 = int(std::clamp(std::ceil(std::max(ay, by) + r) + 1, double(within.top), double(within.bottom)));
    const double dx = bx - ax, dy = by - ay, len = std::hypot(dx, dy);
    const double ux = len > 0 ? dx / len : 1, uy = len > 0 ? dy / len : 0;
    const double r2 = r * r;
    // The body is the strip 0 <= (p - a).u <= len across the strip |(p - a).n| <= r; on a
    // row each is an interval of x unless the segment is level (plumb), when the row is
    // wholly in or out of it.
    const bool level = std::fabs(ux) < 1e-12, plumb = std::fabs(uy) < 1e-12;
    const double iux = level ? 0 : 1 / ux, iuy = plumb ? 0 : 1 / uy;
    constexpr double kInf = std::numeric_limits<double>::infinity();
    for (int y = y0; y < y1; ++y) {
        const double yc = y + 0.5 - kBias;
        double lo = kInf, hi = -kInf;
        auto disc = [&](double cx, double cy) {
            const double h = r2 - (yc - cy) * (yc - cy);
            if (h < 0) return;
            const double e = std::sqrt(h);
            lo = std::min(lo, cx - e);
            hi = std::max(hi, cx + e);
        };
        disc(ax, ay);
        disc(bx, by);
        if (len > 0) {
            const double ry = yc - ay;
            double xl = -kInf, xr = kInf;
            bool in = true;
            // Along: (x - ax) ux in [-ry uy, len - ry uy].
            if (level) {
                in = -ry * uy <= 0 && 0 <= len - ry * uy;
            } else {
                const double p = -ry * uy * iux, q = (len - ry * uy) * iux;
                xl = ax + std::min(p, q);
                xr = ax + std::max(p, q);
            }
            // Across: (x - ax) uy in [ry ux - r, ry ux + r].
            if (plumb) {
                in = in && std::fabs(ry * ux) <= r;
            } else {
                const double p = (ry * ux - r) * iuy, q = (ry * ux + r) * iuy;
                xl = std::max(xl, ax + std::min(p, q));
                xr = std::min(xr, ax + std::max(p, q));
            }
            if (in && xl <= xr) {
                lo = std::min(lo, xl);
                hi = std::max(hi, xr);
            }
        }
        lo = std::max(lo, double(within.left));
        hi = std::min(hi, double(within.right));
        if (lo > hi) continue;
        const int x0 = int(std::ceil(lo - 0.5 + kBias)), x1 = int(std::floor(hi - 0.5 + kBias));
        if (x0 <= x1) span(x0, x1, y);
    }
}

}  // namespace

TLRPlatformCanvas::TLRPlatformCanvas(uint8_t* rows, int width, int height, int64_t stride, TLRImageLayout layout,
                                     const TRGB* palette, int paletteCount)
    : d_(std::make_unique<TImpl>())
{
    if (rows && width > 0 && height > 0 && stride > 0) {
        d_->ownImage = std::make_unique<QImage>(rows, width, height, qsizetype(stride), QtFormat(layout));
        if (layout == TLRImageLayout::Mono) d_->ownImage->setColorTable({0xFF000000u, 0xFFFFFFFFu});
        if (layout == TLRImageLayout::Indexed8) {
            QList<QRgb> table;
            for (int i = 0; palette && i < std::min(paletteCount, 256); ++i)
                table.append(qRgb(palette[i].r, palette[i].g, palette[i].b));
            if (table.isEmpty()) table.append(qRgb(0, 0, 0));
            d_->ownImage->setColorTable(table);
        }
        UseImage(*d_->ownImage);
    }
    Begin();
}

TLRPlatformCanvas::TLRPlatformCanvas(int width, int height) : d_(std::make_unique<TImpl>())
{
    d_->ownImage = std::make_unique<QImage>(std::max(width, 1), std::max(height, 1), QImage::Format_BGR888);
    d_->ownImage->fill(Qt::white);
    d_->target = d_->ownImage.get();
    Begin();
}

TLRPlatformCanvas::TLRPlatformCanvas(QImage& image) : d_(std::make_unique<TImpl>())
{
    UseImage(image);
    Begin();
}

void TLRPlatformCanvas::UseImage(QImage& image)
{
    QImage::Format f = image.format();
    if (f == QImage::Format_Mono || f == QImage::Format_MonoLSB || f == QImage::Format_Indexed8) {
        // Qt cannot paint (or combine raster modes) on these: draw on a 32-bit copy that
        // Flush writes back.
        d_->wrapped = &image;
        d_->shadow = std::make_unique<QImage>(image.convertToFormat(QImage::Format_RGB32));
        d_->target = d_->shadow.get();
    } else {
        d_->target = &image;
    }
}

TLRPlatformCanvas::TLRPlatformCanvas(QPainter& painter) : d_(std::make_unique<TImpl>())
{
    d_->painter = &painter;
    d_->outsidePainter = true;
    painter.save();
    d_->base = painter.worldTransform();
}

void TLRPlatformCanvas::Begin()
{
    d_->painter = &d_->ownPainter;
    if (!d_->target || d_->target->isNull() || !d_->ownPainter.begin(d_->target)) return;
    // The painter has its own pointer to these rows now: taking it later could not copy them.
    // (An image with a device pixel ratio is painted scaled: not addressed directly.)
    const QImage::Format f = d_->target->format();
    if ((f == QImage::Format_RGB32 || f == QImage::Format_ARGB32_Premultiplied) && d_->target->devicePixelRatio() == 1.0) {
        d_->bits = d_->target->bits();
        d_->stride = d_->target->bytesPerLine();
    }
}

TLRPlatformCanvas::~TLRPlatformCanvas()
{
    if (d_->outsidePainter) {
        d_->painter->restore();
        return;
    }
    if (d_->ownPainter.isActive()) d_->ownPainter.end();
    Flush();
}

bool TLRPlatformCanvas::IsValid() const { return d_->painter && d_->painter->isActive(); }

int TLRPlatformCanvas::Width() const
{
    if (d_->target) return d_->target->width();
    return d_->painter && d_->painter->device() ? d_->painter->device()->width() : 0;
}

int TLRPlatformCanvas::Height() const
{
    if (d_->target) return d_->target->height();
    return d_->painter && d_->painter->device() ? d_->painter->device()->height() : 0;
}

QPainter& TLRPlatformCanvas::Painter() { return *d_->painter; }
QTransform TLRPlatformCanvas::DeviceTransform() const
{
    return QTransform::fromTranslate(origin_.x, origin_.y) * d_->base;
}
QImage* TLRPlatformCanvas::Image() { return d_->target; }
bool TLRPlatformCanvas::Rows32(uint8_t*& bits, int64_t& stride) const
{
    if (d_->outsidePainter || !d_->target || !d_->bits) return false;
    bits = d_->bits;
    stride = d_->stride;
    return true;
}

void TLRPlatformCanvas::Detach()
{
    if (d_->outsidePainter) return;
    if (d_->ownPainter.isActive()) d_->ownPainter.end();
    d_->shadow.reset();
    d_->wrapped = nullptr;
    d_->target = nullptr;
    d_->bits = nullptr;
}

void TLRPlatformCanvas::Flush()
{
    if (!d_->shadow || !d_->wrapped) return;
    QImage& sh = *d_->shadow;
    QImage& out = *d_->wrapped;
    const int w = std::min(sh.width(), out.width()), h = std::min(sh.height(), out.height());
    const QImage::Format f = out.format();
    if (f == QImage::Format_Mono || f == QImage::Format_MonoLSB) {
        const QList<QRgb> table = out.colorTable();
        // The index whose colour is lighter stands for white.
        const bool oneIsWhite = table.size() < 2 || qGray(table[1]) >= qGray(table[0]);
        const bool msb = f == QImage::Format_Mono;
        for (int y = 0; y < h; ++y) {
            auto* src = reinterpret_cast<const QRgb*>(sh.constScanLine(y));
            uint8_t* dst = out.scanLine(y);
            for (int x = 0; x < w; ++x) {
                uint8_t bit = msb ? uint8_t(0x80 >> (x & 7)) : uint8_t(1 << (x & 7));
                bool set = (qGray(src[x]) >= 128) == oneIsWhite;
                if (set) dst[x >> 3] |= bit; else dst[x >> 3] &= uint8_t(~bit);
            }
        }
        return;
    }
    // Indexed8: the nearest palette entry, cached per colour.
    const QList<QRgb> table = out.colorTable();
    std::unordered_map<QRgb, uint8_t> cache;
    auto nearest = [&](QRgb c) {
        auto it = cache.find(c);
        if (it != cache.end()) return it->second;
        int best = 0, bestD = INT32_MAX;
        for (int i = 0; i < std::min<int>(int(table.size()), 256); ++i) {
            int dr = qRed(table[i]) - qRed(c), dg = qGreen(table[i]) - qGreen(c), db = qBlue(table[i]) - qBlue(c);
            int dd = dr * dr + dg * dg + db * db;
            if (dd < bestD) { bestD = dd; best = i; }
        }
        cache.emplace(c, uint8_t(best));
        return uint8_t(best);
    };
    for (int y = 0; y < h; ++y) {
        auto* src = reinterpret_cast<const QRgb*>(sh.constScanLine(y));
        uint8_t* dst = out.scanLine(y);
        for (int x = 0; x < w; ++x) dst[x] = nearest(src[x] | 0xFF000000u);
    }
}

// --- state ---

void TLRPlatformCanvas::SetPenColor(TColor c) { penColor_ = c; dirty_ |= kPenDirty; }
void TLRPlatformCanvas::SetPenWidth(int w) { penWidth_ = std::max(w, 0); dirty_ |= kPenDirty; }
void TLRPlatformCanvas::SetPenStyle(TLRPenStyle s) { penStyle_ = s; dirty_ |= kPenDirty; }
void TLRPlatformCanvas::SetPenMode(TLRPenMode m) { penMode_ = m; dirty_ = kAllDirty; }  // colours and composition
void TLRPlatformCanvas::SetBrushColor(TColor c) { brushColor_ = c; dirty_ |= kBrushDirty; }
void TLRPlatformCanvas::SetBrushStyle(TLRBrushStyle s) { brushStyle_ = s; dirty_ |= kBrushDirty; }
void TLRPlatformCanvas::SetBackColor(TColor c) { backColor_ = c; dirty_ |= kBrushDirty; }
void TLRPlatformCanvas::SetFont(const TLRLogFont& lf) { font_ = lf; fontDirty_ = true; }
void TLRPlatformCanvas::SetFontColor(TColor c) { fontColor_ = c; }

void TLRPlatformCanvas::SetViewportOrigin(int x, int y)
{
    origin_ = {x, y};
    dirty_ = kAllDirty;
    activeClient_ = -1;  // an engine over this canvas re-applies its transform too
}
void TLRPlatformCanvas::SetClipRect(const TRect& r) { clip_ = r; clipOn_ = true; dirty_ |= kModeDirty; }
void TLRPlatformCanvas::ResetClip() { clipOn_ = false; dirty_ |= kModeDirty; }
void TLRPlatformCanvas::SetSpanLimit(const TRect& device)
{
    spanLimit_ = device;
    spanLimitOn_ = true;
}

TRect TLRPlatformCanvas::ClipRect() const
{
    if (clipOn_) return clip_;
    return TRect{-origin_.x, -origin_.y, Width() - origin_.x, Height() - origin_.y};
}

const QFont& TLRPlatformCanvas::QtFont()
{
    if (fontDirty_) {
        d_->qfont = LogFontToQFont(font_);
        fontDirty_ = false;
    }
    return d_->qfont;
}

bool TLRPlatformCanvas::PenVisible() const { return penStyle_ != psClear && penMode_ != pmNop && penColor_ != clNone; }
bool TLRPlatformCanvas::BrushVisible() const
{
    return brushStyle_ != bsClear && penMode_ != pmNop && brushColor_ != clNone;
}

TColor TLRPlatformCanvas::ModeColor(TColor c) const
{
    return penMode_ == pmBlack ? clBlack : penMode_ == pmWhite ? clWhite : c;
}

// Opaque solid colour in the copy modes on a 32-bit image of our own is what QPainter would
// store for it: such spans are written straight into the rows (the painter draws into the
// same memory at once), inside the clip and the image.
bool TLRPlatformCanvas::SpanStore(TSpanStore& store) const
{
    const QImage* im = d_->target;
    uint8_t* bits = nullptr;
    int64_t stride = 0;
    if (!Rows32(bits, stride)) return false;
    if (penMode_ != pmCopy && penMode_ != pmBlack && penMode_ != pmWhite) return false;
    TRect c{0, 0, im->width(), im->height()};
    if (clipOn_) {
        c.left = std::max(c.left, clip_.left + origin_.x);
        c.top = std::max(c.top, clip_.top + origin_.y);
        c.right = std::min(c.right, clip_.right + origin_.x);
        c.bottom = std::min(c.bottom, clip_.bottom + origin_.y);
    }
    if (spanLimitOn_) {
        c.left = std::max(c.left, spanLimit_.left);
        c.top = std::max(c.top, spanLimit_.top);
        c.right = std::min(c.right, spanLimit_.right);
        c.bottom = std::min(c.bottom, spanLimit_.bottom);
    }
    store = TSpanStore{bits, stride, c, origin_, record_};
    return true;
}

// A wide solid pen straight into a 32-bit target (see CapsuleSpans); false when the
// painter must draw it (other modes and targets, dashes, a path that is a single point).
bool TLRPlatformCanvas::StrokeWide(const double* xy, int count, bool closed)
{
    if (penWidth_ <= 1 || (penStyle_ != psSolid && penStyle_ != psInsideFrame) || count < 2) return false;
    bool moves = false;
    for (int i = 1; i < count && !moves; ++i) moves = xy[2 * i] != xy[0] || xy[2 * i + 1] != xy[1];
    TSpanStore store;
    if (!moves || !SpanStore(store)) return false;
    const uint32_t v = TSpanStore::Pixel(ModeColor(penColor_));
    // The clip in logical coordinates.
    const TRect within{store.clip.left - store.origin.x, store.clip.top - store.origin.y, store.clip.right - store.origin.x,
                       store.clip.bottom - store.origin.y};
    const double r = penWidth_ / 2.0;
    const int segments = closed ? count : count - 1;
    for (int i = 0; i < segments; ++i) {
        const int j = (i + 1) % count;
        CapsuleSpans(xy[2 * i], xy[2 * i + 1], xy[2 * j], xy[2 * j + 1], r, within,
                     [&](int x0, int x1, int y) { store(x0, x1, y, v); });
    }
    return true;
}

void TLRPlatformCanvas::TSpanStore::operator()(int x0, int x1, int y, uint32_t v) const
{
    y += origin.y;
    if (y < clip.top || y >= clip.bottom) return;
    x0 = std::max(x0 + origin.x, clip.left);
    x1 = std::min(x1 + origin.x, clip.right - 1);
    if (x0 > x1) return;
    if (record) {
        record->push_back(TRecordedSpan{y, x0, x1, v});
        return;
    }
    std::fill_n(reinterpret_cast<uint32_t*>(bits + y * stride) + x0, x1 - x0 + 1, v);
}

uint32_t TLRPlatformCanvas::TSpanStore::Pixel(TColor c)
{
    return 0xFF000000u | uint32_t(GetRValue(c)) << 16 | uint32_t(GetGValue(c)) << 8 | GetBValue(c);
}

void TLRPlatformCanvas::ApplyPen()
{
    QPainter& p = *d_->painter;
    QPen pen(ToQColor(ModeColor(penColor_)));
    int w = std::max(penWidth_, 1);
    pen.setWidth(w == 1 ? 0 : w);
    if (w <= 1) {
        pen.setCapStyle(Qt::FlatCap);   // the last pixel of a line is not drawn
        pen.setJoinStyle(Qt::MiterJoin);
    } else {
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
    }
    auto dashes = DashPattern(penStyle_);
    if (!dashes.isEmpty()) pen.setDashPattern(dashes);  // in pixels, or pen widths for wide pens
    p.setPen(pen);
}

void TLRPlatformCanvas::ApplyBrush()
{
    QPainter& p = *d_->painter;
    p.setBrush(QBrush(ToQColor(ModeColor(brushColor_)), QtHatch(brushStyle_)));
    // As on the platform, a clear brush also makes the background transparent: the gaps of
    // dotted rubber bands are left alone.
    if (backColor_ != clNone && brushStyle_ != bsClear) {
        p.setBackgroundMode(Qt::OpaqueMode);
        p.setBackground(QBrush(ToQColor(backColor_)));
    } else {
        p.setBackgroundMode(Qt::TransparentMode);
    }
}

void TLRPlatformCanvas::ApplyMode()
{
    QPainter& p = *d_->painter;
    p.setCompositionMode(CompositionFor(penMode_));
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.setWorldTransform(DeviceTransform());
    if (clipOn_)
        p.setClipRect(QRect(clip_.left, clip_.top, clip_.right - clip_.left, clip_.bottom - clip_.top));
    else
        p.setClipping(false);
}

bool TLRPlatformCanvas::Prepare(bool pen, bool brush)
{
    // While recording nothing goes through the painter: the recording is left incomplete.
    if (record_) {
        recordIncomplete_ = true;
        return false;
    }
    // Only the parts of the painter's state that changed are applied again: setting the
    // clip and the transform for every pen change costs more than many small shapes.
    if (activeClient_ != 0) {
        dirty_ = kAllDirty;
        activeClient_ = 0;
    }
    if (dirty_ & kPenDirty) ApplyPen();
    if (dirty_ & kBrushDirty) ApplyBrush();
    if (dirty_ & kModeDirty) ApplyMode();
    dirty_ = 0;
    QPainter& p = *d_->painter;
    // Pen and brush are switched off per call; the next call that needs them applies them again.
    if (!pen || !PenVisible()) {
        p.setPen(Qt::NoPen);
        dirty_ |= kPenDirty;
    }
    if (!brush || !BrushVisible()) {
        p.setBrush(Qt::NoBrush);
        dirty_ |= kBrushDirty;
    }
    return true;
}

void TLRPlatformCanvas::BeginRecording(std::vector<TRecordedSpan>& spans)
{
    spans.clear();
    record_ = &spans;
    recordIncomplete_ = false;
}

bool TLRPlatformCanvas::EndRecording()
{
    record_ = nullptr;
    return !recordIncomplete_;
}

// --- drawing ---

void TLRPlatformCanvas::LineTo(int x, int y)
{
    if (IsValid() && PenVisible()) {
        const double xy[4] = {double(pos_.x), double(pos_.y), double(x), double(y)};
        if (!StrokeWide(xy, 2, false) && Prepare(true, false)) d_->painter->drawLine(pos_.x, pos_.y, x, y);
    }
    pos_ = {x, y};
}

void TLRPlatformCanvas::Polyline(const TPoint* pts, int count)
{
    if (!IsValid() || !pts || count < 2 || !PenVisible()) return;
    if (penWidth_ > 1) {
        std::vector<double> xy(size_t(count) * 2);
        for (int i = 0; i < count; ++i) {
            xy[2 * size_t(i)] = pts[i].x;
            xy[2 * size_t(i) + 1] = pts[i].y;
        }
        if (StrokeWide(xy.data(), count, false)) return;
    }
    if (!Prepare(true, false)) return;
    QPolygon poly(count);
    for (int i = 0; i < count; ++i) poly[i] = QPoint(pts[i].x, pts[i].y);
    d_->painter->drawPolyline(poly);
}

void TLRPlatformCanvas::Polygon(const TPoint* pts, int count)
{
    if (!IsValid() || !pts || count < 2) return;
    if (!PenVisible() && !BrushVisible()) return;
    if (!Prepare(true, true)) return;
    QPolygon poly(count);
    for (int i = 0; i < count; ++i) poly[i] = QPoint(pts[i].x, pts[i].y);
    d_->painter->drawPolygon(poly, Qt::OddEvenFill);
}

void TLRPlatformCanvas::FillRect(const TRect& r)
{
    if (!IsValid() || !BrushVisible()) return;
    int l = std::min(r.left, r.right), rr = std::max(r.left, r.right);
    int t = std::min(r.top, r.bottom), b = std::max(r.top, r.bottom);
    if (rr == l || b == t) return;
    TSpanStore store;
    if (brushStyle_ == bsSolid && SpanStore(store)) {
        const uint32_t v = store.Pixel(ModeColor(brushColor_));
        for (int y = t; y < b; ++y) store(l, rr - 1, y, v);
        return;
    }
    if (!Prepare(false, true)) return;
    d_->painter->drawRect(QRect(l, t, rr - l, b - t));  // without a pen: exactly l..rr-1
}

void TLRPlatformCanvas::FrameRect(const TRect& r)
{
    if (!IsValid() || brushColor_ == clNone || penMode_ == pmNop) return;
    int l = std::min(r.left, r.right), rr = std::max(r.left, r.right);
    int t = std::min(r.top, r.bottom), b = std::max(r.top, r.bottom);
    if (rr - l < 1 || b - t < 1) return;
    if (!Prepare(false, false)) return;
    QPainter& p = *d_->painter;
    QColor c = ToQColor(brushColor_);
    p.fillRect(QRect(l, t, rr - l, 1), c);
    if (b - t > 1) p.fillRect(QRect(l, b - 1, rr - l, 1), c);
    if (b - t > 2) {
        p.fillRect(QRect(l, t + 1, 1, b - t - 2), c);
        if (rr - l > 1) p.fillRect(QRect(rr - 1, t + 1, 1, b - t - 2), c);
    }
}

// kind 0 rectangle, 1 ellipse, 2 round rectangle (a, b corner size), 3 arc, 4 pie.
void TLRPlatformCanvas::StrokeOrFill(int kind, int x1, int y1, int x2, int y2, int a, int b, int c, int d)
{
    if (!IsValid()) return;
    int l = std::min(x1, x2), r = std::max(x1, x2), t = std::min(y1, y2), bt = std::max(y1, y2);
    if (r - l < 1 || bt - t < 1) return;
    const bool pen = PenVisible();
    const bool brush = BrushVisible() && kind != 3;
    if (!pen && !brush) return;
    QPainter& p = *d_->painter;
    const int w = std::max(penWidth_, 1);
    // One-pixel outlines run on the outermost pixels (l..r-1); wider pens are centred on
    // them, or kept inside with the inside-frame style. Without a pen the shape is one
    // pixel smaller, as the platform draws it.
    QRect box(l, t, r - l - 1, bt - t - 1);
    QRectF path(l + 0.5, t + 0.5, r - l - 1, bt - t - 1);
    if (pen && w > 1 && penStyle_ == psInsideFrame) {
        double in = (w - 1) / 2.0;
        path = path.adjusted(in, in, -in, -in);
    }
    auto draw = [&](auto&& rect) {
        switch (kind) {
        case 0: p.drawRect(rect); break;
        case 1: p.drawEllipse(rect); break;
        case 2: p.drawRoundedRect(rect, a / 2.0, b / 2.0); break;
        case 3:
        case 4: {
            QRectF bx(rect);
            double a1 = ParametricAngle(bx, a, b), a2 = ParametricAngle(bx, c, d);
            double sweep = a2 - a1;
            while (sweep <= 0) sweep += 360;  // coinciding radials give the whole ellipse
            int s16 = int(std::lround(a1 * 16)), w16 = int(std::lround(sweep * 16));
            if (kind == 3) p.drawArc(bx, s16, w16); else p.drawPie(bx, s16, w16);
            break;
        }
        }
    };
    if (kind == 1 || kind == 2) {
        RoundShape(kind == 1, l, t, r, bt, a, b, pen, brush);
        return;
    }
    if (!pen) {
        TSpanStore store;
        if (kind == 0 && brushStyle_ == bsSolid && SpanStore(store)) {
            const uint32_t v = store.Pixel(ModeColor(brushColor_));
            for (int y = t; y < bt - 1; ++y) store(l, r - 2, y, v);
            return;
        }
        if (!Prepare(false, true)) return;
        draw(box);
        return;
    }
    if (kind == 0) {
        // Fill the inside and stroke the frame separately so that raster modes touch
        // each pixel once.
        TSpanStore store;
        const bool direct = SpanStore(store);
        if (brush && r - l > 2 && bt - t > 2) {
            if (direct && brushStyle_ == bsSolid) {
                const uint32_t v = store.Pixel(ModeColor(brushColor_));
                for (int y = t + 1; y < bt - 1; ++y) store(l + 1, r - 2, y, v);
            } else {
                if (!Prepare(false, true)) return;
                p.drawRect(QRect(l + 1, t + 1, r - l - 2, bt - t - 2));
            }
        }
        if (w == 1 && direct && (penStyle_ == psSolid || penStyle_ == psInsideFrame)) {
            const uint32_t v = store.Pixel(ModeColor(penColor_));
            store(l, r - 1, t, v);
            if (bt - t > 1) store(l, r - 1, bt - 1, v);
            for (int y = t + 1; y < bt - 1; ++y) {
                store(l, l, y, v);
                if (r - l > 1) store(r - 1, r - 1, y, v);
            }
            return;
        }
        if (w > 1) {
            const double xy[8] = {path.left(), path.top(), path.right(), path.top(),
                                  path.right(), path.bottom(), path.left(), path.bottom()};
            if (StrokeWide(xy, 4, true)) return;
        }
        if (!Prepare(true, false)) return;
        if (w == 1) p.drawRect(box); else p.drawRect(path);
        return;
    }
    if (!Prepare(true, brush)) return;
    if (w == 1) draw(box); else draw(path);
}

// Ellipses and rounded rectangles are scan-converted here: every pixel inside the box,
// touching all four sides, each pixel drawn once (raster modes stay exact). Solid spans in
// the copy modes go straight into 32-bit rows; the rest through the painter.
void TLRPlatformCanvas::RoundShape(bool ellipse, int l, int t, int r, int bt, int cw, int ch, bool pen, bool brush)
{
    const int w = std::max(penWidth_, 1);
    double sl = l, st = t, sr = r, sb = bt, rx, ry, ring;
    if (!pen) {
        // Without a pen the shape is one pixel smaller, and all of it is brush.
        sr = r - 1;
        sb = bt - 1;
        rx = ellipse ? (r - 1 - l) / 2.0 : cw / 2.0;
        ry = ellipse ? (bt - 1 - t) / 2.0 : ch / 2.0;
        ring = 0;
    } else {
        const double grow = (w > 1 && penStyle_ != psInsideFrame) ? std::floor((w - 1) / 2.0) : 0;
        sl -= grow;
        st -= grow;
        sr += grow;
        sb += grow;
        rx = ellipse ? (r - l) / 2.0 + grow : cw / 2.0;
        ry = ellipse ? (bt - t) / 2.0 + grow : ch / 2.0;
        ring = w;
    }
    TSpanStore store;
    if (SpanStore(store) && (!brush || brushStyle_ == bsSolid)) {
        const uint32_t penPx = store.Pixel(ModeColor(penColor_)), brushPx = store.Pixel(ModeColor(brushColor_));
        ShapeSpans(sl, st, sr, sb, rx, ry, ring, store.clip.top - store.origin.y, store.clip.bottom - store.origin.y,
                   [&](int x0, int x1, int y, bool onRing) {
            if (onRing && pen) store(x0, x1, y, penPx);
            else if (brush && (!onRing || !pen)) store(x0, x1, y, brushPx);
        });
        return;
    }
    QVector<QRect> ringSpans, inside;
    ShapeSpans(sl, st, sr, sb, rx, ry, ring, INT32_MIN, INT32_MAX, [&](int x0, int x1, int y, bool onRing) {
        (onRing && pen ? ringSpans : inside).append(QRect(x0, y, x1 - x0 + 1, 1));
    });
    QPainter& p = *d_->painter;
    if (brush && !inside.isEmpty()) {
        if (!Prepare(false, true)) return;
        p.drawRects(inside);
    }
    if (pen && !ringSpans.isEmpty()) {
        if (!Prepare(false, false)) return;
        p.setPen(Qt::NoPen);
        p.setBrush(ToQColor(ModeColor(penColor_)));
        p.drawRects(ringSpans);
        dirty_ |= kPenDirty | kBrushDirty;
    }
}

void TLRPlatformCanvas::Rectangle(int x1, int y1, int x2, int y2) { StrokeOrFill(0, x1, y1, x2, y2, 0, 0, 0, 0); }
void TLRPlatformCanvas::Ellipse(int x1, int y1, int x2, int y2) { StrokeOrFill(1, x1, y1, x2, y2, 0, 0, 0, 0); }
void TLRPlatformCanvas::RoundRect(int x1, int y1, int x2, int y2, int cw, int ch)
{
    StrokeOrFill(2, x1, y1, x2, y2, std::abs(cw), std::abs(ch), 0, 0);
}
void TLRPlatformCanvas::Arc(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4)
{
    StrokeOrFill(3, x1, y1, x2, y2, x3, y3, x4, y4);
}
void TLRPlatformCanvas::Pie(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4)
{
    StrokeOrFill(4, x1, y1, x2, y2, x3, y3, x4, y4);
}

void TLRPlatformCanvas::SetPixel(int x, int y, TColor c)
{
    if (!IsValid() || c == clNone) return;
    if (!Prepare(false, false)) return;
    d_->painter->fillRect(QRect(x, y, 1, 1), ToQColor(c));
}

TColor TLRPlatformCanvas::Pixel(int x, int y) const
{
    const QImage* im = d_->target;
    int dx = x + origin_.x, dy = y + origin_.y;
    if (!im || dx < 0 || dy < 0 || dx >= im->width() || dy >= im->height()) return clNone;
    QRgb v = im->pixel(dx, dy);
    return RGBColor(uint8_t(qRed(v)), uint8_t(qGreen(v)), uint8_t(qBlue(v)));
}

void TLRPlatformCanvas::DrawPoints(const TPoint* pts, int count, TColor c)
{
    if (!IsValid() || !pts || count <= 0 || c == clNone || penMode_ == pmNop) return;
    if (!Prepare(false, false)) return;
    QPainter& p = *d_->painter;
    QPen pen(ToQColor(c), 0);
    p.setPen(pen);
    std::vector<QPoint> q(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) q[size_t(i)] = QPoint(pts[i].x, pts[i].y);
    p.drawPoints(q.data(), count);
    dirty_ |= kPenDirty;
}

// --- text ---

void TLRPlatformCanvas::DrawTextAt(int x, int y, const QString& text, const TRect* clip)
{
    if (!IsValid()) return;
    if (!Prepare(false, false)) return;
    QPainter& p = *d_->painter;
    const QFont& f = QtFont();
    QFontMetrics fm(f);
    const bool updateCP = (textAlign_ & taUpdateCP) != 0;
    if (updateCP) { x = pos_.x; y = pos_.y; }
    // Measuring the text costs about as much as drawing it: only when something needs it.
    const bool fillCell = !clip && BrushVisible();
    const unsigned align = textAlign_ & 6;
    const int width = updateCP || fillCell || align == taRight || align == taCenter ? fm.horizontalAdvance(text) : 0;
    int height = fm.ascent() + fm.descent();
    int dx = 0;
    switch (align) {
    case taRight: dx = -width; break;
    case taCenter: dx = -width / 2; break;
    default: break;
    }
    int top = 0;  // of the cell, relative to the reference point
    switch (textAlign_ & 24) {
    case taBaseline: top = -fm.ascent(); break;
    case taBottom: top = -height; break;
    default: break;
    }
    if (updateCP) pos_.x += width;
    p.save();
    if (clip) {
        QRect cr = QRect(QPoint(clip->left, clip->top), QPoint(clip->right - 1, clip->bottom - 1)).normalized();
        p.setClipRect(cr, clipOn_ ? Qt::IntersectClip : Qt::ReplaceClip);
        if (BrushVisible()) p.fillRect(cr, ToQColor(brushColor_));
    }
    p.translate(x, y);
    double angle = LogFontAngle(font_);
    if (angle != 0) p.rotate(-angle);
    if (fillCell) p.fillRect(QRect(dx, top, width, height), ToQColor(brushColor_));
    p.setBackgroundMode(Qt::TransparentMode);  // the cell was filled above
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setFont(f);
    p.setPen(ToQColor(fontColor_));
    if (fontColor_ != clNone) p.drawText(QPoint(dx, top + fm.ascent()), text);
    p.restore();
}

void TLRPlatformCanvas::TextOut(int x, int y, const QString& text) { DrawTextAt(x, y, text, nullptr); }
void TLRPlatformCanvas::TextRect(const TRect& r, int x, int y, const QString& text) { DrawTextAt(x, y, text, &r); }

TSize TLRPlatformCanvas::TextExtent(const QString& text)
{
    QFontMetrics fm(QtFont());
    return TSize{fm.horizontalAdvance(text), fm.ascent() + fm.descent()};
}

TLRTextMetrics TLRPlatformCanvas::TextMetrics()
{
    const QFont& f = QtFont();
    QFontMetrics fm(f);
    TLRTextMetrics m;
    m.Ascent = fm.ascent();
    m.Descent = fm.descent();
    m.Height = m.Ascent + m.Descent;
    m.InternalLeading = std::max(0, m.Height - std::max(f.pixelSize(), 0));
    m.ExternalLeading = std::max(0, fm.leading());
    m.AveCharWidth = fm.averageCharWidth();
    m.MaxCharWidth = fm.maxWidth();
    return m;
}

// --- blocks ---

void TLRPlatformCanvas::StretchMono(const uint8_t* bits, int width, int height, int64_t stride, const TRect& src,
                                    const TRect& dst, TLRPenMode mode)
{
    if (!IsValid() || !bits || width <= 0 || height <= 0 || stride < (int64_t(width) + 7) / 8) return;
    if (src.IsEmpty() || dst.IsEmpty() || mode == pmNop) return;
    QImage im(bits, width, height, qsizetype(stride), QImage::Format_Mono);
    im.setColorTable({0xFF000000u, 0xFFFFFFFFu});
    if (!Prepare(false, false)) return;
    QPainter& p = *d_->painter;
    p.setCompositionMode(CompositionFor(mode));
    p.drawImage(QRectF(dst.left, dst.top, dst.Width(), dst.Height()), im,
                QRectF(src.left, src.top, src.Width(), src.Height()));
    p.setCompositionMode(CompositionFor(penMode_));
}

void TLRPlatformCanvas::StretchBGR24(const uint8_t* bits, int width, int height, int64_t stride, const TRect& src,
                                     const TRect& dst)
{
    if (!IsValid() || !bits || width <= 0 || height <= 0 || stride < int64_t(width) * 3) return;
    if (src.IsEmpty() || dst.IsEmpty()) return;
    QImage im(bits, width, height, qsizetype(stride), QImage::Format_BGR888);
    if (!Prepare(false, false)) return;
    QPainter& p = *d_->painter;
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.drawImage(QRectF(dst.left, dst.top, dst.Width(), dst.Height()), im,
                QRectF(src.left, src.top, src.Width(), src.Height()));
    p.setCompositionMode(CompositionFor(penMode_));
}

}  // namespace lr
