// The main window's "&Effects" command: the previews dialog with the effect pages on the
// background picture.
#include <QAction>

#include "app/MainForm.h"
#include "proc/LumeronProc.h"
#include "proc/ui/LRPreviewsDialog.h"
#include "vector/LumeronVect.h"

void TMainForm::WireEffectsCommands()
{
    lr::InstallPreviewsDialog();
    if (auto* a = findChild<QAction*>("Effects1"))
        connect(a, &QAction::triggered, this, [this] { Guarded([this] { Effects1Click(); }); });
}

void TMainForm::Effects1Click()
{
    LumeronVect1()->Processing().ShowPreviews(lr::lrEffectPreviewEffects, true, -1, -1, -1, -1);
}
