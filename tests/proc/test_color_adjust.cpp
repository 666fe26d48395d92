// The colour adjustments of the previews dialog's colour pages, on plain bitmaps.
#include <gtest/gtest.h>

#include <cmath>

#include "core/LRBitmap.h"
#include "core/LRException.h"
#include "core/LRColorPick.h"
#include "proc/LRColorAdjust.h"
#include "proc/LRImageEffect.h"

using namespace lr;

namespace {

struct TPx {
    int r, g, b;
    friend bool operator==(const TPx&, const TPx&) = default;
};
std::ostream& operator<<(std::ostream& o, const TPx& p) { return o << "(" << p.r << "," << p.g << "," << p.b << ")"; }

TPx Get(TLRBitmap& bm, int x, int y)
{
    const int step = bm.PixelFormat() == lr32RGB ? 4 : 3;
    const uint8_t* p = bm.Scanline(y) + step * x;
    return TPx{p[2], p[1], p[0]};
}
void Set(TLRBitmap& bm, int x, int y, TPx c)
{
    const int step = bm.PixelFormat() == lr32RGB ? 4 : 3;
    uint8_t* p = bm.Scanline(y) + step * x;
    p[0] = uint8_t(c.b);
    p[1] = uint8_t(c.g);
    p[2] = uint8_t(c.r);
}
TLRBitmap Row(std::initializer_list<TPx> px, TLRPixelFormat f = lr24RGB)
{
    TLRBitmap b(int(px.size()), 1, f);
    int x = 0;
    for (TPx p : px) Set(b, x++, 0, p);
    return b;
}
// A noisy colour picture whose sums do not divide evenly.
TLRBitmap Noise(int w, int h, TLRPixelFormat f = lr24RGB, unsigned seed = 7)
{
    TLRBitmap b(w, h, f);
    unsigned s = seed;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            s = s * 1103515245u + 12345u;
            Set(b, x, y, TPx{int((s >> 8) & 255), int((s >> 16) & 255), int((s >> 24) & 255)});
        }
    return b;
}
bool SamePixels(TLRBitmap& a, TLRBitmap& b)
{
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            if (!(Get(a, x, y) == Get(b, x, y))) return false;
    return true;
}

}  // namespace

TEST(ColorAdjust, ContrastAroundTheChannelMeans)
{
    TLRBitmap b = Noise(13, 7);
    const TLRChannelMeans m = ChannelMeans(b);
    TLRBitmap same = b;
    EXPECT_FALSE(AdjustContrast(same, WholeArea(same), 0, 0, m));
    EXPECT_TRUE(SamePixels(same, b));
    // Contrast -100: factor 0, every pixel becomes the means.
    ASSERT_TRUE(AdjustContrast(b, WholeArea(b), -100, 0, m));
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) ASSERT_EQ(Get(b, x, y), (TPx{m.R, m.G, m.B}));
}

TEST(ColorAdjust, ChannelMeansDivideEachRowFirst)
{
    // Row sums 1+2 = 3 -> 1 and 4+4 = 8 -> 4; (1 + 4) / 2 = 2 (a single mean over all four
    // values would be 11 / 4 = 2 too, so blue uses 1,2 / 5,5: 1 + 5 = 6 / 2 = 3 against 13 / 4 = 3;
    // green 0,1 / 1,1: 0 + 1 = 1 / 2 = 0 against 3 / 4 = 0; red 1,1 / 0,1: 1 + 0 -> 0 against 3/4).
    TLRBitmap b(2, 2, lr24RGB);
    Set(b, 0, 0, {1, 0, 1});
    Set(b, 1, 0, {2, 1, 2});
    Set(b, 0, 1, {4, 1, 5});
    Set(b, 1, 1, {4, 1, 6});
    const TLRChannelMeans m = ChannelMeans(b);
    EXPECT_EQ(m.R, 2);   // (3/2 = 1) + (8/2 = 4) = 5 / 2 = 2
    EXPECT_EQ(m.G, 0);   // (1/2 = 0) + (2/2 = 1) = 1 / 2 = 0
    EXPECT_EQ(m.B, 3);   // (3/2 = 1) + (11/2 = 5) = 6 / 2 = 3
}

TEST(ColorAdjust, BrightnessAndContrastTables)
{
    TLRBitmap b = Row({{250, 100, 0}});
    AdjustContrast(b, WholeArea(b), 0, 50, TLRChannelMeans{});
    EXPECT_EQ(Get(b, 0, 0), (TPx{255, 150, 50}));
    // Contrast 100: factor 11; mean 100: 101 -> 111, 90 -> -10 -> 0. Contrast -25: factor 0.5,
    // 101 -> 100.5 -> 100 (half to even), 103 -> 101.5 -> 102.
    EXPECT_EQ(ContrastTable(100, 100)[101], 111);
    EXPECT_EQ(ContrastTable(100, 100)[90], 0);
    EXPECT_EQ(ContrastTable(-25, 100)[101], 100);
    EXPECT_EQ(ContrastTable(-25, 100)[103], 102);
}

TEST(ColorAdjust, RgbOffsetsClamp)
{
    TLRBitmap b = Row({{250, 5, 128}});
    AdjustRGB(b, WholeArea(b), 10, -10, 1);
    EXPECT_EQ(Get(b, 0, 0), (TPx{255, 0, 129}));
}

TEST(ColorAdjust, HsvChanges)
{
    TLRBitmap red = Row({{255, 0, 0}});
    AdjustHSV(red, WholeArea(red), 120, 0, 0);
    EXPECT_EQ(Get(red, 0, 0), (TPx{0, 255, 0}));
    // Gray with a saturation change and no hue change stays gray.
    TLRBitmap gray = Row({{128, 128, 128}});
    AdjustHSV(gray, WholeArea(gray), 0, 50, 0);
    const TPx g = Get(gray, 0, 0);
    EXPECT_TRUE(g.r == g.g && g.g == g.b) << g;
    // No change at all leaves every pixel as it was (the integer round trip alone moves 128).
    TLRBitmap noise = Noise(9, 5), copy = noise;
    EXPECT_FALSE(AdjustHSV(noise, WholeArea(noise), 0, 0, 0));
    EXPECT_TRUE(SamePixels(noise, copy));
}

TEST(ColorAdjust, HslChanges)
{
    TLRBitmap b = Noise(8, 3);
    AdjustHSL(b, WholeArea(b), 0, 0, 100);
    for (int x = 0; x < 8; ++x) EXPECT_EQ(Get(b, x, 1), (TPx{255, 255, 255}));
    // Hue +120 degrees on pure red gives pure green; luminosity -20 on (200,100,50): L = 125/255,
    // S = 0.6, H = 1/18; L' = 74/255, m2 = 1.6 L' = 118.4/255, m1 = 2 L' - m2 = 29.6/255:
    // red m2 -> 118, green m1 + (m2 - m1) / 3 = 59.2 -> 59, blue m1 -> 29.6 -> 30.
    TLRBitmap red = Row({{255, 0, 0}, {200, 100, 50}});
    AdjustHSL(red, TLRArea{0, 0, 1, 1}, 120, 0, 0);
    AdjustHSL(red, TLRArea{1, 0, 2, 1}, 0, 0, -20);
    EXPECT_EQ(Get(red, 0, 0), (TPx{0, 255, 0}));
    EXPECT_EQ(Get(red, 1, 0), (TPx{118, 59, 30}));
}

TEST(ColorAdjust, ThresholdLowAndHigh)
{
    // Low 100 (gray), high 200: 100 becomes 0 (<= low), 101 stays, 200 stays, 201 becomes 255.
    TLRBitmap b = Row({{100, 100, 100}, {101, 101, 101}, {200, 200, 200}, {201, 201, 201}, {99, 150, 250}});
    ASSERT_TRUE(ApplyThreshold(b, WholeArea(b), TRGB{100, 100, 100}, TRGB{200, 200, 200}));
    EXPECT_EQ(Get(b, 0, 0), (TPx{0, 0, 0}));
    EXPECT_EQ(Get(b, 1, 0), (TPx{101, 101, 101}));
    EXPECT_EQ(Get(b, 2, 0), (TPx{200, 200, 200}));
    EXPECT_EQ(Get(b, 3, 0), (TPx{255, 255, 255}));
    EXPECT_EQ(Get(b, 4, 0), (TPx{0, 150, 255}));
    EXPECT_FALSE(ApplyThreshold(b, WholeArea(b), TRGB{0, 0, 0}, TRGB{255, 255, 255}));
}

TEST(ColorAdjust, EqualizeRangeStretchesBothEnds)
{
    // Low 55: a = round((i - 55) / 200 * 255); high 200: b = round(a / 200 * 255).
    // i = 155: a = 127.5 -> 128, b = 163.2 -> 163. i = 55 -> 0; i = 30 -> 0.
    TLRBitmap b = Row({{155, 55, 30}});
    ApplyEqualizeRange(b, WholeArea(b), TRGB{55, 55, 55}, TRGB{200, 200, 200});
    EXPECT_EQ(Get(b, 0, 0), (TPx{163, 0, 0}));
}

TEST(ColorAdjust, EqualizeHistogramKeepsAUniformPicture)
{
    TLRBitmap b(6, 5, lr24RGB);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) Set(b, x, y, {90, 90, 90});
    ASSERT_TRUE(EqualizeHistogram(b, WholeArea(b)));
    EXPECT_EQ(Get(b, 5, 4), (TPx{90, 90, 90}));
    TLRBitmap n = Noise(20, 20);
    ASSERT_TRUE(EqualizeHistogram(n, WholeArea(n)));
}

TEST(ColorAdjust, GammaTableAndFormats)
{
    const TLRByteTable one = GammaTable(1.0);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(one[size_t(i)], i);
    // (64 / 255)^(1/2) * 255 = sqrt(64 * 255) = 127.75 -> 128.
    EXPECT_EQ(GammaTable(2.0)[64], 128);
    // Only the chosen channels; the fourth byte of a 32-bit pixel is kept.
    TLRBitmap b = Row({{64, 64, 64}}, lr32RGB);
    b.Scanline(0)[3] = 77;
    AdjustGamma(b, WholeArea(b), 2.0, true, false, true);
    EXPECT_EQ(Get(b, 0, 0), (TPx{128, 64, 128}));
    EXPECT_EQ(b.Scanline(0)[3], 77);
    // 48-bit: 16384 -> sqrt(16384 * 65535) = 32767.75 -> 32768.
    TLRBitmap w(1, 1, lrRGB48);
    w.SetPixels_ieRGB48(0, 0, TRGB48{16384, 16384, 65535});
    AdjustGamma(w, WholeArea(w), 2.0, true, true, false);
    const TRGB48 p = w.Pixels_ieRGB48(0, 0);
    EXPECT_EQ(p.r, 32768);
    EXPECT_EQ(p.g, 32768);
    EXPECT_EQ(p.b, 65535);
}

TEST(ColorAdjust, LevelsTable)
{
    const TLRByteTable id = LevelsTable(0, 128, 255, 0, 255);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(id[size_t(i)], i);
    // (150 - 100) / 100 * 255 = 127.5 -> 128 (half to even); 99 -> 0, 201 -> 255.
    const TLRByteTable t = LevelsTable(100, 128, 200, 0, 255);
    EXPECT_EQ(t[150], 128);
    EXPECT_EQ(t[99], 0);
    EXPECT_EQ(t[201], 255);
    // Output 50..150: 255 -> 150, 0 -> 50; mid 64: x = 0.251, gamma = 5.49, 128 -> ((128/255)^(1/5.49)) = 0.882.
    const TLRByteTable o = LevelsTable(0, 128, 255, 50, 150);
    EXPECT_EQ(o[255], 150);
    EXPECT_EQ(o[0], 50);
    EXPECT_EQ(LevelsTable(0, 64, 255, 0, 255)[128], 225);
    TLRBitmap b = Row({{150, 150, 150}});
    EXPECT_FALSE(AdjustLevels(b, WholeArea(b), 100, 128, 100, 0, 255));
}

TEST(ColorAdjust, CurveTextIdentityAndInversion)
{
    const TLRCurve id = ParseCurveText("0,0,255,255|0,0,255,255|0,0,255,255|0,0,255,255");
    EXPECT_TRUE(id.IsIdentity());
    EXPECT_TRUE(ParseCurveText("").IsIdentity());
    const TLRCurve inv = ParseCurveText("0,255,255,0|0,0,255,255|0,0,255,255|0,0,255,255");
    TLRBitmap b = Noise(7, 3), orig = b;
    ApplyCurve(b, WholeArea(b), inv);
    for (int x = 0; x < 7; ++x) {
        const TPx o = Get(orig, x, 2);
        EXPECT_EQ(Get(b, x, 2), (TPx{255 - o.r, 255 - o.g, 255 - o.b}));
    }
    EXPECT_EQ(CurveText(inv), "0,255,255,0|0,0,255,255|0,0,255,255|0,0,255,255");
    EXPECT_EQ(ParseCurveText(CurveText(inv)), inv);
}

TEST(ColorAdjust, SplineThroughThreePoints)
{
    // Natural spline through (0,0), (128,200), (255,255): passes through the middle point,
    // holds the first y before the first point and the last computed value after the last.
    const TLRByteTable t = SplineTable({{10, 20}, {128, 200}, {250, 255}});
    EXPECT_EQ(t[0], 20);
    EXPECT_EQ(t[10], 20);
    EXPECT_EQ(t[128], 200);
    EXPECT_EQ(t[250], 255);
    EXPECT_EQ(t[255], t[250]);
    EXPECT_GT(t[64], 20 + (200 - 20) * 54 / 118);   // above the chord: the curve bends up
}

TEST(ColorAdjust, MalformedCurveTextIsRejected)
{
    std::string many;
    for (int i = 0; i < 33; ++i) many += (i ? "," : "") + std::to_string(i * 7) + "," + std::to_string(i);
    const std::string ok = "0,0,255,255";
    const std::string cases[] = {
        "0,0,255",                                   // odd count
        "0,0,255,255|0,0,255,255|0,0,255,255",       // three groups
        ok + "|" + ok + "|" + ok + "|" + ok + "|" + ok,  // five groups
        many + "|" + ok + "|" + ok + "|" + ok,       // 33 points
        "0,0,0,255|" + ok + "|" + ok + "|" + ok,     // repeated x
        "0,0,200,100,100,50,255,255|" + ok + "|" + ok + "|" + ok,   // unsorted x
        "0,0,255,256|" + ok + "|" + ok + "|" + ok,   // y above 255
        "-1,0,255,255|" + ok + "|" + ok + "|" + ok,  // x below 0
        "0,0,a,255|" + ok + "|" + ok + "|" + ok,     // not a number
        "0,0|" + ok + "|" + ok + "|" + ok,           // a single point
    };
    for (const std::string& c : cases) {
        try {
            ParseCurveText(c);
            ADD_FAILURE() << c;
        } catch (const ELRException& e) {
            EXPECT_STREQ(e.what(), "Unsupported curve format");
        }
    }
    // 32 points are allowed, spaces around numbers too.
    std::string max32;
    for (int i = 0; i < 32; ++i) max32 += (i ? "," : "") + std::to_string(i * 8) + "," + std::to_string(i);
    EXPECT_NO_THROW(ParseCurveText(max32 + "| 0, 0, 255, 255 |" + ok + "|" + ok));
}

TEST(ColorAdjust, OtherColorMethods)
{
    TLRBitmap s = Row({{10, 20, 30}, {250, 250, 250}});
    Sepia(s, WholeArea(s));
    EXPECT_EQ(Get(s, 0, 0), (TPx{60, 40, 20}));
    EXPECT_EQ(Get(s, 1, 0), (TPx{255, 255, 250}));
    // Gray by the weights: (21 * 200 + 71 * 100 + 8 * 50) / 100 = 117.
    TLRBitmap g = Row({{200, 100, 50}});
    GrayScale(g, WholeArea(g));
    EXPECT_EQ(Get(g, 0, 0), (TPx{117, 117, 117}));
    TLRBitmap n = Noise(11, 4), orig = n;
    Negative(n, WholeArea(n));
    EXPECT_EQ(Get(n, 3, 2), (TPx{255 - Get(orig, 3, 2).r, 255 - Get(orig, 3, 2).g, 255 - Get(orig, 3, 2).b}));
    Negative(n, WholeArea(n));
    EXPECT_TRUE(SamePixels(n, orig));
    // Gray world: means red 100, green 50, blue 25; green doubles, blue quadruples (clamped).
    TLRBitmap w = Row({{100, 40, 20}, {100, 60, 30}});
    GrayWorld(w, WholeArea(w));
    EXPECT_EQ(Get(w, 0, 0), (TPx{100, 80, 80}));
    EXPECT_EQ(Get(w, 1, 0), (TPx{100, 120, 120}));
    // Colorize: v = trunc(0.99 * ((21*200 + 71*100 + 8*50) >> 8)) = trunc(0.99 * 45) = 44.
    TLRBitmap c = Row({{200, 100, 50}});
    Colorize(c, WholeArea(c), 0, 99, 0.99);
    const TRGB expect = HsvToRgb(0, 99, 44);
    EXPECT_EQ(Get(c, 0, 0), (TPx{expect.r, expect.g, expect.b}));
}

TEST(ColorAdjust, StretchColorsAndWhiteBalance)
{
    // Red 50..150 stretches to 0..255: 100 -> trunc(50 * 255 / 100) = 127; green is flat (kept).
    TLRBitmap s = Row({{50, 77, 0}, {100, 77, 10}, {150, 77, 20}});
    StretchColors(s, WholeArea(s));
    EXPECT_EQ(Get(s, 0, 0), (TPx{0, 77, 0}));
    EXPECT_EQ(Get(s, 1, 0), (TPx{127, 77, 127}));
    EXPECT_EQ(Get(s, 2, 0), (TPx{255, 77, 255}));
    // White balance: the near-white pixels (240 gray and 250 gray) give the reference 245:
    // 245 -> 255, 100 -> trunc(100 * 255 / 245) = 104; the saturated pixel is no reference.
    TLRBitmap w = Row({{240, 240, 240}, {250, 250, 250}, {100, 100, 100}, {255, 0, 0}});
    WhiteBalance(w, WholeArea(w));
    EXPECT_EQ(Get(w, 2, 0), (TPx{104, 104, 104}));
    EXPECT_EQ(Get(w, 0, 0), (TPx{249, 249, 249}));   // trunc(240 * 255 / 245) = 249
}

TEST(ColorAdjust, AutoEnhanceGeneralByHand)
{
    // Gray 100, 100, 160, radius 1, slope 20 (gain 3), range 25 (limit 63):
    // x0: window 100,100 mean 100 -> unchanged; x1: mean 120, 120 + (100 - 120) * 3 = 60;
    // x2: window 100,160 mean 130, 130 + 30 * 3 = 220 (delta 60 within the limit).
    TLRBitmap b = Row({{100, 100, 100}, {100, 100, 100}, {160, 160, 160}});
    ASSERT_TRUE(AutoEnhanceGeneral(b, WholeArea(b), 20, 25, 1));
    EXPECT_EQ(Get(b, 0, 0), (TPx{100, 100, 100}));
    EXPECT_EQ(Get(b, 1, 0), (TPx{60, 60, 60}));
    EXPECT_EQ(Get(b, 2, 0), (TPx{220, 220, 220}));
    // Range 10 limits every move to 25 (10 * 255 / 100).
    TLRBitmap c = Row({{100, 100, 100}, {100, 100, 100}, {160, 160, 160}});
    AutoEnhanceGeneral(c, WholeArea(c), 20, 10, 1);
    EXPECT_EQ(Get(c, 1, 0), (TPx{75, 75, 75}));
    EXPECT_EQ(Get(c, 2, 0), (TPx{185, 185, 185}));
}

TEST(ColorAdjust, ToneMappingByHand)
{
    // Gray 127: L = 0.498039, L' = L * 1.35 / (L + 0.35) = 0.792832 -> 202.17 -> 202.
    // Black stays black; saturation 0 turns a colour into the gray L'.
    TLRBitmap b = Row({{127, 127, 127}, {0, 0, 0}, {200, 100, 50}});
    ToneMapping(b, TLRArea{0, 0, 2, 1}, 80, 0.35);
    EXPECT_EQ(Get(b, 0, 0), (TPx{202, 202, 202}));
    EXPECT_EQ(Get(b, 1, 0), (TPx{0, 0, 0}));
    ToneMapping(b, TLRArea{2, 0, 3, 1}, 0, 0.35);
    // L = (0.21 * 200 + 0.71 * 100 + 0.08 * 50) / 255 = 117 / 255 = 0.458824;
    // L' = 0.619412 / 0.808824 = 0.765818 -> 195.28 -> 195.
    EXPECT_EQ(Get(b, 2, 0), (TPx{195, 195, 195}));
}

TEST(ColorAdjust, ChromaKeyOnAGreenScreen)
{
    // 10 x 10 green (0, 200, 0) with a red 6 x 6 block at 2..7 and a gray pixel in the green.
    TLRBitmap b(10, 10, lr24RGB);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) Set(b, x, y, (x >= 2 && x < 8 && y >= 2 && y < 8) ? TPx{200, 0, 0} : TPx{0, 200, 0});
    Set(b, 0, 9, {128, 128, 128});
    TLRBitmap soft = b;
    ASSERT_TRUE(RemoveChromaKey(b, WholeArea(b), 0, 0, 30, 0, 0.21));
    const TLRBitmap* a = b.AlphaChannelIfAny();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Scanline(0)[0], 0);
    EXPECT_EQ(a->Scanline(1)[9], 0);
    EXPECT_EQ(a->Scanline(2)[2], 255);
    EXPECT_EQ(a->Scanline(7)[7], 255);
    EXPECT_EQ(a->Scanline(9)[0], 255);   // gray is never the key
    EXPECT_EQ(Get(b, 0, 0), (TPx{0, 200, 0}));   // colours are kept
    // Feathering 2: the red block's border ring (distance 1) gets 255 / 3 = 85, the next ring
    // (distance 2) 170, the inside 255.
    ASSERT_TRUE(RemoveChromaKey(soft, WholeArea(soft), 0, 0, 30, 2, 0.21));
    const TLRBitmap* sa = soft.AlphaChannelIfAny();
    EXPECT_EQ(sa->Scanline(2)[4], 85);
    EXPECT_EQ(sa->Scanline(3)[4], 170);
    EXPECT_EQ(sa->Scanline(4)[4], 255);
    // A point outside the picture does nothing.
    TLRBitmap c = Noise(4, 4);
    EXPECT_FALSE(RemoveChromaKey(c, WholeArea(c), 4, 0, 30, 2, 0.21));
    EXPECT_EQ(c.AlphaChannelIfAny(), nullptr);
}

TEST(ColorAdjust, TransparencyByColourAndByFill)
{
    TLRBitmap b = Row({{100, 100, 100}, {103, 97, 100}, {104, 100, 100}, {100, 100, 100}});
    ReplaceColorWithTransparency(b, WholeArea(b), TRGB{100, 100, 100}, 3);
    const uint8_t* a = b.AlphaChannelIfAny()->Scanline(0);
    EXPECT_EQ(a[0], 0);
    EXPECT_EQ(a[1], 0);
    EXPECT_EQ(a[2], 255);
    EXPECT_EQ(a[3], 0);
    // Fill from x = 0 stops at the pixel outside the tolerance, so x = 3 keeps its alpha.
    TLRBitmap f = Row({{100, 100, 100}, {103, 97, 100}, {104, 100, 100}, {100, 100, 100}});
    ASSERT_TRUE(FillTransparencyAtPoint(f, WholeArea(f), 0, 0, 3, false));
    const uint8_t* fa = f.AlphaChannelIfAny()->Scanline(0);
    EXPECT_EQ(fa[0], 0);
    EXPECT_EQ(fa[1], 0);
    EXPECT_EQ(fa[2], 255);
    EXPECT_EQ(fa[3], 255);
    // Max Fill compares with the neighbour reached from: 100 -> 103 -> 104 -> 102 all join
    // (104 is 4 away from the seed, 102 is 2 away from 104).
    TLRBitmap m = Row({{100, 100, 100}, {103, 100, 100}, {104, 100, 100}, {102, 100, 100}});
    FillTransparencyAtPoint(m, WholeArea(m), 0, 0, 3, true);
    EXPECT_EQ(m.AlphaChannelIfAny()->Scanline(0)[3], 0);
    // Outside the picture: nothing, no alpha channel made.
    TLRBitmap o = Row({{1, 2, 3}});
    EXPECT_FALSE(FillTransparencyAtPoint(o, WholeArea(o), 1, 0, 3, false));
    EXPECT_FALSE(FillTransparencyAtPoint(o, WholeArea(o), 0, -1, 3, false));
    EXPECT_EQ(o.AlphaChannelIfAny(), nullptr);
    // A large connected region fills without recursion.
    TLRBitmap big(1500, 1500, lr24RGB);
    big.Fill(0x808080);
    ASSERT_TRUE(FillTransparencyAtPoint(big, WholeArea(big), 750, 750, 0, false));
    EXPECT_EQ(big.AlphaChannelIfAny()->Scanline(1499)[1499], 0);
}

TEST(ColorAdjust, AreaLimitsTheWork)
{
    TLRBitmap b = Noise(6, 4), orig = b;
    Negative(b, TLRArea{1, 1, 3, 2});
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            const bool inside = x >= 1 && x < 3 && y == 1;
            const TPx o = Get(orig, x, y);
            EXPECT_EQ(Get(b, x, y), (inside ? TPx{255 - o.r, 255 - o.g, 255 - o.b} : o)) << x << "," << y;
        }
    // Unsupported formats are left alone.
    TLRBitmap gray(3, 3, lr8g);
    EXPECT_FALSE(Negative(gray, WholeArea(gray)));
}

TEST(ImageEffect, PageOrderTitlesAndColourSet)
{
    EXPECT_EQ(lrColorPreviewEffects.Bits(), 0xCD105Eu);
    EXPECT_EQ(lrEffectPreviewEffects.Bits(), 0x1000BA0u);
    int n = 0;
    const TPreviewEffect* order = PreviewPageOrder(n);
    ASSERT_EQ(n, 24);
    EXPECT_EQ(order[0], peColorCurve);
    EXPECT_EQ(order[23], peOtherEffects);
    EXPECT_STREQ(PreviewEffectTitle(peGamma), "Gamma Correction");
    for (TPreviewEffect e : {peContrast, peHSV, peHSL, peRGB, peEqualize, peGamma, peAutoEnhance, peColorCurve,
                             peLevels, peTransparency, peOtherColor})
        EXPECT_TRUE(HasImageEffect(e)) << int(e);
}

TEST(ImageEffect, PreviewConvertsThePointToPreviewPixels)
{
    // A fill at picture point (8, 0) on a preview at half size starts at preview pixel (4, 0).
    TLRImageEffect rec;
    rec.Color.TransparencyMethod = 1;
    rec.Color.PointX = 8;
    rec.Color.Tolerance = 0;
    TLRBitmap b = Row({{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {9, 9, 9}, {9, 9, 9}});
    TLREffectContext ctx;
    ctx.Bitmap = &b;
    ctx.Area = WholeArea(b);
    ctx.Preview = true;
    ctx.Scale = 0.5;
    std::string d;
    ASSERT_TRUE(ApplyImageEffect(peTransparency, rec, ctx, d));
    EXPECT_EQ(b.AlphaChannelIfAny()->Scanline(0)[3], 255);
    EXPECT_EQ(b.AlphaChannelIfAny()->Scanline(0)[4], 0);
    EXPECT_EQ(b.AlphaChannelIfAny()->Scanline(0)[5], 0);
}
