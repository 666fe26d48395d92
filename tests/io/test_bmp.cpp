// BMP reader and writer: round trips at every writable depth, hand-made files for the
// header variants, bit fields, RLE edge cases and every refused input.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <random>
#include <vector>

#include "core/IOParams.h"
#include "core/LRBitmap.h"
#include "core/LRProgress.h"
#include "core/LRStream.h"
#include "io/codecs/LRBmp.h"

using namespace lr;

namespace {

using TRun = TLRLocalProgress;

void Put16(std::vector<uint8_t>& v, uint32_t x) { v.push_back(uint8_t(x)); v.push_back(uint8_t(x >> 8)); }
void Put32(std::vector<uint8_t>& v, uint32_t x) { Put16(v, x & 0xFFFF); Put16(v, x >> 16); }

// A BMP file assembled field by field.
struct TBmpSpec {
    int headerSize = 40;
    int32_t width = 4, height = 2;
    int bits = 24;
    uint32_t compression = 0;
    int32_t ppm = 0;
    uint32_t colorsUsed = 0;
    std::vector<uint32_t> masks;        // after a 40-byte header, or inside a larger one
    std::vector<uint32_t> palette;      // 0x00RRGGBB
    std::vector<uint8_t> pixels;
    int64_t fileSizeOverride = -1;
};

std::vector<uint8_t> MakeBmp(const TBmpSpec& s)
{
    std::vector<uint8_t> info;
    if (s.headerSize == 12) {
        Put32(info, 12);
        Put16(info, uint32_t(s.width));
        Put16(info, uint32_t(s.height));
        Put16(info, 1);
        Put16(info, uint32_t(s.bits));
    } else {
        Put32(info, uint32_t(s.headerSize));
        Put32(info, uint32_t(s.width));
        Put32(info, uint32_t(s.height));
        Put16(info, 1);
        Put16(info, uint32_t(s.bits));
        Put32(info, s.compression);
        Put32(info, uint32_t(s.pixels.size()));
        Put32(info, uint32_t(s.ppm));
        Put32(info, uint32_t(s.ppm));
        Put32(info, s.colorsUsed);
        Put32(info, 0);
        if (s.headerSize > 40) {
            for (size_t i = 0; i < 4; ++i) Put32(info, i < s.masks.size() ? s.masks[i] : 0);
            info.resize(size_t(s.headerSize), 0);
        } else {
            for (uint32_t m : s.masks) Put32(info, m);
        }
    }
    for (uint32_t c : s.palette) {
        info.push_back(uint8_t(c));
        info.push_back(uint8_t(c >> 8));
        info.push_back(uint8_t(c >> 16));
        if (s.headerSize != 12) info.push_back(0);
    }
    std::vector<uint8_t> f = {'B', 'M'};
    const uint32_t offset = 14 + uint32_t(info.size());
    Put32(f, s.fileSizeOverride >= 0 ? uint32_t(s.fileSizeOverride) : offset + uint32_t(s.pixels.size()));
    Put32(f, 0);
    Put32(f, offset);
    f.insert(f.end(), info.begin(), info.end());
    f.insert(f.end(), s.pixels.begin(), s.pixels.end());
    return f;
}

bool Read(const std::vector<uint8_t>& bytes, TLRBitmap& bmp, TIOParams& p, bool native = false, bool alpha = false)
{
    TRun r;
    p.NativePixelFormat = native;
    p.BMP_HandleTransparency = alpha;
    TLRMemoryStream s(bytes.data(), int64_t(bytes.size()));
    ReadBMPStream(s, bmp, p, r.prog, {});
    return !r.aborting;
}

std::vector<uint8_t> Write(TLRBitmap& bmp, TIOParams& p)
{
    TRun r;
    TLRMemoryStream s;
    WriteBMPStream(s, bmp, p, r.prog);
    EXPECT_FALSE(r.aborting);
    return s.Bytes();
}

TRGB Px(TLRBitmap& b, int x, int y) { return b.Pixels(x, y); }

// A picture with few colours (fits 16-entry palettes) or with noise.
TLRBitmap MakePicture(int w, int h, int colours, unsigned seed)
{
    TLRBitmap b(w, h, lr24RGB);
    std::mt19937 rng(seed);
    std::vector<TRGB> pal;
    for (int i = 0; i < colours; ++i) pal.push_back(TRGB{uint8_t(rng()), uint8_t(rng()), uint8_t(rng())});
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            TRGB c = colours > 0 ? pal[size_t((x / 3 + y) % colours)] : TRGB{uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
            b.SetPixels_ie24RGB(x, y, c);
        }
    return b;
}

}  // namespace

// Every writable depth, header and compression reads back to the same pixels.
TEST(BmpCodec, RoundTripEveryWritableForm)
{
    struct TCase { int bits, spp, version, compression, colours; };
    const TCase cases[] = {
        {4, 1, 1, 0, 16}, {4, 1, 1, 1, 16}, {4, 1, 2, 0, 16}, {4, 1, 3, 1, 16},
        {8, 1, 1, 0, 200}, {8, 1, 1, 1, 200}, {8, 1, 2, 0, 200}, {8, 1, 3, 1, 7},
        {8, 3, 1, 0, 0}, {8, 3, 2, 0, 0}, {8, 3, 3, 0, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << "/" << c.spp << " v" << c.version << " rle" << c.compression);
        for (int w : {1, 2, 7, 33}) {
            TLRBitmap src = MakePicture(w, 5, c.colours, unsigned(w));
            TIOParams wp;
            wp.BitsPerSample = c.bits;
            wp.SamplesPerPixel = c.spp;
            wp.BMP_Version = c.version;
            wp.BMP_Compression = c.compression;
            auto bytes = Write(src, wp);
            TLRBitmap back;
            TIOParams rp;
            ASSERT_TRUE(Read(bytes, back, rp));
            ASSERT_EQ(back.Width(), w);
            ASSERT_EQ(back.Height(), 5);
            EXPECT_EQ(rp.BMP_Version, c.version);
            EXPECT_EQ(rp.BMP_Compression, c.compression);
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < w; ++x) ASSERT_EQ(Px(back, x, y), Px(src, x, y)) << x << "," << y;
            // The headers were completed: file size, offset and image size fields.
            uint32_t fsize = bytes[2] | bytes[3] << 8 | bytes[4] << 16 | uint32_t(bytes[5]) << 24;
            EXPECT_EQ(fsize, bytes.size());
        }
    }
}

TEST(BmpCodec, RoundTripOneBitAndAlpha)
{
    TLRBitmap mono(13, 3, lr1g);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 13; ++x) mono.SetPixels_ie1(x, y, (x * 7 + y) % 3 == 0);
    TIOParams wp;
    wp.BitsPerSample = 1;
    wp.SamplesPerPixel = 1;
    auto bytes = Write(mono, wp);
    TLRBitmap back;
    TIOParams rp;
    ASSERT_TRUE(Read(bytes, back, rp));
    ASSERT_EQ(back.PixelFormat(), lr1g);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 13; ++x) EXPECT_EQ(back.Pixels_ie1(x, y), mono.Pixels_ie1(x, y));

    // 32 bits keeps the alpha channel when transparency is handled.
    TLRBitmap rgba = MakePicture(6, 4, 0, 3);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) rgba.AlphaChannel()->SetPixels_ie8(x, y, uint8_t(x * 40 + y));
    TIOParams ap;
    ap.BMP_HandleTransparency = true;
    bytes = Write(rgba, ap);
    EXPECT_EQ(bytes[28], 32);
    TLRBitmap back32;
    TIOParams rp32;
    ASSERT_TRUE(Read(bytes, back32, rp32, false, true));
    ASSERT_TRUE(back32.HasAlphaChannel());
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            EXPECT_EQ(Px(back32, x, y), Px(rgba, x, y));
            EXPECT_EQ(back32.AlphaChannel()->Pixels_ie8(x, y), uint8_t(x * 40 + y));
        }
    // Without it the colours are blended onto white, and the caller's bitmap is unchanged.
    TIOParams np;
    bytes = Write(rgba, np);
    EXPECT_EQ(bytes[28], 24);
    EXPECT_TRUE(rgba.HasAlphaChannel());
    TLRBitmap flat;
    TIOParams fp;
    ASSERT_TRUE(Read(bytes, flat, fp));
    EXPECT_EQ(Px(flat, 0, 0).r, 255);  // alpha 0 over white
}

TEST(BmpCodec, Rle8FileEndsWithEndOfRowThenEndOfBitmap)
{
    TLRBitmap src = MakePicture(40, 3, 5, 1);
    TIOParams wp;
    wp.SamplesPerPixel = 1;
    wp.BMP_Compression = 1;
    auto bytes = Write(src, wp);
    ASSERT_GE(bytes.size(), 4u);
    const std::vector<uint8_t> tail(bytes.end() - 4, bytes.end());
    EXPECT_EQ(tail, (std::vector<uint8_t>{0, 0, 0, 1}));
    EXPECT_EQ(bytes[30], 1);  // compression RLE8
}

TEST(BmpCodec, HeaderVariantsAndResolution)
{
    // Negative height: rows stored top-down; 2835 pixels per metre is 72 DPI.
    TBmpSpec s;
    s.width = 1;
    s.height = -2;
    s.ppm = 2835;
    s.pixels = {0, 0, 255, 0, 0, 255, 0, 0};  // red row first, then green
    TLRBitmap b;
    TIOParams p;
    ASSERT_TRUE(Read(MakeBmp(s), b, p));
    EXPECT_EQ(p.Height, 2);
    EXPECT_EQ(p.DpiX(), 72);
    EXPECT_EQ(Px(b, 0, 0), (TRGB{0, 0, 255}));
    EXPECT_EQ(Px(b, 0, 1), (TRGB{0, 255, 0}));

    // Positive height: the first stored row is the bottom one; no resolution gives 300.
    s.height = 2;
    s.ppm = 0;
    ASSERT_TRUE(Read(MakeBmp(s), b, p));
    EXPECT_EQ(Px(b, 0, 1), (TRGB{0, 0, 255}));
    EXPECT_EQ(p.DpiX(), 300);

    // OS/2 1.x header with a 3-byte palette.
    TBmpSpec os2;
    os2.headerSize = 12;
    os2.width = 2;
    os2.height = 1;
    os2.bits = 1;
    os2.palette = {0xFF0000, 0x0000FF};
    os2.pixels = {0x40, 0, 0, 0};  // pixel 1 set
    ASSERT_TRUE(Read(MakeBmp(os2), b, p));
    EXPECT_EQ(p.BMP_Version, 2);
    EXPECT_EQ(b.PixelFormat(), lr24RGB);
    EXPECT_EQ(Px(b, 0, 0), (TRGB{0, 0, 255}));
    EXPECT_EQ(Px(b, 1, 0), (TRGB{255, 0, 0}));

    // The larger Windows headers set their versions.
    for (auto [size, version] : {std::pair{56, 4}, {64, 3}, {108, 5}, {124, 6}, {52, 0}}) {
        TBmpSpec v = s;
        v.headerSize = size;
        ASSERT_TRUE(Read(MakeBmp(v), b, p)) << size;
        EXPECT_EQ(p.BMP_Version, version);
        EXPECT_EQ(Px(b, 0, 1), (TRGB{0, 0, 255}));
    }
}

TEST(BmpCodec, OneBitPalettes)
{
    TBmpSpec s;
    s.width = 8;
    s.height = 1;
    s.bits = 1;
    s.pixels = {0xF0, 0, 0, 0};
    TLRBitmap b;
    TIOParams p;
    s.palette = {0xFFFFFF, 0x000000};  // white, black: inverted into lr1g
    ASSERT_TRUE(Read(MakeBmp(s), b, p));
    ASSERT_EQ(b.PixelFormat(), lr1g);
    EXPECT_FALSE(b.Pixels_ie1(0, 0));
    EXPECT_TRUE(b.Pixels_ie1(7, 0));
    s.palette = {0x000000, 0xFFFFFF};
    ASSERT_TRUE(Read(MakeBmp(s), b, p));
    EXPECT_TRUE(b.Pixels_ie1(0, 0));
    s.palette = {0xFF0000, 0x0000FF};  // red, blue
    ASSERT_TRUE(Read(MakeBmp(s), b, p));
    ASSERT_EQ(b.PixelFormat(), lr24RGB);
    EXPECT_EQ(Px(b, 0, 0), (TRGB{255, 0, 0}));
    EXPECT_EQ(Px(b, 7, 0), (TRGB{0, 0, 255}));
}

TEST(BmpCodec, BitFieldsAndAlpha)
{
    TLRBitmap b;
    TIOParams p;
    // 16 bits, default 5-5-5 masks: the top five bits of each channel.
    TBmpSpec s;
    s.width = 2;
    s.height = 1;
    s.bits = 16;
    s.pixels = {0x00, 0x7C, 0x1F, 0x00};  // pure red, pure blue
    ASSERT_TRUE(Read(MakeBmp(s), b, p));
    EXPECT_EQ(Px(b, 0, 0), (TRGB{0, 0, 248}));
    EXPECT_EQ(Px(b, 1, 0), (TRGB{248, 0, 0}));
    EXPECT_EQ(p.BitsPerSample, 5);

    // 5-6-5 masks after a 40-byte header.
    s.compression = 3;
    s.masks = {0xF800, 0x07E0, 0x001F};
    s.pixels = {0xE0, 0x07, 0x00, 0xF8};  // pure green, pure red
    ASSERT_TRUE(Read(MakeBmp(s), b, p));
    EXPECT_EQ(Px(b, 0, 0), (TRGB{0, 252, 0}));
    EXPECT_EQ(Px(b, 1, 0), (TRGB{0, 0, 248}));

    // Masks in an unusual order (blue on top): the rule of the 32-bit masks applies.
    s.masks = {0x001F, 0x07E0, 0xF800};
    s.pixels = {0x1F, 0x00, 0x00, 0xF8};  // red in the low bits, then blue in the high bits
    ASSERT_TRUE(Read(MakeBmp(s), b, p));
    EXPECT_EQ(Px(b, 0, 0), (TRGB{0, 0, 248}));
    EXPECT_EQ(Px(b, 1, 0), (TRGB{248, 0, 0}));

    // 16-bit gray (a mask of all bits): native lr16g keeps the value.
    s.masks = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    s.pixels = {0x34, 0x12, 0xFF, 0xFF};
    ASSERT_TRUE(Read(MakeBmp(s), b, p, true));
    ASSERT_EQ(b.PixelFormat(), lr16g);
    EXPECT_EQ(b.Pixels_ie16g(0, 0), 0x1234);

    // 32 bits: alpha all 0 loads without alpha; mixed alpha loads with it.
    TBmpSpec a;
    a.width = 2;
    a.height = 1;
    a.bits = 32;
    a.pixels = {1, 2, 3, 0, 4, 5, 6, 0};
    ASSERT_TRUE(Read(MakeBmp(a), b, p, false, true));
    EXPECT_FALSE(b.HasAlphaChannel());
    EXPECT_EQ(Px(b, 1, 0), (TRGB{4, 5, 6}));
    a.pixels = {1, 2, 3, 0, 4, 5, 6, 128};
    ASSERT_TRUE(Read(MakeBmp(a), b, p, false, true));
    ASSERT_TRUE(b.HasAlphaChannel());
    EXPECT_EQ(b.AlphaChannel()->Pixels_ie8(1, 0), 128);
    // 32-bit bit fields in a 124-byte header with 10-bit channels.
    TBmpSpec f;
    f.headerSize = 124;
    f.width = 1;
    f.height = 1;
    f.bits = 32;
    f.compression = 3;
    f.masks = {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000};
    f.pixels = {0xFF, 0x03, 0x00, 0xC0};  // blue full, alpha full
    ASSERT_TRUE(Read(MakeBmp(f), b, p, false, true));
    EXPECT_EQ(Px(b, 0, 0), (TRGB{255, 0, 0}));
    ASSERT_TRUE(b.HasAlphaChannel());
    EXPECT_EQ(b.AlphaChannel()->Pixels_ie8(0, 0), 192);  // two alpha bits scaled up
}

// Some writers pad every RLE8 row with one pixel past the width (an even pixel count per
// row): the padding pixel must not land on the last column.
TEST(BmpCodec, Rle8RowsPaddedPastTheWidth)
{
    TBmpSpec s;
    s.width = 3;
    s.height = 2;
    s.bits = 8;
    s.compression = 1;
    s.palette = {0x102030, 0x8090A0, 0x5A6B7C, 0xC0D0E0};
    // Bottom row: a run of 3 then the padding pixel as a run of 1. Top row: an absolute run
    // of 4 indexes, the fourth being the padding.
    s.pixels = {3, 1, 1, 3, 0, 0, 0, 4, 2, 0, 1, 3, 0, 0, 0, 1};
    TLRBitmap b;
    TIOParams p;
    ASSERT_TRUE(Read(MakeBmp(s), b, p));
    for (int x = 0; x < 3; ++x) EXPECT_EQ(Px(b, x, 1), (TRGB{0xA0, 0x90, 0x80})) << x;
    EXPECT_EQ(Px(b, 0, 0), (TRGB{0x7C, 0x6B, 0x5A}));
    EXPECT_EQ(Px(b, 1, 0), (TRGB{0x30, 0x20, 0x10}));
    EXPECT_EQ(Px(b, 2, 0), (TRGB{0xA0, 0x90, 0x80}));
    // The same file natively: the indexes themselves.
    ASSERT_TRUE(Read(MakeBmp(s), b, p, true));
    ASSERT_EQ(b.PixelFormat(), lr8p);
    EXPECT_EQ(b.Pixels_ie8(2, 1), 1);
    EXPECT_EQ(b.Pixels_ie8(2, 0), 1);
}

TEST(BmpCodec, RleClippingAndPaletteRange)
{
    TLRBitmap b;
    TIOParams p;
    TBmpSpec s;
    s.width = 4;
    s.height = 2;
    s.bits = 8;
    s.compression = 1;
    s.palette = {0x000000, 0xFF0000, 0x00FF00};
    // A run of 9 past the right edge; on the next row a delta far right (clipped to the
    // end of the row), a run there (dropped), and a delta far below the picture that ends
    // decoding.
    s.pixels = {9, 1, 0, 0, 1, 2, 0, 2, 200, 0, 3, 1, 0, 2, 0, 200, 5, 2, 0, 1};
    ASSERT_TRUE(Read(MakeBmp(s), b, p));
    for (int x = 0; x < 4; ++x) EXPECT_EQ(Px(b, x, 1), (TRGB{0, 0, 255})) << x;  // bottom row
    EXPECT_EQ(Px(b, 0, 0), (TRGB{0, 255, 0}));
    EXPECT_EQ(Px(b, 1, 0), (TRGB{0, 0, 0}));
    EXPECT_EQ(Px(b, 2, 0), (TRGB{0, 0, 0}));
    EXPECT_EQ(Px(b, 3, 0), (TRGB{0, 0, 0}));

    // Absolute run longer than the row: what lies past the row is dropped.
    s.pixels = {0, 5, 1, 2, 1, 2, 1, 0, 0, 1};
    ASSERT_TRUE(Read(MakeBmp(s), b, p));
    EXPECT_EQ(Px(b, 2, 1), (TRGB{0, 0, 255}));
    EXPECT_EQ(Px(b, 3, 1), (TRGB{0, 255, 0}));

    // RLE4 drops pixels past the edge; index 7 is beyond the 3 colours: black.
    s.bits = 4;
    s.compression = 2;
    s.pixels = {6, 0x12, 0, 0, 2, 0x77, 1, 0x10, 0, 1};
    ASSERT_TRUE(Read(MakeBmp(s), b, p));
    EXPECT_EQ(Px(b, 0, 1), (TRGB{0, 0, 255}));
    EXPECT_EQ(Px(b, 1, 1), (TRGB{0, 255, 0}));
    EXPECT_EQ(Px(b, 3, 1), (TRGB{0, 255, 0}));
    EXPECT_EQ(Px(b, 0, 0), (TRGB{0, 0, 0}));
    EXPECT_EQ(Px(b, 2, 0), (TRGB{0, 0, 255}));  // the out-of-range indexes advanced

    // Uncompressed 8 bits with an index beyond the palette reads black, native keeps it.
    TBmpSpec u;
    u.width = 2;
    u.height = 1;
    u.bits = 8;
    u.colorsUsed = 2;
    u.palette = {0xFFFFFF, 0xFF0000};
    u.pixels = {1, 200, 0, 0};
    ASSERT_TRUE(Read(MakeBmp(u), b, p));
    EXPECT_EQ(Px(b, 0, 0), (TRGB{0, 0, 255}));
    EXPECT_EQ(Px(b, 1, 0), (TRGB{0, 0, 0}));
    ASSERT_TRUE(Read(MakeBmp(u), b, p, true));
    ASSERT_EQ(b.PixelFormat(), lr8p);
    EXPECT_EQ(b.Pixels_ie8(1, 0), 200);
    EXPECT_EQ(p.Palette.size(), 2u);
}

TEST(BmpCodec, RefusedFilesSetAborting)
{
    TBmpSpec good;
    good.width = 2;
    good.height = 2;
    good.pixels.assign(16, 7);
    struct TCase {
        const char* name;
        std::function<void(TBmpSpec&)> edit;
    };
    const TCase cases[] = {
        {"zero width", [](TBmpSpec& s) { s.width = 0; }},
        {"negative width", [](TBmpSpec& s) { s.width = -2; }},
        {"zero height", [](TBmpSpec& s) { s.height = 0; }},
        {"oversized", [](TBmpSpec& s) { s.width = 2000000; s.height = 2000000; }},
        {"bit count 3", [](TBmpSpec& s) { s.bits = 3; }},
        {"bit count 64", [](TBmpSpec& s) { s.bits = 64; }},
        {"jpeg compression", [](TBmpSpec& s) { s.compression = 4; }},
        {"rle8 at 24 bits", [](TBmpSpec& s) { s.compression = 1; }},
        {"header larger than the stream", [](TBmpSpec& s) { s.headerSize = 5000; }},
        {"truncated rows", [](TBmpSpec& s) { s.pixels.resize(10); }},
        {"far too little data", [](TBmpSpec& s) { s.width = 4000; s.height = 4000; }},
    };
    for (const TCase& c : cases) {
        TBmpSpec s = good;
        c.edit(s);
        auto bytes = MakeBmp(s);
        if (std::string(c.name) == "header larger than the stream") bytes.resize(60);
        TLRBitmap b;
        TIOParams p;
        EXPECT_FALSE(Read(bytes, b, p)) << c.name;
    }
    // Bad signature and an empty stream.
    auto bytes = MakeBmp(good);
    bytes[0] = 'X';
    TLRBitmap b;
    TIOParams p;
    EXPECT_FALSE(Read(bytes, b, p));
    EXPECT_FALSE(Read({}, b, p));
    // A truncated file keeps the rows read (the bottom row here).
    TBmpSpec t = good;
    t.pixels = {1, 2, 3, 4, 5, 6, 0, 0, 9};
    EXPECT_FALSE(Read(MakeBmp(t), b, p));
    ASSERT_EQ(b.Height(), 2);
    EXPECT_EQ(Px(b, 0, 1), (TRGB{1, 2, 3}));
}

TEST(BmpCodec, StreamWithoutFileHeader)
{
    TBmpSpec s;
    s.width = 1;
    s.height = 1;
    s.pixels = {10, 20, 30, 0};
    auto bytes = MakeBmp(s);
    bytes.erase(bytes.begin(), bytes.begin() + 14);
    TRun r;
    TLRMemoryStream st(bytes.data(), int64_t(bytes.size()));
    TLRBitmap b;
    TIOParams p;
    TBMPReadOptions opt;
    opt.NoFileHeader = true;
    ReadBMPStreamEx(st, b, p, r.prog, opt);
    ASSERT_FALSE(r.aborting);
    EXPECT_EQ(Px(b, 0, 0), (TRGB{10, 20, 30}));

    // The writer's clipboard form reads back the same way, palette included.
    TLRBitmap src = MakePicture(5, 3, 9, 2);
    TIOParams wp;
    wp.SamplesPerPixel = 1;
    TLRMemoryStream out;
    WriteBMPStreamEx(out, src, wp, r.prog, false, true);
    ASSERT_FALSE(r.aborting);
    EXPECT_EQ(out.Bytes()[0], 40);  // starts at the information header
    out.Seek(0);
    TLRBitmap back;
    TIOParams bp;
    ReadBMPStreamEx(out, back, bp, r.prog, opt);
    ASSERT_FALSE(r.aborting);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(Px(back, x, y), Px(src, x, y));
}

// Many colours at 4 and 8 bits go through the colour quantizer: close, not exact.
TEST(BmpCodec, QuantizedPaletteForTrueColour)
{
    TLRBitmap src(64, 64, lr24RGB);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) src.SetPixels_ie24RGB(x, y, TRGB{uint8_t(x * 4), uint8_t(y * 4), uint8_t((x + y) * 2)});
    for (int bits : {4, 8}) {
        TIOParams wp;
        wp.BitsPerSample = bits == 4 ? 4 : 8;
        wp.SamplesPerPixel = 1;
        auto bytes = Write(src, wp);
        EXPECT_EQ(wp.Palette.size(), size_t(1) << bits);
        TLRBitmap back;
        TIOParams rp;
        ASSERT_TRUE(Read(bytes, back, rp));
        double err = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                TRGB a = Px(src, x, y), b = Px(back, x, y);
                err += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
            }
        EXPECT_LT(err / (64 * 64 * 3), bits == 8 ? 8.0 : 40.0) << bits;
    }
}

// The 52-byte header carries the red, green and blue masks itself; the bytes after it are
// pixels, not masks.
TEST(BmpRead, FiftyTwoByteHeaderTakesItsMasksFromTheHeader)
{
    TBmpSpec s;
    s.headerSize = 52;
    s.width = 3;
    s.height = 1;
    s.bits = 32;
    s.compression = 3;
    s.masks = {0x0000FF00, 0x00FF0000, 0xFF000000};  // red, green, blue in the upper bytes
    for (uint32_t px : {0x30405060u, 0x9A7B5C11u, 0x01020304u}) Put32(s.pixels, px);
    TLRBitmap bmp;
    TIOParams p;
    ASSERT_TRUE(Read(MakeBmp(s), bmp, p, false, true));
    // TRGB holds blue, green, red: blue from the top byte, red from the second lowest.
    const TRGB want[3] = {{0x30, 0x40, 0x50}, {0x9A, 0x7B, 0x5C}, {0x01, 0x02, 0x03}};
    for (int x = 0; x < 3; ++x) {
        const TRGB got = bmp.Pixels(x, 0);
        EXPECT_EQ(got.b, want[x].b) << x;
        EXPECT_EQ(got.g, want[x].g) << x;
        EXPECT_EQ(got.r, want[x].r) << x;
    }
    EXPECT_FALSE(bmp.HasAlphaChannel());
}
