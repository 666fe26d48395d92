// TLRView: what the non-visual companions (the I/O and processing objects) need from
// the view they are attached to. The visual view implements it in view/; this layer only
// sees the interface, so readers and algorithms stay free of windows.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/LRTypes.h"

namespace lr {

class TLRBitmap;
class TLRMask;
class TLRStream;

// Notice codes sent to listeners.
inline constexpr int lrvnBitmapReplaced = 0;  // the view's bitmap object was swapped
inline constexpr int lrvnDestroying = 1;      // the view is going away; the entry is freed after the call
inline constexpr int lrvnImageChange = 2;     // the pixels changed
inline constexpr int lrvnViewChange = 7;      // zoom or offsets changed

// Sources of an image change.
inline constexpr int lricsNewImage = 0;       // a new picture (a load): ends the automatic-fit suspension
inline constexpr int lricsProcessing = 1;     // a processing operation changed the pixels
inline constexpr int lricsReplaced = 2;       // bitmap replacement, blank
inline constexpr int lricsInteraction = 3;    // undo, layer and tool interactions

class TLRView {
public:
    using TListener = std::function<void(int notice)>;
    // Handle of a registered listener; 0 is never handed out.
    using TListenerId = uint64_t;

    TLRView() = default;
    TLRView(const TLRView&) = delete;
    TLRView& operator=(const TLRView&) = delete;
    virtual ~TLRView();

    // The picture the view shows and the companions work on. Never null while the view exists.
    virtual TLRBitmap* Bitmap() = 0;
    // The selection mask, or null when nothing is selected.
    virtual TLRMask* SelectionMask() { return nullptr; }
    // The pixels changed: recompute and repaint, fire the change events, tell listeners (code 2).
    virtual void ImageChange(int source) = 0;
    // Recompute everything derived from the picture and the window, then repaint.
    virtual void Update() = 0;
    // Colour around the picture; processing operations fill new canvas area with it.
    virtual TColor Background() const = 0;
    virtual void SetBackground(TColor c) = 0;
    // True when the view wants its pictures loaded on a worker thread (the I/O object then
    // runs the load in the background and posts its notices to the view's thread).
    virtual bool AsyncLoading() const { return false; }
    // Writes the current selection (polygons, mask, box) as a selection stream.
    virtual void SaveSelectionToStream(TLRStream& stream) { (void)stream; }
    // Reads a selection stream (mode as for undo: 1 fits a stored mask to the current picture).
    // False when the stream is damaged; the selection is then unchanged.
    virtual bool LoadSelectionFromStream(TLRStream& stream, int mode) { (void)stream; (void)mode; return false; }

    // Listener registry. `component` identifies the registrant (for bulk removal); the
    // callback may unregister itself or others while it runs.
    TListenerId RegisterListener(TListener callback, const void* component = nullptr);
    void UnregisterListener(TListenerId id);
    void UnregisterListenersOf(const void* component);
    int ListenerCount() const { return int(listeners_.size()); }

    // ----- what the processing object's undo reaches through the view. An image view
    // (selection and layer host) and a vector-object view (objects) override these; the
    // defaults say the view has neither.
    // True for an image view: selections, layers and their snapshots are available.
    virtual bool IsImageView() const { return false; }
    virtual int LayerCount() const { return 0; }
    virtual int CurrentLayerIndex() const { return -1; }
    // The bitmap of a layer, null when the layer is not an image layer or out of range.
    virtual TLRBitmap* LayerBitmap(int index) { (void)index; return nullptr; }
    // The unique identifier of a layer (empty out of range).
    virtual std::string LayerIdentifier(int index) const { (void)index; return {}; }
    // The body of one layer's undo record: its properties, and its pixels when withPixels.
    virtual bool SaveLayerUndoRecord(int index, TLRStream& stream, bool withPixels)
    {
        (void)index; (void)stream; (void)withPixels; return false;
    }
    // Reads a body written by SaveLayerUndoRecord, `length` bytes from the stream's
    // position; false (layer unchanged) when it is damaged.
    virtual bool LoadLayerUndoRecord(int index, TLRStream& stream, int64_t length)
    {
        (void)index; (void)stream; (void)length; return false;
    }
    // The whole layer set as a layer file.
    virtual bool SaveLayerFile(TLRStream& stream) { (void)stream; return false; }
    virtual bool LoadLayerFile(TLRStream& stream) { (void)stream; return false; }
    // True for a vector-object view.
    virtual bool HasObjects() const { return false; }
    // All objects as one object block, and the block read back replacing every object.
    virtual bool SaveObjectsSnapshot(TLRStream& stream) { (void)stream; return false; }
    virtual bool LoadObjectsSnapshot(TLRStream& stream) { (void)stream; return false; }
    // Objects and layers together (the vector advanced file).
    virtual bool SaveObjectsAndLayersSnapshot(TLRStream& stream) { (void)stream; return false; }
    virtual bool LoadObjectsAndLayersSnapshot(TLRStream& stream) { (void)stream; return false; }
    // Repaints without announcing an image change.
    virtual void Repaint() { Update(); }

protected:
    // Calls every listener registered at the time of the call with the notice code.
    void NotifyListeners(int notice);
    // To be called first thing by the destructor of the most derived view, while the view
    // is still whole: sends code 1 and frees every entry. Safe to call twice.
    void NotifyDestroying();

private:
    struct TEntry {
        TListenerId Id;
        TListener Callback;
        const void* Component;
    };
    std::vector<TEntry> listeners_;
    TListenerId nextId_ = 1;
    bool destroyNotified_ = false;
};

}  // namespace lr
