/*
 * Starts the lrtool binary as a child process and checks its exit status and output. The fixture
 * gives each test a scratch directory, where pictures are saved through the library in the test's
 * own process and then passed to the binary by path. Status 2 goes with a malformed command line,
 * 1 with a well-formed command that fails on its files or page, and 0 with success.
 */
#include <gtest/gtest.h>

#include "tools/LrtoolRun.h"

#include <QProcess>
#include <QStringList>

#include <filesystem>
#include <fstream>

#include "core/LRBitmap.h"
#include "io/LumeronIO.h"

namespace fs = std::filesystem;

namespace {


class LrtoolTest : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override
    {
        // The process id keeps test processes running at the same time apart. Tests within one
        // process share the path, so the removal in TearDown is what gives the next one an empty
        // directory.
        dir = fs::temp_directory_path() / ("lr_h6_tool_" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    QString P(const std::string& name) const { return QString::fromStdString((dir / name).string()); }

    fs::path MakeJp2(const std::string& name, int w, int h)
    {
        lr::TLRBitmap b(w, h, lr::lr24RGB);
        b.Fill(0x2080C0);
        lr::TLumeronIO io;
        io.AttachBitmap(&b);
        io.Params().J2000_Rate = 1;
        // EXPECT, because ASSERT macros need a function returning void; after a failed save the
        // path is still returned.
        EXPECT_TRUE(io.SaveFormatFile(dir / name, 13));
        return dir / name;
    }
    void WriteBytes(const std::string& name, const std::string& bytes)
    {
        std::ofstream(dir / name, std::ios::binary) << bytes;
    }
};

}  // namespace

TEST_F(LrtoolTest, UsageErrorsExitTwo)
{
    // The faults lie in the arguments, so a and b need not exist: a missing input would give 1,
    // not 2.
    const std::vector<QStringList> cases = {
        {},
        {"frobnicate"},
        {"info"},
        {"info", "a", "b"},
        {"convert", "only-one"},
        {"convert", "a", "b", "c"},
        {"convert", "a", "b", "--page"},
        {"convert", "a", "b", "--page", "x"},
        {"convert", "a", "b", "--page", "-1"},
        {"convert", "a", "b", "--bogus"},
    };
    for (const auto& args : cases) {
        const TRun r = Lrtool(args);
        EXPECT_EQ(r.code, 2) << args.join(' ').toStdString();
        EXPECT_NE(r.err.find("usage:"), std::string::npos) << args.join(' ').toStdString();
    }
}

TEST_F(LrtoolTest, InfoReportsThePicture)
{
    MakeJp2("pic.jp2", 37, 21);
    const TRun r = Lrtool({"info", P("pic.jp2")});
    ASSERT_EQ(r.code, 0) << r.err;
    // The closing newline pins the whole value: "width=37\n" does not match width=370. For
    // pixel_format only the key is checked.
    for (const char* line : {"format=jp2\n", "width=37\n", "height=21\n", "bits_per_sample=8\n",
                             "samples_per_pixel=3\n", "pixel_format=", "dpi_x=300\n", "dpi_y=300\n", "pages=1\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << " in\n" << r.out;
    EXPECT_TRUE(r.err.empty());
}

TEST_F(LrtoolTest, BadInputFailsWithMessage)
{
    const std::string jp2 = [&] {
        std::ifstream in(MakeJp2("src.jp2", 30, 30), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }();
    WriteBytes("cut.jp2", jp2.substr(0, jp2.size() / 3));
    WriteBytes("noise.png", std::string(300, '\x5a'));
    WriteBytes("empty.bmp", "");
    WriteBytes("header-only.jp2", jp2.substr(0, 40));
    for (const char* name : {"missing.png", "cut.jp2", "noise.png", "empty.bmp", "header-only.jp2"}) {
        for (const QStringList& args : {QStringList{"info", P(name)}, QStringList{"convert", P(name), P("o.j2k")}}) {
            const TRun r = Lrtool(args);
            EXPECT_EQ(r.code, 1) << args.join(' ').toStdString();
            // rfind with position 0 matches only at the very start of the text.
            EXPECT_EQ(r.err.rfind("lrtool: error: ", 0), 0u) << r.err;
        }
    }
    // The failing converts all named this one output, so a single check covers them.
    EXPECT_FALSE(fs::exists(dir / "o.j2k"));
}

TEST_F(LrtoolTest, Convert)
{
    MakeJp2("in.jp2", 20, 10);
    TRun r = Lrtool({"convert", P("in.jp2"), P("out.j2k")});
    ASSERT_EQ(r.code, 0) << r.err;
    r = Lrtool({"info", P("out.j2k")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("format=j2k\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("width=20\n"), std::string::npos);
    // Content detection when the extension lies.
    fs::copy_file(dir / "in.jp2", dir / "disguised.tif");
    EXPECT_EQ(Lrtool({"convert", P("disguised.tif"), P("back.jp2"), "--native"}).code, 0);
    // Output formats that cannot be written.
    r = Lrtool({"convert", P("in.jp2"), P("out.unknownext")});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("unknown output format"), std::string::npos);
    r = Lrtool({"convert", P("in.jp2"), P("out.eps")});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err.rfind("lrtool: error: ", 0), 0u);
    EXPECT_FALSE(fs::exists(dir / "out.eps"));
    // A valid page number, but the picture has one page, hence 1 and not the usage status 2.
    r = Lrtool({"convert", P("in.jp2"), P("paged.j2k"), "--page", "3"});
    EXPECT_EQ(r.code, 1);
}
