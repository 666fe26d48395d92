// "&Adjust color" and the "Image" tab's "Adjust" open the previews dialog; Adjust edits the
// selected picture object's own picture only.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>

#include "app/MainForm.h"
#include "core/LRBitmap.h"
#include "proc/LumeronProc.h"
#include "proc/ui/LRPreviewPage.h"
#include "proc/ui/LRPreviewsDialog.h"
#include "vector/LRVectObject.h"
#include "vector/LumeronVect.h"

using namespace lr;

namespace {

// Runs the two adjust commands through the real previews dialog and compares single bytes before
// and after. Each test installs a hook with Drive, triggers a command that blocks while the dialog
// is open, then clears the hook and looks at the picture. This helper supplies a picture with a
// known pattern in which x counts bytes, not pixels, and values wrap at 256: byte 7 of row 2 is 77
// + 10 = 87, which inverts to 168.
TLRBitmap Picture(int w, int h)
{
    TLRBitmap b(w, h, lr24RGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < 3 * w; ++x) b.Scanline(y)[x] = uint8_t(x * 11 + y * 5);
    return b;
}

// Sets the hook that drives the dialog once it is shown.
void Drive(std::function<void(TfPreviews&)> f)
{
    // The hook runs before the dialog is shown modally, so the work is deferred with a timer to
    // the dialog's event loop. The function is captured by value because Drive returns long before
    // it is called.
    SetPreviewsDialogShownHook([f](TfPreviews& d) {
        QTimer::singleShot(0, &d, [f, &d] {
            f(d);
            // Closes a dialog that f left open; otherwise the modal loop would not end and the
            // test would hang.
            if (d.isVisible()) d.reject();
        });
    });
}

}  // namespace

TEST(AdjustCommands, AdjustColorOpensTheColourPagesOnTheBackground)
{
    TMainForm form;
    form.show();
    QApplication::processEvents();
    TLRBitmap& b = *form.LumeronVect1()->Bitmap();
    b.Assign(Picture(20, 10));
    form.LumeronVect1()->ImageChange(lricsNewImage);
    int tabs = 0;
    Drive([&](TfPreviews& d) {
        tabs = d.EditControls()->count();
        d.EditControls()->SetActiveTab(peOtherColor);
        d.EditControls()->Page(peOtherColor)->findChild<QComboBox*>("Method")->setCurrentIndex(3);
        d.OkButton()->click();
    });
    // Copied before the command runs, since the picture is changed in place of the old values.
    const uint8_t before = b.Scanline(2)[7];
    const int undo = form.LumeronVect1()->Processing().UndoCount();
    form.findChild<QAction*>("Adjustcolor1")->trigger();
    // The hook outlives the test unless cleared, and its function refers to local variables such
    // as tabs.
    SetPreviewsDialogShownHook({});
    EXPECT_EQ(tabs, 11);
    EXPECT_EQ(form.LumeronVect1()->Bitmap()->Scanline(2)[7], 255 - before);
    EXPECT_EQ(form.LumeronVect1()->Processing().UndoCount(), undo + 1);
}

TEST(AdjustCommands, AdjustEditsOnlyTheSelectedObjectsPicture)
{
    TMainForm form;
    form.show();
    QApplication::processEvents();
    TLumeronVect* v = form.LumeronVect1();
    const TLRBitmap pic = Picture(8, 6);
    // Two picture objects sharing one picture.
    const int a = v->AddNewObject(false), c = v->AddNewObject(false);
    for (int h : {a, c}) {
        v->SetObjKind(h, lrokBitmap);
        v->SetObjBitmap(h, &pic);
    }
    // The shared picture is the precondition: without it, the later check for separate pictures
    // would prove nothing.
    ASSERT_EQ(v->ObjBitmap(a), v->ObjBitmap(c));
    v->SelectObject(c);
    bool shown = false;
    Drive([&](TfPreviews& d) {
        shown = true;
        d.EditControls()->SetActiveTab(peOtherColor);
        d.EditControls()->Page(peOtherColor)->findChild<QComboBox*>("Method")->setCurrentIndex(3);
        d.OkButton()->click();
    });
    form.findChild<QPushButton*>("Button2")->click();
    SetPreviewsDialogShownHook({});
    ASSERT_TRUE(shown);
    const TLRBitmap* pa = v->ObjBitmap(a);
    const TLRBitmap* pc = v->ObjBitmap(c);
    ASSERT_TRUE(pa && pc);
    // Editing has to give the selected object a picture of its own, or the other object would
    // change too.
    EXPECT_NE(pa, pc);
    const uint8_t orig = const_cast<TLRBitmap&>(pic).Scanline(3)[5];
    EXPECT_EQ(const_cast<TLRBitmap*>(pa)->Scanline(3)[5], orig);
    EXPECT_EQ(const_cast<TLRBitmap*>(pc)->Scanline(3)[5], 255 - orig);
}

// The new form has no picture object to select, so the command must return without reaching the
// hook.
TEST(AdjustCommands, AdjustWithoutAPictureObjectDoesNothing)
{
    TMainForm form;
    form.show();
    QApplication::processEvents();
    bool shown = false;
    Drive([&](TfPreviews&) { shown = true; });
    form.findChild<QPushButton*>("Button2")->click();
    SetPreviewsDialogShownHook({});
    EXPECT_FALSE(shown);
}
