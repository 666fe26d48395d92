#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/LRException.h"
#include "vector/LRPlugins.h"
#include "vector/LRVectStore.h"

using namespace lr;

namespace {

// A store that counts its notifications.
class CountingStore : public TLRVectStore {
public:
    int repaints = 0, changes = 0, selections = 0, undos = 0, cancels = 0;
    void CancelInteraction() override { ++cancels; }
    void SaveObjectsUndo() override { ++undos; }
protected:
    void RepaintObjects() override { ++repaints; }
    void DoVectorialChanged() override { ++changes; }
    void DoSelectObject() override { ++selections; }
};

std::string ErrorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const ELRException& e) {
        return e.what();
    }
    return "";
}

int AddBox(TLRVectStore& s, int l, int t, int r, int b, int group = 0)
{
    TLRVObject& tpl = s.TemplateObject();
    tpl.Kind = lrokBox;
    tpl.Left = l; tpl.Top = t; tpl.Right = r; tpl.Bottom = b;
    tpl.Group = group;
    return s.AddNewObject(false);
}

}  // namespace

TEST(Store, TemplateDefaultsAndReset)
{
    TLRVectStore s;
    const TLRVObject& t = s.TemplateObject();
    EXPECT_EQ((TRect{t.Left, t.Top, t.Right, t.Bottom}), (TRect{0, 0, 63, 63}));
    EXPECT_EQ(t.Kind, lrokNone);
    EXPECT_EQ(t.Transparency, 255);
    EXPECT_EQ(t.Style, 15);
    EXPECT_EQ(t.BrushStyle, bsClear);
    EXPECT_EQ(t.BrushColor, clWhite);
    EXPECT_EQ(t.PenWidth, 1);
    EXPECT_EQ(t.ShapeWidth, 10);
    EXPECT_EQ(t.ShapeHeight, 20);
    EXPECT_EQ(t.LabelPosition, 1);
    EXPECT_EQ(t.LabelBorderShape, 1);
    EXPECT_EQ(t.LabelBrushStyle, bsSolid);
    EXPECT_DOUBLE_EQ(t.ArcEnd, 2 * M_PI);
    EXPECT_EQ(t.TextCurveCharAngle, -10);
    EXPECT_TRUE(t.TextCurveStretch);
    EXPECT_TRUE(t.MemoSingleFont);
    EXPECT_TRUE(t.TextEditable);
    EXPECT_EQ(t.RulerType, 2);
    EXPECT_EQ(t.BitmapIndex, -1);
    EXPECT_EQ(t.AnglePoints[2], (TPoint{50, 50}));
    EXPECT_EQ(t.SoftShadow.OffsetX, 0);   // the template's shadow has no offset
    EXPECT_EQ(t.SoftShadow.OffsetY, 0);
    EXPECT_EQ(t.SoftShadow.Radius, 3);
    EXPECT_EQ(t.SoftShadow.Intensity, 100);
    EXPECT_EQ(TLRVSoftShadow().OffsetX, 3);

    // Resetting after an insertion restores the reset fields and keeps the others.
    TLRVObject& m = s.TemplateObject();
    m.Kind = lrokEllipse; m.Left = 5; m.Right = 500; m.PenColor = clRed; m.PenWidth = 7;
    m.BrushStyle = bsSolid; m.Group = 4; m.Transparency = 100; m.Style = 9; m.Tag = 77;
    m.Name = "keep"; m.ShapeWidth = 1; m.MemoMargins = {1, 2, 3, 4};
    const int h = s.AddNewObject(true);
    EXPECT_EQ(s.GetObj(h)->PenColor, clRed);
    EXPECT_EQ(s.GetObj(h)->Right, 500);
    EXPECT_EQ(m.Left, 0);
    EXPECT_EQ(m.Right, 63);
    EXPECT_EQ(m.PenColor, clWhite);
    EXPECT_EQ(m.PenWidth, 1);
    EXPECT_EQ(m.BrushStyle, bsClear);
    EXPECT_EQ(m.Group, 0);
    EXPECT_EQ(m.ShapeWidth, 10);
    EXPECT_EQ(m.MemoMargins[3], 0);
    EXPECT_EQ(m.Kind, lrokEllipse);
    EXPECT_EQ(m.Transparency, 100);
    EXPECT_EQ(m.Style, 9);
    EXPECT_EQ(m.Tag, 77);
    EXPECT_EQ(m.Name, "keep");
}

TEST(Store, HandlesHolesAndInvalidHandles)
{
    CountingStore s;
    // No table yet.
    EXPECT_EQ(ErrorOf([&] { s.ObjPenColor(0); }), "Invalid Object Heap");
    EXPECT_EQ(ErrorOf([&] { s.ObjPenColor(-2); }), "Invalid Object Heap");
    // -1, -3 and -4 never raise; -3 and -4 read and write nothing.
    EXPECT_EQ(ErrorOf([&] { s.SetObjPenWidth(-3, 9); s.SetObjPenWidth(-4, 9); }), "");
    EXPECT_EQ(s.ObjPenWidth(-3), 0);
    EXPECT_EQ(s.ObjPenWidth(-1), 1);

    EXPECT_EQ(AddBox(s, 0, 0, 1, 1), 0);
    EXPECT_EQ(AddBox(s, 0, 0, 2, 2), 1);
    EXPECT_EQ(AddBox(s, 0, 0, 3, 3), 2);
    EXPECT_EQ(s.ObjectsCount(), 3);
    EXPECT_EQ(ErrorOf([&] { s.ObjPenColor(5); }), "Invalid object index");
    EXPECT_EQ(s.GetObj(-2)->Right, 3);

    // Removing a middle record leaves a hole that accessors reject.
    s.RemoveObject(1);
    EXPECT_EQ(s.ObjectsCount(), 2);
    EXPECT_EQ(ErrorOf([&] { s.ObjPenColor(1); }), "Invalid object index");
    EXPECT_EQ(ErrorOf([&] { s.SetObjTag(1, 3); }), "Invalid object index");
    EXPECT_EQ(ErrorOf([&] { s.RemoveObject(1); }), "Invalid object index");
    EXPECT_EQ(ErrorOf([&] { s.SelectObject(1); }), "Invalid object index");
    EXPECT_EQ(s.GetObj(2)->Right, 3);
    EXPECT_EQ(AddBox(s, 0, 0, 4, 4), 3);  // the next handle is the table count
    EXPECT_EQ(s.ObjectAtIndex(0), 0);
    EXPECT_EQ(s.ObjectAtIndex(1), 2);
    EXPECT_EQ(s.ObjectAtIndex(2), 3);
    EXPECT_EQ(s.ObjectAtIndex(3), -1);
    EXPECT_EQ(s.ObjectAtIndex(-1), -1);

    // Removing the highest record gives its slot back.
    s.RemoveObject(3);
    EXPECT_EQ(AddBox(s, 0, 0, 5, 5), 3);
    EXPECT_EQ(s.GetObj(3)->Right, 5);

    // Negative values other than the special ones name nothing.
    for (int bad : {-5, -6, -7, -8, -10, -1000})
        EXPECT_EQ(ErrorOf([&] { s.ObjKind(bad); }), "Invalid object index") << bad;
    EXPECT_EQ(ErrorOf([&] { s.SetDrawingOrderPosition(0, -1); }), "Invalid object index");

    s.RemoveAllObjects();
    EXPECT_EQ(s.ObjectsCount(), 0);
    EXPECT_EQ(ErrorOf([&] { s.ObjPenColor(0); }), "Invalid Object Heap");
    EXPECT_EQ(AddBox(s, 0, 0, 1, 1), 0);  // the table is created again
    EXPECT_EQ(s.ObjectsCount(), 1);
    EXPECT_GE(s.undos, 4);
    EXPECT_EQ(s.cancels, s.undos);
}

TEST(Store, TablesGrowInBlocksOn513thAddition)
{
    TLRVectStore s;
    for (int i = 0; i < 512; ++i) {
        s.TemplateObject().Tag = i;
        ASSERT_EQ(s.AddNewObject(false), i);
        ASSERT_EQ(s.TableCapacity(), 522);
        ASSERT_EQ(s.DrawingOrderCapacity(), 522);
    }
    const TLRVObject* first = s.GetObj(0);
    s.TemplateObject().Tag = 512;
    EXPECT_EQ(s.AddNewObject(false), 512);
    EXPECT_EQ(s.TableCapacity(), 512 + 522);
    EXPECT_EQ(s.DrawingOrderCapacity(), 512 + 522);
    // Handles and data survive the reallocation.
    EXPECT_EQ(s.GetObj(0), first);
    for (int i = 0; i <= 512; ++i) ASSERT_EQ(s.ObjTag(i), i);
    EXPECT_EQ(s.ObjectAtIndex(512), 512);
}

TEST(Store, NotificationsAndRepaints)
{
    CountingStore s;
    const int h = AddBox(s, 0, 0, 10, 10);
    EXPECT_EQ(s.changes, 1);
    EXPECT_EQ(s.repaints, 1);
    s.SetObjPenColor(-1, clRed);  // the template: no repaint
    EXPECT_EQ(s.repaints, 1);
    s.SetObjPenColor(h, clRed);
    EXPECT_EQ(s.repaints, 2);
    EXPECT_EQ(s.ObjPenColor(h), clRed);
    s.SetObjectsHidden(true);
    s.SetObjectsHidden(true);
    EXPECT_EQ(s.repaints, 3);
    EXPECT_TRUE(s.ObjectsHidden());
}

TEST(Store, SelectionWithGroups)
{
    CountingStore s;
    const int a = AddBox(s, 0, 0, 10, 10, 7);
    const int b = AddBox(s, 20, 0, 30, 10);
    const int c = AddBox(s, 40, 0, 50, 10, 7);
    const int d = AddBox(s, 60, 0, 70, 10, 7);
    s.SetObjStyle(d, lrvsVisible);  // a group member that cannot be selected

    s.SelectObject(b);
    s.SelectObject(b);  // already selected: not added twice
    EXPECT_EQ(s.SelObjectsCount(), 1);
    EXPECT_EQ(s.selections, 1);

    s.SelectObject(c);  // the group comes along, without its unselectable member
    ASSERT_EQ(s.SelObjectsCount(), 3);
    EXPECT_EQ(s.SelObjectAt(0), b);
    EXPECT_EQ(s.SelObjectAt(1), c);
    EXPECT_EQ(s.SelObjectAt(2), a);
    EXPECT_EQ(s.SelObjectAt(3), -1);
    EXPECT_FALSE(s.IsSelObject(d));
    EXPECT_TRUE(s.IsSelObject(a));

    s.UnSelectObject(a);  // deselecting one member deselects the group
    EXPECT_EQ(s.SelObjectsCount(), 1);
    EXPECT_EQ(s.SelObjectAt(0), b);

    s.SelectObject(a);
    s.SetObjStyle(c, lrvsVisible | lrvsMoveable);  // not selectable any more: leaves with its group
    EXPECT_EQ(s.SelObjectsCount(), 1);

    s.UnSelectAllObjects();
    EXPECT_EQ(s.SelObjectsCount(), 0);
}

TEST(Store, SelectAllKeepsToTheAllowedArea)
{
    CountingStore s;
    const int inside = AddBox(s, 0, 0, 1000000, 1000000);
    AddBox(s, -1, 0, 10, 10);
    AddBox(s, 0, 0, 1000001, 10);
    const int hidden = AddBox(s, 5, 5, 6, 6);
    s.SetObjStyle(hidden, lrvsVisible);
    TLRVObject& tpl = s.TemplateObject();
    tpl.Kind = lrokLine; tpl.Left = 30; tpl.Top = 30; tpl.Right = 10; tpl.Bottom = 10; tpl.Group = 0;
    const int line = s.AddNewObject(false);  // reversed corners are ordered for the test
    s.SelectAllObjects();
    ASSERT_EQ(s.SelObjectsCount(), 2);
    EXPECT_EQ(s.SelObjectAt(0), inside);
    EXPECT_EQ(s.SelObjectAt(1), line);
    s.SelectAllObjects();  // again: the selection is rebuilt, not doubled
    EXPECT_EQ(s.SelObjectsCount(), 2);

    s.UnSelectAllObjects();
    s.SelectObjectsInRect(TRect{0, 0, 40, 40});
    ASSERT_EQ(s.SelObjectsCount(), 1);
    EXPECT_EQ(s.SelObjectAt(0), line);
}

TEST(Store, GroupsFollowDrawingOrderInSelectAllRectanglesAndLayerRemoval)
{
    CountingStore s;
    const int h0 = AddBox(s, 0, 0, 10, 10);
    const int h1 = AddBox(s, 0, 0, 10, 10, 5);
    const int h2 = AddBox(s, -5, 0, 10, 10, 6);             // outside the area, comes with its group
    const int h3 = AddBox(s, 0, 0, 10, 10, 6);
    const int h4 = AddBox(s, 0, 0, 10, 10, 5);
    s.SetObjStyle(h4, lrvsVisible);                         // a member that cannot be selected
    const int h5 = AddBox(s, 2000000, 0, 2000010, 10, 5);  // far outside, comes with its group
    const int h6 = AddBox(s, 0, 0, 10, 10);
    s.SetDrawingOrderPosition(h6, 0);
    s.SetDrawingOrderPosition(h3, 1);  // drawing order 6 3 0 1 2 4 5
    const std::vector<int> expected{h6, h3, h2, h0, h1, h5};
    auto selection = [&] {
        std::vector<int> v;
        for (int i = 0; i < s.SelObjectsCount(); ++i) v.push_back(s.SelObjectAt(i));
        return v;
    };

    s.SelectAllObjects();
    EXPECT_EQ(selection(), expected);
    EXPECT_FALSE(s.IsSelObject(h4));

    s.UnSelectAllObjects();
    const int before = s.selections;
    s.SelectObjectsInRect(TRect{0, 0, 10, 10});
    EXPECT_EQ(selection(), expected);
    EXPECT_EQ(s.selections, before + 1);
    s.SelectObjectsInRect(TRect{0, 0, 10, 10});  // nothing new: no notice
    EXPECT_EQ(s.selections, before + 1);
    EXPECT_EQ(s.SelObjectsCount(), 6);

    // Removing a layer takes the removed objects' group members out of the selection.
    s.SetObjLayer(h3, 2);
    s.RemoveObjectsOfLayer(2);
    EXPECT_EQ(selection(), (std::vector<int>{h6, h0, h1, h5}));
    EXPECT_TRUE(s.IsValidObject(h2));
    EXPECT_FALSE(s.IsSelObject(h2));
    ASSERT_EQ(s.ObjectsCount(), 6);
    EXPECT_EQ(s.ObjectAtIndex(0), h6);
    EXPECT_EQ(s.ObjectAtIndex(1), h0);
    EXPECT_EQ(s.ObjectAtIndex(5), h5);
}

// Passes over all objects read compact copies of the corners, style, group and layer;
// changes made through the record, through setters and by removal must reach them. The
// large table is beyond the size the debug build cross-checks whole.
TEST(Store, PassesOverObjectsSeeEveryChange)
{
    for (const int n : {4, 5000}) {
        SCOPED_TRACE(n);
        CountingStore s;
        for (int i = 0; i < n; ++i) AddBox(s, 0, 0, 10, 10);
        const int a = 0, b = n - 1, c = n / 2;

        TLRVObject* o = s.GetObj(b);
        o->Left = 2000000; o->Right = 2000010;  // outside the area select-all keeps to
        s.GetObj(c)->Style = lrvsVisible;        // not selectable
        s.SelectAllObjects();
        EXPECT_EQ(s.SelObjectsCount(), n - 2);
        EXPECT_FALSE(s.IsSelObject(b));
        EXPECT_FALSE(s.IsSelObject(c));
        EXPECT_EQ(s.ObjectsExtent().right, 2000011);

        // Corners given in reverse still count as ordered.
        o = s.GetObj(lrhLast);
        o->Left = 40; o->Right = 30; o->Top = 50; o->Bottom = 20;
        s.UnSelectAllObjects();
        s.SelectObjectsInRect(TRect{25, 15, 45, 55});
        ASSERT_EQ(s.SelObjectsCount(), 1);
        EXPECT_EQ(s.SelObjectAt(0), b);
        EXPECT_EQ(s.ObjectsExtent().right, 41);

        // A group made through the record and through the setter selects together.
        s.UnSelectAllObjects();
        s.GetObj(a)->Group = 8;
        s.SetObjGroup(b, 8);
        s.SelectObject(a);
        EXPECT_EQ(s.SelObjectsCount(), 2);
        EXPECT_TRUE(s.IsSelObject(b));

        // A layer changed through the record; its removal takes the object out of every pass.
        s.GetObj(a)->Layer = 3;
        s.UnSelectAllObjects();
        s.SelectObjectsInRect(TRect{0, 0, 10, 10}, 3);
        ASSERT_EQ(s.SelObjectsCount(), 2);  // a, and b with its group
        s.RemoveObjectsOfLayer(3);
        EXPECT_FALSE(s.IsValidObject(a));
        EXPECT_EQ(s.SelObjectsCount(), 0);
        s.RemoveObject(b);
        s.SelectAllObjects();
        EXPECT_EQ(s.SelObjectsCount(), n - 3);
        EXPECT_EQ(s.ObjectsExtent().right, 11);
    }
}

TEST(Store, RemovingTheSelectionRemovesEveryMemberOnce)
{
    CountingStore s;
    const int a = AddBox(s, 0, 0, 10, 10, 3);
    const int b = AddBox(s, 0, 0, 10, 10);
    const int c = AddBox(s, 0, 0, 10, 10, 3);
    const int d = AddBox(s, 0, 0, 10, 10);
    s.SelectObject(a);  // selects c too
    s.SelectObject(d);
    ASSERT_EQ(s.SelObjectsCount(), 3);
    s.RemoveObject(lrhAllSelected);
    EXPECT_EQ(s.SelObjectsCount(), 0);
    ASSERT_EQ(s.ObjectsCount(), 1);
    EXPECT_EQ(s.ObjectAtIndex(0), b);
    EXPECT_FALSE(s.IsValidObject(a));
    EXPECT_FALSE(s.IsValidObject(c));
    EXPECT_FALSE(s.IsValidObject(d));
    s.RemoveObject(lrhAllSelected);  // nothing selected: nothing happens
    EXPECT_EQ(s.ObjectsCount(), 1);

    // Removing one grouped object deselects its group but removes only itself.
    const int e = AddBox(s, 0, 0, 1, 1, 9);
    const int f = AddBox(s, 0, 0, 1, 1, 9);
    s.SelectObject(e);
    s.RemoveObject(e);
    EXPECT_EQ(s.SelObjectsCount(), 0);
    EXPECT_TRUE(s.IsValidObject(f));
}

TEST(Store, AddingCopiesByKind)
{
    TLRVectStore s;
    TLRVObject& t = s.TemplateObject();
    // Boxes are stored ordered, lines keep their direction.
    t.Kind = lrokBox; t.Left = 50; t.Top = 40; t.Right = 10; t.Bottom = 5;
    int h = s.AddNewObject(false);
    EXPECT_EQ((TRect{s.GetObj(h)->Left, s.GetObj(h)->Top, s.GetObj(h)->Right, s.GetObj(h)->Bottom}),
              (TRect{10, 5, 50, 40}));
    t.Kind = lrokLine;
    h = s.AddNewObject(false);
    EXPECT_EQ(s.GetObj(h)->Left, 50);
    EXPECT_EQ(s.GetObj(h)->Right, 10);

    // A text gets a copy of the text and font; user data is not copied.
    t.Kind = lrokText;
    t.Text = QStringLiteral("hello");
    t.Font = TLRLogFont{};
    t.Font->SetFace(u"Arial");
    t.UserData = {1, 2, 3};
    t.Name = "n";
    t.PolylinePoints = {{1, 2}};
    h = s.AddNewObject(false);
    const TLRVObject& o = *s.GetObj(h);
    EXPECT_EQ(o.Text, QStringLiteral("hello"));
    ASSERT_TRUE(o.Font.has_value());
    EXPECT_EQ(o.Font->Face(), u"Arial");
    EXPECT_EQ(o.UserDataLength(), 0);
    EXPECT_EQ(o.Name, "n");
    EXPECT_EQ(o.PolylineCount(), 0);  // only polylines keep vertices

    // A box does not take the text or font.
    t.Kind = lrokBox;
    h = s.AddNewObject(false);
    EXPECT_TRUE(s.GetObj(h)->Text.isNull());
    EXPECT_FALSE(s.GetObj(h)->Font.has_value());
}

TEST(Store, TextFontAndKindProperties)
{
    TLRVectStore s;
    s.TemplateObject().Font = TLRLogFont{};
    s.TemplateObject().Font->SetFace(u"Arial");
    s.TemplateObject().Font->Height = -13;
    s.TemplateObject().Kind = lrokBox;
    const int h = s.AddNewObject(false);
    EXPECT_EQ(s.ObjFontHeight(h), 0);          // no font yet
    EXPECT_EQ(s.ObjFontAngle(h), 0);
    s.SetObjFontName(h, QStringLiteral("X"));  // no font: no effect
    EXPECT_EQ(s.ObjFontName(h), QString());

    s.SetObjKind(h, lrokText);                 // gives a font and an empty text
    EXPECT_EQ(s.ObjFontName(h), QStringLiteral("Arial"));
    EXPECT_FALSE(s.ObjText(h).isNull());
    EXPECT_TRUE(s.ObjText(h).isEmpty());

    s.SetObjText(h, QString::fromLatin1("a\r\nb"));
    EXPECT_EQ(s.ObjText(h), QString::fromLatin1("a\nb"));

    s.SetObjFontName(h, QString(40, QChar('z')));
    EXPECT_EQ(s.ObjFontName(h).size(), 31);
    s.SetObjFontAngle(h, 45.67);
    EXPECT_EQ(s.GetObj(h)->Font->Escapement, 456);
    EXPECT_DOUBLE_EQ(s.ObjFontAngle(h), 45.6);
    s.SetObjFontStyles(h, TFontStyles{fsBold, fsUnderline});
    EXPECT_EQ(s.GetObj(h)->Font->Weight, 700);
    EXPECT_TRUE(s.ObjFontStyles(h).Contains(fsUnderline));
    EXPECT_FALSE(s.ObjFontStyles(h).Contains(fsItalic));

    QFont qf(QStringLiteral("DejaVu Sans"));
    qf.setPixelSize(20);
    qf.setItalic(true);
    s.SetObjFont(h, qf, clBlue);
    EXPECT_EQ(s.ObjPenColor(h), clBlue);
    EXPECT_EQ(s.ObjFontHeight(h), -20);
    EXPECT_TRUE(s.ObjFontStyles(h).Contains(fsItalic));

    s.SetObjName(h, QStringLiteral("name"));
    EXPECT_EQ(s.ObjName(h), QStringLiteral("name"));
    s.SetObjUserData(h, {9, 8});
    EXPECT_EQ(s.ObjUserDataLength(h), 2);
    s.ObjSoftShadow(h)->Enabled = true;
    EXPECT_TRUE(s.GetObj(h)->SoftShadow.Enabled);
    EXPECT_EQ(s.ObjSoftShadow(-3), nullptr);
}

TEST(Store, PolylinesAndAngles)
{
    TLRVectStore s;
    TLRVObject& t = s.TemplateObject();
    t.Kind = lrokPolyline;
    t.AddPolylinePoint({5, 0});
    t.AddPolylinePoint({5, 0});  // equal to the last: ignored
    t.AddPolylinePoint({5, 10});
    t.AddPolylinePoint({5, 20});
    t.Left = 100; t.Top = 100; t.Right = 100; t.Bottom = 140;
    const int h = s.AddNewObject(false);
    EXPECT_EQ(s.ObjPolylinePointsCount(h), 3);
    EXPECT_EQ(s.GetObj(h)->PolylineCapacity(), 3);  // the copy holds exactly its vertices
    // All x equal: x maps with factor 1; y is stretched by 2.
    EXPECT_EQ(s.ObjPolylinePoints(h, 0), (TPoint{100, 100}));
    EXPECT_EQ(s.ObjPolylinePoints(h, 1), (TPoint{100, 120}));
    EXPECT_EQ(s.ObjPolylinePoints(h, 2), (TPoint{100, 140}));
    EXPECT_EQ(s.ObjPolylinePoints(h, 3), (TPoint{-1, -1}));
    EXPECT_EQ(s.ObjPolylinePoints(h, -1), (TPoint{-1, -1}));

    t.PolylinePoints.clear();
    t.Kind = lrokAngle;
    const int a = s.AddNewObject(false);
    const TPoint pts[3] = {{0, 0}, {50, 0}, {50, 50}};
    s.SetObjAnglePoints(a, pts, 2);
    const TLRVObject& o = *s.GetObj(a);
    EXPECT_EQ((TRect{o.Left, o.Top, o.Right, o.Bottom}), (TRect{50, -50, 50, 50}));
    EXPECT_EQ(ErrorOf([&] { s.SetObjAnglePoints(a, pts, 3); }), "Invalid Points array size");
    EXPECT_EQ(s.ObjAnglePoints(a)[1], (TPoint{50, 0}));
}

TEST(Store, ExtentAndDrawingOrder)
{
    TLRVectStore s;
    EXPECT_EQ(s.ObjectsExtent(), (TRect{0, 0, 0, 0}));
    AddBox(s, 10, 10, 99, 20);
    TLRVObject& t = s.TemplateObject();
    t.Kind = lrokLine; t.Left = 150; t.Top = 300; t.Right = 20; t.Bottom = 5;
    const int line = s.AddNewObject(false);
    EXPECT_EQ(s.ObjectsExtent(), (TRect{0, 0, 151, 301}));
    s.SetDrawingOrderPosition(line, 0);
    EXPECT_EQ(s.ObjectAtIndex(0), line);

    // Deleting a layer removes the objects on it.
    s.SetObjLayer(line, 2);
    s.SelectObject(line);
    s.RemoveObjectsOfLayer(2);
    EXPECT_EQ(s.ObjectsCount(), 1);
    EXPECT_EQ(s.SelObjectsCount(), 0);
    EXPECT_FALSE(s.IsValidObject(line));
    s.RemoveObjectsOfLayer(5);
    EXPECT_EQ(s.ObjectsCount(), 1);
}

namespace {
class TestPlugin : public TLRVPlugin {
public:
    int value = 0;
    std::string ClassName() const override { return "TestPlugin"; }
    std::unique_ptr<TLRVPlugin> Clone() const override
    {
        auto p = std::make_unique<TestPlugin>();
        p->value = value;
        return p;
    }
};
// Counts its living instances.
class CountedPlugin : public TLRVPlugin {
public:
    static inline int alive = 0;
    CountedPlugin() { ++alive; }
    ~CountedPlugin() override { --alive; }
    std::string ClassName() const override { return "CountedPlugin"; }
    std::unique_ptr<TLRVPlugin> Clone() const override { return std::make_unique<CountedPlugin>(); }
};
}  // namespace

// Records that own nothing are dropped without destruction; one that was given an owned
// block through the record pointer must be destroyed by every way of removal, whether or
// not a pass took the change in before.
TEST(Store, RemovalFreesBlocksGivenThroughTheRecord)
{
    CountingStore s;
    for (int i = 0; i < 6; ++i) AddBox(s, 0, 0, 10, 10);
    auto give = [&](int h) { s.GetObj(h)->ExtendedObject.reset(std::make_unique<CountedPlugin>()); };
    give(0);
    give(1);
    s.SelectAllObjects();  // takes the two changes in
    give(2);
    give(3);
    give(4);
    EXPECT_EQ(CountedPlugin::alive, 5);

    s.RemoveObject(0);
    EXPECT_EQ(CountedPlugin::alive, 4);
    s.UnSelectAllObjects();
    s.SelectObject(1);
    s.SelectObject(2);
    s.RemoveObject(lrhAllSelected);
    EXPECT_EQ(CountedPlugin::alive, 2);
    s.RemoveAllObjects();
    EXPECT_EQ(CountedPlugin::alive, 0);

    // Holes and reused slots: the store is used again after clearing.
    AddBox(s, 0, 0, 5, 5);
    give(0);
    AddBox(s, 0, 0, 5, 5);
    s.RemoveObject(1);
    EXPECT_EQ(CountedPlugin::alive, 1);
}

TEST(Store, PluginObjectsAreClonedAndBound)
{
    ASSERT_TRUE(RegisterPluginClass("TestPlugin", [] { return std::make_unique<TestPlugin>(); }));
    TLRVectStore s;
    TLRVObject& t = s.TemplateObject();
    t.Kind = lrokExtended;
    auto p = CreatePlugin("TestPlugin");
    ASSERT_TRUE(p);
    static_cast<TestPlugin*>(p.get())->value = 42;
    t.ExtendedObject.reset(std::move(p));
    const int h0 = s.AddNewObject(false);
    const int h1 = s.AddNewObject(false);
    auto* c0 = static_cast<TestPlugin*>(s.GetObj(h0)->ExtendedObject.get());
    auto* c1 = static_cast<TestPlugin*>(s.GetObj(h1)->ExtendedObject.get());
    ASSERT_TRUE(c0 && c1);
    EXPECT_NE(c0, c1);
    EXPECT_EQ(c1->value, 42);
    EXPECT_EQ(c1->Handle(), h1);
    EXPECT_EQ(c1->Owner(), &s);
    EXPECT_EQ(PluginClassName(*c1), "TestPlugin");
    EXPECT_EQ(CreatePlugin("Nope"), nullptr);
    UnregisterPluginClass("TestPlugin");
    EXPECT_EQ(PluginClassName(*c1), "");
}

// ---------------------------------------------------------------- shared pictures

#include "core/LRBitmap.h"

namespace {
TLRBitmap Picture(int w, int h, TRGB fill)
{
    TLRBitmap b(w, h, lr24RGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.SetPixels_ie24RGB(x, y, fill);
    return b;
}
int AddPictureObject(TLRVectStore& s)
{
    s.TemplateObject().Kind = lrokBitmap;
    s.TemplateObject().BitmapIndex = -1;
    return s.AddNewObject(false);
}
int UsedEntries(const TLRVectStore& s)
{
    int n = 0;
    for (const TLRVBitmap& e : s.BitmapTable()) n += e.Bitmap ? 1 : 0;
    return n;
}
}  // namespace

TEST(StorePictures, EqualPicturesShareOneEntryFreedWithTheLastUser)
{
    TLRVectStore s;
    const int a = AddPictureObject(s);
    const int b = AddPictureObject(s);
    const TLRBitmap red = Picture(8, 6, TRGB{0, 0, 255});
    s.SetObjBitmap(a, &red);
    s.SetObjBitmap(b, &red);
    ASSERT_EQ(UsedEntries(s), 1);
    EXPECT_EQ(s.ObjBitmap(a), s.ObjBitmap(b));
    EXPECT_NE(s.ObjBitmap(a), &red);  // a copy is kept
    EXPECT_EQ(s.BitmapTable()[size_t(s.GetObj(a)->BitmapIndex)].RefCount, 2);

    // Giving one of them another picture leaves the other's intact.
    const TLRBitmap blue = Picture(8, 6, TRGB{255, 0, 0});
    s.SetObjBitmap(b, &blue);
    EXPECT_EQ(UsedEntries(s), 2);
    EXPECT_EQ(s.ObjBitmap(a)->Pixels_ie24RGB(3, 3), (TRGB{0, 0, 255}));
    EXPECT_EQ(s.ObjBitmap(b)->Pixels_ie24RGB(3, 3), (TRGB{255, 0, 0}));

    // Pictures that differ in one pixel or only by an alpha channel are not shared.
    TLRBitmap almost = red;
    almost.SetPixels_ie24RGB(7, 5, TRGB{0, 0, 254});
    const int c = AddPictureObject(s);
    s.SetObjBitmap(c, &almost);
    EXPECT_EQ(UsedEntries(s), 3);
    TLRBitmap withAlpha = red;
    withAlpha.AlphaChannel();
    s.SetObjBitmap(c, &withAlpha);
    EXPECT_EQ(UsedEntries(s), 3);  // the old entry of c was freed, a new one made

    // The last user frees the entry; a new picture reuses the free slot.
    s.RemoveObject(a);
    EXPECT_EQ(UsedEntries(s), 2);
    s.SetObjBitmap(b, nullptr);
    EXPECT_EQ(UsedEntries(s), 1);
    EXPECT_EQ(s.ObjBitmap(b), nullptr);
    const size_t tableSize = s.BitmapTable().size();
    s.SetObjBitmap(b, &blue);
    EXPECT_EQ(s.BitmapTable().size(), tableSize);

    // Compaction drops free entries and renumbers the objects.
    s.SetObjBitmap(b, nullptr);
    s.CompactBitmaps();
    ASSERT_EQ(s.BitmapTable().size(), 1u);
    EXPECT_EQ(s.GetObj(c)->BitmapIndex, 0);
    EXPECT_TRUE(s.ObjBitmap(c)->AlphaChannelIfAny() != nullptr);
}

TEST(StorePictures, CopyingSharesOrDuplicates)
{
    TLRVectStore s;
    const TLRBitmap pic = Picture(4, 4, TRGB{10, 20, 30});
    s.TemplateObject().Kind = lrokBitmap;
    s.SetObjBitmap(-1, &pic);  // the template's picture
    const int a = s.AddNewObject(false);
    EXPECT_EQ(s.GetObj(a)->BitmapIndex, s.TemplateObject().BitmapIndex);
    EXPECT_EQ(s.BitmapTable()[0].RefCount, 2);

    s.SetShareBitmaps(false);
    const int b = s.AddNewObject(false);
    EXPECT_NE(s.GetObj(b)->BitmapIndex, s.GetObj(a)->BitmapIndex);
    EXPECT_EQ(UsedEntries(s), 2);
    EXPECT_TRUE(TLRVectStore::BitmapsEqual(*s.ObjBitmap(a), *s.ObjBitmap(b)));
    s.SetShareBitmaps(true);

    // Removing everything keeps the template's picture as the only entry.
    s.RemoveAllObjects();
    ASSERT_EQ(s.BitmapTable().size(), 1u);
    ASSERT_NE(s.ObjBitmap(-1), nullptr);
    EXPECT_EQ(s.ObjBitmap(-1)->Pixels_ie24RGB(1, 1), (TRGB{10, 20, 30}));
    EXPECT_EQ(s.BitmapTable()[0].RefCount, 1);

    // Another store's objects arrive with their own copies of the pictures.
    TLRVectStore other;
    other.AssignObjects(&s);
    EXPECT_EQ(other.ObjectsCount(), 0);
    s.AddNewObject(false);
    s.GetObj(0)->UserData = {1};
    other.AssignObjects(&s);
    ASSERT_EQ(other.ObjectsCount(), 1);
    EXPECT_NE(other.ObjBitmap(0), s.ObjBitmap(0));
    EXPECT_TRUE(TLRVectStore::BitmapsEqual(*other.ObjBitmap(0), *s.ObjBitmap(0)));
    EXPECT_EQ(other.ObjUserDataLength(0), 0);
}
