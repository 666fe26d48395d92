/*
 * Converts the logical-font record to and from its 92-byte block and to and from a Qt font. The
 * block holds five 32-bit numbers, eight style bytes and 32 UTF-16 units, all little-endian
 * whatever the host. Both directions of the byte form must keep the same offsets. Drawing goes
 * through LogFontToQFont, which settles the family first, then the style and pixel size, and last
 * the stretch, because that is measured on the sized font.
 */
#include "platform/LRLogFont.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QString>

#include <algorithm>
#include <cmath>

namespace lr {

std::u16string TLRLogFont::Face() const
{
    // The scan stops at the array's end too, as a face read from a block may fill all 32 units
    // without a zero.
    size_t n = 0;
    while (n < FaceName.size() && FaceName[n] != 0) ++n;
    return std::u16string(FaceName.data(), n);
}

void TLRLogFont::SetFace(const std::u16string& name)
{
    // Clearing everything first supplies the terminator and leaves no remains of a longer old
    // name, which would upset the memberwise comparison.
    FaceName.fill(0);
    size_t n = std::min(name.size(), size_t(kFaceChars - 1));
    std::copy_n(name.begin(), n, FaceName.begin());
}

namespace {

void PutLE32(uint8_t* p, int32_t v)
{
    // Shifting the unsigned form keeps the two's complement bits: -12 is stored as F4 FF FF FF.
    auto u = uint32_t(v);
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(u >> (8 * i));
}
int32_t GetLE32(const uint8_t* p)
{
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

// Faces drawn with the system's general font instead of being looked up by name; an empty or blank
// face counts as one.
bool IsStandInSansFace(const QString& face)
{
    static const char* const kStandIns[] = {"Tahoma", "MS Sans Serif", "MS Shell Dlg", "MS Shell Dlg 2"};
    if (face.trimmed().isEmpty()) return true;
    for (const char* s : kStandIns)
        if (face.compare(QLatin1String(s), Qt::CaseInsensitive) == 0) return true;
    return false;
}

QString SystemSansFamily()
{
    QString family = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    return family.isEmpty() ? QStringLiteral("DejaVu Sans") : family;
}

}  // namespace

std::array<uint8_t, TLRLogFont::kSize> TLRLogFont::ToBytes() const
{
    std::array<uint8_t, kSize> b{};
    PutLE32(&b[0], Height);
    PutLE32(&b[4], Width);
    PutLE32(&b[8], Escapement);
    PutLE32(&b[12], Orientation);
    PutLE32(&b[16], Weight);
    const uint8_t bytes[8] = {Italic, Underline, StrikeOut, CharSet, OutPrecision, ClipPrecision, Quality, PitchAndFamily};
    std::copy(bytes, bytes + 8, &b[20]);
    for (int i = 0; i < kFaceChars; ++i) {
        // Unit i sits at 28 + 2i, low byte first, so the last one ends at byte 91.
        b[28 + 2 * i] = uint8_t(FaceName[i] & 0xFF);
        b[29 + 2 * i] = uint8_t(FaceName[i] >> 8);
    }
    return b;
}

TLRLogFont TLRLogFont::FromBytes(const uint8_t* data, size_t size, bool* ok)
{
    TLRLogFont lf;
    // A short or null block gives a default record; a longer one is accepted and its tail ignored.
    if (!data || size < size_t(kSize)) {
        if (ok) *ok = false;
        return lf;
    }
    lf.Height = GetLE32(data);
    lf.Width = GetLE32(data + 4);
    lf.Escapement = GetLE32(data + 8);
    lf.Orientation = GetLE32(data + 12);
    lf.Weight = GetLE32(data + 16);
    lf.Italic = data[20];
    lf.Underline = data[21];
    lf.StrikeOut = data[22];
    lf.CharSet = data[23];
    lf.OutPrecision = data[24];
    lf.ClipPrecision = data[25];
    lf.Quality = data[26];
    lf.PitchAndFamily = data[27];
    bool ended = false;
    for (int i = 0; i < kFaceChars; ++i) {
        char16_t c = char16_t(data[28 + 2 * i] | data[29 + 2 * i] << 8);
        // Units after the first zero are dropped, so leftover bytes there do not make equal fonts
        // differ, nor do they come back from ToBytes.
        if (c == 0) ended = true;
        lf.FaceName[i] = ended ? 0 : c;
    }
    if (ok) *ok = true;
    return lf;
}

TLRLogFont MakeLogFont(const std::u16string& face, int pixelHeight, int weight, bool italic, bool underline,
                       bool strikeOut)
{
    TLRLogFont lf;
    // Either sign of pixelHeight ends as the negative, character-height form.
    lf.Height = -std::abs(pixelHeight);
    lf.Weight = weight;
    lf.Italic = italic;
    lf.Underline = underline;
    lf.StrikeOut = strikeOut;
    lf.SetFace(face);
    return lf;
}

QFont LogFontToQFont(const TLRLogFont& lf)
{
    QFont font;
    QString face = QString::fromStdU16String(lf.Face());
    if (IsStandInSansFace(face)) {
        font.setFamily(SystemSansFamily());
        font.setStyleHint(QFont::SansSerif);
    } else {
        font.setFamily(face);
        // The family nibble only sets a hint, which guides Qt's choice when the named face is not
        // available.
        switch (lf.PitchAndFamily & 0xF0) {
        case lfFamilyRoman: font.setStyleHint(QFont::Serif); break;
        case lfFamilySwiss: font.setStyleHint(QFont::SansSerif); break;
        case lfFamilyModern: font.setStyleHint(QFont::Monospace); break;
        case lfFamilyScript: font.setStyleHint(QFont::Cursive); break;
        case lfFamilyDecorative: font.setStyleHint(QFont::Decorative); break;
        default: break;
        }
    }
    if ((lf.PitchAndFamily & 0x0F) == lfFixedPitch) font.setFixedPitch(true);

    // Zero or negative means normal, and the cap keeps the value within Qt's range of 1 to 1000.
    int weight = lf.Weight <= 0 ? fwNormal : std::min(lf.Weight, 1000);
    font.setWeight(QFont::Weight(weight));
    font.setItalic(lf.Italic != 0);
    font.setUnderline(lf.Underline != 0);
    font.setStrikeOut(lf.StrikeOut != 0);
    if (lf.Quality == lfQualityNonAntialiased)
        font.setStyleStrategy(QFont::NoAntialias);
    else if (lf.Quality == lfQualityAntialiased || lf.Quality == lfQualityCleartype)
        font.setStyleStrategy(QFont::PreferAntialias);

    // Heights beyond this are nonsense from a damaged record; keep the font drawable.
    constexpr int kMaxPixels = 10000;
    if (lf.Height < 0) {
        // Widened before negating, since the lowest 32-bit value has no positive counterpart.
        font.setPixelSize(std::clamp(-int64_t(lf.Height), int64_t(1), int64_t(kMaxPixels)));
    } else if (lf.Height > 0) {
        // Cell height = ascent + descent: size the em so that the cell comes out right.
        int cell = std::min(lf.Height, kMaxPixels);
        font.setPixelSize(cell);
        QFontMetricsF fm(font);
        double measured = fm.ascent() + fm.descent();
        // The first try uses the cell height as em size and is then scaled by the error: cell 20
        // measuring 24 gives 20 * 20 / 24, rounded to 17.
        if (measured > 0) font.setPixelSize(std::max(1, int(std::lround(double(cell) * cell / measured))));
    } else {
        font.setPixelSize(16);  // the platform's default character height in pixels
    }
    if (lf.Width > 0) {
        QFontMetricsF fm(font);
        double avg = fm.averageCharWidth();
        // Stretch is a percentage of the natural width: Width 6 against an average of 8 gives 75.
        if (avg > 0) font.setStretch(std::clamp(int(std::lround(100.0 * lf.Width / avg)), 1, 4000));
    }
    return font;
}

TLRLogFont QFontToLogFont(const QFont& font)
{
    TLRLogFont lf;
    int px = font.pixelSize();
    // A font sized in points has no pixel size, so it is converted at 96 dpi: 12 points become 16
    // pixels.
    if (px <= 0) px = int(std::lround(font.pointSizeF() * 96.0 / 72.0));
    lf.Height = -std::max(px, 1);
    lf.Weight = int32_t(font.weight());
    lf.Italic = font.italic();
    lf.Underline = font.underline();
    lf.StrikeOut = font.strikeOut();
    lf.SetFace(font.family().toStdU16String());
    if (font.styleStrategy() & QFont::NoAntialias) lf.Quality = lfQualityNonAntialiased;
    return lf;
}

}  // namespace lr
