// Targa reader and writer: orientation, run-length packets across rows, 16-bit and colour-map
// decoding, alpha rules, the extension area, refused headers, and writer output read back
// by our reader and by Qt's.
#include <gtest/gtest.h>

#include <QImageReader>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/IOParams.h"
#include "core/LRBitmap.h"
#include "core/LRPixelConvert.h"
#include "core/LRProgress.h"
#include "core/LRStream.h"
#include "io/codecs/LRTga.h"
#include "io/CodecTestUtil.h"

using namespace lr;
using namespace lrtest;

namespace {

// The fields of a Targa file before it is written out. The defaults describe a 3 x 2 uncompressed
// 24-bit picture stored bottom-up, so a test sets just what it is about. The pixel data starts
// empty and has to be supplied.
struct TTgaSpec {
    int type = 2, depth = 24, descriptor = 0;
    int width = 3, height = 2;
    int cmapType = 0, cmapFirst = 0, cmapLength = 0, cmapBits = 0;
    std::string id;
    // Both go into the file byte for byte. Nothing compares their length with the sizes in the
    // header, which lets a test build a file that is cut short.
    std::vector<uint8_t> cmap, data;
};

std::vector<uint8_t> MakeTga(const TTgaSpec& s)
{
    // The header comes to 18 bytes, followed by the ID text, the colour map and the pixel data.
    // The ID length is taken from the text, so a test that wants a wrong length changes byte 0
    // afterwards.
    std::vector<uint8_t> f;
    f.push_back(uint8_t(s.id.size()));
    f.push_back(uint8_t(s.cmapType));
    f.push_back(uint8_t(s.type));
    Put16(f, uint32_t(s.cmapFirst));
    Put16(f, uint32_t(s.cmapLength));
    f.push_back(uint8_t(s.cmapBits));
    // The origin is fixed at x 4, y 9. Two different non-zero values show whether the reader keeps
    // them apart.
    Put16(f, 4);
    Put16(f, 9);
    Put16(f, uint32_t(s.width));
    Put16(f, uint32_t(s.height));
    f.push_back(uint8_t(s.depth));
    f.push_back(uint8_t(s.descriptor));
    PutText(f, s.id);
    f.insert(f.end(), s.cmap.begin(), s.cmap.end());
    f.insert(f.end(), s.data.begin(), s.data.end());
    return f;
}

struct TRead {
    TLRReadResult result;
    TLRBitmap bmp;
    TIOParams params;
};

void Read(const std::vector<uint8_t>& f, TRead& r)
{
    TLRLocalProgress run;
    TLRMemoryStream s(f.data(), int64_t(f.size()));
    r.result = ReadTGAStream(s, r.bmp, r.params, run.prog, TLRReadRequest{});
}

std::vector<uint8_t> Write(TLRBitmap& bmp, TIOParams& p)
{
    TLRLocalProgress run;
    TLRMemoryStream s;
    // Success is judged by the abort flag. The check below does not stop the test, so the bytes
    // come back either way.
    WriteTGAStream(s, bmp, p, run.prog);
    EXPECT_FALSE(run.aborting);
    return s.Bytes();
}

// Six 24-bit pixels with distinct values, stored row after row.
std::vector<uint8_t> SixPixels()
{
    std::vector<uint8_t> d;
    // Each pixel is stored blue, green, red. Pixel 2 is 12, 102, 202, so a pixel read back tells
    // its stored index from one channel.
    for (int i = 0; i < 6; ++i) d.insert(d.end(), {uint8_t(10 + i), uint8_t(100 + i), uint8_t(200 + i)});
    return d;
}

TEST(Tga, DescriptorBitsChooseTheRowOrderAndMirror)
{
    // Stored pixel k (0..5) at (x, y) for each descriptor.
    struct TCase { int descriptor; int at[2][3]; } cases[] = {
        {0x00, {{3, 4, 5}, {0, 1, 2}}},  // bottom-up
        {0x20, {{0, 1, 2}, {3, 4, 5}}},  // top-down
        {0x10, {{5, 4, 3}, {2, 1, 0}}},  // bottom-up, right to left
        {0x30, {{2, 1, 0}, {5, 4, 3}}},  // top-down, right to left
    };
    // Bit 0x20 puts the first stored row on top and bit 0x10 runs the rows from right to left.
    // With 0x10 alone the top left pixel is therefore the last one stored, 5.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.descriptor);
        TTgaSpec s;
        s.descriptor = c.descriptor;
        s.data = SixPixels();
        TRead r;
        Read(MakeTga(s), r);
        ASSERT_TRUE(r.result.Ok()) << r.result.Text();
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                const int k = c.at[y][x];
                EXPECT_EQ(r.bmp.Pixels(x, y), (TRGB{uint8_t(10 + k), uint8_t(100 + k), uint8_t(200 + k)})) << x << "," << y;
            }
        EXPECT_EQ(r.params.TGA_XPos, 4);
        EXPECT_EQ(r.params.TGA_YPos, 9);
        EXPECT_FALSE(r.bmp.HasAlphaChannel());
    }
}

TEST(Tga, RepeatPacketOf128PixelsCarriesIntoTheNextRow)
{
    // 130 x 2 gray, top-down: 120 literal pixels, then 128 repeats of 77 (10 ending row 0,
    // 118 starting row 1), then 12 literal pixels ending row 1.
    TTgaSpec s;
    s.type = 11;
    s.depth = 8;
    s.descriptor = 0x20;
    s.width = 130;
    // A packet's first byte holds its pixel count less one, with the top bit set for a repeat: 119
    // opens 120 literal pixels.
    s.data.push_back(119);
    for (int i = 0; i < 120; ++i) s.data.push_back(uint8_t(i));
    // 0xFF is the repeat bit plus 127, so 128 copies of 77; the 11 after it opens the last 12
    // literals. 120 + 128 + 12 fills the 260 pixels of both rows exactly.
    s.data.insert(s.data.end(), {0xFF, 77, 11});
    for (int i = 0; i < 12; ++i) s.data.push_back(uint8_t(200 + i));
    TRead r;
    Read(MakeTga(s), r);
    ASSERT_TRUE(r.result.Ok()) << r.result.Text();
    EXPECT_EQ(r.bmp.Pixels(119, 0).g, 119);
    EXPECT_EQ(r.bmp.Pixels(120, 0).g, 77);
    EXPECT_EQ(r.bmp.Pixels(129, 0).g, 77);
    EXPECT_EQ(r.bmp.Pixels(117, 1).g, 77);
    EXPECT_EQ(r.bmp.Pixels(118, 1).g, 200);
    EXPECT_EQ(r.bmp.Pixels(129, 1).g, 211);
    EXPECT_TRUE(r.params.TGA_Compressed);
    EXPECT_TRUE(r.params.TGA_Grayscale);
}

TEST(Tga, SixteenBitPixelsWidenEachFiveBitChannel)
{
    // red 31, green 16, blue 1; then red 0, green 31, blue 30 with bit 15 set.
    TTgaSpec s;
    s.depth = 16;
    s.width = 2;
    s.height = 1;
    Put16(s.data, 31u << 10 | 16u << 5 | 1u);
    Put16(s.data, 0x8000u | 31u << 5 | 30u);
    TRead r;
    Read(MakeTga(s), r);
    ASSERT_TRUE(r.result.Ok());
    EXPECT_EQ(r.params.BitsPerSample, 5);
    EXPECT_EQ(r.params.SamplesPerPixel, 3);
    // Widening repeats the top bits of a channel below it, v << 3 | v >> 2: 1 gives 8, 16 gives
    // 132 and 31 gives 255. A plain shift would leave full red at 248.
    EXPECT_EQ(r.bmp.Pixels(0, 0), (TRGB{8, 132, 255}));
    EXPECT_EQ(r.bmp.Pixels(1, 0), (TRGB{247, 255, 0}));
    EXPECT_FALSE(r.bmp.HasAlphaChannel());  // no alpha bits announced
    // With one alpha bit announced, bit 15 is the alpha.
    s.descriptor = 1;
    // The pixel bytes are the same as before; just the alpha count in the descriptor's low bits
    // differs. Bit 15 is clear in the first pixel and set in the second, giving 0 and 255.
    TRead a;
    Read(MakeTga(s), a);
    ASSERT_TRUE(a.result.Ok());
    ASSERT_TRUE(a.bmp.HasAlphaChannel());
    EXPECT_EQ(a.bmp.AlphaChannel()->Pixels_ie8(0, 0), 0);
    EXPECT_EQ(a.bmp.AlphaChannel()->Pixels_ie8(1, 0), 255);
}

TEST(Tga, ThirtyTwoBitAlphaIsKeptUnlessEveryValueIsZero)
{
    TTgaSpec s;
    s.depth = 32;
    s.descriptor = 0x28;
    for (int i = 0; i < 6; ++i) s.data.insert(s.data.end(), {uint8_t(i), uint8_t(2 * i), uint8_t(3 * i), uint8_t(i * 50)});
    TRead r;
    Read(MakeTga(s), r);
    ASSERT_TRUE(r.result.Ok());
    ASSERT_TRUE(r.bmp.HasAlphaChannel());
    // Column 2 of row 1 is stored pixel 5, with alpha 5 * 50 = 250. The zero alpha of pixel 0 is
    // kept too, since other pixels have some.
    EXPECT_EQ(r.bmp.AlphaChannel()->Pixels_ie8(2, 1), 250);
    EXPECT_EQ(r.bmp.AlphaChannel()->Pixels_ie8(0, 0), 0);
    // Bytes 3, 7, 11 and so on are the alphas. Clearing them leaves the colours alone, so the
    // second read differs in nothing but the alpha, and the picture must come back opaque instead
    // of fully transparent.
    for (size_t i = 3; i < s.data.size(); i += 4) s.data[i] = 0;
    TRead z;
    Read(MakeTga(s), z);
    ASSERT_TRUE(z.result.Ok());
    EXPECT_FALSE(z.bmp.HasAlphaChannel());
    EXPECT_EQ(z.bmp.Pixels(2, 0), (TRGB{2, 4, 6}));  // top-down: stored pixel 2
}

TEST(Tga, ColourMapsFillTheTableFromTheirFirstEntryAndStopAt256)
{
    // 300 entries of 24 bits from entry 4: table entry 4 + i holds (i, 255 - i, 7); entries
    // past 255 are read through and dropped, and the pixels that follow still line up.
    TTgaSpec s;
    s.type = 1;
    s.depth = 8;
    s.cmapType = 1;
    s.cmapFirst = 4;
    s.cmapLength = 300;
    s.cmapBits = 24;
    for (int i = 0; i < 300; ++i) s.cmap.insert(s.cmap.end(), {uint8_t(7), uint8_t(255 - i), uint8_t(i)});
    // Rows are bottom-up here, so the first three indices land in row 1 and the last three in row
    // 0.
    s.data = {4, 5, 255, 0, 3, 100};
    TRead r;
    Read(MakeTga(s), r);
    ASSERT_TRUE(r.result.Ok()) << r.result.Text();
    EXPECT_EQ(r.params.Palette.size(), 256u);
    EXPECT_EQ(r.bmp.Pixels(0, 1), (TRGB{7, 255, 0}));    // index 4
    // Index 255 is map entry 251, the last one that still fits, read as blue 7, green 255 - 251 =
    // 4, red 251.
    EXPECT_EQ(r.bmp.Pixels(2, 1), (TRGB{7, 4, 251}));    // index 255
    EXPECT_EQ(r.bmp.Pixels(0, 0), (TRGB{60, 28, 28}));   // index 0: the colour cube
    EXPECT_EQ(r.bmp.Pixels(1, 0), (TRGB{252, 28, 28}));  // index 3
    EXPECT_FALSE(r.params.TGA_Grayscale);
}

TEST(Tga, RefusedAndDamagedFilesFailWithTheirCode)
{
    struct TCase { const char* what; std::function<void(TTgaSpec&)> edit; TLRReadCode code; } cases[] = {
        {"image type 5", [](TTgaSpec& s) { s.type = 5; }, lrrUnsupported},
        {"depth 7", [](TTgaSpec& s) { s.depth = 7; }, lrrUnsupported},
        {"colour-mapped without a map", [](TTgaSpec& s) { s.type = 1; s.depth = 8; }, lrrUnsupported},
        {"map entries of 8 bits", [](TTgaSpec& s) { s.type = 1; s.depth = 8; s.cmapType = 1; s.cmapLength = 2; s.cmapBits = 8; }, lrrUnsupported},
        {"run-length 1-bit", [](TTgaSpec& s) { s.type = 11; s.depth = 1; }, lrrUnsupported},
        {"width 0", [](TTgaSpec& s) { s.width = 0; }, lrrCorrupt},
        {"colour map cut", [](TTgaSpec& s) { s.type = 1; s.depth = 8; s.cmapType = 1; s.cmapLength = 200; s.cmapBits = 24; s.data.clear(); }, lrrTruncated},
        {"rows cut", [](TTgaSpec& s) { s.data.resize(10); }, lrrTruncated},
        {"packet cut", [](TTgaSpec& s) { s.type = 10; s.data = {0x85, 1, 2}; }, lrrTruncated},
        {"far too little data", [](TTgaSpec& s) { s.width = 60000; s.height = 3000; }, lrrTruncated},
        {"beyond the limits", [](TTgaSpec& s) { s.width = 65535; s.height = 65535; }, lrrBeyondLimits},
        {"ID past the end", [](TTgaSpec& s) { s.data.clear(); s.id = "x"; }, lrrTruncated},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TTgaSpec s;
        s.data = SixPixels();
        c.edit(s);
        auto f = MakeTga(s);
        // The length byte now claims 40 characters of ID while one byte follows the header.
        if (std::string(c.what) == "ID past the end") f[0] = 40;
        TRead r;
        Read(f, r);
        // The 65535 x 65535 case lacks its data as well, yet must report the limit: the size check
        // has to come before the check for missing data.
        EXPECT_EQ(r.result.Code, c.code) << r.result.Text();
    }
    TTgaSpec s;
    s.data = SixPixels();
    // 12 bytes hold one whole row of 9 and one more pixel, so one row counts as kept.
    s.data.resize(12);
    TRead r;
    Read(MakeTga(s), r);
    EXPECT_EQ(r.result.RowsKept, 1);
    EXPECT_EQ(r.bmp.Pixels(2, 1).r, 202);  // the first stored row is the bottom one
}

TEST(Tga, CompressedSaveWritesTypeTenWithFooterAndMetadataReadBack)
{
    TLRBitmap b = Gradient(33, 9);
    for (int x = 5; x < 20; ++x) std::memcpy(b.Scanline(4) + 3 * x, b.Scanline(4) + 15, 3);  // a run
    TIOParams p;
    p.TGA_Author = "Ada Measurer";
    p.TGA_JobName = "survey 7";
    p.TGA_Date = 1700000000;  // 2023-11-14 22:13:20 UTC
    p.TGA_KeyColor = RGBColor(12, 34, 56);
    p.TGA_XPos = 17;
    const auto out = Write(b, p);
    ASSERT_GT(out.size(), 18u + 26u + 495u);
    EXPECT_EQ(out[2], 10);
    EXPECT_EQ(out[17], 0x20);
    // The signature's 17 characters end one byte before the end of the file, where a zero closes
    // it.
    EXPECT_EQ(std::string(out.end() - 18, out.end() - 1), "TRUEVISION-XFILE.");
    EXPECT_EQ(out.back(), 0);
    TRead r;
    Read(out, r);
    ASSERT_TRUE(r.result.Ok()) << r.result.Text();
    EXPECT_TRUE(SamePixels(r.bmp, b));
    EXPECT_DOUBLE_EQ(r.params.TGA_Gamma, 2.2);
    EXPECT_DOUBLE_EQ(r.params.TGA_AspectRatio, 1.0);
    EXPECT_EQ(r.params.TGA_Author, "Ada Measurer");
    EXPECT_EQ(r.params.TGA_JobName, "survey 7");
    EXPECT_EQ(r.params.TGA_Date, 1700000000);
    EXPECT_EQ(r.params.TGA_KeyColor, RGBColor(12, 34, 56));
    EXPECT_EQ(r.params.TGA_XPos, 17);
    EXPECT_TRUE(r.params.TGA_Compressed);
}

TEST(Tga, AlphaSavesAs32BitUncompressedEvenWhenCompressionIsOn)
{
    TLRBitmap b = Gradient(13, 6);
    b.ReplaceAlphaChannel(AlphaRamp(13, 6));
    TIOParams p;
    // The test means something only while compression is on by default, so that is asserted first.
    ASSERT_TRUE(p.TGA_Compressed);
    const auto out = Write(b, p);
    EXPECT_EQ(out[2], 2);
    EXPECT_EQ(out[16], 32);
    EXPECT_EQ(out[17], 0x28);
    TRead r;
    Read(out, r);
    ASSERT_TRUE(r.result.Ok());
    EXPECT_TRUE(SamePixels(r.bmp, b));
    EXPECT_TRUE(SameAlpha(r.bmp, b));
}

TEST(Tga, LongIdentificationFieldIsCutTo254Characters)
{
    TLRBitmap b = Gradient(4, 3);
    TIOParams p;
    p.TGA_ImageID = std::string(300, 'q') ;
    const auto out = Write(b, p);
    // The length byte is full at 255, one more than the 254 characters that come back.
    EXPECT_EQ(out[0], 255);
    TRead r;
    Read(out, r);
    ASSERT_TRUE(r.result.Ok());
    EXPECT_EQ(r.params.TGA_ImageID, std::string(254, 'q'));
    EXPECT_TRUE(SamePixels(r.bmp, b));
}

TEST(Tga, EveryWriterDepthReadsBack)
{
    struct TCase { int bits, samples; bool compressed, gray; } cases[] = {
        {8, 3, true, false}, {8, 3, false, false}, {8, 1, true, false}, {8, 1, false, false},
        {8, 1, true, true}, {4, 1, false, false}, {1, 1, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + "x" + std::to_string(c.samples) + (c.compressed ? " rle" : "") +
                     (c.gray ? " gray" : ""));
        TLRBitmap src = c.bits == 1 ? Mono(19, 7) : Gradient(19, 7, 9);
        if (c.samples == 1 && c.bits > 1)
            for (int y = 0; y < 7; ++y)
                for (int x = 0; x < 19; ++x) {
                    uint8_t* q = src.Scanline(y) + 3 * x;
                    // At most 4 x 4 = 16 values arise, from 5 to 152, so the picture fits a
                    // 16-entry colour map and the 4-bit case loses nothing.
                    const uint8_t v = uint8_t((x % 4) * 40 + (y % 4) * 9 + 5);
                    q[0] = v;
                    // Green differs from v whenever gray is off, because 255 - v cannot equal v
                    // for whole numbers; the picture then needs a colour map rather than gray
                    // levels.
                    q[1] = c.gray ? v : uint8_t(255 - v);
                    q[2] = v;
                }
        TIOParams p;
        p.BitsPerSample = c.bits;
        p.SamplesPerPixel = c.samples;
        p.TGA_Compressed = c.compressed;
        p.TGA_Grayscale = c.gray;
        const auto out = Write(src, p);
        TRead r;
        Read(out, r);
        ASSERT_TRUE(r.result.Ok()) << r.result.Text();
        EXPECT_TRUE(SamePixels(r.bmp, src));
        if (c.bits == 4) {
            EXPECT_EQ(out[16], 4);
        }
        if (c.gray) {
            EXPECT_EQ(out[1], 0);
            EXPECT_EQ(out[2], 11);
        }
    }
}

TEST(Tga, QtReadsWhatTheWriterWrites)
{
    if (!QImageReader::supportedImageFormats().contains("tga")) GTEST_SKIP() << "no Qt TGA plug-in";
    TLRBitmap b = Gradient(45, 17);
    for (int x = 0; x < 30; ++x) std::memcpy(b.Scanline(8) + 3 * x, b.Scanline(8), 3);
    {
        // Qt's reader takes uncompressed files only.
        TIOParams p;
        p.TGA_Compressed = false;
        EXPECT_TRUE(SameAsQt(b, QtDecode(Write(b, p), "TGA")));
    }
    b.ReplaceAlphaChannel(AlphaRamp(45, 17));
    TIOParams p;
    // Compression stays on in these parameters, but a picture with alpha is written uncompressed,
    // so Qt can read it.
    EXPECT_TRUE(SameAsQt(b, QtDecode(Write(b, p), "TGA"), true));
}

std::vector<uint8_t> CorpusFile(const std::string& rel)
{
    // A file that cannot be opened gives an empty vector, which the caller takes as a sign to
    // skip.
    std::ifstream in(std::filesystem::path(LR_SHARED_DIR) / "corpora" / rel, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(Tga, RightToLeftCorpusFilesAreMirrorsOfTheBottomLeftOne)
{
    const auto base = CorpusFile("tga/pillow/rgb32rle.tga");
    if (base.empty()) GTEST_SKIP() << "no corpus";
    TRead b, br, tr;
    Read(base, b);
    Read(CorpusFile("tga/pillow/rgb32rle_bottom_right.tga"), br);
    Read(CorpusFile("tga/pillow/rgb32rle_top_right.tga"), tr);
    ASSERT_TRUE(b.result.Ok() && br.result.Ok() && tr.result.Ok());
    const int w = b.bmp.Width(), h = b.bmp.Height();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            ASSERT_EQ(br.bmp.Pixels(w - 1 - x, y), b.bmp.Pixels(x, y)) << x << "," << y;
            // This file differs in both directions, a half turn of the base picture: its bottom
            // right pixel is the base's top left.
            ASSERT_EQ(tr.bmp.Pixels(w - 1 - x, h - 1 - y), b.bmp.Pixels(x, y)) << x << "," << y;
        }
}

}  // namespace
