#include <gtest/gtest.h>

#include "core/LRMask.h"
#include "view/LRVectorizedSelection.h"

using namespace lr;

namespace {
using VS = TLRVectorizedSelection;

void AddRect(VS& s, double x1, double y1, double x2, double y2)
{
    s.AddPoint(x1, y1);
    s.AddPoint(x2, y1);
    s.AddPoint(x2, y2);
    s.AddPoint(x1, y2);
}

int CountSelected(const TLRMask& m)
{
    int n = 0;
    for (int y = 0; y < m.Height(); ++y)
        for (int x = 0; x < m.Width(); ++x) n += m.IsSelected(x, y) ? 1 : 0;
    return n;
}
}  // namespace

TEST(VectorizedSelection, PolygonsValuesAndSeparators)
{
    VS s;
    EXPECT_EQ(s.PolygonCount(), 0);
    s.NewPolygon(1);
    AddRect(s, 0, 0, 10, 10);
    EXPECT_EQ(s.PolygonCount(), 1);
    s.NewPolygon(0);
    s.NewPolygon(7);  // a polygon without points takes the newer value
    AddRect(s, 2, 2, 4, 4);
    EXPECT_EQ(s.PointsCount(), 9);
    EXPECT_TRUE(s.IsSeparatorAt(4));
    EXPECT_EQ(s.PolygonCount(), 2);
    ASSERT_EQ(s.Values().size(), 2u);
    EXPECT_EQ(s.Value(0), 1);
    EXPECT_EQ(s.Value(1), 7);
    EXPECT_EQ(s.Value(5), 0);
    // The alternative marker counts as a separator too (x alone decides).
    EXPECT_TRUE(VS::IsSeparator(TDPoint{1048558, 3}));

    // Removing the last point of a polygon drops its separator and value with it.
    for (int i = 0; i < 4; ++i) s.RemoveLastPoint();
    EXPECT_EQ(s.PointsCount(), 4);
    EXPECT_EQ(s.PolygonCount(), 1);
    EXPECT_EQ(s.Values().size(), 1u);

    // A point added without a started polygon takes the default value.
    VS t;
    t.AddPoint(1, 1, 5);
    EXPECT_EQ(t.Value(0), 5);
    t.AddSeparator();
    t.AddPoint(2, 2, 3);
    EXPECT_EQ(t.PolygonCount(), 2);
    EXPECT_EQ(t.Value(1), 3);
}

TEST(VectorizedSelection, BoxShapeKindAndCapacity)
{
    VS s;
    s.AddPoint(10.5, 20.5);
    s.AddPoint(2.5, 3.5);  // rounded halves to even, then ordered
    EXPECT_EQ(s.Box(), (TRect{2, 4, 10, 20}));
    s.AddSeparator();      // separators do not widen the box
    EXPECT_EQ(s.Box(), (TRect{2, 4, 10, 20}));
    s.AddPoint(30, 1);
    EXPECT_EQ(s.Box(), (TRect{2, 1, 30, 20}));
    s.RemoveLastPoint();
    EXPECT_EQ(s.Box(), (TRect{2, 4, 10, 20}));

    s.SetShapeKind(VS::skEllipse);
    s.AddPoint(3, 3);
    EXPECT_EQ(s.ShapeKind(), VS::skPolygon);  // every added point resets it
    s.SetShapeKind(VS::skRectangle);
    s.RemoveLastPoint();
    EXPECT_EQ(s.ShapeKind(), VS::skPolygon);

    VS g;
    int lastCap = 0;
    for (int i = 0; i < 100; ++i) {
        g.AddPoint(i, i);
        if (g.Capacity() != lastCap) {
            EXPECT_GE(g.Capacity(), std::max(2 * lastCap, g.PointsCount()));
            lastCap = g.Capacity();
        }
    }
    g.Clear();
    EXPECT_TRUE(g.IsEmpty());
    EXPECT_EQ(g.PolygonCount(), 0);
}

TEST(VectorizedSelection, RecognisesRectangles)
{
    VS s;
    AddRect(s, 1, 1, 5, 9);
    EXPECT_TRUE(s.IsRectangle());
    VS t;  // starting with a vertical edge
    t.AddPoint(1, 1); t.AddPoint(1, 9); t.AddPoint(5, 9); t.AddPoint(5, 1);
    EXPECT_TRUE(t.IsRectangle());
    VS u;
    u.AddPoint(1, 1); u.AddPoint(5, 1); u.AddPoint(5, 9); u.AddPoint(2, 9);
    EXPECT_FALSE(u.IsRectangle());
    u.AddPoint(1, 1);
    EXPECT_FALSE(u.IsRectangle());
}

TEST(VectorizedSelection, FillsTheMaskWithEachPolygonsValue)
{
    TLRMask m;
    m.Allocate(50, 50);
    VS s;
    s.NewPolygon(1);
    AddRect(s, 10, 10, 30, 20);
    s.FillMask(m);
    // Points lie on pixel corners: columns 10..29 and rows 10..19.
    EXPECT_EQ(CountSelected(m), 20 * 10);
    EXPECT_TRUE(m.IsSelected(10, 10));
    EXPECT_TRUE(m.IsSelected(29, 19));
    EXPECT_FALSE(m.IsSelected(30, 19));
    EXPECT_FALSE(m.IsSelected(29, 20));

    // A polygon with value 0 cuts out of the selection.
    m.Clear();
    VS c;
    c.NewPolygon(1);
    AddRect(c, 0, 0, 20, 20);
    c.NewPolygon(0);
    AddRect(c, 5, 5, 10, 10);
    c.FillMask(m);
    EXPECT_EQ(CountSelected(m), 400 - 25);
    EXPECT_FALSE(m.IsSelected(7, 7));
    EXPECT_TRUE(m.IsSelected(2, 2));
}

TEST(VectorizedSelection, PointsOutsideTheMaskAreClamped)
{
    TLRMask m;
    m.Allocate(20, 10);
    VS s;
    s.NewPolygon(1);
    AddRect(s, -1000, -5, 1e9, 1e300);
    s.FillMask(m);
    EXPECT_EQ(CountSelected(m), 200);

    // Moving clamps every point and the box to the picture.
    s.Clear();
    AddRect(s, 2, 2, 6, 6);
    s.Translate(-5, 10, 20, 10);
    EXPECT_EQ(s.Point(0), (TDPoint{0, 10}));
    EXPECT_EQ(s.Point(2), (TDPoint{1, 10}));
    EXPECT_EQ(s.Box(), (TRect{0, 10, 1, 10}));

    s.Clear();
    AddRect(s, 0, 0, 10, 10);
    s.ScaleToBox(TRect{10, 10, 30, 15});
    EXPECT_EQ(s.Point(2), (TDPoint{30, 15}));
    EXPECT_EQ(s.Box(), (TRect{10, 10, 30, 15}));
}
