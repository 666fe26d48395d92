/*
 * Checks three free functions on fixed inputs: rounding of doubles to int, products that must fit
 * 64 bits, and resolution of colour constants to RGB values.
 */
#include "core/LRTypes.h"
#include <gtest/gtest.h>

using namespace lr;

TEST(Rounding, HalvesToEven)
{
    struct { double in; int out; } cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {-0.5, 0}, {-1.5, -2},
                                               {2.4999, 2}, {2.5001, 3}, {1e300, 2147483647}};
    for (auto c : cases) EXPECT_EQ(Round(c.in), c.out) << c.in;
    EXPECT_EQ(Round(std::nan("")), 0);
}

TEST(CheckedSize, ReportsOverflowAndNegatives)
{
    EXPECT_EQ(CheckedMul(1 << 20, 1 << 20).value(), int64_t(1) << 40);
    EXPECT_FALSE(CheckedMul(int64_t(1) << 40, int64_t(1) << 40));
    EXPECT_FALSE(CheckedMul(-1, 5));
    // 3 x 2^30 alone would fit; the third factor, 2^40, takes the product past 2^63.
    EXPECT_FALSE(CheckedMul(3, 1 << 30, int64_t(1) << 40));
}

TEST(Colors, SystemColorsResolve)
{
    EXPECT_EQ(ResolveColor(clBtnFace), 0xF0F0F0u);
    EXPECT_EQ(ResolveColor(0x123456u), 0x123456u);
    EXPECT_EQ(ResolveColor(clNone), clNone);
}
