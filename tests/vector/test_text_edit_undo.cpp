// Undo of in-place text edits as the user drives them (real key and mouse events on the
// offscreen platform): one step per edit that changed something, whether it was started by
// F2, a double click or an insertion; none for an edit that changed nothing; the object-undo
// limit and the shared store respected. And the memo editor showing the memo's own
// background picture under the text as the view draws it when the memo is not edited.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>

#include <cstdlib>

#include "core/LRBitmap.h"
#include "proc/LumeronProc.h"
#include "vector/LRTextControl.h"
#include "vector/LumeronVect.h"

using namespace lr;

namespace {

std::unique_ptr<TLumeronVect> Shown(int undoLimit)
{
    auto v = std::make_unique<TLumeronVect>();
    v->SetBorderStyle(bsNone);
    v->SetCenter(false);
    v->resize(500, 400);
    v->Bitmap()->AllocateAndFill(400, 300, RGBColor(200, 190, 180));
    v->Update();
    v->SetObjAutoUndo(true);
    v->SetObjUndoLimit(undoLimit);
    v->SetMouseInteractVt(TLRMouseInteractVt{miObjectSelect});
    v->show();
    QApplication::processEvents();
    return v;
}

int AddObject(TLumeronVect& v, uint8_t kind, const QString& text, TRect r)
{
    TLRVObject o = v.TemplateObject();
    o.Kind = kind;
    o.Left = r.left; o.Top = r.top; o.Right = r.right; o.Bottom = r.bottom;
    o.Text = text;
    o.MemoSingleFont = false;
    o.BrushStyle = bsSolid;
    o.BrushColor = clWhite;
    const int h = v.AddRecord(o);
    v.SetObjFont(h, MakeLogFont(u"DejaVu Sans", -16), clBlack);
    return h;
}

int AddText(TLumeronVect& v, const QString& text) { return AddObject(v, lrokText, text, TRect{20, 30, 220, 60}); }
int AddMemo(TLumeronVect& v, const QString& text) { return AddObject(v, lrokMemo, text, TRect{20, 30, 320, 200}); }

void Key(QWidget* w, Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) { QTest::keyClick(w, k, m); }

// F2 on the selected object; the open editor.
QWidget* PressF2(TLumeronVect& v, int h)
{
    v.UnSelectAllObjects();
    v.SelectObject(h);
    v.setFocus();
    Key(&v, Qt::Key_F2);
    QApplication::processEvents();
    EXPECT_EQ(v.EditedObject(), h);
    return v.ObjKind(h) == lrokText ? static_cast<QWidget*>(v.TextEdit()) : v.TextControl();
}

// What the program's Undo command does.
void Undo(TLumeronVect& v)
{
    v.RestoreObjectsUndo(0);
    v.DiscardLastObjectsUndo();
}

const TLRVObject& Only(TLumeronVect& v)
{
    EXPECT_EQ(v.ObjectsCount(), 1);
    return *v.GetObj(v.ObjectAtIndex(0));
}

bool Bold(const TLRVObject& memo, int i)
{
    TLRVObject copy = memo;
    return (TLRMemoText(copy).FormatAt(i).Style & 1) != 0;
}

}  // namespace

// ---------------------------------------------------------------- edits started by F2

TEST(TextEditUndo, AnF2EditOfATextIsOneStepBackToTheOldTextAndWidth)
{
    auto v = Shown(5);
    const int h = AddText(*v, QStringLiteral("Start"));
    v->GetObj(h)->TextAutoSize = true;
    QWidget* e = PressF2(*v, h);
    Key(e, Qt::Key_Backspace);
    QTest::keyClicks(e, QStringLiteral("ing a much longer text"));
    Key(e, Qt::Key_Return);
    ASSERT_EQ(v->EditedObject(), -1);
    EXPECT_EQ(v->GetObj(h)->Text, QStringLiteral("Staring a much longer text"));
    EXPECT_GT(v->GetObj(h)->Right, 220);
    ASSERT_EQ(v->ObjectsUndoCount(), 1);
    Undo(*v);
    EXPECT_EQ(Only(*v).Text, QStringLiteral("Start"));
    EXPECT_EQ(Only(*v).Right, 220);   // auto size while typing did not leak into the step
    EXPECT_EQ(v->ObjectsUndoCount(), 0);
}

TEST(TextEditUndo, AnF2EditOfAMemoIsOneStepForTextFormatsAndHeight)
{
    auto v = Shown(5);
    // Typing: the text comes back.
    const int h = AddMemo(*v, QStringLiteral("abc"));
    QWidget* c = PressF2(*v, h);
    QTest::keyClicks(c, QStringLiteral("de"));
    Key(c, Qt::Key_Return);   // a line break in a memo
    Key(c, Qt::Key_Escape);
    EXPECT_EQ(v->GetObj(h)->Text, QStringLiteral("abcde\n"));
    ASSERT_EQ(v->ObjectsUndoCount(), 1);
    Undo(*v);
    EXPECT_EQ(Only(*v).Text, QStringLiteral("abc"));

    // Only a format changed (Ctrl+B on "b"): that is a step too.
    const int m = v->ObjectAtIndex(0);
    c = PressF2(*v, m);
    v->TextControl()->SetSelection(1, 2);
    Key(c, Qt::Key_B, Qt::ControlModifier);
    Key(c, Qt::Key_Escape);
    ASSERT_TRUE(Bold(*v->GetObj(m), 1));
    ASSERT_EQ(v->ObjectsUndoCount(), 1);
    Undo(*v);
    EXPECT_EQ(Only(*v).Text, QStringLiteral("abc"));
    EXPECT_FALSE(Bold(Only(*v), 1));

    // Auto size grew the memo: the height comes back with the text.
    const int a = v->ObjectAtIndex(0);
    v->GetObj(a)->TextAutoSize = true;
    v->GetObj(a)->Bottom = 50;
    c = PressF2(*v, a);
    for (int i = 0; i < 6; ++i) Key(c, Qt::Key_Return);
    Key(c, Qt::Key_Escape);
    ASSERT_GT(v->GetObj(a)->Bottom, 50);
    Undo(*v);
    EXPECT_EQ(Only(*v).Bottom, 50);
    EXPECT_EQ(Only(*v).Text, QStringLiteral("abc"));
}

TEST(TextEditUndo, UndoWhileTheEditIsOpenUndoesTheEdit)
{
    // The Undo menu command while typing: the edit ends and is the step undone.
    auto v = Shown(1);
    const int h = AddText(*v, QStringLiteral("before"));
    v->RemoveObject(AddText(*v, QStringLiteral("removed")));   // an older step
    QWidget* e = PressF2(*v, h);
    QTest::keyClicks(e, QStringLiteral(" typing"));
    Undo(*v);
    EXPECT_EQ(v->EditedObject(), -1);
    EXPECT_EQ(Only(*v).Text, QStringLiteral("before"));
    EXPECT_EQ(v->ObjectsUndoCount(), 0);
}

TEST(TextEditUndo, AnF2EditAfterADragIsAStepOfItsOwn)
{
    auto v = Shown(5);
    const int h = AddText(*v, QStringLiteral("moved"));
    QTest::mousePress(v.get(), Qt::LeftButton, Qt::NoModifier, QPoint(60, 45));
    QTest::mouseMove(v.get(), QPoint(90, 75));
    QTest::mouseRelease(v.get(), Qt::LeftButton, Qt::NoModifier, QPoint(90, 75));
    ASSERT_EQ(v->GetObj(h)->Left, 50);
    ASSERT_EQ(v->ObjectsUndoCount(), 1);
    QWidget* e = PressF2(*v, h);
    QTest::keyClicks(e, QStringLiteral(" and edited"));
    Key(e, Qt::Key_Return);
    ASSERT_EQ(v->ObjectsUndoCount(), 2);
    Undo(*v);
    EXPECT_EQ(Only(*v).Text, QStringLiteral("moved"));
    EXPECT_EQ(Only(*v).Left, 50);
    Undo(*v);
    EXPECT_EQ(Only(*v).Left, 20);
}

TEST(TextEditUndo, AnEditThatChangesNothingLeavesNoStep)
{
    auto v = Shown(5);
    const int t = AddText(*v, QStringLiteral("Same"));
    const int m = AddMemo(*v, QStringLiteral("memo"));
    v->GetObj(m)->Top = 100;
    v->GetObj(m)->Bottom = 250;
    // Escape, and Enter after typing and deleting the same character.
    QWidget* e = PressF2(*v, t);
    QTest::keyClicks(e, QStringLiteral("xyz"));
    Key(e, Qt::Key_Escape);
    e = PressF2(*v, t);
    QTest::keyClicks(e, QStringLiteral("x"));
    Key(e, Qt::Key_Backspace);
    Key(e, Qt::Key_Return);
    // A memo: moving the cursor and selecting change nothing.
    QWidget* c = PressF2(*v, m);
    Key(c, Qt::Key_Home);
    Key(c, Qt::Key_Right, Qt::ShiftModifier);
    Key(c, Qt::Key_Escape);
    EXPECT_EQ(v->ObjectsUndoCount(), 0);
    EXPECT_EQ(v->GetObj(t)->Text, QStringLiteral("Same"));
}

// ---------------------------------------------------------------- edits started by the mouse

TEST(TextEditUndo, ADoubleClickEditIsOneStepAndAnEmptyOneNone)
{
    auto v = Shown(5);
    const int h = AddText(*v, QStringLiteral("Clicked"));
    QTest::mouseDClick(v.get(), Qt::LeftButton, Qt::NoModifier, QPoint(40, 45));
    ASSERT_EQ(v->EditedObject(), h);
    QTest::keyClicks(v->TextEdit(), QStringLiteral(" twice"));
    Key(v->TextEdit(), Qt::Key_Return);
    EXPECT_EQ(v->GetObj(h)->Text, QStringLiteral("Clicked twice"));
    EXPECT_EQ(v->ObjectsUndoCount(), 1);   // the press's snapshot, not a second one
    // Opened and closed again: the list is as before.
    QTest::mouseDClick(v.get(), Qt::LeftButton, Qt::NoModifier, QPoint(40, 45));
    ASSERT_EQ(v->EditedObject(), h);
    Key(v->TextEdit(), Qt::Key_Escape);
    EXPECT_EQ(v->ObjectsUndoCount(), 1);
    Undo(*v);
    EXPECT_EQ(Only(*v).Text, QStringLiteral("Clicked"));

    // A memo likewise.
    v->RemoveAllObjects();
    v->ClearObjectsUndo();
    const int m = AddMemo(*v, QStringLiteral("double"));
    QTest::mouseDClick(v.get(), Qt::LeftButton, Qt::NoModifier, QPoint(40, 40));
    ASSERT_EQ(v->EditedObject(), m);
    QTest::keyClicks(v->TextControl(), QStringLiteral("XY"));
    Key(v->TextControl(), Qt::Key_Escape);
    ASSERT_EQ(v->ObjectsUndoCount(), 1);
    QTest::mouseDClick(v.get(), Qt::LeftButton, Qt::NoModifier, QPoint(40, 40));
    ASSERT_EQ(v->EditedObject(), m);
    Key(v->TextControl(), Qt::Key_Escape);
    ASSERT_EQ(v->ObjectsUndoCount(), 1);
    Undo(*v);
    EXPECT_EQ(Only(*v).Text, QStringLiteral("double"));
}

TEST(TextEditUndo, InsertingAndTypingANewTextIsOneStep)
{
    auto v = Shown(5);
    v->SetMouseInteractVt(TLRMouseInteractVt{miPutText});
    QTest::mousePress(v.get(), Qt::LeftButton, Qt::NoModifier, QPoint(40, 40));
    QTest::mouseMove(v.get(), QPoint(200, 70));
    QTest::mouseRelease(v.get(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 70));
    ASSERT_GE(v->EditedObject(), 0);
    Key(v->TextEdit(), Qt::Key_Escape);   // even with no text typed the insertion stays a step
    ASSERT_EQ(v->ObjectsUndoCount(), 1);
    v->BeginTextEdit(v->ObjectAtIndex(0));
    QTest::keyClicks(v->TextEdit(), QStringLiteral("new"));
    Key(v->TextEdit(), Qt::Key_Return);
    ASSERT_EQ(v->ObjectsUndoCount(), 2);
    Undo(*v);
    EXPECT_EQ(Only(*v).Text, QString());
    Undo(*v);
    EXPECT_EQ(v->ObjectsCount(), 0);
}

TEST(TextEditUndo, WithOneSnapshotAClickThatEndsTheEditKeepsTheEditsStep)
{
    // The program's setting: one snapshot. The click on the empty picture that ends the edit
    // changes nothing, so the edit's step must survive it.
    auto v = Shown(1);
    const int h = AddText(*v, QStringLiteral("one"));
    QWidget* e = PressF2(*v, h);
    QTest::keyClicks(e, QStringLiteral(" two"));
    QTest::mouseClick(v.get(), Qt::LeftButton, Qt::NoModifier, QPoint(350, 250));
    ASSERT_EQ(v->EditedObject(), -1);
    EXPECT_EQ(v->GetObj(h)->Text, QStringLiteral("one two"));
    ASSERT_EQ(v->ObjectsUndoCount(), 1);
    Undo(*v);
    EXPECT_EQ(Only(*v).Text, QStringLiteral("one"));
}

TEST(TextEditUndo, LimitZeroStoresNothingAndTheSharedStoreGetsOneEntry)
{
    auto v = Shown(0);
    const int h = AddText(*v, QStringLiteral("zero"));
    QWidget* e = PressF2(*v, h);
    QTest::keyClicks(e, QStringLiteral("!"));
    Key(e, Qt::Key_Return);
    EXPECT_EQ(v->ObjectsUndoCount(), 0);
    EXPECT_EQ(v->GetObj(h)->Text, QStringLiteral("zero!"));

    v->SetObjUndoMode(lrumShared);
    TLRUndoStore& store = v->Processing().UndoStore();
    const int before = store.Count();
    e = PressF2(*v, h);
    QTest::keyClicks(e, QStringLiteral("?"));
    Key(e, Qt::Key_Return);
    ASSERT_EQ(store.Count(), before + 1);
    EXPECT_EQ(store.Source(store.Count() - 1), lruObject);
    e = PressF2(*v, h);
    Key(e, Qt::Key_Escape);
    EXPECT_EQ(store.Count(), before + 1);
    EXPECT_EQ(v->ObjectsUndoCount(), 0);
}

TEST(TextEditUndo, AClickThatChangesNothingLeavesAFullListAsItWas)
{
    auto v = Shown(1);
    AddText(*v, QStringLiteral("a"));
    const int h = AddText(*v, QStringLiteral("b"));
    v->RemoveObject(h);
    ASSERT_EQ(v->ObjectsUndoCount(), 1);
    QTest::mouseClick(v.get(), Qt::LeftButton, Qt::NoModifier, QPoint(350, 250));
    ASSERT_EQ(v->ObjectsUndoCount(), 1);
    Undo(*v);
    EXPECT_EQ(v->ObjectsCount(), 2);   // the removal's step, not an empty one
}

// ---------------------------------------------------------------- the memo's background picture

namespace {

// A picture with different values in every pixel: a gradient each way and a fixed channel.
TLRBitmap Gradient(int w, int h)
{
    TLRBitmap b;
    b.AllocateAndFill(w, h, RGBColor(0, 0, 0));
    for (int y = 0; y < h; ++y) {
        uint8_t* p = b.Scanline(y);
        for (int x = 0; x < w; ++x) {
            p[3 * x] = uint8_t(20 + x * 211 / w);
            p[3 * x + 1] = uint8_t(30 + y * 197 / h);
            p[3 * x + 2] = uint8_t(90 + (x + y) % 7);
        }
    }
    return b;
}

int Differs(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

}  // namespace

TEST(TextEditPicture, TheMemoEditorShowsTheBackgroundPictureAsTheViewDoes)
{
    // Stretched pictures (the border's inset, the zoom) pick the same source pixels as the view.
    struct Case { const char* name; bool border; int zoom; TResampleFilter filter; uint8_t opacity; };
    const Case cases[] = {{"plain", false, 100, rfNone, 255},
                          {"border", true, 100, rfNone, 255},
                          {"zoomed", false, 200, rfNone, 255},
                          {"filtered", true, 150, rfBicubic, 255},
                          {"half opaque", false, 100, rfNone, 128}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto v = Shown(1);
        const int h = AddMemo(*v, QStringLiteral("text over a picture"));
        TLRVObject* o = v->GetObj(h);
        o->MemoHasBitmap = true;
        o->BitmapBorder = k.border;
        o->PenWidth = 3;
        o->PenColor = RGBColor(250, 20, 160);
        o->Transparency = k.opacity;
        v->SetBitmapResampleFilter(k.filter);
        const TLRBitmap pic = Gradient(300, 170);
        v->SetObjBitmap(h, &pic);
        v->SetZoom(k.zoom);
        v->Update();
        QApplication::processEvents();
        // The view's own drawing of the memo.
        const QImage drawn = v->grab().toImage();
        TLRTextControl* c = v->TextControl();
        v->BeginTextEdit(h);
        QApplication::processEvents();
        ASSERT_TRUE(c->isVisible());
        ASSERT_TRUE(c->HasBackgroundPicture());
        // What the user sees while editing: the view with the editor over it.
        const QImage edited = v->grab().toImage();
        // Picture, border and text as the view drew them (the caret aside).
        const QRect caret = c->CaretRect().adjusted(-2, -2, 2, 2);
        // A see-through memo: the editor shows its text and frame opaque, so only the picture
        // below the first line is compared.
        const int from = k.opacity == 255 ? 0 : 30, margin = k.opacity == 255 ? 0 : 3;
        int compared = 0, worst = 0;
        for (int y = from; y < c->height() - margin; y += 3)
            for (int x = margin; x < c->width() - margin; x += 3) {
                const QPoint at = c->mapTo(v.get(), QPoint(x, y));
                if (caret.contains(x, y) || !drawn.rect().contains(at)) continue;
                const int d = Differs(edited.pixel(at), drawn.pixel(at));
                worst = std::max(worst, d);
                ++compared;
            }
        EXPECT_GT(compared, 4000);
        EXPECT_LE(worst, k.opacity == 255 ? 0 : 2);   // blending may round the other way
        v->EndTextEdit();
    }
}
