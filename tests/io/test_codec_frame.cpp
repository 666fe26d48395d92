// The PCX, DCX, Targa, icon and portable bitmap codecs through the I/O object: chosen by
// extension when saving and loading files, alpha channels kept, page counts, progress to
// 100, cancelling from the progress event, and damaged files failing with their reason.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/IOParams.h"
#include "core/LRBitmap.h"
#include "core/LRStream.h"
#include "io/LumeronIO.h"
#include "io/CodecTestUtil.h"

using namespace lr;
using namespace lrtest;
namespace fs = std::filesystem;

namespace {

// Gives each test a scratch directory of its own. The process id in its name keeps test processes
// running at the same time from deleting each other's files.
class CodecFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("lrcodecframe_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override
    {
        // With an error code passed in, remove_all reports failure through it instead of throwing,
        // so a leftover file cannot fail a test during cleanup.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path dir_;
};

// One save-and-load case. The extension in name selects the codec, so it has to agree with bits,
// samples and kind.
struct TCase {
    const char* name;
    int bits, samples;     // the parameters the picture is saved with
    int kind;              // 0 colour, 1 gray, 2 mono
    bool alpha;
    int pages;
};

TLRBitmap Picture(int kind)
{
    if (kind == 2) return Mono(45, 31);
    TLRBitmap b = Gradient(45, 31);
    if (kind == 1)
        for (int y = 0; y < 31; ++y)
            for (int x = 0; x < 45; ++x) {
                // Three equal bytes per pixel make the picture gray while it stays 24-bit. The
                // largest value is 44 * 5 + 30 = 250, so nothing wraps.
                uint8_t* p = b.Scanline(y) + 3 * x;
                p[0] = p[1] = p[2] = uint8_t(x * 5 + y);
            }
    return b;
}

TEST_F(CodecFrame, FilesSavedByExtensionLoadBackExactly)
{
    const TCase cases[] = {
        {"a.pcx", 8, 3, 0, false, 1}, {"a.dcx", 8, 3, 0, false, 1}, {"a.tga", 8, 3, 0, true, 1},
        {"a.ico", 32, 1, 0, true, 1}, {"a.ppm", 8, 3, 0, false, 1}, {"a.pgm", 8, 1, 1, false, 1},
        {"a.pbm", 1, 1, 2, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TLRBitmap src = Picture(c.kind);
        if (c.alpha) src.ReplaceAlphaChannel(AlphaRamp(45, 31));
        const fs::path file = dir_ / c.name;
        {
            // The saving object lives only in this block. Loading uses a new one, so neither its
            // parameters nor its bitmap can hide something the file failed to store.
            TLumeronIO io;
            io.Bitmap()->Assign(src);
            io.Params().BitsPerSample = c.bits;
            io.Params().SamplesPerPixel = c.samples;
            io.Params().ICO_BitCount[0] = c.bits;
            ASSERT_TRUE(io.SaveToFile(file)) << "save";
        }
        TLumeronIO io;
        std::vector<int> progress;
        io.OnProgress = [&](void*, int per) { progress.push_back(per); };
        ASSERT_TRUE(io.LoadFromFile(file)) << io.LastResult().Text();
        EXPECT_TRUE(io.LastResult().Ok());
        EXPECT_TRUE(SamePixels(*io.Bitmap(), src));
        EXPECT_TRUE(SameAlpha(*io.Bitmap(), src));
        EXPECT_EQ(io.Params().ImageCount(), c.pages);
        // Must stop the test here when no progress came, because back() on an empty vector is
        // undefined.
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back(), 100);
        // Equal neighbours count as sorted, so a percentage may repeat but may not fall.
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    }
}

TEST_F(CodecFrame, CancellingFromTheProgressEventStopsTheRead)
{
    for (const char* name : {"c.pcx", "c.tga", "c.ppm", "c.ico"}) {
        SCOPED_TRACE(name);
        const fs::path file = dir_ / name;
        {
            TLumeronIO io;
            TLRBitmap src = Gradient(64, 200);
            io.Bitmap()->Assign(src);
            io.Params().ICO_BitCount[0] = 24;
            ASSERT_TRUE(io.SaveToFile(file));
        }
        TLumeronIO io;
        // A reader that never reports 10 or more would not be cancelled; its load would succeed
        // and fail the test.
        io.OnProgress = [&](void*, int per) {
            if (per >= 10) io.SetAborting(true);
        };
        EXPECT_FALSE(io.LoadFromFile(file, false));
        EXPECT_EQ(io.LastResult().Code, lrrCancelled) << io.LastResult().Text();
    }
}

TEST_F(CodecFrame, DamagedFilesFailWithTheirReason)
{
    // The binary cases pass an explicit length, since a plain literal would end at its first zero
    // byte. The escapes are octal: \12 is 10 and \30 is 24. The PCX case is 5 + 123 = 128 bytes,
    // exactly one header.
    struct TBad { const char* name; std::string bytes; TLRReadCode code; } cases[] = {
        {"d.pgm", "P5 4 4 0\n", lrrCorrupt},
        {"d.tga", std::string("\0\0\5\0\0\0\0\0\0\0\0\0\4\0\4\0\30\0", 18), lrrUnsupported},
        {"d.pcx", std::string("\12\5\1\10\5", 5) + std::string(123, '\0'), lrrCorrupt},  // xmin 5, xmax 0
        {"d.ico", std::string("\0\0\1\0\1\0", 6), lrrTruncated},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir_ / c.name;
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before it is loaded.
        std::ofstream(file, std::ios::binary) << c.bytes;
        TLumeronIO io;
        EXPECT_FALSE(io.LoadFromFile(file, false));
        EXPECT_EQ(io.LastResult().Code, c.code) << io.LastResult().Text();
    }
}

}  // namespace

namespace {

TEST(CodecFrameStreams, PcxStreamsWithHeadersFindTheirPaletteAtTheEndOfTheirOwnData)
{
    // Two 256-colour PCX streams one after the other: each palette block ends where the
    // stream header's length says, not at the end of the whole stream.
    TLRBitmap a = Gradient(23, 9, 1), b = Gradient(17, 12, 2);
    for (TLRBitmap* pic : {&a, &b})
        for (int y = 0; y < pic->Height(); ++y)
            for (int x = 0; x < pic->Width(); ++x) {
                // At most 23 * 9 = 207 and 17 * 12 = 204 colours arise, so each picture fits a
                // 256-entry palette and can be compared exactly. The extra 5 gives b green values
                // that a never has, so reading the wrong palette shows up as wrong pixels.
                uint8_t* p = pic->Scanline(y) + 3 * x;
                p[0] = uint8_t(x * 9);
                p[1] = uint8_t(y * 20 + (pic == &b ? 5 : 0));
                p[2] = 40;
            }
    TLRMemoryStream s;
    for (TLRBitmap* pic : {&a, &b}) {
        TLumeronIO io;
        io.SetStreamHeaders(true);
        io.Bitmap()->Assign(*pic);
        io.Params().BitsPerSample = 8;
        io.Params().SamplesPerPixel = 1;
        ASSERT_TRUE(io.SaveFormatStream(s, 4));
    }
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(s.Data()), 4), "PCX2");
    s.Seek(0);
    // There is no seek between the loads: the second picture is found only if the first load
    // leaves the position at the end of its own data.
    for (TLRBitmap* pic : {&a, &b}) {
        TLumeronIO io;
        io.SetStreamHeaders(true);
        ASSERT_TRUE(io.LoadFormatStream(s, 4)) << io.LastResult().Text();
        EXPECT_TRUE(SamePixels(*io.Bitmap(), *pic));
    }
    EXPECT_EQ(s.Position(), s.Size());
}

}  // namespace
