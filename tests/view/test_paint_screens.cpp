// The view painting a photograph-like picture at 25, 100 and 400 % with and without a
// filter, as the user sees it (QWidget::grab). With LR_SCREENSHOT_DIR set, the grabs are
// also written there as PNG files for a look.
#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>

#include <cmath>
#include <cstdlib>
#include <string>

#include "core/LRBitmap.h"
#include "view/LumeronView.h"

using namespace lr;

namespace {

// Sky gradient, a sun disc, hills and a striped house: smooth areas and hard edges.
void PhotoLike(TLRBitmap& b, int w, int h)
{
    b.Allocate(w, h, lr24RGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double r = 90 + 120.0 * y / h, g = 140 + 80.0 * y / h, bl = 250 - 60.0 * y / h;
            const double dx = x - w * 0.75, dy = y - h * 0.25;
            if (dx * dx + dy * dy < (h * 0.12) * (h * 0.12)) { r = 255; g = 220; bl = 60; }
            const double hill = h * (0.65 + 0.08 * std::sin(x * 6.0 / w));
            if (y > hill) { r = 40 + 30 * std::sin(x * 0.3); g = 120 + 40.0 * (y - hill) / h; bl = 40; }
            if (x > w * 0.15 && x < w * 0.4 && y > h * 0.45 && y < h * 0.8) {
                const bool stripe = (x / 3) % 2 == 0;
                r = stripe ? 200 : 120; g = stripe ? 60 : 40; bl = 40;
            }
            b.SetPixels_ie24RGB(x, y, TRGB{uint8_t(bl), uint8_t(g), uint8_t(r)});
        }
}

QImage Grab(TLumeronView& v, const std::string& name)
{
    v.Invalidate();
    QImage img = v.grab().toImage();
    if (const char* dir = std::getenv("LR_SCREENSHOT_DIR"))
        img.save(QString::fromStdString(std::string(dir) + "/" + name + ".png"));
    return img;
}

int DistinctColours(const QImage& img, int x0, int y0, int w, int h)
{
    std::vector<QRgb> seen;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) {
            const QRgb c = img.pixel(x, y);
            if (std::find(seen.begin(), seen.end(), c) == seen.end()) seen.push_back(c);
        }
    return int(seen.size());
}

}  // namespace

TEST(ViewPaintScreens, FiltersChangeWhatTheUserSees)
{
    TLumeronView v;
    v.SetBorderStyle(bsNone);
    v.resize(480, 320);
    PhotoLike(*v.Bitmap(), 640, 420);
    v.SetBackgroundStyle(lrbsChessboard);
    v.Update();
    v.show();
    for (double zoom : {25.0, 100.0, 400.0}) {
        v.SetZoom(zoom);
        v.CenterImage();
        if (zoom == 400) v.SetViewXY((480 - 60) * 4, (105 - 40) * 4);   // the sun's edge
        v.SetZoomFilter(rfNone);
        const QImage plain = Grab(v, "view_zoom" + std::to_string(int(zoom)) + "_none");
        v.SetZoomFilter(rfLanczos3);
        const QImage filtered = Grab(v, "view_zoom" + std::to_string(int(zoom)) + "_lanczos3");
        if (zoom == 100) {
            EXPECT_EQ(plain, filtered);   // no filter at 100 %
        } else if (zoom == 400) {
            // The blocks' hard edges become in-between colours.
            EXPECT_GT(DistinctColours(filtered, 0, 0, 480, 320), DistinctColours(plain, 0, 0, 480, 320) + 50);
        } else {
            // The house's 3-pixel stripes: sampled, every pixel is one of the two stripe
            // colours; filtered, they average out.
            const int x = v.BitmapToScreenX(200), y = v.BitmapToScreenY(260);
            const QRgb a = qRgb(200, 60, 40), b = qRgb(120, 40, 40);
            const QRgb p = plain.pixel(x, y), f = filtered.pixel(x, y);
            EXPECT_TRUE(p == a || p == b);
            EXPECT_NE(f, a);
            EXPECT_NE(f, b);
            EXPECT_NEAR(qRed(f), 160, 20);
        }
    }
}
