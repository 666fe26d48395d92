// The main window drives the view: the twenty mode buttons, the property panel carried into
// the template object and the selected objects (and back), the measure controls, the first
// activation, "&New", and the object and picture commands of the menus.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QEvent>
#include <QFontDialog>
#include <QFrame>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStatusBar>
#include <QToolButton>

#include "app/MainForm.h"
#include "core/LRBitmap.h"
#include "io/ui/OpenLumeronDialog.h"
#include "proc/LumeronProc.h"
#include "vector/LumeronVect.h"

namespace {

// What each mode button adds: an item of the image view's set or of the object set.
struct TModeButton {
    const char* name;
    // Picks the set that item belongs to: true for the image view's modes (MouseInteractGeneral),
    // false for the object modes (MouseInteractVt).
    bool general;
    // Held as int because the two sets have different enum types. It must be cast back to the type
    // that general names: the same number can mean another mode in the other enum.
    int item;
};
// CommandButtonClick and SyncModeButtons both work from this table, so a new mode button needs one
// row here and a QToolButton with that object name. SyncModeButtons uses the button it finds
// without a null check, so a row must not name a button the form lacks.
const TModeButton kModeButtons[] = {
    {"SpeedButton1", true, lr::miZoom},          {"SpeedButton4", true, lr::miSelectZoom},
    {"SpeedButton8", true, lr::miScroll},        {"SpeedButton13", false, lr::miObjectSelect},
    {"SpeedButton7", true, lr::miSelect},        {"SpeedButton11", true, lr::miSelectPolygon},
    {"SpeedButton12", true, lr::miSelectCircle}, {"SpeedButton2", false, lr::miArea},
    {"SpeedButton3", false, lr::miLineLen},      {"SpeedButton15", false, lr::miDragLen},
    {"SpeedButton5", false, lr::miPutLine},      {"SpeedButton6", false, lr::miPutBox},
    {"SpeedButton9", false, lr::miPutEllipse},   {"SpeedButton10", false, lr::miPutBitmap},
    {"SpeedButton14", false, lr::miPutText},     {"SpeedButton17", false, lr::miPutRuler},
    {"SpeedButton19", false, lr::miPutAngle},    {"SpeedButton18", false, lr::miPutPolyLine},
    {"SpeedButton20", false, lr::miPutMemo},     {"SpeedButton21", false, lr::miEditPolyline},
};

// The panel's Window palette colour is the stored value itself, not a copy of one: Panel3 holds
// the pen colour and Panel4 the brush colour, and StyleControlChange reads them back from here.
QColor SwatchColor(const QFrame* f) { return f->palette().color(QPalette::Window); }
void SetSwatchColor(QFrame* f, const QColor& c)
{
    QPalette p = f->palette();
    p.setColor(QPalette::Window, c);
    f->setPalette(p);
}
lr::TColor ToTColor(const QColor& c) { return lr::RGBColor(uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue())); }
QColor ToQColor(lr::TColor c)
{
    // The colour is resolved before it is split, since the three channel getters need a plain RGB
    // value.
    c = lr::ResolveColor(c);
    return QColor(lr::GetRValue(c), lr::GetGValue(c), lr::GetBValue(c));
}

// A field's text as an integer, or the fallback when it is not a number.
int IntOr(const QString& text, int fallback)
{
    // The whole trimmed text must be a number: " 12 " gives 12, while "12a" and an empty field
    // give the fallback.
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : fallback;
}

}  // namespace

// The search covers nested children and matches both type and name; it yields null if either
// differs. The menu wiring checks for that, while the other callers rely on the form having built
// the control.
template <class T> T* TMainForm::Find(const char* name) const
{
    return findChild<T*>(QLatin1String(name));
}

// Connects the controls to their handlers, so the controls must exist by now and it must run once:
// a second call would connect each signal twice.
void TMainForm::WireDrawingCommands()
{
    for (QToolButton* b : commandButtons_)
        connect(b, &QToolButton::clicked, this, [this, b] { Guarded([&] { CommandButtonClick(b); }); });

    // One handler serves all the style controls, because StyleControlChange rereads the whole
    // panel whichever control was touched. Combo boxes use activated, which a setCurrentIndex from
    // code does not emit. The spin boxes and check boxes do signal when code changes them, and
    // updatingControls_ holds those calls back while the panel is being filled.
    const auto style = [this] { Guarded([this] { StyleControlChange(); }); };
    for (const char* name : {"cmbPen", "cmbBrush", "cmbLineStart", "cmbLineEnd", "cmbTextAlign"})
        connect(Find<QComboBox>(name), &QComboBox::activated, this, style);
    for (const char* name : {"UpDown2", "UpDown4", "UpDown5"})
        connect(Find<QSpinBox>(name), &QSpinBox::valueChanged, this, style);
    for (const char* name : {"CheckBox1", "CheckBox2", "CheckBox3", "CheckBox4", "CheckBox5", "CheckBox6"})
        connect(Find<QCheckBox>(name), &QCheckBox::toggled, this, style);
    for (const char* name : {"Panel3", "Panel4"}) {
        QFrame* f = Find<QFrame>(name);
        // A QFrame has no clicked signal, so the window filters the frame's events; eventFilter
        // passes them on to SwatchEvent.
        f->installEventFilter(this);
        f->setCursor(Qt::PointingHandCursor);
    }

    const auto measure = [this] { Guarded([this] { ComboBox2Change(); }); };
    connect(Find<QComboBox>("ComboBox2"), &QComboBox::activated, this, measure);
    connect(Find<QLineEdit>("Edit1"), &QLineEdit::editingFinished, this, measure);
    // textEdited applies the scale while the user types, and editingFinished applies it again on
    // Enter or when the field loses focus. Neither is emitted when code sets the text.
    connect(Find<QLineEdit>("Edit1"), &QLineEdit::textEdited, this, measure);
    connect(Find<QSpinBox>("UpDown1"), &QSpinBox::valueChanged, this, measure);
    connect(Find<QSpinBox>("UpDown3"), &QSpinBox::valueChanged, this, measure);

    connect(Find<QPushButton>("Button1"), &QPushButton::clicked, this, [this] { Guarded([this] { Button1Click(); }); });
    connect(Find<QPushButton>("Button3"), &QPushButton::clicked, this, [this] { Guarded([this] { Button3Click(); }); });
    connect(Find<QPushButton>("Button4"), &QPushButton::clicked, this, [this] { Guarded([this] { Button4Click(); }); });
    connect(Find<QToolButton>("SpeedButton16"), &QToolButton::toggled, this,
            [this](bool down) { Guarded([&] { lumeronVect1_->SetObjectsHidden(down); }); });
    connect(Find<QToolButton>("spdForceAltKey"), &QToolButton::toggled, this,
            [this](bool down) { Guarded([&] { lumeronVect1_->SetForcedKeys(down ? lr::lrfkAlt : 0); }); });
    connect(Find<QCheckBox>("CheckBox7"), &QCheckBox::toggled, this,
            [this](bool on) { Guarded([&] { lumeronVect1_->SetObjAntialias(on); }); });

    // Runs when the view reports a change of selection: the panel takes the objects' values first,
    // then the results list follows.
    lumeronVect1_->OnSelectObject = [this](lr::TLumeronVect*) {
        Guarded([this] {
            LumeronVect1SelectObject();
            SyncResultsSelection();
        });
    };
    lumeronVect1_->OnMeasureHint = [this](lr::TLumeronVect*, QString& text, double) { statusBar1_->showMessage(text); };

    struct TMenuCommand { const char* name; void (TMainForm::*handler)(); QKeySequence keys; };
    // There are two separate undo commands: Undo1 takes back picture edits with Alt+Backspace,
    // Undo2 takes back object changes with the standard undo key.
    const TMenuCommand commands[] = {
        {"New1", &TMainForm::New1Click, QKeySequence::New},
        {"Undo1", &TMainForm::Undo1Click, QKeySequence(Qt::ALT | Qt::Key_Backspace)},
        {"Fitbitmaptoobjects1", &TMainForm::Fitbitmaptoobjects1Click, {}},
        {"Undo2", &TMainForm::Undo2Click, QKeySequence::Undo},
        {"Deleteobject1", &TMainForm::Deleteobject1Click, QKeySequence::Delete},
        {"Selectall1", &TMainForm::Selectall1Click, QKeySequence::SelectAll},
        {"Copyobjectstobackground1", &TMainForm::Copyobjectstobackground1Click, {}},
        {"Objectscount1", &TMainForm::Objectscount1Click, {}},
    };
    for (const TMenuCommand& c : commands) {
        QAction* a = Find<QAction>(c.name);
        // A menu without this action is accepted, and the command is then left unwired.
        if (!a) continue;
        if (!c.keys.isEmpty()) a->setShortcut(c.keys);
        // Copied out of the table because commands is a local array: the lambda outlives this call
        // and must not hold a reference into it.
        const auto handler = c.handler;
        connect(a, &QAction::triggered, this, [this, handler] { Guarded([&] { (this->*handler)(); }); });
    }
    // The usual keys for the file commands and the object clipboard; captions unchanged.
    const std::pair<const char*, QKeySequence> keys[] = {
        {"Open1", QKeySequence::Open},   {"Saveas1", QKeySequence::Save}, {"Exit1", QKeySequence::Quit},
        {"Copy2", QKeySequence::Copy},   {"Cut2", QKeySequence::Cut},     {"Paste2", QKeySequence::Paste},
        {"Copy1", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C)},
        {"Cut1", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_X)},
        {"Paste1", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V)},
    };
    for (const auto& [name, seq] : keys)
        if (QAction* a = Find<QAction>(name)) a->setShortcut(seq);

    // Keys typed over the view go to the view, not to the zoom box.
    lumeronVect1_->setFocusPolicy(Qt::StrongFocus);
    statusBar1_->setMinimumHeight(fontMetrics().height() + 8);
}

// Returns true when the press was used up here, false to let eventFilter hand the event to
// QMainWindow. Presses of any mouse button on Panel3 or Panel4 open the colour dialog, set to the
// swatch's present colour.
bool TMainForm::SwatchEvent(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::MouseButtonPress) return false;
    auto* swatch = qobject_cast<QFrame*>(watched);
    if (!swatch || (swatch->objectName() != QLatin1String("Panel3") && swatch->objectName() != QLatin1String("Panel4")))
        return false;
    Guarded([&] {
        auto* d = Find<QColorDialog>("ColorDialog1");
        d->setCurrentColor(SwatchColor(swatch));
        if (d->exec() == QDialog::Accepted) SetSwatchColor(swatch, d->currentColor());
        StyleControlChange();
    });
    return true;
}

// Works in three steps: adds the mode of the pressed button to the view, lets the view settle
// which modes stay on, then redraws the buttons from the view's answer. The view is the source of
// truth. A click that releases a button removes no mode here, so SyncModeButtons presses it again
// if its mode is still on.
void TMainForm::CommandButtonClick(QToolButton* sender)
{
    lr::TLumeronVect& v = *lumeronVect1_;
    const auto down = [this](const char* name) { return Find<QToolButton>(name)->isChecked(); };
    // Area and length are measured on the view's selection: they need a selection shape.
    if ((down("SpeedButton2") || down("SpeedButton3")) &&
        !(down("SpeedButton7") || down("SpeedButton11") || down("SpeedButton12"))) {
        // The set is read into a local, changed and handed back whole, so the view learns of the
        // change through its setter. With SpeedButton2 down and none of buttons 7, 11 and 12 down,
        // this adds miSelect.
        lr::TLRMouseInteract g = v.MouseInteractGeneral();
        g.Include(lr::miSelect);
        v.SetMouseInteractGeneral(g);
    }
    // clicked arrives after a checkable button has changed state, so isChecked is already the new
    // state.
    if (sender->isChecked()) {
        for (const TModeButton& m : kModeButtons) {
            if (sender->objectName() != QLatin1String(m.name)) continue;
            if (m.general) {
                lr::TLRMouseInteract g = v.MouseInteractGeneral();
                g.Include(lr::TLRMouseInteractItem(m.item));
                v.SetMouseInteractGeneral(g);
            } else {
                lr::TLRMouseInteractVt o = v.MouseInteractVt();
                o.Include(lr::TLRMouseInteractVtItems(m.item));
                v.SetMouseInteractVt(o);
            }
        }
    }
    SyncModeButtons();
    // Read afresh, because the setters above may have changed the set. With none of the three
    // selection shapes left in it, the old selection is dropped.
    const lr::TLRMouseInteract g = v.MouseInteractGeneral();
    if (!g.Contains(lr::miSelect) && !g.Contains(lr::miSelectPolygon) && !g.Contains(lr::miSelectCircle)) v.Deselect();
}

void TMainForm::SyncModeButtons()
{
    const lr::TLRMouseInteract g = lumeronVect1_->MouseInteractGeneral();
    const lr::TLRMouseInteractVt o = lumeronVect1_->MouseInteractVt();
    for (const TModeButton& m : kModeButtons) {
        QToolButton* b = Find<QToolButton>(m.name);
        // The blocker lasts for one pass of the loop, so putting the button into the view's state
        // does not emit toggled as a user's click would.
        const QSignalBlocker block(b);
        b->setChecked(m.general ? g.Contains(lr::TLRMouseInteractItem(m.item))
                                : o.Contains(lr::TLRMouseInteractVtItems(m.item)));
    }
}

// Reads the whole panel once, then writes all of it to the template object and to the selected
// objects. Changing one control therefore also gives the selected objects the panel's other
// values, not just the one that changed.
void TMainForm::StyleControlChange()
{
    // LumeronVect1SelectObject is filling the panel. Without this return, its first setValue would
    // write a half-filled panel back over the objects being read.
    if (updatingControls_) return;
    lr::TLumeronVect& v = *lumeronVect1_;
    const QFont font = Find<QFontDialog>("FontDialog1")->currentFont();
    const lr::TColor pen = ToTColor(SwatchColor(Find<QFrame>("Panel3")));
    const lr::TColor brush = ToTColor(SwatchColor(Find<QFrame>("Panel4")));
    // The list positions are used directly as style and shape numbers, so the order of the combo
    // items matters. A combo with no choice gives -1, and the checks below then leave that
    // property as it is.
    const int brushStyle = Find<QComboBox>("cmbBrush")->currentIndex();
    const int penStyle = Find<QComboBox>("cmbPen")->currentIndex();
    // Empty or non-numeric text counts as width 1; the transparency field below falls back to 255
    // in the same way.
    const int penWidth = IntOr(Find<QLineEdit>("Edit2")->text(), 1);
    const int beginShape = Find<QComboBox>("cmbLineStart")->currentIndex();
    const int endShape = Find<QComboBox>("cmbLineEnd")->currentIndex();
    const int angle = Find<QSpinBox>("UpDown4")->value();
    const int align = Find<QComboBox>("cmbTextAlign")->currentIndex();
    // The four check boxes are packed into one bit set: all four give 8 + 1 + 2 + 4 = 15, and
    // CheckBox1 with CheckBox4 alone gives 9. LumeronVect1SelectObject unpacks the same bits, so
    // the two must be changed together.
    int style = 0;
    if (Find<QCheckBox>("CheckBox1")->isChecked()) style |= 8;  // visible
    if (Find<QCheckBox>("CheckBox4")->isChecked()) style |= 1;  // selectable
    if (Find<QCheckBox>("CheckBox2")->isChecked()) style |= 2;  // moveable
    if (Find<QCheckBox>("CheckBox3")->isChecked()) style |= 4;  // sizeable
    const bool shadow = Find<QCheckBox>("CheckBox5")->isChecked();
    const int transparency = IntOr(Find<QLineEdit>("Edit7")->text(), 255);
    const bool multiFont = Find<QCheckBox>("CheckBox6")->isChecked();

    // The handles are copied before anything is written, because the steps below can change the
    // selection or remove an object while the loop runs. The template comes first, so the panel's
    // values reach it even with nothing selected.
    std::vector<int> handles{lr::lrhTemplate};
    for (int i = 0; i < v.SelObjectsCount(); ++i) handles.push_back(v.SelObjectAt(i));
    for (int h : handles) {
        if (h != lr::lrhTemplate && !v.IsValidObject(h)) continue;  // a step before removed it
        v.SetObjMemoTextBrushStyle(h, 1);
        // The pen colour is also the text colour. This call comes before the zero height below, so
        // that the font's own size cannot replace it.
        v.SetObjFont(h, font, pen);
        if (stretchFont_) v.SetObjFontHeight(h, 0);  // height 0: the text fills its object
        v.SetObjPenColor(h, pen);
        v.SetObjBrushColor(h, brush);
        if (brushStyle >= 0) v.SetObjBrushStyle(h, brushStyle);
        if (penStyle >= 0) v.SetObjPenStyle(h, penStyle);
        v.SetObjPenWidth(h, penWidth);
        if (beginShape >= 0) v.SetObjBeginShape(h, beginShape);
        if (endShape >= 0) v.SetObjEndShape(h, endShape);
        v.SetObjFontAngle(h, angle);
        if (align >= 0) v.SetObjTextAlign(h, align);
        v.SetObjStyle(h, style);
        v.SetObjTextAutoSize(h, true);
        // An object may have no shadow record; where there is one, just its Enabled flag is
        // changed.
        if (lr::TLRVSoftShadow* s = v.ObjSoftShadow(h)) s->Enabled = shadow;
        v.SetObjTransparency(h, transparency);
        // CheckBox6 asks for several fonts while the property means a single one, so the value is
        // inverted here and again when the panel is filled.
        v.SetObjMemoSingleFont(h, !multiFont);
    }
}

// The reverse of StyleControlChange: fills the panel from the objects. Each pass overwrites the
// one before, so the last valid handle wins: with objects A and B selected the passes are
// template, A, B, and the panel ends up showing B. With nothing selected it shows the template.
void TMainForm::LumeronVect1SelectObject()
{
    lr::TLumeronVect& v = *lumeronVect1_;
    // setValue and setChecked emit signals when a value changes. The flag must stay up until the
    // last control is set, or those signals would start StyleControlChange.
    updatingControls_ = true;
    std::vector<int> handles{lr::lrhTemplate};
    for (int i = 0; i < v.SelObjectsCount(); ++i) handles.push_back(v.SelObjectAt(i));
    for (int h : handles) {
        if (h != lr::lrhTemplate && !v.IsValidObject(h)) continue;
        SetSwatchColor(Find<QFrame>("Panel3"), ToQColor(v.ObjPenColor(h)));
        SetSwatchColor(Find<QFrame>("Panel4"), ToQColor(v.ObjBrushColor(h)));
        Find<QSpinBox>("UpDown2")->setValue(v.ObjPenWidth(h));
        Find<QComboBox>("cmbBrush")->setCurrentIndex(v.ObjBrushStyle(h));
        Find<QComboBox>("cmbPen")->setCurrentIndex(v.ObjPenStyle(h));
        Find<QComboBox>("cmbLineStart")->setCurrentIndex(v.ObjBeginShape(h));
        Find<QComboBox>("cmbLineEnd")->setCurrentIndex(v.ObjEndShape(h));
        // Starts from the dialog's present font, so the attributes that are not set below keep
        // their values.
        QFont f = Find<QFontDialog>("FontDialog1")->currentFont();
        f.setFamily(v.ObjFontName(h));
        // A height of 0 marks text that fills its object and gives no size to show, so the dialog
        // keeps its own. Otherwise the sign is dropped, as setPixelSize needs a positive number:
        // -16 becomes 16.
        if (v.ObjFontHeight(h) != 0) f.setPixelSize(std::abs(v.ObjFontHeight(h)));
        const lr::TFontStyles fs = v.ObjFontStyles(h);
        f.setBold(fs.Contains(lr::fsBold));
        f.setItalic(fs.Contains(lr::fsItalic));
        f.setUnderline(fs.Contains(lr::fsUnderline));
        f.setStrikeOut(fs.Contains(lr::fsStrikeOut));
        Find<QFontDialog>("FontDialog1")->setCurrentFont(f);
        // The spin box holds whole numbers, so the angle is made whole before it is shown.
        Find<QSpinBox>("UpDown4")->setValue(lr::Trunc(v.ObjFontAngle(h)));
        Find<QComboBox>("cmbTextAlign")->setCurrentIndex(v.ObjTextAlign(h));
        const int style = v.ObjStyle(h);
        Find<QCheckBox>("CheckBox1")->setChecked(style & 8);
        Find<QCheckBox>("CheckBox4")->setChecked(style & 1);
        Find<QCheckBox>("CheckBox2")->setChecked(style & 2);
        Find<QCheckBox>("CheckBox3")->setChecked(style & 4);
        const lr::TLRVSoftShadow* s = v.ObjSoftShadow(h);
        Find<QCheckBox>("CheckBox5")->setChecked(s && s->Enabled);
        Find<QSpinBox>("UpDown5")->setValue(v.ObjTransparency(h));
        Find<QCheckBox>("CheckBox6")->setChecked(!v.ObjMemoSingleFont(h));
    }
    updatingControls_ = false;
}

void TMainForm::FormActivate()
{
    lr::TLumeronVect& v = *lumeronVect1_;
    // Must be false before StyleControlChange is called below, which would otherwise return at
    // once.
    updatingControls_ = false;
    Find<QComboBox>("cmbBrush")->setCurrentIndex(1);  // "Clear"
    Find<QComboBox>("cmbPen")->setCurrentIndex(0);
    Find<QComboBox>("cmbLineStart")->setCurrentIndex(0);
    Find<QComboBox>("cmbLineEnd")->setCurrentIndex(0);
    Find<QComboBox>("cmbTextAlign")->setCurrentIndex(0);  // "Align Left"
    // Called by hand because setCurrentIndex does not emit activated; the same goes for
    // ComboBox2Change below.
    StyleControlChange();
    Find<QComboBox>("ComboBox2")->setCurrentIndex(4);  // "Cm"
    ComboBox2Change();
    // Checking a box that was off emits toggled, which runs StyleControlChange again and so
    // carries the new style bits to the template.
    for (const char* name : {"CheckBox1", "CheckBox2", "CheckBox3", "CheckBox4"}) Find<QCheckBox>(name)->setChecked(true);
    v.SetSelectionColor1(lr::clWhite);
    v.SetSelectionColor2(255);
    v.SetLengthIncludesCursor(true);
    v.SetCenterGrip(false);
    v.SetObjAutoUndo(true);
    PreparePage();
    ShowTemplatePicture();
    SyncModeButtons();
    lumeronVect1_->setFocus();
}

// A white page of the view's client size, as the first activation and "&New" make it.
void TMainForm::PreparePage()
{
    lr::TLumeronProc& p = lumeronVect1_->Processing();
    // The previous setting is kept and put back at the end, so the page leaves undo switched on or
    // off as it was.
    const bool undo = p.AutoUndo();
    p.SetAutoUndo(false);  // a page, not an edit: nothing to undo
    // A view with no width or height yet still gets a page of at least 1 by 1 pixel.
    p.ResizeCanvas(std::max(1, lumeronVect1_->width()), std::max(1, lumeronVect1_->height()), 0, 0, 255,
                   lr::TColor(-1));
    p.Fill(lr::clWhite, 1.0);
    p.SetAutoUndo(undo);
}

// Shows the template object's picture in lumeronView1_. A null or empty picture clears the preview
// by allocating it 0 by 0, so the last one does not stay on show. The preview's bitmap is written
// directly, hence the ImageChange call; Fit comes after it, to work with the new size.
void TMainForm::ShowTemplatePicture()
{
    const lr::TLRBitmap* pic = lumeronVect1_->ObjBitmap(lr::lrhTemplate);
    lr::TLRBitmap* target = lumeronView1_->Bitmap();
    if (pic && !pic->IsEmpty()) *target = *pic;
    else target->Allocate(0, 0, lr::lr24RGB);
    lumeronView1_->ImageChange(lr::lricsNewImage);
    lumeronView1_->Fit(true);
}

// Clears the picture and removes the objects, then makes the same white page as PreparePage, but
// without switching AutoUndo off.
void TMainForm::New1Click()
{
    lr::TLumeronProc& p = lumeronVect1_->Processing();
    p.Clear();
    lumeronVect1_->RemoveAllObjects();
    p.ResizeCanvas(std::max(1, lumeronVect1_->width()), std::max(1, lumeronVect1_->height()), 0, 0, 255,
                   lr::TColor(-1));
    p.Fill(lr::clWhite, 1.0);
}

void TMainForm::ComboBox2Change()
{
    lr::TLumeronVect& v = *lumeronVect1_;
    // The position in the list is cast straight to TLRUnits, so the items must be in the enum's
    // order. With no choice (-1) the method leaves before the cast.
    const int unit = Find<QComboBox>("ComboBox2")->currentIndex();
    if (unit < 0) return;
    v.SetMUnit(lr::TLRUnits(unit));
    bool ok = false;
    const double scale = Find<QLineEdit>("Edit1")->text().trimmed().toDouble(&ok);
    if (ok && std::isfinite(scale) && scale > 0) v.SetMeasureScale(scale);  // otherwise the scale stays
    v.SetFloatDigits(IntOr(Find<QLineEdit>("Edit3")->text(), 2));
    v.SetFloatPrecision(IntOr(Find<QLineEdit>("Edit4")->text(), 15));
    RefreshResults();
}

void TMainForm::Button1Click()
{
    // Made on first use and then kept for later calls, with the window as its parent.
    if (!dlgOpenImage_) dlgOpenImage_ = std::make_unique<lr::TOpenLumeronDialog>(this);
    if (!dlgOpenImage_->Execute()) return;
    lumeronVect1_->ObjBitmapFromFile(lr::lrhTemplate, dlgOpenImage_->FileName.toStdU16String());
    ShowTemplatePicture();
}

void TMainForm::Button3Click()
{
    auto* d = Find<QFontDialog>("FontDialog1");
    if (d->exec() != QDialog::Accepted) return;
    // Picking a font ends the stretched mode that Button4Click starts. The flag must change before
    // StyleControlChange, which reads it to decide whether the height becomes 0.
    stretchFont_ = false;
    StyleControlChange();
}

void TMainForm::Button4Click()
{
    stretchFont_ = true;
    StyleControlChange();
}

void TMainForm::Undo1Click() { lumeronVect1_->Processing().Undo(false); }

void TMainForm::Fitbitmaptoobjects1Click()
{
    // The right and bottom edges are used as the new width and height, so the picture still starts
    // at 0,0 and the extent's left and top play no part. An extent from 50,20 to 640,480 gives 640
    // by 480. An edge at or below zero leaves that dimension as it is.
    const lr::TRect e = lumeronVect1_->ObjectsExtent();
    lr::TLRBitmap& b = *lumeronVect1_->Bitmap();
    if (e.right > 0) b.SetWidth(e.right);
    if (e.bottom > 0) b.SetHeight(e.bottom);
    lumeronVect1_->Update();
    lumeronVect1_->ImageChange(lr::lricsReplaced);
}

void TMainForm::Undo2Click()
{
    // Restore first, discard second: the discard takes a snapshot off the store, and in the other
    // order it could be the one about to be restored.
    lumeronVect1_->RestoreObjectsUndo(0);
    lumeronVect1_->DiscardLastObjectsUndo();
}

void TMainForm::Deleteobject1Click()
{
    // One user action, one undo step: a single snapshot before the selected objects go, not
    // one per object (which, with one snapshot kept, would bring back only the last one).
    lr::TLumeronVect& v = *lumeronVect1_;
    // With nothing selected, no snapshot is taken, so no empty undo step is added.
    if (v.SelObjectsCount() == 0) return;
    v.SaveObjectsUndo();
    const bool autoUndo = v.ObjAutoUndo();
    // Off while the loop runs, so that the removals do not add snapshots of their own. The loop
    // takes index 0 each time and ends because a removed object also leaves the selection.
    v.SetObjAutoUndo(false);
    while (v.SelObjectsCount() > 0) v.RemoveObject(v.SelObjectAt(0));
    v.SetObjAutoUndo(autoUndo);
}

void TMainForm::Selectall1Click() { lumeronVect1_->SelectAllObjects(); }

void TMainForm::Copyobjectstobackground1Click() { lumeronVect1_->CopyObjectsToBack(true, true); }

void TMainForm::Objectscount1Click()
{
    QMessageBox::information(this, windowTitle(), QStringLiteral("Objects count = %1").arg(lumeronVect1_->ObjectsCount()));
}

