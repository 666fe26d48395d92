/*
 * Checks how a palette is chosen for a bitmap and how colours are then mapped to its entries.
 * Constructing a TLRQuantizer does the work: it settles on a strategy and fills the caller's TRGB
 * array, after which ColorCount and ColorIndex describe that array. Small crafted bitmaps lead to
 * the exact, gray-ramp, source-palette and empty strategies, while noisy gradients lead to the
 * boxes and neural methods, judged by their mean colour error. GlobalSettings().QuantizerMethod is
 * shared by the whole process, so a test that forces a method puts the old value back.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "core/LRBitmap.h"
#include "core/LRGlobalSettings.h"
#include "io/LRIOHooks.h"
#include "io/LRQuantizer.h"

using namespace lr;

namespace {

// A colourful picture with many distinct colours (smooth gradients plus noise).
TLRBitmap Photo(int w, int h)
{
    TLRBitmap b(w, h, lr24RGB);
    std::mt19937 rng(7);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // One offset from 0 to 23 is added to all three channels, which multiplies the number
            // of distinct colours. ClampByte holds the sums at the bright end, where 255 + 23
            // would leave the byte.
            const int n = int(rng() % 24);
            b.SetPixels_ie24RGB(x, y, TRGB{ClampByte(x * 255 / w + n), ClampByte(y * 255 / h + n),
                                           ClampByte(255 - (x + y) * 255 / (w + h) + n)});
        }
    return b;
}

// Average over the pixels of the summed channel distances, so 0 is a perfect palette and 765 the
// worst possible. It also checks that each index lies within ColorCount.
double MeanError(const TLRBitmap& b, const TLRQuantizer& q, const TRGB* pal)
{
    double e = 0;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
            const TRGB c = b.Pixels_ie24RGB(x, y);
            const int i = q.ColorIndex(c);
            EXPECT_GE(i, 0);
            EXPECT_LT(i, q.ColorCount());
            const TRGB p = pal[i];
            e += std::abs(c.r - p.r) + std::abs(c.g - p.g) + std::abs(c.b - p.b);
        }
    return e / (double(b.Width()) * b.Height());
}

}  // namespace

TEST(Quantizer, ExactColoursInScanOrder)
{
    TLRBitmap b(6, 4, lr24RGB);
    std::vector<TRGB> order;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            // With k from 0 to 11 the channels reach at most 220, 255 and 78, so no colour wraps
            // into another. The second half of the picture repeats the first and must add no
            // entries.
            const int k = (y * 6 + x) % 12;  // 12 colours, then repeated
            const TRGB c{uint8_t(k * 20), uint8_t(255 - k * 10), uint8_t(k * 7 + 1)};
            b.SetPixels_ie24RGB(x, y, c);
            if (order.size() < 12) order.push_back(c);
        }
    TRGB pal[16];
    // A marker colour that the picture does not contain, to show afterwards which entries were
    // never written.
    for (auto& p : pal) p = TRGB{1, 2, 3};
    TLRQuantizer q(b, 16, pal);
    EXPECT_EQ(q.Strategy(), lrqExact);
    EXPECT_FALSE(q.IsGray());
    ASSERT_EQ(q.ColorCount(), 12);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(pal[i], order[size_t(i)]) << i;
        EXPECT_EQ(q.ColorIndex(order[size_t(i)]), i);
    }
    for (int i = 12; i < 16; ++i) EXPECT_EQ(pal[i], (TRGB{1, 2, 3}));  // left as they were
    // An exact palette does not look for the nearest entry: a colour it lacks gives -1.
    EXPECT_EQ(q.ColorIndex(TRGB{9, 9, 8}), -1);
}

TEST(Quantizer, GrayRamp)
{
    TLRBitmap b(16, 1, lr24RGB);
    for (int x = 0; x < 16; ++x) b.SetPixels_ie24RGB(x, 0, TRGB{uint8_t(x * 17), uint8_t(x * 17), uint8_t(x * 17)});
    TRGB pal[16];
    TLRQuantizer q(b, 16, pal);
    EXPECT_TRUE(q.IsGray());
    EXPECT_EQ(q.Strategy(), lrqGrayRamp);
    // The ramp has steps of 256 / 16, so it ends at 240, not 255, even though the picture's grays
    // are 17 apart and would fit 16 entries exactly.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(pal[i].r, i * 16);
    // 255 / 16 is 15.9 and would round to 16, so the index is held at the last entry.
    EXPECT_EQ(q.ColorIndex(TRGB{255, 255, 255}), 15);
    EXPECT_EQ(q.ColorIndex(TRGB{8, 8, 8}), 0);    // 0.5 rounds to even
    EXPECT_EQ(q.ColorIndex(TRGB{24, 24, 24}), 2);  // 1.5 rounds to even
    TLRBitmap g(4, 4, lr8g);
    TLRQuantizer qg(g, 4, pal);
    EXPECT_EQ(qg.Strategy(), lrqGrayRamp);
    // Four entries make steps of 64. The gray pixel format is enough to select the ramp.
    EXPECT_EQ(pal[1].g, 64);
}

TEST(Quantizer, SourcePalette)
{
    TLRBitmap b(4, 4, lr8p);
    // Green appears twice, at 1 and 3, to show which of two equal entries is found. Only three of
    // the four entries fit the requested palette.
    TRGB src[4] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {0, 255, 0}};
    b.SetPalette(src, 4);
    TRGB pal[3];
    TLRQuantizer q(b, 3, pal);
    EXPECT_EQ(q.Strategy(), lrqSourcePalette);
    EXPECT_EQ(q.ColorCount(), 3);
    EXPECT_EQ(pal[2], src[2]);
    EXPECT_EQ(q.ColorIndex(src[1]), 1);  // the first equal entry
    EXPECT_EQ(q.ColorIndex(TRGB{1, 1, 1}), -1);
    TLRBitmap cmyk(2, 2, lrCMYK);
    TLRQuantizer none(cmyk, 16, pal);
    EXPECT_EQ(none.Strategy(), lrqNone);
    // Without a strategy the lookup answers 0, unlike the -1 of the exact and source palettes.
    EXPECT_EQ(none.ColorIndex(TRGB{5, 5, 5}), 0);
}

TEST(Quantizer, AutomaticMethodAndQuality)
{
    const TLRBitmap photo = Photo(96, 64);
    TRGB pal16[16], pal256[256];
    TLRQuantizer small(photo, 16, pal16);
    EXPECT_EQ(small.Strategy(), lrqBoxes);
    EXPECT_EQ(small.ColorCount(), 16);
    TLRQuantizer big(photo, 256, pal256);
    EXPECT_EQ(big.Strategy(), lrqNeural);
    EXPECT_EQ(big.ColorCount(), 256);
    // Reasonable colour fidelity for both methods.
    EXPECT_LT(MeanError(photo, small, pal16), 60.0);
    EXPECT_LT(MeanError(photo, big, pal256), 30.0);  // the noise alone costs about 20
    EXPECT_LT(MeanError(photo, big, pal256), MeanError(photo, small, pal16));

    // A factor of -1 lets the pixel count decide, growing with the picture and held between 1 and
    // 30. From 0 to 100 the second argument is a quality, and the three cases fit 1 + (100 -
    // quality) * 0.29 with halves to even.
    EXPECT_EQ(TLRQuantizer::NeuralSamplingFactor(1000, -1), 1);
    EXPECT_EQ(TLRQuantizer::NeuralSamplingFactor(1999, -1), 1);
    EXPECT_EQ(TLRQuantizer::NeuralSamplingFactor(1000000, -1), 30);  // clamped
    EXPECT_EQ(TLRQuantizer::NeuralSamplingFactor(100000, -1), 11);   // 8.61 + 2
    EXPECT_EQ(TLRQuantizer::NeuralSamplingFactor(5000, 100), 1);
    EXPECT_EQ(TLRQuantizer::NeuralSamplingFactor(5000, 0), 30);
    EXPECT_EQ(TLRQuantizer::NeuralSamplingFactor(5000, 50), 15);     // 14.5 -> 14, plus 1

    // Taken by reference, so the assignments below change the shared settings and not a copy.
    auto& g = GlobalSettings();
    const int oldMethod = g.QuantizerMethod;
    g.QuantizerMethod = 0;
    TLRQuantizer forcedNeural(photo, 16, pal16);
    EXPECT_EQ(forcedNeural.Strategy(), lrqNeural);
    g.QuantizerMethod = 1;
    TLRQuantizer forcedBoxes(photo, 256, pal256);
    EXPECT_EQ(forcedBoxes.Strategy(), lrqBoxes);
    // The boxes method may stop before it has used all entries, so only the upper bound is
    // certain.
    EXPECT_LE(forcedBoxes.ColorCount(), 256);

    g.QuantizerMethod = oldMethod;
    // A 1000-pixel picture samples every pixel.
    const TLRBitmap tiny = Photo(40, 25);
    TLRQuantizer t(tiny, 200, pal256);
    EXPECT_EQ(t.Strategy(), lrqNeural);
    EXPECT_EQ(t.SamplingFactor(), 1);
}

TEST(Quantizer, BoxesStopWhenNothingLeftToSplit)
{
    // Two colours far apart plus a few near each: more colours than n, few real clusters.
    TLRBitmap b(40, 40, lr24RGB);
    // Three dark and five light colours make eight, more than the four entries, which rules out an
    // exact palette.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            b.SetPixels_ie24RGB(x, y, x < 20 ? TRGB{uint8_t(y % 3), 0, 0} : TRGB{255, 255, uint8_t(250 + y % 5)});
    TRGB pal[4];
    auto& g = GlobalSettings();
    const int oldMethod = g.QuantizerMethod;
    g.QuantizerMethod = 1;
    TLRQuantizer q(b, 4, pal);
    // Restored before the first ASSERT, since a failing one leaves the test at once and would pass
    // the forced method on to later tests.
    g.QuantizerMethod = oldMethod;
    ASSERT_EQ(q.Strategy(), lrqBoxes);
    ASSERT_GE(q.ColorCount(), 2);
    const int dark = q.ColorIndex(TRGB{1, 0, 0}), light = q.ColorIndex(TRGB{255, 255, 252});
    EXPECT_NE(dark, light);
    EXPECT_LT(pal[dark].r + pal[dark].g + pal[dark].b, 30);
    EXPECT_GT(pal[light].r + pal[light].g, 480);
}

TEST(Quantizer, ConversionTo8pUsesIt)
{
    InstallIOHooks();
    TLRBitmap b = Photo(64, 48);
    // ConvertTo changes b in place, so the original colours are kept here for the comparison.
    TLRBitmap copy(b);
    ASSERT_TRUE(b.ConvertTo(lr8p));
    EXPECT_EQ(b.PixelFormat(), lr8p);
    double err = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const TRGB c = copy.Pixels_ie24RGB(x, y), p = b.GetPaletteEntry(b.Pixels_ie8(x, y));
            err += std::abs(c.r - p.r) + std::abs(c.g - p.g) + std::abs(c.b - p.b);
        }
    EXPECT_LT(err / (64 * 48), 30.0);
}
