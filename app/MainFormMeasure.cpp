// The "Measure" menu: calibration from an object of known length, the results table (a dock
// beside the view listing every object's measures in the current unit, live) and its export
// as CSV. The unit travels with the drawing beside its scale.
#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QSaveFile>
#include <QSignalBlocker>
#include <QTableWidget>

#include "app/MainForm.h"
#include "vector/LRMeasureTable.h"
#include "vector/LumeronVect.h"

namespace {

// The units of the unit box, in its order.
constexpr int kUnitBoxCount = 7;

// An absent measure gives an empty string, so a quantity that an object does not have stays
// distinct in the table from one measured as zero.
QString Figure(const std::optional<double>& v, const lr::TLumeronVect& view)
{
    return v ? view.FormatMeasure(*v) : QString();
}

}  // namespace

// Assigns its handlers straight to lumeronVect1_, so the view must exist before this runs.
void TMainForm::BuildMeasureSupport()
{
    QMenu* menu = menuBar()->addMenu(tr("Measure"));
    menu->setObjectName("Measure1");
    QAction* calibrate = menu->addAction(tr("Set scale from selection..."));
    calibrate->setObjectName("Setscalefromselection1");
    connect(calibrate, &QAction::triggered, this, [this] { Guarded([this] { SetScaleFromSelectionClick(); }); });

    resultsDock_ = new QDockWidget(tr("Measures"), this);
    resultsDock_->setObjectName("ResultsDock1");
    // The six columns are tied to the header labels, the cells array and the column loop in
    // RefreshResults; change them together.
    resultsTable_ = new QTableWidget(0, 6, resultsDock_);
    resultsTable_->setObjectName("ResultsTable1");
    resultsTable_->setSelectionBehavior(QAbstractItemView::SelectRows);
    resultsTable_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    resultsTable_->verticalHeader()->setVisible(false);
    resultsTable_->horizontalHeader()->setStretchLastSection(true);
    resultsDock_->setWidget(resultsTable_);
    addDockWidget(Qt::BottomDockWidgetArea, resultsDock_);
    resultsDock_->hide();
    QAction* table = resultsDock_->toggleViewAction();
    table->setText(tr("Results table"));
    table->setObjectName("Resultstable1");
    menu->addAction(table);
    // Qt emits this signal for selection changes made by code as well as by the user, which is why
    // the methods that fill or select rows block the table's signals.
    connect(resultsTable_, &QTableWidget::itemSelectionChanged, this, [this] { Guarded([this] { ResultsRowsSelected(); }); });

    QAction* csv = menu->addAction(tr("Export measures as CSV..."));
    csv->setObjectName("Exportmeasures1");
    connect(csv, &QAction::triggered, this, [this] {
        Guarded([this] {
            const QString name = QFileDialog::getSaveFileName(this, tr("Export measures"), QString(), tr("CSV (*.csv)"));
            if (!name.isEmpty() && !ExportMeasuresCsv(name))
                QMessageBox::warning(this, windowTitle(), tr("Cannot write \"%1\".").arg(name));
        });
    });

    // One refresh serves all three view events. The handlers are assigned, not connected, so
    // assigning another one to the same event replaces the refresh. The move handler leaves its
    // two reference arguments as they came.
    const auto refresh = [this] { Guarded([this] { RefreshResults(); }); };
    lumeronVect1_->OnVectorialChanged = [refresh](lr::TLumeronVect*) { refresh(); };
    lumeronVect1_->OnNewObject = [refresh](lr::TLumeronVect*, int) { refresh(); };
    lumeronVect1_->OnObjectMoveResize = [refresh](lr::TLumeronVect*, int, int, int&, int&) { refresh(); };
}

// Both the table and the CSV export take their rows from here, so they show the same objects
// converted with the same unit, resolution and scale.
std::vector<lr::TLRObjectMeasure> TMainForm::CurrentMeasures() const
{
    const lr::TLumeronVect& v = *lumeronVect1_;
    return lr::MeasureObjects(v, lr::UnitsPerPixel(v.MUnit(), v.MeasureDpiX(), v.MeasureDpiY(), v.MeasureScale()));
}

// Rebuilds the whole table instead of patching rows, then restores the selection from the view. It
// does nothing while the table is null, so callers need not check, and it also runs while the dock
// is hidden, so the rows are current when it is shown.
void TMainForm::RefreshResults()
{
    if (!resultsTable_) return;
    const lr::TLumeronVect& v = *lumeronVect1_;
    const std::vector<lr::TLRObjectMeasure> rows = CurrentMeasures();
    const QString unit = lr::UnitName(v.MUnit());
    // Dropping selected rows would otherwise signal a selection change, and ResultsRowsSelected
    // would then rewrite the view's own selection.
    const QSignalBlocker block(resultsTable_);
    resultsTable_->setHorizontalHeaderLabels({tr("Kind"), tr("Name"), tr("Length (%1)").arg(unit),
                                              tr("Perimeter (%1)").arg(unit), tr("Area (%1%2)").arg(unit, QChar(0x00B2)),
                                              tr("Angle (degrees)")});
    // Rows that remain keep their old items until setItem below replaces them; the table owns its
    // items and deletes the replaced ones.
    resultsTable_->setRowCount(int(rows.size()));
    for (int r = 0; r < int(rows.size()); ++r) {
        const lr::TLRObjectMeasure& m = rows[size_t(r)];
        const QString cells[] = {QLatin1String(lr::ObjectKindName(m.Kind)), m.Name, Figure(m.Length, v),
                                 Figure(m.Perimeter, v), Figure(m.Area, v), Figure(m.Angle, v)};
        for (int c = 0; c < 6; ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            // The handle ties a row to its object, so selection does not depend on row order. The
            // readers take it from column 0.
            item->setData(Qt::UserRole, m.Handle);
            if (c >= 2) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            resultsTable_->setItem(r, c, item);
        }
    }
    SyncResultsSelection();
}

void TMainForm::SyncResultsSelection()
{
    if (!resultsTable_) return;
    const lr::TLumeronVect& v = *lumeronVect1_;
    // Without the block, clearSelection would run ResultsRowsSelected with nothing selected, which
    // unselects the view's objects before the loop below can ask about them.
    const QSignalBlocker block(resultsTable_);
    resultsTable_->clearSelection();
    for (int r = 0; r < resultsTable_->rowCount(); ++r)
        if (QTableWidgetItem* it = resultsTable_->item(r, 0); it && v.IsSelObject(it->data(Qt::UserRole).toInt()))
            resultsTable_->selectRow(r);
}

// Carries the selection from the table to the view, the opposite way to SyncResultsSelection.
void TMainForm::ResultsRowsSelected()
{
    lr::TLumeronVect& v = *lumeronVect1_;
    // Handles are copied out first because a refresh deletes the table's items, so no item pointer
    // is held while the view is being changed.
    std::vector<int> handles;
    // selectedItems returns one item per cell, so two full rows give twelve items; keeping column
    // 0 leaves one handle for each row.
    for (QTableWidgetItem* it : resultsTable_->selectedItems())
        if (it->column() == 0) handles.push_back(it->data(Qt::UserRole).toInt());
    v.UnSelectAllObjects();
    for (int h : handles)
        if (v.IsValidObject(h)) v.SelectObject(h);
}

// Returns false with the view unchanged when nothing is selected, the object has no usable length
// or no scale can be derived; the unit and scale are set only after these checks.
bool TMainForm::CalibrateFromSelection(double realLength, lr::TLRUnits unit)
{
    lr::TLumeronVect& v = *lumeronVect1_;
    if (v.SelObjectsCount() == 0) return false;
    // With several objects selected the last in the selection list counts: of three, index 2.
    // SetScaleFromSelectionClick tests the same one.
    const int h = v.SelObjectAt(v.SelObjectsCount() - 1);
    // Measured in the new unit at scale 1.0, so the scale in force does not enter the result and
    // calibrating again does not compound it.
    const lr::TLRObjectMeasure m =
        lr::MeasureObject(v, h, lr::UnitsPerPixel(unit, v.MeasureDpiX(), v.MeasureDpiY(), 1.0));
    const std::optional<double> length = lr::CalibrationLength(m);
    if (!length) return false;
    const std::optional<double> scale = lr::ScaleForKnownLength(*length, realLength);
    if (!scale) return false;
    v.SetMUnit(unit);
    v.SetMeasureScale(*scale);
    SyncMeasureControls();
    RefreshResults();
    return true;
}

void TMainForm::SetScaleFromSelectionClick()
{
    lr::TLumeronVect& v = *lumeronVect1_;
    // Checked before the dialog opens, so the user is not asked for a length that cannot be used.
    // Only the presence of a length matters here, so default units per pixel will do.
    if (v.SelObjectsCount() == 0 ||
        !lr::CalibrationLength(lr::MeasureObject(v, v.SelObjectAt(v.SelObjectsCount() - 1), lr::TLRUnitsPerPixel{}))) {
        QMessageBox::information(this, windowTitle(), tr("Select a line, a ruler or a shape whose real length you know."));
        return;
    }
    QDialog d(this);
    d.setWindowTitle(tr("Set scale from selection"));
    auto* form = new QFormLayout(&d);
    auto* length = new QDoubleSpinBox(&d);
    length->setObjectName("CalibrationLength");
    length->setDecimals(6);
    length->setRange(1e-9, 1e12);
    length->setValue(1);
    auto* unit = new QComboBox(&d);
    unit->setObjectName("CalibrationUnit");
    // Entries are added in enum order, so an entry's index is its unit's value and can be cast
    // back after the dialog.
    for (int u = 0; u < kUnitBoxCount; ++u) unit->addItem(lr::UnitName(lr::TLRUnits(u)));
    // A unit beyond the list selects the last entry: value 9 gives min(9, 6) = 6.
    unit->setCurrentIndex(std::min<int>(v.MUnit(), kUnitBoxCount - 1));
    form->addRow(tr("Real length:"), length);
    form->addRow(tr("Unit:"), unit);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &d);
    connect(buttons, &QDialogButtonBox::accepted, &d, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
    form->addRow(buttons);
    if (d.exec() != QDialog::Accepted) return;
    if (!CalibrateFromSelection(length->value(), lr::TLRUnits(unit->currentIndex())))
        QMessageBox::warning(this, windowTitle(), tr("The selected object has no length to calibrate from."));
}

void TMainForm::SyncMeasureControls()
{
    const lr::TLumeronVect& v = *lumeronVect1_;
    // The earlier flag is put back at the end instead of false, so a call made during another
    // update does not end that update's protection.
    const bool was = updatingControls_;
    updatingControls_ = true;
    // A unit the box does not list leaves the box as it was; the scale is still written.
    if (int(v.MUnit()) < kUnitBoxCount) {
        auto* box = findChild<QComboBox*>("ComboBox2");
        const QSignalBlocker b(box);
        box->setCurrentIndex(int(v.MUnit()));
    }
    auto* scale = findChild<QLineEdit*>("Edit1");
    const QSignalBlocker b(scale);
    // Twelve significant digits without trailing zeros: 0.5 shows as 0.5 and a third as
    // 0.333333333333. The view keeps its full value.
    scale->setText(QString::number(v.MeasureScale(), 'g', 12));
    updatingControls_ = was;
}

bool TMainForm::ExportMeasuresCsv(const QString& fileName)
{
    const lr::TLumeronVect& v = *lumeronVect1_;
    lr::TLRMeasureCsvHeader h;
    h.Unit = v.MUnit();
    h.Scale = v.MeasureScale();
    h.DpiX = v.MeasureDpiX();
    h.DpiY = v.MeasureDpiY();
    h.Digits = v.FloatDigits();
    h.Precision = v.FloatPrecision();
    // Written beside the old file and renamed over it, so a failed export keeps the old one.
    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly)) return false;
    // The write result is not tested here because QSaveFile remembers a failed write, and commit
    // then returns false.
    f.write(lr::MeasuresToCsv(CurrentMeasures(), h).toUtf8());
    return f.commit();
}
