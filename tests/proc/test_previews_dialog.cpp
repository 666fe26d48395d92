// The previews dialog on the offscreen platform: page set, layout rules, live preview, reset,
// Copy Result to Original, OK with undo and selections, stored geometry; the page controls.
#include <gtest/gtest.h>

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabBar>
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "ProcTestView.h"
#include "core/LRBitmap.h"
#include "core/LRResample.h"
#include "proc/LumeronProc.h"
#include "proc/ui/LRPreviewPage.h"
#include "proc/ui/LRPreviewWidgets.h"
#include "proc/ui/LRPreviewsDialog.h"
#include "view/LumeronView.h"

using namespace lr;
using lrtest::TProcTestView;

namespace {

// A linear congruential generator with a fixed seed, so the picture is the same on each run. The
// byte is taken from bit 16 up because the low bits of such a generator repeat after short
// periods.
void Noise(TLRBitmap& b, int w, int h, unsigned seed = 3)
{
    b.Allocate(w, h, lr24RGB);
    unsigned s = seed;
    for (int y = 0; y < h; ++y) {
        uint8_t* p = b.Scanline(y);
        for (int x = 0; x < 3 * w; ++x) {
            s = s * 1103515245u + 12345u;
            p[x] = uint8_t(s >> 16);
        }
    }
}

// Needs a 24-bit picture, as it steps 3 bytes a pixel, and does not check x or y. The bytes fill
// TRGB in the order they are stored.
TRGB At(TLRBitmap& b, int x, int y)
{
    const uint8_t* p = b.Scanline(y) + 3 * x;
    return TRGB{p[0], p[1], p[2]};
}

// Runs ShowPreviews with `drive` called on the shown dialog (from the event loop), which
// ends by accepting or rejecting it.
bool RunDialog(TLumeronProc& proc, TPreviewEffects effects, const std::function<void(TfPreviews&)>& drive,
         int w = -1, int h = -1)
{
    InstallPreviewsDialog();
    // The hook only queues the driver. It then runs inside the dialog's own event loop, when the
    // dialog is up and can handle clicks, timers and layout. The dialog as context object drops
    // the call if the dialog is destroyed first.
    SetPreviewsDialogShownHook([&](TfPreviews& dlg) {
        QTimer::singleShot(0, &dlg, [&] {
            drive(dlg);
            // A driver that only reads values leaves the dialog open, and ShowPreviews would then
            // never return, so it is closed here as a cancel.
            if (dlg.isVisible()) dlg.reject();
        });
    });
    const bool ok = proc.ShowPreviews(effects, true, w, h, -1, -1);
    // The hook refers to this call's locals, so it must not outlive it.
    SetPreviewsDialogShownHook({});
    return ok;
}

// The view is declared before the processing object that points to it, so it is built first and
// destroyed last. The picture is filled before the processing object is created.
struct TFixture {
    TProcTestView view;
    std::unique_ptr<TLumeronProc> proc;
    explicit TFixture(int w = 41, int h = 29)
    {
        Noise(*view.Bitmap(), w, h);
        proc = std::make_unique<TLumeronProc>(&view);
    }
};

QStringList Tabs(TfPreviews& d)
{
    QStringList t;
    for (int i = 0; i < d.EditControls()->count(); ++i) t << d.EditControls()->tabText(i);
    return t;
}

}  // namespace

TEST(PreviewsDialog, AdjustColorShowsElevenTabsAndOpensOnColorCurve)
{
    TFixture f;
    // The driver copies what it sees into locals and the checks follow the run, because the dialog
    // should not be touched once it has closed. The same pattern serves the other dialog tests.
    QStringList tabs;
    QString current;
    bool barShown = false;
    RunDialog(*f.proc, lrColorPreviewEffects, [&](TfPreviews& d) {
        tabs = Tabs(d);
        current = d.EditControls()->tabText(d.EditControls()->currentIndex());
        barShown = d.EditControls()->tabBar()->isVisible();
    });
    EXPECT_EQ(tabs, (QStringList{"Color Curve", "Equalization", "Levels", "Auto-Enhance", "Contrast", "HSV", "HSL",
                                 "RGB", "Gamma Correction", "Transparency", "Other Color"}));
    EXPECT_EQ(current, "Color Curve");
    EXPECT_TRUE(barShown);
}

TEST(PreviewsDialog, OnePageHasNoTabHeaders)
{
    TFixture f;
    // The start values are the wrong answers, so the test also fails if the driver never runs.
    bool barShown = true;
    int count = 0;
    RunDialog(*f.proc, TPreviewEffects{peGamma}, [&](TfPreviews& d) {
        barShown = d.EditControls()->tabBar()->isVisible();
        count = d.EditControls()->count();
    });
    EXPECT_EQ(count, 1);
    EXPECT_FALSE(barShown);
}

// OK counts as an action even when nothing was edited: it returns true and adds an undo entry,
// with an empty caption because no effect was applied. The pixels must stay as they were.
TEST(PreviewsDialog, OkWithoutAChangePushesOneEmptyEntry)
{
    TFixture f;
    TLRBitmap before(*f.view.Bitmap());
    const bool ok = RunDialog(*f.proc, lrColorPreviewEffects, [](TfPreviews& d) { QTest::mouseClick(d.OkButton(), Qt::LeftButton); });
    EXPECT_TRUE(ok);
    ASSERT_EQ(f.proc->UndoCount(), 1);
    EXPECT_EQ(f.proc->UndoCaption(0), "");
    for (int x = 0; x < before.Width(); ++x) ASSERT_EQ(At(*f.view.Bitmap(), x, 7), At(before, x, 7));
    EXPECT_EQ(f.proc->ImageEffect().Valid, 1);
}

TEST(PreviewsDialog, OkReportsProgressOfTheFullResolutionRun)
{
    TFixture f(30, 20);
    std::vector<int> percents;
    // Collects each percentage reported while OK processes the picture itself, not the smaller
    // preview.
    f.proc->OnProgress = [&](void*, int p) { percents.push_back(p); };
    RunDialog(*f.proc, lrColorPreviewEffects, [](TfPreviews& d) {
        d.EditControls()->SetActiveTab(peOtherColor);
        // Index 3 is the negative, which gives OK a real effect to run.
        d.EditControls()->Page(peOtherColor)->findChild<QComboBox*>("Method")->setCurrentIndex(3);
        QTest::mouseClick(d.OkButton(), Qt::LeftButton);
    });
    std::string seq;
    for (int p : percents) seq += std::to_string(p) + " ";
    // At least 20 reports for a picture of 20 rows. The order check allows repeats but no step
    // back, and the last report must be 100. The joined sequence is printed when a check fails.
    ASSERT_GE(percents.size(), 20u) << seq;
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end())) << seq;
    EXPECT_EQ(percents.back(), 100);
}

TEST(PreviewsDialog, CancelChangesNothingButKeepsTheGeometry)
{
    TFixture f;
    TLRBitmap before(*f.view.Bitmap());
    // The driver both resizes the dialog and edits an effect. Cancel must throw away the edit and
    // push no undo entry, but still store 700 x 520 in the record.
    const bool ok = RunDialog(*f.proc, lrColorPreviewEffects, [](TfPreviews& d) {
        d.resize(700, 520);
        d.EditControls()->SetActiveTab(peOtherColor);
        d.EditControls()->Page(peOtherColor)->findChild<QComboBox*>("Method")->setCurrentIndex(3);
        QTest::mouseClick(d.CancelButton(), Qt::LeftButton);
    });
    EXPECT_FALSE(ok);
    EXPECT_EQ(f.proc->UndoCount(), 0);
    EXPECT_EQ(At(*f.view.Bitmap(), 3, 3), At(before, 3, 3));
    EXPECT_EQ(f.proc->ImageEffect().DialogWidth, 700);
    EXPECT_EQ(f.proc->ImageEffect().DialogHeight, 520);
}

// A picture one pixel wide is refused before a dialog is made, so the hook never fires, the driver
// never runs and ShowPreviews returns false.
TEST(PreviewsDialog, TooSmallPictureShowsNoDialog)
{
    TProcTestView view;
    Noise(*view.Bitmap(), 1, 5);
    TLumeronProc proc(&view);
    bool shown = false;
    EXPECT_FALSE(RunDialog(proc, lrColorPreviewEffects, [&](TfPreviews&) { shown = true; }));
    EXPECT_FALSE(shown);
}

TEST(PreviewsDialog, ResizeRulesPlaceTheControls)
{
    TFixture f;
    QRect orig, prev, copy, edit, chk, ok, reset, preview;
    int w = 0, h = 0;
    double s = 0;
    RunDialog(*f.proc, lrColorPreviewEffects, [&](TfPreviews& d) {
        d.resize(719, 562);   // d = 50, e = 100 at scale 1
        // Delivers the pending resize and layout events, so that the geometry read next is the
        // final one.
        QApplication::processEvents();
        s = d.ScaleFactor();
        w = d.width();
        h = d.height();
        orig = d.SourceView()->geometry();
        prev = d.ResultView()->geometry();
        copy = d.ResultToSourceButton()->geometry();
        edit = d.EditControls()->geometry();
        chk = d.LivePreviewBox()->geometry();
        reset = d.ResetButton()->geometry();
        preview = d.PreviewButton()->geometry();
    });
    // The pixel numbers below hold only at scale 1 and at the requested width, so the test stops
    // here if either differs.
    ASSERT_EQ(s, 1.0);
    ASSERT_EQ(w, 719);
    // Each view grows by d in width and e in height, to 282 x 288. The right view also moves by d,
    // as the wider left view pushes it along.
    EXPECT_EQ(orig.width(), 232 + 50);
    EXPECT_EQ(orig.height(), 188 + 100);
    EXPECT_EQ(prev.size(), orig.size());
    EXPECT_EQ(prev.left(), 50 + 275);
    EXPECT_EQ(copy.left(), 50 + 249);
    EXPECT_EQ(copy.top(), 103 + 50);
    EXPECT_EQ(edit.top(), orig.bottom() + 1 + 10);
    EXPECT_EQ(edit.left(), orig.left());
    // QRect::right() is the last column inside the rectangle, so adding 1 gives the true edge: 719
    // - 12 = 707. The same goes for bottom() in the lines around it.
    EXPECT_EQ(edit.right() + 1, w - 12);
    EXPECT_EQ(edit.bottom() + 1, chk.top() - 7);
    EXPECT_EQ(chk.bottom() + 1, h - 11);
    EXPECT_EQ(reset.bottom(), prev.bottom());
    // The buttons at the right are stacked upwards from the result view's bottom edge: Reset sits
    // on it, and Preview ends 6 pixels above Reset.
    EXPECT_EQ(preview.bottom() + 1, reset.top() - 6);
    EXPECT_EQ(reset.right() + 1, w - 12);
}

TEST(PreviewsDialog, LivePreviewWaitsForTheDelayAndPreviewButtonOtherwise)
{
    TFixture f;
    // The first flag opens the dialog with live preview on. The dialog clears it again when the
    // user switches live preview off, as checked at the end.
    f.proc->SetPreviewsParams(TPRPreviewsParams{prppDefaultLockPreview, prppShowResetButton, prppHardReset});
    int afterMove = -1, afterDelay = -1, offAfterMove = -1, offAfterButton = -1, start = -1;
    bool timerActive = false, previewVisibleLive = true, previewVisibleOff = false;
    int interval = 0;
    RunDialog(*f.proc, lrColorPreviewEffects, [&](TfPreviews& d) {
        d.EditControls()->SetActiveTab(peContrast);
        auto* slider = d.EditControls()->Page(peContrast)->findChild<QSlider*>("Brightness");
        // Taken after the change of tab, so that previews made by opening the page are not
        // counted.
        start = d.PreviewCount();
        previewVisibleLive = d.PreviewButton()->isVisible();
        slider->setFocus();
        // The key changes the value at once but only starts the timer. The preview count must not
        // move until the delay has passed, so that a quick series of changes need not render each
        // step.
        QTest::keyClick(slider, Qt::Key_PageUp);   // +10
        timerActive = d.DelayTimer()->isActive();
        interval = d.DelayTimer()->interval();
        afterMove = d.PreviewCount();
        // Twice the delay of 100 ms, and qWait keeps the event loop running, so the timer can
        // fire. Exactly one preview must follow.
        QTest::qWait(200);
        afterDelay = d.PreviewCount();
        // Live preview off: nothing until Preview.
        d.LivePreviewBox()->setChecked(false);
        previewVisibleOff = d.PreviewButton()->isVisible();
        const int base = d.PreviewCount();
        QTest::keyClick(slider, Qt::Key_PageUp);
        // The same wait with live preview off shows that no delayed update was left pending. Only
        // the button then adds one.
        QTest::qWait(200);
        offAfterMove = d.PreviewCount() - base;
        QTest::mouseClick(d.PreviewButton(), Qt::LeftButton);
        offAfterButton = d.PreviewCount() - base;
        QTest::mouseClick(d.OkButton(), Qt::LeftButton);
    });
    EXPECT_FALSE(previewVisibleLive);
    EXPECT_TRUE(timerActive);
    EXPECT_EQ(interval, 100);
    EXPECT_EQ(afterMove, start);
    EXPECT_EQ(afterDelay, start + 1);
    EXPECT_TRUE(previewVisibleOff);
    EXPECT_EQ(offAfterMove, 0);
    EXPECT_EQ(offAfterButton, 1);
    // Live preview switched off is remembered; brightness 20 applied at OK.
    EXPECT_FALSE(f.proc->PreviewsParams().Contains(prppDefaultLockPreview));
    // Two key presses of 10 each. The second was made with live preview off and still counts at
    // OK.
    EXPECT_EQ(f.proc->ImageEffect().Color.Brightness, 20);
    EXPECT_EQ(f.proc->ImageEffect().LastPage, peContrast);
}

TEST(PreviewsDialog, ResultViewShowsTheEffectOnTheScaledCopy)
{
    TFixture f(300, 200);
    // Points to the dialog's own bitmap, so it is used only inside the driver. The checks after
    // the run need just the copied sizes.
    TLRBitmap* prev = nullptr;
    int pw = 0, ph = 0;
    bool inverted = true;
    RunDialog(*f.proc, lrColorPreviewEffects, [&](TfPreviews& d) {
        d.EditControls()->SetActiveTab(peOtherColor);
        auto* method = d.EditControls()->Page(peOtherColor)->findChild<QComboBox*>("Method");
        method->setCurrentIndex(3);   // Negative
        // Renders at once instead of waiting for the delay timer.
        d.UpdatePreview();
        prev = d.ResultView()->Bitmap();
        pw = prev->Width();
        ph = prev->Height();
        // The preview is smaller than the source view's picture and inverted against it,
        // sampled where the two agree in position (the corner pixel).
        TLRBitmap copy(*d.SourceView()->Bitmap());
        TLRBitmap scaled;
        // Brings the source view's picture to the preview's size so that pixels can be compared
        // one to one. The exact test below holds only while this filter gives the same values as
        // the dialog's own scaling.
        ResampleBitmap(copy, scaled, pw, ph, rfFastLinear);
        for (int x = 0; x < pw; x += 17) {
            const TRGB a = At(scaled, x, ph / 2), b = At(*prev, x, ph / 2);
            // A negative maps v to 255 - v, so source and result add up to 255 in each channel, as
            // 200 + 55 does. One mismatch makes the flag false for good.
            inverted &= a.r + b.r == 255 && a.g + b.g == 255 && a.b + b.b == 255;
        }
    });
    EXPECT_LT(pw, 300);
    EXPECT_GT(pw, 50);
    EXPECT_TRUE(inverted);
    EXPECT_EQ(f.proc->UndoCount(), 0);
}

TEST(PreviewsDialog, SelectionLimitsOkToSelectedPixels)
{
    TFixture f(20, 10);
    TLRBitmap before(*f.view.Bitmap());
    // Both corners are inside the selection, so it covers columns 5 to 9 and rows 2 to 6, 25
    // pixels.
    f.view.SelectRect(5, 2, 9, 6);
    RunDialog(*f.proc, lrColorPreviewEffects, [&](TfPreviews& d) {
        d.EditControls()->SetActiveTab(peOtherColor);
        d.EditControls()->Page(peOtherColor)->findChild<QComboBox*>("Method")->setCurrentIndex(3);
        QTest::mouseClick(d.OkButton(), Qt::LeftButton);
    });
    TLRBitmap& b = *f.view.Bitmap();
    ASSERT_EQ(b.Width(), 20);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) {
            const TRGB o = At(before, x, y), n = At(b, x, y);
            // Inside, each channel must be inverted. Outside, the pixels must be exactly the old
            // ones, although the effect was set up for the picture as a whole.
            const bool inside = x >= 5 && x <= 9 && y >= 2 && y <= 6;
            if (inside)
                ASSERT_TRUE(n.r == 255 - o.r && n.g == 255 - o.g && n.b == 255 - o.b) << x << "," << y;
            else
                ASSERT_EQ(n, o) << x << "," << y;
        }
    ASSERT_EQ(f.proc->UndoCount(), 1);
    // The pixel checked next lies inside the selection, where the effect did change it.
    f.proc->Undo();
    EXPECT_EQ(At(*f.view.Bitmap(), 6, 3), At(before, 6, 3));
}

TEST(PreviewsDialog, CopyResultToOriginalThenOkAppliesBothSteps)
{
    TFixture f(16, 12);
    TLRBitmap before(*f.view.Bitmap());
    std::string caption;
    RunDialog(*f.proc, lrColorPreviewEffects, [&](TfPreviews& d) {
        d.EditControls()->SetActiveTab(peRGB);
        auto* red = d.EditControls()->Page(peRGB)->findChild<QSpinBox*>("RedEdit");
        red->setValue(7);
        // Makes the result of the first step the new original. The next edit therefore adds to it
        // instead of replacing it.
        QTest::mouseClick(d.ResultToSourceButton(), Qt::LeftButton);
        // The page starts again from its defaults.
        EXPECT_EQ(red->value(), 0);
        red->setValue(5);
        caption = d.UndoCaption();
        QTest::mouseClick(d.OkButton(), Qt::LeftButton);
    });
    EXPECT_EQ(caption, "RGB");
    // Both steps go into a single undo entry, so one undo takes back all that the dialog did,
    // while the list of applied effects still holds two.
    ASSERT_EQ(f.proc->UndoCount(), 1);
    EXPECT_EQ(f.proc->UndoCaption(0), "RGB");
    for (int x = 0; x < 16; ++x) {
        const TRGB o = At(before, x, 4), n = At(*f.view.Bitmap(), x, 4);
        // 7 + 5 = 12. Clipping at 255 after each step gives the same as clipping once, because
        // both steps go up: 250 ends at 255 either way.
        ASSERT_EQ(n.r, std::min(255, o.r + 12));
        ASSERT_EQ(n.g, o.g);
    }
    EXPECT_EQ(f.proc->AppliedEffects().size(), 2u);
}

TEST(PreviewsDialog, ReopeningRestoresSizeAndParameters)
{
    TFixture f;
    RunDialog(*f.proc, lrColorPreviewEffects, [&](TfPreviews& d) {
        d.resize(660, 480);
        d.EditControls()->SetActiveTab(peContrast);
        // Set through the spin box here but read through the slider in the second run, which shows
        // that both follow the same stored value.
        d.EditControls()->Page(peContrast)->findChild<QSpinBox*>("ContrastEdit")->setValue(30);
        QTest::mouseClick(d.OkButton(), Qt::LeftButton);
    });
    int contrast = 0;
    QSize size;
    QString current;
    // This driver only reads, so RunDialog cancels the dialog. The values seen come from the
    // record that OK stored in the first run.
    RunDialog(*f.proc, lrColorPreviewEffects, [&](TfPreviews& d) {
        size = d.size();
        current = d.EditControls()->tabText(d.EditControls()->currentIndex());
        contrast = d.EditControls()->Page(peContrast)->findChild<QSlider*>("Contrast")->value();
    });
    EXPECT_EQ(size, QSize(660, 480));
    EXPECT_EQ(current, "Contrast");
    EXPECT_EQ(contrast, 30);
}

// Reset is pressed on the gamma page, yet contrast, edited on another page, must return to its
// default too. No parameters are set, so the test relies on the full reset being the default mode.
TEST(PreviewsDialog, HardResetReturnsEveryPageToDefaults)
{
    TFixture f;
    int gammaAfter = -1, contrastAfter = -1;
    RunDialog(*f.proc, lrColorPreviewEffects, [&](TfPreviews& d) {
        d.EditControls()->SetActiveTab(peContrast);
        d.EditControls()->Page(peContrast)->findChild<QSpinBox*>("ContrastEdit")->setValue(40);
        d.EditControls()->SetActiveTab(peGamma);
        d.EditControls()->Page(peGamma)->findChild<QSlider*>("Gamma")->setValue(25);
        QTest::mouseClick(d.ResetButton(), Qt::LeftButton);
        gammaAfter = d.EditControls()->Page(peGamma)->findChild<QSlider*>("Gamma")->value();
        // Read from the working record, because contrast is not the page on show and the record is
        // what OK would apply.
        contrastAfter = d.WorkingRecord().Color.Contrast;
    });
    EXPECT_EQ(gammaAfter, 10);
    EXPECT_EQ(contrastAfter, 0);
}

TEST(PreviewsDialog, FormatThatMayNotBeConvertedStopsOk)
{
    TProcTestView view;
    view.Bitmap()->Allocate(8, 8, lr8g);
    // Each pixel encodes its place: column 2, row 3 holds 2 * 30 + 3 = 63. The largest value, 217,
    // still fits a byte.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) view.Bitmap()->Scanline(y)[x] = uint8_t(x * 30 + y);
    TLumeronProc proc(&view);
    // With conversion forbidden, OK on an 8-bit gray picture must leave format and pixels alone
    // and push no undo entry, unlike OK without a change on a 24-bit one.
    proc.SetAutoConvertFormat(false);
    RunDialog(proc, lrColorPreviewEffects, [](TfPreviews& d) { QTest::mouseClick(d.OkButton(), Qt::LeftButton); });
    EXPECT_EQ(view.Bitmap()->PixelFormat(), lr8g);
    EXPECT_EQ(view.Bitmap()->Scanline(3)[2], 63);
    EXPECT_EQ(proc.UndoCount(), 0);
}

TEST(PreviewsDialog, BareBitmapProcessingObject)
{
    // As "Adjust" uses it: a processing object over a picture of its own, no view.
    TLRBitmap pic;
    Noise(pic, 12, 9);
    TLRBitmap before(pic);
    // The picture is declared before the object that points to it, so it lives longer. OK writes
    // the result straight back into it.
    TLumeronProc proc(&pic);
    const bool ok = RunDialog(proc, TPreviewEffects{peAll}, [](TfPreviews& d) {
        d.EditControls()->SetActiveTab(peOtherColor);
        d.EditControls()->Page(peOtherColor)->findChild<QComboBox*>("Method")->setCurrentIndex(3);
        QTest::mouseClick(d.OkButton(), Qt::LeftButton);
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(At(pic, 4, 4).r, 255 - At(before, 4, 4).r);
}

// ---------------------------------------------------------------- page controls

TEST(PreviewControls, GripRulerDragKeepsOrder)
{
    TLRGripRuler r(3);
    // Level v sits at x = 5 + v, which is why the drags below are written as 5 plus the wanted
    // level.
    r.resize(266, 16);   // span 255: one pixel per level
    r.show();
    int moved = -1;
    r.OnChange = [&](int g) { moved = g; };
    EXPECT_EQ(r.Value(1), 128);
    // The press must land on the grip itself to pick it up. OnChange then reports the grip's
    // index, 0, not its level.
    QTest::mousePress(&r, Qt::LeftButton, {}, QPoint(r.GripX(0), 10));
    QTest::mouseMove(&r, QPoint(5 + 60, 10));
    QTest::mouseRelease(&r, Qt::LeftButton, {}, QPoint(5 + 60, 10));
    EXPECT_EQ(moved, 0);
    EXPECT_EQ(r.Value(0), 60);
    // Dragging past the middle grip stops there.
    QTest::mousePress(&r, Qt::LeftButton, {}, QPoint(r.GripX(0), 10));
    // Level 200 lies beyond the middle grip at 128, so the dragged grip stops at 128. The grips
    // may meet but not pass each other.
    QTest::mouseMove(&r, QPoint(5 + 200, 10));
    QTest::mouseRelease(&r, Qt::LeftButton, {}, QPoint(5 + 200, 10));
    EXPECT_EQ(r.Value(0), 128);
}

TEST(PreviewControls, LevelsRulerWritesTheRecord)
{
    TLRImageEffect rec;
    // The page runs here without a dialog, so the test supplies what a dialog would: the record to
    // write to, set before Load, and a change callback. The record is declared first and so
    // outlives the page.
    std::unique_ptr<TLRPreviewPage> page(CreatePreviewPage(peLevels, nullptr));
    ASSERT_TRUE(page);
    page->Work = &rec;
    int changes = 0;
    page->OnChange = [&] { ++changes; };
    page->Load(rec);
    page->resize(560, 180);
    page->show();
    // Found by object name and type, and null if either differs. The names are therefore part of
    // what the page must keep.
    auto* in = page->findChild<TLRGripRuler*>("InputLevels");
    ASSERT_TRUE(in);
    // Grip 2 is the upper input level, which starts at 255, so the drag can only go left.
    QTest::mousePress(in, Qt::LeftButton, {}, QPoint(in->GripX(2), 8));
    QTest::mouseMove(in, QPoint(in->GripX(2) - 40, 8));
    QTest::mouseRelease(in, Qt::LeftButton, {}, QPoint(in->GripX(2) - 40, 8));
    EXPECT_LT(rec.Color.LevelsInHigh, 255);
    // The level reached depends on the page's width, so record, ruler and spin box are compared
    // with each other instead of with a fixed number.
    EXPECT_EQ(rec.Color.LevelsInHigh, in->Value(2));
    EXPECT_GT(changes, 0);
    EXPECT_EQ(page->findChild<QSpinBox*>("InHigh")->value(), rec.Color.LevelsInHigh);
}

TEST(PreviewControls, CurveEditorAddsDragsAndRefuses)
{
    TLRCurveEdit e;
    e.resize(256, 256);
    e.show();
    QStringList messages;
    e.OnMessage = [&](const QString& m) { messages << m; };
    int changes = 0;
    e.OnChange = [&] { ++changes; };
    // A press in empty space adds a point there.
    QTest::mouseClick(&e, Qt::LeftButton, {}, e.ToControl(TPoint{100, 160}));
    // A new curve has just its two end points, so one click makes three.
    ASSERT_EQ(e.Curve().Channels[0].size(), 3u);
    // The expected point goes through the same conversion to pixels and back as the click, so
    // rounding on the way cannot fail the test.
    EXPECT_EQ(e.Curve().Channels[0][1], e.ToCurve(e.ToControl(TPoint{100, 160})));
    // The first point cannot be deleted; the middle one can.
    QTest::mouseClick(&e, Qt::RightButton, {}, e.ToControl(TPoint{0, 0}));
    EXPECT_EQ(messages.value(0), "You cannot delete the first and last points.");
    QTest::mouseClick(&e, Qt::RightButton, {}, e.ToControl(e.Curve().Channels[0][1]));
    EXPECT_EQ(e.Curve().Channels[0].size(), 2u);
    // 32 points at most.
    TLRCurve c;
    c.Channels[1].clear();
    // Fills the channel to its limit with points 8 apart, from (0, 0) to (248, 248).
    for (int i = 0; i < 32; ++i) c.Channels[1].push_back(TPoint{i * 8, i * 8});
    e.SetCurve(c);
    // Clicks edit the active channel only, so the full one must be chosen first.
    e.SetChannel(1);
    // x = 84 lies halfway between the points at 80 and 88, and y = 200 is far above both. The
    // press hits no existing point and counts as an attempt to add one.
    QTest::mouseClick(&e, Qt::LeftButton, {}, e.ToControl(TPoint{4 + 8 * 10, 200}));
    // This is the second message in all, since the successful deletion gave none.
    EXPECT_EQ(messages.value(1), "You cannot add more than 32 points");
    EXPECT_EQ(e.Curve().Channels[1].size(), 32u);
    EXPECT_GT(changes, 0);
}

TEST(PreviewControls, CurvePageKeepsTheText)
{
    TLRImageEffect rec;
    rec.Color.CurveText = "not a curve";
    std::unique_ptr<TLRPreviewPage> page(CreatePreviewPage(peColorCurve, nullptr));
    page->Work = &rec;
    page->Load(rec);   // a malformed text is ignored by the editor
    page->resize(400, 170);
    page->show();
    auto* e = page->findChild<TLRCurveEdit*>("Curve");
    ASSERT_TRUE(e);
    // The bad text leaves the editor with the straight line instead of an error.
    EXPECT_TRUE(e->Curve().IsIdentity());
    // The first real edit replaces the bad text in the record. Parsing the new text must give back
    // the editor's curve, so writing and reading agree.
    QTest::mouseClick(e, Qt::LeftButton, {}, e->ToControl(TPoint{128, 200}));
    const TLRCurve parsed = ParseCurveText(rec.Color.CurveText);
    EXPECT_EQ(parsed.Channels[0].size(), 3u);
    EXPECT_EQ(parsed, e->Curve());
}

TEST(PreviewsDialog, ResetModesAndSingleEffect)
{
    // Reset of the selected tab reloads that page from the processing object's record.
    TFixture f;
    // Set before the dialog opens, so 15 is neither the default 0 nor the edited 60, and the check
    // can tell which of them Reset went back to.
    f.proc->ImageEffect().Color.Contrast = 15;
    f.proc->SetPreviewsParams(TPRPreviewsParams{prppShowResetButton, prppResetSelectedTab});
    int afterReset = -1;
    RunDialog(*f.proc, lrColorPreviewEffects, [&](TfPreviews& d) {
        d.EditControls()->SetActiveTab(peContrast);
        auto* edit = d.EditControls()->Page(peContrast)->findChild<QSpinBox*>("ContrastEdit");
        EXPECT_EQ(edit->value(), 15);
        edit->setValue(60);
        QTest::mouseClick(d.ResetButton(), Qt::LeftButton);
        afterReset = edit->value();
    });
    EXPECT_EQ(afterReset, 15);
    // Single effect: leaving a page discards its edits.
    f.proc->SetPreviewsParams(TPRPreviewsParams{prppShowResetButton, prppSingleEffectOnly});
    int back = -1;
    // The first run was cancelled, so the record still holds 15. Going to gamma and back must drop
    // the 60 and show 15 again.
    RunDialog(*f.proc, lrColorPreviewEffects, [&](TfPreviews& d) {
        d.EditControls()->SetActiveTab(peContrast);
        auto* edit = d.EditControls()->Page(peContrast)->findChild<QSpinBox*>("ContrastEdit");
        edit->setValue(60);
        d.EditControls()->SetActiveTab(peGamma);
        d.EditControls()->SetActiveTab(peContrast);
        back = edit->value();
    });
    EXPECT_EQ(back, 15);
    // No Reset button without prppShowResetButton.
    f.proc->SetPreviewsParams(TPRPreviewsParams{});
    // Starts as true, so the test fails if the driver never runs.
    bool resetShown = true;
    RunDialog(*f.proc, lrColorPreviewEffects, [&](TfPreviews& d) { resetShown = d.ResetButton()->isVisible(); });
    EXPECT_FALSE(resetShown);
}

TEST(PreviewsDialog, MovedPositionIsStoredAndReused)
{
    TFixture f;
    RunDialog(*f.proc, lrColorPreviewEffects, [&](TfPreviews& d) {
        // Moved and then cancelled: the position is stored on this path too, like the size.
        d.move(120, 90);
        QTest::mouseClick(d.CancelButton(), Qt::LeftButton);
    });
    EXPECT_EQ(f.proc->ImageEffect().DialogLeft, 120);
    EXPECT_EQ(f.proc->ImageEffect().DialogTop, 90);
    QPoint pos;
    RunDialog(*f.proc, lrColorPreviewEffects, [&](TfPreviews& d) { pos = d.pos(); });
    // For a window, move() and pos() both count from the frame's corner, so the same numbers must
    // come back.
    EXPECT_EQ(pos, QPoint(120, 90));
}
