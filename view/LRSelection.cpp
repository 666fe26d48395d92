// The view's selection: the polygons and the mask that travel together, the rectangle and
// ellipse algorithms, grips, resizing with mirroring, moving, closing polygons, the
// selection stream and the saved-selection stack, and the selection notifications.
#include <algorithm>
#include <cmath>

#include "core/LRBitmap.h"
#include "core/LRStream.h"
#include "view/LRSelectionShapes.h"
#include "view/LRSelectionStream.h"
#include "view/LumeronView.h"
#include "view/tools/LRMouseTool.h"

namespace lr {

namespace {
// Corner tolerance for rectangles in client pixels. The test is strict, so the pointer may be up
// to 4 pixels off in x and in y.
constexpr int kGripSize = 5;
// Tolerance for box edges and box corners in client pixels, also strict: an edge is hit from at
// most 2 pixels away.
constexpr int kEdgeDistance = 3;
}

// ---------------------------------------------------------------- properties

void TLumeronView::SetSelectionMaskDepth(int bits)
{
    // Two depths exist, 8 and 1 bit; a request for any other value, such as 4 or 24, becomes 1.
    bits = bits == 8 ? 8 : 1;
    if (bits == maskDepth_) return;
    maskDepth_ = bits;
    // The old selection is dropped, not converted, because the mask is allocated anew at the new
    // depth below.
    Deselect();
    const TLRBitmap* b = bitmap_.get();
    mask_.Allocate(b ? b->Width() : 0, b ? b->Height() : 0, true, maskDepth_);
}

void TLumeronView::SetSelectionOptions(TLRSelectionOptions o)
{
    selOptions_ = o;
    // The polygon holds its own copies of these three options, so they must be passed on at each
    // change. The other options are read from selOptions_ when they are needed.
    polygon_.Animated = o.Contains(lrsoAnimated);
    polygon_.Sizeable = o.Contains(lrsoSizeable);
    polygon_.ShowCenter = o.Contains(lrsoShowCenter);
    StartSelectionTimer();
    updateReason_ = lrurGeneral;
    Update();
}

void TLumeronView::SetSelectionColor1(TColor c)
{
    polygon_.Color1 = c;
    InvalidateOverlays();
}

void TLumeronView::SetSelectionColor2(TColor c)
{
    polygon_.Color2 = c;
    InvalidateOverlays();
}

// ---------------------------------------------------------------- mask follows the picture

void TLumeronView::EnsureMaskSize()
{
    // Brings the mask to the picture's size and the current depth, 0 x 0 without a picture. A mask
    // that already matches is left untouched, so this can be called before any work on the mask.
    const TLRBitmap* b = bitmap_.get();
    const int w = b && !b->IsEmpty() ? b->Width() : 0, h = b && !b->IsEmpty() ? b->Height() : 0;
    if (mask_.Width() == w && mask_.Height() == h && mask_.BitsPerPixel() == maskDepth_) return;
    // Resize takes a size but no depth, so a mask of another depth, or one without data, is
    // allocated instead.
    if (mask_.HasData() && mask_.BitsPerPixel() == maskDepth_) {
        mask_.Resize(w, h);
    } else {
        mask_.Allocate(w, h, true, maskDepth_);
    }
}

void TLumeronView::FollowBitmapSize()
{
    EnsureMaskSize();
    // While a polygon is being drawn or a tool is active, an empty mask is normal: the points are
    // in the polygon and reach the mask in EndSelection. Without these tests a size check in
    // mid-drag would throw the unfinished shape away.
    if (hasSelection_ && mask_.IsEmpty() && !PolygonBeingDrawn() && !ToolActivity().Any()) {
        hasSelection_ = false;
        polygon_.Visible = false;
        polygon_.Clear();
    }
}

std::optional<TRect> TLumeronView::SelectionBox() const
{
    // The box comes from the mask, not the polygon. A shape still being drawn sets hasSelection_
    // but has no filled mask yet, so it can give no box here.
    if (!hasSelection_ || mask_.IsEmpty()) return std::nullopt;
    return TRect{mask_.X1(), mask_.Y1(), mask_.X2(), mask_.Y2()};
}

void TLumeronView::RemoveSelection() { Deselect(); }

// ---------------------------------------------------------------- building the selection

void TLumeronView::AddSelectionPoint(int x, int y)
{
    if (selBase_ == lrsbClientArea) return AddSelectionPointClient(x, y);
    const TLRBitmap* b = bitmap_.get();
    if (!b || b->IsEmpty()) return;
    // The first point needs a polygon to belong to; later points continue the one already started.
    if (polygon_.IsEmpty() && polygon_.Values().empty()) polygon_.NewPolygon(selectionValue_);
    // Coordinates are edges between pixels, so the picture's width and height are themselves
    // valid: in a picture 100 wide, x runs from 0 to 100.
    polygon_.AddPoint(Clamp(x, 0, b->Width()), Clamp(y, 0, b->Height()), selectionValue_);
    hasSelection_ = true;
    polygon_.Visible = true;
    StartSelectionTimer();
    InvalidateOverlays();
}

void TLumeronView::AddSelectionPointClient(int x, int y)
{
    const TLRBitmap* b = bitmap_.get();
    if (!b || b->IsEmpty()) return;
    // AddSelectionPoint sends client coordinates back to this method, so the base is switched to
    // bitmap for the inner call. Without the switch the two would call each other without end.
    const TLRSelectionBase keep = selBase_;
    selBase_ = lrsbBitmap;
    AddSelectionPoint(ScreenToBitmapX(x), ScreenToBitmapY(y));
    selBase_ = keep;
}

int TLumeronView::CurrentPolygonStart() const
{
    // Searches backwards for the last separator; the polygon being drawn starts right after it.
    // With a separator at index 4 the result is 5, and with no separator it is 0. If the list ends
    // in a separator, the result equals PointsCount(), which is not yet a valid point index.
    for (int i = polygon_.PointsCount() - 1; i >= 0; --i)
        if (polygon_.IsSeparatorAt(i)) return i + 1;
    return 0;
}

// Turns the drawn polygon into the real selection by filling the mask from it. Nothing here clears
// the mask first; a caller that wants to replace the old content does so beforehand, as
// ClosePolygonSelection does.
void TLumeronView::EndSelection()
{
    EnsureMaskSize();
    polygon_.FillMask(mask_);
    // A shape that covers no pixel leaves no selection, so its outline and points go too; polygon
    // and mask must agree on whether something is selected.
    if (mask_.IsEmpty()) {
        hasSelection_ = false;
        polygon_.Visible = false;
        polygon_.Clear();
    }
    if (selOptions_.Contains(lrsoMarkOuter) || selOptions_.Contains(lrsoFilled)) Invalidate();
    else InvalidateOverlays();
    StartSelectionTimer();
}

void TLumeronView::Deselect()
{
    // Remembered before the flag is reset, so a call without a selection does not repaint the
    // picture. The remaining steps run either way. OnSelectionChange is not raised here; that is
    // left to the caller.
    const bool had = hasSelection_;
    hasSelection_ = false;
    polygon_.Visible = false;
    polygon_.Clear();
    mask_.Clear();
    if (had && UpdateLockCount() == 0) Invalidate();
    RestoreCursor();
    StartSelectionTimer();
    updateReason_ = lrurSelectionRemoved;
    Update();
}

void TLumeronView::SelectionUpdate()
{
    // ClosePolygonSelection comes through here as well, so this reason does not prove that the
    // selection is gone.
    updateReason_ = lrurSelectionRemoved;
    Update();
}

// Makes a finished selection in one call: the rectangle goes into the polygon, then EndSelection
// fills the mask from it. selBase_ decides whether the corners are bitmap or client coordinates.
void TLumeronView::Select(int x1, int y1, int x2, int y2, int op)
{
    const TLRBitmap* b = bitmap_.get();
    if (!b || b->IsEmpty()) return;
    if (selBase_ == lrsbBitmap) {
        // Bitmap corners: the client conversion is skipped.
        if (x1 == x2 || y1 == y2) return;
        SelectRectangleBitmap(x1, y1, x2, y2, op, false, false, 0, lrsRectangle);
    } else {
        SelectRectangleClient(x1, y1, x2, y2, op, false, false, 0, lrsRectangle);
    }
    EndSelection();
    Invalidate();
}

void TLumeronView::SelectRectangleClient(int x1, int y1, int x2, int y2, int op, bool square, bool keepInside,
                                         int radius, TLRShape shape)
{
    // The test uses the client coordinates, before the conversion to bitmap pixels.
    if (x1 == x2 || y1 == y2) return;
    SelectRectangleBitmap(ScreenToBitmapX(x1), ScreenToBitmapY(y1), ScreenToBitmapX(x2), ScreenToBitmapY(y2), op,
                          square, keepInside, radius, shape);
}

// Prepares the polygon for a new shape. Op 0 starts over, op 1 appends a polygon with the current
// selection value, op 2 appends one with value 0, and any other op starts no polygon.
void TLumeronView::StartShapePolygon(int op, bool clearMask)
{
    switch (op) {
    case 0:
        polygon_.Clear();
        if (clearMask) mask_.Clear();
        polygon_.NewPolygon(selectionValue_);
        break;
    case 1: polygon_.NewPolygon(selectionValue_); break;
    case 2: polygon_.NewPolygon(0); break;
    default: break;
    }
}

void TLumeronView::SelectRectangleBitmap(int x1, int y1, int x2, int y2, int op, bool square, bool keepInside,
                                         int radius, TLRShape shape)
{
    const TLRBitmap* b = bitmap_.get();
    if (!b || b->IsEmpty()) return;
    EnsureMaskSize();
    hasSelection_ = true;
    StartShapePolygon(op, true);
    // Read after StartShapePolygon, which may have emptied the list, and before points are added.
    // The shape kind is then set only when this shape is the first one, not when it joins existing
    // points.
    const bool first = polygon_.IsEmpty();
    TLRRectBoxInput in;
    in.X1 = x1; in.Y1 = y1; in.X2 = x2; in.Y2 = y2;
    in.Square = square;
    in.AspectRatio = aspectRatio_;
    in.KeepInside = keepInside;
    in.Width = b->Width();
    in.Height = b->Height();
    const TRect r = LRRectangleBox(in);
    std::vector<TDPoint> pts;
    int kind = TLRVectorizedSelection::skPolygon;
    // The radius matters for the plain rectangle alone; other shapes ignore it.
    if (shape == lrsRectangle && radius > 0) {
        pts = LRRoundRectPoints(r.left, r.top, r.right, r.bottom, radius);
        kind = TLRVectorizedSelection::skRoundRect;
    } else if (shape == lrsRectangle) {
        pts = LRRectanglePoints(r.left, r.top, r.right, r.bottom);
        kind = TLRVectorizedSelection::skRectangle;
    } else {
        pts = LRShapePoints(shape, r.left, r.top, r.right, r.bottom);
        // Library shapes are stored as an offset from skLibraryShape; RebuildShapeInBox subtracts
        // it again to find the shape.
        kind = TLRVectorizedSelection::skLibraryShape + int(shape);
    }
    // Points beyond the picture are pulled onto its edge one by one, so an overhanging shape is
    // flattened there rather than moved. In a picture 100 wide, x = 120.5 becomes 100.
    for (const TDPoint& p : pts)
        polygon_.AddPoint(std::clamp(p.X, 0.0, double(b->Width())), std::clamp(p.Y, 0.0, double(b->Height())),
                          selectionValue_);
    if (first) polygon_.SetShapeKind(kind);
    polygon_.Visible = true;
    StartSelectionTimer();
    InvalidateOverlays();
}

// Builds an ellipse with p as its centre; the distances from p to q are the two radii. p = (100,
// 100) and q = (140, 130) give rx = 40 and ry = 30 in client pixels.
void TLumeronView::SelectEllipseClient(QPoint p, QPoint q, int op, bool alt)
{
    const TLRBitmap* b = bitmap_.get();
    if (!b || b->IsEmpty()) return;
    EnsureMaskSize();
    // Unlike the rectangle path, op 0 keeps the mask's content here; ClosePolygonSelection can
    // clear it before the fill.
    StartShapePolygon(op, false);
    const bool first = polygon_.IsEmpty();
    double rx = std::abs(p.x() - q.x()), ry = std::abs(p.y() - q.y());
    // A ratio of -1 together with alt makes a circle with the larger radius. A positive ratio
    // takes the larger radius as rx and derives ry: radii 40 and 30 with a ratio of 2 become 40
    // and 20.
    if (aspectRatio_ == -1 && alt) {
        rx = ry = std::max(rx, ry);
    } else if (aspectRatio_ > 0) {
        rx = std::max(rx, ry);
        ry = Round(rx / aspectRatio_);
    }
    // Zoom is in percent, so 40 client pixels at 200 are 20 bitmap pixels; fractions are cut off.
    const double brx = Trunc(rx * 100 / ZoomX()), bry = Trunc(ry * 100 / ZoomY());
    const double cx = ScreenToBitmapX(p.x()), cy = ScreenToBitmapY(p.y());
    for (const TDPoint& pt : LREllipsePoints(cx, cy, brx, bry, b->Width(), b->Height()))
        polygon_.AddPoint(pt, selectionValue_);
    if (first) polygon_.SetShapeKind(TLRVectorizedSelection::skEllipse);
    hasSelection_ = true;
    polygon_.Visible = true;
    StartSelectionTimer();
    InvalidateOverlays();
}

void TLumeronView::ClosePolygonSelection(bool add, bool removeLast)
{
    // The order matters: the extra point must go before EndSelection reads the points, and the
    // handlers run last so they see the finished mask.
    if (removeLast) polygon_.RemoveLastPoint();
    // The old mask survives only if the caller asks to add and multiple selections are enabled;
    // otherwise the new polygon replaces it.
    if (!(add && multipleSelections_)) mask_.Clear();
    EndSelection();
    SelectionUpdate();
    DoSelectionChange();
}

// ---------------------------------------------------------------- grips and moving

bool TLumeronView::SelectionHasGrips() const
{
    // Says which shapes can be resized at all; the general lrsoSizeable switch is tested in
    // SelectionGripAt. Rectangles need no further option, ellipses and other shapes have one each,
    // and the other shapes get no grips while the magic wand or chroma key interaction is on.
    if (polygon_.IsEmpty()) return false;
    if (polygon_.IsRectangle()) return true;
    if (polygon_.ShapeKind() == TLRVectorizedSelection::skEllipse) return selOptions_.Contains(lrsoCircleSizeable);
    return selOptions_.Contains(lrsoPolygonSizeable) && !mouseInteract_.Contains(miSelectMagicWand) &&
           !mouseInteract_.Contains(miSelectChromaKey);
}

// Finds the grip under a client point. Coordinates are converted to the screen before they are
// compared, so the hit zones keep their size at any zoom. Rectangle corners are tried first with
// the wider tolerance, then the corners and sides of the box.
TLRGrip TLumeronView::SelectionGripAt(int x, int y) const
{
    if (!polygon_.Visible || !selOptions_.Contains(lrsoSizeable) || ToolActivity().Any() || !SelectionHasGrips())
        return lrNone;
    if (polygon_.IsRectangle()) {
        for (int i = 0; i < 4; ++i) {
            const TDPoint p = polygon_.Point(i);
            if (std::abs(x - BitmapToScreenX(Round(p.X))) < kGripSize && std::abs(y - BitmapToScreenY(Round(p.Y))) < kGripSize) {
                // The vertex order of a rectangle follows the grips: top-left, top-right, ...
                const bool right = p.X > polygon_.X1() + (polygon_.X2() - polygon_.X1()) / 2.0;
                const bool bottom = p.Y > polygon_.Y1() + (polygon_.Y2() - polygon_.Y1()) / 2.0;
                // The corner's half of the box names the grip, not its index, so the result holds
                // whatever order the points are in. In a box from x = 10 to 50 the middle is 30,
                // so a corner at 50 is on the right.
                return bottom ? (right ? lrBottomRight : lrBottomLeft) : (right ? lrTopRight : lrTopLeft);
            }
        }
    }
    const TRect b = polygon_.Box();
    const int l = BitmapToScreenX(b.left), t = BitmapToScreenY(b.top);
    const int r = BitmapToScreenX(b.right), bo = BitmapToScreenY(b.bottom);
    auto near = [](int a, int b) { return std::abs(a - b) < kEdgeDistance; };
    auto dist = [](int x, int y, int px, int py) { return std::hypot(double(x - px), double(y - py)) < kEdgeDistance; };
    // Corners go before sides, because a point near a corner is also near two sides and would
    // otherwise get a side grip.
    if (dist(x, y, l, t)) return lrTopLeft;
    if (dist(x, y, r, t)) return lrTopRight;
    if (dist(x, y, l, bo)) return lrBottomLeft;
    if (dist(x, y, r, bo)) return lrBottomRight;
    // A side is hit only between its ends, not on its extension beyond the box.
    const bool inY = y >= t && y <= bo, inX = x >= l && x <= r;
    if (inY && near(x, l)) return lrLeftSide;
    if (inY && near(x, r)) return lrRightSide;
    if (inX && near(y, t)) return lrTopSide;
    if (inX && near(y, bo)) return lrBottomSide;
    return lrNone;
}

bool TLumeronView::SelectionMoveHit(int x, int y, const TLRModifiers& m) const
{
    // With Shift or Ctrl held the press is not taken as a move.
    if (m.Shift || m.Ctrl || mask_.IsEmpty() || ToolActivity().Any()) return false;
    // The mask decides, not the box: a point inside the box whose pixel is not selected does not
    // start a move.
    return selOptions_.Contains(lrsoMoveable) && mask_.IsSelected(ScreenToBitmapX(x), ScreenToBitmapY(y));
}

void TLumeronView::MoveSelection(int dx, int dy, bool cut)
{
    const TLRBitmap* b = bitmap_.get();
    if (!b || b->IsEmpty() || polygon_.IsEmpty()) return;
    const int w = b->Width(), h = b->Height();
    const bool rect = polygon_.IsRectangle();
    const TRect box = polygon_.Box();
    // With cut only a move that would take the box off the picture entirely is reduced.
    if (cut) {
        // At least one column and one row stay on the picture. With a box from 10 to 30 in a
        // picture 100 wide, dx is held to -29..89: the right edge ends no lower than 1 and the
        // left edge no higher than 99.
        dx = std::clamp(dx, -box.right + 1, w - 1 - box.left);
        dy = std::clamp(dy, -box.bottom + 1, h - 1 - box.top);
    }
    // The mask moves its content (and, without cut, reduces the move to stay inside).
    if (!rect) mask_.Translate(dx, dy, cut);
    if (!cut) {
        // Without cut the whole box stays inside; the same box allows dx from -10 to 70.
        dx = std::clamp(dx, -box.left, w - box.right);
        dy = std::clamp(dy, -box.top, h - box.bottom);
    }
    if (dx == 0 && dy == 0) return;
    // The kind is put back after the move, since moving does not change the shape and
    // SelectionHasGrips and RebuildShapeInBox depend on it.
    const int kind = polygon_.ShapeKind();
    polygon_.Translate(dx, dy, w, h);
    polygon_.SetShapeKind(kind);
    if (rect) {
        // A rectangle's mask is rebuilt from its four corners.
        mask_.Clear();
        polygon_.FillMask(mask_);
    }
    StartSelectionTimer();
    if (selOptions_.Contains(lrsoMarkOuter) || selOptions_.Contains(lrsoFilled)) Invalidate();
    else InvalidateOverlays();
}

// Drags grip g to a client point and returns the grip held afterwards: g itself, a corner in place
// of a side when the aspect is kept, or the mirrored grip. The polygon is rebuilt, but the mask is
// not refilled here, so SelectionBox keeps reporting the old area until that happens.
TLRGrip TLumeronView::ResizeSelection(TLRGrip g, int x, int y, bool keepAspect, bool exact, const TRect& pressBox)
{
    const TLRBitmap* bm = bitmap_.get();
    // The range test relies on lrBottomSide being the last resizing grip in the enum's order.
    if (!bm || bm->IsEmpty() || polygon_.IsEmpty() || g == lrNone || g > lrBottomSide) return g;
    const int w = bm->Width(), h = bm->Height();
    int mx = ScreenToBitmapX(x), my = ScreenToBitmapY(y);
    TRect b = polygon_.Box();
    if (keepAspect) {
        // Counted with both ends, as is the width below; a press box with bottom one less than top
        // gives 0 and would divide by zero.
        const int ph = pressBox.bottom - pressBox.top + 1;
        if (aspectRatio_ <= 0 && ph == 0) return g;
        // Width over height. A fixed ratio wins over the proportions of the box at the time of the
        // press; a press box from 0 to 99 by 0 to 49 gives 2.
        const double r = aspectRatio_ > 0 ? aspectRatio_ : double(pressBox.right - pressBox.left + 1) / ph;
        // Side grips act as the corners they share an edge with.
        TLRGrip c = g;
        if (g == lrLeftSide || g == lrTopSide) c = lrTopLeft;
        if (g == lrRightSide || g == lrBottomSide) c = lrBottomRight;
        // The corner formulas below start from mx, which a vertical drag does not supply, so it is
        // derived from my. With r = 2, right = 200, bottom = 100 and my = 40, mx is 80, and the
        // corner case gets my = 40 back.
        if (g == lrTopSide) mx = b.right - Round((b.bottom - my) * r);
        if (g == lrBottomSide) mx = b.left + Round((my - b.top) * r);
        switch (c) {
        case lrTopLeft:
            my = b.bottom - Round((b.right - mx) / r);
            // When the height would leave the picture, y is pinned to the border and x recomputed
            // so the ratio holds. With r = 2, right = 200, bottom = 100 and mx = -50, my comes out
            // as -25, so it becomes 0 and mx becomes 0.
            if (my < 0) { my = 0; mx = b.right - Round(b.bottom * r); }
            break;
        case lrTopRight:
            my = b.bottom - Round((mx - b.left) / r);
            if (my < 0) { my = 0; mx = b.left + Round(b.bottom * r); }
            break;
        case lrBottomLeft:
            my = b.top + Round((b.right - mx) / r);
            if (my > h) { my = h; mx = b.right - Round((h - b.top) * r); }
            break;
        default:
            my = b.top + Round((mx - b.left) / r);
            if (my > h) { my = h; mx = b.left + Round((h - b.top) * r); }
            break;
        }
        // From here on the side counts as a corner, so both of its edges move.
        g = c;
    }
    const bool movesRight = g == lrTopRight || g == lrBottomRight || g == lrRightSide;
    const bool movesBottom = g == lrBottomRight || g == lrBottomLeft || g == lrBottomSide;
    const bool movesLeft = g == lrTopLeft || g == lrBottomLeft || g == lrLeftSide;
    const bool movesTop = g == lrTopLeft || g == lrTopRight || g == lrTopSide;
    // Right and bottom lie one past the last selected pixel, so the pixel under the pointer is
    // included by adding 1: a pointer on pixel 49 puts the right edge at 50. Exact takes the
    // position as it is.
    if (!exact) {
        if (movesRight) ++mx;
        if (movesBottom) ++my;
    }
    // The moving edge never lands on the opposite one; it stops one pixel beside it, so the box
    // does not collapse to zero width or height.
    if (movesLeft) b.left = mx == b.right ? b.right - 1 : mx;
    if (movesRight) b.right = mx == b.left ? b.left + 1 : mx;
    if (movesTop) b.top = my == b.bottom ? b.bottom - 1 : my;
    if (movesBottom) b.bottom = my == b.top ? b.top + 1 : my;
    // In this mode absWidth_ and absHeight_ are a minimum size, and the dragged edge gives way. A
    // width turned negative by dragging past the other side is also below the minimum: left = 100
    // and right = 80 with a minimum of 50 give right = 150, so the width does not mirror.
    if (aspectRatio_ == -2 && absWidth_ > 0) {
        if (b.right - b.left < absWidth_) {
            if (movesLeft) b.left = b.right - absWidth_; else b.right = b.left + absWidth_;
        }
        if (b.bottom - b.top < absHeight_) {
            if (movesTop) b.top = b.bottom - absHeight_; else b.bottom = b.top + absHeight_;
        }
    }
    // Dragging past the opposite edge mirrors the grip.
    if (b.right < b.left) {
        // The edges are swapped and the grip follows, so the drag goes on with the edge now under
        // the pointer. Crossing both ways flips twice: top-left becomes top-right here, then
        // bottom-right below.
        std::swap(b.left, b.right);
        switch (g) {
        case lrTopLeft: g = lrTopRight; break;
        case lrTopRight: g = lrTopLeft; break;
        case lrBottomLeft: g = lrBottomRight; break;
        case lrBottomRight: g = lrBottomLeft; break;
        case lrLeftSide: g = lrRightSide; break;
        case lrRightSide: g = lrLeftSide; break;
        default: break;
        }
    }
    if (b.bottom < b.top) {
        std::swap(b.top, b.bottom);
        switch (g) {
        case lrTopRight: g = lrBottomRight; break;
        case lrBottomRight: g = lrTopRight; break;
        case lrTopLeft: g = lrBottomLeft; break;
        case lrBottomLeft: g = lrTopLeft; break;
        case lrTopSide: g = lrBottomSide; break;
        case lrBottomSide: g = lrTopSide; break;
        default: break;
        }
    }
    if (keepAspect && aspectRatio_ > 0) {
        // Shrunk along the ratio until it fits the picture.
        const double r = aspectRatio_;
        // The width is cut first and the height derived from it, then the reverse. With w = 100, r
        // = 2 and a box from x = 20 to 120 with top 10, right becomes 100 and bottom 10 + 40 = 50.
        if (b.right > w) { b.right = w; b.bottom = b.top + Round((b.right - b.left) / r); }
        if (b.bottom > h) { b.bottom = h; b.right = b.left + Round((b.bottom - b.top) * r); }
    }
    b = TRect{Clamp(b.left, 0, w), Clamp(b.top, 0, h), Clamp(b.right, 0, w), Clamp(b.bottom, 0, h)};
    RebuildShapeInBox(b);
    hasSelection_ = true;
    polygon_.Visible = true;
    StartSelectionTimer();
    InvalidateOverlays();
    return g;
}

// Fits the current shape into the box. Known shapes are generated again instead of scaled, so a
// rounded rectangle keeps its corner radius. The picture must exist, which ResizeSelection has
// checked.
void TLumeronView::RebuildShapeInBox(const TRect& b)
{
    const TLRBitmap* bm = bitmap_.get();
    // Kind and value must be read before rebuild clears the polygon that holds them. The rebuilt
    // shape is one polygon with the first polygon's value.
    const int kind = polygon_.ShapeKind();
    const int value = polygon_.Values().empty() ? selectionValue_ : polygon_.Values().front();
    auto rebuild = [&](const std::vector<TDPoint>& pts, int k) {
        polygon_.Clear();
        polygon_.NewPolygon(value);
        for (const TDPoint& p : pts) polygon_.AddPoint(p, value);
        polygon_.SetShapeKind(k);
    };
    if (polygon_.IsRectangle()) {
        rebuild(LRRectanglePoints(b.left, b.top, b.right, b.bottom), kind);
    } else if (kind == TLRVectorizedSelection::skRoundRect && cornerRadius_ > 0) {
        rebuild(LRRoundRectPoints(b.left, b.top, b.right, b.bottom, cornerRadius_), kind);
    } else if (kind == TLRVectorizedSelection::skEllipse) {
        // The centre is halved in integers and the radii are not: a box from 10 to 31 gets centre
        // 20 and radius 10.5.
        const double cx = b.left + (b.right - b.left) / 2, cy = b.top + (b.bottom - b.top) / 2;
        rebuild(LREllipsePoints(cx, cy, (b.right - b.left) / 2.0, (b.bottom - b.top) / 2.0, bm->Width(), bm->Height()), kind);
    } else if (kind >= TLRVectorizedSelection::skLibraryShape && selShape_ != lrsRectangle) {
        rebuild(LRShapePoints(TLRShape(kind - TLRVectorizedSelection::skLibraryShape), b.left, b.top, b.right, b.bottom), kind);
    } else {
        // Freehand polygons and the remaining cases have no generator, so their existing points
        // are scaled.
        polygon_.ScaleToBox(b);
        polygon_.SetShapeKind(kind);
    }
}

// ---------------------------------------------------------------- stream and saved stack

void TLumeronView::SaveSelectionToStream(TLRStream& stream)
{
    // The record stores the mask's size, so the mask must match the picture first.
    EnsureMaskSize();
    TLRSelectionRecord rec;
    rec.Width = mask_.Width();
    rec.Height = mask_.Height();
    rec.Points = polygon_.Points();
    rec.Box = polygon_.Box();
    rec.Values = polygon_.Values();
    rec.HasSelection = hasSelection_;
    // The current layer's position is saved with the selection; loading passes it on with the
    // position of the layer current at that time.
    if (const TLRLayer* l = layers_.Layer(layers_.CurrentIndex())) {
        rec.LayerX = l->PosX();
        rec.LayerY = l->PosY();
    }
    rec.ShapeKind = polygon_.ShapeKind();
    rec.Mask.Assign(mask_);
    LRWriteSelectionRecord(stream, rec);
}

bool TLumeronView::LoadSelectionFromStream(TLRStream& stream, int mode)
{
    TLRSelectionRecord rec;
    // Nothing has been applied yet, so an unreadable record leaves the present selection as it
    // was.
    if (!LRReadSelectionRecord(stream, rec)) return false;
    const TLRBitmap* b = bitmap_.get();
    const int w = b && !b->IsEmpty() ? b->Width() : 0, h = b && !b->IsEmpty() ? b->Height() : 0;
    int lx = 0, ly = 0;
    if (const TLRLayer* l = layers_.Layer(layers_.CurrentIndex())) {
        lx = l->PosX();
        ly = l->PosY();
    }
    LRFitSelectionRecord(rec, w, h, mode, lx, ly);
    // The view takes over the record's depth. Otherwise the next EnsureMaskSize would see a
    // mismatch and allocate a new mask in place of the loaded one.
    maskDepth_ = rec.Mask.BitsPerPixel();
    mask_.Assign(rec.Mask);
    polygon_.SetContent(std::move(rec.Points), std::move(rec.Values), rec.Box, rec.ShapeKind);
    // If nothing is selected after the fitting, the view is deselected, yet the result is true
    // because the record itself was read.
    if (mask_.IsEmpty()) {
        Deselect();
    } else {
        hasSelection_ = true;
        polygon_.Visible = true;
        StartSelectionTimer();
        updateReason_ = lrurGeneral;
        Update();
    }
    return true;
}

// Saves the state even when nothing is selected; loading a record with an empty mask then
// deselects.
void TLumeronView::PushSelection()
{
    auto s = std::make_unique<TLRMemoryStream>();
    SaveSelectionToStream(*s);
    savedSelections_.push_back(std::move(s));
}

bool TLumeronView::PopSelection(int mode, bool remove)
{
    if (savedSelections_.empty()) return false;
    TLRStream& s = *savedSelections_.back();
    // The stream stands at its end after saving, or wherever an earlier pop without removal left
    // it, so reading must start over.
    s.Seek(0);
    const bool ok = LoadSelectionFromStream(s, mode);
    // The entry goes even if loading failed, and only after loading, because s refers to the
    // stream it owns.
    if (remove) savedSelections_.pop_back();
    return ok;
}

// ---------------------------------------------------------------- notifications

void TLumeronView::DoBeforeSelectionChange()
{
    if (OnBeforeSelectionChange) OnBeforeSelectionChange(this);
}

void TLumeronView::DoSelectionChanging()
{
    if (OnSelectionChanging) OnSelectionChanging(this);
}

void TLumeronView::DoSelectionChange()
{
    // Of the notifications here, this one also reaches the registered listeners, after the event
    // handler and even when no handler is set.
    if (OnSelectionChange) OnSelectionChange(this);
    NotifyListeners(lrvnSelectionChange);
}

void TLumeronView::DoMouseInSel()
{
    if (OnMouseInSel) OnMouseInSel(this);
}

void TLumeronView::DoMouseInResizingGrip(TLRGrip grip)
{
    if (OnMouseInResizingGrip) OnMouseInResizingGrip(this, grip);
}

}  // namespace lr
