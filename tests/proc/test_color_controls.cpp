// The colour picker controls and the histogram box with real mouse events.
#include <gtest/gtest.h>

#include <QTest>

#include "core/LRColorPick.h"
#include "proc/ui/HSVBox.h"
#include "proc/ui/HistogramBox.h"
#include "proc/ui/LRGradientBar.h"

using namespace lr;

namespace {

// The members are read by name, so it does not matter that TRGB lists blue first. qRgb sets alpha
// to 255, the form that At returns as well.
QRgb Q(TRGB c) { return qRgb(c.r, c.g, c.b); }
// Forces alpha to 255 so that a pixel compares equal to a qRgb value whatever alpha the picture
// holds.
QRgb At(const QImage& img, int x, int y) { return img.pixel(x, y) | 0xFF000000u; }

// Counts how often a control raises its event. The handler captures this, so the counter must
// neither move nor go away while the control can still call it.
struct TCounter {
    int n = 0;
    TNotifyEvent Fn() { return [this](void*) { ++n; }; }
};

}  // namespace

TEST(HSVBox, DefaultsAndClampingSetters)
{
    THSVBox box;
    EXPECT_EQ(box.size(), QSize(105, 105));
    EXPECT_EQ((std::array<int, 3>{box.Hue(), box.Sat(), box.Val()}), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(box.Color(), clBlack);
    EXPECT_EQ(box.HueBarWidth(), 20);
    EXPECT_EQ(box.BarsDistance(), 5);
    TCounter changes;
    box.OnChange = changes.Fn();
    // Saturation and value run from 0 to 99 and hue from 0 to 359. A setter takes the nearest end
    // instead of refusing the number.
    box.SetSat(150);
    EXPECT_EQ(box.Sat(), 99);
    box.SetHue(-5);
    EXPECT_EQ(box.Hue(), 0);
    box.SetHue(400);
    EXPECT_EQ(box.Hue(), 359);
    box.SetVal(100);
    EXPECT_EQ(box.Val(), 99);
    // Unlike the clamped setters, a negative width leaves the former 20 in force.
    box.SetHueBarWidth(-3);
    EXPECT_EQ(box.HueBarWidth(), 20);
    EXPECT_EQ(changes.n, 0) << "setters raise no change event";
    // Saturation and value are both still 99 from the clamped calls above, so only the hue is new
    // here.
    box.SetHue(120);
    EXPECT_EQ(box.Color(), RGBToColor(HsvToRgb(120, 99, 99)));
}

TEST(HSVBox, SquareAndHueBarPixels)
{
    THSVBox box;
    box.resize(125, 100);  // square 100 wide, gap 5, hue bar 20
    box.SetHue(200);
    const QImage& img = box.Picture();
    ASSERT_EQ(box.SquareWidth(), 100);
    // Top row is the brightest: value trunc(99 * (100 / 100)) = 99; saturation per column.
    EXPECT_EQ(At(img, 50, 0), Q(HsvToRgb(200, 50, 99)));
    EXPECT_EQ(At(img, 99, 0), Q(HsvToRgb(200, 99, 99)));
    // Row 37 from the top is k = 62 from the bottom.
    EXPECT_EQ(At(img, 33, 37), Q(HsvToRgb(200, 33, 62)));
    // The gap is the resolved button-face colour, the hue bar trunc(k * 360 / H) at 99, 99.
    EXPECT_EQ(At(img, 102, 40), Q(ColorToRGB(clBtnFace)));
    // Row 89 is k = 10 from the bottom, and 10 * 360 / 100 gives hue 36.
    EXPECT_EQ(At(img, 115, 99 - 10), Q(HsvToRgb(36, 99, 99)));
    // The hue marker inverts the bar around y = round(99 * (359 - 200) / 360) = 44.
    EXPECT_EQ(At(img, 124, 42), Q(HsvToRgb((99 - 42) * 360 / 100, 99, 99)) ^ 0xFFFFFF);
    // Row 47 lies outside the marker and shows its plain hue, (99 - 47) * 360 / 100 = 187 in
    // integers.
    EXPECT_EQ(At(img, 124, 47), Q(HsvToRgb((99 - 47) * 360 / 100, 99, 99)));
    // Drawing the markers twice removes them: setting the same hue leaves the picture as it is.
    const QImage before = img.copy();
    box.SetHue(200);
    EXPECT_EQ(box.Picture(), before);
}

TEST(HSVBox, PickingRoundsHalvesToEvenAndClampsDrags)
{
    THSVBox box;
    box.resize(224, 199);  // square 199 x 199: x / 198 * 99 = x / 2, a tie at every odd x
    box.show();
    TCounter changes;
    box.OnChange = changes.Fn();
    struct TCase { int x, y, sat, val; };
    // Ties go to the even number: x = 1, 3, 5 give 0.5, 1.5, 2.5 and so 0, 2, 2. The row is
    // rounded before it is taken from 99: y = 1 gives 99 - 0 = 99, where rounding 98.5 itself
    // would give 98.
    const TCase cases[] = {{1, 1, 0, 99}, {3, 3, 2, 97}, {5, 197, 2, 1}, {198, 0, 99, 99}, {100, 99, 50, 49}};
    for (const TCase& c : cases) {
        QTest::mouseClick(&box, Qt::LeftButton, Qt::NoModifier, QPoint(c.x, c.y));
        EXPECT_EQ(box.Sat(), c.sat) << c.x;
        EXPECT_EQ(box.Val(), c.val) << c.y;
    }
    // One change for each click: the release must not raise a second one.
    EXPECT_EQ(changes.n, int(std::size(cases)));
    // Dragging out of the square keeps the pick on its edge.
    QTest::mousePress(&box, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    // In a move event no button has just changed, so the held left button appears only in the set
    // of pressed buttons. The point lies well outside the 224 x 199 control.
    QMouseEvent move(QEvent::MouseMove, QPointF(400, 400), QPointF(400, 400), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&box, &move);
    QTest::mouseRelease(&box, Qt::LeftButton, Qt::NoModifier, QPoint(400, 400));
    EXPECT_EQ(box.Sat(), 99);
    EXPECT_EQ(box.Val(), 0);
    // The hue bar: Hue = 359 - round(y / 198 * 359).
    QTest::mouseClick(&box, Qt::LeftButton, Qt::NoModifier, QPoint(220, 99));
    // The bar starts at x = 199 + 5 = 204, so x = 220 hits it. 99 / 198 * 359 = 179.5 is a tie and
    // goes to the even 180, which leaves hue 179.
    EXPECT_EQ(box.Hue(), 359 - 180);
    EXPECT_EQ(box.Color(), RGBToColor(HsvToRgb(179, 99, 0)));
}

TEST(HSVBox, ClickInTheGapChangesNothing)
{
    THSVBox box;
    box.show();
    TCounter changes;
    box.OnChange = changes.Fn();
    box.SetHue(33);
    // At the default width of 105 the square takes columns 0 to 79 and the gap 80 to 84, so x = 82
    // hits neither the square nor the bar.
    QTest::mouseClick(&box, Qt::LeftButton, Qt::NoModifier, QPoint(82, 50));
    EXPECT_EQ(changes.n, 0);
    EXPECT_EQ((std::array<int, 3>{box.Hue(), box.Sat(), box.Val()}), (std::array<int, 3>{33, 0, 0}));
}

TEST(HSVBox, TinySizesNeverDivideByZero)
{
    // The square is the width less 25, so these widths give squares of 1, 1, 0, -24 and 2 columns.
    // A pick divides by the side less one, which is zero for a side of 1.
    for (QSize s : {QSize(26, 1), QSize(26, 50), QSize(25, 50), QSize(1, 1), QSize(27, 2)}) {
        THSVBox box;
        box.resize(s);
        box.show();
        TCounter changes;
        box.OnChange = changes.Fn();
        QTest::mouseClick(&box, Qt::LeftButton, Qt::NoModifier, QPoint(0, 0));
        // 25 is the default hue bar of 20 plus the gap of 5. Only 27 x 2 leaves two columns and
        // two rows, so it alone reports a change.
        const bool tooSmall = s.width() - 25 < 2 || s.height() < 2;
        EXPECT_EQ(changes.n, tooSmall ? 0 : 1) << s.width() << "x" << s.height();
    }
}

TEST(HSVBox, SetFromRgbKeepsTheColourAndDerivesHsv)
{
    THSVBox box;
    box.SetFromRGB(200, 100, 50);
    // The given colour must be kept beside the HSV numbers, because those are rounded: value 200 /
    // 255 * 99 = 77.6 becomes 78, and saturation 150 / 200 * 99 = 74.25 becomes 74.
    EXPECT_EQ(box.Color(), RGBColor(200, 100, 50));
    EXPECT_EQ((std::array<int, 3>{box.Hue(), box.Sat(), box.Val()}), (std::array<int, 3>{20, 74, 78}));
}

TEST(GradientBar, DefaultTableAndPositions)
{
    TLRGradientBar bar;
    EXPECT_EQ(bar.size(), QSize(40, 300));
    EXPECT_EQ(bar.Direction(), gdVertical);
    struct TCase { int position; uint8_t gray; };
    // The default ramp runs from white at position 0 to black at 255, so the gray is 255 less the
    // position.
    for (TCase c : {TCase{0, 255}, TCase{255, 0}, TCase{100, 155}, TCase{1, 254}}) {
        bar.SetPosition(c.position);
        EXPECT_EQ(bar.SelectedColor(), (TRGB{c.gray, c.gray, c.gray})) << c.position;
    }
    bar.SetPosition(300);
    EXPECT_EQ(bar.Position(), 255);
    bar.SetPosition(-4);
    EXPECT_EQ(bar.Position(), 0);
}

TEST(GradientBar, TableBetweenColoursTruncatesTowardZero)
{
    TLRGradientBar bar;
    bar.SetBeginColor(RGBColor(200, 100, 0));
    bar.SetEndColor(RGBColor(0, 50, 255));
    // Entry 0 is the end colour and entry 255 the begin colour. TRGB lists blue first, so {255,
    // 50, 0} is red 0, green 50, blue 255.
    EXPECT_EQ(bar.TableEntry(0), (TRGB{255, 50, 0}));
    // 128 * 200 / 255 = 100.4, 128 * 50 / 255 = 25.1, 128 * -255 / 255 = -128.
    EXPECT_EQ(bar.TableEntry(128), (TRGB{127, 75, 100}));
    EXPECT_EQ(bar.TableEntry(255), (TRGB{0, 100, 200}));
}

TEST(GradientBar, ClicksAndDragsSetThePositionAndRaiseChange)
{
    TLRGradientBar bar;
    bar.resize(33, 217);
    bar.show();
    TCounter changes;
    bar.OnChange = changes.Fn();
    bar.SetPosition(7);
    EXPECT_EQ(changes.n, 0);
    struct TCase { int y, position; };
    // Position is y / 216 * 255 truncated, not rounded as in the HSV box: 108 gives 127.5 and so
    // 127, and 215 gives 253.8 and so 253.
    for (TCase c : {TCase{216, 255}, TCase{108, 127}, TCase{0, 0}, TCase{1, 1}, TCase{215, 253}}) {
        QTest::mouseClick(&bar, Qt::LeftButton, Qt::NoModifier, QPoint(10, c.y));
        EXPECT_EQ(bar.Position(), c.position) << c.y;
    }
    EXPECT_EQ(changes.n, 5);
    QTest::mousePress(&bar, Qt::LeftButton, Qt::NoModifier, QPoint(10, 50));
    QMouseEvent move(QEvent::MouseMove, QPointF(10, 900), QPointF(10, 900), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&bar, &move);
    EXPECT_EQ(bar.Position(), 255);
    // Five clicks, the press and the move make seven; no release has been sent yet.
    EXPECT_EQ(changes.n, 7);
    bar.SetDragGrip(false);
    // With the grip switched off this click is ignored; otherwise y = 20 would give position 23.
    QTest::mouseClick(&bar, Qt::LeftButton, Qt::NoModifier, QPoint(10, 20));
    EXPECT_EQ(bar.Position(), 255);
}

TEST(GradientBar, PaintsTheRampAndTheGrip)
{
    TLRGradientBar bar;
    bar.resize(20, 256);
    // At a height of 256 each row shows the table entry of its own number, so the plain gray of
    // row y is 255 - y. The grip is an inverted outline on rows 125 to 131, and an inverted gray
    // equals y again.
    bar.SetPosition(128);  // grip rows around trunc(128 * 255 / 255) = 128
    const QImage img = bar.grab().toImage();
    EXPECT_EQ(At(img, 10, 40), qRgb(215, 215, 215));   // entry trunc(40 * 255 / 255) = 40
    EXPECT_EQ(At(img, 10, 255), qRgb(0, 0, 0));
    EXPECT_EQ(At(img, 10, 124), qRgb(131, 131, 131));   // just outside the grip
    EXPECT_EQ(At(img, 10, 125), qRgb(125, 125, 125));   // grip edge: 130 inverted
    EXPECT_EQ(At(img, 10, 131), qRgb(131, 131, 131));   // other edge: 124 inverted
    EXPECT_EQ(At(img, 10, 128), qRgb(127, 127, 127));   // inside the grip, away from its sides
    EXPECT_EQ(At(img, 0, 128), qRgb(128, 128, 128));    // its left side
}

TEST(HistogramBox, EmptyHistogramDrawsNothingAndScalesMatch)
{
    THistogramBox box;
    EXPECT_EQ(box.size(), QSize(256, 105));
    // Without labels and the bar below, the plot fills the whole 256 x 105 box, so x is the level
    // itself.
    box.SetLabels(0);
    box.SetCompBar(false);
    box.SetHistogram(THistogram{});
    const QImage& img = box.Picture();
    for (int x = 0; x < 256; x += 5) EXPECT_EQ(At(img, x, 100), qRgb(255, 255, 255)) << x;
    // A histogram whose highest count is 0 must give height 0 and not a division by zero.
    EXPECT_EQ(box.ScaledHeight(5, 0), 0);
    box.SetScale(hscLinear);
    EXPECT_EQ(box.ScaledHeight(50, 200), Round(50.0 / 200 * 105));
    box.SetScale(hscLogarithmic);
    // One is added to both counts before the logarithm, so a count of 0 has height 0. Here 3.93 /
    // 5.30 * 105 is about 77.8, so 78 rows.
    EXPECT_EQ(box.ScaledHeight(50, 200), Round(std::log(51.0) / std::log(201.0) * 105));
}

TEST(HistogramBox, BarsReachTheirScaledHeight)
{
    THistogramBox box;
    box.SetLabels(0);
    box.SetCompBar(false);
    box.SetScale(hscLinear);
    THistogram h;
    h.Gray[10] = 40;
    // The highest count sets the scale: 100 fills all 105 rows, and 40 fills the 42 rows from 63
    // to 104.
    h.Gray[200] = 100;
    box.SetHistogram(h);
    const QImage& img = box.Picture();
    EXPECT_EQ(At(img, 200, 104), qRgb(0, 0, 0));
    EXPECT_EQ(At(img, 200, 0), qRgb(0, 0, 0));
    EXPECT_EQ(At(img, 10, 105 - 42), qRgb(0, 0, 0));   // round(0.4 * 105) = 42
    EXPECT_EQ(At(img, 10, 105 - 43), qRgb(255, 255, 255));
    EXPECT_EQ(At(img, 11, 104), qRgb(255, 255, 255));
}

TEST(HistogramBox, ValueAndRangeSelectionWithEvents)
{
    THistogramBox box;
    box.SetLabels(hlVertical);
    box.show();
    std::vector<char> events;
    box.OnSelectionChanging = [&](void*) { events.push_back('c'); };
    box.OnSelectionChanged = [&](void*) { events.push_back('C'); };
    box.SetMouseInteract(mhSelectValue);
    const int left = box.PlotLeft();
    ASSERT_GT(left, 0);
    QTest::mouseClick(&box, Qt::LeftButton, Qt::NoModifier, QPoint(left / 2, 50));
    EXPECT_TRUE(events.empty()) << "left of the plot does nothing";
    QTest::mouseClick(&box, Qt::LeftButton, Qt::NoModifier, QPoint(left + 40, 50));
    EXPECT_EQ(box.SelectionPos(0), left + 40);
    EXPECT_EQ(std::string(events.begin(), events.end()), "ccC");
    events.clear();
    box.SetMouseInteract(mhSelectRange);
    QTest::mouseClick(&box, Qt::LeftButton, Qt::NoModifier, QPoint(left + 200, 50));
    // The second position started left of the plot and moved to its edge; the first was nearer.
    EXPECT_EQ(box.SelectionPos(0), left + 200);
    EXPECT_EQ(box.SelectionPos(1), left);
    // The nearer position moves: the first is 150 columns away and the second 50. The two are not
    // sorted afterwards, so position 0 stays the right one.
    QTest::mouseClick(&box, Qt::LeftButton, Qt::NoModifier, QPoint(left + 50, 50));
    EXPECT_EQ(box.SelectionPos(0), left + 200);
    EXPECT_EQ(box.SelectionPos(1), left + 50);
    // The level counts from the left edge of the plot, so PlotLeft is taken off before scaling to
    // 256 levels.
    EXPECT_EQ(box.SelectionLevel(0), 200 * 256 / box.PlotWidth());
    EXPECT_EQ(std::string(events.begin(), events.end()), "ccCccC");
}
