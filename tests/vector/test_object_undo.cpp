// Object undo in both modes, the view's processing object, undo of layers and of objects
// with layers through it, a new page on a real view, and merging objects into the picture.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/LRBitmap.h"
#include "core/LRGlobalSettings.h"
#include "core/LRStream.h"
#include "proc/LumeronProc.h"
#include "vector/LumeronVect.h"

using namespace lr;

namespace {

// Fills the picture from position and seed alone, so equal arguments give equal pictures and
// neighbouring pixels differ. Sums wrap at 256. With seed 40, pixel (1, 0) gets the bytes 57, 40
// and 47.
TLRBitmap Picture(int w, int h, uint8_t seed)
{
    TLRBitmap b(w, h, lr24RGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = b.Scanline(y) + 3 * x;
            p[0] = uint8_t(x * 17 + seed);
            p[1] = uint8_t(y * 29 + seed);
            p[2] = uint8_t((x ^ y) * 7 + seed);
        }
    return b;
}

bool SamePixels(const TLRBitmap& a, const TLRBitmap& b)
{
    // Size and format have to match before any row is compared, because the byte count below is
    // taken from the first picture only.
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat()) return false;
    // Counts only the bytes that hold pixels, rounded up, so row padding cannot cause a
    // difference: 33 pixels of 24 bits give (792 + 7) / 8 = 99. An alpha channel is not looked at
    // here; tests that need it check it separately.
    const int64_t used = (int64_t(a.Width()) * a.BitCount() + 7) / 8;
    for (int y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.Scanline(y), b.Scanline(y), size_t(used)) != 0) return false;
    return true;
}

// Objects of several kinds with values other than the template's in their fields.
void Draw(TLumeronVect& v, int count = 4)
{
    const TLRBitmap pic = Picture(12, 9, 40);
    // The count decides which kinds appear: the default 4 stops at the polyline, 5 adds the first
    // object with a picture, 6 the angle and 7 the ellipse.
    const int kinds[] = {lrokLine, lrokBox, lrokText, lrokPolyline, lrokBitmap, lrokAngle, lrokEllipse};
    for (int i = 0; i < count; ++i) {
        TLRVObject o = v.TemplateObject();
        // The record is a copy of the template, so its picture index is cleared to keep it from
        // naming a table entry the object was never given.
        o.BitmapIndex = -1;
        o.Kind = uint8_t(kinds[i % 7]);
        // Every object gets its own corners, so a mix-up between objects shows. They stay ordered
        // up to i = 7 (Top 80, Bottom 85); at i = 8 Top would be 91 and Bottom 90.
        o.Left = 5 + 7 * i; o.Top = 3 + 11 * i; o.Right = 60 + 3 * i; o.Bottom = 50 + 5 * i;
        o.PenColor = 0x102030 + i; o.PenWidth = 1 + i; o.BrushColor = 0x0A0B0C + 256 * i;
        o.BrushStyle = bsSolid; o.Transparency = 200 + i; o.Tag = 700 + i;
        o.Name = "obj" + std::to_string(i);
        // The accented letter makes the comparison also cover text outside ASCII after saving and
        // loading.
        o.Text = QString::fromUtf8("T\u00e9xt %1").arg(i);
        o.PolylinePoints = {{0, 0}, {40, 5 + i}, {20, 30}};
        // The limits are written by hand and must agree with the points above. The middle point's
        // y is 5 + i, so 30 remains the maximum while i is at most 25.
        o.PolylineMinX = 0; o.PolylineMinY = 0; o.PolylineMaxX = 40; o.PolylineMaxY = 30;
        o.AnglePoints = {TPoint{1, 1}, TPoint{30, 2 + i}, TPoint{5, 25}};
        o.SoftShadow.Enabled = i == 1;
        o.BeginShape = i == 0 ? lrvshArrowIn : lrvshNone;
        const int h = v.AddRecord(o);
        // The first byte differs from object to object, so user data restored to the wrong object
        // is noticed.
        v.SetObjUserData(h, {uint8_t(i), 9});
        if (o.Kind == lrokBitmap) v.SetObjBitmap(h, &pic);
    }
}

// Field for field, in drawing order.
void ExpectSameObjects(TLumeronVect& a, TLumeronVect& b)
{
    // ASSERT leaves only this helper, not the calling test, but it keeps the loop from running
    // over drawings of different length.
    ASSERT_EQ(a.ObjectsCount(), b.ObjectsCount());
    for (int i = 0; i < a.ObjectsCount(); ++i) {
        // Objects are paired by drawing position, so the two drawings may use different handles
        // for the same object.
        const int ha = a.ObjectAtIndex(i), hb = b.ObjectAtIndex(i);
        // as_const picks the read-only access to the record, so comparing does not go through the
        // writable pointer.
        const TLRVObject& x = *std::as_const(a).GetObj(ha);
        const TLRVObject& y = *std::as_const(b).GetObj(hb);
        SCOPED_TRACE(i);
        EXPECT_EQ(x.Kind, y.Kind);
        EXPECT_EQ((std::vector<int>{x.Left, x.Top, x.Right, x.Bottom}), (std::vector<int>{y.Left, y.Top, y.Right, y.Bottom}));
        EXPECT_EQ(x.PenColor, y.PenColor);
        EXPECT_EQ(x.PenWidth, y.PenWidth);
        EXPECT_EQ(x.BrushColor, y.BrushColor);
        EXPECT_EQ(x.BrushStyle, y.BrushStyle);
        EXPECT_EQ(x.Transparency, y.Transparency);
        EXPECT_EQ(x.Tag, y.Tag);
        EXPECT_EQ(x.Name, y.Name);
        EXPECT_EQ(x.Text, y.Text);
        EXPECT_EQ(x.BeginShape, y.BeginShape);
        EXPECT_EQ(x.SoftShadow.Enabled, y.SoftShadow.Enabled);
        EXPECT_EQ(x.PolylinePoints.size(), y.PolylinePoints.size());
        EXPECT_EQ(x.AnglePoints, y.AnglePoints);
        // Both pointers are dereferenced, so every object compared here needs user data; Draw
        // gives each one two bytes.
        EXPECT_EQ(*a.ObjUserData(ha), *b.ObjUserData(hb));
        // Presence is checked first and pixels only when both sides have a picture, since a failed
        // EXPECT does not stop the loop before a null pointer is used.
        EXPECT_EQ(a.ObjBitmap(ha) != nullptr, b.ObjBitmap(hb) != nullptr);
        if (a.ObjBitmap(ha) && b.ObjBitmap(hb)) {
            EXPECT_TRUE(SamePixels(*a.ObjBitmap(ha), *b.ObjBitmap(hb)));
        }
    }
}

// A copy of the drawing to compare against.
void CopyDrawing(TLumeronVect& from, TLumeronVect& to)
{
    TLRMemoryStream s;
    ASSERT_TRUE(from.SaveObjectsToStream(s, lrhAll));
    // Writing leaves the position at the end of the stream, so it goes back to the start before
    // loading.
    s.Seek(0);
    ASSERT_TRUE(to.LoadObjectsFromStream(s, false));
}

}  // namespace

TEST(ObjectUndo, DefaultsTakeNoSnapshot)
{
    TLumeronVect v;
    EXPECT_FALSE(v.ObjAutoUndo());
    EXPECT_EQ(v.ObjUndoLimit(), 1);
    EXPECT_EQ(v.ObjUndoMode(), lrumSeparated);
    Draw(v);
    v.RemoveObject(v.ObjectAtIndex(0));
    EXPECT_EQ(v.ObjectsUndoCount(), 0);
    // Index 0 is already out of range for an empty list, so the call changes nothing and three of
    // the four objects remain.
    v.RestoreObjectsUndo(0);
    EXPECT_EQ(v.ObjectsCount(), 3);
}

TEST(ObjectUndo, RemovalThenRestoreBringsTheObjectsBackFieldForField)
{
    TLumeronVect v, before;
    Draw(v, 6);
    // The copy has to be taken before the removal, as it is the reference for the restored state.
    CopyDrawing(v, before);
    v.SetObjAutoUndo(true);
    std::vector<TLRUndoSource> events;
    v.OnSaveUndo = [&](void* sender, TLRUndoSource s) {
        // The sender arrives as a void pointer, so the view is cast to the same base class first;
        // a base part may have another address than the whole object.
        EXPECT_EQ(sender, static_cast<TLumeronView*>(&v));
        events.push_back(s);
    };
    v.SelectObject(v.ObjectAtIndex(1));
    v.SelectObject(v.ObjectAtIndex(4));
    // Two objects go in one call, the box with the shadow and the one with the picture, yet there
    // must be one event and one snapshot for the whole step.
    v.RemoveObject(lrhAllSelected);
    ASSERT_EQ(v.ObjectsCount(), 4);
    EXPECT_EQ(events, std::vector<TLRUndoSource>{lruObject});
    ASSERT_EQ(v.ObjectsUndoCount(), 1);
    v.RestoreObjectsUndo(0);
    ExpectSameObjects(v, before);
    EXPECT_EQ(v.ObjectsUndoCount(), 1);   // the list is not changed by a restore
    v.RestoreObjectsUndo(1);              // out of range: nothing
    v.RestoreObjectsUndo(-1);
    ExpectSameObjects(v, before);
}

TEST(ObjectUndo, LimitOneKeepsTheStateBeforeTheSecondDeletionOnly)
{
    TLumeronVect v, afterFirst;
    Draw(v, 5);
    v.SetObjAutoUndo(true);
    v.RemoveObject(v.ObjectAtIndex(0));
    CopyDrawing(v, afterFirst);
    // The first removal stored five objects. This one stores the four that are left, and with a
    // limit of one that snapshot replaces the older.
    v.RemoveObject(v.ObjectAtIndex(2));
    ASSERT_EQ(v.ObjectsUndoCount(), 1);
    v.RestoreObjectsUndo(0);
    ExpectSameObjects(v, afterFirst);
    // A larger limit keeps both, newest first.
    v.SetObjUndoLimit(3);
    v.RemoveObject(v.ObjectAtIndex(0));
    // Raising the limit kept the snapshot already in the list, and the removal added the second.
    EXPECT_EQ(v.ObjectsUndoCount(), 2);
    // Lowering the limit trims the list at once, and at zero the next removal stores nothing
    // although automatic undo is still on.
    v.SetObjUndoLimit(0);
    EXPECT_EQ(v.ObjectsUndoCount(), 0);
    v.RemoveObject(v.ObjectAtIndex(0));
    EXPECT_EQ(v.ObjectsUndoCount(), 0);
}

TEST(ObjectUndo, RestoringTakesNoSnapshotOfItsOwnRemoval)
{
    TLumeronVect v;
    Draw(v, 3);
    v.SetObjAutoUndo(true);
    // The limit must exceed one for this test to mean anything: with one, an extra snapshot taken
    // during the restore would replace the first and the count would still be 1.
    v.SetObjUndoLimit(5);
    v.RemoveAllObjects();
    ASSERT_EQ(v.ObjectsUndoCount(), 1);
    v.RestoreObjectsUndo(0);
    EXPECT_EQ(v.ObjectsCount(), 3);
    EXPECT_EQ(v.ObjectsUndoCount(), 1);
}

TEST(ObjectUndo, PressThatChangedNothingDropsItsSnapshotSeparated)
{
    TLumeronVect v;
    Draw(v, 3);
    v.SetObjAutoUndo(true);
    v.SetObjUndoLimit(5);
    v.RemoveObject(v.ObjectAtIndex(0));
    ASSERT_EQ(v.ObjectsUndoCount(), 1);
    v.SaveObjectsUndo();   // the press
    EXPECT_TRUE(v.UndoTakenByMouse());
    EXPECT_EQ(v.ObjectsUndoCount(), 2);
    v.DropUnchangedPressUndo();   // the release found nothing changed
    EXPECT_EQ(v.ObjectsUndoCount(), 1);
    // The drawing holds two objects now. Getting three back proves the press snapshot was dropped
    // and not the one from the removal, as the press stored only two.
    v.RestoreObjectsUndo(0);
    EXPECT_EQ(v.ObjectsCount(), 3);   // the remaining snapshot is the real step
    v.DropUnchangedPressUndo();       // nothing taken since: nothing dropped
    EXPECT_EQ(v.ObjectsUndoCount(), 1);
}

TEST(ObjectUndo, SharedModeUsesTheProcessingStoreAndDropsTheNewestObjectEntry)
{
    TLumeronVect v;
    v.Bitmap()->Allocate(40, 30, lr24RGB);
    Draw(v, 4);
    v.SetObjAutoUndo(true);
    v.SetObjUndoMode(lrumShared);
    TLumeronProc& p = v.Processing();
    // Leaves room for all four entries made below, so none is pushed out by the limit.
    p.SetUndoLimit(10);
    v.RemoveObject(v.ObjectAtIndex(0));   // object entry 1: four objects
    p.Fill(clRed, 1.0);                    // an image entry between
    v.RemoveObject(v.ObjectAtIndex(0));   // object entry 2: three objects
    // In shared mode the separate object list stays empty; the two removals and the fill all land
    // in the processing store.
    EXPECT_EQ(v.ObjectsUndoCount(), 0);
    ASSERT_EQ(p.UndoCount(), 3);
    v.SaveObjectsUndo();                   // a press: object entry 3
    ASSERT_EQ(p.UndoCount(), 4);
    v.DropUnchangedPressUndo();
    ASSERT_EQ(p.UndoCount(), 3);
    // The oldest object entry is still there, the newest is the second removal.
    EXPECT_EQ(p.UndoStore().Source(0), lruObject);
    // Entries are indexed from the oldest. Had the drop taken the oldest object entry, the order
    // would be image, object, object.
    EXPECT_EQ(p.UndoStore().Source(1), lruImage);
    EXPECT_EQ(p.UndoStore().Source(2), lruObject);
    // Two objects are left at this point. The three undo steps give three objects, then the old
    // pixels, then four objects, and the redo repeats the first removal.
    p.Undo(true);
    EXPECT_EQ(v.ObjectsCount(), 3);
    p.Undo(true);   // the fill
    p.Undo(true);
    EXPECT_EQ(v.ObjectsCount(), 4);
    p.Redo(true);
    EXPECT_EQ(v.ObjectsCount(), 3);
}

TEST(ViewProcessing, MadeOnFirstUseWithTheViewsHandlers)
{
    TLumeronVect v;
    v.Bitmap()->Allocate(20, 20, lr24RGB);
    int progress = 0, finished = 0, saved = 0;
    v.OnProgress = [&](void*, int) { ++progress; };
    v.OnFinishWork = [&](void*) { ++finished; };
    v.OnSaveUndo = [&](void*, TLRUndoSource) { ++saved; };
    TLumeronProc& p = v.Processing();
    // The same address on a second call shows that the view keeps one processing object and does
    // not make a new one each time.
    EXPECT_EQ(&v.Processing(), &p);
    EXPECT_EQ(p.AttachedLumeron(), static_cast<TLRView*>(&v));
    EXPECT_TRUE(p.AutoUndo());
    EXPECT_EQ(p.Bitmap(), v.Bitmap());
    p.Fill(clBlue, 1.0);
    // The number of progress calls is left open, while the end of the work and the saved undo must
    // each be reported exactly once.
    EXPECT_GT(progress, 0);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(saved, 1);
    ASSERT_EQ(p.UndoCount(), 1);
    EXPECT_EQ(p.UndoStore().LayerIndex(0), 0);
}

TEST(ViewProcessing, NewPageOnARealViewLeavesOneUndoEntry)
{
    TLumeronVect v;
    // Without a border the client area equals the widget size, which the expected 640 by 480
    // canvas relies on.
    v.SetBorderStyle(bsNone);
    v.resize(640, 480);
    Draw(v, 2);
    TLumeronProc& p = v.Processing();
    // "&New": Clear, remove the objects, the canvas to the client size, then white.
    p.Clear();
    v.RemoveAllObjects();
    p.ResizeCanvas(v.ExtendedClientWidth(), v.ExtendedClientHeight(), 0, 0, 255, TColor(-1));
    p.Fill(0xFFFFFF, 1.0);
    ASSERT_EQ(v.Bitmap()->Width(), 640);
    ASSERT_EQ(v.Bitmap()->Height(), 480);
    // The far corner shows that both the new canvas size and the white fill reached the last
    // pixel.
    EXPECT_EQ(v.Bitmap()->Pixels_ie24RGB(639, 479), (TRGB{255, 255, 255}));
    EXPECT_EQ(p.UndoCount(), 1);
    EXPECT_EQ(v.ObjectsCount(), 0);
}

TEST(ViewProcessing, FullLayerUndoOnARealViewRestoresPixelsAndProperties)
{
    TLumeronVect v;
    *v.Bitmap() = Picture(33, 21, 5);
    // Copied before the alpha channel is added; SamePixels ignores alpha, so the copy still serves
    // as the reference.
    TLRBitmap original(*v.Bitmap());
    v.Bitmap()->AlphaChannel()->FillRect(0, 0, 3, 3, 40);
    v.Layers().Layer(0)->SetName("base");
    TLumeronProc& p = v.Processing();
    // Each pass ends with an undo to the starting state, so the second storage kind is tested from
    // the same picture, alpha and name.
    for (TLRBitmapLocation storage : {lrFile, lrMemory}) {
        p.SetUndoStorage(storage);
        p.PushUndo(lruFullLayer);
        ASSERT_EQ(p.UndoCount(), 1);
        v.Bitmap()->Fill(double(clRed));
        // With the channel gone, the undo has to create it again and not merely refill it.
        v.Bitmap()->RemoveAlphaChannel();
        v.Layers().Layer(0)->SetName("changed");
        p.Undo(false);
        EXPECT_TRUE(SamePixels(*v.Bitmap(), original));
        ASSERT_NE(v.Bitmap()->AlphaChannelIfAny(), nullptr);
        EXPECT_EQ(v.Bitmap()->AlphaChannelIfAny()->Pixels_ie8(2, 2), 40);
        // This pixel lies outside the small rectangle set to 40, so it keeps the opaque value 255.
        EXPECT_EQ(v.Bitmap()->AlphaChannelIfAny()->Pixels_ie8(5, 5), 255);
        EXPECT_EQ(v.Layers().Layer(0)->Name(), "base");
    }
    // A properties-only snapshot leaves the pixels alone.
    p.PushUndo(lruLayer);
    v.Layers().Layer(0)->SetName("again");
    v.Bitmap()->Fill(double(clBlue));
    p.Undo(false);
    EXPECT_EQ(v.Layers().Layer(0)->Name(), "base");
    // The blue fill survives the undo while the name goes back. TRGB lists blue first, so blue is
    // 255, 0, 0.
    EXPECT_EQ(v.Bitmap()->Pixels_ie24RGB(1, 1), (TRGB{255, 0, 0}));
}

TEST(ViewProcessing, ObjectsAndLayersSnapshot)
{
    TLumeronVect v, before;
    *v.Bitmap() = Picture(30, 20, 9);
    Draw(v, 3);
    CopyDrawing(v, before);
    TLumeronProc& p = v.Processing();
    p.PushUndo(lruObjectsAndLayers);
    ASSERT_EQ(p.UndoCount(), 1);
    v.RemoveAllObjects();
    p.Undo(false);
    ExpectSameObjects(v, before);
}

TEST(CopyObjectsToBack, DrawsTheObjectsIntoThePictureAndKeepsThem)
{
    TLumeronVect v;
    v.Bitmap()->AllocateAndFill(100, 80, clWhite);
    TLRVObject o = v.TemplateObject();
    o.BitmapIndex = -1;
    o.Kind = lrokBox;
    o.Left = 10; o.Top = 10; o.Right = 50; o.Bottom = 40;
    o.PenColor = clBlack; o.BrushColor = clRed; o.BrushStyle = bsSolid; o.PenWidth = 1;
    const int h = v.AddRecord(o);
    std::vector<int> sources;
    v.OnImageChangeEx = [&](TLumeronView*, int s) { sources.push_back(s); };
    v.CopyObjectsToBack(false, false);
    // The centre of the box from (10, 10) to (50, 40) has the brush colour; red is 0, 0, 255
    // because blue comes first.
    EXPECT_EQ(v.Bitmap()->Pixels_ie24RGB(30, 25), (TRGB{0, 0, 255}));
    EXPECT_EQ(v.Bitmap()->Pixels_ie24RGB(70, 60), (TRGB{255, 255, 255}));
    EXPECT_EQ(v.ObjectsCount(), 1);
    EXPECT_TRUE(v.IsValidObject(h));
    // Must stop the test on an empty list, as back() on an empty vector is undefined.
    ASSERT_FALSE(sources.empty());
    EXPECT_EQ(sources.back(), lricsReplaced);
    EXPECT_EQ(v.Processing().UndoCount(), 0);
}

TEST(CopyObjectsToBack, ConvertsGrayTo24BitAndBothRenderPathsFillTheBox)
{
    for (bool engine : {true, false}) {
        TLRGlobalSettings& g = GlobalSettings();
        // The settings are global to the process, so the old value is kept and put back below,
        // before the first ASSERT that could leave the test and carry the change into later ones.
        const bool keep = g.VectorEngineAvailable;
        g.VectorEngineAvailable = engine;
        TLumeronVect v;
        v.Bitmap()->Allocate(90, 70, lr8g);
        v.Bitmap()->Fill(200.0);
        TLRVObject o = v.TemplateObject();
        o.BitmapIndex = -1;
        o.Kind = lrokEllipse;
        o.Left = 10; o.Top = 10; o.Right = 70; o.Bottom = 60;
        o.PenColor = clBlue; o.BrushColor = clGreen; o.BrushStyle = bsSolid; o.PenWidth = 2;
        v.AddRecord(o);
        v.CopyObjectsToBack(true, true);
        g.VectorEngineAvailable = keep;
        SCOPED_TRACE(engine);
        ASSERT_EQ(v.Bitmap()->PixelFormat(), lr24RGB);
        EXPECT_EQ(v.Bitmap()->Pixels_ie24RGB(40, 35), (TRGB{0, 0x80, 0}));
        EXPECT_EQ(v.Bitmap()->Pixels_ie24RGB(2, 2), (TRGB{200, 200, 200}));
        // The edge is antialiased: some pixel on the outline row is neither colour.
        bool mixed = false;
        // Row 20 runs from background to interior. The ellipse is centred at (40, 35) with half
        // axes 30 and 25, so at 15 rows above the centre its left edge is 30 * 0.8 = 24 columns
        // away, near x = 16.
        for (int x = 5; x < 40 && !mixed; ++x) {
            const TRGB p = v.Bitmap()->Pixels_ie24RGB(x, 20);
            mixed = !(p == TRGB{200, 200, 200}) && !(p == TRGB{255, 0, 0}) && !(p == TRGB{0, 0x80, 0});
        }
        EXPECT_TRUE(mixed);
        EXPECT_EQ(v.ObjectsCount(), 1);
    }
}

TEST(CopyObjectsToBack, EmptyBackgroundIsAllocatedFromTheObjectsExtent)
{
    TLumeronVect v;
    ASSERT_TRUE(v.Bitmap()->IsEmpty());
    TLRVObject o = v.TemplateObject();
    o.BitmapIndex = -1;
    o.Kind = lrokBox;
    o.Left = 4; o.Top = 6; o.Right = 30; o.Bottom = 20;
    o.BrushColor = clRed; o.BrushStyle = bsSolid;
    v.AddRecord(o);
    const TRect e = v.ObjectsExtent();
    v.CopyObjectsToBack(false, false);
    // The right and bottom of the extent are coordinates that must still fit in the picture, hence
    // one more column and row: a right of 31 needs a width of 32.
    EXPECT_EQ(v.Bitmap()->Width(), e.right + 1);
    EXPECT_EQ(v.Bitmap()->Height(), e.bottom + 1);
    EXPECT_EQ(v.Bitmap()->Pixels_ie24RGB(15, 12), (TRGB{0, 0, 255}));
}

TEST(CopyObjectsToBack, SelectedObjectsOnly)
{
    TLumeronVect v;
    v.Bitmap()->AllocateAndFill(60, 30, clWhite);
    int handles[2];
    for (int i = 0; i < 2; ++i) {
        TLRVObject o = v.TemplateObject();
        o.BitmapIndex = -1;
        o.Kind = lrokBox;
        // The boxes cover columns 5 to 25 and 35 to 55 with a gap between them, so the samples at
        // x = 15 and x = 45 each belong to one box.
        o.Left = 5 + 30 * i; o.Top = 5; o.Right = 25 + 30 * i; o.Bottom = 25;
        o.BrushColor = clRed; o.BrushStyle = bsSolid;
        handles[i] = v.AddRecord(o);
    }
    v.SelectObject(handles[1]);
    v.CopyObjectsToBack(false, false, lrhAllSelected);
    EXPECT_EQ(v.Bitmap()->Pixels_ie24RGB(15, 15), (TRGB{255, 255, 255}));
    EXPECT_EQ(v.Bitmap()->Pixels_ie24RGB(45, 15), (TRGB{0, 0, 255}));
}

TEST(ViewProcessing, LayerFileSnapshotOfAPlainImageView)
{
    // The base view is used on purpose of the snapshot kind: it has no objects, so the combined
    // request must still bring the layer's pixels back.
    TLumeronView v;
    *v.Bitmap() = Picture(25, 15, 3);
    const TLRBitmap original(*v.Bitmap());
    TLumeronProc& p = v.Processing();
    p.SetUndoStorage(lrMemory);
    p.PushUndo(lruObjectsAndLayers);   // no objects here: the layer file
    ASSERT_EQ(p.UndoCount(), 1);
    v.Bitmap()->Fill(double(clBlue));
    p.Undo(false);
    EXPECT_TRUE(SamePixels(*v.Bitmap(), original));
    EXPECT_FALSE(v.HasObjects());
}
