// The view's mouse as the user drives it, with real QtTest events on the offscreen
// platform: the interaction set's rules, click zoom round the pointer, the zoom
// rectangle, drag scrolling, the wheel, the scroll bars and the page keys.
#include <gtest/gtest.h>

#include <QMenu>
#include <QScrollBar>

#include "ViewTestHelpers.h"
#include "view/tools/LRMouseTool.h"

using namespace lr;
using namespace lrtest;

TEST(ViewMouseInteract, CombinationRules)
{
    struct Case { TLRMouseInteract old, value, expect; };
    const Case cases[] = {
        // A new exclusive item wins; the combinable zoom stays.
        {{miZoom, miScroll}, {miZoom, miScroll, miSelect}, {miZoom, miSelect}},
        // Two new exclusive items: the lowest bit wins.
        {{}, {miSelect, miSelectPolygon}, {miSelect}},
        // No new exclusive item: the first one of the set.
        {{miSelectPolygon}, {miSelectPolygon, miSelectCircle}, {miSelectCircle}},
        {{miSelectCircle}, {miSelectPolygon, miSelectCircle}, {miSelectPolygon}},
        // Smooth zoom removes zoom; zoom removes the double-click zoom.
        {{}, {miZoom, miSmoothZoom}, {miSmoothZoom}},
        {{}, {miZoom, miDblClickZoom}, {miZoom}},
        // A measuring tool removes the zooms; a tool removes scrolling.
        {{miZoom}, {miZoom, miMeasureLength}, {miMeasureLength}},
        {{miScroll}, {miScroll, miCropTool}, {miCropTool}},
        // Anything but zoom and PDF items removes the PDF text selection.
        {{}, {miPdfSelectText, miScroll}, {miScroll}},
        {{}, {miPdfSelectText, miZoom}, {miPdfSelectText}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.Bits());
        EXPECT_EQ(LRCombineMouseInteract(c.value, c.old).Bits(), c.expect.Bits());
    }
    TLumeronView v;
    EXPECT_TRUE(v.MouseInteractGeneral().Empty());
    v.SetMouseInteractGeneral({miZoom, miScroll});
    v.SetMouseInteractGeneral(v.MouseInteractGeneral() + TLRMouseInteract{miSelect});
    EXPECT_EQ(v.MouseInteractGeneral(), (TLRMouseInteract{miZoom, miSelect}));
}

TEST(ViewMouse, ClickZoomsInAndOutAroundThePointer)
{
    auto v = ShownView(400, 300, 2000, 1500);
    v->SetMouseInteractGeneral({miZoom, miScroll});
    v->SetViewXY(300, 200);
    const QPoint at(123, 77);
    // The bitmap pixel under the pointer (its centre) stays under it.
    const int bx = v->ScreenToBitmapX(at.x()), by = v->ScreenToBitmapY(at.y());
    Click(v.get(), at);
    EXPECT_DOUBLE_EQ(v->Zoom(), 150);
    EXPECT_EQ(v->ScreenToBitmapX(at.x()), bx);
    EXPECT_EQ(v->ScreenToBitmapY(at.y()), by);
    Click(v.get(), at);
    EXPECT_DOUBLE_EQ(v->Zoom(), 200);
    EXPECT_EQ(v->ScreenToBitmapX(at.x()), bx);
    // Right click and Ctrl-click zoom out, again round the pointer.
    Click(v.get(), at, Qt::NoModifier, Qt::RightButton);
    EXPECT_DOUBLE_EQ(v->Zoom(), 150);
    EXPECT_EQ(v->ScreenToBitmapX(at.x()), bx);
    Click(v.get(), at, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(v->Zoom(), 100);
    EXPECT_EQ(v->ScreenToBitmapY(at.y()), by);
    // With a popup menu the right button leaves the zoom alone.
    QMenu menu;
    v->SetPopupMenu(&menu);
    Click(v.get(), at, Qt::NoModifier, Qt::RightButton);
    EXPECT_DOUBLE_EQ(v->Zoom(), 100);
}

TEST(ViewMouse, ReleaseAwayFromThePressDoesNotZoomButDragScrolls)
{
    auto v = ShownView(400, 300, 2000, 1500);
    v->SetMouseInteractGeneral({miZoom, miScroll});
    v->SetViewXY(300, 200);
    Drag(v.get(), QPoint(100, 100), QPoint(101, 100), Qt::NoModifier, 1);
    EXPECT_DOUBLE_EQ(v->Zoom(), 100);
    EXPECT_EQ(v->ViewX(), 299);
    // Ten pixels to the right moves the picture with the mouse: offset X down by 10.
    Drag(v.get(), QPoint(100, 100), QPoint(110, 100));
    EXPECT_DOUBLE_EQ(v->Zoom(), 100);
    EXPECT_EQ(v->ViewX(), 289);
    EXPECT_EQ(v->ViewY(), 200);
    // Up and left, with a scroll rate: the offsets move by the rate times the drag.
    v->SetMouseScrollRate(2.5);
    Drag(v.get(), QPoint(200, 200), QPoint(170, 190));
    EXPECT_EQ(v->ViewX(), 289 + 75);
    EXPECT_EQ(v->ViewY(), 225);
    // While dragging the cursor is the grabbing hand, then the default again.
    QTest::mousePress(v.get(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    EXPECT_EQ(v->CurrentCursor(), crLRGrabbing);
    QTest::mouseRelease(v.get(), Qt::LeftButton, Qt::NoModifier, QPoint(60, 50));
    EXPECT_EQ(v->CurrentCursor(), crLRDefault);
}

TEST(ViewMouse, ZoomRectangleZoomsToItAndKeepsTheSelection)
{
    auto v = ShownView(400, 300, 2000, 1500);
    v->SetSelectionBase(lrsbBitmap);
    v->Select(5, 5, 25, 15, 0);
    ASSERT_TRUE(v->HasSelection());
    const std::vector<TDPoint> before = v->SelectionPolygon().Points();
    const TLRMask maskBefore = v->SelectionMaskData();
    v->SetMouseInteractGeneral({miSelectZoom});
    // A 100 x 50 screen rectangle: inclusive box 100 x 50 pixels at 100 %.
    Drag(v.get(), QPoint(100, 60), QPoint(200, 110));
    const int W = v->width(), H = v->height();
    const double expect = std::min(H / (50 / 100.0), W / (100 / 100.0));
    EXPECT_DOUBLE_EQ(v->Zoom(), expect);
    // The box is centred: its centre column lies at the image area's centre.
    const int cx = v->ClientWidthForImage() / 2, cy = v->ClientHeightForImage() / 2;
    EXPECT_NEAR(v->ScreenToBitmapX(cx), 150, 2);
    EXPECT_NEAR(v->ScreenToBitmapY(cy), 85, 2);
    // The selection from before the drag is back, unchanged.
    EXPECT_TRUE(v->HasSelection());
    EXPECT_EQ(v->SelectionPolygon().Points(), before);
    EXPECT_EQ(SelectedIn(v->SelectionMaskData(), 0, 0, 60, 40), SelectedIn(maskBefore, 0, 0, 60, 40));
    EXPECT_EQ(SelectedIn(v->SelectionMaskData(), 0, 0, 60, 40), 20 * 10);
    EXPECT_EQ(v->SavedSelectionCount(), 0);
}

TEST(ViewMouse, WheelZoomsBySteps)
{
    auto v = ShownView(400, 300, 2000, 1500);
    // Towards the user zooms in by 8 % round the centre, away zooms out.
    Wheel(v.get(), QPoint(50, 50), -120);
    EXPECT_DOUBLE_EQ(v->Zoom(), 108);
    v->SetZoom(100);
    Wheel(v.get(), QPoint(50, 50), 120);
    EXPECT_DOUBLE_EQ(v->Zoom(), 92);
    // Ctrl with an alternative set of no action uses the main set.
    v->SetZoom(100);
    Wheel(v.get(), QPoint(50, 50), -120, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(v->Zoom(), 108);
    // Absolute steps; at zoom 5 a percentage step is at least one.
    v->MouseWheelParams().Variation = lrmwAbsolute;
    v->MouseWheelParams().Value = 25;
    Wheel(v.get(), QPoint(50, 50), 120);
    EXPECT_DOUBLE_EQ(v->Zoom(), 83);
    v->MouseWheelParams().Variation = lrmwPercentage;
    v->MouseWheelParams().Value = 8;
    v->SetZoom(5);
    Wheel(v.get(), QPoint(50, 50), -120);
    EXPECT_DOUBLE_EQ(v->Zoom(), 6);
    // Two half notches of a fine wheel make one step.
    v->SetZoom(100);
    Wheel(v.get(), QPoint(50, 50), -60);
    EXPECT_DOUBLE_EQ(v->Zoom(), 100);
    Wheel(v.get(), QPoint(50, 50), -60);
    EXPECT_DOUBLE_EQ(v->Zoom(), 108);
    // Zooming at the mouse keeps the pixel under it.
    v->SetZoom(100);
    v->SetViewXY(400, 300);
    v->MouseWheelParams().ZoomPosition = lrmwMouse;
    const int bx = v->ScreenToBitmapX(77), by = v->ScreenToBitmapY(211);
    Wheel(v.get(), QPoint(77, 211), -120);
    EXPECT_DOUBLE_EQ(v->Zoom(), 108);
    EXPECT_NEAR(v->ScreenToBitmapX(77), bx, 1);
    EXPECT_NEAR(v->ScreenToBitmapY(211), by, 1);
}

TEST(ViewMouse, WheelScrollsWhenSetToScroll)
{
    auto v = ShownView(400, 300, 2000, 1500);
    v->MouseWheelParams().Action = lrmwVScroll;
    const int H = v->ClientHeightForImage(), W = v->ClientWidthForImage();
    Wheel(v.get(), QPoint(50, 50), -120);   // towards the user: down
    EXPECT_EQ(v->ViewY(), Round(H * 8 / 100.0));
    Wheel(v.get(), QPoint(50, 50), 120);
    EXPECT_EQ(v->ViewY(), 0);
    // Alt scrolls horizontally.
    Wheel(v.get(), QPoint(50, 50), -120, Qt::AltModifier);
    EXPECT_EQ(v->ViewX(), Round(W * 8 / 100.0));
    // Absolute steps are zoomed pixels.
    v->MouseWheelParams().Variation = lrmwAbsolute;
    v->SetZoom(300);
    const int y0 = v->ViewY();
    Wheel(v.get(), QPoint(50, 50), -120);
    EXPECT_EQ(v->ViewY(), y0 + 8 * 3);
    // A handler that takes the wheel stops it.
    v->OnMouseWheel = [](TLumeronView*, TLRShiftState, int, QPoint, bool& handled) { handled = true; };
    Wheel(v.get(), QPoint(50, 50), -120);
    EXPECT_EQ(v->ViewY(), y0 + 8 * 3);
}

TEST(ViewScrollBars, VisibilityRangesAndPositions)
{
    auto v = ShownView(400, 300, 300, 200);
    // A picture that fits hides both bars.
    EXPECT_TRUE(v->HorzScrollBar()->isHidden());
    EXPECT_TRUE(v->VertScrollBar()->isHidden());
    v->SetKeepScrollBarsVisible(true);
    EXPECT_FALSE(v->HorzScrollBar()->isHidden());
    EXPECT_FALSE(v->HorzScrollBar()->isEnabled());
    EXPECT_EQ(v->HorzScrollBar()->maximum(), 0);
    v->SetKeepScrollBarsVisible(false);
    // A larger picture: both bars, range and page from the extent and the maximum offset.
    FillNoise(*v->Bitmap(), 2000, 1500);
    v->Update();
    QScrollBar* h = v->HorzScrollBar();
    QScrollBar* vb = v->VertScrollBar();
    ASSERT_FALSE(h->isHidden());
    ASSERT_FALSE(vb->isHidden());
    const int W = v->ClientWidthForImage(), H = v->ClientHeightForImage();
    EXPECT_EQ(W, 400 - vb->sizeHint().width());
    EXPECT_EQ(H, 300 - h->sizeHint().height());
    const double sx = (double(W) + v->MaxViewX()) / 65535;
    EXPECT_EQ(h->pageStep(), Trunc(W / sx));
    EXPECT_EQ(h->maximum() + h->pageStep(), 65536);
    // The bars follow the offsets and the zoom.
    v->SetViewXY(700, 500);
    EXPECT_EQ(h->value(), Trunc(700 / sx));
    v->SetZoom(300);
    const double sx3 = (double(W) + v->MaxViewX()) / 65535;
    EXPECT_EQ(h->pageStep(), Trunc(W / sx3));
    EXPECT_EQ(h->value(), Trunc(v->ViewX() / sx3));
    // Bar commands: a line is one zoomed pixel (3 at 300 %), a page the extent.
    const int x0 = v->ViewX();
    h->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(v->ViewX(), x0 + 3);
    h->triggerAction(QAbstractSlider::SliderPageStepSub);
    EXPECT_EQ(v->ViewX(), x0 + 3 - W);
    vb->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(v->ViewY(), v->MaxViewY());
    EXPECT_EQ(vb->value(), Trunc(v->ViewY() / ((double(H) + v->MaxViewY()) / 65535)));
    // The thumb moves the view to round(thumb x scale).
    h->setSliderPosition(30000);
    EXPECT_EQ(v->ViewX(), Round(30000 * sx3));
    // Zooming back out to fit hides them again.
    v->SetZoom(10);
    EXPECT_TRUE(h->isHidden());
    EXPECT_TRUE(vb->isHidden());
    EXPECT_EQ(v->ClientWidthForImage(), 400);
}

TEST(ViewKeys, PageHomeEndAndArrowsScroll)
{
    auto v = ShownView(400, 300, 2000, 1500);
    const int H = v->ClientHeightForImage();
    QTest::keyClick(v.get(), Qt::Key_PageDown);
    EXPECT_EQ(v->ViewY(), H);
    QTest::keyClick(v.get(), Qt::Key_PageUp);
    EXPECT_EQ(v->ViewY(), 0);
    QTest::keyClick(v.get(), Qt::Key_End);
    EXPECT_EQ(v->ViewX(), v->MaxViewX());
    QTest::keyClick(v.get(), Qt::Key_Home);
    EXPECT_EQ(v->ViewX(), 0);
    QTest::keyClick(v.get(), Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(v->ViewY(), v->MaxViewY());
    QTest::keyClick(v.get(), Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(v->ViewY(), 0);
    // Without a selection the arrows scroll by 1, with Shift by 10.
    QTest::keyClick(v.get(), Qt::Key_Right);
    EXPECT_EQ(v->ViewX(), 1);
    QTest::keyClick(v.get(), Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(v->ViewY(), 10);
}
