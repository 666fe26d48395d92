// Object measures in real units, calibration from a known length, and the CSV export.
#include <gtest/gtest.h>

#include <cmath>

#include "vector/LRMeasureTable.h"
#include "vector/LumeronVect.h"

using namespace lr;

namespace {

// Starts from the view's template so that fields not set here keep its defaults; BitmapIndex -1
// ties the record to no picture. The result is the handle that MeasureObject takes.
int Add(TLumeronVect& v, uint8_t kind, int l, int t, int r, int b, const char* name = "")
{
    TLRVObject o = v.TemplateObject();
    o.BitmapIndex = -1;
    o.Kind = kind;
    o.Left = l; o.Top = t; o.Right = r; o.Bottom = b;
    o.Name = name;
    return v.AddRecord(o);
}

}  // namespace

// The resolution cancels out: at 254 dpi and scale 1 a pixel is 0.01 cm, the line measures 2 cm,
// the scale becomes 5 / 2 = 2.5, and 0.01 * 2.5 is 0.025 cm again.
TEST(MeasureTable, CalibratingA200PixelLineAs5CmGives0025CmPerPixel)
{
    for (double dpi : {300.0, 254.0, 72.0}) {
        TLumeronVect v;
        const int line = Add(v, lrokLine, 10, 10, 210, 10);
        const int box = Add(v, lrokBox, 0, 0, 100, 40);
        const TLRObjectMeasure at1 = MeasureObject(v, line, UnitsPerPixel(lruCentimeters, dpi, dpi, 1));
        ASSERT_TRUE(at1.Length);
        const std::optional<double> scale = ScaleForKnownLength(*CalibrationLength(at1), 5.0);
        ASSERT_TRUE(scale);
        const TLRUnitsPerPixel upp = UnitsPerPixel(lruCentimeters, dpi, dpi, *scale);
        EXPECT_NEAR(upp.X, 0.025, 1e-15) << dpi;
        EXPECT_NEAR(*MeasureObject(v, line, upp).Length, 5.0, 1e-12);
        const TLRObjectMeasure b = MeasureObject(v, box, upp);
        // 100 x 40 pixels give 280 * 0.025 = 7 cm around and 4000 * 0.000625 = 2.5 square cm: the
        // factor enters the area twice, once for each axis.
        EXPECT_NEAR(*b.Perimeter, 280 * 0.025, 1e-12);
        EXPECT_NEAR(*b.Area, 4000 * 0.025 * 0.025, 1e-12);
    }
}

TEST(MeasureTable, ScaleForKnownLengthRefusesWhatCannotCalibrate)
{
    EXPECT_FALSE(ScaleForKnownLength(0, 5));
    EXPECT_FALSE(ScaleForKnownLength(10, 0));
    EXPECT_FALSE(ScaleForKnownLength(10, -1));
    EXPECT_FALSE(ScaleForKnownLength(NAN, 1));
    EXPECT_FALSE(ScaleForKnownLength(1, INFINITY));
    // Both values are finite and positive, but their quotient overflows a double, so the result
    // has to be checked as well as the inputs.
    EXPECT_FALSE(ScaleForKnownLength(1e-320, 1e300));
    EXPECT_DOUBLE_EQ(*ScaleForKnownLength(8, 2), 0.25);
}

TEST(MeasureTable, EachKindHasItsMeasures)
{
    TLumeronVect v;
    const int line = Add(v, lrokLine, 0, 0, 30, 40, "diagonal");
    const int ruler = Add(v, lrokRuler, 5, 5, 5, 105);
    const int ellipse = Add(v, lrokEllipse, 0, 0, 20, 10);
    const int text = Add(v, lrokText, 0, 0, 50, 20);
    const int angle = Add(v, lrokAngle, 0, 0, 10, 10);
    const TPoint pts[3] = {{0, 100}, {0, 0}, {100, 0}};
    // The middle point (0, 0) is the vertex; the arms run down and to the right, which makes 90
    // degrees.
    v.SetObjAnglePoints(angle, pts, 2);
    const TLRUnitsPerPixel px{1, 1};
    const std::vector<TLRObjectMeasure> rows = MeasureObjects(v, px);
    // The text object gets a row too, although it has nothing to measure.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].Handle, line);
    EXPECT_EQ(rows[0].Name, QStringLiteral("diagonal"));
    EXPECT_DOUBLE_EQ(*rows[0].Length, 50);
    EXPECT_DOUBLE_EQ(*MeasureObject(v, ruler, px).Length, 100);
    const TLRObjectMeasure e = MeasureObject(v, ellipse, px);
    EXPECT_NEAR(*e.Area, M_PI * 10 * 5, 1e-12);
    EXPECT_NEAR(*e.Perimeter, 48.44210548835644, 1e-9);  // Ramanujan, a = 10, b = 5
    const TLRObjectMeasure t = MeasureObject(v, text, px);
    EXPECT_FALSE(t.Length || t.Perimeter || t.Area || t.Angle);
    EXPECT_FALSE(CalibrationLength(t));
    EXPECT_NEAR(*MeasureObject(v, angle, px).Angle, 90, 1e-9);
    // Units that differ across: a vertical ruler measures with the vertical factor.
    EXPECT_DOUBLE_EQ(*MeasureObject(v, ruler, TLRUnitsPerPixel{2, 0.5}).Length, 50);
}

TEST(MeasureTable, CsvRoundTripsThroughAReaderWithTheShownFigures)
{
    TLumeronVect v;
    Add(v, lrokLine, 0, 0, 200, 0, "scale bar, 5 cm");
    Add(v, lrokBox, 0, 0, 100, 40, "cell \"A\"");
    Add(v, lrokText, 0, 0, 10, 10, "two\nlines");
    TLRMeasureCsvHeader h;
    h.Unit = lruCentimeters;
    // 7.5 / 2.54, the scale that makes a pixel 0.025 cm at 300 dpi; the 200 pixel line then reads
    // 5.000 and the box 7.000 and 2.500.
    h.Scale = 2.9527559055118111;
    h.DpiX = h.DpiY = 300;
    h.Digits = 3;
    const TLRUnitsPerPixel upp = UnitsPerPixel(h.Unit, h.DpiX, h.DpiY, h.Scale);
    const std::vector<TLRObjectMeasure> rows = MeasureObjects(v, upp);
    const QString csv = MeasuresToCsv(rows, h);
    EXPECT_TRUE(csv.endsWith(QLatin1String("\r\n")));
    const std::vector<QStringList> back = ParseCsv(csv);
    // Two heading records and three objects: the line feed inside the quoted name must not start a
    // sixth record.
    ASSERT_EQ(back.size(), 5u);
    // The scale is written with 17 significant digits, not with the Digits of the figures, so that
    // it reads back as the same double.
    EXPECT_EQ(back[0], (QStringList{"# unit=cm", "scale=2.9527559055118111", "dpi=300x300"}));
    EXPECT_EQ(back[1], (QStringList{"handle", "kind", "name", "length (cm)", "perimeter (cm)",
                                    QStringLiteral("area (cm\u00B2)"), "angle (degrees)"}));
    EXPECT_EQ(back[2], (QStringList{QString::number(rows[0].Handle), "line", "scale bar, 5 cm", "5.000", "", "", ""}));
    EXPECT_EQ(back[3], (QStringList{QString::number(rows[1].Handle), "box", "cell \"A\"", "", "7.000", "2.500", ""}));
    EXPECT_EQ(back[4][2], QStringLiteral("two\nlines"));
    EXPECT_EQ(back[4][3], QString());
    // Every figure reads back as the number the table shows.
    EXPECT_EQ(back[3][4].toDouble(), 7.0);
}

TEST(MeasureTable, CsvReaderEdgeCases)
{
    struct TCase { const char* text; std::vector<QStringList> want; };
    // A final line end closes a record without opening another, so "a,,\n" is one record of three
    // fields. Empty text has no record, while each bare line feed gives a record with one empty
    // field. An unclosed quote takes in the rest, commas and line feeds included.
    const TCase cases[] = {
        {"a,b", {{"a", "b"}}},
        {"a,,\n", {{"a", "", ""}}},
        {"\"x,y\",\"q\"\"q\"\r\nz", {{"x,y", "q\"q"}, {"z"}}},
        {"\"open,\nrest", {{"open,\nrest"}}},
        {"", {}},
        {"\n\n", {{""}, {""}}},
    };
    for (const TCase& c : cases) EXPECT_EQ(ParseCsv(QString::fromUtf8(c.text)), c.want) << c.text;
}

#include "core/LRStream.h"
#include "vector/LRVFile.h"

TEST(MeasureTable, TheDrawingKeepsItsUnitBesideItsScale)
{
    TLumeronVect v;
    Add(v, lrokLine, 0, 0, 200, 0);
    Add(v, lrokBox, 0, 0, 100, 40);
    v.SetMUnit(lruMillimeters);
    v.SetMeasureScale(0.125);
    TLRMemoryStream s;
    ASSERT_TRUE(v.SaveObjectsToStream(s, lrhAll));

    // The unit travels in a record that holds no object: the block still has two objects.
    s.Seek(0);
    TLRVParsedBlock block;
    ASSERT_TRUE(ParseObjectsBlock(s, block));
    EXPECT_EQ(block.Records.size(), 2u);
    EXPECT_EQ(block.Unit, int(lruMillimeters));

    TLumeronVect back;
    // Parsing has moved the stream position, so the block is rewound before the second reading.
    s.Seek(0);
    ASSERT_TRUE(back.LoadObjectsFromStream(s, false));
    EXPECT_EQ(back.ObjectsCount(), 2);
    // A new view measures in pixels, so millimetres can only have come from the stream.
    EXPECT_EQ(back.MUnit(), lruMillimeters);
    EXPECT_DOUBLE_EQ(back.MeasureScale(), 0.125);

    // One object saved alone carries no unit; reading it leaves the unit as it is.
    TLRMemoryStream one;
    ASSERT_TRUE(v.SaveObjectsToStream(one, v.ObjectAtIndex(0)));
    one.Seek(0);
    TLRVParsedBlock b1;
    ASSERT_TRUE(ParseObjectsBlock(one, b1));
    // -1 stands for a block without a unit.
    EXPECT_EQ(b1.Unit, -1);
    EXPECT_EQ(b1.Records.size(), 1u);
}
