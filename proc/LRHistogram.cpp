#include "proc/LRHistogram.h"

#include <vector>

#include "core/LRBitmap.h"
#include "core/LRColorPick.h"
#include "core/LRGlobalSettings.h"

namespace lr {

namespace {

// The hue depends only on the colour's three 0..99 percentages, so one table over those
// (10^6 entries, built on first use) gives every pixel's hue level without a division.
struct THueTable {
    std::array<uint8_t, 256> Percent{};
    std::vector<uint8_t> Level;  // [r% * 10000 + g% * 100 + b%]
    THueTable() : Level(1000000)
    {
        for (int c = 0; c < 256; ++c) Percent[c] = uint8_t(Round(c / 255.0 * 99.0));
        for (int r = 0; r < 100; ++r)
            for (int g = 0; g < 100; ++g)
                for (int b = 0; b < 100; ++b) {
                    // RgbToHsv works on bytes; these bytes give back exactly r, g, b percent.
                    const auto byteOf = [](int p) { return uint8_t(Round(p / 99.0 * 255.0)); };
                    const THSV hsv = RgbToHsv(byteOf(r), byteOf(g), byteOf(b));
                    Level[size_t(r) * 10000 + g * 100 + b] = uint8_t(hsv.H * 255 / 359);
                }
    }
};

const THueTable& HueTable()
{
    static const THueTable table;
    return table;
}

void CountRows(TLRBitmap& b, THistogram& h)
{
    const TLRGlobalSettings& s = GlobalSettings();
    const int wr = s.GrayWeightR, wg = s.GrayWeightG, wb = s.GrayWeightB;
    const THueTable& hue = HueTable();
    for (int y = 0; y < b.Height(); ++y) {
        const uint8_t* p = b.Scanline(y);
        for (int x = 0; x < b.Width(); ++x, p += 3) {
            const uint8_t bl = p[0], gr = p[1], rd = p[2];
            ++h.Blue[bl];
            ++h.Green[gr];
            ++h.Red[rd];
            ++h.Gray[ClampByte((rd * wr + gr * wg + bl * wb) / 100)];
            ++h.Hue[hue.Level[size_t(hue.Percent[rd]) * 10000 + hue.Percent[gr] * 100 + hue.Percent[bl]]];
        }
    }
}

}  // namespace

THistogram ComputeHistogram(TLRBitmap& bitmap)
{
    THistogram h;
    if (bitmap.IsEmpty()) return h;
    if (bitmap.PixelFormat() == lr24RGB) {
        CountRows(bitmap, h);
    } else {
        TLRBitmap copy(bitmap);
        if (copy.ConvertTo(lr24RGB)) CountRows(copy, h);
    }
    return h;
}

}  // namespace lr
