// The main window driving the view: the mode buttons, the property panel into the template
// and the selected objects and back, the measure controls, and the object commands.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "app/MainForm.h"
#include "core/LRBitmap.h"
#include "proc/LumeronProc.h"
#include "vector/LumeronVect.h"

using namespace lr;

namespace {

// Shows a fresh main window for each test, works its child widgets by object name and reads the
// outcome from the view that LumeronVect1 returns. Some input arrives as real mouse clicks; other
// input sets a widget and, where the setter stays silent, emits the signal a user's action would
// send. Checks run in both directions: from widget to template and selected objects, and from the
// selection back into the widgets. Commands that open a modal box need their answer queued before
// they are triggered.
class MainFormCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        form = std::make_unique<TMainForm>();
        form->show();
        // Showing the window queues events whose handlers may post more; the second pass delivers
        // those before a test looks at the widgets.
        QApplication::processEvents();
        QApplication::processEvents();
    }
    // A missing or wrongly typed widget is recorded as a failure with its name. EXPECT is used
    // because the ASSERT macros return nothing and so can't stand in a function that returns a
    // pointer.
    template <class T> T* Find(const char* name)
    {
        T* w = form->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QToolButton* Button(const char* name) { return Find<QToolButton>(name); }
    // With no position given, QTest clicks the middle of the widget.
    void Click(const char* name) { QTest::mouseClick(Button(name), Qt::LeftButton); }
    TLumeronVect* View() { return form->LumeronVect1(); }
    // The record starts as a copy of the template, so pen width and the other properties not set
    // here are whatever the template holds at that moment. The result is the handle that
    // SelectObject and the Obj getters take.
    int AddLine(int l, int t, int r, int b)
    {
        TLRVObject o = View()->TemplateObject();
        o.BitmapIndex = -1;
        o.Kind = lrokLine;
        o.Left = l; o.Top = t; o.Right = r; o.Bottom = b;
        return View()->AddRecord(o);
    }
    std::unique_ptr<TMainForm> form;
};

}  // namespace

TEST_F(MainFormCommands, ControlsShowTheTemplateAndCentimetresFromTheStart)
{
    EXPECT_EQ(Find<QComboBox>("cmbBrush")->currentIndex(), 1);
    EXPECT_EQ(Find<QComboBox>("cmbPen")->currentIndex(), 0);
    EXPECT_EQ(Find<QComboBox>("cmbLineStart")->currentIndex(), 0);
    EXPECT_EQ(Find<QComboBox>("cmbTextAlign")->currentIndex(), 0);
    EXPECT_EQ(Find<QComboBox>("ComboBox2")->currentText(), QStringLiteral("Cm"));
    EXPECT_EQ(View()->MUnit(), lruCentimeters);
    for (const char* name : {"CheckBox1", "CheckBox2", "CheckBox3", "CheckBox4"}) EXPECT_TRUE(Find<QCheckBox>(name)->isChecked()) << name;
    // 15 has the four lowest bits set, in step with the four ticked boxes. A later test clears the
    // bit worth 8 through CheckBox1.
    EXPECT_EQ(View()->ObjStyle(lrhTemplate), 15);
    EXPECT_TRUE(View()->ObjAutoUndo());
    EXPECT_EQ(View()->SelectionColor2(), TColor(255));
    // The page is white and as large as the view.
    EXPECT_EQ(View()->Bitmap()->Width(), View()->width());
    // At three bytes a pixel, byte 6 is the first byte of the pixel at x 2, in row 3.
    EXPECT_EQ(View()->Bitmap()->Scanline(3)[6], 255);
    // The bar must be at least one text line high, or its messages would be cut off.
    EXPECT_GE(form->StatusBar1()->height(), form->fontMetrics().height());
}

TEST_F(MainFormCommands, AButtonAlreadyDownStaysDown)
{
    Click("SpeedButton5");  // Line
    ASSERT_TRUE(Button("SpeedButton5")->isChecked());
    EXPECT_TRUE(View()->MouseInteractVt().Contains(miPutLine));
    // A second click would normally release a checkable button. The view still has miPutLine set,
    // so the button has to show as down again.
    Click("SpeedButton5");
    EXPECT_TRUE(Button("SpeedButton5")->isChecked()) << "its item is still set";
    EXPECT_TRUE(View()->MouseInteractVt().Contains(miPutLine));
}

TEST_F(MainFormCommands, AreaStaysDownWithPolygonSelectionAndGoesUpWithLine)
{
    Click("SpeedButton2");  // Area
    EXPECT_TRUE(Button("SpeedButton2")->isChecked());
    EXPECT_TRUE(View()->MouseInteractGeneral().Contains(miSelect)) << "area needs a selection shape";
    // Area and Polygon are down together afterwards, so these two do not exclude each other; Line
    // below releases both.
    Click("SpeedButton11");  // Polygon
    EXPECT_TRUE(Button("SpeedButton2")->isChecked());
    EXPECT_TRUE(Button("SpeedButton11")->isChecked());
    EXPECT_FALSE(Button("SpeedButton7")->isChecked());
    Click("SpeedButton5");  // Line
    EXPECT_TRUE(Button("SpeedButton5")->isChecked());
    EXPECT_FALSE(Button("SpeedButton2")->isChecked());
    EXPECT_FALSE(Button("SpeedButton11")->isChecked());
}

TEST_F(MainFormCommands, PropertyChangesGoToTheTemplateOrToTheSelection)
{
    // Both lines are made before the template's pen width changes, which is why they are expected
    // to keep 1 below.
    const int a = AddLine(0, 0, 10, 10);
    const int b = AddLine(5, 5, 20, 20);
    // Nothing selected: only the template changes.
    Find<QSpinBox>("UpDown2")->setValue(7);
    EXPECT_EQ(View()->ObjPenWidth(lrhTemplate), 7);
    EXPECT_EQ(View()->ObjPenWidth(a), 1);
    EXPECT_EQ(View()->ObjPenWidth(b), 1);
    // The next object takes the template's properties.
    const int c = View()->AddNewObject(false);
    EXPECT_EQ(View()->ObjPenWidth(c), 7);
    // With two selected: the template and both change.
    View()->SelectObject(a);
    View()->SelectObject(b);
    Find<QComboBox>("cmbPen")->setCurrentIndex(2);
    // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user, so
    // the test sends it itself.
    emit Find<QComboBox>("cmbPen")->activated(2);
    EXPECT_EQ(View()->ObjPenStyle(a), 2);
    EXPECT_EQ(View()->ObjPenStyle(b), 2);
    EXPECT_EQ(View()->ObjPenStyle(lrhTemplate), 2);
    // c is not selected, so it keeps style 0 even though it was created from the same template.
    EXPECT_EQ(View()->ObjPenStyle(c), 0);
    // setChecked emits toggled when the state changes, so nothing has to be emitted by hand here.
    Find<QCheckBox>("CheckBox1")->setChecked(false);  // Visible off
    EXPECT_EQ(View()->ObjStyle(a) & 8, 0);
}

TEST_F(MainFormCommands, SeveralSelectedShowTheLastOnesProperties)
{
    const int a = AddLine(0, 0, 10, 10);
    const int b = AddLine(5, 5, 20, 20);
    // The values are set on the objects directly, not through the panel, and before selecting,
    // because selecting is what fills the controls. Widths 3 and 9 differ so that the panel
    // reveals which object it shows.
    View()->SetObjPenWidth(a, 3);
    View()->SetObjPenWidth(b, 9);
    View()->SetObjBrushStyle(b, 4);
    View()->SetObjTransparency(b, 120);
    View()->SelectObject(a);
    // b is selected last, so the panel must show its 9 and not the 3 of a.
    View()->SelectObject(b);
    EXPECT_EQ(Find<QSpinBox>("UpDown2")->value(), 9);
    EXPECT_EQ(Find<QComboBox>("cmbBrush")->currentIndex(), 4);
    EXPECT_EQ(Find<QSpinBox>("UpDown5")->value(), 120);
    // Filling the controls wrote nothing back.
    EXPECT_EQ(View()->ObjPenWidth(a), 3);
}

TEST_F(MainFormCommands, MeasureControlsAndTheirFallbacks)
{
    QLineEdit* scale = Find<QLineEdit>("Edit1");
    scale->setText("2.5");
    // setText does not emit editingFinished; that normally comes from Enter or from losing the
    // focus.
    emit scale->editingFinished();
    EXPECT_DOUBLE_EQ(View()->MeasureScale(), 2.5);
    scale->setText("abc");
    emit scale->editingFinished();
    EXPECT_DOUBLE_EQ(View()->MeasureScale(), 2.5) << "the previous scale stays";
    Find<QLineEdit>("Edit3")->setText("x");
    Find<QLineEdit>("Edit4")->setText("y");
    // Edit3 and Edit4 send no signal of their own. After the one from Edit1, their unreadable
    // texts must leave 2 digits and a precision of 15.
    emit scale->editingFinished();
    EXPECT_EQ(View()->FloatDigits(), 2);
    EXPECT_EQ(View()->FloatPrecision(), 15);
    Find<QComboBox>("ComboBox2")->setCurrentIndex(5);
    emit Find<QComboBox>("ComboBox2")->activated(5);
    EXPECT_EQ(View()->MUnit(), lruMillimeters);
}

TEST_F(MainFormCommands, ObjectCommands)
{
    const int a = AddLine(0, 0, 10, 10);
    AddLine(5, 5, 20, 20);
    QString shown;
    // The timer has to be set before the command is triggered, because trigger() returns only once
    // the modal box is closed. It fires inside the box's own event loop, notes the text and closes
    // the box. Capturing by reference works since this function is still waiting in trigger()
    // then.
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                shown = box->text();
                box->done(QMessageBox::Ok);
            }
    });
    Find<QAction>("Objectscount1")->trigger();
    EXPECT_EQ(shown, QStringLiteral("Objects count = 2"));

    Find<QAction>("Selectall1")->trigger();
    EXPECT_EQ(View()->SelObjectsCount(), 2);
    Find<QAction>("Deleteobject1")->trigger();
    EXPECT_EQ(View()->ObjectsCount(), 0);
    // Undo brings them back (the deletion took a snapshot).
    Find<QAction>("Undo2")->trigger();
    EXPECT_EQ(View()->ObjectsCount(), 2);
    EXPECT_TRUE(View()->IsValidObject(a) || View()->ObjectsCount() == 2);

    // "&New" clears objects and leaves a white page of the view's size with one undo entry.
    const int undoBefore = View()->Processing().UndoCount();
    Find<QAction>("New1")->trigger();
    EXPECT_EQ(View()->ObjectsCount(), 0);
    EXPECT_EQ(View()->Bitmap()->Width(), View()->width());
    // The count grows by one until the limit holds it: with a limit of 5, a count of 2 becomes 3,
    // while 5 stays 5.
    EXPECT_EQ(View()->Processing().UndoCount(), std::min(undoBefore + 1, View()->Processing().UndoLimit()));
    // Copy objects to background draws them and keeps them.
    AddLine(0, 10, 60, 10);
    Find<QAction>("Copyobjectstobackground1")->trigger();
    EXPECT_EQ(View()->ObjectsCount(), 1);
    // x 30 is halfway along the line from 0 to 60 in row 10. Byte 3 * 30 + 1 = 91 is the middle
    // one of that pixel's three, and it was 255 on the white page.
    EXPECT_NE(View()->Bitmap()->Scanline(10)[3 * 30 + 1], 255) << "the line is in the picture";
}

TEST_F(MainFormCommands, ClickingTheViewGivesItTheKeyboard)
{
    // The focus is first put on another widget; otherwise the view might hold it already and the
    // click would prove nothing.
    form->ComboBox1()->setFocus();
    QApplication::processEvents();
    QTest::mouseClick(View(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    EXPECT_TRUE(View()->hasFocus());
}

TEST_F(MainFormCommands, TheMeasureHintGoesToTheStatusBar)
{
    QString text = QStringLiteral("1.23 cm");
    // The handler installed on the view is called directly, so no measuring drag is needed to test
    // the way to the status bar.
    View()->OnMeasureHint(View(), text, 1.23);
    EXPECT_EQ(form->StatusBar1()->currentMessage(), QStringLiteral("1.23 cm"));
}

TEST_F(MainFormCommands, ReturningFromADialogKeepsThePicture)
{
    // A width of 33 serves as the marker: the reset would replace the picture with a page as wide
    // as the view.
    View()->Bitmap()->AllocateAndFill(33, 22, clRed);
    View()->ImageChange(lricsNewImage);
    // Another activation (a dialog closing) does not run the first-activation reset again.
    QEvent activate(QEvent::WindowActivate);
    // sendEvent delivers at once and does not take ownership, so the event can live on the stack.
    QApplication::sendEvent(form.get(), &activate);
    form->hide();
    form->show();
    QApplication::processEvents();
    EXPECT_EQ(View()->Bitmap()->Width(), 33);
}
