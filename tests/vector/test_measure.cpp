#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/LRException.h"
#include "vector/LRMeasure.h"

using namespace lr;

namespace {

// How many of each unit make one inch at 300 DPI, written out independently.
struct UnitRow { TLRUnits unit; double perInch; const char* name; };
const UnitRow kUnits[] = {
    {lruPixels, 300, "pixels"},
    {lruInches, 1, "inches"},
    {lruKM, 0.0000254, "km"},
    {lruMeters, 0.0254, "m"},
    {lruCentimeters, 2.54, "cm"},
    {lruMillimeters, 25.4, "mm"},
    {lruMicrons, 25400, "microns"},
    {lruNanometers, 25400000, "nanometers"},
    {lruFeet, 1.0 / 12, "feet"},
    {lruYards, 1.0 / 36, "yards"},
    {lruMiles, 1.0 / 63360, "miles"},
};

std::vector<TDPoint> Rect(double x1, double y1, double x2, double y2, bool clockwise)
{
    if (clockwise) return {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}};
    return {{x1, y1}, {x1, y2}, {x2, y2}, {x2, y1}};
}
const TDPoint kSep{lrSeparatorValue, lrSeparatorValue};

}  // namespace

TEST(Measure, ConvertUnitsEveryPairAt300Dpi)
{
    // One inch expressed in `from` converts to one inch expressed in `to`.
    for (const UnitRow& from : kUnits)
        for (const UnitRow& to : kUnits) {
            const double got = ConvertUnits(from.unit, to.unit, 300, from.perInch);
            EXPECT_NEAR(got, to.perInch, to.perInch * 1e-12) << from.name << " -> " << to.name;
        }
    EXPECT_DOUBLE_EQ(ConvertUnits(lruPixels, lruCentimeters, 300, 600), 5.08);
    EXPECT_DOUBLE_EQ(ConvertUnits(lruKM, lruMeters, 300, 1), 1000);
    EXPECT_NEAR(ConvertUnits(lruMiles, lruFeet, 300, 1), 5280, 1e-9);
    EXPECT_NEAR(ConvertUnits(lruYards, lruPixels, 300, 1), 10800, 1e-9);
}

TEST(Measure, ConvertingPixelsWithoutDpiFails)
{
    try {
        ConvertUnits(lruPixels, lruInches, 0, 10);
        FAIL() << "no exception";
    } catch (const ELRException& e) {
        EXPECT_STREQ(e.what(), "Cannot convert pixels. DPI not set");
    }
    EXPECT_THROW(ConvertUnits(lruMillimeters, lruPixels, 0, 10), ELRException);
    // Units that do not involve pixels, or equal units, need no DPI.
    EXPECT_DOUBLE_EQ(ConvertUnits(lruInches, lruMillimeters, 0, 2), 50.8);
    EXPECT_DOUBLE_EQ(ConvertUnits(lruPixels, lruPixels, 0, 7), 7);
}

TEST(Measure, UnitNamesAndReplacement)
{
    for (const UnitRow& r : kUnits) EXPECT_EQ(UnitName(r.unit), QString::fromLatin1(r.name));
    SetUnitName(lruCentimeters, QStringLiteral("Zentimeter"));
    EXPECT_EQ(MeasureText(1, lruCentimeters, lrvtLength, 2, 15), QStringLiteral("1.00 Zentimeter"));
    ResetUnitNames();
    EXPECT_EQ(UnitName(lruCentimeters), QStringLiteral("cm"));
    EXPECT_EQ(UnitFromInt(42), lruPixels);
}

TEST(Measure, UnitsPerPixel)
{
    TLRUnitsPerPixel u = UnitsPerPixel(lruCentimeters, 254, 127, 1);
    EXPECT_DOUBLE_EQ(u.X, 0.01);
    EXPECT_DOUBLE_EQ(u.Y, 0.02);
    // No DPI, or pixels: one unit per pixel, still times the scale.
    u = UnitsPerPixel(lruCentimeters, 0, 300, 3);
    EXPECT_DOUBLE_EQ(u.X, 3);
    EXPECT_DOUBLE_EQ(u.Y, 3);
    u = UnitsPerPixel(lruPixels, 300, 300, 2);
    EXPECT_DOUBLE_EQ(u.X, 2);
}

TEST(Measure, FormatMeasure)
{
    struct Case { double v; int digits; int precision; const char* text; };
    const Case cases[] = {
        {12.3456, 2, 15, "12.35"},
        {12.345, 2, 15, "12.35"},        // decimal half, binary value just below it
        {-1.005, 2, 15, "-1.01"},
        {200, 2, 15, "200.00"},
        {12.5, 0, 15, "13"},             // whole numbers with no digits; half away from zero
        {2.5, 0, 15, "3"},
        {0.5, 0, 15, "1"},
        {0, 2, 15, "0.00"},
        {-0.001, 2, 15, "0.00"},         // no "-0.00"
        {0.0049, 2, 15, "0.00"},
        {9.999, 2, 15, "10.00"},         // carry into a new digit
        {1234567.891, 3, 15, "1234567.891"},
        {1.23456789, 5, 3, "1.23000"},   // precision first, then the decimals
        {123456.0, 1, 4, "1.235E+05"},   // more integer digits than the precision
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatMeasure(c.v, c.digits, c.precision), QString::fromLatin1(c.text)) << c.v;
    EXPECT_EQ(FormatMeasure(std::nan(""), 2, 15), QStringLiteral("NAN"));
}

TEST(Measure, FormatMeasureIgnoresTheProcessLocale)
{
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    std::string saved = old ? old : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
        GTEST_SKIP() << "no locale with a decimal comma installed";
    EXPECT_EQ(FormatMeasure(3.25, 2, 15), QStringLiteral("3.25"));
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(Measure, AreaOfSquaresAndCutOuts)
{
    EXPECT_DOUBLE_EQ(PolygonArea(Rect(0, 0, 10, 20, true), 1, 1), 200);
    EXPECT_DOUBLE_EQ(PolygonArea(Rect(0, 0, 10, 20, false), 1, 1), 200);
    // A cut-out of opposite orientation subtracts; the same orientation adds.
    std::vector<TDPoint> p = Rect(0, 0, 10, 10, true);
    p.push_back(kSep);
    for (TDPoint q : Rect(3, 3, 7, 7, false)) p.push_back(q);
    EXPECT_DOUBLE_EQ(PolygonArea(p, 1, 1), 84);
    p = Rect(0, 0, 10, 10, true);
    p.push_back(TDPoint{lrSeparatorValueAlt, 0});
    for (TDPoint q : Rect(20, 0, 24, 4, true)) p.push_back(q);
    EXPECT_DOUBLE_EQ(PolygonArea(p, 1, 1), 116);
    // A scale of 2 quadruples the area; units per pixel apply to both axes.
    EXPECT_DOUBLE_EQ(PolygonArea(Rect(0, 0, 10, 20, true), 2, 2), 800);
    EXPECT_DOUBLE_EQ(PolygonArea(Rect(0, 0, 10, 20, true), 0.5, 0.1), 10);
    EXPECT_EQ(MeasureText(200, lruPixels, lrvtArea, 2, 15), QString::fromUtf8("200.00 pixels\u00B2"));
}

TEST(Measure, LengthOfOpenAndClosedPolygons)
{
    const std::vector<TDPoint> open{{0, 0}, {3, 0}, {3, 4}};
    EXPECT_DOUBLE_EQ(PolygonLength(open, 1, 1, false), 7);
    EXPECT_DOUBLE_EQ(PolygonLength(open, 1, 1, true), 12);       // closed back to the start
    const TDPoint cursor{0, 0};
    EXPECT_DOUBLE_EQ(PolygonLength(open, 1, 1, false, &cursor), 12);  // running length to the mouse
    EXPECT_DOUBLE_EQ(PolygonLength({{0, 0}, {3, 4}}, 1, 1, true), 5); // two points: not closed
    EXPECT_DOUBLE_EQ(PolygonLength(open, 2, 2, true), 24);
    // Sub-polygons are closed at each separator and the last one at the end.
    std::vector<TDPoint> p = Rect(0, 0, 10, 10, true);
    p.push_back(kSep);
    p.push_back({20, 0});
    p.push_back({22, 0});
    p.push_back({22, 2});
    EXPECT_NEAR(PolygonLength(p, 1, 1, true), 40 + 4 + std::sqrt(8.0), 1e-12);
    EXPECT_NEAR(PolygonLength(p, 1, 1, false), 40 + 4, 1e-12);
    EXPECT_EQ(MeasureText(12, lruMillimeters, lrvtLength, 1, 15), QStringLiteral("12.0 mm"));
}

TEST(Measure, DraggedDistanceCountsBothEndPixelsInEveryDirection)
{
    const double right = DragDistance(10, 10, 19, 10, 1, 1, 1, 1);
    EXPECT_DOUBLE_EQ(right, std::sqrt(100.0 + 1.0));
    EXPECT_DOUBLE_EQ(DragDistance(10, 10, 1, 10, 1, 1, 1, 1), right);   // left
    EXPECT_DOUBLE_EQ(DragDistance(10, 10, 10, 19, 1, 1, 1, 1), right);  // down
    EXPECT_DOUBLE_EQ(DragDistance(10, 10, 10, 1, 1, 1, 1, 1), right);   // up
    // Resting at the press point: one pixel each way, never 0.
    EXPECT_DOUBLE_EQ(DragDistance(5, 5, 5, 5, 0.5, 2, 1, 1), std::sqrt(0.25 + 4));
    // 100 pixels at 254 DPI in centimetres: 1.00 cm.
    const TLRUnitsPerPixel u = UnitsPerPixel(lruCentimeters, 254, 254, 1);
    const double d = DragDistance(0, 0, 99, 0, u.X, u.Y, 1, 1);
    EXPECT_EQ(MeasureText(d, lruCentimeters, lrvtLength, 2, 15), QStringLiteral("1.00 cm"));
    // Half zoom: each screen pixel covers two bitmap pixels.
    EXPECT_DOUBLE_EQ(DragDistance(0, 0, 9, 0, 1, 0, 2, 2), 20);
}
