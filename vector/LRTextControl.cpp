/*
 * Edits a private copy of a memo object, shown at the view's zoom. BeginEdit takes the copy, and
 * EndEdit hands its text and formats back. Keys, input methods and the clipboard change it through
 * Model() and then call Changed(), which lays out, places the caret and repaints in that order;
 * plain cursor moves go through Move(), which keeps the layout. Layout coordinates are unzoomed
 * and widget coordinates are zoomed, so each crossing multiplies or divides by zoom_. Cursor and
 * anchor are UTF-16 positions with the selection between them. The one-line edit shares the key
 * translation.
 */
#include "vector/LRTextControl.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QColorDialog>
#include <QFontDialog>
#include <QFontMetrics>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include "core/LRBitmap.h"
#include "core/LRResample.h"
#include "core/LRGlobalSettings.h"
#include "platform/LRClipboard.h"
#include "platform/LRPlatformCanvas.h"

namespace lr {

// Gives the virtual key code the key handlers work with, or 0 for a key that has none. Punctuation
// gives 0 too, yet still arrives as typed text. Key_F3, for example, becomes lrvkF1 + 2.
int LRVirtualKey(const QKeyEvent* e)
{
    const int k = e->key();
    switch (k) {
    case Qt::Key_Backspace: return lrvkBack;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return lrvkTab;
    case Qt::Key_Return:
    case Qt::Key_Enter: return lrvkReturn;
    case Qt::Key_Escape: return lrvkEscape;
    case Qt::Key_Shift: return lrvkShift;
    case Qt::Key_Control: return lrvkControl;
    case Qt::Key_Alt: return lrvkMenu;
    case Qt::Key_PageUp: return lrvkPrior;
    case Qt::Key_PageDown: return lrvkNext;
    case Qt::Key_End: return lrvkEnd;
    case Qt::Key_Home: return lrvkHome;
    case Qt::Key_Left: return lrvkLeft;
    case Qt::Key_Up: return lrvkUp;
    case Qt::Key_Right: return lrvkRight;
    case Qt::Key_Down: return lrvkDown;
    case Qt::Key_Insert: return lrvkInsert;
    case Qt::Key_Delete: return lrvkDelete;
    case Qt::Key_Space: return 32;
    default: break;
    }
    if (k >= Qt::Key_F1 && k <= Qt::Key_F24) return lrvkF1 + (k - Qt::Key_F1);
    // Qt numbers these keys by their ASCII capitals and digits, so the value passes unchanged.
    if ((k >= Qt::Key_A && k <= Qt::Key_Z) || (k >= Qt::Key_0 && k <= Qt::Key_9)) return k;
    return 0;
}

TLRShiftState LRShiftOfModifiers(Qt::KeyboardModifiers mods)
{
    TLRShiftState s;
    if (mods & Qt::ShiftModifier) s.Include(ssShift);
    if (mods & Qt::ControlModifier) s.Include(ssCtrl);
    if (mods & Qt::AltModifier) s.Include(ssAlt);
    return s;
}

namespace {
// Keys that stay with the editor instead of moving the focus or reaching menu shortcuts.
bool KeepsKey(const QKeyEvent* e)
{
    return e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab;
}
}  // namespace

// ---------------------------------------------------------------- the one-line edit

TLRLineEdit::TLRLineEdit(QWidget* parent) : QLineEdit(parent)
{
    setFrame(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
}

bool TLRLineEdit::event(QEvent* e)
{
    // QWidget::event would use Tab to move the focus before keyPressEvent saw it, so the key is
    // delivered directly.
    if (e->type() == QEvent::KeyPress && KeepsKey(static_cast<QKeyEvent*>(e))) {
        keyPressEvent(static_cast<QKeyEvent*>(e));
        return true;
    }
    return QLineEdit::event(e);
}

void TLRLineEdit::keyPressEvent(QKeyEvent* e)
{
    int key = LRVirtualKey(e);
    if (OnKeyDown && key != 0) {
        // The handler can set key to 0 to consume the press. Of other changes only a change to or
        // from Tab matters, since the base class gets the original event.
        OnKeyDown(key, LRShiftOfModifiers(e->modifiers()));
        if (key == 0) {
            e->accept();
            return;
        }
    }
    if (key == lrvkTab) {   // tabs are never inserted
        e->accept();
        return;
    }
    QLineEdit::keyPressEvent(e);
}

// ---------------------------------------------------------------- the memo editor

TLRTextControl::TLRTextControl(QWidget* parent) : QWidget(parent), blink_(std::make_unique<QTimer>())
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, true);
    setCursor(Qt::IBeamCursor);
    memo_.Kind = lrokMemo;
    QObject::connect(blink_.get(), &QTimer::timeout, this, [this] {
        caretOn_ = !caretOn_;
        // Only the caret's rectangle is repainted on a blink.
        update(caret_);
    });
}

TLRTextControl::~TLRTextControl() = default;

// Adopts changed settings of the object during an edit, while the text typed so far and its
// formats stay. Cursor and selection are left alone, which is valid because the text length does
// not change.
void TLRTextControl::TakeSettings(const TLRVObject& memo)
{
    // These three are moved out first, as the assignment below overwrites the whole object.
    QString text = std::move(memo_.Text);
    std::vector<int32_t> idx = std::move(memo_.MemoCharFormatIndex);
    std::vector<TLRMemoCharFormat> formats = std::move(memo_.MemoCharFormats);
    memo_ = memo;
    memo_.Text = std::move(text);
    memo_.MemoCharFormatIndex = std::move(idx);
    memo_.MemoCharFormats = std::move(formats);
    memo_.PolylinePoints.clear();
    memo_.UserData.clear();
    Relayout();
    PlaceCaret();
    update();
}

// Starts a session on a copy of the object, with the cursor at the end of the text, nothing
// selected and insert mode on. The caller's object stays untouched until EndEdit.
void TLRTextControl::BeginEdit(const TLRVObject& memo)
{
    backSource_ = nullptr;   // the picture is taken afresh for every edit
    back_.reset();
    scaled_ = QImage();
    memo_ = memo;
    memo_.PolylinePoints.clear();
    memo_.UserData.clear();
    if (memo_.Text.isNull()) memo_.Text = QString(QLatin1String(""));
    Model().Normalize();
    cursor_ = anchor_ = pressAnchor_ = Model().Length();
    insertMode_ = true;
    TypingFromCursor();
    Changed();
}

// Returns the text, the format indexes and the format records, which belong together: the indexes
// point into the records. Other fields of the caller's object are not written.
void TLRTextControl::EndEdit(TLRVObject& memo)
{
    // Runs before the copying, so that the caller receives the compacted lists.
    Model().Compact();
    memo.Text = memo_.Text;
    memo.MemoCharFormatIndex = memo_.MemoCharFormatIndex;
    memo.MemoCharFormats = memo_.MemoCharFormats;
    blink_->stop();
}

void TLRTextControl::SetBackgroundPicture(const TLRBitmap* picture, TResampleFilter filter)
{
    // Pictures are compared by address, so new pixels behind the same pointer are not noticed
    // until BeginEdit forgets the source.
    if (picture == backSource_ && filter == backFilter_) return;
    if (picture != backSource_) {
        backSource_ = picture;
        back_.reset();
        if (picture && !picture->IsEmpty()) {
            // The editor keeps its own copy, in 24 bits because ScaledPicture reads the rows as
            // TRGB. If the conversion fails, back_ stays empty and no picture is drawn.
            auto rgb = std::make_unique<TLRBitmap>(*picture);
            if (rgb->PixelFormat() == lr24RGB || rgb->ConvertTo(lr24RGB)) back_ = std::move(rgb);
        }
    }
    backFilter_ = filter;
    scaled_ = QImage();
    update();
}

bool TLRTextControl::HasBackgroundPicture() const { return back_ != nullptr; }

// Returns the given part of the picture stretched to size, cached until size, part, filter or
// picture changes. It needs back_ to be set and both sizes above 0; on failure the returned image
// is null.
const QImage& TLRTextControl::ScaledPicture(QSize size, QRect part)
{
    if (!scaled_.isNull() && size == scaledSize_ && part == scaledPart_) return scaled_;
    scaled_ = QImage();
    scaledSize_ = size;
    scaledPart_ = part;
    const int w = size.width(), h = size.height();
    const TLRBitmap* src = back_.get();
    TLRBitmap resampled;
    // Filtered only when it scales and stays of a bounded size, as the view does.
    const bool resample = backFilter_ != rfNone && (w != src->Width() || h != src->Height()) && int64_t(w) * h <= (int64_t(1) << 24);
    if (resample) {
        if (!ResampleBitmap(*src, resampled, w, h, backFilter_)) return scaled_;
        src = &resampled;
    }
    const TLRBitmap* alpha = src->AlphaChannelIfAny();
    // An alpha channel of another size could be read out of range, so it is ignored and the pixels
    // count as opaque.
    if (alpha && (alpha->Width() != src->Width() || alpha->Height() != src->Height())) alpha = nullptr;
    const int sw = src->Width(), sh = src->Height();
    QImage out(part.size(), QImage::Format_ARGB32);
    if (out.isNull()) return scaled_;
    std::vector<int> cols(size_t(part.width()));
    for (int x = 0; x < part.width(); ++x) {
        const int px = part.left() + x;
        // Without resampling, each target column picks one source column: 100 source pixels
        // stretched to 300 give column 50 for px = 150. The 64-bit product keeps large zooms from
        // overflowing.
        cols[size_t(x)] = resample ? px : std::clamp(int(int64_t(px) * sw / w), 0, sw - 1);
    }
    for (int y = 0; y < part.height(); ++y) {
        const int py = part.top() + y;
        const int sy = resample ? py : std::clamp(int(int64_t(py) * sh / h), 0, sh - 1);
        const TRGB* sp = reinterpret_cast<const TRGB*>(src->Scanline(sy));
        const uint8_t* ap = alpha ? alpha->Scanline(sy) : nullptr;
        QRgb* dp = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < part.width(); ++x) {
            const int sx = cols[size_t(x)];
            dp[x] = qRgba(sp[sx].r, sp[sx].g, sp[sx].b, ap ? ap[sx] : 255);
        }
    }
    scaled_ = std::move(out);
    return scaled_;
}

void TLRTextControl::PaintBackgroundPicture(QImage& buffer)
{
    // The rectangle the view gives the picture: the editor is one pixel larger than the
    // object, and a scaled picture ends one more pixel inside.
    const int cut = zoom_ != 1 ? 2 : 1;
    const QRect r(0, 0, width() - cut, height() - cut);
    if (r.width() <= 0 || r.height() <= 0) return;
    QPainter p(&buffer);
    int inset = 0;
    if (memo_.BitmapBorder && memo_.PenWidth > 0) {
        // Rings of the pen colour, each inside the previous one, opaque.
        inset = memo_.PenWidth;
        const QColor pc = ToQColor(ResolveColor(memo_.PenColor));
        // The second condition ends the loop once the rings meet in the middle, however thick the
        // pen is.
        for (int i = 0; i < inset && 2 * i < std::min(r.width(), r.height()); ++i) {
            p.fillRect(QRect(r.left() + i, r.top() + i, r.width() - 2 * i, 1), pc);
            p.fillRect(QRect(r.left() + i, r.bottom() - i, r.width() - 2 * i, 1), pc);
            p.fillRect(QRect(r.left() + i, r.top() + i, 1, r.height() - 2 * i), pc);
            p.fillRect(QRect(r.right() - i, r.top() + i, 1, r.height() - 2 * i), pc);
        }
    }
    const QRect inner = r.adjusted(inset, inset, -inset, -inset);
    if (!back_ || inner.width() <= 0 || inner.height() <= 0) return;
    // Only the part the view's client area shows is stretched (a zoomed memo can be huge).
    QRect shown = inner;
    // The parent's origin is mapped into editor coordinates, giving the view's client area as seen
    // from here.
    if (const QWidget* view = parentWidget()) shown &= QRect(mapFromParent(QPoint(0, 0)), view->size());
    if (shown.isEmpty()) return;
    // ScaledPicture counts from the picture's own corner, hence the shift by the top left of
    // inner.
    const QImage& part = ScaledPicture(inner.size(), shown.translated(-inner.topLeft()));
    if (part.isNull()) return;
    // The value acts as opacity: 255 draws the picture solid and 0 leaves it invisible. The border
    // above was painted before this and stays opaque.
    p.setOpacity(std::clamp(memo_.Transparency, 0, 255) / 255.0);
    p.drawImage(shown.topLeft(), part);
}

void TLRTextControl::SetZoomFactor(double z)
{
    // Written as a negated comparison so that NaN is caught along with zero and negative values.
    if (!(z > 0) || !std::isfinite(z)) z = 1;
    if (z == zoom_) return;
    zoom_ = z;
    Changed();
}

void TLRTextControl::SetCursorPos(int pos, bool extend) { Move(std::clamp(pos, 0, Model().Length()), extend); }

void TLRTextControl::SetSelection(int from, int to)
{
    const int n = Model().Length();
    // The anchor is set here because an extending Move leaves it alone.
    anchor_ = std::clamp(from, 0, n);
    Move(std::clamp(to, 0, n), true);
}

QString TLRTextControl::SelectedText() const { return memo_.Text.mid(SelStart(), SelEnd() - SelStart()); }

// ---- changes

void TLRTextControl::Changed()
{
    // The remembered column belongs to the old layout. Everything after it depends on order:
    // PlaceCaret reads the cells that Relayout has just made.
    columnX_ = -1;
    Relayout();
    PlaceCaret();
    RestartBlink();
    update();
    if (OnCursorMoved) OnCursorMoved(this);
}

// Lays the text out in the unzoomed box and, for a memo that sizes itself, enlarges the widget
// when the text reaches below it. The widget is not made smaller here when text is removed.
void TLRTextControl::Relayout()
{
    const int bw = std::max(0, Trunc(width() / zoom_));
    const int bh = std::max(0, Trunc(height() / zoom_));
    layout_ = LayoutMemoObject(memo_, bw, bh);
    if (memo_.TextAutoSize && layout_.Bottom > bh) {
        // The editor grows to hold the text, then lays it out in the new size.
        const int grown = int(std::ceil(layout_.Bottom * zoom_));
        resize(width(), grown);
        // Qt can hold back the resize event of a hidden widget, so the layout for the new size is
        // not left to resizeEvent.
        layout_ = LayoutMemoObject(memo_, bw, std::max(0, Trunc(grown / zoom_)));
        if (OnAutoSized) OnAutoSized(this);
    }
}

// Picks the format for the next typed character: that of the character before the cursor, or of
// the first one when the cursor is at the start.
void TLRTextControl::TypingFromCursor()
{
    const int n = Model().Length();
    if (n == 0) typing_ = Model().FormatAt(-1);
    else typing_ = Model().FormatAt(cursor_ > 0 ? cursor_ - 1 : 0);
    // This is a loose copy outside the record list, so no character counts as its user.
    typing_.UseCount = 0;
}

// Gives the position one character to the left, stopping at 0. From position 2, just behind an
// emoji stored as two units, it returns 0.
int TLRTextControl::StepBack(int pos) const
{
    const QString& t = memo_.Text;
    if (pos <= 0) return 0;
    // A surrogate pair is one character.
    if (pos >= 2 && t[pos - 1].isLowSurrogate() && t[pos - 2].isHighSurrogate()) return pos - 2;
    return pos - 1;
}

// Mirror of StepBack, stopping at the text length. A high surrogate without its partner counts as
// one character.
int TLRTextControl::StepForward(int pos) const
{
    const QString& t = memo_.Text;
    const int n = int(t.size());
    if (pos >= n) return n;
    if (pos + 1 < n && t[pos].isHighSurrogate() && t[pos + 1].isLowSurrogate()) return pos + 2;
    return pos + 1;
}

// Moves the cursor without a new layout, so it suits moves that leave the text unchanged. The
// position must already lie within the text. Without extend the anchor follows and the selection
// disappears.
void TLRTextControl::Move(int pos, bool extend)
{
    columnX_ = -1;
    cursor_ = pos;
    if (!extend) anchor_ = pos;
    TypingFromCursor();
    PlaceCaret();
    RestartBlink();
    update();
    if (OnCursorMoved) OnCursorMoved(this);
}

void TLRTextControl::DeleteSelection()
{
    if (!HasSelection()) return;
    // Kept in a variable, since cursor and anchor still hold the old positions while the text
    // shrinks.
    const int from = SelStart();
    Model().Remove(from, SelEnd());
    // No layout is made here; callers finish with Changed().
    cursor_ = anchor_ = from;
}

// Replaces the selection with text in the current typing format. That format is not read again
// from the text afterwards, so a style switched on without a selection holds for the characters
// that follow.
void TLRTextControl::InsertText(const QString& text)
{
    if (text.isEmpty()) return;
    DeleteSelection();
    if (!insertMode_ && cursor_ < Model().Length()) Model().Remove(cursor_, cursor_ + 1);
    QString t = text;
    // Checked after the removals, so the room they free counts. With a limit of 10 and 8
    // characters present, a text of 5 is cut to 2.
    if (maxLength_ > 0 && Model().Length() + t.size() > maxLength_) {
        QApplication::beep();
        t.truncate(std::max<qsizetype>(0, maxLength_ - Model().Length()));
    }
    Model().Insert(cursor_, t, typing_);
    cursor_ = anchor_ = cursor_ + int(t.size());
    Changed();
}

// ---- caret

void TLRTextControl::PlaceCaret()
{
    const QString& t = memo_.Text;
    const int n = int(t.size());
    double x = layout_.TextArea.left, y = layout_.TextArea.top, h = 0;
    // An empty text, or one ending in a line feed, has no cell at the cursor. The caret then
    // starts at the left of the text area, below the last line if there is one, and takes its
    // height from the fixed line height or the font.
    if (n == 0 || (cursor_ == n && t[n - 1].unicode() == 10)) {
        if (n > 0) y = layout_.Bottom;
        const TLRLogFont lf = memo_.MemoSingleFont ? (memo_.Font ? *memo_.Font : MakeLogFont(u"Arial", 16))
                                                   : MemoFormatFont(typing_);
        h = memo_.MemoFixedLineHeight > 0 ? memo_.MemoFixedLineHeight : QFontMetrics(LogFontToQFont(lf)).height();
    } else if (cursor_ < n && size_t(cursor_) < layout_.Cells.size()) {
        const TLRMemoCell& c = layout_.Cells[size_t(cursor_)];
        x = c.X;
        y = c.Y;
        h = c.Height;
    } else if (size_t(n) <= layout_.Cells.size()) {
        const TLRMemoCell& c = layout_.Cells[size_t(n - 1)];
        // Behind the last character the caret stands at its right edge, which justification may
        // have moved by the stretch factor of the line.
        x = c.X + c.Width * layout_.Lines[size_t(c.Line)].Stretch;
        y = c.Y;
        h = c.Height;
    }
    // One unzoomed pixel wide, but at least one on the widget; the position is limited so the
    // caret stays visible at the right edge.
    const int cw = std::max(1, Trunc(zoom_));
    caret_ = QRect(std::min(Trunc(x * zoom_), std::max(0, width() - cw)), Trunc(y * zoom_), cw,
                   std::max(1, Trunc(h * zoom_)));
}

void TLRTextControl::RestartBlink()
{
    caretOn_ = true;
    // Qt gives the time of a full on and off cycle, so the timer runs at half of it. A value of 0
    // or less means no blinking, and the caret then stays on.
    const int flash = QApplication::cursorFlashTime();
    if (hasFocus() && flash > 0) blink_->start(flash / 2);
    else blink_->stop();
}

// ---- positions

int TLRTextControl::LineOf(int pos) const
{
    const int n = int(memo_.Text.size());
    if (layout_.Lines.empty()) return 0;
    if (pos < n) return layout_.Cells[size_t(pos)].Line;
    // This is one past the last entry of Lines, so callers must test the result before using it as
    // an index.
    if (n > 0 && memo_.Text[n - 1].unicode() == 10) return int(layout_.Lines.size());   // the empty line after
    return int(layout_.Lines.size()) - 1;
}

// Finds the character boundary on a line nearest to an unzoomed x. A line above the text gives 0,
// one below it gives the text length, which also covers the empty line LineOf can report.
int TLRTextControl::PositionOnLine(int line, int x) const
{
    const int n = int(memo_.Text.size());
    if (line < 0) return 0;
    if (size_t(line) >= layout_.Lines.size()) return n;
    const TLRMemoLine& l = layout_.Lines[size_t(line)];
    int end = l.First;
    for (int k = l.First; k < l.First + l.Count; ++k) {
        const TLRMemoCell& c = layout_.Cells[size_t(k)];
        // Stopping here keeps the cursor in front of the line feed or the space the line was
        // broken at, rather than on the next line.
        if (c.Hidden) break;
        // The nearer side of the character under the point.
        if (x < c.X + c.Width * l.Stretch / 2) return k;
        end = k + 1;
    }
    return end;
}

// Converts a widget point to a text position. The first line whose lower edge is below the point
// is taken, so points above the text fall on the first line and points under it on the last.
int TLRTextControl::PositionAt(QPoint client) const
{
    const double ux = client.x() / zoom_, uy = client.y() / zoom_;
    const int n = int(memo_.Text.size());
    if (layout_.Lines.empty()) return 0;
    int line = int(layout_.Lines.size()) - 1;
    for (size_t i = 0; i < layout_.Lines.size(); ++i)
        if (uy < layout_.TextArea.top + layout_.Lines[i].Y + layout_.Lines[i].Height) {
            line = int(i);
            break;
        }
    // Below a final line feed lies the empty line, which has no entry in Lines.
    if (uy >= layout_.Bottom && n > 0 && memo_.Text[n - 1].unicode() == 10) return n;
    return PositionOnLine(line, Trunc(ux));
}

// ---- keys

bool TLRTextControl::event(QEvent* e)
{
    if (e->type() == QEvent::KeyPress && KeepsKey(static_cast<QKeyEvent*>(e))) {
        keyPressEvent(static_cast<QKeyEvent*>(e));
        return true;
    }
    if (e->type() == QEvent::ShortcutOverride) {
        // Typing and the editor's Ctrl commands are the editor's, not the window's shortcuts.
        const auto* ke = static_cast<QKeyEvent*>(e);
        if ((ke->modifiers() & Qt::ControlModifier) || !ke->text().isEmpty() || LRVirtualKey(ke) != 0) {
            // Accepting the override makes Qt send the key on as an ordinary key press.
            e->accept();
            return true;
        }
    }
    return QWidget::event(e);
}

void TLRTextControl::keyPressEvent(QKeyEvent* e)
{
    int key = LRVirtualKey(e);
    const TLRShiftState shift = LRShiftOfModifiers(e->modifiers());
    if (OnKeyDown && key != 0) {
        OnKeyDown(key, shift);
        // The handler may consume the key or hide the editor; in both cases the key must not
        // change the text any more.
        if (key == 0 || !isVisible()) {
            e->accept();
            return;
        }
    }
    if (HandleKey(key, shift, e->text())) e->accept();
    else QWidget::keyPressEvent(e);
}

// Returns false for keys it has no use for, so that keyPressEvent passes them on to the base
// class. Commands with Ctrl are tried first and so win over the cases of the switch.
bool TLRTextControl::HandleKey(int key, TLRShiftState shift, const QString& typed)
{
    const bool ctrl = shift.Contains(ssCtrl), sh = shift.Contains(ssShift);
    if (ctrl && !shift.Contains(ssAlt) && Command(key, shift)) return true;
    const int n = Model().Length();
    switch (key) {
    case lrvkReturn: InsertText(QStringLiteral("\n")); return true;
    case lrvkBack:
        if (HasSelection()) DeleteSelection();
        else if (cursor_ > 0) {
            const int from = StepBack(cursor_);
            Model().Remove(from, cursor_);
            cursor_ = anchor_ = from;
        }
        // After a deletion the next typed character follows the one now in front of the cursor.
        TypingFromCursor();
        Changed();
        return true;
    case lrvkDelete:
        if (HasSelection()) DeleteSelection();
        else Model().Remove(cursor_, StepForward(cursor_));
        Changed();
        return true;
    case lrvkLeft:
        Move(ctrl ? Model().PreviousWordStart(cursor_) : StepBack(cursor_), sh);
        return true;
    case lrvkRight:
        Move(ctrl ? Model().NextWordStart(cursor_) : StepForward(cursor_), sh);
        return true;
    case lrvkUp:
    case lrvkDown: {
        // From the empty last line, Up leads to the last real line. Down from the last line passes
        // the end of Lines, which PositionOnLine turns into the end of the text.
        const int line = LineOf(cursor_) + (key == lrvkUp ? -1 : 1);
        if (line < 0) return true;
        // Runs of Up and Down keep the column they started from.
        const int column = columnX_ >= 0 ? columnX_ : Trunc(caret_.x() / zoom_);
        Move(PositionOnLine(line, column), sh);
        // Set again after Move, which clears it; without this, passing a short line would lose the
        // column.
        columnX_ = column;
        return true;
    }
    case lrvkHome:
    case lrvkEnd: {
        if (ctrl) {
            Move(key == lrvkHome ? 0 : n, sh);
            return true;
        }
        const int line = LineOf(cursor_);
        // On the empty line after a final line feed there is nowhere to go, but the key still
        // counts as handled.
        if (size_t(line) >= layout_.Lines.size()) return true;
        const TLRMemoLine& l = layout_.Lines[size_t(line)];
        // The large x lies right of any cell, so the search runs to the end of the visible
        // characters.
        Move(key == lrvkHome ? l.First : PositionOnLine(line, 1 << 30), sh);
        return true;
    }
    case lrvkInsert: insertMode_ = !insertMode_; return true;
    case lrvkF1:
    case lrvkF2:
        if (!sh) return false;
        StepFont(key == lrvkF2 ? 1 : -1);
        return true;
    default: break;
    }
    if (ctrl || typed.isEmpty()) return false;
    QString t;
    for (QChar c : typed)
        if (c.unicode() >= 32 && c.unicode() != 127) t += c;
    if (t.isEmpty()) return false;
    InsertText(t);
    return true;
}

// Runs the command whose configured letter matches the key, and reports whether there was one. If
// two commands share a letter, the earlier in the chain wins. A command that finds nothing to do
// still returns true.
bool TLRTextControl::Command(int key, TLRShiftState shift)
{
    (void)shift;
    const TLRTextEditorShortcuts& s = GlobalSettings().TextEditorShortcuts;
    // LRVirtualKey reports letters as capitals, so the setting is raised to match; a letter of 0
    // switches its shortcut off.
    auto is = [key](char letter) { return letter != 0 && key == std::toupper(static_cast<unsigned char>(letter)); };
    if (is(s.Copy)) CopyToClipboard();
    else if (is(s.Cut)) CutToClipboard();
    else if (is(s.Paste)) PasteFromClipboard();
    else if (is(s.Bold)) ToggleStyle(1);
    else if (is(s.Italic)) ToggleStyle(2);
    else if (is(s.Underline)) ToggleStyle(4);
    else if (is(s.AlignLeft)) SetParagraphAlignment(lrtaLeft);
    else if (is(s.AlignRight)) SetParagraphAlignment(lrtaRight);
    else if (is(s.AlignCenter)) SetParagraphAlignment(lrtaCenter);
    else if (is(s.Justify)) SetParagraphAlignment(lrtaJustify);
    else if (is(s.FontDialog)) ChooseFont();
    else if (is(s.BackColorDialog)) ChooseBackColor();
    else return false;
    return true;
}

// ---- formats

void TLRTextControl::ToggleStyle(uint8_t bit)
{
    if (!FormatsEnabled()) return;
    if (!HasSelection()) {
        // With nothing selected only the format for coming characters changes, so no new layout is
        // needed.
        typing_.Style ^= bit;
        return;
    }
    // The first selected character decides for all: if it is bold, the whole selection loses bold,
    // otherwise all of it becomes bold.
    const bool on = (Model().FormatAt(SelStart()).Style & bit) == 0;
    Model().ChangeFormats(SelStart(), SelEnd(), [&](TLRMemoCharFormat& f) {
        f.Style = uint8_t(on ? (f.Style | bit) : (f.Style & ~bit));
    });
    TypingFromCursor();
    Changed();
}

void TLRTextControl::SetParagraphAlignment(uint8_t alignment)
{
    if (!FormatsEnabled()) return;
    int from = 0, to = 0;
    // Alignment belongs to a paragraph, so the range comes from the cursor's paragraph and not
    // from the selection.
    Model().ParagraphAt(cursor_, from, to);
    Model().ChangeFormats(from, to, [&](TLRMemoCharFormat& f) { f.Alignment = alignment; });
    // New characters must carry the same alignment as the paragraph they are typed into.
    typing_.Alignment = alignment;
    Changed();
}

void TLRTextControl::StepFont(int step)
{
    if (!FormatsEnabled()) return;
    // Each selected format is stepped from its own height, so mixed sizes stay mixed.
    Model().ChangeFormats(SelStart(), SelEnd(), [&](TLRMemoCharFormat& f) { f.Height = StepFontHeight(f.Height, step); });
    typing_.Height = StepFontHeight(typing_.Height, step);
    Changed();
}

void TLRTextControl::ChooseFont()
{
    if (!FormatsEnabled()) return;
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, LogFontToQFont(MemoFormatFont(typing_)), this);
    if (!ok) return;
    const TLRLogFont lf = QFontToLogFont(chosen);
    auto apply = [&](TLRMemoCharFormat& f) {
        SetMemoFormatFace(f, QString::fromStdU16String(lf.Face()));
        f.Height = std::clamp<int32_t>(lf.Height, -kMemoMaxFontHeight, kMemoMaxFontHeight);
        // A font without a height keeps the height used for typing. The selection is therefore
        // changed before typing_ below, while typing_ still holds its old height.
        if (f.Height == 0) f.Height = typing_.Height;
        // Bits are 1 bold, 2 italic, 4 underline and 8 strike-out, so a bold underlined font gives
        // 5. Colours and alignment are not touched.
        f.Style = uint8_t((lf.Weight >= fwBold ? 1 : 0) | (lf.Italic ? 2 : 0) | (lf.Underline ? 4 : 0) |
                          (lf.StrikeOut ? 8 : 0));
    };
    Model().ChangeFormats(SelStart(), SelEnd(), apply);
    apply(typing_);
    Changed();
}

void TLRTextControl::ChooseBackColor()
{
    if (!FormatsEnabled()) return;
    const QColor c = QColorDialog::getColor(ToQColor(TColor(uint32_t(typing_.BackColor))), this);
    // The colour is invalid when the dialog was cancelled.
    if (!c.isValid()) return;
    const int32_t color = int32_t(RGBColor(uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue())));
    auto apply = [&](TLRMemoCharFormat& f) {
        f.BackColor = color;
        // The brush turns solid along with the colour, giving the characters a filled background.
        f.BackBrushStyle = bsSolid;
    };
    Model().ChangeFormats(SelStart(), SelEnd(), apply);
    apply(typing_);
    Changed();
}

// ---- clipboard

void TLRTextControl::CopyToClipboard()
{
    // Offers the selection in two forms: a block of its own type with one format per character,
    // and plain text with CR LF line ends for other programs.
    if (!HasSelection()) return;
    const QString sel = SelectedText();
    QString plain = sel;
    plain.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    std::vector<platform::TClipboardBlock> blocks;
    // A selection of this length or more is offered as plain text alone.
    if (sel.size() < kMemoClipFormatChars) {
        std::vector<TLRMemoCharFormat> formats;
        for (int i = SelStart(); i < SelEnd(); ++i) formats.push_back(Model().FormatAt(i));
        blocks.push_back({platform::kMimeLumeronTextMemo, MakeMemoClipBlock(sel, formats)});
    }
    platform::SetClipboardBlocks(std::move(blocks), plain.toStdString());
}

void TLRTextControl::CutToClipboard()
{
    if (!HasSelection()) return;
    // Copying comes first, because it reads the selection that the next call removes.
    CopyToClipboard();
    DeleteSelection();
    TypingFromCursor();
    Changed();
}

// Prefers the block with formats and falls back to plain text when there is none or it cannot be
// parsed.
void TLRTextControl::PasteFromClipboard()
{
    const std::vector<uint8_t> block = platform::ClipboardBlock(platform::kMimeLumeronTextMemo);
    QString text;
    std::vector<TLRMemoCharFormat> formats;
    if (block.empty() || !ParseMemoClipBlock(block.data(), block.size(), text, formats)) {
        // Plain text: carriage returns dropped, tabs as spaces, no other control characters.
        formats.clear();
        const QString raw = QString::fromStdString(platform::ClipboardText());
        text.clear();
        for (QChar c : raw) {
            if (c.unicode() == 9) text += QChar(32);
            else if (c.unicode() == 10 || (c.unicode() >= 32 && c.unicode() != 127)) text += c;
        }
    }
    // Tested before the selection is deleted, so pasting from an empty clipboard changes nothing.
    if (text.isEmpty()) return;
    DeleteSelection();
    if (maxLength_ > 0 && Model().Length() + text.size() > maxLength_) {
        QApplication::beep();
        text.truncate(std::max<qsizetype>(0, maxLength_ - Model().Length()));
        // Text and formats run in parallel, one format per character, and must be cut to the same
        // length.
        if (!formats.empty()) formats.resize(size_t(text.size()));
    }
    if (formats.empty()) Model().Insert(cursor_, text, typing_);
    else Model().InsertFormatted(cursor_, text, formats);
    cursor_ = anchor_ = cursor_ + int(text.size());
    // Typing goes on in the format of the last pasted character.
    TypingFromCursor();
    Changed();
}

// ---- mouse

void TLRTextControl::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
    setFocus(Qt::MouseFocusReason);
    const int pos = PositionAt(e->position().toPoint());
    if (e->modifiers() & Qt::ShiftModifier) {
        // Shift extends from the place of the last plain press, even if keys have moved the anchor
        // since; before any press that is the end of the text.
        anchor_ = pressAnchor_;
        Move(pos, true);
    } else {
        pressAnchor_ = pos;
        Move(pos, false);
    }
    e->accept();
}

void TLRTextControl::mouseMoveEvent(QMouseEvent* e)
{
    if (!(e->buttons() & Qt::LeftButton)) return QWidget::mouseMoveEvent(e);
    const int pos = PositionAt(e->position().toPoint());
    if (pos != cursor_) Move(pos, true);
    else if (OnCursorMoved) OnCursorMoved(this);
    e->accept();
}

void TLRTextControl::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(e);
    int from = 0, to = 0;
    Model().WordAt(PositionAt(e->position().toPoint()), from, to);
    anchor_ = from;
    // The anchor is at the start of the word and the cursor at its end, so a following drag
    // extends from the start.
    Move(to, true);
    e->accept();
}

// ---- focus, size, painting, input methods

void TLRTextControl::focusInEvent(QFocusEvent* e)
{
    QWidget::focusInEvent(e);
    // RestartBlink asks hasFocus(), so it shows a steady caret at once and then starts the timer.
    RestartBlink();
    update();
}

void TLRTextControl::focusOutEvent(QFocusEvent* e)
{
    QWidget::focusOutEvent(e);
    blink_->stop();
    update();
}

void TLRTextControl::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // Another width breaks the lines elsewhere, so the caret must be placed anew from the fresh
    // cells.
    Relayout();
    PlaceCaret();
}

void TLRTextControl::paintEvent(QPaintEvent*)
{
    // Drawn off screen first: the memo as the renderer draws it (a clear box stays
    // transparent, so the view shows through), the selection inverted, then the caret.
    QImage buffer(size(), QImage::Format_ARGB32_Premultiplied);
    if (buffer.isNull()) return;
    buffer.fill(Qt::transparent);
    // A background picture lies under the text, in place of the box brush.
    const bool picture = memo_.MemoHasBitmap && memo_.BitmapIndex >= 0;
    if (picture) PaintBackgroundPicture(buffer);
    {
        // The canvas lives in its own block and is gone before the composed text and the caret
        // open painters on the same image; Qt allows one active painter per image.
        TLRPlatformCanvas canvas(buffer);
        TLRMemoDrawParams dp;
        dp.Zoom = zoom_;
        dp.SelStart = SelStart();
        dp.SelEnd = SelEnd();
        TRect painted{};
        const uint8_t brush = memo_.BrushStyle;
        // The box brush would cover the picture, so it is made clear for this one drawing and
        // restored right after.
        if (picture) memo_.BrushStyle = bsClear;
        DrawMemo(canvas, TRect{0, 0, width(), height()}, memo_, dp, painted);
        memo_.BrushStyle = brush;
    }
    if (!preedit_.isEmpty()) PaintPreedit(buffer);
    // Drawn last, so the caret stays visible over selected and composed text.
    if (CaretShown()) {
        QPainter p(&buffer);
        const TColor c = memo_.MemoSingleFont ? memo_.PenColor : TColor(uint32_t(typing_.Color));
        p.fillRect(caret_, ToQColor(c));
    }
    QPainter painter(this);
    painter.drawImage(0, 0, buffer);
}

void TLRTextControl::PaintPreedit(QImage& buffer) const
{
    TLRLogFont lf = memo_.MemoSingleFont ? (memo_.Font ? *memo_.Font : MakeLogFont(u"Arial", 16)) : MemoFormatFont(typing_);
    lf.Height = Trunc(lf.Height * zoom_);
    // A small zoom can truncate the height to 0: -16 at zoom 0.05 gives -0.8, hence 0, and -1 is
    // used instead.
    if (lf.Height == 0) lf.Height = -1;
    QFont f = LogFontToQFont(lf);
    f.setUnderline(true);
    const QFontMetrics fm(f);
    const QRect r(caret_.x(), caret_.y(), fm.horizontalAdvance(preedit_) + 1, std::max(caret_.height(), fm.height()));
    QPainter p(&buffer);
    const TColor back = memo_.BrushStyle != bsClear ? memo_.BrushColor : clWhite;
    // The filled box hides the memo text beneath, which is not pushed aside while composing.
    p.fillRect(r, ToQColor(ResolveColor(back)));
    p.setFont(f);
    p.setPen(ToQColor(ResolveColor(memo_.MemoSingleFont ? memo_.PenColor : TColor(uint32_t(typing_.Color)))));
    p.drawText(r.x(), r.y() + fm.ascent(), preedit_);
}

void TLRTextControl::inputMethodEvent(QInputMethodEvent* e)
{
    // Text still being composed is shown at the caret, underlined, until it is committed.
    preedit_ = e->preeditString();
    update();
    QString t;
    for (QChar c : e->commitString())
        if (c.unicode() >= 32 && c.unicode() != 127) t += c;
    // Committed text goes the same way as typed text: it replaces the selection and obeys the
    // length limit.
    if (!t.isEmpty()) InsertText(t);
    e->accept();
}

// Tells the input method where to put its window and what surrounds the cursor. Positions and
// surrounding text both refer to memo_.Text, so they agree; an empty value for the maximum length
// means no limit.
QVariant TLRTextControl::inputMethodQuery(Qt::InputMethodQuery query) const
{
    switch (query) {
    case Qt::ImEnabled: return true;
    case Qt::ImCursorRectangle: return caret_;
    case Qt::ImCursorPosition: return cursor_;
    case Qt::ImAnchorPosition: return anchor_;
    case Qt::ImSurroundingText: return memo_.Text;
    case Qt::ImCurrentSelection: return SelectedText();
    case Qt::ImMaximumTextLength: return maxLength_ > 0 ? QVariant(maxLength_) : QVariant();
    case Qt::ImFont: return LogFontToQFont(MemoFormatFont(typing_));
    default: return QWidget::inputMethodQuery(query);
    }
}

}  // namespace lr
