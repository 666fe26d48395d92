// Icon and cursor readers and the icon writer: image choice, sizes, AND-mask transparency,
// PNG and BMP content, cursors' hot spots and row formats, refused input, and writer output
// read back by our reader and by Qt's.
#include <gtest/gtest.h>

#include <QImageReader>

#include <string>
#include <vector>

#include "core/IOParams.h"
#include "core/LRBitmap.h"
#include "core/LRProgress.h"
#include "core/LRStream.h"
#include "io/codecs/LRBmp.h"
#include "io/codecs/LRIco.h"
#include "io/codecs/LRPng.h"
#include "io/CodecTestUtil.h"

using namespace lr;
using namespace lrtest;

namespace {

// One image of an icon or cursor file: its directory fields and its data.
struct TImageSpec {
    // The defaults match the 2 x 2 picture of FourBitDib. These fields fill the directory entry
    // alone, so a test can make them disagree with the header inside data.
    int width = 2, height = 2, colours = 0;
    int word4 = 1, word6 = 0;  // planes and bit count, or the hot spot
    std::vector<uint8_t> data;
};

// Lays out a 6-byte header, one 16-byte directory entry for each image, then the images' data in
// the same order. Type 1 makes an icon and 2 a cursor. Widths and heights are cut to one byte, so
// 256 would be stored as 0.
std::vector<uint8_t> MakeFile(int type, const std::vector<TImageSpec>& images)
{
    std::vector<uint8_t> f;
    Put16(f, 0);
    Put16(f, uint32_t(type));
    Put16(f, uint32_t(images.size()));
    // The first image starts right after the directory: at byte 22 for one image, at 38 for two.
    // Each entry then moves the offset on by its own data size, which holds because the data is
    // appended below without gaps.
    uint32_t offset = uint32_t(6 + 16 * images.size());
    for (const auto& im : images) {
        f.push_back(uint8_t(im.width));
        f.push_back(uint8_t(im.height));
        f.push_back(uint8_t(im.colours));
        f.push_back(0);
        Put16(f, uint32_t(im.word4));
        Put16(f, uint32_t(im.word6));
        Put32(f, uint32_t(im.data.size()));
        Put32(f, offset);
        offset += uint32_t(im.data.size());
    }
    for (const auto& im : images) f.insert(f.end(), im.data.begin(), im.data.end());
    return f;
}

// A device-independent image: header (height doubled), palette, colour rows, AND rows.
std::vector<uint8_t> Dib(int w, int h, int bits, const std::vector<uint32_t>& palette,
                         const std::vector<uint8_t>& colourRows, const std::vector<uint8_t>& maskRows,
                         int headerSize = 40)
{
    // The rows are copied as given, so the caller must pass them bottom row first and padded to
    // four bytes. headerSize changes the size field alone; 40 header bytes are written whatever it
    // says.
    std::vector<uint8_t> d;
    Put32(d, uint32_t(headerSize));
    Put32(d, uint32_t(w));
    // The height field counts the colour rows and the AND rows together, so a picture 2 rows high
    // stores 4. It stays doubled even when maskRows is empty.
    Put32(d, uint32_t(2 * h));
    Put16(d, 1);
    Put16(d, uint32_t(bits));
    Put32(d, 0);
    Put32(d, uint32_t(colourRows.size() + maskRows.size()));
    // Resolution is stored in pixels per metre: 11811 x 0.0254 = 299.9994, which rounds to 300,
    // and 2835 x 0.0254 = 72.009, which rounds to 72. The two differ so that swapped axes would
    // show.
    Put32(d, 11811);  // 300 DPI
    Put32(d, 2835);   // 72 DPI
    Put32(d, 0);
    Put32(d, 0);
    for (uint32_t c : palette) Put32(d, c);
    d.insert(d.end(), colourRows.begin(), colourRows.end());
    d.insert(d.end(), maskRows.begin(), maskRows.end());
    return d;
}

// Holds one read from start to end. params goes both ways: a test sets the image index, background
// or resource flag before calling Read and finds the reported sizes and hot spot there afterwards.
struct TRead {
    TLRReadResult result;
    TLRBitmap bmp;
    TIOParams params;
};

void Read(const std::vector<uint8_t>& f, TRead& r, bool cursor = false)
{
    TLRLocalProgress run;
    TLRMemoryStream s(f.data(), int64_t(f.size()));
    r.result = cursor ? ReadCURStream(s, r.bmp, r.params, run.prog, TLRReadRequest{})
                      : ReadICOStream(s, r.bmp, r.params, run.prog, TLRReadRequest{});
}

// An aborted write marks the test as failed but still returns the bytes written so far, so the
// reading half of the test runs too.
std::vector<uint8_t> Write(TLRBitmap& bmp, TIOParams& p)
{
    TLRLocalProgress run;
    TLRMemoryStream s;
    WriteICOStream(s, bmp, p, run.prog);
    EXPECT_FALSE(run.aborting);
    return s.Bytes();
}

// A bitmap without an alpha channel counts as opaque, so tests that care whether the channel
// exists must ask HasAlphaChannel themselves.
int Alpha(TLRBitmap& b, int x, int y) { return b.HasAlphaChannel() ? b.AlphaChannel()->Pixels_ie8(x, y) : 255; }

// A 2 x 2 16-colour image: bottom row indexes 1, 2 (2 transparent), top row 3, 4.
std::vector<uint8_t> FourBitDib()
{
    // Entry i is i times 0x100F03, which gives each index its own colour: entry 1 is stored as the
    // bytes 3, 15, 16 and entry 3 as 9, 45, 48. Up to entry 15 no byte overflows into the next.
    std::vector<uint32_t> pal(16, 0);
    for (int i = 0; i < 16; ++i) pal[size_t(i)] = uint32_t(i * 0x100F03);
    // Each byte holds two pixels, high half first, and each row is padded to four bytes. The first
    // row in the data is the bottom one, y = 1. Mask byte 0x40 is binary 01000000, so it marks x =
    // 1 of that row. The whole image takes 40 + 64 + 8 + 8 = 120 bytes.
    return Dib(2, 2, 4, pal, {0x12, 0, 0, 0, 0x34, 0, 0, 0}, {0x40, 0, 0, 0, 0x00, 0, 0, 0});
}

TEST(Ico, ThirdOfThreeImagesLoadsWithTheSizesOfAll)
{
    // One source is scaled to three sizes at three bit counts, so a reader that picked the wrong
    // directory entry would show it in the size. The third size is not square, which also catches
    // width and height being swapped.
    TLRBitmap src = Gradient(40, 30);
    src.ReplaceAlphaChannel(AlphaRamp(40, 30));
    TIOParams w;
    w.ICO_Sizes[0] = TPoint{16, 16};
    w.ICO_Sizes[1] = TPoint{32, 32};
    w.ICO_Sizes[2] = TPoint{48, 24};
    w.ICO_BitCount[0] = 4;
    w.ICO_BitCount[1] = 8;
    w.ICO_BitCount[2] = 32;
    const auto file = Write(src, w);
    TRead r;
    r.params.SetImageIndex(2);
    Read(file, r);
    ASSERT_TRUE(r.result.Ok()) << r.result.Text();
    EXPECT_EQ(r.params.ImageCount(), 3);
    EXPECT_EQ(r.bmp.Width(), 48);
    EXPECT_EQ(r.bmp.Height(), 24);
    EXPECT_EQ(r.params.ICO_Sizes[0], (TPoint{16, 16}));
    EXPECT_EQ(r.params.ICO_Sizes[1], (TPoint{32, 32}));
    EXPECT_EQ(r.params.ICO_Sizes[2], (TPoint{48, 24}));
    EXPECT_EQ(r.params.ICO_BitCount[0], 4);
    EXPECT_EQ(r.params.ICO_BitCount[2], 32);
    // A 32-bit icon image is reported as 4 samples of 8 bits, not as one sample of 32.
    EXPECT_EQ(r.params.BitsPerSample, 8);
    EXPECT_EQ(r.params.SamplesPerPixel, 4);
    EXPECT_TRUE(r.bmp.HasAlphaChannel());
    // Image indexes start at 0, so with three images index 3 is the first one out of range and
    // must be refused, not replaced by the last image.
    TRead bad;
    bad.params.SetImageIndex(3);
    Read(file, bad);
    EXPECT_EQ(bad.result.Code, lrrCorrupt);
}

TEST(Ico, WriterImagesReadBackExactlyAtEveryBitCount)
{
    for (int bits : {1, 4, 8, 24, 32}) {
        SCOPED_TRACE(bits);
        TLRBitmap src = bits == 1 ? Mono(21, 13) : Gradient(21, 13, unsigned(bits));
        // An exact round trip through a palette needs few colours. Four values by column and four
        // by row give at most 16 combinations, which fit even the 4-bit palette.
        if (bits == 4 || bits == 8)
            for (int y = 0; y < 13; ++y)
                for (int x = 0; x < 21; ++x) {
                    uint8_t* q = src.Scanline(y) + 3 * x;
                    q[0] = uint8_t((x % 4) * 50);
                    q[1] = uint8_t((y % 4) * 60 + 3);
                    q[2] = 17;
                }
        if (bits >= 24) src.ReplaceAlphaChannel(AlphaRamp(21, 13));
        TIOParams w;
        w.ICO_Sizes[0] = TPoint{21, 13};
        w.ICO_BitCount[0] = bits;
        const auto file = Write(src, w);
        TRead r;
        Read(file, r);
        ASSERT_TRUE(r.result.Ok()) << r.result.Text();
        // Only the 32-bit image can carry graded alpha. At 24 bits the AND mask leaves just 0 or
        // 255, and at lower counts the opaque source must come back without an alpha channel.
        if (bits == 32) {
            EXPECT_TRUE(SamePixels(r.bmp, src));
            EXPECT_TRUE(SameAlpha(r.bmp, src));
        } else if (bits == 24) {
            // Alpha below 128 is transparent; those pixels are black in the file.
            for (int y = 0; y < 13; ++y)
                for (int x = 0; x < 21; ++x) {
                    const bool clear = src.AlphaChannel()->Pixels_ie8(x, y) < 128;
                    EXPECT_EQ(Alpha(r.bmp, x, y), clear ? 0 : 255);
                    if (!clear) {
                        EXPECT_EQ(r.bmp.Pixels(x, y), src.Pixels(x, y));
                    }
                }
        } else {
            EXPECT_TRUE(SamePixels(r.bmp, src));
            EXPECT_FALSE(r.bmp.HasAlphaChannel());
        }
    }
}

TEST(Ico, SizeStoredAsZeroMeans256)
{
    TLRBitmap src = Gradient(256, 256);
    TIOParams w;
    w.ICO_Sizes[0] = TPoint{256, 256};
    w.ICO_BitCount[0] = 24;
    const auto file = Write(src, w);
    // Bytes 6 and 7 are the width and height of the first directory entry, right after the 6-byte
    // header. One byte cannot hold 256, so it is stored as 0.
    EXPECT_EQ(file[6], 0);
    EXPECT_EQ(file[7], 0);
    TRead r;
    Read(file, r);
    ASSERT_TRUE(r.result.Ok());
    EXPECT_EQ(r.bmp.Width(), 256);
    EXPECT_EQ(r.bmp.Height(), 256);
    EXPECT_EQ(r.params.ICO_Sizes[0], (TPoint{256, 256}));
    EXPECT_TRUE(SamePixels(r.bmp, src));
}

TEST(Ico, ThirtyTwoBitsWithoutAlphaTakeTheAndMask)
{
    // 2 x 1: both alpha bytes 0, the AND mask marks the second pixel.
    const std::vector<uint8_t> rows = {1, 2, 3, 0, 4, 5, 6, 0};
    TImageSpec im;
    im.height = 1;
    im.word6 = 32;
    // Mask byte 0x40 has its second bit from the left set, which stands for x = 1. Since both
    // alpha bytes are 0, taking them literally would hide the whole picture.
    im.data = Dib(2, 1, 32, {}, rows, {0x40, 0, 0, 0});
    TRead r;
    Read(MakeFile(1, {im}), r);
    ASSERT_TRUE(r.result.Ok()) << r.result.Text();
    EXPECT_EQ(Alpha(r.bmp, 0, 0), 255);
    EXPECT_EQ(Alpha(r.bmp, 1, 0), 0);
    EXPECT_EQ(r.bmp.Pixels(0, 0), (TRGB{1, 2, 3}));
    // Without a mask the image is opaque rather than invisible.
    im.data = Dib(2, 1, 32, {}, rows, {});
    TRead o;
    Read(MakeFile(1, {im}), o);
    ASSERT_TRUE(o.result.Ok());
    EXPECT_FALSE(o.bmp.HasAlphaChannel());
}

TEST(Ico, SixteenColourTransparencyShowsTheBackgroundWithAlphaZero)
{
    TImageSpec im;
    im.colours = 16;
    im.word6 = 4;
    im.data = FourBitDib();
    const auto file = MakeFile(1, {im});
    TRead r;
    Read(file, r);
    ASSERT_TRUE(r.result.Ok()) << r.result.Text();
    EXPECT_EQ(r.bmp.PixelFormat(), lr24RGB);
    // The bottom row of the data is y = 1 in the bitmap. TRGB lists its values here in the file's
    // order, blue first, so 0x100F03 appears as 3, 15, 16.
    EXPECT_EQ(r.bmp.Pixels(0, 1), (TRGB{3, 15, 16}));     // index 1
    EXPECT_EQ(r.bmp.Pixels(1, 1), (TRGB{255, 255, 255}));  // masked: white
    EXPECT_EQ(Alpha(r.bmp, 1, 1), 0);
    EXPECT_EQ(Alpha(r.bmp, 0, 0), 255);
    EXPECT_EQ(r.params.BitsPerSample, 4);
    EXPECT_EQ(r.params.DpiX(), 300);
    EXPECT_EQ(r.params.DpiY(), 72);
    TRead g;
    // The chosen background replaces the default white under masked pixels. RGBColor takes red
    // first, so 9, 99, 199 comes back as 199, 99, 9.
    g.params.ICO_Background = RGBColor(9, 99, 199);
    Read(file, g);
    EXPECT_EQ(g.bmp.Pixels(1, 1), (TRGB{199, 99, 9}));
    TRead n;
    n.params.NativePixelFormat = true;
    Read(file, n);
    ASSERT_EQ(n.bmp.PixelFormat(), lr8p);
    // In the native format the masked pixel keeps its palette index 2 instead of taking the
    // background colour; only its alpha tells that it is transparent.
    EXPECT_EQ(n.bmp.Scanline(1)[1], 2);
    EXPECT_EQ(Alpha(n.bmp, 1, 1), 0);
}

TEST(Ico, MonochromeAndMaskGivesBackgroundOrItsOpposite)
{
    // 4 x 1: colour bits 0 1 0 1, AND bits 0 0 1 1: black, white, transparent, inverting.
    TImageSpec im;
    im.width = 4;
    im.height = 1;
    im.word6 = 1;
    im.data = Dib(4, 1, 1, {0x000000, 0xFFFFFF}, {0x50, 0, 0, 0}, {0x30, 0, 0, 0});
    const auto file = MakeFile(1, {im});
    TRead r;
    Read(file, r);
    ASSERT_TRUE(r.result.Ok()) << r.result.Text();
    ASSERT_EQ(r.bmp.PixelFormat(), lr1g);
    // Where the mask bit is set, colour bit 0 gives the background and colour bit 1 its opposite.
    // With the default white background, pixel 2 is therefore white and pixel 3 black, both with
    // alpha 0; a black background swaps them.
    const bool white[4] = {false, true, true, false};
    const int alpha[4] = {255, 255, 0, 0};
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(r.bmp.Pixels_ie1(x, 0), white[x]) << x;
        EXPECT_EQ(Alpha(r.bmp, x, 0), alpha[x]) << x;
    }
    TRead b;
    b.params.ICO_Background = clBlack;
    Read(file, b);
    EXPECT_FALSE(b.bmp.Pixels_ie1(2, 0));
    EXPECT_TRUE(b.bmp.Pixels_ie1(3, 0));
}

TEST(Ico, PngImagesAndBitmapFilesGoToTheirReaders)
{
    TLRBitmap src = Gradient(12, 10);
    src.ReplaceAlphaChannel(AlphaRamp(12, 10));
    TLRMemoryStream png;
    {
        TLRLocalProgress run;
        TIOParams p;
        WritePNGStreamEx(png, src, p, src.AlphaChannel(), run.prog);
        ASSERT_FALSE(run.aborting);
    }
    TImageSpec im;
    im.width = 12;
    im.height = 10;
    im.word6 = 32;
    im.data = png.Bytes();
    // The second entry holds a plain bitmap image and is never read here. It shows that ICO_PNG
    // describes the chosen image while ImageCount still covers the whole directory.
    TImageSpec second = im;
    second.data = FourBitDib();
    TRead r;
    Read(MakeFile(1, {im, second}), r);
    ASSERT_TRUE(r.result.Ok()) << r.result.Text();
    EXPECT_TRUE(r.params.ICO_PNG);
    EXPECT_EQ(r.params.ImageCount(), 2);
    EXPECT_TRUE(SamePixels(r.bmp, src));
    EXPECT_TRUE(SameAlpha(r.bmp, src));

    TLRMemoryStream bmpFile;
    {
        TLRLocalProgress run;
        TIOParams p;
        TLRBitmap opaque = Gradient(7, 5);
        WriteBMPStreamEx(bmpFile, opaque, p, run.prog, false);
        TRead b;
        // A complete BMP file, with no icon directory at all, goes through the icon reader and
        // must still decode.
        Read(bmpFile.Bytes(), b);
        ASSERT_TRUE(b.result.Ok()) << b.result.Text();
        EXPECT_TRUE(SamePixels(b.bmp, opaque));
    }
}

TEST(Ico, CursorsReportTheirHotSpotAndChooseRowsByBitCount)
{
    // A 24-bit cursor whose directory claims 2 colours: 24-bit rows, not 1-bit ones.
    TImageSpec im;
    im.width = 2;
    im.height = 1;
    im.colours = 2;
    im.word4 = 1;
    im.word6 = 0;
    // Two 3-byte pixels make 6 bytes, padded to 8. Rows read as 1-bit ones would take their pixels
    // from the wrong bits and shift the mask that follows.
    const std::vector<uint8_t> rows = {10, 20, 30, 40, 50, 60, 0, 0};
    im.data = Dib(2, 1, 24, {}, rows, {0x80, 0, 0, 0});
    TRead r;
    Read(MakeFile(2, {im}), r, true);
    ASSERT_TRUE(r.result.Ok()) << r.result.Text();
    EXPECT_EQ(r.params.CUR_XHotSpot, 1);
    EXPECT_EQ(r.params.CUR_YHotSpot, 0);
    // For this cursor the full depth is reported as a single sample of 24 bits, unlike the 32-bit
    // icon above with its 4 samples of 8.
    EXPECT_EQ(r.params.BitsPerSample, 24);
    EXPECT_EQ(r.params.SamplesPerPixel, 1);
    EXPECT_EQ(r.bmp.PixelFormat(), lr24RGB);
    EXPECT_EQ(r.bmp.Pixels(1, 0), (TRGB{40, 50, 60}));
    EXPECT_EQ(Alpha(r.bmp, 0, 0), 0);
    // A cursor keeps an opaque alpha channel.
    im.data = Dib(2, 1, 24, {}, rows, {0, 0, 0, 0});
    im.word4 = 7;
    im.word6 = 9;
    TRead o;
    Read(MakeFile(2, {im}), o, true);
    ASSERT_TRUE(o.result.Ok());
    EXPECT_TRUE(o.bmp.HasAlphaChannel());
    EXPECT_EQ(o.params.CUR_XHotSpot, 7);
    EXPECT_EQ(o.params.CUR_YHotSpot, 9);
}

TEST(Ico, CursorPaletteNeverOutgrowsItsBitCount)
{
    // A 1-bit cursor whose directory claims 16 colours: two palette entries are read, so
    // the rows stay where they are.
    TImageSpec im;
    im.width = 4;
    im.height = 1;
    im.colours = 16;
    // The palette takes 8 bytes. Reading 16 entries would take 64 and run over both the colour row
    // and the mask. Row byte 0x90 is binary 1001 in its high half: white, black, black, white.
    im.data = Dib(4, 1, 1, {0x000000, 0xFFFFFF}, {0x90, 0, 0, 0}, {0, 0, 0, 0});
    TRead r;
    Read(MakeFile(2, {im}), r, true);
    ASSERT_TRUE(r.result.Ok()) << r.result.Text();
    ASSERT_EQ(r.bmp.PixelFormat(), lr1g);
    const bool white[4] = {true, false, false, true};
    for (int x = 0; x < 4; ++x) EXPECT_EQ(r.bmp.Pixels_ie1(x, 0), white[x]) << x;
    EXPECT_EQ(r.params.Palette.size(), 2u);
}

TEST(Ico, ResourceImagesHaveNoHeaderOrDirectory)
{
    // An icon resource is the image alone; a cursor resource starts with its hot spot.
    TRead icon;
    icon.params.IsResource = true;
    // A resource holds one image, so the requested index 3 is ignored and reported back as 0
    // instead of failing as it would in a file.
    icon.params.SetImageIndex(3);
    Read(FourBitDib(), icon);
    ASSERT_TRUE(icon.result.Ok()) << icon.result.Text();
    EXPECT_EQ(icon.params.ImageIndex(), 0);
    EXPECT_EQ(icon.params.ICO_Sizes[0], (TPoint{2, 2}));
    EXPECT_EQ(icon.bmp.Pixels(0, 0), (TRGB{9, 45, 48}));  // index 3
    EXPECT_EQ(Alpha(icon.bmp, 1, 1), 0);
    std::vector<uint8_t> cur;
    // The hot spot takes four bytes, x then y, in front of the image header. A reader that did not
    // skip them would take 5 and 11 for the header size.
    Put16(cur, 5);
    Put16(cur, 11);
    const auto dib = Dib(2, 1, 24, {}, {10, 20, 30, 40, 50, 60, 0, 0}, {0x40, 0, 0, 0});
    cur.insert(cur.end(), dib.begin(), dib.end());
    TRead c;
    c.params.IsResource = true;
    Read(cur, c, true);
    ASSERT_TRUE(c.result.Ok()) << c.result.Text();
    EXPECT_EQ(c.params.CUR_XHotSpot, 5);
    EXPECT_EQ(c.params.CUR_YHotSpot, 11);
    EXPECT_EQ(c.bmp.Pixels(0, 0), (TRGB{10, 20, 30}));
    EXPECT_EQ(Alpha(c.bmp, 1, 0), 0);
}

TEST(Ico, HeaderSizesThatTheDataCannotHoldDoNotDecideTheSize)
{
    // The header claims 65535 x 32767; the directory's 2 x 2 is what the data holds.
    std::vector<uint8_t> dib = FourBitDib();
    // Bytes 4 and 5 are the low half of the width, 8 and 9 that of the doubled height: 65535, and
    // 65535 / 2 = 32767.
    dib[4] = dib[5] = 0xFF;
    dib[8] = dib[9] = 0xFF;
    TImageSpec im;
    im.word6 = 4;
    im.data = dib;
    TRead r;
    Read(MakeFile(1, {im}), r);
    ASSERT_TRUE(r.result.Ok()) << r.result.Text();
    EXPECT_EQ(r.bmp.Width(), 2);
    EXPECT_EQ(r.bmp.Height(), 2);
    // A directory height that repeats the doubled header height: the header's size wins.
    im.data = FourBitDib();
    // Here the directory says 4 while the header's doubled height 4 means 2 rows. Trusting the
    // directory would ask for twice the rows that exist.
    im.height = 4;
    TRead d;
    Read(MakeFile(1, {im}), d);
    ASSERT_TRUE(d.result.Ok());
    EXPECT_EQ(d.bmp.Height(), 2);
}

TEST(Ico, DamagedFilesFailWithTheirCode)
{
    // The edit runs before MakeFile, so the directory's data size always matches the edited data.
    // A cut image is thus found by its missing rows, not by a size that points past the end.
    auto fourBit = [](std::function<void(std::vector<uint8_t>&)> edit) {
        TImageSpec im;
        im.word6 = 4;
        im.data = FourBitDib();
        edit(im.data);
        return MakeFile(1, {im});
    };
    // In the image header, byte 0 starts the header size, byte 14 the bit count and byte 16 the
    // compression. Removing 2 bytes shortens the mask; removing 9 takes the 8 mask bytes and one
    // colour byte. The last case announces 3 images, which need 54 bytes, and holds 9.
    struct TCase { const char* what; std::vector<uint8_t> file; TLRReadCode code; bool native = false; } cases[] = {
        {"header of 12 bytes", fourBit([](std::vector<uint8_t>& d) { d[0] = 12; }), lrrCorrupt},
        {"header longer than the data", fourBit([](std::vector<uint8_t>& d) { d[0] = 0xFF; d[1] = 0xFF; }), lrrCorrupt},
        {"compressed", fourBit([](std::vector<uint8_t>& d) { d[16] = 2; }), lrrUnsupported},
        {"bit count 3", fourBit([](std::vector<uint8_t>& d) { d[14] = 3; }), lrrUnsupported},
        {"mask cut", fourBit([](std::vector<uint8_t>& d) { d.erase(d.end() - 2, d.end()); }), lrrTruncated},
        {"rows cut", fourBit([](std::vector<uint8_t>& d) { d.erase(d.end() - 9, d.end()); }), lrrTruncated},
        {"16 bits natively", fourBit([](std::vector<uint8_t>& d) { d[14] = 16; }), lrrUnsupported, true},
        {"no images", MakeFile(1, {}), lrrCorrupt},
        {"directory cut", std::vector<uint8_t>{0, 0, 1, 0, 3, 0, 16, 16, 0}, lrrTruncated},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        TRead r;
        r.params.NativePixelFormat = c.native;
        Read(c.file, r);
        EXPECT_EQ(r.result.Code, c.code) << r.result.Text();
    }
    auto offsetPastEnd = fourBit([](std::vector<uint8_t>&) {});
    // Byte 18 is the low byte of the entry's data offset. The file has 22 + 120 = 142 bytes, so
    // the new offset is 103 and leaves 39 bytes, one too few for a 40-byte header.
    offsetPastEnd[18] = uint8_t(offsetPastEnd.size() - 39);
    TRead r;
    Read(offsetPastEnd, r);
    EXPECT_EQ(r.result.Code, lrrCorrupt);
}

TEST(Ico, QtReadsWhatTheWriterWrites)
{
    // Qt reads icons through an optional plug-in, so its absence skips the test instead of failing
    // it.
    if (!QImageReader::supportedImageFormats().contains("ico")) GTEST_SKIP() << "no Qt icon plug-in";
    for (int bits : {1, 4, 8, 24, 32}) {
        SCOPED_TRACE(bits);
        TLRBitmap src = bits == 1 ? Mono(32, 32) : Gradient(32, 32, unsigned(bits));
        // As in the round trip above, at most 16 colours keep the palette images exact, so any
        // difference comes from the format and not from colour reduction.
        if (bits == 4 || bits == 8)
            for (int y = 0; y < 32; ++y)
                for (int x = 0; x < 32; ++x) {
                    uint8_t* q = src.Scanline(y) + 3 * x;
                    q[0] = uint8_t((x % 4) * 50);
                    q[1] = uint8_t((y % 4) * 60 + 3);
                    q[2] = 171;
                }
        // Qt takes transparency from the alpha of 32-bit images only.
        if (bits == 32) src.ReplaceAlphaChannel(AlphaRamp(32, 32));
        TIOParams w;
        w.ICO_Sizes[0] = TPoint{32, 32};
        w.ICO_BitCount[0] = bits;
        const auto file = Write(src, w);
        TRead ours;
        Read(file, ours);
        ASSERT_TRUE(ours.result.Ok());
        EXPECT_TRUE(SamePixels(ours.bmp, src));
        // Alpha is compared for 32 bits alone; our own reader is checked against the source first,
        // which tells a writer or reader error from a disagreement with Qt.
        EXPECT_TRUE(SameAsQt(ours.bmp, QtDecode(file, "ICO"), bits == 32));
    }
}

}  // namespace
