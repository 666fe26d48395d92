// The effect pages in the previews dialog: the "&Effects" page set, every page's algorithm
// through the effect table, and the page controls writing the record (user filter boxes and
// presets, morphology, the FFT page's drawn region).
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include "ProcTestView.h"
#include "core/LRBitmap.h"
#include "proc/EffectTestPictures.h"
#include "proc/LumeronProc.h"
#include "proc/ui/LRPreviewPage.h"
#include "proc/ui/LRPreviewsDialog.h"

using namespace lr;
using namespace lrtest;

namespace {

// Shows the previews dialog and runs drive on it, then returns what ShowPreviews returned. That
// call blocks until the dialog closes, so drive has to run from the dialog's own event loop, and
// the references it captures stay valid meanwhile.
bool RunDialog(TLumeronProc& proc, TPreviewEffects effects, const std::function<void(TfPreviews&)>& drive)
{
    InstallPreviewsDialog();
    SetPreviewsDialogShownHook([&](TfPreviews& dlg) {
        // The zero timer puts drive off until the event loop runs, after the hook has returned.
        // With dlg as its context the timer is dropped if the dialog goes first.
        QTimer::singleShot(0, &dlg, [&] {
            drive(dlg);
            // Without this a drive that does not close the dialog would block the test for good.
            // It also covers a failed ASSERT, which returns only from drive itself.
            if (dlg.isVisible()) dlg.reject();
        });
    });
    const bool ok = proc.ShowPreviews(effects, true, -1, -1, -1, -1);
    // The hook refers to this call's locals, so it must be cleared before they go out of scope.
    SetPreviewsDialogShownHook({});
    return ok;
}

}  // namespace

TEST(EffectPages, EffectsShowsTheSixPagesInPageOrder)
{
    TLRBitmap pic = Noise(40, 30);
    TLumeronProc proc(&pic);
    QStringList tabs;
    RunDialog(proc, lrEffectPreviewEffects, [&](TfPreviews& d) {
        for (int i = 0; i < d.EditControls()->count(); ++i) tabs << d.EditControls()->tabText(i);
    });
    EXPECT_EQ(tabs, (QStringList{"Morph filters", "User filter", "Bump map", "Lens", "FFT", "Other Effects"}));
    // Page and algorithm are looked up separately, so each effect is asked for both, including the
    // seven that have no tab in the Effects set.
    for (TPreviewEffect e : {peUserFilt, peBumpMap, peLens, peMorph, peFFT, peOtherEffects, peRotate, peResize, peCrop,
                             peSharpen, peSmoothing, pePixelize, peSoftShadow}) {
        EXPECT_TRUE(HasPreviewPage(e)) << PreviewEffectTitle(e);
        EXPECT_TRUE(HasImageEffect(e)) << PreviewEffectTitle(e);
    }
}

TEST(EffectPages, EveryAlgorithmRunsFromTheRecordAndDescribesItself)
{
    TLRImageEffect rec;
    // Nine weights followed by the divisor, the order in which the description prints them. The
    // weights add up to 0, so even areas turn black and only differences remain.
    rec.Effects.UserFilter = TLRUserFilter{{1, 1, 1, 1, -8, 1, 1, 1, 1}, 1};
    // The region is given in points of the spectrum, not of the picture: 40 x 30 pixels go with a
    // spectrum of 64 x 32, the next powers of two.
    rec.Effects.FFTRegions = {TRect{10, 10, 54, 22}};
    rec.Effects.FFTWidth = 64, rec.Effects.FFTHeight = 32;
    // The angle is in hundredths of a degree, so 9000 is described as 90.
    rec.Effects.Rotate.Angle = 9000;
    rec.Effects.CropLeft = 2;
    rec.Effects.PixelizeSize = 4;
    rec.Effects.BumpMap.LightX = 20;
    rec.Effects.Lens.CenterX = 20, rec.Effects.Lens.CenterY = 15, rec.Effects.Lens.Width = 20, rec.Effects.Lens.Height = 20;
    struct TCase { TPreviewEffect e; const char* starts; };
    const TCase cases[] = {{peUserFilt, "User filter (1,1,1,1,-8,1,1,1,1,1)"}, {peBumpMap, "Bump map"}, {peLens, "Lens"},
                           {peMorph, "Morph filters (Maximum, 1)"}, {peFFT, "FFT (10,10,54,22)"}, {peOtherEffects, "Wave"},
                           {peRotate, "Rotate (90)"}, {peResize, "Resize"}, {peCrop, "Cropping"}, {peSharpen, "Sharpen"},
                           {peSmoothing, "Smoothing (Smoothing, 1)"}, {pePixelize, "Pixelize (4)"}, {peSoftShadow, "Soft Shadow"}};
    for (const TCase& c : cases) {
        // Each effect starts from a fresh picture, so a change left by one cannot hide that the
        // next did nothing.
        TLRBitmap b = Noise(40, 30), before = b;
        TLREffectContext ctx;
        ctx.Bitmap = &b;
        ctx.Area = WholeArea(b);
        std::string desc;
        EXPECT_TRUE(ApplyImageEffect(c.e, rec, ctx, desc)) << c.starts;
        // rfind with start 0 can match only at the beginning, which makes this a prefix test; the
        // rest of the description stays open.
        EXPECT_EQ(desc.rfind(c.starts, 0), 0u) << desc;
        EXPECT_FALSE(SamePixels(b, before)) << c.starts;
    }
}

TEST(EffectPages, PresetAndBoxesWriteTheFilterAndOkAppliesIt)
{
    TLRBitmap pic = Flat(30, 20, 0, 0, 0);
    Set(pic, 10, 10, 255, 255, 255);
    TLumeronProc proc(&pic);
    const bool ok = RunDialog(proc, lrEffectPreviewEffects, [](TfPreviews& d) {
        d.EditControls()->SetActiveTab(peUserFilt);
        TLRPreviewPage* page = d.EditControls()->Page(peUserFilt);
        auto* presets = page->findChild<QComboBox*>("Presets");
        ASSERT_NE(presets, nullptr);
        presets->setCurrentIndex(2);
        // setCurrentIndex does not emit activated, which Qt keeps for a choice by the user, so the
        // test raises it by hand.
        emit presets->activated(2);   // "Edges"
        EXPECT_EQ(page->findChild<QSpinBox*>("K4")->value(), -8);
        EXPECT_EQ(d.WorkingRecord().Effects.UserFilter, (TLRUserFilter{{1, 1, 1, 1, -8, 1, 1, 1, 1}, 1}));
        QTest::mouseClick(d.OkButton(), Qt::LeftButton);
    });
    ASSERT_TRUE(ok);
    // The white pixel at (10, 10) is a neighbour of (9, 9) and (11, 11), which get 1 * 255. The
    // point (12, 10) is two columns away, beyond the 3 x 3 filter, and stays 0.
    EXPECT_EQ(Px(pic, 9, 9)[0], 255);
    EXPECT_EQ(Px(pic, 11, 11)[2], 255);
    EXPECT_EQ(Px(pic, 12, 10)[1], 0);
    EXPECT_EQ(proc.ImageEffect().Effects.UserFilter.K[4], -8);
}

TEST(EffectPages, MorphPageRadiusAndFilterReachTheRecord)
{
    TLRBitmap pic = Flat(30, 20, 40, 40, 40);
    Set(pic, 15, 10, 200, 200, 200);
    TLumeronProc proc(&pic);
    RunDialog(proc, lrEffectPreviewEffects, [](TfPreviews& d) {
        d.EditControls()->SetActiveTab(peMorph);
        TLRPreviewPage* page = d.EditControls()->Page(peMorph);
        // The box holds a radius: 2 gives a window of 5 x 5. The bright pixel at (15, 10)
        // therefore reaches (13, 8), two away on both axes, but not (12, 8), which is three
        // columns away.
        page->findChild<QSpinBox*>("Window size")->setValue(2);
        page->findChild<QComboBox*>("Filter")->setCurrentIndex(0);
        QTest::mouseClick(d.OkButton(), Qt::LeftButton);
    });
    EXPECT_EQ(Px(pic, 13, 8)[0], 200);   // 5 x 5
    EXPECT_EQ(Px(pic, 12, 8)[0], 40);
}

TEST(EffectPages, FFTRegionDrawnOnTheSpectrumIsStored)
{
    TLRBitmap pic = Noise(32, 32);
    TLumeronProc proc(&pic);
    RunDialog(proc, lrEffectPreviewEffects, [](TfPreviews& d) {
        d.EditControls()->SetActiveTab(peFFT);
        TLRPreviewPage* page = d.EditControls()->Page(peFFT);
        auto* view = page->findChild<QWidget*>("lrnFFT");
        ASSERT_NE(view, nullptr);
        const QPoint c = view->rect().center();
        // The drag runs across the centre of the view, which shows the middle of the 32 x 32
        // spectrum. The stored region must therefore lie on both sides of 16, whatever the scale
        // of the view.
        QTest::mousePress(view, Qt::LeftButton, {}, c - QPoint(10, 10));
        QTest::mouseMove(view, c + QPoint(10, 10));
        QTest::mouseRelease(view, Qt::LeftButton, {}, c + QPoint(10, 10));
        ASSERT_EQ(d.WorkingRecord().Effects.FFTRegions.size(), 1u);
        // Taken as a copy, because Clear empties the list below.
        const TRect r = d.WorkingRecord().Effects.FFTRegions[0];
        EXPECT_LT(r.left, 16);
        EXPECT_GT(r.right, 16);
        EXPECT_EQ(d.WorkingRecord().Effects.FFTWidth, 32);
        page->findChild<QPushButton*>("Clear")->click();
        EXPECT_TRUE(d.WorkingRecord().Effects.FFTRegions.empty());
    });
}
