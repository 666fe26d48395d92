// The view on a screen with a scale factor of 2: at 100 % one picture pixel still covers one
// logical pixel (a 2 x 2 block of device pixels), drawn sharp, never blended with its
// neighbours. Runs in its own process because the scale factor is fixed at start-up.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QStandardPaths>

#include "core/LRBitmap.h"
#include "view/LumeronView.h"

using namespace lr;

namespace {

// Neighbouring pixels differ in every channel, so any smoothing between them shows.
void FillChecker(TLRBitmap& b)
{
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
            uint8_t* p = b.Scanline(y) + 3 * x;
            const bool odd = (x + y) & 1;
            p[0] = odd ? 40 : 200;               // blue
            p[1] = uint8_t(60 + (x * 3) % 120);  // green
            p[2] = odd ? 170 : 90;               // red
        }
}

}  // namespace

TEST(HiDpiView, OnePicturePixelPerLogicalPixelAtScaleTwo)
{
    ASSERT_DOUBLE_EQ(qApp->devicePixelRatio(), 2.0);
    TLumeronView view;
    view.SetBorderStyle(bsNone);
    view.resize(120, 90);
    TLRBitmap* b = view.Bitmap();
    ASSERT_TRUE(b->Allocate(60, 40, lr24RGB));
    FillChecker(*b);
    view.SetZoom(100);
    view.SetViewXY(0, 0);
    view.show();
    view.ImageChange(lricsNewImage);
    view.Update();
    QApplication::processEvents();

    const QImage shot = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_GE(shot.width(), 2 * 60);
    ASSERT_GE(shot.height(), 2 * 40);
    const int x0 = int(view.BitmapToScreenX(0)), y0 = int(view.BitmapToScreenY(0));
    int wrong = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x) {
            const uint8_t* p = b->Scanline(y) + 3 * x;
            const QRgb want = qRgb(p[2], p[1], p[0]);
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx)
                    if (shot.pixel(2 * (x0 + x) + dx, 2 * (y0 + y) + dy) != want) ++wrong;
        }
    EXPECT_EQ(wrong, 0) << "device pixels that are not their picture pixel's colour";
}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_SCALE_FACTOR", "2");
    ::testing::InitGoogleTest(&argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
