// TLumeronVect's object mouse interaction: the object interaction set and its reduction,
// the consistency with the image view's set, hit and grip tests in client coordinates,
// the layer conversions the tools use, and the dispatch of mouse and key events to the
// tool of the current mode. The tools themselves live in vector/tools/.
#include <algorithm>

#include <QResizeEvent>

#include "core/LRBitmap.h"
#include "vector/LRPlugins.h"
#include "vector/LRVectHitTest.h"
#include "vector/LumeronVect.h"
#include "vector/tools/LRVectTool.h"

namespace lr {

// ---------------------------------------------------------------- the interaction set

TLRVtReduction LRReduceMouseInteractVt(TLRMouseInteractVt v, TLRMouseInteractVt c)
{
    // The table's order settles which item wins when several are switched on at once, so
    // reordering it changes behaviour. Going from {miObjectSelect} to {miObjectSelect, miPutLine}
    // skips the item that was already on and yields {miPutLine}.
    static constexpr TLRMouseInteractVtItems kPriority[] = {
        miArea,      miLineLen,  miPutLine,  miPutLineLabel, miPutBox,      miPutEllipse,
        miPutBitmap, miPutText,  miPutMemo,  miObjectSelect, miDragLen,     miPutRuler,
        miPutPolyLine, miPutAngle, miPutExtendedObject, miEditPolyline,
    };
    for (TLRMouseInteractVtItems item : kPriority) {
        if (!v.Contains(item) || c.Contains(item)) continue;
        TLRVtReduction r;
        r.Value = TLRMouseInteractVt{item};
        // miUnStampMode is a modifier rather than a mode, so it survives beside the winning item.
        if (v.Contains(miUnStampMode)) r.Value.Include(miUnStampMode);
        // Area and length measuring may run beside the image view's general interaction; the other
        // items push it out.
        r.ClearGeneral = item != miArea && item != miLineLen;
        return r;
    }
    // Nothing from the table was added: items were only removed, or the modifier changed, so the
    // set is taken as given and the general set stays.
    return TLRVtReduction{v, false};
}

// The opposite direction of the reduction: a non-empty general set leaves just the items that can
// share the mouse with it. {miPutLine, miUnStampMode} becomes {miUnStampMode}, while {miArea}
// passes unchanged.
TLRMouseInteractVt LRVtAfterGeneral(TLRMouseInteractVt vt, bool generalEmpty)
{
    if (generalEmpty) return vt;
    return vt * TLRMouseInteractVt{miArea, miLineLen, miUnStampMode};
}

void TLumeronVect::SetMouseInteractVt(TLRMouseInteractVt v)
{
    // Runs before the equality test, so assigning the same set again still ends whatever was in
    // progress.
    CancelInteraction();
    const TLRMouseInteractVt c = mouseInteractVt_;
    if (v == c) return;
    const TLRVtReduction r = LRReduceMouseInteractVt(v, c);
    mouseInteractVt_ = r.Value;
    // The qualified call goes straight to the base class; this class's own setter would start
    // another CancelInteraction while the old tool is still in place.
    if (r.ClearGeneral && !MouseInteractGeneral().Empty()) TLumeronView::SetMouseInteractGeneral({});
    RebuildObjectTool();
    const TLRMouseInteractVt n = mouseInteractVt_;
    if (n.Contains(miArea)) SetMeasureMode(lrmmArea);
    else if (n.Contains(miLineLen)) SetMeasureMode(lrmmLength);
    else SetMeasureMode(n.Contains(miDragLen) ? lrmmDragLen : lrmmNone);
    if (c.Contains(miEditPolyline) || n.Contains(miEditPolyline)) Invalidate();
}

void TLumeronVect::SetMouseInteractGeneral(TLRMouseInteract v)
{
    TLumeronView::SetMouseInteractGeneral(v);
    if (!v.Empty()) {
        const TLRMouseInteractVt kept = LRVtAfterGeneral(mouseInteractVt_, false);
        if (kept != mouseInteractVt_) {
            // Must be read before the set is overwritten. Of the items that set a measure mode,
            // miDragLen is the one that does not survive here, so its mode alone needs resetting.
            const bool dragLen = mouseInteractVt_.Contains(miDragLen);
            mouseInteractVt_ = kept;
            RebuildObjectTool();
            if (dragLen) SetMeasureMode(lrmmNone);
        }
    }
    CancelInteraction();
}

void TLumeronVect::RebuildObjectTool()
{
    // A tool can cause a mode change from inside its own Press, Move, Release or Key. Destroying
    // it then would leave its running method without an object, so it is parked until the
    // outermost dispatch ends.
    if (tool_ && toolDispatch_ > 0) retiredTools_.push_back(std::move(tool_));
    // Outside a dispatch this frees the old tool at once. tool_ stays null for sets such as
    // {miArea}, so callers have to test it.
    tool_.reset();
    const TLRMouseInteractVt m = mouseInteractVt_;
    struct TInsertItem {
        TLRMouseInteractVtItems Item;
        int Kind;
    };
    static constexpr TInsertItem kInsert[] = {
        {miPutLine, lrokLine},   {miPutLineLabel, lrokLineLabel}, {miPutRuler, lrokRuler},
        {miPutBox, lrokBox},     {miPutEllipse, lrokEllipse},     {miPutBitmap, lrokBitmap},
        {miPutText, lrokText},   {miPutMemo, lrokMemo},           {miPutExtendedObject, lrokExtended},
    };
    for (const TInsertItem& it : kInsert)
        if (m.Contains(it.Item)) {
            tool_ = std::make_unique<TLRVInsertTool>(*this, it.Kind, false);
            return;
        }
    // Dragging a length reuses the line insertion tool, told apart by its last argument.
    if (m.Contains(miDragLen)) tool_ = std::make_unique<TLRVInsertTool>(*this, lrokLine, true);
    else if (m.Contains(miPutPolyLine)) tool_ = std::make_unique<TLRVPolylineTool>(*this);
    else if (m.Contains(miPutAngle)) tool_ = std::make_unique<TLRVAngleTool>(*this);
    else if (m.Contains(miObjectSelect)) tool_ = std::make_unique<TLRVSelectTool>(*this);
    else if (m.Contains(miEditPolyline)) tool_ = std::make_unique<TLRVEditPolylineTool>(*this);
}

// An open text edit is committed, not discarded: EndTextEdit writes the editor's content back into
// the object.
void TLumeronVect::CancelInteraction()
{
    if (tool_) tool_->Cancel();
    if (EndTextEdit()) Invalidate();
}

int TLumeronVect::InsertingKind() const { return tool_ ? tool_->InsertingKind() : 0; }
int TLumeronVect::GripDragged() const { return tool_ ? tool_->GripDragged() : 0; }
int TLumeronVect::PolylineInProgress() const { return tool_ ? tool_->PolylineInProgress() : -1; }
int TLumeronVect::AngleInProgress() const { return tool_ ? tool_->AngleInProgress() : -1; }

// ---------------------------------------------------------------- layers and hit tests

int TLumeronVect::LayerUnderPoint(int x, int y) const
{
    if (Layers().Count() <= 1) return 0;
    // A negative answer, for a point on no layer, falls back to layer 0.
    return std::max(Layers().LayerAt(x, y), 0);
}

TPoint TLumeronVect::ScreenToLayer(int layer, int x, int y) const
{
    // Layer 0 and indexes out of range use the view's own conversion, so callers need not check
    // the index first.
    if (layer <= 0 || layer >= Layers().Count()) return TPoint{ScreenToBitmapX(x), ScreenToBitmapY(y)};
    return TPoint{Layers().ScreenToLayerX(layer, x), Layers().ScreenToLayerY(layer, y)};
}

QPoint TLumeronVect::LayerToScreen(int layer, TPoint p) const
{
    const TLRVectMapping m = ScreenMapping(layer);
    return QPoint(m.X(p.x), m.Y(p.y));
}

int TLumeronVect::GripHalfSize() const
{
    const TLRBitmap& g = ObjGripImage();
    // Half the longer side of the image: a 12 by 8 grip gives 6. Without an image, GripSize()
    // serves as the half size directly.
    if (!g.IsEmpty()) return std::max(g.Width(), g.Height()) / 2;
    return GripSize();
}

namespace {
// The visible area of a layer in its own pixels (right and bottom excluded).
TRect VisibleLayerArea(const TLumeronVect& v, int layer, const TRect& screen)
{
    const TPoint a = v.ScreenToLayer(layer, screen.left, screen.top);
    const TPoint b = v.ScreenToLayer(layer, screen.right, screen.bottom);
    // The corners are sorted so that left <= right and top <= bottom whatever the direction of the
    // mapping.
    return TRect{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}
}  // namespace

int TLumeronVect::ObjectAtPoint(int x, int y, bool selectableOnly, double* distance)
{
    const int layer = LayerUnderPoint(x, y);
    TLRVHitQuery q;
    const TPoint b = ScreenToLayer(layer, x, y);
    q.Point = TDPoint{double(b.x), double(b.y)};
    // With a single layer the test is not narrowed by the objects' layer number.
    q.Layer = Layers().Count() > 1 ? layer : lrhAll;
    q.SelectableOnly = selectableOnly;
    q.RestrictToVisible = true;
    q.Visible = VisibleLayerArea(*this, layer, ScreenMapping(layer).Visible);
    const TLRVHitOptions opt{interact_.HitInsideShapes, interact_.TransparentPictureHits};
    TLRVHit hit = FindNearestObject(*this, q, opt);
    // A negative MaxSelectionDistance switches the limit off.
    if (hit.Handle >= 0 && interact_.MaxSelectionDistance >= 0) {
        const TLRVectMapping m = ScreenMapping(layer);
        // The limit is in screen pixels but the hit was measured in layer pixels. At ZoomX 200 the
        // factor is 0.5, so a limit of 10 allows 5 layer pixels.
        const double f = m.ZoomX > 0 ? 100.0 / m.ZoomX : 1.0;
        if (hit.Distance > interact_.MaxSelectionDistance * f) hit = TLRVHit{};
    }
    if (distance) *distance = hit.Distance;
    return hit.Handle;
}

int TLumeronVect::GripAtPoint(int x, int y, int& hobj)
{
    const int layer = LayerUnderPoint(x, y);
    const TLRVectMapping m = ScreenMapping(layer);
    TLRVGripQuery q;
    // The query carries the point both in client coordinates and, below, in the layer's pixels.
    q.Screen = TPoint{x, y};
    const TPoint b = ScreenToLayer(layer, x, y);
    q.Point = TDPoint{double(b.x), double(b.y)};
    q.Layer = Layers().Count() > 1 ? layer : lrhAll;
    q.HalfSize = GripHalfSize();
    q.CentreGripMode = interact_.CentreGripMoveMode;
    q.HitTolerance = interact_.ObjectHitTolerance;
    q.VisibleScreen = m.Visible;
    const TLRVGripHit g = FindGrip(*this, m, q, TLRVHitOptions{interact_.HitInsideShapes, interact_.TransparentPictureHits});
    hobj = g.Handle;
    return g.Grip;
}

// ---------------------------------------------------------------- events

namespace {
// Counts the dispatches in progress; the last one to end frees the retired tools.
class TToolDispatch {
public:
    TToolDispatch(int& depth, std::vector<std::unique_ptr<TLRVectTool>>& retired) : depth_(depth), retired_(retired)
    {
        ++depth_;
    }
    ~TToolDispatch()
    {
        // Dispatches can nest, for example when a handler run by a tool causes another event.
        // Ending the inner one takes the depth from 2 to 1 and frees nothing, as the outer tool
        // may be among the retired.
        if (--depth_ == 0) retired_.clear();
    }
    // A copy would lower the depth a second time without having raised it.
    TToolDispatch(const TToolDispatch&) = delete;
    TToolDispatch& operator=(const TToolDispatch&) = delete;

private:
    int& depth_;
    std::vector<std::unique_ptr<TLRVectTool>>& retired_;
};
}  // namespace

void TLumeronVect::MouseDown(TLRMouseButton button, TLRShiftState shift, int x, int y)
{
    // A press on the view ends in-place editing (the tools' presses do the same).
    if (editedObject_ >= 0 && EndTextEdit()) Invalidate();
    TLumeronView::MouseDown(button, shift, x, y);
    if (button != mbLeft || !tool_) return;
    const TToolDispatch d(toolDispatch_, retiredTools_);
    TLRVectTool* tool = tool_.get();
    // Press may replace tool_; the guard above keeps this tool alive until the call returns.
    tool->Press(TLRVMouseInput{shift, x, y});
}

void TLumeronVect::MouseMove(TLRShiftState shift, int x, int y)
{
    // A swallowed move reaches neither the base view nor the tool, and leaves the measure hint as
    // it was.
    if (tool_ && tool_->SwallowMove()) return;
    TLumeronView::MouseMove(shift, x, y);
    const TToolDispatch d(toolDispatch_, retiredTools_);
    if (TLRVectTool* tool = tool_.get()) tool->Move(TLRVMouseInput{shift, x, y}, MouseCaptured());
    RefreshMeasureHint(x, y);
}

void TLumeronVect::MouseUp(TLRMouseButton button, TLRShiftState shift, int x, int y)
{
    TLumeronView::MouseUp(button, shift, x, y);
    if (button != mbLeft) return;
    const TToolDispatch d(toolDispatch_, retiredTools_);
    if (TLRVectTool* tool = tool_.get()) tool->Release(TLRVMouseInput{shift, x, y});
    else RefreshMeasureHint(x, y);
}

// Keys go to the tool first, then to a single selected plug-in object, then to text editing and
// last to the base view. Setting key to 0 marks it as used.
void TLumeronVect::KeyDown(int& key, TLRShiftState shift)
{
    const TToolDispatch d(toolDispatch_, retiredTools_);
    if (TLRVectTool* tool = tool_.get(); tool && tool->Key(key, shift)) {
        key = 0;
        return;
    }
    // One selected plug-in object takes the keys.
    if (SelObjectsCount() == 1 && key != 0) {
        TLRVObject* o = GetObj(SelObjectAt(0));
        if (o && o->Kind == lrokExtended && o->ExtendedObject) o->ExtendedObject->KeyDown(key, uint32_t(shift.Bits()));
    }
    // Ending the edit does not clear the key, so it still travels on to the base view.
    if (key == 27) {
        if (EndTextEdit()) Invalidate();
    } else if (key == 113 && SelObjectsCount() > 0) {
        // With several objects selected, just the first one is considered.
        const int h = SelObjectAt(0);
        const int k = ObjKind(h);
        if (k == lrokText || k == lrokMemo) {
            BeginTextEdit(h);
            // The key counts as used even if BeginTextEdit declines because the object is not
            // TextEditable.
            key = 0;
            return;
        }
    }
    TLumeronView::KeyDown(key, shift);
}

void TLumeronVect::resizeEvent(QResizeEvent* e)
{
    TLumeronView::resizeEvent(e);
    // A resize therefore also commits an open text edit.
    CancelInteraction();
}

}  // namespace lr
