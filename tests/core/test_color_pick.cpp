// Colour conversions of the colour pickers: the integer HSV rules, their clamping and
// rounding, and the round trip the pickers rely on.
#include <gtest/gtest.h>

#include <array>

#include "core/LRColorPick.h"

using namespace lr;

namespace {

struct THsvCase {
    int h, s, v;
    int r, g, b;
};

}  // namespace

TEST(ColorPick, HsvToRgbTable)
{
    const THsvCase cases[] = {
        {0, 99, 99, 255, 0, 0},     {120, 99, 99, 0, 255, 0},  {240, 99, 99, 0, 0, 255},
        {60, 99, 99, 255, 255, 0},  {300, 99, 99, 255, 0, 255},
        // Gray for any hue when the saturation is 0: V / 99 * 255, halves to even.
        {77, 0, 50, 129, 129, 129}, {200, 0, 0, 0, 0, 0},      {359, 0, 99, 255, 255, 255},
        // Mid-sector values: e = 50 - 70*50*(60-30)/5940 = 33 -> 85; g = 50 - 70*50/99 = 15 -> 39.
        {30, 70, 50, 129, 85, 39},
        // Sector 3 (180..239): f = 80 - 40*80*(190 % 60)/5940 = 75 -> 193.
        {190, 40, 80, 124, 193, 206},
        // One wrap of the hue; saturation and value clamped.
        {-120, 99, 99, 0, 0, 255},  {480, 99, 99, 0, 255, 0},  {0, 150, 150, 255, 0, 0}, {0, -4, -1, 0, 0, 0},
    };
    for (const THsvCase& c : cases) {
        const TRGB t = HsvToRgb(c.h, c.s, c.v);
        EXPECT_EQ((std::array<int, 3>{t.r, t.g, t.b}), (std::array<int, 3>{c.r, c.g, c.b})) << c.h << "," << c.s << "," << c.v;
    }
}

TEST(ColorPick, RgbToHsvTable)
{
    struct TCase { int r, g, b, h, s, v; };
    const TCase cases[] = {
        {255, 255, 255, 0, 0, 99}, {0, 0, 0, 0, 0, 0},       {255, 0, 0, 0, 99, 99},
        {0, 255, 0, 120, 99, 99},  {0, 0, 255, 240, 99, 99}, {255, 0, 255, 300, 99, 99},
        // 200 -> 78, 100 -> 39, 50 -> 19: S = 59 * 99 / 78 = 74, H = (39-19)*60/59 = 20.
        {200, 100, 50, 20, 74, 78},
        // Blue largest with red above green: H = (r - g) * 60 / d + 240.
        {90, 10, 180, 268, 93, 70},
        // Red largest with blue above green: the negative hue wraps by 360.
        {180, 10, 90, 332, 93, 70},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(RgbToHsv(uint8_t(c.r), uint8_t(c.g), uint8_t(c.b)), (THSV{c.h, c.s, c.v})) << c.r << "," << c.g << "," << c.b;
}

TEST(ColorPick, PrimariesAndGraysSurviveARoundTrip)
{
    for (int v = 0; v <= 99; v += 7) {
        const TRGB t = HsvToRgb(0, 0, v);
        EXPECT_EQ(RgbToHsv(t.r, t.g, t.b), (THSV{0, 0, v}));
    }
    for (int h : {0, 120, 240}) {
        const TRGB t = HsvToRgb(h, 99, 99);
        EXPECT_EQ(RgbToHsv(t.r, t.g, t.b), (THSV{h, 99, 99}));
    }
}
