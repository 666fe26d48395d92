/*
 * Binds a processing object to a bitmap of its own, a caller's bitmap or a view, and frames each
 * operation on it with selection handling, undo and redo. BeginOperation takes the snapshot,
 * converts the format, stores the undo entry and prepares the working area; EndOperation merges a
 * cropped result back through the mask and refreshes the view. Undo and redo share StepAt, which
 * moves states between two stores before restoring one. With a view attached, the bitmap is
 * fetched from it at each use, so pointers to it should not be kept across calls.
 */
#include "proc/LumeronProc.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "core/LRException.h"
#include "core/LRMask.h"
#include "core/LRStream.h"

namespace lr {

namespace {

// A layer record: its total length and the layer's identifier, then the layer's own body.
constexpr int64_t kLayerRecordFixed = 8 + 2;   // length (int64) + identifier length (uint16)
// Cutting identifiers to this length keeps their size within the 16-bit field of the layer record.
constexpr size_t kMaxIdentifier = 1024;
const char kLayerFilePrefix[] = "UND";

// Writes the low half first; RestoreLayers puts the two halves together in the same order.
bool WriteI64(TLRStream& s, int64_t v)
{
    return WriteU32LE(s, uint32_t(uint64_t(v) & 0xFFFFFFFFu)) && WriteU32LE(s, uint32_t(uint64_t(v) >> 32));
}

// True when every value of an alpha channel is 255.
bool AlphaOpaque(const TLRBitmap& alpha)
{
    // The flag answers without looking at the rows, so whoever writes transparent values must
    // clear it, as EndOperation does.
    if (alpha.Full()) return true;
    const int w = alpha.Width();
    for (int y = 0; y < alpha.Height(); ++y) {
        const uint8_t* r = alpha.Scanline(y);
        if (!r) continue;
        for (int x = 0; x < w; ++x)
            if (r[x] != 255) return false;
    }
    return true;
}

// Puts a snapshot's picture back. A picture of the same layout keeps its storage (no new
// block to fault in, a platform image over the rows stays valid); any other gets a copy.
void RestorePixels(TLRBitmap& target, const TLRBitmap& snap)
{
    // The palette is set only when the formats agree; in other cases the pixel copy is expected to
    // fail and the assignment below replaces the whole bitmap.
    if (snap.PaletteLength() > 0 && target.PixelFormat() == snap.PixelFormat())
        target.SetPalette(snap.Palette(), snap.PaletteLength());
    if (!target.CopyPixelsFrom(snap)) {
        target = snap;
        return;
    }
    target.SetPaletteUsed(snap.PaletteUsed());
    const TLRBitmap* sa = snap.AlphaChannelIfAny();
    TLRBitmap* ta = target.AlphaChannelIfAny();
    // No alpha in the snapshot removes the target's channel, a matching channel is refilled in
    // place, and anything else is replaced by a copy.
    if (!sa) {
        if (ta) target.RemoveAlphaChannel();
    } else if (ta && ta->CopyPixelsFrom(*sa)) {
        ta->SetFull(sa->Full());
    } else {
        target.ReplaceAlphaChannel(std::make_unique<TLRBitmap>(*sa));
    }
    target.Changed();
}

// The entry `position` steps from the top of `store`: its source, image (else layer) index,
// caption and operation code.
void EntryInfo(const TLRUndoStore& store, int position, TLRUndoSource& source, int& index, std::string& caption,
               int& operationCode)
{
    // Position 0 is the newest entry: with 5 entries it maps to index 4, and position 4 maps to
    // index 0. A position out of range gives an invalid index, which the store answers with its
    // defaults.
    const int i = store.Count() - 1 - position;
    source = store.Source(i);
    index = store.ImageIndex(i) >= 0 ? store.ImageIndex(i) : store.LayerIndex(i);
    store.GetCaption(i, caption);
    operationCode = store.OperationCode(i);
}

}  // namespace

// ---------------------------------------------------------------- construction and binding

TLumeronProc::TLumeronProc() : ownBitmap_(std::make_unique<TLRBitmap>())
{
    bitmap_ = ownBitmap_.get();
}

TLumeronProc::TLumeronProc(TLRView* ownerView) : TLumeronProc()
{
    // Automatic undo is on only when there is a view to work for. SetAttachedLumeron throws if
    // that view has no bitmap.
    autoUndo_ = ownerView != nullptr;
    if (ownerView) SetAttachedLumeron(ownerView);
}

TLumeronProc::TLumeronProc(TLRBitmap* bitmap) : TLumeronProc()
{
    autoUndo_ = false;
    AttachBitmap(bitmap);
}

TLumeronProc::~TLumeronProc()
{
    // The listener captures this object, so it must be unregistered before the members go away.
    Detach();
    undo_.Clear();
    redo_.Clear();
}

// Ends the tie to the view but sets no new bitmap. While a view was attached bitmap_ was null, so
// a caller that goes on using the object must give it one.
void TLumeronProc::Detach()
{
    if (view_ && listener_) view_->UnregisterListener(listener_);
    view_ = nullptr;
    listener_ = 0;
}

void TLumeronProc::OnViewNotice(int notice)
{
    if (notice != lrvnDestroying) return;   // the view's bitmap is read afresh at each use
    // The view frees the entry after this call; the working bitmap must not dangle.
    listener_ = 0;
    view_ = nullptr;
    // A fresh empty bitmap takes the place of the view's, so the object remains usable after the
    // view is gone.
    ownBitmap_ = std::make_unique<TLRBitmap>();
    bitmap_ = ownBitmap_.get();
}

TLRBitmap* TLumeronProc::Bitmap() const { return view_ ? view_->Bitmap() : bitmap_; }

void TLumeronProc::SetAttachedLumeron(TLRView* view)
{
    // Attaching the same view again keeps the listener already registered.
    if (view && view == view_) return;
    // Checked before Detach, so a refused view leaves the present binding as it was.
    if (view && !view->Bitmap()) throw ELRException("LRBitmap invalid!");
    Detach();
    if (!view) {
        ownBitmap_ = std::make_unique<TLRBitmap>();
        bitmap_ = ownBitmap_.get();
        return;
    }
    ownBitmap_.reset();
    // Cleared so that Bitmap() has a single source while the view is attached.
    bitmap_ = nullptr;
    view_ = view;
    listener_ = view->RegisterListener([this](int notice) { OnViewNotice(notice); }, this);
}

// The caller keeps ownership of the bitmap it passes and must keep it alive while it is attached.
// Null means an empty bitmap of the object's own, except that an attached view stays attached.
void TLumeronProc::AttachBitmap(TLRBitmap* bitmap)
{
    if (!bitmap) {
        if (view_) return;
        ownBitmap_ = std::make_unique<TLRBitmap>();
        bitmap_ = ownBitmap_.get();
        return;
    }
    Detach();
    // Attaching the object's own bitmap must not free it, or bitmap_ would dangle.
    if (bitmap != ownBitmap_.get()) ownBitmap_.reset();
    bitmap_ = bitmap;
}

TColor TLumeronProc::Background() const { return view_ ? view_->Background() : background_; }

void TLumeronProc::SetBackground(TColor c)
{
    if (view_) view_->SetBackground(c);
    else background_ = c;
}

void TLumeronProc::SetUndoLimit(int v)
{
    // A negative limit counts as 0, which empties both stores. Trimming starts at index 0, so
    // lowering the limit from 5 to 3 drops the two oldest entries of a full store.
    undoLimit_ = std::max(v, 0);
    while (undo_.Count() > undoLimit_) undo_.Delete(0);
    while (redo_.Count() > undoLimit_) redo_.Delete(0);
}

void TLumeronProc::SetUndoStorage(TLRBitmapLocation v)
{
    // Any value other than memory counts as file, and this is settled before the comparison so
    // that an unchanged setting does nothing.
    if (v != lrMemory) v = lrFile;
    if (v == undoStorage_) return;
    DiscardUndo();
    undoStorage_ = v;
}

// ---------------------------------------------------------------- operation frame

void TLumeronProc::CheckBitmap() const
{
    const TLRBitmap* b = Bitmap();
    bool ok = b != nullptr;
    // With layers present, the current layer must have a bitmap too; a bitmap on the view alone is
    // not enough.
    if (ok && ImageViewAttached() && view_->LayerCount() > 0)
        ok = view_->LayerBitmap(view_->CurrentLayerIndex()) != nullptr;
    if (!ok) throw ELRException("Active layer does not contain bitmap");
}

bool TLumeronProc::ChooseFormat(TLRPixelFormats accepted)
{
    // Colour first (nothing lost from any source), then the formats by decreasing depth.
    static constexpr TLRPixelFormat kOrder[] = {lr24RGB, lr32RGB, lrRGB48, lr8g, lr16g, lr32f,
                                               lrCMYK,  lrCIELab, lr8p,   lr1g};
    TLRBitmap* b = Bitmap();
    // The first accepted format that converts wins; a failed conversion moves on to the next, and
    // false means none worked.
    for (TLRPixelFormat f : kOrder)
        if (accepted.Contains(f) && b->ConvertTo(f)) return true;
    return false;
}

// Makes the current bitmap's format one of the accepted ones, converting only when that is
// switched on. The raise flag concerns a missing bitmap; a refused format gives false either way.
bool TLumeronProc::EnsureFormat(TLRPixelFormats accepted, bool raise)
{
    if (raise) CheckBitmap();
    TLRBitmap* b = Bitmap();
    if (!b) return false;
    // An empty set accepts any format, which MakeSnapshot uses to ask merely whether a bitmap
    // exists.
    if (accepted.Empty() || accepted.Contains(b->PixelFormat())) return true;
    return autoConvertFormat_ && ChooseFormat(accepted);
}

// Gives a half-open rectangle, the whole picture unless a non-empty selection narrows it. The mask
// may be returned while hasSelection is false, so callers have to test the flag.
void TLumeronProc::ProcessingRect(int& x1, int& y1, int& x2, int& y2, TLRMask*& mask, bool& hasSelection) const
{
    const TLRBitmap* b = Bitmap();
    x1 = y1 = 0;
    x2 = b ? b->Width() : 0;
    y2 = b ? b->Height() : 0;
    mask = nullptr;
    hasSelection = false;
    if (!ImageViewAttached()) return;
    mask = view_->SelectionMask();
    if (mask && !mask->IsEmpty()) {
        // The box clipped to the picture, so a stale mask cannot send work outside it.
        x1 = std::clamp(mask->X1(), 0, x2);
        y1 = std::clamp(mask->Y1(), 0, y2);
        // The mask's last column is inclusive, hence the 1. In a picture 100 wide, a mask from 90
        // to 120 gives 90 to 100, while one from 150 to 160 gives 100 to 100, an empty range but
        // never a negative one.
        x2 = std::clamp(mask->X2() + 1, x1, x2);
        y2 = std::clamp(mask->Y2() + 1, y1, y2);
        hasSelection = true;
    }
}

bool TLumeronProc::BeginOperation(TLRPixelFormats accepted, bool selectionOnly, int operationCode,
                                  const std::string& caption, TLROperation& op)
{
    // Drops a crop left over from an earlier operation in the same record.
    op = TLROperation{};
    CheckBitmap();
    // The snapshot is taken before any conversion but stored only once the operation will
    // run: a refused format must neither evict the real last step nor clear redo.
    TSnapshotResult snap;
    // Operation code -1 runs the operation without an undo entry even when automatic undo is on.
    const bool withUndo = autoUndo_ && operationCode != -1;
    if (withUndo) snap = MakeSnapshot(lruImage, nullptr);
    if (!EnsureFormat(accepted, true)) return false;
    if (withUndo) CommitUndo(std::move(snap), caption, lruImage, true, operationCode);

    // Fetched again after the conversion instead of reusing an earlier pointer.
    TLRBitmap* b = Bitmap();
    bool hasSelection = false;
    ProcessingRect(op.X1, op.Y1, op.X2, op.Y2, op.Mask, hasSelection);
    op.Bitmap = b;
    if (selectionOnly && hasSelection && op.X2 > op.X1 && op.Y2 > op.Y1) {
        // The crop constructor takes inclusive corners, hence the two subtractions. From here the
        // rectangle is relative to the crop: columns 10 to 29 give CropX 10, X1 0 and X2 20. The
        // mask is kept, as EndOperation needs it to merge the result.
        op.Crop = std::make_unique<TLRBitmap>(*b, op.X1, op.Y1, op.X2 - 1, op.Y2 - 1);
        op.CropX = op.X1;
        op.CropY = op.Y1;
        op.Bitmap = op.Crop.get();
        op.X1 = op.Y1 = 0;
        op.X2 = op.Crop->Width();
        op.Y2 = op.Crop->Height();
    } else if (!selectionOnly) {
        op.Mask = nullptr;
    }
    return true;
}

// Must follow a successful BeginOperation. Without a crop the operation worked on the picture
// directly and only the refresh remains; with one, the selected pixels are copied back at the
// crop's place.
void TLumeronProc::EndOperation(TLROperation& op)
{
    if (op.Crop && op.Mask) {
        TLRBitmap* b = Bitmap();
        if (b) {
            op.Mask->CopyThroughMask(*b, *op.Crop, op.CropX, op.CropY);
            const TLRBitmap* ca = op.Crop->AlphaChannelIfAny();
            // A fully opaque crop alpha is not merged, so an operation that made nothing
            // transparent does not give the picture a channel it lacked.
            if (ca && !AlphaOpaque(*ca)) {
                TLRBitmap* ba = b->AlphaChannel();
                op.Mask->CopyThroughMask(*ba, *ca, op.CropX, op.CropY);
                ba->SetFull(false);
            }
        }
    }
    // op.Bitmap may point into the crop, so it is cleared together with it.
    op.Crop.reset();
    op.Bitmap = nullptr;
    RefreshAttached();
}

void TLumeronProc::RefreshAttached()
{
    if (TLRBitmap* b = Bitmap()) b->Changed();
    if (view_) view_->ImageChange(lricsProcessing);
}

void TLumeronProc::FinishWork()
{
    // Sent directly, not through ReportProgress, so listeners get a final 100 whatever was
    // reported last.
    if (OnProgress) OnProgress(this, 100);
    if (OnFinishWork) OnFinishWork(this);
}

// The caller keeps last between calls, so a loop over thousands of rows raises an event only when
// the whole percentage changes.
void TLumeronProc::ReportProgress(int percent, int& last)
{
    if (OnProgress && percent != last) OnProgress(this, percent);
    last = percent;
}

int TLumeronProc::RowProgress(int y, int y1, int ylast)
{
    // The half keeps the divisor above zero when ylast equals y1. With y1 0 and ylast 100, row 49
    // gives 5000 / 100.5, cut to 49, and row 99 gives 99, leaving 100 to FinishWork.
    return Trunc(double(y - y1 + 1) * 100.0 / (ylast - y1 + 0.5));
}

// ---------------------------------------------------------------- snapshots

std::unique_ptr<TLRUndoSnapshot> TLumeronProc::ImageSnapshot(const TLRBitmap& source) const
{
    // File-backed whatever the size, so the picture and its undo copy are never both in
    // memory; a file that cannot be made falls back to memory inside the bitmap.
    auto copy = std::make_unique<TLRBitmap>();
    // The storage choice is made before Assign brings the pixels in.
    copy->SetMemoryThreshold(0);
    copy->SetLocation(lrFile);
    copy->Assign(source);
    // The alpha channel gets its own copy with the same zero threshold, so it does not stay in
    // memory beside a file-backed picture.
    if (const TLRBitmap* a = source.AlphaChannelIfAny()) {
        auto alpha = std::make_unique<TLRBitmap>();
        alpha->SetMemoryThreshold(0);
        alpha->Assign(*a);
        copy->ReplaceAlphaChannel(std::move(alpha));
    }
    // An empty copy means the picture could not be kept; null then leads CommitUndo to store no
    // entry.
    if (copy->IsEmpty()) return nullptr;
    return std::make_unique<TLRUndoSnapshot>(std::move(copy));
}

std::unique_ptr<TLRStream> TLumeronProc::LayerStream(bool fileBacked) const
{
    if (fileBacked) {
        auto f = std::make_unique<TLRTempFileStream>();
        // When the file cannot be made, a memory stream takes over, so undo goes on working at the
        // cost of memory.
        if (f->Create(kLayerFilePrefix)) return f;
    }
    return std::make_unique<TLRMemoryStream>();
}

// Writes one record per layer: total length, identifier length, identifier, then the body the view
// writes. Pixels are asked for only for the current layer, and only for a full layer snapshot.
std::unique_ptr<TLRUndoSnapshot> TLumeronProc::LayerSnapshot(bool withPixels)
{
    // Records without pixels always go to memory; a file is used only when pixels are included and
    // file storage is set.
    std::unique_ptr<TLRStream> s = LayerStream(withPixels && undoStorage_ == lrFile);
    const int current = view_->CurrentLayerIndex();
    for (int i = 0; i < view_->LayerCount(); ++i) {
        const std::string id = view_->LayerIdentifier(i).substr(0, kMaxIdentifier);
        const int64_t start = s->Position();
        // The length is not known yet, so a zero holds its place until the body is written.
        bool ok = WriteI64(*s, 0) && WriteU16LE(*s, uint16_t(id.size())) && s->Write(id.data(), int64_t(id.size())) &&
                  view_->SaveLayerUndoRecord(i, *s, withPixels && i == current);
        const int64_t end = s->Position();
        // Goes back to fill in the length, then returns to the end for the next layer. An
        // identifier of 6 bytes with a body of 100 gives 8 + 2 + 6 + 100 = 116.
        ok = ok && s->Seek(start) && WriteI64(*s, end - start) && s->Seek(end);
        if (!ok) return nullptr;   // a partial snapshot would restore garbage
    }
    s->Seek(0);
    return std::make_unique<TLRUndoSnapshot>(std::move(s));
}

// Takes the present state for one source without touching the stores. Aborted is set only when
// there is no bitmap to take an image from; a null snapshot without it means the source had
// nothing to keep, and CommitUndo treats the two differently.
TLumeronProc::TSnapshotResult TLumeronProc::MakeSnapshot(TLRUndoSource source, const TLRBitmap* bitmap)
{
    TSnapshotResult r;
    switch (source) {
    case lruImage: {
        if (!EnsureFormat({}, false)) {
            r.Aborted = true;
            return r;
        }
        const TLRBitmap* src = bitmap ? bitmap : Bitmap();
        // Pictures narrower or lower than 2 pixels are not kept.
        if (src->Width() >= 2 && src->Height() >= 2) r.Snapshot = ImageSnapshot(*src);
        break;
    }
    // Selections are kept in memory whatever the storage setting.
    case lruSelection:
        if (ImageViewAttached()) {
            auto s = std::make_unique<TLRMemoryStream>();
            view_->SaveSelectionToStream(*s);
            s->Seek(0);
            r.Snapshot = std::make_unique<TLRUndoSnapshot>(std::move(s));
        }
        break;
    case lruObject:
        if (view_ && view_->HasObjects()) {
            auto s = std::make_unique<TLRMemoryStream>();
            if (view_->SaveObjectsSnapshot(*s)) {
                s->Seek(0);
                r.Snapshot = std::make_unique<TLRUndoSnapshot>(std::move(s));
            }
        }
        break;
    case lruLayer:
    case lruFullLayer:
        if (ImageViewAttached()) r.Snapshot = LayerSnapshot(source == lruFullLayer);
        break;
    case lruObjectsAndLayers:
        // A view with objects saves through its own snapshot call, any other image view as a layer
        // file. Restore tests in the same order and must go on doing so, because the two streams
        // are not interchangeable.
        if (view_ && view_->HasObjects()) {
            auto s = std::make_unique<TLRMemoryStream>();
            if (view_->SaveObjectsAndLayersSnapshot(*s)) {
                s->Seek(0);
                r.Snapshot = std::make_unique<TLRUndoSnapshot>(std::move(s));
            }
        } else if (ImageViewAttached()) {
            std::unique_ptr<TLRStream> s = LayerStream(undoStorage_ == lrFile);
            if (view_->SaveLayerFile(*s)) {
                s->Seek(0);
                r.Snapshot = std::make_unique<TLRUndoSnapshot>(std::move(s));
            }
        }
        break;
    case lruUnknown:
        break;
    }
    return r;
}

int TLumeronProc::AppendLimited(TLRUndoStore& store, std::unique_ptr<TLRUndoSnapshot> snapshot,
                                TLRUndoSource source, int operationCode)
{
    while (store.Count() > 0 && store.Count() >= undoLimit_) store.Delete(0);
    // The new entry carries the current image index. StepAt overwrites it afterwards with that of
    // the step it came from.
    const int i = store.Append(std::move(snapshot), source, imageIndex_, operationCode);
    // Only image entries get a layer index; Restore uses it to find the layer again and
    // DiscardLayerUndo to drop entries of a removed one.
    if (source == lruImage && ImageViewAttached()) store.SetLayerIndex(i, view_->CurrentLayerIndex());
    return i;
}

// An aborted snapshot changes nothing. One that is merely absent stores no entry, yet redo is
// still cleared on request and OnSaveUndo still fires, since the picture is about to change all
// the same.
void TLumeronProc::CommitUndo(TSnapshotResult snap, const std::string& caption, TLRUndoSource source,
                              bool clearRedo, int operationCode)
{
    if (undoLimit_ <= 0 || snap.Aborted) return;
    // An entry always has its snapshot: sources that give none store nothing.
    if (snap.Snapshot) {
        const int i = AppendLimited(undo_, std::move(snap.Snapshot), source, operationCode);
        if (!caption.empty()) undo_.SetCaption(i, caption);
    }
    if (clearRedo) redo_.Clear();
    if (OnSaveUndo) OnSaveUndo(this, source);
}

// ---------------------------------------------------------------- undo store operations

std::string TLumeronProc::UndoCaption(int position) const { return undo_.Caption(undo_.Count() - 1 - position); }
std::string TLumeronProc::RedoCaption(int position) const { return redo_.Caption(redo_.Count() - 1 - position); }

void TLumeronProc::PushUndo(TLRUndoSource source, bool clearRedo) { PushUndo(std::string(), source, clearRedo, 0); }

void TLumeronProc::PushUndo(const std::string& caption, TLRUndoSource source, bool clearRedo, int operationCode,
                            const TLRBitmap* bitmap)
{
    // Leaves before a costly snapshot is made that CommitUndo would throw away.
    if (undoLimit_ <= 0) return;
    CommitUndo(MakeSnapshot(source, bitmap), caption, source, clearRedo, operationCode);
}

// Saves the present state for redo. Unlike an undo push, it leaves the other store alone and
// raises no event.
void TLumeronProc::PushRedo(const std::string& caption, TLRUndoSource source)
{
    if (undoLimit_ <= 0) return;
    TSnapshotResult snap = MakeSnapshot(source, nullptr);
    if (snap.Aborted || !snap.Snapshot) return;
    const int i = AppendLimited(redo_, std::move(snap.Snapshot), source, 0);
    if (!caption.empty()) redo_.SetCaption(i, caption);
}

void TLumeronProc::DiscardUndo() { DiscardUndo(0); }
// With an empty store or a position out of range the index is invalid, and Delete ignores it.
void TLumeronProc::DiscardUndo(int position) { undo_.Delete(undo_.Count() - 1 - position); }
void TLumeronProc::ClearUndoStore() { undo_.Clear(); }
void TLumeronProc::ClearRedoStore() { redo_.Clear(); }
void TLumeronProc::DiscardRedo(int position) { redo_.Delete(redo_.Count() - 1 - position); }

// Forgets the image steps of one layer in both stores. The loop runs from the newest entry down,
// so a deletion does not shift entries still to be visited.
void TLumeronProc::DiscardLayerUndo(int layerIndex)
{
    for (TLRUndoStore* s : {&undo_, &redo_})
        for (int i = s->Count() - 1; i >= 0; --i)
            if (s->Source(i) == lruImage && s->LayerIndex(i) == layerIndex) s->Delete(i);
}

void TLumeronProc::UndoEntryInfo(int position, TLRUndoSource& source, int& index, std::string& caption,
                                 int& operationCode) const
{
    EntryInfo(undo_, position, source, index, caption, operationCode);
}

void TLumeronProc::UndoEntryInfo(int position, TLRUndoSource& source, int& index) const
{
    std::string caption;
    int code = 0;
    UndoEntryInfo(position, source, index, caption, code);
}

void TLumeronProc::RedoEntryInfo(int position, TLRUndoSource& source, int& index, std::string& caption,
                                 int& operationCode) const
{
    EntryInfo(redo_, position, source, index, caption, operationCode);
}

// ---------------------------------------------------------------- undo and redo

void TLumeronProc::UndoAt(int position, bool saveRedo) { StepAt(true, position, saveRedo); }
void TLumeronProc::RedoAt(int position, bool saveUndo) { StepAt(false, position, saveUndo); }

// Goes back or forward several steps by restoring a single snapshot. The order matters: states are
// saved to the other store first, then the target is restored, and only then are the used entries
// deleted. With 5 entries and position 2, t is 2: the current state and the snapshots of entries 4
// and 3 move across, entry 2 is restored, and entries 4, 3 and 2 go.
void TLumeronProc::StepAt(bool isUndo, int position, bool saveOther)
{
    TLRUndoStore& from = isUndo ? undo_ : redo_;
    TLRUndoStore& to = isUndo ? redo_ : undo_;
    const int n = from.Count();
    if (!Bitmap() || position < 0 || position >= n) return;
    const int t = n - 1 - position;

    if (saveOther) {
        // For each step taken back, the other store receives the state after that step,
        // labelled like the step: the current state for the newest, the snapshot of the next
        // newer entry (moved, not copied) for the others.
        for (int i = n - 1; i >= t; --i) {
            int j = -1;
            if (i == n - 1) {
                TSnapshotResult snap = MakeSnapshot(from.Source(i), nullptr);
                if (!snap.Aborted && undoLimit_ > 0) {
                    if (snap.Snapshot) j = AppendLimited(to, std::move(snap.Snapshot), from.Source(i), 0);
                    // Saving the current state on redo is an undo push and says so.
                    if (!isUndo && OnSaveUndo) OnSaveUndo(this, from.Source(i));
                }
            } else if (std::unique_ptr<TLRUndoSnapshot> moved = from.TakeSnapshot(i + 1)) {
                // The moved snapshot keeps the source it was taken of, so it is restored as
                // what it is even when neighbouring steps changed different things.
                j = AppendLimited(to, std::move(moved), from.Source(i + 1), 0);
            }
            // Nothing was saved for this step, so there is no entry to label.
            if (j < 0) continue;
            // These labels belong to the step itself and replace what AppendLimited filled in from
            // the present image and layer.
            to.SetCaption(j, from.Caption(i));
            to.SetLayerIndex(j, from.LayerIndex(i));
            to.SetOperationCode(j, from.OperationCode(i));
            to.SetImageIndex(j, from.ImageIndex(i));
        }
    }

    const TLRUndoSource source = from.Source(t);
    // Still present after the loop above, which takes snapshots only from entries newer than t.
    // The pointer is valid until the deletions below.
    TLRUndoSnapshot* snapshot = from.Snapshot(t);
    const int layerIndex = from.LayerIndex(t);
    bool handled = false;
    // A handler may restore the state itself and set handled, which skips the built-in restore.
    // The snapshot it receives can be null if the entry has none.
    if (OnUndoRedo) OnUndoRedo(this, isUndo, source, snapshot, from.ImageIndex(t), handled);
    std::exception_ptr failure;
    if (!handled && snapshot) {
        try {
            Restore(source, *snapshot, layerIndex);
        } catch (...) {
            failure = std::current_exception();   // the stores are put in order first
        }
    }
    // Without saveOther the entries stay, so the same position can be restored again. Deleting
    // from the newest down keeps the remaining indices valid.
    if (saveOther)
        for (int i = n - 1; i >= t; --i) from.Delete(i);
    if (view_) view_->ImageChange(lricsReplaced);
    if (failure) std::rethrow_exception(failure);
}

void TLumeronProc::Restore(TLRUndoSource source, TLRUndoSnapshot& snapshot, int layerIndex)
{
    switch (source) {
    case lruImage: {
        const TLRBitmap* snap = snapshot.Bitmap();
        if (!snap) return;
        TLRBitmap* target = Bitmap();
        // The layer index is held to the last layer: index 4 with 3 layers present restores into
        // layer 2. Without a layer index the current bitmap is the target.
        if (ImageViewAttached() && layerIndex >= 0 && view_->LayerCount() > 0)
            target = view_->LayerBitmap(std::min(layerIndex, view_->LayerCount() - 1));
        if (!target) return;
        RestorePixels(*target, *snap);
        RefreshAttached();
        return;
    }
    case lruSelection:
        // The stream is rewound each time, because an entry that was kept may be restored more
        // than once.
        if (ImageViewAttached() && snapshot.Stream() && snapshot.Stream()->Seek(0))
            view_->LoadSelectionFromStream(*snapshot.Stream(), 1);
        return;
    case lruObject:
        if (view_ && view_->HasObjects() && snapshot.Stream() && snapshot.Stream()->Seek(0))
            view_->LoadObjectsSnapshot(*snapshot.Stream());
        return;
    case lruLayer:
    case lruFullLayer:
        if (ImageViewAttached() && snapshot.Stream()) RestoreLayers(*snapshot.Stream());
        return;
    case lruObjectsAndLayers:
        if (!view_ || !snapshot.Stream() || !snapshot.Stream()->Seek(0)) return;
        if (view_->HasObjects()) view_->LoadObjectsAndLayersSnapshot(*snapshot.Stream());
        else if (view_->IsImageView()) view_->LoadLayerFile(*snapshot.Stream());
        return;
    case lruUnknown:
        return;
    }
}

// Matches records to layers by identifier, not by position, so layers that were reordered still
// get their own data. A record whose layer is gone is skipped.
void TLumeronProc::RestoreLayers(TLRStream& s)
{
    if (!s.Seek(0)) return;
    const int64_t size = s.Size();
    while (s.Position() < size) {
        const int64_t start = s.Position();
        TLRByteReader r(s);
        const uint64_t lo = r.U32LE(), hi = r.U32LE();
        const int64_t length = int64_t(lo | (hi << 32));
        const uint16_t idLen = r.U16LE();
        // A record shorter than its own header, or one running past the end, is damage:
        // stop instead of looping or reading beyond the snapshot.
        if (r.Failed() || hi > 0x7FFFFFFFu || length < kLayerRecordFixed + idLen || length > size - start) break;
        std::string id(idLen, '\0');
        if (!r.Bytes(id.data(), idLen)) break;
        for (int i = 0; i < view_->LayerCount(); ++i) {
            if (view_->LayerIdentifier(i) != id) continue;
            // The body is what remains after the header: a record of 116 with a 6-byte identifier
            // passes 100. The first layer with the identifier takes it.
            view_->LoadLayerUndoRecord(i, s, length - kLayerRecordFixed - idLen);
            break;
        }
        // The next record is found from the stored length, however much the layer read of its own.
        if (!s.Seek(start + length)) break;
    }
    // Reached after a damaged record too, so layers already restored are shown.
    view_->Repaint();
}

}  // namespace lr
