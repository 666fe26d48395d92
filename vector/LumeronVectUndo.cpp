// TLumeronVect: object undo (snapshots of all objects in the view's own list or in the
// processing object's undo store) and merging the objects into the background picture.
#include <algorithm>
#include <memory>
#include <vector>

#include "core/LRBitmap.h"
#include "core/LRStream.h"
#include "proc/LumeronProc.h"
#include "vector/LumeronVect.h"

namespace lr {

namespace {

// Sets a value for a scope and puts the old one back on every exit.
template <class T>
class TValueScope {
public:
    TValueScope(T& field, T value) : field_(field), old_(field) { field_ = value; }
    ~TValueScope() { field_ = old_; }
    TValueScope(const TValueScope&) = delete;
    TValueScope& operator=(const TValueScope&) = delete;

private:
    T& field_;
    T old_;
};

}  // namespace

void TLumeronVect::SetObjUndoLimit(int v)
{
    objUndoLimit_ = std::max(v, 0);
    while (int(objUndo_.size()) > objUndoLimit_) objUndo_.erase(objUndo_.begin());
    evictedUndo_.reset();
    ++undoSerial_;
}

void TLumeronVect::SaveObjectsUndo()
{
    // A load replaces the objects through the removal that would take a snapshot.
    if (loadingObjects_) return;
    undoTakenByMouse_ = objAutoUndo_;
    TakeObjectsSnapshot();
}

bool TLumeronVect::TakeObjectsSnapshot()
{
    if (loadingObjects_ || !objAutoUndo_) return false;
    if (objUndoMode_ == lrumShared) {
        Processing().PushUndo(lruObject, true);
        ++undoSerial_;
        return true;
    }
    if (objUndoLimit_ <= 0) return false;
    auto s = std::make_unique<TLRMemoryStream>();
    if (!SaveObjectsToStream(*s, lrhAll)) return false;
    evictedUndo_.reset();
    while (!objUndo_.empty() && int(objUndo_.size()) >= objUndoLimit_) {
        evictedUndo_ = std::move(objUndo_.front());
        objUndo_.erase(objUndo_.begin());
    }
    objUndo_.push_back(std::move(s));
    ++undoSerial_;
    if (OnSaveUndo) OnSaveUndo(static_cast<TLumeronView*>(this), lruObject);
    return true;
}

void TLumeronVect::RestoreObjectsUndo(int Index)
{
    // An open text edit is a step of its own: committed first, so Index counts it.
    if (EndTextEdit()) Invalidate();
    const int n = int(objUndo_.size());
    if (Index < 0 || Index >= n) return;
    TLRStream& s = *objUndo_[size_t(n - 1 - Index)];
    if (!s.Seek(0)) return;
    LoadObjectsFromStream(s, false);
}

void TLumeronVect::DiscardLastObjectsUndo()
{
    if (!objUndo_.empty()) objUndo_.pop_back();
    evictedUndo_.reset();
    ++undoSerial_;
}

void TLumeronVect::ClearObjectsUndo()
{
    objUndo_.clear();
    evictedUndo_.reset();
    ++undoSerial_;
}

void TLumeronVect::DropUnchangedPressUndo()
{
    if (!undoTakenByMouse_) return;
    undoTakenByMouse_ = false;
    DropNewestObjectsUndo();
}

void TLumeronVect::DropNewestObjectsUndo()
{
    ++undoSerial_;
    if (objUndoMode_ == lrumSeparated) {
        if (objUndo_.empty()) return;
        objUndo_.pop_back();
        // The snapshot this one pushed out of the full list comes back.
        if (evictedUndo_ && int(objUndo_.size()) < objUndoLimit_) objUndo_.insert(objUndo_.begin(), std::move(evictedUndo_));
        evictedUndo_.reset();
        return;
    }
    // The press's snapshot is the newest object entry; older ones are real steps.
    TLumeronProc& p = Processing();
    const TLRUndoStore& store = p.UndoStore();
    for (int i = store.Count() - 1; i >= 0; --i)
        if (store.Source(i) == lruObject) {
            p.DiscardUndo(store.Count() - 1 - i);
            return;
        }
}

void TLumeronVect::CopyObjectsToBack(bool Antialias, bool ConvertTo24Bit, int hobj)
{
    CancelInteraction();
    TLRVectDrawSettings& s = renderer().Settings;
    TValueScope<bool> copying(s.CopyRendering, Antialias ? true : s.CopyRendering);
    TValueScope<bool> quick(s.QuickDrawing, false);

    // The targets: every layer's picture with several layers, else the background.
    std::vector<std::pair<TLRBitmap*, int>> targets;
    if (Layers().Count() > 1) {
        for (int i = 0; i < Layers().Count(); ++i)
            if (TLRBitmap* b = Layers().LayerBitmap(i)) targets.emplace_back(b, i);
    } else if (TLRBitmap* b = Layers().LayerBitmap(0)) {
        targets.emplace_back(b, -1);
    }
    // The handles: one, all, or the selected ones in drawing order.
    std::vector<int> handles;
    if (hobj == lrhAllSelected) {
        for (int h : DrawingOrder())
            if (IsSelObject(h)) handles.push_back(h);
    } else {
        handles.push_back(hobj);
    }
    for (auto [image, layer] : targets) {
        if (ConvertTo24Bit && image->PixelFormat() != lr24RGB && !image->IsEmpty()) image->ConvertTo(lr24RGB);
        if ((image->Width() == 0 || image->Height() == 0) && ObjectsCount() > 0) {
            const TRect e = ObjectsExtent();
            const TLRPixelFormat f = image->PixelFormat() == lrNoFormat ? lr24RGB : image->PixelFormat();
            // A new page for the objects: white, as a new picture is.
            if (!image->Allocate(e.right + 1, e.bottom + 1, f)) continue;
            image->Fill(f == lr24RGB || f == lr32RGB ? double(clWhite) : 255.0);
        }
        for (int h : handles) DrawObjects(*image, true, layer, h, Antialias);
        image->Changed();
    }
    Invalidate();
    ImageChange(lricsReplaced);
}

}  // namespace lr
