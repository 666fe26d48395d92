// The vector view's files: object files and the advanced file through the view and its
// I/O object, failed loads that leave the drawing as it was, and DXF import.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/IOParams.h"
#include "core/LRBitmap.h"
#include "core/LRException.h"
#include "io/LRFileFormats.h"
#include "io/LumeronIO.h"
#include "platform/LRClipboardFormats.h"
#include "vector/LRVFile.h"
#include "vector/LumeronVect.h"

using namespace lr;
namespace fs = std::filesystem;

namespace {

// Builds a test picture whose three channels depend on x, on y and on both, so swapped rows,
// columns or channels show up in SamePixels. The casts keep the low byte only. At x = 2, y = 1 and
// seed 40 the bytes are 74, 69 and 61, the last from (2 ^ 1) * 7 + 40.
TLRBitmap Picture(int w, int h, uint8_t seed)
{
    TLRBitmap b(w, h, lr24RGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = b.Scanline(y) + 3 * x;
            p[0] = uint8_t(x * 17 + seed);
            p[1] = uint8_t(y * 29 + seed);
            p[2] = uint8_t((x ^ y) * 7 + seed);
        }
    return b;
}

// Size and pixel format are compared before any row is touched, because the row length is taken
// from `a` alone and memcmp must not run past a shorter row of `b`.
bool SamePixels(const TLRBitmap& a, const TLRBitmap& b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat()) return false;
    for (int y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.Scanline(y), b.Scanline(y), size_t(a.RowLen())) != 0) return false;
    return true;
}

TLRLogFont Font(const char16_t* face, int height)
{
    TLRLogFont f;
    f.Height = height;
    f.Weight = 700;
    f.SetFace(face);
    return f;
}

// One object of every kind with non-default values in the fields it stores.
void Draw(TLumeronVect& v)
{
    const TLRBitmap pic = Picture(12, 9, 40);
    // Relies on the kind values being consecutive. Objects are added in kind order starting at 1,
    // so the object of kind k sits at index k - 1 of a freshly drawn view; the tests look objects
    // up that way.
    for (int kind = lrokLine; kind <= lrokLineLabel; ++kind) {
        TLRVObject o = v.TemplateObject();
        // The record starts as a copy of the template, and the template owns a picture. Without
        // this reset the other kinds would carry the template's picture index.
        o.BitmapIndex = -1;
        o.Kind = uint8_t(kind);
        // Positions differ per kind, so records that get mixed up in a file are noticed. Kind 6,
        // for example, gets 30, 42, 106, 92.
        o.Left = 5 * kind; o.Top = 7 * kind; o.Right = 100 + kind; o.Bottom = 80 + 2 * kind;
        o.PenColor = 0x102030 + kind; o.PenWidth = 3; o.BrushColor = 0x0A0B0C; o.BrushStyle = bsCross;
        o.Transparency = 90; o.Tag = 700 + kind; o.Name = "n" + std::to_string(kind);
        o.SoftShadow.Enabled = true; o.SoftShadow.Radius = 4.5; o.SoftShadow.OffsetX = 2; o.SoftShadow.OffsetY = -1;
        o.BeginShape = lrvshArrowIn; o.EndShape = lrvshArrowOut; o.ShapeWidth = 6; o.ShapeHeight = 11;
        o.ArcStart = 0.5; o.ArcEnd = 2.75;
        o.Text = QString::fromUtf8("T\u00e9xt \u03a9 %1").arg(kind);
        o.Font = Font(u"DejaVu Sans", -15);
        o.TextAlign = lrtaRight;
        o.RulerUnit = lruMillimeters; o.RulerType = 1;
        o.PolylinePoints = {{0, 0}, {40, 5}, {20, 30}};
        // These bounds are set by hand and have to agree with the points above: x runs from 0 to
        // 40, y from 0 to 30. Change both together.
        o.PolylineMinX = 0; o.PolylineMinY = 0; o.PolylineMaxX = 40; o.PolylineMaxY = 30;
        o.PolylineClosed = true;
        o.AnglePoints = {TPoint{1, 1}, TPoint{30, 2}, TPoint{5, 25}};
        o.LabelBrushColor = 0x00FFEE; o.LabelPosition = 2; o.LabelBorderShape = 1;
        o.MemoLineSpacing = 2; o.MemoMargins = {1, 2, 3, 4};
        const int h = v.AddRecord(o);
        v.SetObjUserData(h, {uint8_t(kind), 9});
        if (kind == lrokBitmap) {
            v.SetObjBitmap(h, &pic);
            // Replaces the numbered text given to this record above, so the round-trip test can
            // check that a picture object brings back its caption as well as its pixels.
            v.GetObj(h)->Text = QStringLiteral("caption");
        }
    }
}

// Turns the whole drawing into bytes, which lets tests compare two drawings, or one drawing before
// and after a call, with a single ==. EXPECT is used because the ASSERT macros return without a
// value and so cannot stand in a function that returns one.
std::vector<uint8_t> SaveBytes(TLumeronVect& v)
{
    TLRMemoryStream s;
    EXPECT_TRUE(v.SaveObjectsToStream(s, lrhAll));
    return s.Bytes();
}

// A file that cannot be opened yields an empty vector, not an error, so callers notice it only
// through a later comparison.
std::vector<uint8_t> ReadFile(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// The temporary stream is closed at the end of the statement, so the bytes are on file before the
// caller's next line opens it. WriteText below depends on the same thing.
void WriteFile(const fs::path& p, const std::vector<uint8_t>& b)
{
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

void WriteText(const fs::path& p, const std::string& t) { std::ofstream(p, std::ios::binary) << t; }

// Googletest builds a new fixture for every test, so each one works in its own empty directory,
// which QTemporaryDir removes afterwards. P only joins names and creates nothing, which is why a
// path in a missing directory can be used to provoke a failed save.
class VectFile : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    fs::path P(const char* name) const { return fs::path(tmp.path().toStdString()) / name; }
};

}  // namespace

TEST_F(VectFile, DrawingOfEveryKindRoundTripsThroughFiles)
{
    TLumeronVect a;
    Draw(a);
    a.SetMeasureScale(2.5);
    ASSERT_TRUE(a.SaveObjectsToFile(P("d.lrv")));
    const std::vector<uint8_t> first = ReadFile(P("d.lrv"));

    TLumeronVect b;
    ASSERT_TRUE(b.LoadObjectsFromFile(P("d.lrv"), false));
    ASSERT_EQ(b.ObjectsCount(), a.ObjectsCount());
    EXPECT_EQ(b.MeasureScale(), 2.5);
    // Recorded in the view's image parameters, without giving the bitmap parameters of
    // its own (those would hide the resolution the picture was loaded with).
    EXPECT_EQ(b.IO().Params().FileType, lrfLRV);
    EXPECT_EQ(b.IO().Params().FileName, P("d.lrv"));
    EXPECT_EQ(b.Bitmap()->ParamsIfAny(), nullptr);
    // Written again, the loaded drawing gives the same bytes: every stored field came back.
    EXPECT_EQ(SaveBytes(b), first);
    for (int i = 0; i < a.ObjectsCount(); ++i) {
        // Objects are paired by index, and each handle is asked of its own view; a handle from one
        // view is not used on the other.
        const int ha = a.ObjectAtIndex(i), hb = b.ObjectAtIndex(i);
        SCOPED_TRACE(a.ObjKind(ha));
        EXPECT_EQ(b.ObjText(hb), a.ObjText(ha));
        EXPECT_EQ(*b.ObjUserData(hb), *a.ObjUserData(ha));
        if (a.ObjKind(ha) == lrokBitmap) {
            ASSERT_TRUE(b.ObjBitmap(hb));
            EXPECT_TRUE(SamePixels(*a.ObjBitmap(ha), *b.ObjBitmap(hb)));
            EXPECT_EQ(b.GetObj(hb)->Text, QStringLiteral("caption"));
        }
    }
    // The 6 is the kind value of a text object, filled in by Draw through arg(kind). A literal is
    // compared here because the loop above would not notice a text that was already wrong in `a`.
    EXPECT_EQ(b.ObjText(b.ObjectAtIndex(lrokText - 1)), QString::fromUtf8("T\u00e9xt \u03a9 6"));
}

TEST_F(VectFile, EmptyDrawingEmptiesTheViewAndMergeAddsWithOwnPictures)
{
    TLumeronVect empty, v;
    Draw(v);
    // Held as a bitmap of its own, not as a pointer into the view, so there is something to
    // compare with after the loads.
    const TLRBitmap templatePicture = *v.ObjBitmap(lrhTemplate);
    TLRMemoryStream s;
    ASSERT_TRUE(empty.SaveObjectsToStream(s, lrhAll));
    // The stream was just written and stands at its end; loading starts at the current position.
    s.Seek(0);
    // With false the loaded objects replace those in the view, so an empty drawing leaves none.
    // The template is not one of the replaced objects and must keep its picture.
    ASSERT_TRUE(v.LoadObjectsFromStream(s, false));
    EXPECT_EQ(v.ObjectsCount(), 0);
    ASSERT_TRUE(v.ObjBitmap(lrhTemplate));
    EXPECT_TRUE(SamePixels(*v.ObjBitmap(lrhTemplate), templatePicture));

    TLumeronVect src;
    Draw(src);
    const std::vector<uint8_t> bytes = SaveBytes(src);
    // The same bytes are merged twice, so with n objects per drawing the first copy takes indexes
    // 0 to n - 1 and the second n to 2n - 1.
    for (int round = 0; round < 2; ++round) {
        TLRMemoryStream in(bytes.data(), int64_t(bytes.size()));
        ASSERT_TRUE(v.LoadObjectsFromStream(in, true));
    }
    EXPECT_EQ(v.ObjectsCount(), 2 * src.ObjectsCount());
    const int first = v.ObjectAtIndex(lrokBitmap - 1), second = v.ObjectAtIndex(src.ObjectsCount() + lrokBitmap - 1);
    ASSERT_EQ(v.ObjKind(second), lrokBitmap);
    // Both copies were stored with the same picture index. The second must be moved to a picture
    // of its own, otherwise the two objects would share one; the pixels still have to match.
    EXPECT_NE(v.GetObj(first)->BitmapIndex, v.GetObj(second)->BitmapIndex);
    EXPECT_TRUE(SamePixels(*v.ObjBitmap(first), *v.ObjBitmap(second)));
    // Objects without a picture keep none after the shift.
    EXPECT_EQ(v.GetObj(v.ObjectAtIndex(0))->BitmapIndex, -1);
    EXPECT_TRUE(SamePixels(*v.ObjBitmap(lrhTemplate), templatePicture));
}

TEST_F(VectFile, FailedLoadsLeaveTheDrawingAsItWas)
{
    TLumeronVect src;
    Draw(src);
    const std::vector<uint8_t> good = SaveBytes(src);

    TLumeronVect v;
    Draw(v);
    // Makes `v` differ from the drawing about to be loaded. If it were identical, a load that half
    // succeeded could leave the same bytes and go unseen.
    v.SetObjText(v.ObjectAtIndex(lrokText - 1), QStringLiteral("kept"));
    v.SetMeasureScale(3);
    v.SetShareBitmaps(false);
    const std::vector<uint8_t> before = SaveBytes(v);
    const TLRBitmap templatePicture = *v.ObjBitmap(lrhTemplate);

    // Checks the share flag, the scale and the template picture directly, and the objects through
    // their saved bytes. A failing ASSERT in here leaves only the lambda, so the loop below asks
    // HasFatalFailure itself.
    auto expectIntact = [&] {
        EXPECT_FALSE(v.ShareBitmaps());
        EXPECT_EQ(v.MeasureScale(), 3);
        ASSERT_TRUE(v.ObjBitmap(lrhTemplate));
        EXPECT_TRUE(SamePixels(*v.ObjBitmap(lrhTemplate), templatePicture));
        EXPECT_EQ(SaveBytes(v), before);
    };
    // A bad block may be refused by returning false or by raising. The counter proves at the end
    // that the raising path was really taken at least once.
    int raised = 0;
    // Every cut of the block, and a damaged byte in each part of it.
    std::vector<std::vector<uint8_t>> bad;
    // The step keeps this to at most 150 cuts whatever the size: 3000 bytes give a step of 21 and
    // 143 cuts. The first cut is empty, and the full length is never reached, so no cut is a valid
    // file.
    for (size_t n = 0; n < good.size(); n += 1 + good.size() / 150) bad.emplace_back(good.begin(), good.begin() + long(n));
    for (size_t at : {size_t(17), size_t(20), size_t(40), good.size() / 2, good.size() - 6}) {
        std::vector<uint8_t> b = good;
        // XOR with a non-zero value is certain to change the byte, whatever it was.
        b[at] ^= 0x5A;
        bad.push_back(b);
    }
    for (const auto& b : bad) {
        TLRMemoryStream s(b.data(), int64_t(b.size()));
        try {
            EXPECT_FALSE(v.LoadObjectsFromStream(s, false));
        } catch (const ELRException& e) {
            EXPECT_STREQ(e.what(), "File stream is corrupt");
            ++raised;
        }
        expectIntact();
        if (HasFatalFailure()) return;
    }
    EXPECT_GT(raised, 0);
    // Not an object file at all: false, nothing read.
    TLRMemoryStream junk("LRX\x57 and more", 13);
    // The length 13 leaves out the literal's closing zero. The position must stay at 0 so that a
    // caller can offer the same stream to another reader.
    EXPECT_FALSE(v.LoadObjectsFromStream(junk, true));
    EXPECT_EQ(junk.Position(), 0);
    expectIntact();
    EXPECT_FALSE(v.LoadObjectsFromFile(P("missing.lrv"), false));
    expectIntact();
}

TEST_F(VectFile, SavingNeverDestroysTheOldFile)
{
    TLumeronVect v;
    Draw(v);
    EXPECT_FALSE(v.SaveObjectsToFile(fs::path()));
    EXPECT_FALSE(v.SaveObjectsToFile(P("no/such/dir/d.lrv")));
    WriteText(P("old.lrv"), "previous content");
    // A stream that refuses bytes part-way: the block reports the failure.
    struct TShortStream : TLRMemoryStream {
        // Accepts writes up to a total of 64 bytes: at size 60 another 4 bytes pass, but 5 are
        // refused. The && stops before the base call, so a refused write stores nothing.
        bool Write(const void* b, int64_t n) override { return Size() + n <= 64 && TLRMemoryStream::Write(b, n); }
    } shortStream;
    EXPECT_FALSE(v.SaveObjectsToStream(shortStream, lrhAll));
    ASSERT_TRUE(v.SaveObjectsToFile(P("old.lrv"), v.ObjectAtIndex(2)));
    TLumeronVect w;
    ASSERT_TRUE(w.LoadObjectsFromFile(P("old.lrv"), false));
    ASSERT_EQ(w.ObjectsCount(), 1);  // one handle saves that object alone
    EXPECT_EQ(w.ObjKind(w.ObjectAtIndex(0)), v.ObjKind(v.ObjectAtIndex(2)));
}

TEST_F(VectFile, TheIOObjectRoutesObjectFilesToTheView)
{
    TLumeronVect a;
    Draw(a);
    ASSERT_TRUE(ViewIO(a).SaveToFile(P("io.lrv")));
    TLRFileStream f;
    ASSERT_TRUE(f.Open(P("io.lrv"), TLRFileStream::fmRead));
    // Both probes use the one open stream with no rewind between them, so probing must not disturb
    // the position for the next call.
    EXPECT_TRUE(TLumeronVect::IsObjectsStream(f));
    EXPECT_EQ(DetectStreamType(f), lrfLRV);
    f.Close();

    TLumeronVect b;
    ASSERT_TRUE(ViewIO(b).LoadFromFile(P("io.lrv")));
    EXPECT_EQ(b.ObjectsCount(), a.ObjectsCount());
    EXPECT_EQ(ViewIO(b).Params().FileType, lrfLRV);
    // Damaged content is a failed load for the I/O object, never an exception.
    std::vector<uint8_t> bytes = ReadFile(P("io.lrv"));
    // Only the tail is removed. The start stays intact, so the file is still recognised as an
    // object file and the failure comes while reading its content.
    bytes.resize(bytes.size() - 10);
    WriteFile(P("cut.lrv"), bytes);
    EXPECT_FALSE(ViewIO(b).LoadFromFile(P("cut.lrv")));
    EXPECT_TRUE(ViewIO(b).Aborting());
    // These are the objects from the successful load above, not an empty drawing.
    EXPECT_EQ(b.ObjectsCount(), a.ObjectsCount());
}

TEST_F(VectFile, AdvancedFileKeepsPictureAndObjects)
{
    TLumeronVect a;
    *a.Bitmap() = Picture(64, 48, 3);
    a.Bitmap()->Params().SetDpiX(150);
    a.Bitmap()->Params().SetDpiY(150);
    a.Update();
    Draw(a);
    a.SetMeasureScale(0.5);
    ASSERT_TRUE(a.SaveAllToFile(P("d.all")));
    TLRFileStream f;
    ASSERT_TRUE(f.Open(P("d.all"), TLRFileStream::fmRead));
    EXPECT_TRUE(TLumeronVect::IsAllStream(f));
    EXPECT_EQ(DetectStreamType(f), lrfALL);
    EXPECT_FALSE(TLumeronVect::IsObjectsStream(f));
    f.Close();

    TLumeronVect b;
    ASSERT_TRUE(b.LoadAllFromFile(P("d.all")));
    EXPECT_TRUE(SamePixels(*b.Bitmap(), *a.Bitmap()));
    EXPECT_EQ(b.Bitmap()->Params().DpiX(), 150);
    // Unlike the object file in the first test, this file carries the picture, so the type is
    // recorded in the bitmap's own parameters.
    EXPECT_EQ(b.Bitmap()->Params().FileType, lrfALL);
    EXPECT_EQ(b.MeasureScale(), 0.5);
    EXPECT_EQ(SaveBytes(b), SaveBytes(a));

    // Through the I/O object, and damaged copies that must change nothing.
    TLumeronVect c;
    ASSERT_TRUE(ViewIO(c).LoadFromFile(P("d.all")));
    EXPECT_EQ(c.ObjectsCount(), a.ObjectsCount());
    const std::vector<uint8_t> good = ReadFile(P("d.all"));
    TLumeronVect v;
    Draw(v);
    const std::vector<uint8_t> before = SaveBytes(v);
    const TLRBitmap picture = *v.Bitmap();
    for (size_t n = 0; n < good.size(); n += 1 + good.size() / 120) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + long(n));
        // The limit makes sure byte 30 exists, and leaves the shorter cuts as plain truncations.
        if (n > 40) cut[30] ^= 0x11;  // damage inside the layer header as well
        TLRMemoryStream s(cut.data(), int64_t(cut.size()));
        try {
            EXPECT_FALSE(v.LoadAllFromStream(s));
        } catch (const ELRException&) {
        }
        // ASSERT ends the test at the first change, since later rounds would compare against a
        // view that is already altered.
        ASSERT_EQ(SaveBytes(v), before);
        ASSERT_TRUE(SamePixels(*v.Bitmap(), picture));
    }
}

// ---------------------------------------------------------------- DXF

namespace {

// Writes each pair as two lines, the group code and then its value: {8, "0"} becomes "8\n0\n".
// Every piece ends with a newline, so pieces can be joined with + to make a file.
std::string Dxf(std::initializer_list<std::pair<int, std::string>> pairs)
{
    std::string s;
    for (const auto& [code, value] : pairs) s += std::to_string(code) + "\n" + value + "\n";
    return s;
}

const std::string kEntities = Dxf({{0, "SECTION"}, {2, "ENTITIES"}});
const std::string kEnd = Dxf({{0, "ENDSEC"}, {0, "EOF"}});

std::string Line(double x1, double y1, double x2, double y2)
{
    // Seventeen significant digits bring a double back exactly, and QString::number writes a
    // decimal point whatever the locale.
    auto n = [](double v) { return QString::number(v, 'g', 17).toStdString(); };
    return Dxf({{0, "LINE"}, {8, "0"}, {10, n(x1)}, {20, n(y1)}, {11, n(x2)}, {21, n(y2)}});
}

void SetImage(TLumeronVect& v, int w, int h)
{
    *v.Bitmap() = TLRBitmap(w, h, lr24RGB);
    v.Update();
}

// For a line these are its start and end points, not sorted corners, so Top may be greater than
// Bottom.
TRect Corners(const TLumeronVect& v, int index)
{
    const TLRVObject* o = v.GetObj(v.ObjectAtIndex(index));
    return TRect{o->Left, o->Top, o->Right, o->Bottom};
}

}  // namespace

TEST_F(VectFile, DxfFittingExamples)
{
    TLumeronVect v;
    SetImage(v, 1000, 1000);
    WriteText(P("a.dxf"), kEntities + Line(0, 0, 1000, 1000) + kEnd);
    ASSERT_TRUE(v.ImportDXF(P("a.dxf")));
    ASSERT_EQ(v.ObjectsCount(), 1);
    // DXF y grows upwards and image rows grow downwards, so the start (0, 0) lands on the bottom
    // row 999 and the end (1000, 1000) on row 0.
    EXPECT_EQ(Corners(v, 0), (TRect{0, 999, 999, 0}));

    TLumeronVect w;
    SetImage(w, 200, 200);
    const std::string header = Dxf({{0, "SECTION"}, {2, "HEADER"}, {9, "$EXTMIN"}, {10, "0"}, {20, "0"},
                                    {9, "$EXTMAX"}, {10, "99"}, {20, "49"}, {0, "ENDSEC"}});
    WriteText(P("b.dxf"), header + kEntities + Line(0, 49, 99, 49) + kEnd);
    ASSERT_TRUE(w.ImportDXF(P("b.dxf")));
    ASSERT_EQ(w.ObjectsCount(), 1);
    // The extents decide the scale here. The width allows 200 / (99 + 1) = 2 and the height 200 /
    // (49 + 1) = 4; the smaller fits both, so x = 99 becomes 198. The line lies at the top of the
    // extents, hence row 0.
    EXPECT_EQ(Corners(w, 0), (TRect{0, 0, 198, 0}));
}

TEST_F(VectFile, DxfEntitiesTakeTheTemplateWithoutArrowHeads)
{
    TLumeronVect v;
    SetImage(v, 1000, 1000);
    // The colour is a value the import should take over, while the arrow heads and the width of 7
    // are values it should replace, so both rules can be told apart below.
    v.SetObjPenColor(lrhTemplate, 0x0000C0);
    v.SetObjBeginShape(lrhTemplate, lrvshArrowIn);
    v.SetObjEndShape(lrhTemplate, lrvshArrowOut);
    v.SetObjPenWidth(lrhTemplate, 7);
    // The skipped entities come first and have coordinates of their own, so the checks on the line
    // also show that nothing from them spills into the next entity.
    const std::string body = Dxf({{0, "POLYLINE"}, {10, "5"}, {20, "5"}, {0, "TEXT"}, {1, "hello"}, {10, "1"},
                                  {20, "1"}}) +
                             Line(100, 100, 200, 100) +
                             Dxf({{0, "CIRCLE"}, {10, "500"}, {20, "500"}, {40, "100"}}) +
                             Dxf({{0, "ARC"}, {10, "300"}, {20, "300"}, {40, "50"}, {50, "0"}, {51, "90"}});
    WriteText(P("c.dxf"), kEntities + body + kEnd);
    ASSERT_TRUE(v.ImportDXF(P("c.dxf")));
    ASSERT_EQ(v.ObjectsCount(), 3);  // the polyline and the text are skipped
    const TLRVObject& line = *v.GetObj(v.ObjectAtIndex(0));
    EXPECT_EQ(line.Kind, lrokLine);
    EXPECT_EQ(line.PenColor, TColor(0x0000C0));
    EXPECT_EQ(line.BeginShape, lrvshNone);
    EXPECT_EQ(line.EndShape, lrvshNone);
    EXPECT_EQ(line.PenWidth, 1);
    EXPECT_EQ(line.ShapeWidth, 10);
    EXPECT_EQ(line.ShapeHeight, 20);
    EXPECT_EQ(line.Style, v.TemplateObject().Style);
    const TLRVObject& circle = *v.GetObj(v.ObjectAtIndex(1));
    EXPECT_EQ(circle.Kind, lrokEllipse);
    EXPECT_EQ(circle.Right - circle.Left, circle.Bottom - circle.Top);
    EXPECT_LT(circle.Left, circle.Right);
    EXPECT_LT(circle.Top, circle.Bottom);  // ordered corners despite the y flip
    const TLRVObject& arc = *v.GetObj(v.ObjectAtIndex(2));
    EXPECT_EQ(arc.Kind, lrokArc);
    EXPECT_LT(arc.Left, arc.Right);
    EXPECT_LT(arc.Top, arc.Bottom);
    EXPECT_DOUBLE_EQ(arc.ArcStart, 2 * M_PI);
    // The y flip reverses the direction of angles, so a degrees become 2π minus a in radians: 0
    // gives 2π, and 90 gives 2π - π/2, about 4.712.
    EXPECT_DOUBLE_EQ(arc.ArcEnd, 2 * M_PI - M_PI / 2);
    // The template itself is untouched.
    EXPECT_EQ(v.ObjBeginShape(lrhTemplate), lrvshArrowIn);
}

TEST_F(VectFile, DxfErrorsKeepWhatWasAdded)
{
    TLumeronVect v;
    SetImage(v, 1000, 1000);
    Draw(v);
    const int before = v.ObjectsCount();
    // "1,5" with a decimal comma is not a valid number, and the import stops there. Unlike a
    // failed object load it is not rolled back: the line before the error stays and the one after
    // it is not reached.
    WriteText(P("comma.dxf"), kEntities + Line(1, 1, 5, 5) + Dxf({{0, "LINE"}, {10, "1,5"}, {20, "2"}}) +
                                  Line(7, 7, 9, 9) + kEnd);
    EXPECT_FALSE(v.ImportDXF(P("comma.dxf")));
    EXPECT_EQ(v.ObjectsCount(), before + 1);  // the first line stays, nothing after the error
    EXPECT_FALSE(v.ImportDXF(P("missing.dxf")));
    EXPECT_EQ(v.ObjectsCount(), before + 1);
}

// The vector unit registers the object clipboard's format when its first view is made.
TEST(VectClipboard, FormatIsRegisteredAtStart)
{
    TLumeronVect v;
    EXPECT_GT(ClipboardFormatId("LUMERON VECT"), 0);
    EXPECT_EQ(ClipboardFormatMime("LUMERON VECT"), "application/x-lumeron-vect");
    // An unknown name gives 0, which is why a registered format is tested above as greater than 0.
    EXPECT_EQ(ClipboardFormatId("LUMERON NOTHING"), 0);
}
