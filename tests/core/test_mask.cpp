// The selection mask: pixels and box, polygon fills against an independent reference,
// moves, copies through the mask and the selection drawing.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/LRBitmap.h"
#include "core/LRDPointsList.h"
#include "core/LRMask.h"
#include "platform/LRPlatformCanvas.h"

using namespace lr;

namespace {

// Even-odd rule at the pixel's top-left sample point (x, y), with edges covering the rows
// min(y) <= y < max(y) and a crossing counted when the edge lies at or left of x.
bool ReferenceInside(const std::vector<TPoint>& poly, int x, int y)
{
    // Counts edges crossed on the way to (x, y) from the left. An odd count means inside, so a
    // doubly covered area, such as the middle of a self-intersecting star, can come out as a hole.
    int crossings = 0;
    for (size_t i = 0; i < poly.size(); ++i) {
        TPoint a = poly[i], b = poly[(i + 1) % poly.size()];
        // A horizontal edge covers no rows under the half-open rule. Skipping it also keeps dy
        // non-zero below.
        if (a.y == b.y) continue;
        // Ordering the ends by y makes dy positive, so multiplying the crossing test by dy does
        // not flip its comparison.
        if (a.y > b.y) std::swap(a, b);
        // The lower end is excluded so that a vertex shared by two stacked edges counts once.
        // Counting it twice would flip the parity for that row.
        if (y < a.y || y >= b.y) continue;
        // edge x at row y <= x  <=>  a.x * dy + (y - a.y) * dx <= x * dy
        int64_t dy = int64_t(b.y) - a.y, dx = int64_t(b.x) - a.x;
        // For the square 0..10, row 5: at x = 9 the left edge gives 0 <= 90 and counts, the right
        // gives 100 <= 90 and does not, so the pixel is inside. At x = 10 both count and it is
        // outside. 64-bit products are required: the huge triangle below reaches 2000000000 *
        // 4000000000 = 8e18, still under the int64_t limit of about 9.2e18.
        if (int64_t(a.x) * dy + (int64_t(y) - a.y) * dx <= int64_t(x) * dy) ++crossings;
    }
    return crossings & 1;
}

// The mask's box is inclusive on all four sides: a single pixel at (3, 2) gives {3, 2, 3, 2}, not
// a right edge of 4.
TRect Box(const TLRMask& m) { return TRect{m.X1(), m.Y1(), m.X2(), m.Y2()}; }

}  // namespace

TEST(Mask, PixelsAndBox)
{
    TLRMask m;
    m.Allocate(10, 10);
    // Ten one-bit pixels need 2 bytes, and the row is padded to 4. The 8-bit mask further down
    // pads 5 bytes to 8 in the same way.
    EXPECT_EQ(m.RowLen(), 4);
    EXPECT_TRUE(m.IsEmpty());
    EXPECT_FALSE(m.IsSelected(3, 2));  // no data yet
    m.SetPixel(3, 2, 1);
    EXPECT_EQ(Box(m), (TRect{3, 2, 3, 2}));
    EXPECT_TRUE(m.IsSelected(3, 2));
    EXPECT_FALSE(m.IsSelected(2, 2));
    // Columns -1 and 10 lie just outside a width of 10. Both writes must be ignored without
    // stretching the box.
    m.SetPixel(-1, 5, 1);
    m.SetPixel(10, 5, 1);
    EXPECT_EQ(Box(m), (TRect{3, 2, 3, 2}));
    EXPECT_EQ(m.GetPixel(-1, 5), 0);
    // The arguments are value, first column, last column and row. Columns -5..4 are clipped to
    // 0..4, hence 5 pixels, and the box becomes the union of the old pixel at (3, 2) and this span
    // on row 7.
    EXPECT_EQ(m.SetSpan(1, -5, 4, 7), 5);
    EXPECT_EQ(Box(m), (TRect{0, 2, 4, 7}));
    EXPECT_EQ(m.SetSpan(1, 12, 20, 7), 0);
    // Clear deselects the pixels but keeps the size and the pixel data, which separates it from
    // the state right after Allocate, where HasData is not yet expected.
    m.Clear();
    EXPECT_TRUE(m.IsEmpty());
    EXPECT_TRUE(m.HasData());
    EXPECT_EQ(m.Width(), 10);
    EXPECT_FALSE(m.IsSelected(3, 2));

    TLRMask g;
    g.Allocate(5, 3, true, 8);
    EXPECT_EQ(g.RowLen(), 8);
    g.SetPixel(4, 2, 77);
    EXPECT_EQ(g.GetPixel(4, 2), 77);
    g.Fill(255);
    EXPECT_TRUE(g.IsFull());
    // One pixel below the full value is enough to make an 8-bit mask not full, even though 3 still
    // counts as partly selected.
    g.SetPixel(0, 0, 3);
    EXPECT_FALSE(g.IsFull());
    TLRMask one;
    // Width 13 ends in the middle of a byte, so Fill may touch bits after column 12. IsFull and
    // RecomputeBounds have to disregard them.
    one.Allocate(13, 2);
    one.Fill(1);
    EXPECT_TRUE(one.IsFull());
    one.RecomputeBounds();
    EXPECT_EQ(Box(one), (TRect{0, 0, 12, 1}));  // no padding bit counts
}

// Spans are clipped to columns 0..width - 1 of their own row: nothing reaches the padding
// at the end of the row or the first pixel of the next one (rows without padding: 32
// one-bit pixels, 8 bytes).
TEST(Mask, SpansClipAtTheLastColumn)
{
    struct TCase { int bits, width; };
    // Widths 32 at one bit and 8 and 12 at eight bits fill their rows exactly, so an overrun would
    // land in the next row. The other widths leave padding, where an overrun would show up in the
    // padding check.
    const TCase masks[] = {{1, 32}, {1, 13}, {1, 8}, {8, 8}, {8, 5}, {8, 12}};
    for (const TCase& m : masks) {
        const int w = m.width;
        const int value = m.bits == 1 ? 1 : 173;
        const std::pair<int, int> spans[] = {{-3, w - 1}, {w - 1, w}, {2, w + 10}, {w - 1, w - 1}, {0, w},
                                             {w, w + 3}, {-5, -1}, {1, w - 2}};
        for (auto [x1, x2] : spans) {
            SCOPED_TRACE(testing::Message() << m.bits << "-bit width " << w << " span " << x1 << ".." << x2);
            TLRMask k;
            k.Allocate(w, 3, true, m.bits);
            // The expected clip. A span wholly outside leaves hi one or more below lo: for {w, w +
            // 3}, lo = w and hi = w - 1, so the count is 0. The max with 0 guards against a larger
            // gap.
            const int lo = std::max(x1, 0), hi = std::min(x2, w - 1);
            EXPECT_EQ(k.SetSpan(value, x1, x2, 1), std::max(0, hi - lo + 1));
            // The span goes into the middle of three rows, so a spill into either neighbour is
            // caught.
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < w; ++x)
                    ASSERT_EQ(k.GetPixel(x, y), y == 1 && x >= lo && x <= hi ? value : 0) << x << "," << y;
            // Bits and bytes past the width stay clear.
            for (int y = 0; y < 3; ++y) {
                const uint8_t* row = k.Scanline(y);
                // RowLen() * 8 / bits is the number of pixels the row's bytes could hold: 32 for
                // the 13-pixel one-bit mask, so columns 13..31 are checked.
                for (int x = w; x < k.RowLen() * 8 / m.bits; ++x) {
                    // One-bit pixels are stored most significant bit first: column 13 is in byte
                    // 1, shifted right by 7 - 5 = 2.
                    const int v = m.bits == 1 ? (row[x >> 3] >> (7 - (x & 7))) & 1 : row[x];
                    ASSERT_EQ(v, 0) << "padding " << x << " of row " << y;
                }
            }
            if (lo <= hi) {
                EXPECT_EQ(Box(k), (TRect{lo, 1, hi, 1}));
            } else {
                EXPECT_TRUE(k.IsEmpty());
            }
        }
    }
}

TEST(Mask, FillPolygonMatchesTheReferenceScan)
{
    const std::vector<std::vector<TPoint>> shapes = {
        {{0, 0}, {10, 0}, {10, 10}, {0, 10}},                               // the rectangle
        {{3, 1}, {27, 6}, {12, 29}},                                        // convex
        {{2, 2}, {28, 2}, {28, 28}, {15, 12}, {2, 28}},                     // concave
        {{15, 1}, {24, 28}, {1, 10}, {29, 10}, {6, 28}},                    // self-intersecting star
        {{-10, -5}, {20, 3}, {35, 40}, {5, 18}},                            // partly outside
        {{5, 5}, {25, 5}, {25, 25}, {5, 25}, {5, 15}, {20, 15}, {20, 10}, {5, 10}},  // touching edges
    };
    for (int bits : {1, 8}) {
        for (size_t k = 0; k < shapes.size(); ++k) {
            TLRMask m;
            m.Allocate(30, 30, true, bits);
            m.FillPolygon(bits == 1 ? 1 : 200, shapes[k].data(), int(shapes[k].size()));
            // Left and top start at kEmptyBox and right and bottom at -1, so the first inside
            // pixel sets all four through min and max. This relies on kEmptyBox being no smaller
            // than any column or row.
            TRect expect{TLRMask::kEmptyBox, TLRMask::kEmptyBox, -1, -1};
            for (int y = 0; y < 30; ++y)
                for (int x = 0; x < 30; ++x) {
                    bool in = ReferenceInside(shapes[k], x, y);
                    ASSERT_EQ(m.IsSelected(x, y), in) << "shape " << k << " at " << x << "," << y;
                    if (in) {
                        expect.left = std::min(expect.left, x); expect.top = std::min(expect.top, y);
                        expect.right = std::max(expect.right, x); expect.bottom = std::max(expect.bottom, y);
                    }
                }
            // The 8-bit fill has hard edges: a pixel either holds the given value or stays 0, with
            // no partial degrees along the outline.
            if (bits == 8) {
                for (int y = 0; y < 30; ++y)
                    for (int x = 0; x < 30; ++x) ASSERT_TRUE(m.GetPixel(x, y) == 0 || m.GetPixel(x, y) == 200);
            }
            EXPECT_EQ(Box(m), expect) << "shape " << k;  // the box stays inside the mask
        }
    }
    // The text's example: columns 0..9 of rows 0..9.
    TLRMask m;
    m.Allocate(20, 20);
    const TPoint sq[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    m.FillPolygon(1, sq, 4);
    EXPECT_EQ(Box(m), (TRect{0, 0, 9, 9}));
    // Nothing filled (a polygon beside the mask) leaves the box alone; clearing shrinks it.
    const TPoint away[] = {{100, 100}, {200, 100}, {150, 150}};
    m.FillPolygon(1, away, 3);
    EXPECT_EQ(Box(m), (TRect{0, 0, 9, 9}));
    const TPoint half[] = {{5, 0}, {10, 0}, {10, 10}, {5, 10}};
    // Filling with 0 deselects columns 5..9, so the right side of the box must come back from 9 to
    // 4. Merely uniting boxes would leave it too wide.
    m.FillPolygon(0, half, 4);
    EXPECT_EQ(Box(m), (TRect{0, 0, 4, 9}));
    // Huge coordinates neither overflow nor hang.
    const TPoint huge[] = {{-2000000000, -2000000000}, {2000000000, -1900000000}, {5, 2000000000}};
    TLRMask h;
    h.Allocate(50, 50);
    h.FillPolygon(1, huge, 3);
    std::vector<TPoint> hv(huge, huge + 3);
    // Sampling each 7th row and column gives 64 points, enough to compare the fill with the
    // reference across the mask.
    for (int y = 0; y < 50; y += 7)
        for (int x = 0; x < 50; x += 7) EXPECT_EQ(h.IsSelected(x, y), ReferenceInside(hv, x, y)) << x << "," << y;
}

TEST(Mask, RandomPolygonsMatchTheReferenceScan)
{
    // A fixed seed makes each run draw the same polygons, so a reported round number can be
    // reproduced.
    uint32_t seed = 12345;
    auto next = [&](int lo, int hi) {
        seed = seed * 1664525u + 1013904223u;
        // The low 8 bits are dropped because they repeat with short periods in this kind of
        // generator. Both ends of the range are possible: next(3, 12) yields 3 + 0..9.
        return lo + int((seed >> 8) % uint32_t(hi - lo + 1));
    };
    for (int round = 0; round < 300; ++round) {
        std::vector<TPoint> poly(static_cast<size_t>(next(3, 12)));
        // Braces evaluate left to right, so x is drawn before y with any compiler. The range
        // -8..40 passes all four sides of the 33 x 31 mask.
        for (TPoint& p : poly) p = TPoint{next(-8, 40), next(-8, 40)};
        TLRMask m;
        m.Allocate(33, 31, true, round % 2 ? 8 : 1);
        m.FillPolygon(m.FullValue(), poly.data(), int(poly.size()));
        for (int y = 0; y < 31; ++y)
            for (int x = 0; x < 33; ++x)
                ASSERT_EQ(m.IsSelected(x, y), ReferenceInside(poly, x, y)) << "round " << round << " at " << x << "," << y;
        // A random polygon may cover no sample point at all. The box then holds its empty markers,
        // which the limits below do not apply to.
        if (!m.IsEmpty()) {
            EXPECT_GE(m.X1(), 0);
            EXPECT_LE(m.X2(), 32);
            EXPECT_LE(m.Y2(), 30);
        }
    }
}

TEST(Mask, AddPolygonsWithSeparatorsAndValues)
{
    TLRMask m;
    m.Allocate(40, 20, true, 8);
    // The point (1048558, 1048558) separates two polygons and is included in the count of 9: 4 + 1
    // + 4. Each polygon takes its own entry of values, which here wins over the 255 passed first.
    const TPoint pts[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {1048558, 1048558},
                          {20, 0}, {30, 0}, {30, 10}, {20, 10}};
    const int values[] = {100, 200};
    m.AddPolygons(255, values, 9, pts);
    EXPECT_EQ(m.GetPixel(5, 5), 100);
    EXPECT_EQ(m.GetPixel(25, 5), 200);
    EXPECT_EQ(m.GetPixel(15, 5), 0);
    EXPECT_EQ(Box(m), (TRect{0, 0, 29, 9}));
    EXPECT_FALSE(m.Full());
}

TEST(Mask, InvertTranslateResizeAndScale)
{
    TLRMask m;
    m.Allocate(2, 2);
    m.SetPixel(0, 0, 1);
    // Three of the four pixels are now selected and still touch every side, so the box covers the
    // whole mask.
    m.Invert(1);
    EXPECT_FALSE(m.IsSelected(0, 0));
    EXPECT_TRUE(m.IsSelected(1, 0) && m.IsSelected(0, 1) && m.IsSelected(1, 1));
    EXPECT_EQ(Box(m), (TRect{0, 0, 1, 1}));
    TLRMask empty;
    empty.Invert(1);  // nothing on an empty mask
    EXPECT_TRUE(empty.IsEmpty());

    for (int bits : {1, 8}) {
        TLRMask t;
        t.Allocate(20, 10, true, bits);
        for (int y = 2; y <= 4; ++y) t.SetSpan(bits == 1 ? 1 : 90, 3, 9, y);
        int dx = 100, dy = -1;
        // dx and dy are passed by reference and return the shift really made. The box ends at
        // column 9 of 20, so dx = 100 is reduced to 19 - 9 = 10, while dy = -1 fits and stays.
        t.Translate(dx, dy, false);  // reduced to keep the box inside
        EXPECT_EQ(dx, 10);
        EXPECT_EQ(dy, -1);
        EXPECT_EQ(Box(t), (TRect{13, 1, 19, 3}));
        EXPECT_TRUE(t.IsSelected(13, 1));
        EXPECT_TRUE(t.IsSelected(19, 3));
        EXPECT_FALSE(t.IsSelected(12, 1));
        EXPECT_FALSE(t.IsSelected(13, 4));
        dx = 4; dy = 0;
        t.Translate(dx, dy, true);  // cut: what leaves the mask is lost
        EXPECT_EQ(dx, 4);
        EXPECT_EQ(Box(t), (TRect{17, 1, 19, 3}));
        EXPECT_TRUE(t.IsSelected(19, 2));
        // Only columns 17..19 survived the cut, so moving back by 17 fills columns 0..2. Column 3
        // must stay clear: lost pixels do not return.
        dx = -17; dy = 0;
        t.Translate(dx, dy, true);
        EXPECT_TRUE(t.IsSelected(0, 1));
        EXPECT_TRUE(t.IsSelected(2, 3));
        EXPECT_FALSE(t.IsSelected(3, 3));
    }

    TLRMask r;
    r.Allocate(10, 10);
    r.SetPixel(1, 1, 1);
    r.SetPixel(8, 8, 1);
    // The box is clipped, not recomputed: pixel (8, 8) is gone, yet the box still reaches {4, 8}.
    // After a Resize it is a bound on the selection and may be wider than it.
    r.Resize(5, 12);  // keeps the top-left corner and the box with it
    EXPECT_TRUE(r.IsSelected(1, 1));
    EXPECT_FALSE(r.IsSelected(1, 11));
    EXPECT_EQ(Box(r), (TRect{1, 1, 4, 8}));

    TLRMask s;
    s.Allocate(10, 10);
    // Columns 5..9 of row 9 double to columns 10..19 of rows 18..19.
    s.SetSpan(1, 5, 9, 9);
    auto big = s.ScaledCopy(20, 20);
    EXPECT_EQ(big->Width(), 20);
    EXPECT_TRUE(big->IsSelected(10, 18) && big->IsSelected(19, 19));
    EXPECT_FALSE(big->IsSelected(9, 19));
    EXPECT_EQ(Box(*big), (TRect{10, 18, 19, 19}));
    auto none = s.ScaledCopy(0, 7);  // no division by zero: an empty mask
    EXPECT_EQ(none->Width(), 0);
    EXPECT_TRUE(none->IsEmpty());
    TLRMask copy(s);
    EXPECT_TRUE(copy.IsSelected(9, 9));
    EXPECT_EQ(Box(copy), Box(s));
}

TEST(Mask, CopyThroughMaskBlendsByDegreeAndStaysInside)
{
    TLRBitmap src(8, 8, lr24RGB), dst(8, 8, lr24RGB);
    src.Fill(RGBColor(200, 100, 0));
    dst.Fill(RGBColor(0, 0, 200));
    TLRMask m;
    m.Allocate(8, 8, true, 8);
    // The degree is applied in 256ths and TRGB lists blue, green, red. At 128 blue goes 200 ->
    // 100, green 0 -> 50, red 0 -> 100. At 255 red reaches 200 * 255 / 256 = 199, one short of the
    // source.
    m.SetPixel(1, 1, 128);
    m.SetPixel(2, 1, 255);
    EXPECT_TRUE(m.CopyThroughMask(dst, src));
    EXPECT_EQ(dst.Pixels(1, 1), (TRGB{100, 50, 100}));   // half of the difference
    EXPECT_EQ(dst.Pixels(2, 1).r, 199);                   // 255/256 of it
    EXPECT_EQ(dst.Pixels(3, 1), (TRGB{200, 0, 0}));

    TLRBitmap g1(4, 4, lr8g), g2(4, 4, lr8g);
    g1.Fill(0);
    g2.Fill(200);
    TLRMask one;
    one.Allocate(4, 4);
    // A one-bit mask has no degrees: the selected pixel takes the source's 200 exactly, unlike a
    // degree of 255 in the 8-bit mask.
    one.SetPixel(0, 0, 1);
    one.CopyThroughMask(g1, g2);
    EXPECT_EQ(g1.Pixels_ie8(0, 0), 200);
    EXPECT_EQ(g1.Pixels_ie8(1, 0), 0);
    TLRBitmap f(4, 4, lr16g);
    EXPECT_FALSE(one.CopyThroughMask(f, g2));  // formats that do not combine

    // A box larger than both bitmaps and a source crop placed inside the mask.
    TLRMask wide;
    wide.Allocate(50, 50);
    for (int y = 0; y < 50; ++y) wide.SetSpan(1, 0, 49, y);
    TLRBitmap small(3, 3, lr24RGB), target(6, 6, lr24RGB);
    small.Fill(clBlack);
    target.Fill(clWhite);
    // The 3 x 3 source placed at (2, 2) covers 2..4. Pixel (5, 5) is selected and inside the
    // target but has no source pixel, so it must keep its white.
    wide.CopyThroughMask(target, small, 2, 2);
    EXPECT_EQ(target.Pixels(2, 2), (TRGB{0, 0, 0}));
    EXPECT_EQ(target.Pixels(4, 4), (TRGB{0, 0, 0}));
    EXPECT_EQ(target.Pixels(5, 5), (TRGB{255, 255, 255}));
    EXPECT_EQ(target.Pixels(1, 1), (TRGB{255, 255, 255}));

    TLRBitmap d32(4, 4, lr32RGB);
    d32.Fill(clBlack);
    TLRBitmap s24(4, 4, lr24RGB);
    s24.Fill(clWhite);
    TLRMask half;
    half.Allocate(4, 4, true, 8);
    // White over black at 128 gives 255 * 128 / 256 = 127.5, truncated to 127. It also shows that
    // a 24-bit source combines with a 32-bit target.
    half.SetPixel(3, 3, 128);
    EXPECT_TRUE(half.CopyThroughMask(d32, s24));
    EXPECT_EQ(d32.Pixels(3, 3), (TRGB{127, 127, 127}));
}

TEST(Mask, IntersectWithGrayAndDrawShape)
{
    TLRMask m;
    m.Allocate(10, 10);
    for (int y = 0; y < 10; ++y) m.SetSpan(1, 0, 9, y);
    TLRBitmap g(4, 4, lr8g);
    g.Fill(0);
    g.SetPixels_ie8(1, 1, 9);
    // The bitmap covers mask columns and rows 2..5. Gray 0 deselects, and the 9 at bitmap (1, 1)
    // keeps mask pixel (3, 3).
    m.IntersectWithGray(g, 2, 2, true);
    EXPECT_FALSE(m.IsSelected(2, 2));
    EXPECT_TRUE(m.IsSelected(3, 3));
    EXPECT_TRUE(m.IsSelected(0, 0));   // outside the placed bitmap nothing changes
    EXPECT_FALSE(m.Full());

    for (bool aa : {false, true}) {
        TLRMask e;
        e.Allocate(40, 30, true, 8);
        // The rectangle's right and bottom are exclusive, so the ellipse may reach column 34 and
        // row 24. The checks below allow one pixel of slack on some sides, since smoothing may
        // affect the rim.
        e.DrawShape(TRect{5, 5, 35, 25}, lrmsEllipse, aa);
        EXPECT_GT(e.GetPixel(20, 15), 250);
        EXPECT_EQ(e.GetPixel(5, 5), 0);
        EXPECT_EQ(e.GetPixel(34, 24), 0);
        EXPECT_GE(e.X1(), 5);
        EXPECT_LE(e.X2(), 34);
        EXPECT_GE(e.Y1(), 5);
        EXPECT_LE(e.Y2(), 24);
        EXPECT_LE(e.X1(), 6);
        EXPECT_GE(e.Y2(), 23);
    }
}

namespace {
struct TScreen {
    int w, h;
    // stride must stay declared before rows: members are initialised in declaration order, and the
    // size of rows is computed from it. It rounds the row up to 4 bytes, e.g. width 5 gives 15 ->
    // 16.
    int64_t stride;
    std::vector<uint8_t> rows;
    TScreen(int w_, int h_) : w(w_), h(h_), stride((int64_t(w_) * 3 + 3) / 4 * 4), rows(size_t(stride * h_), 255) {}
    TRGB At(int x, int y) const { const uint8_t* p = rows.data() + y * stride + x * 3; return TRGB{p[0], p[1], p[2]}; }
};
}  // namespace

TEST(Mask, OutlineMarchingAnts)
{
    TLRMask m;
    m.Allocate(40, 40);
    for (int y = 10; y < 20; ++y) m.SetSpan(1, 10, 19, y);
    TScreen s(40, 40);
    TRect box;
    {
        TLRPlatformCanvas pc(s.rows.data(), s.w, s.h, s.stride, TLRImageLayout::BGR24);
        // The view lists the mask rectangle first and then the screen rectangle it maps to, each
        // as x, y, width, height. The returned box has exclusive right and bottom, hence 20 where
        // the mask's own box would say 19.
        box = m.DrawOutline(pc, clBlack, clRed, 0, TLRMaskView{0, 0, 40, 40, 0, 0, 40, 40});
    }
    EXPECT_EQ(box, (TRect{10, 10, 20, 20}));
    int ring = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            bool edge = x >= 10 && x <= 19 && y >= 10 && y <= 19 && (x == 10 || x == 19 || y == 10 || y == 19);
            TRGB p = s.At(x, y);
            bool drawn = !(p == TRGB{255, 255, 255});
            ASSERT_EQ(drawn, edge) << x << "," << y;
            if (edge) {
                ++ring;
                // The dash is 4 pixels of each colour along x + y: at (10, 10) the sum 20 has bit
                // 4 set and is black, at (10, 14) the sum 24 does not and is red.
                TRGB want = ((x + y) & 4) ? TRGB{0, 0, 0} : TRGB{0, 0, 255};
                EXPECT_EQ(p, want) << x << "," << y;
            }
        }
    // Four sides of 10 pixels share 4 corners: 40 - 4 = 36.
    EXPECT_EQ(ring, 36);

    // Zoomed 2x with the view cut through the selection: no outline along the cut.
    TScreen z(20, 20);
    {
        TLRPlatformCanvas pc(z.rows.data(), z.w, z.h, z.stride, TLRImageLayout::BGR24);
        // Mask columns 5..14 fill 20 screen pixels, so mask 10 lands at (10 - 5) * 2 = 10. With
        // black for both colours, the checks do not depend on where the dashes fall.
        m.DrawOutline(pc, clBlack, clBlack, 3, TLRMaskView{5, 5, 10, 10, 0, 0, 20, 20});
    }
    // Selection starts at mask 10 = screen 10 and continues past the right/bottom border.
    EXPECT_EQ(z.At(10, 15), (TRGB{0, 0, 0}));
    EXPECT_EQ(z.At(15, 10), (TRGB{0, 0, 0}));
    EXPECT_EQ(z.At(19, 15), (TRGB{255, 255, 255}));
    EXPECT_EQ(z.At(15, 19), (TRGB{255, 255, 255}));
    EXPECT_EQ(z.At(12, 12), (TRGB{255, 255, 255}));

    // A view far larger than the canvas only samples what the canvas shows.
    TLRMask big;
    big.Allocate(4000, 3000);
    for (int y = 0; y < 3000; ++y) big.SetSpan(1, 0, 3999, y);
    TScreen tiny(16, 16);
    {
        TLRPlatformCanvas pc(tiny.rows.data(), tiny.w, tiny.h, tiny.stride, TLRImageLayout::BGR24);
        // Each mask pixel is 16 screen pixels wide here, yet (9, 9), inside the first one, stays
        // white: the outline's thickness does not grow with the zoom. The returned box covers the
        // whole view, not just the canvas.
        TRect b = big.DrawOutline(pc, clBlack, clBlack, 0, TLRMaskView{0, 0, 4000, 3000, 2, 2, 64000, 48000});
        EXPECT_EQ(b, (TRect{2, 2, 64002, 48002}));
    }
    EXPECT_EQ(tiny.At(2, 9), (TRGB{0, 0, 0}));
    EXPECT_EQ(tiny.At(9, 2), (TRGB{0, 0, 0}));
    EXPECT_EQ(tiny.At(9, 9), (TRGB{255, 255, 255}));
    EXPECT_EQ(tiny.At(15, 15), (TRGB{255, 255, 255}));

    TLRMask none;
    none.Allocate(5, 5);
    TLRPlatformCanvas pc(z.rows.data(), z.w, z.h, z.stride, TLRImageLayout::BGR24);
    EXPECT_TRUE(none.DrawOutline(pc, clBlack, clBlack, 0, TLRMaskView{0, 0, 5, 5, 0, 0, 5, 5}).IsEmpty());
}

TEST(Mask, XorFillAndMarkOutside)
{
    TLRMask m;
    m.Allocate(8, 8);
    for (int y = 2; y < 4; ++y) m.SetSpan(1, 2, 5, y);
    TScreen s(16, 16);
    {
        TLRPlatformCanvas pc(s.rows.data(), s.w, s.h, s.stride, TLRImageLayout::BGR24);
        // Mask columns 2..5 and rows 2..3 double to screen columns 4..11 and rows 4..7. Inverting
        // the same area twice must restore it.
        m.DrawXor(pc, TLRMaskView{0, 0, 8, 8, 0, 0, 16, 16});
        m.DrawXor(pc, TLRMaskView{0, 0, 8, 8, 0, 0, 16, 16});
    }
    EXPECT_EQ(s.At(5, 5), (TRGB{255, 255, 255}));  // twice: back to the picture
    {
        TLRPlatformCanvas pc(s.rows.data(), s.w, s.h, s.stride, TLRImageLayout::BGR24);
        m.DrawXor(pc, TLRMaskView{0, 0, 8, 8, 0, 0, 16, 16});
    }
    EXPECT_EQ(s.At(4, 4), (TRGB{0, 0, 0}));
    EXPECT_EQ(s.At(11, 7), (TRGB{0, 0, 0}));
    EXPECT_EQ(s.At(12, 7), (TRGB{255, 255, 255}));
    EXPECT_EQ(s.At(4, 8), (TRGB{255, 255, 255}));

    TLRBitmap screen(8, 8, lr24RGB);
    screen.Fill(clWhite);
    // With -1 the marking is a pattern rather than an even blend: (0, 0) and (1, 1) darken while
    // (1, 0) between them keeps its white.
    m.MarkOutside(screen, TLRMaskView{0, 0, 8, 8, 0, 0, 8, 8}, clBlack, -1);
    EXPECT_EQ(screen.Pixels(0, 0), (TRGB{97, 97, 97}));
    EXPECT_EQ(screen.Pixels(1, 0), (TRGB{255, 255, 255}));
    EXPECT_EQ(screen.Pixels(1, 1), (TRGB{97, 97, 97}));
    EXPECT_EQ(screen.Pixels(2, 2), (TRGB{255, 255, 255}));  // selected: untouched
    // The picture is reset first, because MarkOutside changes the pixels in place and a second
    // call would blend onto the first result.
    screen.Fill(clWhite);
    // Blue at 128 over white leaves blue at 255 and takes green and red to 255 - 127.5, truncated
    // to 127.
    m.MarkOutside(screen, TLRMaskView{0, 0, 8, 8, 0, 0, 8, 8}, RGBColor(0, 0, 255), 128);
    EXPECT_EQ(screen.Pixels(0, 0), (TRGB{255, 127, 127}));
    EXPECT_EQ(screen.Pixels(3, 3), (TRGB{255, 255, 255}));
}
