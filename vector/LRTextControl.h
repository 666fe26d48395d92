// The in-place editors of the vector view.
//
// TLRTextControl edits a memo: the memo's text with one shared format record per character,
// laid out and drawn by the same code that draws memos that are not being edited (so the
// editor shows exactly what the object will show), at the view's zoom. It keeps the cursor,
// the selection, the typing format and insert/overwrite mode, draws and blinks its own caret,
// takes input-method text, and exchanges text with the clipboard (plain text both ways, and
// characters with their formats under the program's own format).
//
// TLRLineEdit is the flat one-line edit used for text objects: it never inserts tabs and
// hands Tab, the page, Home/End and arrow keys to its key handler first.
#pragma once

#include <functional>
#include <memory>

#include <QImage>
#include <QLineEdit>
#include <QWidget>

#include "core/LRResample.h"
#include "vector/LRMemoEdit.h"
#include "vector/LRMemoLayout.h"
#include "vector/LRVectObject.h"
#include "view/LRViewMouseTypes.h"

class QKeyEvent;
class QTimer;

namespace lr {

class TLRBitmap;

// The platform key number of a Qt key event (13 Enter, 27 Escape, 37..40 arrows, 'A'..'Z', ...),
// 0 for keys that have none.
int LRVirtualKey(const QKeyEvent* e);
TLRShiftState LRShiftOfModifiers(Qt::KeyboardModifiers mods);

// Key numbers the editor handles.
enum : int {
    lrvkBack = 8, lrvkTab = 9, lrvkReturn = 13, lrvkEscape = 27, lrvkInsert = 45, lrvkDelete = 46,
    lrvkF1 = 112, lrvkF2 = 113,
};

using TLRTextKeyHook = std::function<void(int& key, TLRShiftState shift)>;

class TLRLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TLRLineEdit(QWidget* parent = nullptr);
    // Runs first for every key; setting the key to 0 stops it there.
    TLRTextKeyHook OnKeyDown;

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
};

class TLRTextControl : public QWidget {
    Q_OBJECT
public:
    explicit TLRTextControl(QWidget* parent = nullptr);
    ~TLRTextControl() override;

    // Takes the memo's text, formats and settings (the editor owns them while editing);
    // the cursor goes to the end of the text.
    void BeginEdit(const TLRVObject& memo);
    // Hands the text, indexes and format list back (records no character uses removed).
    void EndEdit(TLRVObject& memo);
    // Takes the settings of the object again (placement after a repaint), keeping the text.
    void TakeSettings(const TLRVObject& memo);

    // The memo's own background picture (null: none), drawn under the text as the view draws
    // it: stretched over the box with the view's filter (rfNone: nearest pixel), the same
    // pixels chosen. Copied again only when the picture or the filter changes.
    void SetBackgroundPicture(const TLRBitmap* picture, TResampleFilter filter);
    bool HasBackgroundPicture() const;

    double ZoomFactor() const { return zoom_; }
    void SetZoomFactor(double z);
    int MaxLength() const { return maxLength_; }
    void SetMaxLength(int n) { maxLength_ = std::max(n, 0); }
    bool InsertMode() const { return insertMode_; }
    void SetInsertMode(bool v) { insertMode_ = v; }

    // ---- the model as the tests and the view read it
    const TLRVObject& Memo() const { return memo_; }
    QString Text() const { return memo_.Text; }
    int CursorPos() const { return cursor_; }
    void SetCursorPos(int pos, bool extend = false);
    int SelStart() const { return std::min(anchor_, cursor_); }
    int SelEnd() const { return std::max(anchor_, cursor_); }
    bool HasSelection() const { return anchor_ != cursor_; }
    void SetSelection(int from, int to);
    QString SelectedText() const;
    const TLRMemoCharFormat& TypingFormat() const { return typing_; }
    TLRMemoCharFormat CharFormat(int i) const { return TLRMemoText(const_cast<TLRVObject&>(memo_)).FormatAt(i); }
    const TLRMemoLayout& Layout() const { return layout_; }
    // The caret in client pixels and whether it is drawn at this moment.
    QRect CaretRect() const { return caret_; }
    bool CaretShown() const { return caretOn_ && hasFocus(); }
    // Input-method text being composed (shown at the caret, not yet part of the text).
    QString PreeditText() const { return preedit_; }

    // ---- commands (the keys call these; also usable from menus)
    void InsertText(const QString& text);
    void CopyToClipboard();
    void CutToClipboard();
    void PasteFromClipboard();
    void ToggleStyle(uint8_t bit);
    void SetParagraphAlignment(uint8_t alignment);
    void StepFont(int step);
    // The font and colour dialogs (not in single-font mode).
    void ChooseFont();
    void ChooseBackColor();

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

    // Runs first for every key; setting the key to 0 stops it there.
    TLRTextKeyHook OnKeyDown;
    std::function<void(TLRTextControl* sender)> OnCursorMoved;
    // The editor's height changed by auto size (client pixels).
    std::function<void(TLRTextControl* sender)> OnAutoSized;

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;

private:
    bool HandleKey(int key, TLRShiftState shift, const QString& typed);
    bool Command(int key, TLRShiftState shift);
    void Move(int pos, bool extend);
    // The cursor position one character before / after pos (surrogate pairs kept whole).
    int StepBack(int pos) const;
    int StepForward(int pos) const;
    void DeleteSelection();
    void Changed();
    void Relayout();
    void PlaceCaret();
    void PaintPreedit(QImage& buffer) const;
    void PaintBackgroundPicture(QImage& buffer);
    const QImage& ScaledPicture(QSize size, QRect part);
    void RestartBlink();
    void TypingFromCursor();
    int PositionAt(QPoint client) const;
    int LineOf(int pos) const;
    int PositionOnLine(int line, int x) const;
    bool FormatsEnabled() const { return !memo_.MemoSingleFont; }
    TLRMemoText Model() { return TLRMemoText(memo_); }

    TLRVObject memo_;            // text, formats and settings of the edited memo
    TLRMemoCharFormat typing_{};
    TLRMemoLayout layout_;
    double zoom_ = 1;
    int cursor_ = 0, anchor_ = 0;
    int pressAnchor_ = 0;        // the last press point, for Shift presses
    int columnX_ = -1;           // unzoomed x kept by Up and Down (-1: from the caret)
    int maxLength_ = 0;
    bool insertMode_ = true;
    bool caretOn_ = true;
    QRect caret_;
    QString preedit_;
    std::unique_ptr<QTimer> blink_;
    const TLRBitmap* backSource_ = nullptr;
    std::unique_ptr<TLRBitmap> back_;   // the picture as 24-bit RGB (its alpha channel kept)
    TResampleFilter backFilter_ = rfNone;
    QImage scaled_;                     // the part of the stretched picture last drawn
    QSize scaledSize_;
    QRect scaledPart_;
};

}  // namespace lr
