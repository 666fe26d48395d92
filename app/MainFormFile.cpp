// The main window's object-file commands: open and save drawings, import DXF.
#include <QFileDialog>
#include <QMessageBox>

#include "app/MainForm.h"
#include "vector/LumeronVect.h"

namespace {

// Runs the form's open dialog with the command's filter and default extension; the
// chosen file, or an empty name when the dialog was cancelled.
QString RunOpenDialog(QWidget* form, const QString& filter, const QString& suffix)
{
    auto* d = form->findChild<QFileDialog*>(QStringLiteral("OpenDialog1"));
    if (!d) return QString();
    d->setNameFilter(filter);
    d->setDefaultSuffix(suffix);
    if (d->exec() != QDialog::Accepted || d->selectedFiles().isEmpty()) return QString();
    return d->selectedFiles().constFirst();
}

std::filesystem::path ToPath(const QString& name) { return std::filesystem::path(name.toStdU16String()); }

}  // namespace

void TMainForm::Open1Click()
{
    const QString name = RunOpenDialog(this, QStringLiteral("Lumeron Objects (*.LRV)"), QStringLiteral("LRV"));
    if (name.isEmpty()) return;
    // Replaces all objects; a damaged file raises and is shown by the guard.
    if (!LumeronVect1()->LoadObjectsFromFile(ToPath(name), false))
        QMessageBox::warning(this, windowTitle(), tr("\"%1\" is not a vector-object file.").arg(name));
    else {
        AddRecentFile(name);
        SyncMeasureControls();  // the drawing brings its unit and scale
    }
}

void TMainForm::DXF1Click()
{
    const QString name = RunOpenDialog(this, QStringLiteral("AutoCAD DXF (*.DXF)"), QStringLiteral("DXF"));
    if (!name.isEmpty() && LumeronVect1()->ImportDXF(ToPath(name))) AddRecentFile(name);
}

void TMainForm::Saveas1Click()
{
    auto* d = findChild<QFileDialog*>(QStringLiteral("SaveDialog1"));
    if (!d || d->exec() != QDialog::Accepted || d->selectedFiles().isEmpty()) return;
    const QString name = d->selectedFiles().constFirst();
    if (!LumeronVect1()->SaveObjectsToFile(ToPath(name), lr::lrhAll))
        QMessageBox::warning(this, windowTitle(), tr("Cannot write \"%1\".").arg(name));
}
