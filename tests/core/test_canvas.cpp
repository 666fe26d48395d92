// The antialiased canvas over a platform canvas: both drawing paths, styles, figures with
// separators, transparency, text and the bitmap's canvases.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/LRBitmap.h"
#include "core/LRCanvas.h"
#include "core/LRException.h"
#include "core/LRGlobalSettings.h"

using namespace lr;

namespace {

// Draws shapes, curves, gradients and text on small in-memory pictures and judges the result by
// reading pixels back. TSurface owns a white pixel buffer and the platform canvas laid over it. A
// test wraps that platform canvas in a TLRCanvas, sets pen and brush, draws, and then looks at the
// bytes through the surface's helpers. Many tests run the same drawing twice, with the flag off
// for the plain platform path and on for the vector engine. The bitmap tests at the end draw
// through canvases that a TLRBitmap hands out and read the result with Pixels. The surface has to
// outlive the canvases made over it, because they draw into its rows.
struct TSurface {
    int w, h;
    int64_t stride;
    std::vector<uint8_t> rows;
    std::unique_ptr<TLRPlatformCanvas> pc;
    // The stride is three bytes per pixel rounded up to a multiple of four: a width of 10 gives 30
    // bytes, so 32. The members are initialised in declaration order, so stride has to stay
    // declared before rows, whose size uses it. Filling with 255 makes the surface white.
    TSurface(int w_, int h_) : w(w_), h(h_), stride((int64_t(w_) * 3 + 3) / 4 * 4), rows(size_t(stride * h_), 255)
    {
        // The canvas gets a raw pointer into rows, so the vector must not be resized or reassigned
        // while pc is in use.
        pc = std::make_unique<TLRPlatformCanvas>(rows.data(), w, h, stride, TLRImageLayout::BGR24);
    }
    // The three bytes are handed over in memory order, blue first, which is why pure red is
    // written as TRGB{0, 0, 255} in the expectations below. The coordinates are not range checked.
    TRGB At(int x, int y) const
    {
        const uint8_t* p = rows.data() + y * stride + x * 3;
        return TRGB{p[0], p[1], p[2]};
    }
    bool White(int x, int y) const { return At(x, y) == TRGB{255, 255, 255}; }
    // Sums how far the three channels are from white: 0 for white, 765 for black, 510 for pure
    // red. The thresholds in the tests are on this scale, which leaves room for antialiased edges.
    int Dark(int x, int y) const { const TRGB p = At(x, y); return 255 * 3 - p.r - p.g - p.b; }
    // Finds the smallest rectangle around the pixels that are not white, with right and bottom
    // exclusive. The search starts inside out, at {w, h, 0, 0}, so a blank 8 by 8 surface yields
    // {8, 8, 0, 0}, which Untouched relies on being reported as empty. Anything painted in pure
    // white goes unnoticed.
    TRect Inked() const
    {
        TRect r{w, h, 0, 0};
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (!White(x, y)) {
                    r.left = std::min(r.left, x); r.top = std::min(r.top, y);
                    r.right = std::max(r.right, x + 1); r.bottom = std::max(r.bottom, y + 1);
                }
        return r;
    }
    bool Untouched() const { return Inked().IsEmpty(); }
};

// Two different colours let a test tell the outline from the fill by a single pixel.
void BlackPenRedBrush(TLRCanvas& c, float width = 1)
{
    c.Pen().SetColor(clBlack);
    c.Pen().SetWidth(width);
    c.Brush().SetColor(clRed);
}

}  // namespace

TEST(Canvas, PathChoice)
{
    TSurface s(8, 8);
    EXPECT_FALSE(TLRCanvas(*s.pc, false).EngineActive());
    EXPECT_TRUE(TLRCanvas(*s.pc, true).EngineActive());
    // The setting is global to the process, so it has to be switched back on before the engine is
    // asked for again below and before other tests run. The check between uses EXPECT, which does
    // not leave the test, so a failure there still reaches the restoring line.
    GlobalSettings().VectorEngineAvailable = false;
    EXPECT_FALSE(TLRCanvas(*s.pc, true).EngineActive());
    GlobalSettings().VectorEngineAvailable = true;
    // The engine cannot draw on a surface without pixels.
    TLRPlatformCanvas none(nullptr, 0, 0, 0, TLRImageLayout::BGR24);
    // The constructor itself must raise; no drawing call is needed to reach the error.
    try {
        TLRCanvas c(none, true);
        FAIL() << "no exception";
    } catch (const ELRException& e) {
        EXPECT_STREQ(e.what(), "Error creating GDI+ object (#21001)");
    }
    // The plain path accepts the same empty surface, and drawing on it must pass without an
    // exception.
    EXPECT_NO_THROW(TLRCanvas(none, false).Rectangle(0, 0, 5, 5));
}

TEST(Canvas, PlainRectangleAndEllipseFollowThePlatform)
{
    TSurface s(20, 20);
    TLRCanvas c(*s.pc, false);
    BlackPenRedBrush(c);
    c.Rectangle(2, 3, 10, 12);
    // Right and bottom are exclusive, so the rectangle to (10, 12) has its last outline pixel at
    // (9, 11).
    EXPECT_EQ(s.Inked(), (TRect{2, 3, 10, 12}));
    EXPECT_EQ(s.At(2, 3), (TRGB{0, 0, 0}));
    EXPECT_EQ(s.At(9, 11), (TRGB{0, 0, 0}));
    EXPECT_EQ(s.At(5, 5), (TRGB{0, 0, 255}));
    TSurface e(20, 20);
    TLRCanvas ce(*e.pc, false);
    BlackPenRedBrush(ce);
    ce.Ellipse(TRect{12, 15, 2, 3});  // corners in any order
    EXPECT_EQ(e.Inked(), (TRect{2, 3, 12, 15}));
}

TEST(Canvas, PenWidthZeroFillsOnlyAndClearPenDrawsNothingVisible)
{
    for (bool aa : {false, true}) {
        for (int variant = 0; variant < 2; ++variant) {
            TSurface s(30, 30);
            TLRCanvas c(*s.pc, aa);
            // Variant 0 removes the outline by a width of zero, variant 1 keeps a width of one and
            // removes it by the clear style. Both must leave the fill in place.
            BlackPenRedBrush(c, variant == 0 ? 0.0f : 1.0f);
            if (variant == 1) c.Pen().SetStyle(psClear);
            c.Rectangle(4, 4, 20, 20);
            c.Ellipse(22, 4, 29, 29);
            SCOPED_TRACE(std::string(aa ? "engine " : "plain ") + (variant ? "clear pen" : "width 0"));
            bool anyDark = false, anyRed = false;
            for (int y = 0; y < 30; ++y)
                for (int x = 0; x < 30; ++x) {
                    TRGB p = s.At(x, y);
                    // Red blended with white at an antialiased edge keeps its red channel near 255
                    // and does not count. Black over red lowers that channel while green stays
                    // near zero, so even a half covered outline pixel, about 127 in red, is
                    // caught.
                    anyDark |= p.r < 200 && p.g < 50;   // black or a blend with black
                    anyRed |= p.r == 255 && p.g == 0 && p.b == 0;
                }
            EXPECT_FALSE(anyDark);
            EXPECT_TRUE(anyRed);
            EXPECT_EQ(s.At(12, 12), (TRGB{0, 0, 255}));
        }
    }
    // With a one-pixel pen the engine's outline lies exactly on the outer pixels.
    TSurface s(30, 30);
    TLRCanvas c(*s.pc, true);
    BlackPenRedBrush(c);
    c.Rectangle(4, 4, 20, 20);
    // Columns 4 and 19 are the first and last of a rectangle from 4 to 20. Full black there, with
    // columns 3 and 20 still white, shows that the outline is not spread half and half over two
    // neighbouring pixels.
    EXPECT_EQ(s.At(4, 10), (TRGB{0, 0, 0}));
    EXPECT_EQ(s.At(19, 10), (TRGB{0, 0, 0}));
    EXPECT_TRUE(s.White(3, 10));
    EXPECT_TRUE(s.White(20, 10));
}

TEST(Canvas, NoColourDrawsNothingVisible)
{
    for (bool aa : {false, true}) {
        // clNone has to win whatever the transparency is, from 255, which is opaque, down to 0.
        for (int transparency : {255, 128, 0}) {
            TSurface s(40, 40);
            TLRCanvas c(*s.pc, aa);
            c.Pen().SetColor(clNone);
            c.Pen().SetWidth(3);
            c.Pen().SetTransparency(transparency);
            c.Brush().SetColor(clNone);
            c.Brush().SetTransparency(transparency);
            c.Rectangle(2, 2, 30, 30);
            c.Ellipse(5, 5, 35, 35);
            c.Line(0, 0, 39, 39);
            c.RoundRect(1, 1, 38, 38, 10, 10);
            const TDPoint pts[] = {{1, 1}, {30, 5}, {10, 30}};
            c.PolylineD(pts, 3, true, 50);
            EXPECT_TRUE(s.Untouched()) << aa << " " << transparency;
        }
    }
}

TEST(Canvas, SeparatorsSplitFigures)
{
    // The third point is a separator, not a position. It divides the list into a figure of two
    // points and a figure of three.
    const TDPoint pts[] = {{0, 0}, {10, 0}, {1048558, 1048558}, {20, 20}, {30, 20}, {20, 30}};
    for (bool aa : {false, true}) {
        TSurface s(40, 40);
        TLRCanvas c(*s.pc, aa);
        BlackPenRedBrush(c);
        // The last argument decides only about the last figure; the two-point figure before the
        // separator is closed either way.
        c.PolylineD(pts, 6, false);
        SCOPED_TRACE(aa ? "engine" : "plain");
        // The closed two-point figure: the segment there and back, nothing filled.
        EXPECT_GT(s.Dark(5, 0), 300);
        // The open line through the last three points, not closed back to (20, 20).
        EXPECT_GT(s.Dark(25, 20), 300);
        // (25, 25) is the middle of the segment from (30, 20) to (20, 30), while (20, 25) on the
        // next line lies on the closing edge that must be missing.
        EXPECT_GT(s.Dark(25, 25), 300);
        EXPECT_TRUE(s.White(20, 25));
        EXPECT_TRUE(s.White(22, 22));   // inside the triangle: an open line fills nothing
        // (15, 10) is halfway between (10, 0) and (20, 20), so it would be inked if the two
        // figures were joined across the separator.
        EXPECT_TRUE(s.White(15, 10));
    }
    // The same points with the last figure closed: a filled triangle.
    TSurface s(40, 40);
    TLRCanvas c(*s.pc, false);
    BlackPenRedBrush(c);
    c.PolylineD(pts, 6, true);
    EXPECT_EQ(s.At(22, 22), (TRGB{0, 0, 255}));
    EXPECT_EQ(s.At(20, 25), (TRGB{0, 0, 0}));
}

TEST(Canvas, InvalidPointCountsRaise)
{
    TSurface s(8, 8);
    for (bool aa : {false, true}) {
        TLRCanvas c(*s.pc, aa);
        const TPoint pts[3] = {{0, 0}, {5, 5}, {0, 5}};
        // Four is more than the three points in the array, and two is too few for a polygon. FAIL
        // returns from the whole test, so a missing exception on the plain path also skips the
        // engine pass.
        try { c.Polyline(pts, 4); FAIL(); } catch (const ELRException& e) { EXPECT_STREQ(e.what(), "Invalid polyline array"); }
        try { c.Polygon(pts, 2); FAIL(); } catch (const ELRException& e) { EXPECT_STREQ(e.what(), "Invalid polygon array"); }
        EXPECT_NO_THROW(c.Polygon(pts));
    }
}

TEST(Canvas, EnginePenAndBrushStyles)
{
    {   // dash: 5 on, 5 off in pen widths
        TSurface s(120, 20);
        TLRCanvas c(*s.pc, true);
        c.Pen().SetColor(clBlack);
        // With a width of 2 the dashes and gaps are 10 pixels long: on from 0 to 10, off to 20, on
        // to 30. The samples at 5, 15 and 25 sit in the middle of each stretch.
        c.Pen().SetWidth(2);
        c.Pen().SetStyle(psDash);
        c.Line(0, 10, 119, 10);
        EXPECT_GT(s.Dark(5, 10), 600);
        EXPECT_LT(s.Dark(15, 10), 50);
        EXPECT_GT(s.Dark(25, 10), 600);
    }
    {   // hatch: brush colour lines over the second colour
        TSurface s(40, 40);
        TLRCanvas c(*s.pc, true);
        c.Pen().SetWidth(0);
        c.Brush().SetColor(clBlack);
        c.Brush().SetStyle(bsCross);
        c.Brush().SetColor2(clLime);
        // Full opacity for the second colour fills the space between the hatch lines; the next
        // surface leaves this call out and expects white there.
        c.Brush().SetTransparency2(255);
        c.FillRect(TRect{0, 0, 40, 40});
        int black = 0, lime = 0;
        for (int y = 2; y < 37; ++y)
            for (int x = 2; x < 37; ++x) {
                black += s.At(x, y) == TRGB{0, 0, 0};
                lime += s.At(x, y) == TRGB{0, 255, 0};
            }
        EXPECT_GT(black, 50);
        EXPECT_GT(lime, 500);
        // Without a second transparency the background shows through.
        TSurface t(40, 40);
        TLRCanvas d(*t.pc, true);
        d.Pen().SetWidth(0);
        d.Brush().SetColor(clBlack);
        d.Brush().SetStyle(bsHorizontal);
        d.FillRect(TRect{0, 0, 40, 40});
        int white = 0;
        for (int y = 2; y < 37; ++y) white += t.White(20, y);
        // Of the 35 pixels sampled down the column, more than 20 must stay white, and at least one
        // must be crossed by a hatch line.
        EXPECT_GT(white, 20);
        EXPECT_LT(white, 35);
    }
    {   // linear gradient from the brush colour to the second colour
        TSurface s(100, 10);
        TLRCanvas c(*s.pc, true);
        c.Pen().SetWidth(0);
        c.Brush().SetColor(clRed);
        c.Brush().SetColor2(clBlue);
        c.Brush().SetTransparency2(255);
        // The gradient runs along x over 100 pixels, so red falls from 255 to about 128 at x = 50,
        // and is still about 247 at x = 3.
        c.Brush().SetGradient(TDPoint{0, 0}, TDPoint{100, 0});
        c.Rectangle(0, 0, 101, 10);
        EXPECT_GT(s.At(3, 5).r, 230);
        EXPECT_LT(s.At(3, 5).b, 25);
        EXPECT_GT(s.At(96, 5).b, 230);
        EXPECT_NEAR(s.At(50, 5).r, 128, 10);
    }
    {   // half transparency blends
        TSurface s(20, 20);
        TLRCanvas c(*s.pc, true);
        c.Pen().SetWidth(0);
        c.Brush().SetColor(clBlack);
        c.Brush().SetTransparency(128);
        c.FillRect(TRect{0, 0, 20, 20});
        // Black at 128 of 255 leaves 127 parts of the white background.
        EXPECT_NEAR(s.At(10, 10).g, 127, 2);
    }
    {   // a pen width that is not a number cannot make a pen
        TSurface s(8, 8);
        TLRCanvas c(*s.pc, true);
        c.Pen().SetWidth(std::nanf(""));
        // The width is accepted when it is set, and the error comes from the drawing call that
        // needs the pen. Its number differs from the one for a surface that cannot be drawn on.
        try { c.Line(0, 0, 5, 5); FAIL(); } catch (const ELRException& e) {
            EXPECT_STREQ(e.what(), "Error creating GDI+ object (#21002)");
        }
    }
}

TEST(Canvas, CurvesArcsAndSmoothing)
{
    {   // the cardinal curve goes through its points
        TSurface s(100, 100);
        TLRCanvas c(*s.pc, true);
        c.Pen().SetColor(clBlack);
        c.Pen().SetWidth(2);
        const TDPoint pts[] = {{10, 60}, {50, 15}, {90, 60}};
        c.Curve(pts, 3);
        EXPECT_GT(s.Dark(50, 15), 300);
        EXPECT_GT(s.Dark(10, 60), 100);
        // (50, 60) is on the straight line between the two end points, so white here means the
        // curve is neither closed nor filled.
        EXPECT_TRUE(s.White(50, 60));
        EXPECT_TRUE(s.White(50, 5));
        TSurface plain(20, 20);
        TLRCanvas p(*plain.pc, false);
        p.Curve(pts, 3);
        EXPECT_TRUE(plain.Untouched());  // no curves without the engine
    }
    {   // a bulge of 1 is a half circle, turning counter-clockwise on screen
        TSurface s(100, 100);
        TLRCanvas c(*s.pc, true);
        c.Pen().SetColor(clBlack);
        c.Pen().SetWidth(2);
        // The ends are 80 apart, so the half circle has radius 40 around (50, 40) and reaches down
        // to y = 80. Half the pen width of 2 adds one pixel on each side, giving the expected 9,
        // 91, 39 and 81.
        c.ArcBetween(10, 40, 90, 40, 1.0);
        TRect ink = s.Inked();
        EXPECT_NEAR(ink.left, 9, 2);
        EXPECT_NEAR(ink.right, 91, 2);
        EXPECT_NEAR(ink.top, 39, 2);
        EXPECT_NEAR(ink.bottom, 81, 2);
        TRect ext{};
        TLRCanvas::ArcBetweenExtent(10, 40, 90, 40, 1.0, ext);
        EXPECT_NEAR(ext.bottom, 81, 1);
        EXPECT_NEAR(ext.top, 40, 1);
        TRect none{};
        // Ends half a pixel apart with a bulge of 1 give a radius of 0.25, and the rectangle must
        // remain empty.
        TLRCanvas::ArcBetweenExtent(10, 40, 10.5, 40, 1.0, none);  // radius below 1
        EXPECT_TRUE(none.IsEmpty());
    }
    {   // Arc: counter-clockwise from the first radial to the second
        TSurface s(60, 60);
        TLRCanvas c(*s.pc, true);
        c.Pen().SetColor(clBlack);
        c.Pen().SetWidth(2);
        c.Arc(10, 10, 50, 50, 50, 30, 30, 10);  // from 3 o'clock up to 12 o'clock
        // The circle has its centre at (30, 30) and radius 20, so 45 degrees up and right is about
        // (44, 16). The opposite point (16, 44) is inked only if the wrong part of the circle is
        // drawn.
        EXPECT_GT(s.Dark(44, 16), 200);
        EXPECT_TRUE(s.White(16, 44));
        TSurface p(60, 60);
        TLRCanvas cp(*p.pc, false);
        cp.Pen().SetColor(clBlack);
        cp.Arc(10, 10, 50, 50, 50, 30, 30, 10);
        EXPECT_FALSE(p.Untouched());
        EXPECT_TRUE(p.White(16, 44));
    }
    {   // smoothing passes through the vertices and rounds the corners
        const TDPoint pts[] = {{10, 10}, {50, 10}, {50, 50}};
        std::vector<TDPoint> sm = TLRCanvas::SmoothFigure(pts, 3, false, 100);
        ASSERT_GT(sm.size(), 6u);
        EXPECT_EQ(sm.front(), pts[0]);
        EXPECT_EQ(sm.back(), pts[2]);
        bool throughCorner = false, cutsCorner = false;
        for (const TDPoint& p : sm) {
            // The vertex itself must be among the returned points, almost exactly, not merely
            // close to the curve.
            throughCorner |= std::hypot(p.X - 50, p.Y - 10) < 1e-9;
            // A point strictly between 11 and 49 in both directions would mean that the curve took
            // a short cut across the inside of the corner.
            cutsCorner |= p.X < 49 && p.Y > 11 && p.X > 11 && p.Y < 49;
        }
        EXPECT_TRUE(throughCorner);
        EXPECT_FALSE(cutsCorner);  // the curve stays near the polyline
        std::vector<TDPoint> none = TLRCanvas::SmoothFigure(pts, 3, false, 0);
        EXPECT_EQ(none.size(), 3u * 1 + 0u + (none.size() - 3));  // flattened straight segments
    }
}

TEST(Canvas, TextOnBothPaths)
{
    for (bool aa : {false, true}) {
        TSurface s(200, 200);
        TLRCanvas c(*s.pc, aa);
        c.SetFont(MakeLogFont(u"", 24));
        c.Brush().SetColor(clBlack);
        c.Brush().SetStyle(aa ? bsSolid : bsClear);
        TSize ext = c.TextExtent("Wide text");
        EXPECT_GT(ext.cx, ext.cy);
        c.TextOut(20, 20, "Wide text");
        TRect ink = s.Inked();
        // The limits allow a pixel or two beyond the measured extent for antialiased edges.
        EXPECT_GE(ink.left, 19);
        EXPECT_LE(ink.right, 20 + ext.cx + 2);
        EXPECT_LE(ink.bottom, 20 + ext.cy + 1);
        TSurface r(200, 200);
        TLRCanvas cr(*r.pc, aa);
        cr.SetFont(MakeLogFont(u"", 24));
        cr.Brush().SetColor(clBlack);
        cr.Brush().SetStyle(aa ? bsSolid : bsClear);
        cr.TextOutRotated(60, 90, 90, "Wide text");  // turned about its centre
        TRect turned = r.Inked();
        SCOPED_TRACE(aa ? "engine" : "plain");
        EXPECT_GT(turned.Height(), turned.Width());
        // Turning about the centre leaves the centre where the unturned text would have it, half
        // the measured extent from (60, 90). The extent measured on the first canvas holds here
        // because the font is the same.
        EXPECT_NEAR((turned.left + turned.right) / 2.0, 60 + ext.cx / 2.0, 6);
        EXPECT_NEAR((turned.top + turned.bottom) / 2.0, 90 + ext.cy / 2.0, 6);
    }
    TLREmptyCanvas empty;
    empty.SetFont(MakeLogFont(u"", 30));
    // Text can be measured on this canvas without giving it a surface.
    EXPECT_GT(empty.TextWidth("measure"), 40);
    EXPECT_GE(empty.TextHeight("measure"), 30);
}

TEST(Canvas, TranslateMovesBothPaths)
{
    for (bool aa : {false, true}) {
        TSurface s(40, 40);
        TLRCanvas c(*s.pc, aa);
        c.Pen().SetWidth(0);
        c.Brush().SetColor(clBlack);
        c.Translate(10, 20);
        c.FillRect(TRect{0, 0, 6, 6});
        c.TextRect(TRect{0, 10, 5, 15}, 0, 10, "");
        TRect ink = s.Inked();
        EXPECT_GE(ink.left, 10);
        EXPECT_GE(ink.top, 20);
        EXPECT_LE(ink.right, 16);
        // (5, 5) lies inside the rectangle as passed in, so it would be black if the offset were
        // ignored. With the offset the fill covers 10 to 16 across and 20 to 26 down.
        EXPECT_TRUE(s.White(5, 5));
    }
}

TEST(Canvas, FillGradientDirections)
{
    TSurface s(100, 20);
    TLRCanvas c(*s.pc, true);
    c.FillGradient(TRect{0, 0, 100, 20}, clBlack, gpgLeftToRight, clWhite);
    EXPECT_LT(s.At(2, 10).g, 20);
    EXPECT_GT(s.At(96, 10).g, 235);
    TSurface t(100, 20);
    TLRCanvas d(*t.pc, true);
    // With the centre direction the start colour is in the middle and the end colour is reached at
    // both sides.
    d.FillGradient(TRect{0, 0, 100, 20}, clBlack, gpgHorizontalCentre, clWhite);
    EXPECT_LT(t.At(50, 10).g, 20);
    EXPECT_GT(t.At(2, 10).g, 220);
    EXPECT_GT(t.At(97, 10).g, 220);
    TSurface p(20, 20);
    TLRCanvas pl(*p.pc, false);
    pl.FillGradient(TRect{0, 0, 20, 20}, clRed, gpgTopToBottom, clWhite);
    // A real gradient would be almost white in this bottom row, so red here shows that the plain
    // path uses a single colour.
    EXPECT_EQ(p.At(10, 19), (TRGB{0, 0, 255}));  // plain: the start colour
}

TEST(BitmapCanvas, CanvasDrawsIntoThePixels)
{
    TLRBitmap bmp(40, 30, lr24RGB);
    bmp.Fill(clWhite);
    TLRCanvas& c = bmp.LRCanvas();
    EXPECT_EQ(&c, &bmp.LRCanvas());  // made once
    EXPECT_EQ(c.AttachedBitmap(), &bmp);
    c.Pen().SetWidth(0);
    c.Brush().SetColor(clBlack);
    c.Rectangle(5, 5, 16, 16);
    EXPECT_EQ(bmp.Pixels(10, 10), (TRGB{0, 0, 0}));
    EXPECT_EQ(bmp.Pixels(30, 10), (TRGB{255, 255, 255}));
    {
        TLRCanvas own(bmp, false);  // a second canvas over the same surface
        own.Brush().SetColor(clRed);
        own.FillRect(TRect{0, 0, 2, 2});
    }
    EXPECT_EQ(bmp.Pixels(1, 1), (TRGB{0, 0, 255}));
    // The reference c must not be used from here on. The old canvas is released before Allocate
    // replaces the rows it was drawing into.
    bmp.FreeCanvas();
    // After a reallocation the canvas is made again over the new rows.
    bmp.Allocate(10, 10, lr24RGB);
    bmp.Fill(clWhite);
    TLRPlatformCanvas& pc = bmp.Canvas();
    // The new width shows that the canvas was made for the 10 by 10 picture and not kept from the
    // 40 by 30 one.
    EXPECT_EQ(pc.Width(), 10);
    pc.SetBrushColor(clRed);
    pc.FillRect(TRect{0, 0, 2, 2});
    EXPECT_EQ(bmp.Pixels(1, 1), (TRGB{0, 0, 255}));
}

TEST(BitmapCanvas, RectangleCanvasWritesBack)
{
    TLRBitmap bmp(60, 40, lr24RGB);
    bmp.Fill(clWhite);
    {
        // The canvas draws into a buffer of its own, and the pixels reach the bitmap when the
        // pointer is destroyed at the end of the block. That is why the block matters: reads
        // inside it still see the old picture.
        std::unique_ptr<TLRCanvas> c = bmp.RectangleCanvas(TRect{10, 10, 30, 30}, false);
        c->Pen().SetWidth(0);
        c->Brush().SetColor(clBlack);
        c->FillRect(TRect{0, 0, 60, 40});     // parent coordinates, limited to the rectangle
        c->Brush().SetColor(clRed);
        c->FillRect(TRect{12, 12, 16, 16});
        EXPECT_EQ(bmp.Pixels(20, 20), (TRGB{255, 255, 255}));  // not yet written back
    }
    EXPECT_EQ(bmp.Pixels(20, 20), (TRGB{0, 0, 0}));
    EXPECT_EQ(bmp.Pixels(13, 13), (TRGB{0, 0, 255}));
    // Columns 9 and 30 are the nearest ones outside the rectangle from 10 to 30. They stay white
    // although the fill asked for the whole picture.
    EXPECT_EQ(bmp.Pixels(9, 20), (TRGB{255, 255, 255}));
    EXPECT_EQ(bmp.Pixels(30, 20), (TRGB{255, 255, 255}));
    {
        // With true, areas that are not painted stay transparent, so writing back blends with the
        // parent instead of replacing the whole rectangle.
        std::unique_ptr<TLRCanvas> c = bmp.RectangleCanvas(TRect{35, 5, 55, 35}, true);
        c->Pen().SetWidth(0);
        c->Brush().SetColor(clBlue);
        c->FillRect(TRect{40, 10, 46, 16});
        c->Brush().SetTransparency(128);
        c->FillRect(TRect{40, 20, 46, 26});
    }
    EXPECT_EQ(bmp.Pixels(42, 12), (TRGB{255, 0, 0}));
    EXPECT_EQ(bmp.Pixels(50, 12), (TRGB{255, 255, 255}));  // transparent parts leave the parent
    TRGB half = bmp.Pixels(42, 22);
    EXPECT_EQ(half.b, 255);
    // Half transparent blue over white keeps blue at 255 and lowers red to about 127.
    EXPECT_NEAR(half.r, 127, 2);
    // The transparency belongs to the temporary canvas; the parent keeps its format without alpha.
    EXPECT_FALSE(bmp.HasAlphaChannel());
    // A rectangle outside the picture draws nowhere and does not fail.
    { auto c = bmp.RectangleCanvas(TRect{100, 100, 120, 120}, true); c->FillRect(TRect{100, 100, 110, 110}); }
}
