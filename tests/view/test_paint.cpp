// View painting: background styles, nearest and filtered picture drawing, alpha blending,
// render-time adjustments, the delayed filter and the paint events.
#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>

#include <memory>

#include "core/LRBitmap.h"
#include "core/LRMask.h"
#include "view/LRViewPaint.h"
#include "view/LumeronView.h"

using namespace lr;

namespace {

// Without a border the client area is the whole cw x ch widget, so the tests can work out
// positions from these two numbers.
std::unique_ptr<TLumeronView> MakeView(int cw, int ch)
{
    auto v = std::make_unique<TLumeronView>();
    v->SetBorderStyle(bsNone);
    v->resize(cw, ch);
    return v;
}

// Paints the view and returns its back buffer pixel at client (x, y).
TRGB At(TLumeronView& v, int x, int y) { return v.Painting().BackBuffer().Pixels(x, y); }
void Paint(TLumeronView& v)
{
    // Invalidate makes the back buffer be drawn again; grab alone would reuse a clean one. grab
    // paints at once, so the buffer can be read on return without running an event loop.
    v.Invalidate();
    (void)v.grab();
}

TRGB Rgb(TColor c) { return ColorToRGB(c); }

void FillPicture(TLRBitmap& b, int w, int h, TColor c)
{
    b.Allocate(w, h, lr24RGB);
    b.Fill(double(c));
}

}  // namespace

TEST(ViewPaint, ChessboardOnlyOutsideASmallerPicture)
{
    auto v = MakeView(200, 160);
    FillPicture(*v->Bitmap(), 40, 32, clRed);
    v->SetBackground(RGBColor(10, 20, 30));
    v->SetBackgroundStyle(lrbsChessboard);
    v->Update();
    Paint(*v);
    const TRect pic = v->PictureScreenRect();
    ASSERT_EQ(pic.Width(), 40);
    // The 40-pixel picture is centred in 200, so it starts at column 80.
    ASSERT_EQ(pic.left, (200 - 40) / 2);
    // Cells of 16 from the top-left corner: C2 first (the complement of a plain colour).
    const TRGB c2 = Rgb(~RGBColor(10, 20, 30) & 0xFFFFFF), bg = Rgb(RGBColor(10, 20, 30));
    // The four points cover both colours in both directions. (3,3) is in cell 0,0 and (17,17) in
    // cell 1,1, whose index sums are even: c2. (17,3) and (3,20) are in cells with sum 1: the
    // background.
    EXPECT_EQ(At(*v, 3, 3), c2);
    EXPECT_EQ(At(*v, 17, 3), bg);
    EXPECT_EQ(At(*v, 17, 17), c2);
    EXPECT_EQ(At(*v, 3, 20), bg);
    // Inside: the picture, no chessboard.
    for (int y = pic.top; y < pic.bottom; y += 7)
        for (int x = pic.left; x < pic.right; x += 7) ASSERT_EQ(At(*v, x, y), Rgb(clRed));
}

TEST(ViewPaint, PhotoLikeShowsTheChessboardUnderTransparentPixels)
{
    auto v = MakeView(200, 160);
    FillPicture(*v->Bitmap(), 64, 48, clBlue);
    v->Bitmap()->AlphaChannel()->Fill(0);   // fully transparent
    v->SetBackgroundStyle(lrbsPhotoLike);
    v->Update();
    Paint(*v);
    const TRect pic = v->PictureScreenRect();
    EXPECT_EQ(At(*v, 2, 2), Rgb(0xB0B0B0));                     // around, for button face
    EXPECT_EQ(At(*v, pic.left - 1, pic.top + 5), Rgb(clBlack)); // the frame
    // Two neighbouring cells inside differ, neither is the (invisible) blue.
    const TRGB a = At(*v, pic.left + 2, pic.top + 2), b = At(*v, pic.left + 18, pic.top + 2);
    // The samples lie 16 pixels apart in one row. If the alpha channel were ignored, both would be
    // the same blue.
    EXPECT_NE(a, b);
    EXPECT_NE(a, Rgb(clBlue));
    EXPECT_NE(b, Rgb(clBlue));
}

TEST(ViewPaint, BackgroundOuterOverridesTheStyle)
{
    auto v = MakeView(120, 100);
    FillPicture(*v->Bitmap(), 20, 20, clLime);
    v->SetBackgroundStyle(lrbsChessboard);
    v->SetBackgroundOuter(clRed);
    v->Update();
    Paint(*v);
    // The first three points lie in chessboard cells of both colours, so a board left under the
    // outer colour would show in at least one. (119,99) is the last pixel of the view and (60,5)
    // lies straight above the picture.
    for (auto [x, y] : {std::pair{1, 1}, std::pair{17, 1}, std::pair{1, 17}, std::pair{119, 99}, std::pair{60, 5}})
        EXPECT_EQ(At(*v, x, y), Rgb(clRed)) << x << "," << y;
    const TRect pic = v->PictureScreenRect();
    EXPECT_EQ(At(*v, pic.left + 3, pic.top + 3), Rgb(clLime));
}

TEST(ViewPaint, Zoom400WithoutFilterDrawsFourByFourBlocks)
{
    auto v = MakeView(200, 200);
    TLRBitmap& b = *v->Bitmap();
    b.Allocate(12, 10, lr24RGB);
    // x * 20 reaches 220 and y * 25 reaches 225, so neither wraps and each pixel has its own
    // colour. A block drawn from a neighbouring pixel is therefore caught.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x) b.SetPixels_ie24RGB(x, y, TRGB{uint8_t(x * 20), uint8_t(y * 25), uint8_t(x * y)});
    v->Update();
    v->SetZoom(400);
    Paint(*v);
    const int ox = v->OffsetX(), oy = v->OffsetY();
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x)
            for (int k = 0; k < 16; ++k) {
                // k walks through the 16 screen pixels of one block: k % 4 is the column and k / 4
                // the row, so k = 6 is column 2, row 1.
                const TRGB p = At(*v, ox + x * 4 + k % 4, oy + y * 4 + k / 4);
                ASSERT_EQ(p, b.Pixels_ie24RGB(x, y)) << x << "," << y << " k=" << k;
                // And the conversion lands on the same pixel.
                ASSERT_EQ(v->ScreenToBitmapX(ox + x * 4 + k % 4), x);
            }
}

TEST(ViewPaint, FilterSmoothsAndDelayedFilterWaitsForTheTimer)
{
    auto v = MakeView(200, 200);
    TLRBitmap& b = *v->Bitmap();
    b.Allocate(10, 10, lr24RGB);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) b.SetPixels_ie24RGB(x, y, (x + y) % 2 ? TRGB{255, 255, 255} : TRGB{0, 0, 0});
    v->Update();
    // Filter and delay are set before the zoom, because it is the zoom step that starts the
    // countdown with them in force.
    v->SetZoomFilter(rfBicubic);
    v->SetDelayZoomFilter(true);
    v->SetZoom(400);                       // a zoom step starts the countdown
    EXPECT_EQ(v->Painting().DelayedFilterCountdown, 4);
    EXPECT_TRUE(v->Painting().TimerActive());
    Paint(*v);
    // Counts in-between tones along one screen row, 6 pixels down and so inside bitmap row 1. The
    // picture holds only 0 and 255, so a column with green from 11 to 244 can come only from
    // filtering.
    auto distinct = [&] {
        int mid = 0;
        for (int x = 0; x < 40; ++x) {
            const TRGB p = At(*v, v->OffsetX() + x, v->OffsetY() + 6);
            mid += p.g > 10 && p.g < 245;
        }
        return mid;
    };
    EXPECT_EQ(distinct(), 0);              // blocks while scrolling or zooming
    bool due = false;
    // Four ticks take the countdown from 4 to 0. Only the last result is kept, since that is the
    // one that must ask for the redraw.
    for (int i = 0; i < 4; ++i) due = v->Painting().Tick();
    EXPECT_TRUE(due);                      // 1 -> 0 asks for the filtered redraw
    Paint(*v);
    EXPECT_GT(distinct(), 10);             // smooth edges now
}

TEST(ViewPaint, AlphaZeroKeepsTheBackgroundAndFullAlphaFollowsTheFormula)
{
    TLRBitmap target(4, 1, lr24RGB);
    target.Fill(double(RGBColor(100, 50, 200)));
    TLRBitmap pic(4, 1, lr24RGB);
    pic.Fill(double(RGBColor(10, 250, 0)));
    TLRBitmap* a = pic.AlphaChannel();
    a->SetPixels_ie8(0, 0, 0);
    a->SetPixels_ie8(1, 0, 255);
    a->SetPixels_ie8(2, 0, 128);
    auto m = TLRPictureMapping::ForZoom(4, 1, 100, 100);
    ASSERT_TRUE(DrawPictureNearest(pic, target, m, TRect{0, 0, 4, 1}, TLRBlendParams{}));
    // TRGB lists blue, green, red, so RGBColor(100, 50, 200) reads back as 200, 50, 100.
    EXPECT_EQ(target.Pixels(0, 0), (TRGB{200, 50, 100}));
    // The shift rounds down, also for negative differences, so alpha 255 is not always an exact
    // copy. Green from 50 to 250 gives 50 + (51000 >> 8) = 249, while red from 100 to 10 gives 100
    // + (-22950 >> 8) = 100 - 90 = 10.
    auto f = [](int d, int s, int F) { return uint8_t(d + ((F * (s - d)) >> 8)); };
    EXPECT_EQ(target.Pixels(1, 0), (TRGB{f(200, 0, 255), f(50, 250, 255), f(100, 10, 255)}));
    // The leading 10 and the final - 10 cancel, which leaves 100 - 90 = 10 as the expected red.
    EXPECT_EQ(target.Pixels(1, 0).r, 10 + 0 * 0 + uint8_t(100 + ((255 * (10 - 100)) >> 8)) - 10);
    // At alpha 128 the three channels become 200 - 100 = 100, 50 + 100 = 150 and 100 - 45 = 55.
    EXPECT_EQ(target.Pixels(2, 0), (TRGB{f(200, 0, 128), f(50, 250, 128), f(100, 10, 128)}));
    // Layer opacity without an alpha channel: constant F = trunc(transparency x opacity).
    TLRBitmap plain(1, 1, lr24RGB), t2(1, 1, lr24RGB);
    plain.Fill(double(clWhite));
    t2.Fill(double(clBlack));
    TLRBlendParams half;
    half.Opacity = 0.5;
    ASSERT_TRUE(DrawPictureNearest(plain, t2, TLRPictureMapping::ForZoom(1, 1, 100, 100), TRect{0, 0, 1, 1}, half));
    // Half of 255 is truncated to F = 127, and (127 * 255) >> 8 = 126, so white at half opacity
    // over black is 126 and not 127.
    EXPECT_EQ(t2.Pixels(0, 0).r, f(0, 255, 127));
}

TEST(ViewPaint, EveryPixelFormatIsSampledAsColour)
{
    TLRBitmap src(2, 1, lr24RGB);
    src.SetPixels_ie24RGB(0, 0, TRGB{0, 0, 0});
    src.SetPixels_ie24RGB(1, 0, TRGB{255, 255, 255});
    // Black and white survive even the 1-bit format, so one source picture serves the whole list.
    for (TLRPixelFormat fmt : {lr1g, lr8p, lr8g, lr16g, lr24RGB, lr32f, lrCMYK, lrRGB48, lrCIELab, lr32RGB}) {
        TLRBitmap p(src);
        p.SetPixelFormat(fmt);
        TLRBitmap target(4, 1, lr24RGB);
        // Red makes undrawn pixels fail: the black half expects red near 0, and the white half
        // expects a green that red lacks.
        target.Fill(double(clRed));
        ASSERT_TRUE(DrawPictureNearest(p, target, TLRPictureMapping::ForZoom(2, 1, 200, 100), TRect{0, 0, 4, 1}, TLRBlendParams{}));
        for (int x = 0; x < 4; ++x) {
            // At 200 % across, target columns 0 and 1 show source column 0, and columns 2 and 3
            // show column 1.
            const TRGB want = p.Pixels(x / 2, 0);
            EXPECT_NEAR(target.Pixels(x, 0).g, want.g, 1) << PixelFormatName(fmt) << " x=" << x;
            // This compares with fixed values, not with p.Pixels, so an error shared by reading
            // and drawing is still noticed. The tolerance allows for rounding in the conversions.
            EXPECT_NEAR(target.Pixels(x, 0).r, x < 2 ? 0 : 255, 2) << PixelFormatName(fmt) << " x=" << x;
        }
    }
}

TEST(ViewPaint, RenderTimeAdjustments)
{
    TLRBitmap pic(3, 1, lr8g);
    pic.SetPixels_ie8(0, 0, 100);
    pic.SetPixels_ie8(1, 0, 150);
    pic.SetPixels_ie8(2, 0, 200);
    TLRBitmap target(3, 1, lr24RGB);
    const auto m = TLRPictureMapping::ForZoom(3, 1, 100, 100);
    // Offsets and contrast: v' = clamp(K (v + o - 128) / 65536 + 128).
    pic.SetDisplayOffsets(10, 10, 10);
    pic.SetContrast(20);
    ASSERT_TRUE(DrawPictureNearest(pic, target, m, TRect{0, 0, 3, 1}, TLRBlendParams{}));
    const int K = ContrastFactor(20);
    EXPECT_EQ(K, 3 * 65536);
    // With K = 3 * 65536 the value 100 becomes 3 * (110 - 128) + 128 = 74. The value 200 would
    // become 3 * (210 - 128) + 128 = 374 and is clamped to 255.
    EXPECT_EQ(target.Pixels(0, 0).r, ClampByte(int(int64_t(K) * (100 + 10 - 128) / 65536) + 128));
    EXPECT_EQ(target.Pixels(2, 0).r, 255);
    EXPECT_EQ(ContrastFactor(-25), Trunc((1 - 5.0 / 10) * 65536));
    // Gray window 100..200: 150 is the middle.
    pic.SetDisplayOffsets(0, 0, 0);
    // The adjustments stay on the bitmap from one drawing to the next, so offsets and contrast go
    // back to 0 before the window is tested alone.
    pic.SetContrast(0);
    pic.SetDisplayWindow(100, 200);
    ASSERT_TRUE(DrawPictureNearest(pic, target, m, TRect{0, 0, 3, 1}, TLRBlendParams{}));
    EXPECT_EQ(target.Pixels(0, 0).r, 0);
    // 150 lies halfway, and 255 / 2 = 127.5 comes out as 128.
    EXPECT_EQ(target.Pixels(1, 0).r, 128);
    EXPECT_EQ(target.Pixels(2, 0).r, 255);
    // A colour map replaces each result by the entry at its luminance.
    pic.SetDisplayWindow(0, 0);
    // All entries but one hold a filler colour, so the result tells which entry was used: gray 150
    // finds entry 150, and gray 100 gets the filler.
    std::vector<TRGB> map(256, TRGB{1, 2, 3});
    map[150] = TRGB{9, 8, 7};
    pic.SetColorMap(map);
    ASSERT_TRUE(DrawPictureNearest(pic, target, m, TRect{0, 0, 3, 1}, TLRBlendParams{}));
    EXPECT_EQ(target.Pixels(1, 0), (TRGB{9, 8, 7}));
    EXPECT_EQ(target.Pixels(0, 0), (TRGB{1, 2, 3}));
    // A display mask keeps unselected pixels as they are.
    auto mask = std::make_shared<TLRMask>();
    mask->Allocate(3, 1);
    // Only the middle pixel is selected. It still goes through the colour map, while pixel 0 keeps
    // its gray of 100.
    mask->SetPixel(1, 0, 1);
    pic.SetDisplayMask(mask);
    ASSERT_TRUE(DrawPictureNearest(pic, target, m, TRect{0, 0, 3, 1}, TLRBlendParams{}));
    EXPECT_EQ(target.Pixels(1, 0), (TRGB{9, 8, 7}));
    EXPECT_EQ(target.Pixels(0, 0), (TRGB{100, 100, 100}));
}

TEST(ViewPaint, OnDrawBackgroundOnlyWhenThePictureDoesNotCoverTheView)
{
    auto v = MakeView(100, 80);
    // At 300 x 300 the opaque picture covers the whole 100 x 80 view, so no background is needed
    // at first.
    FillPicture(*v->Bitmap(), 300, 300, clWhite);
    v->Update();
    v->show();   // a hidden widget gets resize events on every grab
    int calls = 0;
    v->Painting().OnDrawBackground = [&](TLumeronView*, QPainter&, const TRect&, bool& handled) {
        ++calls;
        handled = true;
    };
    int backBuffer = 0, canvas = 0, paints = 0;
    v->Painting().OnDrawBackBuffer = [&](TLumeronView*) { ++backBuffer; };
    v->Painting().OnDrawCanvas = [&](TLumeronView*, QPainter&, const TRect&) { ++canvas; };
    v->Painting().OnPaint = [&](TLumeronView*) { ++paints; };
    Paint(*v);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(backBuffer, 1);
    EXPECT_EQ(canvas, 1);
    EXPECT_EQ(paints, 1);
    // Overlays repaint without redrawing a clean back buffer.
    EXPECT_FALSE(v->BackBufferDirty());
    (void)v->grab();
    // The second grab came without Invalidate: the paint event ran again, but the back buffer was
    // reused.
    EXPECT_EQ(backBuffer, 1);
    EXPECT_EQ(paints, 2);
    // A transparent picture needs its background.
    v->Bitmap()->AlphaChannel()->Fill(100);
    // The picture still covers the view, but alpha 100 lets the background through, so the handler
    // must now be called.
    Paint(*v);
    EXPECT_EQ(calls, 1);
}

TEST(ViewPaint, BackBufferFollowsTheClientSize)
{
    auto v = MakeView(90, 70);
    FillPicture(*v->Bitmap(), 10, 10, clWhite);
    v->Update();
    Paint(*v);
    EXPECT_EQ(v->Painting().BackBuffer().Width(), 90);
    EXPECT_EQ(v->Painting().BackBuffer().PixelFormat(), lr24RGB);
    // The width grows while the height shrinks, so a buffer that could only grow, or only shrink,
    // would fail. The size is read after a paint.
    v->resize(130, 40);
    Paint(*v);
    EXPECT_EQ(v->Painting().BackBuffer().Width(), 130);
    EXPECT_EQ(v->Painting().BackBuffer().Height(), 40);
}

TEST(ViewPaint, SecondColourRules)
{
    EXPECT_EQ(BackgroundSecondColor(clBtnFace, clNone), clWhite);
    EXPECT_EQ(BackgroundSecondColor(clWindow, clNone), TColor(0xEEEEEE));
    // With clNone no second colour is chosen, and a plain colour gives its complement: 0xFFFFFF -
    // 0x123456 = 0xEDCBA9.
    EXPECT_EQ(BackgroundSecondColor(0x123456, clNone), TColor(0xEDCBA9));
    EXPECT_EQ(BackgroundSecondColor(0x123456, clRed), clRed);
}

TEST(ViewPaint, EveryStyleDrawsWithoutTouchingThePicture)
{
    // The loop relies on the style values being consecutive from lrbsSolid to lrbsMetal. A style
    // added after lrbsMetal is not covered until the bound is moved.
    for (int s = lrbsSolid; s <= lrbsMetal; ++s) {
        auto v = MakeView(120, 90);
        FillPicture(*v->Bitmap(), 30, 20, RGBColor(1, 2, 3));
        v->SetBackgroundColor2(clYellow);
        v->SetBackgroundStyle(TLRBackgroundStyle(s));
        v->Update();
        Paint(*v);
        const TRect pic = v->PictureScreenRect();
        EXPECT_EQ(At(*v, pic.left + 5, pic.top + 5), Rgb(RGBColor(1, 2, 3))) << "style " << s;
    }
    // The metal texture is the same every time.
    auto a = MakeView(60, 60), b = MakeView(60, 60);
    for (auto* v : {a.get(), b.get()}) {
        FillPicture(*v->Bitmap(), 2, 2, clBlack);
        v->SetBackgroundStyle(lrbsMetal);
        v->Update();
        Paint(*v);
    }
    // Row 3 lies well above the 2 x 2 picture in the middle, so only texture is compared. Two
    // separate views must agree, which rules out a random start for each view.
    for (int x = 0; x < 60; x += 5) EXPECT_EQ(At(*a, x, 3), At(*b, x, 3));
}

TEST(ViewPaint, FilteredPathResamplesOnlyTheVisibleRectangle)
{
    // A picture far larger than the view at 50 %: the filtered result must match a full
    // resample of the picture in the visible area.
    TLRBitmap pic(400, 300, lr24RGB);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x) pic.SetPixels_ie24RGB(x, y, TRGB{uint8_t(x), uint8_t(y), uint8_t(x ^ y)});
    TLRPictureMapping m = TLRPictureMapping::ForZoom(400, 300, 50, 50);
    TLRBitmap target(200, 150, lr24RGB), ref;
    ASSERT_TRUE(DrawPictureFiltered(pic, target, m, TRect{0, 0, 200, 150}, TLRBlendParams{}, rfFastLinear));
    // At 50 % the 400 x 300 picture becomes exactly 200 x 150, so the same coordinates can be
    // compared in target and ref.
    ASSERT_TRUE(ResampleBitmap(pic, ref, 200, 150, rfFastLinear));
    for (int y = 0; y < 150; y += 11)
        for (int x = 0; x < 200; x += 13) ASSERT_EQ(target.Pixels(x, y), ref.Pixels(x, y));
}

// Scrolled at 300 %, a 50-pixel view shows bitmap columns and rows 10..26 (view 32 snaps to
// 30, the start of column 10; the 50th screen column shows column 26): the filtered picture
// is those 17 x 17 pixels resampled to 50 x 50, not one column or row more.
TEST(ViewPaint, ScrolledFilteredPictureIsTheVisibleRectangle)
{
    auto v = MakeView(50, 50);
    // Scroll bars would take room from the 50-pixel client area and change which columns are
    // visible.
    v->SetScrollBars(ssNone);
    TLRBitmap* b = v->Bitmap();
    b->Allocate(100, 100, lr24RGB);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) b->SetPixels_ie24RGB(x, y, TRGB{uint8_t(x * 37 + y), uint8_t(y * 11), uint8_t(x * x)});
    v->ImageChange(lricsProcessing);
    v->SetZoomFilter(rfTriangle);
    // Without the delay the first paint is already filtered, so no timer ticks are needed.
    v->SetDelayZoomFilter(false);
    v->SetZoom(300);
    v->SetViewXY(32, 32);
    // These checks pin the geometry first, so that a wrong visible range is not mistaken for a
    // resampling error.
    ASSERT_EQ(v->GeometryX().FirstVisible, 10);
    ASSERT_EQ(v->GeometryX().VisibleScreen, 50);
    Paint(*v);
    // The corners are inclusive: 10 to 26 is 17 pixels. The last screen column shows bitmap column
    // (30 + 49) / 3 = 26. One more source column would change the scale of 50 / 17 and with it
    // pixels across the whole view.
    TLRBitmap part(*b, 10, 10, 26, 26), ref;
    ASSERT_TRUE(ResampleBitmap(part, ref, 50, 50, rfTriangle));
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 50; ++x) ASSERT_EQ(At(*v, x, y), ref.Pixels(x, y)) << x << "," << y;
}
