// A new user's session in the real main window: a corpus photograph as background, the unit
// and scale set, a line, a box, a polyline and an angle drawn with the mouse, a measure read
// in the status bar, the selection restyled, the drawing saved, "&New", the drawing opened
// again with every object back, the objects copied into the picture and counted.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <array>
#include <filesystem>

#include "app/MainForm.h"
#include "core/LRBitmap.h"
#include "vector/LumeronVect.h"

using namespace lr;

namespace {

// Runs one long session in which each stage builds on the one before, so the order of the steps
// matters. Small helpers turn points into the mouse events of a drag, a hover, a click or a double
// click, and a timer answers the modal dialogs. Points are given in picture pixels and mapped to
// the view just before use. The objects' fields are copied before saving and compared after
// reopening. Without the corpus photograph the test is skipped.
QString CorpusFile(const char* rel) { return QString::fromUtf8(LR_SHARED_DIR) + "/corpora/" + rel; }

// A move event has no button as its cause, so that argument is NoButton; the left button goes into
// the set of held buttons, which is what makes this a drag and not a hover.
void MoveHeld(QWidget* w, QPoint at)
{
    QMouseEvent e(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}
void Hover(QWidget* w, QPoint at)
{
    QMouseEvent e(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}
void Drag(QWidget* w, QPoint from, QPoint to)
{
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, from);
    // Four even steps: from x 10 to 110 the moves land on 35, 60, 85 and 110. Multiplying before
    // dividing makes the last step hit the end point exactly.
    for (int i = 1; i <= 4; ++i) MoveHeld(w, from + (to - from) * i / 4);
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, to);
}
void Click(QWidget* w, QPoint at)
{
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, at);
}
// Follows the order in which Qt reports a double click: press, release, double click, release. The
// view therefore sees an ordinary click at the same point first.
void DoubleClick(QWidget* w, QPoint at)
{
    Click(w, at);
    QTest::mouseDClick(w, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, at);
}

// Accepts the file dialog that the next command opens with the given file.
void AnswerFileDialog(TMainForm& form, const char* dialog, const QString& file)
{
    auto* d = form.findChild<QFileDialog*>(dialog);
    // The file name is captured by value because this function returns before the timer fires.
    // With the dialog as context, the call is dropped if the dialog is destroyed.
    QTimer::singleShot(0, d, [d, file] {
        d->selectFile(file);
        // QFileDialog keeps accept protected while QDialog has it public. The call is virtual, so
        // it still reaches the file dialog's own version.
        static_cast<QDialog*>(d)->accept();
    });
}

// Holds copies of the compared fields, since the objects themselves are removed by the New command
// before the comparison.
struct TSeen {
    uint8_t kind;
    TRect corners;
    TColor pen;
    int width;
};

}  // namespace

TEST(MainFormSession, DrawMeasureSaveReopenAndMerge)
{
    const QString photo = CorpusFile("jpeg/libjpeg-turbo/testorig.jpg");
    if (!QFile::exists(photo)) GTEST_SKIP() << "corpus missing";
    QTemporaryDir tmp;
    TMainForm form;
    form.show();
    QApplication::processEvents();
    QApplication::processEvents();
    TLumeronVect* v = form.LumeronVect1();
    ASSERT_TRUE(form.LoadBackgroundPicture(photo));
    ASSERT_EQ(v->Bitmap()->Width(), 227);
    // The mapping is asked for at each call, so it follows the view's current zoom and scroll
    // position.
    const auto at = [v](int x, int y) { return QPoint(v->BitmapToScreenX(x), v->BitmapToScreenY(y)); };
    const auto press = [&](const char* button) { QTest::mouseClick(form.findChild<QToolButton*>(button), Qt::LeftButton); };

    // Millimetres at a scale of 2.
    auto* unit = form.findChild<QComboBox*>("ComboBox2");
    unit->setCurrentIndex(5);
    emit unit->activated(5);
    auto* scale = form.findChild<QLineEdit*>("Edit1");
    scale->setText("2");
    emit scale->editingFinished();
    EXPECT_EQ(v->MUnit(), lruMillimeters);
    EXPECT_DOUBLE_EQ(v->MeasureScale(), 2);

    press("SpeedButton5");  // Line
    Drag(v, at(10, 10), at(110, 10));
    press("SpeedButton6");  // Box
    Drag(v, at(20, 40), at(80, 90));
    press("SpeedButton18");  // Polyline
    Click(v, at(120, 20));
    Hover(v, at(180, 30));
    Click(v, at(180, 30));
    // The double click adds the last point and ends the polyline; the clicks before it only add
    // points.
    DoubleClick(v, at(200, 100));
    press("SpeedButton19");  // Angle
    Click(v, at(100, 140));
    Hover(v, at(150, 140));
    Click(v, at(150, 140));
    // An angle is complete with its third click and needs no double click. These points form a
    // right angle at (150, 140).
    Click(v, at(150, 100));
    ASSERT_EQ(v->ObjectsCount(), 4);
    const uint8_t kinds[] = {lrokLine, lrokBox, lrokPolyline, lrokAngle};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(v->GetObj(v->ObjectAtIndex(i))->Kind, kinds[i]) << i;

    // A dragged length shows in the status bar: 100 pixels at the picture's resolution.
    press("SpeedButton15");
    QTest::mousePress(v, Qt::LeftButton, Qt::NoModifier, at(10, 120));
    MoveHeld(v, at(60, 120));
    MoveHeld(v, at(109, 120));
    // Read while the button is still down, because the hint belongs to the running drag.
    const QString hint = form.StatusBar1()->currentMessage();
    QTest::mouseRelease(v, Qt::LeftButton, Qt::NoModifier, at(109, 120));
    const double dpi = v->MeasureDpiX();
    ASSERT_GT(dpi, 0);
    // Both end pixels count: 109 - 10 + 1 = 100. Pixels over dpi give inches, times 25.4
    // millimetres, times the scale of 2; at 72 dpi that would read 70.56 mm.
    EXPECT_EQ(hint, QStringLiteral("%1 mm").arg(100 / dpi * 25.4 * 2, 0, 'f', 2)) << hint.toStdString();

    // Select the box and restyle it: pen width 6.
    press("SpeedButton13");  // Object
    // The point lies on the box's left edge, which is at x 20 between y 40 and 90.
    Click(v, at(20, 60));
    ASSERT_EQ(v->SelObjectsCount(), 1);
    const int box = v->SelObjectAt(0);
    EXPECT_EQ(v->GetObj(box)->Kind, lrokBox);
    form.findChild<QSpinBox*>("UpDown2")->setValue(6);
    EXPECT_EQ(v->ObjPenWidth(box), 6);

    std::vector<TSeen> before;
    // Taken after the restyling, so the box's new width of 6 has to survive the file as well.
    for (int i = 0; i < v->ObjectsCount(); ++i) {
        const TLRVObject& o = *std::as_const(*v).GetObj(v->ObjectAtIndex(i));
        before.push_back({o.Kind, TRect{o.Left, o.Top, o.Right, o.Bottom}, o.PenColor, o.PenWidth});
    }
    const QString drawing = tmp.filePath("session.LRV");
    // The answer is queued before the command, as trigger() does not return while the dialog is
    // open.
    AnswerFileDialog(form, "SaveDialog1", drawing);
    form.findChild<QAction*>("Saveas1")->trigger();
    ASSERT_TRUE(QFile::exists(drawing));

    // Emptying the drawing first makes sure that the four objects found later come from the file.
    form.findChild<QAction*>("New1")->trigger();
    EXPECT_EQ(v->ObjectsCount(), 0);
    AnswerFileDialog(form, "OpenDialog1", drawing);
    form.findChild<QAction*>("Open1")->trigger();
    ASSERT_EQ(v->ObjectsCount(), 4);
    for (int i = 0; i < 4; ++i) {
        const TLRVObject& o = *std::as_const(*v).GetObj(v->ObjectAtIndex(i));
        EXPECT_EQ(o.Kind, before[size_t(i)].kind) << i;
        EXPECT_EQ((TRect{o.Left, o.Top, o.Right, o.Bottom}), before[size_t(i)].corners) << i;
        EXPECT_EQ(o.PenColor, before[size_t(i)].pen) << i;
        EXPECT_EQ(o.PenWidth, before[size_t(i)].width) << i;
    }
    EXPECT_DOUBLE_EQ(v->MeasureScale(), 2) << "the drawing keeps its scale";

    // Into the picture, and counted.
    const TRect& line = before[0].corners;
    // The middle of the line is sampled, away from its ends: corners at 10 and 110 give x 60,
    // whose pixel starts at byte 180.
    const int mx = (line.left + line.right) / 2;
    // The scanline is fetched anew at each call and its bytes are copied, so no pointer is kept
    // across the command that changes the picture.
    const auto pixel = [&] { const uint8_t* p = v->Bitmap()->Scanline(line.top) + 3 * mx; return std::array<int, 3>{p[0], p[1], p[2]}; };
    const std::array<int, 3> under = pixel();
    form.findChild<QAction*>("Copyobjectstobackground1")->trigger();
    EXPECT_NE(pixel(), under) << "the line is now part of the picture";
    EXPECT_EQ(v->ObjectsCount(), 4) << "and the objects stay";
    QString count;
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) {
                count = b->text();
                b->done(QMessageBox::Ok);
            }
    });
    form.findChild<QAction*>("Objectscount1")->trigger();
    EXPECT_EQ(count, QStringLiteral("Objects count = 4"));
}
