// lrtool convert between BMP, PNG and JPEG: the pixels survive the lossless hops and
// `info` reports each file.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>

#include <filesystem>
#include <string>

#include <unistd.h>

#include "core/LRBitmap.h"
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
