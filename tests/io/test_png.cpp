// PNG reader and writer: round trips of every bitmap kind, transparency rules, text and
// resolution, and damaged files.
#include <gtest/gtest.h>

#include <png.h>

#include <random>
#include <vector>

#include "core/IOParams.h"
#include "core/LRBitmap.h"
#include "core/LRProgress.h"
#include "core/LRStream.h"
#include "io/codecs/LRPng.h"

using namespace lr;

namespace {

using TRun = TLRLocalProgress;

std::vector<uint8_t> Write(TLRBitmap& bmp, TIOParams& p)
{
    TRun r;
    TLRMemoryStream s;
    WritePNGStream(s, bmp, p, r.prog);
    EXPECT_FALSE(r.aborting);
    return s.Bytes();
}

bool Read(const std::vector<uint8_t>& bytes, TLRBitmap& bmp, TIOParams& p, bool native = false)
{
    TRun r;
    p.NativePixelFormat = native;
    TLRMemoryStream s(bytes.data(), int64_t(bytes.size()));
    ReadPNGStream(s, bmp, p, r.prog, {});
    return !r.aborting;
}

TLRBitmap Noise(int w, int h, unsigned seed)
{
    TLRBitmap b(w, h, lr24RGB);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.SetPixels_ie24RGB(x, y, TRGB{uint8_t(rng()), uint8_t(rng()), uint8_t(rng())});
    return b;
}

void ExpectSamePixels(TLRBitmap& a, TLRBitmap& b)
{
    ASSERT_EQ(a.Width(), b.Width());
    ASSERT_EQ(a.Height(), b.Height());
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x) ASSERT_EQ(a.Pixels(x, y), b.Pixels(x, y)) << x << "," << y;
}

// A PNG written by libpng directly, for layouts our writer does not produce.
std::vector<uint8_t> LibpngFile(int w, int h, int depth, int colorType, const std::vector<uint8_t>& rows,
                                const png_color_16* colourKey = nullptr)
{
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, [](png_structp p, png_bytep d, size_t n) {
        auto* v = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
        v->insert(v->end(), d, d + n);
    }, nullptr);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), depth, colorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (colourKey) png_set_tRNS(png, info, nullptr, 0, const_cast<png_color_16*>(colourKey));
    png_write_info(png, info);
    const size_t rowBytes = rows.size() / size_t(h);
    for (int y = 0; y < h; ++y) png_write_row(png, rows.data() + rowBytes * size_t(y));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace

TEST(PngCodec, RoundTripRgbGrayPaletteAndOneBit)
{
    // 24-bit RGB, plain and interlaced, with every filter choice.
    for (bool interlaced : {false, true})
        for (int filter : {0, 2, 5}) {
            TLRBitmap src = Noise(37, 11, unsigned(filter));
            TIOParams wp;
            wp.PNG_Interlaced = interlaced;
            wp.PNG_Filter = filter;
            auto bytes = Write(src, wp);
            TLRBitmap back;
            TIOParams rp;
            ASSERT_TRUE(Read(bytes, back, rp));
            EXPECT_EQ(back.PixelFormat(), lr24RGB);
            EXPECT_EQ(rp.PNG_Interlaced, interlaced);
            ExpectSamePixels(src, back);
        }

    // 8-bit gray read natively stays gray.
    TLRBitmap gray(9, 4, lr8g);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 9; ++x) gray.SetPixels_ie8(x, y, uint8_t(x * 28 + y));
    TIOParams gp;
    gp.BitsPerSample = 8;
    gp.SamplesPerPixel = 1;
    auto bytes = Write(gray, gp);
    TLRBitmap gback;
    TIOParams grp;
    ASSERT_TRUE(Read(bytes, gback, grp, true));
    ASSERT_EQ(gback.PixelFormat(), lr8g);
    EXPECT_EQ(grp.SamplesPerPixel, 1);
    ExpectSamePixels(gray, gback);

    // A palette bitmap keeps its indexes and colours.
    TLRBitmap pal(5, 3, lr8p);
    for (int i = 0; i < 256; ++i) pal.SetPaletteEntry(i, TRGB{uint8_t(i), uint8_t(255 - i), uint8_t(i * 3)});
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) pal.SetPixels_ie8(x, y, uint8_t(x * 50 + y));
    bytes = Write(pal, gp);
    TLRBitmap pback;
    TIOParams prp;
    ASSERT_TRUE(Read(bytes, pback, prp, true));
    ASSERT_EQ(pback.PixelFormat(), lr8p);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(pback.Pixels_ie8(x, y), pal.Pixels_ie8(x, y));
    ExpectSamePixels(pal, pback);

    // 1-bit gray rows read packed into lr1g, also interlaced.
    for (bool interlaced : {false, true}) {
        TLRBitmap mono(19, 7, lr1g);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 19; ++x) mono.SetPixels_ie1(x, y, (x + 2 * y) % 3 == 0);
        TIOParams mp;
        mp.BitsPerSample = 1;
        mp.SamplesPerPixel = 1;
        mp.PNG_Interlaced = interlaced;
        bytes = Write(mono, mp);
        TLRBitmap mback;
        TIOParams mrp;
        ASSERT_TRUE(Read(bytes, mback, mrp));
        ASSERT_EQ(mback.PixelFormat(), lr1g);
        ExpectSamePixels(mono, mback);
    }

    // A true-colour picture saved at one sample goes through a palette of its colours.
    TLRBitmap few(6, 6, lr24RGB);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) few.SetPixels_ie24RGB(x, y, TRGB{uint8_t(x * 40), 10, uint8_t(y * 30)});
    bytes = Write(few, gp);
    TLRBitmap fback;
    TIOParams frp;
    ASSERT_TRUE(Read(bytes, fback, frp));
    ExpectSamePixels(few, fback);
}

TEST(PngCodec, SixteenBitGrayIsExact)
{
    TLRBitmap g16(7, 3, lr16g);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 7; ++x) g16.SetPixels_ie16g(x, y, uint16_t(x * 9001 + y * 257 + 1));
    TIOParams p;
    p.BitsPerSample = 16;
    p.SamplesPerPixel = 1;
    auto bytes = Write(g16, p);
    TLRBitmap back;
    TIOParams rp;
    ASSERT_TRUE(Read(bytes, back, rp, true));
    ASSERT_EQ(back.PixelFormat(), lr16g);
    EXPECT_EQ(rp.BitsPerSample, 16);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 7; ++x) EXPECT_EQ(back.Pixels_ie16g(x, y), g16.Pixels_ie16g(x, y));
}

TEST(PngCodec, AlphaRules)
{
    // RGB + alpha round trip.
    TLRBitmap src = Noise(8, 5, 9);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 8; ++x) src.AlphaChannel()->SetPixels_ie8(x, y, uint8_t(x * 30 + y));
    TIOParams p;
    auto bytes = Write(src, p);
    TLRBitmap back;
    TIOParams rp;
    ASSERT_TRUE(Read(bytes, back, rp));
    EXPECT_EQ(rp.SamplesPerPixel, 4);
    ASSERT_TRUE(back.HasAlphaChannel());
    ExpectSamePixels(src, back);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(back.AlphaChannel()->Pixels_ie8(x, y), uint8_t(x * 30 + y));

    // A fully opaque alpha channel writes plain RGB.
    TLRBitmap opaque = Noise(4, 4, 1);
    opaque.AlphaChannel();
    bytes = Write(opaque, p);
    TIOParams op;
    ASSERT_TRUE(Read(bytes, back, op));
    EXPECT_EQ(op.SamplesPerPixel, 3);

    // An 8-bit palette PNG with alpha: pixels with alpha below 225 use entry 0, which the
    // native reader turns into an alpha channel through tRNS.
    TLRBitmap pal(4, 1, lr8p);
    for (int i = 0; i < 256; ++i) pal.SetPaletteEntry(i, TRGB{uint8_t(i), uint8_t(i), uint8_t(i)});
    const uint8_t idx[4] = {0, 5, 6, 7};
    const uint8_t alpha[4] = {255, 224, 225, 0};
    for (int x = 0; x < 4; ++x) {
        pal.SetPixels_ie8(x, 0, idx[x]);
        pal.AlphaChannel()->SetPixels_ie8(x, 0, alpha[x]);
    }
    TIOParams pp;
    pp.SamplesPerPixel = 1;
    pp.BitsPerSample = 8;
    bytes = Write(pal, pp);
    TLRBitmap pback;
    TIOParams prp;
    ASSERT_TRUE(Read(bytes, pback, prp, true));
    ASSERT_EQ(pback.PixelFormat(), lr8p);
    ASSERT_TRUE(pback.HasAlphaChannel());
    EXPECT_NE(pback.Pixels_ie8(0, 0), 0);  // opaque entry 0 moved to its nearest colour
    EXPECT_EQ(pback.AlphaChannel()->Pixels_ie8(0, 0), 255);
    EXPECT_EQ(pback.Pixels_ie8(1, 0), 0);
    EXPECT_EQ(pback.AlphaChannel()->Pixels_ie8(1, 0), 0);
    EXPECT_EQ(pback.Pixels_ie8(2, 0), 6);
    EXPECT_EQ(pback.AlphaChannel()->Pixels_ie8(2, 0), 255);
    EXPECT_EQ(pback.AlphaChannel()->Pixels_ie8(3, 0), 0);

    // A true-colour picture with alpha saved at one sample: colours from entry 1.
    TLRBitmap tc(3, 1, lr24RGB);
    tc.SetPixels_ie24RGB(0, 0, TRGB{0, 0, 255});
    tc.SetPixels_ie24RGB(1, 0, TRGB{0, 255, 0});
    tc.SetPixels_ie24RGB(2, 0, TRGB{255, 0, 0});
    tc.AlphaChannel()->SetPixels_ie8(1, 0, 10);
    bytes = Write(tc, pp);
    TLRBitmap tback;
    TIOParams trp;
    ASSERT_TRUE(Read(bytes, tback, trp));
    ASSERT_TRUE(tback.HasAlphaChannel());
    EXPECT_EQ(tback.Pixels(0, 0), (TRGB{0, 0, 255}));
    EXPECT_EQ(tback.Pixels(2, 0), (TRGB{255, 0, 0}));
    EXPECT_EQ(tback.AlphaChannel()->Pixels_ie8(1, 0), 0);
    EXPECT_EQ(tback.AlphaChannel()->Pixels_ie8(2, 0), 255);
}

// A tRNS colour key (RGB and gray files) becomes an alpha channel: 0 where the stored
// samples equal the key, 255 elsewhere, colours as stored.
TEST(PngCodec, ColourKeyBecomesAlpha)
{
    // RGB at 8 bits: key (200, 100, 50); a neighbour differs only in blue.
    png_color_16 key8{};
    key8.red = 200;
    key8.green = 100;
    key8.blue = 50;
    const std::vector<uint8_t> rgb8 = {200, 100, 50, 200, 100, 51, 7, 8, 9};
    TLRBitmap b;
    TIOParams p;
    ASSERT_TRUE(Read(LibpngFile(3, 1, 8, PNG_COLOR_TYPE_RGB, rgb8, &key8), b, p));
    ASSERT_TRUE(b.HasAlphaChannel());
    EXPECT_EQ(b.AlphaChannel()->Pixels_ie8(0, 0), 0);
    EXPECT_EQ(b.AlphaChannel()->Pixels_ie8(1, 0), 255);
    EXPECT_EQ(b.AlphaChannel()->Pixels_ie8(2, 0), 255);
    EXPECT_EQ(b.Pixels(1, 0), (TRGB{51, 100, 200}));

    // RGB at 16 bits: the key compares all 16 bits, so a sample equal in its high byte only
    // stays opaque.
    png_color_16 key16{};
    key16.red = 0xFFFF;
    key16.green = 0xFFFF;
    key16.blue = 0xFFFF;
    const std::vector<uint8_t> rgb16 = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF};
    TIOParams p16;
    ASSERT_TRUE(Read(LibpngFile(2, 1, 16, PNG_COLOR_TYPE_RGB, rgb16, &key16), b, p16));
    ASSERT_TRUE(b.HasAlphaChannel());
    EXPECT_EQ(b.AlphaChannel()->Pixels_ie8(0, 0), 0);
    EXPECT_EQ(b.AlphaChannel()->Pixels_ie8(1, 0), 255);
    EXPECT_EQ(p16.BitsPerSample, 16);

    // Gray at 8 bits.
    png_color_16 keyg{};
    keyg.gray = 77;
    TIOParams pg;
    ASSERT_TRUE(Read(LibpngFile(3, 1, 8, PNG_COLOR_TYPE_GRAY, {77, 78, 76}, &keyg), b, pg));
    ASSERT_TRUE(b.HasAlphaChannel());
    EXPECT_EQ(b.AlphaChannel()->Pixels_ie8(0, 0), 0);
    EXPECT_EQ(b.AlphaChannel()->Pixels_ie8(1, 0), 255);
    EXPECT_EQ(b.Pixels(2, 0), (TRGB{76, 76, 76}));
}

TEST(PngCodec, TextBackgroundAndResolution)
{
    TLRBitmap src = Noise(3, 3, 4);
    TIOParams p;
    p.SetDpi(72);
    p.PNG_TextKeys = {"Title", "Author", "Orphan"};
    p.PNG_TextValues = {"A picture", "Someone"};
    p.PNG_Background = RGBColor(10, 20, 30);
    auto bytes = Write(src, p);
    TLRBitmap back;
    TIOParams rp;
    ASSERT_TRUE(Read(bytes, back, rp));
    EXPECT_EQ(rp.DpiX(), 72);
    EXPECT_EQ(rp.DpiY(), 72);
    EXPECT_EQ(rp.PNG_TextKeys, (std::vector<std::string>{"Title", "Author"}));
    EXPECT_EQ(rp.PNG_TextValues, (std::vector<std::string>{"A picture", "Someone"}));
    EXPECT_EQ(rp.PNG_Background, RGBColor(10, 20, 30));

    // Header only fills the parameters and leaves the bitmap alone.
    TRun r;
    TLRMemoryStream s(bytes.data(), int64_t(bytes.size()));
    TLRBitmap none;
    TIOParams hp;
    ReadPNGStreamEx(s, none, hp, true, r.prog);
    EXPECT_FALSE(r.aborting);
    EXPECT_EQ(hp.Width, 3);
    EXPECT_TRUE(none.IsEmpty());
}

TEST(PngCodec, SixteenBitRgbAndLowDepthGray)
{
    // 16-bit RGB: loads as 24-bit RGB from the high bytes, bits per sample 16.
    std::vector<uint8_t> rows = {0x12, 0x34, 0xAB, 0xCD, 0xFF, 0x00};
    auto bytes = LibpngFile(1, 1, 16, PNG_COLOR_TYPE_RGB, rows);
    TLRBitmap b;
    TIOParams p;
    ASSERT_TRUE(Read(bytes, b, p));
    EXPECT_EQ(b.PixelFormat(), lr24RGB);
    EXPECT_EQ(p.BitsPerSample, 16);
    EXPECT_EQ(b.Pixels(0, 0), (TRGB{0xFF, 0xAB, 0x12}));

    // 2-bit gray expands to 8 bits and becomes RGB.
    bytes = LibpngFile(4, 1, 2, PNG_COLOR_TYPE_GRAY, {0x1B});  // 0, 1, 2, 3
    ASSERT_TRUE(Read(bytes, b, p));
    EXPECT_EQ(b.Pixels(0, 0), (TRGB{0, 0, 0}));
    EXPECT_EQ(b.Pixels(1, 0), (TRGB{85, 85, 85}));
    EXPECT_EQ(b.Pixels(3, 0), (TRGB{255, 255, 255}));

    // Gray + alpha becomes RGB with an alpha channel.
    bytes = LibpngFile(1, 1, 8, PNG_COLOR_TYPE_GRAY_ALPHA, {100, 50});
    ASSERT_TRUE(Read(bytes, b, p));
    EXPECT_EQ(p.SamplesPerPixel, 2);
    EXPECT_EQ(b.Pixels(0, 0), (TRGB{100, 100, 100}));
    ASSERT_TRUE(b.HasAlphaChannel());
    EXPECT_EQ(b.AlphaChannel()->Pixels_ie8(0, 0), 50);
}

TEST(PngCodec, DamagedFiles)
{
    TLRBitmap src = Noise(20, 20, 2);
    TIOParams p;
    auto bytes = Write(src, p);
    TLRBitmap b;
    TIOParams rp;
    // Cut inside the image data: fails.
    auto cut = std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(bytes.size() / 2));
    EXPECT_FALSE(Read(cut, b, rp));
    // Cut before the end chunk: fails.
    cut = std::vector<uint8_t>(bytes.begin(), bytes.end() - 12);
    EXPECT_FALSE(Read(cut, b, rp));
    // A damaged end chunk after the last row still loads.
    auto bad = bytes;
    bad[bad.size() - 2] ^= 0xFF;  // CRC of IEND
    EXPECT_TRUE(Read(bad, b, rp));
    ExpectSamePixels(src, b);
    // Not a PNG at all, or empty.
    std::vector<uint8_t> junk(100, 7);
    EXPECT_FALSE(Read(junk, b, rp));
    EXPECT_FALSE(Read({}, b, rp));
    // A damaged header chunk fails.
    bad = bytes;
    bad[20] ^= 0x55;
    EXPECT_FALSE(Read(bad, b, rp));

    TLRMemoryStream s(bytes.data(), int64_t(bytes.size()));
    EXPECT_TRUE(IsPNGStream(s));
    EXPECT_EQ(s.Position(), 0);
    TLRMemoryStream j(junk.data(), int64_t(junk.size()));
    EXPECT_FALSE(IsPNGStream(j));
}
