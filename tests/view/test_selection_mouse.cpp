// Selections made with the mouse, with real QtTest events: rectangles, ellipses, polygons,
// adding and subtracting, moving and resizing by the grips, the keys, and the outline.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <QGuiApplication>
#include <QImage>
#include <QScreen>

#include "ViewTestHelpers.h"
#include "core/LRGlobalSettings.h"
#include "view/LRSelectionShapes.h"
#include "view/tools/LRMouseTool.h"

using namespace lr;
using namespace lrtest;

namespace {

// Counts the selection events and listener notices of a view.
struct TEvents {
    int before = 0, changing = 0, change = 0, notice6 = 0;
    explicit TEvents(TLumeronView& v)
    {
        v.OnBeforeSelectionChange = [this](TLumeronView*) { ++before; };
        v.OnSelectionChanging = [this](TLumeronView*) { ++changing; };
        v.OnSelectionChange = [this](TLumeronView*) { ++change; };
        v.RegisterListener([this](int n) { notice6 += n == lrvnSelectionChange; });
    }
};

}  // namespace

TEST(SelectionMouse, DefaultOptionsValue)
{
    EXPECT_EQ(kLRDefaultSelectionOptions.Bits(), 114759u);
    TLumeronView v;
    EXPECT_EQ(v.SelectionOptions().Bits(), 114759u);
    EXPECT_TRUE(v.SelectionPolygon().Animated);
    EXPECT_TRUE(v.SelectionPolygon().Sizeable);
    EXPECT_FALSE(v.HasSelection());
    EXPECT_EQ(v.SelectionValue(), 1);
    EXPECT_EQ(v.SelectionMaskDepth(), 1);
}

TEST(SelectionMouse, RectangleSelectsExactlyItsPixels)
{
    auto v = ShownView(400, 300, 600, 500);
    v->SetMouseInteractGeneral({miSelect});
    TEvents ev(*v);
    Drag(v.get(), QPoint(10, 10), QPoint(50, 30));
    ASSERT_TRUE(v->HasSelection());
    const TLRMask& m = v->SelectionMaskData();
    // Columns 10..49 and rows 10..29, and nothing else (the first pixel outside each edge too).
    EXPECT_EQ(SelectedIn(m, 0, 0, 600, 500), 40 * 20);
    EXPECT_EQ(SelectedIn(m, 10, 10, 50, 30), 40 * 20);
    EXPECT_FALSE(m.IsSelected(9, 10));
    EXPECT_FALSE(m.IsSelected(50, 10));
    EXPECT_FALSE(m.IsSelected(10, 9));
    EXPECT_FALSE(m.IsSelected(10, 30));
    EXPECT_EQ(m.X1(), 10);
    EXPECT_EQ(m.Y1(), 10);
    EXPECT_EQ(m.X2(), 49);
    EXPECT_EQ(m.Y2(), 29);
    EXPECT_TRUE(v->SelectionPolygon().IsRectangle());
    EXPECT_EQ(v->SelectionPolygon().ShapeKind(), TLRVectorizedSelection::skRectangle);
    EXPECT_EQ(ev.before, 1);
    EXPECT_GE(ev.changing, 4);
    EXPECT_EQ(ev.change, 1);
    EXPECT_EQ(ev.notice6, 1);
    // Zoomed and scrolled, the same screen drag selects the pixels drawn under it.
    v->SetZoom(200);
    v->SetViewXY(100, 60);
    Drag(v.get(), QPoint(10, 10), QPoint(50, 30));
    EXPECT_EQ(v->SelectionMaskData().X1(), v->ScreenToBitmapX(10));
    EXPECT_EQ(v->SelectionMaskData().X2(), v->ScreenToBitmapX(49));
    EXPECT_EQ(SelectedIn(v->SelectionMaskData(), 0, 0, 600, 500), 20 * 10);
}

TEST(SelectionMouse, OutlineWhileDraggingRunsOnTheScreenRectangle)
{
    auto v = ShownView(200, 150, 600, 500);
    v->SetMouseInteractGeneral({miSelect});
    v->SetSelectionColor1(255);          // red
    v->SetSelectionColor2(16711680);     // blue
    QTest::mousePress(v.get(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QTest::mouseMove(v.get(), QPoint(20, 15));
    QTest::mouseMove(v.get(), QPoint(30, 20));
    const QImage img = v->grab().toImage();
    auto isDash = [&](int x, int y) {
        const QRgb c = img.pixel(x, y);
        return c == qRgb(255, 0, 0) || c == qRgb(0, 0, 255);
    };
    // Top and bottom rows from 10 to 29, left and right columns from 10 to 19.
    for (int x = 10; x <= 29; ++x) {
        EXPECT_TRUE(isDash(x, 10)) << x;
        EXPECT_TRUE(isDash(x, 19)) << x;
        EXPECT_FALSE(isDash(x, 20)) << x;
    }
    for (int y = 10; y <= 19; ++y) {
        EXPECT_TRUE(isDash(10, y)) << y;
        EXPECT_TRUE(isDash(29, y)) << y;
        EXPECT_FALSE(isDash(30, y)) << y;
    }
    // Four pixels of colour 1, four of colour 2, continuing round the corner.
    const int phase = v->SelectionPolygon().Phase & 7;
    for (int k = 0; k < 20; ++k) {
        const int c = (phase + k) & 7;
        EXPECT_EQ(img.pixel(10 + k, 10), c < 4 ? qRgb(255, 0, 0) : qRgb(0, 0, 255)) << k;
    }
    EXPECT_EQ(img.pixel(29, 11), ((phase + 20) & 7) < 4 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
    QTest::mouseRelease(v.get(), Qt::LeftButton, Qt::NoModifier, QPoint(30, 20));
}

TEST(SelectionMouse, ClickWithoutMovementDeselects)
{
    auto v = ShownView(400, 300, 600, 500);
    v->SetMouseInteractGeneral({miSelect});
    TEvents ev(*v);
    Drag(v.get(), QPoint(10, 10), QPoint(50, 30));
    Click(v.get(), QPoint(200, 200));
    EXPECT_FALSE(v->HasSelection());
    EXPECT_TRUE(v->SelectionMaskData().IsEmpty());
    EXPECT_EQ(ev.change, 2);
    // In ellipse mode the click removes it without the event.
    v->SetMouseInteractGeneral({miSelectCircle});
    Drag(v.get(), QPoint(100, 100), QPoint(130, 120));
    ASSERT_TRUE(v->HasSelection());
    EXPECT_EQ(ev.change, 3);
    Click(v.get(), QPoint(300, 250));
    EXPECT_FALSE(v->HasSelection());
    EXPECT_EQ(ev.change, 3);
    // With one-click deselect disabled the selection stays.
    v->SetMouseInteractGeneral({miSelect});
    Drag(v.get(), QPoint(10, 10), QPoint(50, 30));
    v->SetSelectionOptions(v->SelectionOptions() + TLRSelectionOptions{lrsoDisableOneClickDeselect});
    Click(v.get(), QPoint(200, 200));
    EXPECT_TRUE(v->HasSelection());
}

TEST(SelectionMouse, ShiftAddsAndCtrlSubtracts)
{
    auto v = ShownView(400, 300, 600, 500);
    v->SetMouseInteractGeneral({miSelect});
    Drag(v.get(), QPoint(10, 10), QPoint(50, 30));
    Drag(v.get(), QPoint(40, 20), QPoint(80, 60), Qt::ShiftModifier);
    const TLRVectorizedSelection& p = v->SelectionPolygon();
    ASSERT_EQ(p.PolygonCount(), 2);
    EXPECT_EQ(p.Values(), (std::vector<int32_t>{1, 1}));
    const TLRMask& m = v->SelectionMaskData();
    // The union: 800 + 1600 - the 10 x 10 overlap.
    EXPECT_EQ(SelectedIn(m, 0, 0, 600, 500), 800 + 1600 - 100);
    EXPECT_TRUE(m.IsSelected(10, 10));
    EXPECT_TRUE(m.IsSelected(79, 59));
    // Ctrl cuts a polygon of value 0 out of it.
    Drag(v.get(), QPoint(45, 25), QPoint(55, 35), Qt::ControlModifier);
    ASSERT_EQ(p.PolygonCount(), 3);
    EXPECT_EQ(p.Values().back(), 0);
    EXPECT_FALSE(m.IsSelected(45, 25));
    EXPECT_FALSE(m.IsSelected(54, 34));
    EXPECT_TRUE(m.IsSelected(44, 25));
    EXPECT_EQ(SelectedIn(m, 0, 0, 600, 500), 800 + 1600 - 100 - 100);
    // A plain drag replaces all of it.
    Drag(v.get(), QPoint(100, 100), QPoint(110, 105));
    EXPECT_EQ(p.PolygonCount(), 1);
    EXPECT_EQ(SelectedIn(m, 0, 0, 600, 500), 50);
}

TEST(SelectionMouse, AltDragsSquaresAndTheForcedKeyDoesTheSame)
{
    auto v = ShownView(400, 300, 600, 500);
    v->SetMouseInteractGeneral({miSelect});
    // Up and to the right: the height follows the horizontal drag, below the press point.
    Drag(v.get(), QPoint(100, 100), QPoint(140, 80), Qt::AltModifier);
    const TLRMask& m = v->SelectionMaskData();
    EXPECT_EQ(m.X1(), 100);
    EXPECT_EQ(m.X2(), 139);
    EXPECT_EQ(m.Y1(), 100);
    EXPECT_EQ(m.Y2(), 139);
    v->SetForcedKeys(lrfkAlt);
    Drag(v.get(), QPoint(10, 10), QPoint(30, 60));
    EXPECT_EQ(m.Y2() - m.Y1(), m.X2() - m.X1());
}

TEST(SelectionMouse, EllipsesHaveThePointCountsAndFillTheirInside)
{
    EXPECT_EQ(LREllipsePointCount(5, 20), 50);
    EXPECT_EQ(LREllipsePointCount(20, 30), 125);
    auto v = ShownView(400, 300, 600, 500);
    v->SetMouseInteractGeneral({miSelectCircle});
    Drag(v.get(), QPoint(100, 100), QPoint(105, 120));
    EXPECT_EQ(v->SelectionPolygon().PointsCount(), 50);
    Drag(v.get(), QPoint(200, 150), QPoint(220, 180));
    const TLRVectorizedSelection& p = v->SelectionPolygon();
    EXPECT_EQ(p.PointsCount(), 125);
    EXPECT_EQ(p.ShapeKind(), TLRVectorizedSelection::skEllipse);
    const TLRMask& m = v->SelectionMaskData();
    EXPECT_TRUE(m.IsSelected(200, 150));
    EXPECT_TRUE(m.IsSelected(219, 150));
    EXPECT_FALSE(m.IsSelected(221, 150));
    EXPECT_FALSE(m.IsSelected(217, 177));   // outside, in the corner of the box
    EXPECT_EQ(m.Y1(), 120);
    // Area near pi x 20 x 30.
    EXPECT_NEAR(SelectedIn(m, 0, 0, 600, 500), 3.14159 * 20 * 30, 60);
}

TEST(SelectionMouse, PolygonClickedAndClosedByDoubleClick)
{
    auto v = ShownView(400, 300, 600, 500);
    v->SetMouseInteractGeneral({miSelectPolygon});
    TEvents ev(*v);
    Click(v.get(), QPoint(20, 20));
    Hover(v.get(), QPoint(60, 25));
    Click(v.get(), QPoint(120, 20));
    Click(v.get(), QPoint(120, 100));
    EXPECT_TRUE(v->PolygonBeingDrawn());
    EXPECT_EQ(ev.change, 0);
    DoubleClick(v.get(), QPoint(20, 100));
    EXPECT_FALSE(v->PolygonBeingDrawn());
    const TLRVectorizedSelection& p = v->SelectionPolygon();
    // The double click's second press adds no extra vertex.
    ASSERT_EQ(p.PointsCount(), 4);
    EXPECT_EQ(p.Point(3), (TDPoint{20, 100}));
    EXPECT_EQ(ev.change, 1);
    const TLRMask& m = v->SelectionMaskData();
    EXPECT_EQ(SelectedIn(m, 0, 0, 600, 500), 100 * 80);
    EXPECT_TRUE(m.IsSelected(20, 20));
    EXPECT_FALSE(m.IsSelected(120, 20));
    // A new polygon replaces it; a dragged press draws freehand.
    QTest::mousePress(v.get(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 200));
    QTest::mouseMove(v.get(), QPoint(230, 200));
    QTest::mouseMove(v.get(), QPoint(230, 240));
    QTest::mouseRelease(v.get(), Qt::LeftButton, Qt::NoModifier, QPoint(230, 240));
    EXPECT_EQ(p.PointsCount(), 3);
    DoubleClick(v.get(), QPoint(200, 240));
    EXPECT_EQ(p.PointsCount(), 4);
    EXPECT_EQ(SelectedIn(v->SelectionMaskData(), 0, 0, 600, 500), 30 * 40);
}

TEST(SelectionMouse, ReleaseNearTheFirstPointClosesThePolygon)
{
    const int d = TLRGlobalSettings::Instance().PolygonCloseDistance;
    ASSERT_EQ(d, 10);
    for (const auto& [dx, dy, closes] : std::vector<std::tuple<int, int, bool>>{{9, 9, true}, {10, 0, false}, {0, 10, false}}) {
        SCOPED_TRACE(dx * 100 + dy);
        auto v = ShownView(400, 300, 600, 500);
        v->SetMouseInteractGeneral({miSelectPolygon});
        v->SetSelectionOptions(v->SelectionOptions() + TLRSelectionOptions{lrsoAutoTerminatePolySelect});
        Click(v.get(), QPoint(50, 50));
        // The first release lies on the first point, with one point: nothing closes.
        EXPECT_TRUE(v->PolygonBeingDrawn());
        Click(v.get(), QPoint(150, 50));
        Click(v.get(), QPoint(150, 150));
        Click(v.get(), QPoint(50 + dx, 50 + dy));
        EXPECT_EQ(v->PolygonBeingDrawn(), !closes);
        if (closes) {
            // The closing point was added first.
            ASSERT_EQ(v->SelectionPolygon().PointsCount(), 4);
            EXPECT_EQ(v->SelectionPolygon().Point(3), (TDPoint{59, 59}));
            EXPECT_FALSE(v->SelectionMaskData().IsEmpty());
        }
    }
}

TEST(SelectionMouse, MovingByDraggingInsideAndAgainstTheEdge)
{
    auto v = ShownView(400, 300, 600, 500);
    v->SetMouseInteractGeneral({miSelect});
    Drag(v.get(), QPoint(30, 30), QPoint(70, 50));
    // Inside the selection the cursor is the move cursor; dragging moves it.
    Hover(v.get(), QPoint(50, 40));
    EXPECT_EQ(v->CurrentCursor(), crLRMove);
    Drag(v.get(), QPoint(50, 40), QPoint(65, 47));
    const TLRMask& m = v->SelectionMaskData();
    EXPECT_EQ(m.X1(), 45);
    EXPECT_EQ(m.Y1(), 37);
    EXPECT_EQ(m.X2(), 84);
    EXPECT_EQ(SelectedIn(m, 0, 0, 600, 500), 800);
    // Against the left edge without cutting it stops at column 0.
    Drag(v.get(), QPoint(60, 40), QPoint(0, 40));
    EXPECT_EQ(m.X1(), 0);
    EXPECT_EQ(SelectedIn(m, 0, 0, 600, 500), 800);
    // A non-rectangular selection moves its mask, and with cutting the part beyond is lost.
    v->SetSelectionOptions(v->SelectionOptions() + TLRSelectionOptions{lrsoCutBorders});
    v->SetMouseInteractGeneral({miSelectCircle});
    Drag(v.get(), QPoint(100, 100), QPoint(120, 110));
    const int area = SelectedIn(m, 0, 0, 600, 500);
    v->MoveSelection(-90, 0, true);
    EXPECT_EQ(m.X1(), 0);
    EXPECT_LT(SelectedIn(m, 0, 0, 600, 500), area);
    EXPECT_GT(SelectedIn(m, 0, 0, 600, 500), area / 4);
}

TEST(SelectionMouse, ResizingByTheGripsAndMirroring)
{
    auto v = ShownView(400, 300, 600, 500);
    v->SetMouseInteractGeneral({miSelect});
    Drag(v.get(), QPoint(50, 50), QPoint(100, 80));
    // Over the bottom-right corner the diagonal arrow, over the right side the horizontal one.
    Hover(v.get(), QPoint(100, 80));
    EXPECT_EQ(v->CurrentCursor(), crLRSizeNWSE);
    Hover(v.get(), QPoint(101, 65));
    EXPECT_EQ(v->CurrentCursor(), crLRSizeWE);
    TLRGrip seen = lrNone;
    v->OnMouseInResizingGrip = [&](TLumeronView*, TLRGrip g) { seen = g; };
    Hover(v.get(), QPoint(75, 49));
    EXPECT_EQ(seen, lrTopSide);
    // Dragging the corner: the pixel under the pointer is included.
    Drag(v.get(), QPoint(100, 80), QPoint(130, 100));
    const TLRMask& m = v->SelectionMaskData();
    EXPECT_EQ(m.X1(), 50);
    EXPECT_EQ(m.Y1(), 50);
    EXPECT_EQ(m.X2(), 130);
    EXPECT_EQ(m.Y2(), 100);
    EXPECT_TRUE(v->SelectionPolygon().IsRectangle());
    // The right side dragged past the left edge mirrors: the old left edge becomes the right.
    QTest::mousePress(v.get(), Qt::LeftButton, Qt::NoModifier, QPoint(131, 75));
    QTest::mouseMove(v.get(), QPoint(90, 75));
    QTest::mouseMove(v.get(), QPoint(20, 75));
    QTest::mouseMove(v.get(), QPoint(10, 75));
    QTest::mouseRelease(v.get(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 75));
    EXPECT_EQ(m.X1(), 10);
    EXPECT_EQ(m.X2(), 49);
    EXPECT_EQ(m.Y1(), 50);
    EXPECT_EQ(m.Y2(), 100);
    // An ellipse is regenerated in its new box; a polygon is scaled.
    v->SetMouseInteractGeneral({miSelectCircle});
    Drag(v.get(), QPoint(200, 200), QPoint(220, 220));
    const TRect b = v->SelectionPolygon().Box();
    Drag(v.get(), QPoint(v->BitmapToScreenX(b.right), v->BitmapToScreenY(b.top + (b.bottom - b.top) / 2)),
         QPoint(260, 200));
    EXPECT_EQ(v->SelectionPolygon().ShapeKind(), TLRVectorizedSelection::skEllipse);
    EXPECT_EQ(m.X1(), 180);
    EXPECT_NEAR(m.X2(), 260, 1);
}

TEST(SelectionMouse, ArrowKeysMoveAndResizeTheSelection)
{
    auto v = ShownView(400, 300, 600, 500);
    v->SetSelectionBase(lrsbBitmap);
    v->Select(10, 10, 30, 20, 0);
    QTest::keyClick(v.get(), Qt::Key_Right);
    const TLRMask& m = v->SelectionMaskData();
    EXPECT_EQ(m.X1(), 11);
    QTest::keyClick(v.get(), Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(m.Y1(), 20);
    EXPECT_EQ(SelectedIn(m, 0, 0, 600, 500), 200);
    QTest::keyClick(v.get(), Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(m.X1(), 11);
    EXPECT_EQ(m.X2(), 31);
    EXPECT_EQ(SelectedIn(m, 0, 0, 600, 500), 210);
    // The view did not scroll.
    EXPECT_EQ(v->ViewX(), 0);
    EXPECT_EQ(v->ViewY(), 0);
}

TEST(SelectionMouse, SettingTheModesAbandonsAPolygonBeingDrawn)
{
    auto v = ShownView(400, 300, 600, 500);
    v->SetMouseInteractGeneral({miSelectPolygon});
    Click(v.get(), QPoint(20, 20));
    Click(v.get(), QPoint(80, 20));
    ASSERT_TRUE(v->PolygonBeingDrawn());
    v->SetMouseInteractGeneral({miSelect});
    EXPECT_FALSE(v->PolygonBeingDrawn());
    EXPECT_FALSE(v->HasSelection());
    EXPECT_TRUE(v->SelectionPolygon().IsEmpty());
}

TEST(SelectionMouse, LassoDrawsWhileHeldAndFinishesAtTheRelease)
{
    auto v = ShownView(400, 300, 600, 500);
    v->SetMouseInteractGeneral({miSelectLasso});
    QTest::mousePress(v.get(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    QTest::mouseMove(v.get(), QPoint(160, 100));
    QTest::mouseMove(v.get(), QPoint(160, 150));
    QTest::mouseMove(v.get(), QPoint(100, 150));
    QTest::mouseRelease(v.get(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 150));
    EXPECT_FALSE(v->PolygonBeingDrawn());
    EXPECT_EQ(SelectedIn(v->SelectionMaskData(), 0, 0, 600, 500), 60 * 50);
}

TEST(SelectionOutline, AnimationRepaintsOnlyTheOverlays)
{
    auto v = ShownView(400, 300, 600, 500);
    v->SetSelectionBase(lrsbBitmap);
    v->Select(20, 20, 120, 90, 0);
    v->grab();
    int redraws = 0;
    v->Painting().OnDrawBackBuffer = [&](TLumeronView*) { ++redraws; };
    const int phase = v->SelectionPolygon().Phase;
    v->AnimateOutline();
    EXPECT_EQ(v->SelectionPolygon().Phase, (phase + 1) % 10);
    QApplication::processEvents();
    EXPECT_EQ(redraws, 0);
    EXPECT_FALSE(v->BackBufferDirty());
    // The ants moved: some outline pixel changed colour.
    const QImage a = v->grab().toImage();
    v->AnimateOutline();
    const QImage b = v->grab().toImage();
    EXPECT_NE(a.copy(15, 15, 110, 80), b.copy(15, 15, 110, 80));
    EXPECT_EQ(a.copy(200, 150, 50, 50), b.copy(200, 150, 50, 50));
    // Without animation the phase stays.
    v->SetSelectionOptions(v->SelectionOptions() - TLRSelectionOptions{lrsoAnimated});
    const int p2 = v->SelectionPolygon().Phase;
    v->AnimateOutline();
    EXPECT_EQ(v->SelectionPolygon().Phase, p2);
}

TEST(SelectionOutline, MarkOuterAndFilledGoIntoTheBackBuffer)
{
    auto v = ShownView(200, 150, 300, 200);
    v->SetSelectionBase(lrsbBitmap);
    v->Select(20, 20, 60, 50, 0);
    v->SetSelectionOptions(v->SelectionOptions() + TLRSelectionOptions{lrsoMarkOuter});
    v->grab();
    const TLRBitmap& buf = v->Painting().BackBuffer();
    // Outside: a gray checkerboard over the picture; inside: the picture.
    EXPECT_EQ(buf.Pixels(100, 100), (TRGB{97, 97, 97}));
    EXPECT_EQ(buf.Pixels(101, 100), v->Bitmap()->Pixels(101, 100));
    EXPECT_EQ(buf.Pixels(30, 30), v->Bitmap()->Pixels(30, 30));
    v->SetSelectionOptions(v->SelectionOptions() - TLRSelectionOptions{lrsoMarkOuter} + TLRSelectionOptions{lrsoFilled});
    v->grab();
    const TRGB p = v->Bitmap()->Pixels(30, 30);
    EXPECT_EQ(buf.Pixels(30, 30), (TRGB{uint8_t(~p.b), uint8_t(~p.g), uint8_t(~p.r)}));
    EXPECT_EQ(buf.Pixels(100, 100), v->Bitmap()->Pixels(100, 100));
}

namespace {

// Pixels where what the window shows (its screen grab) differs from a fresh full paint;
// the first few are reported.
int DiffersFromAFullPaint(TLumeronView& v, const std::string& what)
{
    const QImage shown = QGuiApplication::primaryScreen()->grabWindow(v.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    const QImage full = v.grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (shown.size() != full.size()) {
        ADD_FAILURE() << what << ": sizes differ " << shown.width() << "x" << shown.height() << " " << full.width() << "x" << full.height();
        return -1;
    }
    int differ = 0;
    for (int y = 0; y < full.height(); ++y)
        for (int x = 0; x < full.width(); ++x)
            if (shown.pixel(x, y) != full.pixel(x, y)) {
                if (differ < 5)
                    ADD_FAILURE() << what << ": differs at " << x << "," << y << " " << std::hex << shown.pixel(x, y) << " vs "
                                  << full.pixel(x, y);
                ++differ;
            }
    return differ;
}

}  // namespace

TEST(SelectionOutline, InPlaceRecolouringMatchesAFullPaint)
{
    // Selections whose outline runs under the grips' rims and the centre cross, animated
    // past the phase's wrap with one, two or three steps between paints: the window's
    // bands hold every changed pixel, so it equals a fresh full paint after every paint.
    // A child widget over the outline must keep its own pixels, and a grab of the view
    // (a paint elsewhere) between a step and the window's paint must not disturb it.
    struct TCase {
        const char* Name;
        TLRMouseInteract Mode;
        QPoint From, To;
        int StepsPerPaint;
        bool Child, GrabBetween;
    };
    const TCase cases[] = {
        {"ellipse", {miSelectCircle}, {120, 90}, {170, 130}, 1, false, false},
        {"rectangle", {miSelect}, {31, 23}, {203, 141}, 1, false, false},
        {"rectangle, two steps a paint", {miSelect}, {31, 23}, {203, 141}, 2, false, false},
        {"lasso, three steps a paint", {miSelectLasso}, {40, 40}, {230, 160}, 3, false, false},
        {"rectangle under a child", {miSelect}, {31, 23}, {203, 141}, 1, true, false},
        {"ellipse grabbed between", {miSelectCircle}, {120, 90}, {170, 130}, 1, false, true},
    };
    for (const TCase& c : cases) {
        auto v = ShownView(300, 200, 600, 500);
        v->SetSelectionOptions(v->SelectionOptions() + TLRSelectionOptions{lrsoShowCenter});
        v->SetMouseInteractGeneral(c.Mode);
        if (c.Mode.Contains(miSelectLasso)) {
            // A freehand loop: a wobbly ring through the box.
            QTest::mousePress(v.get(), Qt::LeftButton, Qt::NoModifier, c.From);
            for (int i = 1; i <= 60; ++i) {
                const double t = 6.283185307 * i / 60;
                MoveHeld(v.get(), QPoint(135 + int(95 * std::cos(t) * (1 + 0.1 * std::sin(5 * t))), 100 + int(60 * std::sin(t))));
            }
            QTest::mouseRelease(v.get(), Qt::LeftButton, Qt::NoModifier, QPoint(230, 100));
        } else {
            Drag(v.get(), c.From, c.To);
        }
        ASSERT_TRUE(v->HasSelection()) << c.Name;
        std::unique_ptr<QWidget> child;
        if (c.Child) {
            child = std::make_unique<QWidget>(v.get());
            child->setAutoFillBackground(true);
            QPalette pal = child->palette();
            pal.setColor(QPalette::Window, QColor(200, 30, 40));
            child->setPalette(pal);
            child->setGeometry(20, 15, 60, 40);   // over the rectangle's top-left corner and grip
            child->show();
        }
        // The steps come from here only: the view's own timer is let run out.
        v->Painting().SetAnimating(false);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !v->Painting().TimerActive(); }, 5000)) << c.Name;
        v->repaint();
        QApplication::processEvents();
        int redraws = 0;
        v->Painting().OnDrawBackBuffer = [&](TLumeronView*) { ++redraws; };
        for (int paint = 0; paint < 12; ++paint) {
            for (int i = 0; i < c.StepsPerPaint; ++i) v->AnimateOutline();
            if (c.GrabBetween) v->grab();
            QApplication::processEvents();
            ASSERT_EQ(DiffersFromAFullPaint(*v, std::string(c.Name) + " after paint " + std::to_string(paint)), 0);
        }
        EXPECT_EQ(redraws, 0) << c.Name;
        v->Painting().OnDrawBackBuffer = nullptr;
    }
}

TEST(SelectionMouse, DraggingPastTheEdgeScrollsByTimerUntilTheRelease)
{
    auto v = ShownView(200, 150, 1200, 900);
    v->SetMouseInteractGeneral({miSelect});
    const int W = v->ClientWidthForImage();
    QTest::mousePress(v.get(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 50));
    MoveHeld(v.get(), QPoint(150, 60));
    EXPECT_EQ(v->ViewX(), 0);
    // 20 pixels past the right edge: the view moves by them at once, then on the timer.
    MoveHeld(v.get(), QPoint(W - 1 + 20, 60));
    EXPECT_EQ(v->ViewX(), 20);
    // The timer keeps going while the pointer stays outside.
    QTest::qWaitFor([&] { return v->ViewX() >= 40; }, 3000);
    EXPECT_GE(v->ViewX(), 40);
    // The selection follows the content: from the press column to the pointer's pixel
    // (the pointer clamped to the picture's edge plus one).
    EXPECT_EQ(v->SelectionPolygon().X1(), 100);
    EXPECT_EQ(v->SelectionPolygon().X2(), v->ViewX() + W);
    const int atRelease = v->ViewX();
    QTest::mouseRelease(v.get(), Qt::LeftButton, Qt::NoModifier, QPoint(W - 1 + 20, 60));
    ASSERT_FALSE(v->ToolActivity().AutoScrolling);
    QTest::qWait(450);
    EXPECT_EQ(v->ViewX(), atRelease);
    EXPECT_TRUE(v->HasSelection());
    EXPECT_EQ(v->SelectionMaskData().X1(), 100);
    EXPECT_GE(v->SelectionMaskData().X2(), W + atRelease - 1);
}

TEST(SelectionMouse, FixedSizeAndRoundedRectangles)
{
    auto v = ShownView(400, 300, 600, 500);
    v->SetMouseInteractGeneral({miSelect});
    // A fixed 40 x 30 selection placed by a click, centred on it.
    v->SetSelectionAspectRatio(0);
    v->SetSelectionAbsWidth(40);
    v->SetSelectionAbsHeight(30);
    Click(v.get(), QPoint(100, 100));
    ASSERT_TRUE(v->HasSelection());
    const TLRMask& m = v->SelectionMaskData();
    EXPECT_EQ(m.X1(), 80);
    EXPECT_EQ(m.Y1(), 85);
    EXPECT_EQ(SelectedIn(m, 0, 0, 600, 500), 40 * 30);
    // Dragging moves it with the pointer.
    Drag(v.get(), QPoint(330, 220), QPoint(350, 230));
    EXPECT_EQ(m.X1(), 330);
    EXPECT_EQ(m.Y1(), 215);
    EXPECT_EQ(v->ViewY(), 0);
    EXPECT_EQ(SelectedIn(m, 0, 0, 600, 500), 40 * 30);
    // A corner radius rounds the corners: the corner pixel is out, the edge middle in.
    v->SetSelectionAspectRatio(-1);
    v->SetSelectionCornerRadius(10);
    Drag(v.get(), QPoint(200, 200), QPoint(260, 240));
    EXPECT_EQ(v->SelectionPolygon().ShapeKind(), TLRVectorizedSelection::skRoundRect);
    EXPECT_FALSE(m.IsSelected(200, 200));
    EXPECT_TRUE(m.IsSelected(230, 200));
    EXPECT_TRUE(m.IsSelected(200, 220));
    EXPECT_LT(SelectedIn(m, 0, 0, 600, 500), 60 * 40);
    EXPECT_GT(SelectedIn(m, 0, 0, 600, 500), 60 * 40 - 4 * 30);
}

TEST(ViewCursors, ZoomAloneShowsTheMagnifierAndSelectionModifiersTheirCursors)
{
    auto v = ShownView(400, 300, 600, 500);
    v->SetMouseInteractGeneral({miZoom});
    Hover(v.get(), QPoint(50, 50));
    EXPECT_EQ(v->CurrentCursor(), crLRZoomIn);
    Hover(v.get(), QPoint(51, 50), Qt::ControlModifier);
    EXPECT_EQ(v->CurrentCursor(), crLRZoomOut);
    v->SetMouseInteractGeneral({miSelect});
    Hover(v.get(), QPoint(50, 50), Qt::ShiftModifier);
    EXPECT_EQ(v->CurrentCursor(), crLRSelectAdd);
    Hover(v.get(), QPoint(50, 50), Qt::ControlModifier);
    EXPECT_EQ(v->CurrentCursor(), crLRSelectSub);
    Hover(v.get(), QPoint(50, 50));
    EXPECT_EQ(v->CurrentCursor(), crLRDefault);
    // A handler may replace the cursor; with automatic cursors off nothing changes.
    v->OnSetCursor = [](TLumeronView*, int& c) { if (c == crLRSelectAdd) c = crLRAltAdd; };
    Hover(v.get(), QPoint(50, 50), Qt::ShiftModifier);
    EXPECT_EQ(v->CurrentCursor(), crLRAltAdd);
    v->SetAutoCursors(false);
    Hover(v.get(), QPoint(50, 50));
    EXPECT_EQ(v->CurrentCursor(), crLRAltAdd);
}

TEST(SelectionMouse, OutlineEdgesReportTheirVerticesAndAltKeepsTheAspect)
{
    auto v = ShownView(400, 300, 600, 500);
    v->SetMouseInteractGeneral({miSelect});
    std::vector<std::pair<int, QPoint>> edges;
    v->OnDrawPolygon = [&](TLumeronView*, int polygon, int point, QPainter&, int x, int y) {
        EXPECT_EQ(polygon, 0);
        edges.push_back({point, QPoint(x, y)});
    };
    QTest::mousePress(v.get(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    MoveHeld(v.get(), QPoint(30, 20));
    edges.clear();
    v->grab();
    ASSERT_EQ(edges.size(), 4u);
    EXPECT_EQ(edges[0], std::make_pair(1, QPoint(29, 10)));
    EXPECT_EQ(edges[1], std::make_pair(2, QPoint(29, 19)));
    EXPECT_EQ(edges[2], std::make_pair(3, QPoint(10, 19)));
    EXPECT_EQ(edges[3], std::make_pair(0, QPoint(10, 10)));
    QTest::mouseRelease(v.get(), Qt::LeftButton, Qt::NoModifier, QPoint(30, 20));
    v->OnDrawPolygon = nullptr;
    // A 40 x 20 box: the corner dragged with Alt keeps 2 : 1 (the press box is inclusive, 41 x 21).
    Drag(v.get(), QPoint(100, 100), QPoint(140, 120));
    Drag(v.get(), QPoint(140, 120), QPoint(180, 125), Qt::AltModifier);
    const TRect b = v->SelectionPolygon().Box();
    EXPECT_EQ(b.left, 100);
    EXPECT_EQ(b.top, 100);
    EXPECT_EQ(b.right, 181);
    EXPECT_NEAR(double(b.right - b.left) / (b.bottom - b.top), 41.0 / 21, 0.05);
}

TEST(SelectionMouse, AHandlerMayChangeTheModeInTheMiddleOfAnEvent)
{
    // The application switches modes from a selection event: the running tool is retired,
    // not freed under its own feet, and the new mode works.
    auto v = ShownView(400, 300, 600, 500);
    v->SetMouseInteractGeneral({miSelect});
    v->OnSelectionChange = [](TLumeronView* s) { s->SetMouseInteractGeneral({miSelectCircle}); };
    Drag(v.get(), QPoint(10, 10), QPoint(50, 30));
    EXPECT_EQ(v->MouseInteractGeneral(), (TLRMouseInteract{miSelectCircle}));
    v->OnSelectionChange = nullptr;
    QApplication::processEvents();
    Drag(v.get(), QPoint(200, 150), QPoint(220, 180));
    EXPECT_EQ(v->SelectionPolygon().ShapeKind(), TLRVectorizedSelection::skEllipse);
}

TEST(SelectionMouse, RightButtonClosesAndEscapeAbandonsAPolygon)
{
    auto v = ShownView(400, 300, 600, 500);
    v->SetMouseInteractGeneral({miSelectPolygon});
    Click(v.get(), QPoint(20, 20));
    Click(v.get(), QPoint(80, 20));
    Click(v.get(), QPoint(80, 60));
    // Without the option a right click neither closes nor adds.
    Click(v.get(), QPoint(20, 60), Qt::NoModifier, Qt::RightButton);
    EXPECT_TRUE(v->PolygonBeingDrawn());
    EXPECT_EQ(v->SelectionPolygon().PointsCount(), 3);
    v->SetSelectionOptions(v->SelectionOptions() + TLRSelectionOptions{lrsoRightButtonTerminatePolySelect});
    Click(v.get(), QPoint(20, 60), Qt::NoModifier, Qt::RightButton);
    EXPECT_FALSE(v->PolygonBeingDrawn());
    // The triangle of the three clicks (the right press added no vertex).
    EXPECT_EQ(v->SelectionPolygon().PointsCount(), 3);
    EXPECT_NEAR(SelectedIn(v->SelectionMaskData(), 0, 0, 600, 500), 60 * 40 / 2, 40);
    EXPECT_TRUE(v->SelectionMaskData().IsSelected(79, 21));
    EXPECT_FALSE(v->SelectionMaskData().IsSelected(21, 59));
    // Escape drops a polygon being drawn.
    Click(v.get(), QPoint(200, 200));
    Click(v.get(), QPoint(250, 200));
    ASSERT_TRUE(v->PolygonBeingDrawn());
    QTest::keyClick(v.get(), Qt::Key_Escape);
    EXPECT_FALSE(v->PolygonBeingDrawn());
    EXPECT_FALSE(v->HasSelection());
    EXPECT_TRUE(v->SelectionPolygon().IsEmpty());
}
