// Portable bitmap reader and writer: sample scaling, comments, refused headers, truncation,
// and writer output read back by our reader and by Qt's.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/IOParams.h"
#include "core/LRBitmap.h"
#include "core/LRPixelConvert.h"
#include "core/LRProgress.h"
#include "core/LRStream.h"
#include "io/codecs/LRBmp.h"
#include "io/codecs/LRPnm.h"
#include "io/CodecTestUtil.h"

using namespace lr;
using namespace lrtest;

namespace {

// Everything one read produces: the outcome, the decoded picture and the parameters the reader
// filled in. Tests hand the same bmp and params on to Write, so comments and sample layout found
// by the reader can travel into the writer.
struct TRead {
    TLRReadResult result;
    TLRBitmap bmp;
    TIOParams params;
};

// Decodes a whole file held in memory into r. The fourth argument of ReadPXMStreamEx is false
// here, which asks for the pixels too; the header-only test passes true instead.
void Read(const std::vector<uint8_t>& bytes, TRead& r, bool native = false)
{
    TLRLocalProgress run;
    TLRMemoryStream s(bytes.data(), int64_t(bytes.size()));
    // Has to be set before the call, because params is input as well as output: it decides whether
    // 16-bit samples are scaled to 8 bits or kept as lrRGB48.
    r.params.NativePixelFormat = native;
    r.result = ReadPXMStreamEx(s, r.bmp, r.params, false, run.prog);
}

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Encodes bmp into a fresh memory stream and returns its bytes. The abort check is a non-fatal
// expectation, so a failed write is reported and the caller still gets whatever was written.
std::vector<uint8_t> Write(TLRBitmap& bmp, TIOParams& p)
{
    TLRLocalProgress run;
    TLRMemoryStream s;
    WritePXMStream(s, bmp, p, run.prog);
    EXPECT_FALSE(run.aborting);
    return s.Bytes();
}

TEST(Pnm, TextGraySamplesAreScaledToTheMaximumWithHalvesToEven)
{
    // maximum 15: 15 -> 255, 8 -> 136; maximum 10: 1 -> 25.5 -> 26 (even), 3 -> 76.5 -> 76;
    // a sample above the maximum clamps to it.
    struct TCase { const char* file; std::vector<int> expect; } cases[] = {
        {"P2 3 1 15 15 8 0", {255, 136, 0}},
        {"P2 4 1 10 1 3 10 99", {26, 76, 255, 255}},
        {"P2\n# c\n2 1\n255\n17 200\n", {17, 200}},
    };
    // In the second case 99 lies above the maximum 10 and must read as 255 like the 10 before it;
    // in the third, the comment between magic and width must not be taken for a number.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        TRead r;
        Read(Bytes(c.file), r);
        ASSERT_TRUE(r.result.Ok()) << r.result.Text();
        // A wrong width ends the test here, so the loop below does not ask for pixels outside the
        // picture.
        ASSERT_EQ(r.bmp.Width(), int(c.expect.size()));
        for (size_t x = 0; x < c.expect.size(); ++x) {
            const TRGB p = r.bmp.Pixels(int(x), 0);
            EXPECT_EQ(p.r, c.expect[x]);
            EXPECT_EQ(p.g, c.expect[x]);
            EXPECT_EQ(p.b, c.expect[x]);
        }
        // A maximum of 10 or 15 still reports 8 bits: the value tells how samples are stored, one
        // byte or two, not how many levels the file uses.
        EXPECT_EQ(r.params.BitsPerSample, 8);
        EXPECT_EQ(r.params.SamplesPerPixel, 1);
    }
}

TEST(Pnm, SixteenBitSamplesScaleOrStayNative)
{
    // P6, maximum 1023: the brightest sample reads 255; 512 -> 127.6 -> 128.
    std::vector<uint8_t> f = Bytes("P6 2 1 1023\n");
    // Samples above 255 take two bytes, high byte first: 1023 is pushed as 03 FF and 512 as 02 00.
    // The six values make two pixels in file order red, green, blue.
    for (int v : {1023, 512, 0, 1023, 1023, 512}) {
        f.push_back(uint8_t(v >> 8));
        f.push_back(uint8_t(v));
    }
    TRead r;
    Read(f, r);
    ASSERT_TRUE(r.result.Ok()) << r.result.Text();
    EXPECT_EQ(r.bmp.PixelFormat(), lr24RGB);
    // The file's first pixel is 1023, 512, 0, so red is 255, green 128 and blue 0. The second is
    // 1023, 1023, 512, which puts the 128 in blue.
    EXPECT_EQ(r.bmp.Pixels(0, 0), (TRGB{0, 128, 255}));  // blue, green, red
    EXPECT_EQ(r.bmp.Pixels(1, 0), (TRGB{128, 255, 255}));
    EXPECT_EQ(r.params.BitsPerSample, 16);
    TRead n;
    // The same bytes read again with the native flag, so any difference comes from the flag alone.
    Read(f, n, true);
    ASSERT_TRUE(n.result.Ok());
    ASSERT_EQ(n.bmp.PixelFormat(), lrRGB48);
    const TRGB48* px = reinterpret_cast<const TRGB48*>(n.bmp.Scanline(0));
    EXPECT_EQ(px[0].r, 65535);
    // 512 / 1023 * 65535 is 32799.53, so 32800 is expected: native samples are still stretched
    // from the file's maximum to the full 16-bit range, not copied as 512.
    EXPECT_EQ(px[0].g, Round(512.0 / 1023 * 65535));
    EXPECT_EQ(px[0].b, 0);
}

TEST(Pnm, RefusedHeadersFailWithTheirCode)
{
    // Several rows have two reasons to fail, which fixes the order of the checks. "P5 4 4 0" and
    // "P5 70000 70000 255" carry no pixel data either, yet must report the bad maximum and the
    // size limit, not truncation. "P5 4 4" ends before its maximum, so there the header itself is
    // cut.
    struct TCase { const char* file; TLRReadCode code; } cases[] = {
        {"P5 4 4 0\n", lrrCorrupt},                   // maximum 0 would divide by zero
        {"P5 4 4 65536\n", lrrCorrupt},
        {"P5 0 4 255\n", lrrCorrupt},
        {"P5 4 x 255\n", lrrCorrupt},                  // a height that does not parse
        {"P5 99999999999999999999999 4 255\n", lrrCorrupt},  // too long to be a number
        {"P5 70000 70000 255\n", lrrBeyondLimits},
        {"P7 4 4 255\n", lrrBadSignature},
        {"P5 4 4", lrrTruncated},
        {"P5 400 400 255\nxyz", lrrTruncated},       // data far short of the picture: refused before allocating
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        TRead r;
        Read(Bytes(c.file), r);
        EXPECT_EQ(r.result.Code, c.code) << r.result.Text();
        // A code alone is not enough: each refusal must also bring a message that can be shown.
        EXPECT_FALSE(r.result.Message.empty());
    }
}

// A picture cut in its raw data is an error that still delivers what was decoded. RowsKept counts
// whole rows, while the samples of the broken row are in the bitmap as well.
TEST(Pnm, ShortRawDataKeepsTheRowsReadAndFails)
{
    std::vector<uint8_t> f = Bytes("P5 4 8 255\n");
    // 4 * 5 + 2 gives 22 samples: five full rows of width 4 and two samples of the sixth. Their
    // values count up from 10, so each sample tells its own position in the file.
    for (int i = 0; i < 4 * 5 + 2; ++i) f.push_back(uint8_t(10 + i));
    TRead r;
    Read(f, r);
    EXPECT_EQ(r.result.Code, lrrTruncated);
    EXPECT_EQ(r.result.RowsKept, 5);
    EXPECT_EQ(r.bmp.Pixels(3, 4).g, 10 + 19);
    // Row 5 is the incomplete one. Its second sample has index 5 * 4 + 1 = 21 and must be present,
    // although RowsKept stops at 5.
    EXPECT_EQ(r.bmp.Pixels(1, 5).g, 10 + 21);
}

// Raw 8-bit colour rows are swapped to blue-first many pixels at a time: every width
// around the step sizes, and a cut inside a pixel, must give exactly the file's samples.
TEST(Pnm, RawColourRowsReadExactlyAtEveryWidth)
{
    // The fixed seed gives the same noise on every run, so a failure at some width can be
    // repeated.
    std::mt19937 rng(25);
    std::vector<int> widths;
    for (int w = 1; w <= 50; ++w) widths.push_back(w);
    for (int w : {63, 64, 65, 701}) widths.push_back(w);
    for (const int w : widths) {
        const int h = 3;
        std::vector<uint8_t> f = Bytes("P6\n# noise\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n");
        // Offset of the first sample. It is taken after the header is built, because the header's
        // length changes with the digits of the width.
        const size_t start = f.size();
        for (int i = 0; i < w * h * 3; ++i) f.push_back(uint8_t(rng()));
        TRead r;
        Read(f, r);
        ASSERT_TRUE(r.result.Ok()) << w;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // The sample triple of pixel x, y in the file, which has no padding between rows.
                // It is red, green, blue, while TRGB is braced blue first, hence q[2], q[1], q[0].
                const uint8_t* q = &f[start + size_t((y * w + x) * 3)];
                ASSERT_EQ(r.bmp.Pixels_ie24RGB(x, y), (TRGB{q[2], q[1], q[0]})) << w << " at " << x << "," << y;
            }
        // Cut one byte into the last row's second pixel: the rows before it stay exact.
        if (w < 2) continue;
        // Keeps two whole rows, then the three bytes of the last row's first pixel and one byte of
        // its second. At width 1 a row has only 3 bytes, so the same sum would lengthen the file,
        // which is why that width is left out above.
        f.resize(start + size_t(w * (h - 1) * 3 + 4));
        TRead cut;
        Read(f, cut);
        EXPECT_EQ(cut.result.Code, lrrTruncated) << w;
        EXPECT_EQ(cut.result.RowsKept, h - 1) << w;
        // The last pixel of the last complete row, the place where a block step running over the
        // row's end would show first.
        const uint8_t* q = &f[start + size_t((w * (h - 2) + w - 1) * 3)];
        EXPECT_EQ(cut.bmp.Pixels_ie24RGB(w - 1, h - 2), (TRGB{q[2], q[1], q[0]})) << w;
    }
}

// A raw 8-bit colour file converted to BMP block by block, without the picture in memory,
// gives the bytes of the whole read and the ordinary BMP writer; every other file is left
// to the whole reader.
TEST(Pnm, RawRowsToBmpGiveTheBytesOfTheWholeReadAndWrite)
{
    std::mt19937 rng(77);
    struct TSize { int w, h; };
    // The widths 1, 2, 5 and 17 need 1, 2, 1 and 1 bytes of row padding in a BMP. The large size
    // is there to make the writer ask for its rows in more than one block.
    for (const TSize z : {TSize{1, 1}, TSize{2, 3}, TSize{5, 7}, TSize{17, 4}, TSize{701, 613}}) {
        std::vector<uint8_t> f = Bytes("P6\n# made by a test\n" + std::to_string(z.w) + " " + std::to_string(z.h) + " 255\n");
        for (int i = 0; i < z.w * z.h * 3; ++i) f.push_back(uint8_t(rng()));
        TRead whole;
        Read(f, whole);
        ASSERT_TRUE(whole.result.Ok());
        TLRLocalProgress a;
        TLRMemoryStream expect;
        // The reference bytes: the ordinary writer, fed with the bitmap and the very parameters of
        // the whole read.
        WriteBMPStream(expect, whole.bmp, whole.params, a.prog);

        TLRMemoryStream in(f.data(), int64_t(f.size()));
        TIOParams p;
        TLRPnmRawRows rows;
        // Open reads the header into p, which then goes to the BMP writer. It must come before
        // Width, Height and ReadRows, and a refusal ends the test because nothing after it would
        // make sense.
        ASSERT_TRUE(rows.Open(in, p)) << z.w;
        EXPECT_EQ(p.Width, z.w);
        EXPECT_EQ(p.PXM_Comments, whole.params.PXM_Comments);
        int blocks = 0;
        TLRLocalProgress b;
        TLRMemoryStream got;
        // The writer chooses which rows it wants and where they go; the callback only counts the
        // request and hands it on to ReadRows, returning that result to the writer.
        WriteBMP24Rows(got, rows.Width(), rows.Height(), p, b.prog, [&](int first, int count, uint8_t* out, int64_t stride) {
            ++blocks;
            return rows.ReadRows(first, count, out, stride);
        });
        EXPECT_FALSE(b.aborting);
        EXPECT_EQ(got.Bytes(), expect.Bytes()) << z.w << " x " << z.h;
        // One size is also checked against the BMP layout itself, since comparing two writers
        // would not notice a mistake they share.
        if (z.w == 5) {
            // Laid out by hand: 54 header bytes, rows bottom-up, blue first, 15 bytes + 1 zero.
            const std::vector<uint8_t>& b = got.Bytes();
            ASSERT_EQ(b.size(), size_t(54 + 16 * 7));
            // Reads a little-endian 32-bit field. The top byte is cast to unsigned before the
            // shift, because 128 or more shifted by 24 would not fit a signed int.
            const auto u32 = [&](size_t o) { return uint32_t(b[o] | b[o + 1] << 8 | b[o + 2] << 16 | uint32_t(b[o + 3]) << 24); };
            EXPECT_EQ(u32(2), 54u + 16 * 7);
            EXPECT_EQ(u32(10), 54u);
            EXPECT_EQ(u32(18), 5u);
            EXPECT_EQ(u32(22), 7u);
            EXPECT_EQ(b[28], 24);
            EXPECT_EQ(u32(34), 16u * 7);
            // The 5 * 7 * 3 = 105 samples are the end of the file, so their start is found from
            // the back without parsing the header.
            const size_t data = f.size() - 5 * 7 * 3;
            for (int y = 0; y < 7; ++y) {
                // Row 0 of the picture is the last one stored: y = 0 lies at 54 + 6 * 16 = 150,
                // and y = 6 directly after the header.
                const uint8_t* row = &b[54 + size_t(6 - y) * 16];
                for (int x = 0; x < 5; ++x)
                    for (int k = 0; k < 3; ++k) EXPECT_EQ(row[3 * x + k], f[data + size_t((y * 5 + x) * 3 + 2 - k)]);
                EXPECT_EQ(row[15], 0) << "padding of row " << y;
            }
        }
        if (z.h > 600) EXPECT_GT(blocks, 1);
        uint8_t row[64];
        // Row ranges that leave the picture are refused, past the last row here and before the
        // first one below. The refusal has to come before any copying, as row would be too small
        // for the 2103 bytes of a 701-pixel row.
        EXPECT_FALSE(rows.ReadRows(z.h - 1, 2, row, 0));
        EXPECT_FALSE(rows.ReadRows(-1, 1, row, 0));
    }
    // Left to the whole reader: other forms and maxima, and data one byte short.
    for (const std::string head : {"P6 4 3 100\n", "P5 4 3 255\n", "P3 4 3 255\n", "P6 4 3 65535\n", "P6 4 3 255\n"}) {
        std::vector<uint8_t> f = Bytes(head);
        // 36 bytes are just what an 8-bit colour picture of 4 x 3 needs, so the maximum of 100 is
        // refused although its data is complete. Only the last header, otherwise acceptable, loses
        // a byte and has 35.
        f.resize(f.size() + 4 * 3 * 3 - (head == "P6 4 3 255\n" ? 1 : 0), 100);
        TLRMemoryStream in(f.data(), int64_t(f.size()));
        TIOParams p;
        TLRPnmRawRows rows;
        EXPECT_FALSE(rows.Open(in, p)) << head;
    }
}

TEST(Pnm, TextBitmapReadsOneAsBlackAndSkipsOtherCharacters)
{
    TRead r;
    // Digits of a text bitmap need no blanks between them: "11x0" gives 1, 1 and 0, with the x
    // passed over.
    Read(Bytes("P1\n3 2\n0 1 0\n11x0\n"), r);
    ASSERT_TRUE(r.result.Ok()) << r.result.Text();
    ASSERT_EQ(r.bmp.PixelFormat(), lr1g);
    const bool expect[2][3] = {{true, false, true}, {false, false, true}};  // true = white
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(r.bmp.Pixels_ie1(x, y), expect[y][x]) << x << "," << y;
}

TEST(Pnm, RawBitmapReadsSetBitsAsBlackAndWritesThemBack)
{
    // Width 11: two bytes a row, the last five bits padding.
    std::vector<uint8_t> f = Bytes("P4\n11 3\n");
    // All padding bits are zero here (C0, 20 and E0 end in five clear bits), so the written rows
    // can be compared byte for byte with these.
    const uint8_t rows[6] = {0xA5, 0xC0, 0x0F, 0x20, 0xFF, 0xE0};
    f.insert(f.end(), rows, rows + 6);
    TRead r;
    Read(f, r);
    ASSERT_TRUE(r.result.Ok());
    EXPECT_FALSE(r.bmp.Pixels_ie1(0, 0));  // bit set: black
    EXPECT_TRUE(r.bmp.Pixels_ie1(1, 0));
    // Pixel 10 is the third bit of E0 and the last one that belongs to the picture, so it tests
    // the edge next to the padding.
    EXPECT_FALSE(r.bmp.Pixels_ie1(10, 2));
    const auto out = Write(r.bmp, r.params);
    // Guards the iterator arithmetic below, which steps six bytes back from the end.
    ASSERT_GE(out.size(), 6u);
    EXPECT_EQ(std::string(out.begin(), out.begin() + 3), "P4 ");
    EXPECT_TRUE(std::equal(rows, rows + 6, out.end() - 6));
}

TEST(Pnm, CommentsAreReadAndWrittenBackAfterTheMagic)
{
    TRead r;
    // Three ways to place a comment: on its own line with blanks to trim, glued to the width,
    // where # also ends the number 3, and closed by a carriage return, after which the height 1
    // follows.
    Read(Bytes("P5\n#  first note \n3#glued\n# second\r1 255\n\x10\x80\xF0"), r);
    ASSERT_TRUE(r.result.Ok()) << r.result.Text();
    EXPECT_EQ(r.params.PXM_Comments, (std::vector<std::string>{"first note", "glued", "second"}));
    EXPECT_EQ(r.bmp.Width(), 3);
    EXPECT_EQ(r.bmp.Pixels(1, 0).g, 0x80);
    // A line break inside a comment must become a blank; written as it is, "break" would start a
    // header line of its own and be read as a number.
    r.params.PXM_Comments.push_back("line\nbreak");
    const auto out = Write(r.bmp, r.params);
    const std::string text(out.begin(), out.end());
    // rfind with position 0 only matches at the very start, so this demands the exact header and
    // leaves the pixel bytes after it open.
    EXPECT_EQ(text.rfind("P5 \n# first note\n\n# glued\n\n# second\n\n# line break\n3 1 255\n", 0), 0u) << text;
    TRead back;
    Read(out, back);
    ASSERT_TRUE(back.result.Ok());
    EXPECT_EQ(back.params.PXM_Comments, (std::vector<std::string>{"first note", "glued", "second", "line break"}));
    EXPECT_TRUE(SamePixels(back.bmp, r.bmp));
}

// Bits and samples per pixel pick the file kind for one colour source. The 24-bit picture must
// survive both colour forms exactly, including the way up to 16 bits and back.
TEST(Pnm, WriterKindsFollowTheParametersAndReadBackExactly)
{
    TLRBitmap colour = Gradient(37, 19);
    struct TCase { int bits, samples; const char* magic; } cases[] = {
        {8, 3, "P6 37 19 255\n"}, {16, 3, "P6 37 19 65535\n"}, {8, 1, "P5 37 19 255\n"}, {1, 1, "P4 37 19\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.magic);
        TIOParams p;
        p.BitsPerSample = c.bits;
        p.SamplesPerPixel = c.samples;
        const auto out = Write(colour, p);
        ASSERT_EQ(std::string(out.begin(), out.begin() + int(std::strlen(c.magic))), c.magic);
        TRead r;
        Read(out, r);
        ASSERT_TRUE(r.result.Ok()) << r.result.Text();
        if (c.samples == 3) {
            EXPECT_TRUE(SamePixels(r.bmp, colour));
        } else if (c.bits == 8) {
            for (int x = 0; x < 37; ++x) {
                const TRGB s = colour.Pixels(x, 5);
                // Gray output is compared with the luminance of the source pixel, since the
                // colours themselves are gone.
                EXPECT_EQ(r.bmp.Pixels(x, 5).g, Luminance8(s.r, s.g, s.b));
            }
        } else {
            EXPECT_EQ(r.bmp.PixelFormat(), lr1g);
        }
    }
}

TEST(Pnm, SixteenBitPicturesRoundTripNatively)
{
    TLRBitmap b(9, 4, lrRGB48);
    for (int y = 0; y < 4; ++y) {
        TRGB48* px = reinterpret_cast<TRGB48*>(b.Scanline(y));
        // The largest values are 56011, 65535 and 6169, so none wraps in 16 bits. Most do not
        // repeat one byte twice, so a trip through 8 bits would alter them.
        for (int x = 0; x < 9; ++x) px[x] = TRGB48{uint16_t(x * 7001 + y), uint16_t(65535 - x * 3 - y * 999), uint16_t(x * y * 257 + 1)};
    }
    TIOParams p;
    // The parameters are left at their defaults: the 16-bit output has to follow from the bitmap's
    // format.
    const auto out = Write(b, p);
    TRead r;
    Read(out, r, true);
    ASSERT_TRUE(r.result.Ok());
    ASSERT_EQ(r.bmp.PixelFormat(), lrRGB48);
    // Compares 9 pixels of 6 bytes each and leaves out anything a scanline may hold beyond them.
    for (int y = 0; y < 4; ++y) EXPECT_EQ(std::memcmp(r.bmp.Scanline(y), b.Scanline(y), 9 * 6), 0) << y;
}

// An independent decoder checks the writer, because our reader could share a misunderstanding with
// it. Default parameters must give colour for the 24-bit picture and a bitmap file for the 1-bit
// one.
TEST(Pnm, QtReadsWhatTheWriterWrites)
{
    TLRBitmap colour = Gradient(41, 23);
    {
        TIOParams p;
        EXPECT_TRUE(SameAsQt(colour, QtDecode(Write(colour, p), "PPM")));
    }
    {
        TIOParams p;
        p.BitsPerSample = 8;
        p.SamplesPerPixel = 1;
        const auto out = Write(colour, p);
        TRead r;
        Read(out, r);
        // The gray file is compared with our own reading of it, not with the colour source, which
        // it no longer equals.
        EXPECT_TRUE(SameAsQt(r.bmp, QtDecode(out, "PGM")));
    }
    {
        TLRBitmap mono = Mono(29, 7);
        TIOParams p;
        EXPECT_TRUE(SameAsQt(mono, QtDecode(Write(mono, p), "PBM")));
    }
}

TEST(Pnm, HeaderOnlyFillsTheParametersWithoutPixels)
{
    TLRLocalProgress run;
    // No pixel data follows the header, so success shows that a header-only read does not apply
    // the data length check.
    const auto f = Bytes("P6\n# note\n640 480\n4095\n");
    TLRMemoryStream s(f.data(), int64_t(f.size()));
    TLRBitmap bmp;
    TIOParams p;
    const auto r = ReadPXMStreamEx(s, bmp, p, true, run.prog);
    EXPECT_TRUE(r.Ok());
    EXPECT_EQ(p.Width, 640);
    EXPECT_EQ(p.Height, 480);
    // A maximum of 4095 does not fit one byte, so the samples count as 16-bit.
    EXPECT_EQ(p.BitsPerSample, 16);
    EXPECT_EQ(p.SamplesPerPixel, 3);
    EXPECT_EQ(p.ImageCount(), 1);
    EXPECT_TRUE(bmp.IsEmpty());
}

}  // namespace
