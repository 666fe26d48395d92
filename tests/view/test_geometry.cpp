// Viewport geometry: exact maps, conversions both ways, offset limits, fit, zoom steps,
// the zoom cap and the view notifications.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "core/LRBitmap.h"
#include "view/LRViewGeometry.h"
#include "view/LumeronView.h"

#include <QScrollBar>

using namespace lr;

namespace {

TLRAxisGeometry Axis(double zoom, int n, int area, int view = 0)
{
    TLRAxisGeometry a;
    a.Zoom = zoom;
    a.BitmapSize = n;
    a.AreaSize = area;
    a.View = view;
    a.Layout();
    a.BuildMaps();
    return a;
}

// A borderless view of the given client size showing a w x h picture.
std::unique_ptr<TLumeronView> MakeView(int cw, int ch, int w, int h)
{
    auto v = std::make_unique<TLumeronView>();
    v->SetBorderStyle(bsNone);
    v->resize(cw, ch);
    v->Bitmap()->Allocate(w, h, lr24RGB);
    v->Update();
    return v;
}

}  // namespace

// Exact zooms: the bitmap column of zoomed column i is floor(i * 100 / zoom), so exact
// multiples land on their own column (no 0.333.. * 3 = 0.999.. drift).
TEST(ViewGeometry, MapsFollowExactFloorAtIntegerZooms)
{
    for (int zoom : {300, 250, 33, 50, 200, 100, 400, 75, 150, 700, 1}) {
        SCOPED_TRACE(zoom);
        const int n = 3000;
        TLRAxisGeometry a = Axis(zoom, n, 800);
        ASSERT_TRUE(a.MapsValid());
        for (int i = 0; i < a.Zoomed; ++i)
            ASSERT_EQ(a.BitmapOfZoomed[i], std::min<int64_t>(int64_t(i) * 100 / zoom, n - 1)) << i;
    }
}

TEST(ViewGeometry, ThreeHundredPercentGivesThreeColumnsPerPixel)
{
    TLRAxisGeometry a = Axis(300, 5000, 1000);
    std::vector<int> width(5000, 0);
    for (int i = 0; i < a.Zoomed; ++i) ++width[a.BitmapOfZoomed[i]];
    for (int j = 0; j < 5000; ++j) {
        ASSERT_EQ(width[j], 3) << j;
        ASSERT_EQ(a.ZoomedOfBitmap[j], 3 * j) << j;
    }
    // 1/3 as a ratio, not a double: 33.333333 % would drift, the ratio of 300 % does not.
    EXPECT_EQ(a.Ratio.P, 3);
    EXPECT_EQ(a.Ratio.Q, 1);
}

TEST(ViewGeometry, MapsAgreeWithFormulasBeyondTheirRange)
{
    for (double zoom : {33.0, 250.0, 37.5, 83.3467, 1234.5}) {
        SCOPED_TRACE(zoom);
        TLRAxisGeometry a = Axis(zoom, 777, 300);
        for (int i = 0; i < a.Zoomed; ++i)
            ASSERT_EQ(a.BitmapOfZoomed[i], std::min<int64_t>(a.Ratio.BitmapOf(i), 776));
        for (int j = 0; j <= 777; ++j) ASSERT_EQ(a.ZoomedOfBitmap[j], a.Ratio.ZoomedOf(j));
    }
}

TEST(ViewGeometry, SpecimenCasesOfZoom200And50)
{
    TLRAxisGeometry a = Axis(200, 1000, 500);
    EXPECT_EQ(a.ScreenToBitmap(0), 0);
    EXPECT_EQ(a.ScreenToBitmap(1), 0);
    EXPECT_EQ(a.ScreenToBitmap(2), 1);
    EXPECT_EQ(a.ScreenToBitmap(3), 1);
    EXPECT_EQ(a.BitmapToScreen(1), 2);
    TLRAxisGeometry b = Axis(50, 4000, 500);
    EXPECT_EQ(b.ScreenToBitmap(10), 20);
}

// Every screen column shows the pixel the conversion reports, and converting back lands
// on the first screen column of that pixel (magnifying) or on the column that draws it.
TEST(ViewGeometry, ConversionsAreConsistentBothWays)
{
    struct Case { double zoom; int view; };
    const Case cases[] = {{33, 0}, {33, 217}, {50, 100}, {100, 401}, {150, 55}, {200, 7},
                          {250, 1001}, {300, 299}, {400, 1234}, {37.5, 60}, {83.3467, 11}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "zoom " << c.zoom << " view " << c.view);
        auto v = MakeView(640, 480, 2000, 1500);
        v->SetZoom(c.zoom);
        v->SetViewXY(c.view, c.view);
        const TLRAxisGeometry& g = v->GeometryX();
        ASSERT_GT(g.VisibleScreen, 0);
        for (int x = g.Offset; x < g.Offset + g.VisibleScreen; ++x) {
            const int b = v->ScreenToBitmapX(x);
            ASSERT_EQ(b, g.BitmapOfZoomed[g.SnappedView + x - g.Offset]);
            const int back = v->BitmapToScreenX(b);
            ASSERT_LE(back, x);
            ASSERT_EQ(v->ScreenToBitmapX(back), b);
            if (c.zoom >= 100) {
                ASSERT_GT(v->BitmapToScreenX(b + 1), x);
            }
        }
        // Outside the drawn range the same formulas extrapolate without a jump.
        const int last = g.Offset + g.VisibleScreen - 1;
        EXPECT_LE(v->ScreenToBitmapX(last), v->ScreenToBitmapX(last + 1));
        EXPECT_LE(v->ScreenToBitmapX(g.Offset - 1), v->ScreenToBitmapX(g.Offset));
    }
}

// Every output of the layout of one axis. The zoomed size rounds halves to even (5 at 50 %
// is 2, 7 is 4); the visible bitmap columns run from the first visible one to the one the
// last visible screen column shows, counted from the snapped view when scrolled.
TEST(ViewGeometry, AxisLayoutTable)
{
    struct TCase {
        double zoom; int n, area, rulerBefore, rulerAfter, centering, view;
        int zoomed, drawn, offset, firstVisible, snappedView, visibleBitmap, visibleScreen;
    };
    const TCase cases[] = {
        // ties of the zoomed size
        {50, 5, 100, 0, 0, 1, 0, /**/ 2, 2, 49, 0, 0, 3, 2},
        {50, 7, 100, 0, 0, 1, 0, /**/ 4, 4, 48, 0, 0, 7, 4},
        {50, 3, 100, 0, 0, 1, 0, /**/ 2, 2, 49, 0, 0, 3, 2},
        {150, 3, 100, 0, 0, 1, 0, /**/ 4, 4, 48, 0, 0, 3, 4},
        {250, 1, 100, 0, 0, 1, 0, /**/ 2, 2, 49, 0, 0, 1, 2},
        {50, 1001, 100, 0, 0, 1, 37, /**/ 500, 100, 0, 74, 37, 199, 100},
        // scrolled while magnifying: view 32 snaps to 30, the start of bitmap column 10
        {300, 100, 50, 0, 0, 1, 32, /**/ 300, 50, 0, 10, 30, 17, 50},
        // scrolled to the end: the last 42 zoomed columns show bitmap columns 86..99
        {300, 100, 50, 0, 0, 1, 260, /**/ 300, 50, 0, 86, 258, 14, 42},
        // rulers, right alignment
        {100, 640, 500, 20, 0, 1, 140, /**/ 640, 500, 20, 140, 140, 500, 500},
        {33, 10, 200, 0, 0, 2, 0, /**/ 3, 3, 197, 0, 0, 7, 3},
        {200, 10, 200, 5, 30, 2, 0, /**/ 20, 20, 175, 0, 0, 10, 20},
        {100, 10, 200, 5, 30, 0, 0, /**/ 10, 10, 5, 0, 0, 10, 10},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "zoom " << c.zoom << " n " << c.n << " area " << c.area << " view " << c.view);
        TLRAxisGeometry a;
        a.Zoom = c.zoom;
        a.BitmapSize = c.n;
        a.AreaSize = c.area;
        a.RulerBefore = c.rulerBefore;
        a.RulerAfter = c.rulerAfter;
        a.Centering = c.centering;
        a.View = c.view;
        a.Layout();
        EXPECT_EQ(a.Zoomed, c.zoomed);
        EXPECT_EQ(a.Drawn, c.drawn);
        EXPECT_EQ(a.Offset, c.offset);
        EXPECT_EQ(a.FirstVisible, c.firstVisible);
        EXPECT_EQ(a.SnappedView, c.snappedView);
        EXPECT_EQ(a.VisibleBitmap, c.visibleBitmap);
        EXPECT_EQ(a.VisibleScreen, c.visibleScreen);
    }
    // The view's own sizes come from the same layout.
    auto v = MakeView(640, 480, 5, 7);
    v->SetZoom(50);
    EXPECT_EQ(v->ZoomedWidth(), 2);
    EXPECT_EQ(v->ZoomedHeight(), 4);
}

TEST(ViewGeometry, OffsetLimitsWithExtraScrollPixel)
{
    auto v = MakeView(500, 400, 1000, 800);
    // The scroll bars take their share of the client area.
    const int W = v->ClientWidthForImage(), H = v->ClientHeightForImage();
    ASSERT_LT(W, 500);
    EXPECT_EQ(v->MaxViewX(), 1001 - W);
    EXPECT_EQ(v->MaxViewY(), 801 - H);
    v->SetViewX(1001 - W);
    EXPECT_EQ(v->ViewX(), 1001 - W);
    EXPECT_EQ(v->ScreenToBitmapX(0), 1001 - W);
    v->SetViewXY(100000, -7);  // clamped silently
    EXPECT_EQ(v->ViewX(), 1001 - W);
    EXPECT_EQ(v->ViewY(), 0);
    // Without scroll bars there is no extra pixel of room.
    v->SetScrollBars(ssNone);
    EXPECT_EQ(v->MaxViewX(), 500);
    EXPECT_EQ(v->ViewX(), 500);
}

TEST(ViewGeometry, SmallPictureIsCentredAndCannotScroll)
{
    auto v = MakeView(500, 400, 101, 51);
    EXPECT_EQ(v->OffsetX(), (500 - 101) / 2);
    EXPECT_EQ(v->OffsetY(), (400 - 51) / 2);
    EXPECT_EQ(v->MaxViewX(), 0);
    v->SetViewXY(20, 20);
    EXPECT_EQ(v->ViewX(), 0);
    EXPECT_EQ(v->BitmapToScreenX(0), 199);
    EXPECT_EQ(v->ScreenToBitmapX(199 + 100), 100);
    v->SetCenter(false);
    EXPECT_EQ(v->OffsetX(), 0);
}

TEST(ViewGeometry, FitWithAndWithoutEnlarge)
{
    auto v = MakeView(1000, 1000, 100, 100);
    v->Fit(false);
    EXPECT_DOUBLE_EQ(v->Zoom(), 100);
    v->Fit(true);
    EXPECT_DOUBLE_EQ(v->Zoom(), 1000);
    // The border is a margin of the fit.
    v->SetBorderStyle(bsSingle);
    v->Fit(true);
    EXPECT_DOUBLE_EQ(v->Zoom(), (1000 - 2 * kLR3DEdge) / 1.0);
    // A large picture shrinks by the limiting dimension.
    auto w = MakeView(800, 600, 4000, 1000);
    w->Fit(false);
    EXPECT_DOUBLE_EQ(w->Zoom(), 20);
    EXPECT_EQ(w->MaxViewX(), 0);
    // Mix moves towards the larger quotient, never below the plain fit.
    w->Fit(true, 0.5);
    EXPECT_DOUBLE_EQ(w->Zoom(), 20 + (60 - 20) * 0.5);
    // Pictures narrower than 2 pixels are not fitted.
    auto t = MakeView(800, 600, 1, 100);
    t->Fit(true);
    EXPECT_DOUBLE_EQ(t->Zoom(), 100);
}

TEST(ViewGeometry, ZoomSteps)
{
    // Fit zoom outside the range.
    double d = 100;
    for (double want : {150.0, 200.0, 300.0, 400.0, 500.0, 750.0, 1000.0}) {
        d = LRZoomStepIn(d, 5000, false);
        EXPECT_DOUBLE_EQ(d, want);
    }
    d = 300;
    for (double want : {200.0, 150.0, 100.0, 75.0, 50.0, 33.0, 25.0, 10.0, 5.0, 1.0, 1.0}) {
        d = LRZoomStepOut(d, 0.5, false);
        EXPECT_DOUBLE_EQ(d, want);
    }
    EXPECT_DOUBLE_EQ(LRZoomStepOut(1000, 0, false), 750);
    // Stepping stops once at the fit zoom.
    EXPECT_DOUBLE_EQ(LRZoomStepIn(60, 70, false), 70);
    EXPECT_DOUBLE_EQ(LRZoomStepIn(70, 70, false), 75);
    EXPECT_DOUBLE_EQ(LRZoomStepOut(80, 77.5, false), 77.5);
    EXPECT_DOUBLE_EQ(LRZoomStepOut(80, 70.5, false), 75);
    // Smart mode.
    EXPECT_DOUBLE_EQ(LRZoomStepIn(50, 80, true), 80);
    EXPECT_DOUBLE_EQ(LRZoomStepIn(90, 80, true), 100);
    EXPECT_DOUBLE_EQ(LRZoomStepIn(120, 80, true), 120);
    EXPECT_DOUBLE_EQ(LRZoomStepOut(120, 80, true), 80);
    EXPECT_DOUBLE_EQ(LRZoomStepOut(50, 80, true), 50);
}

TEST(ViewGeometry, ZoomNotificationsAndIgnoredValues)
{
    auto v = MakeView(400, 300, 1000, 1000);
    std::vector<int> changing, changes;
    v->OnViewChanging = [&](TLumeronView*, int c, double) { changing.push_back(c); };
    v->OnViewChange = [&](TLumeronView*, int c) { changes.push_back(c); };
    v->SetZoom(100);  // the current value
    EXPECT_EQ(changing, std::vector<int>{2});
    EXPECT_TRUE(changes.empty());
    v->SetZoom(0);
    v->SetZoom(-5);
    EXPECT_DOUBLE_EQ(v->Zoom(), 100);
    EXPECT_TRUE(changes.empty());
    v->SetZoom(200);
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes.back(), lrvcZoom);
    EXPECT_TRUE(v->AutoFitSuspended());
    changes.clear();
    v->SetViewX(10);
    EXPECT_EQ(changes, std::vector<int>{lrvcOffsets});
}

TEST(ViewGeometry, ZoomKeepsTheCentrePoint)
{
    auto v = MakeView(400, 300, 2000, 2000);
    v->SetViewXY(500, 600);
    const int cx = v->ClientWidthForImage() / 2, cy = v->ClientHeightForImage() / 2;
    const int bx = v->ScreenToBitmapX(cx), by = v->ScreenToBitmapY(cy);
    v->SetZoom(400);
    EXPECT_NEAR(v->ScreenToBitmapX(cx), bx, 1);
    EXPECT_NEAR(v->ScreenToBitmapY(cy), by, 1);
}

TEST(ViewGeometry, ZoomAtKeepsThePointUnderTheCursor)
{
    for (double z : {50.0, 150.0, 300.0, 33.0, 800.0}) {
        SCOPED_TRACE(z);
        auto v = MakeView(600, 500, 3000, 3000);
        v->SetViewXY(700, 900);
        const int bx = v->ScreenToBitmapX(123), by = v->ScreenToBitmapY(77);
        v->ZoomAt(123, 77, z, false);
        EXPECT_DOUBLE_EQ(v->Zoom(), z);
        // Within one screen pixel's share of the bitmap.
        const double tol = std::max(1.0, std::ceil(100.0 / z));
        EXPECT_NEAR(v->ScreenToBitmapX(123), bx, tol);
        EXPECT_NEAR(v->ScreenToBitmapY(77), by, tol);
    }
}

TEST(ViewGeometry, ZoomIsCappedSoCoordinatesStaySmall)
{
    auto v = MakeView(400, 300, 1000, 500);
    v->SetZoom(1e9);
    EXPECT_LE(v->ZoomedWidth(), kLRMaxZoomedSize);
    EXPECT_GT(v->ZoomedWidth(), kLRMaxZoomedSize / 2);
    EXPECT_DOUBLE_EQ(v->ZoomX(), v->ZoomY());
    EXPECT_LE(int64_t(v->GeometryX().BitmapOfZoomed.size()), kLRMaxZoomedSize + 2);
    // Conversions far outside still work without overflow.
    EXPECT_EQ(v->ScreenToBitmapX(v->BitmapToScreenX(999)), 999);
    // A bigger picture pulls the zoom back under the cap.
    v->Bitmap()->Allocate(100000, 10, lr8g);
    v->Update();
    EXPECT_LE(v->ZoomedWidth(), kLRMaxZoomedSize);
}

TEST(ViewGeometry, AutoShrinkFitsUntilAnExplicitZoom)
{
    auto v = MakeView(400, 300, 800, 300);
    std::vector<int> changes;
    v->OnViewChange = [&](TLumeronView*, int c) { changes.push_back(c); };
    v->SetAutoShrink(true);
    EXPECT_DOUBLE_EQ(v->Zoom(), 50);
    ASSERT_FALSE(changes.empty());
    v->SetZoom(100);
    v->Update();
    EXPECT_DOUBLE_EQ(v->Zoom(), 100);  // suspended by the explicit zoom
    v->ImageChange(lricsNewImage);     // a new picture ends the suspension
    EXPECT_DOUBLE_EQ(v->Zoom(), 50);
}

TEST(ViewGeometry, ListenersGetImageViewAndDestroyNotices)
{
    std::vector<int> notices;
    {
        auto v = MakeView(100, 100, 10, 10);
        v->RegisterListener([&](int n) { notices.push_back(n); });
        const auto selfRemoving = v->RegisterListener(nullptr);
        v->UnregisterListener(selfRemoving);
        v->ImageChange(lricsProcessing);
        v->SetZoom(300);
    }
    ASSERT_GE(notices.size(), 3u);
    EXPECT_EQ(notices.front(), lrvnImageChange);
    EXPECT_NE(std::find(notices.begin(), notices.end(), lrvnViewChange), notices.end());
    EXPECT_EQ(notices.back(), lrvnDestroying);
}

TEST(ViewGeometry, CenterImageAndFitToWidth)
{
    auto v = MakeView(400, 300, 1000, 1000);
    v->CenterImage();
    EXPECT_EQ(v->ViewX(), (1000 - v->ClientWidthForImage()) / 2);
    EXPECT_EQ(v->ViewY(), (1000 - v->ClientHeightForImage()) / 2);
    // 40 % first; the picture is then taller than the view, the vertical bar stays, and
    // the second step fits the width that is left.
    v->FitToWidth();
    ASSERT_FALSE(v->VertScrollBar()->isHidden());
    EXPECT_DOUBLE_EQ(v->Zoom(), v->ClientWidthForImage() / 10.0);
    EXPECT_EQ(v->ZoomedWidth(), v->ClientWidthForImage());
}

namespace {

// A view with a fixed selection, standing in for the selection code.
class TSelectedView : public TLumeronView {
public:
    std::optional<TRect> box;
    int removed = 0;
protected:
    std::optional<TRect> SelectionBox() const override { return box; }
    void RemoveSelection() override { ++removed; box.reset(); }
};

}  // namespace

TEST(ViewGeometry, ZoomToSelectionFillsTheViewAndCentresTheBox)
{
    TSelectedView v;
    v.SetBorderStyle(bsNone);
    v.resize(400, 300);
    v.Bitmap()->Allocate(1000, 1000, lr24RGB);
    v.Update();
    double notified = 0;
    v.OnZoomIn = [&](TLumeronView*, double& z) { notified = z; };
    v.box = TRect{100, 100, 299, 199};  // inclusive: 200 x 100
    v.ZoomToSelection(true, true);
    EXPECT_EQ(v.removed, 1);
    EXPECT_DOUBLE_EQ(notified, 200);
    EXPECT_DOUBLE_EQ(v.Zoom(), 200);
    // The box (400 x 200 on screen) is centred in the image area left by the scroll bars.
    const int W = v.ClientWidthForImage(), H = v.ClientHeightForImage();
    EXPECT_EQ(v.ViewX(), 200 - (W - 400) / 2);
    EXPECT_EQ(v.ViewY(), 200 - (H - 200) / 2);
    EXPECT_EQ(v.ScreenToBitmapX(0), v.ViewX() / 2);
    // Without aspect the axes zoom separately; a box under 2 x 2 does nothing.
    v.box = TRect{0, 0, 199, 49};
    v.ZoomToSelection(false, false);
    EXPECT_DOUBLE_EQ(v.ZoomX(), 200);
    EXPECT_DOUBLE_EQ(v.ZoomY(), 600);
    v.box = TRect{5, 5, 5, 40};
    v.ZoomToSelection(true, false);
    EXPECT_EQ(v.removed, 2);
    EXPECT_DOUBLE_EQ(v.ZoomY(), 600);
}

TEST(ViewGeometry, SeparateAxisZoomsConvertIndependently)
{
    auto v = MakeView(400, 300, 1000, 1000);
    v->SetZoomX(300);
    v->SetZoomY(50);
    EXPECT_DOUBLE_EQ(v->ZoomX(), 300);
    EXPECT_DOUBLE_EQ(v->ZoomY(), 50);
    EXPECT_EQ(v->ZoomedWidth(), 3000);
    EXPECT_EQ(v->ZoomedHeight(), 500);
    v->SetViewXY(0, 0);
    EXPECT_EQ(v->ScreenToBitmapX(5), 1);
    EXPECT_EQ(v->ScreenToBitmapY(5), 10);
    EXPECT_EQ(v->BitmapToScreenX(7), 21);
    EXPECT_EQ(v->BitmapToScreenY(10), 5);
}

// What is painted at a screen pixel is the bitmap pixel the conversions report there.
TEST(ViewGeometry, PaintedPixelsMatchTheConversions)
{
    for (double zoom : {300.0, 250.0, 100.0, 33.0, 37.5}) {
        SCOPED_TRACE(zoom);
        auto v = MakeView(320, 240, 600, 500);
        TLRBitmap* b = v->Bitmap();
        for (int y = 0; y < 500; ++y)
            for (int x = 0; x < 600; ++x)
                b->SetPixels_ie24RGB(x, y, TRGB{uint8_t(x / 3), uint8_t(y % 251), uint8_t(x % 256)});
        v->ImageChange(lricsProcessing);
        v->SetZoom(zoom);
        v->SetViewXY(37, 41);
        const QImage shot = v->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const TLRAxisGeometry& gx = v->GeometryX();
        const TLRAxisGeometry& gy = v->GeometryY();
        ASSERT_GT(gx.VisibleScreen, 0);
        for (int sy = gy.Offset; sy < gy.Offset + gy.VisibleScreen; sy += 7) {
            for (int sx = gx.Offset; sx < gx.Offset + gx.VisibleScreen; ++sx) {
                const int bx = v->ScreenToBitmapX(sx), by = v->ScreenToBitmapY(sy);
                const QRgb p = shot.pixel(sx, sy);
                ASSERT_EQ(qRed(p), bx % 256) << sx << "," << sy;
                ASSERT_EQ(qBlue(p), bx / 3) << sx << "," << sy;
                ASSERT_EQ(qGreen(p), by % 251) << sx << "," << sy;
            }
        }
    }
}
