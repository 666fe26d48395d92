// ResampleBitmap: the dispatch by filter and pixel format on real bitmaps.
#include <gtest/gtest.h>

#include "core/LRBitmap.h"
#include "core/LRGlobalSettings.h"
#include "core/LRResample.h"

using namespace lr;

namespace {

// Makes three channels that differ from each other, so mixed-up channels or axes change the
// picture. TRGB lists blue first: blue grows with x, green with y, and red is the low byte of x *
// y. The max(1, ...) keeps a picture one pixel wide or high from dividing by zero. At width 13, x
// = 6 gives 6 * 255 / 12 = 127.
TLRBitmap Gradient(int w, int h)
{
    TLRBitmap b(w, h, lr24RGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.SetPixels_ie24RGB(x, y, TRGB{uint8_t(x * 255 / std::max(1, w - 1)), uint8_t(y * 255 / std::max(1, h - 1)), uint8_t((x * y) & 255)});
    return b;
}

// Compares size and format before any pixel, which keeps the reads of b in range and makes a
// changed format count as a difference even when the colours agree. Alpha channels are not
// compared.
bool SamePixels(const TLRBitmap& a, const TLRBitmap& b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat()) return false;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            if (!(a.Pixels(x, y) == b.Pixels(x, y))) return false;
    return true;
}

}  // namespace

TEST(Resample, SameSizeIsAPlainCopyWhateverTheFilter)
{
    const TLRBitmap src = Gradient(13, 7);
    // The list includes rfProjectBW, which otherwise delivers lr1g: since SamePixels also compares
    // formats, the equal size has to be noticed before the filter is looked at.
    for (TResampleFilter f : {rfNone, rfLanczos3, rfFastLinear, rfBicubic, rfProjectBW, rfWICFant}) {
        TLRBitmap dst;
        ASSERT_TRUE(ResampleBitmap(src, dst, 13, 7, f));
        EXPECT_TRUE(SamePixels(src, dst)) << int(f);
    }
}

TEST(Resample, NoneCopiesInTheSourceFormatWithPalette)
{
    TLRBitmap src(4, 2, lr8p);
    src.SetPaletteEntry(7, TRGB{1, 2, 3});
    src.SetPaletteEntry(9, TRGB{4, 5, 6});
    // Row 0 alternates the indices 7, 9, 7, 9. Picking columns 0 and 2 gives 7 twice, while
    // averaging indices would give 8, an entry this test never sets.
    for (int x = 0; x < 4; ++x) src.SetPixels_ie8(x, 0, uint8_t(x % 2 ? 9 : 7));
    TLRBitmap dst;
    ASSERT_TRUE(ResampleBitmap(src, dst, 2, 1, rfNone));
    ASSERT_EQ(dst.PixelFormat(), lr8p);
    EXPECT_EQ(dst.Pixels_ie8(0, 0), 7);   // columns 0 and 2
    EXPECT_EQ(dst.Pixels_ie8(1, 0), 7);
    EXPECT_EQ(dst.GetPaletteEntry(9), (TRGB{4, 5, 6}));

    TLRBitmap bits(16, 1, lr1g);
    bits.Fill(1);
    // Halving the width takes source column 2 * x, so the one cleared bit at 8 must turn up at
    // target 4, with its neighbour 3 (source 6) still set.
    bits.SetPixels_ie1(8, 0, false);
    TLRBitmap half;
    ASSERT_TRUE(ResampleBitmap(bits, half, 8, 1, rfNone));
    EXPECT_EQ(half.PixelFormat(), lr1g);
    EXPECT_FALSE(half.Pixels_ie1(4, 0));
    EXPECT_TRUE(half.Pixels_ie1(3, 0));
}

TEST(Resample, KernelFiltersWorkOnEveryFormatAndKeepGray)
{
    // A uniform mid gray in each format must stay that gray through every kernel.
    for (TLRPixelFormat fmt : {lr8p, lr8g, lr16g, lr24RGB, lr32f, lrCMYK, lrRGB48, lrCIELab, lr32RGB}) {
        TLRBitmap src(20, 10, lr24RGB);
        src.Fill(double(0x808080));
        src.SetPixelFormat(fmt);
        // Read after the format change, because the conversion itself may round the gray; the
        // kernels are then judged only by what they add.
        const TRGB ref = src.Pixels(3, 3);
        for (TResampleFilter f : {rfTriangle, rfLanczos3, rfMitchell, rfFastLinear, rfBilinear, rfBicubic}) {
            TLRBitmap dst;
            // 20 x 10 to 33 x 7 enlarges one axis and reduces the other, so each kernel runs both
            // ways in one call.
            ASSERT_TRUE(ResampleBitmap(src, dst, 33, 7, f)) << int(fmt) << "/" << int(f);
            ASSERT_EQ(dst.Width(), 33);
            ASSERT_EQ(dst.Height(), 7);
            const TRGB p = dst.Pixels(16, 3);
            EXPECT_NEAR(p.r, ref.r, 1) << int(fmt) << "/" << int(f);
            EXPECT_NEAR(p.g, ref.g, 1) << int(fmt) << "/" << int(f);
        }
    }
}

// A colour gradient in the formats with their own channel paths gives, channel by channel,
// what the 24-bit path gives (within the rounding of 16-bit samples): a swapped or dropped
// channel, or a wrong channel count, shows at once.
TEST(Resample, ColourFormatsAgreeWithTheTwentyFourBitPath)
{
    const TLRBitmap rgb = Gradient(23, 17);
    for (TResampleFilter f : {rfTriangle, rfLanczos3, rfFastLinear, rfBilinear, rfBicubic}) {
        TLRBitmap ref;
        // The reference is made once per filter from the untouched 24-bit picture; each format
        // then starts from its own converted copy of that picture.
        ASSERT_TRUE(ResampleBitmap(rgb, ref, 31, 9, f));
        for (TLRPixelFormat fmt : {lr32RGB, lrRGB48}) {
            SCOPED_TRACE(testing::Message() << "format " << int(fmt) << " filter " << int(f));
            TLRBitmap src = rgb, dst;
            src.SetPixelFormat(fmt);
            ASSERT_EQ(src.PixelFormat(), fmt);
            ASSERT_TRUE(ResampleBitmap(src, dst, 31, 9, f));
            for (int y = 0; y < 9; ++y)
                for (int x = 0; x < 31; ++x) {
                    const TRGB a = dst.Pixels(x, y), e = ref.Pixels(x, y);
                    ASSERT_NEAR(a.r, e.r, 1) << x << "," << y;
                    ASSERT_NEAR(a.g, e.g, 1) << x << "," << y;
                    ASSERT_NEAR(a.b, e.b, 1) << x << "," << y;
                }
        }
    }
}

TEST(Resample, OneChannelFormatsStayOneChannel)
{
    TLRBitmap g8(10, 10, lr8g), g16(10, 10, lr16g);
    g8.Fill(100);
    g16.Fill(40000);
    // Without explicit sizes, ResampleBitmap takes the size and the wanted format from the target,
    // so the targets must be allocated beforehand.
    TLRBitmap d8(5, 5, lr8g), d16(5, 5, lr16g);
    ASSERT_TRUE(ResampleBitmap(g8, d8, rfLanczos3));
    ASSERT_TRUE(ResampleBitmap(g16, d16, rfMitchell));
    EXPECT_EQ(d8.PixelFormat(), lr8g);
    EXPECT_EQ(d8.Pixels_ie8(2, 2), 100);
    EXPECT_EQ(d16.PixelFormat(), lr16g);
    // An exact match shows that all 16 bits survive: 40000 lies between 155 * 257 = 39835 and 156
    // * 257 = 40092, so a detour through 8 bits would not return it.
    EXPECT_EQ(d16.Pixels_ie16g(2, 2), 40000);
    // Any other target format makes the kernel resampler work in lr24RGB.
    TLRBitmap d24(5, 5, lr24RGB);
    ASSERT_TRUE(ResampleBitmap(g8, d24, rfTriangle));
    EXPECT_EQ(d24.PixelFormat(), lr24RGB);
}

// The filter decides the result format of a 1-bit source: bilinear and Lanczos3 deliver lr24RGB,
// since they can produce grays, while projection stays at lr1g.
TEST(Resample, OneBitPathsByFilter)
{
    TLRBitmap bits(8, 8, lr1g);
    bits.Fill(1);
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 8; ++y) bits.SetPixels_ie1(x, y, false);   // left half black
    TLRBitmap lin, proj, ker;
    ASSERT_TRUE(ResampleBitmap(bits, lin, 16, 16, rfBilinear));
    EXPECT_EQ(lin.PixelFormat(), lr24RGB);
    EXPECT_EQ(lin.Pixels(0, 5).r, 0);
    EXPECT_EQ(lin.Pixels(15, 5).r, 255);
    // Between the halves the bits are interpolated into gray.
    bool gray = false;
    for (int x = 0; x < 16; ++x) gray |= lin.Pixels(x, 5).r > 0 && lin.Pixels(x, 5).r < 255;
    EXPECT_TRUE(gray);
    ASSERT_TRUE(ResampleBitmap(bits, proj, 3, 3, rfProjectWB));
    EXPECT_EQ(proj.PixelFormat(), lr1g);
    ASSERT_TRUE(ResampleBitmap(bits, ker, 3, 3, rfLanczos3));
    EXPECT_EQ(ker.PixelFormat(), lr24RGB);
}

TEST(Resample, ProjectionOfAPictureWithOneBlackPixelKeepsIt)
{
    // The four corners prove that the outermost target pixels reach the very edge of the source;
    // the fifth position lies inside.
    for (auto [x, y] : {std::pair{0, 0}, std::pair{99, 59}, std::pair{99, 0}, std::pair{0, 59}, std::pair{50, 31}}) {
        TLRBitmap src(100, 60, lr24RGB);
        src.Fill(double(clWhite));
        src.SetPixels_ie24RGB(x, y, TRGB{0, 0, 0});
        TLRBitmap dst;
        ASSERT_TRUE(ResampleBitmap(src, dst, 7, 4, rfProjectBW));
        ASSERT_EQ(dst.PixelFormat(), lr1g);
        int black = 0;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 7; ++c) black += !dst.Pixels_ie1(c, r);
        // Each target pixel stands for about 14 x 15 source pixels, where an average would leave
        // one black pixel invisible. Exactly one is expected, so the black may neither get lost
        // nor spread into a neighbouring target pixel, although 100 / 7 is not a whole number.
        EXPECT_EQ(black, 1) << "pixel " << x << "," << y;
    }
}

TEST(Resample, ExtremeReductionIsNotBlack)
{
    // Each of the 3 target pixels gathers thousands of source pixels, so a single weight is tiny:
    // 1/6667 in 8-bit fixed point is 0.04 and rounds to zero. If the weights vanished like that,
    // the sum would be black.
    TLRBitmap src(20000, 2, lr24RGB);
    src.Fill(double(RGBColor(180, 120, 60)));
    for (TResampleFilter f : {rfTriangle, rfLanczos3, rfBSpline, rfMitchell}) {
        TLRBitmap dst;
        ASSERT_TRUE(ResampleBitmap(src, dst, 3, 1, f));
        // RGBColor takes red first and TRGB holds blue first, hence the reversed numbers. Weights
        // that sum to one must return the uniform colour exactly.
        EXPECT_EQ(dst.Pixels(1, 0), (TRGB{60, 120, 180})) << int(f);
    }
}

TEST(Resample, BilinearOnCMYKFallsBackToTheDefaultFilter)
{
    TLRBitmap src(10, 1, lr24RGB);
    for (int x = 0; x < 10; ++x) src.SetPixels_ie24RGB(x, 0, TRGB{uint8_t(x * 25), uint8_t(x * 25), uint8_t(x * 25)});
    src.SetPixelFormat(lrCMYK);
    TLRBitmap a, b;
    ASSERT_TRUE(ResampleBitmap(src, a, 4, 1, rfBilinear));
    // The expected filter is read from the settings instead of being named here, as that is where
    // the fallback takes it from.
    ASSERT_TRUE(ResampleBitmap(src, b, 4, 1, GlobalSettings().DefaultResampleFilter));
    EXPECT_EQ(a.PixelFormat(), lr24RGB);
    EXPECT_TRUE(SamePixels(a, b));
}

TEST(Resample, AlphaChannelFollowsWithTheSameFilter)
{
    TLRBitmap src = Gradient(40, 20);
    TLRBitmap* a = src.AlphaChannel();
    // A hard step at column 20, which falls at column 40 of the 80 wide target. Lanczos3 reaches 3
    // source pixels, about 6 target columns, so the values checked at 2 and 77 are clear of any
    // ringing around the step.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) a->SetPixels_ie8(x, y, x < 20 ? 0 : 255);
    TLRBitmap dst;
    ASSERT_TRUE(ResampleBitmap(src, dst, 80, 10, rfLanczos3));
    ASSERT_NE(dst.AlphaChannelIfAny(), nullptr);
    EXPECT_EQ(dst.AlphaChannelIfAny()->Width(), 80);
    EXPECT_EQ(dst.AlphaChannelIfAny()->Pixels_ie8(2, 5), 0);
    EXPECT_EQ(dst.AlphaChannelIfAny()->Pixels_ie8(77, 5), 255);
    // A source without alpha leaves none behind on a reused target.
    TLRBitmap plain = Gradient(40, 20);
    ASSERT_TRUE(ResampleBitmap(plain, dst, 80, 10, rfLanczos3));
    EXPECT_EQ(dst.AlphaChannelIfAny(), nullptr);
}

TEST(Resample, FileBackedSourceGivesTheSameResultAsMemory)
{
    TLRBitmap mem = Gradient(300, 250);
    TLRBitmap file;
    // The threshold has to be set before Assign, which is when the pixels get their storage; the
    // check of Location below makes sure that a file is really used.
    file.SetMemoryThreshold(0);
    file.Assign(mem);
    ASSERT_EQ(file.Location(), lrFile);
    auto& g = GlobalSettings();
    const auto saved = g.MinPixelsForThreads;
    g.MinPixelsForThreads = 0;   // force bands even for this small picture
    for (TResampleFilter f : {rfLanczos3, rfFastLinear, rfBicubic}) {
        TLRBitmap a, b;
        // The target goes to a file as well, so both reading and writing are compared with the run
        // in memory.
        b.SetMemoryThreshold(0);
        ASSERT_TRUE(ResampleBitmap(mem, a, 170, 390, f));
        ASSERT_TRUE(ResampleBitmap(file, b, 170, 390, f));
        EXPECT_TRUE(SamePixels(a, b)) << int(f);
    }
    g.MinPixelsForThreads = saved;
}

TEST(Resample, BitmapResampleAndScaleUseTheEngine)
{
    TLRBitmap b = Gradient(100, 50);
    TLRBitmap ref;
    // The reference must be made first, because Resample replaces the pixels of b in place.
    ASSERT_TRUE(ResampleBitmap(b, ref, 40, 20, rfLanczos3));
    b.Resample(40, 20, rfLanczos3);
    EXPECT_TRUE(SamePixels(b, ref));
    // Scale works from the current 40 x 20, not from the 100 x 50 the bitmap began with, so half
    // of it is 20 x 10.
    b.Scale(0.5, rfFastLinear);
    EXPECT_EQ(b.Width(), 20);
    EXPECT_EQ(b.Height(), 10);
    // Into itself.
    TLRBitmap c = Gradient(30, 30);
    // With source and target the same object, the old pixels must stay readable until the new ones
    // are complete.
    ASSERT_TRUE(ResampleBitmap(c, c, 15, 15, rfMitchell));
    EXPECT_EQ(c.Width(), 15);
}

TEST(Resample, EmptyOrInvalidRequestsFail)
{
    TLRBitmap empty, dst;
    EXPECT_FALSE(ResampleBitmap(empty, dst, 10, 10, rfLanczos3));
    TLRBitmap src = Gradient(5, 5);
    EXPECT_FALSE(ResampleBitmap(src, dst, 0, 10, rfLanczos3));
    // rfNone is used here so that the size check is seen to cover the plain copy as well as the
    // kernels.
    EXPECT_FALSE(ResampleBitmap(src, dst, 10, -3, rfNone));
}

TEST(Resample, WICNamesMapOntoOwnFilters)
{
    const TLRBitmap src = Gradient(30, 20);
    const std::pair<TResampleFilter, TResampleFilter> pairs[] = {
        {rfWICNearestNeighbor, rfNone}, {rfWICLinear, rfTriangle}, {rfWICCubic, rfMitchell},
        {rfWICFant, rfFastLinear}, {rfWICCubicHQ, rfLanczos3}};
    for (auto [wic, own] : pairs) {
        TLRBitmap a, b;
        // The size has to differ from the source: at equal size each filter gives a plain copy,
        // and any pairing would pass.
        ASSERT_TRUE(ResampleBitmap(src, a, 47, 9, wic));
        ASSERT_TRUE(ResampleBitmap(src, b, 47, 9, own));
        EXPECT_TRUE(SamePixels(a, b)) << int(wic);
    }
}
