// The selection as the user sees it: the dashed vector outline while a shape or polygon
// is being drawn, the marching ants of the mask afterwards, the centre cross and the grips
// (all overlays painted over the clean back buffer, so an animation step redraws no
// picture), and the inverted fill and outside marking that go into the back buffer.
#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>

#include <QPaintEngine>
#include <QPainter>
#include <QRegion>

#include "core/LRBitmap.h"
#include "view/LumeronView.h"
#include "view/tools/LRMouseTool.h"

namespace lr {

namespace {

// BuildAnts hard-codes 14 x 14 squares that just hold a grip of this radius, and
// SelectionScreenBox takes its margin from it, so a larger radius needs larger squares too.
constexpr int kGripRadius = 5;
constexpr TColor kGripFill = 10352127;   // light yellow

QColor Colour(TColor c)
{
    c = ResolveColor(c);
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

// Walks the pixels of an edge from a up to (not including) b, handing out dash colours:
// colour 1 while the running counter is 0..3, colour 2 while it is 4..7.
struct TDashWalker {
    std::vector<QPoint> First, Second;
    // DrawVectorOutline seeds this from the phase, and it runs on from edge to edge, so the dashes
    // do not restart at a vertex.
    int Counter = 0;

    // Bresenham's line, with dy kept negative so that one error term serves both axes. From (0,0)
    // to (3,1) it hands out (0,0), (1,0) and (2,1); the end is left for the next edge, so a shared
    // vertex is drawn once. Equal ends give no pixel.
    void Edge(QPoint a, QPoint b)
    {
        int x = a.x(), y = a.y();
        const int dx = std::abs(b.x() - x), dy = -std::abs(b.y() - y);
        const int sx = x < b.x() ? 1 : -1, sy = y < b.y() ? 1 : -1;
        int err = dx + dy;
        while (x != b.x() || y != b.y()) {
            (Counter < 4 ? First : Second).push_back(QPoint(x, y));
            Counter = (Counter + 1) & 7;
            const int e2 = 2 * err;
            if (e2 >= dy) { err += dy; x += sx; }
            if (e2 <= dx) { err += dx; y += sy; }
        }
    }
};

constexpr int kTile = 16;   // the grain of the bands an animation step repaints

// Builds the 0xAARRGGBB value that QImage's 32-bit formats hold. With alpha at 255 the same value
// is right for the plain, the ARGB and the premultiplied format, so DirectFrame can accept all
// three.
uint32_t Opaque32(TColor c)
{
    c = ResolveColor(c);
    return 0xFF000000u | (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | uint32_t(GetBValue(c));
}

// The classes of (x + y) AND 7 whose dash colour differs between two phases.
uint8_t ChangedClasses(int from, int to)
{
    // Bit s of the result stands for class s. From phase 0 to 1, class 3 goes from 3 to 4 and
    // class 7 from 7 to 8, which flips bit 2 in both, so the mask is 0x88 and one step touches two
    // of the eight classes.
    uint8_t m = 0;
    for (int s = 0; s < 8; ++s)
        if (((s + from) & 4) != ((s + to) & 4)) m |= uint8_t(1 << s);
    return m;
}

// A 32-bit raster picture written directly, at a whole-pixel offset from the painter's
// logical coordinates.
struct TFrame32 {
    // Borrowed from the painter's image, not owned; use it only while that painter is painting.
    uchar* Bits = nullptr;
    qsizetype Bpl = 0;
    int Dx = 0, Dy = 0;
    // The pointer is already shifted by Dx, so it is indexed with the logical x. Nothing is
    // checked here: the pixel must lie in the region that DirectFrame accepted.
    uint32_t* Row(int y) const { return reinterpret_cast<uint32_t*>(Bits + qsizetype(y + Dy) * Bpl) + Dx; }
};

// The picture `painter` paints on, when it is a 32-bit opaque-capable image reached by a
// whole-pixel translation and every pixel of `region` (logical coordinates) may be
// written: inside the image and, for a widget's paint, inside the part of the window the
// repaint owns (its system clip, which leaves out child widgets).
bool DirectFrame(QPainter& painter, const QRegion& region, TFrame32& f)
{
    // Each test that fails returns false before f is filled, and PaintAnimationStep then draws the
    // same pixels through the painter.
    QPaintEngine* engine = painter.paintEngine();
    QPaintDevice* dev = engine ? engine->paintDevice() : nullptr;
    if (!dev || dev->devType() != QInternal::Image) return false;
    auto* img = static_cast<QImage*>(dev);
    const QImage::Format fmt = img->format();
    if (fmt != QImage::Format_RGB32 && fmt != QImage::Format_ARGB32 && fmt != QImage::Format_ARGB32_Premultiplied)
        return false;
    // bits() on a shared QImage makes a deep copy, and the writes would then miss the pixels the
    // paint engine is working on.
    if (!img->isDetached()) return false;
    // A scaling or rotating transform, or a translation such as 0.5, has no one-to-one match
    // between logical and device pixels, so direct writing is ruled out.
    const QTransform t = painter.deviceTransform();
    if (t.type() > QTransform::TxTranslate) return false;
    const int dx = int(t.dx()), dy = int(t.dy());
    if (dx != t.dx() || dy != t.dy()) return false;
    const QRegion dst = region.translated(dx, dy);
    if (!img->rect().contains(dst.boundingRect())) return false;
    // The painter was opened on something other than the image, such as a widget whose window is
    // painted through it. Direct writes bypass Qt's clipping, so the whole region must lie in the
    // system clip; an empty clip tells nothing and counts as a refusal.
    if (painter.device() != dev) {
        const QRegion sys = engine->systemClip();
        if (sys.isEmpty() || !(dst - sys).isEmpty()) return false;
    }
    f.Bits = img->bits();
    f.Bpl = img->bytesPerLine();
    f.Dx = dx;
    f.Dy = dy;
    return true;
}

// Copies three bytes per pixel with no conversion, so the bitmap must be 24-bit. r is not clipped
// here; the caller has to cut it to the bitmap first.
QImage CopyRows(TLRBitmap& b, const QRect& r)
{
    QImage img(r.width(), r.height(), QImage::Format_BGR888);
    for (int y = 0; y < r.height(); ++y)
        if (const uint8_t* row = b.Scanline(r.top() + y))
            std::memcpy(img.scanLine(y), row + size_t(r.left()) * 3, size_t(r.width()) * 3);
    return img;
}

}  // namespace

TLRMaskView TLumeronView::MaskViewGeometry() const
{
    const auto& gx = GeometryX();
    const auto& gy = GeometryY();
    TLRMaskView v;
    v.SrcX = gx.FirstVisible;
    v.SrcY = gy.FirstVisible;
    // The source is cut where the mask ends: with 40 bitmap pixels visible from column 90 of a
    // mask 100 wide, 10 remain. The result can be zero or negative, which DrawSelectionIntoBuffer
    // tests for before it divides or loops.
    v.SrcWidth = std::min(gx.VisibleBitmap, mask_.Width() - gx.FirstVisible);
    v.SrcHeight = std::min(gy.VisibleBitmap, mask_.Height() - gy.FirstVisible);
    v.DstX = gx.Offset;
    v.DstY = gy.Offset;
    v.DstWidth = gx.VisibleScreen;
    v.DstHeight = gy.VisibleScreen;
    return v;
}

TRect TLumeronView::SelectionScreenBox() const
{
    TRect r{};
    bool any = false;
    // Grows r to the union of the boxes added. The + 1 leads to the far edge of the last pixel, so
    // at high zoom the whole magnified pixel of the mask's last column and row is inside.
    auto add = [&](int x1, int y1, int x2, int y2) {
        const TRect s{BitmapToScreenX(x1), BitmapToScreenY(y1), BitmapToScreenX(x2 + 1), BitmapToScreenY(y2 + 1)};
        if (!any) r = s;
        else r = TRect{std::min(r.left, s.left), std::min(r.top, s.top), std::max(r.right, s.right), std::max(r.bottom, s.bottom)};
        any = true;
    };
    if (!polygon_.IsEmpty()) add(polygon_.X1(), polygon_.Y1(), polygon_.X2(), polygon_.Y2());
    if (!mask_.IsEmpty()) add(mask_.X1(), mask_.Y1(), mask_.X2(), mask_.Y2());
    if (!any) return TRect{};
    // Room for the grips and the centre cross.
    const int m = kGripRadius + 3;
    return TRect{r.left - m, r.top - m, r.right + m, r.bottom + m};
}

// For changes that may move or reshape the selection: it drops the cached outline points and
// repaints both where the overlays were and where they are now.
void TLumeronView::InvalidateOverlays()
{
    outlineCacheValid_ = false;
    const TRect now = SelectionScreenBox();
    TRect r = now;
    // The old box must be joined in before lastOutlineRect_ is overwritten below, or the outline
    // would stay visible at its former place. When the selection is gone, the old box alone is
    // repainted.
    if (!lastOutlineRect_.IsEmpty()) {
        r = now.IsEmpty() ? lastOutlineRect_
                          : TRect{std::min(r.left, lastOutlineRect_.left), std::min(r.top, lastOutlineRect_.top),
                                  std::max(r.right, lastOutlineRect_.right), std::max(r.bottom, lastOutlineRect_.bottom)};
    }
    lastOutlineRect_ = now;
    if (r.IsEmpty()) return;
    InvalidateOverlays(QRect(r.left, r.top, r.Width(), r.Height()));
}

// Takes client coordinates; the shift by the border width turns them into widget coordinates after
// the cut to the client area.
void TLumeronView::InvalidateOverlays(const QRect& clientRect)
{
    const QRect client(0, 0, ExtendedClientWidth(), ExtendedClientHeight());
    const QRect r = clientRect & client;
    if (r.isEmpty()) return;
    QWidget::update(r.translated(BorderWidth(), BorderWidth()));
}

void TLumeronView::StartSelectionTimer()
{
    // Hooked once only. Wrapping OnTimer again at each start would chain another AnimateOutline,
    // and the phase would advance several times per tick.
    if (!timerHooked_) {
        // The painting code installs its own tick handler (delayed filter, refreshes) when the
        // view first moves; it is installed now, without its countdowns, and the outline's
        // step is chained after it.
        timerHooked_ = true;
        ViewMoved();
        // PaintSelectionOutline and StepOutline hold the ants back while this countdown is above
        // zero, so it is cleared to let them show at once.
        painting_.OutlineCountdown = 0;
        painting_.DelayedFilterCountdown = 0;
        // The handler is moved into the new closure and called first, so the painting code's own
        // tick work goes on as before.
        auto own = std::move(painting_.OnTimer);
        painting_.OnTimer = [this, own](bool filterDue) {
            if (own) own(filterDue);
            AnimateOutline();
        };
    }
    painting_.SetAnimating(hasSelection_ && polygon_.Animated);
}

// Decides between the two outlines: true means the ants of the mask, false the vector outline. A
// drag or a polygon in progress changes the shape before the mask follows, so the mask's edge is
// not shown then.
bool TLumeronView::MaskOutlineShown() const
{
    const TLRToolActivity a = ToolActivity();
    return !(mask_.IsEmpty() || a.ShapeDrag || a.PolygonDrawing || a.GripDrag || a.RectangleMoved);
}

// The timer's path. It paints nothing itself: it schedules the bands StepOutline found, or the
// whole selection box when a partial step is not possible.
void TLumeronView::AnimateOutline()
{
    QRegion changed;
    if (!StepOutline(changed)) {
        InvalidateOverlays();
        return;
    }
    if (!changed.isEmpty()) QWidget::update(changed.translated(BorderWidth(), BorderWidth()));
}

// Steps and paints at once with the caller's painter instead of scheduling an update. False means
// that the phase may have advanced but nothing was painted, so the caller has to do a full paint;
// true with no pending region means there was nothing to draw.
bool TLumeronView::AnimateOutlineInto(QPainter& painter)
{
    QRegion changed;
    if (!StepOutline(changed)) return false;
    if (animRegion_.isEmpty()) return true;
    // Copied because AnimationOnlyPaint moves animRegion_ out and leaves it empty, while the copy
    // is still needed as the clip.
    const QRegion all = animRegion_;
    QRegion steps;
    if (!AnimationOnlyPaint(all, steps)) return false;
    PaintAnimationStep(painter, steps, all);
    return true;
}

// A snapshot of state that decides which marks appear and in which colours. StepOutline compares
// it with the one BuildAnts stored and rebuilds on a difference. Moved outline points are not
// covered here; they come through outlineCacheValid_, which clears antsValid_ at the next full
// paint.
TLumeronView::TAntsMarksKey TLumeronView::AntsMarksKey() const
{
    const TLRToolActivity a = ToolActivity();
    TAntsMarksKey k;
    k.Options = selOptions_.Bits();
    k.Grips = rectangleGrips_;
    k.Center = polygon_.ShowCenter;
    k.Busy = a.Any();
    k.Drawing = a.PolygonDrawing;
    k.HasGrips = SelectionHasGrips();
    k.Color1 = polygon_.Color1;
    k.Color2 = polygon_.Color2;
    return k;
}

// Sorts outlinePts_ by class so that a step visits just the pixels whose colour flips. Pixels
// clear of the marks go to antsClasses_, those that show through a mark go to antsRims_ with their
// two blended colours. outlinePts_ must be current when this runs.
void TLumeronView::BuildAnts()
{
    for (auto& c : antsClasses_) c.clear();
    for (auto& c : antsRims_) c.clear();
    antsSquares_.clear();
    antsGrips_ = GripPositions();
    antsKey_ = AntsMarksKey();
    // A grip is a circle of radius 5 round g + 0.5 with a one-pixel pen, so it reaches from g - 5
    // to g + 6; the square from g - 6 over 14 pixels holds it with its soft edge.
    for (const QPoint& g : antsGrips_) antsSquares_.push_back(TAntsSquare{QRect(g.x() - 6, g.y() - 6, 14, 14), {}, 0});
    if (polygon_.ShowCenter && !polygon_.IsEmpty()) {
        // The cross has arms of 11 pixels on both sides of its centre pixel, hence 11 + 1 + 11 =
        // 23.
        const QPoint c = CentreCross();
        antsSquares_.push_back(TAntsSquare{QRect(c.x() - 11, c.y() - 11, 23, 23), {}, 0});
    }
    // What an outline pixel under a mark shows, with either dash colour below it: the marks
    // drawn over each square filled with that colour (blending is per pixel, so this is
    // what a full paint gives there).
    const uint32_t dash[2] = {Opaque32(polygon_.Color1), Opaque32(polygon_.Color2)};
    std::vector<std::array<QImage, 2>> over;
    for (const TAntsSquare& q : antsSquares_) {
        std::array<QImage, 2> pair;
        for (int i = 0; i < 2; ++i) {
            pair[size_t(i)] = QImage(q.Box.size(), QImage::Format_RGB32);
            pair[size_t(i)].fill(dash[i]);
            QPainter p(&pair[size_t(i)]);
            p.translate(-q.Box.topLeft());
            p.setRenderHint(QPainter::Antialiasing, false);
            // Every mark is drawn into each square, not just the square's own, so where a grip
            // overlaps the cross the picture shows both.
            DrawMarks(p, antsGrips_);
        }
        over.push_back(std::move(pair));
    }
    // One bit per tile of kTile x kTile pixels holding a pixel of the class.
    const int cw = ExtendedClientWidth(), ch = ExtendedClientHeight();
    antsClient_ = QSize(cw, ch);
    // A 64-bit word covers 64 tiles, or 1024 pixels. A client 1920 wide has 120 tiles per row and
    // gets (1920 + 1023) / 1024 = 2 words.
    antsWords_ = (cw + kTile * 64 - 1) / (kTile * 64);
    const size_t tileWords = size_t((ch + kTile - 1) / kTile) * size_t(antsWords_);
    for (auto& t : antsClassTiles_) t.assign(tileWords, 0);
    for (const TPoint& p : outlinePts_) {
        // As unsigned, a negative coordinate becomes huge, so one comparison rejects both sides.
        // The unchecked tile index below and the direct writes in PaintAnimationStep rely on this.
        if (unsigned(p.x) >= unsigned(cw) || unsigned(p.y) >= unsigned(ch)) continue;
        const int s = (p.x + p.y) & 7;
        const int tx = p.x / kTile;
        // With two words per row, the point (1100, 40) is in tile 68 of tile row 2: word 2 * 2 +
        // 1, bit 4, in the tiles of class 1140 & 7 = 4.
        antsClassTiles_[size_t(s)][size_t(p.y / kTile) * size_t(antsWords_) + size_t(tx >> 6)] |= uint64_t(1) << (tx & 63);
        int under = -1;
        for (size_t i = 0; i < antsSquares_.size(); ++i) {
            TAntsSquare& q = antsSquares_[i];
            if (!q.Box.contains(p.x, p.y)) continue;
            // Each square holding the point records it, since the painter path restores squares
            // one by one and must put back their outline pixels, even those a mark covers. For the
            // blended colour the first square is enough, as each picture shows all marks.
            q.Inside.push_back(p);
            q.InsideClasses |= uint8_t(1 << s);
            if (under < 0) under = int(i);
        }
        if (under < 0) {
            antsClasses_[size_t(s)].push_back(p);
            continue;
        }
        const TAntsSquare& q = antsSquares_[size_t(under)];
        const auto& pair = over[size_t(under)];
        const QPoint at(p.x - q.Box.left(), p.y - q.Box.top());
        const uint32_t a = pair[0].pixel(at) | 0xFF000000u, b = pair[1].pixel(at) | 0xFF000000u;
        if (a == b) continue;   // the marks cover it whatever the dash colour
        // Shown[0] belongs to Color1 and Shown[1] to Color2, the order PaintAnimationStep picks
        // by.
        antsRims_[size_t(s)].push_back(TAntsRim{p, {a, b}});
    }
    antsValid_ = true;
}

// Advances the phase and works out what has to be repainted. True means that `changed` tells it
// all and may be empty; false means the partial step cannot be used and a full paint is needed.
bool TLumeronView::StepOutline(QRegion& changed)
{
    changed = QRegion();
    if (!hasSelection_ || !polygon_.Visible) return true;
    const TLRToolActivity a = ToolActivity();
    // The phase stands still while a tool is active, but the checks below still run.
    if (polygon_.Animated && !a.Any()) polygon_.Phase = (polygon_.Phase + 1) % 10;
    // A negative antsShownPhase_ means the last window paint left no ants of a known phase, so
    // there is nothing to take the difference from.
    if (!(MaskOutlineShown() && outlineCacheValid_ && painting_.OutlineCountdown <= 0 && antsShownPhase_ >= 0))
        return false;
    if (!antsValid_ || !(antsKey_ == AntsMarksKey())) BuildAnts();
    // Measured from the phase on screen, not from the previous step, so steps that were never
    // painted are caught up: from 0 to 2 gives classes 2, 3, 6 and 7.
    const uint8_t classes = ChangedClasses(antsShownPhase_, polygon_.Phase);
    if (!classes) return true;
    // The tiles holding a pixel to write; the bands are the runs of such tiles in each row
    // of tiles, so the region has few rectangles and bounded overdraw.
    const int cw = ExtendedClientWidth(), ch = ExtendedClientHeight();
    // The tile words were laid out for antsClient_; with another client size the row stride and
    // the count of rows would no longer match the loops below.
    if (antsClient_ != QSize(cw, ch)) {
        antsValid_ = false;   // the client changed under the cache
        return false;
    }
    const int tilesY = (ch + kTile - 1) / kTile, words = antsWords_;
    antsTiles_.assign(size_t(tilesY) * size_t(words), 0);
    uint64_t* tiles = antsTiles_.data();
    for (int s = 0; s < 8; ++s) {
        if (!(classes >> s & 1)) continue;
        const uint64_t* t = antsClassTiles_[size_t(s)].data();
        for (size_t i = 0; i < antsTiles_.size(); ++i) tiles[i] |= t[i];
    }
    // A square with a changing pixel adds all its tiles, not just the pixel's own, because the
    // painter path restores the whole square and draws its marks again inside the clip.
    for (const TAntsSquare& q : antsSquares_) {
        const QRect r = q.Box & QRect(0, 0, cw, ch);
        if (!(q.InsideClasses & classes) || r.isEmpty()) continue;
        for (int y = r.top() / kTile; y <= r.bottom() / kTile; ++y)
            for (int x = r.left() / kTile; x <= r.right() / kTile; ++x)
                tiles[size_t(y) * size_t(words) + size_t(x >> 6)] |= uint64_t(1) << (x & 63);
    }
    std::vector<QRect> rects;
    for (int j = 0; j < tilesY; ++j) {
        const uint64_t* row = tiles + size_t(j) * size_t(words);
        const int top = j * kTile, height = std::min(kTile, ch - top);
        const size_t rowStart = rects.size();
        for (int w = 0; w < words; ++w) {
            uint64_t bits = row[w];
            while (bits) {
                const int first = std::countr_zero(bits);
                const int len = std::countr_one(bits >> first);
                // Clears the run just read and everything below it: 0b1110110 has first 1 and len
                // 2, which leaves 0b1110000. A shift by 64 is undefined, so a run that ends at the
                // top bit is handled apart.
                bits = first + len >= 64 ? 0 : bits & ~((uint64_t(1) << (first + len)) - 1);
                const int left = (w * 64 + first) * kTile, right = std::min(cw, (w * 64 + first + len) * kTile);
                // Joins a run that goes on across a word boundary. rowStart keeps it from joining
                // a band of the row above, and the 1s are there because QRect::right() is the last
                // column inside.
                if (rects.size() > rowStart && rects.back().right() + 1 == left) rects.back().setRight(right - 1);
                else rects.push_back(QRect(left, top, right - left, height));
            }
        }
    }
    // setRects takes the list as it is, so the rectangles must be disjoint and sorted by row, then
    // from left to right; the loops above produce them in that order.
    changed.setRects(rects.data(), int(rects.size()));
    // Collected until a paint takes it, as several steps can fall into one repaint.
    if (animRegion_.isEmpty()) animRegion_ = changed;
    else animRegion_ += changed;
    return true;
}

void TLumeronView::PaintAnimationStep(QPainter& painter, const QRegion& steps, const QRegion& clip)
{
    // The classes must be taken before antsShownPhase_ is overwritten on the next line, or the
    // difference would always be zero.
    const uint8_t classes = ChangedClasses(antsShownPhase_, polygon_.Phase);
    antsShownPhase_ = polygon_.Phase;
    if (!classes) return;
    const int phase = polygon_.Phase;
    const uint32_t c1 = Opaque32(polygon_.Color1), c2 = Opaque32(polygon_.Color2);
    TFrame32 f;
    // Direct writes do not obey the clip, so they are allowed only when no part of the steps lies
    // outside it.
    if ((steps - clip).isEmpty() && DirectFrame(painter, steps, f)) {
        // Straight into the 32-bit picture the painter paints on; under the marks the
        // pixels get what the marks make of their new dash colour.
        for (int s = 0; s < 8; ++s) {
            if (!(classes >> s & 1)) continue;
            // The same rule as in a full paint: class 3 at phase 1 gives 4, bit 2 is set, and the
            // pixel gets Color1.
            const int which = ((s + phase) & 4) ? 0 : 1;
            const uint32_t c = which == 0 ? c1 : c2;
            for (const TPoint& p : antsClasses_[size_t(s)]) f.Row(p.y)[p.x] = c;
            for (const TAntsRim& r : antsRims_[size_t(s)]) f.Row(r.P.y)[r.P.x] = r.Shown[which];
        }
        return;
    }
    // Any other paint device (a scaled screen among them): the same pixels through the
    // painter, and the squares of marks over a changed pixel restored from the back buffer
    // with their outline pixels and marks drawn again (on a scaled screen a mark covers an
    // outline pixel otherwise than one pixel per pixel).
    TLRBitmap& buffer = painting_.BackBuffer();
    // Cut to the back buffer as well as the client, since CopyRows does no clipping of its own.
    const QRect bufferRect = QRect(0, 0, ExtendedClientWidth(), ExtendedClientHeight()) & QRect(0, 0, buffer.Width(), buffer.Height());
    painter.save();
    painter.setClipRegion(clip);
    painter.setRenderHint(QPainter::Antialiasing, false);
    std::vector<QPoint> first, second;
    auto add = [&](const TPoint& p) { (((p.x + p.y + phase) & 4) ? first : second).push_back(QPoint(p.x, p.y)); };
    QRegion squares;
    for (const TAntsSquare& q : antsSquares_) {
        if (!(q.InsideClasses & classes)) continue;
        const QRect r = q.Box & bufferRect;
        if (!r.isEmpty()) painter.drawImage(r.topLeft(), CopyRows(buffer, r));
        squares += r;
        // Restoring the square wiped out its outline pixels of every class, so they are all drawn
        // again, not just the changed ones.
        for (const TPoint& p : q.Inside) add(p);
    }
    for (int s = 0; s < 8; ++s)
        if (classes >> s & 1)
            for (const TPoint& p : antsClasses_[size_t(s)]) add(p);
    painter.setPen(QPen(Colour(polygon_.Color1), 0));
    if (!first.empty()) painter.drawPoints(first.data(), int(first.size()));
    painter.setPen(QPen(Colour(polygon_.Color2), 0));
    if (!second.empty()) painter.drawPoints(second.data(), int(second.size()));
    if (!squares.isEmpty()) {
        // Limited to the restored squares: an antialiased grip drawn over itself would blend its
        // edge twice and grow darker.
        painter.setClipRegion(squares & clip);
        DrawMarks(painter, antsGrips_);
    }
    painter.restore();
}

bool TLumeronView::AnimationOnlyPaint(const QRegion& clientRegion, QRegion& steps)
{
    // The short path is valid only if the back buffer is still current, the caches match the state
    // and the region to paint lies within the bands collected. Any further exposed pixel needs the
    // full paint.
    const bool only = !animRegion_.isEmpty() && !BackBufferDirty() && !painting_.Dirty() && outlineCacheValid_ &&
                      antsValid_ && antsShownPhase_ >= 0 && MaskOutlineShown() && antsKey_ == AntsMarksKey() &&
                      (clientRegion - animRegion_).isEmpty();
    // Handed over and emptied whatever the answer, so the next step starts collecting afresh.
    steps = std::move(animRegion_);
    animRegion_ = QRegion();
    return only;
}

// BuildAnts and DrawMarks both take the centre from here, which keeps the cached square round the
// cross that is drawn. An odd width rounds down: 10 to 21 gives 15.
QPoint TLumeronView::CentreCross() const
{
    const int x1 = BitmapToScreenX(polygon_.X1()), x2 = BitmapToScreenX(polygon_.X2());
    const int y1 = BitmapToScreenY(polygon_.Y1()), y2 = BitmapToScreenY(polygon_.Y2());
    return QPoint(x1 + ((x2 - x1) >> 1), y1 + ((y2 - y1) >> 1));
}

void TLumeronView::PaintPolygonRubber(QPainter& painter)
{
    for (auto& t : tools_) t->PaintOverlay(painter);
}

void TLumeronView::DrawVectorOutline(QPainter& painter)
{
    TDashWalker walk;
    // Starting the counter at the phase shifts the dash pattern along the path from one phase to
    // the next.
    walk.Counter = polygon_.Phase & 7;
    const bool drawing = ToolActivity().PolygonDrawing;
    auto scr = [&](const TDPoint& p) { return QPoint(BitmapToScreenX(Round(p.X)), BitmapToScreenY(Round(p.Y))); };
    // (vertex, screen position) after each edge, for OnDrawPolygon.
    std::vector<std::pair<int, QPoint>> after;
    if (polygon_.IsRectangle()) {
        const int l = BitmapToScreenX(polygon_.X1()), t = BitmapToScreenY(polygon_.Y1());
        // X2 and Y2 are treated as the edge behind the rectangle, so one is taken off to land on
        // the last screen pixel inside. If x maps to 4x, X1 = 2 and X2 = 5 give l = 8 and r = 19.
        const int r = BitmapToScreenX(polygon_.X2()) - 1, b = BitmapToScreenY(polygon_.Y2()) - 1;
        // Top, right, bottom, then the left edge upwards back to the start, so that every
        // corner pixel is drawn once and the dashes run on round the rectangle.
        walk.Edge(QPoint(l, t), QPoint(r, t));
        after.push_back({1, QPoint(r, t)});
        walk.Edge(QPoint(r, t), QPoint(r, b));
        after.push_back({2, QPoint(r, b)});
        walk.Edge(QPoint(r, b), QPoint(l, b));
        after.push_back({3, QPoint(l, b)});
        walk.Edge(QPoint(l, b), QPoint(l, t));
        after.push_back({0, QPoint(l, t)});
    } else {
        const auto& pts = polygon_.Points();
        int start = 0;
        for (int i = 0; i < int(pts.size()); ++i) {
            // A separator ends a contour: its last point is joined to its first, and the next
            // contour starts behind the separator. Without the new start, edges would run from one
            // contour into another.
            if (TLRVectorizedSelection::IsSeparator(pts[size_t(i)])) {
                if (i > start) walk.Edge(scr(pts[size_t(i - 1)]), scr(pts[size_t(start)]));
                start = i + 1;
                continue;
            }
            if (i > start) {
                walk.Edge(scr(pts[size_t(i - 1)]), scr(pts[size_t(i)]));
                after.push_back({i - 1, scr(pts[size_t(i - 1)])});
            }
        }
        const int n = int(pts.size());
        // The last contour has no separator to close it, so it is closed here, unless the user is
        // still drawing it.
        if (!drawing && n > start + 1) {
            walk.Edge(scr(pts[size_t(n - 1)]), scr(pts[size_t(start)]));
            after.push_back({n - 1, scr(pts[size_t(n - 1)])});
        } else if (n > start) {
            // Edge leaves out its end pixel, so an open contour, or one of a single point, still
            // lacks its last one.
            walk.First.push_back(scr(pts[size_t(n - 1)]));
        }
    }
    painter.setPen(QPen(Colour(polygon_.Color1), 0));
    if (!walk.First.empty()) painter.drawPoints(walk.First.data(), int(walk.First.size()));
    painter.setPen(QPen(Colour(polygon_.Color2), 0));
    if (!walk.Second.empty()) painter.drawPoints(walk.Second.data(), int(walk.Second.size()));
    // Keeps the place in the dash pattern where this outline ended.
    polygon_.DashCounter = walk.Counter;
    // Called after all dashes are painted, so whatever a handler draws lies on top of the outline.
    if (OnDrawPolygon)
        for (const auto& [vertex, pos] : after) OnDrawPolygon(this, 0, vertex, painter, pos.x(), pos.y());
}

// Gives the grip centres in screen pixels, or none while a tool is active, when the outline is
// hidden or when sizing is off. BuildAnts caches the result, so a new condition here must also be
// reflected in AntsMarksKey.
std::vector<QPoint> TLumeronView::GripPositions() const
{
    std::vector<QPoint> grips;
    if (polygon_.IsEmpty() || !polygon_.Visible || !selOptions_.Contains(lrsoSizeable) || !SelectionHasGrips())
        return grips;
    const TLRToolActivity a = ToolActivity();
    if (a.Any() || a.PolygonDrawing) return grips;
    int l = INT32_MAX, t = INT32_MAX, r = INT32_MIN, b = INT32_MIN;
    const bool rect = polygon_.IsRectangle();
    // One pass finds the screen bounding box for each shape and, for a rectangle, puts a grip on
    // each vertex.
    for (const TDPoint& p : polygon_.Points()) {
        if (TLRVectorizedSelection::IsSeparator(p)) continue;
        const QPoint s(BitmapToScreenX(Round(p.X)), BitmapToScreenY(Round(p.Y)));
        l = std::min(l, s.x()); r = std::max(r, s.x());
        t = std::min(t, s.y()); b = std::max(b, s.y());
        if (rect) grips.push_back(s);
    }
    const bool ellipse = polygon_.ShapeKind() == TLRVectorizedSelection::skEllipse;
    // The grips at the middle of the four sides are unconditional for a rectangle; an ellipse and
    // other polygons each need their own option.
    const bool sides = rect || (ellipse && selOptions_.Contains(lrsoCircleSizeable)) ||
                       (!ellipse && selOptions_.Contains(lrsoPolygonSizeable));
    const int cx = (l + r) / 2, cy = (t + b) / 2;
    if (sides) {
        grips.push_back(QPoint(cx, t));
        grips.push_back(QPoint(l, cy));
        grips.push_back(QPoint(r, cy));
        grips.push_back(QPoint(cx, b));
    }
    // Corners of the bounding box, for shapes whose vertices are not corners. A rectangle already
    // has grips there from the loop above.
    if (rectangleGrips_ && !rect && !ellipse) {
        grips.push_back(QPoint(l, t));
        grips.push_back(QPoint(r, t));
        grips.push_back(QPoint(l, b));
        grips.push_back(QPoint(r, b));
    }
    return grips;
}

void TLumeronView::DrawMarks(QPainter& painter) { DrawMarks(painter, GripPositions()); }

void TLumeronView::DrawMarks(QPainter& painter, const std::vector<QPoint>& grips)
{
    // The cross goes first so that grips lie over it. BuildAnts blends its pictures through this
    // same method, so the order is the same in a step and in a full paint.
    if (polygon_.ShowCenter && !polygon_.IsEmpty()) {
        const QPoint c = CentreCross();
        painter.setPen(QPen(Colour(polygon_.Color1), 0));
        painter.drawLine(c.x() - 11, c.y(), c.x() + 11, c.y());
        painter.drawLine(c.x(), c.y() - 11, c.x(), c.y() + 11);
    }
    DrawGrips(painter, grips);
}

void TLumeronView::DrawGrips(QPainter& painter, const std::vector<QPoint>& grips)
{
    if (grips.empty()) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Colour(kGripFill));
    // The half pixel puts the centre in the middle of pixel g, so the antialiased circle is
    // symmetrical about it.
    for (const QPoint& g : grips) painter.drawEllipse(QPointF(g) + QPointF(0.5, 0.5), kGripRadius, kGripRadius);
    painter.restore();
}

void TLumeronView::PaintSelectionOutline(QPainter& painter)
{
    // Reset ahead of the early returns: if this window paint draws no ants, StepOutline must not
    // assume any on screen. Painting to another target leaves the value alone.
    if (paintingWindow_) antsShownPhase_ = -1;
    if (!isVisible() || outlineSuppressed_ || !polygon_.Visible || UpdateLockCount() > 0) return;
    if (!hasSelection_ && polygon_.IsEmpty()) return;
    const TLRToolActivity a = ToolActivity();
    if (a.AutoScrolling) return;
    const QRect clip = painter.hasClipping() ? painter.clipBoundingRect().toAlignedRect()
                                             : QRect(0, 0, ExtendedClientWidth(), ExtendedClientHeight());
    if (clip.isEmpty()) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (!MaskOutlineShown()) {
        DrawVectorOutline(painter);
    } else if (painting_.OutlineCountdown <= 0) {
        // The marching ants of the mask: (x + y + phase) AND 4 picks the colour.
        const auto t0 = std::chrono::steady_clock::now();
        if (!outlineCacheValid_) {
            // Computed for the whole client, not just the clip, so the cache also serves later
            // paints of other parts. The class lists derive from these points and become stale
            // with them.
            outlinePts_ = mask_.OutlinePoints(MaskViewGeometry(), TRect{0, 0, ExtendedClientWidth(), ExtendedClientHeight()});
            outlineCacheValid_ = true;
            antsValid_ = false;
        }
        std::vector<QPoint> first, second;
        for (const TPoint& p : outlinePts_) {
            if (!clip.contains(p.x, p.y)) continue;
            ((p.x + p.y + polygon_.Phase) & 4 ? first : second).push_back(QPoint(p.x, p.y));
        }
        painter.setPen(QPen(Colour(polygon_.Color1), 0));
        if (!first.empty()) painter.drawPoints(first.data(), int(first.size()));
        painter.setPen(QPen(Colour(polygon_.Color2), 0));
        if (!second.empty()) painter.drawPoints(second.data(), int(second.size()));
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        painting_.NoteOutlineDrawTime(ms);
        // Set only after the ants were really drawn in the window; from here on StepOutline can
        // work with differences.
        if (paintingWindow_) antsShownPhase_ = polygon_.Phase;
    }
    DrawMarks(painter);
    painter.restore();
    // Remembered so that InvalidateOverlays can erase this outline after the selection has moved
    // or gone.
    lastOutlineRect_ = SelectionScreenBox();
}

void TLumeronView::DrawSelectionIntoBuffer(TLRBitmap& buffer)
{
    if (!hasSelection_ || mask_.IsEmpty() || buffer.PixelFormat() != lr24RGB) return;
    const TLRMaskView v = MaskViewGeometry();
    if (v.DstWidth <= 0 || v.DstHeight <= 0 || v.SrcWidth <= 0 || v.SrcHeight <= 0) return;
    if (selOptions_.Contains(lrsoFilled) && polygon_.Visible && mask_.BitsPerPixel() == 1) {
        // The selected pixels inverted, with the outline's nearest mapping.
        const int64_t stepX = (int64_t(v.SrcWidth) << 14) / v.DstWidth;
        // Steps are fixed point with 14 fraction bits. A source of 100 pixels shown on 300 gives
        // 1638400 / 300 = 5461, so screen pixel 150 reads 819150 >> 14 = 49 and pixel 299 reads
        // 99. The step is rounded down, so the index stays below the source size.
        const int64_t stepY = (int64_t(v.SrcHeight) << 14) / v.DstHeight;
        // Together with the loop starts this cuts the target to the buffer: with DstX at -20 the
        // loop begins at i = 20, which is column 0.
        const int i2 = std::min(v.DstWidth, buffer.Width() - v.DstX), j2 = std::min(v.DstHeight, buffer.Height() - v.DstY);
        for (int j = std::max(0, -v.DstY); j < j2; ++j) {
            const int my = int(v.SrcY + ((int64_t(j) * stepY) >> 14));
            if (my < mask_.Y1() || my > mask_.Y2()) continue;
            uint8_t* row = buffer.Scanline(v.DstY + j);
            if (!row) continue;
            for (int i = std::max(0, -v.DstX); i < i2; ++i) {
                const int mx = int(v.SrcX + ((int64_t(i) * stepX) >> 14));
                // The bounds are tested first, which skips the mask lookup for pixels outside the
                // selection's box.
                if (mx < mask_.X1() || mx > mask_.X2() || !mask_.GetPixel(mx, my)) continue;
                uint8_t* p = row + int64_t(v.DstX + i) * 3;
                // Inverting is its own undo: a second run over the same pixels would bring the
                // picture back, so the buffer must hold a freshly drawn picture.
                p[0] = uint8_t(~p[0]); p[1] = uint8_t(~p[1]); p[2] = uint8_t(~p[2]);
            }
        }
    }
    // Uses the same geometry v as the inversion, so both agree on which screen pixels belong to
    // the selection.
    if (selOptions_.Contains(lrsoMarkOuter)) mask_.MarkOutside(buffer, v, markOuterColor_, markOuterOpacity_);
}

}  // namespace lr
