// The main window on the desktop: files named on the command line or dropped on the view,
// the "Recent files" list, and progress with cancel (Escape) for long loads.
#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QSettings>
#include <QStatusBar>

#include "app/MainForm.h"
#include "core/IOParams.h"
#include "core/LRBitmap.h"
#include "io/LRFileFormats.h"
#include "io/LumeronIO.h"
#include "vector/LumeronVect.h"

namespace {

// AddRecentFile cuts the list to this length, so a ninth file pushes out the oldest. It also keeps
// the menu's number keys to single digits.
constexpr int kMaxRecentFiles = 8;
const QString kRecentKey = QStringLiteral("RecentFiles");

// Goes through UTF-16, so names with characters outside the system's 8-bit encoding are kept
// intact.
std::filesystem::path ToFsPath(const QString& name) { return std::filesystem::path(name.toStdU16String()); }

// The text after the last dot, in lower case: "Plan.v2.DXF" gives "dxf". A name without a dot
// gives an empty suffix, which OpenPath treats as a picture.
QString SuffixOf(const QString& file) { return QFileInfo(file).suffix().toLower(); }

}  // namespace

// While a long operation runs on the UI thread, the progress handler lets the event loop
// paint the status bar; this filter keeps every user input away from the window meanwhile,
// except Escape, which asks the operation to stop.
class TMainForm::TBusyFilter : public QObject {
public:
    // The flag belongs to the caller and must outlive the filter; ShowProgress passes the window's
    // cancelRequested_.
    explicit TBusyFilter(bool* aborting) : aborting_(aborting) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
            // Escape just sets the flag. ShowProgress looks at it after pumping events and passes
            // the request on to the loader.
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && aborting_) *aborting_ = true;
            return true;
        case QEvent::KeyRelease: case QEvent::ShortcutOverride: case QEvent::Shortcut:
        case QEvent::MouseButtonPress: case QEvent::MouseButtonRelease: case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove: case QEvent::Wheel: case QEvent::DragEnter: case QEvent::DragMove:
        case QEvent::Drop: case QEvent::ContextMenu: case QEvent::Close:
            return true;
        // Paint, timer and other events pass through, so the window still redraws during the work.
        default:
            return QObject::eventFilter(watched, event);
        }
    }

private:
    bool* aborting_;
};

void TMainForm::BuildDesktopSupport()
{
    progressBar_ = new QProgressBar(statusBar1_);
    progressBar_->setObjectName("ProgressBar1");
    progressBar_->setRange(0, 100);
    progressBar_->setMaximumWidth(200);
    progressBar_->setVisible(false);
    statusBar1_->addPermanentWidget(progressBar_);

    // Without this, Qt sends the view no drag or drop events, and the filter on the next line
    // would have none to handle.
    lumeronVect1_->setAcceptDrops(true);
    lumeronVect1_->installEventFilter(this);

    lr::TLumeronIO& io = lr::ViewIO(*lumeronVect1_);
    // The loader calls back into the window while it works; ShowProgress sets up the busy state on
    // the first report and EndProgress takes it down.
    io.OnProgress = [this](void*, int per) { ShowProgress(per); };
    io.OnFinishWork = [this](void*) { EndProgress(); };
}

void TMainForm::BuildRecentMenu(QMenu* file, QAction* before)
{
    recentMenu_ = new QMenu(tr("Recent files"), file);
    recentMenu_->setObjectName("Recentfiles1");
    // Both inserts go directly in front of before, so the order becomes recent menu, separator,
    // before.
    file->insertMenu(before, recentMenu_);
    file->insertSeparator(before);
    UpdateRecentMenu();
}

QSettings& TMainForm::Settings()
{
    // Created on first use, so a store given through SetSettings before then is used in its place.
    if (!settings_) settings_ = std::make_unique<QSettings>(QStringLiteral("viradaruz-zuve"), QStringLiteral("viradaruz-zuve"));
    return *settings_;
}

void TMainForm::SetSettings(std::unique_ptr<QSettings> settings)
{
    settings_ = std::move(settings);
    UpdateRecentMenu();
}

QStringList TMainForm::RecentFiles()
{
    return Settings().value(kRecentKey).toStringList();
}

void TMainForm::AddRecentFile(const QString& file)
{
    // Stored as an absolute path, so a file opened by a relative name gets one entry, not two.
    // Removing it before the prepend moves a known file to the top of the list.
    const QString full = QFileInfo(file).absoluteFilePath();
    QStringList list = RecentFiles();
    list.removeAll(full);
    list.prepend(full);
    while (list.size() > kMaxRecentFiles) list.removeLast();
    Settings().setValue(kRecentKey, list);
    UpdateRecentMenu();
}

void TMainForm::UpdateRecentMenu()
{
    // The list can change before BuildRecentMenu has run; that method then fills the menu itself.
    if (!recentMenu_) return;
    recentMenu_->clear();
    const QStringList list = RecentFiles();
    for (int i = 0; i < list.size(); ++i) {
        const QString file = list[i];
        // The file name goes in last, so a "%1" inside it is not taken for a placeholder. The
        // digit after "&" is the entry's access key.
        QAction* a = recentMenu_->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(QFileInfo(file).fileName()));
        a->setToolTip(file);
        a->setData(file);
        connect(a, &QAction::triggered, this, [this, file] { Guarded([&] { OpenPaths({file}); }); });
    }
    recentMenu_->setEnabled(!list.isEmpty());
}

void TMainForm::SetStartupFiles(const QStringList& files)
{
    startupFiles_ = files;
}

bool TMainForm::OpenPaths(const QStringList& files)
{
    bool all = true;
    // OpenPath stands on the left of && so that it runs for each file. With all first, one failure
    // would skip the files after it.
    for (const QString& f : files) all = OpenPath(f) && all;
    return all;
}

bool TMainForm::OpenPath(const QString& file)
{
    const QString suffix = SuffixOf(file);
    bool ok = false;
    if (suffix == QLatin1String("lrv")) {
        ok = lumeronVect1_->LoadObjectsFromFile(ToFsPath(file), false);
        if (!ok) QMessageBox::warning(this, windowTitle(), tr("\"%1\" is not a vector-object file.").arg(file));
    } else if (suffix == QLatin1String("dxf")) {
        ok = lumeronVect1_->ImportDXF(ToFsPath(file));
        if (!ok) QMessageBox::warning(this, windowTitle(), tr("\"%1\" is not a DXF drawing.").arg(file));
    } else {
        ok = LoadBackgroundPicture(file);
    }
    // Failed and cancelled files stay out of the recent list. A picture loaded in part counts as
    // opened, since LoadBackgroundPicture returns true for it.
    if (ok) AddRecentFile(file);
    return ok;
}

bool TMainForm::LoadBackgroundPicture(const QString& file)
{
    lr::TLumeronIO& io = lr::ViewIO(*lumeronVect1_);
    lr::TLRBitmap* target = lumeronVect1_->Bitmap();
    // A load writes into the view's picture as it goes; keep the old one, and its parameters
    // (their resolution is what the measures use), so that a cancelled or failed load leaves
    // the view as it was.
    lr::TLRBitmap previous(*target);
    lr::TIOParams previousParams;
    previousParams.Assign(io.Params());
    // Reset here as well as in ShowProgress, because a short load may never report progress and
    // would otherwise see the last load's cancel.
    cancelled_ = false;
    const QString name = QFileInfo(file).fileName();
    statusBar1_->showMessage(tr("Loading %1...").arg(name));
    const bool ok = io.LoadFromFile(ToFsPath(file), true);
    // Ends the busy state even if the loader did not report its finish. A second call finds no
    // filter and does no harm.
    EndProgress();
    if (ok) {
        statusBar1_->showMessage(tr("Loaded %1").arg(name), 5000);
        return true;
    }
    const lr::TLRReadResult result = io.LastResult();
    // A failed load can still carry an Ok result; the message then gives a general reason instead
    // of an empty one.
    const QString reason = QString::fromStdString(result.Ok() ? std::string("unknown or damaged picture") : result.Text());
    // A partial picture is kept only if the user did not cancel and there is something to show.
    // Otherwise the old picture and its parameters are put back below.
    if (!cancelled_ && result.Partial() && result.Code != lr::lrrCancelled && !target->IsEmpty()) {
        // The rows that were read are shown; the note stays until the next load.
        statusBar1_->showMessage(tr("\"%1\" was loaded only in part: %2").arg(name, reason));
        return true;
    }
    *target = previous;
    // The picture and its parameters go back together, and the view is told afterwards, so it
    // redraws and measures with a matching pair.
    io.Params().Assign(previousParams);
    lumeronVect1_->Update();
    lumeronVect1_->ImageChange(lr::lricsInteraction);
    if (cancelled_) {
        statusBar1_->showMessage(tr("Loading %1 cancelled").arg(name), 5000);
    } else {
        statusBar1_->clearMessage();
        QMessageBox::warning(this, windowTitle(), tr("Cannot open \"%1\":\n%2").arg(name, reason));
    }
    return false;
}

void TMainForm::ShowProgress(int per)
{
    // No filter means this is the first report of an operation, so the timer and the cancel flag
    // start afresh. The filter goes on the application, not the window, so input to other windows
    // and dialogs is held back too.
    if (!busyFilter_) {
        cancelled_ = false;
        busyTimer_.start();
        busyFilter_ = std::make_unique<TBusyFilter>(&cancelRequested_);
        cancelRequested_ = false;
        qApp->installEventFilter(busyFilter_.get());
        progressBar_->setFormat(tr("%p% (Esc cancels)"));
    }
    progressBar_->setValue(std::clamp(per, 0, 100));
    // Show the bar only for work that takes a moment; repaint at most every 50 ms.
    if (busyTimer_.elapsed() < progressDelayMs_ || (lastPump_.isValid() && lastPump_.elapsed() < 50)) return;
    progressBar_->setVisible(true);
    lastPump_.start();
    // Here the status bar gets painted and a waiting Escape reaches the filter, so a cancel is
    // noticed on a pass that gets this far, not on each report.
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    if (cancelRequested_) {
        cancelled_ = true;
        // Just asks the loader to stop. LoadFromFile still has to return, and cancelled_ then
        // tells LoadBackgroundPicture that the user ended it.
        lr::ViewIO(*lumeronVect1_).SetAborting(true);
    }
}

void TMainForm::EndProgress()
{
    if (busyFilter_) qApp->removeEventFilter(busyFilter_.get());
    busyFilter_.reset();
    // An invalid timer lets the next operation paint without waiting out the 50 ms left from this
    // one.
    lastPump_.invalidate();
    if (progressBar_) progressBar_->setVisible(false);
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    // The window filters the two colour swatches as well as the view; events of the swatches
    // branch off here.
    if (watched != lumeronVect1_) return SwatchEvent(watched, event) || QMainWindow::eventFilter(watched, event);
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
        // Drag enter and drag move events both derive from QDropEvent, so one cast serves both.
        auto* e = static_cast<QDropEvent*>(event);
        if (e->mimeData()->hasUrls()) {
            e->acceptProposedAction();
            return true;
        }
    } else if (event->type() == QEvent::Drop) {
        auto* e = static_cast<QDropEvent*>(event);
        QStringList files;
        for (const QUrl& u : e->mimeData()->urls())
            if (u.isLocalFile()) files << u.toLocalFile();
        // Links that are not local files were left out above. If none remain, the drop is not
        // taken and goes on to the view.
        if (files.isEmpty()) return false;
        e->acceptProposedAction();
        // Open after the drop has finished, so a message box does not run inside the drag.
        QMetaObject::invokeMethod(this, [this, files] { Guarded([&] { OpenPaths(files); }); }, Qt::QueuedConnection);
        // The queued call holds its own copy of files, since the local list is gone by the time it
        // runs.
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}
