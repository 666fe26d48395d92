// The view on a screen with a scale factor of 2: at 100 % one picture pixel still covers one
// logical pixel (a 2 x 2 block of device pixels), drawn sharp, never blended with its
// neighbours. Runs in its own process because the scale factor is fixed at start-up.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QStandardPaths>
#include <QThread>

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

TEST(HiDpiView, OutlineStepsLeaveTheWindowAsAFullPaintAtScaleTwo)
{
    // The steps go through the painter here (the screen is scaled): after each paint the
    // window's device pixels equal a fresh full paint's, the grips' rims included.
    // The offscreen screen's grab of a window is the top-left part of its device pixels
    // (as many as it has logical ones), so the selection sits there.
    TLumeronView view;
    view.SetBorderStyle(bsNone);
    view.resize(160, 120);
    TLRBitmap* b = view.Bitmap();
    ASSERT_TRUE(b->Allocate(140, 100, lr24RGB));
    FillChecker(*b);
    view.show();
    view.Update();
    QApplication::processEvents();
    view.SetSelectionBase(lrsbBitmap);
    view.SetSelectionOptions(view.SelectionOptions() + TLRSelectionOptions{lrsoShowCenter});
    view.Select(3, 2, 60, 42, 0);
    ASSERT_LE(view.BitmapToScreenX(60) + 8, 80);
    ASSERT_LE(view.BitmapToScreenY(42) + 8, 60);
    // Only the steps made here: the view's own timer is let run out.
    view.Painting().SetAnimating(false);
    for (int i = 0; i < 100 && view.Painting().TimerActive(); ++i) {
        QThread::msleep(50);
        QApplication::processEvents();
    }
    ASSERT_FALSE(view.Painting().TimerActive());
    view.repaint();
    QApplication::processEvents();
    for (int paint = 0; paint < 12; ++paint) {
        view.AnimateOutline();
        QApplication::processEvents();
        const QImage shown = QGuiApplication::primaryScreen()->grabWindow(view.winId()).toImage().convertToFormat(QImage::Format_RGB32);
        const QImage full = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_GE(full.width(), shown.width());
        ASSERT_GE(full.height(), shown.height());
        int differ = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) differ += shown.pixel(x, y) != full.pixel(x, y);
        ASSERT_EQ(differ, 0) << "device pixels unlike a full paint after paint " << paint;
    }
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
