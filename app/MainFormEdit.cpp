// The main window's clipboard commands: pictures through the view's processing object,
// objects through the vector view's own clipboard format.
#include "app/MainForm.h"
#include "proc/LumeronProc.h"
#include "vector/LumeronVect.h"

void TMainForm::CopyBitmapClick() { LumeronVect1()->Processing().CopyToClipboard(lr::lrcpAuto); }
void TMainForm::CutBitmapClick() { LumeronVect1()->Processing().CutToClipboard(lr::lrcpAuto, false, false); }
void TMainForm::PasteBitmapClick() { LumeronVect1()->Processing().PasteFromClipboard(lr::lrcpAuto, true, true, true); }
void TMainForm::PasteInRectClick() { LumeronVect1()->Processing().PasteFromClipboard(lr::lrcpSelection, true, false, true); }
void TMainForm::CopyObjectsClick() { LumeronVect1()->CopyObjectsToClipboard(); }
void TMainForm::CutObjectsClick() { LumeronVect1()->CutObjectsToClipboard(); }
void TMainForm::PasteObjectsClick() { LumeronVect1()->PasteObjectsFromClipboard(5, 5); }
