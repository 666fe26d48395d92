/*
 * Checks the vector renderer by drawing small scenes and probing single pixels. A typical test
 * adds objects to a store with AddObject, changes their fields through GetObj, renders with
 * DrawToPicture and compares colours at places worked out from the geometry. Tests that need the
 * renderer's state afterwards, such as its work bitmap or drawn count, pass in their own renderer;
 * those for grips and rubber bands call it directly with a mapping. Ruler ticks, angles, text
 * placement, the blur kernel and blend codes are also checked as plain calculations. TRGB values
 * are written blue, green, red, whereas RGBColor takes red first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/LRBitmap.h"
#include "core/LRGlobalSettings.h"
#include "vector/LRSoftShadow.h"
#include "vector/LRVectDraw.h"
#include "vector/LRVectStore.h"
#include "DrawTestHelpers.h"

using namespace lr;
using namespace lr::test;

namespace {

// The line is horizontal, so the painted run in a column is the pen's thickness. At 400 percent it
// spans x 20 to 160, and column 80 lies inside; the run is 3 * 4 = 12 pixels, or 3 when the width
// does not follow the zoom.
TEST(VectDraw, PenWidthFollowsZoomUnlessSwitchedOff)
{
    for (bool zoomWidth : {true, false}) {
        TLRVectStore s;
        const int h = AddObject(s, lrokLine, 5, 20, 40, 20);
        s.GetObj(h)->PenWidth = 3;
        const TLRBitmap pic = DrawToPicture(s, 200, 160, clWhite, 400, false,
                                            [&](TLRVectRenderer& r) { r.Settings.ZoomObjectsWidth = zoomWidth; });
        EXPECT_EQ(ColumnRun(pic, 80), zoomWidth ? 12 : 3) << zoomWidth;
    }
}

TEST(VectDraw, ArrowHeadsPointTheirWayWithTheirSize)
{
    TLRVectStore s;
    const int h = AddObject(s, lrokLine, 20, 50, 120, 50);
    TLRVObject& o = *s.GetObj(h);
    o.BeginShape = lrvshArrowIn;
    o.EndShape = lrvshArrowOut;
    o.ShapeWidth = 10;
    o.ShapeHeight = 20;
    o.BrushColor = clRed;
    o.BrushStyle = bsSolid;
    // The pen takes the brush colour so that the outline and the filling of a head both count as
    // red in the probes.
    o.PenColor = clRed;
    const TLRBitmap pic = DrawToPicture(s, 160, 100);
    // "Arrow In" at the start: wide at the end point, narrow towards the line's inside.
    EXPECT_TRUE(IsColor(pic, 22, 54, clRed));
    EXPECT_TRUE(IsColor(pic, 38, 50, clRed));
    EXPECT_FALSE(IsColor(pic, 38, 54, clRed));
    // "Arrow Out" at the end: the base 20 pixels inside, the apex on the end point.
    EXPECT_TRUE(IsColor(pic, 102, 54, clRed));
    EXPECT_FALSE(IsColor(pic, 118, 54, clRed));
    // Width 10 across the line, length 20 along it.
    int lo = 100, hi = -1;
    // Column 21 is one pixel from the start, where the inward head is still almost at its full
    // width, so the lowest and highest red rows measure it.
    for (int y = 0; y < 100; ++y)
        if (IsColor(pic, 21, y, clRed)) { lo = std::min(lo, y); hi = std::max(hi, y); }
    EXPECT_NEAR(hi - lo + 1, 11, 1);
    // Both probes lie just past the inner end of a head: the first head ends at 20 + 20 = 40 and
    // the second begins at 120 - 20 = 100. They are a few pixels beside the line, which is itself
    // red.
    EXPECT_TRUE(IsNot(pic, 42, 53, clRed));
    EXPECT_TRUE(IsNot(pic, 98, 54, clRed));
}

TEST(VectDraw, VerticalArrowPointsAlongTheLine)
{
    TLRVectStore s;
    const int h = AddObject(s, lrokLine, 50, 10, 50, 90);
    TLRVObject& o = *s.GetObj(h);
    o.EndShape = lrvshArrowOut;
    o.BrushColor = clBlue;
    o.BrushStyle = bsSolid;
    const TLRBitmap pic = DrawToPicture(s, 100, 100);
    // Both probes stand 3 pixels right of the line, so the black pen of the line itself cannot
    // hide the blue filling.
    EXPECT_TRUE(IsColor(pic, 53, 72, clBlue));    // the base, 20 above the end
    EXPECT_FALSE(IsColor(pic, 53, 88, clBlue));   // near the apex it is narrow
}

// Black at opacity 128 over white leaves 255 - 128 = 127. The clear pen keeps the outline out of
// the way, and the same result is wanted on both drawing paths.
TEST(VectDraw, TransparencyBlendsHalf)
{
    for (bool aa : {false, true}) {
        TLRVectStore s;
        const int h = AddObject(s, lrokBox, 10, 10, 50, 50);
        TLRVObject& o = *s.GetObj(h);
        o.PenStyle = psClear;
        o.BrushStyle = bsSolid;
        o.BrushColor = clBlack;
        o.Transparency = 128;
        TLRVectRenderer r;
        // The test's own renderer is passed in so that its work bitmap can be looked at after
        // drawing.
        const TLRBitmap pic = DrawToPicture(s, 64, 64, clWhite, 100, aa, {}, &r);
        EXPECT_NEAR(At(pic, 30, 30).g, 127, 1) << aa;
        EXPECT_TRUE(IsColor(pic, 5, 5, clWhite));
        // Antialiased it is composited off-screen; without, its spans are merged in one pass
        // by the same rule.
        EXPECT_EQ(r.WorkBitmap() != nullptr, aa) << aa;
    }
}

TEST(VectDraw, OpaqueBoxIsDrawnDirectly)
{
    TLRVectStore s;
    const int h = AddObject(s, lrokBox, 10, 10, 50, 50);
    s.GetObj(h)->BrushStyle = bsSolid;
    s.GetObj(h)->BrushColor = clLime;
    TLRVectRenderer r;
    const TLRBitmap pic = DrawToPicture(s, 64, 64, clWhite, 100, false, {}, &r);
    EXPECT_TRUE(IsColor(pic, 30, 30, clLime));
    EXPECT_TRUE(IsColor(pic, 10, 10, clBlack));
    EXPECT_TRUE(IsColor(pic, 50, 50, clBlack));   // the box covers x1 .. x2 inclusive
    EXPECT_TRUE(IsColor(pic, 51, 51, clWhite));
    // Opaque and not antialiased, the box needs no off-screen copy, so no work bitmap may have
    // been made.
    EXPECT_EQ(r.WorkBitmap(), nullptr);
}

// The box covers 20 to 40, so its shadow, moved by 10 each way, covers 30 to 50. The point (46,
// 46) is in the shadow only, and with a radius of 1 it is far enough from the shadow's edge for
// the blur to leave it at full strength.
TEST(VectDraw, ShadowAtItsOffsetWithItsIntensity)
{
    auto draw = [](int intensity) {
        TLRVectStore s;
        const int h = AddObject(s, lrokBox, 20, 20, 40, 40);
        TLRVObject& o = *s.GetObj(h);
        o.BrushStyle = bsSolid;
        o.BrushColor = clRed;
        o.PenStyle = psClear;
        o.SoftShadow.Enabled = true;
        o.SoftShadow.Radius = 1;
        o.SoftShadow.OffsetX = 10;
        o.SoftShadow.OffsetY = 10;
        o.SoftShadow.Intensity = intensity;
        return DrawToPicture(s, 80, 80);
    };
    const TLRBitmap full = draw(100), weak = draw(0);
    EXPECT_TRUE(IsColor(full, 30, 30, clRed));
    // Inside the moved shadow, outside the box: shadow colour at full strength.
    EXPECT_EQ(At(full, 46, 46), (TRGB{0, 0, 0}));
    // Intensity 0 divides the shadow's alpha by 3.
    EXPECT_NEAR(At(weak, 46, 46).g, 255 - 255 / 3, 2);
    // Nothing on the other side.
    EXPECT_TRUE(IsColor(full, 14, 14, clWhite));
    // This point is level with the shadow but to the left of it, so a shadow moved the wrong way
    // horizontally would show here.
    EXPECT_TRUE(IsColor(full, 10, 46, clWhite));
}

// The weights are fixed-point numbers whose sum stands for 65536. The centre is at index 100 and
// the half width may not pass 100, so the outermost indexes are 0 and 200.
TEST(SoftShadow, GaussKernelIsNormalisedAndBounded)
{
    for (double sigma : {1.0, 3.0, 40.0}) {
        const TLRGaussKernel k = MakeGaussKernel(sigma);
        int64_t sum = 0;
        for (int32_t w : k.Weights) sum += w;
        // The tolerance leaves room for 201 weights, each rounded by up to a half, which is 100.5
        // in all.
        EXPECT_NEAR(double(sum), 65536, 101) << sigma;
        EXPECT_GE(k.HalfWidth, 1);
        EXPECT_LE(k.HalfWidth, 100);
        // At least one of the two outermost weights must count; otherwise the half width would be
        // larger than the kernel needs and blurring would do idle work.
        EXPECT_EQ(k.Weights[size_t(100 + k.HalfWidth)] != 0 || k.Weights[size_t(100 - k.HalfWidth)] != 0, true);
    }
    EXPECT_LE(MakeGaussKernel(1).HalfWidth, 6);
}

TEST(SoftShadow, PartlyTransparentObjectPixelsKeepTheirColourOverTheShadow)
{
    TLRBitmap w;
    w.SetMemoryThreshold(std::numeric_limits<int64_t>::max());
    w.AllocateAndFill(20, 20, clWhite);
    TLRBitmap* a = w.AlphaChannel();
    // Alpha 0 marks the whole picture as empty, so that only the 5 x 5 square set below casts a
    // shadow. Its first row is half transparent.
    a->Fill(0);
    for (int y = 5; y < 10; ++y)
        for (int x = 5; x < 10; ++x) a->SetPixels_ie8(x, y, y == 5 ? 128 : 255);
    const int m = ApplySoftShadow(w, 5, 5, 9, 9, 0, 2, 2, TRGB{0, 0, 0}, 100);
    EXPECT_EQ(m, 2 * 2 + 10);
    EXPECT_EQ(a->Pixels_ie8(7, 7), 255);                   // opaque object pixel kept
    EXPECT_EQ(At(w, 7, 7), (TRGB{255, 255, 255}));
    // The object's last pixel is (9, 9), so with an offset of 2 the corner of the shadow falls on
    // (11, 11). The pixel takes the shadow's black there, while (0, 19) is too far off to receive
    // any.
    EXPECT_GT(a->Pixels_ie8(11, 11), 0);                   // shadow beyond the object
    EXPECT_EQ(At(w, 11, 11), (TRGB{0, 0, 0}));
    EXPECT_EQ(a->Pixels_ie8(0, 19), 0);
}

TEST(VectDraw, GripsAtCornersAndMidpoints)
{
    TLRVectStore s;
    const int h = AddObject(s, lrokBox, 20, 20, 60, 50);
    // With no outline and no filling, DrawToPicture leaves the picture white, so what is found
    // later comes from the grips alone.
    s.GetObj(h)->PenStyle = psClear;
    s.SelectObject(h);
    TLRBitmap pic = DrawToPicture(s, 100, 80);
    TLRVectRenderer r;
    TLRVectMapping m;
    m.Visible = TRect{0, 0, 100, 80};
    r.DrawGrips(s, pic, m, 0);
    // Pale yellow (10352127) at opacity 180 over white.
    const TRGB expect{uint8_t(255 + (0x9D - 255) * 180 / 255), uint8_t(255 + (0xF5 - 255) * 180 / 255), 255};
    // The four corners, then the middles of the sides: x is (20 + 60) / 2 = 40 and y is (20 + 50)
    // / 2 = 35.
    for (TPoint p : {TPoint{20, 20}, TPoint{60, 20}, TPoint{20, 50}, TPoint{60, 50}, TPoint{40, 20}, TPoint{40, 50},
                     TPoint{20, 35}, TPoint{60, 35}}) {
        const TRGB c = At(pic, p.x, p.y);
        EXPECT_NEAR(c.b, expect.b, 2) << p.x << "," << p.y;
        EXPECT_NEAR(c.g, expect.g, 2) << p.x << "," << p.y;
        EXPECT_EQ(c.r, 255);
        // The black rim, half-transparent, sits r pixels away.
        EXPECT_LT(At(pic, p.x, p.y - 5).r, 200);
    }
    // The centre of the box has no grip, and neither has a place between the corner and the
    // centre.
    EXPECT_TRUE(IsColor(pic, 40, 35, clWhite));
    EXPECT_TRUE(IsColor(pic, 30, 27, clWhite));
}

TEST(VectDraw, LinesGetGripsAtTheirEndsOnly)
{
    TLRVectStore s;
    const int h = AddObject(s, lrokLine, 20, 20, 60, 50);
    s.GetObj(h)->PenStyle = psClear;
    s.SelectObject(h);
    TLRBitmap pic = DrawToPicture(s, 100, 80);
    TLRVectRenderer r;
    TLRVectMapping m;
    m.Visible = TRect{0, 0, 100, 80};
    r.DrawGrips(s, pic, m, 0);
    EXPECT_FALSE(IsColor(pic, 20, 20, clWhite));
    EXPECT_FALSE(IsColor(pic, 60, 50, clWhite));
    // These are a corner and a side's middle of the line's bounding box, where a box of the same
    // size would have grips.
    EXPECT_TRUE(IsColor(pic, 60, 20, clWhite));
    EXPECT_TRUE(IsColor(pic, 40, 20, clWhite));
}

// The points run from 0 to 9999 across and from about 1000 to 9000 down, and are fitted into the
// 400 x 200 rectangle set after them. About 25 points share each column, yet none may be dropped
// from the list or from the points prepared for the screen.
TEST(VectDraw, PolylineOfTenThousandVertices)
{
    TLRVectStore s;
    const int h = AddObject(s, lrokPolyline, 0, 0, 0, 0);
    TLRVObject& o = *s.GetObj(h);
    for (int i = 0; i < 10000; ++i)
        o.AddPolylinePoint(TPoint{i, int(std::lround(5000 + 4000 * std::sin(i * 0.01)))});
    o.Left = 0; o.Top = 0; o.Right = 399; o.Bottom = 199;
    ASSERT_EQ(o.PolylineCount(), 10000);
    const TLRBitmap pic = DrawToPicture(s, 400, 200);
    EXPECT_EQ(o.PolylineScreenCount(), 10000);
    const TRect box = PaintedBox(pic);
    // The sine reaches both its extremes many times, so the painted box has to touch all four
    // sides, give or take a pixel.
    EXPECT_LE(box.left, 1);
    EXPECT_GE(box.right, 398);
    EXPECT_LE(box.top, 1);
    EXPECT_GE(box.bottom, 198);
    for (int x : {0, 100, 200, 300, 398}) EXPECT_GT(ColumnRun(pic, x), 0) << x;
}

TEST(VectDraw, ClosedPolylineIsFilledOpenOneIsNot)
{
    for (bool closed : {false, true}) {
        TLRVectStore s;
        const int h = AddObject(s, lrokPolyline, 0, 0, 0, 0);
        TLRVObject& o = *s.GetObj(h);
        for (TPoint p : {TPoint{0, 0}, TPoint{100, 0}, TPoint{100, 100}, TPoint{0, 100}}) o.AddPolylinePoint(p);
        o.RefitPolyline();
        // The 100 x 100 square is shrunk to 40 x 40 by this rectangle, so its points are shown at
        // 10 and 50.
        o.Left = 10; o.Top = 10; o.Right = 50; o.Bottom = 50;   // shown in this rectangle
        o.PolylineClosed = closed;
        o.BrushStyle = bsSolid;
        o.BrushColor = clRed;
        const TLRBitmap pic = DrawToPicture(s, 64, 64);
        EXPECT_TRUE(IsColor(pic, 30, 10, clBlack));
        EXPECT_TRUE(IsColor(pic, 50, 30, clBlack));
        // The left side, from the last point back to the first, exists only when the polyline is
        // closed, and only then is the inside filled.
        EXPECT_EQ(IsColor(pic, 10, 30, clBlack), closed);
        EXPECT_EQ(IsColor(pic, 30, 30, clRed), closed);
    }
}

TEST(VectDraw, HiddenAndInvisibleObjectsDrawNothing)
{
    TLRVectStore s;
    const int a = AddObject(s, lrokBox, 10, 10, 50, 50);
    const int b = AddObject(s, lrokEllipse, 5, 5, 30, 30);
    s.GetObj(b)->Style &= uint8_t(~lrvsVisible);
    int events = 0;
    auto hook = [&](TLRVectRenderer& r) {
        // The hidden ellipse would count 100 and the box counts 1, so a total of 1 proves both
        // that the box was announced once and that the ellipse never was.
        r.OnBeforeDrawObject = [&](int h, TLRBitmap&, TLRCanvas&, const TRect&, bool, bool&) { events += h == b ? 100 : 1; };
    };
    TLRBitmap pic = DrawToPicture(s, 64, 64, clWhite, 100, false, hook);
    EXPECT_EQ(events, 1);
    EXPECT_TRUE(IsColor(pic, 10, 30, clBlack));
    TLRVectRenderer r;
    // ObjectsHidden switches off the whole drawing, including the box that is visible by itself.
    pic = DrawToPicture(s, 64, 64, clWhite, 100, false, [&](TLRVectRenderer& rr) { rr.Settings.ObjectsHidden = true; }, &r);
    EXPECT_EQ(CountNot(pic), 0);
    EXPECT_EQ(r.DrawnCount(), 0);
    (void)a;
}

TEST(VectDraw, HandledBeforeDrawSkipsTheKindButNotTheAfterHook)
{
    TLRVectStore s;
    AddObject(s, lrokBox, 10, 10, 50, 50);
    int after = 0;
    const TLRBitmap pic = DrawToPicture(s, 64, 64, clWhite, 100, false, [&](TLRVectRenderer& r) {
        // Setting handled tells the renderer that the hook did the drawing, so the box itself is
        // left out.
        r.OnBeforeDrawObject = [](int, TLRBitmap&, TLRCanvas&, const TRect&, bool, bool& handled) { handled = true; };
        r.OnAfterDrawObject = [&](int, TLRBitmap&, TLRCanvas&, const TRect& rc, bool, bool& handled) {
            ++after;
            EXPECT_TRUE(handled);
            // The rectangle is exclusive at its right and bottom edges: a box up to 50 inclusive
            // is reported with 51.
            EXPECT_EQ(rc, (TRect{10, 10, 51, 51}));
        };
    });
    EXPECT_EQ(after, 1);
    EXPECT_EQ(CountNot(pic), 0);
}

// An object wholly outside the visible rectangle is skipped before its hook is called, so callers
// see no event for it and it is not counted as drawn.
TEST(VectDraw, ObjectsOutsideTheVisibleAreaAreCulled)
{
    TLRVectStore s;
    AddObject(s, lrokBox, 1000, 1000, 1050, 1050);
    int events = 0;
    TLRVectRenderer r;
    DrawToPicture(s, 64, 64, clWhite, 100, false, [&](TLRVectRenderer& rr) {
        rr.OnBeforeDrawObject = [&](int, TLRBitmap&, TLRCanvas&, const TRect&, bool, bool&) { ++events; };
    }, &r);
    EXPECT_EQ(events, 0);
    EXPECT_EQ(r.DrawnCount(), 0);
}

TEST(VectDraw, PictureObjectIsResampledIntoItsRectangle)
{
    TLRBitmap p(2, 2, lr24RGB);
    p.SetPixels_ie24RGB(0, 0, ColorToRGB(clRed));
    p.SetPixels_ie24RGB(1, 0, ColorToRGB(clLime));
    p.SetPixels_ie24RGB(0, 1, ColorToRGB(clBlue));
    p.SetPixels_ie24RGB(1, 1, ColorToRGB(clYellow));
    // Each of the four source pixels fills about a quarter of the rectangle. The probes are near
    // the corners, far from the middle where linear filtering mixes the colours.
    for (TResampleFilter f : {rfNone, rfFastLinear}) {
        TLRVectStore s;
        const int h = AddObject(s, lrokBitmap, 10, 10, 30, 30);
        s.SetObjBitmap(h, &p);
        const TLRBitmap pic = DrawToPicture(s, 40, 40, clWhite, 100, false,
                                            [&](TLRVectRenderer& r) { r.Settings.BitmapResampleFilter = f; });
        auto near = [&](int x, int y, TColor c) {
            // The tolerance of 48 allows for slight mixing by the filter but still tells the four
            // colours apart.
            const TRGB a = At(pic, x, y), e = ColorToRGB(c);
            return std::abs(a.r - e.r) < 48 && std::abs(a.g - e.g) < 48 && std::abs(a.b - e.b) < 48;
        };
        EXPECT_TRUE(near(11, 11, clRed)) << int(f);
        EXPECT_TRUE(near(28, 11, clLime)) << int(f);
        EXPECT_TRUE(near(11, 28, clBlue)) << int(f);
        EXPECT_TRUE(near(28, 28, clYellow)) << int(f);
        // A picture ends before its right and bottom coordinates, unlike a box, which covers them.
        EXPECT_TRUE(IsColor(pic, 30, 30, clWhite));
        EXPECT_TRUE(IsColor(pic, 9, 9, clWhite));
    }
}

// A picture object without a picture draws its frame only, straight onto the destination
// and off-screen alike (a destination with an alpha channel sends every object off-screen).
TEST(VectDraw, PictureObjectWithoutPictureDrawsTheSameOnBothPaths)
{
    for (bool border : {false, true}) {
        SCOPED_TRACE(border);
        TLRVectStore s;
        const int h = AddObject(s, lrokBitmap, 10, 10, 30, 30);
        s.GetObj(h)->BitmapBorder = border;
        s.GetObj(h)->PenWidth = 2;
        s.GetObj(h)->PenColor = RGBColor(40, 90, 160);
        const TColor bg = RGBColor(200, 180, 120);
        TLRBitmap pics[2];
        for (int withAlpha = 0; withAlpha < 2; ++withAlpha) {
            TLRBitmap& pic = pics[withAlpha];
            pic.SetMemoryThreshold(std::numeric_limits<int64_t>::max());
            pic.AllocateAndFill(40, 40, bg);
            // An opaque alpha channel changes no colour but selects the off-screen path, so the
            // two pictures can be compared pixel by pixel.
            if (withAlpha) pic.AlphaChannel()->Fill(255);
            TLRVectRenderer r;
            r.Settings.ObjAntialias = false;
            TLRVectMapping m;
            m.Visible = TRect{0, 0, 40, 40};
            r.DrawObjects(s, pic, m, 0, lrhAll, false);
        }
        for (const TLRBitmap& pic : pics) {
            EXPECT_TRUE(IsColor(pic, 20, 20, bg));  // the inside stays the background
            // A pen of width 2 covers columns 10 and 11, growing inwards from the left edge;
            // column 12 is background again. Without the border flag nothing is drawn at all.
            EXPECT_EQ(IsColor(pic, 10, 20, RGBColor(40, 90, 160)), border);
            EXPECT_EQ(IsColor(pic, 11, 20, RGBColor(40, 90, 160)), border);
            EXPECT_TRUE(IsColor(pic, 12, 20, bg));
        }
        int diff = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) {
                const TRGB p = At(pics[0], x, y), q = At(pics[1], x, y);
                // Keeps the largest difference found in any channel, and zero at the end means
                // that the pictures are identical.
                diff = std::max({diff, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
            }
        EXPECT_EQ(diff, 0);
    }
}

// At a scale other than 1 a picture ends one pixel inside its right and bottom edges.
TEST(VectDraw, ScaledPictureEndsOnePixelInside)
{
    TLRBitmap p(4, 4, lr24RGB);
    p.Fill(RGBColor(30, 60, 90));
    for (double zoom : {100.0, 200.0}) {
        SCOPED_TRACE(zoom);
        TLRVectStore s;
        s.SetObjBitmap(AddObject(s, lrokBitmap, 0, 0, 10, 10), &p);
        const TLRBitmap pic = DrawToPicture(s, 30, 30, clWhite, zoom);
        // At 200 percent the rectangle reaches 20 and the picture stops one pixel earlier, at 19.
        // At 100 percent it runs up to 10 without that loss.
        const int end = zoom == 100 ? 10 : 19;  // first column (and row) left as it was
        EXPECT_TRUE(IsColor(pic, end - 1, 5, RGBColor(30, 60, 90)));
        EXPECT_TRUE(IsColor(pic, end, 5, clWhite));
        EXPECT_TRUE(IsColor(pic, 5, end - 1, RGBColor(30, 60, 90)));
        EXPECT_TRUE(IsColor(pic, 5, end, clWhite));
    }
}

TEST(VectDraw, PictureAlphaAndOpacityBlend)
{
    TLRBitmap p(4, 4, clBlack, 255);
    p.AlphaChannel()->Fill(0);
    // FillRect includes its last column and row, so 0 to 1 and 0 to 3 make the left half of the 4
    // x 4 picture opaque.
    p.AlphaChannel()->FillRect(0, 0, 1, 3, 255);   // left half opaque
    TLRVectStore s;
    const int h = AddObject(s, lrokBitmap, 0, 0, 40, 40);
    s.SetObjBitmap(h, &p);
    s.GetObj(h)->Transparency = 128;
    const TLRBitmap pic = DrawToPicture(s, 40, 40);
    // Column 5 comes from the opaque half, where opacity 128 takes white down to 255 - 128 = 127.
    // Column 35 comes from the transparent half and must stay white.
    EXPECT_NEAR(At(pic, 5, 20).g, 127, 2);
    EXPECT_TRUE(IsColor(pic, 35, 20, clWhite));
}

// The brush is ANDed into every pixel of the box, corners included (right and bottom
// inclusive), and into nothing else; boxes beyond the picture are clipped to it.
TEST(VectDraw, DirectFillAndsTheBrushIntoThePicture)
{
    const TRGB brush{0xEE, 0x5D, 0xB7};
    // The value differs from pixel to pixel, so a shifted or repeated fill would show. No channel
    // wraps within 30 x 30: at (29, 29) they are 23, 235 and 239.
    auto background = [](int x, int y) { return TRGB{uint8_t(255 - 5 * x - 3 * y), uint8_t(8 * y + 3), uint8_t(8 * x + 7)}; };
    // In turn: an ordinary box, the same with its corners swapped, the whole picture, one past the
    // right and bottom edges, one past the left and top, and a single pixel.
    const TRect boxes[] = {{3, 4, 19, 17}, {19, 17, 3, 4}, {0, 0, 29, 29}, {20, 25, 40, 40}, {-5, -6, 2, 1}, {7, 7, 7, 7}};
    for (const TRect& b : boxes) {
        SCOPED_TRACE(testing::Message() << b.left << "," << b.top << " - " << b.right << "," << b.bottom);
        TLRVectStore s;
        const int h = AddObject(s, lrokBox, b.left, b.top, b.right, b.bottom);
        TLRVObject& o = *s.GetObj(h);
        o.DirectFill = true;
        o.BrushColor = RGBToColor(brush);
        o.BrushStyle = bsSolid;
        TLRBitmap pic;
        pic.Allocate(30, 30, lr24RGB);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 30; ++x) pic.SetPixels_ie24RGB(x, y, background(x, y));
        TLRVectRenderer r;
        r.Settings.ObjAntialias = false;
        TLRVectMapping m;
        m.Visible = TRect{0, 0, 30, 30};
        r.DrawObjects(s, pic, m, 0, lrhAll, false);
        // Corners may be stored in either order, so they are sorted before deciding what is
        // inside.
        const int x1 = std::min(b.left, b.right), x2 = std::max(b.left, b.right);
        const int y1 = std::min(b.top, b.bottom), y2 = std::max(b.top, b.bottom);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 30; ++x) {
                const TRGB bg = background(x, y);
                const bool inside = x >= x1 && x <= x2 && y >= y1 && y <= y2;
                // At (3, 4) the background is E4, 23, 1F; ANDed with the brush EE, 5D, B7 it
                // becomes E4, 01, 17. The outline is held to the same rule, so the black pen set
                // by AddObject must leave no mark.
                const TRGB e = inside ? TRGB{uint8_t(bg.b & brush.b), uint8_t(bg.g & brush.g), uint8_t(bg.r & brush.r)} : bg;
                ASSERT_EQ(At(pic, x, y), e) << x << "," << y;
            }
    }
}

// Every blend code at the ends of its range and at its own boundaries (overlay switches at
// a destination of 128; add and subtract clamp), worked by hand; each row is checked on
// the channel and through a drawn box over a gray picture.
TEST(VectDraw, BlendCodesAtTheirBoundaries)
{
    struct TCase { int op, d, s, expected; };
    // Divisions by 255 drop the remainder: multiply gives 200 * 100 / 255 = 78, and screen gives
    // 255 - 55 * 155 / 255 = 255 - 33 = 222. Overlay of 128 with 0 gives 255 - 2 * 127 * 255 / 255
    // = 1, where 127 with 0 gives 0.
    const TCase cases[] = {
        {lrboNormal, 200, 100, 100}, {9, 200, 100, 100}, {255, 17, 230, 230},  // unknown codes: normal
        {lrboMultiply, 200, 100, 78}, {lrboMultiply, 255, 255, 255}, {lrboMultiply, 128, 255, 128},
        {lrboMultiply, 0, 255, 0}, {lrboMultiply, 127, 129, 64},
        {lrboScreen, 200, 100, 222}, {lrboScreen, 0, 0, 0}, {lrboScreen, 255, 0, 255}, {lrboScreen, 127, 129, 192},
        {lrboDarken, 200, 100, 100}, {lrboDarken, 100, 200, 100}, {lrboDarken, 0, 255, 0},
        {lrboLighten, 200, 100, 200}, {lrboLighten, 100, 200, 200}, {lrboLighten, 255, 0, 255},
        {lrboDifference, 100, 200, 100}, {lrboDifference, 200, 100, 100}, {lrboDifference, 0, 255, 255},
        {lrboDifference, 255, 0, 255}, {lrboDifference, 128, 128, 0},
        {lrboAdd, 100, 154, 254}, {lrboAdd, 100, 155, 255}, {lrboAdd, 100, 156, 255}, {lrboAdd, 255, 255, 255},
        {lrboAdd, 0, 0, 0},
        {lrboSubtract, 100, 99, 1}, {lrboSubtract, 100, 100, 0}, {lrboSubtract, 100, 101, 0},
        {lrboSubtract, 0, 255, 0}, {lrboSubtract, 255, 0, 255},
        // overlay: 2ds / 255 below 128, 255 - 2(255 - d)(255 - s) / 255 from 128 on
        {lrboOverlay, 127, 255, 254}, {lrboOverlay, 128, 255, 255}, {lrboOverlay, 127, 0, 0},
        {lrboOverlay, 128, 0, 1}, {lrboOverlay, 127, 128, 127}, {lrboOverlay, 128, 128, 129},
        {lrboOverlay, 0, 255, 0}, {lrboOverlay, 255, 0, 255}, {lrboOverlay, 255, 255, 255},
        {lrboOverlay, 0, 0, 0}, {lrboOverlay, 200, 100, 189}, {lrboOverlay, 100, 200, 156},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.op << " dest " << c.d << " source " << c.s);
        // The formula is tested first by itself, so a failure shows whether the arithmetic or the
        // drawing is wrong. Gray on gray gives all three channels the same operands.
        EXPECT_EQ(BlendOperationChannel(c.op, c.d, c.s), c.expected);
        TLRVectStore s;
        const int h = AddObject(s, lrokBox, 1, 1, 4, 4);
        TLRVObject& o = *s.GetObj(h);
        o.PenStyle = psClear;
        o.BrushStyle = bsSolid;
        o.BrushColor = RGBColor(uint8_t(c.s), uint8_t(c.s), uint8_t(c.s));
        o.BlendOperation = uint8_t(c.op);
        const TLRBitmap pic = DrawToPicture(s, 6, 6, RGBColor(uint8_t(c.d), uint8_t(c.d), uint8_t(c.d)));
        const uint8_t e = uint8_t(c.expected);
        EXPECT_EQ(At(pic, 2, 3), (TRGB{e, e, e}));
    }
}

// The ruler starts at x = 10 with 300 pixels to the inch, so 0.1 inch is at 40, 0.5 inch at 160
// and 1 inch at 310.
TEST(VectDraw, GraduatedRulerTicksAreSixEightAndTwelve)
{
    TLRVectStore s;
    const int h = AddObject(s, lrokRuler, 10, 20, 310, 20);
    s.GetObj(h)->RulerType = 0;
    s.GetObj(h)->RulerUnit = lruInches;
    const TLRBitmap pic = DrawToPicture(s, 340, 80, clWhite, 100, false, [](TLRVectRenderer& r) {
        r.Settings.UnitsPerPixel = [](TLRUnits) { return TLRUnitsPerPixel{1.0 / 300, 1.0 / 300}; };
    });
    // Counts painted rows from the main line at y = 20 downwards, so each length includes the
    // line's own row.
    auto tick = [&](int x) {
        int n = 0;
        for (int y = 20; y < 40; ++y) n += IsColor(pic, x, y, clWhite) ? 0 : 1;
        return n;
    };
    EXPECT_EQ(tick(40), 6);    // 0.1 inch at 300 dpi
    EXPECT_EQ(tick(160), 8);   // 0.5 inch
    EXPECT_EQ(tick(25), 1);   // the main line only
    EXPECT_GE(tick(310), 12);  // the 1 inch tick (its label lies below it)
}

// A spacing far below a pixel would ask for an enormous number of ticks. The list must be thinned
// to at most 501 over 1000 pixels, one for every two pixels and the first.
TEST(VectDraw, RulerWithTicksBelowAPixelStaysBounded)
{
    const auto ticks = TLRVectRenderer::RulerTicks(1000, 1e-12);
    EXPECT_LE(ticks.size(), 501u);
    for (size_t i = 1; i < ticks.size(); ++i) EXPECT_GE(ticks[i].At - ticks[i - 1].At, 1.0);
    // A spacing of zero or NaN has no usable ticks, so the list is empty.
    EXPECT_TRUE(TLRVectRenderer::RulerTicks(1000, 0).empty());
    EXPECT_TRUE(TLRVectRenderer::RulerTicks(1000, std::nan("")).empty());
    // A drawing that asks for such a ruler finishes.
    TLRVectStore s;
    const int h = AddObject(s, lrokRuler, 10, 20, 3000, 20);
    s.GetObj(h)->RulerType = 0;
    const TLRBitmap pic = DrawToPicture(s, 400, 60, clWhite, 100, false, [](TLRVectRenderer& r) {
        r.Settings.UnitsPerPixel = [](TLRUnits) { return TLRUnitsPerPixel{1e9, 1e9}; };
    });
    EXPECT_GT(CountNot(pic), 0);
}

TEST(VectDraw, LabelledRulerPresentsItsMeasure)
{
    TLRVectStore s;
    const int h = AddObject(s, lrokRuler, 10, 40, 210, 40);
    s.GetObj(h)->RulerType = 2;
    QString seen;
    const TLRBitmap pic = DrawToPicture(s, 240, 80, clWhite, 100, false, [&](TLRVectRenderer& r) {
        // The hook gets the prepared text by reference, with the plain value and its type. The
        // line runs from 10 to 210, hence 200, and without a unit setting the text is in pixels.
        r.Settings.PresentMeasure = [&](QString& t, double v, TLRVValType type) {
            seen = t;
            EXPECT_DOUBLE_EQ(v, 200);
            EXPECT_EQ(type, lrvtLength);
        };
    });
    EXPECT_EQ(seen, QStringLiteral("200.00 pixels"));
    // A bar of 9 above and 9 below the line's row makes 19, well over 15.
    EXPECT_GT(ColumnRun(pic, 10), 15);   // end bar of 9 each side
    // The label lies above the middle of the line.
    int dark = 0;
    // The rows stop at 39, just above the line at 40, so only the label is counted. Its middle is
    // at x = 110.
    for (int y = 20; y < 40; ++y)
        for (int x = 80; x < 140; ++x) dark += IsColor(pic, x, y, clWhite) ? 0 : 1;
    EXPECT_GT(dark, 20);
}

// The angle is taken at the second of the three points. The arccosine of a value slightly outside
// -1 to 1 would be NaN, so the results for collinear points are held between 0 and 360.
TEST(VectDraw, AngleValueNeverNaN)
{
    using P = std::array<TPoint, 3>;
    EXPECT_DOUBLE_EQ(TLRVectRenderer::AngleValue(P{TPoint{0, 0}, TPoint{50, 0}, TPoint{100, 0}}), 180);
    // Collinear on a diagonal: the cosine may round past -1.
    for (const P& p : {P{TPoint{0, 0}, TPoint{33, 33}, TPoint{99, 99}}, P{TPoint{0, 0}, TPoint{99, 99}, TPoint{33, 33}},
                       P{TPoint{1, 7}, TPoint{1000001, 7000007}, TPoint{3000003, 21000021}}}) {
        const double v = TLRVectRenderer::AngleValue(p);
        EXPECT_FALSE(std::isnan(v));
        EXPECT_GE(v, 0);
        EXPECT_LE(v, 360);
    }
    const double a = TLRVectRenderer::AngleValue(P{TPoint{0, 0}, TPoint{50, 0}, TPoint{50, 50}});
    const double b = TLRVectRenderer::AngleValue(P{TPoint{0, 0}, TPoint{50, 0}, TPoint{50, -50}});
    // The two corners turn opposite ways, so one measures 90 degrees and the other 270. Taking min
    // and max leaves open which is which.
    EXPECT_NEAR(std::min(a, b), 90, 1e-9);
    EXPECT_NEAR(std::max(a, b), 270, 1e-9);
}

TEST(VectDraw, TextPlacementOffsetsAndRotatedBox)
{
    using R = TLRVectRenderer;
    // Box 100 x 30, text 40 x 10.
    EXPECT_EQ(R::PlaceText(0, 0, 100, 30, 40, 10, 0, lrtaLeft, false, false, 0).OffsetX, 0);
    // Vertically the text is centred: (30 - 10) / 2 = 10. Horizontally the room left is 100 - 40 =
    // 60, used in full for right, less the margin of 4 in the next case, and halved for centred
    // and justified text.
    EXPECT_EQ(R::PlaceText(0, 0, 100, 30, 40, 10, 0, lrtaLeft, false, false, 0).OffsetY, 10);
    EXPECT_EQ(R::PlaceText(0, 0, 100, 30, 40, 10, 0, lrtaRight, false, false, 0).OffsetX, 60);
    EXPECT_EQ(R::PlaceText(0, 0, 100, 30, 40, 10, 0, lrtaRight, false, false, 4).OffsetX, 56);
    EXPECT_EQ(R::PlaceText(0, 0, 100, 30, 40, 10, 0, lrtaCenter, false, false, 0).OffsetX, 30);
    EXPECT_EQ(R::PlaceText(0, 0, 100, 30, 40, 10, 0, lrtaJustify, false, false, 0).OffsetX, 30);
    // Turned by 90 degrees with auto size: the box is the text turned.
    const auto t = R::PlaceText(5, 5, 6, 6, 40, 10, 3.14159265358979 / 2, lrtaLeft, true, false, 0);
    EXPECT_EQ(t.Box.right - t.Box.left, 10);
    EXPECT_EQ(t.Box.bottom - t.Box.top, 40);
    // The turned box is 40 high, so its last row is 39, where the text begins.
    EXPECT_EQ(t.OffsetY, 39);                  // the text rises from the bottom
    // Upside down: starts from the right edge.
    const auto u = R::PlaceText(0, 0, 100, 30, 40, 10, 3.14159265358979, lrtaLeft, false, false, 0);
    EXPECT_EQ(u.OffsetX, 40);
    const auto m = R::PlaceText(0, 0, 100, 30, 40, 10, 3.14159265358979, lrtaLeft, false, true, 0);
    // Setting the second flag alone moves the start from 40 to 60, which is the width of 100 less
    // the text's 40.
    EXPECT_EQ(m.OffsetX, 60);
}

TEST(VectDraw, TextCurveWithZeroStepPlacesCharactersOnThePoints)
{
    const std::vector<TDPoint> path{{0, 0}, {0.01, 0}, {0.02, 0}};
    // Path points are fractions of the 100 x 100 area, so the path is only 2 pixels long and 10
    // characters leave no whole pixel between them. Each point then takes one character, three in
    // all, the second at 0.01 * 100 = 1.
    const auto g = TLRVectRenderer::LayoutTextCurve(path, 100, 100, 10, 50, true, -10);
    ASSERT_EQ(g.size(), 3u);
    EXPECT_DOUBLE_EQ(g[1].At.X, 1);
    for (const auto& c : g) EXPECT_EQ(c.Angle, 0);
    // A normal path spaces them by length / characters and turns them with it.
    const std::vector<TDPoint> up{{0, 1}, {0, 0}};
    const auto v = TLRVectRenderer::LayoutTextCurve(up, 100, 100, 4, 0, true, -10);
    ASSERT_EQ(v.size(), 4u);
    // The path rises 100 pixels and holds 4 characters, 25 apart, so the second is at 100 - 25 =
    // 75. Angles are in tenths of a degree, and straight up is 900.
    EXPECT_DOUBLE_EQ(v[1].At.Y, 75);
    EXPECT_EQ(v[0].Angle, 900);
    // The last argument given as 450 is used as it is for the characters, whereas -10 above let
    // them follow the path.
    EXPECT_EQ(TLRVectRenderer::LayoutTextCurve(up, 100, 100, 4, 0, true, 450)[2].Angle, 450);
}

TEST(VectDraw, TextWithFontHeightZeroFillsItsBox)
{
    TLRVectStore s;
    const int h = AddObject(s, lrokText, 10, 10, 190, 60);
    TLRVObject& o = *s.GetObj(h);
    o.Text = QStringLiteral("HHHH");
    o.Font = MakeLogFont(u"DejaVu Sans", 0);
    o.Font->Height = 0;
    // No frame may be drawn, or the painted box below would measure it instead of the letters.
    o.PenStyle = psClear;
    const TLRBitmap tall = DrawToPicture(s, 200, 80);
    // The same object is drawn again with a fixed height of 10, to show that it was height 0 that
    // made the letters grow with the box.
    o.Font->Height = -10;
    const TLRBitmap small = DrawToPicture(s, 200, 80);
    const TRect a = PaintedBox(tall), b = PaintedBox(small);
    EXPECT_GT(a.Height(), 25);
    EXPECT_LT(b.Height(), 12);
    EXPECT_GE(a.top, 10);
    // The painted box is exclusive at the bottom, so 61 means that row 60 was the last one
    // touched.
    EXPECT_LE(a.bottom, 61);
}

TEST(VectDraw, LabelBoxIsStoredInBitmapPixels)
{
    TLRVectStore s;
    const int h = AddObject(s, lrokLineLabel, 10, 10, 50, 40);
    TLRVObject& o = *s.GetObj(h);
    o.Text = QStringLiteral("Label");
    o.Font = MakeLogFont(u"DejaVu Sans", 12);
    o.LabelPosition = 1;
    o.LabelBorderShape = 1;
    // Drawing is what fills in LabelRect, so it must come before the checks; the picture is not
    // needed. At 200 percent the anchor is shown at (100, 80) but stored as (50, 40).
    DrawToPicture(s, 200, 100, clWhite, 200);
    // Anchored at (50, 40) beyond the other end: to the right of and below it.
    EXPECT_EQ(o.LabelRect.left, 50);
    EXPECT_EQ(o.LabelRect.top, 40);
    EXPECT_GT(o.LabelRect.right, 55);
    EXPECT_GT(o.LabelRect.bottom, 44);
}

TEST(VectDraw, EveryKindDrawsSomething)
{
    // Goes through all kind values from line to line label, with text, font and filling set for
    // each.
    for (int kind = lrokLine; kind <= lrokLineLabel; ++kind) {
        TLRVectStore s;
        const int h = AddObject(s, uint8_t(kind), 10, 10, 80, 60);
        TLRVObject& o = *s.GetObj(h);
        o.Text = QStringLiteral("Abc def");
        o.Font = MakeLogFont(u"DejaVu Sans", 12);
        o.BrushStyle = bsSolid;
        o.BrushColor = clYellow;
        // Polylines, angles and pictures need data beyond their rectangle before there is anything
        // to draw.
        if (kind == lrokPolyline) {
            for (TPoint p : {TPoint{10, 10}, TPoint{80, 20}, TPoint{40, 60}}) o.AddPolylinePoint(p);
            o.RefitPolyline();
        }
        if (kind == lrokAngle) o.SetAnglePoints({TPoint{10, 60}, TPoint{40, 20}, TPoint{80, 60}});
        if (kind == lrokBitmap) {
            const TLRBitmap p(8, 8, clRed, 255);
            s.SetObjBitmap(h, &p);
        }
        for (bool aa : {false, true}) {
            const TLRBitmap pic = DrawToPicture(s, 120, 100, clWhite, 100, aa);
            EXPECT_GT(CountNot(pic), 20) << kind << " aa " << aa;
        }
    }
}

// Transparent antialiased objects are composited off-screen. The boxes are of equal size, so the
// first work bitmap suits all 20 objects in both passes and must not be made again.
TEST(VectDraw, WorkBitmapIsKeptBetweenObjectsAndPasses)
{
    TLRVectStore s;
    for (int i = 0; i < 20; ++i) {
        const int h = AddObject(s, lrokBox, i * 5, 5, i * 5 + 20, 30);
        s.GetObj(h)->Transparency = 100;
        s.GetObj(h)->BrushStyle = bsSolid;
    }
    TLRVectRenderer r;
    DrawToPicture(s, 200, 50, clWhite, 100, true, {}, &r);
    DrawToPicture(s, 200, 50, clWhite, 100, true, {}, &r);
    EXPECT_EQ(r.WorkAllocations(), 1);
    // The count is for the last pass alone; adding up both would give 40.
    EXPECT_EQ(r.DrawnCount(), 20);
}

}  // namespace

TEST(VectDraw, CopyPathSupersamplesAndReducesWithoutTheEngine)
{
    TLRVectStore s;
    const int h = AddObject(s, lrokEllipse, 10, 10, 50, 50);
    s.GetObj(h)->BrushStyle = bsSolid;
    s.GetObj(h)->BrushColor = clRed;
    s.GetObj(h)->PenColor = clRed;
    TLRGlobalSettings& g = GlobalSettings();
    // The setting belongs to the whole process, so it is put back right after drawing for the
    // tests that follow.
    const bool saved = g.VectorEngineAvailable;
    g.VectorEngineAvailable = false;
    const TLRBitmap pic = DrawToPicture(s, 64, 64, clWhite, 100, true, [](TLRVectRenderer& r) { r.Settings.CopyRendering = true; });
    g.VectorEngineAvailable = saved;
    EXPECT_TRUE(IsColor(pic, 30, 30, clRed));
    EXPECT_TRUE(IsColor(pic, 3, 3, clWhite));
    // The edge is smoothed by the reduction: some pixels lie between red and white.
    int between = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const TRGB c = At(pic, x, y);
            // Any mix of red and white keeps red at 255 and varies only in green and blue, so a
            // middle green marks a smoothed edge pixel.
            between += (c.r == 255 && c.g > 20 && c.g < 235) ? 1 : 0;
        }
    EXPECT_GT(between, 10);
}

// Fills every kind of object with extreme coordinates, huge sizes, NaN and out-of-range indexes.
// No pixel is checked: the drawing has only to come to an end without throwing.
TEST(VectDraw, DamagedRecordsDrawWithoutFault)
{
    TLRVectStore s;
    for (int kind = lrokLine; kind <= lrokLineLabel; ++kind) {
        // The width, right less left, is about twice the largest int, so sizes computed in 32 bits
        // would overflow.
        const int h = AddObject(s, uint8_t(kind), -2147483647, -5, 2147483647, 2147483647);
        TLRVObject& o = *s.GetObj(h);
        o.PenWidth = 2147483647;
        o.ShapeWidth = 2147483647;
        o.ShapeHeight = -2147483647;
        o.BeginShape = 200;
        o.EndShape = lrvshArrowIn;
        o.Text = QStringLiteral("x\ny");
        o.Font = MakeLogFont(u"DejaVu Sans", 12);
        o.TextCurve = {TDPoint{std::nan(""), 0}, TDPoint{1e300, -1e300}};
        // Shadows go to every second kind, so objects with and without one both meet the extreme
        // values.
        o.SoftShadow.Enabled = kind % 2 == 0;
        o.SoftShadow.Radius = 1e300;
        o.SoftShadow.OffsetX = std::nan("");
        o.SoftShadow.OffsetY = -1e300;
        o.MemoMargins = {-1e9, 1e9, 50, 50};
        o.MemoCharFormatIndex = {-7, 1000};
        o.ArcStart = std::nan("");
        o.Transparency = 100;
        o.RulerType = uint8_t(kind % 4);
        o.RulerUnit = 250;
    }
    // Opacity 100 with antialiasing asks for off-screen drawing, where careless bounds would turn
    // into enormous bitmaps.
    EXPECT_NO_THROW(DrawToPicture(s, 50, 40, clWhite, 100, true, [](TLRVectRenderer& r) {
        r.Settings.UnitsPerPixel = [](TLRUnits) { return TLRUnitsPerPixel{1e-300, 1e300}; };
    }));
}

TEST(VectDraw, RubberBandsInvertTheOutline)
{
    TLRVectStore s;
    TLRBitmap pic(60, 60, clWhite, 255);
    pic.RemoveAlphaChannel();
    TLRVectRenderer r;
    TLRVectMapping m;
    m.Visible = TRect{0, 0, 60, 60};
    // Inverting white gives black, so the outline shows without any colour being set, and the
    // inside is untouched.
    r.DrawRubberBand(s, pic, m, lrokBox, TRect{10, 10, 40, 30});
    EXPECT_TRUE(IsColor(pic, 10, 20, clBlack));
    EXPECT_TRUE(IsColor(pic, 25, 30, clBlack));
    EXPECT_TRUE(IsColor(pic, 25, 20, clWhite));
    // Inverting the same pixels again restores them. A caller removes a band this way, with the
    // same rectangle and mapping as before.
    r.DrawRubberBand(s, pic, m, lrokBox, TRect{10, 10, 40, 30});   // drawn twice: gone
    EXPECT_EQ(CountNot(pic), 0);
}

TEST(VectDraw, BlendOperationAndTheEditedObject)
{
    TLRVectStore s;
    const int a = AddObject(s, lrokBox, 0, 0, 19, 19);
    TLRVObject& o = *s.GetObj(a);
    o.BrushStyle = bsSolid;
    o.BrushColor = RGBColor(128, 255, 0);
    o.PenStyle = psClear;
    o.BlendOperation = lrboMultiply;
    const int b = AddObject(s, lrokBox, 30, 0, 49, 19);
    s.GetObj(b)->BrushStyle = bsSolid;
    s.GetObj(b)->BrushColor = clRed;
    const TLRBitmap pic = DrawToPicture(s, 60, 30, RGBColor(200, 100, 50), 100, false,
                                        [&](TLRVectRenderer& r) { r.Settings.EditedObject = b; });
    // Multiplying red gives 200 * 128 / 255 = 100, green 100 * 255 / 255 = 100 and blue 50 * 0 =
    // 0.
    EXPECT_EQ(At(pic, 10, 10), (TRGB{0, 100, uint8_t(200 * 128 / 255)}));
    EXPECT_EQ(At(pic, 40, 10), (TRGB{50, 100, 200}));   // drawn by its editor, not here
}
