/*
 * Feeds short hand-written DXF texts to ReadDXF and checks the entities it hands to its callback,
 * already converted to page pixels. The conversion is also checked alone through TLRDxfFitting,
 * which takes the drawing's extents first and then computes one scale for both axes and a vertical
 * offset. Drawing y grows upwards and page y downwards, so the lower end of a line has the larger
 * page value. Extents come from the header or, when they are missing or unusable, from a default
 * range. A bad number makes the result false, while entities delivered earlier stay with the
 * caller.
 */
#include "vector/LRDxf.h"

#include <cmath>
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

using namespace lr;

namespace {

struct Result {
    bool ok;
    std::vector<TLRDxfEntity> entities;
};

Result Read(const std::string& text, int w, int h)
{
    TLRMemoryStream s(text.data(), int64_t(text.size()));
    Result r;
    r.ok = ReadDXF(s, w, h, [&](const TLRDxfEntity& e) { r.entities.push_back(e); });
    return r;
}

// DXF alternates a group code line with a value line, so body must hold whole pairs and end with a
// line break; otherwise every later code would be read as a value.
std::string Entities(const std::string& body) { return "0\nSECTION\n2\nENTITIES\n" + body + "0\nENDSEC\n0\nEOF\n"; }

const char* kLine00to1000 = "0\nLINE\n8\n0\n10\n0\n20\n0\n11\n1000\n21\n1000\n";

}  // namespace

TEST(DxfReader, DefaultExtentsWithoutHeader)
{
    Result r = Read(Entities(kLine00to1000), 1000, 1000);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.entities.size(), 1u);
    const auto& e = r.entities[0];
    EXPECT_EQ(e.kind, TLRDxfEntity::dxLine);
    // The scale is 1000 / 1001, so 1000 lands just above 999 and is cut to 999, the last pixel of
    // the page.
    EXPECT_EQ((std::vector<int>{e.left, e.top, e.right, e.bottom}), (std::vector<int>{0, 999, 999, 0}));
}

TEST(DxfReader, HeaderExtentsFitByWidth)
{
    std::string text = "0\nSECTION\n2\nHEADER\n9\n$EXTMIN\n10\n0.0\n20\n0.0\n9\n$EXTMAX\n10\n99\n20\n49\n0\nENDSEC\n" +
                       Entities("0\nLINE\n10\n0\n20\n49\n11\n99\n21\n49\n");
    Result r = Read(text, 200, 200);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.entities.size(), 1u);
    const auto& e = r.entities[0];
    // Width allows 200 / (99 + 1) = 2, height 200 / (49 + 1) = 4, and the smaller wins. So x = 99
    // gives 198, and the top y = 49 gives 0.
    EXPECT_EQ((std::vector<int>{e.left, e.top, e.right, e.bottom}), (std::vector<int>{0, 0, 198, 0}));

    TLRDxfFitting f(200, 200);
    f.SetMin(0, 0);
    f.SetMax(99, 49);
    f.Compute();
    EXPECT_DOUBLE_EQ(f.Scale(), 2.0);
    // 200 - 49 * 2 = 102 is the height left free, which is taken off so that y = 49 lands on row
    // 0.
    EXPECT_EQ(f.Offset(), 102);
}

// Extents of zero height or width fit by the same formula; inverted or non-finite ones
// take the default range (0, 0)-(1000, 1000).
TEST(DxfReader, FlatExtentsFitAndInvertedOnesFallBack)
{
    struct Case {
        const char* what;
        double minX, minY, maxX, maxY;
        double x1, y1, x2, y2;        // the line
        std::vector<int> corners;     // left, top, right, bottom on a 200 x 200 page
        double scale;
        int offset;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // One is added to each extent, so a flat one divides by 1 and not by 0: the vertical line gets
    // the smaller of 200 / 1 and 200 / 50, which is 4, and the point gets 200 / 1 = 200.
    const Case cases[] = {
        {"one horizontal line", 0, 0, 99, 0, 0, 0, 99, 0, {0, 0, 198, 0}, 2.0, 200},
        {"one vertical line", 0, 0, 0, 49, 0, 0, 0, 49, {0, 196, 0, 0}, 4.0, 4},
        {"a single point", 5, 5, 5, 5, 5, 5, 5, 5, {0, 0, 0, 0}, 200.0, 200},
        {"inverted extents", 1e20, 1e20, -1e20, -1e20, 0, 0, 1000, 1000, {0, 199, 199, 0}, 200.0 / 1001, 1},
        {"infinite extents", 0, 0, inf, 10, 0, 0, 1000, 1000, {0, 199, 199, 0}, 200.0 / 1001, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TLRDxfFitting f(200, 200);
        f.SetMin(c.minX, c.minY);
        f.SetMax(c.maxX, c.maxY);
        f.Compute();
        EXPECT_DOUBLE_EQ(f.Scale(), c.scale);
        EXPECT_EQ(f.Offset(), c.offset);
        EXPECT_EQ((std::vector<int>{f.X(c.x1), f.Y(c.y1), f.X(c.x2), f.Y(c.y2)}), c.corners);
    }
    // Through the reader: a file of one horizontal line with its flat extents.
    const std::string text = "0\nSECTION\n2\nHEADER\n9\n$EXTMIN\n10\n0\n20\n0\n9\n$EXTMAX\n10\n99\n20\n0\n0\nENDSEC\n" +
                             Entities("0\nLINE\n10\n0\n20\n0\n11\n99\n21\n0\n");
    Result r = Read(text, 200, 200);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.entities.size(), 1u);
    const auto& e = r.entities[0];
    EXPECT_EQ((std::vector<int>{e.left, e.top, e.right, e.bottom}), (std::vector<int>{0, 0, 198, 0}));
}

TEST(DxfReader, UnknownEntitiesAreSkipped)
{
    std::string body = std::string("0\nPOLYLINE\n10\n5\n20\n5\n0\nTEXT\n1\nhello\n10\n3\n20\n4\n") + kLine00to1000;
    Result r = Read(Entities(body), 1000, 1000);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.entities.size(), 1u);
    EXPECT_EQ(r.entities[0].top, 999);
}

TEST(DxfReader, CirclesAndArcs)
{
    std::string body = "0\nCIRCLE\n10\n500\n20\n500\n40\n100\n0\nARC\n10\n500\n20\n500\n40\n100\n50\n0\n51\n90\n";
    Result r = Read(Entities(body), 1000, 1000);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.entities.size(), 2u);
    const auto& c = r.entities[0];
    EXPECT_EQ(c.kind, TLRDxfEntity::dxEllipse);
    EXPECT_EQ(c.right - c.left, c.top - c.bottom);  // a circle stays round (y flipped)
    const auto& a = r.entities[1];
    EXPECT_EQ(a.kind, TLRDxfEntity::dxArc);
    EXPECT_EQ(a.left, c.right);  // arcs take the corners the other way round
    // The flipped y mirrors angles too: an angle in degrees becomes 2 * pi minus that angle in
    // radians, so 0 gives 2 * pi and 90 gives 1.5 * pi.
    EXPECT_DOUBLE_EQ(a.arcStart, 2 * M_PI);
    EXPECT_DOUBLE_EQ(a.arcEnd, 2 * M_PI - M_PI / 2);
}

TEST(DxfReader, CommaDecimalFailsButKeepsEarlierEntities)
{
    std::string body = std::string(kLine00to1000) + "0\nLINE\n10\n1,5\n20\n0\n11\n3\n21\n4\n";
    Result r = Read(Entities(body), 1000, 1000);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.entities.size(), 1u);
}

TEST(DxfReader, DegenerateAndHugeExtentsFallBackAndClamp)
{
    // Empty drawings often carry +1e20 / -1e20 extents: fall back to the defaults.
    std::string text = "0\nSECTION\n2\nHEADER\n9\n$EXTMIN\n10\n1e20\n20\n1e20\n9\n$EXTMAX\n10\n-1e20\n20\n-1e20\n0\nENDSEC\n" +
                       Entities(std::string(kLine00to1000) + "0\nLINE\n10\n1e300\n20\n-1e300\n11\n0\n21\n0\n");
    Result r = Read(text, 1000, 1000);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.entities.size(), 2u);
    EXPECT_EQ(r.entities[0].top, 999);
    EXPECT_EQ(r.entities[1].left, 1000000000);  // clamped, never undefined
}

TEST(DxfReader, WindowsLineEndsAndBlanks)
{
    // Group codes are padded with blanks, lines end in CR LF, and the text stops without ENDSEC or
    // EOF; the last entity must still be delivered.
    std::string text = "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n  0\r\nLINE\r\n 10\r\n0\r\n 20\r\n0\r\n 11\r\n1000\r\n 21\r\n1000\r\n";
    Result r = Read(text, 1000, 1000);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.entities.size(), 1u);
    EXPECT_EQ(r.entities[0].right, 999);
}
