// PCX and DCX reader and writer: hand-made files for each layout and every refused header,
// run-length carry across rows, writer output at every depth, and the container's pages.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/IOParams.h"
#include "core/LRBitmap.h"
#include "core/LRGlobalSettings.h"
#include "core/LRProgress.h"
#include "core/LRStream.h"
#include "io/codecs/LRPcx.h"
#include "io/CodecTestUtil.h"

using namespace lr;
using namespace lrtest;

namespace {

// The defaults describe a 4 x 2 picture at 8 bits in one plane, run-length coded; xmax and ymax
// are inclusive, so 3 - 0 + 1 = 4 pixels. Pixel data and palette block are absent until a test
// adds them.
struct TPcxSpec {
    int bits = 8, planes = 1, encoding = 1;
    int xmin = 0, ymin = 0, xmax = 3, ymax = 1;
    int hdpi = 150, vdpi = 75;
    // Bytes in one plane's line, not in the whole row. Tests that change the width or depth have
    // to set it to match.
    int lineLength = 4;
    std::vector<uint8_t> pal16;  // 48 bytes, red first
    std::vector<uint8_t> data;   // encoded rows
    bool palette256 = false;     // append the 769-byte block (entry i = i, 255 - i, i / 2)
};

// Lays out the 128-byte header, the encoded rows and the optional palette block in file order.
// Nothing is checked against anything else, which is what lets tests build contradictory headers.
std::vector<uint8_t> MakePcx(const TPcxSpec& s)
{
    std::vector<uint8_t> f(128, 0);
    f[0] = 10;
    f[1] = 5;
    f[2] = uint8_t(s.encoding);
    f[3] = uint8_t(s.bits);
    // Stores 16 bits with the low byte first: 333 is 0x014D and becomes 4D 01.
    auto put = [&](int o, int v) { f[size_t(o)] = uint8_t(v); f[size_t(o + 1)] = uint8_t(v >> 8); };
    put(4, s.xmin);
    put(6, s.ymin);
    put(8, s.xmax);
    put(10, s.ymax);
    put(12, s.hdpi);
    put(14, s.vdpi);
    // The limit of 48 keeps the palette within bytes 16 to 63, clear of the plane count at 65.
    for (size_t i = 0; i < s.pal16.size() && i < 48; ++i) f[16 + i] = s.pal16[i];
    f[65] = uint8_t(s.planes);
    put(66, s.lineLength);
    put(68, 1);
    f.insert(f.end(), s.data.begin(), s.data.end());
    if (s.palette256) {
        // The marker 12 plus 256 x 3 colour bytes makes the 769-byte block.
        f.push_back(12);
        for (int i = 0; i < 256; ++i) {
            f.push_back(uint8_t(i));
            f.push_back(uint8_t(255 - i));
            f.push_back(uint8_t(i / 2));
        }
    }
    return f;
}

struct TRead {
    TLRReadResult result;
    TLRBitmap bmp;
    TIOParams params;
};

// Runs a full read, not a header-only one, and leaves judging the result to the caller. The whole
// file size is passed as the length of the picture.
void Read(const std::vector<uint8_t>& f, TRead& r)
{
    TLRLocalProgress run;
    TLRMemoryStream s(f.data(), int64_t(f.size()));
    r.result = ReadPCXStreamEx(s, r.bmp, r.params, false, run.prog, int64_t(f.size()));
}

// The writer reports failure through the aborting flag. EXPECT_FALSE records it without stopping,
// so the caller still receives whatever bytes were written.
std::vector<uint8_t> Write(TLRBitmap& bmp, TIOParams& p)
{
    TLRLocalProgress run;
    TLRMemoryStream s;
    WritePCXStream(s, bmp, p, run.prog);
    EXPECT_FALSE(run.aborting);
    return s.Bytes();
}

TEST(Pcx, RunLengthRepeatCarriesIntoTheNextRow)
{
    // 4 x 2, 8 bits: literal 1, 2, then a run of 4 (two pixels of row 0 and two of row
    // 1), then 7, 200 (200 needs a count byte).
    TPcxSpec s;
    s.palette256 = true;
    // 0xC4 is 0xC0 plus a count of 4. The value 200 is 0xC8, which alone would read as a count
    // byte, so it is stored as a run of one.
    s.data = {1, 2, 0xC4, 9, 7, 0xC1, 200};
    TRead r;
    Read(MakePcx(s), r);
    ASSERT_TRUE(r.result.Ok()) << r.result.Text();
    const int expect[2][4] = {{1, 2, 9, 9}, {9, 9, 7, 200}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            const int i = expect[y][x];
            // The palette is stored red first and TRGB lists blue first, so entry i reads as i /
            // 2, 255 - i, i.
            EXPECT_EQ(r.bmp.Pixels(x, y), (TRGB{uint8_t(i / 2), uint8_t(255 - i), uint8_t(i)})) << x << "," << y;
        }
    EXPECT_EQ(r.params.BitsPerSample, 8);
    EXPECT_EQ(r.params.SamplesPerPixel, 1);
    ASSERT_EQ(r.params.Palette.size(), 256u);
    EXPECT_EQ(r.params.Palette[3], (TRGB{1, 252, 3}));
    EXPECT_EQ(r.params.DpiX(), 150);
    EXPECT_EQ(r.params.DpiY(), 75);
}

// Random run-length data (literals, repeats of 0 to 63 including ones that run on into the
// next line and row) and raw data, long enough to cross the reader's blocks many times,
// decode to what the format's rule gives when applied byte by byte.
TEST(Pcx, RandomDataDecodesByTheRuleAcrossBlocks)
{
    // The cases mix one and three planes, wide and very tall pictures, coded and raw data. A fixed
    // seed for each makes a failure repeatable.
    struct TCase { int planes, width, height, encoding; unsigned seed; };
    for (const TCase c : {TCase{3, 333, 1200, 1, 1}, TCase{1, 1001, 1500, 1, 2}, TCase{3, 17, 25000, 1, 3},
                          TCase{3, 2001, 150, 0, 4}, TCase{1, 5, 60000, 0, 5}}) {
        std::mt19937 rng(c.seed);
        // Rounds an odd width up to an even line length: 333 becomes 334. The extra byte holds
        // random data too and must not show up as a pixel.
        const int L = c.width + (c.width & 1);
        const size_t total = size_t(L) * c.planes * c.height;
        // flat holds the bytes as they should decode, data the same bytes as encoded; the loop
        // below extends both together.
        std::vector<uint8_t> flat, data;
        // The last repeat can run past the total, so the encoded data may decode to more than the
        // rows need, and the reader has to stop at the end of the last row.
        while (flat.size() < total) {
            const unsigned kind = rng() % 8;
            if (c.encoding == 0) {
                data.push_back(uint8_t(rng()));
                flat.push_back(data.back());
            } else if (kind < 4) {  // a literal
                // Staying below 0xC0 keeps the value a literal; from 0xC0 upwards it would be read
                // as a count.
                const uint8_t v = uint8_t(rng() % 0xC0);
                data.push_back(v);
                flat.push_back(v);
            } else {  // a repeat: mostly short, some long, some of 0 and 1
                // Kind 7 covers the full six-bit count, 0 to 63, and kinds 4 to 6 give 0 to 3. A
                // count of 0 still takes two bytes of data but adds nothing to flat.
                const int n = kind == 7 ? int(rng() % 64) : int(rng() % 4);
                const uint8_t v = uint8_t(rng());
                data.push_back(uint8_t(0xC0 | n));
                data.push_back(v);
                flat.insert(flat.end(), size_t(n), v);
            }
        }
        TPcxSpec s;
        s.planes = c.planes;
        s.encoding = c.encoding;
        s.xmax = c.width - 1;
        s.ymax = c.height - 1;
        s.lineLength = L;
        s.palette256 = c.planes == 1;
        s.data = data;
        TRead r;
        Read(MakePcx(s), r);
        ASSERT_TRUE(r.result.Ok()) << r.result.Text();
        // Guards the test itself: were a case made too small, it would no longer cross a block
        // border and would prove little.
        ASSERT_GT(data.size(), size_t(300000));  // more than one of the reader's blocks
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                // A row holds its planes one after another, L bytes each: red at x, green at L +
                // x, blue at 2 * L + x.
                const uint8_t* row = &flat[size_t(y) * L * c.planes];
                const TRGB want = c.planes == 3 ? TRGB{row[2 * L + x], row[L + x], row[x]}
                                                : TRGB{uint8_t(row[x] / 2), uint8_t(255 - row[x]), row[x]};
                ASSERT_EQ(r.bmp.Pixels_ie24RGB(x, y), want) << c.seed << " at " << x << "," << y;
            }
    }
}

TEST(Pcx, ScreenSizedResolutionGivesTheDefaultInBothDirections)
{
    // The picture is 4 x 2. The vertical value stays at a plausible 75, yet both directions must
    // fall back to the defaults.
    for (int hdpi : {0, 4, 2}) {  // 0, the width, the height
        TPcxSpec s;
        s.palette256 = true;
        s.hdpi = hdpi;
        // 0xC8 is a run of 8, which fills both rows of four pixels.
        s.data = {0xC8, 5};
        TRead r;
        Read(MakePcx(s), r);
        ASSERT_TRUE(r.result.Ok());
        EXPECT_EQ(r.params.DpiX(), GlobalSettings().DefaultDpiX) << hdpi;
        EXPECT_EQ(r.params.DpiY(), GlobalSettings().DefaultDpiY) << hdpi;
    }
}

TEST(Pcx, SixteenColoursInFourPlanesLoadAsRgbWithFourBitsInTheParameters)
{
    // 3 x 1: pixel indexes 5 (planes 0 and 2), 10 (planes 1 and 3), 15.
    TPcxSpec s;
    s.bits = 1;
    s.planes = 4;
    s.encoding = 0;
    s.xmax = 2;
    s.ymax = 0;
    s.lineLength = 2;
    for (int i = 0; i < 16; ++i) s.pal16.insert(s.pal16.end(), {uint8_t(i * 16), uint8_t(i * 3), uint8_t(255 - i)});
    // Each plane's line takes two bytes, and the top bit is the leftmost pixel. Planes 0 and 2
    // hold bits 101, planes 1 and 3 hold 011. Pixel 0 is therefore 1 + 4 = 5, pixel 1 is 2 + 8 =
    // 10, and pixel 2 has all four bits, 15.
    s.data = {0b10100000, 0, 0b01100000, 0, 0b10100000, 0, 0b01100000, 0};
    TRead r;
    Read(MakePcx(s), r);
    ASSERT_TRUE(r.result.Ok()) << r.result.Text();
    EXPECT_EQ(r.bmp.PixelFormat(), lr24RGB);
    // The parameters describe the file's depth, four bits in one sample, although the bitmap is
    // 24-bit.
    EXPECT_EQ(r.params.BitsPerSample, 4);
    EXPECT_EQ(r.params.SamplesPerPixel, 1);
    for (int x = 0; x < 3; ++x) {
        const int i = x == 0 ? 5 : x == 1 ? 10 : 15;
        // Entry 5 is stored as 80, 15, 250 with red first and is compared as 250, 15, 80.
        EXPECT_EQ(r.bmp.Pixels(x, 0), (TRGB{uint8_t(255 - i), uint8_t(i * 3), uint8_t(i * 16)})) << x;
    }
}

TEST(Pcx, DamagedHeadersFailWithTheirCode)
{
    // Each edit starts from a valid 4 x 2 file. Where the count byte lacks its value, the next
    // byte in the file is the palette marker 12, which must not be taken as that value. The
    // picture beyond the limits has just as little data as the one before it but a different code,
    // so the size limit has to be judged ahead of the data length.
    struct TCase { const char* what; std::function<void(TPcxSpec&)> edit; TLRReadCode code; } cases[] = {
        {"xmax below xmin", [](TPcxSpec& s) { s.xmin = 5; s.xmax = 4; }, lrrCorrupt},
        {"ymax below ymin", [](TPcxSpec& s) { s.ymin = 1; s.ymax = 0; }, lrrCorrupt},
        {"line shorter than the width", [](TPcxSpec& s) { s.lineLength = 3; }, lrrCorrupt},
        {"line length 0", [](TPcxSpec& s) { s.lineLength = 0; }, lrrCorrupt},
        {"encoding 2", [](TPcxSpec& s) { s.encoding = 2; }, lrrUnsupported},
        {"16 bits", [](TPcxSpec& s) { s.bits = 16; }, lrrUnsupported},
        {"two planes of 8 bits", [](TPcxSpec& s) { s.planes = 2; s.lineLength = 4; }, lrrUnsupported},
        {"no palette block", [](TPcxSpec& s) { s.palette256 = false; }, lrrTruncated},
        {"rows end early", [](TPcxSpec& s) { s.data = {0xC5, 1}; }, lrrTruncated},
        {"count byte without its value", [](TPcxSpec& s) { s.data = {1, 2, 3, 4, 5, 6, 7, 0xC1}; }, lrrTruncated},
        {"far too little data", [](TPcxSpec& s) { s.xmax = 60000; s.ymax = 4000; s.lineLength = 60002; }, lrrTruncated},
        {"beyond the limits", [](TPcxSpec& s) { s.xmax = 65000; s.ymax = 65000; s.lineLength = 65002; }, lrrBeyondLimits},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TPcxSpec s;
        s.palette256 = true;
        // Eight literals, exactly the 4 x 2 pixels.
        s.data = {1, 2, 3, 4, 5, 6, 7, 8};
        c.edit(s);
        TRead r;
        Read(MakePcx(s), r);
        EXPECT_EQ(r.result.Code, c.code) << r.result.Text();
    }
    TRead r;
    // This file also lacks pixel data and a palette, so the expected code shows that the first
    // byte is judged before those.
    auto f = MakePcx(TPcxSpec{});
    f[0] = 11;
    Read(f, r);
    EXPECT_EQ(r.result.Code, lrrBadSignature);
}

TEST(Pcx, TruncatedRowsStayAndTheReadFails)
{
    TPcxSpec s;
    s.encoding = 0;
    s.ymax = 3;
    s.palette256 = true;
    s.data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};  // two rows and a half of four
    auto f = MakePcx(s);
    TRead r;
    Read(f, r);
    // The palette block is never taken for pixel data: the rows end after 10 bytes.
    EXPECT_EQ(r.result.Code, lrrTruncated);
    // 10 / 4 gives two whole rows; the half row is not counted.
    EXPECT_EQ(r.result.RowsKept, 2);
    // The last pixel of row 1 is byte 8 of the data, so it has palette entry 8.
    EXPECT_EQ(r.bmp.Pixels(3, 1), (TRGB{4, 247, 8}));
}

TEST(Pcx, WriterDepthsReadBackExactly)
{
    // 37 pixels at 8 bits need a line of 38 bytes, so the padding byte is exercised as well.
    TLRBitmap colour = Gradient(37, 11);  // odd width
    struct TCase { int bits, samples; bool rle; } cases[] = {
        {8, 3, true}, {8, 3, false}, {8, 1, true}, {8, 1, false}, {4, 1, true}, {4, 1, false}, {1, 1, true}, {1, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + "x" + std::to_string(c.samples) + (c.rle ? " rle" : " raw"));
        TLRBitmap src = c.bits == 1 ? Mono(37, 11) : c.bits == 4 ? Gradient(37, 11, 5) : colour;
        // Column and row patterns give 4 x 4 = 16 colours at 4 bits, exactly a full palette, and 4
        // x 11 = 44 at 8 bits. The format test in the loop leaves bitmaps that are not 24-bit
        // unchanged.
        if (c.bits < 8 || c.samples == 1) {
            // Few colours, so that the palette holds them exactly.
            for (int y = 0; y < 11 && src.PixelFormat() == lr24RGB; ++y)
                for (int x = 0; x < 37; ++x) {
                    uint8_t* p = src.Scanline(y) + 3 * x;
                    p[0] = uint8_t((x % 4) * 60 + 3);
                    p[1] = uint8_t((y % (c.bits == 4 ? 4 : 16)) * 15);
                    p[2] = 99;
                }
        }
        TIOParams p;
        p.BitsPerSample = c.bits;
        p.SamplesPerPixel = c.samples;
        p.PCX_Compression = c.rle;
        // Different values for the two directions would expose a swap.
        p.SetDpiX(254);
        p.SetDpiY(72);
        const auto out = Write(src, p);
        ASSERT_GT(out.size(), 128u);
        EXPECT_EQ(out[2], c.rle ? 1 : 0);
        // The shift binds tighter than the OR, so this joins the low byte at 66 with the high byte
        // at 67.
        const int lineLength = out[66] | out[67] << 8;
        EXPECT_EQ(lineLength % 2, 0);
        TRead r;
        Read(out, r);
        ASSERT_TRUE(r.result.Ok()) << r.result.Text();
        EXPECT_TRUE(SamePixels(r.bmp, src));
        EXPECT_EQ(r.params.DpiX(), 254);
        EXPECT_EQ(r.params.DpiY(), 72);
        if (c.bits == 8 && c.samples == 1) {
            // The palette block is the last 769 bytes, so its marker is found by counting back
            // from the end.
            ASSERT_GE(out.size(), 769u);
            EXPECT_EQ(out[out.size() - 769], 12);
        }
    }
}

TEST(Pcx, OddLinesEndWithAZeroLiteralAndUncompressedPaddingIsZero)
{
    // Width 3, 24 bits: line length 4; each encoded plane line ends with a 0 literal.
    TLRBitmap b(3, 1, lr24RGB);
    const uint8_t px[9] = {10, 20, 200, 10, 20, 200, 11, 21, 201};  // blue, green, red
    std::memcpy(b.Scanline(0), px, 9);
    TIOParams p;
    p.BitsPerSample = 8;
    p.SamplesPerPixel = 3;
    const auto rle = Write(b, p);
    EXPECT_EQ(rle[66], 4);
    // The red line comes first although the bitmap stores blue first. 200, 200 becomes C2 200; 201
    // is above 0xBF and needs C1; 21 and 11 are plain literals. The closing 0 of each line is the
    // padding byte.
    const std::vector<uint8_t> expect = {0xC2, 200, 0xC1, 201, 0, 0xC2, 20, 21, 0, 0xC2, 10, 11, 0};
    EXPECT_EQ(std::vector<uint8_t>(rle.begin() + 128, rle.end()), expect);
    p.PCX_Compression = false;
    const auto raw = Write(b, p);
    EXPECT_EQ(std::vector<uint8_t>(raw.begin() + 128, raw.end()),
              (std::vector<uint8_t>{200, 200, 201, 0, 20, 20, 21, 0, 10, 10, 11, 0}));
}

TEST(Pcx, TwoColoursAtOneBitPutTheDarkerFirstWhateverTheirOrder)
{
    // Light orange first in the image, dark blue second.
    TLRBitmap b(5, 2, lr24RGB);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 5; ++x) {
            uint8_t* q = b.Scanline(y) + 3 * x;
            // Pixel (0, 0) is light, so numbering colours in order of appearance would put the
            // light one first and fail the palette check below.
            const bool light = (x + y) % 3 != 1;
            q[0] = light ? 40 : 120;
            q[1] = light ? 180 : 10;
            q[2] = light ? 250 : 30;
        }
    TIOParams p;
    p.BitsPerSample = 1;
    p.SamplesPerPixel = 1;
    const auto out = Write(b, p);
    // Header bytes 16 to 21 hold palette entries 0 and 1, red first: dark blue, then light orange.
    // A set bit therefore means the light colour, which the last loop checks.
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 16, out.begin() + 22), (std::vector<uint8_t>{30, 10, 120, 250, 180, 40}));
    TRead r;
    Read(out, r);
    ASSERT_TRUE(r.result.Ok());
    ASSERT_EQ(r.bmp.PixelFormat(), lr1g);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(r.bmp.Pixels_ie1(x, y), (x + y) % 3 != 1) << x << "," << y;
}

TEST(Pcx, ContainerPagesAreInsertedReadAndClamped)
{
    TLRMemoryStream dcx;
    TLRBitmap pages[3] = {Gradient(7, 5, 1), Gradient(9, 4, 2), Gradient(6, 6, 3)};
    for (int i = 0; i < 3; ++i) {
        TLRLocalProgress run;
        TIOParams p;
        // An index past the end appends, so pages 0 and 1 both use 5; page 2 goes in at index 1
        // and pushes page 1 back.
        p.SetImageIndex(i == 2 ? 1 : 5);  // 5 into an empty stream: a one-page container
        InsertDCXPage(dcx, pages[i], p, run.prog);
        ASSERT_FALSE(run.aborting);
        // A separate stream made from the bytes leaves the position of dcx alone while the pages
        // are counted.
        TLRMemoryStream view(dcx.Data(), dcx.Size());
        EXPECT_EQ(DCXPageCount(view), i + 1);
    }
    // Order now: page 0, page 2 (inserted at 1), page 1.
    const int order[3] = {0, 2, 1};
    // Index 7 is past the last page. The reader falls back to page 2 and reports that index in the
    // parameters.
    for (int index : {0, 1, 2, 7}) {
        TLRLocalProgress run;
        TLRMemoryStream view(dcx.Data(), dcx.Size());
        TLRBitmap bmp;
        TIOParams p;
        p.SetImageIndex(index);
        const auto r = ReadDCXStreamEx(view, bmp, p, false, run.prog);
        ASSERT_TRUE(r.Ok()) << r.Text();
        EXPECT_EQ(p.ImageIndex(), std::min(index, 2));
        EXPECT_EQ(p.ImageCount(), 3);
        EXPECT_TRUE(SamePixels(bmp, pages[order[std::min(index, 2)]])) << index;
    }
}

TEST(Pcx, DamagedContainersFail)
{
    TLRMemoryStream dcx;
    TLRBitmap b = Gradient(4, 4);
    TLRLocalProgress run;
    TIOParams p;
    WriteDCXStream(dcx, b, p, run.prog);
    ASSERT_FALSE(run.aborting);
    std::vector<uint8_t> good = dcx.Bytes();
    // Bytes 4 to 7 hold the first page offset. Zero there ends the list before it has a page, and
    // an offset equal to the file size points to a page without a single byte.
    struct TCase { const char* what; std::function<void(std::vector<uint8_t>&)> edit; } cases[] = {
        {"no pages", [](std::vector<uint8_t>& f) { f[4] = f[5] = f[6] = f[7] = 0; }},
        {"offset at the end", [](std::vector<uint8_t>& f) { const uint32_t n = uint32_t(f.size()); std::memcpy(&f[4], &n, 4); }},
        {"wrong magic", [](std::vector<uint8_t>& f) { f[0] ^= 1; }},
        {"page cut short", [](std::vector<uint8_t>& f) { f.erase(f.end() - 10, f.end()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Editing a fresh copy keeps the damage of one case out of the next.
        auto f = good;
        c.edit(f);
        TLRLocalProgress r2;
        TLRMemoryStream s(f.data(), int64_t(f.size()));
        TLRBitmap bmp;
        TIOParams q;
        EXPECT_FALSE(ReadDCXStreamEx(s, bmp, q, false, r2.prog).Ok());
    }
}

}  // namespace
