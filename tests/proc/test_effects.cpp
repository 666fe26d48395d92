// The effect pages' algorithms: user filter and its files, bump map, lens, morphology, wave,
// reflection and pencil sketch.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>

#include "core/LRBitmap.h"
#include "core/LRStream.h"
#include "proc/EffectTestPictures.h"
#include "proc/LREffects.h"

using namespace lr;
using namespace lrtest;

namespace {

TRect All(const TLRBitmap& b) { return TRect{0, 0, b.Width(), b.Height()}; }

TLRUserFilter Preset(const char* name)
{
    int n = 0;
    const TLRUserFilterPreset* p = UserFilterPresets(n);
    for (int i = 0; i < n; ++i)
        if (std::string(p[i].Name) == name) return p[i].Filter;
    ADD_FAILURE() << name;
    return {};
}

// The correlation written out as the formula reads, for one channel of one pixel.
uint8_t UserFilterOracle(TLRBitmap& b, int x, int y, int ch, const TLRUserFilter& f)
{
    int64_t s = 0;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            const int yy = std::clamp(y - 1 + r, 0, b.Height() - 1), xx = std::clamp(x - 1 + c, 0, b.Width() - 1);
            s += int64_t(f.K[size_t(r * 3 + c)]) * Px(b, xx, yy)[ch];
        }
    const int64_t d = f.Divisor == 0 ? 1 : f.Divisor;
    return uint8_t(std::clamp<int64_t>(std::llabs(s) / d, 0, 255));
}

}  // namespace

// ----- User filter

TEST(UserFilter, PresetsInTheListOrder)
{
    int n = 0;
    const TLRUserFilterPreset* p = UserFilterPresets(n);
    ASSERT_EQ(n, 9);
    const char* names[] = {"None", "Blur", "Edges", "Emboss", "High Pass 1", "High Pass 2", "High Pass 3", "Low Pass 1", "Low Pass 2"};
    for (int i = 0; i < n; ++i) EXPECT_STREQ(p[i].Name, names[i]);
    EXPECT_EQ(p[3].Filter, (TLRUserFilter{{-1, 0, 1, -1, 1, 1, -1, 0, 1}, 1}));
    EXPECT_EQ(p[8].Filter, (TLRUserFilter{{1, 2, 1, 2, 4, 2, 1, 2, 1}, 16}));
}

TEST(UserFilter, NoneKeepsNoiseAndBlurKeepsAFlatArea)
{
    for (TLRPixelFormat f : {lr24RGB, lr32RGB}) {
        TLRBitmap b = Noise(13, 9, f), before = b;
        EXPECT_TRUE(ApplyUserFilter(b, All(b), Preset("None")));
        EXPECT_TRUE(SamePixels(b, before));
    }
    TLRBitmap flat = Flat(8, 6, 137, 61, 203), before = flat;
    ApplyUserFilter(flat, All(flat), Preset("Blur"));
    EXPECT_TRUE(SamePixels(flat, before));
}

TEST(UserFilter, EdgesOnALoneWhitePixelGiveAWhiteThreeByThree)
{
    TLRBitmap b = Flat(7, 7, 0, 0, 0);
    ApplyUserFilter(b, All(b), Preset("Edges"));
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 7; ++x) EXPECT_EQ(Px(b, x, y)[1], 0) << x << "," << y;   // uniform: black
    Set(b, 3, 3, 255, 255, 255);
    ApplyUserFilter(b, All(b), Preset("Edges"));
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 7; ++x) {
            const bool inside = std::abs(x - 3) <= 1 && std::abs(y - 3) <= 1;
            for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(Px(b, x, y)[ch], inside ? 255 : 0) << x << "," << y;
        }
}

TEST(UserFilter, MatchesTheFormulaOnNoiseInsideARectangleAtTheEdges)
{
    const TLRUserFilter filters[] = {
        {{1, -2, 3, -4, 5, -6, 7, -8, 9}, 7},   // sums that do not divide evenly, negative ones
        {{1, 2, 1, 2, 4, 2, 1, 2, 1}, 16},
        {{0, 0, 0, 0, 1, 0, 0, 0, 0}, -3},      // a negative divisor gives black
        {{-1, -1, -1, -1, 9, -1, -1, -1, -1}, 0},
    };
    // Rectangles touching each picture edge, and one inside whose neighbours lie outside it.
    const TRect rects[] = {{0, 0, 11, 8}, {0, 0, 4, 3}, {7, 5, 11, 8}, {3, 2, 8, 6}, {10, 7, 11, 8}};
    for (const auto& f : filters)
        for (const TRect& r : rects) {
            TLRBitmap src = Noise(11, 8, lr32RGB, 3), b = src;
            ASSERT_TRUE(ApplyUserFilter(b, r, f));
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 11; ++x) {
                    const bool in = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
                    for (int ch = 0; ch < 4; ++ch) {
                        const uint8_t want = in && ch < 3 ? UserFilterOracle(src, x, y, ch, f) : Px(src, x, y)[ch];
                        ASSERT_EQ(Px(b, x, y)[ch], want) << x << "," << y << " ch " << ch << " rect " << r.left << "," << r.top;
                    }
                }
        }
}

TEST(UserFilter, EverySumOfANarrowKernelIsDividedExactly)
{
    // 127 x centre + right neighbour takes every value 0 .. 32640 once per (centre, right) pair:
    // row a holds a at even columns and 0..255 at the odd ones.
    TLRBitmap src(512, 256, lr24RGB);
    for (int a = 0; a < 256; ++a) {
        uint8_t* p = src.Scanline(a);
        for (int j = 0; j < 256; ++j) {
            std::memset(p + 6 * j, a, 3);
            std::memset(p + 6 * j + 3, j, 3);
        }
    }
    std::vector<int> divisors{1, 1000, 4095, 4096, 4097, 12345, 32767, 32768, -5};
    for (int d = 2; d <= 40; ++d) divisors.push_back(d);
    for (int d : divisors) {
        TLRBitmap b = src;
        ASSERT_TRUE(ApplyUserFilter(b, All(b), TLRUserFilter{{0, 0, 0, 0, 127, 1, 0, 0, 0}, d}));
        for (int a = 0; a < 256; ++a)
            for (int j = 0; j < 256; ++j) {
                const int want = d < 0 ? 0 : std::min(255, (127 * a + j) / d);
                ASSERT_EQ(Px(b, 2 * j, a)[1], want) << "divisor " << d << " sum " << 127 * a + j;
            }
    }
}

TEST(UserFilter, DivisorZeroActsAsOne)
{
    TLRBitmap a = Noise(9, 7), b = a;
    ApplyUserFilter(a, All(a), TLRUserFilter{{0, 1, 0, 1, -3, 1, 0, 1, 0}, 0});
    ApplyUserFilter(b, All(b), TLRUserFilter{{0, 1, 0, 1, -3, 1, 0, 1, 0}, 1});
    EXPECT_TRUE(SamePixels(a, b));
}

TEST(UserFilter, CoefficientsAtTheInt32LimitsDoNotOverflowTheSum)
{
    // 255 x INT32_MAX overflows 32 bits; the 64-bit sum divided back gives the value itself.
    TLRBitmap b = Noise(6, 5), before = b;
    ApplyUserFilter(b, All(b), TLRUserFilter{{0, 0, 0, 0, INT32_MAX, 0, 0, 0, 0}, INT32_MAX});
    EXPECT_TRUE(SamePixels(b, before));
    // Nine times INT32_MIN on white: |9 x 255 x -2^31| fits 64 bits and clamps to 255.
    TLRBitmap w = Flat(3, 3, 255, 255, 255);
    ApplyUserFilter(w, All(w), TLRUserFilter{{INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN}, 1});
    EXPECT_EQ(Px(w, 1, 1)[0], 255);
}

TEST(UserFilter, OnePixelPictureAndUnsupportedFormats)
{
    TLRBitmap one = Flat(1, 1, 90, 91, 92);
    ApplyUserFilter(one, All(one), Preset("High Pass 2"));   // 9 x 90 - 8 x 90
    EXPECT_EQ(Px(one, 0, 0)[2], 90);
    TLRBitmap gray(4, 4, lr8g);
    EXPECT_FALSE(ApplyUserFilter(gray, All(gray), Preset("Blur")));
    TLRBitmap b = Noise(4, 4);
    EXPECT_FALSE(ApplyUserFilter(b, TRect{5, 5, 9, 9}, Preset("Blur")));   // outside the picture
}

// ----- Filter files

TEST(FilterFile, BytesAreTheHeaderThenTenLittleEndianInt32)
{
    const TLRUserFilter f{{1, -2, 300, -70000, 5, 0, INT32_MAX, INT32_MIN, 9}, -16};
    const auto bytes = FilterFileBytes(f);
    ASSERT_EQ(bytes.size(), 43u);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[1], 3);
    EXPECT_EQ(bytes[2], 3);
    EXPECT_EQ(bytes[3], 1);
    EXPECT_EQ(bytes[7], 0xFE);   // -2
    EXPECT_EQ(bytes[10], 0xFF);
    EXPECT_EQ(bytes[11], 0x2C);   // 300 = 0x012C
    EXPECT_EQ(bytes[12], 0x01);
    EXPECT_EQ(bytes[39], 0xF0);   // -16
    EXPECT_EQ(bytes[42], 0xFF);
    TLRUserFilter back;
    EXPECT_EQ(ReadFilterFile(bytes.data(), bytes.size(), back), TLRFilterFileResult::Ok);
    EXPECT_EQ(back, f);
}

TEST(FilterFile, DamagedFilesAreRefusedAndLeaveTheFilter)
{
    const TLRUserFilter f{{2, 3, 4, 5, 6, 7, 8, 9, 10}, 11};
    const auto good = FilterFileBytes(f);
    struct TCase { const char* what; std::vector<uint8_t> bytes; TLRFilterFileResult want; };
    std::vector<uint8_t> g(good.begin(), good.end());
    auto with = [&](size_t at, uint8_t v) { auto c = g; c[at] = v; return c; };
    std::vector<uint8_t> longer = g;
    longer.push_back(0);
    const TCase cases[] = {
        {"empty", {}, TLRFilterFileResult::WrongSize},
        {"header only", {1, 3, 3}, TLRFilterFileResult::WrongSize},
        {"one byte short", std::vector<uint8_t>(g.begin(), g.end() - 1), TLRFilterFileResult::WrongSize},
        {"one byte long", longer, TLRFilterFileResult::WrongSize},
        {"version 0", with(0, 0), TLRFilterFileResult::BadHeader},
        {"version 2", with(0, 2), TLRFilterFileResult::BadHeader},
        {"width 4", with(1, 4), TLRFilterFileResult::BadHeader},
        {"height 2", with(2, 2), TLRFilterFileResult::BadHeader},
        {"all zeros", std::vector<uint8_t>(43, 0), TLRFilterFileResult::BadHeader},
    };
    for (const TCase& c : cases) {
        TLRUserFilter kept = Preset("Emboss");
        EXPECT_EQ(ReadFilterFile(c.bytes.data(), c.bytes.size(), kept), c.want) << c.what;
        EXPECT_EQ(kept, Preset("Emboss")) << c.what;
        TLRMemoryStream s(c.bytes.data(), int64_t(c.bytes.size()));
        EXPECT_EQ(ReadFilterFile(s, kept), c.want) << c.what;
    }
}

TEST(FilterFile, SaveWritesFortyThreeBytesAndLoadReadsThemBack)
{
    const auto dir = std::filesystem::temp_directory_path() / ("lr_flt_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "sharp.flt").string();
    const TLRUserFilter f{{-1, -1, -1, -1, 9, -1, -1, -1, -1}, 1};
    ASSERT_EQ(SaveFilterFile(path, f), "");
    EXPECT_EQ(std::filesystem::file_size(path), 43u);
    TLRUserFilter back;
    EXPECT_EQ(LoadFilterFile(path, back), "");
    EXPECT_EQ(back, f);
    // A damaged file names itself and leaves the filter alone.
    {
        std::ofstream bad(dir / "bad.flt", std::ios::binary);
        const std::vector<char> zeros(43, 0);
        bad.write(zeros.data(), 43);
    }
    TLRUserFilter kept = f;
    const std::string msg = LoadFilterFile((dir / "bad.flt").string(), kept);
    EXPECT_NE(msg.find("not a valid filter file"), std::string::npos) << msg;
    EXPECT_EQ(kept, f);
    EXPECT_NE(LoadFilterFile((dir / "missing.flt").string(), kept), "");
    // A save that cannot write leaves the old file as it was.
    EXPECT_NE(SaveFilterFile((dir / "no such dir" / "x.flt").string(), f), "");
    EXPECT_EQ(std::filesystem::file_size(path), 43u);
    std::filesystem::remove_all(dir);
}

// ----- Bump map

TEST(BumpMap, LightTableCentreAndRim)
{
    const auto& t = BumpLightTable();
    EXPECT_EQ(t[128 * 256 + 128], (t[129 * 256 + 129] + t[127 * 256 + 127]) >> 1);
    EXPECT_EQ(t[129 * 256 + 129], 253);   // trunc((1 - sqrt(2) / 128) x 256) = trunc(253.17)
    EXPECT_EQ(t[0], 0);
    EXPECT_EQ(t[128 * 256 + 0], 0);
    EXPECT_EQ(t[128 * 256 + 64], 128);    // half way: 0.5 x 256
}

TEST(BumpMap, FlatPictureIsLitAroundTheLightCentre)
{
    TLRBitmap b = Flat(41, 41, 100, 150, 200);
    TLRBumpMap p;
    p.LightX = 20, p.LightY = 20, p.LightWidth = 40, p.LightHeight = 40;
    p.LightColor = TRGB{255, 128, 64};   // blue 255, green 128, red 64
    ASSERT_TRUE(ApplyBumpMap(b, All(b), p));
    const int centre = BumpLightTable()[128 * 256 + 128];
    EXPECT_EQ(Px(b, 20, 20)[0], centre);
    EXPECT_EQ(Px(b, 20, 20)[1], Round(centre * 128 / 255.0));
    EXPECT_EQ(Px(b, 20, 20)[2], Round(centre * 64 / 255.0));
    // Half the light's width from the centre: nx = 128 - 64, the table's value there.
    EXPECT_EQ(Px(b, 40, 20)[0], BumpLightTable()[64 * 256 + 128]);
    EXPECT_LT(Px(b, 40, 20)[0], Px(b, 30, 20)[0]);
}

TEST(BumpMap, QuantityAHundredKeepsThePictureAndZeroSizeDoesNothing)
{
    TLRBitmap b = Noise(17, 12), before = b;
    TLRBumpMap p;
    p.SourceQuantity = 100;
    EXPECT_TRUE(ApplyBumpMap(b, All(b), p));
    EXPECT_TRUE(SamePixels(b, before));
    p.SourceQuantity = 0;
    p.LightWidth = 0;
    EXPECT_FALSE(ApplyBumpMap(b, All(b), p));
    p.LightWidth = 150, p.LightHeight = 0;
    EXPECT_FALSE(ApplyBumpMap(b, All(b), p));
    EXPECT_TRUE(SamePixels(b, before));
}

TEST(BumpMap, NeighboursStayInsideTheRectangle)
{
    // Pixels above, below and beside the rectangle must not change what is inside it.
    const TRect r{4, 3, 12, 9};
    TLRBitmap a = Noise(16, 12, lr24RGB, 5), b = Noise(16, 12, lr24RGB, 99);
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) std::memcpy(Px(b, x, y), Px(a, x, y), 3);
    TLRBumpMap p;
    p.LightX = 8, p.LightY = 6;
    ApplyBumpMap(a, r, p);
    ApplyBumpMap(b, r, p);
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            ASSERT_EQ(0, std::memcmp(Px(a, x, y), Px(b, x, y), 3)) << x << "," << y;
}

// ----- Lens

TEST(Lens, IndexOneIsTheIdentityAndBelowOneIsRefused)
{
    TLRBitmap b = Noise(40, 30, lr32RGB), before = b;
    b.AlphaChannel();
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) b.AlphaChannel()->Scanline(y)[x] = uint8_t(x * 5 + y);
    TLRLens p{20, 15, 30, 20, LensRefractionFromEdit(0)};
    EXPECT_TRUE(ApplyLens(b, p));
    b.AlphaChannel();
    TLRBitmap alphaAfter = *b.AlphaChannel();
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) ASSERT_EQ(alphaAfter.Scanline(y)[x], uint8_t(x * 5 + y));
    for (int y = 0; y < 30; ++y) ASSERT_EQ(0, std::memcmp(b.Scanline(y), before.Scanline(y), 160)) << y;
    for (double n : {0.0, 0.5, -0.99, 0.999})
        EXPECT_FALSE(ApplyLens(b, TLRLens{20, 15, 30, 20, n})) << n;
    EXPECT_TRUE(ApplyLens(b, TLRLens{20, 15, 30, 20, -1.0}));   // the concave lens at |n| = 1: identity
    for (int y = 0; y < 30; ++y) ASSERT_EQ(0, std::memcmp(b.Scanline(y), before.Scanline(y), 160)) << y;
}

TEST(Lens, RefractsInsideTheEllipseOnly)
{
    TLRBitmap b = Noise(41, 41), before = b;
    ASSERT_TRUE(ApplyLens(b, TLRLens{20, 20, 30, 30, 1.7}));
    int changed = 0;
    for (int y = 0; y < 41; ++y)
        for (int x = 0; x < 41; ++x) {
            const double u = x - 5 - 15 + 0.5, v = y - 5 - 15 + 0.5;
            const bool outside = u * u + v * v >= 15.0 * 15.0;
            const bool same = std::memcmp(Px(b, x, y), Px(before, x, y), 3) == 0;
            if (outside) {
                ASSERT_TRUE(same) << x << "," << y;
            }
            changed += !same;
        }
    EXPECT_GT(changed, 200);
}

TEST(Lens, LensesOverTheEdgeAndExtremeIndicesStayInThePicture)
{
    // Sources outside the picture are limited to it (ASan sees a read past a row).
    const TLRLens lenses[] = {{0, 0, 40, 40, 1.7},    {39, 29, 60, 60, -30.0}, {20, 15, 2, 2, 1e9},
                              {-5, -5, 20, 20, 1.2},  {20, 15, 32767, 32767, 1.0001}, {1000, 1000, 150, 150, 1.7},
                              {20, 15, 3, 1000, -1.0}};
    for (const TLRLens& l : lenses) {
        TLRBitmap b = Noise(40, 30);
        ApplyLens(b, l);
    }
    TLRBitmap one = Noise(1, 1);
    EXPECT_FALSE(ApplyLens(one, TLRLens{0, 0, 1, 1, 1.7}));   // half of 1 is 0: an empty lens
    TLRBitmap far = Noise(10, 10), before = far;
    EXPECT_FALSE(ApplyLens(far, TLRLens{1000, 1000, 150, 150, 1.7}));
    EXPECT_TRUE(SamePixels(far, before));
}

// ----- Morphology

namespace {

// The window scan as the filter describes it: rows top to bottom, columns left to right,
// positions limited to the rectangle, the first strictly better gray value kept.
void MorphOracle(TLRBitmap& b, TRect r, bool maximum, int radius)
{
    TLRBitmap src = b;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            int best = maximum ? 0 : 255, bx = -1, by = -1;
            for (int dy = -radius; dy <= radius; ++dy)
                for (int dx = -radius; dx <= radius; ++dx) {
                    const int xx = std::clamp(x + dx, r.left, r.right - 1), yy = std::clamp(y + dy, r.top, r.bottom - 1);
                    const uint8_t* p = Px(src, xx, yy);
                    const int g = (21 * p[2] + 71 * p[1] + 8 * p[0]) / 100;
                    if (maximum ? g > best : g < best) best = g, bx = xx, by = yy;
                }
            if (bx >= 0) std::memcpy(Px(b, x, y), Px(src, bx, by), 3);
        }
}

}  // namespace

TEST(Morphology, MaximumRadiusOneGrowsABrightPixelIntoThreeByThree)
{
    TLRBitmap b = Flat(9, 9, 40, 40, 40);
    Set(b, 4, 4, 180, 170, 160);
    ASSERT_TRUE(ApplyMorphology(b, All(b), lrmMaximum, 1));
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x) {
            const bool in = std::abs(x - 4) <= 1 && std::abs(y - 4) <= 1;
            EXPECT_EQ(Px(b, x, y)[2], in ? 180 : 40) << x << "," << y;
            EXPECT_EQ(Px(b, x, y)[0], in ? 160 : 40) << x << "," << y;
        }
    // Minimum does the same for a dark pixel; Opening removes it again from a bright one.
    TLRBitmap d = Flat(9, 9, 200, 200, 200);
    Set(d, 4, 4, 10, 20, 30);
    TLRBitmap o = d;
    ApplyMorphology(d, All(d), lrmMinimum, 1);
    EXPECT_EQ(Px(d, 3, 5)[2], 10);
    EXPECT_EQ(Px(d, 2, 5)[2], 200);
    TLRBitmap bright = Flat(9, 9, 40, 40, 40);
    Set(bright, 4, 4, 250, 250, 250);
    ApplyMorphology(bright, All(bright), lrmOpening, 1);
    EXPECT_EQ(Px(bright, 4, 4)[2], 40);
    ApplyMorphology(o, All(o), lrmClosing, 1);
    EXPECT_EQ(Px(o, 4, 4)[2], 200);
}

TEST(Morphology, TiesGoToTheFirstPixelOfTheWindowRowByRow)
{
    // Two colours of the same gray value 21: red 100 and green 30.
    TLRBitmap b = Flat(9, 9, 0, 0, 0);
    Set(b, 4, 3, 100, 0, 0);
    Set(b, 3, 4, 0, 30, 0);
    ApplyMorphology(b, All(b), lrmMaximum, 1);
    EXPECT_EQ(Px(b, 3, 3)[2], 100);   // both in the window: the upper row wins
    EXPECT_EQ(Px(b, 4, 4)[2], 100);
    EXPECT_EQ(Px(b, 2, 5)[1], 30);    // only the green one
    EXPECT_EQ(Px(b, 8, 8)[2], 0);     // nothing above 0: the pixel's own colour
}

TEST(Morphology, MatchesTheWindowScanOnNoise)
{
    const TRect rects[] = {{0, 0, 23, 17}, {5, 3, 19, 11}, {22, 0, 23, 17}, {0, 16, 23, 17}};
    for (int radius : {1, 2, 5, 30})
        for (const TRect& r : rects)
            for (TLRMorphFilter f : {lrmMaximum, lrmMinimum, lrmOpening, lrmClosing}) {
                TLRBitmap want = Noise(23, 17, lr24RGB, 21), got = want;
                // Noise with few gray levels makes ties frequent.
                for (int y = 0; y < 17; ++y)
                    for (int x = 0; x < 23 * 3; ++x) got.Scanline(y)[x] = want.Scanline(y)[x] = uint8_t(want.Scanline(y)[x] & 0xE0);
                ASSERT_TRUE(ApplyMorphology(got, r, f, radius));
                const bool first = f == lrmMaximum || f == lrmClosing;
                MorphOracle(want, r, first, radius);
                if (f == lrmOpening || f == lrmClosing) MorphOracle(want, r, !first, radius);
                ASSERT_TRUE(SamePixels(got, want)) << "filter " << int(f) << " radius " << radius << " rect " << r.left << "," << r.top;
            }
}

TEST(Morphology, RadiusIsLimitedAndOnePixelWorks)
{
    TLRBitmap a = Noise(30, 20), b = a;
    ApplyMorphology(a, All(a), lrmMaximum, 0);
    ApplyMorphology(b, All(b), lrmMaximum, 1);
    EXPECT_TRUE(SamePixels(a, b));
    TLRBitmap one = Flat(1, 1, 7, 8, 9), before = one;
    EXPECT_TRUE(ApplyMorphology(one, All(one), lrmClosing, 64));
    EXPECT_TRUE(SamePixels(one, before));
}

// ----- Pictures in memory against file-backed ones

namespace {

// A picture in memory is filtered in place on bands of rows (one per core when it is big enough),
// a file-backed one through a copy of the rectangle: both must give the same pixels.
TLRBitmap InFile(const TLRBitmap& b)
{
    TLRBitmap f = b;
    f.SetMemoryThreshold(0);
    f.SetLocation(lrFile);
    return f;
}

void BackInMemory(TLRBitmap& b)
{
    b.SetMemoryThreshold(INT64_MAX);
    b.SetLocation(lrMemory);
}

// A horizontal and a vertical ramp with noise on top (mask keeps the noise's upper bits, so that
// equal gray values, and with them ties, are frequent).
TLRBitmap RampNoise(int w, int h, TLRPixelFormat f, uint8_t mask, uint32_t seed)
{
    TLRBitmap b = Noise(w, h, f, seed);
    const int step = f == lr32RGB ? 4 : 3;
    for (int y = 0; y < h; ++y) {
        uint8_t* p = b.Scanline(y);
        for (int x = 0; x < w; ++x)
            for (int ch = 0; ch < 3; ++ch) {
                uint8_t& v = p[x * step + ch];
                v = uint8_t((x * 200 / w + y * 50 / h + (v & mask)) & 0xFF);
            }
    }
    return b;
}

struct TPictureCase {
    int W, H;
    TLRPixelFormat Format;
};

// Small ones (1 and 2 pixels wide or high), and sizes big enough to be split into bands, one of
// them into bands fewer rows high than the largest window reaches.
const TPictureCase kPictures[] = {{1, 1, lr24RGB}, {2, 1, lr32RGB}, {1, 2, lr24RGB}, {2, 2, lr24RGB},
                                  {37, 29, lr32RGB}, {300, 200, lr24RGB}, {2000, 20, lr32RGB}};

// The whole picture, a rectangle inside it, and rectangles along each edge down to one column
// and one row.
std::vector<TRect> RectsOf(int w, int h)
{
    return {{0, 0, w, h},
            {w / 3, h / 4, w - w / 4, h - h / 3},
            {0, 0, (w + 1) / 2, (h + 1) / 2},
            {w / 2, h / 2, w, h},
            {w - 1, 0, w, h},
            {0, h - 1, w, h}};
}

}  // namespace

TEST(InPlaceFilters, UserFilterInMemoryMatchesTheFileBackedPicture)
{
    const TLRUserFilter filters[] = {
        {{0, 1, 0, 1, 1, 1, 0, 1, 0}, 1},        // 16-bit sums, no division
        {{1, 2, 1, 2, 4, 2, 1, 2, 1}, 16},       // 16-bit sums, quotient by table
        {{1, -2, 3, -4, 5, -6, 7, -8, 9}, 7},    // negative sums
        {{300, -20, 1, 0, 900, 0, -1, 20, -300}, 1000},
        {{5000, 0, 0, 0, 5000, 0, 0, 0, 4000}, 100000},   // 32-bit sums, quotient by division
        {{0, 0, 0, 0, INT32_MAX, 0, 0, 0, 3}, INT32_MAX}, // 64-bit sums
        {{1, 1, 1, 1, 1, 1, 1, 1, 1}, -2},
    };
    for (const TPictureCase& pc : kPictures) {
        const TLRBitmap src = RampNoise(pc.W, pc.H, pc.Format, 0x3F, 17);
        for (const TRect& r : RectsOf(pc.W, pc.H))
            for (const TLRUserFilter& f : filters) {
                TLRBitmap mem = src, file = InFile(src);
                ASSERT_TRUE(ApplyUserFilter(mem, r, f));
                ASSERT_TRUE(ApplyUserFilter(file, r, f));
                BackInMemory(file);
                ASSERT_TRUE(SamePixels(mem, file)) << pc.W << "x" << pc.H << " rect " << r.left << "," << r.top << ","
                                                   << r.right << "," << r.bottom << " k0 " << f.K[0];
            }
    }
}

TEST(InPlaceFilters, MorphologyInMemoryMatchesTheFileBackedPicture)
{
    for (const TPictureCase& pc : kPictures) {
        const TLRBitmap src = RampNoise(pc.W, pc.H, pc.Format, 0x60, 29);
        for (const TRect& r : RectsOf(pc.W, pc.H))
            for (int radius : {1, 2, 6})
                for (TLRMorphFilter f : {lrmMaximum, lrmMinimum, lrmOpening, lrmClosing}) {
                    TLRBitmap mem = src, file = InFile(src);
                    ASSERT_TRUE(ApplyMorphology(mem, r, f, radius));
                    ASSERT_TRUE(ApplyMorphology(file, r, f, radius));
                    BackInMemory(file);
                    ASSERT_TRUE(SamePixels(mem, file)) << pc.W << "x" << pc.H << " rect " << r.left << "," << r.top
                                                       << "," << r.right << "," << r.bottom << " radius " << radius
                                                       << " filter " << int(f);
                }
    }
}

TEST(InPlaceFilters, ProgressReportsEachRowOfTheRectangleOnce)
{
    TLRBitmap b = RampNoise(300, 200, lr24RGB, 0x3F, 3);
    for (int which = 0; which < 2; ++which) {
        std::vector<int> seen;
        const TLREffectRowDone note = [&](int y) { seen.push_back(y); };
        if (which == 0) ASSERT_TRUE(ApplyUserFilter(b, TRect{10, 20, 290, 180}, Preset("Blur"), note));
        else ASSERT_TRUE(ApplyMorphology(b, TRect{10, 20, 290, 180}, lrmOpening, 2, note));
        ASSERT_EQ(seen.size(), 160u);
        for (int i = 0; i < 160; ++i) EXPECT_EQ(seen[size_t(i)], 20 + i);
    }
}

// ----- Wave, reflection, pencil sketch

TEST(Wave, AmplitudeOrWaveLengthZeroChangesNothing)
{
    TLRBitmap b = Noise(20, 14), before = b;
    EXPECT_FALSE(ApplyWave(b, TLRWave{0, 10, 0, false}));
    EXPECT_FALSE(ApplyWave(b, TLRWave{10, 0, 0, true}));
    EXPECT_TRUE(SamePixels(b, before));
}

TEST(Wave, MovesPixelsButKeepsTheCentreAndWorksOnThinPictures)
{
    TLRBitmap b = Noise(21, 15, lr32RGB), before = b;
    ASSERT_TRUE(ApplyWave(b, TLRWave{3, 5, 0, false}));
    EXPECT_GT(MaxDiff(b, before), 50);
    // The centre is at distance 0 with phase 0: sin 0 = 0, the source is the centre itself.
    EXPECT_EQ(0, std::memcmp(Px(b, 10, 7), Px(before, 10, 7), 4));
    TLRBitmap r = Noise(21, 15), rb = r;
    ASSERT_TRUE(ApplyWave(r, TLRWave{3, 5, 90, true}));
    EXPECT_GT(MaxDiff(r, rb), 50);
    for (auto [w, h] : {std::pair{1, 1}, {1, 9}, {9, 1}, {2, 2}}) {
        TLRBitmap t = Noise(w, h);
        ApplyWave(t, TLRWave{10, 10, 45, false});
        ApplyWave(t, TLRWave{10, 10, 45, true});
    }
}

TEST(Reflection, MirrorsTheRowsAboveAndFades)
{
    TLRBitmap b = Noise(8, 10), before = b;
    ASSERT_TRUE(ApplyReflection(b, 200, 100));
    for (int y = 0; y < 5; ++y) EXPECT_EQ(0, std::memcmp(b.Scanline(y), before.Scanline(y), 24));
    EXPECT_EQ(0, std::memcmp(b.Scanline(5), before.Scanline(4), 24));   // full strength at the top
    TLRBitmap one = Noise(3, 1);
    EXPECT_FALSE(ApplyReflection(one, 200, 100));
}

TEST(PencilSketch, FlatAreasBecomeWhitePaperAndEdgesDraw)
{
    TLRBitmap b = Flat(30, 20, 120, 120, 120);
    for (int y = 0; y < 20; ++y) Set(b, 15, y, 0, 0, 0);
    ASSERT_TRUE(ApplyPencilSketch(b, All(b), false));
    EXPECT_EQ(Px(b, 2, 10)[0], 255);
    EXPECT_LT(Px(b, 15, 10)[0], 60);
    TLRBitmap c = Flat(10, 10, 200, 100, 50);
    ApplyPencilSketch(c, All(c), true);
    EXPECT_EQ(Px(c, 5, 5)[2], 200);   // colour kept on white paper
    EXPECT_EQ(Px(c, 5, 5)[0], 50);
}
