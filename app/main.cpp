// Start-up: the application titled "Viradaruz Zuve", its main window and the gray-force
// dialog, both kept until the main window closes and the message loop ends.
#include <algorithm>
#include <cstdlib>
#include <memory>

#include <QApplication>
#include <QTimer>

#include "app/GrayForce.h"
#include "app/MainForm.h"
#include "io/LRIOHooks.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("Viradaruz Zuve");
    lr::InstallIOHooks();  // the bitmap's load/save conveniences and the quantizer

    auto mainForm = std::make_unique<TMainForm>();
    auto grayForce = std::make_unique<TGrayForce>(mainForm.get());
    mainForm->SetGrayForce(grayForce.get());
    // Files named on the command line (a desktop passes the files to open this way); "--" ends
    // the options, so a file whose name starts with "-" can be given after it.
    QStringList files;
    bool optionsEnded = false;
    const QStringList args = QApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (!optionsEnded && args[i] == QLatin1String("--")) { optionsEnded = true; continue; }
        if (!optionsEnded && args[i].startsWith(QLatin1Char('-'))) continue;
        files << args[i];
    }
    mainForm->SetStartupFiles(files);
    mainForm->show();

    // Scripted runs (the smoke test) close the main window after this many milliseconds.
    if (const char* ms = std::getenv("LR_QUIT_AFTER_MS")) {
        const long v = std::strtol(ms, nullptr, 10);
        if (v > 0) QTimer::singleShot(int(std::min<long>(v, 24L * 3600 * 1000)), mainForm.get(), &QWidget::close);
    }
    const int rc = app.exec();
    grayForce.reset();  // owned by the application object, freed before the main window
    mainForm.reset();
    return rc;
}
