/*
 * Checks how memo text is broken into lines and placed. LayoutMemo asks two callbacks for the
 * metrics and the alignment at a character index and returns cells, indexed like the text, and
 * lines that refer to ranges of cells. A fixed character size lets the layout tests work out
 * positions by hand. Further tests cover the list of shared character formats with its use counts,
 * and the layout and drawing of a memo object with real fonts.
 */
#include <gtest/gtest.h>

#include "core/LRBitmap.h"
#include "platform/LRPlatformCanvas.h"
#include "vector/LRMemoLayout.h"
#include "vector/LRVectDraw.h"

using namespace lr;

namespace {

// Every character 10 wide, 20 high, ascent 16.
TLRMemoLayout Lay(const QString& text, int width, uint8_t align = lrtaLeft, std::array<double, 4> margins = {})
{
    // The text area is inset by one pixel on each side, so a width of 100 leaves 98 for a line and
    // the first character sits at X 1.
    TLRMemoLayoutParams p;
    p.Width = width;
    p.Height = 200;
    p.Margins = margins;
    return LayoutMemo(text, [](int) { return TLRMemoCharMetric{10, 20, 16}; }, [&](int) { return align; }, p);
}

// Rows holding a pixel that is not white.
int PaintedBoxRows(const TLRBitmap& b)
{
    int n = 0;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x)
            if (!(b.Pixels_ie24RGB(x, y) == TRGB{255, 255, 255})) { ++n; break; }
    return n;
}

// Cell i belongs to character i of the text. Hidden cells, such as the space a line broke at, are
// left out.
QString LineText(const QString& text, const TLRMemoLayout& l, int line)
{
    QString s;
    const TLRMemoLine& ln = l.Lines[size_t(line)];
    for (int i = ln.First; i < ln.First + ln.Count; ++i)
        if (!l.Cells[size_t(i)].Hidden) s += text[i];
    return s;
}

TEST(MemoLayout, WordWrapBreaksAfterTheLastSpace)
{
    const QString t = QStringLiteral("aaaa bbbb cccc");
    const TLRMemoLayout l = Lay(t, 100);   // line width 98
    // Nine characters take 90 of the 98 pixels; the next word does not fit, so the line ends at
    // the space before it.
    ASSERT_EQ(l.Lines.size(), 2u);
    EXPECT_EQ(LineText(t, l, 0), QStringLiteral("aaaa bbbb"));
    EXPECT_EQ(LineText(t, l, 1), QStringLiteral("cccc"));
    EXPECT_TRUE(l.Cells[9].Hidden);          // the space the line broke at
    EXPECT_EQ(l.Cells[10].X, 1);             // next line starts at the origin
    EXPECT_EQ(l.Cells[10].Y, 21);
    EXPECT_EQ(l.Lines[1].Y, 20);
}

TEST(MemoLayout, LongWordBreaksAtTheOverflowingCharacter)
{
    const QString t = QStringLiteral("abcdefghijklmnop");
    const TLRMemoLayout l = Lay(t, 60);      // line width 58: 5 characters fit (40 + 10 + 2 < 58)
    ASSERT_GE(l.Lines.size(), 3u);
    EXPECT_EQ(LineText(t, l, 0), QStringLiteral("abcde"));
    EXPECT_EQ(LineText(t, l, 1), QStringLiteral("fghij"));
}

TEST(MemoLayout, LineFeedsEndLinesAndParagraphs)
{
    const QString t = QStringLiteral("ab\n\ncd");
    const TLRMemoLayout l = Lay(t, 200);
    ASSERT_EQ(l.Lines.size(), 3u);
    EXPECT_EQ(LineText(t, l, 0), QStringLiteral("ab"));
    EXPECT_EQ(LineText(t, l, 1), QString());
    EXPECT_EQ(LineText(t, l, 2), QStringLiteral("cd"));
    EXPECT_TRUE(l.Lines[0].ParagraphEnd);
    EXPECT_EQ(l.Lines[2].Y, 40);
}

TEST(MemoLayout, Alignments)
{
    const QString t = QStringLiteral("abcd");
    EXPECT_EQ(Lay(t, 100, lrtaLeft).Cells[0].X, 1);
    EXPECT_EQ(Lay(t, 100, lrtaRight).Cells[0].X, 1 + 98 - 40 - 1);
    EXPECT_EQ(Lay(t, 100, lrtaCenter).Cells[0].X, 1 + (98 - 40) / 2);
    // Justify stretches every line but the last of a paragraph.
    const QString j = QStringLiteral("aaaa bbb cccc");
    const TLRMemoLayout l = Lay(j, 100, lrtaJustify);
    ASSERT_EQ(l.Lines.size(), 2u);
    EXPECT_GT(l.Lines[0].Stretch, 1.0);
    EXPECT_EQ(l.Lines[1].Stretch, 1.0);
    // Unstretched, the eighth character would start at 1 + 7 * 10 = 71.
    EXPECT_GT(l.Cells[7].X, 1 + 70);
}

TEST(MemoLayout, MarginsAndSpacing)
{
    TLRMemoLayoutParams p;
    p.Width = 200;
    p.Height = 100;
    // Percentages in the order left, top, right, bottom: 10 % of the width 200 is 20, and 20 % of
    // the height 100 is 20; with the inset both edges lie at 21.
    p.Margins = {10, 20, 10, 0};
    p.LineSpacing = 5;
    const TLRMemoLayout l = LayoutMemo(QStringLiteral("a\nb"), [](int) { return TLRMemoCharMetric{10, 20, 16}; },
                                       [](int) { return uint8_t(0); }, p);
    EXPECT_EQ(l.TextArea.left, 21);
    EXPECT_EQ(l.TextArea.top, 21);
    EXPECT_EQ(l.TextArea.Width(), 200 - 20 - 20 - 2);
    // Cell 1 is the line feed, so cell 2 is the b, one line height and the spacing lower: 20 + 5.
    EXPECT_EQ(l.Cells[2].Y, 21 + 25);
}

TEST(MemoLayout, NarrowBoxesAndWideMarginsTerminate)
{
    const QString t = QStringLiteral("abc def");
    // A width of 3 leaves 1 pixel for a line, less than one character. Each line still takes at
    // least one, without which the layout would never advance.
    const TLRMemoLayout narrow = Lay(t, 3);
    EXPECT_EQ(narrow.Lines.size(), 6u);      // one character per line, the space dropped
    const TLRMemoLayout squeezed = Lay(t, 100, lrtaLeft, {60, 0, 60, 0});
    EXPECT_GE(squeezed.Lines.size(), 6u);
    for (const TLRMemoLine& ln : squeezed.Lines) EXPECT_GE(ln.Count, 1);
}

TEST(MemoFormats, SharedByContentNotByUseCount)
{
    TLRMemoCharFormat a = MakeMemoFormat(MakeLogFont(u"DejaVu Sans", 12), clRed, clWhite, 0, 0);
    TLRMemoCharFormat b = a;
    b.UseCount = 7;
    EXPECT_TRUE(SameMemoFormat(a, b));
    std::vector<TLRMemoCharFormat> list;
    EXPECT_EQ(ShareMemoFormat(list, a), 0);
    // Each call adds one use, whatever count the passed record carries; the 7 is not taken over.
    EXPECT_EQ(ShareMemoFormat(list, b), 0);
    b.Style = 1;
    EXPECT_FALSE(SameMemoFormat(a, b));
    EXPECT_EQ(ShareMemoFormat(list, b), 1);
    EXPECT_EQ(list[0].UseCount, 2);
    // Record 0 goes once both uses are released, and old record 1 moves to 0. The entries 1 become
    // 0; the entry for the removed record and the 5, which names no record, are reset to 0 as
    // well.
    std::vector<int32_t> idx{1, 1, 0, 5};
    ReleaseMemoFormat(list, 0);
    ReleaseMemoFormat(list, 0);
    RemoveUnusedMemoFormats(list, idx);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(idx, (std::vector<int32_t>{0, 0, 0, 0}));
    EXPECT_EQ(MemoFormatFace(list[0]), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(MemoFormatFont(list[0]).Weight, fwBold);
}

TEST(MemoLayout, ObjectLayoutUsesItsFormats)
{
    TLRVObject o;
    o.Kind = lrokMemo;
    o.Text = QStringLiteral("ab");
    o.MemoSingleFont = false;
    o.MemoCharFormats.push_back(MakeMemoFormat(MakeLogFont(u"DejaVu Sans", 10), clBlack, clWhite, 1, 0));
    o.MemoCharFormats.push_back(MakeMemoFormat(MakeLogFont(u"DejaVu Sans", 40), clBlack, clWhite, 1, 0));
    o.MemoCharFormatIndex = {0, 1};
    const TLRMemoLayout l = LayoutMemoObject(o, 300, 100);
    EXPECT_GT(l.Cells[1].Height, l.Cells[0].Height * 2);
    EXPECT_GT(l.Cells[0].Y, l.Cells[1].Y);   // baselines aligned
    // An index naming no record (the format count, far beyond, below -1) takes the
    // object's font, as -1 does.
    o.MemoCharFormatIndex = {0, -1};
    const int own = LayoutMemoObject(o, 300, 100).Cells[1].Height;
    for (int32_t bad : {2, 99, -2}) {
        o.MemoCharFormatIndex = {0, bad};
        EXPECT_EQ(LayoutMemoObject(o, 300, 100).Cells[1].Height, own) << bad;
    }
}

}  // namespace

TEST(MemoLayout, AutoSizeReportsTheHeightThatHoldsTheText)
{
    TLRBitmap pic(120, 200, clWhite, 255);
    pic.RemoveAlphaChannel();
    auto plat = WrapBitmapCanvas(pic);
    ASSERT_TRUE(plat);
    TLRVObject o;
    o.Kind = lrokMemo;
    o.Font = MakeLogFont(u"DejaVu Sans", 12);
    o.Text = QStringLiteral("one two three four five six seven eight nine ten");
    o.TextAutoSize = true;
    o.BrushStyle = bsClear;
    o.MemoBorderStyle = psClear;
    TRect painted{};
    int grown = 0;
    const TLRMemoLayout l = DrawMemo(*plat, TRect{0, 0, 100, 20}, o, TLRMemoDrawParams{}, painted, &grown);
    EXPECT_GT(l.Lines.size(), 2u);
    EXPECT_EQ(grown, l.Bottom);
    EXPECT_GT(painted.bottom, 20);   // drawn into the grown box
    // The canvas is released first, so that drawing on the wrapped bitmap is over before its
    // pixels are read.
    plat.reset();
    // More than 24 inked rows cannot fit in the 20 rows of the original box, so the text was not
    // cut to it.
    EXPECT_GT(PaintedBoxRows(pic), 2 * 12);
}
