// The main window: layout, captions and initial values, the zoom box and "&Exit".
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include "app/GrayForce.h"
#include "app/MainForm.h"
#include "core/LRBitmap.h"
#include "vector/LumeronVect.h"

using namespace lr;

namespace {

// Drives a real, shown main window through its widgets, which the tests look up by object name,
// and compares captions, start values, mode buttons and zoom with what is expected. A new form is
// made for each fixture test, so no state carries over between them. The zoom tests load a picture
// first and then type into the zoom box, checking both directions: text that sets the view's zoom,
// and a zoom found by the view that is written back as text. The last tests cover closing the
// window, registering the gray-force dialog and the page an empty view receives.
class MainFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        form = std::make_unique<TMainForm>();
        form->show();
        // Handles the events that showing the window has queued, so the tests start from a window
        // that is already laid out.
        QApplication::processEvents();
    }
    // Records a failure but still returns null, since GoogleTest's ASSERT macros cannot be used in
    // a function that returns a value. Callers that go on after a possible null need their own
    // ASSERT_TRUE.
    template <class T> T* Find(const char* name)
    {
        T* w = form->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    TLumeronVect* View() { return form->LumeronVect1(); }
    // Only the size matters to the tests that use this, so the pixels are not filled. ImageChange
    // must follow Allocate, because the view's bitmap is changed directly and the view has to be
    // told.
    void LoadPicture(int w, int h)
    {
        View()->Bitmap()->Allocate(w, h, lr24RGB);
        View()->ImageChange(lricsNewImage);
    }
    // Sends real key events, so the box reacts to every intermediate text: "250" passes through an
    // empty box, "2" and "25". Only the state after the last key is checked by the callers.
    void TypeZoom(const QString& text)
    {
        QLineEdit* e = form->ComboBox1()->lineEdit();
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Delete);
        QTest::keyClicks(e, text);
    }
    std::unique_ptr<TMainForm> form;
};

}  // namespace

TEST_F(MainFormTest, CaptionSizeAndStartUpObjects)
{
    EXPECT_TRUE(form->windowTitle().startsWith("Viradaruz Zuve - "));
    // Something must follow the prefix; the text itself is left open.
    EXPECT_GT(form->windowTitle().size(), QString("Viradaruz Zuve - ").size());
    EXPECT_EQ(form->width(), TMainForm::kClientWidth);
    // The client height is made up of the central widget and the status bar; the menu bar is not
    // counted in it.
    EXPECT_EQ(form->centralWidget()->height() + form->statusBar()->height(), TMainForm::kClientHeight);
    EXPECT_EQ(Find<QWidget>("Panel2")->width(), 114);
    EXPECT_EQ(Find<QScrollArea>("ScrollBox1")->width(), 196);
    // The view fills what the two panels leave.
    EXPECT_EQ(View()->width(), TMainForm::kClientWidth - 114 - 196);
    EXPECT_EQ(View()->objectName(), "LumeronVect1");
    EXPECT_EQ(View()->BorderStyle(), bsNone);
    EXPECT_EQ(Find<TLumeronView>("LumeronView1")->size(), QSize(67, 57));
    EXPECT_EQ(form->ComboBox1()->currentText(), "100");
}

// Tables pair object names with expected values, so a new control needs just one more row. The
// names are part of the contract: renaming a widget in the form breaks the lookup here even if its
// caption stays the same.
TEST_F(MainFormTest, ControlsCaptionsAndInitialValues)
{
    struct Caption { const char* name; const char* text; };
    for (const Caption& c : std::initializer_list<Caption>{
             {"SpeedButton1", "Click"}, {"SpeedButton4", "Rectangle"}, {"SpeedButton15", "Drag length"},
             {"SpeedButton21", "Edit Polygon"}, {"SpeedButton16", "Hide objects"},
             {"spdForceAltKey", "Force ALT Key"}}) {
        QToolButton* b = Find<QToolButton>(c.name);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->text(), c.text);
        // The buttons stay down when pressed, which the mode tests depend on, and none of the
        // listed ones starts pressed.
        EXPECT_TRUE(b->isCheckable() && b->autoRaise()) << c.name;
        EXPECT_FALSE(b->isChecked()) << c.name;
    }
    for (const Caption& c : std::initializer_list<Caption>{
             {"GroupBox5", " Object "}, {"GroupBox6", " Measure "}, {"GroupBox7", " Display "},
             {"GroupBox4", " Insert objects "}}) {
        QGroupBox* g = Find<QGroupBox>(c.name);
        ASSERT_TRUE(g);
        // The blanks around the group titles belong to the expected text.
        EXPECT_EQ(g->title(), c.text);
    }
    for (const Caption& c : std::initializer_list<Caption>{
             {"CheckBox5", "Shadow"}, {"CheckBox3", "Sizeable"}, {"CheckBox6", "Memo Multi-Font"},
             {"CheckBox7", "Antialiasing"}}) {
        QCheckBox* b = Find<QCheckBox>(c.name);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->text(), c.text);
    }
    EXPECT_TRUE(Find<QCheckBox>("CheckBox7")->isChecked());
    EXPECT_EQ(Find<QPushButton>("Button1")->text(), "Set Image");
    EXPECT_EQ(Find<QPushButton>("Button4")->text(), "Stretch");

    struct Edit { const char* name; const char* text; };
    for (const Edit& e : std::initializer_list<Edit>{
             {"Edit2", "1"}, {"Edit7", "255"}, {"Edit6", "0"}, {"Edit1", "1"}, {"Edit3", "2"}, {"Edit4", "15"}}) {
        QLineEdit* l = Find<QLineEdit>(e.name);
        ASSERT_TRUE(l);
        EXPECT_EQ(l->text(), e.text) << e.name;
    }
    QSpinBox* transparency = Find<QSpinBox>("UpDown5");
    EXPECT_EQ(transparency->minimum(), 0);
    EXPECT_EQ(transparency->maximum(), 255);
    EXPECT_EQ(transparency->singleStep(), 5);
    EXPECT_EQ(Find<QSpinBox>("UpDown4")->minimum(), -360);
    EXPECT_TRUE(Find<QLineEdit>("Edit6")->isReadOnly());

    struct List { const char* name; int count; const char* first; const char* last; };
    for (const List& l : std::initializer_list<List>{
             {"cmbPen", 7, "Solid", "Inside Frame"}, {"cmbBrush", 8, "Solid", "Diag. Cross"},
             {"cmbLineEnd", 3, "None", "Arrow Out"}, {"cmbTextAlign", 4, "Align Left", "Justify"},
             {"ComboBox2", 7, "Pixels", "Micron"}, {"ComboBox1", 13, "Fit", "2000"}}) {
        QComboBox* c = Find<QComboBox>(l.name);
        ASSERT_TRUE(c);
        // Count, first and last item together catch a list that was cut short or extended, without
        // repeating every entry.
        EXPECT_EQ(c->count(), l.count) << l.name;
        EXPECT_EQ(c->itemText(0), l.first);
        EXPECT_EQ(c->itemText(c->count() - 1), l.last);
    }
    EXPECT_TRUE(Find<QToolButton>("spdForceAltKey")->toolTip().startsWith("Holding down the Alt key"));

    QTabWidget* pages = Find<QTabWidget>("PageControl1");
    // An assertion, so that the captions are compared only when there are exactly three tabs.
    ASSERT_EQ(pages->count(), 3);
    EXPECT_EQ(pages->tabText(0), "Line");
    EXPECT_EQ(pages->tabText(1), "Image");
    EXPECT_EQ(pages->tabText(2), "Text");
    EXPECT_EQ(form->CommandButtons().size(), 20u);
}

// The ampersands mark keyboard mnemonics and are kept by QAction::text(), so a changed access key
// fails the test as well.
TEST_F(MainFormTest, MenuItems)
{
    struct Item { const char* name; const char* text; };
    for (const Item& i : std::initializer_list<Item>{
             {"New1", "&New"}, {"Openbackgroundimage1", "&Open background image"}, {"DXF1", "&DXF"},
             {"Exit1", "&Exit"}, {"Pasteinrect1", "Paste in &rect."}, {"Fitbitmaptoobjects1", "Fit bitmap to objects"},
             {"Deleteobject1", "&Delete object"}, {"Selectall1", "Select all"}, {"Grayforce1", "&Gray force"},
             {"Objectscount1", "Objects count"}}) {
        QAction* a = form->findChild<QAction*>(i.name);
        ASSERT_NE(a, nullptr) << i.name;
        EXPECT_EQ(a->text(), i.text);
    }
    QStringList menus;
    // Collected in menu bar order and compared as a whole list, so an extra, missing or moved menu
    // fails.
    for (QAction* a : form->menuBar()->actions()) menus << a->text();
    // The menus as laid out, and the "Measure" menu after them.
    EXPECT_EQ(menus, (QStringList{"&File", "&Edit Bitmap", "Edit Objects", "&Tools", "Measure"}));
}

// The clicks form one sequence in which each step starts from the button left down by the step
// before; reordering them would change what the checks on released buttons prove.
TEST_F(MainFormTest, ModeButtonsFollowTheViewsInteractionSets)
{
    QToolButton* len = Find<QToolButton>("SpeedButton3");
    QToolButton* drag = Find<QToolButton>("SpeedButton15");
    QToolButton* area = Find<QToolButton>("SpeedButton2");
    QTest::mouseClick(len, Qt::LeftButton);
    EXPECT_TRUE(len->isChecked());
    QTest::mouseClick(drag, Qt::LeftButton);
    EXPECT_TRUE(drag->isChecked());
    EXPECT_FALSE(len->isChecked());
    // An object item keeps only itself: "Area" replaces "Drag length".
    QTest::mouseClick(area, Qt::LeftButton);
    EXPECT_TRUE(area->isChecked());
    EXPECT_FALSE(drag->isChecked());
    // Pushing a down button up does not take its item away: it comes down again.
    QTest::mouseClick(area, Qt::LeftButton);
    EXPECT_TRUE(area->isChecked());
}

TEST_F(MainFormTest, ZoomBoxFitWritesTheTruncatedZoom)
{
    // Larger than the view, so fitting it has to give a zoom below 100.
    LoadPicture(2000, 1500);
    TypeZoom("Fit");
    const double z = View()->Zoom();
    EXPECT_LT(z, 100);
    EXPECT_DOUBLE_EQ(z, View()->FitZoom(true));
    // The view keeps the exact zoom while the box shows it cut to a whole number: 37.8 would
    // appear as 37. The typed word "Fit" is replaced by that number.
    EXPECT_EQ(form->ComboBox1()->currentText(), QString::number(int(z)));
    // Choosing the "Fit" item from the list does the same.
    View()->SetZoom(300);
    form->ComboBox1()->setCurrentIndex(0);
    // QComboBox emits activated() only for a choice made by the user, not for setCurrentIndex(),
    // so the test has to emit it.
    emit form->ComboBox1()->activated(0);
    EXPECT_DOUBLE_EQ(View()->Zoom(), z);
    EXPECT_EQ(form->ComboBox1()->currentText(), QString::number(int(z)));
}

TEST_F(MainFormTest, TypedZoomIsNotRewrittenAndNonNumbersMean100)
{
    LoadPicture(2000, 1500);
    TypeZoom("250");
    EXPECT_DOUBLE_EQ(View()->Zoom(), 250);
    // The box keeps the typed text, unlike after "Fit"; rewriting it during typing would disturb
    // the next key.
    EXPECT_EQ(form->ComboBox1()->currentText(), "250");
    TypeZoom("abc");
    EXPECT_DOUBLE_EQ(View()->Zoom(), 100);
    // Text that is not a number sets the zoom to 100 but stays in the box as typed.
    EXPECT_EQ(form->ComboBox1()->currentText(), "abc");
    TypeZoom("2");  // the typed value, never a completion from the list ("200")
    EXPECT_DOUBLE_EQ(View()->Zoom(), 2);
    EXPECT_EQ(form->ComboBox1()->currentText(), "2");
    // Brings the zoom from 2 back to 100, the value that must still stand after "0" is typed.
    TypeZoom("abc");
    TypeZoom("0");  // ignored by the view
    EXPECT_DOUBLE_EQ(View()->Zoom(), 100);
}

TEST_F(MainFormTest, AutomaticFitWritesTheZoomBox)
{
    LoadPicture(3000, 3000);
    // Nothing is typed here: the view finds the smaller zoom itself, and the box must follow at
    // once, as no events are processed before the checks.
    View()->SetAutoShrink(true);
    EXPECT_LT(View()->Zoom(), 100);
    EXPECT_EQ(form->ComboBox1()->currentText(), QString::number(Trunc(View()->Zoom())));
}

TEST_F(MainFormTest, ExitClosesTheWindow)
{
    // Without this check, a window that was never shown would also pass the final one.
    ASSERT_TRUE(form->isVisible());
    QAction* exit = form->findChild<QAction*>("Exit1");
    ASSERT_NE(exit, nullptr);
    exit->trigger();
    // Closing only hides the window; the fixture still owns the form, so it can be asked for its
    // state.
    EXPECT_FALSE(form->isVisible());
}

// Uses plain TEST because test_grayforce.cpp has tests under the same suite name, and GoogleTest
// does not allow TEST and TEST_F to share one within a program.
TEST(GrayForceDialog, ExistsAsNamedDialog)
{
    TMainForm form;
    // Must come after the form, so that it is destroyed before its parent.
    TGrayForce dialog(&form);
    form.SetGrayForce(&dialog);
    EXPECT_EQ(form.GrayForce()->objectName(), "GrayForce");
    // Registering the dialog with the form must not open it.
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(MainFormTest, FirstShowingGivesAnEmptyViewAWhitePage)
{
    // The page may arrive after the first events, so this waits in steps of 20 ms, at most 100 ms
    // in all, and stops as soon as the bitmap is wider than one pixel.
    for (int i = 0; i < 5 && View()->Bitmap()->Width() <= 1; ++i) QTest::qWait(20);
    TLRBitmap* page = View()->Bitmap();
    // Ends the test before pixels of an empty bitmap are read.
    ASSERT_FALSE(page->IsEmpty());
    EXPECT_EQ(page->Width(), View()->width());
    EXPECT_EQ(page->Height(), View()->height());
    EXPECT_EQ(page->Pixels(0, 0), (TRGB{255, 255, 255}));
    // Together with the first pixel this covers two opposite corners; the last valid index is the
    // size minus one.
    EXPECT_EQ(page->Pixels(page->Width() - 1, page->Height() - 1), (TRGB{255, 255, 255}));
}
