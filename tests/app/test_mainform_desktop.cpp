// The main window on the desktop: files from the command line and from drops, "Recent
// files", and a long load cancelled with Escape.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QUrl>

#include "app/MainForm.h"
#include "core/LRBitmap.h"
#include "vector/LumeronVect.h"

using namespace lr;

namespace {

// A picture whose every pixel differs from its neighbours, so a wrong load shows.
QImage Gradient(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB888);
    // One step right adds 7 to red and one step down adds 5 to green, modulo 256, so a shifted row
    // or column or a swapped channel is noticed. Pixel (1, 0) is red 7, green 3, blue 77, and the
    // one below it is 8, 8, 78.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.setPixel(x, y, qRgb((x * 7 + y) & 255, (y * 5 + 3) & 255, (x * y + 77) & 255));
    return img;
}

bool SamePixels(TLRBitmap& b, const QImage& img)
{
    // Size and format are compared first, because the loop below relies on three bytes a pixel and
    // on both pictures having the same rows and columns.
    if (b.Width() != img.width() || b.Height() != img.height() || b.PixelFormat() != lr24RGB) return false;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const uint8_t* p = b.Scanline(y) + 3 * x;  // blue, green, red
            const QRgb c = img.pixel(x, y);
            if (p[0] != qBlue(c) || p[1] != qGreen(c) || p[2] != qRed(c)) return false;
        }
    return true;
}

// The window is created but not shown in SetUp, so that a test can still hand it startup files.
// Tests that don't need this call Show first.
class MainFormDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body.
        ASSERT_TRUE(tmp.isValid());
        form = std::make_unique<TMainForm>();
        // An INI file in the temporary directory keeps the recent files of a test apart from the
        // user's own settings and lets each test start with an empty list.
        form->SetSettings(std::make_unique<QSettings>(tmp.filePath("settings.ini"), QSettings::IniFormat));
    }
    void Show()
    {
        form->show();
        QApplication::processEvents();
        QApplication::processEvents();
    }
    QString Path(const char* name) const { return tmp.filePath(QString::fromLatin1(name)); }
    // Plays the two events of a drag straight into the view, enter and then drop, and requires
    // both to be accepted.
    void Drop(const QStringList& files)
    {
        auto* mime = new QMimeData;
        QList<QUrl> urls;
        for (const QString& f : files) urls << QUrl::fromLocalFile(f);
        mime->setUrls(urls);
        QWidget* view = form->LumeronVect1();
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view, &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view, &drop);
        EXPECT_TRUE(drop.isAccepted());
        QApplication::processEvents();  // the drop opens its files once the drag has ended
        // The events only carry the pointer and don't own the data, so it is freed here, after the
        // postponed opening has run.
        delete mime;
    }
    // Declared before the form, so it is destroyed after it: the settings can still write their
    // file before the directory is removed.
    QTemporaryDir tmp;
    std::unique_ptr<TMainForm> form;
};

}  // namespace

TEST_F(MainFormDesktop, FilesNamedAtStartOpenAfterTheBlankPage)
{
    const QImage img = Gradient(123, 45);
    ASSERT_TRUE(img.save(Path("start.png")));
    // The drawing is written by a separate view, so the object found later in the window can only
    // have come from the file.
    TLumeronVect probe;
    probe.Bitmap()->Allocate(100, 100, lr24RGB);
    TLRVObject o = probe.TemplateObject();
    o.BitmapIndex = -1;
    o.Kind = lrokLine;
    o.Left = 3; o.Top = 4; o.Right = 60; o.Bottom = 70;
    probe.AddRecord(o);
    ASSERT_TRUE(probe.SaveObjectsToFile(Path("start.lrv").toStdU16String(), lrhAll));

    // The files must be set before Show, since the events processed there bring up the blank page
    // and then open them.
    form->SetStartupFiles({Path("start.png"), Path("start.lrv")});
    Show();
    EXPECT_TRUE(SamePixels(*form->LumeronVect1()->Bitmap(), img));
    ASSERT_EQ(form->LumeronVect1()->ObjectsCount(), 1);
    EXPECT_EQ(form->LumeronVect1()->GetObj(form->LumeronVect1()->ObjectAtIndex(0))->Right, 60);
}

TEST_F(MainFormDesktop, DroppedPictureBecomesTheBackgroundAndDxfIsImported)
{
    Show();
    const QImage img = Gradient(77, 31);
    ASSERT_TRUE(img.save(Path("drop.bmp")));
    Drop({Path("drop.bmp")});
    EXPECT_TRUE(SamePixels(*form->LumeronVect1()->Bitmap(), img));

    QFile dxf(Path("plan.dxf"));
    ASSERT_TRUE(dxf.open(QIODevice::WriteOnly));
    // A minimal DXF with one LINE: codes 10 and 20 give its start (0, 0), 11 and 21 its end (10,
    // 10). Hence exactly one more object.
    dxf.write("0\nSECTION\n2\nENTITIES\n0\nLINE\n10\n0\n20\n0\n11\n10\n21\n10\n0\nENDSEC\n0\nEOF\n");
    dxf.close();
    const int before = form->LumeronVect1()->ObjectsCount();
    Drop({Path("plan.dxf")});
    EXPECT_EQ(form->LumeronVect1()->ObjectsCount(), before + 1);
    // The picture stays: an import adds objects over it.
    EXPECT_TRUE(SamePixels(*form->LumeronVect1()->Bitmap(), img));
}

TEST_F(MainFormDesktop, RecentFilesListsNewestFirstWithoutDuplicatesAndReopens)
{
    Show();
    QStringList names;
    // The widths run from 10 to 19, so the width of the loaded picture tells which file was
    // opened.
    for (int i = 0; i < 10; ++i) {
        const QString n = Path(qPrintable(QStringLiteral("r%1.png").arg(i)));
        ASSERT_TRUE(Gradient(10 + i, 5).save(n));
        ASSERT_TRUE(form->OpenPath(n));
        names << n;
    }
    ASSERT_TRUE(form->OpenPath(names[5]));  // opened again: moves to the top
    const QStringList recent = form->RecentFiles();
    // After ten files the list holds r9 down to r2. Opening r5 again gives r5, r9, r8, r7, r6, r4,
    // r3, r2: still eight, with r0 and r1 dropped.
    ASSERT_EQ(recent.size(), 8);
    EXPECT_EQ(recent[0], names[5]);
    EXPECT_EQ(recent[1], names[9]);
    EXPECT_EQ(recent.count(names[5]), 1);
    EXPECT_FALSE(recent.contains(names[0]));

    auto* menu = form->findChild<QMenu*>("Recentfiles1");
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 8);
    EXPECT_EQ(menu->actions()[1]->data().toString(), names[9]);
    menu->actions()[1]->trigger();
    // Entry 1 is r9, whose width is 10 + 9 = 19.
    EXPECT_EQ(form->LumeronVect1()->Bitmap()->Width(), 19);

    // The list survives a new window over the same settings.
    TMainForm second;
    second.SetSettings(std::make_unique<QSettings>(tmp.filePath("settings.ini"), QSettings::IniFormat));
    EXPECT_EQ(second.RecentFiles(), form->RecentFiles());
}

TEST_F(MainFormDesktop, EscapeCancelsALongLoadAndKeepsThePicture)
{
    Show();
    const QImage first = Gradient(64, 48);
    ASSERT_TRUE(first.save(Path("first.png")));
    ASSERT_TRUE(form->OpenPath(Path("first.png")));
    ASSERT_TRUE(Gradient(300, 2000).save(Path("big.png")));

    // Without a delay, progress is reported from the start of the load, which gives the waiting
    // key press its chance to be handled.
    form->SetProgressDelay(0);
    // Escape arrives while the load runs: the first progress report lets events through.
    QCoreApplication::postEvent(form->LumeronVect1(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    EXPECT_FALSE(form->LoadBackgroundPicture(Path("big.png")));
    // Comparing all pixels also catches a picture partly overwritten before the cancel.
    EXPECT_TRUE(SamePixels(*form->LumeronVect1()->Bitmap(), first));
    EXPECT_TRUE(form->StatusBar1()->currentMessage().contains("cancelled")) << form->StatusBar1()->currentMessage().toStdString();
    EXPECT_FALSE(form->ProgressBar1()->isVisible());
    EXPECT_FALSE(form->RecentFiles().contains(Path("big.png")));

    // Without Escape the same file loads.
    EXPECT_TRUE(form->LoadBackgroundPicture(Path("big.png")));
    // A cancel must not linger: the next load runs to the end.
    EXPECT_EQ(form->LumeronVect1()->Bitmap()->Height(), 2000);
}
