/*
 * Draws a bitmap into a 24-bit back buffer and the buffer into the widget. The zoom geometry
 * becomes a TLRPictureMapping, two tables that give a source column and row for each screen column
 * and row, and the nearest-pixel drawing reads through them; the filtered drawing resamples first
 * and then uses the same path. InvalidateRect and InvalidateScrolled mostly record what has
 * changed, and PaintBackBuffered later turns those marks into rectangles, has DrawBackBuffer
 * redraw each (background, layers, selection) and copies the result to the window. TLRViewPaint
 * holds the shared state: buffer, dirty marks, last drawn origin and the timer countdowns that
 * postpone filtering and refreshes.
 */
#include "view/LRViewPaint.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <QElapsedTimer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QTimer>

#include "core/LRColorSpace.h"
#include "core/LRMask.h"
#include "core/LRPixelRows.h"
#include "view/LumeronView.h"

namespace lr {

// ---------------------------------------------------------------------------------------
// Mapping and blending parameters
// ---------------------------------------------------------------------------------------

TLRPictureMapping TLRPictureMapping::ForZoom(int w, int h, double zoomX, double zoomY, int destX, int destY)
{
    TLRPictureMapping m;
    m.DestX = destX;
    m.DestY = destY;
    // With an empty source or a zoom of zero or less, just the destination is filled in and both
    // maps stay empty.
    if (w < 1 || h < 1 || zoomX <= 0 || zoomY <= 0) return m;
    // A tiny zoom keeps at least one pixel: 3 columns at 10 percent give 0.3, which would
    // otherwise round to nothing.
    m.ScreenW = std::max(1, Round(w * zoomX / 100.0));
    m.ScreenH = std::max(1, Round(h * zoomY / 100.0));
    m.VisibleCols = w;
    m.VisibleRows = h;
    m.ColMap.resize(size_t(m.ScreenW));
    m.RowMap.resize(size_t(m.ScreenH));
    // Each screen column takes the source column under its left edge. At 200 percent columns 0 to
    // 3 read 0, 0, 1, 1; at 50 percent columns 0 to 2 read 0, 2, 4. The limit w - 1 keeps the
    // index inside the bitmap whatever the floating-point division yields.
    for (int i = 0; i < m.ScreenW; ++i) m.ColMap[size_t(i)] = std::min(w - 1, Trunc(i * 100.0 / zoomX));
    for (int i = 0; i < m.ScreenH; ++i) m.RowMap[size_t(i)] = std::min(h - 1, Trunc(i * 100.0 / zoomY));
    m.Unit = zoomX == 100 && zoomY == 100;
    return m;
}

bool TLRBlendParams::Active(const TLRBitmap& pic) const
{
    // Opacity is a fraction with 1.0 as its full value, Transparency a byte with 255 as its full
    // value; either one below that means the target shows through.
    if (Opacity < 1.0 || Transparency < 255) return true;
    return UseAlpha && pic.AlphaChannelIfAny() != nullptr;
}

// Gives the contrast gain in 16.16 fixed point, where 65536 leaves a channel unchanged. Negative
// settings follow a square root (-25 gives 0.5, so 32768) and positive ones a straight line (10
// gives 2.0, so 131072). At -100 the gain is 0 and each channel ends at the middle value 128.
int ContrastFactor(int c)
{
    if (c < 0) return Trunc((1.0 - std::sqrt(double(-c)) / 10.0) * 65536.0);
    return Trunc((c / 10.0 + 1.0) * 65536.0);
}

// ---------------------------------------------------------------------------------------
// Nearest drawing
// ---------------------------------------------------------------------------------------

namespace {

// The render-time adjustments of a picture, resolved once per drawing.
struct TAdjust {
    bool offsets = false;        // offsets or contrast
    int off[3] = {0, 0, 0};      // b, g, r
    int K = 65536;
    bool window = false;
    double wmin = 0, wmax = 0;
    // Points into the bitmap's own map, so this object must not outlive the bitmap or a change of
    // its map.
    const std::vector<TRGB>* colorMap = nullptr;
    rows::TRowContext lum;
    // Filled in when a window is active and otherwise left uninitialized, so it may be read only
    // behind a test of `window`.
    uint8_t window8[256];

    bool Any() const { return offsets || window || colorMap; }

    // Copies the settings out of the bitmap up front, so that the per-pixel work in Apply needs no
    // calls back into it.
    explicit TAdjust(const TLRBitmap& b)
    {
        off[0] = b.DisplayOffsetB();
        off[1] = b.DisplayOffsetG();
        off[2] = b.DisplayOffsetR();
        offsets = off[0] || off[1] || off[2] || b.Contrast() != 0;
        K = ContrastFactor(b.Contrast());
        window = b.DisplayWindowActive();
        wmin = b.DisplayWindowMin();
        wmax = b.DisplayWindowMax();
        if (window)
            for (int v = 0; v < 256; ++v) window8[v] = rows::WindowValue(v, wmin, wmax);
        // A map of any other length is ignored, because Apply indexes it with a gray byte and does
        // no range check of its own.
        if (b.ColorMap().size() == 256) {
            colorMap = &b.ColorMap();
            lum.SetWeights(rows::TGrayWeights{});
        }
    }

    // Adjusts one pixel (gray16: the 16-bit value of an lr16g source, or -1).
    void Apply(TRGB& p, int gray16) const
    {
        // The order matters: the window works on source values, offsets and contrast work on its
        // result, and the color map looks up the gray of what both have left.
        if (window) {
            // A 16-bit value goes through the window at full precision. The values 1000 and 1100
            // have the high bytes 3 and 4, so the byte table could not tell apart the steps
            // between them.
            if (gray16 >= 0) p.r = p.g = p.b = rows::WindowValue(gray16, wmin, wmax);
            else { p.b = window8[p.b]; p.g = window8[p.g]; p.r = window8[p.r]; }
        }
        if (offsets) {
            // Scales around 128 after adding the offset. With a gain of 131072 and no offset, 150
            // becomes 2 * 22 + 128 = 172, while 20 becomes -88 and has to be clamped. The 64-bit
            // product keeps a large gain from overflowing.
            auto adj = [&](uint8_t v, int o) { return ClampByte(int(int64_t(K) * (v + o - 128) / 65536) + 128); };
            p.b = adj(p.b, off[0]);
            p.g = adj(p.g, off[1]);
            p.r = adj(p.r, off[2]);
        }
        // Replaces the whole pixel, so its color has no effect beyond the gray level that picks
        // the entry.
        if (colorMap) p = (*colorMap)[lum.L8(p.r, p.g, p.b)];
    }
};

// One source pixel as blue, green, red; gray16 receives the lr16g value (else -1).
struct TFetch {
    TLRPixelFormat fmt;
    const TRGB* pal;
    int palLen;

    TRGB operator()(const uint8_t* row, int x, int& gray16) const
    {
        gray16 = -1;
        switch (fmt) {
        // The leftmost pixel sits in the highest bit: x = 10 reads bit 5 of byte 1.
        case lr1g: { const uint8_t v = ((row[x >> 3] >> (7 - (x & 7))) & 1) ? 255 : 0; return {v, v, v}; }
        // An index beyond the palette, or a missing palette, yields a default TRGB instead of a
        // read past the end.
        case lr8p: { const int i = row[x]; return (pal && i < palLen) ? pal[i] : TRGB{}; }
        case lr8g: { const uint8_t v = row[x]; return {v, v, v}; }
        case lr16g: {
            const uint8_t* p = row + size_t(x) * 2;
            // The sample is stored low byte first. The returned color carries the high byte, and
            // gray16 keeps all 16 bits for the display window.
            gray16 = p[0] | (p[1] << 8);
            return {p[1], p[1], p[1]};
        }
        case lr24RGB: { const uint8_t* p = row + size_t(x) * 3; return {p[0], p[1], p[2]}; }
        case lr32f: {
            float f;
            // Copied bytewise because the row is a plain byte pointer and need not be aligned for
            // a float.
            std::memcpy(&f, row + size_t(x) * 4, 4);
            const uint8_t v = rows::FloatTo8(f);
            return {v, v, v};
        }
        // The converter delivers red, green, blue; the result is turned round because TRGB starts
        // with blue.
        case lrCMYK: { uint8_t r, g, b; CMYKToRGBPixel(row + size_t(x) * 4, r, g, b); return {b, g, r}; }
        // Three 16-bit samples in the order red, green, blue, low byte first; the high bytes at 1,
        // 3 and 5 are taken and returned in blue, green, red order.
        case lrRGB48: { const uint8_t* p = row + size_t(x) * 6; return {p[5], p[3], p[1]}; }
        case lrCIELab: { uint8_t r, g, b; LabToRGB(row + size_t(x) * 3, r, g, b); return {b, g, r}; }
        case lr32RGB: { const uint8_t* p = row + size_t(x) * 4; return {p[0], p[1], p[2]}; }
        default: return {};
        }
    }
};

struct TSpan {
    int x0, x1, y0, y1;   // target coordinates, half-open
    bool Empty() const { return x0 >= x1 || y0 >= y1; }
};

// Intersects the clip, the picture's screen rectangle and the target. As a result x - DestX and y
// - DestY are valid indices into maps of ScreenW and ScreenH entries for each pixel of the span.
TSpan ClipSpan(const TLRBitmap& target, const TLRPictureMapping& m, const TRect& clip)
{
    TSpan s;
    s.x0 = std::max({clip.left, m.DestX, 0});
    s.x1 = std::min({clip.right, m.DestX + m.ScreenW, target.Width()});
    s.y0 = std::max({clip.top, m.DestY, 0});
    s.y1 = std::min({clip.bottom, m.DestY + m.ScreenH, target.Height()});
    return s;
}

}  // namespace

// Draws the part of the picture inside clip by table lookup. False means the drawing was refused
// (no 24-bit target, an alpha channel that does not fit, or maps that are too short or out of
// range); a clip that misses the picture counts as success.
bool DrawPictureNearest(const TLRBitmap& pic, TLRBitmap& target, const TLRPictureMapping& m,
                        const TRect& clip, const TLRBlendParams& blend)
{
    if (pic.IsEmpty() || target.PixelFormat() != lr24RGB) return false;
    const TLRBitmap* alpha = blend.UseAlpha ? pic.AlphaChannelIfAny() : nullptr;
    if (alpha && (alpha->Width() != pic.Width() || alpha->Height() != pic.Height() || alpha->PixelFormat() != lr8g))
        return false;   // drawn again once the update has resized the alpha channel
    // Longer maps are accepted; shorter ones would be read past their end below.
    if (int(m.ColMap.size()) < m.ScreenW || int(m.RowMap.size()) < m.ScreenH) return false;
    const TSpan sp = ClipSpan(target, m, clip);
    if (sp.Empty()) return true;

    const TAdjust adj(pic);
    // A display mask limits the adjustments to its selected pixels.
    const TLRMask* dmask = adj.Any() ? pic.DisplayMask().get() : nullptr;
    const TFetch fetch{pic.PixelFormat(), pic.Palette(), pic.PaletteLength()};
    // Such source rows already have the byte layout of the target and can be copied without
    // decoding each pixel.
    const bool plain24 = pic.PixelFormat() == lr24RGB && !adj.Any();
    const bool constantAlpha = !alpha && (blend.Opacity < 1.0 || blend.Transparency < 255);
    // One weight for the whole picture when there is no alpha channel: Transparency 200 at opacity
    // 0.5 gives 100. It is computed here because it does not change from pixel to pixel.
    const int constF = Trunc(blend.Transparency * std::clamp(blend.Opacity, 0.0, 1.0));
    const bool blending = alpha || constantAlpha;
    const int n = sp.x1 - sp.x0;
    // Shifted so that cols[0] belongs to the first column of the span and not to the picture's
    // left edge.
    const int32_t* cols = m.ColMap.data() + (sp.x0 - m.DestX);
    // Column indices are validated once: the maps come from the view's geometry.
    for (int i = 0; i < n; ++i)
        if (cols[i] < 0 || cols[i] >= pic.Width()) return false;
    // Whole byte runs only where the columns are consecutive (the maps clamp at the edge).
    const bool run = m.Unit && cols[n - 1] - cols[0] == n - 1;

    // The last row drawn and its source. Both change only after a row has been written, so a
    // skipped row never becomes the model for the next one.
    int prevSrc = -1;
    uint8_t* prevRow = nullptr;
    for (int y = sp.y0; y < sp.y1; ++y) {
        const int sr = m.RowMap[size_t(y - m.DestY)];
        // Unlike a bad column, which refuses the whole drawing, a bad row is just left out and the
        // target keeps its content there.
        if (sr < 0 || sr >= pic.Height()) continue;
        uint8_t* dst = target.Scanline(y);
        if (!dst) continue;
        dst += size_t(sp.x0) * 3;
        // Identical destination rows: without blending the previous row is the answer.
        if (blend.AllowRowReuse && !blending && sr == prevSrc && prevRow) {
            // At 300 percent one row is computed and the next two are copied from it. The copy
            // reads prevRow after another Scanline call, so AllowRowReuse requires a target whose
            // earlier row pointers stay valid. Blended rows cannot be copied because each mixes
            // with its own background.
            std::memcpy(dst, prevRow, size_t(n) * 3);
            prevRow = dst;
            continue;
        }
        const uint8_t* src = pic.Scanline(sr);
        if (!src) continue;
        if (plain24 && !blending) {
            // Columns 5, 6, 7, 8 qualify as a run since 8 - 5 equals n - 1; 5, 6, 7, 7 do not and
            // take the pixel loop.
            if (run) {
                std::memcpy(dst, src + size_t(cols[0]) * 3, size_t(n) * 3);
            } else {
                // Four-byte moves whose fourth byte the next pixel overwrites; the last
                // target pixel and the last source column move three bytes.
                const int lastCol = pic.Width() - 1;
                for (int i = 0; i < n - 1; ++i) {
                    const uint8_t* p = src + size_t(cols[i]) * 3;
                    if (cols[i] < lastCol) {
                        std::memcpy(dst + 3 * size_t(i), p, 4);
                    } else {
                        dst[3 * i] = p[0];
                        dst[3 * i + 1] = p[1];
                        dst[3 * i + 2] = p[2];
                    }
                }
                // A fourth byte here would change the pixel to the right of the span, which lies
                // outside the clip or beyond the row.
                std::memcpy(dst + 3 * size_t(n - 1), src + size_t(cols[n - 1]) * 3, 3);
            }
        } else {
            // Alpha is read at the same source row and columns as the color, which is why its size
            // was compared with the picture's above.
            const uint8_t* arow = alpha ? alpha->Scanline(sr) : nullptr;
            if (alpha && !arow) continue;
            for (int i = 0; i < n; ++i) {
                int g16;
                TRGB s = fetch(src, cols[i], g16);
                // The mask is tested in bitmap coordinates, so it follows the picture when the
                // view scrolls or zooms.
                if (adj.Any() && (!dmask || dmask->IsSelected(cols[i], sr))) adj.Apply(s, g16);
                uint8_t* d = dst + size_t(i) * 3;
                if (!blending) {
                    d[0] = s.b; d[1] = s.g; d[2] = s.r;
                    continue;
                }
                // Here Transparency is an upper limit on alpha and not a factor. With Transparency
                // 128 and opacity 0.5, an alpha of 255 gives 64 and an alpha of 40 gives 20.
                const int F = alpha ? Trunc(std::clamp(blend.Opacity, 0.0, 1.0) * std::min(blend.Transparency, int(arow[cols[i]])))
                                    : constF;
                d[0] = BlendChannel(d[0], s.b, F);
                d[1] = BlendChannel(d[1], s.g, F);
                d[2] = BlendChannel(d[2], s.r, F);
            }
        }
        prevSrc = sr;
        prevRow = dst;
    }
    return true;
}

// Scales the visible part into a temporary bitmap of exactly the screen size, then passes that to
// DrawPictureNearest with a one-to-one mapping, so adjustments, alpha and clipping are handled in
// one place.
bool DrawPictureFiltered(const TLRBitmap& pic, TLRBitmap& target, const TLRPictureMapping& m,
                         const TRect& clip, const TLRBlendParams& blend, TResampleFilter filter)
{
    // When visible and screen size agree there is nothing to resample, and the nearest drawing
    // gives the pixels directly.
    if (filter == rfNone || (m.VisibleCols == m.ScreenW && m.VisibleRows == m.ScreenH))
        return DrawPictureNearest(pic, target, m, clip, blend);
    if (pic.IsEmpty() || m.VisibleCols < 1 || m.VisibleRows < 1 || m.ScreenW < 1 || m.ScreenH < 1) return false;
    const TSpan sp = ClipSpan(target, m, clip);
    if (sp.Empty()) return true;
    // The visible bitmap rectangle (with its alpha channel), resampled to the screen size.
    TLRBitmap part(pic, m.FirstCol, m.FirstRow, m.FirstCol + m.VisibleCols - 1, m.FirstRow + m.VisibleRows - 1);
    // The final drawing ignores alpha when UseAlpha is off, so there is no use in carrying the
    // channel along.
    if (!blend.UseAlpha) part.RemoveAlphaChannel();
    TLRBitmap onScreen;
    // A 1-bit picture is scaled into 24-bit so that mixed pixels can become gray; the two
    // projection filters keep it 1-bit.
    const TLRPixelFormat fmt = pic.PixelFormat() == lr1g
                                   ? ((filter == rfProjectBW || filter == rfProjectWB) ? lr1g : lr24RGB)
                                   : pic.PixelFormat();
    if (!onScreen.Allocate(m.ScreenW, m.ScreenH, fmt)) return false;
    // The final drawing looks indices up in the palette of onScreen, which has none of its own
    // after Allocate.
    if (fmt == lr8p) pic.CopyPaletteTo(onScreen);
    // The clipped span relative to onScreen: with DestX 40, target columns 100 to 150 become 60 to
    // 110. The resampler is asked for this part alone, and the final drawing is clipped to the
    // same part, so the rest of onScreen is not shown.
    const TRect local{sp.x0 - m.DestX, sp.y0 - m.DestY, sp.x1 - m.DestX, sp.y1 - m.DestY};
    if (!ResampleBitmapRect(part, onScreen, filter, local)) return false;
    // Adjustments travel with the pixels.
    onScreen.SetDisplayOffsets(pic.DisplayOffsetR(), pic.DisplayOffsetG(), pic.DisplayOffsetB());
    // These settings are just handed over here; the final drawing applies them to the scaled
    // pixels through TAdjust.
    onScreen.SetContrast(pic.Contrast());
    onScreen.SetDisplayWindow(pic.DisplayWindowMin(), pic.DisplayWindowMax());
    onScreen.SetColorMap(pic.ColorMap());
    if (const TLRMask* dm = pic.DisplayMask().get()) {
        // The display mask of the visible rectangle, scaled like the pixels.
        TLRMask part;
        // An 8-bit mask keeps its depth, any other becomes 1-bit.
        part.Allocate(m.VisibleCols, m.VisibleRows, true, dm->BitsPerPixel() == 8 ? 8 : 1);
        for (int y = 0; y < m.VisibleRows; ++y)
            for (int x = 0; x < m.VisibleCols; ++x)
                if (int v = dm->GetPixel(m.FirstCol + x, m.FirstRow + y)) part.SetPixel(x, y, v);
        // The final drawing tests the mask in the coordinates of onScreen, so it must have the
        // screen size. The shared pointer takes ownership of the scaled copy.
        onScreen.SetDisplayMask(std::shared_ptr<const TLRMask>(part.ScaledCopy(m.ScreenW, m.ScreenH)));
    }
    // onScreen holds just the visible part, so its column 0 belongs at DestX and the unscrolled
    // mapping of ForZoom fits.
    TLRPictureMapping one = TLRPictureMapping::ForZoom(m.ScreenW, m.ScreenH, 100, 100, m.DestX, m.DestY);
    return DrawPictureNearest(onScreen, target, one, clip, blend);
}

// ---------------------------------------------------------------------------------------
// Backgrounds
// ---------------------------------------------------------------------------------------

TColor BackgroundSecondColor(TColor background, TColor color2)
{
    // Picks the partner color: an explicit one wins, the button face gets white, other values with
    // 0xFF in the top byte get a light gray, and a plain color is inverted, so 0x102030 becomes
    // 0xEFDFCF.
    if (color2 != clNone) return ResolveColor(color2);
    if (background == clBtnFace) return clWhite;
    if ((background & 0xFF000000u) == 0xFF000000u) return 0xEEEEEE;
    return (~background) & 0xFFFFFF;
}

namespace {

// Rectangles that do not meet give the zero rectangle and not one with negative sizes, which
// callers could mistake for usable edges.
TRect Intersect(const TRect& a, const TRect& b)
{
    TRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    if (r.IsEmpty()) return TRect{};
    return r;
}

// Clips to the target itself, so callers may pass rectangles that stick out. It writes three bytes
// per pixel and therefore needs a 24-bit target.
void FillRect24(TLRBitmap& t, const TRect& r0, TColor c)
{
    const TRect r = Intersect(r0, TRect{0, 0, t.Width(), t.Height()});
    if (r.IsEmpty()) return;
    const TRGB p = ColorToRGB(c);
    for (int y = r.top; y < r.bottom; ++y) {
        uint8_t* row = t.Scanline(y);
        if (!row) continue;
        uint8_t* d = row + size_t(r.left) * 3;
        for (int x = r.left; x < r.right; ++x, d += 3) { d[0] = p.b; d[1] = p.g; d[2] = p.r; }
    }
}

// Fills the parts of area outside hole.
void FillOutside(TLRBitmap& t, const TRect& area, const TRect& hole, TColor c)
{
    // The bands above and below the hole span the full width and the side bands just its height,
    // so no pixel is filled twice. Without an overlap the whole area is filled.
    const TRect h = Intersect(area, hole);
    if (h.IsEmpty()) { FillRect24(t, area, c); return; }
    FillRect24(t, TRect{area.left, area.top, area.right, h.top}, c);
    FillRect24(t, TRect{area.left, h.bottom, area.right, area.bottom}, c);
    FillRect24(t, TRect{area.left, h.top, h.left, h.bottom}, c);
    FillRect24(t, TRect{h.right, h.top, area.right, h.bottom}, c);
}

// The pattern is anchored at the corner of area, while r0 merely limits what is painted; a part
// drawn alone therefore fits its neighbors as long as area stays the same. With a cell of 8,
// offsets 0 to 7 take the first color and 8 to 15 the second in the top row of cells.
void Chessboard(TLRBitmap& t, const TRect& area, const TRect& r0, int cell, TColor first, TColor second)
{
    const TRect r = Intersect(r0, TRect{0, 0, t.Width(), t.Height()});
    if (r.IsEmpty()) return;
    cell = std::max(1, cell);
    const TRGB a = ColorToRGB(first), b = ColorToRGB(second);
    for (int y = r.top; y < r.bottom; ++y) {
        uint8_t* row = t.Scanline(y);
        if (!row) continue;
        const int cy = (y - area.top) / cell;
        for (int x = r.left; x < r.right; ++x) {
            const bool odd = (((x - area.left) / cell + cy) & 1) != 0;
            const TRGB& p = odd ? b : a;
            uint8_t* d = row + size_t(x) * 3;
            d[0] = p.b; d[1] = p.g; d[2] = p.r;
        }
    }
}

// Draws with QPainter on a copy of the rectangle and writes it back.
template <class F>
void WithPainter(TLRBitmap& t, const TRect& r0, F&& draw)
{
    const TRect r = Intersect(r0, TRect{0, 0, t.Width(), t.Height()});
    if (r.IsEmpty()) return;
    // This format stores blue, green, red like the target, so rows can be copied without swapping
    // channels.
    QImage img(r.Width(), r.Height(), QImage::Format_BGR888);
    if (img.isNull()) return;
    for (int y = 0; y < r.Height(); ++y)
        if (const uint8_t* s = t.Scanline(r.top + y)) std::memcpy(img.scanLine(y), s + size_t(r.left) * 3, size_t(r.Width()) * 3);
    {
        // The block ends the painter before the pixels are read back. The translation lets `draw`
        // use target coordinates although the image starts at the corner of the rectangle.
        QPainter p(&img);
        p.translate(-r.left, -r.top);
        draw(p);
    }
    for (int y = 0; y < r.Height(); ++y)
        if (uint8_t* d = t.Scanline(r.top + y)) std::memcpy(d + size_t(r.left) * 3, img.constScanLine(y), size_t(r.Width()) * 3);
}

QColor ToQ(TColor c)
{
    c = ResolveColor(c);
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

// Multiplies the pixels of r by factor(x, y) in 0..1.
template <class F>
void Darken(TLRBitmap& t, const TRect& r0, F&& factor)
{
    // The factor is called with target coordinates. A result of 1 or more leaves the pixel alone
    // and a negative one counts as 0.
    const TRect r = Intersect(r0, TRect{0, 0, t.Width(), t.Height()});
    for (int y = r.top; y < r.bottom; ++y) {
        uint8_t* row = t.Scanline(y);
        if (!row) continue;
        for (int x = r.left; x < r.right; ++x) {
            const double f = factor(x, y);
            if (f >= 1.0) continue;
            uint8_t* d = row + size_t(x) * 3;
            for (int c = 0; c < 3; ++c) d[c] = uint8_t(d[c] * std::max(0.0, f));
        }
    }
}

// The fraction of a Gaussian-blurred (sigma) unit step between a and b covering x + 0.5.
double BlurredSpan(double x, double a, double b, double sigma)
{
    // The difference of two error functions, one per edge. For a = 0, b = 100 and sigma 2.5 it is
    // about 1 in the middle, 0.58 at x = 0 and 0.42 at x = -1. The product of a horizontal and a
    // vertical span gives a blurred rectangle, since a Gaussian separates by axis.
    const double c = x + 0.5, k = 1.0 / (sigma * std::sqrt(2.0));
    return 0.5 * (std::erf((c - a) * k) - std::erf((c - b) * k));
}

void Texture(TLRBitmap& t, const TRect& r0, bool metal)
{
    const TRect r = Intersect(r0, TRect{0, 0, t.Width(), t.Height()});
    if (r.IsEmpty()) return;
    // The fixed seed gives the same grain each time the same rectangle is painted. The numbers are
    // used up from its top left corner, so a different rectangle gets a different grain.
    uint32_t seed = 123;
    // Relies on unsigned arithmetic wrapping around; the result lies in 0 to 32767.
    auto rnd = [&seed]() { seed = seed * 1103515245u + 12345u; return (seed >> 16) & 0x7FFF; };
    std::vector<int> line(size_t(r.Width()));
    for (int y = r.top; y < r.bottom; ++y) {
        uint8_t* row = t.Scanline(y);
        if (!row) continue;
        if (metal) {
            // Brushed metal: noise smeared along the row over a slowly varying base.
            const int base = 170 + int(rnd() % 24);
            int acc = 0;
            for (int x = 0; x < r.Width(); ++x) {
                // Keeps seven eighths of the previous value and adds noise of -24 to 23 before
                // dividing, which turns dots into streaks. acc stays within -17 to 16, so with a
                // base of 170 to 193 the gray lies in 153 to 209.
                acc = (acc * 7 + int(rnd() % 48) - 24) / 8;
                line[size_t(x)] = std::clamp(base + acc, 0, 255);
            }
        } else {
            // Paper: horizontal bands of four gray levels with a faint grain.
            static const int kLevels[4] = {236, 230, 240, 226};
            // Each level lasts three rows, so the bands repeat every twelve rows counted from the
            // top of the rectangle.
            const int level = kLevels[((y - r.top) / 3) & 3];
            // The grain adds -2 to 2, which keeps the gray within 224 to 242 and needs no
            // clamping.
            for (int x = 0; x < r.Width(); ++x) line[size_t(x)] = level + int(rnd() % 5) - 2;
        }
        for (int x = 0; x < r.Width(); ++x) {
            uint8_t* d = row + size_t(r.left + x) * 3;
            d[0] = d[1] = d[2] = uint8_t(line[size_t(x)]);
        }
    }
}

void BlurredImage(TLRBitmap& t, const TRect& area, const TLRBitmap* pic, TColor background)
{
    if (!pic || pic->IsEmpty() || area.IsEmpty()) { FillRect24(t, area, background); return; }
    // A tiny copy enlarged smoothly is the blur.
    const int sw = std::max(2, area.Width() / 24), sh = std::max(2, area.Height() / 24);
    // An area of 1200 by 600 uses a copy of 50 by 25. The picture is stretched to fill the area
    // and does not keep its proportions.
    TLRBitmap small, big;
    // If any scaling or conversion fails, the plain background takes over, so the area does not
    // keep old pixels.
    if (!ResampleBitmap(*pic, small, sw, sh, rfFastLinear) || !small.ConvertTo(lr24RGB) ||
        !ResampleBitmap(small, big, area.Width(), area.Height(), rfBSpline) || !big.ConvertTo(lr24RGB)) {
        FillRect24(t, area, background);
        return;
    }
    TLRPictureMapping m = TLRPictureMapping::ForZoom(big.Width(), big.Height(), 100, 100, area.left, area.top);
    TLRBlendParams b;
    b.UseAlpha = false;
    DrawPictureNearest(big, t, m, area, b);
}

void Wallpaper(TLRBitmap& t, const TRect& area, const TLRBitmap& wp, TLRWallpaperStyle style)
{
    if (wp.IsEmpty()) return;
    TLRBlendParams b;
    switch (style) {
    case lrwoStretch: {
        // ForZoom expects percent: an area 300 wide and a wallpaper 200 wide give 150.
        TLRPictureMapping m = TLRPictureMapping::ForZoom(wp.Width(), wp.Height(), area.Width() * 100.0 / wp.Width(),
                                                          area.Height() * 100.0 / wp.Height(), area.left, area.top);
        DrawPictureNearest(wp, t, m, area, b);
        break;
    }
    case lrwoTile:
        // Tiles start at the corner of area and the last ones are cut off by the clip. The steps
        // are positive because an empty wallpaper was turned away above.
        for (int y = area.top; y < area.bottom; y += wp.Height())
            for (int x = area.left; x < area.right; x += wp.Width()) {
                TLRPictureMapping m = TLRPictureMapping::ForZoom(wp.Width(), wp.Height(), 100, 100, x, y);
                DrawPictureNearest(wp, t, m, area, b);
            }
        break;
    default: {
        TLRPictureMapping m = TLRPictureMapping::ForZoom(wp.Width(), wp.Height(), 100, 100, area.left, area.top);
        DrawPictureNearest(wp, t, m, area, b);
    }
    }
}

}  // namespace

// Paints in layers that cover one another: the style, then the plain color under the picture, then
// the outer color, then the wallpaper. Patterns, gradients and textures are laid out over the
// given area, so painting it in pieces gives a different result from painting it at once.
void DrawViewBackground(TLRBitmap& t, const TRect& area0, const TRect& picture, const TLRBackgroundParams& p)
{
    const TRect area = Intersect(area0, TRect{0, 0, t.Width(), t.Height()});
    if (area.IsEmpty() || t.PixelFormat() != lr24RGB) return;
    const TColor bg = ResolveColor(p.Background);
    const TColor c2 = BackgroundSecondColor(p.Background, p.BackgroundColor2);
    const bool hasPic = !picture.IsEmpty();
    switch (p.Style) {
    case lrbsHorizontal: case lrbsVertical: case lrbsFDiagonal: case lrbsBDiagonal: case lrbsCross: case lrbsDiagCross: {
        FillRect24(t, area, bg);
        // Without a second color there is nothing to draw the hatch with, and the plain fill
        // remains.
        if (p.BackgroundColor2 == clNone) break;
        static const Qt::BrushStyle kHatch[] = {Qt::HorPattern, Qt::VerPattern, Qt::BDiagPattern,
                                                Qt::FDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
        // The table follows the enumeration: the six hatch styles must stay consecutive and in the
        // order of the case labels above.
        const Qt::BrushStyle hs = kHatch[p.Style - lrbsHorizontal];
        WithPainter(t, area, [&](QPainter& q) {
            q.setBrushOrigin(0, 0);
            q.fillRect(QRect(area.left, area.top, area.Width(), area.Height()), QBrush(ToQ(p.BackgroundColor2), hs));
        });
        break;
    }
    case lrbsChessboard:
        Chessboard(t, area, area, p.ChessboardSize, c2, bg);
        break;
    case lrbsDiagonals:
        FillRect24(t, area, bg);
        WithPainter(t, area, [&](QPainter& q) {
            q.setRenderHint(QPainter::Antialiasing, true);
            q.setPen(QPen(ToQ(c2), 1));
            q.drawLine(QPointF(area.left, area.top), QPointF(area.right, area.bottom));
            q.drawLine(QPointF(area.right, area.top), QPointF(area.left, area.bottom));
        });
        break;
    case lrbsCropped:
        FillRect24(t, area, ResolveColor(clBtnFace));
        if (hasPic) {
            // A sunken edge around the picture, widened by the 3-D edge size.
            const TRect e{picture.left - kLR3DEdge, picture.top - kLR3DEdge, picture.right + kLR3DEdge, picture.bottom + kLR3DEdge};
            // The light lines are drawn after the dark ones and so win the two corners they share,
            // bottom left and top right. The 0x404040 lines add a second, inner edge at the top
            // and left.
            const TColor dark = ResolveColor(clBtnShadow), light = clWhite;
            FillRect24(t, TRect{e.left, e.top, e.right, e.top + 1}, dark);
            FillRect24(t, TRect{e.left, e.top, e.left + 1, e.bottom}, dark);
            FillRect24(t, TRect{e.left, e.bottom - 1, e.right, e.bottom}, light);
            FillRect24(t, TRect{e.right - 1, e.top, e.right, e.bottom}, light);
            FillRect24(t, TRect{e.left + 1, e.top + 1, e.right - 1, e.top + 2}, 0x404040);
            FillRect24(t, TRect{e.left + 1, e.top + 1, e.left + 2, e.bottom - 1}, 0x404040);
        }
        break;
    case lrbsCropShadow:
        FillRect24(t, area, bg);
        if (hasPic) {
            // A soft shadow 5 pixels wide along the right and bottom edges, offset by 3.
            const double s = 1.6;
            // The shadow is the picture's rectangle moved by 3 and blurred. In its middle the
            // factor is 1 - 0.6, so a channel of 200 falls to 80. The darkened rectangle reaches 8
            // pixels past the picture, where the blur has all but faded; the part under the
            // picture is filled again further down.
            const double l = picture.left + 3, tp = picture.top + 3, r = picture.right + 3, b = picture.bottom + 3;
            Darken(t, TRect{picture.left, picture.top, picture.right + 8, picture.bottom + 8}, [&](int x, int y) {
                return 1.0 - 0.6 * BlurredSpan(x, l, r, s) * BlurredSpan(y, tp, b, s);
            });
        }
        break;
    case lrbsGradient:
        WithPainter(t, area, [&](QPainter& q) {
            // Vertical, from top to bottom, is the default when none of the three directions below
            // applies.
            QPointF a(area.left, area.top), b(area.left, area.bottom);
            if (p.GradientDir == gpgHorizontal) b = QPointF(area.right, area.top);
            else if (p.GradientDir == gpgForwardDiagonal) b = QPointF(area.right, area.bottom);
            else if (p.GradientDir == gpgBackwardDiagonal) { a = QPointF(area.right, area.top); b = QPointF(area.left, area.bottom); }
            QLinearGradient g(a, b);
            g.setColorAt(0, ToQ(bg));
            g.setColorAt(1, ToQ(p.GradientEndColor));
            q.fillRect(QRect(area.left, area.top, area.Width(), area.Height()), g);
        });
        break;
    case lrbsSoftShadow:
        FillRect24(t, area, bg);
        if (hasPic) {
            // An opaque mask of the picture blurred with radius 2.5 darkens the pixels
            // around it by 1 - mask / 255.
            Darken(t, TRect{picture.left - 5, picture.top - 5, picture.right + 5, picture.bottom + 5}, [&](int x, int y) {
                // A factor of 1 skips the pixel; this region gets the plain background further
                // down anyway.
                if (x >= picture.left && x < picture.right && y >= picture.top && y < picture.bottom) return 1.0;
                // Beside the middle of a long edge the first pixel outside has a mask of about
                // 0.42 and keeps 58 percent of its brightness.
                const double mask = BlurredSpan(x, picture.left, picture.right, 2.5) * BlurredSpan(y, picture.top, picture.bottom, 2.5);
                return 1.0 - mask;
            });
        }
        break;
    case lrbsPhotoLike: {
        // A black background would hide the black frame drawn around the picture, so it is
        // replaced by gray, as are the unset color and the button face.
        const TColor around = (bg == clBlack || p.Background == clNone || p.Background == clBtnFace) ? 0xB0B0B0 : bg;
        FillRect24(t, area, around);
        if (hasPic) {
            const TRect f{picture.left - 1, picture.top - 1, picture.right + 1, picture.bottom + 1};
            FillOutside(t, Intersect(f, area), picture, clBlack);
            // Anchored at the picture and limited to area, so the squares keep their place when a
            // part is redrawn.
            Chessboard(t, picture, Intersect(picture, area), p.ChessboardSize, clWhite, 0xCCCCCC);
        }
        break;
    }
    case lrbsBlurredImage:
        BlurredImage(t, area, p.Picture, bg);
        break;
    case lrbsPaper: Texture(t, area, false); break;
    case lrbsMetal: Texture(t, area, true); break;
    default: FillRect24(t, area, bg); break;
    }
    // Under the picture the plain Background (the photo style keeps its chessboard).
    if (hasPic && p.Style != lrbsPhotoLike) FillRect24(t, Intersect(picture, area), bg);
    // Without a picture the hole is empty and the outer color covers the entire area.
    if (p.BackgroundOuter != clNone) FillOutside(t, area, hasPic ? picture : TRect{}, ResolveColor(p.BackgroundOuter));
    // Covers the place of the picture as well; DrawBackBuffer draws the layers on top afterwards.
    if (p.Wallpaper) Wallpaper(t, area, *p.Wallpaper, p.WallpaperStyle);
}

// ---------------------------------------------------------------------------------------
// Painting state
// ---------------------------------------------------------------------------------------

TLRViewPaint::TLRViewPaint()
{
    // No size can exceed this threshold. WrapRows gives no image for a bitmap located in a file,
    // so the direct drawing depends on a buffer held in memory.
    backBuffer_.SetMemoryThreshold(std::numeric_limits<int64_t>::max());
    backBuffer_.Allocate(1, 1, lr24RGB);
}

TLRViewPaint::~TLRViewPaint() = default;

bool TLRViewPaint::FollowSize(int width, int height)
{
    width = std::max(1, width);
    height = std::max(1, height);
    if (backBuffer_.Width() == width && backBuffer_.Height() == height && backBuffer_.PixelFormat() == lr24RGB)
        return true;
    // Set before the allocation, so that a failed attempt leaves the mark in place and the next
    // successful paint redraws everything.
    dirty_ = true;
    if (!backBuffer_.Allocate(width, height, lr24RGB)) return false;
    return true;
}

// Keeps one bounding box for all changes. Small parts at (0,0)-(10,10) and (90,90)-(100,100) make
// a box of 100 by 100, which is why InvalidateRect checks the size of the sum.
void TLRViewPaint::AddDirtyPart(const TRect& r)
{
    if (r.IsEmpty()) return;
    if (dirtyPart_.IsEmpty()) { dirtyPart_ = r; return; }
    dirtyPart_ = TRect{std::min(dirtyPart_.left, r.left), std::min(dirtyPart_.top, r.top),
                       std::max(dirtyPart_.right, r.right), std::max(dirtyPart_.bottom, r.bottom)};
}

// Moves the pixels of the area by (dx, dy) without drawing anything. For columns 0 to 100 and dx =
// 10, columns 10 to 100 receive 0 to 90, and columns 0 to 10 keep stale pixels that the caller
// must redraw.
void TLRViewPaint::ShiftBuffer(const TRect& area0, int dx, int dy)
{
    TLRBitmap& b = backBuffer_;
    const TRect area = Intersect(area0, TRect{0, 0, b.Width(), b.Height()});
    if (area.IsEmpty() || (dx == 0 && dy == 0)) return;
    // The part of area whose source lies inside area too.
    const TRect to = Intersect(area, TRect{area.left + dx, area.top + dy, area.right + dx, area.bottom + dy});
    if (to.IsEmpty()) return;
    const size_t bytes = size_t(to.Width()) * 3;
    auto moveRow = [&](int y) {
        uint8_t* d = b.Scanline(y);
        // Two rows are in use at the same time, so the source row is held while the other is open
        // and must be released afterwards.
        const uint8_t* src = b.ScanlineHeld(y - dy);
        // In a purely horizontal move source and destination overlap within the same row, which
        // memcpy does not allow.
        if (d && src) std::memmove(d + size_t(to.left) * 3, src + size_t(to.left - dx) * 3, bytes);
        b.ReleaseScanline(src);
    };
    // Rows are walked so that no source row is overwritten before it was read.
    if (dy > 0) for (int y = to.bottom - 1; y >= to.top; --y) moveRow(y);
    else for (int y = to.top; y < to.bottom; ++y) moveRow(y);
}

// Spaces the ticks at five times the drawing time, so outlines take about a fifth of it. 50 ms
// give 250; 42 ms give 210 and change nothing. A later fast drawing with a result of 210 or less
// does not shorten the interval again.
void TLRViewPaint::NoteOutlineDrawTime(double ms)
{
    const int wanted = Trunc(ms * 5);
    if (wanted > 210 && wanted != timerInterval_) {
        timerInterval_ = wanted;
        if (timer_) timer_->setInterval(timerInterval_);
    }
}

// Tells whether the picture is to be filtered in this paint. At 100 percent there is nothing to
// scale, and while the countdown runs the faster nearest drawing is used.
bool TLRViewPaint::FilterNow(double zoomX, double zoomY) const
{
    if (ZoomFilter == rfNone) return false;
    if (zoomX == 100 && zoomY == 100) return false;
    return DelayedFilterCountdown <= 0;
}

void TLRViewPaint::ViewMoved(double zoomX, double zoomY)
{
    OutlineCountdown = 2;
    // Each further move sets the countdown back to 4, so the costly filter waits until the view
    // has rested for four ticks.
    if (DelayZoomFilter && ZoomFilter != rfNone && !(zoomX == 100 && zoomY == 100)) DelayedFilterCountdown = 4;
    if (DelayedFilterCountdown > 0 || OutlineCountdown > 0) EnsureTimer();
}

// One timer step. True is returned on the tick that takes the filter countdown from 1 to 0; from 4
// that is the fourth tick.
bool TLRViewPaint::Tick()
{
    const bool due = DelayedFilterCountdown == 1;
    if (DelayedFilterCountdown > 0) --DelayedFilterCountdown;
    if (OutlineCountdown > 0) --OutlineCountdown;
    // The timer serves both countdowns and the animation, so it stops only when none of them needs
    // it.
    if (timer_ && DelayedFilterCountdown <= 0 && OutlineCountdown <= 0 && !animating_) timer_->stop();
    return due;
}

bool TLRViewPaint::TimerActive() const { return timer_ && timer_->isActive(); }

void TLRViewPaint::SetAnimating(bool v)
{
    // Turning animation off does not stop the timer here; the next Tick does so once both
    // countdowns have run out.
    animating_ = v;
    if (v) EnsureTimer();
}

void TLRViewPaint::EnsureTimer()
{
    // The timer is created on first need and takes over an interval that NoteOutlineDrawTime may
    // have raised before.
    if (!timer_) {
        timer_ = std::make_unique<QTimer>();
        timer_->setInterval(timerInterval_);
        timer_->callOnTimeout([this] {
            // Tick runs first, so the countdowns are already lowered when the handler runs and a
            // redraw it asks for is filtered.
            const bool due = Tick();
            if (OnTimer) OnTimer(due);
        });
    }
    if (!timer_->isActive()) timer_->start();
}

}  // namespace lr

// ---------------------------------------------------------------------------------------
// The view's painting (members of TLumeronView that live with the painting code)
// ---------------------------------------------------------------------------------------

namespace lr {

namespace {
// A QImage over the rows of a memory bitmap in one top-down block; null when the rows
// are not laid out that way.
QImage WrapRows(TLRBitmap& b)
{
    if (b.IsEmpty() || b.PixelFormat() != lr24RGB) return QImage();
    uint8_t* first = b.Scanline(0);
    if (b.Height() > 1) {
        uint8_t* last = b.ScanlineHeld(b.Height() - 1);
        // The rows form one block when the last lies exactly Height - 1 row lengths after the
        // first; rows stored bottom up give a negative distance and fail. The image made from them
        // shares the bitmap's memory: drawing on it changes the bitmap, and it must not be used
        // after the rows have been reallocated.
        const bool block = first && last && last - first == (b.Height() - 1) * b.RowLen();
        b.ReleaseScanline(last);
        if (!block || b.Location() == lrFile) return QImage();
    }
    return QImage(first, b.Width(), b.Height(), qsizetype(b.RowLen()), QImage::Format_BGR888);
}

// A copy of rect of the back buffer as an image (when its rows cannot be wrapped).
QImage CopyRows(TLRBitmap& b, const QRect& r)
{
    // Pixel (0,0) of the result is the corner of r, so it is drawn without a source rectangle,
    // unlike the wrapped image.
    QImage img(r.width(), r.height(), QImage::Format_BGR888);
    if (img.isNull()) return img;
    for (int y = 0; y < r.height(); ++y)
        if (const uint8_t* s = b.Scanline(r.top() + y))
            std::memcpy(img.scanLine(y), s + size_t(r.left()) * 3, size_t(r.width()) * 3);
    return img;
}

// Builds the mapping for the base picture from the view's geometry. Unlike ForZoom it covers just
// the visible part, so entry 0 is the first visible column or row.
TLRPictureMapping LayerMapping(const TLRAxisGeometry& gx, const TLRAxisGeometry& gy, int w, int h)
{
    TLRPictureMapping m;
    m.DestX = gx.Offset;
    m.DestY = gy.Offset;
    m.ScreenW = gx.VisibleScreen;
    m.ScreenH = gy.VisibleScreen;
    m.FirstCol = gx.FirstVisible;
    m.FirstRow = gy.FirstVisible;
    // Limits the count so that first visible plus visible columns does not pass the bitmap's
    // width; the filtered drawing cuts out exactly this range.
    m.VisibleCols = std::min(gx.VisibleBitmap, w - gx.FirstVisible);
    m.VisibleRows = std::min(gy.VisibleBitmap, h - gy.FirstVisible);
    m.Unit = gx.Zoom == 100 && gy.Zoom == 100;
    auto take = [](const TLRAxisGeometry& g, int n, int size, std::vector<int32_t>& out) {
        out.resize(size_t(std::max(0, n)));
        for (int i = 0; i < n; ++i) {
            // With 120 zoomed pixels scrolled away, screen column 5 reads entry 125 of the
            // geometry's table. Past the end of the table the position is computed instead. The
            // clamp matters because DrawPictureNearest refuses the whole picture for a single
            // column out of range.
            const size_t k = size_t(g.SnappedView) + size_t(i);
            const int v = k < g.BitmapOfZoomed.size() ? g.BitmapOfZoomed[k] : g.ScreenToBitmap(g.Offset + i);
            out[size_t(i)] = std::clamp(v, 0, size - 1);
        }
    };
    take(gx, m.ScreenW, w, m.ColMap);
    take(gy, m.ScreenH, h, m.RowMap);
    return m;
}
}  // namespace

TRect TLumeronView::PictureScreenRect() const
{
    const auto& gx = GeometryX();
    const auto& gy = GeometryY();
    return TRect{gx.Offset, gy.Offset, gx.Offset + gx.VisibleScreen, gy.Offset + gy.VisibleScreen};
}

// Redraws one rectangle of the buffer from the bottom up, passing it on as the clip of the
// background and the layers. The caller decides which rectangles are needed.
void TLumeronView::DrawBackBuffer(TLRBitmap& buffer, const TRect& rect)
{
    TLRBitmap* pic = layers_.LayerBitmap(0);
    const auto& gx = GeometryX();
    const auto& gy = GeometryY();
    const bool hasPic = pic && !pic->IsEmpty() && gx.VisibleScreen > 0 && gy.VisibleScreen > 0;
    const TLRBitmap* alpha = hasPic ? pic->AlphaChannelIfAny() : nullptr;
    // Leaves before the background is drawn, so the buffer keeps its old content while the alpha
    // channel does not fit the picture.
    if (alpha && (alpha->Width() != pic->Width() || alpha->Height() != pic->Height())) return;
    const TRect picRect = hasPic ? PictureScreenRect() : TRect{};
    const TRect rulers = RulerSizes();
    const TRect area{rulers.left, rulers.top, rulers.left + ClientWidthForImage(), rulers.top + ClientHeightForImage()};

    // Background, unless an opaque picture without offset covers the whole image area.
    const TLRLayer* base = layers_.Layer(0);
    // Together with `covers` this lets the background be skipped, since no pixel of it could show.
    // CanRedrawPart makes the same test, and the two must be kept in step.
    const bool opaque = !(alpha && painting_.EnableAlphaChannel) && (!base || base->EffectiveOpacity() >= 1.0);
    const bool covers = hasPic && picRect.left <= area.left && picRect.top <= area.top && picRect.right >= area.right &&
                        picRect.bottom >= area.bottom && gx.Offset == rulers.left && gy.Offset == rulers.top;
    if (!(covers && opaque)) {
        bool handled = false;
        if (painting_.OnDrawBackground) {
            // The handler paints directly into the buffer. If `handled` stays false, or the rows
            // cannot be wrapped, the built-in background is drawn.
            QImage img = WrapRows(buffer);
            if (!img.isNull()) {
                QPainter p(&img);
                painting_.OnDrawBackground(this, p, rect, handled);
            }
        }
        if (!handled) {
            // A copy of the stored settings, completed with values that belong to the view or to
            // this moment; the stored ones stay as they are.
            TLRBackgroundParams bg = painting_.Bg;
            bg.Style = uint8_t(BackgroundStyle());
            bg.Background = Background();
            bg.Wallpaper = painting_.Wallpaper.IsEmpty() ? nullptr : &painting_.Wallpaper;
            bg.Picture = pic;
            DrawViewBackground(buffer, rect, picRect, bg);
        }
    }

    // Layers bottom to top (this system has only layer 0, the picture).
    for (int i = 0; i < layers_.Count(); ++i) {
        const TLRLayer* l = layers_.Layer(i);
        TLRBitmap* b = layers_.LayerBitmap(i);
        // The base picture also needs a visible part on the screen, while other layers are placed
        // by their own rectangle.
        if (l->Visible() && b && !b->IsEmpty() && (i > 0 || hasPic)) {
            TLRPictureMapping m;
            if (i == 0) {
                m = LayerMapping(gx, gy, b->Width(), b->Height());
            } else {
                const TRect r = layers_.LayerScreenRect(i);
                // Other layers are mapped as a whole, including any part beyond the screen;
                // ClipSpan cuts that off later.
                m.DestX = r.left;
                m.DestY = r.top;
                m.ScreenW = std::max(0, r.Width());
                m.ScreenH = std::max(0, r.Height());
                m.VisibleCols = b->Width();
                m.VisibleRows = b->Height();
                m.ColMap.resize(size_t(m.ScreenW));
                m.RowMap.resize(size_t(m.ScreenH));
                // Edge columns may convert to a position just outside the layer, and one such
                // entry would keep the layer from being drawn.
                for (int k = 0; k < m.ScreenW; ++k) m.ColMap[size_t(k)] = std::clamp(layers_.ScreenToLayerX(i, r.left + k), 0, b->Width() - 1);
                for (int k = 0; k < m.ScreenH; ++k) m.RowMap[size_t(k)] = std::clamp(layers_.ScreenToLayerY(i, r.top + k), 0, b->Height() - 1);
            }
            TLRBlendParams blend;
            blend.UseAlpha = painting_.EnableAlphaChannel;
            blend.Opacity = l->Opacity();
            blend.Transparency = l->Transparency();
            TResampleFilter f = painting_.FilterNow(ZoomX(), ZoomY()) ? painting_.ZoomFilter : rfNone;
            if (i > 0) {
                // The cast relies on any layer above 0 that has a bitmap being a TLRImageLayer.
                // Its own filter setting replaces the view's, so the delay countdown does not
                // apply to it.
                const auto* il = static_cast<const TLRImageLayer*>(l);
                f = il->ImageUseResampleFilter() ? il->ImageResampleFilter() : rfNone;
            }
            if (f != rfNone) DrawPictureFiltered(*b, buffer, m, rect, blend, f);
            else DrawPictureNearest(*b, buffer, m, rect, blend);
        }
        // Called for invisible layers and layers without a bitmap too, since it stands outside the
        // test above.
        DrawLayer(i, buffer, layers_.Count() > 1);
    }
    // Comes last so that the selection lies above all layers.
    DrawSelectionIntoBuffer(buffer);
}

// Tells whether drawing a small rectangle alone gives the same pixels as a full redraw. Both the
// partial redraw and the scroll shift depend on it.
bool TLumeronView::CanRedrawPart() const
{
    if (layers_.Count() > 1 || painting_.OnDrawBackground || painting_.FilterNow(ZoomX(), ZoomY())) return false;
    // A plain color does not depend on the rectangle it is filled through, so parts join without a
    // seam.
    if (BackgroundStyle() == lrbsSolid && painting_.Wallpaper.IsEmpty()) return true;
    // Other backgrounds are laid out over the whole area; they do not show under an opaque
    // picture that covers it.
    const TLRBitmap* pic = layers_.LayerBitmap(0);
    if (!pic || pic->IsEmpty()) return false;
    const TLRLayer* base = layers_.Layer(0);
    const bool opaque = !(pic->AlphaChannelIfAny() && painting_.EnableAlphaChannel) && (!base || base->EffectiveOpacity() >= 1.0);
    const TRect rulers = RulerSizes();
    const TRect picRect = PictureScreenRect();
    // Must not be true where DrawBackBuffer would still draw a background: a chessboard or
    // gradient would then start at the corner of the small part and not match its surroundings.
    return opaque && picRect.left <= rulers.left && picRect.top <= rulers.top &&
           picRect.right >= rulers.left + ClientWidthForImage() && picRect.bottom >= rulers.top + ClientHeightForImage() &&
           GeometryX().Offset == rulers.left && GeometryY().Offset == rulers.top;
}

void TLumeronView::InvalidateRect(const TRect& r0)
{
    const TRect r = Intersect(r0, TRect{0, 0, ExtendedClientWidth(), ExtendedClientHeight()});
    if (r.IsEmpty()) return;
    // A full redraw is already due and includes this part, so it is enough to ask for a paint.
    if (backBufferDirty_ || painting_.Dirty()) {
        QWidget::update();
        return;
    }
    // A part noted in the buffer's present position would no longer fit after the pending shift,
    // so the two are not combined.
    if (painting_.ScrollPending || !CanRedrawPart()) {
        Invalidate();
        return;
    }
    painting_.AddDirtyPart(r);
    // The sum of all parts so far, not just the latest. In a view of 1000 by 800 a full redraw
    // takes over once the box exceeds 400000 pixels.
    const TRect& d = painting_.DirtyPart();
    // Many changes (an import adds thousands of objects) soon make a full redraw cheaper.
    if (int64_t(d.Width()) * d.Height() * 2 > int64_t(ExtendedClientWidth()) * ExtendedClientHeight()) {
        Invalidate();
        return;
    }
    // The window is told the whole dirty part: one rectangle, however many changes came.
    const int b = BorderWidth();
    // Buffer coordinates start inside the border, widget coordinates outside it.
    QWidget::update(QRect(d.left + b, d.top + b, d.Width(), d.Height()));
}

// Marks the view as scrolled so that the next paint can move the pixels. This needs a buffer that
// is up to date and whose origin was recorded; otherwise everything is redrawn.
void TLumeronView::InvalidateScrolled()
{
    if (backBufferDirty_ || painting_.Dirty() || !painting_.DirtyPart().IsEmpty() || !painting_.Drawn.Valid) {
        Invalidate();
        return;
    }
    // No distance is stored. The paint compares the current geometry with the origin last drawn,
    // so several scrolls before one paint add up to a single shift.
    painting_.ScrollPending = true;
    QWidget::update();
}

// Brings the buffer up to date by a shift, strips, a dirty part or a full redraw, copies it to the
// window and then paints the items that are not kept in the buffer.
void TLumeronView::PaintBackBuffered(QPainter& painter, const QRect& clip)
{
    const int cw = ExtendedClientWidth(), ch = ExtendedClientHeight();
    if (cw <= 0 || ch <= 0) return;
    // LR_PAINT_LOG=1 reports every paint on standard error (for timing the real program).
    static const bool log = std::getenv("LR_PAINT_LOG") != nullptr;
    QElapsedTimer clock;
    if (log) clock.start();
    int64_t redrawnPixels = 0;
    double bufferMs = 0;
    TLRBitmap& buffer = painting_.BackBuffer();
    // Must run before `dirty` is read, because a changed size sets the mark and leaves no usable
    // content.
    if (!painting_.FollowSize(cw, ch)) return;   // no memory for this cycle: unpainted
    bool dirty = BackBufferDirty() || painting_.Dirty();
    const TRect rulers = RulerSizes();
    const TRect imageArea = Intersect(TRect{rulers.left, rulers.top, cw - rulers.right, ch - rulers.bottom}, TRect{0, 0, cw, ch});
    const auto& gx = GeometryX();
    const auto& gy = GeometryY();
    // Collects what must be unchanged for old pixels to be reused: zoom ratio, bitmap size, client
    // size and image area. The scroll position is left out and compared separately as the origin.
    TLRViewPaint::TScrollKey key;
    key.Px = gx.Ratio.P; key.Qx = gx.Ratio.Q; key.Py = gy.Ratio.P; key.Qy = gy.Ratio.Q;
    key.BitmapW = gx.BitmapSize; key.BitmapH = gy.BitmapSize;
    key.Width = cw; key.Height = ch;
    key.Area = imageArea;
    // The screen position of zoomed pixel 0. Offset 40 with 100 pixels scrolled away gives -60;
    // scrolling on to 130 gives -90 and thus a shift of -30.
    const int originX = gx.Offset - gx.SnappedView, originY = gy.Offset - gy.SnappedView;

    bool scrolled = false;
    // While updates are locked the buffer is not touched and its marks survive, so the window
    // shows the old content and the first paint after unlocking catches up.
    if (UpdateLockCount() == 0 && !imageArea.IsEmpty()) {
        std::vector<TRect> parts;
        if (!dirty && painting_.ScrollPending) {
            // The pixels still visible move with the picture; only the strips it uncovers
            // are drawn.
            const TLRViewPaint::TScrollState& d = painting_.Drawn;
            const int dx = originX - d.OriginX, dy = originY - d.OriginY;
            // A shift as large as the area would leave no pixel to reuse, so that case goes to the
            // full redraw below.
            if (d.Valid && d.Key == key && CanRedrawPart() && std::abs(dx) < imageArea.Width() &&
                std::abs(dy) < imageArea.Height()) {
                painting_.ShiftBuffer(imageArea, dx, dy);
                const TRect& a = imageArea;
                if (dx > 0) parts.push_back(TRect{a.left, a.top, a.left + dx, a.bottom});
                if (dx < 0) parts.push_back(TRect{a.right + dx, a.top, a.right, a.bottom});
                // The horizontal strip leaves out the columns already covered by the vertical one.
                // For an area of 800 by 600, dx = -30 and dy = 20 the strips are columns 770 to
                // 800 at full height, and rows 0 to 20 from column 0 to 770.
                const int xl = a.left + std::max(dx, 0), xr = a.right + std::min(dx, 0);
                if (dy > 0) parts.push_back(TRect{xl, a.top, xr, a.top + dy});
                if (dy < 0) parts.push_back(TRect{xl, a.bottom + dy, xr, a.bottom});
                scrolled = true;
                painting_.RefreshAfterScroll = true;
                // Restarting the countdown also installs the timer handler, without which the
                // refresh requested above would not come.
                if (painting_.OutlineCountdown <= 0) ViewMoved();   // keeps the timer for the refresh
            } else {
                dirty = true;
            }
        }
        // A full redraw replaces any strips, as the image area contains them.
        if (dirty) parts.assign(1, imageArea);
        else if (!painting_.DirtyPart().IsEmpty()) parts.push_back(Intersect(painting_.DirtyPart(), imageArea));
        bool drawn = false;
        // This flag and the redraw rectangle are visible to code called during the loop and are
        // both reset after it.
        painting_.DrawingStrips = scrolled;
        for (const TRect& p : parts) {
            if (p.IsEmpty()) continue;
            painting_.SetRedrawRect(p);
            DrawBackBuffer(buffer, p);
            drawn = true;
            redrawnPixels += int64_t(p.Width()) * p.Height();
        }
        if (log) bufferMs = double(clock.nsecsElapsed()) / 1e6;
        painting_.SetRedrawRect(TRect{});
        painting_.DrawingStrips = false;
        // A scroll whose moves cancelled out draws nothing but still counts, so that its pending
        // mark is cleared.
        if (drawn || dirty || scrolled) {
            if (painting_.OnDrawBackBuffer) painting_.OnDrawBackBuffer(this);
            painting_.SetDirty(false);
            ClearBackBufferDirty();
            painting_.ClearDirtyPart();
            painting_.ScrollPending = false;
            // A full redraw already is the refresh that a scroll asks for, so no second one is
            // needed.
            if (dirty) painting_.RefreshAfterScroll = false;
            // Stored with the key as the starting point for the next shift; it must describe
            // exactly what the buffer now shows.
            painting_.Drawn = TLRViewPaint::TScrollState{true, key, originX, originY};
        }
    }
    // After a shift or full redraw pixels outside the requested clip have changed too, so the
    // whole image area is copied. QRect's right and bottom name the last pixel inside, hence the +
    // 1 for the half-open rectangle.
    TRect r = (dirty || scrolled || clip.isEmpty()) ? imageArea
                                                    : Intersect(TRect{clip.left(), clip.top(), clip.right() + 1, clip.bottom() + 1}, imageArea);
    if (!r.IsEmpty()) {
        const QRect qr(r.left, r.top, r.Width(), r.Height());
        QImage img = WrapRows(buffer);
        if (!img.isNull()) painter.drawImage(qr.topLeft(), img, qr);
        else painter.drawImage(qr.topLeft(), CopyRows(buffer, qr));
    }
    // From here on painting goes to the window and not into the buffer, so these items are drawn
    // again in each paint and can change without a redraw of the picture.
    PaintOverlay(painter, TRect{0, 0, cw, ch});
    PaintPolygonRubber(painter);
    PaintDisplayGrid(painter);
    PaintBrushCursor(painter);
    if (painting_.OnDrawCanvas) painting_.OnDrawCanvas(this, painter, TRect{0, 0, cw, ch});
    PaintSelectionOutline(painter);
    if (painting_.OnPaint) painting_.OnPaint(this);
    RefreshRulersAndHints();
    if (log)
        std::fprintf(stderr, "paint: %dx%d, redrawn %lld pixels%s, buffer %.1f ms, total %.1f ms\n", cw, ch,
                     static_cast<long long>(redrawnPixels), scrolled ? " (scrolled)" : "", bufferMs,
                     double(clock.nsecsElapsed()) / 1e6);
}

void TLumeronView::ViewMoved()
{
    // Installed on the first move only; later moves just restart the countdowns.
    if (!painting_.OnTimer)
        painting_.OnTimer = [this](bool filterDue) {
            if (filterDue) {
                Update();
            } else if (painting_.RefreshAfterScroll && painting_.OutlineCountdown <= 0) {
                // Cleared before the redraw is requested, so one scroll leads to one refresh. It
                // comes on the tick that ends the outline countdown, the second one after the last
                // move unless a filter is due on it.
                painting_.RefreshAfterScroll = false;
                Invalidate();
            }
        };
    painting_.ViewMoved(ZoomX(), ZoomY());
}

void TLumeronView::SetBackgroundOuter(TColor c)
{
    // DrawBackBuffer copies these settings at each redraw, so here and in the following setters it
    // is enough to store the value and ask for a repaint.
    painting_.Bg.BackgroundOuter = c;
    Invalidate();
}
void TLumeronView::SetBackgroundColor2(TColor c)
{
    painting_.Bg.BackgroundColor2 = c;
    Update();
}
void TLumeronView::SetGradientEndColor(TColor c)
{
    painting_.Bg.GradientEndColor = c;
    Update();
}
void TLumeronView::SetGradientDir(TLRGDIPlusGradient d)
{
    painting_.Bg.GradientDir = d;
    Update();
}
void TLumeronView::SetWallpaper(const TLRBitmap& picture)
{
    // An empty picture removes the wallpaper; DrawBackBuffer then passes a null pointer and the
    // wallpaper step is skipped.
    if (picture.IsEmpty()) painting_.Wallpaper.Clear();
    else painting_.Wallpaper.Assign(picture);
    Update();
}
void TLumeronView::SetWallpaperStyle(TLRWallpaperStyle s)
{
    painting_.Bg.WallpaperStyle = s;
    Update();
}
void TLumeronView::SetZoomFilter(TResampleFilter f)
{
    // Starts no countdown, so the new filter shows at the next redraw unless a move has one
    // running.
    painting_.ZoomFilter = f;
    Update();
}
void TLumeronView::SetEnableAlphaChannel(bool v)
{
    // Besides the blending this changes whether the picture counts as opaque, and with it whether
    // the background is drawn and partial redraws are possible.
    painting_.EnableAlphaChannel = v;
    Invalidate();
}

}  // namespace lr

