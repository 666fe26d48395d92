// Pixel-format conversion: hand-worked values for each pair of formats, lossless round
// trips, float clamping, the two monochrome modes, palettes and colour-to-pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "core/LRBitmap.h"
#include "core/LRColorSpace.h"
#include "core/LRGlobalSettings.h"
#include "core/LRPixelConvert.h"
#include "core/LRQuantizeHook.h"

using namespace lr;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes F32(std::initializer_list<float> values)
{
    Bytes b(values.size() * 4);
    size_t i = 0;
    for (float v : values) std::memcpy(&b[4 * i++], &v, 4);
    return b;
}
Bytes W16(std::initializer_list<uint16_t> values)
{
    Bytes b;
    for (uint16_t v : values) {
        b.push_back(uint8_t(v & 0xFF));
        b.push_back(uint8_t(v >> 8));
    }
    return b;
}

int BytesOfRow(TLRPixelFormat f, int width) { return int((int64_t(width) * PixelFormatBits(f) + 7) / 8); }

// A w x h bitmap whose every row holds `row` (the row's pixel bytes).
void Fill(TLRBitmap& bmp, TLRPixelFormat f, int w, int h, const Bytes& row)
{
    ASSERT_TRUE(bmp.Allocate(w, h, f));
    ASSERT_EQ(int(row.size()), BytesOfRow(f, w));
    for (int y = 0; y < h; ++y) std::memcpy(bmp.Scanline(y), row.data(), row.size());
}

Bytes Row(TLRBitmap& bmp, int y)
{
    const uint8_t* p = bmp.Scanline(y);
    return Bytes(p, p + BytesOfRow(bmp.PixelFormat(), bmp.Width()));
}

bool Convert(const TLRBitmap& src, TLRBitmap& dst, TLRPixelFormat to)
{
    return dst.Allocate(src.Width(), src.Height(), to) && ConvertPixels(src, dst);
}

// One row of pixels converted from one format to another.
Bytes ConvertRow(TLRPixelFormat from, const Bytes& row, TLRPixelFormat to, const std::vector<TRGB>& palette = {})
{
    int w = int(row.size() * 8 / PixelFormatBits(from));
    TLRBitmap src, dst;
    Fill(src, from, w, 1, row);
    if (!palette.empty()) src.SetPalette(palette.data(), int(palette.size()));
    EXPECT_TRUE(Convert(src, dst, to));
    return Row(dst, 0);
}

struct TPairCase {
    const char* name;
    TLRPixelFormat from;
    Bytes src;
    TLRPixelFormat to;
    Bytes expected;
};

// Palette of the lr8p cases: entry 5 is red 30, green 20, blue 10.
std::vector<TRGB> TestPalette()
{
    std::vector<TRGB> p(256);
    p[5] = TRGB{10, 20, 30};
    p[6] = TRGB{255, 255, 255};
    return p;
}

}  // namespace

// Each value worked out by hand from the conversion rules (L8 with weights 21/71/8,
// L16 = (R 54484 + G 183241 + B 19275) div 1000, the complement CMYK formula, ...).
TEST(PixelConvert, HandWorkedPairs)
{
    const TPairCase cases[] = {
        // lr24RGB, blue green red: the pure red of the examples, and (R30, G20, B10)
        {"24 red to 8g", lr24RGB, {0, 0, 255}, lr8g, {53}},
        {"24 red to 16g", lr24RGB, {0, 0, 255}, lr16g, W16({13893})},
        {"24 red to RGB48", lr24RGB, {0, 0, 255}, lrRGB48, W16({65535, 0, 0})},
        {"24 to 8g", lr24RGB, {10, 20, 30}, lr8g, {21}},          // 2130 div 100
        {"24 to 16g", lr24RGB, {10, 20, 30}, lr16g, W16({5492})}, // 5492090 div 1000
        {"24 to RGB48", lr24RGB, {10, 20, 30}, lrRGB48, W16({7710, 5140, 2570})},
        {"24 to 32RGB", lr24RGB, {10, 20, 30}, lr32RGB, {10, 20, 30, 255}},
        {"24 black to CMYK", lr24RGB, {0, 0, 0}, lrCMYK, {255, 255, 255, 0}},
        {"24 white to CMYK", lr24RGB, {255, 255, 255}, lrCMYK, {255, 255, 255, 255}},
        {"24 to CMYK", lr24RGB, {50, 100, 200}, lrCMYK, {255, 127, 63, 200}},
        {"24 red to Lab", lr24RGB, {0, 0, 255}, lrCIELab, {135, 80, 67}},
        {"24 blue to Lab", lr24RGB, {255, 0, 0}, lrCIELab, {82, 79, uint8_t(-107)}},
        {"24 white to Lab", lr24RGB, {255, 255, 255}, lrCIELab, {255, 0, 0}},
        {"24 gray to Lab", lr24RGB, {128, 128, 128}, lrCIELab, {136, 0, 0}},
        // lrCMYK
        {"CMYK to 24", lrCMYK, {255, 127, 63, 200}, lr24RGB, {49, 99, 200}},
        {"CMYK to 32RGB", lrCMYK, {255, 127, 63, 200}, lr32RGB, {49, 99, 200, 255}},
        {"CMYK to 8g via 24", lrCMYK, {255, 127, 63, 200}, lr8g, {116}},
        {"CMYK to Lab via 24", lrCMYK, {255, 255, 255, 255}, lrCIELab, {255, 0, 0}},
        // lrCIELab
        {"Lab to 24", lrCIELab, {135, 80, 67}, lr24RGB, {0, 0, 254}},
        {"Lab to 32RGB", lrCIELab, {136, uint8_t(-50), 30}, lr32RGB, {73, 147, 9, 255}},
        {"Lab black to 24", lrCIELab, {0, 0, 0}, lr24RGB, {0, 0, 0}},
        {"Lab to CMYK via 24", lrCIELab, {255, 0, 0}, lrCMYK, {255, 255, 255, 255}},
        // lr8g
        {"8g to 16g", lr8g, {100}, lr16g, W16({25700})},
        {"8g to 24", lr8g, {100}, lr24RGB, {100, 100, 100}},
        {"8g to RGB48", lr8g, {100}, lrRGB48, W16({25700, 25700, 25700})},
        {"8g to 32RGB", lr8g, {100}, lr32RGB, {100, 100, 100, 255}},
        {"8g to 8p", lr8g, {100}, lr8p, {100}},
        {"8g to CMYK via 24", lr8g, {100}, lrCMYK, {255, 255, 255, 100}},
        // lr16g (high byte 0x12 = 18)
        {"16g to 8g", lr16g, W16({0x1234}), lr8g, {18}},
        {"16g to 8p", lr16g, W16({0x1234}), lr8p, {18}},
        {"16g to 24", lr16g, W16({0x1234}), lr24RGB, {18, 18, 18}},
        {"16g to RGB48", lr16g, W16({0x1234}), lrRGB48, W16({0x1234, 0x1234, 0x1234})},
        {"16g to 32RGB", lr16g, W16({0x1234}), lr32RGB, {18, 18, 18, 255}},
        // lr32f: trunc(v x 255) and trunc(v x 65535)
        {"32f to 8g", lr32f, F32({0.5f}), lr8g, {127}},
        {"32f to 8p", lr32f, F32({0.5f}), lr8p, {127}},
        {"32f to 16g", lr32f, F32({0.5f}), lr16g, W16({32767})},
        {"32f to 24", lr32f, F32({0.5f}), lr24RGB, {127, 127, 127}},
        {"32f to RGB48", lr32f, F32({0.5f}), lrRGB48, W16({32767, 32767, 32767})},
        {"32f to 32RGB", lr32f, F32({0.5f}), lr32RGB, {127, 127, 127, 255}},
        // lrRGB48, words red 0x1234, green 0xABCD, blue 0x00FF
        {"RGB48 to 24", lrRGB48, W16({0x1234, 0xABCD, 0x00FF}), lr24RGB, {0x00, 0xAB, 0x12}},
        {"RGB48 to 32RGB", lrRGB48, W16({0x1234, 0xABCD, 0x00FF}), lr32RGB, {0x00, 0xAB, 0x12, 255}},
        {"RGB48 to 8g", lrRGB48, W16({0x1234, 0xABCD, 0x00FF}), lr8g, {125}},        // 12519 div 100
        {"RGB48 to 16g", lrRGB48, W16({0x1234, 0xABCD, 0x00FF}), lr16g, W16({32365})},  // 32365498 div 1000
        {"RGB48 to CMYK via 24", lrRGB48, W16({0, 0, 0}), lrCMYK, {255, 255, 255, 0}},
        // lr32RGB: the fourth byte is dropped
        {"32RGB to 24", lr32RGB, {10, 20, 30, 77}, lr24RGB, {10, 20, 30}},
        {"32RGB to 8g via 24", lr32RGB, {10, 20, 30, 77}, lr8g, {21}},
        {"32RGB to RGB48 via 24", lr32RGB, {10, 20, 30, 0}, lrRGB48, W16({7710, 5140, 2570})},
        // lr1g: one byte holds 8 pixels, MSB first; 1 = white
        {"1g to 8g", lr1g, {0xA0}, lr8g, {255, 0, 255, 0, 0, 0, 0, 0}},
        {"1g to 8p", lr1g, {0xA0}, lr8p, {1, 0, 1, 0, 0, 0, 0, 0}},
        {"1g to 16g", lr1g, {0x40}, lr16g, W16({0, 65535, 0, 0, 0, 0, 0, 0})},
        {"1g to 24", lr1g, {0x80}, lr24RGB, {255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                             0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"1g to 32RGB", lr1g, {0x01}, lr32RGB, {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255,
                                                0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 255}},
        {"1g to Lab", lr1g, {0x80}, lrCIELab, {255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                              0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        // lr8p with entry 5 = (R30, G20, B10)
        {"8p to 8g", lr8p, {5}, lr8g, {21}},
        {"8p to 16g", lr8p, {5}, lr16g, W16({5492})},
        {"8p to 24", lr8p, {5}, lr24RGB, {10, 20, 30}},
        {"8p to RGB48", lr8p, {5}, lrRGB48, W16({7710, 5140, 2570})},
        {"8p to 32RGB", lr8p, {5}, lr32RGB, {10, 20, 30, 255}},
        {"8p to CMYK via 24", lr8p, {6}, lrCMYK, {255, 255, 255, 255}},
    };
    for (const TPairCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TRGB> pal = c.from == lr8p ? TestPalette() : std::vector<TRGB>{};
        EXPECT_EQ(ConvertRow(c.from, c.src, c.to, pal), c.expected);
    }
}

TEST(PixelConvert, FloatTargets)
{
    struct TCase {
        const char* name;
        TLRPixelFormat from;
        Bytes src;
        std::vector<TRGB> palette;
        float expected;
    };
    const TCase cases[] = {
        {"24", lr24RGB, {10, 20, 30}, {}, float((30 * 0.2126 + 20 * 0.7152 + 10 * 0.0722) / 255)},
        {"24 white", lr24RGB, {255, 255, 255}, {}, 1.0f},
        {"8g", lr8g, {100}, {}, float(100 / 255.0)},
        {"16g", lr16g, W16({4660}), {}, float(4660 / 65535.0)},
        {"1g", lr1g, {0x80}, {}, 1.0f},
        {"8p", lr8p, {5}, TestPalette(), float((30 * 0.2126 + 20 * 0.7152 + 10 * 0.0722) / 255)},
        {"RGB48", lrRGB48, W16({7710, 5140, 2570}),
         {}, float((7710 / 256.0 * 0.2126 + 5140 / 256.0 * 0.7152 + 2570 / 256.0 * 0.0722) / 255)},
        {"RGB48 white stays in range", lrRGB48, W16({65535, 65535, 65535}), {}, 1.0f},
        {"CMYK via 24", lrCMYK, {255, 255, 255, 255}, {}, 1.0f},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out = ConvertRow(c.from, c.src, lr32f, c.palette);
        float v;
        std::memcpy(&v, out.data(), 4);
        EXPECT_NEAR(v, c.expected, 1e-6);
        EXPECT_LE(v, 1.0f);
    }
}

TEST(PixelConvert, FloatNaNAndOutOfRangeAreClamped)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    Bytes src = F32({nan, -1.0f, -inf, 2.0f, inf, 1.0f, 0.0f, 0.25f});
    EXPECT_EQ(ConvertRow(lr32f, src, lr8g), (Bytes{0, 0, 0, 255, 255, 255, 0, 63}));
    EXPECT_EQ(ConvertRow(lr32f, src, lr16g), W16({0, 0, 0, 65535, 65535, 65535, 0, 16383}));
    Bytes rgb = ConvertRow(lr32f, src, lr24RGB);
    EXPECT_EQ(rgb[0], 0);
    EXPECT_EQ(rgb[9], 255);
    Bytes w48 = ConvertRow(lr32f, src, lrRGB48);
    EXPECT_EQ(w48[0], 0);
    EXPECT_EQ(w48[18], 0xFF);
    // NaN is black in the 1-bit conversion too, values above 1 are white
    TLRBitmap f, mono;
    Fill(f, lr32f, 8, 8, src);
    f.SetMonochromeConversion(0);
    ASSERT_TRUE(Convert(f, mono, lr1g));
    for (int y = 0; y < 8; ++y) EXPECT_EQ(Row(mono, y)[0] & 0xFC, 0x1C) << y;  // pixels 3,4,5 white
}

TEST(PixelConvert, LosslessRoundTrips)
{
    std::mt19937 rng(7);
    const int w = 37, h = 5;  // odd width: exercises the tails of the unrolled loops
    TLRBitmap rgb, rgb32, back;
    ASSERT_TRUE(rgb.Allocate(w, h, lr24RGB));
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < w * 3; ++i) rgb.Scanline(y)[i] = uint8_t(rng());
    ASSERT_TRUE(Convert(rgb, rgb32, lr32RGB));
    ASSERT_TRUE(Convert(rgb32, back, lr24RGB));
    for (int y = 0; y < h; ++y) {
        EXPECT_EQ(Row(back, y), Row(rgb, y)) << y;
        for (int x = 0; x < w; ++x) EXPECT_EQ(rgb32.Scanline(y)[4 * x + 3], 255);
    }

    Bytes ramp(256);
    for (int v = 0; v < 256; ++v) ramp[v] = uint8_t(v);
    TLRBitmap gray, gray24, gray8;
    Fill(gray, lr8g, 256, 2, ramp);
    ASSERT_TRUE(Convert(gray, gray24, lr24RGB));
    ASSERT_TRUE(Convert(gray24, gray8, lr8g));
    EXPECT_EQ(Row(gray8, 1), ramp);

    // 16-bit channels keep their high bytes through 24 bits and back exactly (v x 257)
    TLRBitmap g16, g48, g24;
    ASSERT_TRUE(Convert(gray, g16, lr16g));
    ASSERT_TRUE(Convert(g16, g48, lrRGB48));
    ASSERT_TRUE(Convert(g48, g24, lr24RGB));
    EXPECT_EQ(Row(g24, 0), Row(gray24, 0));
}

// The SIMD kernels work in blocks; every width up to a few blocks must match the rule.
TEST(PixelConvert, FastKernelsAtEveryWidth)
{
    std::mt19937 rng(3);
    for (int w = 1; w <= 70; ++w) {
        Bytes row24(size_t(w) * 3), row48(size_t(w) * 6);
        for (auto& b : row24) b = uint8_t(rng());
        for (auto& b : row48) b = uint8_t(rng());
        Bytes out32 = ConvertRow(lr24RGB, row24, lr32RGB);
        Bytes out24 = ConvertRow(lrRGB48, row48, lr24RGB);
        for (int x = 0; x < w; ++x) {
            ASSERT_EQ(out32[4 * x], row24[3 * x]) << w;
            ASSERT_EQ(out32[4 * x + 1], row24[3 * x + 1]) << w;
            ASSERT_EQ(out32[4 * x + 2], row24[3 * x + 2]) << w;
            ASSERT_EQ(out32[4 * x + 3], 255) << w;
            ASSERT_EQ(out24[3 * x], row48[6 * x + 5]) << w;
            ASSERT_EQ(out24[3 * x + 1], row48[6 * x + 3]) << w;
            ASSERT_EQ(out24[3 * x + 2], row48[6 * x + 1]) << w;
        }
    }
}

// The same kernels on rows of exactly their pixels' size: no read or write passes the row
// (the sanitizer build checks every access).
TEST(PixelConvert, KernelsStayInsideExactRows)
{
    rows::TRowContext c;
    c.SetWeights(GrayWeights());
    const TLRPixelFormat formats[] = {lr1g, lr8p, lr8g, lr16g, lr24RGB, lr32f, lrCMYK, lrRGB48, lrCIELab, lr32RGB};
    for (int w : {1, 7, 16, 17, 18, 19, 33, 35}) {
        c.Width = w;
        for (TLRPixelFormat from : formats)
            for (TLRPixelFormat to : formats) {
                rows::TRowFn k = rows::DirectKernel(from, to);
                if (!k) continue;
                std::vector<uint8_t> in(size_t(BytesOfRow(from, w)), 0x3C);
                auto out = std::make_unique<uint8_t[]>(size_t(BytesOfRow(to, w)));
                k(in.data(), out.get(), c);
            }
    }
}

TEST(PixelConvert, DisplayWindowOnConversionToColour)
{
    TLRBitmap gray, rgb;
    Fill(gray, lr8g, 4, 1, {100, 150, 201, 200});
    gray.SetDisplayWindow(100, 200);
    EXPECT_TRUE(ConversionAppliesDisplayWindow(gray, lr24RGB));
    EXPECT_FALSE(ConversionAppliesDisplayWindow(gray, lr16g));
    ASSERT_TRUE(Convert(gray, rgb, lr24RGB));
    EXPECT_EQ(Row(rgb, 0), (Bytes{0, 0, 0, 128, 128, 128, 255, 255, 255, 255, 255, 255}));

    TLRBitmap g16, rgb16;
    Fill(g16, lr16g, 3, 1, W16({1000, 1500, 3000}));
    g16.SetDisplayWindow(1000, 2000);
    ASSERT_TRUE(Convert(g16, rgb16, lr24RGB));
    EXPECT_EQ(Row(rgb16, 0), (Bytes{0, 0, 0, 128, 128, 128, 255, 255, 255}));

    // In place, the window is baked in and then reset.
    gray.SetPixelFormat(lr24RGB);
    EXPECT_EQ(gray.PixelFormat(), lr24RGB);
    EXPECT_EQ(Row(gray, 0)[3], 128);
    EXPECT_EQ(gray.DisplayWindowMin(), 0);
    EXPECT_EQ(gray.DisplayWindowMax(), 0);
}

TEST(PixelConvert, MonochromeThreshold)
{
    // A uniform picture of any colour lies on the mean and becomes all white.
    struct TCase {
        const char* name;
        TLRPixelFormat from;
        Bytes pixel;
    };
    const TCase uniform[] = {
        {"24 red", lr24RGB, {0, 0, 255}},          {"24 odd", lr24RGB, {3, 200, 77}},
        {"8g", lr8g, {37}},                        {"16g", lr16g, W16({12345})},
        {"32f", lr32f, F32({0.3f})},               {"RGB48", lrRGB48, W16({100, 40000, 999})},
        {"32RGB", lr32RGB, {9, 99, 199, 0}},       {"CMYK", lrCMYK, {10, 200, 30, 128}},
        {"Lab", lrCIELab, {100, 20, uint8_t(-20)}}, {"8p", lr8p, {5}},
    };
    for (const TCase& c : uniform) {
        SCOPED_TRACE(c.name);
        Bytes row;
        for (int i = 0; i < 10; ++i) row.insert(row.end(), c.pixel.begin(), c.pixel.end());
        TLRBitmap src, mono;
        Fill(src, c.from, 10, 3, row);
        if (c.from == lr8p) src.SetPalette(TestPalette().data(), 256);
        ASSERT_EQ(src.MonochromeConversion(), 1);
        ASSERT_TRUE(Convert(src, mono, lr1g));
        for (int y = 0; y < 3; ++y) EXPECT_EQ(Row(mono, y), (Bytes{0xFF, 0xC0})) << y;
    }

    // A ramp 0..255: the mean is 127 (32640 div 256); 0..126 black, 127..255 white.
    Bytes ramp(256);
    for (int v = 0; v < 256; ++v) ramp[v] = uint8_t(v);
    TLRBitmap gray, mono;
    Fill(gray, lr8g, 256, 2, ramp);
    ASSERT_TRUE(Convert(gray, mono, lr1g));
    Bytes r = Row(mono, 1);
    for (int x = 0; x < 256; ++x) EXPECT_EQ((r[x / 8] >> (7 - x % 8)) & 1, x >= 127 ? 1 : 0) << x;

    // Colour: two red pixels and two black ones: threshold (510 x 21) div 400 = 26;
    // red (L8 53) is white, black is black.
    TLRBitmap rgb, mono2;
    Fill(rgb, lr24RGB, 4, 1, {0, 0, 255, 0, 0, 0, 0, 0, 255, 0, 0, 0});
    ASSERT_TRUE(Convert(rgb, mono2, lr1g));
    EXPECT_EQ(Row(mono2, 0), Bytes{0xA0});
}

TEST(PixelConvert, MonochromeOrderedDither)
{
    // Bayer entry at [x mod 8][y mod 8]; white when it is below lum div 4. Lum 128 gives 32:
    // on row 0 the entries along x are 0, 48, 12, 60, 3, 51, 15, 63.
    struct TCase {
        const char* name;
        TLRPixelFormat from;
        Bytes pixel;
        int whites;   // of the 64 pixels of an 8 x 8 block
    };
    const TCase cases[] = {
        {"8g 128", lr8g, {128}, 32},
        {"8g 0", lr8g, {0}, 0},
        {"8g 255", lr8g, {255}, 63},
        {"16g 32768 (div 1024 = 32)", lr16g, W16({32768}), 32},
        {"24 gray 128", lr24RGB, {128, 128, 128}, 32},
        {"RGB48 high bytes 128", lrRGB48, W16({0x80FF, 0x80FF, 0x80FF}), 32},
        // float scaled like the 8-bit formats: trunc(0.5 x 255) = 127, div 4 = 31
        {"32f 0.5", lr32f, F32({0.5f}), 31},
        {"32f 1.0", lr32f, F32({1.0f}), 63},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes row;
        for (int i = 0; i < 8; ++i) row.insert(row.end(), c.pixel.begin(), c.pixel.end());
        TLRBitmap src, mono;
        Fill(src, c.from, 8, 8, row);
        src.SetMonochromeConversion(0);
        ASSERT_TRUE(Convert(src, mono, lr1g));
        int whites = 0;
        for (int y = 0; y < 8; ++y) whites += __builtin_popcount(Row(mono, y)[0]);
        EXPECT_EQ(whites, c.whites);
        if (c.whites == 32) {
            EXPECT_EQ(Row(mono, 0)[0], 0xAA);  // x = 0, 2, 4, 6
            EXPECT_EQ(Row(mono, 1)[0], 0x55);  // column 1: 32, 16, 44, 28, 35, 19, 47, 31
        }
    }
}

TEST(PixelConvert, PaletteTargetsWithoutQuantizer)
{
    ASSERT_FALSE(QuantizeHook());
    // a gray true-colour picture gets the gray ramp with the gray value as index
    TLRBitmap gray, pal;
    Fill(gray, lr24RGB, 3, 1, {7, 7, 7, 200, 200, 200, 0, 0, 0});
    ASSERT_TRUE(Convert(gray, pal, lr8p));
    EXPECT_EQ(Row(pal, 0), (Bytes{7, 200, 0}));
    EXPECT_TRUE(pal.PaletteIsGrayRamp());

    // a colour picture maps onto the 6 x 7 x 6 cube
    TLRBitmap colour, pal2;
    Fill(colour, lr24RGB, 3, 1, {0, 0, 255, 255, 255, 255, 0, 255, 0});
    ASSERT_TRUE(Convert(colour, pal2, lr8p));
    Bytes idx = Row(pal2, 0);
    EXPECT_EQ(idx[0], (5 * 7 + 0) * 6 + 0);
    EXPECT_EQ(idx[1], 251);
    EXPECT_EQ(pal2.GetPaletteEntry(idx[0]), (TRGB{0, 0, 255}));
    EXPECT_EQ(pal2.GetPaletteEntry(idx[1]), (TRGB{255, 255, 255}));
    EXPECT_EQ(pal2.GetPaletteEntry(idx[2]), (TRGB{0, 255, 0}));

    // Every value of each channel beside mid-tones of the others: each channel takes its
    // nearest cube level (levels k x 255 / 5 for red and blue, k x 255 / 6 for green, the
    // palette holding them rounded with halves to even: 42.5 -> 42, 127.5 -> 128).
    const int levels6[6] = {0, 51, 102, 153, 204, 255};
    const int levels7[7] = {0, 42, 85, 128, 170, 212, 255};
    auto nearest = [](int v, int n) {
        int best = 0;
        for (int k = 1; k < n; ++k)
            if (std::fabs(v - k * 255.0 / (n - 1)) < std::fabs(v - best * 255.0 / (n - 1))) best = k;
        return best;
    };
    for (int ch = 0; ch < 3; ++ch) {
        SCOPED_TRACE(ch);
        Bytes row;
        for (int v = 0; v < 256; ++v) {
            uint8_t px[3] = {uint8_t(93), uint8_t(166), uint8_t(61)};  // blue, green, red
            px[ch] = uint8_t(v);
            row.insert(row.end(), px, px + 3);
        }
        TLRBitmap sweep, cube;
        Fill(sweep, lr24RGB, 256, 1, row);
        ASSERT_TRUE(Convert(sweep, cube, lr8p));
        const Bytes got = Row(cube, 0);
        for (int v = 0; v < 256; ++v) {
            const uint8_t* px = &row[size_t(v) * 3];
            const int r = nearest(px[2], 6), g = nearest(px[1], 7), b = nearest(px[0], 6);
            ASSERT_EQ(got[size_t(v)], (r * 7 + g) * 6 + b) << "value " << v;
            ASSERT_EQ(cube.GetPaletteEntry(got[size_t(v)]), (TRGB{uint8_t(levels6[b]), uint8_t(levels7[g]), uint8_t(levels6[r])}))
                << "value " << v;
        }
    }

    // gray sources and lr1g get their fixed palettes
    TLRBitmap bw, pal3;
    Fill(bw, lr1g, 2, 1, {0x40});
    ASSERT_TRUE(Convert(bw, pal3, lr8p));
    EXPECT_EQ(Row(pal3, 0), (Bytes{0, 1}));
    EXPECT_EQ(pal3.GetPaletteEntry(0), (TRGB{0, 0, 0}));
    EXPECT_EQ(pal3.GetPaletteEntry(1), (TRGB{255, 255, 255}));

    // RGB48 goes through 24 bits first
    TLRBitmap deep, pal4;
    Fill(deep, lrRGB48, 1, 1, W16({0x07FF, 0x0700, 0x0712}));
    ASSERT_TRUE(Convert(deep, pal4, lr8p));
    EXPECT_EQ(Row(pal4, 0), Bytes{7});
}

TEST(PixelConvert, PaletteTargetThroughQuantizerHook)
{
    int calls = 0, askedSize = 0;
    SetQuantizeHook([&](const TLRBitmap& src, int size, std::vector<TRGB>& palette, TLRBitmap& dst) {
        ++calls;
        askedSize = size;
        EXPECT_EQ(src.PixelFormat(), lr24RGB);
        EXPECT_EQ(dst.PixelFormat(), lr8p);
        palette = {TRGB{1, 2, 3}, TRGB{4, 5, 6}};
        for (int y = 0; y < src.Height(); ++y) {
            const uint8_t* s = src.Scanline(y);
            uint8_t* d = dst.Scanline(y);
            for (int x = 0; x < src.Width(); ++x) d[x] = s[3 * x] > 100 ? 1 : 0;
        }
        return true;
    });
    TLRBitmap colour, pal;
    Fill(colour, lr32RGB, 2, 2, {200, 0, 0, 255, 10, 0, 0, 255});
    ASSERT_TRUE(Convert(colour, pal, lr8p));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(askedSize, 256);
    EXPECT_EQ(Row(pal, 1), (Bytes{1, 0}));
    EXPECT_EQ(pal.GetPaletteEntry(1), (TRGB{4, 5, 6}));
    EXPECT_EQ(pal.GetPaletteEntry(2), (TRGB{0, 0, 0}));

    SetQuantizeHook([](const TLRBitmap&, int, std::vector<TRGB>&, TLRBitmap&) { return false; });
    TLRBitmap pal2;
    EXPECT_FALSE(Convert(colour, pal2, lr8p));
    SetQuantizeHook({});
}

TEST(PixelConvert, FileBackedRows)
{
    TLRBitmap src, dst, mono;
    src.SetMemoryThreshold(0);
    dst.SetMemoryThreshold(0);
    mono.SetMemoryThreshold(0);
    Bytes row;
    for (int x = 0; x < 40; ++x) row.insert(row.end(), {uint8_t(x), uint8_t(2 * x), uint8_t(3 * x)});
    Fill(src, lr24RGB, 40, 30, row);
    ASSERT_EQ(src.Location(), lrFile);
    ASSERT_TRUE(Convert(src, dst, lr32RGB));
    ASSERT_EQ(dst.Location(), lrFile);
    for (int y = 0; y < 30; y += 7) {
        Bytes r = Row(dst, y);
        EXPECT_EQ(r[4 * 39], 39);
        EXPECT_EQ(r[4 * 39 + 2], 117);
        EXPECT_EQ(r[4 * 39 + 3], 255);
    }
    ASSERT_TRUE(Convert(src, mono, lr1g));  // threshold: two passes over the file rows
    EXPECT_EQ(Row(mono, 29), Row(mono, 0));
}

TEST(PixelConvert, RejectsMismatchedBitmaps)
{
    TLRBitmap a, b, empty;
    Fill(a, lr24RGB, 4, 4, Bytes(12, 9));
    ASSERT_TRUE(b.Allocate(4, 5, lr8g));
    EXPECT_FALSE(ConvertPixels(a, b));
    EXPECT_FALSE(ConvertPixels(empty, b));
    EXPECT_FALSE(ConvertPixels(a, empty));
    EXPECT_FALSE(ConvertPixels(a, a));
}

TEST(PixelConvert, ColorToPixel)
{
    struct TCase {
        TLRPixelFormat fmt;
        TColor colour;
        Bytes expected;
    };
    const TCase cases[] = {
        {lr24RGB, RGBColor(30, 20, 10), {10, 20, 30}},
        {lr32RGB, RGBColor(30, 20, 10), {10, 20, 30, 255}},
        {lr8g, clRed, {53}},
        {lr8p, RGBColor(30, 20, 10), {21}},
        {lr16g, clRed, W16({13893})},
        {lrRGB48, clRed, W16({65535, 0, 0})},
        {lrCMYK, RGBColor(200, 100, 50), {255, 127, 63, 200}},
        {lrCIELab, clRed, {135, 80, 67}},
        {lr1g, clWhite, {1}},
        {lr1g, RGBColor(100, 100, 100), {0}},
        {lr32f, clWhite, F32({1.0f})},
        {lr24RGB, clWindowText, {0, 0, 0}},  // system colour resolved first
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(PixelFormatName(c.fmt));
        uint8_t out[kMaxPixelBytes] = {};
        int n = ColorToPixel(c.colour, c.fmt, out);
        EXPECT_EQ(Bytes(out, out + n), c.expected);
    }
    uint8_t out[kMaxPixelBytes];
    EXPECT_EQ(ColorToPixel(clRed, lrNoFormat, out), 0);
}

TEST(PixelConvert, LabFormulasRoundTripClosely)
{
    // The stored form truncates L x 2.55, a and b, so a round trip moves the colour by at
    // most about one stored step: measured in L*a*b* units, not in RGB steps (near-zero
    // channels of saturated colours are very sensitive to the sRGB curve).
    std::mt19937 rng(11);
    for (int i = 0; i < 5000; ++i) {
        uint8_t r = uint8_t(rng()), g = uint8_t(rng()), b = uint8_t(rng());
        TLabValue before = RGBToLab(r, g, b);
        uint8_t lab[3];
        StoreLab(before, lab);
        uint8_t r2, g2, b2;
        LabToRGB(lab, r2, g2, b2);
        TLabValue after = RGBToLab(r2, g2, b2);
        ASSERT_NEAR(after.L, before.L, 0.7) << int(r) << "," << int(g) << "," << int(b);
        ASSERT_NEAR(after.a, before.a, 1.6) << int(r) << "," << int(g) << "," << int(b);
        ASSERT_NEAR(after.b, before.b, 1.6) << int(r) << "," << int(g) << "," << int(b);
    }
}

// L8 follows the global gray weights, in the block kernel and in the scalar tails alike,
// and is clamped when the weights sum to more than 100.
TEST(PixelConvert, GrayWeightsFromSettings)
{
    TLRGlobalSettings& s = GlobalSettings();
    const int saved[3] = {s.GrayWeightR, s.GrayWeightG, s.GrayWeightB};
    const int weights[][3] = {{21, 71, 8}, {30, 59, 11}, {100, 0, 0}, {0, 0, 100}, {60, 60, 51}, {100, 100, 100}};
    std::mt19937 rng(5);
    Bytes row(size_t(53) * 3);
    for (auto& b : row) b = uint8_t(rng());
    for (const auto& w : weights) {
        SCOPED_TRACE(testing::Message() << w[0] << "/" << w[1] << "/" << w[2]);
        s.GrayWeightR = w[0];
        s.GrayWeightG = w[1];
        s.GrayWeightB = w[2];
        Bytes out = ConvertRow(lr24RGB, row, lr8g);
        for (int x = 0; x < 53; ++x) {
            int v = (row[3 * x + 2] * w[0] + row[3 * x + 1] * w[1] + row[3 * x] * w[2]) / 100;
            ASSERT_EQ(out[x], std::min(v, 255)) << x;
        }
    }
    s.GrayWeightR = saved[0];
    s.GrayWeightG = saved[1];
    s.GrayWeightB = saved[2];
}

// Every pair of formats converts, and black and white come out as black and white in every
// target (read back through lr24RGB). Into lr1g, white uses the threshold and black the
// ordered dither: a uniform picture lies on its own mean and becomes white by threshold, and
// the dither leaves one pixel in 64 black even for white.
TEST(PixelConvert, EveryPairKeepsBlackAndWhite)
{
    const TLRPixelFormat formats[] = {lr1g, lr8p, lr8g, lr16g, lr24RGB, lr32f, lrCMYK, lrRGB48, lrCIELab, lr32RGB};
    auto pixel = [](TLRPixelFormat f, bool white) -> Bytes {
        switch (f) {
        case lr1g: return {uint8_t(white ? 0xFF : 0)};
        case lr8p: return {uint8_t(white ? 6 : 0)};  // TestPalette: 6 white, 0 black
        case lr32f: return F32({white ? 1.0f : 0.0f});
        case lrCMYK: return white ? Bytes{255, 255, 255, 255} : Bytes{255, 255, 255, 0};
        case lrCIELab: return {uint8_t(white ? 255 : 0), 0, 0};
        default: return Bytes(size_t(PixelFormatBits(f) / 8), uint8_t(white ? 255 : 0));
        }
    };
    for (TLRPixelFormat from : formats)
        for (TLRPixelFormat to : formats)
            for (bool white : {false, true}) {
                SCOPED_TRACE(testing::Message() << PixelFormatName(from) << " -> " << PixelFormatName(to) << (white ? " white" : " black"));
                Bytes row;
                if (from == lr1g) row = pixel(from, white);
                else
                    for (int i = 0; i < 8; ++i) {
                        Bytes p = pixel(from, white);
                        row.insert(row.end(), p.begin(), p.end());
                    }
                TLRBitmap src, dst, rgb;
                Fill(src, from, 8, 2, row);
                if (from == lr8p) src.SetPalette(TestPalette().data(), 256);
                src.SetMonochromeConversion(white ? 1 : 0);
                ASSERT_TRUE(Convert(src, dst, to));
                if (to == lr24RGB) rgb = dst;
                else ASSERT_TRUE(Convert(dst, rgb, lr24RGB));
                EXPECT_EQ(Row(rgb, 1), Bytes(24, uint8_t(white ? 255 : 0)));
            }
}
