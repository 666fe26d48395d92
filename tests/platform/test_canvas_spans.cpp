// Solid shapes and wide pens on 32-bit surfaces are written as spans straight into the rows,
// and wide antialiased polylines are filled by area coverage: they must give the painter's
// pixels (shapes exactly, strokes up to the painter's own approximations), the same pixels
// however the drawing is clipped, and leave what they do not handle to the painter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "platform/LRCoverageRaster.h"
#include "platform/LRGraphics.h"
#include "platform/LRPlatformCanvas.h"

using namespace lr;

namespace {

// A surface of any wrapped layout over a colour gradient (mid-tones everywhere, so a pixel
// written with a wrong value or not written at all shows).
struct TSurface {
    int w, h, bpp;
    int64_t stride;
    TLRImageLayout layout;
    std::vector<uint8_t> rows;
    TSurface(int w_, int h_, TLRImageLayout l)
        : w(w_), h(h_), bpp(l == TLRImageLayout::BGR24 ? 3 : 4), stride((int64_t(w_) * bpp + 3) / 4 * 4), layout(l),
          rows(size_t(stride * h_))
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t* p = rows.data() + y * stride + x * bpp;
                p[0] = uint8_t(40 + x * 3 % 170);
                p[1] = uint8_t(60 + y * 5 % 150);
                p[2] = uint8_t(90 + (x + y) % 120);
                if (bpp == 4) p[3] = 255;
            }
    }
    TColor At(int x, int y) const
    {
        const uint8_t* p = rows.data() + y * stride + x * bpp;
        return RGBColor(p[2], p[1], p[0]);
    }
    void Draw(const std::function<void(TLRPlatformCanvas&)>& paint)
    {
        TLRPlatformCanvas pc(rows.data(), w, h, stride, layout);
        paint(pc);
    }
};

int Differences(const TSurface& a, const TSurface& b)
{
    int n = 0;
    for (int y = 0; y < a.h; ++y)
        for (int x = 0; x < a.w; ++x) n += a.At(x, y) != b.At(x, y);
    return n;
}

// Rectangles with one-pixel and no pens, fills, ellipses and rounded rectangles of many
// sizes and pens, some cut by the clip and the surface's edges.
constexpr TRect kShapeClip{-1, 4, 93, 71};

void Shapes(TLRPlatformCanvas& pc, TLRPenMode mode, TRect clip = kShapeClip)
{
    pc.SetPenMode(mode);
    pc.SetViewportOrigin(3, -2);
    pc.SetClipRect(clip);
    int k = 0;
    for (int y = -6; y < 76; y += 13)
        for (int x = -8; x < 98; x += 17, ++k) {
            const int w = 4 + k % 9, h = 3 + k * 7 % 11;
            pc.SetPenColor(RGBColor(uint8_t(20 + k * 37 % 200), 90, uint8_t(200 - k % 150)));
            pc.SetBrushColor(RGBColor(170, uint8_t(30 + k * 11 % 190), 60));
            pc.SetBrushStyle(k % 4 == 3 ? bsClear : bsSolid);
            pc.SetPenStyle(k % 5 == 4 ? psClear : k % 7 == 2 ? psInsideFrame : psSolid);
            pc.SetPenWidth(1 + k % 4);
            switch (k % 4) {
            case 0:
                pc.SetPenWidth(1);
                pc.Rectangle(x, y, x + w, y + h);
                break;
            case 1: pc.Ellipse(x, y, x + w + 5, y + h + 4); break;
            case 2: pc.RoundRect(x, y, x + w + 6, y + h + 6, 1 + k % 7, 2 + k % 5); break;
            default: pc.FillRect(TRect{x + w, y + h, x, y}); break;
            }
        }
}

// A wide stroke: rectangles (closed, corners joined), lines and polylines.
void Strokes(TLRPlatformCanvas& pc, int seed)
{
    std::mt19937 rng{unsigned(seed)};
    std::uniform_int_distribution<int> at(-10, 110), width(2, 6);
    pc.SetBrushStyle(bsClear);
    for (int i = 0; i < 6; ++i) {
        pc.SetPenColor(RGBColor(uint8_t(30 * i), 200, 40));
        pc.SetPenWidth(width(rng));
        std::vector<TPoint> pts;
        for (int k = 0; k < 5; ++k) {
            // Some runs level or plumb, where odd widths meet pixel centres.
            TPoint p{at(rng), at(rng)};
            if (k > 0 && (i + k) % 3 == 0) p.y = pts.back().y;
            if (k > 0 && (i + k) % 4 == 0) p.x = pts.back().x;
            pts.push_back(p);
        }
        pc.Polyline(pts.data(), int(pts.size()));
        pc.MoveTo(pts[0].x, pts[4].y);
        pc.LineTo(pts[4].x, pts[0].y);
        pc.Rectangle(pts[1].x, pts[1].y, pts[1].x + 9 + i * 5, pts[1].y + 7 + i * 3);
    }
}

// Where the two differ, the boundary between a stroke and what is under it moved by a
// pixel or two, or the painter left a pinhole inside a stroke: the pixel's values on
// both (a stroke's colour, or the background) are within two pixels of it where the two
// agree, unless all around it is `b`'s.
bool OnlyAlongTheEdge(const TSurface& a, const TSurface& b, const TSurface& blank)
{
    constexpr TColor kBackground = 0xFF000000u;
    auto value = [&](const TSurface& s, int x, int y) { return s.At(x, y) == blank.At(x, y) ? kBackground : s.At(x, y); };
    auto near = [&](int x, int y, int reach, TColor v, bool& all) {
        bool seen = false;
        all = true;
        for (int ny = std::max(y - reach, 0); ny <= std::min(y + reach, a.h - 1); ++ny)
            for (int nx = std::max(x - reach, 0); nx <= std::min(x + reach, a.w - 1); ++nx) {
                if (a.At(nx, ny) != b.At(nx, ny)) continue;
                const bool same = value(a, nx, ny) == v;
                seen = seen || same;
                all = all && same;
            }
        return seen;
    };
    for (int y = 0; y < a.h; ++y)
        for (int x = 0; x < a.w; ++x) {
            if (a.At(x, y) == b.At(x, y)) continue;
            bool surrounded = false, unused = false;
            near(x, y, 1, value(b, x, y), surrounded);
            if (!near(x, y, 2, value(b, x, y), unused)) return false;
            if (!surrounded && !near(x, y, 2, value(a, x, y), unused)) return false;
        }
    return true;
}

}  // namespace

TEST(CanvasSpans, SolidShapesOn32BitRowsAreThePaintersPixels)
{
    for (TLRImageLayout layout : {TLRImageLayout::BGRX32, TLRImageLayout::BGRA32Premultiplied})
        for (TLRPenMode mode : {pmCopy, pmBlack, pmWhite, pmXor}) {
            TSurface painter(100, 80, TLRImageLayout::BGR24), direct(100, 80, layout);
            painter.Draw([&](TLRPlatformCanvas& pc) { Shapes(pc, mode); });
            direct.Draw([&](TLRPlatformCanvas& pc) { Shapes(pc, mode); });
            EXPECT_EQ(Differences(painter, direct), 0) << "layout " << int(layout) << " mode " << int(mode);
            EXPECT_GT(Differences(painter, TSurface(100, 80, TLRImageLayout::BGR24)), 2000);
        }
}

TEST(CanvasSpans, WideStrokesFollowThePaintersStroke)
{
    for (int seed = 1; seed <= 12; ++seed) {
        TSurface painter(100, 100, TLRImageLayout::BGR24), direct(100, 100, TLRImageLayout::BGRX32);
        const TSurface blank(100, 100, TLRImageLayout::BGR24);
        painter.Draw([&](TLRPlatformCanvas& pc) { Strokes(pc, seed); });
        direct.Draw([&](TLRPlatformCanvas& pc) { Strokes(pc, seed); });
        const int inked = Differences(painter, blank), off = Differences(painter, direct);
        EXPECT_GT(inked, 1500) << seed;
        // The painter flattens round ends and joins into short curves: a few pixels of
        // their rims differ, nothing inside and nothing of the straight parts.
        EXPECT_LE(off, inked / 100) << seed;
        EXPECT_TRUE(OnlyAlongTheEdge(painter, direct, blank)) << seed;
    }
}

TEST(CanvasSpans, ClippedPiecesMakeTheWholeDrawing)
{
    // Drawn piece by piece, each piece clipped to bands of 7 rows and columns of 11 (the
    // viewport moved), the result is the drawing made in one go.
    for (bool strokes : {false, true}) {
        auto paint = [&](TLRPlatformCanvas& pc, const TRect* piece) {
            if (strokes) {
                pc.SetViewportOrigin(2, 3);
                if (piece) pc.SetClipRect(TRect{piece->left - 2, piece->top - 3, piece->right - 2, piece->bottom - 3});
                Strokes(pc, 5);
                return;
            }
            TRect c = kShapeClip;
            if (piece) {
                // In logical coordinates: the shapes' origin is (3, -2).
                c.left = std::max(c.left, piece->left - 3);
                c.top = std::max(c.top, piece->top + 2);
                c.right = std::min(c.right, piece->right - 3);
                c.bottom = std::min(c.bottom, piece->bottom + 2);
            }
            Shapes(pc, pmCopy, c);
        };
        TSurface whole(100, 100, TLRImageLayout::BGRX32), pieces(100, 100, TLRImageLayout::BGRX32);
        whole.Draw([&](TLRPlatformCanvas& pc) { paint(pc, nullptr); });
        for (int top = 0; top < 100; top += 7)
            for (int left = 0; left < 100; left += 11) {
                const TRect piece{left, top, left + 11, top + 7};
                pieces.Draw([&](TLRPlatformCanvas& pc) { paint(pc, &piece); });
            }
        EXPECT_EQ(Differences(whole, pieces), 0) << (strokes ? "strokes" : "shapes");
        EXPECT_GT(Differences(whole, TSurface(100, 100, TLRImageLayout::BGRX32)), 1500);
    }
}

TEST(CanvasSpans, RasterModesAndDashesStayWithThePainter)
{
    // XOR twice restores the surface only if each pixel is touched once per stroke, which
    // the painter guarantees and overlapping spans would not; dashes need the painter.
    for (TLRPenStyle style : {psSolid, psDash}) {
        TSurface painter(100, 100, TLRImageLayout::BGR24), direct(100, 100, TLRImageLayout::BGRX32);
        auto paint = [&](TLRPlatformCanvas& pc) {
            pc.SetPenMode(style == psSolid ? pmXor : pmCopy);
            pc.SetPenStyle(style);
            Strokes(pc, 9);
        };
        painter.Draw(paint);
        direct.Draw(paint);
        EXPECT_EQ(Differences(painter, direct), 0) << int(style);
        direct.Draw(paint);
        if (style == psSolid) {
            EXPECT_EQ(Differences(direct, TSurface(100, 100, TLRImageLayout::BGRX32)), 0);
        }
    }
}

// --- area coverage ---

namespace {

std::vector<int> Coverage(const TRect& area, const std::vector<std::vector<double>>& polygons, const TRect& image)
{
    std::vector<int> out(size_t(image.Width() * image.Height()), 0);
    TLRCoverageRaster raster;
    raster.Begin(area);
    for (const auto& p : polygons) raster.AddPolygon(p.data(), int(p.size() / 2));
    raster.Sweep([&](int y, int x, int n, const uint8_t* c) {
        for (int i = 0; i < n; ++i) {
            EXPECT_TRUE(x + i >= area.left && x + i < area.right && y >= area.top && y < area.bottom);
            out[size_t((y - image.top) * image.Width() + x + i - image.left)] += c[i];
        }
    });
    return out;
}

}  // namespace

TEST(CoverageRaster, PixelsGetTheAreaInsideThem)
{
    const TRect img{0, 0, 10, 8};
    // A rectangle over quarter and half pixels, given clockwise and anticlockwise.
    for (bool reverse : {false, true}) {
        std::vector<double> r = {2.25, 1.5, 7.75, 1.5, 7.75, 4.5, 2.25, 4.5};
        if (reverse) r = {2.25, 1.5, 2.25, 4.5, 7.75, 4.5, 7.75, 1.5};
        const std::vector<int> c = Coverage(img, {r}, img);
        auto at = [&](int x, int y) { return c[size_t(y * 10 + x)]; };
        EXPECT_EQ(at(2, 1), 96);    // 0.75 x 0.5 = 0.375 -> 95.6
        EXPECT_EQ(at(3, 1), 128);   // 0.5 (ties round up: 127.5)
        EXPECT_EQ(at(2, 2), 191);   // 0.75 -> 191.25
        EXPECT_EQ(at(4, 3), 255);
        EXPECT_EQ(at(7, 4), 96);
        EXPECT_EQ(at(8, 2), 0);
        EXPECT_EQ(at(1, 2), 0);
        EXPECT_EQ(at(4, 0), 0);
        EXPECT_EQ(at(4, 5), 0);
    }
    // A slanted triangle: the coverage adds up to its area (4.5 x 6 / 2 = 13.5 pixels).
    const std::vector<int> t = Coverage(img, {{1.3, 0.7, 5.8, 6.7, 1.3, 6.7}}, img);
    double sum = 0;
    for (int v : t) sum += v / 255.0;
    EXPECT_NEAR(sum, 13.5, 0.05);
    // Two pieces of the same orientation meeting along an edge cover it as one; where they
    // overlap the pixel is full, not more.
    const std::vector<int> two = Coverage(img, {{1.5, 1, 4.5, 1, 4.5, 5, 1.5, 5}, {4.5, 1, 8.5, 1, 8.5, 5, 4.5, 5}}, img);
    EXPECT_EQ(two[size_t(2 * 10 + 4)], 255);
    const std::vector<int> over = Coverage(img, {{1, 1, 6, 1, 6, 5, 1, 5}, {3, 1, 8, 1, 8, 5, 3, 5}}, img);
    EXPECT_EQ(over[size_t(2 * 10 + 4)], 255);
}

TEST(CoverageRaster, RowsAndCutEdgesDoNotDependOnTheArea)
{
    // A shape reaching outside the area on every side: computed over the whole image, or
    // over bands of 3 rows, or over an area that starts inside it (edges on its left only
    // count for their cover), the pixels inside come out the same.
    const TRect img{0, 0, 24, 18};
    const std::vector<std::vector<double>> shape = {{-4.3, 2.2, 20.7, -3.1, 29.2, 15.4, 3.9, 21.6}, {6.1, 4.4, 11.9, 13.2, 15.5, 6.3}};
    const std::vector<int> whole = Coverage(img, shape, img);
    std::vector<int> bands(whole.size(), 0);
    for (int top = 0; top < 18; top += 3) {
        const std::vector<int> b = Coverage(TRect{0, top, 24, top + 3}, shape, img);
        for (size_t i = 0; i < b.size(); ++i) bands[i] += b[i];
    }
    EXPECT_EQ(bands, whole);
    const std::vector<int> right = Coverage(TRect{9, 0, 24, 18}, shape, img);
    for (int y = 0; y < 18; ++y)
        for (int x = 9; x < 24; ++x) EXPECT_NEAR(right[size_t(y * 24 + x)], whole[size_t(y * 24 + x)], 1) << x << "," << y;
    int full = 0;
    for (int v : whole) full += v == 255;
    EXPECT_GT(full, 200);
}

namespace {

// Wide antialiased polylines through the engine: flat ends, mitred joins (some past the
// limit), and dashed and round-joined ones that stay with the painter.
void AaStrokes(TLRPlatformCanvas& pc, TLRDashStyle dash, TLRLineJoin join, const TRect* clip = nullptr)
{
    TLRGraphics g(pc, true, true);
    g.SetPixelOffset(0.5);
    // Pixel centres on whole coordinates: a clip on pixel edges is half a pixel out.
    if (clip) g.SetClipRect(clip->left - 0.5, clip->top - 0.5, clip->Width(), clip->Height());
    std::mt19937 rng{17};
    std::uniform_real_distribution<double> at(-8, 108), width(1.6, 7), turn(-1.7, 1.7), step(4, 30);
    for (int i = 0; i < 10; ++i) {
        TLRGraphicsPen pen;
        pen.Color = i % 3 == 0 ? 0x90C04020u : 0xFF000000u | uint32_t(40 * i) << 8 | 0x30u;
        pen.Width = width(rng);
        pen.Dash = dash;
        pen.Join = join;
        ASSERT_TRUE(g.SetPen(pen));
        // A walk turning by less than 100 degrees at each point, some steps level or plumb.
        std::vector<TDPoint> pts{{at(rng), at(rng)}};
        double heading = turn(rng) * 2;
        for (int k = 0; k < 7; ++k) {
            heading += turn(rng);
            if (k % 3 == 1) heading = std::round(heading / 1.5707963) * 1.5707963;
            const double d = step(rng);
            pts.push_back(TDPoint{pts.back().X + d * std::cos(heading), pts.back().Y + d * std::sin(heading)});
        }
        if (i == 5) pts = {{10, 10}, {90, 12}, {12, 16}};  // a join sharper than the limit
        g.DrawLines(pts.data(), int(pts.size()));
    }
}

int MaxChannelDifference(const TSurface& a, const TSurface& b, double& mean)
{
    int worst = 0;
    double sum = 0;
    for (int y = 0; y < a.h; ++y)
        for (int x = 0; x < a.w; ++x) {
            const TColor p = a.At(x, y), q = b.At(x, y);
            int d = 0;
            for (int sh : {0, 8, 16}) d = std::max(d, std::abs(int(p >> sh & 255) - int(q >> sh & 255)));
            worst = std::max(worst, d);
            sum += d;
        }
    mean = sum / (a.w * a.h);
    return worst;
}

}  // namespace

TEST(CanvasSpans, AntialiasedWideStrokesMatchThePainter)
{
    TSurface painter(100, 100, TLRImageLayout::BGR24), direct(100, 100, TLRImageLayout::BGRX32);
    painter.Draw([&](TLRPlatformCanvas& pc) { AaStrokes(pc, TLRDashStyle::Solid, TLRLineJoin::Miter); });
    direct.Draw([&](TLRPlatformCanvas& pc) { AaStrokes(pc, TLRDashStyle::Solid, TLRLineJoin::Miter); });
    double mean = 0;
    const int worst = MaxChannelDifference(painter, direct, mean);
    // The painter's coverage is its own approximation (and its blending rounds its own
    // way): close everywhere, a little apart where inner corners overlap.
    EXPECT_LT(mean, 0.5);
    EXPECT_LE(worst, 48);
    EXPECT_GT(Differences(painter, TSurface(100, 100, TLRImageLayout::BGR24)), 2500);
    // What the painter keeps gives its own pixels.
    for (auto [dash, join] : {std::pair{TLRDashStyle::Dash, TLRLineJoin::Miter}, std::pair{TLRDashStyle::Solid, TLRLineJoin::Round}}) {
        TSurface p(100, 100, TLRImageLayout::BGR24), d(100, 100, TLRImageLayout::BGRX32);
        p.Draw([&](TLRPlatformCanvas& pc) { AaStrokes(pc, dash, join); });
        d.Draw([&](TLRPlatformCanvas& pc) { AaStrokes(pc, dash, join); });
        EXPECT_EQ(MaxChannelDifference(p, d, mean), 0) << int(dash) << " " << int(join);
    }
}

TEST(CanvasSpans, AntialiasedStrokesAreTheSameInBands)
{
    TSurface whole(100, 100, TLRImageLayout::BGRX32), bands(100, 100, TLRImageLayout::BGRX32);
    whole.Draw([&](TLRPlatformCanvas& pc) { AaStrokes(pc, TLRDashStyle::Solid, TLRLineJoin::Bevel); });
    for (int top = 0; top < 100; top += 9) {
        const TRect band{0, top, 100, top + 9};
        bands.Draw([&](TLRPlatformCanvas& pc) { AaStrokes(pc, TLRDashStyle::Solid, TLRLineJoin::Bevel, &band); });
    }
    EXPECT_EQ(Differences(whole, bands), 0);
}

TEST(CanvasSpans, RecordingKeepsTheSpansAndRefusesThePainter)
{
    // Recorded, a solid ellipse and a wide polyline leave the rows alone and give exactly the
    // spans they would have written; a thin line (the painter's) is not drawn at all and
    // leaves the recording incomplete, as does the antialiased engine.
    const TPoint pts[4] = {{5, 40}, {30, 10}, {60, 45}, {90, 20}};
    auto shapes = [&](TLRPlatformCanvas& pc) {
        pc.SetClipRect(TRect{0, 8, 100, 47});
        pc.SetPenColor(RGBColor(30, 140, 220));
        pc.SetBrushColor(RGBColor(200, 90, 40));
        pc.SetPenWidth(3);
        pc.Ellipse(10, 12, 70, 60);
        pc.SetPenWidth(4);
        pc.Polyline(pts, 4);
    };
    TSurface drawn(100, 60, TLRImageLayout::BGRX32), recorded(100, 60, TLRImageLayout::BGRX32);
    const TSurface blank(100, 60, TLRImageLayout::BGRX32);
    drawn.Draw(shapes);
    std::vector<TLRPlatformCanvas::TRecordedSpan> spans;
    recorded.Draw([&](TLRPlatformCanvas& pc) {
        pc.BeginRecording(spans);
        shapes(pc);
        EXPECT_TRUE(pc.EndRecording());
    });
    EXPECT_EQ(Differences(recorded, blank), 0);
    ASSERT_FALSE(spans.empty());
    for (const auto& sp : spans) {
        ASSERT_TRUE(sp.Y >= 8 && sp.Y < 47 && sp.X0 >= 0 && sp.X0 <= sp.X1 && sp.X1 < 100);
        auto* row = reinterpret_cast<uint32_t*>(recorded.rows.data() + sp.Y * recorded.stride);
        std::fill(row + sp.X0, row + sp.X1 + 1, sp.Pixel);
    }
    EXPECT_EQ(Differences(recorded, drawn), 0);

    TSurface refused(100, 60, TLRImageLayout::BGRX32);
    refused.Draw([&](TLRPlatformCanvas& pc) {
        pc.BeginRecording(spans);
        pc.MoveTo(3, 3);
        pc.LineTo(80, 50);
        EXPECT_FALSE(pc.EndRecording());
        pc.BeginRecording(spans);
        {
            TLRGraphics g(pc, true, true);
            TLRGraphicsPen pen;
            pen.Width = 3;
            ASSERT_TRUE(g.SetPen(pen));
            const TDPoint line[2] = {{5, 5}, {90, 50}};
            g.DrawLines(line, 2);
            g.DrawEllipse(10, 10, 30, 20, true, true);
        }
        EXPECT_FALSE(pc.EndRecording());
    });
    EXPECT_EQ(Differences(refused, blank), 0);
}

TEST(CanvasSpans, SpanLimitKeepsTheSpansInside)
{
    // With a limit, shapes and wide strokes written as spans change nothing outside it and
    // give the whole drawing's pixels inside it.
    const TRect limit{23, 17, 71, 58};
    for (bool strokes : {false, true}) {
        auto paint = [&](TLRPlatformCanvas& pc) {
            if (strokes) Strokes(pc, 3); else Shapes(pc, pmCopy);
        };
        TSurface whole(100, 100, TLRImageLayout::BGRX32), limited(100, 100, TLRImageLayout::BGRX32);
        const TSurface blank(100, 100, TLRImageLayout::BGRX32);
        whole.Draw(paint);
        limited.Draw([&](TLRPlatformCanvas& pc) {
            pc.SetSpanLimit(limit);
            paint(pc);
        });
        int inside = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x) {
                const bool in = x >= limit.left && x < limit.right && y >= limit.top && y < limit.bottom;
                ASSERT_EQ(limited.At(x, y), in ? whole.At(x, y) : blank.At(x, y)) << x << "," << y << " strokes " << strokes;
                inside += in && whole.At(x, y) != blank.At(x, y);
            }
        EXPECT_GT(inside, 300) << strokes;
    }
}

TEST(CanvasSpans, FarOffStrokesAreCutToTheSurface)
{
    // A level stroke from one end of the coordinate range to the other covers its rows across
    // the whole surface, and a steep one far outside on the left leaves it alone.
    TSurface s(60, 30, TLRImageLayout::BGRX32);
    const TSurface blank(60, 30, TLRImageLayout::BGRX32);
    s.Draw([&](TLRPlatformCanvas& pc) {
        pc.SetPenColor(RGBColor(10, 20, 30));
        pc.SetPenWidth(3);
        const TPoint level[2] = {{INT32_MIN + 1, 12}, {INT32_MAX - 1, 12}};
        pc.Polyline(level, 2);
        const TPoint steep[2] = {{-2000000000, INT32_MIN + 1}, {-1999999990, INT32_MAX - 1}};
        pc.Polyline(steep, 2);
    });
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 60; ++x) {
            const bool inked = y >= 11 && y <= 13;  // 10.5 .. 13.5: the tie drops the upper half row
            ASSERT_EQ(s.At(x, y) != blank.At(x, y), inked) << x << "," << y;
        }
}
