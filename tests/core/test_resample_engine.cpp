// The passes of the resampling engine on rows in memory.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "core/LRGlobalSettings.h"
#include "core/LRResample.h"

using namespace lr;
using namespace lr::resample;

namespace {

// A picture in memory with planes over it.
struct TImg {
    int W, H, C;
    std::vector<uint8_t> px;
    TImg(int w, int h, int c, uint8_t fill = 0) : W(w), H(h), C(c), px(size_t(w) * h * (c ? c : 1), fill) {}
    int Stride() const { return C == 0 ? (W + 7) / 8 : W * C; }
    uint8_t* Row(int r) { return px.data() + size_t(r) * Stride(); }
    uint8_t& At(int x, int y, int ch = 0) { return Row(y)[size_t(x) * C + ch]; }
    TConstPlane<uint8_t> In()
    {
        TConstPlane<uint8_t> p{W, H, C, {}};
        for (int r = 0; r < H; ++r) p.Rows.push_back(Row(r));
        return p;
    }
    TPlane<uint8_t> Out()
    {
        TPlane<uint8_t> p{W, H, C, {}};
        for (int r = 0; r < H; ++r) p.Rows.push_back(Row(r));
        return p;
    }
};

const TResampleFilter kKernels[] = {rfTriangle, rfHermite, rfBell, rfBSpline, rfLanczos3, rfMitchell, rfNearest, rfLinear};

}  // namespace

TEST(ResampleEngine, ContributionsStayInsideAndSumToFullWeight)
{
    const int sizes[][2] = {{2, 3}, {3, 2}, {10, 37}, {37, 10}, {1, 5}, {5, 1}, {1000, 7}, {6000, 1500}};
    for (TResampleFilter f : kKernels)
        for (auto& sz : sizes) {
            const TContribs c = BuildContribs(sz[0], sz[1], f);
            for (int i = 0; i < sz[1]; ++i) {
                int sum = 0;
                ASSERT_GT(c.Count(i), 0);
                for (int k = c.First[i]; k < c.First[i + 1]; ++k) {
                    ASSERT_GE(c.Index[k], 0);
                    ASSERT_LT(c.Index[k], sz[0]);
                    sum += c.Weight[k];
                }
                EXPECT_EQ(sum, 256) << "filter " << int(f) << " " << sz[0] << "->" << sz[1] << " i=" << i;
            }
        }
}

TEST(ResampleEngine, TriangleTwoToThreeGivesHalfWeights)
{
    TImg s(2, 1, 1), d(3, 1, 1);
    s.At(0, 0) = 0;
    s.At(1, 0) = 255;
    auto in = s.In();
    auto out = d.Out();
    ASSERT_TRUE(KernelResample(in, out, rfTriangle, {}, nullptr));
    EXPECT_EQ(d.At(0, 0), 0);
    EXPECT_EQ(d.At(1, 0), 127);   // 255 x 128 div 256
    EXPECT_EQ(d.At(2, 0), 255);
}

TEST(ResampleEngine, ExtremeReductionKeepsTheColour)
{
    // At 1/5000 every plain 1/256 weight rounds to 0; the picture must keep its gray.
    TImg s(10000, 3, 3, 200), d(2, 1, 3);
    for (TResampleFilter f : kKernels) {
        auto in = s.In();
        auto out = d.Out();
        ASSERT_TRUE(KernelResample(in, out, f, {}, nullptr));
        for (uint8_t v : d.px) EXPECT_EQ(v, 200) << "filter " << int(f);
    }
}

TEST(ResampleEngine, KernelConstantPictureStaysConstant)
{
    // A constant picture through every kernel, enlarging and reducing: all sums of weights
    // are full, so any read outside the picture or lost weight would change the value.
    for (TResampleFilter f : kKernels)
        for (auto sz : {std::pair{7, 23}, std::pair{23, 7}}) {
            TImg s(sz.first, sz.first, 1, 77), d(sz.second, sz.second, 1);
            auto in = s.In();
            auto out = d.Out();
            ASSERT_TRUE(KernelResample(in, out, f, {}, nullptr));
            for (uint8_t v : d.px) ASSERT_EQ(v, 77) << "filter " << int(f);
        }
}

// Gradients whose kernels reach past both edges, worked by hand: indices left of the
// picture mirror to -j, right of it to 2W - 1 - j. Each case runs along a row, down a
// column (the vertical pass) and on three channels (the vectorised row pass).
TEST(ResampleEngine, KernelEdgesMirrorOnGradients)
{
    struct TCase { const char* name; TResampleFilter f; std::vector<uint8_t> src, expected; };
    const TCase cases[] = {
        // 4 -> 2, scale 1/3, support 3: column 0 weighs sources 0, 1, 2 (85, 57 + 57, 29 + 28
        // with -1 -> 1, -2 -> 2); column 1 weighs 1, 2, 3 (29, 57 + 28, 85 + 57 with
        // 4 -> 3, 5 -> 2): (85 x 10 + 114 x 50 + 57 x 120) >> 8 and (29 x 50 + 85 x 120 + 142 x 230) >> 8.
        {"triangle 4 to 2", rfTriangle, {10, 50, 120, 230}, {52, 173}},
        // 3 -> 5, Lanczos 3 at half-pixel centres: column 1 weighs 157, 122, -23 (index -2 -> 2,
        // -1 -> 1), column 3 weighs -35, 169, 122 (index 3 -> 2, 4 -> 1).
        {"lanczos3 3 to 5", rfLanczos3, {40, 90, 200}, {40, 49, 90, 149, 200}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int n = int(c.src.size()), n2 = int(c.expected.size());
        for (int layout = 0; layout < 3; ++layout) {
            SCOPED_TRACE(layout == 0 ? "row" : layout == 1 ? "column" : "three channels");
            const bool column = layout == 1;
            const int C = layout == 2 ? 3 : 1;
            TImg s(column ? 1 : n, column ? n : 1, C), d(column ? 1 : n2, column ? n2 : 1, C);
            for (int k = 0; k < n; ++k)
                for (int ch = 0; ch < C; ++ch) s.At(column ? 0 : k, column ? k : 0, ch) = c.src[size_t(k)];
            auto in = s.In();
            auto out = d.Out();
            ASSERT_TRUE(KernelResample(in, out, c.f, {}, nullptr));
            for (int k = 0; k < n2; ++k)
                for (int ch = 0; ch < C; ++ch)
                    EXPECT_EQ(d.At(column ? 0 : k, column ? k : 0, ch), c.expected[size_t(k)]) << "at " << k << " channel " << ch;
        }
    }
}

TEST(ResampleEngine, ThreadedPassEqualsSingleThread)
{
    TImg s(400, 300, 3);
    for (size_t k = 0; k < s.px.size(); ++k) s.px[k] = uint8_t((k * 2654435761u) >> 24);
    auto& g = GlobalSettings();
    const auto saved = g.MinPixelsForThreads;
    TImg one(123, 457, 3), many(123, 457, 3);
    g.MinPixelsForThreads = int64_t(1) << 40;
    {
        auto in = s.In(); auto out = one.Out();
        ASSERT_TRUE(KernelResample(in, out, rfLanczos3, {}, nullptr));
    }
    g.MinPixelsForThreads = 0;
    {
        auto in = s.In(); auto out = many.Out();
        ASSERT_TRUE(KernelResample(in, out, rfLanczos3, {}, nullptr));
    }
    g.MinPixelsForThreads = saved;
    EXPECT_EQ(one.px, many.px);
}

// Reduction means truncate (sum div count) in both passes; every sum here leaves a
// remainder of two thirds, where rounding would give one more.
TEST(ResampleEngine, FastLinearReductionTruncatesItsMeans)
{
    struct TCase { const char* name; int w, h, w2, h2; std::vector<uint8_t> src, expected; };
    const TCase cases[] = {
        // 4 -> 2: column 0 averages source columns 0..2, column 1 takes column 2 alone.
        {"row 4 to 2", 4, 1, 2, 1, {10, 20, 62, 200}, {30, 62}},
        {"column 4 to 2", 1, 4, 1, 2, {10, 20, 62, 200}, {30, 62}},
        // 3 x 3 -> 2 x 2: rows and columns 0..2, then 2 alone. Row means 120, 77, 162 (of
        // 362, 233, 488), their mean 119 (of 359); column 2: 72 (of 218).
        {"square 3 to 2", 3, 3, 2, 2, {109, 194, 59, 114, 27, 92, 194, 227, 67}, {119, 72, 162, 67}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (int C : {1, 3}) {
            TImg s(c.w, c.h, C), d(c.w2, c.h2, C);
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x)
                    for (int ch = 0; ch < C; ++ch) s.At(x, y, ch) = c.src[size_t(y * c.w + x)];
            auto in = s.In();
            auto out = d.Out();
            ASSERT_TRUE(FastLinearResample(in, out, TRect{0, 0, c.w2, c.h2}, {}, nullptr));
            for (int y = 0; y < c.h2; ++y)
                for (int x = 0; x < c.w2; ++x)
                    for (int ch = 0; ch < C; ++ch)
                        EXPECT_EQ(d.At(x, y, ch), c.expected[size_t(y * c.w2 + x)]) << x << "," << y << " channels " << C;
        }
    }
    // 16-bit samples: (1000 + 2000 + 6002) div 3 = 3000.
    std::vector<uint16_t> s16 = {1000, 2000, 6002, 20000}, d16(2);
    TConstPlane<uint16_t> in16{4, 1, 1, {s16.data()}};
    TPlane<uint16_t> out16{2, 1, 1, {d16.data()}};
    ASSERT_TRUE(FastLinearResample(in16, out16, TRect{0, 0, 2, 1}, {}, nullptr));
    EXPECT_EQ(d16, (std::vector<uint16_t>{3000, 6002}));
}

TEST(ResampleEngine, FastLinearCopiesAnUnchangedAxis)
{
    // Width stays 5, height doubles: no column may be averaged with its neighbour.
    TImg s(5, 2, 3), d(5, 4, 3);
    for (size_t k = 0; k < s.px.size(); ++k) s.px[k] = uint8_t(k * 37);
    auto in = s.In();
    auto out = d.Out();
    ASSERT_TRUE(FastLinearResample(in, out, TRect{0, 0, 5, 4}, {}, nullptr));
    for (int x = 0; x < 5; ++x)
        for (int ch = 0; ch < 3; ++ch) {
            EXPECT_EQ(d.At(x, 0, ch), s.At(x, 0, ch));
            // row 1: u = 0.5 between source rows 0 and 1, halves to even
            const double mid = 0.5 * (s.At(x, 1, ch) - s.At(x, 0, ch)) + s.At(x, 0, ch);
            EXPECT_EQ(d.At(x, 1, ch), uint8_t(Round(mid)));
        }
}

TEST(ResampleEngine, FastLinearRectangleComputesOnlyItsPixels)
{
    TImg s(50, 40, 3), full(120, 90, 3), part(120, 90, 3, 0xAB);
    for (size_t k = 0; k < s.px.size(); ++k) s.px[k] = uint8_t(k * 13);
    auto in = s.In();
    auto o1 = full.Out();
    ASSERT_TRUE(FastLinearResample(in, o1, TRect{0, 0, 120, 90}, {}, nullptr));
    auto o2 = part.Out();
    const TRect r{30, 20, 70, 55};
    ASSERT_TRUE(FastLinearResample(in, o2, r, {}, nullptr));
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 120; ++x)
            for (int ch = 0; ch < 3; ++ch) {
                const bool inside = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
                ASSERT_EQ(part.At(x, y, ch), inside ? full.At(x, y, ch) : 0xAB) << x << "," << y;
            }
}

TEST(ResampleEngine, NearestFourToTwoTakesColumnsZeroAndTwo)
{
    TImg s(4, 1, 3), d(2, 1, 3);
    for (int x = 0; x < 4; ++x) s.At(x, 0, 1) = uint8_t(10 * (x + 1));
    auto in = s.In();
    auto out = d.Out();
    NearestCopy(in, out, 3);
    EXPECT_EQ(d.At(0, 0, 1), 10);
    EXPECT_EQ(d.At(1, 0, 1), 30);
}

TEST(ResampleEngine, ProjectionKeepsASingleBlackPixelAnywhere)
{
    // Including the last row and column, which blocks that share boundaries never read.
    for (auto [w, h, w2, h2] : {std::tuple{7, 5, 3, 2}, std::tuple{9, 9, 2, 2}, std::tuple{4, 4, 3, 3}})
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                TImg s(w, h, 3, 255), d(w2, h2, 0, 0);
                for (int ch = 0; ch < 3; ++ch) s.At(x, y, ch) = 0;
                auto in = s.In();
                auto out = d.Out();
                Project(in, out, true);
                int blacks = 0;
                for (int r = 0; r < h2; ++r)
                    for (int c = 0; c < w2; ++c) blacks += ((d.Row(r)[c >> 3] >> (7 - (c & 7))) & 1) == 0;
                EXPECT_EQ(blacks, 1) << w << "x" << h << " pixel " << x << "," << y;
            }
}

TEST(ResampleEngine, ProjectionWhiteWinsOnBits)
{
    TImg s(16, 8, 0, 0), d(4, 2, 0, 0xFF);   // all black bits
    s.Row(7)[1] = 0x01;                      // the last pixel of the last row is white
    auto in = s.In();
    auto out = d.Out();
    Project(in, out, false);
    EXPECT_EQ(d.Row(0)[0] & 0xF0, 0x00);
    EXPECT_EQ(d.Row(1)[0] & 0xF0, 0x10);     // only the bottom-right block turns white
}

TEST(ResampleEngine, SmoothReductionIsTheAreaMean)
{
    TImg s(4, 4, 1), d(2, 2, 1);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) s.At(x, y) = uint8_t(x * 10 + y * 40);
    for (bool cubic : {false, true}) {
        auto in = s.In();
        auto out = d.Out();
        ASSERT_TRUE(SmoothResample(in, out, cubic, nullptr, {}, nullptr));
        // mean of x in {0,1} -> 5, y in {0,1} -> 20
        EXPECT_EQ(d.At(0, 0), 5 + 20);
        EXPECT_EQ(d.At(1, 0), 25 + 20);
        EXPECT_EQ(d.At(0, 1), 5 + 100);
        EXPECT_EQ(d.At(1, 1), 25 + 100);
    }
}

TEST(ResampleEngine, SmoothBilinearEnlargementInterpolates)
{
    // 2 -> 4 columns: pieces end at fractions 0.5 and 1 of each source pixel.
    TImg s(2, 1, 1), d(4, 1, 1);
    s.At(0, 0) = 0;
    s.At(1, 0) = 200;
    auto in = s.In();
    auto out = d.Out();
    ASSERT_TRUE(SmoothResample(in, out, false, nullptr, {}, nullptr));
    EXPECT_EQ(d.At(0, 0), 100);   // halfway from pixel 0 to pixel 1
    EXPECT_EQ(d.At(1, 0), 200);   // at the end of pixel 0 = pixel 1
    EXPECT_EQ(d.At(2, 0), 200);   // beyond the edge the edge repeats
    EXPECT_EQ(d.At(3, 0), 200);
}

TEST(ResampleEngine, SmoothAlphaKeepsTransparentColourOut)
{
    // A transparent red pixel beside an opaque blue one: bilinear enlargement takes the
    // opaque neighbour instead of mixing in red.
    TImg s(2, 2, 3), a(2, 2, 1, 255), d(4, 4, 3);
    for (int y = 0; y < 2; ++y) {
        s.At(0, y, 2) = 255;   // red, transparent
        s.At(1, y, 0) = 255;   // blue, opaque
        a.At(0, y) = 0;
    }
    auto in = s.In();
    auto al = a.In();
    auto out = d.Out();
    ASSERT_TRUE(SmoothResample(in, out, false, &al, {}, nullptr));
    EXPECT_EQ(d.At(0, 0, 2), 0);
    EXPECT_EQ(d.At(0, 0, 0), 255);
}

TEST(ResampleEngine, ThreeChannelRowsMatchOneChannelPerChannel)
{
    // The 24-bit passes are vectorised; each channel must come out as the one-channel pass
    // computes it, at every width (vector tails) and at both edges.
    for (auto [w, h, w2, h2] : {std::tuple{37, 29, 101, 67}, std::tuple{101, 67, 37, 29}, std::tuple{5, 3, 33, 17},
                                std::tuple{64, 64, 16, 16}})
        for (TResampleFilter f : {rfLanczos3, rfTriangle, rfMitchell, rfBSpline}) {
            TImg s(w, h, 3), d(w2, h2, 3);
            for (size_t k = 0; k < s.px.size(); ++k) s.px[k] = uint8_t((k * 2654435761u) >> 23);
            auto in = s.In();
            auto out = d.Out();
            ASSERT_TRUE(KernelResample(in, out, f, {}, nullptr));
            for (int ch = 0; ch < 3; ++ch) {
                TImg s1(w, h, 1), d1(w2, h2, 1);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) s1.At(x, y) = s.At(x, y, ch);
                auto in1 = s1.In();
                auto out1 = d1.Out();
                ASSERT_TRUE(KernelResample(in1, out1, f, {}, nullptr));
                for (int y = 0; y < h2; ++y)
                    for (int x = 0; x < w2; ++x)
                        ASSERT_EQ(d.At(x, y, ch), d1.At(x, y)) << w << "->" << w2 << " f" << int(f) << " at " << x << "," << y;
            }
        }
}
