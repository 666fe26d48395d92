// The "Measure" menu: calibration from a line of known length, the live results table and
// its CSV export, and the unit kept with the drawing.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QFile>
#include <QLineEdit>
#include <QTableWidget>
#include <QTemporaryDir>

#include "app/MainForm.h"
#include "vector/LRMeasureTable.h"
#include "vector/LumeronVect.h"

using namespace lr;

namespace {

// Each test gets a window of its own, so a calibration made in one test cannot reach the next.
class MainFormMeasure : public ::testing::Test {
protected:
    void SetUp() override
    {
        form = std::make_unique<TMainForm>();
        form->show();
        QApplication::processEvents();
        QApplication::processEvents();
    }
    TLumeronVect* View() { return form->LumeronVect1(); }
    // Adds an object built from the view's template record, which supplies the fields not set
    // here. AddRecord's handle is returned for later lookups. RefreshResults is called by hand, so
    // the table already has the new row when this returns.
    int Add(uint8_t kind, int l, int t, int r, int b, const char* name = "")
    {
        TLRVObject o = View()->TemplateObject();
        o.BitmapIndex = -1;
        o.Kind = kind;
        o.Left = l; o.Top = t; o.Right = r; o.Bottom = b;
        o.Name = name;
        const int h = View()->AddRecord(o);
        form->RefreshResults();
        return h;
    }
    QString Cell(int row, int col) { return form->ResultsTable1()->item(row, col)->text(); }
    std::unique_ptr<TMainForm> form;
};

}  // namespace

// Traces one calibration through unit, scale, controls and table. The line runs from x = 10 to x =
// 210, so 200 pixels stand for 5 cm and one pixel for 5 / 200 = 0.025 cm.
TEST_F(MainFormMeasure, A200PixelLineCalibratedAs5CmGives0025CmPerPixel)
{
    const int line = Add(lrokLine, 10, 10, 210, 10, "scale bar");
    Add(lrokBox, 20, 40, 120, 80, "cell");
    // The line must be the selected object, since the calibration takes its pixel length from the
    // selection.
    View()->SelectObject(line);
    ASSERT_TRUE(form->CalibrateFromSelection(5.0, lruCentimeters));
    EXPECT_EQ(View()->MUnit(), lruCentimeters);
    const TLRUnitsPerPixel upp = UnitsPerPixel(View()->MUnit(), View()->MeasureDpiX(), View()->MeasureDpiY(), View()->MeasureScale());
    EXPECT_NEAR(upp.X, 0.025, 1e-12);
    // The measure controls show the unit and the new scale.
    EXPECT_EQ(form->findChild<QComboBox*>("ComboBox2")->currentIndex(), int(lruCentimeters));
    EXPECT_NEAR(form->findChild<QLineEdit*>("Edit1")->text().toDouble(), View()->MeasureScale(), 1e-9);
    // The table: the line is 5 cm, the box next to it 100 x 40 pixels = 2.5 x 1 cm.
    ASSERT_EQ(form->ResultsTable1()->rowCount(), 2);
    EXPECT_EQ(Cell(0, 2), QStringLiteral("5.00"));
    // Column 3 is the perimeter, 2 x (2.5 + 1) = 7 cm, and column 4 is the area, 2.5 x 1 = 2.5
    // square cm.
    EXPECT_EQ(Cell(1, 3), QStringLiteral("7.00"));
    EXPECT_EQ(Cell(1, 4), QStringLiteral("2.50"));
    // Nothing to calibrate from: no change.
    View()->UnSelectAllObjects();
    // Asks for another unit than the current one, so a call that failed but still stored its unit
    // would show in the next check.
    EXPECT_FALSE(form->CalibrateFromSelection(3.0, lruMillimeters));
    EXPECT_EQ(View()->MUnit(), lruCentimeters);
}

TEST_F(MainFormMeasure, TheTableFollowsInsertionsMovesRemovalsAndSelection)
{
    form->findChild<QAction*>("Resultstable1")->trigger();
    EXPECT_TRUE(form->ResultsDock1()->isVisible());
    const int a = Add(lrokLine, 0, 0, 30, 40);
    EXPECT_EQ(form->ResultsTable1()->rowCount(), 1);
    const int b = Add(lrokBox, 0, 0, 10, 10);
    EXPECT_EQ(form->ResultsTable1()->rowCount(), 2);
    // Moving changes the figures once the view reports the change.
    View()->GetObj(a)->Right = 60;
    View()->GetObj(a)->Bottom = 80;
    // Writing the record's fields directly tells nobody, so the change handler is called by hand.
    // The line grows from 30 x 40 to 60 x 80, that is from 50 to 100 pixels long.
    View()->OnVectorialChanged(View());
    const TLRObjectMeasure m = MeasureObject(*View(), a, UnitsPerPixel(View()->MUnit(), View()->MeasureDpiX(), View()->MeasureDpiY(), View()->MeasureScale()));
    // The expected text comes from the same measuring and formatting calls, so the test does not
    // depend on the default unit or resolution.
    EXPECT_EQ(Cell(0, 2), View()->FormatMeasure(*m.Length));
    // Selecting a row selects the object, and the other way round.
    form->ResultsTable1()->selectRow(1);
    EXPECT_TRUE(View()->IsSelObject(b));
    EXPECT_FALSE(View()->IsSelObject(a));
    // The selection is emptied first, so that row 0 can only be selected because of the object
    // chosen next.
    View()->UnSelectAllObjects();
    View()->SelectObject(a);
    const QList<QTableWidgetItem*> sel = form->ResultsTable1()->selectedItems();
    ASSERT_FALSE(sel.isEmpty());
    EXPECT_EQ(sel.front()->row(), 0);
    View()->RemoveObject(a);
    // The handler is called after the removal as well, and the table then drops the row.
    View()->OnVectorialChanged(View());
    EXPECT_EQ(form->ResultsTable1()->rowCount(), 1);
}

// The names hold a comma and double quotes, the characters that force a CSV writer to quote and a
// reader to undo it.
TEST_F(MainFormMeasure, CsvRoundTripsWithTheFiguresShown)
{
    const int line = Add(lrokLine, 10, 10, 210, 10, "bar, 5 cm");
    Add(lrokEllipse, 0, 0, 40, 20, "pore \"7\"");
    View()->SelectObject(line);
    ASSERT_TRUE(form->CalibrateFromSelection(5.0, lruCentimeters));
    QTemporaryDir tmp;
    const QString file = tmp.filePath("measures.csv");
    ASSERT_TRUE(form->ExportMeasuresCsv(file));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const std::vector<QStringList> rows = ParseCsv(QString::fromUtf8(f.readAll()));
    // One line for unit and scale, one for the headings, then one per object, so the object in
    // table row r is in file row r + 2.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0][0], QStringLiteral("# unit=cm"));
    EXPECT_TRUE(rows[0][1].startsWith(QLatin1String("scale=")));
    EXPECT_EQ(rows[2][2], QStringLiteral("bar, 5 cm"));
    EXPECT_EQ(rows[3][2], QStringLiteral("pore \"7\""));
    // The file has one more column before the figures than the table: table column 2 is file
    // column 3, and file column 2 is the name.
    for (int r = 0; r < 2; ++r)
        for (int c = 2; c < 6; ++c) EXPECT_EQ(rows[size_t(r) + 2][c + 1], Cell(r, c)) << r << "," << c;
}
