// The main window's colour commands that open the previews dialog: "&Adjust color" on the
// background picture, and "Adjust" on the first selected picture object.
#include <QAction>
#include <QPushButton>

#include "app/MainForm.h"
#include "proc/LumeronProc.h"
#include "proc/ui/LRPreviewsDialog.h"
#include "vector/LumeronVect.h"

void TMainForm::WireAdjustCommands()
{
    lr::InstallPreviewsDialog();
    if (auto* a = findChild<QAction*>("Adjustcolor1"))
        connect(a, &QAction::triggered, this, [this] { Guarded([this] { Adjustcolor1Click(); }); });
    if (auto* b = findChild<QPushButton*>("Button2"))
        connect(b, &QPushButton::clicked, this, [this] { Guarded([this] { Button2Click(); }); });
}

void TMainForm::Adjustcolor1Click()
{
    LumeronVect1()->Processing().ShowPreviews(lr::lrColorPreviewEffects, true, -1, -1, -1, -1);
}

void TMainForm::Button2Click()
{
    lr::TLumeronVect* v = LumeronVect1();
    for (int i = 0; i < v->SelObjectsCount(); ++i) {
        const int h = v->SelObjectAt(i);
        if (v->ObjKind(h) != lr::lrokBitmap) continue;
        const lr::TLRBitmap* shared = v->ObjBitmap(h);
        if (!shared) return;
        // The dialog edits a picture of this object alone: a picture shared with other
        // objects (or the template) must not change for them.
        lr::TLRBitmap own(*shared);
        if (const lr::TLRBitmap* a = shared->AlphaChannelIfAny()) own.ReplaceAlphaChannel(std::make_unique<lr::TLRBitmap>(*a));
        lr::TLumeronProc proc(&own);
        if (proc.ShowPreviews(lr::TPreviewEffects{lr::peAll}, true, -1, -1, -1, -1)) v->SetObjBitmap(h, &own);
        v->Invalidate();
        v->update();
        return;
    }
}
