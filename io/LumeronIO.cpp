#include "io/LumeronIO.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>

#include "core/LRBitmap.h"
#include "core/LRBitmapIOHook.h"
#include "core/LRException.h"
#include "core/LRGlobalSettings.h"
#include "core/LRStream.h"
#include "io/LRCodec.h"
#include "io/LRFileFormats.h"
#include "io/LRIOHooks.h"
#include "io/LRPictureControl.h"
#include "io/LRViewFileHook.h"
#include "platform/LRHttp.h"
#include "platform/LRThreadPost.h"

namespace lr {

namespace {

TLRPortableDeviceReader& DeviceReader()
{
    static TLRPortableDeviceReader reader;
    return reader;
}

std::string Lower(std::string s)
{
    for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool StartsWithNoCase(const std::string& s, const char* prefix)
{
    const size_t n = std::strlen(prefix);
    return s.size() >= n && Lower(s.substr(0, n)) == prefix;
}

bool IsUrl(const std::string& s)
{
    return StartsWithNoCase(s, "http://") || StartsWithNoCase(s, "https://") || StartsWithNoCase(s, "ftp://");
}

bool IsPortableDeviceName(const std::string& s)
{
    if (StartsWithNoCase(s, "wpd:")) return true;
    return s.rfind("\\\\?\\", 0) == 0 && s.size() >= 6 && s[5] != ':';
}

bool IsVideoType(int t) { return t == lrfAVI || t == lrfWMV || t == lrfMPEG; }

// Splits "name::index". A name that names an existing file as a whole is taken as it is
// (on this system "::" may be part of a file name); otherwise the text after the first
// "::" is the image index, 0 when it is not a decimal number.
struct TSplitName {
    std::string path;
    bool hasIndex = false;
    int index = 0;
};
TSplitName SplitImageIndex(const std::string& name)
{
    TSplitName r{name, false, 0};
    const size_t p = name.find("::");
    if (p == std::string::npos || IsUrl(name)) return r;
    std::error_code ec;
    if (std::filesystem::is_regular_file(std::filesystem::path(name), ec)) return r;
    r.path = name.substr(0, p);
    r.hasIndex = true;
    const std::string idx = name.substr(p + 2);
    int64_t v = 0;
    bool ok = !idx.empty() && idx.size() <= 9;
    for (char c : idx) {
        if (c < '0' || c > '9') { ok = false; break; }
        v = v * 10 + (c - '0');
    }
    r.index = ok ? int(v) : 0;
    return r;
}

// The stream headers of JPEG, PCX and TIFF streams: a five-byte magic padded with zeros,
// three reserved bytes, and the 32-bit little-endian length of the image data.
const char* HeaderMagic(int type)
{
    switch (type) {
    case lrfJPEG: return "JFIF";
    case lrfPCX: return "PCX2";
    case lrfTIFF: return "TIFF";
    default: return nullptr;
    }
}

// A read-only window [start, start + length) of another stream, so that a reader cannot
// run past the image data that a stream header announced.
class TWindowStream : public TLRStream {
public:
    TWindowStream(TLRStream& s, int64_t start, int64_t length) : s_(s), start_(start), len_(length) {}
    int64_t Read(void* buf, int64_t n) override
    {
        if (n <= 0 || pos_ >= len_) return 0;
        n = std::min(n, len_ - pos_);
        if (!s_.Seek(start_ + pos_)) return 0;
        const int64_t got = s_.Read(buf, n);
        if (got > 0) pos_ += got;
        return got;
    }
    bool Write(const void*, int64_t) override { return false; }
    int64_t Position() const override { return pos_; }
    bool Seek(int64_t pos) override
    {
        if (pos < 0 || pos > len_) return false;
        pos_ = pos;
        return true;
    }
    int64_t Size() const override { return len_; }

private:
    TLRStream& s_;
    int64_t start_, len_;
    int64_t pos_ = 0;
};

}  // namespace

void SetPortableDeviceReader(TLRPortableDeviceReader reader) { DeviceReader() = std::move(reader); }

// ---------------------------------------------------------------------------------------
// construction and attachment

TLumeronIO::TLumeronIO(TLRView* view)
    : ownBitmap_(std::make_unique<TLRBitmap>()),
      params_(std::make_unique<TIOParams>(ipoIO)),
      poster_(std::make_unique<platform::TLRThreadPoster>())
{
    InstallIOHooks();
    bitmap_ = ownBitmap_.get();
    params_->OwnerSize = [this](int& w, int& h) {
        if (!bitmap_ || bitmap_->IsEmpty()) return false;
        w = bitmap_->Width();
        h = bitmap_->Height();
        return true;
    };
    params_->SetDefaults();
    if (view) SetAttachedLumeron(view);
}

TLumeronIO::~TLumeronIO()
{
    WaitThreads(false);
    Detach();
    DetachImage();
    params_->OwnerSize = nullptr;
}

void TLumeronIO::Detach()
{
    if (view_ && listener_) view_->UnregisterListener(listener_);
    view_ = nullptr;
    listener_ = 0;
}

void TLumeronIO::DetachImage()
{
    if (image_) image_->OnDestroying = nullptr;
    image_ = nullptr;
}

void TLumeronIO::SetAttachedTImage(TLRPictureControl* control)
{
    if (control == image_) return;
    DetachImage();
    if (!control) return;  // the working bitmap stays, without the mirror link
    Detach();
    ownBitmap_ = std::make_unique<TLRBitmap>();
    bitmap_ = ownBitmap_.get();
    control->ReadPicture(*bitmap_);
    image_ = control;
    control->OnDestroying = [this] { image_ = nullptr; };
}

void TLumeronIO::OnViewNotice(int notice)
{
    if (notice == lrvnDestroying) {
        // The entry is freed by the view after this call.
        listener_ = 0;
        view_ = nullptr;
        ownBitmap_ = std::make_unique<TLRBitmap>();
        bitmap_ = ownBitmap_.get();
    } else if (notice == lrvnBitmapReplaced && view_) {
        bitmap_ = view_->Bitmap();
    }
}

void TLumeronIO::SetAttachedLumeron(TLRView* view)
{
    if (view == view_) return;
    Detach();
    if (view) DetachImage();
    if (!view) {
        ownBitmap_ = std::make_unique<TLRBitmap>();
        bitmap_ = ownBitmap_.get();
        return;
    }
    if (!view->Bitmap()) throw ELRException("LRBitmap invalid!");
    ownBitmap_.reset();
    view_ = view;
    bitmap_ = view->Bitmap();
    listener_ = view->RegisterListener([this](int notice) { OnViewNotice(notice); }, this);
}

void TLumeronIO::AttachBitmap(TLRBitmap* bitmap)
{
    if (!bitmap) {
        if (view_) return;
        ownBitmap_ = std::make_unique<TLRBitmap>();
        bitmap_ = ownBitmap_.get();
        return;
    }
    Detach();
    DetachImage();
    if (bitmap != ownBitmap_.get()) ownBitmap_.reset();
    bitmap_ = bitmap;
}

TColor TLumeronIO::Background() const { return view_ ? view_->Background() : bgColor_; }

void TLumeronIO::SetBackground(TColor c)
{
    if (!view_) bgColor_ = c;
}

TIOParams& TLumeronIO::Params()
{
    if (bitmap_ && bitmap_->ParamsIfAny()) return *bitmap_->ParamsIfAny();
    return *params_;
}

// ---------------------------------------------------------------------------------------
// work notices

TProgressRec TLumeronIO::MakeProgress()
{
    TProgressRec r;
    r.fn = [this](void*, int per) { DispatchProgress(per); };
    r.Sender = this;
    r.Aborting = &aborting_;
    return r;
}

void TLumeronIO::DispatchProgress(int per)
{
    if (!OnProgress) return;
    if (view_ && OnWorkerThread()) {
        poster_->Post([this, per] { if (OnProgress) OnProgress(this, per); });
        return;
    }
    OnProgress(this, per);
}

void TLumeronIO::StartWork(TLRIOWorkType kind)
{
    switch (kind) {
    case lrftBeforeLoad: workKind_ = 1; break;
    case lrftBeforeSave: workKind_ = 2; break;
    case lrftBeforeAcquire: workKind_ = 4; break;
    case lrftBeforeOther: workKind_ = 3; break;
    default: throw ELRException("Unexpected Error (#11021)");
    }
    if (!OnWorkNotice) return;
    if (view_ && OnWorkerThread()) poster_->Post([this, kind] { if (OnWorkNotice) OnWorkNotice(*this, kind); });
    else OnWorkNotice(*this, kind);
}

void TLumeronIO::FinishWork(TLRIOWorkType kind)
{
    const bool posted = view_ && OnWorkerThread();
    if (OnWorkNotice) {
        if (posted) poster_->Post([this, kind] { if (OnWorkNotice) OnWorkNotice(*this, kind); });
        else OnWorkNotice(*this, kind);
    }
    DispatchProgress(100);
    if (OnFinishWork) {
        if (posted) poster_->Post([this] { if (OnFinishWork) OnFinishWork(this); });
        else OnFinishWork(this);
    }
    workKind_ = 0;
}

bool TLumeronIO::Fail()
{
    aborting_ = true;
    FinishWork(lrftAborted);
    return false;
}

bool TLumeronIO::Fail(TLRReadCode code, std::string message)
{
    SetResult(ReadFailure(code, std::move(message)));
    return Fail();
}

void TLumeronIO::SetResult(TLRReadResult r)
{
    std::lock_guard<std::mutex> g(resultLock_);
    lastResult_ = std::move(r);
}

TLRReadResult TLumeronIO::LastResult() const
{
    std::lock_guard<std::mutex> g(resultLock_);
    return lastResult_;
}

bool TLumeronIO::OpenForReading(TLRFileStream& f, const std::filesystem::path& FileName)
{
    if (f.Open(FileName, TLRFileStream::fmRead)) return true;
    std::error_code ec;
    const bool exists = std::filesystem::exists(FileName, ec);
    SetResult(ReadFailure(lrrIOError, exists ? "the file cannot be opened for reading" : "no such file"));
    return false;
}

void TLumeronIO::RunGuarded(TLRIOWorkType finish, const std::function<void()>& body)
{
    try {
        body();
    } catch (const std::bad_alloc&) {
        aborting_ = true;
        if (finish == lrftAfterLoad) SetResult(ReadFailure(lrrOutOfMemory, "while reading"));
        FinishWork(finish);
        throw;
    } catch (const std::exception& e) {
        aborting_ = true;
        if (finish == lrftAfterLoad) SetResult(ReadFailure(lrrCorrupt, e.what()));
        FinishWork(finish);
        throw;
    } catch (...) {
        aborting_ = true;
        FinishWork(finish);
        throw;
    }
}

bool TLumeronIO::AfterLoad(TIOParams& p, const std::filesystem::path& FileName, int FileType)
{
    if (p.DpiX() < 2) p.SetDpiX(GlobalSettings().DefaultDpiX);
    if (p.DpiY() < 2) p.SetDpiY(GlobalSettings().DefaultDpiY);
    if (autoAdjustDPI_ && !aborting_) AdjustDPI();
    p.FileName = FileName;
    p.FileType = FileType;
    TellTarget();
    FinishWork(lrftAfterLoad);
    return !aborting_;
}

void TLumeronIO::TellTarget()
{
    if (image_ && bitmap_) image_->ShowPicture(*bitmap_);
    if (!view_) return;
    if (OnWorkerThread()) {
        poster_->Post([this] {
            if (!view_) return;
            view_->Update();
            view_->ImageChange(lricsNewImage);
        });
        return;
    }
    view_->Update();
    view_->ImageChange(lricsNewImage);
}

void TLumeronIO::ValidateTarget(bool forSave)
{
    if (view_) {
        if (view_->AsyncLoading() && !OnWorkerThread() && !forSave) WaitThreads(false);
        bitmap_ = view_->Bitmap();
        if (!bitmap_) throw ELRException("Active layer does not contain a bitmap");
        return;
    }
    if (!bitmap_ || (forSave && bitmap_->IsEmpty())) throw ELRException("Bitmap is not valid");
}

// ---------------------------------------------------------------------------------------
// threads

bool TLumeronIO::OnWorkerThread() const
{
    std::lock_guard<std::mutex> g(threadsLock_);
    return std::find(threads_.begin(), threads_.end(), std::this_thread::get_id()) != threads_.end();
}

void TLumeronIO::RunWorker(std::function<void()> body)
{
    // Registered before it runs, still on the calling thread, so that WaitThreads sees it.
    std::unique_lock<std::mutex> g(threadsLock_);
    std::thread t([this, body = std::move(body)] {
        {
            // Wait until the creator has put this thread in the list.
            std::lock_guard<std::mutex> ready(threadsLock_);
        }
        std::string error;
        try {
            body();
        } catch (const std::exception& e) {
            error = e.what();
        } catch (...) {
            error = "unknown error";
        }
        if (!error.empty()) aborting_ = true;
        std::lock_guard<std::mutex> done(threadsLock_);
        workerError_ = std::move(error);
        threads_.erase(std::remove(threads_.begin(), threads_.end(), std::this_thread::get_id()), threads_.end());
        if (threads_.empty()) threadsEmpty_.notify_all();
    });
    threads_.push_back(t.get_id());
    workerError_.clear();
    t.detach();
}

std::string TLumeronIO::WorkerError() const
{
    std::lock_guard<std::mutex> g(threadsLock_);
    return workerError_;
}

void TLumeronIO::WaitThreads(bool Abort)
{
    std::unique_lock<std::mutex> g(threadsLock_);
    if (Abort && !threads_.empty()) aborting_ = true;
    threadsEmpty_.wait(g, [this] { return threads_.empty(); });
}

struct TLumeronIO::TBackgroundScope {
    TLumeronIO& io;
    bool old;
    explicit TBackgroundScope(TLumeronIO& o, bool on) : io(o), old(o.background_)
    {
        if (on) io.background_ = true;
    }
    ~TBackgroundScope() { io.background_ = old; }
};

// ---------------------------------------------------------------------------------------
// loading

bool TLumeronIO::LoadFromFile(const std::filesystem::path& FileName, bool DetectByContent)
{
    aborting_ = true;
    SetResult({});
    const TSplitName n = SplitImageIndex(FileName.string());
    if (n.hasIndex) Params().SetImageIndex(n.index);
    if (IsUrl(n.path)) return LoadUrl(n.path);
    const std::filesystem::path path(n.path);
    const std::string ext = Lower(ExtensionOf(path));
    if (IsPortableDeviceName(n.path)) return LoadPortableDevice(n.path, FileTypeFromExtension(ext));

    const int extType = ext == "avi" ? lrfAVI : FileTypeFromExtension(ext);
    bool ok = false;
    if (extType != 0) ok = LoadFileOfType(path, extType);
    int detected = 0;
    if (!ok && DetectByContent) {
        // A file that its extension's reader calls foreign may be another format renamed.
        const TLRReadResult byExtension = LastResult();
        detected = DetectFileType(path, 0);
        if (detected != 0 && detected != extType) ok = LoadFileOfType(path, detected);
        else if (extType != 0) SetResult(byExtension);
    }
    if (extType == 0 && (!DetectByContent || detected == 0)) {
        std::error_code ec;
        if (!std::filesystem::exists(path, ec)) return Fail(lrrIOError, "no such file");
        return Fail(lrrBadSignature, "not a picture format this program reads");
    }
    return ok;
}

bool TLumeronIO::LoadFileOfType(const std::filesystem::path& FileName, int FileType)
{
    if (!bitmap_ && !view_) return false;
    const TSplitName n = SplitImageIndex(FileName.string());
    if (n.hasIndex) Params().SetImageIndex(n.index);
    if (IsUrl(n.path)) return LoadUrl(n.path);
    if (IsPortableDeviceName(n.path)) return LoadPortableDevice(n.path, FileType);
    const std::filesystem::path path(n.path);

    if (FileType == 0 && !path.empty()) FileType = DetectFileType(path, 0);
    if (path.empty()) return Fail(lrrIOError, "no file name");
    if (FileType == 0) return Fail(lrrBadSignature, "not a picture format this program reads");
    if (FileType != lrfLayers) ValidateTarget(false);
    if (IsVideoType(FileType) || ExtensionInPatterns(ExtensionOf(path), kVideoPatterns))
        return Fail(lrrUnsupported, "video files");  // no video component on this system
    if (FileType == lrfSVG) {
        if (FindFormatById(8214)) FileType = 8214;
        else if (FindFormatById(4118)) FileType = 4118;
    }
    const TLRFileFormatInfo* row = FindFormatById(FileType);
    if (!row) return Fail(lrrUnsupported, "file type " + std::to_string(FileType));

    const bool goBackground = view_ && view_->AsyncLoading() && workKind_ == 0 && !OnWorkerThread();
    if (goBackground) WaitThreads(true);
    TBackgroundScope scope(*this, goBackground);

    if (row->BuiltIn) return LoadFormatFile(path, FileType);
    if (!row->ReadRoutine) return Fail(lrrUnsupported, "no reader for " + row->Description + " in this build");
    if (background_ && !OnWorkerThread()) {
        RunWorker([this, path, FileType] { LoadFileOfType(path, FileType); });
        return true;
    }
    TLRFileStream f;
    if (!OpenForReading(f, path)) return Fail();
    aborting_ = false;
    SetResult({});
    TProgressRec prog = MakeProgress();
    StartWork(lrftBeforeLoad);
    TIOParams& p = Params();
    p.FileName = path;
    p.FileType = FileType;
    RunGuarded(lrftAfterLoad, [&] { row->ReadRoutine(f, *bitmap_, p, false, prog); });
    if (aborting_) SetResult(ReadFailure(lrrCorrupt, row->Description + " reader refused the file"));
    return AfterLoad(p, path, FileType);
}

bool TLumeronIO::LoadFormatFile(const std::filesystem::path& FileName, int FileType)
{
    ValidateTarget(false);
    if (background_ && !OnWorkerThread()) {
        RunWorker([this, FileName, FileType] { LoadFormatFile(FileName, FileType); });
        return true;
    }
    aborting_ = true;
    const TLRCodec* codec = FindCodec(FileType);
    const bool viewFile = view_ && ViewFileRoutines(FileType) && ViewFileRoutines(FileType)->Load;
    if ((!codec || !codec->Read) && !viewFile)  // the row's reader is not in this build
        return Fail(lrrUnsupported, "no reader for file type " + std::to_string(FileType) + " in this build");
    TLRFileStream f;
    if (!OpenForReading(f, FileName)) return Fail();
    return LoadFormatStream(f, FileType, FileName);
}

bool TLumeronIO::ReadWithHeader(TLRStream& s, int FileType, TIOParams& p, TProgressRec& prog)
{
    const TLRCodec* codec = FindCodec(FileType);
    auto read = [&](TLRStream& from) {
        TLRReadResult r = codec->Read(from, *bitmap_, p, prog, TLRReadRequest{});
        if (!r.Ok()) aborting_ = true;
        SetResult(std::move(r));
        return !aborting_;
    };
    auto refuse = [&](TLRReadCode code, std::string why) {
        aborting_ = true;
        SetResult(ReadFailure(code, std::move(why)));
        return false;
    };
    const char* magic = HeaderMagic(FileType);
    if (!streamHeaders_ || !magic) return read(s);
    const int64_t start = s.Position();
    uint8_t h[12] = {};
    const bool got = s.ReadExact(h, 12);
    TLRByteReader r(h, sizeof h);
    char text[6] = {};
    for (int i = 0; i < 5 && h[i]; ++i) text[i] = char(h[i]);
    const bool match = got && std::strcmp(text, magic) == 0;
    if (FileType == lrfPCX && got && !match) {
        if (std::strncmp(text, "PCX", 3) != 0) return refuse(lrrBadSignature, "no PCX stream header");
        // The older 4-byte header ("PCX" and a zero byte): the data runs to the end.
        if (!s.Seek(start + 4)) return refuse(lrrTruncated, "PCX stream header");
        return read(s);
    }
    if (!match) {
        if (FileType == lrfJPEG) {  // no header: plain JPEG data
            s.Seek(start);
            return read(s);
        }
        return refuse(got ? lrrBadSignature : lrrTruncated, std::string("no ") + magic + " stream header");
    }
    // The length field is checked against the stream before anything relies on it.
    r.Seek(8);
    const int64_t length = r.U32LE();
    if (length > s.Size() - (start + 12))
        return refuse(lrrTruncated, "stream header announces " + std::to_string(length) + " bytes, " +
                                        std::to_string(s.Size() - (start + 12)) + " follow");
    TWindowStream window(s, start + 12, length);
    if (read(window)) s.Seek(start + 12 + length);
    return !aborting_;
}

bool TLumeronIO::LoadParamsFromFile(const std::filesystem::path& FileName)
{
    aborting_ = true;
    SetResult({});
    const std::string ext = Lower(ExtensionOf(FileName));
    int type = FileTypeFromExtension(ext);
    TLRFileStream f;
    if (!OpenForReading(f, FileName)) return false;
    const int detected = DetectStreamType(f);
    // The content decides when the extension's reader does not know it.
    const TLRCodec* codec = type ? FindCodec(type) : nullptr;
    TIOParams& p = Params();
    auto readHeader = [&](const TLRCodec* c) {
        p.ResetInfo(0);
        f.Seek(0);
        TLRBitmap scratch;
        TLRLocalProgress run;
        TLRReadRequest req;
        req.HeaderOnly = true;
        return c->Read(f, scratch, p, run.prog, req);
    };
    TLRReadResult r;
    if (codec && codec->Read) r = readHeader(codec);
    else r = ReadFailure(type ? lrrUnsupported : lrrBadSignature,
                         type ? "no reader for file type " + std::to_string(type) : "not a picture format this program reads");
    if (!r.Ok() && detected && detected != type) {
        const TLRCodec* other = FindCodec(detected);
        if (other && other->Read) {
            TLRReadResult r2 = readHeader(other);
            if (r2.Ok() || !codec) {
                r = std::move(r2);
                type = detected;
            }
        }
    }
    if (r.Ok()) {
        if (p.DpiX() < 2) p.SetDpiX(GlobalSettings().DefaultDpiX);
        if (p.DpiY() < 2) p.SetDpiY(GlobalSettings().DefaultDpiY);
        p.FileName = FileName;
        p.FileType = type;
    }
    aborting_ = !r.Ok();
    SetResult(std::move(r));
    return !aborting_;
}

bool TLumeronIO::LoadFormatStream(TLRStream& Stream, int FileType, const std::filesystem::path& FileName)
{
    aborting_ = false;
    SetResult({});
    TProgressRec prog = MakeProgress();
    ValidateTarget(false);
    // Object files load into the attached view (its layer installs the routine).
    if (const TLRViewFileRoutines* vf = view_ ? ViewFileRoutines(FileType) : nullptr; vf && vf->Load) {
        StartWork(lrftBeforeLoad);
        aborting_ = !vf->Load(*view_, Stream, FileType, FileName);
        if (aborting_) SetResult(ReadFailure(lrrCorrupt, "not a readable object file"));
        if (!aborting_) {
            Params().FileName = FileName;
            Params().FileType = FileType;
        }
        FinishWork(lrftAfterLoad);
        return !aborting_;
    }
    const TLRCodec* codec = FindCodec(FileType);
    if (!codec || !codec->Read) return Fail(lrrUnsupported, "no reader for file type " + std::to_string(FileType));
    StartWork(lrftBeforeLoad);
    TIOParams& p = Params();
    p.ResetInfo(0);
    bitmap_->RemoveAlphaChannel();
    // PNG: the reader keeps the background it is given unless the file has its own (bKGD),
    // and that colour becomes this object's background.
    if (FileType == lrfPNG) p.PNG_Background = Background();
    RunGuarded(lrftAfterLoad, [&] { ReadWithHeader(Stream, FileType, p, prog); });
    if (FileType == lrfPNG) SetBackground(p.PNG_Background);
    // GIF: the transparent colour (or the screen's background) becomes this object's background.
    if (FileType == lrfGIF && !bitmap_->IsEmpty() && (LastResult().Ok() || LastResult().Partial()))
        SetBackground(p.GIF_FlagTranspColor ? p.GIF_TranspColor : p.GIF_Background);
    return AfterLoad(p, FileName, FileType);
}

bool TLumeronIO::LoadStreamOfType(TLRStream& Stream, int FileType)
{
    if (!bitmap_ && !view_) return false;
    SetResult({});
    if (FileType == 0) FileType = DetectStreamType(Stream);  // leaves the position as it was
    if (FileType == 0) return Fail(lrrBadSignature, "not a picture format this program reads");
    const TLRFileFormatInfo* row = FindFormatById(FileType);
    if (!row) return Fail(lrrUnsupported, "file type " + std::to_string(FileType));
    if (row->BuiltIn) return LoadFormatStream(Stream, FileType);
    if (!row->ReadRoutine) return Fail(lrrUnsupported, "no reader for " + row->Description + " in this build");
    ValidateTarget(false);
    aborting_ = false;
    TProgressRec prog = MakeProgress();
    StartWork(lrftBeforeLoad);
    TIOParams& p = Params();
    p.ResetInfo(0);
    RunGuarded(lrftAfterLoad, [&] { row->ReadRoutine(Stream, *bitmap_, p, false, prog); });
    if (aborting_) SetResult(ReadFailure(lrrCorrupt, row->Description + " reader refused the data"));
    return AfterLoad(p, {}, FileType);
}

bool TLumeronIO::LoadFromBuffer(const void* Buffer, int64_t Size, int FileType)
{
    if (!Buffer || Size <= 0) {
        aborting_ = true;
        SetResult(ReadFailure(lrrTruncated, "no data"));
        return false;
    }
    TLRMemoryStream s(Buffer, Size);
    return LoadStreamOfType(s, FileType);
}

bool TLumeronIO::LoadUrl(const std::string& url)
{
    if (background_ && !OnWorkerThread()) {
        RunWorker([this, url] { LoadUrl(url); });
        return true;
    }
    aborting_ = false;
    StartWork(lrftBeforeLoad);
    if (!platform::IsHttpUrl(url)) return Fail(lrrUnsupported, "this kind of address");  // FTP has no client here
    const TLRGlobalSettings& g = GlobalSettings();
    platform::THttpOptions o;
    o.ProxyAddress = g.ProxyAddress;
    o.ProxyUser = g.ProxyUser;
    o.ProxyPassword = g.ProxyPassword;
    o.MaxSize = g.MaxDownloadSize;
    o.TimeoutMs = g.DownloadTimeoutMs;
    std::vector<uint8_t> data;
    std::string error;
    TProgressRec prog = MakeProgress();
    const bool ok = platform::HttpFetch(url, o, data, error, [&](int64_t got, int64_t total) {
        if (total > 0) prog.Report(int(got * 100 / total));
        return !aborting_;
    });
    if (!ok || data.empty()) return Fail(lrrIOError, "download: " + (error.empty() ? std::string("no data") : error));
    workKind_ = 0;
    TLRMemoryStream s(std::move(data));
    int type = DetectStreamType(s);
    if (type == 0) {
        std::string path = url;
        const size_t q = path.find_first_of("?#");
        if (q != std::string::npos) path.resize(q);
        type = FileTypeFromExtension(ExtensionOf(std::filesystem::path(path)));
    }
    if (type == 0) return Fail(lrrBadSignature, "not a picture format this program reads");
    const bool loaded = LoadStreamOfType(s, type);
    if (loaded) Params().FileName = url;
    return loaded;
}

bool TLumeronIO::LoadPortableDevice(const std::string& name, int FileType)
{
    std::vector<uint8_t> data;
    if (!DeviceReader() || !DeviceReader()(name, data) || data.empty()) return Fail(lrrIOError, "portable device");
    TLRMemoryStream s(std::move(data));
    // The load's own result is the answer.
    return LoadStreamOfType(s, FileType);
}

// ---------------------------------------------------------------------------------------
// resolution equalising

void TLumeronIO::AdjustDPI()
{
    TIOParams& p = Params();
    if (!bitmap_ || bitmap_->IsEmpty() || p.Width <= 0 || p.Height <= 0) return;
    const int dx = p.DpiX(), dy = p.DpiY();
    if (dx <= 0 || dy <= 0 || dx == dy) return;
    int newW = p.Width, newH = p.Height;
    const bool wide = p.Width > p.Height;
    if (wide) newH = Round(double(p.Height) / dy * dx);
    else newW = Round(double(p.Width) / dx * dy);
    // Refuse what would exceed the largest picture allowed (a hostile resolution pair
    // could otherwise ask for a gigantic bitmap).
    const auto pixels = CheckedMul(newW, newH);
    if (newW < 1 || newH < 1 || !pixels || *pixels > GlobalSettings().MaxPictureSize) return;
    if (wide) {
        p.SetDpiY(dx);
        p.Height = newH;
    } else {
        p.SetDpiX(dy);
        p.Width = newW;
    }
    if (filteredAdjustDPI_) {
        bitmap_->ConvertTo(lr24RGB);
        bitmap_->Resample(newW, newH, GlobalSettings().DefaultResampleFilter);
    } else {
        bitmap_->Resample(newW, newH, rfNone);
    }
}

// ---------------------------------------------------------------------------------------
// saving

bool TLumeronIO::SaveToFile(const std::filesystem::path& FileName, int FileType)
{
    if (FileType < 1) FileType = FileTypeForSaving(FileName, false, true);
    if (FileType == 0) FileType = Params().FileType;
    if (FileType == 0) FileType = lrfJPEG;
    if (FileType != lrfPDF && FileType != lrfLayers && FileType != lrfSVG) ValidateTarget(true);
    const TLRFileFormatInfo* row = FindFormatById(FileType);
    if (!row || !row->WriteRoutine) return Fail();
    if (row->BuiltIn) return SaveFormatFile(FileName, FileType);

    // A plug-in writer: written through the safe writer as well.
    aborting_ = true;
    StartWork(lrftBeforeSave);
    TLRBitmap* src = bitmap_;
    std::unique_ptr<TLRBitmap> converted;
    if (src->PixelFormat() != lr1g && src->PixelFormat() != lr24RGB) {
        converted = std::make_unique<TLRBitmap>(*src);
        if (!converted->ConvertTo(lr24RGB)) return Fail();
        src = converted.get();
    }
    TIOParams& p = Params();
    if (GlobalSettings().AutoSetBitDepth) p.SetBitDepthFromPixelFormat(src->PixelFormat(), FileType);
    TLRSafeFileWriter w(FileName);
    if (!w.IsOpen()) return Fail();
    aborting_ = false;
    TProgressRec prog = MakeProgress();
    RunGuarded(lrftAfterSave, [&] { row->WriteRoutine(w.Stream(), *src, p, prog); });
    if (w.Stream().Size() == 0) aborting_ = true;
    if (!aborting_ && w.Commit()) {
        p.FileName = FileName;
        p.FileType = FileType;
    } else {
        aborting_ = true;
    }
    FinishWork(lrftAfterSave);
    return !aborting_;
}

bool TLumeronIO::SaveFormatFile(const std::filesystem::path& FileName, int FileType)
{
    ValidateTarget(true);
    if (background_ && !OnWorkerThread()) {
        RunWorker([this, FileName, FileType] { SaveFormatFile(FileName, FileType); });
        return true;
    }
    aborting_ = true;
    const TLRCodec* codec = FindCodec(FileType);
    const bool viewFile = view_ && ViewFileRoutines(FileType) && ViewFileRoutines(FileType)->Save;
    if ((!codec || !codec->Write) && !viewFile) return Fail();
    // The data goes to a temporary file beside the target, which replaces it only when
    // everything was written: a failed save leaves the old file as it was.
    TLRSafeFileWriter w(FileName);
    if (!w.IsOpen()) return Fail();
    bool ok = SaveFormatStream(w.Stream(), FileType);
    if (ok && !w.Commit()) {
        aborting_ = true;
        ok = false;
    }
    if (ok) {
        Params().FileName = FileName;
        Params().FileType = FileType;
    }
    return ok;
}

bool TLumeronIO::WriteWithHeader(TLRStream& s, int FileType, TLRBitmap& bmp, TIOParams& p, TProgressRec& prog)
{
    const TLRCodec* codec = FindCodec(FileType);
    const char* magic = HeaderMagic(FileType);
    if (!streamHeaders_ || !magic) {
        codec->Write(s, bmp, p, prog);
        return !aborting_;
    }
    const int64_t start = s.Position();
    uint8_t h[12] = {};
    if (!s.Write(h, 12)) { aborting_ = true; return false; }
    codec->Write(s, bmp, p, prog);
    if (aborting_) return false;
    const int64_t end = s.Position();
    const int64_t length = end - start - 12;
    if (length < 0 || length > 0xFFFFFFFFll) { aborting_ = true; return false; }
    std::memcpy(h, magic, std::strlen(magic));
    h[8] = uint8_t(length);
    h[9] = uint8_t(length >> 8);
    h[10] = uint8_t(length >> 16);
    h[11] = uint8_t(length >> 24);
    if (!s.Seek(start) || !s.Write(h, 12) || !s.Seek(end)) { aborting_ = true; return false; }
    return true;
}

bool TLumeronIO::SaveFormatStream(TLRStream& Stream, int FileType)
{
    if (background_ && !OnWorkerThread()) {
        RunWorker([this, &Stream, FileType] { SaveFormatStream(Stream, FileType); });
        return true;
    }
    aborting_ = false;
    TProgressRec prog = MakeProgress();
    ValidateTarget(true);
    // Object files are written by the attached view (its layer installs the routine).
    if (const TLRViewFileRoutines* vf = view_ ? ViewFileRoutines(FileType) : nullptr; vf && vf->Save) {
        StartWork(lrftBeforeSave);
        aborting_ = !vf->Save(*view_, Stream, FileType);
        FinishWork(lrftAfterSave);
        return !aborting_;
    }
    const TLRCodec* codec = FindCodec(FileType);
    if (!codec || !codec->Write) return Fail();
    StartWork(lrftBeforeSave);
    // The writer gets a converted copy when it cannot take the pixel format: saving never
    // changes the picture being saved.
    TLRBitmap* src = bitmap_;
    std::unique_ptr<TLRBitmap> converted;
    if ((codec->WriteFormats & LRFormatBit(src->PixelFormat())) == 0) {
        converted = std::make_unique<TLRBitmap>(*src);
        if (!converted->ConvertTo(lr24RGB)) {
            aborting_ = true;
            FinishWork(lrftAfterSave);
            return false;
        }
        src = converted.get();
    }
    TIOParams& p = Params();
    if (GlobalSettings().AutoSetBitDepth) p.SetBitDepthFromPixelFormat(src->PixelFormat(), FileType);
    RunGuarded(lrftAfterSave, [&] { WriteWithHeader(Stream, FileType, *src, p, prog); });
    FinishWork(lrftAfterSave);
    return !aborting_;
}

// ---------------------------------------------------------------------------------------
// the I/O object of a view

std::unique_ptr<TLumeronIO> CreateViewIO(TLRView& view, TLRProgressEvent onProgress, TNotifyEvent onFinishWork)
{
    auto io = std::make_unique<TLumeronIO>(&view);
    io->OnProgress = std::move(onProgress);
    io->OnFinishWork = std::move(onFinishWork);
    return io;
}

TLumeronIO& ViewIO(TLRView& view, TLRProgressEvent onProgress, TNotifyEvent onFinishWork)
{
    static std::map<TLRView*, std::unique_ptr<TLumeronIO>> objects;
    auto it = objects.find(&view);
    if (it != objects.end()) return *it->second;
    auto io = CreateViewIO(view, std::move(onProgress), std::move(onFinishWork));
    TLumeronIO& ref = *io;
    objects.emplace(&view, std::move(io));
    // Registered after the object's own listener: it has detached when this one frees it.
    view.RegisterListener(
        [v = &view](int notice) {
            if (notice == lrvnDestroying) objects.erase(v);
        },
        &objects);
    return ref;
}

}  // namespace lr
