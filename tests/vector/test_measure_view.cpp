/*
 * Drives the measuring hint of the view without a mouse: a subclass hands the view a polygon, a
 * mask and a drawing flag that the tests set. A refresh measures the selection, formats the value
 * with unit and digits, passes the text through the handlers and places the hint box. A dragged
 * line has its own begin, refresh and end calls, in that order. The last two tests cover the
 * template object, the change and select events, Assign and pictures read from a file.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "core/IOParams.h"
#include "core/LRBitmap.h"
#include "core/LRMask.h"
#include "io/LumeronIO.h"
#include "vector/LumeronVect.h"
#include "view/LRVectorizedSelection.h"

using namespace lr;

namespace {

// A view whose measured selection is set by the test.
class MeasureView : public TLumeronVect {
public:
    TLRVectorizedSelection poly;
    TLRMask mask;
    bool drawing = false;
    // Null until a test allocates the mask, so the other area test measures the polygon.
    TLRMask* SelectionMask() override { return mask.Width() ? &mask : nullptr; }
protected:
    const TLRVectorizedSelection* MeasuredPolygon() const override { return &poly; }
    bool MeasuredPolygonBeingDrawn() const override { return drawing; }
};

void SetDpi(TLumeronVect& v, int dpi)
{
    v.Bitmap()->Params().SetDpiX(dpi);
    v.Bitmap()->Params().SetDpiY(dpi);
}

}  // namespace

TEST(MeasureView, DraggedLineInCentimetres)
{
    MeasureView v;
    v.resize(400, 300);
    v.SetMUnit(lruCentimeters);
    SetDpi(v, 254);
    EXPECT_EQ(v.TemplateObject().RulerUnit, lruCentimeters);
    double ended = -1;
    int hints = 0;
    v.OnMeasureHint = [&](TLumeronVect*, QString&, double) { ++hints; };
    v.OnDragLenEnd = [&](TLumeronVect*, double value) { ended = value; };

    v.SetMeasureMode(lrmmDragLen);
    EXPECT_FALSE(v.MeasureHintOn());
    v.BeginDragMeasure(0, 0);
    // Both end pixels count: 0 to 99 is 100 pixels, at 254 dpi 1 cm. The height counts as one
    // pixel too, 0.01 cm, so the exact length is sqrt(1 + 0.0001), which still shows as 1.00.
    v.RefreshMeasureHint(99, 0);
    EXPECT_EQ(v.MeasureHintText(), QStringLiteral("1.00 cm"));
    EXPECT_EQ(hints, 1);
    EXPECT_FALSE(v.MeasureHintRect().isEmpty());
    // Dragging the other way measures the same.
    v.BeginDragMeasure(99, 0);
    v.RefreshMeasureHint(0, 0);
    EXPECT_EQ(v.MeasureHintText(), QStringLiteral("1.00 cm"));
    v.EndDragMeasure();
    // The end handler gets the unrounded value, not the two digits of the hint.
    EXPECT_NEAR(ended, std::sqrt(1.0 + 0.0001), 1e-9);
    EXPECT_TRUE(v.MeasureHintRect().isEmpty());
    EXPECT_FALSE(v.MeasureHintOn());

    // Without a resolution the measure is in pixels times the scale, still labelled cm.
    SetDpi(v, 0);
    v.SetMeasureScale(2);
    // Ten pixels by one, doubled by the scale: 20 and 2, whose squares are 400 and 4.
    EXPECT_DOUBLE_EQ(v.MeasureDragLength(0, 0, 9, 0), std::sqrt(400.0 + 4.0));
}

TEST(MeasureView, AreaHintWithUnitAndSuperscriptTwo)
{
    MeasureView v;
    v.resize(300, 200);
    v.poly.NewPolygon(1);
    for (TDPoint p : {TDPoint{0, 0}, TDPoint{10, 0}, TDPoint{10, 20}, TDPoint{0, 20}}) v.poly.AddPoint(p);
    QString presented;
    TLRVValType type = lrvtLength;
    v.OnPresentMeasure = [&](TLumeronVect*, QString& text, double, TLRVValType t) {
        presented = text;
        type = t;
    };
    // Setting the mode is enough to measure: the text is there without a refresh.
    v.SetMeasureMode(lrmmArea);
    EXPECT_TRUE(v.MeasureHintOn());
    EXPECT_EQ(v.MeasureHintText(), QString::fromUtf8("200.00 pixels\u00B2"));
    EXPECT_EQ(presented, v.MeasureHintText());
    EXPECT_EQ(type, lrvtArea);

    // A scale of 2 quadruples the area; digits 0 give whole numbers.
    v.SetMeasureScale(2);
    v.SetFloatDigits(0);
    // 200 * 2 * 2 = 800; no refresh is needed after the two setters.
    EXPECT_EQ(v.MeasureHintText(), QString::fromUtf8("800 pixels\u00B2"));

    // A measure of 0 shows the previous value.
    v.poly.Clear();
    v.RefreshMeasureHint();
    EXPECT_EQ(v.MeasureHintText(), QString::fromUtf8("800 pixels\u00B2"));

    // The handlers may change the text.
    v.OnMeasureHint = [](TLumeronVect*, QString& text, double) { text = QStringLiteral("custom"); };
    v.RefreshMeasureHint();
    EXPECT_EQ(v.MeasureHintText(), QStringLiteral("custom"));

    // Leaving the measure mode clears the remembered value, which a measure of 0 had kept.
    v.SetMeasureMode(lrmmNone);
    EXPECT_FALSE(v.MeasureHintOn());
    EXPECT_EQ(v.LastMeasuredValue(), 0);
}

TEST(MeasureView, AreaFromTheMaskAndLength)
{
    MeasureView v;
    v.mask.Allocate(50, 50);
    for (int y = 5; y < 15; ++y) v.mask.SetSpan(1, 10, 19, y);  // 10 x 10 pixels
    v.SetMeasureScale(3);
    // With the mask present the area is its pixel count, 100, times the scale squared; the polygon
    // is still empty.
    EXPECT_DOUBLE_EQ(v.MeasureArea(), 100 * 9);

    v.SetMeasureScale(1);
    for (TDPoint p : {TDPoint{0, 0}, TDPoint{3, 0}, TDPoint{3, 4}}) v.poly.AddPoint(p);
    // The sides 3 and 4 plus the closing side 5; the mask plays no part in the length.
    EXPECT_DOUBLE_EQ(v.MeasureLength(0, 0), 12);  // complete: closed
    v.drawing = true;
    // Being drawn: the running length goes to the mouse (bitmap (0, 0) at 100 %).
    EXPECT_DOUBLE_EQ(v.MeasureLength(v.BitmapToScreenX(0), v.BitmapToScreenY(0)), 12);
    v.SetLengthIncludesCursor(false);
    // No closing side while drawing, and now no leg to the mouse: 3 + 4.
    EXPECT_DOUBLE_EQ(v.MeasureLength(0, 0), 7);
}

TEST(MeasureView, HintBoxStaysInsideTheClientArea)
{
    MeasureView v;
    v.resize(200, 100);
    v.poly.AddPoint(0, 0);
    v.poly.AddPoint(5, 0);
    v.poly.AddPoint(5, 5);
    v.SetMeasureMode(lrmmLength);
    v.RefreshMeasureHint(190, 95);
    const QRect r = v.MeasureHintRect();
    ASSERT_FALSE(r.isEmpty());
    // QRect::right() and bottom() name the last pixel inside, hence the - 1.
    EXPECT_LE(r.right(), 200 - 1);
    EXPECT_LE(r.bottom(), 100 - 1);
    v.RefreshMeasureHint(-50, -50);
    EXPECT_EQ(v.MeasureHintRect().topLeft(), QPoint(0, 0));
    v.repaint();  // painting with the hint shown must work
    v.RemoveMeasureHint();
    EXPECT_TRUE(v.MeasureHintRect().isEmpty());
}

TEST(VectView, TemplateAfterConstruction)
{
    TLumeronVect v;
    const TLRVObject& t = v.TemplateObject();
    EXPECT_EQ(t.Kind, lrokNone);
    ASSERT_TRUE(t.Font.has_value());
    EXPECT_EQ(t.Font->Face(), u"Arial");
    EXPECT_EQ(t.PenColor, clBlack);
    EXPECT_EQ(t.BrushStyle, bsClear);
    EXPECT_EQ(t.SoftShadow.OffsetX, 0);
    EXPECT_EQ(t.RulerUnit, lruPixels);
    // The template is reached with its own handle and has a picture from the start.
    const TLRBitmap* stop = v.ObjBitmap(lrhTemplate);
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(stop->Width(), 64);
    EXPECT_EQ(stop->Height(), 64);
    EXPECT_EQ(stop->PixelFormat(), lr24RGB);
    EXPECT_EQ(v.MUnit(), lruPixels);
    EXPECT_EQ(v.FloatDigits(), 2);
    EXPECT_EQ(v.FloatPrecision(), 15);
    EXPECT_EQ(v.MeasureScale(), 1);
    EXPECT_TRUE(v.ShareBitmaps());
    EXPECT_TRUE(v.ShowLegacyWarning());
}

TEST(VectView, EventsAssignAndPictureFiles)
{
    TLumeronVect v;
    int changed = 0, before = 0, selected = 0;
    v.OnVectorialChanged = [&](TLumeronVect*) { ++changed; };
    v.OnBeforeVectorialChanged = [&](TLumeronVect*) { ++before; };
    v.OnSelectObject = [&](TLumeronVect*) { ++selected; };
    // AddNewObject builds the object from the template, so the kind is set there first.
    v.TemplateObject().Kind = lrokBox;
    const int h = v.AddNewObject(false);
    EXPECT_EQ(changed, 1);
    v.DoBeforeVectorialChanged();
    v.DoBeforeVectorialChanged();  // only the first call after a change fires
    EXPECT_EQ(before, 1);
    v.SelectObject(h);
    EXPECT_EQ(selected, 1);

    TLumeronVect w;
    v.SetMeasureScale(2.5);
    w.Assign(&v);
    EXPECT_EQ(w.ObjectsCount(), 1);
    EXPECT_EQ(w.MeasureScale(), 2.5);
    w.Assign(nullptr);
    EXPECT_EQ(w.ObjectsCount(), 0);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::filesystem::path file = dir.filePath(QStringLiteral("pic.bmp")).toStdString();
    TLRBitmap pic(5, 4, lr24RGB);
    // Three different channel values show a swapped byte order after the round trip.
    pic.SetPixels_ie24RGB(2, 2, TRGB{1, 2, 3});
    TLumeronIO writer;
    writer.AttachBitmap(&pic);
    ASSERT_TRUE(writer.SaveToFile(file));
    v.TemplateObject().Kind = lrokBitmap;
    const int b = v.AddNewObject(false);
    ASSERT_TRUE(v.ObjBitmapFromFile(b, file));
    ASSERT_NE(v.ObjBitmap(b), nullptr);
    EXPECT_EQ(v.ObjBitmap(b)->Width(), 5);
    EXPECT_EQ(v.ObjBitmap(b)->Pixels_ie24RGB(2, 2), (TRGB{1, 2, 3}));
    // Kept to show that a failed load leaves the object's picture in place, down to the same
    // pointer.
    const TLRBitmap* kept = v.ObjBitmap(b);
    EXPECT_FALSE(v.ObjBitmapFromFile(b, dir.filePath(QStringLiteral("missing.bmp")).toStdString()));
    EXPECT_EQ(v.ObjBitmap(b), kept);
}
