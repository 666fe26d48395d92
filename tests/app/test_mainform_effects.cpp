// "&Effects" opens the previews dialog with the effect pages on the background picture; OK
// applies the page as one undo step.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include "app/MainForm.h"
#include "core/LRBitmap.h"
#include "proc/LumeronProc.h"
#include "proc/ui/LRPreviewPage.h"
#include "proc/ui/LRPreviewsDialog.h"
#include "vector/LumeronVect.h"

using namespace lr;

// Drives the modal dialog from a hook that runs when it is shown, then reads single pixels to see
// how far the effect reached. The picture is flat 50 with one pixel of 230.
TEST(EffectsCommand, OpensTheEffectPagesAndOkGrowsTheBrightPixel)
{
    TMainForm form;
    form.show();
    QApplication::processEvents();
    TLRBitmap& b = *form.LumeronVect1()->Bitmap();
    b.Allocate(20, 12, lr24RGB);
    for (int y = 0; y < 12; ++y) std::fill_n(b.Scanline(y), 60, uint8_t(50));
    // Sets all three channels of the pixel at (9, 6).
    std::fill_n(b.Scanline(6) + 3 * 9, 3, uint8_t(230));
    form.LumeronVect1()->ImageChange(lricsNewImage);
    const int undo = form.LumeronVect1()->Processing().UndoCount();
    int tabs = 0;
    SetPreviewsDialogShownHook([&](TfPreviews& d) {
        QTimer::singleShot(0, &d, [&] {
            tabs = d.EditControls()->count();
            d.EditControls()->SetActiveTab(peMorph);
            d.EditControls()->Page(peMorph)->findChild<QComboBox*>("Filter")->setCurrentIndex(0);
            d.OkButton()->click();
            // If OK left the dialog open, this closes it so that trigger() can return.
            if (d.isVisible()) d.reject();
        });
    });
    form.findChild<QAction*>("Effects1")->trigger();
    // The hook refers to local variables and must be gone before they are.
    SetPreviewsDialogShownHook({});
    EXPECT_EQ(tabs, 6);
    TLRBitmap& after = *form.LumeronVect1()->Bitmap();
    // The diagonal neighbours (8, 5) and (10, 7) turn 230, while (11, 6), two pixels away, stays
    // 50.
    EXPECT_EQ(after.Scanline(5)[3 * 8], 230);
    EXPECT_EQ(after.Scanline(7)[3 * 10 + 2], 230);
    EXPECT_EQ(after.Scanline(6)[3 * 11], 50);
    EXPECT_EQ(form.LumeronVect1()->Processing().UndoCount(), undo + 1);
}
