// The measures of every object in real units (length; perimeter and area; angle), shared by
// the results table, its CSV export, lrtool and the calibration from a known length.
#pragma once

#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "vector/LRMeasure.h"

namespace lr {

class TLRVectStore;

struct TLRObjectMeasure {
    int Handle = -3;
    uint8_t Kind = 0;
    QString Name;
    std::optional<double> Length;     // lines, rulers, open polylines
    std::optional<double> Perimeter;  // boxes, ellipses, closed polylines
    std::optional<double> Area;
    std::optional<double> Angle;      // angle objects, in degrees
};

// The name of an object kind as tables and lrtool show it ("line", "box", ...).
const char* ObjectKindName(int kind);

// The measures of one object with the given units per pixel. Kinds that have no measure
// (pictures, texts, memos) give a record without values.
TLRObjectMeasure MeasureObject(const TLRVectStore& store, int handle, TLRUnitsPerPixel upp);
// Every object in drawing order.
std::vector<TLRObjectMeasure> MeasureObjects(const TLRVectStore& store, TLRUnitsPerPixel upp);

// The length that calibration reads from an object: its length, or its perimeter for a
// closed shape; nothing for kinds without either.
std::optional<double> CalibrationLength(const TLRObjectMeasure& m);
// The measure scale that makes an object whose length is `lengthAtScale1` (measured with
// scale 1 in the target unit) measure `realLength`. Nothing when either is not a positive
// finite number.
std::optional<double> ScaleForKnownLength(double lengthAtScale1, double realLength);

// The table as CSV (RFC 4180: comma separated, quoted where needed, CRLF line ends). The
// first line says the unit, the scale and the resolution the figures were computed with;
// the second names the columns; figures are written as the table shows them.
struct TLRMeasureCsvHeader {
    TLRUnits Unit = lruPixels;
    double Scale = 1;
    double DpiX = 0, DpiY = 0;
    int Digits = 2, Precision = 15;
};
QString MeasuresToCsv(const std::vector<TLRObjectMeasure>& rows, const TLRMeasureCsvHeader& header);
// Splits CSV text into records of fields (quotes and doubled quotes undone). Tolerates a
// missing final line end; a quote left open takes the rest of the text.
std::vector<QStringList> ParseCsv(const QString& text);

}  // namespace lr
