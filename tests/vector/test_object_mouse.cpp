// Object mouse interaction as the user drives it, with real QtTest events on the
// offscreen platform: the mode set and its consistency with the image view's set,
// inserting every kind, the click stamp, the Alt constraints (also forced), selecting by
// click, Shift and rubber band, moving and resizing by grips, polyline and angle entry,
// vertex editing, the dragged-distance measure, cursors and the undo step of a press.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/LRBitmap.h"
#include "core/LRGlobalSettings.h"
#include "vector/LRPlugins.h"
#include "vector/LRVectConstraints.h"
#include "vector/LRVectHitTest.h"
#include "vector/LumeronVect.h"
#include "vector/tools/LRVectTool.h"

using namespace lr;

namespace {

// A view that records the requests to edit a text in place.
class TestVect : public TLumeronVect {
public:
    // Handles in call order. The override still runs the base method, so a test sees the request
    // recorded and the view still does its own work for it.
    std::vector<int> edits;
    void BeginTextEdit(int hobj) override
    {
        edits.push_back(hobj);
        TLumeronVect::BeginTextEdit(hobj);
    }
};

void FillNoise(TLRBitmap& b, int w, int h)
{
    b.Allocate(w, h, lr24RGB);
    for (int y = 0; y < h; ++y) {
        uint8_t* r = b.Scanline(y);
        for (int x = 0; x < w; ++x) {
            r[3 * x] = uint8_t(60 + (x * 7 + y * 13) % 131);
            r[3 * x + 1] = uint8_t(50 + (x * 11 + y * 5) % 149);
            r[3 * x + 2] = uint8_t(70 + (x * 3 + y * 17) % 113);
        }
    }
}

// A shown view of 500 x 400 over a 400 x 300 picture at 100 %: client = bitmap pixels.
std::unique_ptr<TestVect> Shown(int w = 400, int h = 300)
{
    // The picture is smaller than the view, and there is no border and no centring, so (0, 0) of
    // the client is (0, 0) of the bitmap. Tests that call SetZoom lose this and must convert with
    // BitmapToScreenX and BitmapToScreenY.
    auto v = std::make_unique<TestVect>();
    v->SetBorderStyle(bsNone);
    v->SetCenter(false);
    v->resize(500, 400);
    FillNoise(*v->Bitmap(), w, h);
    v->Update();
    v->show();
    // Lets the show and resize events arrive before the first mouse event is sent.
    QApplication::processEvents();
    return v;
}

// A move with the left button down: the changed button is NoButton, as for any move event, while
// the set of held buttons carries LeftButton. sendEvent delivers synchronously, so the effects can
// be checked right after the call.
void MoveHeld(QWidget* w, QPoint at, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QMouseEvent e(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, mods);
    QApplication::sendEvent(w, &e);
}

// As MoveHeld, but with no button held, so the view sees plain hovering instead of a drag.
void Hover(QWidget* w, QPoint at, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QMouseEvent e(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, Qt::NoButton, mods);
    QApplication::sendEvent(w, &e);
}

// Press, evenly spaced held moves, release. The last step has i == steps and lands exactly on the
// end point, so the release adds no further distance. From (20, 20) to (100, 60) in 4 steps the
// moves are at (40, 30), (60, 40), (80, 50) and (100, 60). With steps = 1 the whole distance
// arrives as one move.
void Drag(QWidget* w, QPoint from, QPoint to, Qt::KeyboardModifiers mods = Qt::NoModifier, int steps = 4)
{
    QTest::mousePress(w, Qt::LeftButton, mods, from);
    for (int i = 1; i <= steps; ++i) MoveHeld(w, from + (to - from) * i / steps, mods);
    QTest::mouseRelease(w, Qt::LeftButton, mods, to);
}

// No move is sent between press and release, so the view gets a gesture of zero length.
void Click(QWidget* w, QPoint at, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QTest::mousePress(w, Qt::LeftButton, mods, at);
    QTest::mouseRelease(w, Qt::LeftButton, mods, at);
}

// A full click comes first and the double-click event replaces the second press. A handler
// therefore sees an ordinary click at the same place before the double click, and tests that count
// vertices or selections have to allow for that.
void DoubleClick(QWidget* w, QPoint at, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QTest::mousePress(w, Qt::LeftButton, mods, at);
    QTest::mouseRelease(w, Qt::LeftButton, mods, at);
    QTest::mouseDClick(w, Qt::LeftButton, mods, at);
    QTest::mouseRelease(w, Qt::LeftButton, mods, at);
}

// Returns the corners as stored, not ordered: a line drawn from right to left comes back with Left
// greater than Right.
TRect Corners(const TLumeronVect& v, int h)
{
    const TLRVObject* o = v.GetObj(h);
    return TRect{o->Left, o->Top, o->Right, o->Bottom};
}

// Writes kind and corners into the view's template object and adds an object from it. The template
// keeps these values afterwards, so a test that depends on the template has to set it after its
// last AddBox call.
int AddBox(TLumeronVect& v, int l, int t, int r, int b, int kind = lrokBox)
{
    TLRVObject& tp = v.TemplateObject();
    tp.Kind = uint8_t(kind);
    tp.Left = l; tp.Top = t; tp.Right = r; tp.Bottom = b;
    return v.AddNewObject(false);
}

// Starts from an empty rectangle and appends the vertices straight to the stored object, without
// going through mouse entry, so no gesture state is left behind in the view.
int AddPolyline(TLumeronVect& v, std::vector<TPoint> pts, bool closed = false)
{
    const int h = AddBox(v, 0, 0, 0, 0, lrokPolyline);
    TLRVObject* o = v.GetObj(h);
    for (const TPoint& p : pts) AppendPolylineVertex(*o, p);
    o->PolylineClosed = closed;
    return h;
}

// Records the order of the notifications of one gesture.
struct EventLog {
    // The handlers capture this, so a log must stay alive and must not be copied or moved while
    // the view can still raise notifications. It also replaces handlers that were set on the view
    // earlier.
    std::vector<std::string> seen;
    explicit EventLog(TLumeronVect& v)
    {
        v.OnBeforeVectorialChanged = [this](TLumeronVect*) { seen.push_back("before"); };
        v.OnVectorialChanged = [this](TLumeronVect*) { seen.push_back("changed"); };
        v.OnSelectObject = [this](TLumeronVect*) { seen.push_back("select"); };
        v.OnNewObject = [this](TLumeronVect*, int h) { seen.push_back("new " + std::to_string(h)); };
        v.OnUserSelectObject = [this](TLumeronVect*, int h) { seen.push_back("usersel " + std::to_string(h)); };
        v.OnUserDeselectObject = [this](TLumeronVect*, int h) { seen.push_back("userdesel " + std::to_string(h)); };
    }
};

}  // namespace

// ---------------------------------------------------------------- mode set

TEST(ObjectMouseModes, ReductionKeepsOneItem)
{
    using V = TLRMouseInteractVt;
    // The fields are in the order current, asked, while LRReduceMouseInteractVt takes asked first.
    struct Case { V current, asked, expect; bool clearGeneral; };
    // What counts is which items are new compared with the current set. In the fourth row miPutBox
    // was already there, so the new miObjectSelect wins. A measure such as miArea wins over
    // miPutBox and leaves the general set alone, while a newly chosen object tool asks for it to
    // be cleared. In the last row miUnStampMode is new but is a modifier and not a tool, so
    // nothing is cleared.
    const Case cases[] = {
        {{}, {miArea, miPutBox}, {miArea}, false},
        {{}, {miPutBox, miPutLine}, {miPutLine}, true},           // the priority list, not the bit order
        {{}, {miPutBox, miUnStampMode}, {miPutBox, miUnStampMode}, true},
        {{miPutBox}, {miPutBox, miObjectSelect}, {miObjectSelect}, true},
        {{}, {miEditPolyline, miPutPolyLine}, {miPutPolyLine}, true},
        {{}, {miLineLen, miDragLen}, {miLineLen}, false},
        // Nothing newly added: taken as asked.
        {{miPutBox, miPutLine}, {miPutBox, miPutLine}, {miPutBox, miPutLine}, false},
        {{miPutBox}, {miUnStampMode}, {miUnStampMode}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked.Bits());
        const TLRVtReduction r = LRReduceMouseInteractVt(c.asked, c.current);
        EXPECT_EQ(r.Value.Bits(), c.expect.Bits());
        EXPECT_EQ(r.ClearGeneral, c.clearGeneral);
    }
}

TEST(ObjectMouseModes, ConsistentWithTheImageViewSet)
{
    auto v = Shown();
    // The view applies the same reduction as the first row of the table above: the measure
    // survives and the box item is dropped.
    v->SetMouseInteractVt({miArea, miPutBox});
    EXPECT_EQ(v->MouseInteractVt(), (TLRMouseInteractVt{miArea}));
    EXPECT_TRUE(v->MeasureHintOn());
    // A measure keeps the selection tools of the image view.
    v->SetMouseInteractGeneral({miSelect});
    EXPECT_EQ(v->MouseInteractVt(), (TLRMouseInteractVt{miArea}));
    EXPECT_EQ(v->MouseInteractGeneral(), (TLRMouseInteract{miSelect}));
    // An object item empties the image view's set and switches the hint off.
    v->SetMouseInteractVt({miPutLine, miUnStampMode});
    EXPECT_TRUE(v->MouseInteractGeneral().Empty());
    EXPECT_FALSE(v->MeasureHintOn());
    EXPECT_EQ(v->MouseInteractVt(), (TLRMouseInteractVt{miPutLine, miUnStampMode}));
    // An image-view item removes every object item but the measures and the stamp mode.
    v->SetMouseInteractGeneral({miZoom, miScroll});
    EXPECT_EQ(v->MouseInteractVt(), (TLRMouseInteractVt{miUnStampMode}));
    // The stamp mode alone selects no tool, so the tool pointer has to be null once the image view
    // has taken over.
    EXPECT_EQ(v->ObjectTool(), nullptr);
}

// ---------------------------------------------------------------- constraints

TEST(ObjectMouseConstraints, AngleRuleInEveryQuadrant)
{
    // The offsets are measured from this anchor; e is the horizontal and f the vertical distance
    // to it.
    const TPoint a{200, 200};
    struct Case { TPoint p, expect; };
    // Below 30 in one direction the point snaps to the axis: (300, 220) has f = 20 and becomes
    // (300, 200). Otherwise it snaps to a diagonal. Three quadrants lengthen the shorter offset,
    // so (300, 280) with 100 and 80 becomes (300, 300). Left-above shortens the longer one
    // instead: (100, 120), also 100 and 80, becomes (120, 120). The rows pin this asymmetry down.
    const Case cases[] = {
        {{300, 280}, {300, 300}},   // right-below, e >= f: y grows to 45 degrees
        {{280, 300}, {300, 300}},   // right-below, e < f: x grows
        {{300, 220}, {300, 200}},   // within 30 of horizontal
        {{215, 320}, {200, 320}},   // within 30 of vertical
        {{100, 120}, {120, 120}},   // left-above, e >= f: x moves towards the anchor
        {{120, 100}, {120, 120}},   // left-above, e < f
        {{100, 280}, {100, 300}},   // left-below, e >= f
        {{120, 300}, {100, 300}},   // left-below, e < f
        {{300, 120}, {300, 100}},   // right-above, e >= f
        {{280, 100}, {300, 100}},   // right-above, e < f
        {{230, 200}, {230, 200}},   // on the axis
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.p.x) + "," + std::to_string(c.p.y));
        EXPECT_EQ(AngleRule(a, c.p), c.expect);
    }
    // The horizontal offset, the larger one in both calls, also becomes the vertical one, and the
    // vertical direction is kept: 80 to the right gives 50 + 80 = 130, and 30 to the left with the
    // mouse below gives 50 + 30 = 80.
    EXPECT_EQ(SquareRule({50, 50}, {130, 90}), (TPoint{130, 130}));
    EXPECT_EQ(SquareRule({50, 50}, {20, 70}), (TPoint{20, 80}));
    // The width decides and the mouse's y of 500 is ignored: 100 * 48 / 64 = 75, so y = 10 + 75 =
    // 85.
    EXPECT_EQ(PictureAspectRule({10, 10}, {110, 500}, 64, 48), (TPoint{110, 85}));
}

TEST(ObjectMouseConstraints, ResizeWithTheAspectLock)
{
    TLRVObject o;
    o.Kind = lrokBox;
    o.Left = 100; o.Top = 100; o.Right = 200; o.Bottom = 150;
    // The aspect for the lock is taken from this start rectangle, so it has to be set before
    // ResizeByGrip is called with the lock on.
    o.DragStartRect = TRect{100, 100, 200, 150};
    struct Case { int grip, dx, dy; bool lock; TRect expect; };
    // Under the lock the edge or corner opposite the grip stays and the mouse offset across the
    // leading direction is ignored. lrgTop with dy = -25 gives Top 75 and height 75, hence width
    // 150 and Left = 200 - 150 = 50; dx = 5 plays no part. At the corners the width leads:
    // lrgTopLeft with dx = -10 gives width 110, height 55 and Top 95, whatever dy is.
    const Case cases[] = {
        {lrgRight, 20, 7, true, {100, 100, 220, 160}},      // the 100 x 50 box by its right edge: 120 x 60
        {lrgRight, 20, 7, false, {100, 100, 220, 150}},
        {lrgTopLeft, -10, 3, true, {90, 95, 200, 150}},     // Top = Bottom - 110 * 50 / 100
        {lrgBottom, 5, 25, true, {100, 100, 250, 175}},     // Right = Left + 75 * 100 / 50
        {lrgTop, 5, -25, true, {50, 75, 200, 150}},
        {lrgBottomLeft, 5, 9, false, {105, 100, 200, 159}},
        {lrgTopRight, 33, 3, true, {100, 84, 233, 150}},    // 133 * 0.5 = 66.5: half to even
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.grip);
        // A fresh copy for each row, since ResizeByGrip changes the object in place.
        TLRVObject t = o;
        ResizeByGrip(t, c.grip, c.dx, c.dy, c.lock);
        EXPECT_EQ((TRect{t.Left, t.Top, t.Right, t.Bottom}), c.expect);
    }
    // A start rectangle without height: nothing happens under the lock.
    TLRVObject flat = o;
    // The object itself still has a height of 50; just the start rectangle is flat. The unchanged
    // Right shows that the start rectangle is the one consulted.
    flat.DragStartRect = TRect{100, 100, 200, 100};
    ResizeByGrip(flat, lrgRight, 20, 0, true);
    EXPECT_EQ(flat.Right, 200);
}

// ---------------------------------------------------------------- hit tests

TEST(ObjectHitTest, DistanceOfEveryKind)
{
    // The view is not shown here: distances are computed from the stored objects in bitmap
    // coordinates and need no window.
    TLumeronVect v;
    const TLRVHitOptions opt;
    // Looks the object up by handle at each call, so pen and brush changes made between two checks
    // are taken into account.
    auto dist = [&](int h, double x, double y) { return ObjectDistance(v, *v.GetObj(h), TDPoint{x, y}, opt); };
    const int line = AddBox(v, 10, 10, 110, 10, lrokLine);
    EXPECT_DOUBLE_EQ(dist(line, 60, 17), 7);
    // Beyond the end the distance is to the end point: 3 across and 4 down from (110, 10) give 5.
    EXPECT_DOUBLE_EQ(dist(line, 113, 14), 5);
    v.SetObjPenWidth(line, 5);
    // Half the pen width comes off: 7 - 2.5 = 4.5. In the next check 1 - 2.5 would be negative and
    // is held at 0, which matters because a negative distance means no hit.
    EXPECT_DOUBLE_EQ(dist(line, 60, 17), 4.5);
    EXPECT_DOUBLE_EQ(dist(line, 60, 11), 0);
    const int box = AddBox(v, 100, 100, 200, 150);
    // Measured from inside to the nearest edge, the top one at y = 100. The point in the next
    // check is outside the corner (200, 150) by 3 and 4, hence 5.
    EXPECT_DOUBLE_EQ(dist(box, 150, 110), 10);   // clear brush: the outline counts
    EXPECT_DOUBLE_EQ(dist(box, 203, 154), 5);
    v.SetObjBrushStyle(box, bsSolid);
    EXPECT_DOUBLE_EQ(dist(box, 150, 110), 0);
    const int ell = AddBox(v, 0, 0, 100, 100, lrokEllipse);
    // A circle of radius 50 with a clear brush: the centre is 50 away from the outline. The third
    // check puts a point 60 from the centre on the diagonal, so 10 remain.
    EXPECT_NEAR(dist(ell, 50, 50), 50, 1e-9);
    EXPECT_NEAR(dist(ell, 150, 50), 50, 1e-9);
    EXPECT_NEAR(dist(ell, 50 + 60 / std::sqrt(2.0), 50 + 60 / std::sqrt(2.0)), 10, 1e-6);
    v.SetObjBrushStyle(ell, bsSolid);
    EXPECT_DOUBLE_EQ(dist(ell, 50, 50), 0);
    const int flat = AddBox(v, 0, 0, 200, 50, lrokEllipse);   // semi-axes 100 and 25
    // Both points lie on an axis of the ellipse, where the nearest outline point is the end of
    // that axis: (100, 0) is 5 away and (200, 25) is 60 away.
    EXPECT_NEAR(dist(flat, 100, 5), 5, 1e-6);
    EXPECT_NEAR(dist(flat, 260, 25), 60, 1e-6);
    const int text = AddBox(v, 10, 10, 60, 30, lrokText);
    // A text counts as hit over its whole rectangle although no solid brush was set; below it the
    // distance is to the bottom edge, 34 - 30 = 4.
    EXPECT_DOUBLE_EQ(dist(text, 30, 20), 0);
    EXPECT_DOUBLE_EQ(dist(text, 30, 34), 4);
    const int poly = AddPolyline(v, {{0, 0}, {100, 0}, {100, 100}}, true);
    // The closing edge runs along y = x, so (70, 50) is 20 / sqrt(2), about 14.1, from it, while
    // the right edge is 30 away. At (90, 50) the right edge is nearer, at 10. A solid brush then
    // turns the inside into a hit of 0.
    EXPECT_NEAR(dist(poly, 70, 50), 20 / std::sqrt(2.0), 1e-9);   // the closing edge counts
    EXPECT_NEAR(dist(poly, 90, 50), 10, 1e-9);
    v.SetObjBrushStyle(poly, bsSolid);
    EXPECT_DOUBLE_EQ(dist(poly, 90, 50), 0);
    const int angle = AddBox(v, 0, 0, 0, 0, lrokAngle);
    const TPoint ap[3] = {{0, 100}, {100, 100}, {100, 0}};
    v.SetObjAnglePoints(angle, ap, 2);
    // The two legs meet at (100, 100). One point is 4 below the horizontal leg, the other 4 to the
    // left of the vertical one.
    EXPECT_DOUBLE_EQ(dist(angle, 50, 104), 4);
    EXPECT_DOUBLE_EQ(dist(angle, 96, 50), 4);
    const int none = AddBox(v, 0, 0, 10, 10, lrokNone);
    EXPECT_DOUBLE_EQ(dist(none, 5, 5), -1);
    // Points more than 45000 apart count as far away.
    EXPECT_DOUBLE_EQ(PointSegmentDistance({0, 0}, {1, 1}, {50000, 1}), kLRHitFar);
    EXPECT_DOUBLE_EQ(PointSegmentDistance({45000, 0}, {0, 0}, {45000, 0}), 0);
}

TEST(ObjectHitTest, TransparentPicturePixelsAreFar)
{
    TLumeronVect v;
    TLRBitmap pic;
    FillNoise(pic, 20, 10);
    // The left ten columns get alpha 0 and the right ten 200, so the border between transparent
    // and visible runs down the middle of the picture.
    TLRBitmap* a = pic.AlphaChannel();
    ASSERT_NE(a, nullptr);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) a->SetPixels_ie8(x, y, x < 10 ? 0 : 200);
    const int h = AddBox(v, 100, 100, 140, 120, lrokBitmap);
    v.SetObjBitmap(h, &pic);
    // The default options report transparent pixels with their own distance. With the switch off,
    // further down, the alpha is ignored and the same point is a plain hit.
    TLRVHitOptions opt;
    // The picture is stretched 2x: bitmap x 119 is picture column 9 (transparent), 120 is 10.
    EXPECT_DOUBLE_EQ(ObjectDistance(v, *v.GetObj(h), {119, 110}, opt), kLRTransparentPictureHit);
    EXPECT_DOUBLE_EQ(ObjectDistance(v, *v.GetObj(h), {120, 110}, opt), 0);
    opt.TransparentPictureHits = false;
    EXPECT_DOUBLE_EQ(ObjectDistance(v, *v.GetObj(h), {119, 110}, opt), 0);
}

// Checks the fast search against a plain loop over all objects: 300 points, each with and without
// the selectable filter, over 600 random objects. A shortcut in the search that skips a possible
// winner shows up as a different handle or distance.
TEST(ObjectHitTest, NearestObjectMatchesTheFullSearch)
{
    TLumeronVect v;
    // A fixed seed, so a failing object or point comes back on the next run.
    std::mt19937 rng(17);
    // The kinds include 0, which reports a negative distance, so the search has to pass over such
    // objects as well.
    std::uniform_int_distribution<int> pos(0, 900), size(1, 120), kind(0, 11), pen(1, 9);
    for (int i = 0; i < 600; ++i) {
        const int x = pos(rng), y = pos(rng);
        const int k = kind(rng);
        int h;
        if (k == lrokPolyline) {
            h = AddPolyline(v, {{x, y}, {x + size(rng), y + size(rng) / 2}, {x + size(rng) / 3, y + size(rng)}},
                            i % 2 == 0);
        } else if (k == lrokAngle) {
            h = AddBox(v, 0, 0, 0, 0, lrokAngle);
            const TPoint p[3] = {{x, y}, {x + size(rng), y + size(rng)}, {x + size(rng) / 4, y + 2 * size(rng)}};
            v.SetObjAnglePoints(h, p, 2);
        } else {
            // The sizes start at 1, so these corners are ordered and never enclose an empty
            // rectangle.
            h = AddBox(v, x, y, x + size(rng), y + size(rng), k);
        }
        v.SetObjPenWidth(h, pen(rng));
        if (i % 3 == 0) v.SetObjBrushStyle(h, bsSolid);
        // The two style changes can meet on one object: at i = 0, 143, 286, 429 and 572 both apply
        // and the later one wins, which leaves the object selectable but invisible.
        if (i % 11 == 0) v.SetObjStyle(h, lrvsMoveable | lrvsVisible);   // not selectable
        if (i % 13 == 0) v.SetObjStyle(h, lrvsSelectable);               // invisible
        // The label lies to the left of and above the line's own start, so a search that judged an
        // object by its corners alone would miss hits on it.
        if (k == lrokLineLabel) v.GetObj(h)->LabelRect = TRect{x - 40, y - 20, x - 5, y};
    }
    const TLRVHitOptions opt;
    for (int n = 0; n < 300; ++n) {
        const TDPoint p{double(pos(rng)), double(pos(rng))};
        for (bool selectable : {false, true}) {
            TLRVHitQuery q;
            q.Point = p;
            // No restriction by layer, to match the loop below, which does not look at layers.
            q.Layer = lrhAll;
            q.SelectableOnly = selectable;
            // The full search: every object, top down, strictly smaller wins.
            int best = -3;
            double bestD = kLRHitStart;
            for (int i = v.ObjectsCount() - 1; i >= 0; --i) {
                const int h = v.ObjectAtIndex(i);
                const TLRVObject& o = *std::as_const(v).GetObj(h);
                if (!(o.Style & lrvsVisible) || (selectable && !(o.Style & lrvsSelectable))) continue;
                const double d = ObjectDistance(v, o, p, opt);
                // The test for d >= 0 keeps kind 0 out, since its -1 would beat any real distance.
                // Going top down with a strict comparison leaves a tie with the upper object.
                if (d >= 0 && d < bestD) { bestD = d; best = h; }
            }
            const TLRVHit hit = FindNearestObject(v, q, opt);
            EXPECT_EQ(hit.Handle, best) << p.X << "," << p.Y;
            EXPECT_DOUBLE_EQ(hit.Distance, bestD);
        }
    }
}

TEST(ObjectHitTest, KindZeroNeverWinsAndTheUpperObjectWinsATie)
{
    auto v = Shown();
    // Two identical boxes, so each distance is a tie and just the stacking order decides; b was
    // added later and lies above.
    const int a = AddBox(*v, 100, 100, 200, 200);
    const int b = AddBox(*v, 100, 100, 200, 200);
    EXPECT_EQ(v->ObjectAtPoint(100, 150, false), b);
    // A group record (kind 0) reports "never hit"; it must not take every click.
    AddBox(*v, 0, 0, 400, 300, lrokNone);
    EXPECT_EQ(v->ObjectAtPoint(100, 150, false), b);
    // Takes the selectable flag away from b. The last argument of ObjectAtPoint asks for
    // selectable objects, so a, lying below, is now found.
    v->SetObjStyle(b, lrvsVisible);
    EXPECT_EQ(v->ObjectAtPoint(100, 150, true), a);
    // Far away: the nearest object with no limit, none with a limit.
    EXPECT_EQ(v->ObjectAtPoint(350, 280, true), a);
    v->InteractSettings().MaxSelectionDistance = 20;
    // The nearest corner (200, 200) is 150 and 80 away, that is 170, far over the limit of 20. In
    // the next check x = 215 is 15 from the right edge and passes.
    EXPECT_EQ(v->ObjectAtPoint(350, 280, true), -3);
    EXPECT_EQ(v->ObjectAtPoint(215, 150, true), a);
    // The limit is in screen pixels: at 200 % the 20 screen pixels are 10 bitmap pixels.
    v->SetZoom(200);
    // 18 screen pixels are 9 bitmap pixels at 200 %, inside the converted limit of 10; 30 screen
    // pixels are 15 and fall outside.
    EXPECT_EQ(v->ObjectAtPoint(v->BitmapToScreenX(200) + 18, v->BitmapToScreenY(150), true), a);
    EXPECT_EQ(v->ObjectAtPoint(v->BitmapToScreenX(200) + 30, v->BitmapToScreenY(150), true), -3);
}

TEST(ObjectHitTest, GripCodes)
{
    auto v = Shown();
    const int box = AddBox(*v, 100, 100, 200, 150);
    v->SelectObject(box);
    struct Case { int x, y, grip; };
    // The corners are 1, 4, 5 and 2 from top left to bottom right by rows, 6 to 9 are the left,
    // right, top and bottom edge grips, 3 moves and 0 is nothing. A grip is still taken some
    // pixels off: (204, 153) counts as the corner (200, 150). The outline at (130, 100) moves,
    // while (130, 120) is inside a clear box, 20 from the outline, and gives nothing.
    const Case cases[] = {
        {100, 100, 1}, {204, 153, 2}, {200, 100, 4}, {96, 150, 5}, {100, 125, 6}, {200, 125, 7},
        {150, 100, 8}, {150, 150, 9}, {130, 100, 3}, {130, 120, 0}, {300, 250, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        int h = 0;
        EXPECT_EQ(v->GripAtPoint(c.x, c.y, h), c.grip);
        // Without a hit the handle is set to -4, not left at the 0 it came in with and not the -3
        // of ObjectAtPoint.
        EXPECT_EQ(h, c.grip ? box : -4);
    }
    int h = 0;
    // Not sizeable: every grip moves; not moveable as well: nothing.
    v->SetObjStyle(box, lrvsSelectable | lrvsVisible | lrvsMoveable);
    EXPECT_EQ(v->GripAtPoint(100, 100, h), 3);
    v->SetObjStyle(box, lrvsSelectable | lrvsVisible);
    EXPECT_EQ(v->GripAtPoint(100, 100, h), 0);
    v->SetObjStyle(box, lrvsSelectable | lrvsVisible | lrvsMoveable | lrvsSizeable);
    v->SelectObject(box);
    // Centre-grip mode: only the centre grip moves.
    v->InteractSettings().CentreGripMoveMode = true;
    EXPECT_EQ(v->GripAtPoint(130, 100, h), 0);
    // The centre is (150, 125), so this point is one pixel off in each direction. The outline,
    // which moved the box before, no longer does so in this mode.
    EXPECT_EQ(v->GripAtPoint(151, 126, h), 3);
    v->InteractSettings().CentreGripMoveMode = false;
    // A line has its two end grips only; an angle its three points.
    v->UnSelectAllObjects();
    const int line = AddBox(*v, 20, 200, 120, 200, lrokLine);
    v->SelectObject(line);
    EXPECT_EQ(v->GripAtPoint(120, 203, h), 2);
    // The middle of the line, where a box would have an edge grip, moves the line instead.
    EXPECT_EQ(v->GripAtPoint(70, 200, h), 3);
    v->UnSelectAllObjects();
    const int angle = AddBox(*v, 0, 0, 0, 0, lrokAngle);
    const TPoint ap[3] = {{250, 50}, {300, 100}, {350, 50}};
    v->SetObjAnglePoints(angle, ap, 2);
    v->SelectObject(angle);
    // The codes 10, 11 and 12 follow the order of the points. Halfway along a leg, at (275, 75),
    // the angle is moved.
    EXPECT_EQ(v->GripAtPoint(250, 50, h), 10);
    EXPECT_EQ(v->GripAtPoint(302, 98, h), 11);
    EXPECT_EQ(v->GripAtPoint(350, 54, h), 12);
    EXPECT_EQ(v->GripAtPoint(275, 75, h), 3);
}

// ---------------------------------------------------------------- inserting

TEST(ObjectInsert, EveryDraggedKindTakesTheTemplateAndTheCorners)
{
    struct Case { TLRMouseInteractVtItems item; int kind; QPoint from, to; TRect expect; };
    const Case cases[] = {
        {miPutLine, lrokLine, {150, 120}, {50, 60}, {150, 120, 50, 60}},   // a line keeps its direction
        {miPutLineLabel, lrokLineLabel, {50, 60}, {150, 120}, {50, 60, 150, 120}},
        {miPutRuler, lrokRuler, {150, 60}, {50, 120}, {150, 60, 50, 120}},
        {miPutBox, lrokBox, {150, 120}, {50, 60}, {50, 60, 150, 120}},     // boxes are ordered
        {miPutEllipse, lrokEllipse, {50, 120}, {150, 60}, {50, 60, 150, 120}},
        {miPutBitmap, lrokBitmap, {50, 60}, {150, 120}, {50, 60, 150, 120}},
        {miPutText, lrokText, {50, 60}, {150, 120}, {50, 60, 150, 120}},
        {miPutMemo, lrokMemo, {50, 60}, {150, 120}, {50, 60, 150, 120}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        auto v = Shown();
        // An object that is already selected, so the checks below also prove that inserting
        // replaces the selection instead of adding to it.
        const int old = AddBox(*v, 300, 200, 320, 220);
        v->SelectObject(old);
        // lrhTemplate lets the ordinary setters write to the template. This comes after AddBox, so
        // the old object keeps its default look and just the inserted one can carry these values.
        v->SetObjPenColor(lrhTemplate, 0x00336699);
        v->SetObjPenWidth(lrhTemplate, 3);
        v->SetObjBrushColor(lrhTemplate, 0x00112233);
        v->SetObjBrushStyle(lrhTemplate, bsSolid);
        v->SetMouseInteractVt({c.item});
        // Attached after the preparation, so the log holds the events of the drag alone.
        EventLog log(*v);
        Drag(v.get(), c.from, c.to);
        ASSERT_EQ(v->ObjectsCount(), 2);
        const int h = v->ObjectAtIndex(1);
        EXPECT_EQ(v->ObjKind(h), c.kind);
        EXPECT_EQ(Corners(*v, h), c.expect);
        EXPECT_EQ(v->ObjPenColor(h), TColor(0x00336699));
        EXPECT_EQ(v->ObjPenWidth(h), 3);
        EXPECT_EQ(v->ObjBrushColor(h), TColor(0x00112233));
        EXPECT_EQ(v->SelObjectsCount(), 1);
        EXPECT_EQ(v->SelObjectAt(0), h);
        EXPECT_EQ(v->InsertingKind(), 0);
        const bool text = c.kind == lrokText || c.kind == lrokMemo;
        // The order matters to applications: "before" comes ahead of any change, and the new
        // handle is announced between two selection changes.
        std::vector<std::string> expect{"before", "select", "new " + std::to_string(h), "select"};
        if (!text) expect.push_back("changed");
        EXPECT_EQ(log.seen, expect);
        // A new text or memo goes to the editor instead of announcing a change.
        EXPECT_EQ(v->edits, text ? std::vector<int>{h} : std::vector<int>{});
        if (c.kind == lrokBitmap) {
            // The test supplied no picture, yet the new object has one, 64 pixels wide.
            ASSERT_NE(v->ObjBitmap(h), nullptr);
            EXPECT_EQ(v->ObjBitmap(h)->Width(), 64);
        }
    }
}

TEST(ObjectInsert, ClickStampsTheTemplateAndUnstampModeDoesNot)
{
    auto v = Shown();
    v->SetMouseInteractVt({miPutBox});
    // The reference is used up to the end of the test and changes the template in place. Kind is
    // not set here; the mouse mode supplies it.
    TLRVObject& t = v->TemplateObject();
    t.Left = 0; t.Top = 0; t.Right = 40; t.Bottom = 30;
    Click(v.get(), {70, 80});
    ASSERT_EQ(v->ObjectsCount(), 1);
    // The 40 x 30 template is placed with its top left corner at the click: 70 + 40 = 110 and 80 +
    // 30 = 110.
    EXPECT_EQ(Corners(*v, v->ObjectAtIndex(0)), (TRect{70, 80, 110, 110}));
    v->InteractSettings().StampCentred = true;
    Click(v.get(), {200, 200});
    // Centred, half the size goes to each side: 200 - 20 = 180 and 200 - 15 = 185.
    EXPECT_EQ(Corners(*v, v->ObjectAtIndex(1)), (TRect{180, 185, 220, 215}));
    v->SetMouseInteractVt({miPutBox, miUnStampMode});
    Click(v.get(), {250, 250});
    // Under miUnStampMode a click without movement leaves no object, and the insertion has to end
    // as well, or the next press would meet a half-open one. The drag after it still inserts
    // normally.
    EXPECT_EQ(v->ObjectsCount(), 2);
    EXPECT_EQ(v->InsertingKind(), 0);
    Drag(v.get(), {250, 250}, {270, 280});
    EXPECT_EQ(v->ObjectsCount(), 3);
    // A template that cannot be sized is stamped at its size where the mouse is let go.
    v->SetMouseInteractVt({miPutBox});
    v->InteractSettings().StampCentred = false;
    t.Left = 0; t.Top = 0; t.Right = 10; t.Bottom = 10;
    // Without lrvsSizeable the drag cannot set the size, so the 10 x 10 template lands with its
    // top left corner at the release point (90, 60).
    t.Style = lrvsSelectable | lrvsMoveable | lrvsVisible;
    Drag(v.get(), {20, 20}, {90, 60});
    EXPECT_EQ(Corners(*v, v->ObjectAtIndex(3)), (TRect{90, 60, 100, 70}));
}

TEST(ObjectInsert, AltGivesSquaresCirclesAnd45DegreeLinesAlsoForced)
{
    struct Case { TLRMouseInteractVtItems item; QPoint to; TRect expect; };
    // The box is 80 wide, so its height becomes 80. The ellipse goes 30 to the left, gets a height
    // of 30 and is then ordered to {20, 50, 50, 80}. The ruler is 10 off the vertical, under the
    // limit of 30, and snaps to x = 50.
    const Case cases[] = {
        {miPutBox, {130, 90}, {50, 50, 130, 130}},
        {miPutEllipse, {20, 70}, {20, 50, 50, 80}},
        {miPutLine, {150, 130}, {50, 50, 150, 150}},   // (100, 80) becomes 45 degrees
        {miPutLine, {150, 70}, {50, 50, 150, 50}},     // (100, 20) becomes horizontal
        {miPutRuler, {60, 150}, {50, 50, 50, 150}},
        {miPutBitmap, {150, 80}, {50, 50, 150, 150}},  // the 64 x 64 picture's aspect
    };
    for (int route = 0; route < 3; ++route)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(route) + " " + std::to_string(c.item));
            // A new view for each case and route, so neither the forced key nor an object of the
            // previous round carries over.
            auto v = Shown();
            v->SetMouseInteractVt({c.item});
            // Alt held, Ctrl held, or the "Force ALT Key" route with no key at all.
            Qt::KeyboardModifiers mods = route == 0 ? Qt::AltModifier : route == 1 ? Qt::ControlModifier : Qt::NoModifier;
            if (route == 2) v->SetForcedKeys(lrfkAlt);
            Drag(v.get(), {50, 50}, c.to, mods);
            ASSERT_EQ(v->ObjectsCount(), 1);
            EXPECT_EQ(Corners(*v, v->ObjectAtIndex(0)), c.expect);
        }
    // Without the constraint the rectangle is free.
    auto v = Shown();
    v->SetMouseInteractVt({miPutBox});
    Drag(v.get(), {50, 50}, {130, 90});
    EXPECT_EQ(Corners(*v, v->ObjectAtIndex(0)), (TRect{50, 50, 130, 90}));
}

TEST(ObjectInsert, PolylineClickByClickEndsByDoubleClickOrEscape)
{
    auto v = Shown();
    v->SetMouseInteractVt({miPutPolyLine});
    EventLog log(*v);
    Click(v.get(), {50, 50});
    ASSERT_EQ(v->ObjectsCount(), 1);
    // The handle has to be read while the entry runs: once it ends, PolylineInProgress returns -1.
    const int h = v->PolylineInProgress();
    EXPECT_EQ(h, v->ObjectAtIndex(0));
    EXPECT_EQ(v->InsertingKind(), lrokPolyline);
    Hover(v.get(), {120, 70});
    Click(v.get(), {120, 70});
    // Alt snaps the segment from the last vertex: (60, 50) from (120, 70) becomes 45 degrees.
    Click(v.get(), {180, 120}, Qt::AltModifier);
    // While vertices are being added at most one selection change may be reported; the new object
    // and the change are not announced before the entry is finished.
    EXPECT_TRUE(log.seen.empty() || log.seen == std::vector<std::string>{"select"});
    // The first press of the double click adds the vertex (100, 200) and the double click itself
    // just ends the entry, which is why four vertices are expected and not five.
    DoubleClick(v.get(), {100, 200});
    EXPECT_EQ(v->PolylineInProgress(), -1);
    ASSERT_EQ(v->ObjPolylinePointsCount(h), 4);
    const std::vector<TPoint> expect{{50, 50}, {120, 70}, {180, 130}, {100, 200}};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(v->ObjPolylinePoints(h, i), expect[size_t(i)]) << i;
    // The corners are the bounds of the vertices: x from 50 to 180 and y from 50 to 200.
    EXPECT_EQ(Corners(*v, h), (TRect{50, 50, 180, 200}));
    EXPECT_FALSE(v->ObjPolylineClosed(h));
    EXPECT_TRUE(v->IsSelObject(h));
    EXPECT_EQ(std::count(log.seen.begin(), log.seen.end(), "new " + std::to_string(h)), 1);
    // Hovering after the end starts nothing.
    Hover(v.get(), {300, 250});
    Hover(v.get(), {310, 250});
    EXPECT_EQ(v->PolylineInProgress(), -1);

    // Escape finishes; closing mode 1 closes when the ends meet.
    v->InteractSettings().PolylineClosingMode = 1;
    Click(v.get(), {200, 50});
    Click(v.get(), {300, 50});
    Click(v.get(), {300, 150});
    // 5 and 6 pixels from the first vertex, near enough for mode 1. Closing sets the flag and
    // keeps this vertex: the count below stays at 4.
    Click(v.get(), {205, 56});
    const int h2 = v->PolylineInProgress();
    QTest::keyClick(v.get(), Qt::Key_Escape);
    EXPECT_EQ(v->PolylineInProgress(), -1);
    EXPECT_TRUE(v->ObjPolylineClosed(h2));
    EXPECT_EQ(v->ObjPolylinePointsCount(h2), 4);
}

TEST(ObjectInsert, PolylineInputModes)
{
    // Mode 2: press, drag to add vertices freehand, release ends.
    auto v = Shown();
    v->InteractSettings().PolylineInputMode = 2;
    v->InteractSettings().PolylineClosingMode = 2;
    v->SetMouseInteractVt({miPutPolyLine});
    int news = 0;
    v->OnNewObject = [&](TLumeronVect*, int) { ++news; };
    // The press gives (20, 20) and the four moves one vertex each; the release at the last of
    // these places adds none. That makes five. Closing mode 2 closes the line although its ends
    // are 80 pixels apart.
    Drag(v.get(), {20, 20}, {100, 60}, Qt::NoModifier, 4);
    EXPECT_EQ(v->PolylineInProgress(), -1);
    EXPECT_EQ(news, 1);
    const int h = v->ObjectAtIndex(0);
    EXPECT_EQ(v->ObjPolylinePointsCount(h), 5);
    EXPECT_TRUE(v->ObjPolylineClosed(h));
    // Mode 1: neither a double click nor Escape ends it; changing the mode does, unannounced.
    v->InteractSettings().PolylineInputMode = 1;
    v->InteractSettings().PolylineClosingMode = 0;
    Click(v.get(), {200, 50});
    // Both presses of the double click fall on one spot and yield one vertex. With the click
    // before it and the one at (260, 150) the total is three, and the entry is still open after
    // Escape.
    DoubleClick(v.get(), {250, 80});
    QTest::keyClick(v.get(), Qt::Key_Escape);
    const int h2 = v->PolylineInProgress();
    ASSERT_GE(h2, 0);
    Click(v.get(), {260, 150});
    // Ends the entry from outside the gesture: the vertices stay, but the object is not selected
    // and OnNewObject is not raised, so news remains at 1 from the freehand line.
    v->SetMouseInteractVt({miObjectSelect});
    EXPECT_EQ(v->PolylineInProgress(), -1);
    EXPECT_EQ(v->ObjPolylinePointsCount(h2), 3);
    EXPECT_FALSE(v->IsSelObject(h2));
    EXPECT_EQ(news, 1);
}

TEST(ObjectInsert, AngleTakesThreePoints)
{
    auto v = Shown();
    v->SetMouseInteractVt({miPutAngle});
    int news = 0, changes = 0;
    v->OnNewObject = [&](TLumeronVect*, int) { ++news; };
    v->OnVectorialChanged = [&](TLumeronVect*) { ++changes; };
    Click(v.get(), {50, 200});
    const int h = v->AngleInProgress();
    ASSERT_GE(h, 0);
    Hover(v.get(), {120, 190});
    EXPECT_EQ(v->RubberBandKind(), lrokAngle);
    // The vertex snapped horizontal from the first point.
    Click(v.get(), {150, 190}, Qt::AltModifier);
    EXPECT_EQ(v->AngleInProgress(), h);
    // The object exists from the first click on, but it is announced once, after the third point.
    EXPECT_EQ(news, 0);
    Click(v.get(), {150, 100});
    EXPECT_EQ(v->AngleInProgress(), -1);
    EXPECT_EQ(news, 1);
    EXPECT_EQ(changes, 1);
    const auto p = v->ObjAnglePoints(h);
    EXPECT_EQ(p[0], (TPoint{50, 200}));
    EXPECT_EQ(p[1], (TPoint{150, 200}));
    EXPECT_EQ(p[2], (TPoint{150, 100}));
    const double a = TLRVectRenderer::AngleValue(p);
    // The legs are perpendicular; which of the two values comes out depends on the side the angle
    // is measured on, so both are accepted.
    EXPECT_TRUE(a == 90 || a == 270) << a;
    EXPECT_TRUE(v->IsSelObject(h));
    EXPECT_EQ(v->RubberBandKind(), 0);
}

TEST(ObjectInsert, DraggedDistanceMeasuresAndMakesNoObject)
{
    auto v = Shown();
    v->SetMouseInteractVt({miDragLen});
    // A start value that a measured length cannot have, so a missing OnDragLenEnd call fails the
    // check below.
    double ended = -1;
    v->OnDragLenEnd = [&](TLumeronVect*, double value) { ended = value; };
    QTest::mousePress(v.get(), Qt::LeftButton, Qt::NoModifier, {10, 10});
    MoveHeld(v.get(), {50, 40});
    EXPECT_TRUE(v->MeasureHintOn());
    // Both end pixels count: 41 x 31 pixels.
    EXPECT_EQ(v->MeasureHintText(), v->FormatMeasure(std::hypot(41, 31)) + QStringLiteral(" pixels"));
    MoveHeld(v.get(), {69, 10});
    QTest::mouseRelease(v.get(), Qt::LeftButton, Qt::NoModifier, {69, 10});
    EXPECT_NEAR(ended, std::hypot(60, 1), 1e-9);
    EXPECT_FALSE(v->MeasureHintOn());
    EXPECT_EQ(v->ObjectsCount(), 0);
}

// ---------------------------------------------------------------- selecting

TEST(ObjectSelect, ClickShiftAndRubberBand)
{
    auto v = Shown();
    const int a = AddBox(*v, 20, 20, 80, 60);
    const int b = AddBox(*v, 120, 20, 180, 60);
    const int c = AddBox(*v, 250, 150, 300, 200);
    v->SetMouseInteractVt({miObjectSelect});
    EventLog log(*v);
    // The boxes have clear brushes, so the click goes to the top edge, between the corner grip at
    // x = 20 and the edge grip at x = 50.
    Click(v.get(), {35, 20});
    EXPECT_EQ(v->SelObjectsCount(), 1);
    EXPECT_TRUE(v->IsSelObject(a));
    EXPECT_NE(std::find(log.seen.begin(), log.seen.end(), "usersel " + std::to_string(a)), log.seen.end());
    Click(v.get(), {135, 20}, Qt::ShiftModifier);
    EXPECT_EQ(v->SelObjectsCount(), 2);
    // Shift-click on a selected object takes it away.
    log.seen.clear();
    Click(v.get(), {35, 20}, Qt::ShiftModifier);
    EXPECT_EQ(v->SelObjectsCount(), 1);
    EXPECT_TRUE(v->IsSelObject(b));
    EXPECT_NE(std::find(log.seen.begin(), log.seen.end(), "userdesel " + std::to_string(a)), log.seen.end());
    // Far from everything: the nearest object is selected.
    Click(v.get(), {390, 290});
    EXPECT_EQ(v->SelObjectsCount(), 1);
    EXPECT_TRUE(v->IsSelObject(c));
    // A rubber band from an empty place selects what it encloses.
    Drag(v.get(), {10, 10}, {200, 100});
    EXPECT_EQ(v->SelObjectsCount(), 2);
    EXPECT_TRUE(v->IsSelObject(a));
    EXPECT_TRUE(v->IsSelObject(b));
    // With a distance limit a click on empty ground deselects.
    v->InteractSettings().MaxSelectionDistance = 5;
    Click(v.get(), {390, 290});
    EXPECT_EQ(v->SelObjectsCount(), 0);
}

TEST(ObjectSelect, DeferredSelectionAndGroups)
{
    auto v = Shown();
    const int a = AddBox(*v, 20, 20, 80, 60);
    const int b = AddBox(*v, 120, 20, 180, 60);
    v->SetMouseInteractVt({miObjectSelect});
    v->SelectObject(a);
    v->SelectObject(b);
    // Dragging one of two selected objects moves both.
    Drag(v.get(), {35, 20}, {45, 25});
    EXPECT_EQ(Corners(*v, a), (TRect{30, 25, 90, 65}));
    EXPECT_EQ(Corners(*v, b), (TRect{130, 25, 190, 65}));
    EXPECT_EQ(v->SelObjectsCount(), 2);
    // A click without movement on one of them leaves it alone selected.
    Click(v.get(), {45, 25});
    EXPECT_EQ(v->SelObjectsCount(), 1);
    EXPECT_TRUE(v->IsSelObject(a));
    // Clicking a group member selects the group.
    const int c = AddBox(*v, 200, 200, 220, 220);
    const int d = AddBox(*v, 300, 200, 320, 220);
    v->SetObjGroup(c, 7);
    v->SetObjGroup(d, 7);
    // The point is on the right edge of c. Its partner d is 80 pixels away and joins through the
    // shared group number alone; a, selected until now, is dropped.
    Click(v.get(), {220, 210});
    EXPECT_EQ(v->SelObjectsCount(), 2);
    EXPECT_TRUE(v->IsSelObject(d));
}

TEST(ObjectSelect, DoubleClickOnTextStartsEditingAndTheNextMoveIsIgnored)
{
    auto v = Shown();
    const int box = AddBox(*v, 20, 20, 80, 60);
    const int text = AddBox(*v, 150, 100, 250, 130, lrokText);
    v->SetMouseInteractVt({miObjectSelect});
    // Another object is selected beforehand, so the checks show that the double click moves the
    // selection to the text.
    v->SelectObject(box);
    std::vector<int> dbl;
    v->OnObjectDblClick = [&](TLumeronVect*, int h) { dbl.push_back(h); };
    DoubleClick(v.get(), {200, 115});
    // One report for the whole sequence, although a complete click came before the double-click
    // event.
    EXPECT_EQ(dbl, std::vector<int>{text});
    EXPECT_EQ(v->edits, std::vector<int>{text});
    EXPECT_EQ(v->SelObjectsCount(), 1);
    EXPECT_TRUE(v->IsSelObject(text));
    // A double click on a box only reports it.
    DoubleClick(v.get(), {20, 40});
    EXPECT_EQ(dbl, (std::vector<int>{text, box}));
    EXPECT_EQ(v->edits.size(), 1u);
    // F2 edits the first selected text.
    v->UnSelectAllObjects();
    v->SelectObject(text);
    QTest::keyClick(v.get(), Qt::Key_F2);
    EXPECT_EQ(v->edits.size(), 2u);
}

// ---------------------------------------------------------------- moving and resizing

TEST(ObjectMove, DragMovesAndGripsResize)
{
    auto v = Shown();
    const int box = AddBox(*v, 100, 100, 200, 150);
    v->SetMouseInteractVt({miObjectSelect});
    int moves = 0;
    // Counts moves alone, since code 3 is the moving grip and resizes arrive here too. The two
    // offsets are references that a handler could alter; this one leaves them as they are.
    v->OnObjectMoveResize = [&](TLumeronVect*, int, int grip, int&, int&) { moves += grip == 3 ? 1 : 0; };
    Drag(v.get(), {130, 100}, {160, 80});
    EXPECT_EQ(Corners(*v, box), (TRect{130, 80, 230, 130}));
    EXPECT_GT(moves, 0);
    // The right edge by +20 with Alt: 120 x 60.
    Drag(v.get(), {230, 105}, {250, 112}, Qt::AltModifier);
    EXPECT_EQ(Corners(*v, box), (TRect{130, 80, 250, 140}));
    // The same through the forced Alt key.
    v->SetForcedKeys(lrfkAlt);
    // Now the right edge is at 250 with its middle at y = 110. Adding 12 gives width 132, hence
    // height 66 and Bottom 146.
    Drag(v.get(), {250, 110}, {262, 110});
    EXPECT_EQ(Corners(*v, box), (TRect{130, 80, 262, 146}));
    // Without this reset the corner drag below would keep the aspect as well and end elsewhere.
    v->SetForcedKeys(0);
    // A corner dragged past the opposite one: the corners are ordered at the release.
    Drag(v.get(), {130, 80}, {300, 200});
    EXPECT_EQ(Corners(*v, box), (TRect{262, 146, 300, 200}));
    // At 200 % a drag of 40 screen pixels moves 20 bitmap pixels.
    v->SetZoom(200);
    // At 200 % the box starts at 524 screen pixels, beyond the 500 wide view, so it has to be
    // scrolled into sight before it can be pressed.
    v->SetViewXY(300, 200);
    // A point on the left edge. The edge grip sits at y = 173, 6 screen pixels further down, so
    // the press moves the box and does not resize it.
    const QPoint on(v->BitmapToScreenX(262), v->BitmapToScreenY(170));
    Drag(v.get(), on, on + QPoint(40, 0));
    EXPECT_EQ(Corners(*v, box), (TRect{282, 146, 320, 200}));
}

TEST(ObjectMove, LineEndSnapsTo45DegreesWithCtrl)
{
    auto v = Shown();
    const int line = AddBox(*v, 50, 50, 150, 50, lrokLine);
    v->SetMouseInteractVt({miObjectSelect});
    v->SelectObject(line);
    // The other end (50, 50) is the anchor: offsets of 100 and 80 give a 45 degree line to (150,
    // 150). The second drag goes to (150, 70), 20 below the anchor and so under 30, and the line
    // becomes horizontal.
    Drag(v.get(), {150, 50}, {150, 130}, Qt::ControlModifier);
    EXPECT_EQ(Corners(*v, line), (TRect{50, 50, 150, 150}));
    Drag(v.get(), {150, 150}, {150, 70}, Qt::ControlModifier);
    EXPECT_EQ(Corners(*v, line), (TRect{50, 50, 150, 50}));
}

TEST(ObjectMove, StylesAndThePictureEdge)
{
    auto v = Shown();
    const int box = AddBox(*v, 100, 100, 200, 150);
    v->SetMouseInteractVt({miObjectSelect});
    // Not moveable: nothing follows the drag.
    v->SetObjStyle(box, lrvsSelectable | lrvsVisible | lrvsSizeable);
    Drag(v.get(), {130, 100}, {180, 140});
    EXPECT_EQ(Corners(*v, box), (TRect{100, 100, 200, 150}));
    // Not sizeable: a corner grip moves it.
    v->SetObjStyle(box, lrvsSelectable | lrvsVisible | lrvsMoveable);
    // Selected explicitly, so that the press at (200, 150) meets a grip of the box.
    v->SelectObject(box);
    Drag(v.get(), {200, 150}, {210, 160});
    EXPECT_EQ(Corners(*v, box), (TRect{110, 110, 210, 160}));
    // Not allowed outside: a move that would leave the picture is refused.
    v->InteractSettings().AllowMoveOutside = false;
    // One single step is essential. The move of 190 would put Bottom at 350 in a picture 300 high
    // and is refused as a whole, not cut to the edge. In four steps the first ones would still fit
    // and would move the box.
    Drag(v.get(), {140, 110}, {140, 300}, Qt::NoModifier, 1);
    EXPECT_EQ(Corners(*v, box), (TRect{110, 110, 210, 160}));
    Drag(v.get(), {140, 110}, {140, 120}, Qt::NoModifier, 1);
    EXPECT_EQ(Corners(*v, box), (TRect{110, 120, 210, 170}));
}

TEST(ObjectMove, AMoveIsUndoneAndAClickLeavesNoStep)
{
    auto v = Shown();
    // With automatic undo on, the view takes the steps itself; the test never saves one.
    v->SetObjAutoUndo(true);
    v->SetObjUndoLimit(10);
    const int box = AddBox(*v, 100, 100, 200, 150);
    v->SetMouseInteractVt({miObjectSelect});
    v->SelectObject(box);
    EXPECT_EQ(v->ObjectsUndoCount(), 0);
    // The click moves nothing, so it must not leave a step that would undo nothing.
    Click(v.get(), {130, 100});
    EXPECT_EQ(v->ObjectsUndoCount(), 0);
    Drag(v.get(), {130, 100}, {150, 130});
    EXPECT_EQ(Corners(*v, box), (TRect{120, 130, 220, 180}));
    ASSERT_EQ(v->ObjectsUndoCount(), 1);
    // A resize is a step too.
    Drag(v.get(), {220, 155}, {240, 155});
    ASSERT_EQ(v->ObjectsUndoCount(), 2);
    // Index 0 is the newest step and 1 the one before. Restoring 0 does not use the steps up:
    // index 1 still leads back to the first position. The object is looked up by index after each
    // restore, so the test does not rely on the old handle.
    v->RestoreObjectsUndo(0);
    ASSERT_EQ(v->ObjectsCount(), 1);
    EXPECT_EQ(Corners(*v, v->ObjectAtIndex(0)), (TRect{120, 130, 220, 180}));
    v->RestoreObjectsUndo(1);
    EXPECT_EQ(Corners(*v, v->ObjectAtIndex(0)), (TRect{100, 100, 200, 150}));
    // Inserting keeps its step; a polyline takes one for its first press only.
    v->SetMouseInteractVt({miPutPolyLine});
    // Read after the mode change, so just the steps of the polyline entry are counted.
    const int before = v->ObjectsUndoCount();
    Click(v.get(), {10, 10});
    Click(v.get(), {60, 10});
    DoubleClick(v.get(), {60, 60});
    EXPECT_EQ(v->ObjectsUndoCount(), before + 1);
}

// ---------------------------------------------------------------- vertex editing

TEST(ObjectEditPolyline, MoveDeleteAndInsertVertices)
{
    auto v = Shown();
    const int tri = AddPolyline(*v, {{50, 50}, {150, 50}, {100, 150}}, true);
    const int two = AddPolyline(*v, {{250, 50}, {350, 50}});
    v->SelectObject(tri);
    v->SetMouseInteractVt({miEditPolyline});
    // The press is 1 and 2 pixels off the vertex (150, 50) and still takes it. The vertex moves by
    // the distance dragged, 20 and 20, to (170, 70) and does not jump to the mouse at (171, 72).
    Drag(v.get(), {151, 52}, {171, 72});
    EXPECT_EQ(v->ObjPolylinePoints(tri, 1), (TPoint{170, 70}));
    EXPECT_EQ(v->ObjPolylinePoints(tri, 0), (TPoint{50, 50}));
    EXPECT_EQ(Corners(*v, tri), (TRect{50, 50, 170, 150}));
    // A click on the closing edge inserts a vertex after the last one.
    Click(v.get(), {75, 100});
    ASSERT_EQ(v->ObjPolylinePointsCount(tri), 4);
    EXPECT_EQ(v->ObjPolylinePoints(tri, 3), (TPoint{75, 100}));
    // Ctrl-click on a vertex removes it, down to three.
    Click(v.get(), {75, 100}, Qt::ControlModifier);
    EXPECT_EQ(v->ObjPolylinePointsCount(tri), 3);
    Click(v.get(), {50, 50}, Qt::ControlModifier);
    EXPECT_EQ(v->ObjPolylinePointsCount(tri), 2);
    // Never below two.
    v->UnSelectAllObjects();
    v->SelectObject(two);
    // The same gesture that removed vertices above is refused here, since a polyline with a single
    // vertex would have no segment.
    Click(v.get(), {250, 50}, Qt::ControlModifier);
    EXPECT_EQ(v->ObjPolylinePointsCount(two), 2);
    // Hovering shows what a press would do.
    Hover(v.get(), {250, 52});
    // Over a vertex a press would move it; the next check is on the segment between the two, where
    // a press would insert one.
    EXPECT_EQ(v->CurrentCursor(), crLRMove);
    Hover(v.get(), {300, 51});
    EXPECT_EQ(v->CurrentCursor(), crLRSelectAdd);
}

TEST(ObjectEditPolyline, SqueezedPolylineTakesTheFactorOne)
{
    auto v = Shown();
    const int h = AddPolyline(*v, {{100, 50}, {200, 50}, {150, 150}});
    // Squeezed to no width: every vertex is shown at x = 100.
    TLRVObject* o = v->GetObj(h);
    // Changes the rectangle and leaves the stored vertices alone. With a width of 0 the scale from
    // the screen back to the vertices has no finite value, so editing has to fall back to a factor
    // of 1.
    o->Right = o->Left;
    v->SelectObject(h);
    v->SetMouseInteractVt({miEditPolyline});
    Drag(v.get(), {100, 150}, {110, 160});
    EXPECT_EQ(v->ObjPolylinePointsCount(h), 3);
    Click(v.get(), {100, 100});   // on the squeezed edge
    EXPECT_EQ(v->ObjPolylinePointsCount(h), 4);
    // The exact positions are not fixed here. The bounds catch a division by the zero width, which
    // would throw a vertex far away.
    for (int i = 0; i < 4; ++i) {
        const TPoint p = v->ObjPolylinePoints(h, i);
        EXPECT_GT(p.x, -1000);
        EXPECT_LT(p.x, 1000);
    }
}

// ---------------------------------------------------------------- cursors and hover

TEST(ObjectSelect, CursorsFollowTheGrips)
{
    auto v = Shown();
    const int box = AddBox(*v, 100, 100, 200, 150);
    v->SetMouseInteractVt({miObjectSelect});
    v->SelectObject(box);
    struct Case { QPoint at; int cursor; };
    // Opposite corners share a diagonal cursor, and the edge grips show the direction in which
    // they can be dragged. (130, 100) is on the outline between two grips, so it shows the move
    // cursor.
    const Case cases[] = {
        {{100, 100}, crLRSizeNWSE}, {{200, 100}, crLRSizeNESW}, {{100, 125}, crLRSizeWE},
        {{150, 150}, crLRSizeNS}, {{130, 100}, crLRMove}, {{300, 250}, crLRDefault},
    };
    for (const Case& c : cases) {
        Hover(v.get(), c.at);
        EXPECT_EQ(v->CurrentCursor(), c.cursor) << c.at.x() << "," << c.at.y();
    }
    // Hover reports the object under the mouse.
    int over = -1;
    v->OnObjectOver = [&](TLumeronVect*, int h) { over = h; };
    // Inside the clear box, 20 from the nearest edges: too far for a grip, but the hover report
    // goes by the nearest object and no distance limit is set.
    Hover(v.get(), {180, 120});
    EXPECT_EQ(over, box);
}

TEST(ObjectSelect, CancelInteractionEndsADrag)
{
    auto v = Shown();
    const int box = AddBox(*v, 100, 100, 200, 150);
    v->SetMouseInteractVt({miObjectSelect});
    QTest::mousePress(v.get(), Qt::LeftButton, Qt::NoModifier, {130, 100});
    MoveHeld(v.get(), {140, 100});
    EXPECT_EQ(v->GripDragged(), 3);
    // Cancelling keeps what the drag has done so far. The box stays 10 further right, and the
    // later held move and the release no longer reach it.
    v->CancelInteraction();
    EXPECT_EQ(v->GripDragged(), 0);
    MoveHeld(v.get(), {180, 100});
    QTest::mouseRelease(v.get(), Qt::LeftButton, Qt::NoModifier, {180, 100});
    EXPECT_EQ(Corners(*v, box), (TRect{110, 100, 210, 150}));
}

TEST(ObjectSelect, TheFirstMoveAfterADoubleClickIsIgnored)
{
    auto v = Shown();
    const int box = AddBox(*v, 100, 100, 200, 150);
    v->SetMouseInteractVt({miObjectSelect});
    int over = 0;
    v->OnObjectOver = [&](TLumeronVect*, int h) { over += h == box ? 1 : 0; };
    // The handler is already in place here, so the zero below also covers the events of the double
    // click itself.
    DoubleClick(v.get(), {130, 100});
    Hover(v.get(), {140, 120});
    EXPECT_EQ(over, 0);
    Hover(v.get(), {150, 120});
    EXPECT_EQ(over, 1);
}

namespace {
// A plug-in that counts what the view hands it.
struct CountingPlugin : TLRVPlugin {
    // Static, so the counts add up over all instances, whether made here, by Clone or by the
    // registered factory. Nothing sets them back, so another test using this class would start
    // from these totals.
    static inline int downs = 0, ups = 0, moves = 0, enters = 0, leaves = 0, keys = 0;
    std::string ClassName() const override { return "CountingPlugin"; }
    std::unique_ptr<TLRVPlugin> Clone() const override { return std::make_unique<CountingPlugin>(); }
    void MouseDown(int, uint32_t, int, int) override { ++downs; }
    void MouseUp(int, uint32_t, int, int) override { ++ups; }
    void MouseMove(uint32_t, int, int) override { ++moves; }
    void MouseEnter() override { ++enters; }
    void MouseLeave() override { ++leaves; }
    void KeyDown(int&, uint32_t) override { ++keys; }
};
}  // namespace

TEST(ObjectSelect, PluginObjectsReceiveTheMouseAndKeys)
{
    // The registered name matches what ClassName returns. It is taken out again at the end, so the
    // registry does not keep the class for later tests.
    ASSERT_TRUE(RegisterPluginClass("CountingPlugin", [] { return std::make_unique<CountingPlugin>(); }));
    auto v = Shown();
    const int h = AddBox(*v, 100, 100, 200, 150, lrokExtended);
    // The object takes ownership of the plug-in through the unique_ptr.
    v->GetObj(h)->ExtendedObject.reset(std::make_unique<CountingPlugin>());
    AddBox(*v, 300, 200, 350, 250);
    v->SetMouseInteractVt({miObjectSelect});
    // The first hover counts as an enter and as a move, the second as a move alone. Passing over
    // to the other box then gives the leave.
    Hover(v.get(), {150, 120});
    Hover(v.get(), {160, 125});
    EXPECT_EQ(CountingPlugin::enters, 1);
    EXPECT_EQ(CountingPlugin::moves, 2);
    Hover(v.get(), {320, 220});
    EXPECT_EQ(CountingPlugin::leaves, 1);
    Click(v.get(), {150, 120});
    EXPECT_EQ(CountingPlugin::downs, 1);
    EXPECT_EQ(CountingPlugin::ups, 1);
    // Keys are handed to the selected plug-in object, so the click above has to have selected it
    // before the key is sent.
    ASSERT_EQ(v->SelObjectsCount(), 1);
    QTest::keyClick(v.get(), Qt::Key_Left);
    EXPECT_EQ(CountingPlugin::keys, 1);
    UnregisterPluginClass("CountingPlugin");
}

TEST(ObjectInsert, AHandlerMayChangeTheModeDuringTheGesture)
{
    // A common application pattern: back to select mode once an object is drawn.
    auto v = Shown();
    v->SetMouseInteractVt({miPutBox});
    // Runs inside the release, while the insertion is still being finished. The view has to
    // survive losing its current tool at that point and still leave the new box selected.
    v->OnNewObject = [](TLumeronVect* s, int) { s->SetMouseInteractVt({miObjectSelect}); };
    Drag(v.get(), {50, 50}, {120, 90});
    ASSERT_EQ(v->ObjectsCount(), 1);
    EXPECT_EQ(v->MouseInteractVt(), (TLRMouseInteractVt{miObjectSelect}));
    EXPECT_TRUE(v->IsSelObject(v->ObjectAtIndex(0)));
    // The polyline's end and a removal inside the handler.
    v->OnNewObject = [](TLumeronVect* s, int h) {
        // Harder than the first handler: the object itself is gone when the view continues after
        // the call, so the rest of the gesture must not use its handle as if it existed.
        s->RemoveObject(h);
        s->SetMouseInteractVt({miPutLine});
    };
    v->SetMouseInteractVt({miPutPolyLine});
    Click(v.get(), {200, 200});
    DoubleClick(v.get(), {250, 220});
    EXPECT_EQ(v->ObjectsCount(), 1);
    EXPECT_EQ(v->MouseInteractVt(), (TLRMouseInteractVt{miPutLine}));
    Drag(v.get(), {10, 10}, {60, 60});
    EXPECT_EQ(v->ObjectsCount(), 1);   // the handler removes each new object
}

TEST(ObjectMove, ADraggedObjectRedrawsOnlyItsAreaAndLeavesNoTrace)
{
    auto v = Shown();
    const int a = AddBox(*v, 40, 40, 120, 100);
    AddBox(*v, 200, 50, 260, 150);
    // The wide pen draws outside the corners, so the area to redraw has to be larger than the
    // object's rectangle.
    v->SetObjPenWidth(a, 5);
    v->SetMouseInteractVt({miObjectSelect});
    v->repaint();
    // At x = 60 the press is 20 pixels from both the corner grip at 40 and the edge grip at 80.
    Click(v.get(), {60, 40});  // the top edge, away from the grips
    ASSERT_TRUE(v->IsSelObject(a));
    // Six intermediate positions, each of which could leave a trace. The box ends at {150, 130,
    // 230, 190} and overlaps the second box, so the neighbour has to be redrawn correctly too.
    Drag(v.get(), {60, 40}, {170, 130}, Qt::NoModifier, 6);
    v->repaint();
    const QImage moved = v->grab().toImage();
    // Forces a complete redraw of the same state, which serves as the reference for the image
    // taken before.
    v->Invalidate();
    v->repaint();
    const QImage full = v->grab().toImage();
    ASSERT_EQ(moved.size(), full.size());
    EXPECT_TRUE(moved == full) << "the partial redraws left pixels a full redraw does not show";
    // 40 + 110 = 150. This makes sure the box really moved; two equal images of an unmoved box
    // would prove nothing.
    EXPECT_EQ(Corners(*v, a).left, 150);
}
