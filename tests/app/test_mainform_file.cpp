// The main window's "&Open...", "&Save as..." and "&DXF" commands through their dialogs.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <fstream>
#include <functional>

#include "app/MainForm.h"
#include "core/LRBitmap.h"
#include "vector/LumeronVect.h"

using namespace lr;

namespace {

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
        EXPECT_TRUE(seen) << dialog << " was not shown";
    }
    TLumeronVect* View() { return form->LumeronVect1(); }
    QString Path(const char* name) const { return tmp.filePath(QString::fromLatin1(name)); }
    std::unique_ptr<TMainForm> form;
    QTemporaryDir tmp;
};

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
    View()->Bitmap()->Allocate(1000, 1000, lr24RGB);
    View()->ImageChange(lricsNewImage);
    AddLine(*View(), 1, 1, 2, 2);
    std::ofstream(Path("plan.DXF").toStdString()) << "0\nSECTION\n2\nENTITIES\n0\nLINE\n10\n0\n20\n0\n11\n1000\n21\n1000\n0\nENDSEC\n0\nEOF\n";
    Run("DXF1", "OpenDialog1", Path("plan.DXF"), [](QFileDialog* d) {
        EXPECT_EQ(d->nameFilters(), QStringList{QStringLiteral("AutoCAD DXF (*.DXF)")});
        EXPECT_EQ(d->defaultSuffix(), QStringLiteral("DXF"));
    });
    ASSERT_EQ(View()->ObjectsCount(), 2);
    const TLRVObject& o = *View()->GetObj(View()->ObjectAtIndex(1));
    EXPECT_EQ((TRect{o.Left, o.Top, o.Right, o.Bottom}), (TRect{0, 999, 999, 0}));
}

TEST_F(MainFormFile, DamagedFileIsReportedAndKeepsTheDrawing)
{
    AddLine(*View(), 1, 2, 3, 4);
    std::ofstream(Path("bad.LRV").toStdString(), std::ios::binary) << std::string("LRVW\x10\0\0\0 broken", 14);
    // The error box is closed as soon as it appears.
    bool boxShown = false;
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
    Run("Open1", "OpenDialog1", Path("bad.LRV"));
    EXPECT_TRUE(boxShown);
    EXPECT_EQ(View()->ObjectsCount(), 1);
}
