// The main window's "&Open...", "&Save as..." and "&DXF" commands through their dialogs.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QImage>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <fstream>
#include <cmath>
#include <functional>

#include "app/MainForm.h"
#include "core/IOParams.h"
#include "core/LRBitmap.h"
#include "io/LumeronIO.h"
#include "vector/LumeronVect.h"

using namespace lr;

namespace {

// Runs the file commands of a shown main window against files in a temporary directory. A zero
// timer queued before the menu item is triggered answers the modal dialog from inside its own
// event loop, after which the test compares the view's objects with what the file should have
// given. The resolution test goes further and collects the ruler's labels while the view paints.
// Opening a drawing replaces the objects, whereas a DXF import adds to them.
class MainFormFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        form = std::make_unique<TMainForm>();
        form->show();
        QApplication::processEvents();
    }
    // Triggers the menu item; while its dialog runs, `inDialog` sees it and then the
    // dialog is accepted with the file (or rejected for an empty name).
    void Run(const char* item, const char* dialog, const QString& file,
             const std::function<void(QFileDialog*)>& inDialog = {})
    {
        auto* d = form->findChild<QFileDialog*>(dialog);
        ASSERT_NE(d, nullptr) << dialog;
        bool seen = false;
        // The captured references stay valid because trigger() below waits for the dialog to
        // close; d is also the timer's context.
        QTimer::singleShot(0, d, [&, d] {
            seen = d->isVisible();
            if (inDialog) inDialog(d);
            if (file.isEmpty()) {
                d->reject();
                return;
            }
            d->selectFile(file);
            static_cast<QDialog*>(d)->accept();  // the file dialog's own accept checks the name
        });
        QAction* a = form->findChild<QAction*>(item);
        ASSERT_NE(a, nullptr) << item;
        a->trigger();
        // Catches a command that returned without opening this dialog.
        EXPECT_TRUE(seen) << dialog << " was not shown";
    }
    TLumeronVect* View() { return form->LumeronVect1(); }
    QString Path(const char* name) const { return tmp.filePath(QString::fromLatin1(name)); }
    std::unique_ptr<TMainForm> form;
    QTemporaryDir tmp;
};

// The new line takes over the template's remaining properties, such as its pen.
void AddLine(TLumeronVect& v, int x1, int y1, int x2, int y2)
{
    TLRVObject o = v.TemplateObject();
    o.BitmapIndex = -1;
    o.Kind = lrokLine;
    o.Left = x1; o.Top = y1; o.Right = x2; o.Bottom = y2;
    v.AddRecord(o);
}

}  // namespace

TEST_F(MainFormFile, SaveAsThenOpenReplacesTheObjects)
{
    AddLine(*View(), 1, 2, 30, 40);
    AddLine(*View(), 5, 5, 9, 9);
    Run("Saveas1", "SaveDialog1", Path("drawing.LRV"), [](QFileDialog* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Save objects"));
        EXPECT_EQ(d->defaultSuffix(), QStringLiteral("LRV"));
    });
    ASSERT_TRUE(QFile::exists(Path("drawing.LRV")));

    View()->RemoveAllObjects();
    // One different line is left in the view, so replacing gives 2 objects where merging would
    // give 3.
    AddLine(*View(), 0, 0, 1, 1);
    Run("Open1", "OpenDialog1", Path("drawing.LRV"), [](QFileDialog* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Open"));
        EXPECT_EQ(d->nameFilters(), QStringList{QStringLiteral("Lumeron Objects (*.LRV)")});
        EXPECT_EQ(d->defaultSuffix(), QStringLiteral("LRV"));
    });
    ASSERT_EQ(View()->ObjectsCount(), 2);  // not merged: the file replaced the objects
    EXPECT_EQ(View()->GetObj(View()->ObjectAtIndex(0))->Right, 30);

    // A cancelled dialog changes nothing.
    Run("Open1", "OpenDialog1", QString());
    EXPECT_EQ(View()->ObjectsCount(), 2);
}

TEST_F(MainFormFile, DxfImportAddsToTheObjects)
{
    // A picture of known size fixes the scale of the import, which the expected corners below
    // depend on.
    View()->Bitmap()->Allocate(1000, 1000, lr24RGB);
    View()->ImageChange(lricsNewImage);
    AddLine(*View(), 1, 1, 2, 2);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the dialog opens it.
    std::ofstream(Path("plan.DXF").toStdString()) << "0\nSECTION\n2\nENTITIES\n0\nLINE\n10\n0\n20\n0\n11\n1000\n21\n1000\n0\nENDSEC\n0\nEOF\n";
    Run("DXF1", "OpenDialog1", Path("plan.DXF"), [](QFileDialog* d) {
        EXPECT_EQ(d->nameFilters(), QStringList{QStringLiteral("AutoCAD DXF (*.DXF)")});
        EXPECT_EQ(d->defaultSuffix(), QStringLiteral("DXF"));
    });
    ASSERT_EQ(View()->ObjectsCount(), 2);
    const TLRVObject& o = *View()->GetObj(View()->ObjectAtIndex(1));
    // The 1000 drawing units fall on pixels 0 to 999, and y is turned over because DXF counts
    // upwards: (0, 0) becomes (0, 999) and (1000, 1000) becomes (999, 0).
    EXPECT_EQ((TRect{o.Left, o.Top, o.Right, o.Bottom}), (TRect{0, 999, 999, 0}));
}

TEST_F(MainFormFile, DamagedFileIsReportedAndKeepsTheDrawing)
{
    AddLine(*View(), 1, 2, 3, 4);
    // The explicit length keeps the zero bytes, at which a plain C string would end.
    std::ofstream(Path("bad.LRV").toStdString(), std::ios::binary) << std::string("LRVW\x10\0\0\0 broken", 14);
    // The error box is closed as soon as it appears.
    bool boxShown = false;
    // The box appears at an unknown time after the file dialog is accepted, so the function looks
    // for it and sets itself again every 20 ms until it finds it. It is a std::function because a
    // lambda held in an auto variable can't name itself.
    std::function<void()> closeBox = [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                boxShown = true;
                box->done(QMessageBox::Ok);
                return;
            }
        QTimer::singleShot(20, form.get(), closeBox);
    };
    QTimer::singleShot(50, form.get(), closeBox);
    // Returns only after the error box has been closed, since the box runs within the triggered
    // command.
    Run("Open1", "OpenDialog1", Path("bad.LRV"));
    EXPECT_TRUE(boxShown);
    EXPECT_EQ(View()->ObjectsCount(), 1);
}

namespace {

// A 400 x 300 gradient PNG written by Qt with the given resolution in its pHYs chunk.
QString PictureAtDpi(const QTemporaryDir& dir, int dpi)
{
    QImage img(400, 300, QImage::Format_RGB32);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x) img.setPixel(x, y, qRgb(x % 256, (2 * y) % 256, 90));
    // PNG stores pixels per metre as a whole number, hence the rounding: 72 dpi becomes 2835, 254
    // becomes 10000 and 300 becomes 11811.
    const int ppm = int(std::lround(dpi / 0.0254));
    img.setDotsPerMeterX(ppm);
    img.setDotsPerMeterY(ppm);
    const QString path = dir.filePath(QStringLiteral("picture%1.png").arg(dpi));
    EXPECT_TRUE(img.save(path, "PNG"));
    return path;
}

}  // namespace

// "&Open background image" with pictures of 72, 254 and 300 dpi: a 300-pixel ruler reads
// the picture's centimetres, in centimetres from start-up, and follows a resolution change.
TEST_F(MainFormFile, OpenedPictureResolutionReachesTheRuler)
{
    TLumeronVect* v = View();
    EXPECT_EQ(v->MUnit(), lruCentimeters);
    QStringList labels;
    // Collects each label as the view presents it during painting, so the test reads the text that
    // is drawn.
    v->OnPresentMeasure = [&](TLumeronVect*, QString& text, double, TLRVValType) { labels << text; };
    TLRVObject ruler = v->TemplateObject();
    ruler.BitmapIndex = -1;
    ruler.Kind = lrokRuler;
    ruler.RulerType = 2;
    ruler.Left = 20;
    ruler.Top = 100;
    ruler.Right = 320;
    ruler.Bottom = 100;
    EXPECT_EQ(ruler.RulerUnit, lruCentimeters);
    // The same ruler stays in the view while the three pictures are loaded, so only the resolution
    // changes its label.
    v->AddRecord(ruler);

    struct Case { int dpi; const char* label; };
    // 300 pixels over dpi, times 2.54: 300 / 72 gives 10.58, 300 / 254 gives 3.00 and 300 / 300
    // gives 2.54.
    for (const Case c : {Case{72, "10.58 cm"}, Case{254, "3.00 cm"}, Case{300, "2.54 cm"}}) {
        SCOPED_TRACE(c.dpi);
        const QString file = PictureAtDpi(tmp, c.dpi);
        bool seen = false;
        QTimer::singleShot(0, form.get(), [&] {
            auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            seen = true;
            d->selectFile(file);
            static_cast<QDialog*>(d)->accept();
        });
        form->findChild<QAction*>("Openbackgroundimage1")->trigger();
        // An ASSERT inside the timer's lambda leaves only the lambda, so the test itself has to
        // check the flag.
        ASSERT_TRUE(seen);
        ASSERT_EQ(v->Bitmap()->Width(), 400);
        labels.clear();
        // grab() paints the view at once, which fills the list just cleared.
        v->grab();
        ASSERT_FALSE(labels.isEmpty());
        EXPECT_EQ(labels.last(), QString::fromLatin1(c.label));
    }
    // A changed resolution re-measures at the next paint.
    v->IO().Params().SetDpiX(127);
    v->IO().Params().SetDpiY(127);
    labels.clear();
    v->grab();
    ASSERT_FALSE(labels.isEmpty());
    // 300 / 127 * 2.54 = 6.00, with the picture and the ruler unchanged.
    EXPECT_EQ(labels.last(), QStringLiteral("6.00 cm"));
}
