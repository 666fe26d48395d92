// Measuring at the resolution of the picture the view shows: a picture loaded through the
// view's I/O object gives its DPI to the length hint, a change of it re-measures at once;
// the measure scale reaches the base view and the hint box takes the global fill colour.
#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>

#include <cmath>

#include "core/IOParams.h"
#include "core/LRBitmap.h"
#include "core/LRGlobalSettings.h"
#include "io/LumeronIO.h"
#include "vector/LumeronVect.h"
#include "view/LRVectorizedSelection.h"

using namespace lr;

namespace {

// A view whose measured selection is set by the test.
class MeasureView : public TLumeronVect {
public:
    TLRVectorizedSelection poly;
protected:
    const TLRVectorizedSelection* MeasuredPolygon() const override { return &poly; }
};

// A 400 x 300 gradient PNG written by Qt with the given resolution in its pHYs chunk.
QString PngAtDpi(const QTemporaryDir& dir, int dpi)
{
    QImage img(400, 300, QImage::Format_RGB32);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x) img.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
    const int ppm = int(std::lround(dpi / 0.0254));
    img.setDotsPerMeterX(ppm);
    img.setDotsPerMeterY(ppm);
    const QString path = dir.filePath(QStringLiteral("at%1.png").arg(dpi));
    EXPECT_TRUE(img.save(path, "PNG"));
    return path;
}

}  // namespace

// The resolution of a picture loaded through the view's I/O object reaches the length
// hint, and a later change of it re-measures at once.
TEST(MeasureDpi, LoadedPictureResolutionReachesTheLengthHint)
{
    QTemporaryDir dir;
    struct Case { int dpi; const char* text; };
    // A 150 x 200 pixel right angle, closed: 150 + 200 + 250 = 600 pixels.
    for (const Case c : {Case{72, "21.17 cm"}, Case{254, "6.00 cm"}, Case{300, "5.08 cm"}}) {
        SCOPED_TRACE(c.dpi);
        MeasureView v;
        v.resize(500, 400);
        v.SetMUnit(lruCentimeters);
        ASSERT_TRUE(v.IO().LoadFromFile(PngAtDpi(dir, c.dpi).toStdString()));
        ASSERT_EQ(v.Bitmap()->Width(), 400);
        EXPECT_DOUBLE_EQ(v.MeasureDpiX(), c.dpi);
        v.poly.NewPolygon(1);
        for (TDPoint p : {TDPoint{10, 10}, TDPoint{160, 10}, TDPoint{160, 210}}) v.poly.AddPoint(p);
        v.SetMeasureMode(lrmmLength);
        EXPECT_EQ(v.MeasureHintText(), QString::fromLatin1(c.text));

        // 127 dpi: the hint follows without any other call.
        v.IO().Params().SetDpiX(127);
        v.IO().Params().SetDpiY(127);
        EXPECT_EQ(v.MeasureHintText(), QStringLiteral("12.00 cm"));
    }
}

// The measure scale reaches the base view; the hint box takes the global fill colour.
TEST(MeasureDpi, ScaleReachesTheBaseViewAndHintFillComesFromSettings)
{
    MeasureView v;
    v.SetMeasureScale(2.5);
    EXPECT_EQ(v.MeasureScaleX(), 2.5);
    EXPECT_EQ(v.MeasureScaleY(), 2.5);

    const TColor old = GlobalSettings().HintStyle.FillColor;
    GlobalSettings().HintStyle.FillColor = RGBColor(255, 240, 160);
    MeasureView yellow;
    GlobalSettings().HintStyle.FillColor = old;
    yellow.SetBorderStyle(bsNone);
    yellow.resize(300, 200);
    yellow.Bitmap()->AllocateAndFill(300, 200, clWhite);
    yellow.Update();
    for (TDPoint p : {TDPoint{0, 0}, TDPoint{50, 0}, TDPoint{50, 50}}) yellow.poly.AddPoint(p);
    yellow.SetMeasureMode(lrmmLength);
    yellow.RefreshMeasureHint(40, 40);
    const QRect r = yellow.MeasureHintRect();
    ASSERT_FALSE(r.isEmpty());
    const QImage shot = yellow.grab().toImage();
    // Inside the box, away from its frame and text: the fill colour.
    EXPECT_EQ(QColor(shot.pixel(r.left() + 8, r.bottom() - 3)), QColor(255, 240, 160));
}
