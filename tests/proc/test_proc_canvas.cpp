// The new-picture operations: Clear, ResizeCanvas and Fill, with their undo captions,
// operation codes and pixel rules.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>

#include "core/LRBitmap.h"
#include "core/LRGlobalSettings.h"
#include "core/LRMessages.h"
#include "proc/LumeronProc.h"
#include "proc/ProcTestView.h"

using namespace lr;
using lrtest::FillNoise;
using lrtest::PictureBytes;
using lrtest::TProcTestView;

namespace {

// Each test here builds its own view and processing object, so pictures, selections and undo
// entries do not carry over from one to the next. The view is declared before proc because members
// are destroyed in reverse order: proc works on the view through a pointer and has to go first.
struct TFixture {
    TProcTestView view;
    std::unique_ptr<TLumeronProc> proc;
    TFixture(int w, int h, TLRPixelFormat f = lr24RGB, unsigned seed = 1)
    {
        FillNoise(*view.Bitmap(), w, h, f, seed);
        proc = std::make_unique<TLumeronProc>(&view);
    }
    TLRBitmap& B() { return *view.Bitmap(); }
};

// Column x of the picture holds the x-th column of a ramp picture, row y its y-th row: a
// pixel tells where it came from.
void FillCoordinates(TLRBitmap& b, int w, int h)
{
    // TRGB lists blue, green, red, so red holds the column and green the row, while blue is a
    // constant 7. The byte casts keep coordinates distinct only up to 256 columns or rows.
    b.Allocate(w, h, lr24RGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.SetPixels_ie24RGB(x, y, TRGB{uint8_t(7), uint8_t(y), uint8_t(x)});
}

}  // namespace

// Three operations leave one entry because the undo limit is one here: each push drops the entry
// before it, and what remains is the state taken just before the fill.
TEST(ProcCanvas, NewPageLeavesOneWhitePictureAndOneUndoEntry)
{
    // "&New" on a 640 x 480 client: Clear, ResizeCanvas to the client size from the top
    // left with the background, then an opaque white Fill.
    TFixture f(200, 150);
    f.view.background = 0x0F0F0F;
    f.proc->Clear();
    // The colour -1 stands for the view's background, which is why the grown corner and the old,
    // cleared area both read 0x0F after the undo below.
    f.proc->ResizeCanvas(640, 480, 0, 0, 255, TColor(-1));
    f.proc->Fill(0xFFFFFF, 1.0);
    ASSERT_EQ(f.B().Width(), 640);
    ASSERT_EQ(f.B().Height(), 480);
    // The samples lie on the outer edges and on both sides of the old border (columns 199 and 200,
    // rows 149 and 150), so a fill that stopped at the old size would show.
    for (int y : {0, 149, 150, 479})
        for (int x : {0, 199, 200, 639}) ASSERT_EQ(f.B().Pixels_ie24RGB(x, y), (TRGB{255, 255, 255})) << x << "," << y;
    ASSERT_EQ(f.proc->UndoCount(), 1);
    EXPECT_EQ(f.proc->UndoCaption(0), "Fill");
    // The state before the fill: the cleared picture grown with the background.
    f.proc->Undo(false);
    EXPECT_EQ(f.B().Width(), 640);
    EXPECT_EQ(f.B().Pixels_ie24RGB(639, 479), (TRGB{0x0F, 0x0F, 0x0F}));
    EXPECT_EQ(f.B().Pixels_ie24RGB(10, 10), (TRGB{0x0F, 0x0F, 0x0F}));
}

TEST(ProcCanvas, CaptionsAndOperationCodes)
{
    TFixture f(20, 10);
    f.proc->SetUndoLimit(5);
    f.proc->Clear();
    f.proc->ResizeCanvas(33, 44, 1, 1, 255, clWhite);
    f.proc->Fill(clRed, 1.0);
    ASSERT_EQ(f.proc->UndoCount(), 3);
    // Position 0 is the newest entry, so the expected captions and codes run backwards from the
    // order of the calls.
    const char* captions[] = {"Fill", "Resize Canvas to 33x44", "Clear"};
    const int codes[] = {lrocFill, lrocResizeCanvas, lrocClear};
    for (int p = 0; p < 3; ++p) {
        TLRUndoSource s;
        int index, code;
        std::string caption;
        f.proc->UndoEntryInfo(p, s, index, caption, code);
        EXPECT_EQ(caption, captions[p]);
        EXPECT_EQ(code, codes[p]);
        EXPECT_EQ(s, lruImage);
    }
    // The loop above compares only names. These lines pin the numbers, so renumbering the
    // constants fails here.
    EXPECT_EQ(lrocClear, 19);
    EXPECT_EQ(lrocResizeCanvas, 83);
    EXPECT_EQ(lrocFill, 47);
    // Another language may replace the caption through the message table.
    RegisterCustomWord(lrmsgProcResizeCanvas, "Leinwand %dx%d");
    f.proc->ResizeCanvas(5, 6, 0, 0, 255, clWhite);
    // The words are cleared before the check on purpose. The caption still reads as registered,
    // because its text is formed when the operation runs and is stored with the entry.
    ClearCustomWords();
    EXPECT_EQ(f.proc->UndoCaption(0), "Leinwand 5x6");
}

TEST(ProcCanvas, ClearFillsWithTheBackgroundIgnoringTheSelection)
{
    TFixture f(12, 9);
    // A TColor keeps red in its lowest byte: 0x00336699 is blue 0x33, green 0x66, red 0x99, the
    // order in which TRGB lists them.
    f.view.background = 0x00336699;
    f.view.SelectRect(1, 1, 3, 3);
    f.proc->Clear();
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 12; ++x) ASSERT_EQ(f.B().Pixels_ie24RGB(x, y), (TRGB{0x33, 0x66, 0x99}));
    EXPECT_EQ(f.view.changes.back(), lricsProcessing);
}

TEST(ProcCanvas, ResizeToTheSameSizeDoesNothing)
{
    TFixture f(30, 20);
    const auto bytes = PictureBytes(f.B());
    // An equal size ends the call before alignment and fill alpha matter: no undo entry, no change
    // notice, and the bytes stay as they were. The zero and negative sizes below are ignored in
    // the same way.
    f.proc->ResizeCanvas(30, 20, 1, 1, 128, clWhite);
    EXPECT_EQ(f.proc->UndoCount(), 0);
    EXPECT_TRUE(f.view.changes.empty());
    EXPECT_EQ(PictureBytes(f.B()), bytes);
    for (int w : {0, -5})
        f.proc->ResizeCanvas(w, 10, 0, 0, 255, clWhite);
    f.proc->ResizeCanvas(10, 0, 0, 0, 255, clWhite);
    EXPECT_EQ(f.proc->UndoCount(), 0);
    EXPECT_EQ(PictureBytes(f.B()), bytes);
}

TEST(ProcCanvas, ShrinkingCentredKeepsTheMiddleColumnsAndRows)
{
    TFixture f(4, 4);
    FillCoordinates(f.B(), 100, 100);
    f.proc->ResizeCanvas(50, 50, 1, 1, 255, clWhite);
    ASSERT_EQ(f.B().Width(), 50);
    // The picture is square, so one index checks both axes. Centring shifts by (50 - 100) / 2 =
    // -25: new column 0 shows old column 25, and column 49 shows 74.
    for (int x = 0; x < 50; ++x) {
        ASSERT_EQ(f.B().Pixels_ie24RGB(x, 0).r, 25 + x);
        ASSERT_EQ(f.B().Pixels_ie24RGB(0, x).g, 25 + x);
    }
    EXPECT_EQ(f.B().Pixels_ie24RGB(49, 49).r, 74);
}

struct TAlignCase {
    int oldW, newW, align, firstOld;   // picture column where old column 0 lands (grow) or kept start (shrink)
};

TEST(ProcCanvas, AlignmentOffsetsTable)
{
    // Centring halves the size difference and truncates toward zero: 100 to 201 gives 101 / 2 =
    // 50, 101 to 50 gives -51 / 2 = -25, 7 to 8 gives 0. Alignment 2 uses the whole difference, 0
    // none.
    const TAlignCase cases[] = {
        {100, 201, 1, 50}, {100, 201, 0, 0}, {100, 201, 2, 101},
        {101, 50, 1, -25}, {101, 50, 2, -51}, {101, 50, 0, 0}, {7, 8, 1, 0}, {7, 10, 1, 1},
    };
    for (const TAlignCase& c : cases) {
        TFixture f(4, 4);
        FillCoordinates(f.B(), c.oldW, 3);
        f.proc->ResizeCanvas(c.newW, 3, c.align, 0, 255, clWhite);
        for (int x = 0; x < c.newW; ++x) {
            const int src = x - c.firstOld;
            const TRGB p = f.B().Pixels_ie24RGB(x, 1);
            if (src >= 0 && src < c.oldW) ASSERT_EQ(p.r, src) << c.oldW << "->" << c.newW << " at " << x;
            else ASSERT_EQ(p, (TRGB{255, 255, 255})) << c.oldW << "->" << c.newW << " at " << x;
        }
    }
}

TEST(ProcCanvas, GrowingWithFillAlphaCreatesAnAlphaChannel)
{
    TFixture f(10, 10);
    f.proc->ResizeCanvas(14, 12, 0, 0, 128, clWhite);
    const TLRBitmap* a = f.B().AlphaChannelIfAny();
    ASSERT_NE(a, nullptr);
    // The last old pixel stays opaque, while the first new column and the first new row carry the
    // fill alpha.
    EXPECT_EQ(a->Pixels_ie8(9, 9), 255);
    EXPECT_EQ(a->Pixels_ie8(10, 9), 128);
    EXPECT_EQ(a->Pixels_ie8(9, 10), 128);
    // The colour "none" counts as fill alpha 0.
    TFixture g(10, 10);
    g.proc->ResizeCanvas(11, 10, 0, 0, 255, clNone);
    ASSERT_NE(g.B().AlphaChannelIfAny(), nullptr);
    EXPECT_EQ(g.B().AlphaChannelIfAny()->Pixels_ie8(10, 0), 0);
    EXPECT_EQ(g.B().AlphaChannelIfAny()->Pixels_ie8(9, 0), 255);
}

TEST(ProcCanvas, TinyPictureIsClearedBeforeGrowing)
{
    TFixture f(1, 1);
    f.view.background = clRed;
    f.proc->ResizeCanvas(3, 2, 0, 0, 255, clWhite);
    EXPECT_EQ(f.B().Pixels_ie24RGB(0, 0), (TRGB{0, 0, 255}));   // cleared to the background
    EXPECT_EQ(f.B().Pixels_ie24RGB(2, 1), (TRGB{255, 255, 255}));
    EXPECT_EQ(f.proc->UndoCount(), 0);   // nothing worth keeping
}

TEST(ProcCanvas, HalfOpacityOverBlackGivesMidGray)
{
    TFixture f(6, 4);
    f.B().Fill(0.0);
    // Half of 255 is 127.5, taken as 128. White over black then gives (255 * 128 + 0 * 127) / 255
    // = 128.
    f.proc->Fill(clWhite, 0.5);
    EXPECT_EQ(f.B().Pixels_ie24RGB(3, 2), (TRGB{128, 128, 128}));
    // Blend rule per channel, truncating: (c * a + p * (255 - a)) / 255 with a = 51.
    TFixture g(3, 1);
    g.B().SetPixels_ie24RGB(0, 0, TRGB{10, 100, 250});
    g.proc->Fill(TColor(0x00C86432), 0.2);   // red 0x32, green 0x64, blue 0xC8
    // The expected values are blue (10200 + 2040) / 255 = 48, green (5100 + 20400) / 255 = 100 and
    // red (2550 + 51000) / 255 = 210.
    const TRGB p = g.B().Pixels_ie24RGB(0, 0);
    EXPECT_EQ(p.b, (0xC8 * 51 + 10 * 204) / 255);
    EXPECT_EQ(p.g, (0x64 * 51 + 100 * 204) / 255);
    EXPECT_EQ(p.r, (0x32 * 51 + 250 * 204) / 255);
}

TEST(ProcCanvas, OpacityOutsideTheRangeIsClamped)
{
    TFixture f(5, 5);
    f.proc->Fill(clRed, 7.5);
    EXPECT_EQ(f.B().Pixels_ie24RGB(1, 1), (TRGB{0, 0, 255}));
    const auto bytes = PictureBytes(f.B());
    f.proc->Fill(clBlue, -3.0);
    EXPECT_EQ(PictureBytes(f.B()), bytes);
    // NaN fails every ordered comparison, so a clamp made of plain comparisons could let it
    // through. It has to act like opacity 0 and leave the picture alone.
    f.proc->Fill(clBlue, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(PictureBytes(f.B()), bytes);
}

TEST(ProcCanvas, OneBitFillFollowsTheRedComponent)
{
    TFixture f(19, 3, lr1g);
    f.proc->Fill(clBlue, 1.0);   // red 0: bits cleared
    for (int x = 0; x < 19; ++x) ASSERT_FALSE(f.B().Pixels_ie1(x, 1)) << x;
    f.proc->Fill(TColor(0x000001), 1.0);   // any red: bits set
    for (int x = 0; x < 19; ++x) ASSERT_TRUE(f.B().Pixels_ie1(x, 2)) << x;
    // Within a selection only the selected bits change (the edge bits of a byte included).
    f.proc->Fill(clBlue, 1.0);
    // The rectangle includes its last column, so columns 7 and 8 are selected: the last pixel of
    // the first byte and the first pixel of the second.
    f.view.SelectRect(7, 0, 8, 2);
    f.proc->Fill(clRed, 1.0);
    for (int x = 0; x < 19; ++x) ASSERT_EQ(f.B().Pixels_ie1(x, 1), x == 7 || x == 8) << x;
}

TEST(ProcCanvas, GrayFillUsesTheGlobalWeights)
{
    TFixture f(4, 4, lr8g);
    f.proc->Fill(TColor(0x00204080), 1.0);   // red 0x80, green 0x40, blue 0x20
    // The weights are percentages: (2688 + 4544 + 256) / 100 = 74, truncated.
    EXPECT_EQ(f.B().Pixels_ie8(2, 2), (0x80 * 21 + 0x40 * 71 + 0x20 * 8) / 100);
    TLRGlobalSettings& s = GlobalSettings();
    // The weights are global and outlive the test. They are saved here and put back before the
    // final check, since other tests compute with 21, 71 and 8.
    const int r = s.GrayWeightR, g = s.GrayWeightG, b = s.GrayWeightB;
    s.GrayWeightR = 100;
    s.GrayWeightG = s.GrayWeightB = 0;
    f.proc->Fill(TColor(0x00204080), 1.0);
    s.GrayWeightR = r;
    s.GrayWeightG = g;
    s.GrayWeightB = b;
    EXPECT_EQ(f.B().Pixels_ie8(2, 2), 0x80);
}

TEST(ProcCanvas, OtherFormatsFillAndBlend)
{
    TFixture f(5, 5, lr32RGB);
    f.proc->Fill(TColor(0x00030201), 1.0);
    EXPECT_EQ(f.B().Pixels_ie32RGB(4, 4) & 0xFFFFFF, 0x010203u);
    TFixture g(5, 5, lrRGB48);
    g.proc->Fill(clWhite, 1.0);
    // Black at half opacity uses 128 of 255, which leaves 65535 * 127 / 255 = 0x7F7F. The
    // tolerance allows for a slightly different rounding.
    g.proc->Fill(0, 0.5);
    const TRGB48 p = g.B().Pixels_ieRGB48(2, 2);
    EXPECT_NEAR(p.r, 0x7F7F, 0x200);
    EXPECT_EQ(g.B().PixelFormat(), lrRGB48);
}

TEST(ProcCanvas, FillWithBackgroundColourValue)
{
    TFixture f(3, 3);
    f.view.background = 0x00112233;
    f.proc->Fill(TColor(-1), 1.0);
    EXPECT_EQ(f.B().Pixels_ie24RGB(1, 1), (TRGB{0x11, 0x22, 0x33}));
}

TEST(ProcCanvas, GrayAndPaletteFormatsGetTheColoursValueInTheirOwnRange)
{
    const TColor c = 0x00336699;   // red 0x99, green 0x66, blue 0x33
    // The weighted sum is (3213 + 7242 + 408) / 100 = 108. Sixteen-bit gray multiplies it by 257,
    // which maps 255 to 65535, so 27756 is expected there.
    const int gray = (0x99 * 21 + 0x66 * 71 + 0x33 * 8) / 100;
    TFixture g16(4, 3, lr16g);
    g16.proc->Fill(c, 1.0);
    EXPECT_EQ(g16.B().Pixels_ie16g(1, 1), gray * 257);
    TFixture f32(4, 3, lr32f);
    f32.proc->Fill(clWhite, 1.0);
    EXPECT_FLOAT_EQ(f32.B().Pixels_ie32f(1, 1), 1.0f);
    TFixture g8(4, 3, lr8g);
    g8.view.background = c;
    g8.proc->Clear();
    EXPECT_EQ(g8.B().Pixels_ie8(3, 2), gray);
    TFixture pal(4, 3, lr8p);
    pal.B().SetGrayRampPalette();
    // One ramp entry is replaced by exactly the fill colour. A gray entry cannot equal it, as its
    // three components differ, so index 77 is the only exact match.
    pal.B().SetPaletteEntry(77, TRGB{0x33, 0x66, 0x99});
    pal.proc->Fill(c, 1.0);
    EXPECT_EQ(pal.B().Pixels_ie8(2, 1), 77);
}
