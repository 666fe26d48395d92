// Objects drawn by the vector view over its picture: the back-buffer hook, grips, hidden
// objects and the quick-drawing state while the button is held. With LR_DRAW_SHOTS set,
// the view holding one object of every kind is also written to PNGs for looking at.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QPixmap>
#include <QTest>

#include <cmath>
#include <memory>

#include "core/LRBitmap.h"
#include "vector/LRMemoLayout.h"
#include "vector/LumeronVect.h"

using namespace lr;

namespace {

// A photograph-like picture: smooth colour fields, a horizon and some grain.
void FillPhoto(TLRBitmap& b, int w, int h)
{
    b.Allocate(w, h, lr24RGB);
    // The fixed seed and the wrapping unsigned arithmetic give the same grain on every run, so a
    // pixel read in one test does not change between runs.
    uint32_t seed = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            seed = seed * 1664525u + 1013904223u;
            // The top four bits give 0..15, so the grain n lies in -8..7.
            const int n = int(seed >> 28) - 8;
            const double sky = y < h * 0.45 ? 1.0 : 0.0;
            const int r = int(sky * (90 + 80.0 * y / h) + (1 - sky) * (70 + 60 * std::sin(x * 0.03))) + n;
            const int g = int(sky * (140 + 60.0 * y / h) + (1 - sky) * (110 + 40 * std::cos(y * 0.05))) + n;
            // The darkest blue is 50 - 20 - 8 = 22, so no pixel of the photo is pure black.
            // ObjectsFollowZoomAndPenWidth counts black pixels and relies on that.
            const int bl = int(sky * (220 - 30.0 * y / h) + (1 - sky) * (50 + 20 * std::sin((x + y) * 0.02))) + n;
            b.SetPixels_ie24RGB(x, y, TRGB{ClampByte(bl), ClampByte(g), ClampByte(r)});
        }
}

std::unique_ptr<TLumeronVect> MakeView(int w, int h)
{
    auto v = std::make_unique<TLumeronVect>();
    v->SetBorderStyle(bsNone);
    v->resize(w, h);
    // The picture is 400 x 300 whatever the size of the view, so object coordinates in the tests
    // are chosen to fit that area.
    FillPhoto(*v->Bitmap(), 400, 300);
    v->Update();
    return v;
}

// Creates an object of the given kind from the template and returns its handle. Only the kind and
// the corners go through the template, which keeps them until the next call; pen, brush and font
// are set on the new record itself, so tests do not depend on the template's defaults for them.
int Add(TLumeronVect& v, int kind, int l, int t, int r, int b)
{
    TLRVObject& tpl = v.TemplateObject();
    tpl.Kind = uint8_t(kind);
    tpl.Left = l; tpl.Top = t; tpl.Right = r; tpl.Bottom = b;
    const int h = v.AddNewObject(false);
    TLRVObject& o = *v.GetObj(h);
    o.PenColor = clBlack;
    o.PenWidth = 2;
    o.PenStyle = psSolid;
    o.BrushStyle = bsClear;
    o.Font = MakeLogFont(u"DejaVu Sans", 14);
    return h;
}

// Adds 16 objects: ten single ones from line to label, four rulers, a polyline and an angle. All
// lie inside the 400 x 300 picture. EveryKindOverAPhoto expects exactly this count, so a new
// object here changes the number there.
void AddEveryKind(TLumeronVect& v)
{
    int h = Add(v, lrokLine, 10, 10, 120, 60);
    v.GetObj(h)->BeginShape = lrvshArrowIn;
    v.GetObj(h)->EndShape = lrvshArrowOut;
    v.GetObj(h)->BrushColor = clRed;
    v.GetObj(h)->BrushStyle = bsSolid;
    h = Add(v, lrokBox, 140, 10, 220, 60);
    v.GetObj(h)->BrushColor = clYellow;
    v.GetObj(h)->BrushStyle = bsSolid;
    v.GetObj(h)->Transparency = 160;
    h = Add(v, lrokEllipse, 240, 10, 320, 60);
    v.GetObj(h)->BrushColor = clLime;
    v.GetObj(h)->BrushStyle = bsSolid;
    v.GetObj(h)->SoftShadow.Enabled = true;
    v.GetObj(h)->SoftShadow.OffsetX = 5;
    v.GetObj(h)->SoftShadow.OffsetY = 5;
    h = Add(v, lrokArc, 330, 10, 390, 60);
    v.GetObj(h)->ArcStart = 0;
    v.GetObj(h)->ArcEnd = 3.5;
    v.GetObj(h)->PenColor = clRed;
    h = Add(v, lrokBitmap, 10, 80, 80, 140);
    TLRBitmap pic(8, 8, lr24RGB);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) pic.SetPixels_ie24RGB(x, y, ((x + y) & 1) ? TRGB{255, 0, 0} : TRGB{0, 255, 255});
    v.SetObjBitmap(h, &pic);
    v.GetObj(h)->BitmapBorder = true;
    h = Add(v, lrokText, 100, 80, 230, 110);
    v.SetObjText(h, QStringLiteral("Text object"));
    v.GetObj(h)->PenColor = clBlue;
    v.GetObj(h)->BrushStyle = bsSolid;
    v.GetObj(h)->BrushColor = clWhite;
    h = Add(v, lrokText, 240, 70, 300, 150);
    v.SetObjText(h, QStringLiteral("Turned"));
    v.GetObj(h)->Font->Escapement = 900;
    v.GetObj(h)->PenStyle = psClear;
    v.GetObj(h)->PenColor = clWhite;
    h = Add(v, lrokText, 300, 70, 395, 150);
    v.SetObjText(h, QStringLiteral("on a curve"));
    v.GetObj(h)->TextCurve = {TDPoint{0, 1}, TDPoint{0.25, 0.3}, TDPoint{0.5, 0.1}, TDPoint{0.75, 0.3}, TDPoint{1, 1}};
    v.GetObj(h)->PenColor = clYellow;
    h = Add(v, lrokMemo, 10, 160, 150, 240);
    TLRVObject& m = *v.GetObj(h);
    m.Text = QStringLiteral("A memo with several words that wrap.\nSecond paragraph, centred.");
    m.MemoSingleFont = false;
    m.BrushStyle = bsSolid;
    m.BrushColor = RGBColor(255, 250, 220);
    m.MemoBorderColor = clBlack;
    m.MemoMargins = {3, 3, 3, 3};
    const TLRMemoCharFormat f1 = MakeMemoFormat(MakeLogFont(u"DejaVu Sans", 12), clBlack, clWhite, bsClear, 0);
    TLRMemoCharFormat f2 = MakeMemoFormat(MakeLogFont(u"DejaVu Sans", 12, fwBold), clRed, clWhite, bsClear, 2);
    m.MemoCharFormats = {f1, f2};
    // Every character needs an entry. The line break is at index 36, so characters 0 to 36 use f1
    // and the second paragraph from 37 on uses f2.
    for (int i = 0; i < m.Text.size(); ++i) m.MemoCharFormatIndex.push_back(i > m.Text.indexOf('\n') ? 1 : 0);
    h = Add(v, lrokLineLabel, 170, 200, 230, 170);
    v.SetObjText(h, QStringLiteral("Label"));
    v.GetObj(h)->LabelBorderShape = 2;
    v.GetObj(h)->LabelBrushColor = clWhite;
    for (int type = 0; type < 4; ++type) {
        // The rulers start 28 apart, at 170, 198, 226 and 254. The first three are flat lines;
        // type 3 gets a height of 10.
        h = Add(v, lrokRuler, 250 + (type % 2) * 0, 170 + type * 28, 390, 170 + type * 28 + (type == 3 ? 10 : 0));
        v.GetObj(h)->RulerType = uint8_t(type);
        v.GetObj(h)->PenWidth = 1;
        v.GetObj(h)->Font = MakeLogFont(u"DejaVu Sans", 9);
        v.GetObj(h)->PenColor = clWhite;
    }
    h = Add(v, lrokPolyline, 0, 0, 0, 0);
    for (int i = 0; i < 50; ++i) v.GetObj(h)->AddPolylinePoint(TPoint{i * 10, int(100 + 60 * std::sin(i * 0.4))});
    v.GetObj(h)->RefitPolyline();
    v.GetObj(h)->Left = 10; v.GetObj(h)->Top = 250; v.GetObj(h)->Right = 200; v.GetObj(h)->Bottom = 295;
    v.GetObj(h)->PenColor = clRed;
    h = Add(v, lrokAngle, 0, 0, 0, 0);
    v.GetObj(h)->SetAnglePoints({TPoint{220, 290}, TPoint{260, 250}, TPoint{320, 290}});
    v.GetObj(h)->PenColor = clWhite;
    v.SelectObject(1);
}

// Reads what the view composed rather than the grabbed pixmap, so a Paint must come first.
TRGB BufferAt(TLumeronVect& v, int x, int y) { return v.Painting().BackBuffer().Pixels(x, y); }

void Paint(TLumeronVect& v)
{
    // grab() renders at once, without a shown window or an event loop; the pixmap itself is not
    // needed.
    v.Invalidate();
    (void)v.grab();
}

}  // namespace

TEST(DrawView, ObjectsFollowZoomAndPenWidth)
{
    auto v = MakeView(500, 400);
    v->SetCenter(false);
    const int h = Add(*v, lrokLine, 20, 20, 100, 20);
    v->GetObj(h)->PenWidth = 3;
    // Without antialiasing the pen has hard edges, so its pixels can be compared with exact black.
    v->SetObjAntialias(false);
    for (double zoom : {100.0, 300.0}) {
        v->SetZoom(zoom);
        v->SetViewXY(0, 0);
        Paint(*v);
        const int x = v->BitmapToScreenX(60);
        int run = 0;
        // The back buffer covers the client area (less a scroll bar when one shows).
        for (int y = 0; y < v->Painting().BackBuffer().Height(); ++y) run += BufferAt(*v, x, y) == TRGB{0, 0, 0} ? 1 : 0;
        // A pen of 3 gives 3 rows at 100 percent and 9 at 300.
        EXPECT_EQ(run, int(3 * zoom / 100)) << zoom;
    }
}

TEST(DrawView, HiddenObjectsLeaveThePicture)
{
    auto v = MakeView(420, 320);
    const int h = Add(*v, lrokBox, 20, 20, 100, 80);
    v->GetObj(h)->BrushStyle = bsSolid;
    v->GetObj(h)->BrushColor = clRed;
    Paint(*v);
    const int x = v->BitmapToScreenX(60), y = v->BitmapToScreenY(50);
    EXPECT_EQ(BufferAt(*v, x, y), ColorToRGB(clRed));
    v->SetObjectsHidden(true);
    Paint(*v);
    // Comparing with the bitmap's own pixel works only while the picture is shown unscaled.
    EXPECT_EQ(BufferAt(*v, x, y), v->Bitmap()->Pixels(60, 50));
    EXPECT_EQ(v->DrawnObjectsCount(), 0);
}

TEST(DrawView, SelectedObjectShowsGrips)
{
    auto v = MakeView(420, 320);
    const int h = Add(*v, lrokBox, 50, 50, 150, 120);
    Paint(*v);
    // (150, 85) is the middle of the right side: 85 = (50 + 120) / 2.
    const TRGB before = BufferAt(*v, v->BitmapToScreenX(150), v->BitmapToScreenY(85));
    v->SelectObject(h);
    Paint(*v);
    const TRGB grip = BufferAt(*v, v->BitmapToScreenX(150), v->BitmapToScreenY(85));
    EXPECT_NE(grip, before);
    // The photo's red there is at most 112 + 7 = 119, so 150 tells a grip from both the photo and
    // the black pen.
    EXPECT_GT(grip.r, 150);   // pale yellow over the picture
}

TEST(DrawView, QuickDrawingWhileTheButtonIsHeld)
{
    auto v = MakeView(420, 320);
    v->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(v.get()));
    Add(*v, lrokBox, 50, 50, 150, 120);
    QTest::mousePress(v.get(), Qt::LeftButton, {}, QPoint(10, 10));
    if (!(QGuiApplication::mouseButtons() & Qt::LeftButton)) GTEST_SKIP() << "no button state on this platform";
    v->repaint();
    EXPECT_TRUE(v->QuickDrawing());
    EXPECT_TRUE(v->QuickDrawTimerActive());
    QTest::mouseRelease(v.get(), Qt::LeftButton, {}, QPoint(10, 10));
    QElapsedTimer t;
    // Quick drawing ends some time after the release. qWait runs the event loop so the timer can
    // fire, and the 2 second limit turns a hang into a failed check.
    t.start();
    while (v->QuickDrawing() && t.elapsed() < 2000) QTest::qWait(20);
    EXPECT_FALSE(v->QuickDrawing());
    EXPECT_FALSE(v->QuickDrawTimerActive());
}

TEST(DrawView, EveryKindOverAPhoto)
{
    // At 300 percent the picture measures 1200 x 900 and still fits in 1240 x 940, so no object is
    // scrolled out of view.
    auto v = MakeView(1240, 940);
    AddEveryKind(*v);
    const char* dir = std::getenv("LR_DRAW_SHOTS");
    for (double zoom : {50.0, 100.0, 300.0})
        for (bool aa : {false, true}) {
            v->SetZoom(zoom);
            v->SetObjAntialias(aa);
            v->Invalidate();
            const QPixmap shot = v->grab();
            EXPECT_EQ(v->DrawnObjectsCount(), 16) << zoom;   // the view holds them all at every zoom
            if (dir)
                shot.save(QString::fromLocal8Bit(dir) + QStringLiteral("/draw_z%1_%2.png").arg(int(zoom)).arg(aa ? "aa" : "plain"));
        }
}
