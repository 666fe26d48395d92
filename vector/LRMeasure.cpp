/*
 * Converts lengths between units, formats them as text and measures polygons and drags.
 * Conversions go through inches, with the DPI standing in as the pixel's factor. The geometry
 * functions take points in pixels and one factor per axis, of the kind UnitsPerPixel returns, so
 * their results are already in the chosen unit when MeasureText adds the unit name. The names are
 * a table shared by the whole process; the rest keeps no state.
 */
#include "vector/LRMeasure.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "core/LRException.h"

namespace lr {

namespace {

// Indexed by TLRUnits, so the order must agree with that enum and with kDefaultNames. The pixel
// entry is a placeholder: UnitsPerInch returns the DPI instead.
constexpr std::array<double, lruUnitCount> kPerInch = {
    0,                         // pixels: the DPI
    1,                         // inches
    0.0000254,                 // km
    0.0254,                    // m
    2.54,                      // cm
    25.4,                      // mm
    25400,                     // microns
    25400000,                  // nanometers
    0.08333333333333333,       // feet (1/12)
    0.027777777777777776,      // yards (1/36)
    0.000015782828282828283,   // miles (1/63360)
};

const std::array<const char*, lruUnitCount> kDefaultNames = {
    "pixels", "inches", "km", "m", "cm", "mm", "microns", "nanometers", "feet", "yards", "miles"};

std::array<QString, lruUnitCount>& Names()
{
    // Built on the first call and then shared, so a name set through SetUnitName shows in later
    // MeasureText results until ResetUnitNames.
    static std::array<QString, lruUnitCount> names = [] {
        std::array<QString, lruUnitCount> n;
        for (int i = 0; i < lruUnitCount; ++i) n[size_t(i)] = QString::fromLatin1(kDefaultNames[size_t(i)]);
        return n;
    }();
    return names;
}

// Adds one unit in the last place of a decimal digit string; returns true when the
// carry ran past the first digit (the caller prepends a '1').
bool IncrementDigits(std::string& digs)
{
    // "199" becomes "200" and returns false; "999" becomes "000" and returns true.
    for (size_t i = digs.size(); i-- > 0;) {
        if (digs[i] != '9') { ++digs[i]; return false; }
        digs[i] = '0';
    }
    return true;
}

}  // namespace

TLRUnits UnitFromInt(int value)
{
    return value >= 0 && value < lruUnitCount ? TLRUnits(value) : lruPixels;
}

double UnitsPerInch(TLRUnits unit, double dpi)
{
    if (unit == lruPixels || int(unit) >= lruUnitCount) return dpi;
    return kPerInch[unit];
}

QString UnitName(TLRUnits unit)
{
    return int(unit) < lruUnitCount ? Names()[unit] : Names()[lruPixels];
}

void SetUnitName(TLRUnits unit, const QString& name)
{
    if (int(unit) < lruUnitCount) Names()[unit] = name;
}

void ResetUnitNames()
{
    for (int i = 0; i < lruUnitCount; ++i) Names()[size_t(i)] = QString::fromLatin1(kDefaultNames[size_t(i)]);
}

double ConvertUnits(TLRUnits fromUnit, TLRUnits toUnit, double dpi, double value)
{
    // Comes before the DPI test so that pixels to pixels works without a DPI.
    if (fromUnit == toUnit) return value;
    if ((fromUnit == lruPixels || toUnit == lruPixels) && dpi == 0)
        throw ELRException("Cannot convert pixels. DPI not set");
    // 300 pixels at 150 DPI are 2 inches, which gives 5.08 cm.
    return value / UnitsPerInch(fromUnit, dpi) * UnitsPerInch(toUnit, dpi);
}

TLRUnitsPerPixel UnitsPerPixel(TLRUnits unit, double dpiX, double dpiY, double scale)
{
    TLRUnitsPerPixel u;
    // For pixels or a zero DPI the default factors of TLRUnitsPerPixel stand, which also avoids a
    // division by zero; the scale applies either way. Millimetres at 254 DPI give 0.1 per pixel.
    if (unit != lruPixels && dpiX != 0 && dpiY != 0) {
        u.X = UnitsPerInch(unit, dpiX) / dpiX;
        u.Y = UnitsPerInch(unit, dpiY) / dpiY;
    }
    u.X *= scale;
    u.Y *= scale;
    return u;
}

QString FormatMeasure(double value, int digits, int precision)
{
    if (std::isnan(value)) return QStringLiteral("NAN");
    if (std::isinf(value)) return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    digits = Clamp(digits, 0, 18);
    precision = Clamp(precision, 1, 17);
    const bool negative = std::signbit(value);
    const double a = std::fabs(value);

    // Significant digits first (exact decimal rounding of the binary value, locale free).
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, precision - 1);
    std::string sci(buf, res.ptr);
    const size_t ePos = sci.find('e');
    std::string mant = sci.substr(0, ePos);
    const int exponent = std::atoi(sci.c_str() + ePos + 1);
    std::string digs;
    for (char c : mant)
        if (c != '.') digs += c;

    if (exponent + 1 > precision) {
        // More integer digits than the precision holds: exponent form.
        std::string out = negative ? "-" : "";
        // 123456 with precision 4 has the digits 1235 and prints as "1.235E+05"; the digits
        // argument plays no part in this form.
        out += digs.substr(0, 1);
        if (digs.size() > 1) out += "." + digs.substr(1);
        out += exponent < 0 ? "E-" : "E+";
        std::string e = std::to_string(std::abs(exponent));
        if (e.size() < 2) e.insert(0, 2 - e.size(), '0');
        return QString::fromLatin1((out + e).c_str());
    }

    int pointPos = exponent + 1;
    if (pointPos <= 0) {
        // Leading zeros put the point after the first digit: 0.05 has exponent -2, so pointPos is
        // -1 and two zeros go in front of the 5.
        digs.insert(0, size_t(1 - pointPos), '0');
        pointPos = 1;
    }
    while (int(digs.size()) < pointPos + digits + 1) digs += '0';
    const bool roundUp = digs[size_t(pointPos + digits)] >= '5';
    digs.resize(size_t(pointPos + digits));
    // A carry out of the first digit adds an integer place: 9.996 to two decimals goes from "999"
    // to "000", then "1000" with the point after two digits, printing "10.00".
    if (roundUp && IncrementDigits(digs)) {
        digs.insert(0, 1, '1');
        ++pointPos;
    }
    std::string intPart = digs.substr(0, size_t(pointPos));
    const size_t nz = intPart.find_first_not_of('0');
    intPart = nz == std::string::npos ? "0" : intPart.substr(nz);
    const std::string frac = digs.substr(size_t(pointPos));
    // Drops the sign of a value that rounds to zero, so -0.001 to two decimals prints "0.00".
    const bool allZero = digs.find_first_not_of('0') == std::string::npos;

    std::string out = (negative && !allZero) ? "-" : "";
    out += intPart;
    if (digits > 0) out += "." + frac;
    return QString::fromLatin1(out.c_str());
}

QString MeasureText(double value, TLRUnits unit, TLRVValType type, int digits, int precision)
{
    QString t = FormatMeasure(value, digits, precision) + QLatin1Char(' ') + UnitName(unit);
    if (type == lrvtArea) t += QChar(0x00B2);
    return t;
}

double PolygonArea(const std::vector<TDPoint>& points, double ux, double uy)
{
    double sum = 0;
    size_t start = 0;
    const size_t n = points.size();
    while (start < n) {
        size_t end = start;
        while (end < n && !IsSeparatorPoint(points[end])) ++end;
        // Sub-polygon [start, end), closed from its last point back to its first.
        for (size_t i = start; i < end; ++i) {
            const TDPoint& p = points[i];
            const TDPoint& q = (i + 1 < end) ? points[i + 1] : points[start];
            // Signed trapezoid under each edge; the sum is twice the area. A sub-polygon wound the
            // other way subtracts, like a hole: a 10 x 10 square with an opposite 2 x 2 one gives
            // (200 - 8) / 2 = 96.
            sum += (p.X - q.X) * (q.Y + p.Y) * ux * uy;
        }
        start = end + 1;
    }
    return std::fabs(sum) / 2;
}

namespace {
double Segment(const TDPoint& a, const TDPoint& b, double ux, double uy)
{
    const double dx = std::fabs(b.X - a.X) * ux;
    const double dy = std::fabs(b.Y - a.Y) * uy;
    return std::sqrt(dx * dx + dy * dy);
}
}  // namespace

double PolygonLength(const std::vector<TDPoint>& points, double ux, double uy, bool complete,
                     const TDPoint* cursor)
{
    double len = 0;
    const size_t n = points.size();
    size_t subStart = 0;
    for (size_t i = 0; i < n; ++i) {
        if (IsSeparatorPoint(points[i])) {
            // A separator closes the sub-polygon before it whatever complete says; an empty one
            // adds nothing.
            if (i > subStart) len += Segment(points[i - 1], points[subStart], ux, uy);
            subStart = i + 1;
            continue;
        }
        if (i > subStart) len += Segment(points[i - 1], points[i], ux, uy);
    }
    const bool lastIsPoint = n > 0 && !IsSeparatorPoint(points[n - 1]);
    // Only the last sub-polygon waits for complete. Requiring n > 2 keeps a plain two-point line
    // from being counted there and back.
    if (complete && n > 2 && lastIsPoint && subStart < n - 1)
        len += Segment(points[n - 1], points[subStart], ux, uy);
    if (!complete && cursor && lastIsPoint) len += Segment(points[n - 1], *cursor, ux, uy);
    return len;
}

double DragDistance(int x0, int y0, int x, int y, double ux, double uy, double fx, double fy)
{
    // The + 1 counts both end pixels, so a drag from 10 to 12 spans 3. Widening to double before
    // subtracting avoids int overflow.
    const double dx = (std::fabs(double(x) - x0) + 1) * ux * fx;
    const double dy = (std::fabs(double(y) - y0) + 1) * uy * fy;
    return std::sqrt(dx * dx + dy * dy);
}

}  // namespace lr
