// The main window's background picture: loaded aside first, so that a file that cannot
// be read leaves the picture (and its resolution, which the measures use) as they were.
#include <QFileInfo>
#include <QMessageBox>
#include <QStatusBar>

#include <filesystem>

#include "app/MainForm.h"
#include "core/IOParams.h"
#include "core/LRBitmap.h"
#include "io/LumeronIO.h"
#include "vector/LumeronVect.h"

bool TMainForm::LoadBackgroundImage(const QString& fileName)
{
    lr::TLumeronVect* view = LumeronVect1();
    if (!view || fileName.isEmpty()) return false;
    lr::TLumeronIO& viewIO = lr::ViewIO(*view);
    // A stand-alone reader with the view's loading settings and progress display.
    lr::TLumeronIO reader;
    reader.Params().Assign(viewIO.Params());
    reader.SetAutoAdjustDPI(viewIO.AutoAdjustDPI());
    reader.SetFilteredAdjustDPI(viewIO.FilteredAdjustDPI());
    reader.SetBackground(viewIO.Background());
    reader.OnProgress = viewIO.OnProgress;
    const bool whole = reader.LoadFromFile(std::filesystem::path(fileName.toStdU16String()), true);
    const lr::TLRReadResult result = reader.LastResult();
    const QString shown = QFileInfo(fileName).fileName();
    const bool partial = !whole && result.Partial() && !reader.Bitmap()->IsEmpty();
    if (!whole && !partial) {
        const QString why = QString::fromStdString(result.Ok() ? std::string("unknown or damaged picture") : result.Text());
        QMessageBox::warning(this, windowTitle(), tr("Cannot open \"%1\":\n%2").arg(shown, why));
        return false;
    }
    lr::TLRBitmap* target = view->Bitmap();
    if (!target) return false;
    target->Assign(*reader.Bitmap());
    viewIO.Params().Assign(reader.Params());
    view->Update();
    view->ImageChange(lr::lricsNewImage);
    if (partial)
        StatusBar1()->showMessage(tr("\"%1\" was loaded only in part: %2").arg(shown, QString::fromStdString(result.Text())));
    else
        StatusBar1()->clearMessage();
    return true;
}
