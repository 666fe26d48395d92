// The logical-font record: its 92-byte block and its Qt font.
#include <gtest/gtest.h>

#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>

#include <cmath>

#include "platform/LRLogFont.h"

using namespace lr;

// Serialises a font record, reads it back from full, short and altered blocks, then turns records
// into Qt fonts and one Qt font back into a record. The checks rest on the sign of the height: a
// negative one is the font's pixel size, a positive one the height of the whole cell. Damaged or
// unset values still have to give a font with a positive pixel size.
TEST(LogFont, BlockRoundTripAndHostileInput)
{
    TLRLogFont lf = MakeLogFont(u"DejaVu Serif", 17, fwBold, true, false, true);
    lf.Escapement = -450;
    lf.Orientation = -450;
    lf.CharSet = 0xCC;
    lf.PitchAndFamily = lfFamilyRoman | lfVariablePitch;
    auto bytes = lf.ToBytes();
    ASSERT_EQ(bytes.size(), 92u);
    EXPECT_EQ(bytes[0], 0xEF);  // -17 little-endian
    // The height is a signed 32-bit field: -17 is 0xFFFFFFEF, so its low byte EF comes first and
    // its sign byte FF last.
    EXPECT_EQ(bytes[3], 0xFF);
    EXPECT_EQ(bytes[16], 0xBC);  // 700
    // The face starts at byte 28 and holds 32 two-byte units, which ends the block at 28 + 64 =
    // 92.
    EXPECT_EQ(bytes[28], 'D');
    bool ok = false;
    EXPECT_EQ(TLRLogFont::FromBytes(bytes.data(), bytes.size(), &ok), lf);
    EXPECT_TRUE(ok);

    TLRLogFont::FromBytes(bytes.data(), 91, &ok);
    EXPECT_FALSE(ok);
    // A face that fills all 32 units has no terminator; garbage after a zero is dropped.
    for (int i = 0; i < 32; ++i) { bytes[28 + 2 * i] = 'A'; bytes[29 + 2 * i] = 0; }
    EXPECT_EQ(TLRLogFont::FromBytes(bytes.data(), 92).Face().size(), 32u);
    bytes[28 + 2 * 3] = 0;
    TLRLogFont cut = TLRLogFont::FromBytes(bytes.data(), 92);
    EXPECT_EQ(cut.Face(), u"AAA");
    // Unit 10 still holds 'A' in the block, so the reader has to clear what follows the
    // terminator.
    EXPECT_EQ(cut.FaceName[10], 0);
    // SetFace keeps the terminator.
    lf.SetFace(std::u16string(40, u'x'));
    EXPECT_EQ(lf.Face().size(), 31u);
}

TEST(LogFont, QFontMapping)
{
    const QString sans = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    struct TCase {
        int32_t height, weight;
        uint8_t italic, underline, strike;
        std::u16string face;
        int pixelSize;            // -1: check the cell height instead
        QFont::Weight qweight;
    };
    const TCase cases[] = {
        {-20, 0, 0, 0, 0, u"Tahoma", 20, QFont::Normal},
        {-13, 700, 1, 0, 0, u"", 13, QFont::Bold},
        {-11, 400, 0, 1, 1, u"DejaVu Serif", 11, QFont::Normal},
        {30, 300, 0, 0, 0, u"DejaVu Sans", -1, QFont::Light},
    };
    for (const TCase& c : cases) {
        // The size 0 is a placeholder; the signed height of the row replaces it below.
        TLRLogFont lf = MakeLogFont(c.face, 0, c.weight, c.italic, c.underline, c.strike);
        lf.Height = c.height;
        QFont f = LogFontToQFont(lf);
        SCOPED_TRACE(QString::fromStdU16String(c.face).toStdString());
        if (c.pixelSize > 0) {
            EXPECT_EQ(f.pixelSize(), c.pixelSize);
        } else {
            QFontMetricsF fm(f);
            EXPECT_NEAR(fm.ascent() + fm.descent(), c.height, 1.5);  // positive height = cell height
            EXPECT_LT(f.pixelSize(), c.height);
        }
        EXPECT_EQ(f.weight(), c.qweight);
        EXPECT_EQ(f.italic(), c.italic != 0);
        EXPECT_EQ(f.underline(), c.underline != 0);
        EXPECT_EQ(f.strikeOut(), c.strike != 0);
        // The sans family stands in for an empty face and for Tahoma; other faces keep their name.
        if (c.face.empty() || c.face == u"Tahoma") EXPECT_EQ(f.family(), sans.isEmpty() ? "DejaVu Sans" : sans);
        else EXPECT_EQ(f.family(), QString::fromStdU16String(c.face));
    }
    TLRLogFont lf = MakeLogFont(u"", 12);
    // Escapement counts tenths of a degree, so 450 is 45 degrees.
    lf.Escapement = 450;
    EXPECT_DOUBLE_EQ(LogFontAngle(lf), 45.0);
    lf.Height = 0;
    EXPECT_GT(LogFontToQFont(lf).pixelSize(), 0);  // default size
    // INT32_MIN has no positive counterpart in 32 bits, so a plain negation would overflow.
    lf.Height = INT32_MIN;                        // damaged record: still a usable font
    EXPECT_GT(LogFontToQFont(lf).pixelSize(), 0);
    lf.Quality = lfQualityNonAntialiased;
    EXPECT_TRUE(LogFontToQFont(lf).styleStrategy() & QFont::NoAntialias);

    QFont q("DejaVu Sans");
    q.setPixelSize(15);
    q.setItalic(true);
    TLRLogFont back = QFontToLogFont(q);
    EXPECT_EQ(back.Height, -15);
    EXPECT_EQ(back.Italic, 1);
    EXPECT_EQ(back.Face(), u"DejaVu Sans");
}
