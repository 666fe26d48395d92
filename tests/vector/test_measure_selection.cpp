// Measuring reads the view's own selection, made with the mouse.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include "core/LRBitmap.h"
#include "vector/LumeronVect.h"

using namespace lr;

TEST(MeasureSelection, AreaAndPerimeterOfTheViewsOwnSelection)
{
    TLumeronVect v;
    v.SetBorderStyle(bsNone);
    v.SetCenter(false);
    v.resize(300, 200);
    v.Bitmap()->Allocate(400, 300, lr24RGB);
    v.Update();
    EXPECT_EQ(v.MeasureArea(), 0);
    // A rectangle selected with the mouse: 40 x 20 pixels, perimeter 120.
    v.SetMouseInteractGeneral({miSelect});
    QTest::mousePress(&v, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    // The event names no changed button but reports the left one as held, so the view sees a drag
    // and not a plain hover.
    QMouseEvent move(QEvent::MouseMove, QPointF(50, 30), v.mapToGlobal(QPointF(50, 30)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&v, &move);
    QTest::mouseRelease(&v, Qt::LeftButton, Qt::NoModifier, QPoint(50, 30));
    ASSERT_TRUE(v.HasSelection());
    EXPECT_DOUBLE_EQ(v.MeasureArea(), 800);
    // The two arguments are a mouse position, which counts only while a polygon is still being
    // drawn; this selection is finished, so the result is 2 * (40 + 20).
    EXPECT_DOUBLE_EQ(v.MeasureLength(0, 0), 120);
    v.Deselect();
    EXPECT_EQ(v.MeasureArea(), 0);
}
