/*
 * Turns the objects of a vector store into rows of optional figures and writes those rows as CSV
 * text; a separate parser splits such text back into plain string fields. MeasureObject fills only
 * the figures that suit an object's kind, and MeasureObjects gathers one row per object. An absent
 * figure differs from zero: the CSV writer leaves its field blank, and calibration moves on from a
 * missing length to the perimeter. Nothing is kept between calls, so the CSV header must carry the
 * same unit and scale that produced the units per pixel.
 */
#include "vector/LRMeasureTable.h"

#include <cmath>

#include "vector/LRVectDraw.h"
#include "vector/LRVectStore.h"

namespace lr {

const char* ObjectKindName(int kind)
{
    // The kind value is the index, so the order must follow the lrok constants and the list must
    // reach lrokLastKind.
    static const char* const names[] = {"none", "line", "box", "ellipse", "arc", "bitmap", "text",
                                        "ruler", "polyline", "angle", "memo", "linelabel", "extended"};
    return kind >= 0 && kind <= lrokLastKind ? names[kind] : "unknown";
}

TLRObjectMeasure MeasureObject(const TLRVectStore& store, int handle, TLRUnitsPerPixel upp)
{
    TLRObjectMeasure m;
    const TLRVObject* o = store.GetObj(handle);
    // An unknown handle gives the default record, with Handle -3 and no figures.
    if (!o) return m;
    m.Handle = handle;
    m.Kind = o->Kind;
    m.Name = QString::fromLatin1(o->Name.data(), int(o->Name.size()));
    // Corners may lie in either order, hence the absolute value. Each axis is scaled before the
    // two are combined, so unequal resolutions still work: 30 by 40 pixels at 0.1 units each
    // become 3 and 4, and a line measures 5.
    const double w = std::abs(double(o->Right) - o->Left) * upp.X;
    const double h = std::abs(double(o->Bottom) - o->Top) * upp.Y;
    switch (o->Kind) {
    case lrokLine:
    case lrokLineLabel:
    case lrokRuler: m.Length = std::hypot(w, h); break;
    case lrokBox:
        m.Perimeter = 2 * (w + h);
        m.Area = w * h;
        break;
    case lrokEllipse: {
        // Ramanujan's approximation of the perimeter.
        const double a = w / 2, b = h / 2;
        // For a circle with a = b = 5 this is pi * (30 - 20), the exact circumference.
        m.Perimeter = M_PI * (3 * (a + b) - std::sqrt((3 * a + b) * (a + 3 * b)));
        m.Area = M_PI * a * b;
        break;
    }
    case lrokPolyline: {
        std::vector<TDPoint> pts;
        const int n = store.ObjPolylinePointsCount(handle);
        pts.reserve(size_t(std::max(0, n)));
        for (int i = 0; i < n; ++i) {
            const TPoint p = store.ObjPolylinePoints(handle, i);
            pts.push_back(TDPoint{double(p.x), double(p.y)});
        }
        // The closed flag decides which field is filled, and CalibrationLength depends on length
        // and perimeter not both being set.
        if (!o->PolylineClosed) {
            m.Length = PolygonLength(pts, upp.X, upp.Y, false);
        } else {
            m.Perimeter = PolygonLength(pts, upp.X, upp.Y, true);
            m.Area = pts.size() >= 3 ? PolygonArea(pts, upp.X, upp.Y) : 0.0;
        }
        break;
    }
    // The angle comes from the points alone; the units per pixel play no part.
    case lrokAngle: m.Angle = TLRVectRenderer::AngleValue(store.ObjAnglePoints(handle)); break;
    default: break;
    }
    return m;
}

std::vector<TLRObjectMeasure> MeasureObjects(const TLRVectStore& store, TLRUnitsPerPixel upp)
{
    std::vector<TLRObjectMeasure> rows;
    rows.reserve(size_t(store.ObjectsCount()));
    for (int i = 0; i < store.ObjectsCount(); ++i) rows.push_back(MeasureObject(store, store.ObjectAtIndex(i), upp));
    return rows;
}

std::optional<double> CalibrationLength(const TLRObjectMeasure& m)
{
    // Tests whether a length is present, not its value: a length of 0 is still returned, and
    // ScaleForKnownLength then rejects it.
    if (m.Length) return m.Length;
    return m.Perimeter;
}

std::optional<double> ScaleForKnownLength(double lengthAtScale1, double realLength)
{
    if (!(std::isfinite(lengthAtScale1) && std::isfinite(realLength)) || lengthAtScale1 <= 0 || realLength <= 0)
        return std::nullopt;
    const double s = realLength / lengthAtScale1;
    // Two valid inputs can still overflow to infinity or underflow to 0 when divided, so the
    // quotient is checked too. An object measuring 50 that should be 250 gives 5.
    if (!std::isfinite(s) || s <= 0) return std::nullopt;
    return s;
}

namespace {

QString CsvField(const QString& v)
{
    if (!v.contains(QLatin1Char(',')) && !v.contains(QLatin1Char('"')) && !v.contains(QLatin1Char('\n')) &&
        !v.contains(QLatin1Char('\r')))
        return v;
    QString q = v;
    q.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

QString CsvLine(const QStringList& fields)
{
    QStringList out;
    for (const QString& f : fields) out << CsvField(f);
    return out.join(QLatin1Char(',')) + QLatin1String("\r\n");
}

// Figures as the table shows them: the view's digits, '.' as decimal separator.
QString Figure(const std::optional<double>& v, const TLRMeasureCsvHeader& h)
{
    return v ? FormatMeasure(*v, h.Digits, h.Precision) : QString();
}

}  // namespace

QString MeasuresToCsv(const std::vector<TLRObjectMeasure>& rows, const TLRMeasureCsvHeader& h)
{
    const QString unit = UnitName(h.Unit);
    // 17 significant digits let the scale and DPI be read back as exactly the same doubles.
    QString out = CsvLine({QStringLiteral("# unit=%1").arg(unit), QStringLiteral("scale=%1").arg(h.Scale, 0, 'g', 17),
                           QStringLiteral("dpi=%1x%2").arg(h.DpiX, 0, 'g', 17).arg(h.DpiY, 0, 'g', 17)});
    out += CsvLine({QStringLiteral("handle"), QStringLiteral("kind"), QStringLiteral("name"),
                    QStringLiteral("length (%1)").arg(unit), QStringLiteral("perimeter (%1)").arg(unit),
                    QStringLiteral("area (%1%2)").arg(unit, QChar(0x00B2)), QStringLiteral("angle (degrees)")});
    for (const TLRObjectMeasure& r : rows)
        out += CsvLine({QString::number(r.Handle), QLatin1String(ObjectKindName(r.Kind)), r.Name, Figure(r.Length, h),
                        Figure(r.Perimeter, h), Figure(r.Area, h), Figure(r.Angle, h)});
    return out;
}

std::vector<QStringList> ParseCsv(const QString& text)
{
    std::vector<QStringList> records;
    QStringList record;
    QString field;
    // fieldStarted tells an untouched field from one already begun, so a quote opens quoting only
    // at the start of a field; in ab"c it is an ordinary character.
    bool quoted = false, fieldStarted = false;
    const auto endField = [&] {
        record << field;
        field.clear();
        fieldStarted = false;
    };
    const auto endRecord = [&] {
        endField();
        records.push_back(record);
        record.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"') && !fieldStarted) {
            quoted = fieldStarted = true;
        } else if (c == QLatin1Char(',')) {
            endField();
        } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            // CR followed by LF counts as one line end; a lone CR or LF ends a record as well.
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) ++i;
            endRecord();
        } else {
            field += c;
            fieldStarted = true;
        }
    }
    // The record test keeps the empty last field of a text such as "a,", while a text ending in a
    // line end adds no extra record.
    if (fieldStarted || !field.isEmpty() || !record.isEmpty()) endRecord();
    return records;
}

}  // namespace lr
