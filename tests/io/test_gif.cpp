// The GIF reader on files built here: pixel formats by palette, interlace, disposal and
// composition, comments, image indexes, the frame cache, and damaged data (one case per
// boundary: codes past the next free one, indexes past the palette, cut data).
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <memory>
#include <string>
#include <vector>

#include "core/IOParams.h"
#include "core/LRBitmap.h"
#include "core/LRProgress.h"
#include "core/LRStream.h"
#include "io/LRImageLimits.h"
#include "io/LumeronIO.h"
#include "io/codecs/LRGif.h"

using namespace lr;

namespace {

using TBytes = std::vector<uint8_t>;
struct TColour {
    uint8_t r, g, b;
};

// GIF stores 16-bit numbers with the low byte first.
void U16(TBytes& b, int v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

// LZW codes of literal indexes only, with a clear code often enough that the code width
// never grows; `leadingClear` false leaves out the first clear code.
TBytes LiteralLZW(const std::vector<uint8_t>& idx, int minCode, bool leadingClear = true, bool end = true)
{
    // The end code is clear + 1 and the first free code clear + 2. For minCode 2 these are 4, 5
    // and 6, and codes are 3 bits wide.
    const int clear = 1 << minCode, width = minCode + 1;
    std::vector<int> codes;
    if (leadingClear) codes.push_back(clear);
    int run = 0;
    for (uint8_t i : idx) {
        // After a clear code the first literal adds no table entry and each later one adds one.
        // Stopping at clear - 2 literals leaves the next free code at 2 * clear - 1 at most, so
        // the decoder stays at the first width. For minCode 2 that means a clear code after every
        // two pixels.
        if (run == clear - 2) {
            codes.push_back(clear);
            run = 0;
        }
        codes.push_back(i);
        ++run;
    }
    if (end) codes.push_back(clear + 1);
    TBytes out;
    uint32_t acc = 0;
    int bits = 0;
    for (int c : codes) {
        // Codes are packed from the lowest bit upward. The codes 4, 1, 5 at 3 bits give 4 + 8 +
        // 320 = 0x14C, stored as 4C 01.
        acc |= uint32_t(c) << bits;
        bits += width;
        while (bits >= 8) {
            out.push_back(uint8_t(acc));
            acc >>= 8;
            bits -= 8;
        }
    }
    // The last byte is filled up with zero bits.
    if (bits) out.push_back(uint8_t(acc));
    return out;
}

// A block's length is one byte, so 300 bytes become blocks of 255 and 45, then the closing 0.
// Empty data writes just the closing 0.
void SubBlocks(TBytes& b, const TBytes& data)
{
    for (size_t i = 0; i < data.size(); i += 255) {
        const size_t n = std::min<size_t>(255, data.size() - i);
        b.push_back(uint8_t(n));
        b.insert(b.end(), data.begin() + std::ptrdiff_t(i), data.begin() + std::ptrdiff_t(i + n));
    }
    b.push_back(0);
}

// One image for MakeGif. The indexes are taken in stored order, so an interlaced frame needs its
// rows already sorted by pass. A transparent value of -1 means none, and an empty local palette
// means the global one applies.
struct TFrame {
    int x = 0, y = 0, w = 0, h = 0;
    std::vector<uint8_t> idx;
    int disposal = 0;
    int transparent = -1;
    bool interlaced = false;
    std::vector<TColour> local;
    TBytes lzw;  // when set: these codes instead of the literal encoding
};

// A GIF file: logical screen, global palette (padded to a power of two), comments, frames.
TBytes MakeGif(int w, int h, const std::vector<TColour>& pal, const std::vector<TFrame>& frames, int bg = 0,
               const std::vector<std::vector<std::string>>& comments = {}, bool trailer = true)
{
    // Smallest number of bits, at least 1, whose range holds n entries: 2 gives 1, while 3 and 4
    // give 2.
    auto bitsOf = [](size_t n) {
        int b = 1;
        while ((size_t(1) << b) < n) ++b;
        return b;
    };
    TBytes b = {'G', 'I', 'F', '8', '9', 'a'};
    U16(b, w);
    U16(b, h);
    const int gb = bitsOf(pal.size());
    // The top bit says that a global palette follows and the low bits hold its size exponent less
    // one, so four entries give 0x81. With an empty palette the byte is 0 and no entries are
    // written.
    b.push_back(uint8_t(pal.empty() ? 0 : 0x80 | (gb - 1)));
    b.push_back(uint8_t(bg));
    b.push_back(0);
    auto palette = [&](const std::vector<TColour>& p, int bits) {
        for (int i = 0; i < (1 << bits); ++i) {
            // A palette must have a power of two entries in the file, so the missing ones are
            // written as black.
            const TColour c = i < int(p.size()) ? p[size_t(i)] : TColour{0, 0, 0};
            b.insert(b.end(), {c.r, c.g, c.b});
        }
    };
    if (!pal.empty()) palette(pal, gb);
    for (const auto& comment : comments) {
        b.insert(b.end(), {0x21, 0xFE});
        for (const std::string& part : comment) {
            // The length has to fit one byte and must not be 0, because a zero byte here would end
            // the comment before its remaining parts.
            b.push_back(uint8_t(part.size()));
            b.insert(b.end(), part.begin(), part.end());
        }
        b.push_back(0);
    }
    for (const TFrame& f : frames) {
        // A control block precedes each frame, even one with no special settings. Disposal starts
        // at bit 2 and bit 0 marks a transparent index: disposal 2 with transparency gives 2 * 4 +
        // 1 = 9.
        b.insert(b.end(), {0x21, 0xF9, 4, uint8_t(f.disposal << 2 | (f.transparent >= 0 ? 1 : 0)), 5, 0,
                           uint8_t(f.transparent >= 0 ? f.transparent : 0), 0});
        b.push_back(0x2C);
        U16(b, f.x);
        U16(b, f.y);
        U16(b, f.w);
        U16(b, f.h);
        const int lb = bitsOf(f.local.size());
        b.push_back(uint8_t((f.interlaced ? 0x40 : 0) | (f.local.empty() ? 0 : 0x80 | (lb - 1))));
        if (!f.local.empty()) palette(f.local, lb);
        // GIF requires at least 2 here, even for two colours. That is also what lets a test store
        // index 2 or 3 with a two-entry palette.
        const int minCode = std::max(2, f.local.empty() ? gb : lb);
        b.push_back(uint8_t(minCode));
        SubBlocks(b, f.lzw.empty() ? LiteralLZW(f.idx, minCode) : f.lzw);
    }
    if (trailer) b.push_back(0x3B);
    return b;
}

struct TRead {
    TLRBitmap bmp;
    std::unique_ptr<TIOParams> P = std::make_unique<TIOParams>();
    TLRReadResult result;
};

TRead Read(const TBytes& file, int index = 0, TGIFReadOptions opt = {}, bool native = false)
{
    TRead r;
    TLRLocalProgress run;
    TLRMemoryStream s(file.data(), int64_t(file.size()));
    r.P->SetImageIndex(index);
    r.P->NativePixelFormat = native;
    // Frames left in the cache by an earlier read must not serve this one. With the cache switched
    // off nothing is cleared, and the sequential test relies on that.
    if (opt.UseFrameCache) ClearGIFFrameCache();
    r.result = ReadGIFStreamEx(s, r.bmp, *r.P, run.prog, opt);
    // Checked on every read made through this helper: the progress record is aborting exactly when
    // the result is not Ok, so partly decoded images count as aborted too.
    EXPECT_EQ(run.aborting, !r.result.Ok()) << r.result.Text();
    return r;
}

TGIFReadOptions NoCache()
{
    TGIFReadOptions o;
    o.UseFrameCache = false;
    return o;
}

// Gives the same rrggbb text as Hex, so a failed comparison prints two readable colours and the
// channel order inside TRGB does not matter.
std::string Rgb(const TLRBitmap& b, int x, int y)
{
    const TRGB p = b.Pixels(x, y);
    char s[16];
    std::snprintf(s, sizeof s, "%02x%02x%02x", p.r, p.g, p.b);
    return s;
}

// A bitmap without an alpha channel counts as opaque. A test that needs to know whether the
// channel exists has to ask AlphaChannelIfAny itself.
int Alpha(const TLRBitmap& b, int x, int y)
{
    const TLRBitmap* a = b.AlphaChannelIfAny();
    return a ? a->Pixels_ie8(x, y) : 255;
}

// No entry is black, so a pixel drawn from entry 0 can be told from one that reads black because
// its index lies past the palette.
const std::vector<TColour> kPal = {{10, 20, 30}, {200, 100, 50}, {90, 180, 250}, {255, 255, 255}};

// Indexes that differ in every row and column (a 7 x 5 frame, values 0..3).
std::vector<uint8_t> Pattern(int w, int h, int mod = 4)
{
    std::vector<uint8_t> v;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) v.push_back(uint8_t((x + 2 * y + x * y) % mod));
    return v;
}

std::string Hex(const TColour& c)
{
    char s[16];
    std::snprintf(s, sizeof s, "%02x%02x%02x", c.r, c.g, c.b);
    return s;
}

}  // namespace

TEST(GifReader, PixelsMatchQtsReaderAndTheIndexes)
{
    const auto idx = Pattern(7, 5);
    const TBytes file = MakeGif(7, 5, kPal, {{0, 0, 7, 5, idx}});
    TRead r = Read(file);
    ASSERT_TRUE(r.result.Ok()) << r.result.Text();
    EXPECT_EQ(r.bmp.PixelFormat(), lr24RGB);
    QByteArray qa(reinterpret_cast<const char*>(file.data()), int(file.size()));
    QImage q = QImage::fromData(qa, "GIF").convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(q.isNull());  // the encoding here is a valid GIF for another reader too
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            EXPECT_EQ(Rgb(r.bmp, x, y), Hex(kPal[idx[size_t(y * 7 + x)]])) << x << "," << y;
            const QRgb c = q.pixel(x, y);
            EXPECT_EQ(Rgb(r.bmp, x, y), Hex({uint8_t(qRed(c)), uint8_t(qGreen(c)), uint8_t(qBlue(c))}));
        }
    EXPECT_EQ(r.P->ImageCount(), 1);
    // Four palette entries need 2 bits; the value describes the file, not the 24-bit bitmap just
    // read.
    EXPECT_EQ(r.P->BitsPerSample, 2);
    EXPECT_EQ(r.P->SamplesPerPixel, 1);
    EXPECT_EQ(r.P->GIF_WinWidth, 7);
    // The file stores no resolution, so this is a default value.
    EXPECT_EQ(r.P->DpiX(), 300);

    TRead n = Read(file, 0, NoCache(), true);
    ASSERT_EQ(n.bmp.PixelFormat(), lr8p);
    // Pattern gives (3 + 8 + 12) % 4 = 3 at this place; the native format keeps the index itself
    // instead of a colour.
    EXPECT_EQ(n.bmp.Pixels_ie8(3, 4), idx[4 * 7 + 3]);
    // TRGB lists blue first, so the entry {200, 100, 50} appears here as {50, 100, 200}.
    EXPECT_EQ(n.bmp.GetPaletteEntry(1), (TRGB{50, 100, 200}));
}

TEST(GifReader, TwoColourPalettesChooseThePixelFormat)
{
    const std::vector<uint8_t> idx = {0, 1, 1, 0, 1, 0, 0, 0, 1, 1};  // 10 wide: past one byte
    // The 1-bit format is chosen just when entry 0 is exactly black and entry 1 exactly white.
    // Swapped entries, or 254 in place of one 255, give 24 bits, and the swapped pair stays
    // indexed with 8 bits in native mode.
    struct TCase {
        std::vector<TColour> pal;
        bool native;
        TLRPixelFormat want;
    } cases[] = {
        {{{0, 0, 0}, {255, 255, 255}}, false, lr1g},
        {{{0, 0, 0}, {255, 255, 255}}, true, lr1g},
        {{{255, 255, 255}, {0, 0, 0}}, false, lr24RGB},
        {{{255, 255, 255}, {0, 0, 0}}, true, lr8p},
        {{{0, 0, 0}, {254, 255, 255}}, false, lr24RGB},
    };
    for (const TCase& c : cases) {
        TRead r = Read(MakeGif(10, 1, c.pal, {{0, 0, 10, 1, idx}}), 0, NoCache(), c.native);
        ASSERT_TRUE(r.result.Ok());
        EXPECT_EQ(r.bmp.PixelFormat(), c.want);
        for (int x = 0; x < 10; ++x) EXPECT_EQ(Rgb(r.bmp, x, 0), Hex(c.pal[idx[size_t(x)]])) << x;
    }
}

TEST(GifReader, InterlacedRowsComeInDisplayOrder)
{
    const int w = 3, h = 11;  // passes 0,8 | 4 | 2,6,10 | 1,3,5,7,9
    std::vector<uint8_t> display(size_t(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) display[size_t(y * w + x)] = uint8_t((y + x) % 4);
    std::vector<uint8_t> stored;
    // Collects the display rows in the order the file stores them: 0, 8, 4, 2, 6, 10, 1, 3, 5, 7,
    // 9. The reader has to put the second stored row back at row 8.
    for (int pass : {0, 1, 2, 3}) {
        const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
        for (int y = start[pass]; y < h; y += step[pass])
            stored.insert(stored.end(), display.begin() + y * w, display.begin() + (y + 1) * w);
    }
    TFrame f{0, 0, w, h, stored};
    f.interlaced = true;
    TRead r = Read(MakeGif(w, h, kPal, {f}));
    ASSERT_TRUE(r.result.Ok());
    EXPECT_TRUE(r.P->GIF_Interlaced);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) EXPECT_EQ(Rgb(r.bmp, x, y), Hex(kPal[display[size_t(y * w + x)]])) << x << "," << y;
}

TEST(GifReader, DisposalRestoresBackgroundOrPreviousCanvas)
{
    // Frame 0 fills the 4 x 3 screen with 1; frame 1 draws 2 at (1,1) 2 x 1 with the given
    // disposal; frame 2 draws one pixel of 3 at (3,2).
    for (int disposal : {0, 1, 2, 3}) {
        SCOPED_TRACE(disposal);
        TFrame f1{1, 1, 2, 1, {2, 2}};
        // The disposal belongs to frame 1 but takes effect after it has been shown, so it becomes
        // visible when frame 2 is composed.
        f1.disposal = disposal;
        const TBytes file = MakeGif(4, 3, kPal, {{0, 0, 4, 3, std::vector<uint8_t>(12, 1)}, f1, {3, 2, 1, 1, {3}}}, 0);
        TRead r = Read(file, 2, NoCache());
        ASSERT_TRUE(r.result.Ok()) << r.result.Text();
        ASSERT_EQ(r.bmp.Width(), 4);
        EXPECT_EQ(Rgb(r.bmp, 3, 2), Hex(kPal[3]));
        EXPECT_EQ(Rgb(r.bmp, 0, 0), Hex(kPal[1]));
        if (disposal == 2) {  // background colour, transparent
            EXPECT_EQ(Rgb(r.bmp, 1, 1), Hex(kPal[0]));
            EXPECT_EQ(Alpha(r.bmp, 1, 1), 0);
            // Just the rectangle of frame 1 is cleared; its neighbour at (0,1) stays opaque.
            EXPECT_EQ(Alpha(r.bmp, 0, 1), 255);
        } else if (disposal == 3) {  // the canvas before frame 1
            EXPECT_EQ(Rgb(r.bmp, 1, 1), Hex(kPal[1]));
            EXPECT_EQ(Alpha(r.bmp, 1, 1), 255);
        } else {
            EXPECT_EQ(Rgb(r.bmp, 2, 1), Hex(kPal[2]));
        }
        // The composed picture covers the whole screen, so its position is 0 although frame 2 lies
        // at (3,2), and the action reads 2 whichever disposal frame 1 had.
        EXPECT_EQ(r.P->GIF_Action, 2);
        EXPECT_EQ(r.P->GIF_XPos, 0);
    }
}

TEST(GifReader, TransparentPixelsLeaveTheCanvasAndFramesAreClipped)
{
    TFrame over{2, 1, 4, 4, Pattern(4, 4)};  // reaches 2 columns and 1 row past a 4 x 4 screen
    over.transparent = 0;
    const TBytes file = MakeGif(4, 4, kPal, {{0, 0, 4, 4, std::vector<uint8_t>(16, 3)}, over});
    TRead r = Read(file, 1, NoCache());
    ASSERT_TRUE(r.result.Ok());
    ASSERT_EQ(r.bmp.Width(), 4);
    ASSERT_EQ(r.bmp.Height(), 4);
    const auto idx = Pattern(4, 4);
    for (int y = 1; y < 4; ++y)
        for (int x = 2; x < 4; ++x) {
            // The row length is the frame's full width of 4, although just two of its columns fall
            // on the screen. For (3,2) the index is at 1 * 4 + 1 = 5.
            const int i = idx[size_t((y - 1) * 4 + (x - 2))];
            EXPECT_EQ(Rgb(r.bmp, x, y), Hex(kPal[i == 0 ? 3 : i])) << x << "," << y;
        }
    EXPECT_TRUE(r.P->GIF_FlagTranspColor);
    EXPECT_EQ(r.P->GIF_TranspColor, RGBColor(10, 20, 30));
    // An interlaced frame of no columns draws nothing.
    TFrame empty{1, 1, 0, 5, {}};
    empty.interlaced = true;
    // These two bytes hold the codes 4, 1, 5: clear, one pixel, end. The pixel has no place in a
    // frame without columns and must be dropped without an error.
    empty.lzw = {0x4C, 0x01};
    TRead e = Read(MakeGif(4, 4, kPal, {{0, 0, 4, 4, std::vector<uint8_t>(16, 3)}, empty}), 1, NoCache());
    ASSERT_TRUE(e.result.Ok()) << e.result.Text();
    EXPECT_EQ(Rgb(e.bmp, 1, 1), Hex(kPal[3]));
    // Frames wholly right of or below the canvas draw nothing.
    TRead out = Read(MakeGif(4, 4, kPal, {{0, 0, 4, 4, std::vector<uint8_t>(16, 3)}, {9, 1, 2, 2, {1, 1, 1, 1}},
                                          {1, 7, 2, 2, {2, 2, 2, 2}}}), 2, NoCache());
    ASSERT_TRUE(out.result.Ok()) << out.result.Text();
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(Rgb(out.bmp, x, y), Hex(kPal[3]));

    // A single transparent frame keeps its mask in the alpha channel.
    TFrame t{0, 0, 4, 4, Pattern(4, 4)};
    t.transparent = 2;
    TRead s = Read(MakeGif(4, 4, kPal, {t}));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(Alpha(s.bmp, x, y), idx[size_t(y * 4 + x)] == 2 ? 0 : 255);
    TGIFReadOptions ignore = NoCache();
    ignore.IgnoreTransparency = true;
    // With transparency ignored the channel is absent altogether, not merely opaque, which the
    // Alpha helper could not tell apart.
    EXPECT_EQ(Read(MakeGif(4, 4, kPal, {t}), 0, ignore).bmp.AlphaChannelIfAny(), nullptr);
}

TEST(GifReader, CommentSubBlocksAreEntries)
{
    // Each sub-block becomes its own entry, and one that starts with a zero byte gives none. The
    // explicit length 2 is needed, as the string would otherwise end at that zero.
    TRead r = Read(MakeGif(1, 1, kPal, {{0, 0, 1, 1, {1}}}, 0, {{"first", "second"}, {std::string("\0x", 2)}}));
    ASSERT_TRUE(r.result.Ok());
    EXPECT_EQ(r.P->GIF_Comments, (std::vector<std::string>{"first", "second"}));
}

TEST(GifReader, ImageIndexBeyondTheFramesComposesThemAll)
{
    const TBytes file =
        MakeGif(3, 2, kPal, {{0, 0, 3, 2, std::vector<uint8_t>(6, 1)}, {0, 0, 1, 1, {2}}, {2, 1, 1, 1, {3}}});
    TRead last = Read(file, 2, NoCache());
    TRead beyond = Read(file, 10, NoCache());
    ASSERT_TRUE(beyond.result.Ok());
    EXPECT_EQ(beyond.P->ImageCount(), 3);
    // The requested index is kept as given and not reduced to the last frame, so callers have to
    // compare it with ImageCount.
    EXPECT_EQ(beyond.P->ImageIndex(), 10);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(Rgb(beyond.bmp, x, y), Rgb(last.bmp, x, y));
    // This pixel comes from frame 1 and the next one from frame 2, which shows that both later
    // frames were drawn on top of frame 0.
    EXPECT_EQ(Rgb(beyond.bmp, 0, 0), Hex(kPal[2]));
    EXPECT_EQ(Rgb(beyond.bmp, 2, 1), Hex(kPal[3]));

    TGIFReadOptions raw = NoCache();
    // Raw gives the stored frame without composing: its own width of 1 and its own position, where
    // a composed read gives the screen's width.
    raw.Raw = true;
    TRead r = Read(file, 2, raw);
    EXPECT_EQ(r.bmp.Width(), 1);
    EXPECT_EQ(r.P->GIF_XPos, 2);
}

TEST(GifReader, SequentialFramesThroughTheCacheEqualFreshReads)
{
    std::vector<TFrame> frames;
    for (int i = 0; i < 6; ++i) {
        // Positions, disposals and transparency all vary, so each step changes the canvas in
        // another way. At most x = 2 + 3 and y = 1 + 2 are reached, inside the 6 x 4 screen.
        TFrame f{i % 3, i % 2, 3, 2, Pattern(3, 2, 4)};
        f.disposal = i % 4;
        f.transparent = i % 2 ? 1 : -1;
        frames.push_back(f);
    }
    const TBytes file = MakeGif(6, 4, kPal, frames, 2);
    // Cleared once before the loop and not inside it, so that each read can build on frames kept
    // from the one before. This is why the cached read below calls ReadGIFStreamEx directly: the
    // Read helper would empty the cache each time.
    ClearGIFFrameCache();
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        TLRLocalProgress run;
        TLRMemoryStream s(file.data(), int64_t(file.size()));
        TLRBitmap cached;
        TIOParams p;
        p.SetImageIndex(i);
        ASSERT_TRUE(ReadGIFStreamEx(s, cached, p, run.prog, TGIFReadOptions{}).Ok());
        TRead fresh = Read(file, i, NoCache());
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x) {
                EXPECT_EQ(Rgb(cached, x, y), Rgb(fresh.bmp, x, y));
                EXPECT_EQ(Alpha(cached, x, y), Alpha(fresh.bmp, x, y));
            }
    }
}

TEST(GifReader, MissingInitialClearCodeKeepsTheFirstPixel)
{
    TFrame f{0, 0, 3, 1, {}};
    // The codes are 2, 1, 4, 3, 5: no clear code at the start, but one before the third pixel. The
    // decoder must begin with a fresh table and must not drop the first code.
    f.lzw = LiteralLZW({2, 1, 3}, 2, false);
    TRead r = Read(MakeGif(3, 1, kPal, {f}));
    ASSERT_TRUE(r.result.Ok()) << r.result.Text();
    EXPECT_EQ(Rgb(r.bmp, 0, 0), Hex(kPal[2]));
    EXPECT_EQ(Rgb(r.bmp, 1, 0), Hex(kPal[1]));
    EXPECT_EQ(Rgb(r.bmp, 2, 0), Hex(kPal[3]));
}

TEST(GifReader, DamagedDataFailsWithACodeAndDefinedPixels)
{
    const auto idx = Pattern(5, 4);
    // Codes of a 5 x 4 frame cut after 7 pixels: the rest reads index 0, never old memory.
    TFrame cut{0, 0, 5, 4, {}};
    // Neither the remaining pixels nor an end code are written, although the block structure and
    // the trailer are intact. The cut is therefore noticed by the decoder, not by the file parser.
    cut.lzw = LiteralLZW(std::vector<uint8_t>(idx.begin(), idx.begin() + 7), 2, true, false);
    TRead c = Read(MakeGif(5, 4, kPal, {cut}));
    EXPECT_EQ(c.result.Code, lrrTruncated) << c.result.Text();
    // A cut image fails and yet counts as partial: the pixels read so far stay usable.
    EXPECT_TRUE(c.result.Partial());
    // Pixel 6, the last one stored, lies at column 1 of row 1 in a frame 5 wide.
    EXPECT_EQ(Rgb(c.bmp, 1, 1), Hex(kPal[idx[6]]));
    for (int x = 2; x < 5; ++x) EXPECT_EQ(Rgb(c.bmp, x, 3), Hex(kPal[0]));

    // A code equal to the next free code is the string being defined; one past it is corrupt.
    // Minimum code size 2: clear 4, end 5, first free 6; width 3 bits.
    auto codes = [](std::vector<int> cs) {
        TBytes out;
        uint32_t acc = 0;
        int bits = 0;
        for (int v : cs) {
            acc |= uint32_t(v) << bits;
            bits += 3;
            while (bits >= 8) {
                out.push_back(uint8_t(acc));
                acc >>= 8;
                bits -= 8;
            }
        }
        if (bits) out.push_back(uint8_t(acc));
        return out;
    };
    TFrame kwk{0, 0, 3, 1, {}};
    // Two data codes fill three pixels. Code 6 is used before its entry is complete, so the
    // decoder must build it from the previous string and that string's own first index. The next
    // free code is then 7, so the end code is still read with 3 bits.
    kwk.lzw = codes({4, 1, 6, 5});  // 1, then "1 1"
    TRead k = Read(MakeGif(3, 1, kPal, {kwk}));
    ASSERT_TRUE(k.result.Ok()) << k.result.Text();
    for (int x = 0; x < 3; ++x) EXPECT_EQ(Rgb(k.bmp, x, 0), Hex(kPal[1]));
    TFrame past{0, 0, 3, 1, {}};
    // After the single literal the next free code is 6, so 7 refers to an entry that cannot exist
    // yet.
    past.lzw = codes({4, 1, 7, 5});
    EXPECT_EQ(Read(MakeGif(3, 1, kPal, {past})).result.Code, lrrCorrupt);

    // Indexes past a two-entry palette: corrupt, drawn black; a background and a
    // transparent index past it read black without failing.
    const std::vector<TColour> two = {{10, 20, 30}, {200, 100, 50}};
    // Index 2 can be stored because the minimum code size is 2 even for two colours; the palette
    // ends at index 1.
    TRead p = Read(MakeGif(4, 1, two, {{0, 0, 4, 1, {0, 1, 2, 1}}}));
    EXPECT_EQ(p.result.Code, lrrCorrupt);
    EXPECT_EQ(Rgb(p.bmp, 2, 0), "000000");
    TFrame tr{0, 0, 2, 1, {0, 1}};
    tr.transparent = 200;
    // The frame covers two of the three columns, so column 2 shows the background, whose index 250
    // lies past the palette.
    TRead b = Read(MakeGif(3, 1, two, {tr}, 250));
    ASSERT_TRUE(b.result.Ok()) << b.result.Text();
    EXPECT_EQ(b.P->GIF_Background, clBlack);
    EXPECT_EQ(b.P->GIF_TranspColor, clBlack);
    EXPECT_EQ(Rgb(b.bmp, 2, 0), "000000");

    // Minimum code sizes: 1 and 12 are refused, 11 (codes of 12 bits) is read.
    TBytes bad = MakeGif(1, 1, kPal, {{0, 0, 1, 1, {1}}});
    const size_t at = bad.size() - 1 - 4 - 1;  // the minimum code size byte: before 2 data + size + end
    for (uint8_t m : {uint8_t(1), uint8_t(12)}) {
        TBytes b2 = bad;
        // Guards the offset worked out above: if MakeGif ever changes its layout, the test stops
        // here instead of altering some other byte.
        ASSERT_EQ(b2[at], 2);
        b2[at] = m;
        EXPECT_EQ(Read(b2).result.Code, lrrCorrupt) << int(m);
    }
    TFrame wide{0, 0, 2, 1, {}};
    {
        TBytes w;
        uint32_t acc = 0;
        int bits = 0;
        // With a minimum code size of 11 the clear code is 2048, the end code 2049, and codes take
        // 12 bits, the widest GIF allows. Four codes make 48 bits, that is 6 bytes.
        for (int v : {2048, 3, 1, 2049}) {
            acc |= uint32_t(v) << bits;
            bits += 12;
            while (bits >= 8) {
                w.push_back(uint8_t(acc));
                acc >>= 8;
                bits -= 8;
            }
        }
        if (bits) w.push_back(uint8_t(acc));
        wide.lzw = w;
    }
    TBytes w11 = MakeGif(2, 1, kPal, {wide});
    // MakeGif wrote 2 for the four-colour palette, so the byte is replaced by 11. Counting back
    // from the end come the trailer, the closing zero, the 6 data bytes, their length and then
    // this byte. It holds as long as the data fits one sub-block.
    w11[w11.size() - 1 - 1 - wide.lzw.size() - 1 - 1] = 11;
    TRead r11 = Read(w11);
    ASSERT_TRUE(r11.result.Ok()) << r11.result.Text();
    EXPECT_EQ(Rgb(r11.bmp, 0, 0), Hex(kPal[3]));
    EXPECT_EQ(Rgb(r11.bmp, 1, 0), Hex(kPal[1]));
}

TEST(GifReader, RefusalsNameTheirReason)
{
    // The signature and screen fields take 13 bytes and the palette of four entries 12 more. A cut
    // at 10 therefore falls in the screen fields and one at 20 in the palette.
    const TBytes good = MakeGif(2, 2, kPal, {{0, 0, 2, 2, {0, 1, 2, 3}}});
    struct TCase {
        const char* what;
        TBytes file;
        TLRReadCode code;
    } cases[] = {
        {"no signature", {'G', 'I', 'X', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0}, lrrBadSignature},
        {"header cut", TBytes(good.begin(), good.begin() + 10), lrrTruncated},
        {"palette cut", TBytes(good.begin(), good.begin() + 20), lrrTruncated},
        {"no image", MakeGif(2, 2, kPal, {}), lrrCorrupt},
        {"no trailer", MakeGif(2, 2, kPal, {{0, 0, 2, 2, {0, 1, 2, 3}}}, 0, {}, false), lrrTruncated},
    };
    for (const TCase& c : cases) {
        TRead r = Read(c.file);
        EXPECT_EQ(r.result.Code, c.code) << c.what << ": " << r.result.Text();
        EXPECT_FALSE(r.result.Message.empty()) << c.what;
    }
    // A canvas beyond the limits is refused before anything is allocated.
    TLRImageLimits small;
    small.MaxPixels = 1000;
    // Declared after the table has run, so the small limit does not affect the reads above.
    TLRScopedImageLimits scope(small);
    // Both frames are a single pixel, so it is the 2000 x 2000 canvas, 4 million pixels against a
    // limit of 1000, that has to be refused.
    TRead big = Read(MakeGif(2000, 2000, kPal, {{0, 0, 1, 1, {1}}, {5, 5, 1, 1, {2}}}));
    EXPECT_EQ(big.result.Code, lrrBeyondLimits) << big.result.Text();
    EXPECT_TRUE(big.bmp.IsEmpty());
}

// Through the I/O object: the file name's "::N" chooses the frame, the image count is the
// frame count, and the transparent colour (else the screen's background) becomes the
// object's background.
TEST(GifReader, IoObjectLoadsFramesByNameAndTakesTheBackground)
{
    namespace fs = std::filesystem;
    // The process number keeps runs at the same time from writing into and deleting each other's
    // files.
    const fs::path dir = fs::temp_directory_path() / ("lr_gif_io_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    auto write = [&](const std::string& name, const TBytes& b) {
        std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
        return dir / name;
    };
    TFrame second{1, 0, 1, 1, {2}};
    second.transparent = 0;
    const fs::path anim = write("anim.gif", MakeGif(2, 1, kPal, {{0, 0, 2, 1, {1, 1}}, second, {0, 0, 1, 1, {0}}}, 3));
    TLRBitmap pic;
    TLumeronIO io;
    io.AttachBitmap(&pic);
    // The number after "::" counts from 0, so this is the second frame, composed over the first.
    ASSERT_TRUE(io.LoadFromFile(fs::path(anim.string() + "::1"))) << io.LastResult().Text();
    EXPECT_EQ(io.Params().ImageCount(), 3);
    EXPECT_EQ(io.Params().FileType, 2);
    EXPECT_EQ(Rgb(pic, 0, 0), Hex(kPal[1]));
    EXPECT_EQ(Rgb(pic, 1, 0), Hex(kPal[2]));
    EXPECT_EQ(io.Background(), RGBColor(10, 20, 30));  // palette entry 0, the transparent index
    ASSERT_TRUE(io.LoadFromFile(fs::path(anim.string() + "::2")));
    // Frame 2 draws index 0 as an ordinary colour, since transparency was set for frame 1 alone.
    EXPECT_EQ(Rgb(pic, 0, 0), Hex(kPal[0]));
    EXPECT_EQ(io.Background(), RGBColor(255, 255, 255));  // no transparency: the background entry 3
    const fs::path plain = write("plain.gif", MakeGif(2, 1, kPal, {{0, 0, 2, 1, {0, 1}}}, 2));
    ASSERT_TRUE(io.LoadFromFile(plain));
    EXPECT_EQ(io.Background(), RGBColor(90, 180, 250));
    // A header with no palette, followed at once by the trailer: well formed, but without an
    // image.
    const fs::path broken = write("broken.gif", TBytes{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x3B});
    EXPECT_FALSE(io.LoadFromFile(broken));
    EXPECT_EQ(io.LastResult().Code, lrrCorrupt) << io.LastResult().Text();
    // The background of the last good load stays in place when a load fails.
    EXPECT_EQ(io.Background(), RGBColor(90, 180, 250));
    fs::remove_all(dir);
}

TEST(GifReader, ManyFramesAreListedCheaply)
{
    // 20000 one-pixel frames; the last one read alone and composed.
    std::vector<TFrame> frames;
    for (int i = 0; i < 20000; ++i) frames.push_back({i % 3, 0, 1, 1, {uint8_t(i % 4)}});
    const TBytes file = MakeGif(3, 1, kPal, frames);
    TGIFReadOptions raw = NoCache();
    raw.Raw = true;
    // Just the last frame is wanted, yet the count must still cover all 20000, so the reader has
    // to walk the whole list. Index 19999 has colour 19999 % 4 = 3 and column 19999 % 3 = 1.
    TRead r = Read(file, 19999, raw);
    ASSERT_TRUE(r.result.Ok()) << r.result.Text();
    EXPECT_EQ(r.P->ImageCount(), 20000);
    EXPECT_EQ(Rgb(r.bmp, 0, 0), Hex(kPal[19999 % 4]));
    EXPECT_EQ(r.P->GIF_XPos, 19999 % 3);
}
