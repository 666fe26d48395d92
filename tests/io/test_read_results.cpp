// Every reader's result codes against crafted inputs, through the I/O frame as the program
// loads pictures: one table row per case, with the code, a piece of the message and whether
// the rows decoded before the failure are kept. Together the rows reach every code.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/IOParams.h"
#include "core/LRAllocator.h"
#include "core/LRBitmap.h"
#include "core/LRGlobalSettings.h"
#include "core/LRStream.h"
#include "io/LRCodec.h"
#include "io/LRFileFormats.h"
#include "io/LRImageLimits.h"
#include "io/LumeronIO.h"

using namespace lr;

namespace {

using Bytes = std::vector<uint8_t>;

// Little-endian writers for the BMP fields. Put32 sends the low half first, so 0x01020304 becomes
// 04 03 02 01.
void Put16(Bytes& v, uint32_t x) { v.push_back(uint8_t(x)); v.push_back(uint8_t(x >> 8)); }
void Put32(Bytes& v, uint32_t x) { Put16(v, x & 0xFFFF); Put16(v, x >> 16); }

// A 40-byte-header BMP; rows as given (bottom-up), no palette unless bits <= 8.
Bytes Bmp(int32_t w, int32_t h, int bits, uint32_t compression, const Bytes& pixels, int headerSize = 40)
{
    // Four bytes per entry: 8 bits give 1024 bytes, and the unsupported 7 bits still get a
    // consistent 512, so that the bit count is the only thing wrong with such a file.
    const int palette = bits <= 8 ? (1 << bits) * 4 : 0;
    Bytes v = {'B', 'M'};
    Put32(v, uint32_t(14 + headerSize + palette + pixels.size()));
    Put32(v, 0);
    Put32(v, uint32_t(14 + headerSize + palette));
    Put32(v, uint32_t(headerSize));
    Put32(v, uint32_t(w));
    Put32(v, uint32_t(h));
    Put16(v, 1);
    Put16(v, uint16_t(bits));
    Put32(v, compression);
    Put32(v, uint32_t(pixels.size()));
    Put32(v, 2835);
    Put32(v, 2835);
    Put32(v, 0);
    Put32(v, 0);
    while (v.size() < size_t(14 + std::max(headerSize, 40))) v.push_back(0);
    // Cuts or extends the header to the declared size. A size of 5 leaves 19 bytes before the
    // pixels, which agrees with the data offset written above; 40 changes nothing.
    v.resize(size_t(14 + headerSize), 0);
    for (int i = 0; i < palette / 4; ++i) {
        // Entries are blue, green, red and a zero byte. The products wrap at 256, which does no
        // harm as the tests do not look at the colours.
        v.push_back(uint8_t(i * 37)); v.push_back(uint8_t(i * 11)); v.push_back(uint8_t(255 - i)); v.push_back(0);
    }
    v.insert(v.end(), pixels.begin(), pixels.end());
    return v;
}

// Repeatable bytes from a linear congruential generator. They come from bits 16 to 23, because the
// lowest bits of such a generator repeat after very few steps.
Bytes Noise(size_t n, uint32_t seed)
{
    Bytes v(n);
    for (auto& b : v) {
        seed = seed * 1103515245u + 12345u;
        b = uint8_t(seed >> 16);
    }
    return v;
}

TLRBitmap Picture(int w, int h)
{
    TLRBitmap b(w, h, lr24RGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.SetPixels_ie24RGB(x, y, TRGB{uint8_t(x * 7 + y), uint8_t(y * 5 + 31), uint8_t((x ^ y) * 3)});
    return b;
}

// The picture written by the program's own writer of a type.
Bytes Encode(int type, int w, int h)
{
    // Goes through the complete program frame, so the inputs that are later cut or patched start
    // as files the program itself would save. The check inside is non-fatal, because a gtest
    // ASSERT cannot be used in a function that returns a value.
    TLumeronIO io;
    io.Bitmap()->Assign(Picture(w, h));
    TLRMemoryStream s;
    EXPECT_TRUE(io.SaveFormatStream(s, type));
    return s.Bytes();
}

// Shortens only: a length beyond the end leaves the bytes as they are. The argument is a copy, so
// the caller's file stays whole.
Bytes Cut(Bytes b, size_t n)
{
    b.resize(std::min(n, b.size()));
    return b;
}

// Offset of the first match at or after from, or npos if there is none. Callers use the result as
// an index without a check, so they must search for a pattern the encoder surely writes.
size_t Find(const Bytes& b, std::initializer_list<uint8_t> pat, size_t from = 0)
{
    const Bytes p(pat);
    auto it = std::search(b.begin() + long(from), b.end(), p.begin(), p.end());
    return it == b.end() ? std::string::npos : size_t(it - b.begin());
}

// PNG with the IHDR size changed and its CRC made right again.
Bytes PngWithSize(uint32_t w, uint32_t h)
{
    Bytes b = Encode(lrfPNG, 16, 16);
    // Points at the chunk's type, not its length. From here the width is at 4, the height at 8 and
    // the CRC at 17, after 13 bytes of chunk data.
    const size_t ihdr = Find(b, {'I', 'H', 'D', 'R'});
    for (int i = 0; i < 4; ++i) {
        b[ihdr + 4 + size_t(i)] = uint8_t(w >> (24 - 8 * i));
        b[ihdr + 8 + size_t(i)] = uint8_t(h >> (24 - 8 * i));
    }
    // A PNG checksum covers the type and the data, 4 + 13 = 17 bytes. Without the new value the
    // reader would stop at a corrupt header and never come to judge the size.
    const uint32_t crc = uint32_t(crc32(0, b.data() + ihdr, 17));
    for (int i = 0; i < 4; ++i) b[ihdr + 17 + size_t(i)] = uint8_t(crc >> (24 - 8 * i));
    return b;
}

// JPEG with the frame header's size or precision changed.
Bytes JpegWithFrame(int w, int h, int precision = 8)
{
    Bytes b = Encode(lrfJPEG, 32, 32);
    // The baseline frame marker. Two marker bytes and a two-byte length come first, then precision
    // at 4, height at 5 and width at 7, high bytes first. JPEG has no checksum over these, so
    // patching them is enough.
    const size_t sof = Find(b, {0xFF, 0xC0});
    b[sof + 4] = uint8_t(precision);
    b[sof + 5] = uint8_t(h >> 8);
    b[sof + 6] = uint8_t(h);
    b[sof + 7] = uint8_t(w >> 8);
    b[sof + 8] = uint8_t(w);
    return b;
}

// Refuses every pixel block, so that a bitmap allocation fails as on a full machine.
class TRefusingAllocator : public TLRMemoryAllocator {
public:
    void* Allocate(size_t, uint8_t, TLRBlockKind&) override { return nullptr; }
};

// What has to be arranged around a load, beyond its bytes, to provoke a code that no file content
// can cause.
enum TSetup { stNone, stCancel, stNoMemory };

// One row of the table. The bytes are a function, so files are built when a case runs, not when
// the table is made.
struct TCase {
    const char* name;
    int type;
    std::function<Bytes()> bytes;
    TLRReadCode code;
    const char* message;  // a piece of the message
    // True if rows decoded before the failure must be kept. Failures in the header leave it false,
    // as no row exists by then.
    bool partial = false;
    TSetup setup = stNone;
};

// The table is built at the first call and then shared by the test that runs the cases and the one
// that counts their codes.
const std::vector<TCase>& Cases()
{
    static const std::vector<TCase> cases = {
        // BMP
        {"bmp four foreign bytes", lrfBMP, [] { return Bytes{'a', 'b', 'c', 'd'}; }, lrrBadSignature, "no BM signature"},
        {"bmp signature only", lrfBMP, [] { return Bytes{'B', 'M'}; }, lrrTruncated, "file header of 2 bytes"},
        {"bmp header size 5", lrfBMP, [] { return Bmp(4, 2, 24, 0, Bytes(24, 9), 5); }, lrrCorrupt,
         "information header size 5"},
        {"bmp 7 bits per pixel", lrfBMP, [] { return Bmp(4, 2, 7, 0, Bytes(16, 9)); }, lrrUnsupported, "7 bits per pixel"},
        {"bmp RLE4 at 8 bits", lrfBMP, [] { return Bmp(4, 2, 8, 2, Bytes(16, 9)); }, lrrUnsupported, "RLE4 with 8 bits"},
        {"bmp zero width", lrfBMP, [] { return Bmp(0, 2, 24, 0, Bytes(24, 9)); }, lrrCorrupt, "width 0"},
        {"bmp 60000 x 60000", lrfBMP, [] { return Bmp(60000, 60000, 24, 0, Bytes(64, 9)); }, lrrBeyondLimits,
         "60000 x 60000"},
        {"bmp rows cut after 2 of 3", lrfBMP, [] { return Cut(Bmp(4, 3, 24, 0, Noise(36, 1)), 54 + 24); },
         lrrTruncated, "row 3 of 3", true},
        {"bmp far too short for its rows", lrfBMP, [] { return Bmp(400, 300, 24, 0, Noise(1300, 2)); }, lrrTruncated,
         "1300 bytes of pixel data"},
        {"bmp RLE8 without end code", lrfBMP, [] { return Bmp(4, 4, 8, 1, Bytes{4, 1, 0, 0, 4, 2}); }, lrrTruncated,
         "RLE data ends", true},
        {"bmp cancelled while reading", lrfBMP, [] { return Bmp(8, 64, 24, 0, Noise(24 * 64, 3)); }, lrrCancelled, "",
         true, stCancel},
        {"bmp bitmap refused", lrfBMP, [] { return Bmp(8, 8, 24, 0, Noise(24 * 8, 4)); }, lrrOutOfMemory, "bitmap",
         false, stNoMemory},
        // PNG
        {"png foreign bytes", lrfPNG, [] { return Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}; }, lrrBadSignature,
         "no PNG signature"},
        {"png signature cut", lrfPNG, [] { return Cut(Encode(lrfPNG, 8, 8), 5); }, lrrTruncated, "signature"},
        {"png header cut", lrfPNG, [] { return Cut(Encode(lrfPNG, 8, 8), 20); }, lrrTruncated, "header"},
        {"png IHDR CRC wrong", lrfPNG,
         [] {
             Bytes b = Encode(lrfPNG, 8, 8);
             // Offset 17 from the type is the first CRC byte. Flipping some of its bits spoils the
             // checksum while the header's contents stay valid.
             b[Find(b, {'I', 'H', 'D', 'R'}) + 17] ^= 0x55;
             return b;
         },
         lrrCorrupt, "header: IHDR"},
        {"png 60000 x 60000", lrfPNG, [] { return PngWithSize(60000, 60000); }, lrrBeyondLimits, "60000"},
        {"png rows cut", lrfPNG, [] { Bytes b = Encode(lrfPNG, 300, 200); return Cut(b, b.size() / 2); },
         lrrTruncated, " of 200", true},
        // JPEG
        {"jpeg no start of image", lrfJPEG, [] { return Noise(400, 5); }, lrrBadSignature, "start-of-image"},
        {"jpeg header cut", lrfJPEG, [] { return Cut(Encode(lrfJPEG, 32, 32), 40); }, lrrTruncated, "header"},
        {"jpeg 60000 x 60000", lrfJPEG, [] { return JpegWithFrame(60000, 60000); }, lrrBeyondLimits, "60000 x 60000"},
        {"jpeg 12-bit samples", lrfJPEG, [] { return JpegWithFrame(32, 32, 12); }, lrrUnsupported, "precision"},
        {"jpeg zero height", lrfJPEG, [] { return JpegWithFrame(32, 0); }, lrrCorrupt, "header"},
        // A few hundred bytes claiming 4096 x 64512: stops where the data ends, not after
        // decoding every row of nothing.
        {"jpeg tiny file claiming 4096 x 64512", lrfJPEG, [] {
             const Bytes b = JpegWithFrame(4096, 64512);
             // The start-of-scan header takes 14 bytes with its marker for three components: 2 for
             // the marker and 12 for the segment. The 60 bytes after it are real scan data, so
             // decoding starts and then runs dry.
             return Cut(b, Find(b, {0xFF, 0xDA}) + 14 + 60);  // 60 bytes of scan data
         },
         lrrTruncated, " of 64512", true},
        {"jpeg scan cut", lrfJPEG, [] { Bytes b = Encode(lrfJPEG, 256, 256); return Cut(b, b.size() / 2); },
         lrrTruncated, " of 256", true},
        // JPEG 2000
        {"jp2 foreign bytes", lrfJP2, [] { return Noise(64, 6); }, lrrBadSignature, "JP2 signature"},
        {"j2k foreign bytes", lrfJ2K, [] { return Noise(64, 7); }, lrrBadSignature, "code-stream markers"},
        {"j2k header cut", lrfJ2K, [] { return Cut(Encode(lrfJ2K, 16, 16), 20); }, lrrCorrupt, "main header"},
        {"jp2 code stream cut", lrfJP2, [] { Bytes b = Encode(lrfJP2, 64, 64); return Cut(b, b.size() * 2 / 3); },
         lrrTruncated, "code stream"},
    };
    return cases;
}

// Runs one case and puts the shared settings back before it returns. The boolean of the load goes
// out through returned, the detailed result as the return value.
TLRReadResult RunCase(const TCase& c, TLumeronIO& io, bool& returned)
{
    // Must come before the allocator is replaced: building the bytes may encode a picture, which
    // needs bitmaps of its own.
    const Bytes data = c.bytes();
    std::shared_ptr<TLRMemoryAllocator> saved;
    const bool fallback = GlobalSettings().UseFileFallback;
    if (c.setup == stNoMemory) {
        saved = SetBitmapAllocator(std::make_shared<TRefusingAllocator>());
        // With the file fallback off, a refused block cannot be made up for in another way, and
        // the load has to report the lack of memory.
        GlobalSettings().UseFileFallback = false;
    }
    if (c.setup == stCancel)
        io.OnProgress = [&io](void*, int per) {
            if (per >= 10) io.SetAborting(true);
        };
    returned = io.LoadFromBuffer(data.data(), int64_t(data.size()), c.type);
    // Both settings are global. Left in place, they would make the next case fail for want of
    // memory.
    if (c.setup == stNoMemory) {
        SetBitmapAllocator(saved);
        GlobalSettings().UseFileFallback = fallback;
    }
    return io.LastResult();
}

}  // namespace

TEST(ReadResults, EveryCraftedInputGivesItsCodeAndPlace)
{
    for (const TCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        TLumeronIO io;
        // Starts as true, the wrong answer, so the check below can only pass if RunCase really
        // stored the load's false.
        bool returned = true;
        const TLRReadResult r = RunCase(c, io, returned);
        EXPECT_FALSE(returned);
        EXPECT_TRUE(io.Aborting());
        // Compared as text, so that a mismatch prints the names of both codes and not two numbers.
        EXPECT_EQ(ReadCodeText(r.Code), std::string(ReadCodeText(c.code))) << r.Text();
        // An empty piece is found in any text, so the cancelled case makes no demand on its
        // message.
        EXPECT_NE(r.Text().find(c.message), std::string::npos) << r.Text();
        EXPECT_EQ(r.Partial(), c.partial) << r.Text() << ", rows kept " << r.RowsKept;
        if (c.partial && r.Partial()) {
            // The rows kept are in the bitmap, at the picture's full size.
            EXPECT_FALSE(io.Bitmap()->IsEmpty());
            // At full size the bitmap has the height of the whole picture, so the rows kept can be
            // fewer but never more.
            EXPECT_LE(r.RowsKept, io.Bitmap()->Height());
        }
    }
}

// Guards the table itself: a new code between the first and the last must get a case, or this test
// names it.
TEST(ReadResults, TheTableReachesEveryCode)
{
    std::set<int> seen;
    for (const TCase& c : Cases()) seen.insert(c.code);
    // Walks the enum by number, so it relies on the codes being consecutive from lrrTruncated to
    // lrrIOError. The last one is skipped here and provoked through a file below.
    for (int code = lrrTruncated; code <= lrrIOError; ++code)
        if (code != lrrIOError) EXPECT_TRUE(seen.count(code)) << ReadCodeText(TLRReadCode(code));
    // I/O errors come from the file, not from the data: a name that does not exist.
    TLumeronIO io;
    EXPECT_FALSE(io.LoadFromFile(std::filesystem::path(testing::TempDir()) / "no-such-picture.png", true));
    EXPECT_EQ(io.LastResult().Code, lrrIOError);
    EXPECT_EQ(io.LastResult().Text(), "I/O error: no such file");
}

TEST(ReadResults, ASuccessfulLoadClearsTheLastResultAndTheLimitsAreSettable)
{
    TLumeronIO io;
    const Bytes bad = Bytes{'B', 'M'};
    // A failure first, on the same object, so that the later Ok shows the old result was cleared
    // and not merely absent.
    EXPECT_FALSE(io.LoadFromBuffer(bad.data(), int64_t(bad.size()), lrfBMP));
    const Bytes good = Encode(lrfBMP, 40, 30);
    EXPECT_TRUE(io.LoadFromBuffer(good.data(), int64_t(good.size()), lrfBMP));
    EXPECT_TRUE(io.LastResult().Ok());
    TLRImageLimits small;
    // One pixel less than the 1200 of the test picture, the tightest limit that must refuse it.
    small.MaxPixels = 40 * 30 - 1;
    TLRScopedImageLimits scope(small);
    for (int type : {lrfBMP, lrfPNG, lrfJPEG, lrfJP2}) {
        SCOPED_TRACE(type);
        // Encoding still works while the small limit is in force, so the limit bears on reading
        // and not on writing.
        const Bytes b = Encode(type, 40, 30);
        EXPECT_FALSE(io.LoadFromBuffer(b.data(), int64_t(b.size()), type));
        EXPECT_EQ(io.LastResult().Code, lrrBeyondLimits) << io.LastResult().Text();
    }
}

TEST(ReadResults, HeaderOnlyReadFillsTheParametersAndLeavesTheBitmap)
{
    const std::filesystem::path dir = testing::TempDir();
    for (int type : {lrfBMP, lrfPNG, lrfJPEG, lrfJP2}) {
        SCOPED_TRACE(type);
        const Bytes b = Encode(type, 300, 254);
        // Each type gets its usual extension, as LoadParamsFromFile is given a path and no type.
        const std::filesystem::path file = dir / ("header-only." + DefaultExtension(*FindFormatById(type)));
        TLRFileStream f;
        ASSERT_TRUE(f.Open(file, TLRFileStream::fmCreate));
        ASSERT_TRUE(f.Write(b.data(), int64_t(b.size())));
        // Closed before loading, so that all bytes are in the file when the reader opens it.
        f.Close();
        TLumeronIO io;
        // A bitmap of another size is put in first; its width of 7 must still be there afterwards,
        // which shows the header read did not touch it.
        io.Bitmap()->Assign(Picture(7, 5));
        ASSERT_TRUE(io.LoadParamsFromFile(file)) << io.LastResult().Text();
        EXPECT_EQ(io.Params().Width, 300);
        EXPECT_EQ(io.Params().Height, 254);
        EXPECT_EQ(io.Params().FileType, type);
        EXPECT_EQ(io.Bitmap()->Width(), 7);
        // A file cut inside its pixels still has whole headers.
        const Bytes cut = Cut(b, b.size() / 2);
        TLRFileStream g;
        // Replaces the file under the same name with its first half. The parameters must still
        // load, as they come from the headers alone.
        ASSERT_TRUE(g.Open(file, TLRFileStream::fmCreate));
        ASSERT_TRUE(g.Write(cut.data(), int64_t(cut.size())));
        g.Close();
        EXPECT_TRUE(io.LoadParamsFromFile(file)) << io.LastResult().Text();
    }
}

TEST(ReadResults, PlatformReaderRowsSayWhyAndReadHeadersAlone)
{
    // The format depends on an installed plug-in, so its absence skips the test and does not fail
    // it.
    if (!FindCodec(lrfWBMP)) GTEST_SKIP() << "no wireless-bitmap plug-in installed";
    // Type 0, no extra header, 64 x 40, then one bit per pixel.
    Bytes wbmp = {0, 0, 64, 40};
    // 64 pixels at one bit each are 8 bytes a row, so 40 rows need 320 bytes.
    const Bytes rows = Noise(8 * 40, 9);
    wbmp.insert(wbmp.end(), rows.begin(), rows.end());
    const std::filesystem::path file = std::filesystem::path(testing::TempDir()) / "rows.wbmp";
    TLRFileStream f;
    ASSERT_TRUE(f.Open(file, TLRFileStream::fmCreate));
    ASSERT_TRUE(f.Write(wbmp.data(), int64_t(wbmp.size())));
    f.Close();
    TLumeronIO io;
    ASSERT_TRUE(io.LoadParamsFromFile(file)) << io.LastResult().Text();
    EXPECT_EQ(io.Params().Width, 64);
    EXPECT_EQ(io.Params().Height, 40);
    // The object is new and only its parameters were loaded, so no bitmap may have been made.
    EXPECT_TRUE(io.Bitmap()->IsEmpty());
    ASSERT_TRUE(io.LoadFromBuffer(wbmp.data(), int64_t(wbmp.size()), lrfWBMP)) << io.LastResult().Text();
    EXPECT_EQ(io.Bitmap()->Width(), 64);
    // The limits hold for the platform rows too.
    TLRImageLimits small;
    // 2559, one below the 2560 pixels that were loaded just before, so the limit is the only thing
    // that can turn success into refusal.
    small.MaxPixels = 64 * 40 - 1;
    TLRScopedImageLimits scope(small);
    EXPECT_FALSE(io.LoadFromBuffer(wbmp.data(), int64_t(wbmp.size()), lrfWBMP));
    EXPECT_EQ(io.LastResult().Code, lrrBeyondLimits) << io.LastResult().Text();
    // Empty input counts as truncated, not as a bad signature: there are no bytes that could be
    // wrong.
    EXPECT_FALSE(io.LoadFromBuffer(wbmp.data(), 0, lrfWBMP));
    EXPECT_EQ(io.LastResult().Code, lrrTruncated);
}
