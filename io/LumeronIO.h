// TLumeronIO: the component through which every picture enters or leaves the system.
// It loads into and saves from one working TLRBitmap (an attached view's, one handed in,
// or its own), picks the codec by file type, runs progress, abort and the optional
// background mode, post-processes loads (default resolution, resolution equalising) and
// tells the attached view that the image changed.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/IOParams.h"
#include "core/LRProgress.h"
#include "core/LRTypes.h"
#include "core/LRView.h"
#include "io/LRReadResult.h"

namespace lr {

class TLRBitmap;
class TLRStream;
class TLRFileStream;
namespace platform { class TLRThreadPoster; }

enum TLRIOWorkType : uint8_t {
    lrftBeforeLoad, lrftAfterLoad, lrftBeforeSave, lrftAfterSave, lrftBeforeAcquire,
    lrftAfterAcquire, lrftBeforeOther, lrftAfterOther, lrftAborted,
};

// Copies a file of a portable device into memory; installed by a platform that has one.
using TLRPortableDeviceReader = std::function<bool(const std::string& name, std::vector<uint8_t>& data)>;
void SetPortableDeviceReader(TLRPortableDeviceReader reader);

class TLumeronIO {
public:
    // With a view: attached to it at once (its bitmap becomes the working bitmap).
    explicit TLumeronIO(TLRView* view = nullptr);
    ~TLumeronIO();
    TLumeronIO(const TLumeronIO&) = delete;
    TLumeronIO& operator=(const TLumeronIO&) = delete;

    // ----- attachment
    TLRBitmap* Bitmap() const { return bitmap_; }
    // Makes an outside bitmap the working bitmap (not owned). Null while a view is attached
    // does nothing; null otherwise gives a fresh own bitmap.
    void AttachBitmap(TLRBitmap* bitmap);
    TLRView* AttachedLumeron() const { return view_; }
    // Raises "LRBitmap invalid!" when the view has no bitmap. Null detaches.
    void SetAttachedLumeron(TLRView* view);
    TColor Background() const;
    void SetBackground(TColor c);

    // The current parameters: the working bitmap's own when it has some, else this object's.
    TIOParams& Params();
    TIOParams& OwnParams() { return *params_; }

    // ----- options
    bool StreamHeaders() const { return streamHeaders_; }
    void SetStreamHeaders(bool v) { streamHeaders_ = v; }
    bool AutoAdjustDPI() const { return autoAdjustDPI_; }
    void SetAutoAdjustDPI(bool v) { autoAdjustDPI_ = v; }
    bool FilteredAdjustDPI() const { return filteredAdjustDPI_; }
    void SetFilteredAdjustDPI(bool v) { filteredAdjustDPI_ = v; }
    bool NativePixelFormat() { return Params().NativePixelFormat; }
    void SetNativePixelFormat(bool v) { Params().NativePixelFormat = v; }
    // Decoding JPEG and PNG through the platform reader is never done here (own codecs
    // exist); the flag is kept for callers that set it.
    bool WicFastLoading() const { return wicFastLoading_; }
    void SetWicFastLoading(bool v) { wicFastLoading_ = v; }
    bool SimplifiedParamsDialogs = true;
    bool PreviewFontEnabled = false;
    static std::string LumeronVersion() { return "13.1.0"; }

    // ----- state
    bool Aborting() const { return aborting_; }
    void SetAborting(bool v) { aborting_ = v; }
    int WorkKind() const { return workKind_; }
    bool BackgroundMode() const { return background_; }
    // The message of the exception that ended the last background load or save (empty
    // when it ended normally). A worker cannot hand the exception to its caller.
    std::string WorkerError() const;
    // The outcome of the last load: Ok, or the code and the place it failed (with the rows
    // kept when the picture was read in part). Loads that end by returning false without
    // reading (unknown type, unopenable file) say so too.
    TLRReadResult LastResult() const;

    // ----- events (sender = this object)
    TLRProgressEvent OnProgress;
    TNotifyEvent OnFinishWork;
    TNotifyEvent OnAcquireBitmap, OnAcquireClose, OnPrintPage;
    // Work start and finish kinds, for a view that shows a busy state.
    std::function<void(TLumeronIO& sender, TLRIOWorkType kind)> OnWorkNotice;

    // ----- loading (true on success; the result is !Aborting())
    bool LoadFromFile(const std::filesystem::path& FileName, bool DetectByContent = true);
    bool LoadFileOfType(const std::filesystem::path& FileName, int FileType);
    bool LoadStreamOfType(TLRStream& Stream, int FileType);
    bool LoadFromBuffer(const void* Buffer, int64_t Size, int FileType);
    // The file and stream loaders of one built-in format.
    bool LoadFormatFile(const std::filesystem::path& FileName, int FileType);
    bool LoadFormatStream(TLRStream& Stream, int FileType, const std::filesystem::path& FileName = {});
    // Named loaders of the common formats.
    bool LoadFromFileBMP(const std::filesystem::path& f) { return LoadFormatFile(f, 5); }
    bool LoadFromFilePNG(const std::filesystem::path& f) { return LoadFormatFile(f, 8); }
    bool LoadFromFileJpeg(const std::filesystem::path& f) { return LoadFormatFile(f, 3); }
    bool LoadFromFileTIFF(const std::filesystem::path& f) { return LoadFormatFile(f, 1); }
    bool LoadFromFileGIF(const std::filesystem::path& f) { return LoadFormatFile(f, 2); }
    // Fills the parameters (after resetting their image information) from the file's headers
    // without decoding pixels; the working bitmap is not touched. Type by extension, then by
    // content. True when the headers were read; LastResult() says why not.
    bool LoadParamsFromFile(const std::filesystem::path& FileName);
    bool LoadFromStreamBMP(TLRStream& s) { return LoadFormatStream(s, 5); }
    bool LoadFromStreamPNG(TLRStream& s) { return LoadFormatStream(s, 8); }
    bool LoadFromStreamJpeg(TLRStream& s) { return LoadFormatStream(s, 3); }

    // ----- saving
    // Type below 1: from the extension; still 0: the parameters' type; still 0: JPEG.
    // The old file is kept when the save fails.
    bool SaveToFile(const std::filesystem::path& FileName, int FileType = -1);
    bool SaveFormatFile(const std::filesystem::path& FileName, int FileType);
    bool SaveFormatStream(TLRStream& Stream, int FileType);
    bool SaveToFileBMP(const std::filesystem::path& f) { return SaveFormatFile(f, 5); }
    bool SaveToFilePNG(const std::filesystem::path& f) { return SaveFormatFile(f, 8); }
    bool SaveToFileJpeg(const std::filesystem::path& f) { return SaveFormatFile(f, 3); }
    bool SaveToStreamBMP(TLRStream& s) { return SaveFormatStream(s, 5); }
    bool SaveToStreamPNG(TLRStream& s) { return SaveFormatStream(s, 8); }
    bool SaveToStreamJpeg(TLRStream& s) { return SaveFormatStream(s, 3); }

    // ----- background work
    // Waits until every worker of this object has ended; with Abort, asks them to stop.
    void WaitThreads(bool Abort);
    // Whether the caller runs on one of this object's workers.
    bool OnWorkerThread() const;

    // Resolution equalising of the last load (public for the bitmap conveniences).
    void AdjustDPI();

private:
    struct TBackgroundScope;
    bool LoadUrl(const std::string& url);
    bool LoadPortableDevice(const std::string& name, int FileType);
    void ValidateTarget(bool forSave);
    TProgressRec MakeProgress();
    void StartWork(TLRIOWorkType kind);
    void FinishWork(TLRIOWorkType kind);
    void DispatchProgress(int per);
    void TellTarget();
    bool Fail();  // sets Aborting, finishes with lrftAborted, returns false
    // The same, recording why as the last result.
    bool Fail(TLRReadCode code, std::string message);
    void SetResult(TLRReadResult r);
    // Opens a file for reading; false (and the last result set) when it cannot be opened.
    bool OpenForReading(TLRFileStream& f, const std::filesystem::path& FileName);
    // Runs a reader or writer. An exception leaving it sets Aborting and finishes the work
    // with `finish` before it goes on to the caller.
    void RunGuarded(TLRIOWorkType finish, const std::function<void()>& body);
    // The steps after a reader ran: default and equalised resolution, name and type in
    // the parameters, the view told, the work finished. Returns !Aborting().
    bool AfterLoad(TIOParams& p, const std::filesystem::path& FileName, int FileType);
    void RunWorker(std::function<void()> body);
    void OnViewNotice(int notice);
    void Detach();
    bool ReadWithHeader(TLRStream& s, int FileType, TIOParams& p, TProgressRec& prog);
    bool WriteWithHeader(TLRStream& s, int FileType, TLRBitmap& bmp, TIOParams& p, TProgressRec& prog);

    TLRBitmap* bitmap_ = nullptr;
    std::unique_ptr<TLRBitmap> ownBitmap_;
    std::unique_ptr<TIOParams> params_;
    TLRView* view_ = nullptr;
    TLRView::TListenerId listener_ = 0;
    TColor bgColor_ = 0;
    bool streamHeaders_ = false;
    bool autoAdjustDPI_ = false;
    bool filteredAdjustDPI_ = false;
    bool wicFastLoading_ = false;
    bool aborting_ = false;
    int workKind_ = 0;
    bool background_ = false;

    mutable std::mutex threadsLock_;
    std::condition_variable threadsEmpty_;
    std::vector<std::thread::id> threads_;
    std::string workerError_;  // guarded by threadsLock_
    mutable std::mutex resultLock_;
    TLRReadResult lastResult_;  // guarded by resultLock_
    std::unique_ptr<platform::TLRThreadPoster> poster_;
};

// The I/O object of a view, created on first use: attached to the view, with copies of the
// handlers given. Owned by the caller (the view keeps it beside its other companions).
std::unique_ptr<TLumeronIO> CreateViewIO(TLRView& view, TLRProgressEvent onProgress = {},
                                         TNotifyEvent onFinishWork = {});
// The view's own I/O object: created on first use (attached, with copies of the handlers
// given at that first call) and freed when the view is destroyed. UI thread only.
TLumeronIO& ViewIO(TLRView& view, TLRProgressEvent onProgress = {}, TNotifyEvent onFinishWork = {});

}  // namespace lr
