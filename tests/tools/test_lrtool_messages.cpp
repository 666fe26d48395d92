// lrtool as a user meets it: one message per result code naming the file and the reason,
// partial pictures refused unless --partial, --max-pixels, info from the headers alone,
// DXF files that are not DXF, the whole usage text, --version and the page rule.
#include <gtest/gtest.h>

#include "tools/LrtoolRun.h"

#include <QImage>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/LRBitmap.h"
#include "core/LRStream.h"
#include "io/LRFileFormats.h"
#include "io/LumeronIO.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

// Gives each test a directory of its own under the system's temporary one, removed with all its
// files afterwards. The process id in its name keeps test programs running at the same time apart;
// tests of one process reuse the name one after the other, which works because TearDown empties it
// in between.
class LrtoolMessages : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("lr_tool_msg_" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    // P and S name the same file, P as an argument for the tool and S as text for the expected
    // message, so the path quoted in a message can be compared with the one passed in.
    QString P(const std::string& name) const { return QString::fromStdString((dir / name).string()); }
    std::string S(const std::string& name) const { return (dir / name).string(); }

    void Write(const std::string& name, const Bytes& b) const
    {
        // Binary mode keeps the bytes as given. The stream is a temporary that closes at the end
        // of the statement, so the file is complete before the tool opens it.
        std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    }
    // A gradient written by the program's writer of the type.
    Bytes Encode(int type, int w, int h) const
    {
        lr::TLRBitmap b(w, h, lr::lr24RGB);
        // TRGB lists blue, green, red. Each channel wraps at 256 and depends on the position, so a
        // probe can tell rows and columns apart: (10, 2) has blue 10 * 3 + 2 = 32, green 10 and
        // red 10 ^ 2 = 8. The partial picture test relies on these formulas.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                b.SetPixels_ie24RGB(x, y, lr::TRGB{uint8_t(x * 3 + y), uint8_t(y * 5), uint8_t(x ^ y)});
        lr::TLumeronIO io;
        io.AttachBitmap(&b);
        lr::TLRMemoryStream s;
        // An ASSERT would not compile here, because it returns without a value. A failed save is
        // therefore reported and the test goes on with whatever bytes there are.
        EXPECT_TRUE(io.SaveFormatStream(s, type));
        return s.Bytes();
    }
};

// Takes its own copy, so the caller's bytes stay whole. The min keeps a length beyond the end from
// padding the data with zeros.
Bytes Cut(Bytes b, size_t n)
{
    b.resize(std::min(n, b.size()));
    return b;
}

}  // namespace

// Each damaged file must give exit code 1, a message that starts with the expected text, and no
// output file.
TEST_F(LrtoolMessages, EachReadFailureNamesTheFileAndTheReason)
{
    Bytes jpeg = Encode(lr::lrfJPEG, 64, 48);
    Bytes bigFrame = jpeg;
    // Looks for the baseline frame marker FF C0. After it come two bytes of length, one of
    // precision, then height at +5 and width at +7, high byte first, so EA 60 in both gives 60000.
    // The loop bound keeps i + 8 inside the data.
    for (size_t i = 0; i + 9 < bigFrame.size(); ++i)
        if (bigFrame[i] == 0xFF && bigFrame[i + 1] == 0xC0) {
            bigFrame[i + 5] = bigFrame[i + 7] = 0xEA;  // 60000 x 60000
            bigFrame[i + 6] = bigFrame[i + 8] = 0x60;
            break;
        }
    Bytes bmp7 = Encode(lr::lrfBMP, 4, 2);
    // The file header takes 14 bytes and the bit count lies 14 bytes into the info header, so 28
    // is its low byte.
    bmp7[28] = 7;  // bits per pixel
    const Bytes png = Encode(lr::lrfPNG, 300, 200);
    Write("noise.png", Bytes(300, 0x5A));
    // Half the file keeps the headers and some rows, so reading fails at a row and not at the
    // header.
    Write("cut.png", Cut(png, png.size() / 2));
    Write("seven.bmp", bmp7);
    Write("huge.jpg", bigFrame);
    Write("header.jpg", Cut(jpeg, 30));
    Bytes badCrc = Encode(lr::lrfPNG, 8, 8);
    // The signature (8) and the chunk length (4) put the chunk type at 12; with 4 bytes of type
    // and 13 of data the CRC starts at 29. XOR with a value other than zero is sure to change the
    // byte.
    badCrc[12 + 4 + 13] ^= 0x55;  // the IHDR chunk's CRC
    Write("crc.png", badCrc);
    struct TCase {
        std::string file, message;
    } cases[] = {
        {"missing.bmp", "lrtool: error: cannot open '" + S("missing.bmp") + "': no such file\n"},
        {"noise.png", "lrtool: error: cannot read '" + S("noise.png") + "': bad signature: "},
        {"cut.png", "lrtool: error: cannot read '" + S("cut.png") + "': truncated: row "},
        {"seven.bmp", "lrtool: error: cannot read '" + S("seven.bmp") + "': unsupported: 7 bits per pixel\n"},
        {"huge.jpg", "lrtool: error: cannot read '" + S("huge.jpg") + "': beyond limits: 60000 x 60000 pixels"},
        {"header.jpg", "lrtool: error: cannot read '" + S("header.jpg") + "': truncated: header\n"},
        {"crc.png", "lrtool: error: cannot read '" + S("crc.png") + "': corrupt: header: IHDR"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const TRun r = Lrtool({"convert", P(c.file), P("out.bmp")});
        EXPECT_EQ(r.code, 1);
        // rfind from position 0 can match only at the start, so this is a prefix test. Several
        // expected texts stop before a detail such as the row number, which the test leaves open.
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
        // All cases share this output name, so a file left behind by one case would fail the later
        // ones too.
        EXPECT_FALSE(fs::exists(dir / "out.bmp"));
    }
}

TEST_F(LrtoolMessages, APartialPictureFailsUnlessAskedFor)
{
    const Bytes png = Encode(lr::lrfPNG, 300, 200);
    Write("cut.png", Cut(png, png.size() / 2));
    TRun r = Lrtool({"convert", P("cut.png"), P("out.png")});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("--partial"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "out.png"));
    r = Lrtool({"convert", P("cut.png"), P("out.png"), "--partial"});
    // The picture is examined only after a successful run; without the ASSERT a failed run would
    // add misleading pixel errors.
    ASSERT_EQ(r.code, 0) << r.err;
    // With --partial the same reason is still printed, as a warning instead of an error.
    EXPECT_EQ(r.err.rfind("lrtool: warning: cannot read '" + S("cut.png") + "': truncated: row ", 0), 0u) << r.err;
    // The rows read are those of the source, the rest stays black; the size is the whole.
    QImage out(P("out.png"));
    // The size is asserted first because the probes below need coordinates inside the picture.
    ASSERT_EQ(out.width(), 300);
    ASSERT_EQ(out.height(), 200);
    EXPECT_EQ(qBlue(out.pixel(10, 2)), 10 * 3 + 2);
    EXPECT_EQ(qRed(out.pixel(10, 2)), 10 ^ 2);
    // The mask drops the alpha byte of QRgb. The last row lies in the half of the file that was
    // cut off.
    EXPECT_EQ(out.pixel(299, 199) & 0xFFFFFF, 0u);
}

TEST_F(LrtoolMessages, MaxPixelsRefusesLargerPicturesBeforeReading)
{
    Write("p.bmp", Encode(lr::lrfBMP, 40, 25));
    // 40 x 25 is exactly 1000 pixels, so the limit itself is still allowed and 999 is the first to
    // refuse.
    EXPECT_EQ(Lrtool({"convert", P("p.bmp"), P("a.png"), "--max-pixels", "1000"}).code, 0);
    const TRun r = Lrtool({"convert", P("p.bmp"), P("b.png"), "--max-pixels", "999"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("beyond limits: 40 x 25 pixels, above the limit of 999 pixels"), std::string::npos) << r.err;
    EXPECT_EQ(Lrtool({"info", P("p.bmp"), "--max-pixels", "999"}).code, 1);
    // Zero, a negative number, trailing letters and empty text are usage errors with code 2, not
    // read failures with code 1.
    for (const char* bad : {"0", "-5", "12x", ""}) EXPECT_EQ(Lrtool({"info", P("p.bmp"), "--max-pixels", bad}).code, 2);
}

TEST_F(LrtoolMessages, InfoReadsTheHeadersOfAPictureItCannotDecode)
{
    const Bytes jpeg = Encode(lr::lrfJPEG, 640, 480);
    // A third of the file still holds the frame header with the size, though not all of the
    // picture data. The convert at the end shows that the same file cannot be decoded in full.
    Write("cut.jpg", Cut(jpeg, jpeg.size() / 3));
    const TRun r = Lrtool({"info", P("cut.jpg")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("width=640\nheight=480\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("pixel_format=lr24RGB\n"), std::string::npos) << r.out;
    EXPECT_EQ(Lrtool({"convert", P("cut.jpg"), P("o.bmp")}).code, 1);
}

TEST_F(LrtoolMessages, DxfRefusesFilesThatAreNotDxf)
{
    std::ofstream(dir / "words.dxf") << "hello\nworld\n";
    Write("photo.dxf", Encode(lr::lrfJPEG, 8, 8));
    std::ofstream(dir / "empty.dxf") << "";
    // Lines come in pairs of group code and value: a comment (999), the ENTITIES section, and one
    // LINE on layer 0 from (1, 2) to (30, 40).
    std::ofstream(dir / "ok.dxf") << "999\ncomment\n0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n0\n10\n1\n20\n2\n11\n30\n21\n40\n0\nENDSEC\n0\nEOF\n";
    const std::pair<const char*, const char*> cases[] = {
        {"words.dxf", "not a DXF drawing: line 1 is not a group code"},
        {"photo.dxf", "not a DXF drawing: binary data"},
        {"empty.dxf", "not a DXF drawing: the file is empty"},
    };
    for (const auto& [file, why] : cases) {
        const TRun r = Lrtool({"dxf", P(file), P("o.lrv")});
        EXPECT_EQ(r.code, 1) << file;
        EXPECT_EQ(r.err, "lrtool: error: cannot read '" + S(file) + "': " + why + "\n");
    }
    // This check has to come before the good file is converted, since that run writes the same
    // name.
    EXPECT_FALSE(fs::exists(dir / "o.lrv"));
    EXPECT_EQ(Lrtool({"dxf", P("ok.dxf"), P("o.lrv")}).code, 0);
}

TEST_F(LrtoolMessages, UsageIsWholeForEveryCommandAndVersionIsPrinted)
{
    // Each list lacks an argument or, in the last one, has an unknown option. All must print the
    // whole usage text to the error output, whichever command was meant.
    const std::vector<QStringList> errors = {{"info"}, {"convert", "x"}, {"render"}, {"objects"}, {"dxf", "a"},
                                             {"convert", "a", "b", "--frob"}};
    for (const auto& args : errors) {
        const TRun r = Lrtool(args);
        EXPECT_EQ(r.code, 2);
        for (const char* part : {"lrtool info FILE", "lrtool convert IN OUT", "--page N", "counted from 0",
                                 "--partial", "--max-pixels N", "lrtool render", "lrtool objects", "lrtool dxf",
                                 "--version", "Exit status"})
            EXPECT_NE(r.err.find(part), std::string::npos) << args.join(' ').toStdString() << ": " << part;
    }
    const TRun v = Lrtool({"--version"});
    EXPECT_EQ(v.code, 0);
    EXPECT_EQ(v.out, "lrtool " + lr::TLumeronIO::LumeronVersion() + "\n");
    EXPECT_EQ(Lrtool({"--help"}).code, 0);
}

TEST_F(LrtoolMessages, PagesAreCountedFromZero)
{
    Write("one.bmp", Encode(lr::lrfBMP, 6, 4));
    EXPECT_EQ(Lrtool({"convert", P("one.bmp"), P("p0.png"), "--page", "0"}).code, 0);
    // The file has one page, so page 1 is the first number out of range.
    const TRun r = Lrtool({"convert", P("one.bmp"), P("p1.png"), "--page", "1"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "lrtool: error: '" + S("one.bmp") + "' has no page 1 (pages are counted from 0; it has 1 page)\n");
}

TEST_F(LrtoolMessages, PngOutputIsCompressedWithTheAdaptiveFilter)
{
    // A photograph-like gradient with noise: the adaptive filter makes it far smaller than
    // the unfiltered default the library keeps.
    lr::TLRBitmap b(400, 300, lr::lr24RGB);
    // A fixed seed gives the same noise on every run, so the sizes compared below do not vary. The
    // unsigned product wraps by definition.
    uint32_t seed = 7;
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x) {
            seed = seed * 1103515245u + 12345u;
            // The top three bits give 0 to 7; the low bits of such a generator repeat after short
            // cycles. The largest channel value is 199 + 7 = 206, so nothing wraps and the
            // gradient stays smooth.
            const int n = int(seed >> 29);
            b.SetPixels_ie24RGB(x, y, lr::TRGB{uint8_t(x / 2 + n), uint8_t(y / 2 + n), uint8_t((x + y) / 4 + n)});
        }
    lr::TLumeronIO io;
    io.AttachBitmap(&b);
    // The BMP is lossless, so the tool starts from the very pixels that the library writes as PNG.
    ASSERT_TRUE(io.SaveFormatFile(dir / "library.bmp", lr::lrfBMP));
    ASSERT_TRUE(io.SaveFormatFile(dir / "library.png", lr::lrfPNG));
    ASSERT_EQ(Lrtool({"convert", P("library.bmp"), P("tool.png")}).code, 0);
    const auto lib = fs::file_size(dir / "library.png"), tool = fs::file_size(dir / "tool.png");
    EXPECT_LT(double(tool), 0.8 * double(lib)) << tool << " vs " << lib;
    // Both are brought to one format so that only the pixels are compared. A smaller file counts
    // only if the picture is unchanged.
    EXPECT_EQ(QImage(P("tool.png")).convertToFormat(QImage::Format_RGB32),
              QImage(P("library.png")).convertToFormat(QImage::Format_RGB32));
}
