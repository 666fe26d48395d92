// Double-point lists: growth, counts and copies.
#include <gtest/gtest.h>

#include "core/LRDPointsList.h"
#include "core/LRException.h"

using namespace lr;

// Every addition leaves the capacity at twice the new count, even when a slot is still free: the
// second point would fit into the 2 slots there, yet the capacity goes to 4.
TEST(DPointsList, AddingOneTwoThreePointsGivesCapacities246)
{
    TLRDPointsList list;
    const int expected[] = {2, 4, 6, 8, 10};
    for (int i = 0; i < 5; ++i) {
        list.Add(i, -i);
        EXPECT_EQ(list.Capacity(), expected[i]) << i;
    }
    for (int i = 0; i < 5; ++i) EXPECT_EQ(list[i], (TDPoint{double(i), double(-i)}));
    // Many additions keep every point.
    for (int i = 5; i < 5000; ++i) list.Add(i, -i);
    EXPECT_EQ(list.Count(), 5000);
    EXPECT_EQ(list.Capacity(), 10000);
    EXPECT_EQ(list[4321], (TDPoint{4321, -4321}));
}

// SetCount sizes the list by the same doubling as Add, so 3 points get room for 6.
TEST(DPointsList, SetCountAboveCapacityKeepsRoomForLaterAdditions)
{
    TLRDPointsList list;
    list.SetCount(3);
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Capacity(), 6);
    // The recorded capacity is really there: writing every slot and adding stays inside.
    for (int i = 0; i < 3; ++i) list[i] = TDPoint{double(i), 0};
    // These land in slots 3 to 5, right after the three written by index, so list[5] holds the
    // last one, 10 + 2 and 20 + 2.
    for (int i = 0; i < 3; ++i) list.Add(10 + i, 20 + i);
    EXPECT_EQ(list.Count(), 6);
    EXPECT_EQ(list[5], (TDPoint{12, 22}));
    EXPECT_EQ(list[0], (TDPoint{0, 0}));
    list.SetCount(2);        // below the capacity: only the count changes
    // The three additions had brought the capacity to 12 for 6 points, and shrinking keeps it.
    EXPECT_EQ(list.Capacity(), 12);
    EXPECT_EQ(list[1], (TDPoint{1, 0}));
    // A negative count is taken as zero.
    list.SetCount(-5);
    EXPECT_EQ(list.Count(), 0);
}

TEST(DPointsList, FillAssignAndBounds)
{
    const TPoint ip[3] = {{1, 2}, {3, 4}, {5, 6}};
    TLRDPointsList a;
    a.AssignPoints(ip, 3);
    ASSERT_EQ(a.Count(), 3);
    EXPECT_EQ(a[1], (TDPoint{3, 4}));
    TLRDPointsList b;
    b.Add(9, 9);
    b.Assign(a);
    EXPECT_EQ(b.Count(), 3);
    EXPECT_EQ(b[2], (TDPoint{5, 6}));
    // Assigning a list to itself must not empty it before the points are read.
    b.Assign(b);
    EXPECT_EQ(b.Count(), 3);
    TLRDPointsList c = b;
    // The copy owns its points, so a write to c must not show in b.
    c[0] = TDPoint{7, 7};
    EXPECT_EQ(b[0], (TDPoint{1, 2}));
    // At checks against the count: with 3 points, index 3 is the first one refused.
    EXPECT_THROW(c.At(3), ELRException);
    EXPECT_EQ(c.At(0), (TDPoint{7, 7}));
    c.Clear();
    EXPECT_EQ(c.Count(), 0);
    EXPECT_EQ(c.Capacity(), 0);
    EXPECT_TRUE(IsFigureSeparator(TDPoint{1048558, 1048558}));
    EXPECT_TRUE(IsFigureSeparator(TPoint{1048575, 1048575}));
    // Both coordinates have to match; one alone is an ordinary point.
    EXPECT_FALSE(IsFigureSeparator(TDPoint{1048558, 0}));
}
