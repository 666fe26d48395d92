/*
 * Checks the bitmap class and its relatives through their public calls: where the rows are stored
 * (one block, segments, a temporary file or a QImage), and what resizing, copying, converting and
 * alpha handling do to them. Most tests write a pattern that depends on the position, run one
 * operation and look the pattern up at its expected place. Memory shortage is simulated by an
 * allocator that refuses large blocks. That allocator, the global settings and the quantize hook
 * are shared by the whole process, so a test that changes one has to put it back.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QImage>
#include <QPainter>
#include <climits>
#include <cstring>
#include <filesystem>

#include "core/LRAllocator.h"
#include "core/LRBitmap.h"
#include "core/LRException.h"
#include "core/LRGlobalSettings.h"
#include "core/LRMask.h"
#include "core/LRQuantizeHook.h"

using namespace lr;

namespace {

// Refuses every block larger than a limit, so the fallbacks can be observed.
class TRefusingAllocator : public TLRMemoryAllocator {
public:
    // The limit itself is still granted, so a limit of 0 refuses every block that has a size.
    explicit TRefusingAllocator(size_t limit) : limit_(limit) {}
    void* Allocate(size_t size, uint8_t mode, TLRBlockKind& kind) override
    {
        if (size > limit_) return nullptr;
        // Smaller requests go to the normal allocator, which also reports the kind of block it
        // gave.
        return TLRMemoryAllocator::Allocate(size, mode, kind);
    }
private:
    size_t limit_;
};

// Installs an allocator for the scope of a test.
class TAllocatorScope {
public:
    // SetBitmapAllocator returns the allocator it replaces, and that one is kept here for the
    // destructor. Restoring it there also covers a test that leaves early through a failed ASSERT.
    explicit TAllocatorScope(size_t limit) : old_(SetBitmapAllocator(std::make_shared<TRefusingAllocator>(limit))) {}
    ~TAllocatorScope() { SetBitmapAllocator(old_); }
private:
    std::shared_ptr<TLRMemoryAllocator> old_;
};

// Fills an lr24RGB bitmap with a pattern that tells every pixel apart.
void Pattern24(TLRBitmap& b)
{
    for (int y = 0; y < b.Height(); ++y) {
        // The bytes are blue = x, green = y, red = x ^ y. They wrap at 256, so column 999 stores
        // 231.
        uint8_t* r = b.Scanline(y);
        for (int x = 0; x < b.Width(); ++x) {
            r[3 * x] = uint8_t(x);
            r[3 * x + 1] = uint8_t(y);
            r[3 * x + 2] = uint8_t(x ^ y);
        }
    }
}

// Tells whether the pixel now at (x, y) is the one Pattern24 wrote at (px, py). After a crop or
// shift the two positions differ. The casts wrap large coordinates the same way as the pattern
// does.
bool HasPattern24(TLRBitmap& b, int x, int y, int px, int py)
{
    TRGB p = b.Pixels_ie24RGB(x, y);
    return p.b == uint8_t(px) && p.g == uint8_t(py) && p.r == uint8_t(px ^ py);
}

// Returns the message of the library's exception, or an empty string if none was thrown. Other
// exception types pass through and fail the test.
std::string ErrorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const ELRException& e) {
        return e.what();
    }
    return {};
}

}  // namespace

TEST(BitmapFormats, RowLengthsFollowTheAlignmentRule)
{
    struct Case { int width; TLRPixelFormat format; int align; int64_t bytes; };
    // Rows are rounded up to whole multiples of the alignment in bits. 33 pixels of 1 bit become
    // 64 bits = 8 bytes, and 3 pixels of 24 bits are 72 bits, giving 12 bytes at 32-bit alignment
    // but 9 at 8-bit alignment.
    const Case cases[] = {
        {1, lr1g, 32, 4},     {33, lr1g, 32, 8},    {3, lr24RGB, 32, 12}, {1, lr8g, 32, 4},
        {5, lr8g, 32, 8},     {3, lr24RGB, 8, 9},   {2, lrRGB48, 32, 12}, {7, lr1g, 8, 1},
        {9, lr1g, 8, 2},      {3, lr32f, 32, 12},   {1, lr16g, 64, 8},    {0, lr24RGB, 32, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RowLength(c.width, PixelFormatBits(c.format), c.align), c.bytes)
            << c.width << " px of " << PixelFormatName(c.format) << " aligned " << c.align;
        // A new bitmap aligns its rows to 32 bits, so only those cases can be compared with a real
        // one. A width of 0 is left out because it allocates nothing.
        if (c.align == 32 && c.width > 0) {
            TLRBitmap b(c.width, 2, c.format);
            EXPECT_EQ(b.RowLen(), c.bytes);
        }
    }
    EXPECT_EQ(RowLength(-1, 8), -1);
    // The bit count would overflow 64 bits, which is reported as -1 instead of a wrapped length.
    EXPECT_EQ(RowLength(INT64_MAX / 2, 48), -1);
    EXPECT_EQ(RowLength(10, 8, 12), -1);  // not a multiple of 8 bits
}

TEST(BitmapFormats, BitAndChannelTables)
{
    // Both tables are indexed by the ordinal of the format. A new format needs an entry in each at
    // the same position, or the loop reads past their ends.
    const int bits[] = {0, 1, 8, 8, 16, 24, 32, 32, 48, 24, 32};
    const int channels[] = {0, 1, 1, 1, 1, 3, 1, 4, 3, 3, 4};
    for (int f = 0; f < kPixelFormatCount; ++f) {
        EXPECT_EQ(PixelFormatBits(TLRPixelFormat(f)), bits[f]);
        EXPECT_EQ(PixelFormatChannels(TLRPixelFormat(f)), channels[f]);
        // The ordinal is masked with 127 before the look-up.
        EXPECT_EQ(PixelFormatBits(TLRPixelFormat(f | 128)), bits[f]);
    }
}

TEST(BitmapAllocate, EmptyAndInvalidSizesFailCleanly)
{
    TLRBitmap b;
    EXPECT_TRUE(b.IsEmpty());
    // A bitmap without rows reports lrFile, so the location alone does not tell that a file
    // exists.
    EXPECT_EQ(b.Location(), lrFile);
    struct Case { int w, h; TLRPixelFormat f; };
    const Case cases[] = {
        {0, 10, lr24RGB}, {10, 0, lr8g}, {10, 10, lrNoFormat}, {-1, 10, lr24RGB},
        {10, -5, lr8g}, {INT_MAX, INT_MAX, lrRGB48},
    };
    // One bitmap goes through all cases, and after each failure it must be 0 x 0 again with no row
    // to hand out. The largest case has more bytes than 64 bits can count.
    for (const Case& c : cases) {
        EXPECT_FALSE(b.Allocate(c.w, c.h, c.f)) << c.w << "x" << c.h;
        EXPECT_EQ(b.Width(), 0);
        EXPECT_EQ(b.Height(), 0);
        EXPECT_TRUE(b.IsEmpty());
        EXPECT_EQ(b.Scanline(0), nullptr);
    }
    // A failed allocation after a good one leaves an empty bitmap, not the old rows.
    ASSERT_TRUE(b.Allocate(4, 4, lr8g));
    EXPECT_FALSE(b.Allocate(-4, 4, lr8g));
    EXPECT_TRUE(b.IsEmpty());
}

TEST(BitmapAllocate, ResizeRejectsNegativeAndUnholdableSizes)
{
    TLRBitmap b(10, 10, lr24RGB);
    // Unlike Allocate, which returns false, Resize throws on a bad size, and it does so before
    // touching the picture.
    EXPECT_EQ(ErrorOf([&] { b.Resize(-1, 10); }), "Invalid size");
    EXPECT_EQ(ErrorOf([&] { b.Resize(10, -1); }), "Invalid size");
    EXPECT_EQ(ErrorOf([&] { b.Resize(INT_MAX, INT_MAX); }), "Invalid size");
    EXPECT_EQ(b.Width(), 10);  // unchanged
    EXPECT_EQ(b.Height(), 10);
}

TEST(BitmapAllocate, RowsAreTopDownAnd64ByteAligned)
{
    TLRBitmap b(10, 5, lr24RGB);
    ASSERT_EQ(b.Location(), lrMemory);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b.Scanline(0)) % 64, 0u);
    // 10 pixels take 30 bytes and the row 32, so consecutive rows are RowLen apart and not width x
    // 3.
    EXPECT_EQ(b.Scanline(1) - b.Scanline(0), b.RowLen());
    EXPECT_EQ(b.Scanline(4) - b.Scanline(0), 4 * b.RowLen());
}

TEST(BitmapAllocate, RefusedBlockFallsBackToSegmentsThenFile)
{
    // 1000 x 100 lr24RGB: 300000 bytes in one block; 25 rows (75000 bytes) per segment.
    {
        // The limit lies between the 75000 bytes of a segment and the 300000 of the whole picture,
        // so only the single block is refused.
        TAllocatorScope refuse(100000);
        TLRBitmap b(1000, 100, lr24RGB);
        ASSERT_FALSE(b.IsEmpty());
        EXPECT_EQ(b.Location(), lrMemory);
        EXPECT_EQ(b.SegmentCount(), 4);
        Pattern24(b);
        EXPECT_TRUE(HasPattern24(b, 999, 99, 999, 99));
        // Row 26 is in the second segment and row 99 in the last, so both checks go beyond the
        // first block.
        EXPECT_TRUE(HasPattern24(b, 5, 26, 5, 26));
        // Copies of a segmented bitmap read every row right.
        TLRBitmap c(b);
        EXPECT_TRUE(HasPattern24(c, 999, 99, 999, 99));
    }
    {
        // Now the segments are refused too, and the temporary file is what remains.
        TAllocatorScope refuse(0);
        TLRBitmap b(1000, 100, lr24RGB);
        ASSERT_FALSE(b.IsEmpty());
        EXPECT_EQ(b.Location(), lrFile);
        EXPECT_FALSE(b.TempFileName().empty());
        Pattern24(b);
        EXPECT_TRUE(HasPattern24(b, 999, 99, 999, 99));
        EXPECT_TRUE(HasPattern24(b, 3, 0, 3, 0));
    }
    {
        TAllocatorScope refuse(0);
        auto& s = GlobalSettings();
        // The settings belong to the whole process. Without putting the old values back, later
        // tests would have no file to fall back on.
        const bool frag = s.UseFragmentedMemory, file = s.UseFileFallback;
        s.UseFileFallback = false;
        TLRBitmap b;
        b.SetLocation(lrMemory);
        // With no memory and no file allowed, Allocate returns false and leaves the bitmap empty.
        EXPECT_FALSE(b.Allocate(1000, 100, lr24RGB));
        EXPECT_TRUE(b.IsEmpty());
        s.UseFragmentedMemory = frag;
        s.UseFileFallback = file;
    }
}

TEST(BitmapFile, ThresholdZeroRowsSurviveBeingFetchedInTurn)
{
    TLRBitmap b;
    // A threshold of 0 sends any picture to a file, even though memory is asked for next.
    b.SetMemoryThreshold(0);
    b.SetLocation(lrMemory);
    ASSERT_TRUE(b.Allocate(16, 8, lr8g));
    EXPECT_EQ(b.Location(), lrFile);
    uint8_t* r0 = b.Scanline(0);
    std::memset(r0, 0x11, 16);
    // Fetching row 1 has to write row 0 back first, because both use the same buffer. From here on
    // r0 points at the data of row 1.
    uint8_t* r1 = b.Scanline(1);
    EXPECT_EQ(r0, r1);  // one row buffer at a time
    std::memset(r1, 0x22, 16);
    // Reading row 0 again brings back 0x11 from the file, after the buffer held 0x22.
    EXPECT_EQ(b.Scanline(0)[15], 0x11);
    EXPECT_EQ(b.Scanline(1)[0], 0x22);
    EXPECT_EQ(b.Pixels_ie8(7, 0), 0x11);

    // The temporary file: "IMG" prefix, owner-only, in the settings' folder, removed at the end.
    const std::filesystem::path name = b.TempFileName();
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(name.filename().string().rfind("IMG", 0), 0u);
    struct stat st {};
    ASSERT_EQ(::stat(name.c_str(), &st), 0);
    // Only the owner may read or write the file, since it holds the picture's content.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // 8 rows of 16 bytes: the file has the size of the rows alone, 128 bytes, with no header.
    EXPECT_EQ(std::filesystem::file_size(name), uint64_t(b.RowLen() * 8));
    b.Clear();
    EXPECT_FALSE(std::filesystem::exists(name));
}

TEST(BitmapFile, HeldRowsStayValidTogether)
{
    TLRBitmap b;
    b.SetMemoryThreshold(0);
    ASSERT_TRUE(b.Allocate(8, 4, lr8g));
    ASSERT_EQ(b.Location(), lrFile);
    b.Fill(0);
    // A held row gets a buffer of its own that stays put until ReleaseScanline, so two rows can be
    // used side by side. Plain Scanline pointers last only until another row is fetched.
    uint8_t* a = b.ScanlineHeld(0);
    uint8_t* c = b.ScanlineHeld(3);
    ASSERT_NE(a, c);
    a[0] = 7;
    c[0] = 9;
    // Scanline of a held row sees the held buffer; other rows do not disturb it.
    EXPECT_EQ(b.Scanline(0)[0], 7);
    b.Scanline(2)[0] = 5;
    EXPECT_EQ(a[0], 7);
    // What was written through the held pointers must still be found after the release, when the
    // rows are read in the normal way.
    b.ReleaseScanline(a);
    b.ReleaseScanline(c);
    EXPECT_EQ(b.Pixels_ie8(0, 0), 7);
    EXPECT_EQ(b.Pixels_ie8(0, 2), 5);
    EXPECT_EQ(b.Pixels_ie8(0, 3), 9);
    // A copy within one bitmap works in file storage too.
    b.CopyRectTo(b, 0, 0, 1, 1, 2, 3);
    // The 2 x 3 block at (0, 0) goes to (1, 1), so (1, 1) takes the 7 from (0, 0) and (1, 3) the 5
    // from (0, 2).
    EXPECT_EQ(b.Pixels_ie8(1, 1), 7);
    EXPECT_EQ(b.Pixels_ie8(1, 3), 5);
}

TEST(BitmapFile, AssignBetweenFilesCopiesContentAndPendingRow)
{
    TLRBitmap a;
    a.SetMemoryThreshold(0);
    ASSERT_TRUE(a.Allocate(5, 5, lr24RGB));
    Pattern24(a);  // the last row is only in the row buffer now
    TLRBitmap b;
    b.SetMemoryThreshold(0);
    // Assign must include the row still waiting in the source's buffer. Copying the file alone
    // would lose row 4, which the next pattern check reads.
    b.Assign(a);
    ASSERT_EQ(b.Location(), lrFile);
    EXPECT_TRUE(HasPattern24(b, 4, 4, 4, 4));
    EXPECT_TRUE(HasPattern24(b, 2, 0, 2, 0));
    TLRBitmap m(a);  // into memory
    EXPECT_TRUE(HasPattern24(m, 4, 4, 4, 4));
}

TEST(BitmapAlpha, FullFlagAndDropIfOpaque)
{
    TLRBitmap b(4, 4, lr24RGB);
    EXPECT_FALSE(b.HasAlphaChannel());
    // AlphaChannel creates the channel on first use, while AlphaChannelIfAny only reports it and
    // may return null.
    TLRBitmap* a = b.AlphaChannel();
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->IsAlpha());
    EXPECT_EQ(a->PixelFormat(), lr8g);
    EXPECT_EQ(a->AlphaChannel(), nullptr);  // an alpha channel never gets one
    a->Fill(100);
    EXPECT_FALSE(a->Full());
    a->Fill(255);
    EXPECT_TRUE(a->Full());
    a->SetPixels_ie8(1, 1, 254);
    EXPECT_FALSE(a->Full());
    EXPECT_TRUE(b.HasAlphaChannel(true));  // one pixel is not opaque
    a->SetPixels_ie8(1, 1, 255);
    a->Fill(255);
    // With the argument true, a channel that is opaque throughout is removed during the question,
    // so the pointer a must not be used after this.
    EXPECT_FALSE(b.HasAlphaChannel(true));
    EXPECT_EQ(b.AlphaChannelIfAny(), nullptr);
}

TEST(BitmapAlpha, AllocateAndFillAlphaRules)
{
    // A fill of clNone makes the picture transparent whatever alpha is passed: the channel is 0
    // although 255 was given.
    TLRBitmap none(3, 2, clNone, 255);
    ASSERT_NE(none.AlphaChannelIfAny(), nullptr);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(none.AlphaChannelIfAny()->Pixels_ie8(x, y), 0);
    TLRBitmap half(3, 2, clRed, 128);
    ASSERT_NE(half.AlphaChannelIfAny(), nullptr);
    EXPECT_EQ(half.AlphaChannelIfAny()->Pixels_ie8(2, 1), 128);
    // TRGB lists blue, green, red, so pure red is {0, 0, 255}.
    EXPECT_EQ(half.Pixels_ie24RGB(2, 1), (TRGB{0, 0, 255}));
    TLRBitmap opaque(3, 2, clBlue, 255);
    // Full opacity needs no channel, so none is made.
    EXPECT_EQ(opaque.AlphaChannelIfAny(), nullptr);
    EXPECT_EQ(opaque.PixelFormat(), lr24RGB);
}

TEST(BitmapAlpha, MergeThresholdAndErrors)
{
    TLRBitmap b(2, 1, clBlack, 0);
    b.AlphaChannel()->SetPixels_ie8(1, 0, 255);
    // Blends the picture onto white and then drops the channel. Pixel 0 had alpha 0 and becomes
    // white, while pixel 1 had 255 and stays black.
    b.RemoveAlphaChannel(true, clWhite);
    EXPECT_EQ(b.Pixels_ie24RGB(0, 0), (TRGB{255, 255, 255}));  // transparent: the background
    EXPECT_EQ(b.Pixels_ie24RGB(1, 0), (TRGB{0, 0, 0}));
    EXPECT_EQ(b.AlphaChannelIfAny(), nullptr);

    // The channel has just been merged away, and the call throws instead of creating a new one.
    EXPECT_EQ(ErrorOf([&] { b.AlphaFromThreshold(10); }), "Invalid Alpha channel");
    TLRBitmap* a = b.AlphaChannel();
    a->SetPixels_ie8(0, 0, 5);
    a->SetPixels_ie8(1, 0, 100);
    // Values below the threshold become opaque and the others are inverted: 5 gives 255, and 100
    // gives 255 - 100 = 155.
    b.AlphaFromThreshold(10);
    EXPECT_EQ(a->Pixels_ie8(0, 0), 255);
    EXPECT_EQ(a->Pixels_ie8(1, 0), 155);

    // The channel leaves the bitmap together with its ownership and is later moved back in, where
    // it must still count as an alpha channel.
    auto detached = b.DetachAlphaChannel();
    ASSERT_NE(detached, nullptr);
    EXPECT_EQ(b.AlphaChannelIfAny(), nullptr);
    b.ReplaceAlphaChannel(std::move(detached));
    ASSERT_NE(b.AlphaChannelIfAny(), nullptr);
    EXPECT_TRUE(b.AlphaChannelIfAny()->IsAlpha());
}

TEST(BitmapShape, ResizeAnchoredCentreKeepsTheMiddle)
{
    TLRBitmap b(100, 100, lr24RGB);
    Pattern24(b);
    b.Resize(50, 50, clWhite, 255, lrAnchorCentre, lrAnchorCentre);
    ASSERT_EQ(b.Width(), 50);
    ASSERT_EQ(b.Height(), 50);
    // Half of the 100 - 50 pixels is cut on each side, so old pixel (25, 25) becomes the new
    // origin and (74, 74) the last one.
    EXPECT_TRUE(HasPattern24(b, 0, 0, 25, 25));
    EXPECT_TRUE(HasPattern24(b, 49, 49, 74, 74));
    // Growing anchored right/bottom moves the content and fills the rest.
    b.Resize(60, 55, clRed, 255, lrAnchorEnd, lrAnchorEnd);
    // The picture grows by 10 columns and 5 rows on the left and top, so the old origin is now at
    // (10, 5).
    EXPECT_TRUE(HasPattern24(b, 10, 5, 25, 25));
    EXPECT_EQ(b.Pixels_ie24RGB(0, 0), (TRGB{0, 0, 255}));
    EXPECT_EQ(b.AlphaChannelIfAny(), nullptr);
    // Growing with a transparent fill gives an alpha channel: 0 outside, 255 inside.
    b.Resize(62, 55, clNone, 255, lrAnchorStart, lrAnchorStart);
    ASSERT_NE(b.AlphaChannelIfAny(), nullptr);
    // Column 61 is one of the two added on the right of the 60 old ones.
    EXPECT_EQ(b.AlphaChannelIfAny()->Pixels_ie8(61, 0), 0);
    EXPECT_EQ(b.AlphaChannelIfAny()->Pixels_ie8(10, 5), 255);
}

TEST(BitmapShape, AddMarginsAndSetWidthKeepPixels)
{
    TLRBitmap b(10, 8, lr24RGB);
    Pattern24(b);
    // The order is left, top, right, bottom: 2 + 10 + 4 = 16 wide and 3 + 8 + 1 = 12 high. Old
    // pixel (9, 7) therefore moves to (11, 10).
    b.AddMargins(2, 3, 4, 1, clBlack);
    EXPECT_EQ(b.Width(), 16);
    EXPECT_EQ(b.Height(), 12);
    EXPECT_TRUE(HasPattern24(b, 2, 3, 0, 0));
    EXPECT_TRUE(HasPattern24(b, 11, 10, 9, 7));
    // Negative margins cut, so the opposite values restore the first picture.
    b.AddMargins(-2, -3, -4, -1);
    EXPECT_EQ(b.Width(), 10);
    EXPECT_TRUE(HasPattern24(b, 9, 7, 9, 7));
    b.SetWidth(6);
    b.SetHeight(20);
    EXPECT_EQ(b.Width(), 6);
    EXPECT_EQ(b.Height(), 20);
    EXPECT_TRUE(HasPattern24(b, 5, 7, 5, 7));
    // A cut that removes everything empties, then sizes to the total.
    b.AddMargins(-10, 0, 12, 0, clWhite);
    // The width is 6 - 10 + 12 = 8, and since the cut took all 6 columns, everything left is fill
    // colour.
    EXPECT_EQ(b.Width(), 8);
    EXPECT_EQ(b.Height(), 20);
    EXPECT_EQ(b.Pixels_ie24RGB(7, 19), (TRGB{255, 255, 255}));
}

TEST(BitmapCopy, AssignFromEmptyOrUnsupportedSource)
{
    TLRBitmap target(3, 3, lr8g);
    target.Fill(42);
    TLRBitmap empty;
    // Assigning an empty bitmap does nothing: the target keeps its size and its pixels.
    target.Assign(empty);
    EXPECT_EQ(target.Width(), 3);
    EXPECT_EQ(target.Pixels_ie8(2, 2), 42);

    // A bitmap class that Assign does not know. It reports a valid 1 x 1 lr8g picture, so the
    // refusal comes from its type and not from its size or format.
    struct TOther : TLRBaseBitmap {
        uint8_t* Scanline(int) override { return nullptr; }
        int BitCount() const override { return 8; }
        int Height() const override { return 1; }
        int Width() const override { return 1; }
        void SetWidth(int) override {}
        void SetHeight(int) override {}
        TLRPixelFormat PixelFormat() const override { return lr8g; }
        int64_t RowLen() const override { return 4; }
        const TRGB* Palette() const override { return nullptr; }
        TRGB GetPaletteEntry(int) const override { return {}; }
        void SetPaletteEntry(int, TRGB) override {}
        int PaletteLength() const override { return 0; }
        int PaletteUsed() const override { return 0; }
        void SetPaletteUsed(int) override {}
        bool Allocate(int, int, TLRPixelFormat) override { return false; }
        bool AllocateAndFill(int, int, TColor, int) override { return false; }
        void Assign(const TLRBaseBitmap&) override {}
        void AssignImage(const TLRBaseBitmap&) override {}
        void CopyPaletteTo(TLRBaseBitmap&) const override {}
    } other;
    EXPECT_EQ(ErrorOf([&] { target.Assign(other); }), "Invalid Source");
}

TEST(BitmapCopy, AssignCopiesAlphaPaletteAndAttributes)
{
    TLRBitmap src(4, 2, lr8p);
    src.SetPaletteEntry(3, TRGB{1, 2, 3});
    // In a palette format the fill value is an index, so each pixel shows entry 3.
    src.Fill(3);
    src.AlphaChannel()->Fill(9);
    src.SetDisplayWindow(10, 20);
    // The target starts with another size, format and alpha, so nothing found in it later can be
    // left over from before.
    TLRBitmap dst(2, 2, clRed, 100);
    dst.Assign(src);
    EXPECT_EQ(dst.PixelFormat(), lr8p);
    EXPECT_EQ(dst.GetPaletteEntry(3), (TRGB{1, 2, 3}));
    EXPECT_EQ(dst.Pixels(3, 1), (TRGB{1, 2, 3}));
    ASSERT_NE(dst.AlphaChannelIfAny(), nullptr);
    EXPECT_EQ(dst.AlphaChannelIfAny()->Pixels_ie8(0, 0), 9);
    EXPECT_EQ(dst.DisplayWindowMax(), 20);
    // A source without alpha removes the target's.
    TLRBitmap plain(2, 2, lr8g);
    dst.Assign(plain);
    EXPECT_EQ(dst.AlphaChannelIfAny(), nullptr);
}

TEST(BitmapCopy, CopyRectToClipsToSourceAndTarget)
{
    TLRBitmap src(10, 10, lr24RGB);
    Pattern24(src);
    TLRBitmap dst(6, 6, lr24RGB);
    dst.Fill(double(clWhite));
    // A negative source coordinate moves the target position by the same amount.
    src.CopyRectTo(dst, -2, -1, 0, 0, 5, 5);
    EXPECT_EQ(dst.Pixels_ie24RGB(1, 0), (TRGB{255, 255, 255}));
    EXPECT_EQ(dst.Pixels_ie24RGB(0, 0), (TRGB{255, 255, 255}));
    // Two columns and one row lie outside the source, leaving a 3 x 4 block placed at (2, 1). Its
    // last pixel, source (2, 3), ends up at (4, 4).
    EXPECT_TRUE(HasPattern24(dst, 2, 1, 0, 0));
    EXPECT_TRUE(HasPattern24(dst, 4, 4, 2, 3));
    EXPECT_EQ(dst.Pixels_ie24RGB(5, 5), (TRGB{255, 255, 255}));
    // Clipped by the target's right and bottom edges, with a negative target position.
    dst.Fill(double(clWhite));
    src.CopyRectTo(dst, 5, 5, -1, 3, 10, 10);
    // Source column 5 would land at -1 and is dropped, so column 0 shows source column 6. The
    // source ends at column 9, which falls on target column 3 and leaves column 4 white.
    EXPECT_TRUE(HasPattern24(dst, 0, 3, 6, 5));
    EXPECT_TRUE(HasPattern24(dst, 3, 5, 9, 7));
    EXPECT_EQ(dst.Pixels_ie24RGB(4, 3), (TRGB{255, 255, 255}));
    // Nothing for a zero size or formats that do not match.
    dst.Fill(double(clWhite));
    src.CopyRectTo(dst, 0, 0, 0, 0, 0, 5);
    TLRBitmap gray(4, 4, lr8g);
    gray.Fill(0);
    src.CopyRectTo(gray, 0, 0, 0, 0, 4, 4);
    EXPECT_EQ(gray.Pixels_ie8(1, 1), 0);
    EXPECT_EQ(dst.Pixels_ie24RGB(0, 0), (TRGB{255, 255, 255}));
}

TEST(BitmapCopy, CopyRectToBitsIntoRGBAndEllipse)
{
    TLRBitmap bits(8, 1, lr1g);
    bits.Fill(0);
    bits.SetPixels_ie1(2, 0, true);
    TLRBitmap rgb(8, 1, lr24RGB);
    rgb.Fill(double(clRed));
    // Bits are the one case here where the formats may differ: a 1 becomes white and a 0 black.
    bits.CopyRectTo(rgb, 0, 0, 0, 0, 8, 1);
    EXPECT_EQ(rgb.Pixels_ie24RGB(2, 0), (TRGB{255, 255, 255}));
    EXPECT_EQ(rgb.Pixels_ie24RGB(3, 0), (TRGB{0, 0, 0}));

    TLRBitmap src(20, 20, lr8g);
    src.Fill(200);
    TLRBitmap dst(20, 20, lr8g);
    dst.Fill(0);
    // The last argument limits the copy to the ellipse inscribed in the rectangle, so the corners
    // keep the target's 0.
    src.CopyRectTo(dst, 0, 0, 0, 0, 20, 20, false, true);
    EXPECT_EQ(dst.Pixels_ie8(10, 10), 200);   // centre
    EXPECT_EQ(dst.Pixels_ie8(0, 0), 0);       // corner outside the ellipse
    EXPECT_EQ(dst.Pixels_ie8(19, 19), 0);
    EXPECT_EQ(dst.Pixels_ie8(10, 0), 200);    // top of the chord
}

TEST(BitmapCopy, SwitchToMovesEverything)
{
    TLRBitmap a(5, 4, clRed, 60);
    TLRBitmap b(2, 2, lr8g);
    // The address of the first row is kept to show later that the rows changed owner and were not
    // copied.
    const uint8_t* row = a.Scanline(0);
    a.SwitchTo(b);
    EXPECT_TRUE(a.IsEmpty());
    EXPECT_EQ(a.AlphaChannelIfAny(), nullptr);
    EXPECT_EQ(b.Width(), 5);
    EXPECT_EQ(b.PixelFormat(), lr24RGB);
    EXPECT_EQ(b.Scanline(0), row);  // the storage itself moved
    ASSERT_NE(b.AlphaChannelIfAny(), nullptr);
    EXPECT_EQ(b.AlphaChannelIfAny()->Pixels_ie8(4, 3), 60);
}

TEST(BitmapCopy, PushAndPopState)
{
    TLRBitmap b(3, 3, lr8g);
    b.Fill(1);
    // Pushes a copy and leaves the current picture in place, so work can go on at once.
    b.PushState();
    EXPECT_EQ(b.StateCount(), 1);
    EXPECT_EQ(b.Pixels_ie8(0, 0), 1);  // a copy stays in place
    b.Fill(2);
    b.Resize(5, 5, clBlack);
    // Popping brings back the size as well as the pixels, undoing the resize to 5 x 5. With the
    // stack empty, the next call returns false.
    ASSERT_TRUE(b.PopState());
    EXPECT_EQ(b.Width(), 3);
    EXPECT_EQ(b.Pixels_ie8(2, 2), 1);
    EXPECT_FALSE(b.PopState());
}

TEST(BitmapFill, FillByFormatAndFullFlag)
{
    TLRBitmap g16(3, 1, lr16g);
    // The fill value is in units of the format: 0 to 65535 here, a plain number for lr32f, 0 or 1
    // for bits, and a colour passed as double for RGB.
    g16.Fill(65535);
    EXPECT_TRUE(g16.Full());
    EXPECT_EQ(g16.Pixels_ie16g(2, 0), 65535);
    g16.SetPixels_ie16g(0, 0, 3);
    EXPECT_FALSE(g16.Full());

    TLRBitmap f(2, 1, lr32f);
    f.Fill(0.25);
    EXPECT_FLOAT_EQ(f.Pixels_ie32f(1, 0), 0.25f);
    EXPECT_FALSE(f.Full());

    TLRBitmap bw(10, 2, lr1g);
    bw.Fill(1);
    EXPECT_TRUE(bw.Pixels_ie1(9, 1));
    // The corners are inclusive: columns 2 to 3 and rows 0 to 1 are cleared, and column 4 stays
    // set.
    bw.FillRect(2, 0, 3, 1, 0);
    EXPECT_FALSE(bw.Pixels_ie1(2, 0));
    EXPECT_FALSE(bw.Pixels_ie1(3, 1));
    EXPECT_TRUE(bw.Pixels_ie1(4, 1));

    TLRBitmap rgb(4, 4, lr24RGB);
    rgb.Fill(double(RGBColor(10, 20, 30)));
    EXPECT_EQ(rgb.Pixels_ie24RGB(3, 3), (TRGB{30, 20, 10}));
    rgb.FillRect(1, 1, 2, 2, double(clWhite));
    EXPECT_EQ(rgb.Pixels_ie24RGB(2, 2), (TRGB{255, 255, 255}));
    EXPECT_EQ(rgb.Pixels_ie24RGB(3, 2), (TRGB{30, 20, 10}));

    TLRBitmap rgb32(2, 1, lr32RGB);
    rgb32.Fill(double(clRed));
    // The fourth byte of lr32RGB is filled with 255, as Qt's 32-bit images have it.
    EXPECT_EQ(rgb32.Pixels_ie32RGB(1, 0), 0xFFFF0000u);

    TLRBitmap cmyk(2, 1, lrCMYK);
    cmyk.Fill(double(clBlack));
    const uint8_t* p = cmyk.PPixels_ieCMYK(0, 0);
    // CMYK is stored inverted: 255 means no ink and 0 full ink, so black is drawn with the fourth
    // channel alone.
    EXPECT_EQ(p[0], 255);
    EXPECT_EQ(p[3], 0);
}

TEST(BitmapConvert, ConvertsIntoNewStorageAndKeepsThePictureOnFailure)
{
    TLRBitmap b(4, 2, lr24RGB);
    Pattern24(b);
    b.AlphaChannel()->Fill(77);
    // A quantizer that fails makes the conversion fail: nothing changes.
    SetQuantizeHook([](const TLRBitmap&, int, std::vector<TRGB>&, TLRBitmap&) { return false; });
    EXPECT_FALSE(b.ConvertTo(lr8p));
    // The hook is global, so it is cleared again for the conversions that follow.
    SetQuantizeHook({});
    EXPECT_EQ(b.PixelFormat(), lr24RGB);
    EXPECT_TRUE(HasPattern24(b, 3, 1, 3, 1));
    // No memory for the new rows: the same.
    {
        TAllocatorScope refuse(0);
        auto& s = GlobalSettings();
        const bool file = s.UseFileFallback;
        s.UseFileFallback = false;
        // The new rows have to exist before the old ones are given up, so a refused allocation
        // leaves the picture as it was.
        EXPECT_FALSE(b.ConvertTo(lrRGB48));
        s.UseFileFallback = file;
    }
    EXPECT_EQ(b.PixelFormat(), lr24RGB);
    EXPECT_TRUE(HasPattern24(b, 2, 1, 2, 1));

    TLRBitmap red(2, 1, lr24RGB);
    red.Fill(double(clRed));
    red.AlphaChannel()->Fill(33);
    red.SetPixelFormat(lr8g);
    EXPECT_EQ(red.PixelFormat(), lr8g);
    // Gray is a weighted sum and not the mean: pure red gives 53, where a third of 255 would be
    // 85. The alpha channel is carried over unchanged.
    EXPECT_EQ(red.Pixels_ie8(1, 0), 53);
    ASSERT_NE(red.AlphaChannelIfAny(), nullptr);
    EXPECT_EQ(red.AlphaChannelIfAny()->Pixels_ie8(1, 0), 33);
}

TEST(BitmapLocation, MovesKeepPixelsAndAlpha)
{
    TLRBitmap b(7, 5, lr24RGB);
    Pattern24(b);
    b.AlphaChannel()->Fill(12);
    b.SetMemoryThreshold(0);
    b.SetLocation(lrFile);
    EXPECT_EQ(b.Location(), lrFile);
    EXPECT_TRUE(HasPattern24(b, 6, 4, 6, 4));
    b.SetLocation(lrTBitmap);
    EXPECT_EQ(b.Location(), lrTBitmap);
    EXPECT_TRUE(HasPattern24(b, 6, 4, 6, 4));
    EXPECT_TRUE(HasPattern24(b, 0, 0, 0, 0));
    ASSERT_NE(b.AlphaChannelIfAny(), nullptr);
    EXPECT_EQ(b.AlphaChannelIfAny()->Pixels_ie8(6, 4), 12);
    // The threshold is raised before the move back, since at 0 the picture would go to a file
    // again.
    b.SetMemoryThreshold(INT64_MAX);
    b.SetLocation(lrMemory);
    EXPECT_EQ(b.Location(), lrMemory);
    EXPECT_TRUE(HasPattern24(b, 5, 3, 5, 3));
}

TEST(BitmapLocation, RowAlignmentRelayoutKeepsPixels)
{
    TLRBitmap b(3, 3, lr24RGB);
    Pattern24(b);
    EXPECT_EQ(b.RowLen(), 12);
    // Aligning to 8 bits removes the padding: 3 pixels take 9 bytes instead of 12, and each row
    // has to move in the block.
    b.SetRowAlignment(8);
    EXPECT_EQ(b.RowLen(), 9);
    EXPECT_TRUE(HasPattern24(b, 2, 2, 2, 2));
    EXPECT_EQ(b.Scanline(1) - b.Scanline(0), 9);
}

TEST(BitmapPlatform, QImageSeesTheSameBytes)
{
    TLRBitmap b(5, 3, lr24RGB);
    Pattern24(b);
    // Asking for the platform image moves the rows into it and changes the location. The reference
    // returned is the bitmap's own image, not a copy.
    QImage& img = b.PlatformBitmap();
    ASSERT_EQ(b.Location(), lrTBitmap);
    EXPECT_EQ(img.format(), QImage::Format_BGR888);
    EXPECT_EQ(img.constBits(), b.Scanline(0));      // no copy: the image wraps the rows
    EXPECT_EQ(img.constScanLine(2), b.Scanline(2));  // top-down
    EXPECT_TRUE(HasPattern24(b, 4, 2, 4, 2));
    // A pixel written through the bitmap is what the image shows ...
    b.SetPixels_ie24RGB(1, 1, TRGB{10, 20, 30});
    EXPECT_EQ(img.pixel(1, 1), qRgb(30, 20, 10));
    // ... and painting on the image changes the bitmap's rows.
    {
        // The inner scope ends the painter before the rows are read, so the painting is finished
        // by then.
        QPainter p(&img);
        p.fillRect(0, 0, 1, 1, QColor(200, 100, 50));
    }
    EXPECT_EQ(b.Pixels_ie24RGB(0, 0), (TRGB{50, 100, 200}));

    // The platform may replace the image; the bitmap follows its size and format.
    img = QImage(8, 6, QImage::Format_RGB32);
    img.fill(qRgb(1, 2, 3));
    // The image was replaced from outside, and the bitmap takes size and format from the new one
    // when next asked. Row pointers fetched earlier must not be used any more.
    EXPECT_EQ(b.Width(), 8);
    EXPECT_EQ(b.Height(), 6);
    EXPECT_EQ(b.PixelFormat(), lr32RGB);
    EXPECT_EQ(b.Pixels(7, 5), (TRGB{3, 2, 1}));
}

TEST(BitmapPlatform, FormatsAPlatformImageCanAndCannotHold)
{
    TLRBitmap b;
    b.SetLocation(lrTBitmap);
    ASSERT_TRUE(b.Allocate(4, 4, lr16g));
    // The image has no 16-bit gray here, so the request succeeds but gives lr8g. Callers have to
    // read the format back.
    EXPECT_EQ(b.PixelFormat(), lr8g);
    EXPECT_EQ(b.PlatformBitmap().format(), QImage::Format_Grayscale8);
    ASSERT_TRUE(b.Allocate(9, 2, lr1g));
    EXPECT_EQ(b.PlatformBitmap().format(), QImage::Format_Mono);
    b.Fill(1);
    EXPECT_EQ(b.PlatformBitmap().pixel(8, 1), qRgb(255, 255, 255));
    // A format the image cannot hold is thrown as an error with its name, not returned as false.
    EXPECT_EQ(ErrorOf([&] { b.Allocate(4, 4, lr32f); }), "lr32f pixel format not allowed when LRBitmap.Location=lrTBitmap");
    EXPECT_EQ(ErrorOf([&] { b.Allocate(4, 4, lrCMYK); }), "lrCMYK pixel format not allowed when LRBitmap.Location=lrTBitmap");
    EXPECT_EQ(ErrorOf([&] { b.SetPixelFormat(lrRGB48); }), "lrRGB48 pixel format not allowed when LRBitmap.Location=lrTBitmap");
    EXPECT_EQ(ErrorOf([&] { b.SetPixelFormat(lrCIELab); }), "lrCIELab pixel format not allowed when LRBitmap.Location=lrTBitmap");
    // Conversions between the formats it holds work as in memory.
    b.SetPixelFormat(lr24RGB);
    EXPECT_EQ(b.Location(), lrTBitmap);
    EXPECT_EQ(b.PlatformBitmap().format(), QImage::Format_BGR888);
    // The 9 x 2 picture filled with 1 outlived the four errors above, and its set bits became
    // white.
    EXPECT_EQ(b.Pixels_ie24RGB(8, 1), (TRGB{255, 255, 255}));

    TLRBitmap cmyk(2, 2, lrCMYK);
    QImage out;
    EXPECT_EQ(ErrorOf([&] { cmyk.CopyToPlatformBitmap(out); }), "CMYK to TBitmap not supported");
    TLRBitmap lab(2, 2, lrCIELab);
    EXPECT_EQ(ErrorOf([&] { lab.CopyToPlatformBitmap(out); }), "CIELab to TBitmap not supported");
}

TEST(BitmapPlatform, WrapOutsideImageAndMemory)
{
    QImage outside(4, 3, QImage::Format_Indexed8);
    outside.setColorTable({qRgb(0, 0, 0), qRgb(9, 8, 7)});
    outside.fill(1);
    {
        TLRBitmap b;
        // The bitmap works directly on the caller's image and does not own it, so a pixel set here
        // shows in the image, which stays after the bitmap is gone.
        b.WrapPlatformBitmap(&outside);
        EXPECT_EQ(b.PixelFormat(), lr8p);
        EXPECT_EQ(b.GetPaletteEntry(1), (TRGB{7, 8, 9}));
        EXPECT_EQ(b.Pixels(3, 2), (TRGB{7, 8, 9}));
        b.SetPixels_ie8(0, 0, 0);
        EXPECT_EQ(outside.pixelIndex(0, 0), 0);
    }
    EXPECT_EQ(outside.width(), 4);  // not owned: still there

    // An outside buffer whose first row is the bottom one.
    uint8_t rows[3][4] = {{1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}};
    TLRBitmap m;
    // The last argument says whether the first row in memory is the top one. With false, picture
    // row 0 is the array's last row, holding 3. The array is used in place and must outlive the
    // bitmap.
    ASSERT_TRUE(m.WrapMemory(rows, 4, 3, lr8g, false));
    EXPECT_EQ(m.RowOrder(), 1);
    EXPECT_EQ(m.Pixels_ie8(0, 0), 3);
    EXPECT_EQ(m.Pixels_ie8(0, 2), 1);
    ASSERT_TRUE(m.WrapMemory(rows, 4, 3, lr8g, true));
    EXPECT_EQ(m.Pixels_ie8(0, 0), 1);
    TLRBitmap copy(m);
    // A copy has storage of its own and is top-down again, whatever the order of the source.
    EXPECT_EQ(copy.RowOrder(), 0);
    EXPECT_EQ(copy.Pixels_ie8(0, 2), 3);
}

TEST(BitmapPlatform, CopyFromQImageKeepsOneMeansWhite)
{
    QImage img(3, 1, QImage::Format_Mono);
    img.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});  // index 0 white
    img.setPixel(0, 0, 1);
    img.setPixel(1, 0, 0);
    img.setPixel(2, 0, 0);
    TLRBitmap b(img);
    EXPECT_EQ(b.PixelFormat(), lr1g);
    // The image's index 1 is black here, while in lr1g a 1 means white. The bits are therefore
    // inverted on the way in: index 1 becomes 0 and index 0 becomes 1.
    EXPECT_FALSE(b.Pixels_ie1(0, 0));
    EXPECT_TRUE(b.Pixels_ie1(1, 0));
}

TEST(BitmapNotify, ChangedFiresAndSetsModified)
{
    TLRBitmap b(2, 2, lr8g);
    int calls = 0;
    b.OnChanged = [&](TLRBitmap& s) { EXPECT_EQ(&s, &b); ++calls; };
    b.SetModified(false);
    b.Fill(3);
    EXPECT_TRUE(b.Modified());
    // Only a lower bound is asked for, so an operation may notify more than once.
    EXPECT_GE(calls, 1);
    const int before = calls;
    b.Resize(3, 3);
    EXPECT_GT(calls, before);
}

TEST(BitmapShape, ResampleFollowsTheSizeRules)
{
    TLRBitmap b(40, 20, lr24RGB);
    b.Fill(double(clRed));
    b.Resample(20, -1);
    // A size of -1 is worked out from the proportions: 40 x 20 at a width of 20 gives a height of
    // 10.
    EXPECT_EQ(b.Width(), 20);
    EXPECT_EQ(b.Height(), 10);
    b.Resample(100, 100, rfFastLinear, true);  // only if smaller: no change
    EXPECT_EQ(b.Width(), 20);
    b.Resample(10, 10, rfFastLinear, false, true);  // fitted inside the box
    // Fitting 20 x 10 into a 10 x 10 box halves both sides to 10 x 5, as the width is the tighter
    // limit.
    EXPECT_EQ(b.Width(), 10);
    EXPECT_EQ(b.Height(), 5);
    b.Scale(2.0);
    EXPECT_EQ(b.Width(), 20);
    EXPECT_EQ(b.Height(), 10);
    // A factor of 0 is ignored and the size stays.
    b.Scale(0);
    EXPECT_EQ(b.Width(), 20);
    TLRBitmap empty;
    empty.Resample(10, 10);
    EXPECT_TRUE(empty.IsEmpty());
}

TEST(BitmapShape, ApplyDisplayWindowBakesGrayValues)
{
    TLRBitmap b(3, 1, lr8g);
    b.SetPixels_ie8(0, 0, 100);
    b.SetPixels_ie8(1, 0, 150);
    b.SetPixels_ie8(2, 0, 201);
    b.SetDisplayWindow(100, 200);
    b.ApplyDisplayWindow();
    EXPECT_EQ(b.Pixels_ie8(0, 0), 0);
    // The window 100 to 200 is stretched over 0 to 255: 150 gives 50 / 100 x 255 = 127.5, rounded
    // to 128. Values beyond the end, such as 201, are held at 255.
    EXPECT_EQ(b.Pixels_ie8(1, 0), 128);
    EXPECT_EQ(b.Pixels_ie8(2, 0), 255);
    // Once the values are written into the pixels the window is switched off, or it would be
    // applied twice.
    EXPECT_FALSE(b.DisplayWindowActive());
    EXPECT_EQ(ErrorOf([&] { b.SetColorMap(std::vector<TRGB>(3)); }), "Color map must have 256 entries");
}

TEST(Dibbitmap, FixedSizeOneOr24Bits)
{
    TLRDibbitmap d;
    // This class takes 1 or 24 bits per pixel only, and a zero side is refused as well.
    EXPECT_FALSE(d.Allocate(4, 4, lr8g));
    EXPECT_FALSE(d.Allocate(0, 4, lr24RGB));
    ASSERT_TRUE(d.Allocate(5, 3, lr24RGB));
    // 5 pixels of 3 bytes are 15 bytes, rounded up to 16.
    EXPECT_EQ(d.RowLen(), 16);
    EXPECT_EQ(d.PixelFormat(), lr24RGB);
    EXPECT_EQ(ErrorOf([&] { d.SetWidth(3); }), "Cannot resize TLRDibBitmap");
    EXPECT_EQ(ErrorOf([&] { d.SetHeight(3); }), "Cannot resize TLRDibBitmap");
    d.Scanline(2)[0] = 99;
    EXPECT_EQ(d.Image().constScanLine(2)[0], 99);
    TLRBitmap b;
    b.Assign(d);
    EXPECT_EQ(b.Pixels_ie24RGB(0, 2).b, 99);
    TLRDibbitmap e;
    e.Assign(d);
    EXPECT_EQ(e.Scanline(2)[0], 99);
}

TEST(WorkBitmap, BlockOrSegmentsOrOutOfMemory)
{
    TLRWorkBitmap w(10, 4, 32);
    // 10 values of 32 bits make 40 bytes per row.
    EXPECT_EQ(w.RowLen(), 40);
    *w.FloatPtr(9, 3) = 1.5f;
    EXPECT_FLOAT_EQ(*w.FloatPtr(9, 3), 1.5f);
    EXPECT_FALSE(w.Segmented());
    {
        // A segment of 10 rows takes 1000 bytes and is granted, while the whole 4000 are refused.
        // Pixel (99, 39) is the last one of the last segment.
        TAllocatorScope refuse(1100);  // 4 segments of 10 rows fit, one block does not
        TLRWorkBitmap s(100, 40, 8);
        EXPECT_TRUE(s.Segmented());
        *s.BytePtr(99, 39) = 7;
        EXPECT_EQ(*s.BytePtr(99, 39), 7);
    }
    {
        TAllocatorScope refuse(0);
        // This class has no file to fall back on, so the constructor throws when the segments are
        // refused too.
        EXPECT_THROW(TLRWorkBitmap(100, 40, 8), std::bad_alloc);
    }
    EXPECT_THROW(TLRWorkBitmap(-1, 4, 8), std::bad_alloc);
}

TEST(BitmapShape, DisplayWindowOnlyInsideTheDisplayMask)
{
    TLRBitmap b(4, 1, lr8g);
    b.Fill(150);
    auto mask = std::make_shared<TLRMask>();
    mask->Allocate(4, 1, true, 8);
    mask->SetPixel(1, 0, 255);
    b.SetDisplayMask(mask);
    b.SetDisplayWindow(160, 200);
    b.ApplyDisplayWindow();
    EXPECT_EQ(b.Pixels_ie8(0, 0), 150);
    // 150 lies below the window's start of 160 and becomes 0, but only at the one pixel set in the
    // mask. The others keep 150.
    EXPECT_EQ(b.Pixels_ie8(1, 0), 0);
}

TEST(BitmapConvert, FileBackedConversionAndPlatformAssign)
{
    TLRBitmap b;
    b.SetMemoryThreshold(0);
    ASSERT_TRUE(b.Allocate(6, 4, lr24RGB));
    ASSERT_EQ(b.Location(), lrFile);
    Pattern24(b);
    b.SetPixelFormat(lrRGB48);
    EXPECT_EQ(b.PixelFormat(), lrRGB48);
    EXPECT_EQ(b.Location(), lrFile);
    // 8 bits are widened by multiplying with 257, so that 255 becomes exactly 65535. Blue 5 gives
    // 1285.
    EXPECT_EQ(b.Pixels_ieRGB48(5, 3).b, 5 * 257);
    EXPECT_EQ(b.Pixels_ieRGB48(5, 3).g, 3 * 257);

    // A platform bitmap holds lr16g as lr8g, also when assigned one.
    TLRBitmap g16(3, 2, lr16g);
    g16.Fill(0x1234);
    TLRBitmap p;
    p.SetLocation(lrTBitmap);
    p.Assign(g16);
    EXPECT_EQ(p.Location(), lrTBitmap);
    EXPECT_EQ(p.PixelFormat(), lr8g);
    // Going down to 8 bits keeps the high byte: 0x1234 becomes 0x12.
    EXPECT_EQ(p.Pixels_ie8(2, 1), 0x12);
    TLRBitmap f(2, 2, lr32f);
    EXPECT_EQ(ErrorOf([&] { p.Assign(f); }), "lr32f pixel format not allowed when LRBitmap.Location=lrTBitmap");

    // The platform dropping its image leaves an empty bitmap, not stale rows.
    p.PlatformBitmap() = QImage();
    EXPECT_TRUE(p.IsEmpty());
    EXPECT_EQ(p.Scanline(0), nullptr);
}

TEST(BitmapAllocate, AllocatorModesGiveUsableBlocks)
{
    for (uint8_t mode : {uint8_t(0), uint8_t(1), uint8_t(2)}) {
        // One size on each side of the 1 MB border: 64 bytes and 2 MB. Filling the whole block
        // shows that its full length can be written.
        for (size_t size : {size_t(64), size_t(2) << 20}) {
            TLRMemoryBlock b(size, mode);
            ASSERT_TRUE(b) << int(mode) << " " << size;
            std::memset(b.Data(), 0xAB, size);
            // Mode 2 takes the heap up to 1 MB and the system above.
            if (mode == 2) { EXPECT_EQ(b.Kind(), size <= 1048575 ? lrbkHeap : lrbkSystem); }
            // Mode 1 takes the system's memory for the small block too.
            if (mode == 1) { EXPECT_EQ(b.Kind(), lrbkSystem); }
        }
    }
    TLRBitmap b;
    b.SetMemoryAllocator(1);
    ASSERT_TRUE(b.Allocate(64, 64, lr32RGB));
    b.Fill(double(clGray));
    EXPECT_EQ(b.Pixels(63, 63), (TRGB{128, 128, 128}));
}

TEST(BitmapCopy, AssignImageKeepsAlphaAtThePictureSize)
{
    TLRBitmap b(4, 4, clRed, 50);
    TLRBitmap other(6, 2, lr8g);
    other.Fill(9);
    b.AssignImage(other);
    EXPECT_EQ(b.PixelFormat(), lr8g);
    EXPECT_EQ(b.Pixels_ie8(5, 1), 9);
    ASSERT_NE(b.AlphaChannelIfAny(), nullptr);
    // The channel has followed the picture from 4 x 4 to 6 x 2, as it must always match its size,
    // and its old value 50 is kept.
    EXPECT_EQ(b.AlphaChannelIfAny()->Width(), 6);
    EXPECT_EQ(b.AlphaChannelIfAny()->Height(), 2);
    EXPECT_EQ(b.AlphaChannelIfAny()->Pixels_ie8(1, 1), 50);
}

TEST(BitmapPlatform, ArgbImageGivesAnAlphaChannel)
{
    QImage img(2, 1, QImage::Format_ARGB32);
    img.setPixel(0, 0, qRgba(10, 20, 30, 40));
    img.setPixel(1, 0, qRgba(1, 2, 3, 255));
    TLRBitmap b(img);
    EXPECT_EQ(b.PixelFormat(), lr32RGB);
    EXPECT_EQ(b.Pixels(0, 0), (TRGB{30, 20, 10}));
    // lr32RGB keeps no transparency of its own, so the image's alpha values go into a separate
    // channel.
    ASSERT_NE(b.AlphaChannelIfAny(), nullptr);
    EXPECT_EQ(b.AlphaChannelIfAny()->Pixels_ie8(0, 0), 40);
    EXPECT_EQ(b.AlphaChannelIfAny()->Pixels_ie8(1, 0), 255);
    // The four numbers are inclusive corners, so column 1 to 1 gives a picture one pixel wide.
    TLRBitmap part(img, 1, 0, 1, 0);
    EXPECT_EQ(part.Width(), 1);
    EXPECT_EQ(part.Pixels(0, 0), (TRGB{3, 2, 1}));
    QImage back = b.ToQImage();
    // The image returned is opaque: the expected value has alpha 255, although the source pixel
    // had 40.
    EXPECT_EQ(back.pixel(0, 0), qRgb(10, 20, 30));
}

TEST(BitmapPlatform, PaletteEntriesReachTheColourTable)
{
    TLRBitmap b(3, 1, lr8p);
    b.SetPaletteEntry(2, TRGB{30, 20, 10});
    b.SetPaletteEntry(300, TRGB{1, 1, 1});  // outside the palette: ignored
    EXPECT_EQ(b.PaletteLength(), 256);
    EXPECT_EQ(b.GetPaletteEntry(300), TRGB{});
    b.Fill(2);
    QImage& img = b.PlatformBitmap();
    EXPECT_EQ(img.format(), QImage::Format_Indexed8);
    EXPECT_EQ(img.pixel(1, 0), qRgb(10, 20, 30));
    b.SetPaletteEntry(2, TRGB{0, 0, 255});
    // The image was already handed out, so a later change of an entry has to reach its colour
    // table as well.
    EXPECT_EQ(img.pixel(1, 0), qRgb(255, 0, 0));
    TLRBitmap copy;
    // The target has no pixels yet and still takes the palette.
    b.CopyPaletteTo(copy);
    EXPECT_EQ(copy.GetPaletteEntry(2), (TRGB{0, 0, 255}));
}
