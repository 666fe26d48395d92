// Banded, threaded drawing against one thread, and partial redraws against full ones:
// every object kind, antialiased and not, translucent and not, over a gradient with
// grain, with objects that cross the band boundaries. The pixels must be the same.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>

#include <cmath>
#include <random>

#include "DrawTestHelpers.h"
#include "core/LRBitmap.h"
#include "platform/LRLogFont.h"
#include "vector/LumeronVect.h"

using namespace lr;
using namespace lr::test;

namespace {

// Draws a seeded scene along two different routes and demands equal pixels, so no stored reference
// pictures are needed. Background gives the starting picture, FillScene loads a store, and Draw
// sets up a renderer and paints onto a fresh copy; FirstDifference then finds the first pixel that
// differs. The later tests run the same scenes through a view that records which rectangles it
// redraws. Since a comparison could also pass because nothing was drawn or only one thread ran,
// many tests check the drawn count, the thread count or the redrawn area as well.
constexpr int kW = 640, kH = 480;
constexpr int kBandRows = 128;   // four bands over the pictures of these tests

TLRBitmap Background()
{
    TLRBitmap b;
    b.SetMemoryThreshold(std::numeric_limits<int64_t>::max());
    b.Allocate(kW, kH, lr24RGB);
    uint32_t seed = 99;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            // The seed is fixed and unsigned arithmetic wraps, so each call builds the same grain.
            seed = seed * 1664525u + 1013904223u;
            // The top three bits give 0 to 7, so the grain lies between -4 and 3.
            const int n = int(seed >> 29) - 4;
            // TRGB lists blue first. Before the grain, blue rises from 40 to 209 across, green
            // falls from 200 to 51 downwards and red runs from 90 to 186 along the diagonals. With
            // the grain added, no channel reaches 0 or 255, so a picture drawn at a wrong offset
            // is not hidden by flat areas.
            b.SetPixels_ie24RGB(x, y, TRGB{ClampByte(40 + x * 170 / kW + n), ClampByte(200 - y * 150 / kH + n),
                                           ClampByte(90 + (x + y) % 97 + n)});
        }
    return b;
}

// Objects of one kind (lrokNone: a mix of all) spread over the picture, many of them tall
// enough to cross several bands. Each object varies pen, brush and extras by its index.
void FillScene(TLRVectStore& s, int kind, bool translucent, uint32_t seed = 5)
{
    // The generator is seeded, but the distributions may map its numbers differently in another
    // standard library. Tests should therefore compare pictures drawn from one store and not rely
    // on fixed object places.
    std::mt19937 rng(seed);
    // Corners start up to 40 pixels left of or above the picture and sizes go up to 300, so some
    // objects are cut by the picture's edges.
    std::uniform_int_distribution<int> px(-40, kW - 20), py(-40, kH - 20), sz(8, 300), col(0, 0xFFFFFF);
    const TLRBitmap pic = [] {
        TLRBitmap p(9, 7, lr24RGB);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 9; ++x) p.SetPixels_ie24RGB(x, y, TRGB{uint8_t(x * 28), uint8_t(y * 36), uint8_t(200 - x * 20)});
        // The alpha runs from 60 in the first column to 220 in the last, so every pixel of this
        // small bitmap is partly transparent.
        TLRBitmap* a = p.AlphaChannel();
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 9; ++x) a->Scanline(y)[x] = uint8_t(60 + 20 * x);
        return p;
    }();
    for (int i = 0; i < 28; ++i) {
        // In a mixed scene the kinds follow each other in turn, from lrokLine to lrokLineLabel,
        // and start again.
        const int k = kind != lrokNone ? kind : lrokLine + i % (lrokLineLabel - lrokLine + 1);
        // Skipped before any random number is drawn, so a skipped turn does not shift the places
        // of the objects after it.
        if (k == lrokExtended) continue;
        const int x = px(rng), y = py(rng), w = sz(rng), h = sz(rng);
        const int hobj = AddObject(s, uint8_t(k), x, y, x + w, y + h);
        TLRVObject& o = *s.GetObj(hobj);
        o.PenColor = TColor(col(rng));
        o.PenWidth = 1 + i % 4;
        o.PenStyle = i % 7 == 3 ? psDash : psSolid;
        o.BrushColor = TColor(col(rng));
        // A clear brush wins over the cross hatch: object 6 meets both conditions and stays clear,
        // while 1, 11, 16 and 26 are hatched.
        o.BrushStyle = i % 3 == 0 ? bsClear : (i % 5 == 1 ? bsDiagCross : bsSolid);
        o.Font = MakeLogFont(u"DejaVu Sans", 10 + i % 9);
        o.Text = QStringLiteral("Band %1 text").arg(i);
        // The value stays between 90 and 239, for example 125 for object 5, where 185 % 150 is 35.
        // It is therefore neither fully opaque nor so low that the merge drops it.
        if (translucent) o.Transparency = 90 + (i * 37) % 150;
        // Objects 2, 8, 14, 20 and 26 get a shadow of radius 3, moved by 4 and 6, so they paint
        // beyond their own rectangle.
        if (i % 6 == 2) {
            o.SoftShadow.Enabled = true;
            o.SoftShadow.Radius = 1 + i % 3;
            o.SoftShadow.OffsetX = 4;
            o.SoftShadow.OffsetY = 6;
        }
        // Objects 5, 13 and 21 meet this, with remainders 2, 1 and 0, so three consecutive blend
        // operations occur once each.
        if (i % 8 == 5) o.BlendOperation = uint8_t(lrboMultiply + i % 3);
        if (k == lrokBox && i % 9 == 4) o.DirectFill = true;
        switch (k) {
        case lrokLine:
        case lrokLineLabel:
            // The two ends take different shapes on each line: 0 and 1, 1 and 2, or 2 and 0.
            o.BeginShape = uint8_t(i % 3);
            o.EndShape = uint8_t((i + 1) % 3);
            o.ShapeWidth = 12;
            o.ShapeHeight = 16;
            o.LabelBorderShape = uint8_t(i % 4);
            o.LabelBrushColor = clWhite;
            break;
        case lrokArc:
            o.ArcStart = 0.3 * i;
            o.ArcEnd = o.ArcStart + 2.5;
            break;
        case lrokBitmap:
            s.SetObjBitmap(hobj, &pic);
            o.BitmapBorder = i % 2 == 0;
            break;
        case lrokText:
            if (i % 4 == 1) o.Font->Escapement = 450;
            if (i % 4 == 2) o.TextCurve = {TDPoint{0, 1}, TDPoint{0.3, 0.2}, TDPoint{0.7, 0.2}, TDPoint{1, 1}};
            o.TextAutoSize = i % 5 == 0;
            break;
        case lrokRuler: o.RulerType = uint8_t(i % 4); break;
        case lrokPolyline:
            // The twelve points form a wave 99 wide with heights between 5 and 95, and the index
            // shifts its phase so each polyline has its own outline.
            for (int v = 0; v < 12; ++v) o.AddPolylinePoint(TPoint{v * 9, int(50 + 45 * std::sin(v * 0.9 + i))});
            o.PolylineClosed = i % 2 == 1;
            o.RefitPolyline();
            // Written after the refit, so the random place and size hold whatever rectangle the
            // refit worked out from the points.
            o.Left = x; o.Top = y; o.Right = x + w; o.Bottom = y + h;
            break;
        case lrokAngle: o.SetAnglePoints({TPoint{x, y + h}, TPoint{x + w / 2, y}, TPoint{x + w, y + h / 2}}); break;
        case lrokMemo:
            // Replaces the short text set above with one that has a line break, so the memo has
            // more than one line to lay out.
            o.Text = QStringLiteral("A memo across bands,\nwith a second line and more words");
            o.MemoBorderColor = clBlack;
            break;
        default: break;
        }
    }
}

TLRVectMapping FullMap()
{
    // The clip keeps its default value here; tests of partial redraws set it on the mapping they
    // get back.
    TLRVectMapping m;
    m.Visible = TRect{0, 0, kW, kH};
    return m;
}

TLRBitmap Draw(TLRVectStore& s, TLRVectRenderer& r, const TLRBitmap& bg, bool aa, int threads)
{
    // Works on a copy, so bg stays untouched and several runs can start from the same pixels.
    TLRBitmap pic(bg);
    pic.SetMemoryThreshold(std::numeric_limits<int64_t>::max());
    // The settings stay in the renderer after the call. The partial redraw test relies on this
    // when it calls DrawObjects itself without setting the antialiasing again.
    r.Settings.ObjAntialias = aa;
    r.Settings.Threads = threads;
    r.Settings.BandRows = kBandRows;
    r.DrawObjects(s, pic, FullMap(), 0, lrhAll, aa);
    return pic;
}

// The first differing pixel, or (-1, -1).
TPoint FirstDifference(const TLRBitmap& a, const TLRBitmap& b, const TRect* where = nullptr)
{
    // Goes row by row over the size of the first picture, so the second must be at least as large.
    // The optional rectangle leaves out its right and bottom edges.
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x) {
            if (where && !(x >= where->left && x < where->right && y >= where->top && y < where->bottom)) continue;
            if (!(At(a, x, y) == At(b, x, y))) return TPoint{x, y};
        }
    return TPoint{-1, -1};
}

// What a run leaves in the objects besides pixels. It is copied because the next run over the same
// store can write these fields again.
struct TRunFields {
    std::vector<TRect> painted, labels;
    std::vector<std::vector<TPoint>> vertices;
};
TRunFields RunFields(TLRVectStore& s)
{
    TRunFields f;
    // Entries are stored in drawing order, so equal positions in two results belong to the same
    // object as long as the store is unchanged.
    for (int h : s.DrawingOrder()) {
        const TLRVObject& o = *std::as_const(s).GetObj(h);
        f.painted.push_back(o.PaintedRect);
        f.labels.push_back(o.LabelRect);
        f.vertices.push_back(o.PolylineScreenPoints);
    }
    return f;
}

TEST(VectDrawBands, ThreadedBandsGiveTheSamePixelsAsOneThread)
{
    const TLRBitmap bg = Background();
    // Starting at lrokNone adds the mixed scene to the scenes of a single kind.
    for (int kind = lrokNone; kind <= lrokLineLabel; ++kind) {
        // FillScene adds no object of this kind, so the scene would be empty and fail the check on
        // the drawn count.
        if (kind == lrokExtended) continue;
        for (bool translucent : {false, true})
            for (bool aa : {false, true}) {
                TLRVectStore s;
                FillScene(s, kind, translucent);
                // Each run has its own renderer, so its thread count and drawn count can still be
                // read after the other runs.
                TLRVectRenderer one, four, five;
                const TLRBitmap a = Draw(s, one, bg, aa, 1);
                const TRunFields fa = RunFields(s);
                const TLRBitmap b = Draw(s, four, bg, aa, 4);
                const TRunFields fb = RunFields(s);
                // Three threads share four bands, so the work does not divide evenly among them.
                const TLRBitmap c = Draw(s, five, bg, aa, 3);
                const std::string what = "kind " + std::to_string(kind) + (translucent ? " translucent" : " opaque") +
                                         (aa ? " aa" : " plain");
                // Checked before the pixels: if a run fell back to one thread, the comparison
                // would pass without testing the bands.
                ASSERT_EQ(one.LastThreads(), 1) << what;
                ASSERT_EQ(four.LastThreads(), 4) << what;
                ASSERT_EQ(five.LastThreads(), 3) << what;
                EXPECT_GT(CountNot(a, clNone), 0);
                const TPoint d4 = FirstDifference(a, b), d5 = FirstDifference(a, c);
                EXPECT_EQ(d4.x, -1) << what << " 4 threads differ at " << d4.x << "," << d4.y;
                EXPECT_EQ(d5.x, -1) << what << " 3 threads differ at " << d5.x << "," << d5.y;
                EXPECT_EQ(one.DrawnCount(), four.DrawnCount()) << what;
                EXPECT_EQ(one.DrawnCount(), five.DrawnCount()) << what;
                // Guards against an empty scene, for which all the pictures would be equal.
                EXPECT_GT(one.DrawnCount(), 10) << what;
                // Threads must also leave the same rectangles and screen points in the objects,
                // not just the same pixels.
                EXPECT_EQ(fa.painted, fb.painted) << what;
                EXPECT_EQ(fa.labels, fb.labels) << what;
                EXPECT_EQ(fa.vertices, fb.vertices) << what;
            }
    }
}

// A plan: long one-pixel lines without heads, which bands clip to their rows.
TEST(VectDrawBands, PlanOfLongLinesIsTheSameOnBands)
{
    const TLRBitmap bg = Background();
    TLRVectStore s;
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> px(-100, kW + 100), py(-100, kH + 100);
    for (int i = 0; i < 400; ++i) {
        // The order in which these four arguments are evaluated is not fixed by the language, so
        // the lines may differ between compilers. Both runs draw from the same store, so the
        // comparison holds anyway.
        const int h = AddObject(s, lrokLine, px(rng), py(rng), px(rng), py(rng));
        s.GetObj(h)->PenColor = i % 3 ? clBlack : RGBColor(200, 30, 30);
    }
    for (bool aa : {false, true}) {
        TLRVectRenderer one, many;
        const TLRBitmap a = Draw(s, one, bg, aa, 1);
        const TLRBitmap b = Draw(s, many, bg, aa, 6);
        ASSERT_EQ(many.LastThreads(), 4);   // one per band of the 480 rows
        const TPoint d = FirstDifference(a, b);
        EXPECT_EQ(d.x, -1) << "aa " << aa << " differs at " << d.x << "," << d.y;
    }
}

TEST(VectDrawBands, SmallRedrawsAndHooksStayOnOneThread)
{
    const TLRBitmap bg = Background();
    TLRVectStore s;
    FillScene(s, lrokNone, false);
    TLRVectRenderer r;
    r.Settings.Threads = 8;
    r.Settings.BandRows = kBandRows;
    TLRBitmap pic(bg);
    TLRVectMapping m = FullMap();
    // An area of 80 by 60 pixels, lower than one band of 128 rows, is drawn on one thread although
    // eight are allowed.
    m.Clip = TRect{100, 100, 180, 160};
    r.DrawObjects(s, pic, m, 0, lrhAll, true);
    EXPECT_EQ(r.LastThreads(), 1);
    int events = 0;
    // The hook raises a plain int without a lock, which is only correct if all calls come from one
    // thread at a time. With a hook set, even the full picture must stay on one thread.
    r.OnBeforeDrawObject = [&](int, TLRBitmap&, TLRCanvas&, const TRect&, bool, bool&) { ++events; };
    r.DrawObjects(s, pic, FullMap(), 0, lrhAll, true);
    EXPECT_EQ(r.LastThreads(), 1);
    EXPECT_GT(events, 0);
}

TEST(VectDrawBands, NothingOutsideTheClipChanges)
{
    const TLRBitmap bg = Background();
    TLRVectStore s;
    FillScene(s, lrokNone, true);
    TLRVectRenderer r;
    r.Settings.BandRows = kBandRows;
    TLRBitmap pic(bg);
    TLRVectMapping m = FullMap();
    // The clip is 310 rows high, more than two bands, so the drawing is still split and the clip
    // has to hold in each band.
    const TRect clip{150, 90, 470, 400};
    m.Clip = clip;
    r.DrawObjects(s, pic, m, 0, lrhAll, true);
    // The thread setting is left at its default here, so this also expects the default to allow
    // more than one thread.
    EXPECT_GT(r.LastThreads(), 1);
    int changedInside = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const bool inside = x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom;
            const bool same = At(pic, x, y) == At(bg, x, y);
            if (!inside) ASSERT_TRUE(same) << x << "," << y;
            else changedInside += same ? 0 : 1;
        }
    // The clip holds 320 by 310 pixels, 99200 in all; the bound only proves that the scene was
    // really drawn.
    EXPECT_GT(changedInside, 1000);
}

// The row conversions between 24-bit and 32-bit pixels: every length from none to a few
// pixels (the last pixel of a run is handled apart), nothing written past the run.
TEST(VectDrawBands, RowConversionsKeepEveryPixelAndNothingBeyond)
{
    for (int n = 0; n <= 9; ++n) {
        // Each buffer has eight spare bytes after the run. The two outputs are filled with
        // different marks, so a write past the end shows up as a changed mark.
        std::vector<uint8_t> src24(size_t(3 * n + 8)), dst32(size_t(4 * n + 8), 0xA5), back(size_t(3 * n + 8), 0x5A);
        // The step of 29 is odd, so no value repeats within 256 bytes: 17, 46, 75 and so on. A
        // swapped or shifted byte is therefore noticed.
        for (size_t i = 0; i < src24.size(); ++i) src24[i] = uint8_t(17 + 29 * i);
        TLRNativeSurface::ToNative(src24.data(), dst32.data(), n);
        for (int x = 0; x < n; ++x) {
            for (int c = 0; c < 3; ++c) ASSERT_EQ(dst32[size_t(4 * x + c)], src24[size_t(3 * x + c)]) << n << " " << x;
            // The 24-bit source has no fourth byte, so the conversion must fill it with 255.
            ASSERT_EQ(dst32[size_t(4 * x + 3)], 255) << n << " " << x;
        }
        for (size_t i = size_t(4 * n); i < dst32.size(); ++i) ASSERT_EQ(dst32[i], 0xA5) << n;
        TLRNativeSurface::FromNative(dst32.data(), back.data(), n);
        for (int i = 0; i < 3 * n; ++i) ASSERT_EQ(back[size_t(i)], src24[size_t(i)]) << n << " " << i;
        for (size_t i = size_t(3 * n); i < back.size(); ++i) ASSERT_EQ(back[i], 0x5A) << n;
    }
}

// A translucent object is drawn once into a layer and merged by its coverage times its
// opacity, as the alpha pass would (opacities of 7 or less dropped). Inside a solid box the
// coverage is full, so each pixel is (d (255 - t) + c t + 127) / 255 exactly; the box is 37
// pixels wide at an odd place, so both the groups of four and the pixels left over count.
TEST(VectDrawBands, TranslucentBoxMergesByTheAlphaPassRule)
{
    const TLRBitmap bg = Background();
    // Blue comes first: blue 140, green 77, red 201. RGBColor below takes red first.
    const TRGB c{140, 77, 201};
    // 8 is the lowest opacity that still draws and 7 the highest that is dropped; 254 is one short
    // of opaque.
    for (int t : {160, 91, 254, 8, 7}) {
        TLRVectStore s;
        const int h = AddObject(s, lrokBox, 13, 21, 49, 51);
        TLRVObject& o = *s.GetObj(h);
        // Without an outline the box is one even colour, so a single formula holds for each of its
        // pixels.
        o.PenStyle = psClear;
        o.BrushStyle = bsSolid;
        o.BrushColor = RGBColor(c.r, c.g, c.b);
        o.Transparency = t;
        TLRVectRenderer r;
        const TLRBitmap pic = Draw(s, r, bg, false, 1);
        int merged = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const TRGB d = At(bg, x, y), p = At(pic, x, y);
                // Skips pixels outside the box, and would also skip one where the blend rounds
                // back to the background.
                if (p == d) continue;
                // Adding 127 rounds to the nearest value. With a background of 100, a colour of
                // 140 and t = 160 this is (9500 + 22400 + 127) / 255 = 125.
                auto over = [t](int dc, int sc) { return uint8_t((dc * (255 - t) + sc * t + 127) / 255); };
                const TRGB want{over(d.b, c.b), over(d.g, c.g), over(d.r, c.r)};
                ASSERT_TRUE(p == want) << "t " << t << " at " << x << "," << y << ": " << int(p.r) << " " << int(p.g) << " "
                                       << int(p.b) << " want " << int(want.r) << " " << int(want.g) << " " << int(want.b);
                // The right and bottom edges belong to the box here, which makes it 37 by 31
                // pixels.
                ASSERT_TRUE(x >= 13 && x <= 49 && y >= 21 && y <= 51) << x << "," << y;
                ++merged;
            }
        if (t <= 7) EXPECT_EQ(merged, 0) << t;
        else EXPECT_GT(merged, 35 * 29) << t;
    }
}

// The merge into 32-bit rows (four pixels at a time) and into 24-bit rows (one by one) give
// the same pixels for every coverage an antialiased edge has, and for every opacity.
TEST(VectDrawBands, TranslucentMergeIsTheSameOnBothPixelLayouts)
{
    const TLRBitmap bg = Background();
    for (bool aa : {false, true}) {
        TLRVectStore s;
        FillScene(s, lrokNone, true, 17);
        // 24-bit rows drawn on directly: the renderer's own surface is busy, as while the
        // view draws its overlays.
        TLRVectRenderer r24;
        r24.Settings.ObjAntialias = aa;
        r24.Settings.BandRows = kBandRows;
        TLRBitmap pic24(bg);
        pic24.SetMemoryThreshold(std::numeric_limits<int64_t>::max());
        TLRBitmap other(bg);
        // The surface is held by another bitmap of the same size until End below, so DrawObjects
        // cannot use it for pic24.
        ASSERT_TRUE(r24.Surface().Begin(other, TRect{0, 0, kW, kH}));
        r24.DrawObjects(s, pic24, FullMap(), 0, lrhAll, aa);
        r24.Surface().End();
        // 32-bit rows drawn in place.
        TLRVectRenderer r32;
        r32.Settings.ObjAntialias = aa;
        r32.Settings.BandRows = kBandRows;
        TLRBitmap pic32(bg);
        pic32.SetMemoryThreshold(std::numeric_limits<int64_t>::max());
        ASSERT_TRUE(pic32.ConvertTo(lr32RGB));
        r32.DrawObjects(s, pic32, FullMap(), 0, lrhAll, aa);
        // Converted back so that both pictures are compared in the same layout.
        ASSERT_TRUE(pic32.ConvertTo(lr24RGB));
        EXPECT_GT(r24.DrawnCount(), 10);
        EXPECT_EQ(r24.DrawnCount(), r32.DrawnCount());
        const TPoint d = FirstDifference(pic24, pic32);
        EXPECT_EQ(d.x, -1) << "aa " << aa << " differs at " << d.x << "," << d.y;
    }
}

// A full redraw after moving one object, against redrawing only where it was and where it
// is now over the old picture.
TEST(VectDrawBands, PartialRedrawAfterAMoveEqualsAFullRedraw)
{
    const TLRBitmap bg = Background();
    for (bool aa : {false, true})
        for (int threads : {1, 4}) {
            TLRVectStore s;
            FillScene(s, lrokNone, true, 11);
            TLRVectRenderer r;
            // Besides the old picture, this leaves the antialiasing setting in r for the partial
            // redraws below.
            const TLRBitmap before = Draw(s, r, bg, aa, threads);
            const std::vector<int> order = s.DrawingOrder();
            for (size_t k = 0; k < order.size(); k += 3) {
                const int h = order[k];
                // Must be asked before the move, as the old place can no longer be worked out from
                // the object afterwards.
                const TRect oldReach = r.ObjectReach(s, h, FullMap());
                TLRVObject& o = *s.GetObj(h);
                // The whole object is kept and put back at the end of the turn, so that before is
                // again the picture of the store when the next object is moved.
                const TLRVObject saved = o;
                o.Left += 37; o.Right += 37; o.Top -= 23; o.Bottom -= 23;
                // The angle's points are stored apart from the rectangle, so they have to be moved
                // by the same amount.
                for (TPoint& p : o.AnglePoints) { p.x += 37; p.y -= 23; }
                const TRect newReach = r.ObjectReach(s, h, FullMap());
                TRect dirty = oldReach;
                // An empty rectangle must not enter the union, since its corners would still
                // stretch the result.
                if (dirty.IsEmpty()) {
                    dirty = newReach;
                } else if (!newReach.IsEmpty()) {
                    dirty = TRect{std::min(dirty.left, newReach.left), std::min(dirty.top, newReach.top),
                                  std::max(dirty.right, newReach.right), std::max(dirty.bottom, newReach.bottom)};
                }
                TLRVectRenderer fullR;
                const TLRBitmap full = Draw(s, fullR, bg, aa, threads);
                // The old picture with the background put back where the object reached.
                TLRBitmap part(before);
                part.SetMemoryThreshold(std::numeric_limits<int64_t>::max());
                // The reach can extend past the picture, while the loop below writes pixels
                // directly, so it is cut to the picture first.
                const TRect d{std::max(dirty.left, 0), std::max(dirty.top, 0), std::min(dirty.right, kW), std::min(dirty.bottom, kH)};
                // Without this the translucent objects would be blended a second time over their
                // own old pixels.
                for (int y = d.top; y < d.bottom; ++y)
                    for (int x = d.left; x < d.right; ++x) part.SetPixels_ie24RGB(x, y, At(bg, x, y));
                TLRVectMapping m = FullMap();
                m.Clip = d;
                r.Settings.Threads = threads;
                r.Settings.BandRows = kBandRows;
                // If the object is off the picture both before and after the move, there is
                // nothing to redraw and the old picture must already match.
                if (!d.IsEmpty()) r.DrawObjects(s, part, m, 0, lrhAll, aa);
                const TPoint diff = FirstDifference(full, part);
                EXPECT_EQ(diff.x, -1) << "object " << h << " kind " << int(o.Kind) << " aa " << aa << " threads "
                                      << threads << " differs at " << diff.x << "," << diff.y;
                o = saved;
            }
        }
}

// The view: a change of one object redraws only where it was and is; scrolling moves the
// pixels still visible. Both give the pixels of a full redraw.
class TRecordingView : public TLumeronVect {
public:
    // The rectangles passed to DrawBackBuffer, in order. Tests clear it just before the action
    // they want to observe.
    std::vector<TRect> Redrawn;
    void DrawBackBuffer(TLRBitmap& buffer, const TRect& rect) override
    {
        Redrawn.push_back(rect);
        TLumeronVect::DrawBackBuffer(buffer, rect);
    }
};

void FillPicture(TLRBitmap& b, int w, int h)
{
    // The exclusive or in green changes from pixel to pixel, so pixels moved to a wrong place by
    // scrolling stand out from their neighbours.
    b.Allocate(w, h, lr24RGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.SetPixels_ie24RGB(x, y, TRGB{uint8_t(x * 255 / w), uint8_t((x ^ y) & 255), uint8_t(y * 255 / h)});
}

// Takes a copy, because the next repaint draws into the same back buffer.
TLRBitmap Snapshot(TLumeronVect& v) { return TLRBitmap(v.Painting().BackBuffer()); }

TEST(VectDrawBands, ViewRedrawsOnlyWhatAnObjectChangeTouches)
{
    TRecordingView v;
    v.SetBorderStyle(bsNone);
    v.resize(700, 520);
    FillPicture(*v.Bitmap(), 680, 500);
    v.Update();
    FillScene(v, lrokNone, true, 21);
    // The object that is moved below is also the selected one, so the partial redraw has to cover
    // the selection too.
    v.SelectObject(v.DrawingOrder()[3]);
    v.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&v));
    // One full draw after the window is shown, so that the first partial redraw starts from a
    // complete buffer.
    v.Invalidate();
    v.repaint();
    const int h = v.DrawingOrder()[3];
    for (int step = 0; step < 3; ++step) {
        v.Redrawn.clear();
        TLRVObject& o = *v.GetObj(h);
        o.Left += 15; o.Right += 15; o.Top += 4 * step; o.Bottom += 4 * step;
        for (TPoint& p : o.AnglePoints) { p.x += 15; p.y += 4 * step; }
        // The fields above were changed directly, so the view must be told. The colour change
        // follows before the repaint, and both must end in a single redraw.
        v.InvalidateObject(h);
        v.SetObjPenColor(h, TColor(0x3366CC + step * 0x100));
        v.repaint();
        ASSERT_EQ(v.Redrawn.size(), 1u);
        const TRect part = v.Redrawn[0];
        // Less than half of the view, 182000 pixels; a full redraw would give the right pixels but
        // fail here.
        EXPECT_LT(int64_t(part.Width()) * part.Height(), int64_t(700) * 520 / 2);
        const TLRBitmap partial = Snapshot(v);
        v.Invalidate();
        v.repaint();
        const TPoint d = FirstDifference(partial, Snapshot(v));
        EXPECT_EQ(d.x, -1) << "step " << step << " differs at " << d.x << "," << d.y;
    }
    // Removing it clears where it was.
    v.Redrawn.clear();
    v.RemoveObject(v.DrawingOrder()[5]);
    v.repaint();
    ASSERT_EQ(v.Redrawn.size(), 1u);
    const TLRBitmap partial = Snapshot(v);
    v.Invalidate();
    v.repaint();
    EXPECT_EQ(FirstDifference(partial, Snapshot(v)).x, -1);
}

TEST(VectDrawBands, ScrollingMovesThePixelsStillVisible)
{
    TRecordingView v;
    v.SetBorderStyle(bsNone);
    v.resize(600, 450);
    FillPicture(*v.Bitmap(), 500, 400);
    v.SetZoom(300);
    v.Update();
    FillScene(v, lrokNone, false, 31);
    v.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&v));
    v.Invalidate();
    v.repaint();
    // The steps scroll both ways, then 7 pixels sideways only, then 27 back and 41 down. The last
    // jump asks for 880 and 629 more, beyond the view's size, so no old pixels can be kept.
    for (TPoint to : {TPoint{40, 30}, TPoint{47, 30}, TPoint{20, 71}, TPoint{900, 700}}) {
        v.Redrawn.clear();
        v.SetViewXY(to.x, to.y);
        v.repaint();
        ASSERT_FALSE(v.Redrawn.empty());
        int64_t area = 0;
        // Scrolling both ways can uncover two strips, so the areas of all the redraws are added
        // up.
        for (const TRect& r : v.Redrawn) area += int64_t(r.Width()) * r.Height();
        if (to.x != 900) {
            EXPECT_LT(area, int64_t(600) * 450 / 2) << to.x;
        }
        // Must be taken before the events run below, as the view's own full redraw would replace
        // the scrolled pixels.
        const TLRBitmap scrolled = Snapshot(v);
        // Once scrolling stops the view redraws in full by itself.
        v.Redrawn.clear();
        // Lets events run in steps of 20 ms until the view redraws, for at most three seconds.
        QElapsedTimer t;
        t.start();
        while (v.Redrawn.empty() && t.elapsed() < 3000) QTest::qWait(20);
        // After the long jump no further redraw is required, so the wait may end without one.
        if (to.x != 900) {
            ASSERT_EQ(v.Redrawn.size(), 1u) << to.x;
            // The whole image area: the client less the scroll bars the zoomed picture needs.
            EXPECT_EQ(int64_t(v.Redrawn[0].Width()) * v.Redrawn[0].Height(),
                      int64_t(v.ClientWidthForImage()) * v.ClientHeightForImage());
        }
        v.repaint();
        const TLRBitmap refreshed = Snapshot(v);
        v.Invalidate();
        v.repaint();
        const TLRBitmap full = Snapshot(v);
        // The view's own refresh must equal a forced one exactly; the tolerance below is only for
        // the scrolled picture before it.
        EXPECT_EQ(FirstDifference(refreshed, full).x, -1);
        int differing = 0, worst = 0;
        for (int y = 0; y < full.Height(); ++y)
            for (int x = 0; x < full.Width(); ++x) {
                const TRGB a = At(scrolled, x, y), b = At(full, x, y);
                // The largest difference in any one channel, so a change in a single colour is not
                // averaged away.
                const int d = std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
                differing += d > 0 ? 1 : 0;
                worst = std::max(worst, d);
            }
        // Objects cut by the window's edge are rasterised a little differently at their
        // new place: a few edge pixels of antialiased shapes.
        EXPECT_LT(differing, full.Width() * full.Height() / 100) << to.x << "," << to.y;
        EXPECT_LE(worst, 64) << to.x << "," << to.y;
    }
}

}  // namespace
