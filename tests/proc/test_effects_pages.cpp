// The FFT page's transform and the all-pages effects: rotate, resize, crop, sharpen, smoothing,
// pixelize, soft shadow.
#include <gtest/gtest.h>

#include <cmath>

#include "core/LRBitmap.h"
#include "proc/EffectTestPictures.h"
#include "proc/LREffectsGeom.h"
#include "proc/LRFFT.h"

using namespace lr;
using namespace lrtest;

namespace {
// Right and bottom are exclusive, so the rectangle {0, 0, width, height} covers the whole picture.
TRect All(const TLRBitmap& b) { return TRect{0, 0, b.Width(), b.Height()}; }
}  // namespace

// ----- FFT

TEST(FFT, ForwardThenInverseReturnsThePictureWithinOne)
{
    // Runs each format both as one gray plane and by channel. The gray runs of the colour formats
    // take GrayNoise, because the result is compared with the input itself and one plane cannot
    // give back three different channels.
    for (TLRPixelFormat f : {lr24RGB, lr32RGB, lr8g})
        for (bool gray : {false, true}) {
            TLRBitmap b = f == lr8g ? Noise(37, 23, lr8g) : GrayNoise(37, 23);
            if (f == lr24RGB && !gray) b = Noise(37, 23);
            if (f == lr32RGB) { b = Noise(37, 23, lr32RGB); if (gray) b = GrayNoise(37, 23), b.ConvertTo(lr32RGB); }
            TLRBitmap before = b;
            TLRSpectrum s;
            ASSERT_TRUE(ForwardSpectrum(b, gray, s));
            // The transform needs powers of two, so 37 x 23 is padded to 64 x 32.
            EXPECT_EQ(s.FWidth, 64);
            EXPECT_EQ(s.FHeight, 32);
            // An empty list of rectangles keeps the whole spectrum. The inverse writes into b,
            // which is why the input was copied first.
            ASSERT_TRUE(InverseSpectrum(s, {}, b));
            EXPECT_LE(MaxDiff(b, before), 1) << int(f) << " gray " << gray;
        }
}

TEST(FFT, KeepingOnlyTheCentreLeavesTheMean)
{
    // 16 and 8 are powers of two already, so no padding enters the mean and the spectrum's centre
    // falls at (8, 4).
    TLRBitmap b = Noise(16, 8, lr8g);
    int64_t sum = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) sum += b.Scanline(y)[x];
    TLRSpectrum s;
    ASSERT_TRUE(ForwardSpectrum(b, true, s));
    TLRBitmap shown;
    SpectrumDisplay(s, shown);
    ASSERT_EQ(shown.Width(), 16);
    EXPECT_EQ(shown.Scanline(4)[8], 255);   // DC, the strongest, in the middle
    // The kept rectangle is the single cell (8, 4), since its right and bottom edges are
    // exclusive. With only the constant term left, each pixel becomes sum / 128, and the tolerance
    // of 1 allows for rounding.
    ASSERT_TRUE(InverseSpectrum(s, {TRect{8, 4, 9, 5}}, b));
    const int mean = int(std::lround(double(sum) / 128));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) ASSERT_NEAR(b.Scanline(y)[x], mean, 1);
    EXPECT_EQ(NextPowerOfTwo(1), 1);
    EXPECT_EQ(NextPowerOfTwo(65), 128);
    // One pixel is the smallest transform, with nothing to pad or mix, so here the round trip must
    // be exact.
    TLRBitmap one = Noise(1, 1, lr8g), oneBefore = one;
    ASSERT_TRUE(ForwardSpectrum(one, true, s));
    ASSERT_TRUE(InverseSpectrum(s, {}, one));
    EXPECT_TRUE(SamePixels(one, oneBefore));
}

// ----- Rotate

TEST(Rotate, QuarterTurnsAreExact)
{
    TLRBitmap b = Noise(7, 4), src = b;
    // Angles are in hundredths of a degree, so 9000 is a quarter turn and width and height change
    // places.
    ASSERT_TRUE(RotatePicture(b, TLRRotate{9000}));
    ASSERT_EQ(b.Width(), 4);
    ASSERT_EQ(b.Height(), 7);
    // Counter-clockwise: the top right corner goes to the top left.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 7; ++x) ASSERT_EQ(0, std::memcmp(Px(b, y, 6 - x), Px(src, x, y), 3)) << x << "," << y;
    // Three more quarter turns complete the circle. Pixels are only moved, never blended, so the
    // picture must come back byte for byte.
    for (int i = 0; i < 3; ++i) RotatePicture(b, TLRRotate{9000});
    EXPECT_TRUE(SamePixels(b, src));
    // A half turn equals a flip in both directions, which checks the two paths against each other.
    TLRBitmap half = src, flipped = src;
    RotatePicture(half, TLRRotate{18000});
    TLRRotate both;
    both.FlipHorizontal = both.FlipVertical = true;
    RotatePicture(flipped, both);
    EXPECT_TRUE(SamePixels(half, flipped));
    TLRBitmap back = src;
    // A negative angle turns clockwise: the source's top left pixel ends at the top right, column
    // 3 of the 4 columns.
    RotatePicture(back, TLRRotate{-9000});
    EXPECT_EQ(0, std::memcmp(Px(back, 3, 0), Px(src, 0, 0), 3));
    // With no angle and no flip there is nothing to do, which is reported as false.
    EXPECT_FALSE(RotatePicture(back, TLRRotate{0}));
}

TEST(Rotate, OtherAnglesFitThePageOrCropToThePhoto)
{
    TLRBitmap b = Flat(40, 20, 77, 77, 77), photo = b;
    // With the fourth value false the page grows to hold the turned picture. At 45 degrees both
    // sides become (40 + 20) / sqrt(2) = 42.4, rounded up to 43.
    RotatePicture(b, TLRRotate{4500, false, false, false, 0xFFFFFF, true});
    EXPECT_EQ(b.Width(), int(std::ceil(60 / std::sqrt(2.0))));
    EXPECT_EQ(b.Height(), b.Width());
    EXPECT_EQ(Px(b, 0, 0)[0], 255);                 // background in the corner
    EXPECT_EQ(Px(b, b.Width() / 2, b.Height() / 2)[0], 77);
    // With the fourth value true the result is cut down to the photo. It keeps roughly the 2:1
    // shape, and each pixel must stay near 77, which fails if white background is blended in at an
    // edge.
    RotatePicture(photo, TLRRotate{3000, false, false, true, 0xFFFFFF, true});
    EXPECT_LT(photo.Width(), 40);
    EXPECT_NEAR(double(photo.Width()) / photo.Height(), 2.0, 0.15);
    for (int y = 0; y < photo.Height(); ++y)
        for (int x = 0; x < photo.Width(); ++x) ASSERT_NEAR(Px(photo, x, y)[1], 77, 1) << x << "," << y;
}

// ----- Resize, crop

TEST(Resize, SameSizeIsTheIdentityAndOtherSizesResample)
{
    TLRBitmap b = Noise(20, 10), before = b;
    // A request for the current size returns false and leaves the pixels alone.
    EXPECT_FALSE(ResizePicture(b, 20, 10, true));
    EXPECT_TRUE(SamePixels(b, before));
    const TPoint half = ResizePercent(b, 50, 50);
    EXPECT_EQ(half.x, 10);
    EXPECT_EQ(half.y, 5);
    // One percent of 20 is 0.2, yet the result is 1, so a side does not shrink to nothing.
    EXPECT_EQ(ResizePercent(b, 1, 1).x, 1);
    ASSERT_TRUE(ResizePicture(b, half.x, half.y, true));
    EXPECT_EQ(b.Width(), 10);
    EXPECT_EQ(b.PixelFormat(), lr24RGB);
    TLRBitmap n = before;
    // Without smoothing, a doubled picture repeats its source pixels: (5, 3) halves to (2, 1).
    ASSERT_TRUE(ResizePicture(n, 40, 20, false));
    EXPECT_EQ(0, std::memcmp(Px(n, 5, 3), Px(before, 2, 1), 3));   // nearest: 2 x 2 copies
}

TEST(Crop, KeepsTheChosenRectangleAndNegativeMarginsAddBorders)
{
    TLRBitmap b = Noise(20, 12), src = b;
    // The margins go left, top, right, bottom: 20 - 3 - 5 = 12 columns and 12 - 2 - 1 = 9 rows
    // remain. Each row compared below is 12 pixels of 3 bytes, 36 in all.
    ASSERT_TRUE(CropPicture(b, 3, 2, 5, 1, 0xFFFFFF));
    ASSERT_EQ(b.Width(), 12);
    ASSERT_EQ(b.Height(), 9);
    for (int y = 0; y < 9; ++y) ASSERT_EQ(0, std::memcmp(b.Scanline(y), Px(src, 3, y + 2), 36)) << y;
    TLRBitmap g = src;
    // Negative margins add border: 2 columns on the left make 22, 1 row at the bottom makes 13.
    // The source's (0, 0) therefore moves to (2, 0).
    ASSERT_TRUE(CropPicture(g, -2, 0, 0, -1, RGBColor(10, 20, 30)));
    ASSERT_EQ(g.Width(), 22);
    ASSERT_EQ(g.Height(), 13);
    // Pixels are stored blue first, so red 10 is byte 2 and blue 30 is byte 0.
    EXPECT_EQ(Px(g, 1, 5)[2], 10);
    EXPECT_EQ(Px(g, 1, 5)[0], 30);
    EXPECT_EQ(0, std::memcmp(Px(g, 2, 0), Px(src, 0, 0), 3));
    EXPECT_EQ(Px(g, 5, 12)[1], 20);
    TLRBitmap none = src;
    // 10 + 10 uses up all 20 columns, so the call fails and must not touch the picture.
    EXPECT_FALSE(CropPicture(none, 10, 0, 10, 0, 0));   // nothing left
    EXPECT_TRUE(SamePixels(none, src));
}

// ----- Sharpen, smoothing, pixelize

TEST(Filters, FlatPicturesStayFlatUnderEveryMethod)
{
    // Walks the enum by value, so a method added between these two is tested as well. An average
    // of equal values must give exactly that value at each strength, which catches weights or
    // rounding that drift by one.
    for (int m = lrsSmoothing; m <= lrsBilateral; ++m)
        for (int strength : {1, 7, 30}) {
            TLRBitmap b = Flat(23, 17, 131, 67, 199), before = b;
            ASSERT_TRUE(SmoothPicture(b, All(b), TLRSmoothing(m), strength));
            ASSERT_TRUE(SamePixels(b, before)) << "method " << m << " strength " << strength;
        }
    TLRBitmap s = Flat(20, 20, 131, 67, 199), sb = s;
    SharpenPicture(s, All(s), 10, 4, false);
    EXPECT_TRUE(SamePixels(s, sb));
}

TEST(Filters, SmoothingLowersNoiseAndTheMedianRemovesAnImpulse)
{
    // Variance over the bytes of all channels: the mean of the squares less the square of the
    // mean. Bytes 0 and 10 give 50 - 25 = 25. It counts 3 bytes a pixel, so it needs a 24-bit
    // picture.
    auto spread = [](TLRBitmap& b) {
        double s = 0, s2 = 0;
        const int n = b.Width() * 3;
        for (int y = 0; y < b.Height(); ++y)
            for (int i = 0; i < n; ++i) s += b.Scanline(y)[i], s2 += double(b.Scanline(y)[i]) * b.Scanline(y)[i];
        const double cnt = double(n) * b.Height();
        return s2 / cnt - (s / cnt) * (s / cnt);
    };
    for (int m = lrsSmoothing; m <= lrsBilateral; ++m) {
        // This method raises the variance, so it is checked separately below.
        if (m == lrsUnsharpen) continue;
        TLRBitmap b = Noise(32, 24);
        const double before = spread(b);
        // The bilateral mean keeps differences as large as this noise's unless strong.
        SmoothPicture(b, All(b), TLRSmoothing(m), m == lrsBilateral ? 30 : 5);
        EXPECT_LT(spread(b), before * 0.8) << "method " << m;
    }
    TLRBitmap u = Noise(32, 24);
    const double ub = spread(u);
    SmoothPicture(u, All(u), lrsUnsharpen, 3);
    EXPECT_GT(spread(u), ub);
    TLRBitmap imp = Flat(9, 9, 90, 90, 90);
    // One odd pixel is outnumbered by the 90s around it, so the median must restore both a channel
    // pushed up to 255 and one pulled down to 0.
    Set(imp, 4, 4, 255, 0, 255);
    SmoothPicture(imp, All(imp), lrsMedian, 1);
    EXPECT_EQ(Px(imp, 4, 4)[2], 90);
    EXPECT_EQ(Px(imp, 4, 4)[1], 90);
    // An edge overshoots on both sides when sharpened.
    TLRBitmap e = Flat(20, 4, 100, 100, 100);
    // The step from 100 to 160 lies between columns 9 and 10. Column 0 is too far away to be
    // changed.
    for (int y = 0; y < 4; ++y)
        for (int x = 10; x < 20; ++x) Set(e, x, y, 160, 160, 160);
    SharpenPicture(e, All(e), 10, 4, false);
    EXPECT_LT(Px(e, 9, 1)[0], 100);
    EXPECT_GT(Px(e, 10, 1)[0], 160);
    EXPECT_EQ(Px(e, 0, 1)[0], 100);
}

TEST(Pixelize, FlatIsTheIdentityAndBlocksTakeTheirMean)
{
    TLRBitmap f = Flat(17, 11, 33, 144, 250), fb = f;
    ASSERT_TRUE(PixelizePicture(f, All(f), 4));
    EXPECT_TRUE(SamePixels(f, fb));
    TLRBitmap b = Noise(10, 10), src = b;
    // Blocks start at the rectangle's corner, not the picture's. Its side of 8 splits into 3, 3
    // and 2, so the last block covers columns and rows 8 and 9.
    ASSERT_TRUE(PixelizePicture(b, TRect{2, 2, 10, 10}, 3));
    int sum = 0;
    for (int y = 2; y < 5; ++y)
        for (int x = 2; x < 5; ++x) sum += Px(src, x, y)[1];
    // Adding 4 before dividing by 9 rounds to the nearest: a sum of 40 gives 4 and 41 gives 5.
    for (int y = 2; y < 5; ++y)
        for (int x = 2; x < 5; ++x) EXPECT_EQ(Px(b, x, y)[1], (sum + 4) / 9);
    EXPECT_EQ(0, std::memcmp(b.Scanline(0), src.Scanline(0), 30));   // outside the rectangle
    EXPECT_EQ(Px(b, 9, 9)[0], Px(b, 8, 8)[0]);                        // a 2 x 2 block at the corner
}

// ----- Soft shadow

TEST(SoftShadow, AddsItsMarginAndKeepsThePicture)
{
    TLRBitmap b = Noise(20, 15), src = b;
    TLRSoftShadow p;   // radius 3, offset 3, bottom right, black
    const TRect m = SoftShadowMargins(p);
    // The margin on the shadow's side is radius plus offset, 3 + 3 = 6. A glow has no offset and
    // needs only the radius, 3, on all four sides.
    EXPECT_EQ(m, (TRect{0, 0, 6, 6}));
    ASSERT_TRUE(SoftShadowPicture(b, p));
    ASSERT_EQ(b.Width(), 26);
    ASSERT_EQ(b.Height(), 21);
    // With no margin at the left or top the picture stays at (0, 0), so its rows of 60 bytes
    // compare directly.
    for (int y = 0; y < 15; ++y) ASSERT_EQ(0, std::memcmp(b.Scanline(y), src.Scanline(y), 60));
    EXPECT_LT(Px(b, 21, 16)[0], 128);    // under the shadow
    EXPECT_GE(Px(b, 25, 0)[0], 240);     // the page, where the shadow has faded out
    EXPECT_GE(Px(b, 0, 20)[0], 240);
    // Black blended over a white page stays neutral, so the channels are equal.
    EXPECT_EQ(Px(b, 25, 20)[0], Px(b, 25, 20)[1]);
    TLRSoftShadow glow;
    glow.Position = lrspGlow;
    EXPECT_EQ(SoftShadowMargins(glow), (TRect{3, 3, 3, 3}));
    TLRSoftShadow tl;
    tl.Position = lrspTopLeft;
    EXPECT_EQ(SoftShadowMargins(tl), (TRect{6, 6, 0, 0}));
    TLRBitmap inner = Flat(20, 20, 200, 200, 200);
    TLRSoftShadow in;
    in.Position = lrspInner;
    // An inner shadow falls inside the picture: the size stays and the edge gets darker than the
    // middle.
    ASSERT_TRUE(SoftShadowPicture(inner, in));
    EXPECT_EQ(inner.Width(), 20);
    EXPECT_LT(Px(inner, 0, 10)[0], Px(inner, 10, 10)[0]);
}
