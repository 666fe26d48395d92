// Pictures through the system clipboard (Qt's clipboard on the offscreen platform): the raw
// block, the DIB/BMP, PNG for other programs, copy, cut and paste with selections.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <cstring>

#include "ProcTestView.h"
#include "core/LRGlobalSettings.h"
#include "core/LRMask.h"
#include "platform/LRClipboard.h"
#include "proc/LRDib.h"
#include "proc/LRRawBitmap.h"
#include "proc/LumeronProc.h"

using namespace lr;

namespace {

// Fills a picture that must have three bytes per pixel, since p advances by 3. Values wrap at 256,
// and seed shifts the first and third bytes so that two pictures can differ. With seed 0, pixel
// (17, 9) holds the bytes 119, 102, 244.
void Gradient(TLRBitmap& b, int seed = 0)
{
    for (int y = 0; y < b.Height(); ++y) {
        uint8_t* p = b.Scanline(y);
        for (int x = 0; x < b.Width(); ++x, p += 3) {
            p[0] = uint8_t(x * 7 + seed);
            p[1] = uint8_t(y * 11 + 3);
            p[2] = uint8_t((x * y + 91 + seed) & 255);
        }
    }
}

// Returns the three bytes in memory order, for 24-bit pictures only. Blue comes first, so the TRGB
// literals in the tests read blue, green, red: a background of RGBColor(10, 20, 30) is expected as
// {30, 20, 10}.
TRGB Px(TLRBitmap& b, int x, int y)
{
    const uint8_t* p = b.Scanline(y) + 3 * x;
    return TRGB{p[0], p[1], p[2]};
}

// Compares size, format and pixel rows only. Palette and alpha are not looked at, so tests that
// care about them check them separately.
bool SameRows(TLRBitmap& a, TLRBitmap& b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat()) return false;
    // Rounds the row up to whole bytes, so 13 pixels at 1 bit give (13 + 7) / 8 = 2 bytes.
    // Alignment padding after those bytes is left out of the comparison.
    const size_t n = size_t((int64_t(a.Width()) * PixelFormatBits(a.PixelFormat()) + 7) / 8);
    for (int y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.Scanline(y), b.Scanline(y), n) != 0) return false;
    return true;
}

// A block that Qt cannot read gives a null image, so callers check isNull() or the size before
// they look at pixels.
QImage Decode(const std::vector<uint8_t>& block, const char* format)
{
    QByteArray a(reinterpret_cast<const char*>(block.data()), qsizetype(block.size()));
    QBuffer buf(&a);
    QImageReader r(&buf, format);
    return r.read();
}

// The clipboard outlives a single test, so tests that expect it to be empty must first drop what
// an earlier one left there.
void ClearClipboard() { platform::SetClipboardBlocks({}); }

// proc is built with a pointer to view, so view has to stay declared before it: members are
// constructed in declaration order and destroyed in reverse.
struct TFixture {
    lrtest::TProcTestView view;
    TLumeronProc proc{&view};
    TFixture(int w, int h)
    {
        view.Bitmap()->Allocate(w, h, lr24RGB);
        Gradient(*view.Bitmap());
        proc.SetUndoStorage(lrMemory);
        // The undo counts and captions checked after cut and paste rely on entries being recorded
        // automatically.
        proc.SetAutoUndo(true);
    }
};

}  // namespace

TEST(RawBitmap, RoundTripsEveryFormatWithAlphaExactly)
{
    for (TLRPixelFormat f : {lr1g, lr8p, lr8g, lr16g, lr24RGB, lr32f, lrRGB48, lr32RGB}) {
        // A width of 13 is no multiple of 8, so the 1-bit case has a partly used last byte in each
        // row.
        TLRBitmap b(13, 5, lr24RGB);
        Gradient(b);
        ASSERT_TRUE(b.ConvertTo(f)) << PixelFormatName(f);
        TLRBitmap* a = b.AlphaChannel();
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 13; ++x) a->Scanline(y)[x] = uint8_t(x * 19 + y * 3);
        // The alpha values written above run from 0 to 240, so the channel must no longer count as
        // full.
        a->SetFull(false);
        const std::vector<uint8_t> block = RawBitmapBlock(b);
        TLRBitmap back;
        ASSERT_TRUE(ReadRawBitmap(block.data(), block.size(), back)) << PixelFormatName(f);
        EXPECT_TRUE(SameRows(b, back)) << PixelFormatName(f);
        ASSERT_NE(back.AlphaChannelIfAny(), nullptr);
        EXPECT_TRUE(SameRows(*b.AlphaChannel(), *back.AlphaChannel())) << PixelFormatName(f);
        // SameRows sees only the palette indices, so the palette length is compared on its own.
        if (f == lr8p) {
            EXPECT_EQ(back.PaletteLength(), b.PaletteLength());
        }
    }
}

// Each case spoils one thing in a good block. The reader must refuse it, give a reason and leave
// the target as it was.
TEST(RawBitmap, DamagedBlocksAreRefusedAndLeaveTheTarget)
{
    TLRBitmap b(6, 4, lr24RGB);
    Gradient(b);
    // Called for its side effect: asking for the channel creates it, so the block carries the
    // alpha data that the flag and short-alpha cases need.
    b.AlphaChannel();
    const std::vector<uint8_t> good = RawBitmapBlock(b);
    // Field offsets of a block without palette.
    constexpr size_t kPal = 16, kW = 20, kH = 24, kFmt = 28, kAlign = 71;
    // Returns a changed copy and leaves good intact, so faults do not add up between cases. The
    // value is written low byte first: 257 becomes 1, 1, 0, 0.
    auto with = [&](size_t at, int32_t v, int bytes = 4) {
        std::vector<uint8_t> d = good;
        for (int i = 0; i < bytes; ++i) d[at + size_t(i)] = uint8_t(v >> (8 * i));
        return d;
    };
    struct TCase { const char* what; std::vector<uint8_t> data; };
    std::vector<TCase> cases = {
        {"magic", with(0, 0x58)},
        {"negative version", with(12, -1)},
        {"palette count 257", with(kPal, 257)},
        {"palette count -1", with(kPal, -1)},
        {"width 0", with(kW, 0)},
        {"height beyond the data", with(kH, 5)},
        {"format equal to the count", with(kFmt, kPixelFormatCount, 1)},
        {"no format", with(kFmt, 0, 1)},
        {"alignment 0", with(kAlign, 0)},
        {"alignment 12", with(kAlign, 12)},
        {"alignment 2048", with(kAlign, 2048)},
    };
    // The flag follows the four alignment bytes and the four pixel rows. RowLen() is used because
    // it is the stored row length that counts here.
    const size_t alphaFlag = kAlign + 4 + size_t(b.RowLen()) * 4;
    cases.push_back({"alpha flag 2", with(alphaFlag, 2, 1)});
    cases.push_back({"alpha one byte short", std::vector<uint8_t>(good.begin(), good.end() - 1)});
    // Cuts the block at every seventh length, starting with an empty one, so that the end falls in
    // the header, the pixels and the alpha.
    for (size_t n = 0; n < good.size(); n += 7) cases.push_back({"prefix", std::vector<uint8_t>(good.begin(), good.begin() + long(n))});
    // One target serves all cases. Its size and the marker value 77 would show a reader that had
    // begun to overwrite it before finding the damage.
    TLRBitmap target(3, 3, lr8g);
    target.Scanline(1)[1] = 77;
    for (const TCase& c : cases) {
        std::string why;
        EXPECT_FALSE(ReadRawBitmap(c.data.data(), c.data.size(), target, &why)) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
        // This must stop the test on failure, because the next line reads row 1 of a picture that
        // might have been replaced.
        ASSERT_EQ(target.Width(), 3) << c.what;
        EXPECT_EQ(target.Scanline(1)[1], 77) << c.what;
    }
    // A version above 0 is read; a block without alpha removes the target's alpha.
    std::vector<uint8_t> v3 = with(12, 3);
    EXPECT_TRUE(ReadRawBitmap(v3.data(), v3.size(), target));
    b.RemoveAlphaChannel();
    const std::vector<uint8_t> noAlpha = RawBitmapBlock(b);
    target.AlphaChannel();
    ASSERT_TRUE(ReadRawBitmap(noAlpha.data(), noAlpha.size(), target));
    EXPECT_EQ(target.AlphaChannelIfAny(), nullptr);
}

TEST(Dib, WriterHeaderAndPixelsReadByQt)
{
    TLRBitmap rgb(7, 3, lr24RGB);
    Gradient(rgb, 40);
    struct TCase { TLRPixelFormat format; int bits; };
    for (TCase c : {TCase{lr24RGB, 24}, TCase{lr8g, 8}, TCase{lr8p, 8}, TCase{lr1g, 1}, TCase{lrRGB48, 24}}) {
        TLRBitmap b(rgb);
        ASSERT_TRUE(b.ConvertTo(c.format));
        const std::vector<uint8_t> dib = DibBlock(b, 300, 254);
        ASSERT_GE(dib.size(), 40u);
        // The top byte is made unsigned before the shift, as a value of 128 or more shifted by 24
        // would not fit a signed int.
        auto u32 = [&](size_t at) { return uint32_t(dib[at] | dib[at + 1] << 8 | dib[at + 2] << 16 | uint32_t(dib[at + 3]) << 24); };
        EXPECT_EQ(u32(0), 40u);
        EXPECT_EQ(u32(4), 7u);
        EXPECT_EQ(u32(8), 3u);
        EXPECT_EQ(dib[14], c.bits);
        EXPECT_EQ(u32(16), 0u);       // no compression
        EXPECT_EQ(u32(24), 11811u);   // trunc(300 x 39.3700787)
        EXPECT_EQ(u32(28), 9999u);    // trunc(254 x 39.3700787)
        const int colours = c.bits == 1 ? 2 : c.bits == 8 ? 256 : 0;
        // Rows are padded to four bytes: 7 pixels at 24 bits are 168 bits, (168 + 31) / 32 = 6
        // words, 24 bytes. The whole block is then 40 + 0 + 3 * 24 + 4 = 116 bytes; at 1 bit it is
        // 40 + 8 + 3 * 4 + 4 = 64.
        const size_t stride = size_t((7 * c.bits + 31) / 32 * 4);
        EXPECT_EQ(dib.size(), 40 + 4 * size_t(colours) + 3 * stride + 4) << "four spare bytes";
        // The BMP file form is read by Qt with the same pixels as the picture.
        const QImage q = Decode(BmpFileBlock(b, 300, 254), "BMP");
        ASSERT_FALSE(q.isNull()) << PixelFormatName(c.format);
        // Starts from the converted picture, not from rgb, so colours lost in the conversion to
        // gray, palette or 1 bit are lost on both sides.
        TLRBitmap want(b);
        want.ConvertTo(lr24RGB);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 7; ++x) {
                const TRGB p = Px(want, x, y);
                EXPECT_EQ(q.pixel(x, y), qRgb(p.r, p.g, p.b)) << PixelFormatName(c.format) << " " << x << "," << y;
            }
        EXPECT_EQ(q.dotsPerMeterX(), 11811);
    }
}

TEST(Dib, ReaderDepthsResolutionAndDamage)
{
    // A 4-bit DIB of 3 x 2 with a 16-entry table, 300 dpi: a 24-bit picture.
    std::vector<uint8_t> dib(40 + 64 + 8, 0);
    const auto put = [&](size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) dib[at + size_t(i)] = uint8_t(v >> (8 * i)); };
    // Header fields by offset: size 40, width 3, height 2, one plane, 4 bits, both resolutions and
    // 16 table entries. The positive height means that the bottom row is stored first.
    put(0, 40); put(4, 3); put(8, 2); dib[12] = 1; dib[14] = 4; put(24, 11811); put(28, 11811); put(32, 16);
    for (int i = 0; i < 16; ++i) { dib[40 + 4 * size_t(i)] = uint8_t(16 * i); dib[41 + 4 * size_t(i)] = uint8_t(100 + i); dib[42 + 4 * size_t(i)] = uint8_t(255 - 9 * i); }
    // The high half of a byte is the left pixel. Three pixels need 12 bits, and padding makes each
    // row four bytes long, hence the second row at 108.
    dib[104] = 0x12; dib[105] = 0x30;  // bottom row: 1, 2, 3
    dib[108] = 0xF0; dib[109] = 0x70;  // top row: 15, 0, 7
    TLRBitmap b;
    double dx = 0, dy = 0;
    ASSERT_TRUE(ReadDib(dib.data(), dib.size(), false, b, &dx, &dy));
    EXPECT_EQ(b.PixelFormat(), lr24RGB);
    EXPECT_EQ(b.Width(), 3);
    // 11811 / 39.3700787 is about 299.9994, so the reader has to arrive at the whole number for
    // this exact comparison to hold.
    EXPECT_EQ(dx, 300);
    EXPECT_EQ(dy, 300);
    // Index 15 in the table: blue 16 * 15 = 240, green 100 + 15 = 115, red 255 - 9 * 15 = 120.
    EXPECT_EQ(Px(b, 0, 0), (TRGB{240, 115, 120}));
    EXPECT_EQ(Px(b, 2, 1), (TRGB{48, 103, 228}));
    // Damaged: every prefix fails, a header claiming more rows than the data fails.
    for (size_t n = 0; n < dib.size() - 4; n += 5) {
        // The lengths run from 0 to 105, so even the longest prefix lacks the second stored row.
        // The 2 x 2 target must survive each refusal.
        TLRBitmap t(2, 2, lr8g);
        EXPECT_FALSE(ReadDib(dib.data(), n, false, t)) << n;
        EXPECT_EQ(t.Width(), 2);
    }
    std::vector<uint8_t> tall = dib;
    // Changes the low byte of the height: 200 rows of four bytes would need 800 bytes where 8 are
    // present.
    tall[8] = 200;
    TLRBitmap t;
    EXPECT_FALSE(ReadDib(tall.data(), tall.size(), false, t));
}

TEST(Clipboard, DefaultCopyWritesRawBmpAndPngButNothingForATinyPicture)
{
    TFixture f(1, 1);
    ClearClipboard();
    EXPECT_FALSE(f.proc.CopyToClipboard(lrcpAuto));
    EXPECT_TRUE(platform::ClipboardFormats().empty());

    TFixture g(30, 20);
    ASSERT_TRUE(g.proc.CopyToClipboard(lrcpAuto));
    EXPECT_TRUE(platform::ClipboardHasFormat(platform::kMimeLumeronRaw));
    EXPECT_TRUE(platform::ClipboardHasFormat(platform::kMimeBmp));
    EXPECT_TRUE(platform::ClipboardHasFormat(platform::kMimePng));
    // The PNG is what other programs read: decoded by Qt it shows the picture.
    const QImage q = Decode(platform::ClipboardBlock(platform::kMimePng), "PNG");
    ASSERT_EQ(q.size(), QSize(30, 20));
    const TRGB p = Px(*g.view.Bitmap(), 17, 9);
    // The top byte is forced to 255, so only the colours are compared and not the alpha of the
    // decoded PNG.
    EXPECT_EQ(q.pixel(17, 9) | 0xFF000000u, qRgb(p.r, p.g, p.b));
    // Without the raw format in the settings, no raw block.
    GlobalSettings().ClipboardCopyFormats = 0;
    ASSERT_TRUE(g.proc.CopyToClipboard(lrcpAuto));
    EXPECT_FALSE(platform::ClipboardHasFormat(platform::kMimeLumeronRaw));
    GlobalSettings().ClipboardCopyFormats = uint8_t(TLRClipboardFormat::lrfLumeron);
}

TEST(Clipboard, CopyThenPasteRestoresPixelsAndAlphaExactly)
{
    TFixture f(25, 17);
    TLRBitmap* a = f.view.Bitmap()->AlphaChannel();
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 25; ++x) a->Scanline(y)[x] = uint8_t(x * 10 + y);
    a->SetFull(false);
    // A copy taken before the view's bitmap is reallocated, as that bitmap is the only other
    // holder of the pixels.
    const TLRBitmap original(*f.view.Bitmap());
    ASSERT_TRUE(f.proc.CopyToClipboard(lrcpFullImage));
    // A different size and format, so the comparison can only succeed if the paste replaces the
    // whole picture.
    f.view.Bitmap()->Allocate(4, 4, lr8g);
    ASSERT_TRUE(f.proc.PasteFromClipboard(lrcpAuto, true, true, true));
    TLRBitmap& b = *f.view.Bitmap();
    EXPECT_TRUE(SameRows(b, const_cast<TLRBitmap&>(original)));
    ASSERT_NE(b.AlphaChannelIfAny(), nullptr);
    EXPECT_TRUE(SameRows(*b.AlphaChannel(), *const_cast<TLRBitmap&>(original).AlphaChannel()));
    EXPECT_EQ(f.proc.UndoCaption(0), "Paste");
}

TEST(Clipboard, PasteIntoASelectionStretchesOrFits)
{
    TFixture src(100, 50);
    ASSERT_TRUE(src.proc.CopyToClipboard(lrcpFullImage));
    struct TCase { bool fit; int w, h; int code; };
    // Stretching fills the 40 x 40 box. Fitting uses the smaller factor, min(40 / 100, 40 / 50) =
    // 0.4, which gives 40 x 20 and leaves the lower 20 rows of the box untouched.
    for (TCase c : {TCase{false, 40, 40, 89}, TCase{true, 40, 20, 89}}) {
        TFixture f(80, 80);
        // 240 bytes are the 80 pixels of a row at three bytes each.
        for (int y = 0; y < 80; ++y) std::memset(f.view.Bitmap()->Scanline(y), 200, 240);
        // Both corners belong to the selection: 10 to 49 is 40 columns.
        f.view.SelectRect(10, 12, 49, 51);  // a 40 x 40 box
        ASSERT_TRUE(f.proc.PasteFromClipboard(lrcpSelection, true, c.fit, true));
        TLRBitmap& b = *f.view.Bitmap();
        // Nearest neighbour: target (x, y) takes source (x * 100 / w, y * 50 / h).
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) {
                const bool pasted = x < c.w && y < c.h;
                const TRGB want = pasted ? Px(*src.view.Bitmap(), x * 100 / c.w, y * 50 / c.h) : TRGB{200, 200, 200};
                ASSERT_EQ(Px(b, 10 + x, 12 + y), want) << c.fit << " " << x << "," << y;
            }
        // Columns 9 and 50 are the first ones outside the box on either side.
        EXPECT_EQ(Px(b, 9, 12), (TRGB{200, 200, 200}));
        EXPECT_EQ(Px(b, 50, 12), (TRGB{200, 200, 200}));
        TLRUndoSource s;
        int index = 0, code = 0;
        std::string caption;
        f.proc.UndoEntryInfo(0, s, index, caption, code);
        EXPECT_EQ(caption, "Paste");
        EXPECT_EQ(code, c.code);
    }
}

TEST(Clipboard, FitKeepsSidesOfAtLeastOnePixel)
{
    TFixture src(1000, 2);
    ASSERT_TRUE(src.proc.CopyToClipboard(lrcpFullImage));
    TFixture f(30, 30);
    f.view.SelectRect(0, 0, 9, 9);
    ASSERT_TRUE(f.proc.PasteFromClipboard(lrcpSelection, true, true, true));
    // 1000 x 2 into 10 x 10: factor 0.01, 10 x 0.02 -> 10 x 1 (not 0).
    EXPECT_EQ(Px(*f.view.Bitmap(), 5, 0), Px(*src.view.Bitmap(), 500, 0));
}

TEST(Clipboard, CutWithASelectionPaintsExactlyTheSelectedPixels)
{
    TFixture f(40, 30);
    f.view.SetBackground(RGBColor(10, 20, 30));
    // An elliptic selection.
    f.view.SelectRect(0, 0, 0, 0);
    f.view.mask.Allocate(40, 30, true, 1);
    f.view.mask.DrawShape(TRect{5, 4, 31, 24}, lrmsEllipse, false, 0, 1);
    // The bounds must follow the drawn shape, because the expected size of the clipboard picture
    // is worked out from them below.
    f.view.mask.RecomputeBounds();
    const TLRBitmap before(*f.view.Bitmap());
    ASSERT_TRUE(f.proc.CutToClipboard(lrcpAuto, false, false));
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            const TRGB want = f.view.mask.IsSelected(x, y) ? TRGB{30, 20, 10} : Px(const_cast<TLRBitmap&>(before), x, y);
            ASSERT_EQ(Px(*f.view.Bitmap(), x, y), want) << x << "," << y;
        }
    ASSERT_EQ(f.proc.UndoCount(), 1);
    EXPECT_EQ(f.proc.UndoCaption(0), "Cut Selection");
    // The BMP on the clipboard shows the ellipse on a rectangle of the background colour.
    const QImage q = Decode(platform::ClipboardBlock(platform::kMimeBmp), "BMP");
    ASSERT_EQ(q.size(), QSize(f.view.mask.X2() - f.view.mask.X1() + 1, f.view.mask.Y2() - f.view.mask.Y1() + 1));
    // The corner of the bounding box lies outside the ellipse, so it shows the background.
    EXPECT_EQ(q.pixel(0, 0), qRgb(10, 20, 30));
    // (18, 14) is the middle of the shape's rectangle. Subtracting the mask's origin turns picture
    // coordinates into those of the clipboard picture.
    const int cx = 18 - f.view.mask.X1(), cy = 14 - f.view.mask.Y1();
    const TRGB mid = Px(const_cast<TLRBitmap&>(before), 18, 14);
    EXPECT_EQ(q.pixel(cx, cy), qRgb(mid.r, mid.g, mid.b));
}

TEST(Clipboard, CutWithoutSelectionAndEmptyPasteChangeNothing)
{
    TFixture f(20, 20);
    const TLRBitmap before(*f.view.Bitmap());
    EXPECT_FALSE(f.proc.CutToClipboard(lrcpAuto, false, false));
    EXPECT_EQ(f.proc.UndoCount(), 0);
    ClearClipboard();
    EXPECT_FALSE(f.proc.PasteFromClipboard(lrcpAuto, true, true, true));
    EXPECT_EQ(f.proc.UndoCount(), 0);
    EXPECT_TRUE(SameRows(*f.view.Bitmap(), const_cast<TLRBitmap&>(before)));
}

TEST(Clipboard, DamagedRawBlockFallsBackToTheNextFormat)
{
    TLRBitmap pic(5, 4, lr24RGB);
    Gradient(pic, 9);
    std::vector<uint8_t> raw = RawBitmapBlock(pic);
    // Spoils only the raw block, after it was built from pic; the BMP block is made from the same,
    // unharmed picture.
    raw[71] = 0;  // alignment 0
    TFixture f(3, 3);
    platform::SetClipboardBlocks({{platform::kMimeLumeronRaw, raw}, {platform::kMimeBmp, BmpFileBlock(pic, 72, 72)}});
    ASSERT_TRUE(f.proc.PasteFromClipboard(lrcpFullImage, true, true, true));
    // The 3 x 3 picture must have become the 5 x 4 one with the same rows, which only the BMP can
    // supply here.
    EXPECT_TRUE(SameRows(*f.view.Bitmap(), pic));
}

TEST(Clipboard, PictureFromAnotherProgramAsPng)
{
    QImage img(9, 6, QImage::Format_RGB32);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 9; ++x) img.setPixel(x, y, qRgb(x * 20, y * 30, 77));
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    TFixture f(3, 3);
    // PNG is the only format offered, so both CanPaste and the paste have to work without a raw or
    // BMP block.
    platform::SetClipboardBlocks({{platform::kMimePng, std::vector<uint8_t>(png.begin(), png.end())}});
    ASSERT_TRUE(f.proc.CanPaste(lrcpAuto));
    ASSERT_TRUE(f.proc.PasteFromClipboard(lrcpAuto, true, true, true));
    ASSERT_EQ(f.view.Bitmap()->Width(), 9);
    // At (4, 5) red is 4 * 20 = 80, green 5 * 30 = 150 and blue 77, listed blue first.
    EXPECT_EQ(Px(*f.view.Bitmap(), 4, 5), (TRGB{77, 150, 80}));
}
