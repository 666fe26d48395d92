// Measurement in physical units: the unit table, conversions, number formatting and
// the area, length and dragged-distance rules that the vector view, its rulers and
// its angle objects share. Pure functions; the view supplies DPI, scale and points.
#pragma once

#include <cstdint>
#include <vector>

#include <QString>

#include "core/LRTypes.h"

namespace lr {

enum TLRUnits : uint8_t {
    lruPixels = 0,
    lruInches,
    lruKM,
    lruMeters,
    lruCentimeters,
    lruMillimeters,
    lruMicrons,
    lruNanometers,
    lruFeet,
    lruYards,
    lruMiles
};
inline constexpr int lruUnitCount = lruMiles + 1;

// What a measure value stands for (OnPresentMeasure).
enum TLRVValType : uint8_t { lrvtArea = 0, lrvtLength = 1 };

// Units per inch; for pixels this is the DPI.
double UnitsPerInch(TLRUnits unit, double dpi);
// Out-of-range values count as pixels.
TLRUnits UnitFromInt(int value);

// The name shown after a measure ("pixels", "inches", "km", ...). The names can be
// replaced (a language or a user setting); ResetUnitNames restores the defaults.
QString UnitName(TLRUnits unit);
void SetUnitName(TLRUnits unit, const QString& name);
void ResetUnitNames();

// Value in FromUnit expressed in ToUnit. Raises "Cannot convert pixels. DPI not set"
// when one side is pixels and the DPI is 0.
double ConvertUnits(TLRUnits fromUnit, TLRUnits toUnit, double dpi, double value);

// Horizontal and vertical units per bitmap pixel: perInch(unit) / DPI when the unit is
// not pixels and both DPI values are non-zero, else 1; both times the scale.
struct TLRUnitsPerPixel {
    double X = 1, Y = 1;
};
TLRUnitsPerPixel UnitsPerPixel(TLRUnits unit, double dpiX, double dpiY, double scale);

// Fixed-point text of Value with `digits` decimals after rounding to `precision`
// significant digits; halves round away from zero on the decimal digits. The decimal
// separator is always '.', whatever the process locale. Values of `precision` or more
// integer digits are written in exponent form.
QString FormatMeasure(double value, int digits, int precision);

// The measure hint text: the value, a space, the unit name, and U+00B2 for areas.
QString MeasureText(double value, TLRUnits unit, TLRVValType type, int digits, int precision);

// The selection polygon's separator point, and the x values that mark one.
inline constexpr double lrSeparatorValue = 1048575;
inline constexpr double lrSeparatorValueAlt = 1048558;
constexpr bool IsSeparatorPoint(const TDPoint& p) { return p.X == lrSeparatorValue || p.X == lrSeparatorValueAlt; }

// Area of polygons (sub-polygons separated by separator points): |sum| / 2 of the
// trapezoid terms, each sub-polygon closed; opposite orientations subtract.
double PolygonArea(const std::vector<TDPoint>& points, double ux, double uy);

// Length along the polygons. Each sub-polygon ended by a separator is closed there.
// When `complete` and there are more than 2 points, the last sub-polygon is closed
// too; when `cursor` is given (the polygon is still being drawn), the segment from the
// last point to it is added.
double PolygonLength(const std::vector<TDPoint>& points, double ux, double uy, bool complete,
                     const TDPoint* cursor = nullptr);

// Distance of a drag from (x0, y0) to (x, y) in screen pixels; fx, fy are bitmap
// pixels per screen pixel. Both end pixels count, in every direction.
double DragDistance(int x0, int y0, int x, int y, double ux, double uy, double fx, double fy);

}  // namespace lr
