// The gray-force dialog: its fixed layout, captions and the labels that follow the controls.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "app/GrayForce.h"
#include "proc/ui/HSVBox.h"
#include "proc/ui/LRGradientBar.h"

using namespace lr;

namespace {

// Checks the gray-force dialog twice: alone, through synthetic clicks on its bars and colour box,
// and from the main form's command, where its settings reach the pixels of the picture. A bar
// position p stands for the gray 255 - p, while the labels next to the bars show p itself. The
// command tests need a form, a dialog registered with it and a picture announced to the view, in
// that order. The helper here returns a visible marker for a label that does not exist, so a wrong
// name fails the text comparison instead of dereferencing null.
QString LabelText(const TGrayForce& d, const char* name)
{
    auto* l = d.findChild<QLabel*>(name);
    return l ? l->text() : QStringLiteral("<missing>");
}

}  // namespace

TEST(GrayForceDialog, LayoutAndCaptions)
{
    TGrayForce d;
    EXPECT_EQ(d.windowTitle(), QStringLiteral("GrayForce"));
    EXPECT_EQ(d.size(), QSize(390, 347));
    struct TPlace { const char* name; QRect rect; };
    const TPlace places[] = {
        {"GroupBox1", QRect(8, 16, 105, 281)},      {"GroupBox2", QRect(120, 16, 257, 281)},
        {"LRGradientBar2", QRect(8, 40, 33, 217)},  {"LRGradientBar1", QRect(56, 40, 33, 217)},
        {"HSVBox1", QRect(8, 40, 241, 217)},        {"Button1", QRect(220, 308, 75, 25)},
        {"Button2", QRect(301, 308, 75, 25)},
    };
    // Each rectangle is relative to the widget's own parent, so the bars and the colour box have
    // small offsets although their group boxes lie elsewhere.
    for (const TPlace& p : places) {
        auto* w = d.findChild<QWidget*>(p.name);
        // The assertion ends the test here, because the next line would dereference a null
        // pointer.
        ASSERT_NE(w, nullptr) << p.name;
        EXPECT_EQ(w->geometry(), p.rect) << p.name;
    }
    EXPECT_EQ(d.findChild<QGroupBox*>("GroupBox1")->title(), QStringLiteral(" Ranges "));
    EXPECT_EQ(d.findChild<QGroupBox*>("GroupBox2")->title(), QStringLiteral(" Mark color "));
    EXPECT_EQ(LabelText(d, "Label2"), QStringLiteral("Top"));
    EXPECT_EQ(LabelText(d, "Label1"), QStringLiteral("Bottom"));
    EXPECT_EQ(LabelText(d, "Label3"), QStringLiteral("0"));
    EXPECT_EQ(LabelText(d, "Label4"), QStringLiteral("255"));
    EXPECT_EQ(LabelText(d, "Label6"), QStringLiteral("R:0, G:0, B:0"));
    auto* apply = d.findChild<QPushButton*>("Button1");
    EXPECT_EQ(apply->text(), QStringLiteral("Apply"));
    EXPECT_TRUE(apply->isDefault());
    EXPECT_EQ(d.findChild<QPushButton*>("Button2")->text(), QStringLiteral("Cancel"));
    // Lower bound white, upper black: the first "Apply" marks nothing.
    EXPECT_EQ(d.LRGradientBar1()->Position(), 0);
    EXPECT_EQ(d.LRGradientBar2()->Position(), 255);
    EXPECT_EQ(d.LowerColor(), (TRGB{255, 255, 255}));
    EXPECT_EQ(d.UpperColor(), (TRGB{0, 0, 0}));
}

TEST(GrayForceDialog, LabelsFollowTheBarsAndTheMarkColour)
{
    TGrayForce d;
    d.show();
    // The bar is 217 pixels high, so y = 216 is its last row and gives position 255, which is gray
    // 0.
    QTest::mouseClick(d.LRGradientBar1(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 216));
    EXPECT_EQ(LabelText(d, "Label3"), QStringLiteral("255"));
    // Half way down, 108 / 216 * 255 is 127.5; the expected position is 127, hence gray 255 - 127
    // = 128.
    QTest::mouseClick(d.LRGradientBar2(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 108));
    EXPECT_EQ(LabelText(d, "Label4"), QStringLiteral("127"));
    EXPECT_EQ(d.LowerColor(), (TRGB{0, 0, 0}));
    EXPECT_EQ(d.UpperColor(), (TRGB{128, 128, 128}));
    // Hue 0 (already), then the square's top right corner: saturation 99, value 99.
    THSVBox* hsv = d.HSVBox1();
    QTest::mouseClick(hsv, Qt::LeftButton, Qt::NoModifier, QPoint(hsv->SquareWidth() - 1, 0));
    EXPECT_EQ(LabelText(d, "Label6"), QStringLiteral("R:255, G:0, B:0"));
    // TRGB lists blue first: the red that the label shows as R:255 is the third member here.
    EXPECT_EQ(d.MarkColor(), (TRGB{0, 0, 255}));
    // Apply closes with the OK result.
    QTest::mouseClick(d.findChild<QPushButton*>("Button1"), Qt::LeftButton);
    EXPECT_EQ(d.result(), QDialog::Accepted);
}

// ---------------------------------------------------------------- the "&Gray force" command

#include <QAction>
#include <QApplication>
#include <QTimer>

#include "app/MainForm.h"
#include "core/LRBitmap.h"
#include "proc/LumeronProc.h"
#include "vector/LumeronVect.h"

namespace {

// Runs the command; while the dialog is up, `inDialog` sets it and presses a button.
void RunGrayForce(TMainForm& form, const std::function<void(TGrayForce&)>& inDialog)
{
    // Queued before the trigger, because the modal dialog keeps trigger() from returning; the
    // timer then fires inside the dialog's own event loop. The captured references are still alive
    // at that point.
    QTimer::singleShot(0, form.GrayForce(), [&] { inDialog(*form.GrayForce()); });
    form.findChild<QAction*>("Grayforce1")->trigger();
}

}  // namespace

TEST(GrayForceCommand, ApplyMarksTheBoxOnThePictureAndCancelDoesNothing)
{
    TMainForm form;
    // Declared after the form, so it is destroyed first and leaves the form's child list; the form
    // would otherwise delete an object on the stack.
    TGrayForce dialog(&form);
    form.SetGrayForce(&dialog);
    form.show();
    QApplication::processEvents();
    TLRBitmap& b = *form.LumeronVect1()->Bitmap();
    ASSERT_TRUE(b.Allocate(16, 4, lr24RGB));
    // All three bytes of a pixel get 16 * x + y, so columns differ by 16 and rows by 1; x = 5 in
    // row 0 gives 80.
    for (int x = 0; x < 16; ++x)
        for (int y = 0; y < 4; ++y) std::memset(b.Scanline(y) + 3 * x, 16 * x + y, 3);  // grays 0..243
    form.LumeronVect1()->ImageChange(lricsNewImage);
    // Read after the picture is announced, so the later comparisons count only what the command
    // adds.
    const int undoBefore = form.LumeronVect1()->Processing().UndoCount();

    RunGrayForce(form, [](TGrayForce& d) {
        d.LRGradientBar1()->SetPosition(255 - 64);   // lower bound gray 64
        d.LRGradientBar2()->SetPosition(255 - 130);  // upper bound gray 130
        d.HSVBox1()->SetHue(240);
        d.HSVBox1()->SetSat(99);
        d.HSVBox1()->SetVal(99);
        d.findChild<QPushButton*>("Button2")->click();  // Cancel
    });
    // 80 lies between the bounds 64 and 130, so this pixel would have changed if Cancel had
    // applied the settings.
    EXPECT_EQ(b.Scanline(0)[3 * 5], 80);
    EXPECT_EQ(form.LumeronVect1()->Processing().UndoCount(), undoBefore);

    // Sets nothing itself: it relies on the same dialog object still holding the bounds and the
    // colour chosen in the cancelled run.
    RunGrayForce(form, [](TGrayForce& d) { d.findChild<QPushButton*>("Button1")->click(); });  // Apply
    // Row 1 holds 1, 17, 33 and so on: x = 4 to 8 (65 to 129) must turn blue, while x = 3 (49) and
    // x = 9 (145) keep their gray.
    for (int x = 0; x < 16; ++x) {
        const int g = 16 * x + 1;  // row 1
        const uint8_t* p = form.LumeronVect1()->Bitmap()->Scanline(1) + 3 * x;
        if (g >= 64 && g <= 130) EXPECT_EQ((std::array<int, 3>{p[0], p[1], p[2]}), (std::array<int, 3>{255, 0, 0})) << x;
        else EXPECT_EQ(p[0], g) << x;
    }
    EXPECT_EQ(form.LumeronVect1()->Processing().UndoCount(), undoBefore + 1);
    EXPECT_EQ(form.LumeronVect1()->Processing().UndoCaption(0), "Cast Color Range");
}
