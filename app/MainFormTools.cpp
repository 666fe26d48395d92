// The main window's tool commands that run on the view's processing object.
#include "app/GrayForce.h"
#include "app/MainForm.h"
#include "proc/LumeronProc.h"
#include "vector/LumeronVect.h"

void TMainForm::Grayforce1Click()
{
    if (!grayForce_ || grayForce_->exec() != QDialog::Accepted) return;
    // The lower bound, the upper bound and the mark colour, in this order.
    const lr::TRGB lower = grayForce_->LowerColor();
    const lr::TRGB upper = grayForce_->UpperColor();
    const lr::TRGB mark = grayForce_->MarkColor();
    LumeronVect1()->Processing().CastColorRange(lower, upper, mark);
}
