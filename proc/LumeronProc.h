// TLumeronProc: the non-visual component through which every pixel operation runs. It
// works on one TLRBitmap (an attached view's current one, a bare bitmap handed in, or its
// own), and gives every operation the same frame: bitmap check, undo snapshot, pixel-format
// check, work on the selection's bounding box merged back through the mask, view refresh,
// progress and finish. It keeps the undo and redo stores with snapshots of pictures,
// selections, objects and layers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/LRBitmap.h"
#include "core/LRProgress.h"
#include "core/LRTypes.h"
#include "core/LRView.h"
#include "proc/LRHistogram.h"
#include "proc/LRImageEffect.h"
#include "proc/LRUndoStore.h"

namespace lr {

class TLRMask;

// What a clipboard operation works on: chosen from the selection (auto), the whole picture,
// the selection, or the current layer's picture.
enum TLRCopyPasteType : uint8_t { lrcpAuto, lrcpFullImage, lrcpSelection, lrcpLayer };

using TLRPixelFormats = TLRSet<TLRPixelFormat>;

// OnSaveUndo(Sender, Source).
using TLRSaveUndoEvent = std::function<void(void* sender, TLRUndoSource source)>;
// OnUndoRedo(Sender, bIsUndo, Source, UndoObj, iIndex, var Handled): a handler that restores
// the snapshot itself sets Handled.
using TLROnUndoRedoEvent = std::function<void(void* sender, bool isUndo, TLRUndoSource source,
                                              TLRUndoSnapshot* undoObj, int index, bool& handled)>;

// Undo captions and operation codes of the canvas operations.
inline constexpr int lrocClear = 19;
inline constexpr int lrocFill = 47;
inline constexpr int lrocResizeCanvas = 83;
inline constexpr int lrocCastColorRange = 18;
inline constexpr int lrocCut = 111, lrocCutSelection = 87, lrocDeleteSelection = 131, lrocPaste = 71,
                     lrocPasteInSelection = 89, lrocPasteFitInSelection = 88;
// Message numbers of the captions.
enum : int { lrmsgProcClear = 6100, lrmsgProcResizeCanvas, lrmsgProcFill };
enum : int { lrmsgProcCastColorRange = 6120 };

// What BeginOperation hands to an operation: the bitmap to work on and the rectangle
// (X2, Y2 exclusive) inside it, and the mask EndOperation merges back through.
struct TLROperation {
    TLRBitmap* Bitmap = nullptr;
    int X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
    TLRMask* Mask = nullptr;
    // A crop of the selection's box (Bitmap points at it) and where it lies in the picture.
    std::unique_ptr<TLRBitmap> Crop;
    int CropX = 0, CropY = 0;
};

class TLumeronProc;
// Shows the previews dialog for a processing object (installed by the dialog's layer, which
// sits above this one): see TLumeronProc::ShowPreviews.
using TLRShowPreviewsHook = std::function<bool(TLumeronProc& proc, TPreviewEffects effects, bool resizable,
                                               int width, int height, int left, int top)>;
void SetShowPreviewsHook(TLRShowPreviewsHook hook);

class TLumeronProc {
public:
    // Without an owner: an own empty working bitmap, AutoUndo off.
    TLumeronProc();
    // The view's own processing object: attached to the view, AutoUndo on.
    explicit TLumeronProc(TLRView* ownerView);
    // Over a bare bitmap (not owned), AutoUndo off.
    explicit TLumeronProc(TLRBitmap* bitmap);
    virtual ~TLumeronProc();
    TLumeronProc(const TLumeronProc&) = delete;
    TLumeronProc& operator=(const TLumeronProc&) = delete;

    // ----- binding
    // The working bitmap: the attached view's current bitmap, the attached one or the own one.
    TLRBitmap* Bitmap() const;
    bool OwnsBitmap() const { return !view_ && bitmap_ == ownBitmap_.get(); }
    // Null while a view is attached does nothing; null otherwise gives a fresh own bitmap.
    void AttachBitmap(TLRBitmap* bitmap);
    TLRView* AttachedLumeron() const { return view_; }
    // Raises "LRBitmap invalid!" when the view has no bitmap. Null detaches (own empty bitmap).
    void SetAttachedLumeron(TLRView* view);
    TColor Background() const;
    void SetBackground(TColor c);
    int ImageIndex() const { return imageIndex_; }
    void SetImageIndex(int v) { imageIndex_ = v; }
    static std::string LumeronVersion() { return "13.1.0"; }

    // ----- options
    bool AutoUndo() const { return autoUndo_; }
    void SetAutoUndo(bool v) { autoUndo_ = v; }
    int UndoLimit() const { return undoLimit_; }
    // Stores above the new limit lose their oldest entries.
    void SetUndoLimit(int v);
    // Where full-layer and layer-file snapshots live (lrMemory or lrFile); changing it
    // discards the newest undo entry first.
    TLRBitmapLocation UndoStorage() const { return undoStorage_; }
    void SetUndoStorage(TLRBitmapLocation v);
    bool AutoConvertFormat() const { return autoConvertFormat_; }
    void SetAutoConvertFormat(bool v) { autoConvertFormat_ = v; }

    // ----- operation frame
    // Raises "Active layer does not contain bitmap" without a working bitmap or when the
    // attached view's current layer has none.
    void CheckBitmap() const;
    // Whether the working bitmap is in an accepted format (empty set: any), converting it
    // when allowed. With raise, CheckBitmap runs first.
    bool EnsureFormat(TLRPixelFormats accepted, bool raise);
    // The whole bitmap, or the selection's box when the attached view has a selection.
    void ProcessingRect(int& x1, int& y1, int& x2, int& y2, TLRMask*& mask, bool& hasSelection) const;
    // The prologue of an operation. Returns false (nothing changed, no undo entry) when the
    // format is refused. OperationCode -1: no undo entry.
    bool BeginOperation(TLRPixelFormats accepted, bool selectionOnly, int operationCode, const std::string& caption,
                        TLROperation& op);
    // Merges a crop back through the mask and refreshes the view.
    void EndOperation(TLROperation& op);
    void RefreshAttached();
    virtual void FinishWork();
    // Calls OnProgress only when the percentage differs from last (then stores it there).
    void ReportProgress(int percent, int& last);
    // The row-loop percentage after finishing row y of the rows y1..ylast.
    static int RowProgress(int y, int y1, int ylast);

    // ----- canvas operations (proc/LumeronProcCanvas.cpp)
    // Fills the whole picture with Background (the selection is ignored).
    void Clear();
    // Changes the size keeping the content at the alignment (0 start, 1 centre, 2 end);
    // fillColor -1 is Background, clNone makes the new area transparent.
    void ResizeCanvas(int newWidth, int newHeight, int horizAlign, int vertAlign, int fillAlpha, TColor fillColor);
    // Paints the processing rectangle (whole picture or the selection) with a colour at
    // an opacity in 0..1 (clamped; 1 or more opaque). Colour -1 is Background.
    void Fill(TColor color, double opacity = 1.0);
    // The same with a colour packed R x 65536 + G x 256 + B.
    void FillRGB(uint32_t rgb, double opacity = 1.0);

    // ----- colour operations (proc/LumeronProcColor.cpp)
    // Repaints every pixel whose three channels all lie inside Lower..Upper (both ends
    // included) with Mark; 24-bit pictures only (others are converted when AutoConvertFormat
    // is on), limited to the selection; one undo step "Cast Color Range".
    void CastColorRange(TRGB lower, TRGB upper, TRGB mark);
    // Per level, the counts of red, green, blue, gray and hue values over the whole working
    // bitmap; nothing when there is no picture.
    std::optional<THistogram> Histogram() const;
    // ----- clipboard (proc/LumeronProcClipboard.cpp)
    bool CopyToClipboard(TLRCopyPasteType scope = lrcpAuto);
    // Copies (unless clearOnly), then paints the cut area with Background (and, with
    // clearAlpha, makes it transparent).
    bool CutToClipboard(TLRCopyPasteType scope = lrcpAuto, bool clearAlpha = false, bool clearOnly = false);
    // Replaces the picture, or pastes into the selection fitted (keeping the aspect, enlarged
    // only with enlarge) or stretched to its box; maskAlpha applies the selection to the
    // pasted alpha channel.
    bool PasteFromClipboard(TLRCopyPasteType scope = lrcpAuto, bool maskAlpha = true, bool fit = true,
                            bool enlarge = true);
    bool CanPaste(TLRCopyPasteType scope = lrcpAuto, bool forPaste = true);
    // Writes a picture in the clipboard formats: the DIB (as a BMP file) always, the raw block
    // with writeRaw, PNG always (other programs on this desktop exchange PNG). With a mask,
    // the copy is the mask's box with unselected pixels in fillColor (transparent in the raw
    // block and the PNG). False for pictures 1 pixel wide or high.
    bool PutBitmapOnClipboard(const TLRBitmap& bitmap, bool writeRaw, double dpiY, double dpiX, TColor fillColor,
                              const TLRMask* mask, int x1, int y1, int x2, int y2, bool writePng);
    // The resolution copies are written with: the attached view's picture, else the defaults.
    void ClipboardResolution(double& dpiX, double& dpiY) const;

    // ----- previews dialog
    // Opens the previews dialog with the given pages; true when it was closed with OK (the
    // active page then applied as one undo step). Width or Height below 1: the stored size or
    // the default; Left and Top both below 0: the stored position or centred. False without a
    // dialog for a picture smaller than 2 x 2 or when no dialog layer is installed.
    bool ShowPreviews(TPreviewEffects effects, bool resizable = true, int width = -1, int height = -1,
                      int left = -1, int top = -1);
    TPRPreviewsParams PreviewsParams() const { return previewsParams_; }
    void SetPreviewsParams(TPRPreviewsParams p) { previewsParams_ = p; }
    // The effect-settings record: every page's parameters, the last page and the stored
    // dialog geometry; copied in and out of the dialog.
    TLRImageEffect& ImageEffect() { return imageEffect_; }
    const TLRImageEffect& ImageEffect() const { return imageEffect_; }
    // Descriptions of the effects applied by the last confirmed dialog.
    std::vector<std::string>& AppliedEffects() { return appliedEffects_; }
    // Raised just before the dialog is shown, with the dialog (a QDialog*).
    std::function<void(void* sender, void* previewForm)> OnPreview;

    // ----- undo and redo (positions count from the newest entry, 0 the newest)
    virtual bool HasUndo() const { return undo_.Count() > 0; }
    virtual bool HasRedo() const { return redo_.Count() > 0; }
    virtual int UndoCount() const { return undo_.Count(); }
    virtual int RedoCount() const { return redo_.Count(); }
    virtual std::string UndoCaption(int position) const;
    virtual std::string RedoCaption(int position) const;
    virtual void PushUndo(TLRUndoSource source, bool clearRedo = true);
    virtual void PushUndo(const std::string& caption, TLRUndoSource source, bool clearRedo, int operationCode,
                          const TLRBitmap* bitmap = nullptr);
    virtual void DiscardUndo();
    void DiscardUndo(int position);
    virtual void ClearUndoStore();
    virtual void Undo(bool saveRedo = false) { UndoAt(0, saveRedo); }
    virtual void UndoAt(int position, bool saveRedo);
    // Out of range: source lruUnknown, index -1, caption unchanged, code 0.
    virtual void UndoEntryInfo(int position, TLRUndoSource& source, int& index, std::string& caption,
                               int& operationCode) const;
    virtual void UndoEntryInfo(int position, TLRUndoSource& source, int& index) const;
    virtual void PushRedo(TLRUndoSource source) { PushRedo(std::string(), source); }
    virtual void PushRedo(const std::string& caption, TLRUndoSource source);
    virtual void ClearRedoStore();
    virtual void DiscardRedo() { DiscardRedo(0); }
    virtual void DiscardRedo(int position);
    virtual void Redo(bool saveUndo = false) { RedoAt(0, saveUndo); }
    virtual void RedoAt(int position, bool saveUndo);
    virtual void RedoEntryInfo(int position, TLRUndoSource& source, int& index, std::string& caption,
                               int& operationCode) const;
    // Deletes every image entry of both stores taken on that layer.
    void DiscardLayerUndo(int layerIndex);
    // Direct access for tests and for views that walk the entries.
    TLRUndoStore& UndoStore() { return undo_; }
    TLRUndoStore& RedoStore() { return redo_; }
    const TLRUndoStore& UndoStore() const { return undo_; }
    const TLRUndoStore& RedoStore() const { return redo_; }

    // ----- events (sender = this object)
    TLRProgressEvent OnProgress;
    TNotifyEvent OnFinishWork;
    TLRSaveUndoEvent OnSaveUndo;
    TLROnUndoRedoEvent OnUndoRedo;

private:
    struct TSnapshotResult {
        bool Aborted = false;   // no working bitmap: nothing happens, no event
        std::unique_ptr<TLRUndoSnapshot> Snapshot;
    };
    TSnapshotResult MakeSnapshot(TLRUndoSource source, const TLRBitmap* bitmap);
    std::unique_ptr<TLRUndoSnapshot> ImageSnapshot(const TLRBitmap& source) const;
    std::unique_ptr<TLRStream> LayerStream(bool fileBacked) const;
    std::unique_ptr<TLRUndoSnapshot> LayerSnapshot(bool withPixels);
    // Appends to a store under the limit; returns the new index.
    int AppendLimited(TLRUndoStore& store, std::unique_ptr<TLRUndoSnapshot> snapshot, TLRUndoSource source,
                      int operationCode);
    // Stores a made snapshot as the newest undo entry, clears redo, fires OnSaveUndo.
    void CommitUndo(TSnapshotResult snap, const std::string& caption, TLRUndoSource source, bool clearRedo,
                    int operationCode);
    // The shared body of UndoAt and RedoAt.
    void StepAt(bool isUndo, int position, bool saveOther);
    void Restore(TLRUndoSource source, TLRUndoSnapshot& snapshot, int layerIndex);
    void RestoreLayers(TLRStream& s);
    bool ChooseFormat(TLRPixelFormats accepted);
    void OnViewNotice(int notice);
    void Detach();
    bool ImageViewAttached() const { return view_ && view_->IsImageView(); }

    TLRBitmap* bitmap_ = nullptr;            // when no view is attached
    std::unique_ptr<TLRBitmap> ownBitmap_;
    TLRView* view_ = nullptr;
    TLRView::TListenerId listener_ = 0;
    TColor background_ = 0;
    bool autoUndo_ = false;
    int undoLimit_ = 1;
    TLRBitmapLocation undoStorage_ = lrFile;
    bool autoConvertFormat_ = true;
    int imageIndex_ = -1;
    TLRUndoStore undo_, redo_;
    TPRPreviewsParams previewsParams_{prppShowResetButton, prppHardReset};
    TLRImageEffect imageEffect_;
    std::vector<std::string> appliedEffects_;
};

}  // namespace lr
