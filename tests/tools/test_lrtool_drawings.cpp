// lrtool's drawing commands over real files: dxf, objects and render, with their errors.
#include <gtest/gtest.h>

#include "tools/LrtoolRun.h"

#include <QProcess>
#include <QStringList>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/LRBitmap.h"
#include "io/LumeronIO.h"
#include "vector/LRMeasureTable.h"
#include "vector/LumeronVect.h"

namespace fs = std::filesystem;

namespace {


// Splits at newlines. A newline at the end adds no empty entry, so the size equals the number of
// rows printed, while a blank row in between would still count.
std::vector<std::string> Lines(const std::string& s)
{
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

class LrtoolDrawings : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override
    {
        // The process id separates test binaries that run in parallel; tests in one process reuse
        // the directory after TearDown has removed it, which also happens when an ASSERT ends a
        // test early.
        dir = fs::temp_directory_path() / ("lr_h10_tool_" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    QString P(const std::string& name) const { return QString::fromStdString((dir / name).string()); }
    void Write(const std::string& name, const std::string& bytes) { std::ofstream(dir / name, std::ios::binary) << bytes; }

    // Extents (0, 0)-(99, 99) on a 200 x 200 page give the scale 2 and offset 2: a DXF
    // point (x, y) lands on (2x, 198 - 2y).
    std::string Drawing() const
    {
        // DXF is pairs of lines, a group code and then its value. The line runs from (0, 99) to
        // (30, 59), which lands on (0, 0) and (60, 80). The circle has centre (50, 50) and radius
        // 25, which become (100, 98) and 50, so its box is (50, 48)-(150, 148). The expected rows
        // below rest on these numbers.
        return "0\nSECTION\n2\nHEADER\n9\n$EXTMIN\n10\n0\n20\n0\n9\n$EXTMAX\n10\n99\n20\n99\n0\nENDSEC\n"
               "0\nSECTION\n2\nENTITIES\n"
               "0\nLINE\n10\n0\n20\n99\n11\n30\n21\n59\n"
               "0\nCIRCLE\n10\n50\n20\n50\n40\n25\n"
               "0\nENDSEC\n0\nEOF\n";
    }
};

}  // namespace

TEST_F(LrtoolDrawings, DxfThenObjectsListsEveryObjectWithItsMeasure)
{
    Write("a.dxf", Drawing());
    TRun r = Lrtool({"dxf", P("a.dxf"), P("a.lrv"), "--size", "200x200"});
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_TRUE(fs::exists(dir / "a.lrv"));

    r = Lrtool({"objects", P("a.lrv")});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 2u);
    // The line from (0, 0) to (60, 80): 100 pixels long.
    EXPECT_EQ(lines[0], "0\tline\t0\t0\t60\t80\t100.00 pixels");
    // The circle: a 100 x 100 ellipse with perimeter 100 pi and area 2500 pi.
    EXPECT_EQ(lines[1], "1\tellipse\t50\t48\t150\t148\t314.16 pixels\t7853.98 pixels\u00b2");

    // In centimetres at 254 DPI and scale 2: 100 pixels are 1 cm, twice that with the scale.
    r = Lrtool({"objects", P("a.lrv"), "--unit", "cm", "--dpi", "254", "--scale", "2"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Lines(r.out).at(0), "0\tline\t0\t0\t60\t80\t2.00 cm");

    // As CSV: the unit, scale and resolution first, then one record per object.
    r = Lrtool({"objects", P("a.lrv"), "--unit", "cm", "--dpi", "254", "--scale", "2", "--csv"});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<QStringList> csv = lr::ParseCsv(QString::fromStdString(r.out));
    // One row of settings, one of column names and two records. A line puts its length in column
    // 3, an ellipse its perimeter in column 4, and fields that do not apply stay empty.
    ASSERT_EQ(csv.size(), 4u);
    EXPECT_EQ(csv[0], (QStringList{"# unit=cm", "scale=2", "dpi=254x254"}));
    EXPECT_EQ(csv[1].at(3), QStringLiteral("length (cm)"));
    EXPECT_EQ(csv[2], (QStringList{"0", "line", "", "2.00", "", "", ""}));
    EXPECT_EQ(csv[3].mid(1, 2), (QStringList{"ellipse", ""}));
    EXPECT_EQ(csv[3].at(4), QStringLiteral("6.28"));  // 100 pi pixels at 0.02 cm per pixel

    // A DXF file is listed directly (imported onto the default 1000 x 1000 page).
    r = Lrtool({"objects", P("a.dxf")});
    ASSERT_EQ(r.code, 0) << r.err;
    // Only the count is compared, since the coordinates depend on the page size and differ from
    // those at 200 x 200.
    EXPECT_EQ(Lines(r.out).size(), 2u);
}

TEST_F(LrtoolDrawings, ObjectsMeasuresBoxesPolylinesAndAngles)
{
    lr::TLumeronVect v;
    // Returns what AddRecord gives, the index by which the polyline and the angle are reached
    // again to receive their points.
    auto add = [&](int kind, int l, int t, int r, int b) {
        lr::TLRVObject o = v.TemplateObject();
        o.BitmapIndex = -1;
        o.Kind = uint8_t(kind);
        o.Left = l; o.Top = t; o.Right = r; o.Bottom = b;
        return v.AddRecord(o);
    };
    add(lr::lrokBox, 10, 10, 40, 30);
    const int poly = add(lr::lrokPolyline, 0, 0, 30, 40);
    // A reference to the record held by the drawing, not a copy, so the points set through it are
    // in the saved file.
    lr::TLRVObject& p = *v.GetObj(poly);
    // The two drawn sides are 30 and 40 long. Closing the shape adds the side of 50 back to the
    // start, which gives the perimeter 120 and the area 30 * 40 / 2 = 600; left open, the length
    // would be 70.
    p.PolylinePoints = {{0, 0}, {30, 0}, {30, 40}};
    p.PolylineMaxX = 30; p.PolylineMaxY = 40;
    p.PolylineClosed = true;
    const int angle = add(lr::lrokAngle, 0, 0, 10, 10);
    // The vertex is the middle point, with one arm to the right and one downwards, as y grows down
    // the page. The expected 270 degrees, not 90, means the sweep from the first arm goes
    // counterclockwise as seen on the page.
    const lr::TPoint pts[3] = {{10, 0}, {0, 0}, {0, 10}};
    v.SetObjAnglePoints(angle, pts, 2);
    ASSERT_TRUE(v.SaveObjectsToFile((dir / "m.lrv")));

    const TRun r = Lrtool({"objects", P("m.lrv")});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "0\tbox\t10\t10\t40\t30\t100.00 pixels\t600.00 pixels\u00b2");
    EXPECT_EQ(lines[1], "1\tpolyline\t0\t0\t30\t40\t120.00 pixels\t600.00 pixels\u00b2");
    // Angles are listed by their extent (grips included) and measured from the first arm.
    EXPECT_EQ(lines[2], "2\tangle\t-10\t-10\t10\t10\t270.00\u00b0");
}

TEST_F(LrtoolDrawings, RenderDrawsOverAPageOrABackground)
{
    Write("a.dxf", Drawing());
    ASSERT_EQ(Lrtool({"dxf", P("a.dxf"), P("a.lrv"), "--size", "200x200"}).code, 0);
    TRun r = Lrtool({"render", P("a.lrv"), P("page.png")});
    ASSERT_EQ(r.code, 0) << r.err;
    lr::TLRBitmap page;
    lr::TLumeronIO io;
    io.AttachBitmap(&page);
    ASSERT_TRUE(io.LoadFromFile(dir / "page.png"));
    // The page reaches the objects' extent; the objects are drawn on white.
    lr::TLumeronVect v;
    ASSERT_TRUE(v.LoadObjectsFromFile(dir / "a.lrv", false));
    // Without a background the page size comes from the right and bottom of the extent, so it
    // starts at (0, 0) and not at the leftmost object.
    EXPECT_EQ(page.Width(), v.ObjectsExtent().right);
    EXPECT_EQ(page.Height(), v.ObjectsExtent().bottom);
    EXPECT_GE(page.Width(), 150);
    int dark = 0;
    for (int y = 0; y < page.Height(); ++y)
        for (int x = 0; x < page.Width(); ++x)
            if (page.Scanline(y)[3 * x] < 128) ++dark;
    // The bounds are loose because line width and antialiasing affect the count. The circle's
    // outline alone is about 314 pixels long, while a filled circle would cover about 7854 and
    // break the upper limit of 5550.
    EXPECT_GT(dark, 100);
    EXPECT_LT(dark, 150 * 148 / 4);

    // Larger than the extent of the drawing, so the output size shows whether it was taken from
    // the background.
    lr::TLRBitmap bg(300, 250, lr::lr24RGB);
    bg.Fill(0x00FF00);
    lr::TLumeronIO bio;
    bio.AttachBitmap(&bg);
    ASSERT_TRUE(bio.SaveToFile(dir / "bg.bmp"));
    r = Lrtool({"render", P("a.lrv"), P("over.bmp"), "--background", P("bg.bmp"), "--no-antialias"});
    ASSERT_EQ(r.code, 0) << r.err;
    lr::TLRBitmap over;
    // The same reader is pointed at a new bitmap first, otherwise the load would go into page.
    io.AttachBitmap(&over);
    ASSERT_TRUE(io.LoadFromFile(dir / "over.bmp"));
    EXPECT_EQ(over.Width(), 300);
    EXPECT_EQ(over.Height(), 250);
    EXPECT_EQ(over.Scanline(240)[3 * 290 + 1], 255);  // background outside the objects
}

TEST_F(LrtoolDrawings, ErrorsAndUsage)
{
    Write("bad.lrv", "LRVW\x01\x02 not really");
    // The start x is written with a decimal comma, and the import is expected to fail instead of
    // reading some other number.
    Write("comma.dxf", "0\nSECTION\n2\nENTITIES\n0\nLINE\n10\n1,5\n20\n0\n11\n1\n21\n1\n0\nENDSEC\n");
    Write("plain.txt", "hello");
    // The rows expecting 2 name files that would themselves fail with 1, so they also show that
    // the options are checked before the file is read.
    const struct {
        QStringList args;
        int code;
    } cases[] = {
        {{"objects", P("missing.lrv")}, 1},
        {{"objects", P("bad.lrv")}, 1},
        {{"objects", P("plain.txt")}, 1},
        {{"render", P("bad.lrv"), P("o.png")}, 1},
        {{"dxf", P("comma.dxf"), P("o.lrv")}, 1},
        {{"dxf", P("missing.dxf"), P("o.lrv")}, 1},
        {{"objects"}, 2},
        {{"objects", P("bad.lrv"), "--unit", "parsecs"}, 2},
        {{"objects", P("bad.lrv"), "--dpi", "-3"}, 2},
        {{"dxf", P("comma.dxf"), P("o.lrv"), "--size", "0x10"}, 2},
        {{"render", P("bad.lrv"), P("o.png"), "--frobnicate"}, 2},
    };
    for (const auto& c : cases) {
        const TRun r = Lrtool(c.args);
        EXPECT_EQ(r.code, c.code) << c.args.join(' ').toStdString() << "\n" << r.err;
        // The error prefix is looked for only with status 1; usage errors are judged by their
        // status alone.
        if (c.code == 1) {
            EXPECT_NE(r.err.find("lrtool: error: "), std::string::npos) << r.err;
        }
    }
    EXPECT_FALSE(fs::exists(dir / "o.lrv"));  // a failed import writes nothing

    // A drawing whose objects reach far out asks for no giant page.
    lr::TLumeronVect v;
    lr::TLRVObject o = v.TemplateObject();
    o.BitmapIndex = -1;
    o.Kind = lr::lrokBox;
    // The page would be 30000 x 30000, that is 900 million pixels or about 2.7 GB at three bytes
    // each. Saving the drawing must succeed, so that the status 1 comes from render.
    o.Left = 0; o.Top = 0; o.Right = 30000; o.Bottom = 30000;
    v.AddRecord(o);
    ASSERT_TRUE(v.SaveObjectsToFile(dir / "far.lrv"));
    const TRun r = Lrtool({"render", P("far.lrv"), P("far.png")});
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_FALSE(fs::exists(dir / "far.png"));
}
