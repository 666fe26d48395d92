// Pixel conventions of the platform canvas: what rectangles, ellipses, lines and raster
// modes cover, on surfaces that wrap outside rows.
#include <gtest/gtest.h>

#include <QImage>

#include <vector>

#include "platform/LRGraphics.h"
#include "platform/LRPlatformCanvas.h"

using namespace lr;

namespace {

// A 24-bit surface of w x h pixels, white.
struct TSurface {
    int w, h;
    // Bytes per row, rounded up to a multiple of four: 50 pixels take 150 bytes and get a stride
    // of 152. It is declared before the rows because their size is computed from it, and members
    // are initialised in order of declaration.
    int64_t stride;
    std::vector<uint8_t> rows;
    TSurface(int w_, int h_) : w(w_), h(h_), stride((int64_t(w_) * 3 + 3) / 4 * 4), rows(size_t(stride * h_), 255) {}
    TColor At(int x, int y) const
    {
        // Row 0 comes first in memory and each pixel is stored blue, green, red, hence the
        // reversed indices.
        const uint8_t* p = rows.data() + y * stride + x * 3;
        return RGBColor(p[2], p[1], p[0]);
    }
    // Bounding box (pixels left..right-1) of the pixels that are not white.
    TRect Inked() const
    {
        // Starts inside out, so that the first inked pixel sets all four edges. A surface that
        // stayed white returns {w, h, 0, 0}, which equals none of the expected boxes.
        TRect r{w, h, 0, 0};
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (At(x, y) != clWhite) {
                    r.left = std::min(r.left, x); r.top = std::min(r.top, y);
                    r.right = std::max(r.right, x + 1); r.bottom = std::max(r.bottom, y + 1);
                }
        return r;
    }
    int Count(TColor c) const
    {
        int n = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) n += At(x, y) == c;
        return n;
    }
};

// All three channels are equal, so the value reads the same in either channel order.
constexpr TColor kGray = 0x808080;

}  // namespace

TEST(PlatformCanvas, RectangleCoversLeftTopToRightBottomExcluded)
{
    struct TCase { TLRPenStyle pen; TLRBrushStyle brush; TRect inked; int black; int gray; };
    // Rectangle(2, 3, 8, 9): a one-pixel frame on 2..7 x 3..8 around a 4 x 4 inside; without
    // a pen the platform fills one pixel less (2..6 x 3..7).
    const TCase cases[] = {
        {psSolid, bsSolid, {2, 3, 8, 9}, 20, 16},
        {psSolid, bsClear, {2, 3, 8, 9}, 20, 0},
        {psClear, bsSolid, {2, 3, 7, 8}, 0, 25},
    };
    for (const TCase& c : cases) {
        TSurface s(16, 16);
        {
            // The canvas draws into the rows of the surface, and its block ends before the pixels
            // are checked. The other tests use the same pattern.
            TLRPlatformCanvas pc(s.rows.data(), s.w, s.h, s.stride, TLRImageLayout::BGR24);
            pc.SetPenColor(clBlack);
            pc.SetPenStyle(c.pen);
            pc.SetBrushColor(kGray);
            pc.SetBrushStyle(c.brush);
            pc.Rectangle(2, 3, 8, 9);
        }
        EXPECT_EQ(s.Inked(), c.inked) << int(c.pen) << "/" << int(c.brush);
        // With a pen the box is 6 x 6 = 36 pixels, of which the 4 x 4 inside leaves 20 for the
        // frame. Without one, 5 x 5 = 25 pixels are filled.
        EXPECT_EQ(s.Count(clBlack), c.black);
        EXPECT_EQ(s.Count(kGray), c.gray);
    }
}

TEST(PlatformCanvas, FillRectAndReversedCorners)
{
    TSurface s(16, 16);
    {
        TLRPlatformCanvas pc(s.rows.data(), s.w, s.h, s.stride, TLRImageLayout::BGR24);
        pc.SetBrushColor(kGray);
        pc.FillRect(TRect{8, 9, 2, 3});  // corners in any order
    }
    EXPECT_EQ(s.Inked(), (TRect{2, 3, 8, 9}));
    // 6 x 6 pixels: FillRect covers its rectangle up to the excluded right and bottom edges and
    // does not lose the extra row and column that Rectangle loses without a pen.
    EXPECT_EQ(s.Count(kGray), 36);
}

TEST(PlatformCanvas, EllipseStaysInsideItsBox)
{
    for (bool pen : {true, false}) {
        TSurface s(24, 24);
        {
            TLRPlatformCanvas pc(s.rows.data(), s.w, s.h, s.stride, TLRImageLayout::BGR24);
            pc.SetPenColor(clBlack);
            pc.SetPenStyle(pen ? psSolid : psClear);
            pc.SetBrushColor(kGray);
            // The brush style is not set here, so the gray centre also depends on the default
            // style being solid.
            pc.Ellipse(3, 4, 20, 15);
        }
        // As with Rectangle, drawing without a pen ends one pixel earlier on the right and at the
        // bottom.
        TRect want = pen ? TRect{3, 4, 20, 15} : TRect{3, 4, 19, 14};
        EXPECT_EQ(s.Inked(), want) << pen;
        // Corners of the box stay empty, the centre is filled.
        EXPECT_EQ(s.At(3, 4), clWhite);
        // This is the exact middle of columns 3..19 and rows 4..14.
        EXPECT_EQ(s.At(11, 9), kGray);
    }
}

TEST(PlatformCanvas, LineLeavesOutItsLastPixel)
{
    TSurface s(16, 16);
    {
        TLRPlatformCanvas pc(s.rows.data(), s.w, s.h, s.stride, TLRImageLayout::BGR24);
        pc.SetPenColor(clBlack);
        pc.MoveTo(1, 1);
        pc.LineTo(6, 1);
        // The pen position moves to the end point although that pixel is not drawn. The next
        // LineTo starts there and paints it, so joined lines have no hole and no pixel drawn
        // twice.
        EXPECT_EQ(pc.PenPos(), (TPoint{6, 1}));
        pc.LineTo(6, 7);
        TPoint pts[3] = {{10, 2}, {14, 2}, {14, 6}};
        pc.Polyline(pts, 3);
    }
    for (int x = 1; x <= 5; ++x) EXPECT_EQ(s.At(x, 1), clBlack) << x;
    EXPECT_EQ(s.At(6, 1), clBlack);   // drawn as the first pixel of the second line
    EXPECT_EQ(s.At(6, 6), clBlack);
    EXPECT_EQ(s.At(6, 7), clWhite);   // last pixel of the second line
    EXPECT_EQ(s.At(14, 5), clBlack);
    EXPECT_EQ(s.At(14, 6), clWhite);  // last pixel of the polyline
    EXPECT_EQ(s.At(14, 2), clBlack);  // the joint is drawn
}

TEST(PlatformCanvas, XorTwiceRestoresAndNotInverts)
{
    TSurface s(32, 32);
    // An uneven background makes a wrongly restored byte show. The factor 37 is odd, so the bytes
    // run through all 256 values before they repeat.
    for (size_t i = 0; i < s.rows.size(); ++i) s.rows[i] = uint8_t(i * 37 + 11);
    const std::vector<uint8_t> before = s.rows;
    {
        TLRPlatformCanvas pc(s.rows.data(), s.w, s.h, s.stride, TLRImageLayout::BGR24);
        pc.SetPenMode(pmXor);
        // XOR with white flips all 24 bits of a pixel, and a second flip brings them back. The
        // shapes may overlap, as long as both passes touch the same pixels equally often.
        pc.SetPenColor(0x00FFFFFF);
        pc.SetBrushStyle(bsClear);
        auto band = [&] {
            pc.Rectangle(3, 3, 20, 25);
            pc.Ellipse(5, 6, 30, 28);
            pc.MoveTo(0, 31);
            pc.LineTo(31, 0);
        };
        band();
        // Without this check a band that drew nothing would pass the comparison at the end. The
        // rows are read while the canvas is still alive, so the drawing must already have reached
        // them.
        EXPECT_NE(s.rows, before);
        band();
    }
    EXPECT_EQ(s.rows, before);

    TSurface n(8, 8);
    {
        TLRPlatformCanvas pc(n.rows.data(), n.w, n.h, n.stride, TLRImageLayout::BGR24);
        // The pen mode governs fills as well as lines: FillRect below inverts instead of painting
        // red.
        pc.SetPenMode(pmNot);
        pc.SetBrushColor(clRed);
        pc.FillRect(TRect{0, 0, 4, 8});
    }
    EXPECT_EQ(n.At(0, 0), clBlack);   // white inverted, whatever the brush colour
    EXPECT_EQ(n.At(4, 0), clWhite);
}

TEST(PlatformCanvas, PolygonFillsAlternate)
{
    TSurface s(40, 40);
    {
        TLRPlatformCanvas pc(s.rows.data(), s.w, s.h, s.stride, TLRImageLayout::BGR24);
        pc.SetPenStyle(psClear);
        pc.SetBrushColor(clBlack);
        // Two overlapping squares drawn as one figure: the overlap is outside.
        TPoint pts[] = {{0, 0}, {20, 0}, {20, 20}, {0, 20}, {0, 0}, {10, 10}, {30, 10}, {30, 30}, {10, 30}, {10, 10}};
        // The path returns to (0,0) before it goes on to (10,10), and closing it runs the same
        // connecting edge back, so the two cancel out. A point such as (15,15) lies in both
        // squares, is counted twice and is therefore outside.
        pc.Polygon(pts, 10);
    }
    EXPECT_EQ(s.At(5, 5), clBlack);
    EXPECT_EQ(s.At(15, 15), clWhite);
    EXPECT_EQ(s.At(25, 25), clBlack);
}

TEST(PlatformCanvas, ViewportOriginAndClip)
{
    TSurface s(16, 16);
    {
        TLRPlatformCanvas pc(s.rows.data(), s.w, s.h, s.stride, TLRImageLayout::BGR24);
        pc.SetBrushColor(clBlack);
        pc.SetViewportOrigin(5, 6);
        pc.FillRect(TRect{0, 0, 2, 2});
        // Reading a pixel uses the moved origin too: (0,0) here is (5,6) on the surface.
        EXPECT_EQ(pc.Pixel(0, 0), clBlack);
        // The clip rectangle is also relative to the origin. It leaves columns 8..9 and rows 9..10
        // of the surface open, so only 2 x 2 pixels of the large fill below arrive.
        pc.SetClipRect(TRect{3, 3, 5, 5});
        pc.FillRect(TRect{0, 0, 10, 10});
    }
    // The box runs from the first square's corner (5,6) to the end of the clip at (5 + 5, 6 + 5).
    EXPECT_EQ(s.Inked(), (TRect{5, 6, 10, 11}));
    EXPECT_EQ(s.Count(clBlack), 4 + 4);
}

TEST(PlatformCanvas, MonoAndIndexedSurfacesAreWrittenBack)
{
    // One-bit rows (1 = white): a black bar is drawn on a copy and written back.
    std::vector<uint8_t> mono(4 * 8, 0xFF);
    {
        // 16 pixels use two bytes of each four-byte row; the other two are padding.
        TLRPlatformCanvas pc(mono.data(), 16, 8, 4, TLRImageLayout::Mono);
        pc.SetBrushColor(clBlack);
        pc.FillRect(TRect{0, 2, 12, 3});
        pc.SetPenMode(pmXor);
        pc.SetBrushColor(clWhite);
        pc.FillRect(TRect{0, 5, 8, 6});  // XOR works on the copy too
    }
    EXPECT_EQ(mono[2 * 4 + 0], 0x00);
    // The leftmost pixel is the highest bit. The bar covers pixels 0..11, which clears all of byte
    // 0 and the upper four bits of byte 1.
    EXPECT_EQ(mono[2 * 4 + 1], 0x0F);
    // White XOR white is black, so the eight set bits become zero.
    EXPECT_EQ(mono[5 * 4 + 0], 0x00);
    EXPECT_EQ(mono[0], 0xFF);

    const TRGB palette[3] = {{0, 0, 0}, {255, 255, 255}, {0, 0, 255}};  // black, white, red
    std::vector<uint8_t> idx(8 * 4, 1);
    {
        TLRPlatformCanvas pc(idx.data(), 8, 4, 8, TLRImageLayout::Indexed8, palette, 3);
        // Red 240 is not in the palette, so writing back has to pick the closest entry: index 2,
        // whose red is 255. Palette entries list blue first.
        pc.SetBrushColor(0x0000F0);  // nearly red
        pc.FillRect(TRect{0, 0, 3, 1});
    }
    EXPECT_EQ(idx[0], 2);
    EXPECT_EQ(idx[3], 1);
}

TEST(PlatformCanvas, TextIsPlacedByAlignmentAndEscapement)
{
    TSurface s(200, 200);
    TSize ext;
    {
        TLRPlatformCanvas pc(s.rows.data(), s.w, s.h, s.stride, TLRImageLayout::BGR24);
        pc.SetFont(MakeLogFont(u"", 20));
        // With a clear brush only the glyphs leave ink. A solid one would fill the text cell, and
        // the box measured below would be that of the cell.
        pc.SetBrushStyle(bsClear);
        ext = pc.TextExtent("Hello");
        EXPECT_GT(ext.cx, 20);
        EXPECT_GE(ext.cy, 20);
        TLRTextMetrics m = pc.TextMetrics();
        EXPECT_EQ(m.Height, m.Ascent + m.Descent);
        pc.TextOut(10, 10, "Hello");
    }
    TRect ink = s.Inked();
    EXPECT_GE(ink.left, 10);
    EXPECT_GE(ink.top, 10);
    // One pixel of tolerance for a glyph edge that reaches past the measured width.
    EXPECT_LE(ink.right, 10 + ext.cx + 1);
    EXPECT_LE(ink.bottom, 10 + ext.cy);

    TSurface r(200, 200);
    {
        TLRPlatformCanvas pc(r.rows.data(), r.w, r.h, r.stride, TLRImageLayout::BGR24);
        TLRLogFont lf = MakeLogFont(u"", 20);
        // Tenths of a degree, counted anticlockwise: 900 is a quarter turn.
        lf.Escapement = 900;  // reads upwards from the reference point
        pc.SetFont(lf);
        pc.SetBrushStyle(bsClear);
        pc.TextOut(100, 150, "Hello");
    }
    TRect up = r.Inked();
    EXPECT_GT(up.Height(), up.Width());
    // The turned text starts at (100,150), rises from there and extends to the right, so the ink
    // may pass the point by no more than a pixel below or to the left.
    EXPECT_LE(up.bottom, 151);
    EXPECT_GE(up.left, 99);
}

TEST(PlatformCanvas, OpaqueTextFillsItsCellWithTheBrush)
{
    TSurface s(100, 40);
    TSize ext;
    {
        TLRPlatformCanvas pc(s.rows.data(), s.w, s.h, s.stride, TLRImageLayout::BGR24);
        pc.SetFont(MakeLogFont(u"", 16));
        pc.SetBrushColor(kGray);
        ext = pc.TextExtent("ab");
        pc.TextOut(5, 5, "ab");
    }
    // The filled cell has to match TextExtent exactly, since callers that measure text first rely
    // on the same size.
    EXPECT_EQ(s.Inked(), (TRect{5, 5, 5 + ext.cx, 5 + ext.cy}));
}

TEST(PlatformCanvas, StretchMonoXorInvertsSetBits)
{
    TSurface s(8, 8);
    uint8_t bits[4 * 2] = {0xC0, 0, 0, 0, 0x40, 0, 0, 0};  // 2 x 2 pattern: (0,0) (1,0) (1,1)
    {
        TLRPlatformCanvas pc(s.rows.data(), s.w, s.h, s.stride, TLRImageLayout::BGR24);
        // Each source pixel becomes a 2 x 2 block, so the three set bits flip 3 x 4 = 12 white
        // pixels to black. The clear bit at (0,1) covers columns 0..1 and rows 2..3, which stay
        // white.
        pc.StretchMono(bits, 2, 2, 4, TRect{0, 0, 2, 2}, TRect{0, 0, 4, 4}, pmXor);
    }
    EXPECT_EQ(s.Count(clBlack), 12);
    EXPECT_EQ(s.At(0, 3), clWhite);
    EXPECT_EQ(s.At(3, 3), clBlack);
}

TEST(PlatformGraphics, AntialiasedDrawingWithTransparency)
{
    TSurface s(40, 40);
    {
        TLRPlatformCanvas pc(s.rows.data(), s.w, s.h, s.stride, TLRImageLayout::BGR24);
        TLRGraphics g(pc, true, true);
        TLRGraphicsPen pen;
        pen.Color = 0xFF000000u;
        pen.Width = 1.5;
        ASSERT_TRUE(g.SetPen(pen));
        g.DrawLine(2.3, 5.2, 37.6, 30.9);
        TLRGraphicsBrush none;
        // The engine's colours carry alpha in the top byte and blue in the lowest, unlike the
        // canvas colours, where red is lowest.
        none.Color = 0x00FF0000u;  // alpha 0: nothing
        g.SetBrush(none);
        g.DrawRect(0, 0, 40, 40, true, false);
        // A width that is not a number has to be refused through the return value.
        pen.Width = std::numeric_limits<double>::quiet_NaN();
        EXPECT_FALSE(g.SetPen(pen));
    }
    // Partial coverage along the line, untouched corners.
    int partial = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            TColor c = s.At(x, y);
            // Only blended edge pixels are neither white nor black; a line drawn without
            // antialiasing would leave none.
            partial += c != clWhite && c != clBlack;
        }
    EXPECT_GT(partial, 20);
    EXPECT_EQ(s.At(39, 0), clWhite);
    EXPECT_EQ(s.At(0, 39), clWhite);
}

TEST(PlatformGraphics, PlainCanvasStateSurvivesTheEngine)
{
    TSurface s(20, 20);
    {
        TLRPlatformCanvas pc(s.rows.data(), s.w, s.h, s.stride, TLRImageLayout::BGR24);
        pc.SetBrushColor(kGray);
        {
            TLRGraphics g(pc, true, true);
            TLRGraphicsBrush b;
            b.Color = 0xFF0000FFu;
            g.SetBrush(b);
            g.DrawRect(0, 0, 5, 5, true, false);
            // The engine object is still alive here. The fill has to use the canvas's own gray
            // brush, and the next DrawRect has to find the engine's blue brush unchanged.
            pc.FillRect(TRect{10, 10, 12, 12});  // plain drawing in between
            g.DrawRect(5, 0, 5, 5, true, false);
        }
        pc.FillRect(TRect{12, 12, 14, 14});
    }
    EXPECT_EQ(s.At(1, 1), RGBColor(0, 0, 255));
    // DrawRect takes a position and a size: (5, 0, 5, 5) covers columns 5..9, which includes this
    // pixel.
    EXPECT_EQ(s.At(6, 1), RGBColor(0, 0, 255));
    EXPECT_EQ(s.At(10, 10), kGray);
    EXPECT_EQ(s.At(13, 13), kGray);
    // Two plain squares of 2 x 2 pixels, one drawn during the engine's life and one after it.
    EXPECT_EQ(s.Count(kGray), 8);
}

TEST(PlatformCanvas, EllipsesOfEverySizeTouchTheirBoxOnly)
{
    for (int w = 1; w <= 21; ++w)
        for (int h = 1; h <= 21; h += 4)
            for (int pw : {1, 3}) {
                TSurface s(40, 40);
                {
                    TLRPlatformCanvas pc(s.rows.data(), s.w, s.h, s.stride, TLRImageLayout::BGR24);
                    pc.SetPenColor(clBlack);
                    pc.SetPenWidth(pw);
                    // This style keeps a wide pen within the box. Even a three-pixel pen on a box
                    // one pixel wide must not spill over.
                    pc.SetPenStyle(psInsideFrame);
                    pc.SetBrushColor(kGray);
                    pc.Ellipse(5, 6, 5 + w, 6 + h);
                }
                EXPECT_EQ(s.Inked(), (TRect{5, 6, 5 + w, 6 + h})) << w << "x" << h << " pen " << pw;
                // Left-right and top-bottom symmetric.
                for (int y = 6; y < 6 + h; ++y)
                    for (int x = 5; x < 5 + w; ++x) {
                        // Mirrors the column within the box: with w = 4, column 5 is compared with
                        // 8 and column 6 with 7.
                        ASSERT_EQ(s.At(x, y), s.At(5 + w - 1 - (x - 5), y)) << w << "x" << h;
                        ASSERT_EQ(s.At(x, y), s.At(x, 6 + h - 1 - (y - 6))) << w << "x" << h;
                    }
            }
}

TEST(PlatformCanvas, RoundRectStaysInItsBox)
{
    // Corner 0 gives square corners, while 40 is larger than any box here (at most 28 x 30) and
    // has to be limited to it.
    for (int w = 4; w <= 30; w += 3)
        for (int corner : {0, 4, 10, 40}) {
            TSurface s(50, 50);
            {
                TLRPlatformCanvas pc(s.rows.data(), s.w, s.h, s.stride, TLRImageLayout::BGR24);
                pc.SetPenColor(clBlack);
                pc.SetBrushColor(kGray);
                pc.RoundRect(5, 6, 5 + w, 6 + w + 2, corner, corner);
            }
            EXPECT_EQ(s.Inked(), (TRect{5, 6, 5 + w, 6 + w + 2})) << w << " corner " << corner;
        }
}

TEST(PlatformCanvas, DottedXorRubberBandLeavesItsGaps)
{
    TSurface s(40, 8);
    {
        TLRPlatformCanvas pc(s.rows.data(), s.w, s.h, s.stride, TLRImageLayout::BGR24);
        pc.SetPenMode(pmXor);
        pc.SetPenColor(clWhite);
        pc.SetPenStyle(psDot);
        pc.SetBrushStyle(bsClear);
        pc.MoveTo(0, 3);
        pc.LineTo(40, 3);
    }
    EXPECT_EQ(s.At(0, 3), clBlack);   // dots: 3 on, 3 off
    EXPECT_EQ(s.At(2, 3), clBlack);
    EXPECT_EQ(s.At(3, 3), clWhite);
    EXPECT_EQ(s.At(6, 3), clBlack);
    // The dots repeat every six pixels. Columns 0..35 hold six dots of three, and columns 36..38
    // one more: 18 + 3 = 21. Column 39 falls in a gap and column 40 is the excluded end point.
    EXPECT_EQ(s.Count(clBlack), 21);
}
