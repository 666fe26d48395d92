// Whole-picture copies between memory rows and file-backed rows (the undo snapshot path):
// one transfer, with rows fetched or held before the copy seen correctly afterwards.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "core/LRBitmap.h"

using namespace lr;

namespace {

void Noise(TLRBitmap& b, int w, int h, TLRPixelFormat f, unsigned seed, bool file)
{
    b.SetMemoryThreshold(file ? 0 : int64_t(1) << 40);
    ASSERT_TRUE(b.Allocate(w, h, f));
    ASSERT_EQ(b.Location(), file ? lrFile : lrMemory);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y) {
        uint8_t* r = b.Scanline(y);
        for (int64_t i = 0; i < b.RowLen(); ++i) r[i] = uint8_t(rng());
    }
    b.FlushRows();
}

std::vector<uint8_t> Rows(const TLRBitmap& b)
{
    std::vector<uint8_t> out;
    for (int y = 0; y < b.Height(); ++y) {
        const uint8_t* r = b.Scanline(y);
        out.insert(out.end(), r, r + b.RowLen());
    }
    return out;
}

}  // namespace

TEST(BitmapBulkCopy, MemoryToFileAndBackIsExact)
{
    for (TLRPixelFormat f : {lr24RGB, lr8g, lr1g, lrRGB48}) {
        TLRBitmap mem;
        Noise(mem, 301, 97, f, 3, false);
        TLRBitmap file;
        file.SetMemoryThreshold(0);
        file.Assign(mem);
        ASSERT_EQ(file.Location(), lrFile);
        EXPECT_EQ(Rows(file), Rows(mem)) << PixelFormatName(f);
        TLRBitmap back;
        Noise(back, 301, 97, f, 9, false);
        ASSERT_TRUE(back.CopyPixelsFrom(file));
        EXPECT_EQ(Rows(back), Rows(mem)) << PixelFormatName(f);
    }
}

TEST(BitmapBulkCopy, RowsFetchedBeforeTheCopySeeTheNewPixels)
{
    TLRBitmap file, mem;
    Noise(file, 64, 40, lr24RGB, 1, true);
    Noise(mem, 64, 40, lr24RGB, 2, false);
    // A held row and the current row of the file storage exist while the copy runs.
    uint8_t* held = file.ScanlineHeld(5);
    file.Scanline(7)[0] = 0xAB;   // unflushed: the copy replaces it and it must not come back
    ASSERT_TRUE(file.CopyPixelsFrom(mem));
    EXPECT_EQ(std::memcmp(held, mem.Scanline(5), size_t(mem.RowLen())), 0);
    file.ReleaseScanline(held);
    EXPECT_EQ(Rows(file), Rows(mem));
}

TEST(BitmapBulkCopy, AnUnflushedRowOfAFileSourceIsCopied)
{
    TLRBitmap file, mem;
    Noise(file, 50, 30, lr8g, 4, true);
    Noise(mem, 50, 30, lr8g, 5, false);
    file.Scanline(29)[49] = 0x5A;   // the current row, not yet written to the file
    ASSERT_TRUE(mem.CopyPixelsFrom(file));
    EXPECT_EQ(mem.Scanline(29)[49], 0x5A);
    EXPECT_EQ(Rows(mem), Rows(file));
}

TEST(BitmapBulkCopy, CopyPixelsFromRefusesAnotherLayout)
{
    TLRBitmap a, b, c, empty;
    Noise(a, 20, 10, lr24RGB, 1, false);
    Noise(b, 21, 10, lr24RGB, 2, false);
    Noise(c, 20, 10, lr8g, 3, false);
    const auto before = Rows(a);
    EXPECT_FALSE(a.CopyPixelsFrom(b));
    EXPECT_FALSE(a.CopyPixelsFrom(c));
    EXPECT_FALSE(empty.CopyPixelsFrom(a));
    EXPECT_EQ(Rows(a), before);
    EXPECT_TRUE(a.CopyPixelsFrom(a));
}
