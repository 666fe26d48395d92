// lrtool convert between BMP, PNG and JPEG: the pixels survive the lossless hops and
// `info` reports each file.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QProcess>
#include <QStringList>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "core/LRBitmap.h"
#include "io/LRFileFormats.h"
#include "io/LumeronIO.h"

namespace fs = std::filesystem;

namespace {

int RunLrtool(const QStringList& args, std::string* out = nullptr)
{
    QProcess p;
    p.start(QStringLiteral(LRTOOL_PATH), args);
    if (!p.waitForFinished(120000)) return -1;
    if (out) *out = p.readAllStandardOutput().toStdString();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
}

void Put16(std::vector<uint8_t>& v, uint32_t x) { v.push_back(uint8_t(x)); v.push_back(uint8_t(x >> 8)); }
void Put32(std::vector<uint8_t>& v, uint32_t x) { Put16(v, x & 0xFFFF); Put16(v, x >> 16); }

// An uncompressed BMP with a 40-byte header; palette entries 0x00RRGGBB; rows bottom-up,
// each already padded to 4 bytes.
std::vector<uint8_t> BmpFile(int w, int h, int bits, const std::vector<uint32_t>& palette,
                             const std::vector<uint8_t>& rows)
{
    std::vector<uint8_t> f = {'B', 'M'};
    const uint32_t offset = 14 + 40 + 4 * uint32_t(palette.size());
    Put32(f, offset + uint32_t(rows.size()));
    Put32(f, 0);
    Put32(f, offset);
    Put32(f, 40);
    Put32(f, uint32_t(w));
    Put32(f, uint32_t(h));
    Put16(f, 1);
    Put16(f, uint32_t(bits));
    Put32(f, 0);
    Put32(f, uint32_t(rows.size()));
    Put32(f, 11811);  // 300 dpi
    Put32(f, 11811);
    Put32(f, uint32_t(palette.size()));
    Put32(f, 0);
    for (uint32_t c : palette) Put32(f, c);
    f.insert(f.end(), rows.begin(), rows.end());
    return f;
}

void WriteFile(const fs::path& p, const std::vector<uint8_t>& b)
{
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

QImage Decoded(const fs::path& p) { return QImage(QString::fromStdString(p.string())); }

class LrtoolCodecs : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("lr_h7_codecs_" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    QString P(const std::string& name) const { return QString::fromStdString((dir / name).string()); }
};

}  // namespace

TEST_F(LrtoolCodecs, ConvertsBetweenBmpPngAndJpeg)
{
    lr::TLRBitmap src(21, 13, lr::lr24RGB);
    for (int y = 0; y < 13; ++y)
        for (int x = 0; x < 21; ++x) src.SetPixels_ie24RGB(x, y, lr::TRGB{uint8_t(x * 12), uint8_t(y * 19), 90});
    {
        lr::TLumeronIO io;
        io.AttachBitmap(&src);
        ASSERT_TRUE(io.SaveFormatFile(dir / "in.bmp", 5));
    }
    ASSERT_EQ(RunLrtool({"convert", P("in.bmp"), P("a.png")}), 0);
    ASSERT_EQ(RunLrtool({"convert", P("a.png"), P("b.bmp")}), 0);
    ASSERT_EQ(RunLrtool({"convert", P("b.bmp"), P("c.jpg")}), 0);
    ASSERT_EQ(RunLrtool({"convert", P("c.jpg"), P("d.png")}), 0);

    lr::TLRBitmap b, d;
    lr::TLumeronIO io;
    io.AttachBitmap(&b);
    ASSERT_TRUE(io.LoadFromFile(dir / "b.bmp"));
    for (int y = 0; y < 13; ++y)
        for (int x = 0; x < 21; ++x) ASSERT_EQ(b.Pixels(x, y), src.Pixels(x, y));
    io.AttachBitmap(&d);
    ASSERT_TRUE(io.LoadFromFile(dir / "d.png"));
    ASSERT_EQ(d.Width(), 21);
    const lr::TRGB p = d.Pixels(10, 6), q = src.Pixels(10, 6);
    EXPECT_LE(std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b), 30);

    std::string info;
    ASSERT_EQ(RunLrtool({"info", P("c.jpg")}, &info), 0);
    EXPECT_NE(info.find("width=21"), std::string::npos) << info;
    EXPECT_NE(info.find("height=13"), std::string::npos) << info;

    // A damaged input fails cleanly with status 1.
    {
        lr::TLRBitmap tiny(2, 2, lr::lr24RGB);
        lr::TLumeronIO w;
        w.AttachBitmap(&tiny);
        ASSERT_TRUE(w.SaveFormatFile(dir / "t.png", 8));
        fs::resize_file(dir / "t.png", 40);
    }
    EXPECT_EQ(RunLrtool({"convert", P("t.png"), P("t.bmp")}), 1);
}

// Convert keeps what the source holds, judged by Qt's own readers: colours of a 2-colour
// palette, partial alpha of a palette PNG, 256 palette colours without a second
// quantization, the alpha of a 32-bit BMP, and 16-bit gray samples.
TEST_F(LrtoolCodecs, ConvertKeepsPixelsAndAlpha)
{
    // A 1-bit BMP whose palette is dark red and light blue (not black and white).
    WriteFile(dir / "two.bmp", BmpFile(3, 1, 1, {0x801020, 0x90C0F0}, {0xA0, 0, 0, 0}));  // bits 1 0 1
    ASSERT_EQ(RunLrtool({"convert", P("two.bmp"), P("two.png")}), 0);
    QImage two = Decoded(dir / "two.png");
    ASSERT_FALSE(two.isNull());
    EXPECT_EQ(two.pixelColor(0, 0).rgb(), qRgb(0x90, 0xC0, 0xF0));
    EXPECT_EQ(two.pixelColor(1, 0).rgb(), qRgb(0x80, 0x10, 0x20));
    EXPECT_EQ(two.pixelColor(2, 0).rgb(), qRgb(0x90, 0xC0, 0xF0));

    // A palette PNG with partial transparency (written by Qt: PLTE + tRNS).
    QImage pal(4, 2, QImage::Format_Indexed8);
    pal.setColorTable({qRgba(200, 40, 10, 255), qRgba(10, 200, 40, 77), qRgba(30, 60, 250, 0),
                       qRgba(120, 130, 140, 201)});
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) pal.setPixel(x, y, uint((x + y) % 4));
    ASSERT_TRUE(pal.save(P("pal.png"), "PNG"));
    for (const char* target : {"pal_out.png", "pal_out.bmp"}) {
        SCOPED_TRACE(target);
        ASSERT_EQ(RunLrtool({"convert", P("pal.png"), P(target)}), 0);
        QImage back = Decoded(dir / target);
        ASSERT_FALSE(back.isNull());
        if (std::string(target).ends_with(".png")) {
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 4; ++x) {
                    const QRgb want = pal.pixel(x, y), got = back.pixel(x, y);
                    EXPECT_EQ(qAlpha(got), qAlpha(want)) << x << "," << y;
                    if (qAlpha(want) == 255) EXPECT_EQ(got, want) << x << "," << y;
                }
        }
    }
    // The BMP keeps the alpha too (read back with the alpha switch on).
    {
        lr::TLRBitmap b;
        lr::TLumeronIO io;
        io.AttachBitmap(&b);
        io.Params().BMP_HandleTransparency = true;
        ASSERT_TRUE(io.LoadFromFile(dir / "pal_out.bmp"));
        ASSERT_TRUE(b.HasAlphaChannel());
        EXPECT_EQ(b.AlphaChannel()->Pixels_ie8(1, 0), 77);
        EXPECT_EQ(b.AlphaChannel()->Pixels_ie8(3, 0), 201);
        EXPECT_EQ(b.AlphaChannel()->Pixels_ie8(0, 0), 255);
    }

    // 256 random palette colours: a second quantization would merge some of them.
    QImage many(32, 8, QImage::Format_Indexed8);
    std::mt19937 rng(7);
    QList<QRgb> table;
    for (int i = 0; i < 256; ++i) table.push_back(qRgb(int(rng() & 255), int(rng() & 255), int(rng() & 255)));
    many.setColorTable(table);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 32; ++x) many.setPixel(x, y, uint(y * 32 + x));
    ASSERT_TRUE(many.save(P("many.png"), "PNG"));
    for (const char* target : {"many_out.bmp", "many_out.png"}) {
        SCOPED_TRACE(target);
        ASSERT_EQ(RunLrtool({"convert", P("many.png"), P(target)}), 0);
        QImage back = Decoded(dir / target);
        ASSERT_FALSE(back.isNull());
        int wrong = 0;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 32; ++x) wrong += (back.pixel(x, y) | 0xFF000000u) != many.pixel(x, y);
        EXPECT_EQ(wrong, 0);
    }

    // A 32-bit BMP with alpha: into PNG with the alpha.
    std::vector<uint8_t> rgba;
    const uint8_t alphas[3] = {255, 128, 3};
    for (int x = 0; x < 3; ++x) {
        rgba.push_back(uint8_t(40 + x));
        rgba.push_back(uint8_t(90 + x));
        rgba.push_back(uint8_t(150 + x));
        rgba.push_back(alphas[x]);
    }
    WriteFile(dir / "rgba.bmp", BmpFile(3, 1, 32, {}, rgba));
    ASSERT_EQ(RunLrtool({"convert", P("rgba.bmp"), P("rgba.png")}), 0);
    QImage ra = Decoded(dir / "rgba.png").convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(ra.isNull());
    for (int x = 0; x < 3; ++x) EXPECT_EQ(qAlpha(ra.pixel(x, 0)), alphas[x]) << x;
    EXPECT_EQ(ra.pixel(0, 0), qRgba(150, 90, 40, 255));

    // 16-bit gray with low bytes unlike their high bytes stays 16-bit and exact.
    QImage g16(5, 3, QImage::Format_Grayscale16);
    for (int y = 0; y < 3; ++y) {
        auto* row = reinterpret_cast<quint16*>(g16.scanLine(y));
        for (int x = 0; x < 5; ++x) row[x] = quint16(0x1234 + x * 0x2F01 + y * 0x0517);
    }
    ASSERT_TRUE(g16.save(P("g16.png"), "PNG"));
    ASSERT_EQ(RunLrtool({"convert", P("g16.png"), P("g16_out.png")}), 0);
    QImage gb = Decoded(dir / "g16_out.png");
    ASSERT_FALSE(gb.isNull());
    ASSERT_EQ(gb.format(), QImage::Format_Grayscale16);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(reinterpret_cast<const quint16*>(gb.constScanLine(y))[x],
                      reinterpret_cast<const quint16*>(g16.constScanLine(y))[x]) << x << "," << y;

    // --keep-params writes with the stored parameters: the 2-colour BMP stays at 1 bit.
    ASSERT_EQ(RunLrtool({"convert", P("two.bmp"), P("two_kept.bmp"), "--keep-params"}), 0);
    QImage kept = Decoded(dir / "two_kept.bmp");
    ASSERT_FALSE(kept.isNull());
    EXPECT_EQ(kept.depth(), 1);
}

// An output that is not a regular file (a FIFO, /dev/null) is written directly, its format
// named with --format when its name has no extension; the FIFO gets the bytes a file gets.
TEST_F(LrtoolCodecs, ConvertWritesIntoFifosAndDevNull)
{
    lr::TLRBitmap src(67, 45, lr::lr24RGB);
    for (int y = 0; y < 45; ++y)
        for (int x = 0; x < 67; ++x)
            src.SetPixels_ie24RGB(x, y, lr::TRGB{uint8_t(x * 3 + 1), uint8_t(y * 5 + 2), uint8_t((x * y) % 251)});
    {
        lr::TLumeronIO io;
        io.AttachBitmap(&src);
        ASSERT_TRUE(io.SaveFormatFile(dir / "in.ppm", lr::lrfPXM));
    }
    ASSERT_EQ(RunLrtool({"convert", P("in.ppm"), P("file.bmp")}), 0);
    const fs::path fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::vector<uint8_t> got;
    std::thread t([&] {
        std::ifstream in(fifo, std::ios::binary);
        got.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    });
    const int code = RunLrtool({"convert", P("in.ppm"), P("pipe"), "--format", "bmp"});
    t.join();
    EXPECT_EQ(code, 0);
    std::ifstream f(dir / "file.bmp", std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got, file);
    EXPECT_TRUE(fs::is_fifo(fifo));
    // A raw PPM goes to BMP by blocks of rows: the bytes of the library's whole load and save.
    {
        lr::TLRBitmap b;
        lr::TLumeronIO io;
        io.AttachBitmap(&b);
        io.Params().BMP_HandleTransparency = true;
        ASSERT_TRUE(io.LoadFromFile(dir / "in.ppm"));
        ASSERT_TRUE(io.SaveToFile(dir / "whole.bmp", lr::lrfBMP));
        std::ifstream wf(dir / "whole.bmp", std::ios::binary);
        EXPECT_EQ(std::vector<uint8_t>((std::istreambuf_iterator<char>(wf)), std::istreambuf_iterator<char>()), file);
    }
    // A cut file still fails as the whole reader reports it, and --partial still works.
    fs::copy_file(dir / "in.ppm", dir / "cut.ppm");
    fs::resize_file(dir / "cut.ppm", fs::file_size(dir / "cut.ppm") - 100);
    std::string out;
    EXPECT_EQ(RunLrtool({"convert", P("cut.ppm"), P("cut.bmp")}, &out), 1);
    EXPECT_FALSE(fs::exists(dir / "cut.bmp"));
    EXPECT_EQ(RunLrtool({"convert", P("cut.ppm"), P("cut.bmp"), "--partial"}), 0);
    EXPECT_EQ(QImage(QString::fromStdString((dir / "cut.bmp").string())).size(), QSize(67, 45));
    const QImage q = QImage::fromData(got.data(), int(got.size()), "BMP");
    ASSERT_EQ(q.size(), QSize(67, 45));
    EXPECT_EQ(q.pixel(66, 44), qRgb((66 * 44) % 251, 44 * 5 + 2, 66 * 3 + 1));  // TRGB is blue first

    EXPECT_EQ(RunLrtool({"convert", P("in.ppm"), "/dev/null", "--format", ".BMP"}), 0);
    EXPECT_EQ(RunLrtool({"convert", P("in.ppm"), "/dev/null", "--format", "tga"}), 0);
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_EQ(RunLrtool({"convert", P("in.ppm"), "/dev/null"}), 1);  // no extension, no --format
    EXPECT_EQ(RunLrtool({"convert", P("in.ppm"), "/dev/null", "--format", "nosuch"}), 1);
    EXPECT_EQ(RunLrtool({"convert", P("in.ppm"), "/dev/null", "--format", "../bmp"}), 2);
    EXPECT_EQ(RunLrtool({"convert", P("in.ppm"), "/dev/null", "--format"}), 2);
}
