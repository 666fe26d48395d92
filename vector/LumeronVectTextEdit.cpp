// TLumeronVect's in-place editing: a text object is edited in a flat one-line edit laid over
// it, a memo in the memo editor; both follow the view's zoom and scrolling, take the keys
// first through OnTextKeyDown, and write back into the object when editing ends.
#include <algorithm>
#include <cmath>

#include <QFocusEvent>
#include <QFontMetrics>
#include <QPalette>

#include "vector/LRTextControl.h"
#include "vector/LumeronVect.h"
#include "vector/tools/LRVectTool.h"

namespace lr {

TLRLineEdit* TLumeronVect::TextEdit()
{
    if (!lineEdit_) {
        lineEdit_ = new TLRLineEdit(this);   // owned by the view's child tree
        lineEdit_->hide();
        lineEdit_->OnKeyDown = [this](int& key, TLRShiftState shift) { LineEditKey(key, shift); };
        QObject::connect(lineEdit_, &QLineEdit::textEdited, this, [this] { LineEditChanged(); });
    }
    return lineEdit_;
}

TLRTextControl* TLumeronVect::TextControl()
{
    if (!textControl_) {
        textControl_ = new TLRTextControl(this);
        textControl_->hide();
        textControl_->OnKeyDown = [this](int& key, TLRShiftState shift) { MemoEditKey(key, shift); };
        textControl_->OnCursorMoved = [this](TLRTextControl*) {
            if (OnTextEditCursorMoved) OnTextEditCursorMoved(this);
        };
    }
    return textControl_;
}

double TLumeronVect::EditZoom() const
{
    const TLRVObject* o = editedObject_ >= 0 ? GetObj(editedObject_) : nullptr;
    const TLRVectMapping m = ScreenMapping(o ? o->Layer : 0);
    return m.ZoomY > 0 ? m.ZoomY / 100.0 : 1.0;
}

void TLumeronVect::BeginTextEdit(int hobj)
{
    if (editedObject_ >= 0) EndTextEdit();
    if (!IsValidObject(hobj)) return;
    TLRVObject* o = GetObj(hobj);
    if (!o->TextEditable || (o->Kind != lrokText && o->Kind != lrokMemo)) {
        editedObject_ = -1;
        return;
    }
    if (OnBeginTextEdit) OnBeginTextEdit(this, hobj);
    if (!IsValidObject(hobj)) return;   // the handler took it away
    o = GetObj(hobj);
    editedObject_ = hobj;
    // A press that starts the editor (double click, insertion) has saved the state before
    // it; F2 and calls from the program have not, so the edit saves one when it ends.
    editUndoByPress_ = pressUndoOpen_;
    editPressChanged_ = editUndoByPress_ && tool_ && tool_->ChangedByMouse();
    editUndoSerial_ = undoSerial_;
    editStartRight_ = o->Right;
    editStartBottom_ = o->Bottom;
    SetDrawingEditedObject(hobj);
    QWidget* editor = nullptr;
    if (o->Kind == lrokText) {
        TLRLineEdit* e = TextEdit();
        editStartText_ = o->Text;
        e->setText(o->Text);
        e->setCursorPosition(int(o->Text.size()));
        editor = e;
    } else {
        TLRTextControl* c = TextControl();
        c->BeginEdit(*o);
        editor = c;
    }
    PlaceTextEditor();
    editor->show();
    editor->raise();
    editor->setFocus(Qt::OtherFocusReason);
    if (OnActivateTextEdit) OnActivateTextEdit(this);
    if (OnTextEdit) OnTextEdit(this, hobj, editor);
}

bool TLumeronVect::EndTextEdit()
{
    if (editedObject_ < 0) return false;
    const int h = editedObject_;
    const double zoom = EditZoom();
    editedObject_ = -1;
    if (IsValidObject(h)) {
        TLRVObject* o = GetObj(h);
        if (o->Kind == lrokText && lineEdit_ && lineEdit_->isVisible()) {
            const QString text = lineEdit_->text();
            int right = o->Right;
            if (o->TextAutoSize) right = o->Left + Trunc(QFontMetrics(lineEdit_->font()).horizontalAdvance(text) / zoom);
            SettleTextEditUndo(h, text != o->Text || right != editStartRight_);
            if (IsValidObject(h)) {
                o = GetObj(h);
                o->Text = text;
                o->Right = right;
            }
        } else if (o->Kind == lrokMemo && textControl_ && textControl_->isVisible()) {
            // The editor is one pixel taller than the object's rectangle.
            const int bottom = o->TextAutoSize ? o->Top + Trunc((textControl_->height() - 1) / zoom) : o->Bottom;
            SettleTextEditUndo(h, !SameMemoContent(*o, textControl_->Memo()) || bottom != editStartBottom_);
            if (IsValidObject(h)) {
                o = GetObj(h);
                textControl_->EndEdit(*o);
                o->Bottom = bottom;
            }
        }
    }
    const bool hadFocus = (lineEdit_ && lineEdit_->hasFocus()) || (textControl_ && textControl_->hasFocus());
    if (lineEdit_) lineEdit_->hide();
    if (textControl_) textControl_->hide();
    SetDrawingEditedObject(lrhNone);
    if (OnDeactivateTextEdit) OnDeactivateTextEdit(this);
    if (hadFocus || isVisible()) setFocus(Qt::OtherFocusReason);
    DoVectorialChanged();
    Invalidate();
    return true;
}

// One undo step per edit that changed something, holding the object as editing began.
void TLumeronVect::SettleTextEditUndo(int h, bool changed)
{
    const bool listUntouched = undoSerial_ == editUndoSerial_;
    if (editUndoByPress_) {
        // The press's snapshot is the step; a double click that edited nothing leaves none.
        if (!changed && !editPressChanged_ && listUntouched) DropNewestObjectsUndo();
        return;
    }
    if (!changed) return;
    // The object holds its text as editing began; auto size moved only its right edge.
    const int right = GetObj(h)->Right;
    GetObj(h)->Right = editStartRight_;
    TakeObjectsSnapshot();
    if (IsValidObject(h)) GetObj(h)->Right = right;
}

void TLumeronVect::PlaceTextEditor()
{
    if (editedObject_ < 0 || placingEditor_ || !IsValidObject(editedObject_)) return;
    placingEditor_ = true;
    const TLRVObject& o = *GetObj(editedObject_);
    const double zoom = EditZoom();
    const QPoint a = LayerToScreen(o.Layer, TPoint{std::min(o.Left, o.Right), std::min(o.Top, o.Bottom)});
    const QPoint b = LayerToScreen(o.Layer, TPoint{std::max(o.Left, o.Right), std::max(o.Top, o.Bottom)});
    const QPoint origin = -ToClient(QPoint(0, 0));   // client to widget coordinates
    if (o.Kind == lrokText && lineEdit_) {
        TLRLogFont lf = o.Font ? *o.Font : MakeLogFont(u"Arial", 16);
        const int boxH = std::max(1, b.y() - a.y());
        lf.Height = lf.Height == 0 ? boxH : Trunc(lf.Height * zoom);
        if (lf.Height == 0) lf.Height = -1;
        lf.Escapement = lf.Orientation = 0;
        lineEdit_->setFont(LogFontToQFont(lf));
        QPalette pal = lineEdit_->palette();
        pal.setColor(QPalette::Text, ToQColor(ResolveColor(o.PenColor)));
        pal.setColor(QPalette::Base, ToQColor(ResolveColor(o.BrushStyle == bsClear ? Background() : o.BrushColor)));
        lineEdit_->setPalette(pal);
        const QFontMetrics fm(lineEdit_->font());
        int w = std::max(1, b.x() - a.x());
        if (o.TextAutoSize) w = std::max(w, fm.horizontalAdvance(lineEdit_->text()) + fm.horizontalAdvance(QLatin1Char('M')));
        lineEdit_->setGeometry(QRect(a + origin, QSize(w, std::max(boxH, fm.height()))));
    } else if (o.Kind == lrokMemo && textControl_) {
        textControl_->TakeSettings(o);
        textControl_->SetZoomFactor(zoom);
        const TLRVectDrawSettings& ds = drawSettings();
        textControl_->SetBackgroundPicture(o.MemoHasBitmap ? ObjBitmap(editedObject_) : nullptr,
                                           ds.SuspendPictureFilter ? rfNone : ds.BitmapResampleFilter);
        const QRect r(a + origin, QSize(b.x() - a.x() + 1, b.y() - a.y() + 1));
        // Auto size only ever grows the editor while editing.
        const int hgt = o.TextAutoSize ? std::max(r.height(), textControl_->isVisible() ? textControl_->height() : 0)
                                       : r.height();
        textControl_->setGeometry(QRect(r.topLeft(), QSize(r.width(), hgt)));
    }
    placingEditor_ = false;
}

void TLumeronVect::LineEditKey(int& key, TLRShiftState shift)
{
    if (OnTextKeyDown) OnTextKeyDown(lineEdit_, key, shift);
    if (key == lrvkReturn) {
        key = 0;
        EndTextEdit();
    } else if (key == lrvkEscape) {
        key = 0;
        lineEdit_->setText(editStartText_);   // the text as editing began
        EndTextEdit();
    }
}

void TLumeronVect::LineEditChanged()
{
    if (editedObject_ < 0 || !IsValidObject(editedObject_)) return;
    TLRVObject* o = GetObj(editedObject_);
    if (!o->TextAutoSize) return;
    // While typing the edit is as wide as its text and one "M" more; so is the object.
    const QFontMetrics fm(lineEdit_->font());
    const int w = fm.horizontalAdvance(lineEdit_->text()) + fm.horizontalAdvance(QLatin1Char('M'));
    lineEdit_->resize(w, lineEdit_->height());
    o->Right = o->Left + Trunc(w / EditZoom());
    Invalidate();
}

void TLumeronVect::MemoEditKey(int& key, TLRShiftState shift)
{
    if (OnTextKeyDown) OnTextKeyDown(textControl_, key, shift);
    if (key == lrvkEscape) {
        key = 0;
        EndTextEdit();
    }
}

void TLumeronVect::ViewMoved()
{
    TLumeronView::ViewMoved();
    PlaceTextEditor();   // the editor follows zoom and scrolling
}

void TLumeronVect::focusInEvent(QFocusEvent* e)
{
    TLumeronView::focusInEvent(e);
    if (editedObject_ < 0 || !IsValidObject(editedObject_)) return;
    QWidget* editor = ObjKind(editedObject_) == lrokText ? static_cast<QWidget*>(lineEdit_) : textControl_;
    if (editor && editor->isVisible()) editor->setFocus(Qt::OtherFocusReason);
}

}  // namespace lr
