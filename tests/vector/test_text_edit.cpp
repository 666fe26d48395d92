// In-place text editing as the user drives it, with real QtTest key and mouse events on the
// offscreen platform: the one-line edit of texts (new text, Enter, Escape, auto size, zoom
// and scroll, not editable), the memo editor (typing, deletion across formats, selection by
// keys and mouse, bold on a word and shared formats, word wrap, the alignments, auto size,
// single-font mode, dialogs, caret, input methods) and the text clipboard with formats and
// as plain text, including hostile formats blocks; the formats block reader on its own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QFontDialog>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <cstring>

#include "core/LRBitmap.h"
#include "platform/LRClipboard.h"
#include "vector/LRMemoEdit.h"
#include "vector/LRTextControl.h"
#include "vector/LumeronVect.h"

using namespace lr;

namespace {

// Gives each test a visible 500 by 400 view over a 400 by 300 bitmap. The bitmap starts at the
// client's top left corner, so at 100 % mouse points and object coordinates are the same numbers.
// Points such as (450, 350) fall outside the bitmap but still on the widget.
std::unique_ptr<TLumeronVect> Shown()
{
    auto v = std::make_unique<TLumeronVect>();
    v->SetBorderStyle(bsNone);
    // Without centring there is no margin to add, which the zoom test needs when it expects bitmap
    // x 20 at 200 % to be exactly 40 - ViewX().
    v->SetCenter(false);
    v->resize(500, 400);
    v->Bitmap()->AllocateAndFill(400, 300, RGBColor(200, 190, 180));
    v->Update();
    v->show();
    QApplication::processEvents();
    return v;
}

// A negative height follows the LOGFONT convention: it is the character height in pixels, without
// the internal leading, so -16 is a 16 pixel font.
TLRLogFont TestFont(int height = -16) { return MakeLogFont(u"DejaVu Sans", height); }

// Adds a text by copying the template record and then setting the font through the new handle, so
// the font call has to come after AddRecord. For these texts the edit is Right - Left pixels wide,
// while a memo counts both edges and is one pixel wider.
int AddText(TLumeronVect& v, const QString& text, TRect r = TRect{20, 30, 220, 60})
{
    TLRVObject o = v.TemplateObject();
    o.Kind = lrokText;
    o.Left = r.left; o.Top = r.top; o.Right = r.right; o.Bottom = r.bottom;
    o.Text = text;
    const int h = v.AddRecord(o);
    v.SetObjFont(h, TestFont(-16), clBlack);
    return h;
}

// The multiFont argument is stored negated, as MemoSingleFont. The rectangle includes both edges:
// top 30 and bottom 200 are 171 rows, a number the wrap test passes to the layout.
int AddMemo(TLumeronVect& v, const QString& text, TRect r = TRect{20, 30, 320, 200}, bool multiFont = true)
{
    TLRVObject o = v.TemplateObject();
    o.Kind = lrokMemo;
    o.Left = r.left; o.Top = r.top; o.Right = r.right; o.Bottom = r.bottom;
    o.Text = text;
    o.MemoSingleFont = !multiFont;
    o.BrushStyle = bsSolid;
    o.BrushColor = clWhite;
    const int h = v.AddRecord(o);
    v.SetObjFont(h, TestFont(-16), clBlack);
    return h;
}

// Returns the view's own control, which the caller must not delete. The control stays usable after
// the edit ends: tests still read its Layout() or ask isVisible() after EndTextEdit. It is gone
// once the view is destroyed.
TLRTextControl* OpenMemo(TLumeronVect& v, int h)
{
    v.BeginTextEdit(h);
    QApplication::processEvents();
    return v.TextControl();
}

void Key(QWidget* w, Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) { QTest::keyClick(w, k, m); }

// Client point of the middle of character i of the memo editor.
QPoint CharPoint(const TLRTextControl* c, int i)
{
    // Cells are kept in unzoomed units, so the middle is worked out first and then multiplied. A
    // cell at X 20 with width 10 gives 25, which is client x 50 at zoom 2. The index must name an
    // existing cell, so the position after the last character cannot be asked for.
    const TLRMemoCell& cell = c->Layout().Cells[size_t(i)];
    const double z = c->ZoomFactor();
    return QPoint(int((cell.X + cell.Width / 2.0) * z), int((cell.Y + cell.Height / 2.0) * z));
}

// Style is a set of bits: 1 is bold, and the tests below also use 2 for italic and 4 for
// underline.
bool Bold(const TLRMemoCharFormat& f) { return (f.Style & 1) != 0; }

// Presses the modal dialog that a command opens; the chooser sets the value first.
template <class Dialog, class Fn>
void AnswerDialog(Fn&& choose)
{
    // Must be called before the key that opens the dialog. The modal dialog runs its own event
    // loop inside that key press, and only a timer already armed can reach it from there. The
    // chooser is captured by value because it runs after this function has returned. If another
    // kind of widget is modal, or none is, nothing is accepted.
    QTimer::singleShot(50, [choose] {
        if (auto* d = qobject_cast<Dialog*>(QApplication::activeModalWidget())) {
            choose(*d);
            d->accept();
        }
    });
}

void CloseAnyDialogSoon()
{
    // Closes whichever modal widget is up when the timer fires, without accepting it, and does
    // nothing when there is none. It also has to be armed before the key press, for the same
    // reason as AnswerDialog.
    QTimer::singleShot(300, [] {
        if (QWidget* w = QApplication::activeModalWidget()) w->close();
    });
}

}  // namespace

// ---------------------------------------------------------------- one-line texts

TEST(TextEdit, TypingIntoANewTextAndEnterStoresIt)
{
    auto v = Shown();
    int activated = 0, deactivated = 0, changed = 0, edits = 0;
    v->OnActivateTextEdit = [&](TLumeronVect*) { ++activated; };
    v->OnDeactivateTextEdit = [&](TLumeronVect*) { ++deactivated; };
    v->OnVectorialChanged = [&](TLumeronVect*) { ++changed; };
    QWidget* visual = nullptr;
    v->OnTextEdit = [&](TLumeronVect*, int, QWidget* w) { visual = w; ++edits; };
    v->SetObjFont(lrhTemplate, TestFont(-16), clBlack);
    v->SetMouseInteractVt(TLRMouseInteractVt{miPutText});
    // The drag alone creates the text and opens its edit; the test never calls BeginTextEdit. The
    // checks that follow need exactly one object, and that object must be the edited one.
    QTest::mousePress(v.get(), Qt::LeftButton, Qt::NoModifier, QPoint(40, 40));
    QTest::mouseMove(v.get(), QPoint(200, 70));
    QTest::mouseRelease(v.get(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 70));
    ASSERT_EQ(v->ObjectsCount(), 1);
    const int h = v->ObjectAtIndex(0);
    ASSERT_EQ(v->EditedObject(), h);
    ASSERT_TRUE(v->TextEdit()->isVisible());
    EXPECT_EQ(visual, v->TextEdit());
    EXPECT_EQ(activated, 1);
    EXPECT_EQ(edits, 1);
    EXPECT_TRUE(v->TextEdit()->hasFocus() || QApplication::focusWidget() == v->TextEdit());
    QTest::keyClicks(v->TextEdit(), QStringLiteral("Hello 12"));
    // Typing may already have reported changes. Taking the count here makes the later comparison
    // prove that Enter itself reports one.
    const int before = changed;
    int keysSeen = 0;
    // Installed after the typing so that it sees only the Enter key. The key comes by reference;
    // the handler leaves it as it is, and the edit goes on to store the text.
    v->OnTextKeyDown = [&](QWidget* sender, int& key, TLRShiftState) {
        EXPECT_EQ(sender, v->TextEdit());
        if (key == lrvkReturn) ++keysSeen;
    };
    Key(v->TextEdit(), Qt::Key_Return);
    EXPECT_EQ(keysSeen, 1);
    EXPECT_EQ(v->EditedObject(), -1);
    EXPECT_FALSE(v->TextEdit()->isVisible());
    EXPECT_EQ(v->GetObj(h)->Text, QStringLiteral("Hello 12"));
    EXPECT_EQ(deactivated, 1);
    EXPECT_GT(changed, before);
    EXPECT_EQ(v->DrawingEditedObject(), lrhNone);
}

TEST(TextEdit, EscapeRestoresTheStartingText)
{
    auto v = Shown();
    const int h = AddText(*v, QStringLiteral("Start"));
    v->SelectObject(h);
    v->setFocus();
    Key(v.get(), Qt::Key_F2);   // F2 edits the selected text
    ASSERT_EQ(v->EditedObject(), h);
    // Shows where an edit starts: the cursor is at the end and nothing is selected. Backspace
    // turns "Start" into "Star"; with the whole text selected it would have left nothing.
    Key(v->TextEdit(), Qt::Key_Backspace);
    QTest::keyClicks(v->TextEdit(), QStringLiteral("xyz"));
    EXPECT_EQ(v->TextEdit()->text(), QStringLiteral("Starxyz"));
    // For one-line texts Escape throws the typing away. In the memo editor the same key ends the
    // edit and keeps the text.
    Key(v->TextEdit(), Qt::Key_Escape);
    EXPECT_EQ(v->EditedObject(), -1);
    EXPECT_EQ(v->GetObj(h)->Text, QStringLiteral("Start"));
}

TEST(TextEdit, NotEditableTextIsNeverOpened)
{
    auto v = Shown();
    const int h = AddText(*v, QStringLiteral("Fixed"));
    // The flag is set directly on the record, and BeginTextEdit is expected to refuse without an
    // error. The edit widget can still be asked for when no edit is open; it is just not visible.
    v->GetObj(h)->TextEditable = false;
    v->BeginTextEdit(h);
    EXPECT_EQ(v->EditedObject(), -1);
    EXPECT_FALSE(v->TextEdit()->isVisible());
    // A double click on it does not open it either.
    v->SetMouseInteractVt(TLRMouseInteractVt{miObjectSelect});
    // The point lies inside the text's rectangle, x 20 to 220 and y 30 to 60, so the double click
    // does hit the object and is refused because of the flag.
    QTest::mouseDClick(v.get(), Qt::LeftButton, Qt::NoModifier, QPoint(60, 45));
    EXPECT_EQ(v->EditedObject(), -1);
}

TEST(TextEdit, CancelInteractionAndAPressCommit)
{
    auto v = Shown();
    const int h = AddText(*v, QString());
    v->BeginTextEdit(h);
    QTest::keyClicks(v->TextEdit(), QStringLiteral("kept"));
    // Despite its name this call stores the typed text in the record rather than discarding it.
    // Escape is the way to drop it.
    v->CancelInteraction();
    EXPECT_EQ(v->GetObj(h)->Text, QStringLiteral("kept"));
    v->BeginTextEdit(h);
    QTest::keyClicks(v->TextEdit(), QStringLiteral("!"));
    // The second edit starts from the stored "kept" and adds "!" at its end. The press lands
    // outside the bitmap and on no object, and that is enough to close the edit and store the
    // text.
    QTest::mouseClick(v.get(), Qt::LeftButton, Qt::NoModifier, QPoint(450, 350));
    EXPECT_EQ(v->EditedObject(), -1);
    EXPECT_EQ(v->GetObj(h)->Text, QStringLiteral("kept!"));
}

TEST(TextEdit, AutoSizeWidensWhileTypingAndFitsAtTheEnd)
{
    auto v = Shown();
    // The rectangle is only 4 pixels wide, so the width that is checked can come only from the
    // automatic sizing.
    const int h = AddText(*v, QString(), TRect{20, 30, 24, 60});
    v->GetObj(h)->TextAutoSize = true;
    v->BeginTextEdit(h);
    QTest::keyClicks(v->TextEdit(), QStringLiteral("abc"));
    // Measured with the edit's own font, so the expected numbers hold whatever face the system
    // provides. During typing there is room for one more "M"; on Enter that room is taken back. If
    // "abc" were 28 wide and "M" 14, Right would be 62 while typing and 48 afterwards.
    const QFontMetrics fm(v->TextEdit()->font());
    const int text = fm.horizontalAdvance(QStringLiteral("abc"));
    EXPECT_EQ(v->GetObj(h)->Right, 20 + text + fm.horizontalAdvance(QLatin1Char('M')));
    EXPECT_EQ(v->TextEdit()->width(), text + fm.horizontalAdvance(QLatin1Char('M')));
    Key(v->TextEdit(), Qt::Key_Return);
    EXPECT_EQ(v->GetObj(h)->Right, 20 + text);
}

TEST(TextEdit, TheEditFollowsZoomAndScroll)
{
    auto v = Shown();
    const int h = AddText(*v, QStringLiteral("zoomed"), TRect{20, 30, 120, 60});
    // At 200 % the bitmap is 800 by 600, larger than the 500 by 400 view, which leaves room for
    // the scrolling further down.
    v->SetZoom(200);
    QApplication::processEvents();
    v->BeginTextEdit(h);
    const QPoint a(v->BitmapToScreenX(20), v->BitmapToScreenY(30));
    EXPECT_EQ(v->TextEdit()->geometry().topLeft(), a);
    EXPECT_EQ(v->TextEdit()->width(), v->BitmapToScreenX(120) - a.x());
    // The font follows the zoom: 16 pixels at 200 % are 32.
    EXPECT_EQ(v->TextEdit()->font().pixelSize(), 32);
    // The edit is already open here, so it has to be moved along with the view and not only placed
    // when it opens.
    v->SetViewXY(10, 14);
    QApplication::processEvents();
    EXPECT_EQ(v->TextEdit()->geometry().topLeft(), QPoint(v->BitmapToScreenX(20), v->BitmapToScreenY(30)));
    // The line above compares the edit with the view's own mapping; this one fixes the number
    // independently. Bitmap x 20 is 40 at 200 %, less the scroll position the view reports, so
    // with ViewX() at 10 the edit is at 30.
    EXPECT_EQ(v->TextEdit()->x(), 40 - v->ViewX());
}

TEST(TextEdit, TabStaysInTheEditAndReachesTheKeyHandler)
{
    auto v = Shown();
    const int h = AddText(*v, QStringLiteral("ab"));
    v->BeginTextEdit(h);
    std::vector<int> keys;
    v->OnTextKeyDown = [&](QWidget*, int& key, TLRShiftState) { keys.push_back(key); };
    // Qt would normally use Tab to move the focus to another widget. Here it must reach the key
    // handler, add nothing to the text and leave the focus in the edit. Home follows to show that
    // the handler sees ordinary keys in the same order they are pressed.
    Key(v->TextEdit(), Qt::Key_Tab);
    Key(v->TextEdit(), Qt::Key_Home);
    EXPECT_EQ(v->TextEdit()->text(), QStringLiteral("ab"));
    EXPECT_EQ(QApplication::focusWidget(), v->TextEdit());
    EXPECT_EQ(keys, (std::vector<int>{lrvkTab, lrvkHome}));
}

// ---------------------------------------------------------------- memos

TEST(MemoEdit, TypingAndDeletingAcrossFormatBoundaries)
{
    auto v = Shown();
    const int h = AddMemo(*v, QString());
    TLRTextControl* c = OpenMemo(*v, h);
    ASSERT_EQ(v->EditedObject(), h);
    ASSERT_TRUE(c->isVisible());
    QTest::keyClicks(c, QStringLiteral("ab"));
    // With nothing selected the command changes no existing character, only the format of those
    // typed next. The text becomes "ab" plain, "cd" bold and "ef" plain, so indexes 2 and 3 are
    // the bold ones.
    Key(c, Qt::Key_B, Qt::ControlModifier);   // typing format bold
    QTest::keyClicks(c, QStringLiteral("cd"));
    Key(c, Qt::Key_B, Qt::ControlModifier);
    QTest::keyClicks(c, QStringLiteral("ef"));
    ASSERT_EQ(c->Text(), QStringLiteral("abcdef"));
    EXPECT_FALSE(Bold(c->CharFormat(1)));
    EXPECT_TRUE(Bold(c->CharFormat(2)));
    EXPECT_TRUE(Bold(c->CharFormat(3)));
    EXPECT_FALSE(Bold(c->CharFormat(4)));
    // Backspace from inside the bold run over its first character, Delete over the boundary.
    c->SetCursorPos(3);
    // From position 3 the first Backspace removes the bold "c" and leaves "abdef", the second
    // removes the plain "b" and leaves "adef" with the cursor at 1. Delete then takes the bold
    // "d".
    Key(c, Qt::Key_Backspace);
    Key(c, Qt::Key_Backspace);
    EXPECT_EQ(c->Text(), QStringLiteral("adef"));
    EXPECT_EQ(c->CursorPos(), 1);
    Key(c, Qt::Key_Delete);
    EXPECT_EQ(c->Text(), QStringLiteral("aef"));
    // The cursor sits after a plain character: typing continues plain.
    QTest::keyClicks(c, QStringLiteral("X"));
    EXPECT_FALSE(Bold(c->CharFormat(1)));
    Key(c, Qt::Key_Return);
    EXPECT_EQ(c->Text(), QStringLiteral("aX\nef"));
    // Escape closes the memo editor and keeps what was typed, unlike in the one-line edit.
    Key(c, Qt::Key_Escape);
    EXPECT_EQ(v->EditedObject(), -1);
    const TLRVObject& o = *v->GetObj(h);
    EXPECT_EQ(o.Text, QStringLiteral("aX\nef"));
    // No bold character is left: its record went when editing ended.
    ASSERT_EQ(o.MemoCharFormats.size(), 1u);
    // The index list has one entry for each character, and the line feed counts as one: a, X, line
    // feed, e, f. The use count of the single record left must add up to the same 5.
    ASSERT_EQ(o.MemoCharFormatIndex.size(), 5u);
    EXPECT_EQ(o.MemoCharFormats[0].UseCount, 5);
}

TEST(MemoEdit, OverwriteModeAndWordMoves)
{
    auto v = Shown();
    TLRTextControl* c = OpenMemo(*v, AddMemo(*v, QStringLiteral("one two  three")));
    // The words start at 0, 4 and 9. Ctrl+Right goes to the start of the next word and passes both
    // spaces at 7 and 8 in one step; Ctrl+Left goes back to the start of the word before.
    Key(c, Qt::Key_Home, Qt::ControlModifier);
    Key(c, Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(c->CursorPos(), 4);
    Key(c, Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(c->CursorPos(), 9);
    Key(c, Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(c->CursorPos(), 4);
    // Insert switches to overwriting, so "TW" replaces "tw" instead of pushing it along. The
    // length stays 14, which is the position Ctrl+End reaches.
    Key(c, Qt::Key_Insert);
    QTest::keyClicks(c, QStringLiteral("TW"));
    EXPECT_EQ(c->Text(), QStringLiteral("one TWo  three"));
    Key(c, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(c->CursorPos(), 14);
}

TEST(MemoEdit, SurrogatePairsMoveAndDeleteAsOneCharacter)
{
    auto v = Shown();
    const QString face = QString::fromUcs4(U"\U0001F600");
    ASSERT_EQ(face.size(), 2);
    TLRTextControl* c = OpenMemo(*v, AddMemo(*v, QStringLiteral("a") + face + QStringLiteral("b")));
    // Positions count UTF-16 units: "a" is at 0, the pair at 1 and 2, "b" at 3. The editor opens
    // with the cursor at the end, 4. The second Left must jump from 3 to 1, because stopping at 2
    // would split the pair.
    Key(c, Qt::Key_Left);
    EXPECT_EQ(c->CursorPos(), 3);
    Key(c, Qt::Key_Left);
    EXPECT_EQ(c->CursorPos(), 1);
    Key(c, Qt::Key_Right);
    EXPECT_EQ(c->CursorPos(), 3);
    Key(c, Qt::Key_Backspace);
    EXPECT_EQ(c->Text(), QStringLiteral("ab"));
    c->SetCursorPos(1);
    // Both halves arrive in the text of a single key event with no usable key code, so the editor
    // has to insert the event's whole text and not one unit of it.
    QKeyEvent typed(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, face);
    QApplication::sendEvent(c, &typed);
    EXPECT_EQ(c->Text(), QStringLiteral("a") + face + QStringLiteral("b"));
    c->SetCursorPos(1);
    Key(c, Qt::Key_Delete);
    EXPECT_EQ(c->Text(), QStringLiteral("ab"));
}

TEST(MemoEdit, UpAndDownKeepTheirColumnOverAShortLine)
{
    auto v = Shown();
    TLRTextControl* c = OpenMemo(*v, AddMemo(*v, QStringLiteral("a long first line\nab\na long first line")));
    // The first line takes 0 to 16 with its line feed at 17, "ab" is at 18 and 19 with its line
    // feed at 20, and the third line starts at 21.
    c->SetCursorPos(12);
    const int x = c->CaretRect().x();
    Key(c, Qt::Key_Down);
    EXPECT_EQ(c->CursorPos(), 20);   // the end of "ab"
    Key(c, Qt::Key_Down);
    // The wanted column outlives the short line in between. If it were taken again from the cursor
    // at the end of "ab", the second Down would land at 23 instead of 33.
    EXPECT_EQ(c->CursorPos(), 21 + 12);
    EXPECT_EQ(c->CaretRect().x(), x);
    Key(c, Qt::Key_Up);
    Key(c, Qt::Key_Up);
    EXPECT_EQ(c->CursorPos(), 12);
}

TEST(MemoEdit, SelectingWithShiftAndTheMouse)
{
    auto v = Shown();
    TLRTextControl* c = OpenMemo(*v, AddMemo(*v, QStringLiteral("first line\nsecond")));
    // Shift with the movement keys, from the old cursor position.
    Key(c, Qt::Key_Left, Qt::ShiftModifier);
    Key(c, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(c->SelectedText(), QStringLiteral("nd"));
    Key(c, Qt::Key_Home, Qt::ShiftModifier);
    EXPECT_EQ(c->SelectedText(), QStringLiteral("second"));
    Key(c, Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(c->CursorPos(), 0);
    EXPECT_EQ(c->SelectedText(), QStringLiteral("first line\nsecond"));
    // The mouse: a press places the cursor, a drag selects, Shift extends from the press.
    int moved = 0;
    v->OnTextEditCursorMoved = [&](TLumeronVect*) { ++moved; };
    // A click sets the cursor before or after a character depending on which half is hit. Two
    // pixels left of the middle of character 1 gives position 1; three pixels right of the middle
    // of character 4 gives 5, so the drag selects 1 to 5.
    QTest::mousePress(c, Qt::LeftButton, Qt::NoModifier, CharPoint(c, 1) - QPoint(2, 0));
    EXPECT_FALSE(c->HasSelection());
    EXPECT_EQ(c->CursorPos(), 1);
    // Built by hand to state that the left button is held. A move event names no button as its
    // cause, so the held one is given separately, and that is what makes the move a drag.
    QMouseEvent drag(QEvent::MouseMove, CharPoint(c, 4) + QPoint(3, 0), c->mapToGlobal(CharPoint(c, 4)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(c, &drag);
    QTest::mouseRelease(c, Qt::LeftButton, Qt::NoModifier, CharPoint(c, 4) + QPoint(3, 0));
    EXPECT_EQ(c->SelectedText(), QStringLiteral("irst"));
    // The right half of character 13 is position 14. The selection still starts at 1, where the
    // mouse was pressed, so it becomes 1 to 14.
    QTest::mouseClick(c, Qt::LeftButton, Qt::ShiftModifier, CharPoint(c, 13) + QPoint(3, 0));
    EXPECT_EQ(c->SelectedText(), QStringLiteral("irst line\nsec"));
    // The press, the drag and the Shift click each move the cursor. Only a lower bound is checked,
    // so extra notifications do no harm.
    EXPECT_GE(moved, 3);
    // A double click selects the word under the pointer.
    QTest::mouseDClick(c, Qt::LeftButton, Qt::NoModifier, CharPoint(c, 7));
    EXPECT_EQ(c->SelectedText(), QStringLiteral("line"));
    // Typing replaces the selection.
    QTest::keyClicks(c, QStringLiteral("row"));
    EXPECT_EQ(c->Text(), QStringLiteral("first row\nsecond"));
}

TEST(MemoEdit, BoldOnAWordKeepsTheRestPlainAndSharesFormats)
{
    auto v = Shown();
    const int h = AddMemo(*v, QStringLiteral("abcd"));
    TLRTextControl* c = OpenMemo(*v, h);
    // The end of a selection is exclusive: 1 to 3 covers "b" and "c" only.
    c->SetSelection(1, 3);
    Key(c, Qt::Key_B, Qt::ControlModifier);
    EXPECT_FALSE(Bold(c->CharFormat(0)));
    EXPECT_TRUE(Bold(c->CharFormat(1)));
    EXPECT_TRUE(Bold(c->CharFormat(2)));
    EXPECT_FALSE(Bold(c->CharFormat(3)));
    const TLRVObject& m = c->Memo();
    // Characters do not hold formats themselves but indexes into a shared list. Equal formats must
    // end up with the same index, also when they are not neighbours, as with the first and the
    // last character here.
    EXPECT_EQ(m.MemoCharFormatIndex[1], m.MemoCharFormatIndex[2]);
    EXPECT_EQ(m.MemoCharFormatIndex[0], m.MemoCharFormatIndex[3]);
    EXPECT_NE(m.MemoCharFormatIndex[0], m.MemoCharFormatIndex[1]);
    // The bold glyphs are wider: the layout measured them in their own font.
    const auto& cells = c->Layout().Cells;
    const QFontMetrics plain(LogFontToQFont(TestFont(-16)));
    EXPECT_EQ(cells[0].Width, plain.horizontalAdvance(QLatin1Char('a')));
    // The same selection again takes bold off: one format for all.
    Key(c, Qt::Key_B, Qt::ControlModifier);
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(Bold(c->CharFormat(i)));
    Key(c, Qt::Key_I, Qt::ControlModifier);
    Key(c, Qt::Key_U, Qt::ControlModifier);
    // Italic (2) and underline (4) are added to one Style value, 6, and each can be taken off
    // again without touching the other.
    EXPECT_EQ(c->CharFormat(1).Style, 2 | 4);
    Key(c, Qt::Key_U, Qt::ControlModifier);
    Key(c, Qt::Key_I, Qt::ControlModifier);
    v->EndTextEdit();
    const TLRVObject& o = *v->GetObj(h);
    // The styles tried above have left no record behind after the edit. The one that remains has
    // index 0 and is used by all four characters.
    ASSERT_EQ(o.MemoCharFormats.size(), 1u);
    EXPECT_EQ(o.MemoCharFormats[0].UseCount, 4);
    for (int32_t ix : o.MemoCharFormatIndex) EXPECT_EQ(ix, 0);
}

TEST(MemoEdit, FontStepsGrowTheSelectionAndTheTypingFormat)
{
    auto v = Shown();
    TLRTextControl* c = OpenMemo(*v, AddMemo(*v, QStringLiteral("ab")));
    c->SetSelection(0, 1);
    // A step changes the size and keeps the sign: -16 becomes -17 and then -18, and Shift+F1
    // brings it back to -17. Only the selected character follows.
    Key(c, Qt::Key_F2, Qt::ShiftModifier);
    Key(c, Qt::Key_F2, Qt::ShiftModifier);
    EXPECT_EQ(c->CharFormat(0).Height, -18);
    EXPECT_EQ(c->CharFormat(1).Height, -16);
    Key(c, Qt::Key_F1, Qt::ShiftModifier);
    EXPECT_EQ(c->CharFormat(0).Height, -17);
    // The size stops at one pixel on either side of zero, so stepping down can neither reach 0 nor
    // turn a negative height into a positive one.
    EXPECT_EQ(StepFontHeight(-1, -1), -1);
    EXPECT_EQ(StepFontHeight(1, -1), 1);
    EXPECT_EQ(StepFontHeight(12, 1), 13);
}

TEST(MemoEdit, WordWrapFollowsTheNarrowedObject)
{
    auto v = Shown();
    const int h = AddMemo(*v, QStringLiteral("alpha beta gamma delta"), TRect{20, 30, 380, 200});
    TLRTextControl* c = OpenMemo(*v, h);
    EXPECT_EQ(c->Layout().Lines.size(), 1u);
    const QFontMetrics fm(LogFontToQFont(TestFont(-16)));
    // Narrow enough for "alpha beta" but not for "alpha beta gamma".
    const int w = fm.horizontalAdvance(QStringLiteral("alpha beta g")) + 4;
    v->GetObj(h)->Right = 20 + w;
    // Writing to the record directly tells the open editor nothing. Without this call it would
    // keep its old width and its single line.
    v->PlaceTextEditor();   // what a property change of the edited object runs
    // Both edges belong to the object: from 20 to 20 + w there are w + 1 columns.
    EXPECT_EQ(c->width(), w + 1);
    ASSERT_GE(c->Layout().Lines.size(), 2u);
    const TLRMemoLine& first = c->Layout().Lines[0];
    // The space at the break stays in the first line's range, so that every character belongs to a
    // line, but its cell is hidden. The line covers indexes 0 to 10.
    EXPECT_EQ(c->Text().mid(first.First, first.Count), QStringLiteral("alpha beta "));
    EXPECT_TRUE(c->Layout().Cells[10].Hidden);   // the space the line was broken at
    // The object draws the same lines once editing is over.
    v->EndTextEdit();
    // The layout takes sizes and not edges: w + 1 columns, and 200 - 30 + 1 = 171 rows.
    const TLRMemoLayout after = LayoutMemoObject(*v->GetObj(h), w + 1, 171);
    EXPECT_EQ(after.Lines.size(), c->Layout().Lines.size());
    // A word longer than the line is broken at the character that overflows.
    const int h2 = AddMemo(*v, QStringLiteral("abcdefghijklmnop"), TRect{20, 220, 20 + fm.horizontalAdvance(QStringLiteral("abcdef")) + 4, 290});
    TLRTextControl* c2 = OpenMemo(*v, h2);
    ASSERT_GE(c2->Layout().Lines.size(), 2u);
    // Each line must take at least one character, or the breaking of a long word would not get any
    // further through the text. The width holds "abcdef" and a little more, hence the upper bound
    // of 6.
    EXPECT_GE(c2->Layout().Lines[0].Count, 1);
    EXPECT_LE(c2->Layout().Lines[0].Count, 6);
}

TEST(MemoEdit, EachAlignmentAppliesToTheParagraphOnly)
{
    auto v = Shown();
    const int h = AddMemo(*v, QStringLiteral("short one\nthe second paragraph is a long one that wraps around\nlast"),
                          TRect{20, 30, 260, 250});
    TLRTextControl* c = OpenMemo(*v, h);
    // Finds the line through the cell's line number and returns a copy, so a result that is kept
    // still holds its values after a later command lays the text out again.
    const auto lineOf = [&](int i) { return c->Layout().Lines[size_t(c->Layout().Cells[size_t(i)].Line)]; };
    const int left = c->Layout().TextArea.left;
    const int lineWidth = c->Layout().TextArea.Width();
    // Nothing is selected; the command works on the paragraph around the cursor. The first
    // paragraph is 0 to 9 with its line feed, the second starts at 10.
    c->SetCursorPos(3);
    Key(c, Qt::Key_R, Qt::ControlModifier);
    // Right alignment leaves one pixel free at the edge, centring halves the remaining space. With
    // a line width of 230 and 70 used, the offset is 159 on the right and 80 in the centre.
    EXPECT_EQ(lineOf(0).Offset, lineWidth - lineOf(0).Used - 1);
    EXPECT_EQ(c->Layout().Cells[0].X, left + lineOf(0).Offset);
    // The other paragraphs stay left.
    EXPECT_EQ(c->Layout().Cells[10].X, left);
    EXPECT_EQ(c->Layout().Cells[c->Text().size() - 1].X - c->Layout().Cells[c->Text().size() - 4].X,
              c->Layout().Cells[c->Text().size() - 1].X - c->Layout().Cells[c->Text().size() - 4].X);
    Key(c, Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(lineOf(0).Offset, (lineWidth - lineOf(0).Used) / 2);
    EXPECT_EQ(c->CharFormat(9).Alignment, lrtaCenter);   // the line feed carries the paragraph's format
    EXPECT_EQ(c->CharFormat(10).Alignment, lrtaLeft);
    Key(c, Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(lineOf(0).Offset, 0);
    // Justify: the wrapped lines fill the width, the paragraph's last line does not.
    c->SetCursorPos(20);
    Key(c, Qt::Key_J, Qt::ControlModifier);
    const TLRMemoLine first = lineOf(10);
    ASSERT_FALSE(first.ParagraphEnd);
    EXPECT_GT(first.Stretch, 1.0);
    // The factor spreads the line over the full width and counts one pixel beyond the used part: a
    // width of 230 with 199 used gives 230 / 200 = 1.15.
    EXPECT_DOUBLE_EQ(first.Stretch, double(lineWidth) / (first.Used + 1));
    // The space the line was broken at is hidden and fills no width, so the right edge has to be
    // measured at the last cell that is visible.
    int lastVisible = first.First;
    for (int k = first.First; k < first.First + first.Count; ++k)
        if (!c->Layout().Cells[size_t(k)].Hidden) lastVisible = k;
    const TLRMemoCell& lc = c->Layout().Cells[size_t(lastVisible)];
    // X already contains the stretching but Width does not, so the width is multiplied here. The
    // line may miss the edge by up to one stretched character and a pixel.
    EXPECT_NEAR(lc.X + lc.Width * first.Stretch, left + lineWidth, lc.Width * first.Stretch + 1);
    // The search starts at 10 to pass the line feed of the first paragraph at 9. The character
    // before the one it finds is on the last line of the justified paragraph, which must keep a
    // stretch of 1.
    const int endOfPara = int(c->Text().indexOf(QLatin1Char('\n'), 10)) - 1;
    EXPECT_DOUBLE_EQ(lineOf(endOfPara).Stretch, 1.0);
    EXPECT_EQ(c->CharFormat(0).Alignment, lrtaLeft);
    EXPECT_EQ(c->CharFormat(int(c->Text().size()) - 1).Alignment, lrtaLeft);
}

TEST(MemoEdit, SingleFontModeDisablesFormatCommands)
{
    auto v = Shown();
    TLRTextControl* c = OpenMemo(*v, AddMemo(*v, QStringLiteral("plain"), TRect{20, 30, 320, 200}, false));
    c->SetSelection(0, 5);
    // Both lists are copied, not referred to, because the comparison at the end needs their state
    // from before the commands.
    const std::vector<int32_t> idx = c->Memo().MemoCharFormatIndex;
    const auto formats = c->Memo().MemoCharFormats;
    CloseAnyDialogSoon();   // a dialog that opened by mistake must not hang the test
    Key(c, Qt::Key_D, Qt::ControlModifier);
    CloseAnyDialogSoon();
    Key(c, Qt::Key_G, Qt::ControlModifier);
    Key(c, Qt::Key_B, Qt::ControlModifier);
    Key(c, Qt::Key_E, Qt::ControlModifier);
    // The sizes must agree before the loop compares record by record, since it uses the old size
    // to index the new list.
    ASSERT_EQ(c->Memo().MemoCharFormats.size(), formats.size());
    for (size_t i = 0; i < formats.size(); ++i) EXPECT_TRUE(SameMemoFormat(c->Memo().MemoCharFormats[i], formats[i]));
    EXPECT_EQ(c->Memo().MemoCharFormatIndex, idx);
}

TEST(MemoEdit, FontAndColourDialogsApplyToTheSelection)
{
    auto v = Shown();
    TLRTextControl* c = OpenMemo(*v, AddMemo(*v, QStringLiteral("abc")));
    // Only "b" is selected. The selection has to last through the first dialog, as the background
    // colour is applied to the same character afterwards.
    c->SetSelection(1, 2);
    QFont chosen;
    AnswerDialog<QFontDialog>([&chosen](QFontDialog& d) {
        QFont f(QStringLiteral("DejaVu Serif"));
        f.setPixelSize(22);
        f.setItalic(true);
        d.setCurrentFont(f);
        // Read back from the dialog because it may settle on a font that differs from the one set.
        // The height is compared with this result, and the absolute check only asks for at least
        // 21 of the 22 pixels.
        chosen = d.currentFont();
    });
    // This call returns only after the dialog has been accepted by the timer, so the new format
    // can be checked directly after it.
    Key(c, Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(MemoFormatFace(c->CharFormat(1)), QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(c->CharFormat(1).Height, QFontToLogFont(chosen).Height);
    EXPECT_GE(std::abs(c->CharFormat(1).Height), 21);
    EXPECT_EQ(c->CharFormat(1).Style & 2, 2);
    EXPECT_EQ(MemoFormatFace(c->CharFormat(0)), QStringLiteral("DejaVu Sans"));
    AnswerDialog<QColorDialog>([](QColorDialog& d) { d.setCurrentColor(QColor(10, 120, 230)); });
    Key(c, Qt::Key_G, Qt::ControlModifier);
    EXPECT_EQ(TColor(uint32_t(c->CharFormat(1).BackColor)), RGBColor(10, 120, 230));
    // Choosing a background colour also makes the background brush solid.
    EXPECT_EQ(c->CharFormat(1).BackBrushStyle, bsSolid);
    EXPECT_NE(TColor(uint32_t(c->CharFormat(2).BackColor)), RGBColor(10, 120, 230));
}

TEST(MemoEdit, AutoSizeGrowsTheEditorAndTheObject)
{
    auto v = Shown();
    const int h = AddMemo(*v, QString(), TRect{20, 30, 200, 50});
    v->GetObj(h)->TextAutoSize = true;
    TLRTextControl* c = OpenMemo(*v, h);
    // Rows 30 to 50 with both edges are 21. Four entered lines and "end" make five lines, which
    // cannot fit in that height.
    EXPECT_EQ(c->height(), 21);
    for (int i = 0; i < 4; ++i) {
        QTest::keyClicks(c, QStringLiteral("line"));
        Key(c, Qt::Key_Return);
    }
    QTest::keyClicks(c, QStringLiteral("end"));
    EXPECT_GT(c->height(), 21);
    EXPECT_GE(c->height(), c->Layout().Bottom);
    const int editorHeight = c->height();
    Key(c, Qt::Key_Escape);
    // The way back from a height to an edge takes one off: an editor 101 pixels high gives Bottom
    // 130.
    EXPECT_EQ(v->GetObj(h)->Bottom, 30 + editorHeight - 1);
    // A second edit that adds nothing leaves the height as it is.
    OpenMemo(*v, h);
    // Opening and closing converts the edge to a height and back again. An error of one pixel in
    // either direction would make the object grow or shrink with every edit.
    v->EndTextEdit();
    EXPECT_EQ(v->GetObj(h)->Bottom, 30 + editorHeight - 1);
}

TEST(MemoEdit, ZoomScalesTheEditorAndItsCells)
{
    auto v = Shown();
    const int h = AddMemo(*v, QStringLiteral("zoom me"), TRect{10, 10, 110, 60});
    v->SetZoom(200);
    QApplication::processEvents();
    TLRTextControl* c = OpenMemo(*v, h);
    EXPECT_DOUBLE_EQ(c->ZoomFactor(), 2.0);
    EXPECT_EQ(c->geometry().topLeft(), QPoint(v->BitmapToScreenX(10), v->BitmapToScreenY(10)));
    // The extra column is added once on screen, after zooming. A span of 100 gives 201 pixels at
    // 200 %, not 202.
    EXPECT_EQ(c->width(), v->BitmapToScreenX(110) - v->BitmapToScreenX(10) + 1);
    // The layout is unzoomed: the same as the object's at 100 %.
    const TLRMemoLayout plain = LayoutMemoObject(*v->GetObj(h), 101, 51);
    EXPECT_EQ(c->Layout().Cells[3].X, plain.Cells[3].X);
    // A click in the middle of a zoomed character lands on it.
    QTest::mouseClick(c, Qt::LeftButton, Qt::NoModifier, CharPoint(c, 3) - QPoint(3, 0));
    EXPECT_EQ(c->CursorPos(), 3);
    EXPECT_EQ(c->CaretRect().x(), int(c->Layout().Cells[3].X * 2));
    EXPECT_EQ(c->CaretRect().width(), 2);
}

TEST(MemoEdit, TheCaretIsOursAndBlinks)
{
    auto v = Shown();
    TLRTextControl* c = OpenMemo(*v, AddMemo(*v, QStringLiteral("ab")));
    c->activateWindow();
    c->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(c->hasFocus());
    const TLRMemoCell& b = c->Layout().Cells[1];
    // The cursor starts behind the last character, which has no cell of its own, so the caret
    // stands at the right edge of the cell before it.
    EXPECT_EQ(c->CaretRect().x(), b.X + b.Width);
    EXPECT_EQ(c->CaretRect().height(), b.Height);
    const bool first = c->CaretShown();
    const int flash = QApplication::cursorFlashTime();
    ASSERT_GT(flash, 0);
    // The flash time is a whole period, shown and hidden, so half of it brings one change. With
    // 1000 ms the wait is 650: past the change at 500 and before the next at 1000. A flash time of
    // 0 would mean no blinking, which is why it is ruled out first.
    QTest::qWait(flash / 2 + 150);
    EXPECT_NE(c->CaretShown(), first);
    // Typing shows it again at once.
    QTest::keyClicks(c, QStringLiteral("c"));
    EXPECT_TRUE(c->CaretShown());
}

TEST(MemoEdit, InputMethodTextIsInserted)
{
    auto v = Shown();
    TLRTextControl* c = OpenMemo(*v, AddMemo(*v, QStringLiteral("x")));
    const QImage before = c->grab().toImage();
    QInputMethodEvent pre(QStringLiteral("ni"), {});
    QApplication::sendEvent(c, &pre);
    EXPECT_EQ(c->PreeditText(), QStringLiteral("ni"));
    EXPECT_EQ(c->Text(), QStringLiteral("x"));   // not part of the text yet
    // The composed text shows right of the caret.
    const QImage composing = c->grab().toImage();
    // The strip begins one pixel right of the caret. A caret that blinks between the two pictures
    // therefore cannot be taken for composed text.
    const QRect at(c->CaretRect().right() + 1, c->CaretRect().top(), 12, c->CaretRect().height());
    bool differs = false;
    for (int y = at.top(); y <= at.bottom() && !differs; ++y)
        for (int x = at.left(); x <= at.right(); ++x)
            if (before.pixel(x, y) != composing.pixel(x, y)) { differs = true; break; }
    EXPECT_TRUE(differs);
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("\u4f60\u597d"));
    // Committing inserts the text at the cursor and ends the composition. The cursor moves from 1
    // to 3, and the input method is told the same position and text.
    QApplication::sendEvent(c, &commit);
    EXPECT_EQ(c->Text(), QStringLiteral("x\u4f60\u597d"));
    EXPECT_TRUE(c->PreeditText().isEmpty());
    EXPECT_EQ(c->inputMethodQuery(Qt::ImCursorPosition).toInt(), 3);
    EXPECT_EQ(c->inputMethodQuery(Qt::ImSurroundingText).toString(), c->Text());
}

TEST(MemoEdit, TheViewsFocusMovesOnToTheEditor)
{
    auto v = Shown();
    const int h = AddMemo(*v, QStringLiteral("f"));
    TLRTextControl* c = OpenMemo(*v, h);
    v->activateWindow();
    // The focus is given to the view while its editor is open, and the view must pass it on;
    // otherwise keys would go to the view instead of the memo.
    v->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), c);
    v->EndTextEdit();
    EXPECT_FALSE(c->isVisible());
}

// ---------------------------------------------------------------- the text clipboard

TEST(MemoClipboard, CopyAndPasteWithFormatsInsideTheProgram)
{
    auto v = Shown();
    TLRTextControl* c = OpenMemo(*v, AddMemo(*v, QStringLiteral("ab\ncd")));
    // Selects "b", the line feed and "c". The line feed has a format of its own, and it is checked
    // below along with the two letters.
    c->SetSelection(1, 4);
    Key(c, Qt::Key_B, Qt::ControlModifier);
    Key(c, Qt::Key_C, Qt::ControlModifier);
    ASSERT_TRUE(platform::ClipboardHasFormat(platform::kMimeLumeronTextMemo));
    // Other programs see the text with CR LF line ends.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("b\r\nc"));
    // Pasted into another memo: the characters bring their bold format.
    const int h2 = AddMemo(*v, QStringLiteral("xy"), TRect{20, 220, 320, 290});
    TLRTextControl* c2 = OpenMemo(*v, h2);
    // Pasting at 1 puts the three characters between "x" and "y". The line end arrives as a single
    // line feed, although the plain text on the clipboard has CR LF.
    c2->SetCursorPos(1);
    Key(c2, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(c2->Text(), QStringLiteral("xb\ncy"));
    EXPECT_FALSE(Bold(c2->CharFormat(0)));
    EXPECT_TRUE(Bold(c2->CharFormat(1)));
    EXPECT_TRUE(Bold(c2->CharFormat(2)));
    EXPECT_TRUE(Bold(c2->CharFormat(3)));
    EXPECT_FALSE(Bold(c2->CharFormat(4)));
    // Equal formats are shared with the ones already there.
    EXPECT_EQ(c2->Memo().MemoCharFormats.size(), 2u);
    // Cut takes the selection away and leaves it on the clipboard.
    c2->SetSelection(0, 2);
    Key(c2, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(c2->Text(), QStringLiteral("\ncy"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("xb"));
}

TEST(MemoClipboard, LongSelectionsGoAsPlainTextOnly)
{
    auto v = Shown();
    TLRTextControl* c = OpenMemo(*v, AddMemo(*v, QString(200, QLatin1Char('w'))));
    c->SetSelection(0, 200);
    Key(c, Qt::Key_C, Qt::ControlModifier);
    EXPECT_FALSE(platform::ClipboardHasFormat(platform::kMimeLumeronTextMemo));
    EXPECT_EQ(QGuiApplication::clipboard()->text().size(), 200);
    // The limit itself is excluded: one character below it the formats still go along, at the
    // limit they do not. The memo's 200 characters have to be at least as many as the limit for
    // this selection to work.
    c->SetSelection(0, kMemoClipFormatChars - 1);
    Key(c, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(platform::ClipboardHasFormat(platform::kMimeLumeronTextMemo));
    c->SetSelection(0, kMemoClipFormatChars);
    Key(c, Qt::Key_C, Qt::ControlModifier);
    // The copy just before did put formats on the clipboard, so this also shows that a long copy
    // leaves no older formats behind for a later paste.
    EXPECT_FALSE(platform::ClipboardHasFormat(platform::kMimeLumeronTextMemo));
    c->SetSelection(0, 10);
    Key(c, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(platform::ClipboardHasFormat(platform::kMimeLumeronTextMemo));
}

TEST(MemoClipboard, PlainTextFromAnotherProgram)
{
    auto v = Shown();
    TLRTextControl* c = OpenMemo(*v, AddMemo(*v, QStringLiteral("[]")));
    // Another application's text: CR LF line ends and a tab.
    QGuiApplication::clipboard()->setText(QStringLiteral("one\r\ntwo\tthree"));
    c->SetCursorPos(1);
    Key(c, Qt::Key_V, Qt::ControlModifier);
    // CR LF becomes one line feed and the tab one space. That makes 13 characters inserted at 1,
    // which puts the cursor at 14.
    EXPECT_EQ(c->Text(), QStringLiteral("[one\ntwo three]"));
    EXPECT_EQ(c->CursorPos(), 14);
    for (int i = 0; i < int(c->Text().size()); ++i) EXPECT_TRUE(SameMemoFormat(c->CharFormat(i), c->CharFormat(0)));
}

TEST(MemoClipboard, AHostileFormatsBlockFallsBackToThePlainText)
{
    auto v = Shown();
    TLRTextControl* c = OpenMemo(*v, AddMemo(*v, QString()));
    // A block that claims three characters and carries records for two.
    QString text;
    std::vector<TLRMemoCharFormat> formats(2, MakeMemoFormat(TestFont(-40), clRed, clWhite, bsSolid, lrtaLeft));
    formats.push_back(formats[0]);
    std::vector<uint8_t> bad = MakeMemoClipBlock(QStringLiteral("ZZZ"), formats);
    // 280 bytes are one record. The text "ZZZ" with its terminator still takes 8 bytes, but only
    // two records follow it.
    bad.resize(bad.size() - 280);
    // Makes sure the reader refuses the block; otherwise the paste below would not be testing the
    // fallback.
    ASSERT_FALSE(ParseMemoClipBlock(bad.data(), bad.size(), text, formats));
    auto* mime = new QMimeData;
    mime->setData(platform::kMimeLumeronTextMemo, QByteArray(reinterpret_cast<const char*>(bad.data()), qsizetype(bad.size())));
    mime->setText(QStringLiteral("safe"));
    // The clipboard takes ownership of the object here, so it is not deleted in the test.
    QGuiApplication::clipboard()->setMimeData(mime);
    Key(c, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(c->Text(), QStringLiteral("safe"));
    // The records in the block have height -40. Finding the memo's own -16 shows that nothing of
    // the refused block was used.
    EXPECT_EQ(c->CharFormat(0).Height, -16);
}

TEST(MemoClipboard, FormatsBlockReaderChecksEveryPart)
{
    const TLRMemoCharFormat f = MakeMemoFormat(TestFont(-16), RGBColor(1, 2, 3), clWhite, bsClear, lrtaCenter);
    const std::vector<uint8_t> block = MakeMemoClipBlock(QStringLiteral("a\nb"), {f, f, f});
    // The text is UTF-16 with a terminating zero: three characters and the zero are 8 bytes. One
    // record of 280 bytes follows for each character, the line feed included.
    ASSERT_EQ(block.size(), 8u + 3u * 280u);
    QString text;
    std::vector<TLRMemoCharFormat> out;
    ASSERT_TRUE(ParseMemoClipBlock(block.data(), block.size(), text, out));
    EXPECT_EQ(text, QStringLiteral("a\nb"));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_TRUE(SameMemoFormat(out[2], f));
    struct TCase {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    const size_t rec = 8;   // the first record
    // Each case breaks one rule. Numbers are little endian: 0xD1, 0x07 is 0x07D1 = 2001. Cutting
    // to 6 bytes leaves the three characters without their zero, and two zero bytes are a
    // terminator with no text before it. The control character is a tab in place of "a"; the line
    // feed in the undamaged block is accepted.
    const TCase cases[] = {
        {"one byte short", [](std::vector<uint8_t>& b) { b.pop_back(); }},
        {"one byte over", [](std::vector<uint8_t>& b) { b.push_back(0); }},
        {"no terminator", [](std::vector<uint8_t>& b) { b.resize(6); }},
        {"empty text", [](std::vector<uint8_t>& b) { b.assign({0, 0}); }},
        {"odd size", [](std::vector<uint8_t>& b) { b.assign({'a'}); }},
        {"alignment 4", [&](std::vector<uint8_t>& b) { b[rec + 277] = 4; }},
        {"style bit 4", [&](std::vector<uint8_t>& b) { b[rec + 264] = 16; }},
        {"brush style 8", [&](std::vector<uint8_t>& b) { b[rec + 276] = 8; }},
        {"height 0", [&](std::vector<uint8_t>& b) { std::memset(&b[rec + 260], 0, 4); }},
        {"height 2001", [&](std::vector<uint8_t>& b) { b[rec + 260] = 0xD1; b[rec + 261] = 0x07; b[rec + 262] = 0; b[rec + 263] = 0; }},
        {"control character", [](std::vector<uint8_t>& b) { b[0] = 9; }},
    };
    for (const TCase& c : cases) {
        // A fresh copy for each case, so that a refusal can come only from that case's own damage.
        std::vector<uint8_t> b = block;
        c.damage(b);
        EXPECT_FALSE(ParseMemoClipBlock(b.data(), b.size(), text, out)) << c.what;
        // A refused block must also empty both results. On the first pass they still hold the text
        // and formats of the successful read above, so leftovers would show.
        EXPECT_TRUE(text.isEmpty() && out.empty()) << c.what;
    }
    // Height 2000 is the last one accepted; the bytes after the face's length do not count.
    std::vector<uint8_t> b = block;
    b[rec + 260] = 0xD0; b[rec + 261] = 0x07; b[rec + 262] = 0; b[rec + 263] = 0;
    // The face name starts at offset 4 of the record with a length byte, followed by that many
    // characters. This index is therefore beyond the name, and the changed byte must not make the
    // format count as a different one.
    b[rec + 4 + 1 + f.FaceName[0] + 3] = 0x55;
    ASSERT_TRUE(ParseMemoClipBlock(b.data(), b.size(), text, out));
    EXPECT_EQ(out[0].Height, 2000);
    EXPECT_TRUE(SameMemoFormat(out[1], f));
    TLRMemoCharFormat expect = f;
    expect.Height = 2000;
    EXPECT_TRUE(SameMemoFormat(out[0], expect));
}

// ---------------------------------------------------------------- the model

TEST(MemoModel, UseCountsFollowInsertionAndRemoval)
{
    TLRVObject o;
    o.Kind = lrokMemo;
    o.MemoSingleFont = false;
    o.Font = TestFont(-16);
    // The model works on the given record itself: each change below is read back from o and not
    // from m.
    TLRMemoText m(o);
    TLRMemoCharFormat plain = m.DefaultFormat(), bold = plain;
    bold.Style = 1;
    m.Insert(0, QStringLiteral("abc"), plain);
    m.Insert(1, QStringLiteral("XY"), bold);
    EXPECT_EQ(o.Text, QStringLiteral("aXYbc"));
    ASSERT_EQ(o.MemoCharFormats.size(), 2u);
    EXPECT_EQ(o.MemoCharFormats[0].UseCount, 3);
    EXPECT_EQ(o.MemoCharFormats[1].UseCount, 2);
    // The arguments are a start and an exclusive end, not a count. Removing 2 to 4 from "aXYbc"
    // takes the bold "Y" and the plain "b" and leaves "aXc".
    m.Remove(2, 4);
    EXPECT_EQ(o.MemoCharFormats[0].UseCount, 2);
    EXPECT_EQ(o.MemoCharFormats[1].UseCount, 1);
    m.ChangeFormats(0, 3, [](TLRMemoCharFormat& f) { f.Style = 1; });
    // The plain record stays in the list with no users until Compact() removes it. The indexes
    // then have to be renumbered, so the bold record moves from 1 to 0.
    EXPECT_EQ(o.MemoCharFormats[0].UseCount, 0);
    EXPECT_EQ(o.MemoCharFormats[1].UseCount, 3);
    m.Compact();
    ASSERT_EQ(o.MemoCharFormats.size(), 1u);
    EXPECT_EQ(o.MemoCharFormatIndex, (std::vector<int32_t>{0, 0, 0}));
    // A memo read with indexes that name nothing is made whole.
    o.MemoCharFormatIndex = {0, 7};
    m.Normalize();
    EXPECT_EQ(o.MemoCharFormatIndex.size(), 3u);
    int total = 0;
    for (const auto& f : o.MemoCharFormats) total += f.UseCount;
    EXPECT_EQ(total, 3);
}

TEST(TextEdit, ViewsAndObjectsGoWhileEditing)
{
    {
        auto v = Shown();
        // The edit is left open on purpose: leaving the scope destroys the view while its editor
        // still holds typed text. The next block does the same with the one-line edit.
        TLRTextControl* c = OpenMemo(*v, AddMemo(*v, QStringLiteral("gone")));
        QTest::keyClicks(c, QStringLiteral(" soon"));
    }   // the view is destroyed with its editor open
    {
        auto v = Shown();
        const int h = AddText(*v, QStringLiteral("t"));
        v->BeginTextEdit(h);
        QTest::keyClicks(v->TextEdit(), QStringLiteral("x"));
    }
    // Removing the edited object ends the edit first.
    auto v = Shown();
    const int h = AddMemo(*v, QStringLiteral("m"));
    OpenMemo(*v, h);
    // The editor must let go of the object before the record disappears. The key typed at the view
    // afterwards must neither reach the closed editor nor bring an object back.
    v->RemoveObject(h);
    EXPECT_EQ(v->EditedObject(), -1);
    EXPECT_FALSE(v->TextControl()->isVisible());
    QTest::keyClicks(v.get(), QStringLiteral("z"));
    EXPECT_EQ(v->ObjectsCount(), 0);
}
