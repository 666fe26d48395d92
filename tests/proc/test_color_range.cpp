// Marking a box of colours, and the histogram query.
#include <gtest/gtest.h>

#include <cstring>

#include "core/LRBitmap.h"
#include "proc/LRColorRange.h"
#include "proc/LRHistogram.h"

using namespace lr;

namespace {

// Reads a pixel of an lr24RGB picture, whose bytes lie in the order blue, green, red, the order in
// which TRGB lists its members. Nothing checks x and y, so they must lie inside the picture.
TRGB Px(TLRBitmap& b, int x, int y)
{
    const uint8_t* p = b.Scanline(y) + 3 * x;
    return TRGB{p[0], p[1], p[2]};
}
// Takes red, green, blue and stores them reversed, to match Px. Like Px it needs a 24-bit picture
// and a position inside it.
void SetPx(TLRBitmap& b, int x, int y, uint8_t r, uint8_t g, uint8_t bl)
{
    uint8_t* p = b.Scanline(y) + 3 * x;
    p[0] = bl; p[1] = g; p[2] = r;
}
TRGB Gray(uint8_t v) { return TRGB{v, v, v}; }
// Lets the tests write colours in the usual order; a bare TRGB{r, g, b} would swap red and blue.
TRGB Rgb(uint8_t r, uint8_t g, uint8_t b) { return TRGB{b, g, r}; }

}  // namespace

TEST(ColorRange, EachChannelIsTestedWithBothEndsIncluded)
{
    struct TCase { uint8_t r, g, b; bool marked; };
    // Box (50,50,50)..(200,200,200); the first and last value inside and the first outside,
    // per channel.
    const TCase cases[] = {
        {49, 100, 100, false}, {50, 200, 199, true}, {200, 50, 50, true},  {201, 100, 100, false},
        {100, 49, 100, false}, {100, 201, 100, false}, {100, 100, 49, false}, {100, 100, 201, false},
        {128, 128, 128, true}, {0, 0, 0, false},     {255, 255, 255, false},
    };
    // One column for each case, so a single call tests the whole table and a wrong pixel points to
    // its case.
    TLRBitmap b(int(std::size(cases)), 1, lr24RGB);
    for (int i = 0; i < int(std::size(cases)); ++i) SetPx(b, i, 0, cases[i].r, cases[i].g, cases[i].b);
    // The mark lies outside the box and equals none of the cases, so a marked pixel cannot be
    // taken for an untouched one.
    const TRGB mark = Rgb(12, 34, 56);
    ASSERT_TRUE(MarkColorBox(b, 0, 0, b.Width(), 1, Gray(50), Gray(200), mark));
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const TCase& c = cases[i];
        EXPECT_EQ(Px(b, i, 0), c.marked ? mark : Rgb(c.r, c.g, c.b)) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    }
}

TEST(ColorRange, InvertedBoxMarksNothingAndFullBoxMarksEverything)
{
    TLRBitmap b(16, 16, lr24RGB);
    // No channel wraps at these sizes: red reaches at most 15 * 16 + 15 = 255, green goes down to
    // 15 and blue up to 247.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) SetPx(b, x, y, uint8_t(x * 16 + y), uint8_t(255 - x * 16), uint8_t(y * 16 + 7));
    TLRBitmap before(b);
    // White lower bound and black upper bound: the dialog's first settings.
    ASSERT_TRUE(MarkColorBox(b, 0, 0, 16, 16, Gray(255), Gray(0), Rgb(1, 2, 3)));
    // 48 is 16 pixels of 3 bytes; any padding after them is left out of the comparison.
    for (int y = 0; y < 16; ++y) EXPECT_EQ(0, std::memcmp(b.Scanline(y), before.Scanline(y), 48));
    // An inversion in one channel only still marks nothing.
    ASSERT_TRUE(MarkColorBox(b, 0, 0, 16, 16, Rgb(0, 200, 0), Rgb(255, 100, 255), Rgb(1, 2, 3)));
    for (int y = 0; y < 16; ++y) EXPECT_EQ(0, std::memcmp(b.Scanline(y), before.Scanline(y), 48));
    ASSERT_TRUE(MarkColorBox(b, 0, 0, 16, 16, Gray(0), Gray(255), Rgb(1, 2, 3)));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) ASSERT_EQ(Px(b, x, y), Rgb(1, 2, 3));
}

TEST(ColorRange, WorksOnlyInsideTheRectangleClippedToThePicture)
{
    TLRBitmap b(10, 6, lr24RGB);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 10; ++x) SetPx(b, x, y, 100, 100, 100);
    int rows = 0;
    // The right and bottom bounds are exclusive, so columns 3 to 6 and rows 2 and 3 are marked.
    // The callback runs once for each row worked on, hence the count of 2.
    ASSERT_TRUE(MarkColorBox(b, 3, 2, 7, 4, Gray(0), Gray(255), Gray(9), [&](int) { ++rows; }));
    EXPECT_EQ(rows, 2);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 10; ++x)
            EXPECT_EQ(Px(b, x, y), (x >= 3 && x < 7 && y >= 2 && y < 4) ? Gray(9) : Gray(100)) << x << "," << y;
    // Past the right and bottom edges: the last column and row are reached, nothing beyond.
    ASSERT_TRUE(MarkColorBox(b, 8, 4, 50, 50, Gray(0), Gray(255), Gray(7)));
    EXPECT_EQ(Px(b, 9, 5), Gray(7));
    EXPECT_EQ(Px(b, 7, 5), Gray(100));
}

TEST(ColorRange, RefusesOtherPixelFormats)
{
    TLRBitmap b(4, 4, lr8g);
    std::memset(b.Scanline(0), 77, 4);
    // The refusal must come before any write: the box covers every colour, so an attempt to mark
    // would change the 77.
    EXPECT_FALSE(MarkColorBox(b, 0, 0, 4, 4, Gray(0), Gray(255), Gray(1)));
    EXPECT_EQ(b.Scanline(0)[0], 77);
}

TEST(Histogram, CountsChannelsGrayWithTheWeightsAndHue)
{
    TLRBitmap b(3, 2, lr24RGB);
    SetPx(b, 0, 0, 255, 0, 0);      // red: gray 53 (255*21/100 = 53.55), hue 0
    SetPx(b, 1, 0, 0, 255, 0);      // green: gray 181, hue 120 -> level 85
    SetPx(b, 2, 0, 0, 0, 255);      // blue: gray 20, hue 240 -> level 170
    SetPx(b, 0, 1, 100, 150, 200);  // gray (2100+10650+1600)/100 = 143
    SetPx(b, 1, 1, 100, 150, 200);
    SetPx(b, 2, 1, 77, 77, 77);     // gray 77, hue 0
    // Gray is (21 R + 71 G + 8 B) / 100, truncated: 14350 / 100 gives 143, not 144.
    const THistogram h = ComputeHistogram(b);
    EXPECT_EQ(h.Red[255], 1u);
    EXPECT_EQ(h.Red[100], 2u);
    EXPECT_EQ(h.Green[150], 2u);
    EXPECT_EQ(h.Blue[200], 2u);
    EXPECT_EQ(h.Gray[53], 1u);
    EXPECT_EQ(h.Gray[181], 1u);
    EXPECT_EQ(h.Gray[20], 1u);
    EXPECT_EQ(h.Gray[143], 2u);
    EXPECT_EQ(h.Gray[77], 1u);
    // The red pixel and the colourless one share level 0, since a gray has no hue and is counted
    // as 0.
    EXPECT_EQ(h.Hue[0], 2u);
    EXPECT_EQ(h.Hue[85], 1u);
    EXPECT_EQ(h.Hue[170], 1u);
    uint64_t total = 0;
    // Every pixel counts once in the hue table, so the sum is 3 * 2 = 6. This also covers the two
    // equal pixels whose hue level is not checked by itself.
    for (uint64_t c : h.Hue) total += c;
    EXPECT_EQ(total, 6u);
}

TEST(Histogram, OtherFormatsAreCountedAsColour)
{
    TLRBitmap b(5, 1, lr8g);
    for (int x = 0; x < 5; ++x) b.Scanline(0)[x] = uint8_t(40 * x + 3);
    const THistogram h = ComputeHistogram(b);
    for (int x = 0; x < 5; ++x) {
        // An 8-bit gray counts as a colour with three equal channels. The weights add up to 100,
        // so its gray level stays the same, for example 43.
        EXPECT_EQ(h.Gray[size_t(40 * x + 3)], 1u) << x;
        EXPECT_EQ(h.Red[size_t(40 * x + 3)], 1u) << x;
    }
}

// ---------------------------------------------------------------- through the processing object

#include "ProcTestView.h"
#include "proc/LumeronProc.h"

namespace {

// A processing object on a test view with its own picture. The view must be declared before proc,
// which is built from its address; members are made in this order and destroyed in reverse.
struct TProcFixture {
    lrtest::TProcTestView view;
    lr::TLumeronProc proc{&view};
    TProcFixture(int w, int h, lr::TLRPixelFormat f)
    {
        view.Bitmap()->Allocate(w, h, f);
        proc.SetUndoStorage(lr::lrMemory);
    }
};

// Needs an lr24RGB picture. At the sizes used here nothing wraps: the largest red is 40 + 9 * 11 =
// 139.
void FillGradient(TLRBitmap& b)
{
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) SetPx(b, x, y, uint8_t(40 + 9 * x), uint8_t(60 + 7 * y), uint8_t(90 + x + y));
}

}  // namespace

TEST(CastColorRange, InitialSettingsChangeNothingButPushOneEntry)
{
    TProcFixture f(12, 9, lr24RGB);
    FillGradient(*f.view.Bitmap());
    const TLRBitmap before(*f.view.Bitmap());
    // The bounds are inverted, so no pixel can match, yet the call still counts as a step and
    // leaves an undo entry.
    f.proc.CastColorRange(Gray(255), Gray(0), Rgb(255, 0, 0));
    for (int y = 0; y < 9; ++y) EXPECT_EQ(0, std::memcmp(f.view.Bitmap()->Scanline(y), before.Scanline(y), 36));
    ASSERT_EQ(f.proc.UndoCount(), 1);
    EXPECT_EQ(f.proc.UndoCaption(0), "Cast Color Range");
    TLRUndoSource src;
    int index = 0, code = 0;
    std::string caption;
    f.proc.UndoEntryInfo(0, src, index, caption, code);
    EXPECT_EQ(code, 18);
}

TEST(CastColorRange, GrayPictureBecomesColourAndIsMarkedAndUndone)
{
    TProcFixture f(6, 3, lr8g);
    TLRBitmap& b = *f.view.Bitmap();
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 6; ++x) b.Scanline(y)[x] = uint8_t(30 * x + y);
    // The levels are 30 * x + y, so column 2 holds 60 to 62 and column 4 holds 120 to 122. Both
    // ends are hit, and 122 in the last row falls just outside.
    f.proc.CastColorRange(Gray(60), Gray(121), Rgb(250, 10, 20));
    ASSERT_EQ(f.view.Bitmap()->PixelFormat(), lr24RGB);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 6; ++x) {
            const int g = 30 * x + y;
            EXPECT_EQ(Px(*f.view.Bitmap(), x, y), g >= 60 && g <= 121 ? Rgb(250, 10, 20) : Gray(uint8_t(g))) << x << "," << y;
        }
    f.proc.Undo();
    // Undo must bring back the 8-bit format along with the pixels; the level at (3, 2) is 30 * 3 +
    // 2 = 92 again.
    ASSERT_EQ(f.view.Bitmap()->PixelFormat(), lr8g);
    EXPECT_EQ(f.view.Bitmap()->Scanline(2)[3], 92);
}

TEST(CastColorRange, WithASelectionOnlySelectedPixelsChange)
{
    TProcFixture f(10, 8, lr24RGB);
    FillGradient(*f.view.Bitmap());
    const TLRBitmap before(*f.view.Bitmap());
    f.view.SelectRect(2, 1, 5, 4);
    // The box accepts every colour, so the selection alone decides what changes. Unlike the
    // rectangle of MarkColorBox, SelectRect includes its right column 5 and bottom row 4.
    f.proc.CastColorRange(Gray(0), Gray(255), Rgb(1, 2, 3));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x) {
            const bool inside = x >= 2 && x <= 5 && y >= 1 && y <= 4;
            EXPECT_EQ(Px(*f.view.Bitmap(), x, y), inside ? Rgb(1, 2, 3) : Px(const_cast<TLRBitmap&>(before), x, y)) << x << "," << y;
        }
}

TEST(CastColorRange, RefusedFormatWithoutConversionChangesNothing)
{
    TProcFixture f(4, 4, lr8g);
    f.proc.SetAutoConvertFormat(false);
    f.view.Bitmap()->Scanline(1)[1] = 100;
    f.proc.CastColorRange(Gray(0), Gray(255), Gray(7));
    EXPECT_EQ(f.view.Bitmap()->PixelFormat(), lr8g);
    EXPECT_EQ(f.view.Bitmap()->Scanline(1)[1], 100);
    // A refused call leaves no undo entry, unlike a call that ran but matched nothing.
    EXPECT_EQ(f.proc.UndoCount(), 0);
}

TEST(CastColorRange, HistogramOfTheWorkingPicture)
{
    TProcFixture f(3, 1, lr24RGB);
    SetPx(*f.view.Bitmap(), 0, 0, 10, 20, 30);
    SetPx(*f.view.Bitmap(), 1, 0, 10, 20, 30);
    SetPx(*f.view.Bitmap(), 2, 0, 200, 20, 30);
    const std::optional<THistogram> h = f.proc.Histogram();
    ASSERT_TRUE(h);
    EXPECT_EQ(h->Red[10], 2u);
    EXPECT_EQ(h->Red[200], 1u);
    f.view.Bitmap()->Allocate(0, 0, lr24RGB);
    // An empty picture gives no histogram at all, rather than one full of zeros.
    EXPECT_FALSE(f.proc.Histogram());
}
