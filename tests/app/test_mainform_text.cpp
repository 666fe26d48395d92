// The main window and in-place text entry: Enter ends a one-line text and stores it; in a
// memo it stays a line break.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "app/MainForm.h"
#include "vector/LRTextControl.h"
#include "vector/LumeronVect.h"

using namespace lr;

namespace {

// Puts the view in an insertion mode and draws the object's rectangle with a real mouse drag from
// (30, 30) to (200, 120). The handle returned is that of the last object, so it relies on new
// objects being appended.
int InsertByDrag(TLumeronVect* v, TLRMouseInteractVtItems item)
{
    v->SetMouseInteractVt(TLRMouseInteractVt{item});
    QTest::mousePress(v, Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
    QTest::mouseMove(v, QPoint(200, 120));
    QTest::mouseRelease(v, Qt::LeftButton, Qt::NoModifier, QPoint(200, 120));
    return v->ObjectAtIndex(v->ObjectsCount() - 1);
}

}  // namespace

TEST(MainFormText, EnterEndsOneLineTextEntry)
{
    TMainForm form;
    form.show();
    QApplication::processEvents();
    TLumeronVect* v = form.LumeronVect1();
    const int h = InsertByDrag(v, miPutText);
    // Releasing the mouse already opens the editor for the new object, so the keys below need no
    // further click.
    ASSERT_EQ(v->EditedObject(), h);
    QTest::keyClicks(v->TextEdit(), QStringLiteral("Label 7"));
    QTest::keyClick(v->TextEdit(), Qt::Key_Return);
    // -1 means that no object is being edited.
    EXPECT_EQ(v->EditedObject(), -1);
    EXPECT_FALSE(v->TextEdit()->isVisible());
    EXPECT_EQ(v->GetObj(h)->Text, QStringLiteral("Label 7"));
}

TEST(MainFormText, EnterInAMemoIsALineBreak)
{
    TMainForm form;
    form.show();
    QApplication::processEvents();
    TLumeronVect* v = form.LumeronVect1();
    const int h = InsertByDrag(v, miPutMemo);
    ASSERT_EQ(v->EditedObject(), h);
    QTest::keyClicks(v->TextControl(), QStringLiteral("one"));
    QTest::keyClick(v->TextControl(), Qt::Key_Return);
    QTest::keyClicks(v->TextControl(), QStringLiteral("two"));
    // Still the same object after Return and more typing, so the key did not close the memo.
    EXPECT_EQ(v->EditedObject(), h);
    // Escape ends the entry and keeps the text: both lines are in the object afterwards.
    QTest::keyClick(v->TextControl(), Qt::Key_Escape);
    EXPECT_EQ(v->GetObj(h)->Text, QStringLiteral("one\ntwo"));
}
