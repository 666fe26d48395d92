// TLumeronVect: the object file, the vector advanced file and DXF import.
#include "vector/LumeronVectFile.h"

#include <cmath>
#include <exception>
#include <limits>
#include <mutex>

#include "core/IOParams.h"
#include "core/LRBitmap.h"
#include "core/LRException.h"
#include "core/LRStream.h"
#include "io/LRFileFormats.h"
#include "io/LRViewFileHook.h"
#include "io/LumeronIO.h"
#include "platform/LRClipboard.h"
#include "platform/LRClipboardFormats.h"
#include "vector/LRDxf.h"
#include "vector/LRVFile.h"
#include "vector/LumeronVect.h"

namespace lr {

namespace {

// Sets a flag for a scope and puts the old value back on every exit.
class TFlagScope {
public:
    TFlagScope(bool& flag, bool value) : flag_(flag), old_(flag) { flag_ = value; }
    ~TFlagScope() { flag_ = old_; }
    TFlagScope(const TFlagScope&) = delete;
    TFlagScope& operator=(const TFlagScope&) = delete;

private:
    bool& flag_;
    bool old_;
};

// A stored scale that is not a positive finite number would poison every measure.
double SaneScale(double v) { return std::isfinite(v) && v > 0 ? v : 1.0; }

// Into the view's image parameters (creating the bitmap's own here would hide the
// resolution the I/O object read).
void RecordFile(TLumeronVect& view, const std::filesystem::path& FileName, int FileType)
{
    TIOParams& p = view.IO().Params();
    p.FileName = FileName;
    p.FileType = FileType;
}

}  // namespace

void InstallVectorFileRoutines()
{
    static std::once_flag once;
    std::call_once(once, [] {
        for (int type : {lrfLRV, lrfALL}) {
            TLRViewFileRoutines r;
            r.Load = [](TLRView& view, TLRStream& s, int FileType, const std::filesystem::path&) {
                auto* v = dynamic_cast<TLumeronVect*>(&view);
                if (!v) return false;
                try {
                    return FileType == lrfALL ? v->LoadAllFromStream(s) : v->LoadObjectsFromStream(s, false);
                } catch (const std::exception&) {
                    return false;  // picture I/O reports failures as a false result
                }
            };
            r.Save = [](TLRView& view, TLRStream& s, int FileType) {
                auto* v = dynamic_cast<TLumeronVect*>(&view);
                if (!v) return false;
                try {
                    return FileType == lrfALL ? v->SaveAllToStream(s) : v->SaveObjectsToStream(s, lrhAll);
                } catch (const std::exception&) {
                    return false;
                }
            };
            SetViewFileRoutines(type, std::move(r));
        }
        RegisterClipboardFormat(kLRVClipboardFormat, platform::kMimeLumeronVect);
    });
}

// ---------------------------------------------------------------- object block

bool TLumeronVect::IsObjectsStream(TLRStream& Stream) { return lr::IsObjectsStream(Stream); }

bool TLumeronVect::SaveObjectsToStream(TLRStream& Stream, int hobj)
{
    return WriteObjectsBlock(*this, Stream, hobj, measureScale_, hobj == lrhAll ? int(MUnit()) : -1);
}

bool TLumeronVect::SaveObjectsToFile(const std::filesystem::path& FileName, int hobj)
{
    if (FileName.empty()) return false;
    TLRSafeFileWriter w(FileName);
    if (!w.IsOpen()) return false;
    return SaveObjectsToStream(w.Stream(), hobj) && w.Commit();
}

bool TLumeronVect::LoadObjectsFromStream(TLRStream& Stream, bool Merge)
{
    // The whole block is read before the view changes: a damaged block raises and
    // leaves every object, picture and the template as they were.
    TLRVParsedBlock block;
    try {
        if (!ParseObjectsBlock(Stream, block)) return false;
    } catch (const ELRException&) {
        ViewIO(*this).SetAborting(true);
        Invalidate();
        throw;
    }
    const double scale = block.Scale;
    const int unit = block.Unit;
    CancelInteraction();
    {
        // No object-undo snapshot of the removal; the template keeps its picture and
        // ShareBitmaps is restored by the commit on every path.
        TFlagScope loading(loadingObjects_, true);
        CommitObjectsBlock(*this, std::move(block), Merge);
    }
    SetMeasureScaleValue(SaneScale(scale));
    if (unit >= 0 && unit < lruUnitCount) SetMUnit(TLRUnits(unit));
    DoVectorialChanged();
    Invalidate();
    return true;
}

bool TLumeronVect::LoadObjectsFromFile(const std::filesystem::path& FileName, bool Merge)
{
    TLRFileStream f;
    if (FileName.empty() || !f.Open(FileName, TLRFileStream::fmRead)) return false;
    if (!LoadObjectsFromStream(f, Merge)) return false;
    RecordFile(*this, FileName, lrfLRV);
    return true;
}

// ---------------------------------------------------------------- vector advanced file

bool TLumeronVect::IsAllStream(TLRStream& Stream)
{
    const int64_t start = Stream.Position();
    TLRByteReader r(Stream);
    const int64_t off = r.I32LE();
    bool ok = !r.Failed() && off >= 4 && off <= Stream.Size() - start && TLRLayers::IsLayerStream(Stream);
    if (ok) ok = Stream.Seek(start + off) && lr::IsObjectsStream(Stream);
    Stream.Seek(start);
    return ok;
}

bool TLumeronVect::SaveAllToStream(TLRStream& Stream)
{
    // The offset is counted from the start of this block (the file position in a file).
    const int64_t start = Stream.Position();
    if (!WriteI32LE(Stream, 0) || !Layers().SaveToStream(Stream)) return false;
    const int64_t end = Stream.Position();
    const int64_t off = end - start;
    if (off > std::numeric_limits<int32_t>::max()) return false;
    if (!Stream.Seek(start) || !WriteI32LE(Stream, int32_t(off)) || !Stream.Seek(end)) return false;
    return SaveObjectsToStream(Stream, lrhAll);
}

bool TLumeronVect::SaveAllToFile(const std::filesystem::path& FileName)
{
    if (FileName.empty()) return false;
    TLRSafeFileWriter w(FileName);
    if (!w.IsOpen()) return false;
    return SaveAllToStream(w.Stream()) && w.Commit();
}

bool TLumeronVect::LoadAllFromStream(TLRStream& Stream)
{
    const int64_t start = Stream.Position();
    if (!IsAllStream(Stream)) return false;
    TLRByteReader r(Stream);
    const int64_t off = r.I32LE();
    // The objects are read first, the layers next; the view changes only when both
    // were read whole.
    TLRVParsedBlock block;
    int64_t blockEnd = 0;
    try {
        Stream.Seek(start + off);
        if (!ParseObjectsBlock(Stream, block)) {
            Stream.Seek(start);
            return false;
        }
        blockEnd = Stream.Position();
    } catch (const ELRException&) {
        Stream.Seek(start);
        ViewIO(*this).SetAborting(true);
        throw;
    }
    Stream.Seek(start + 4);
    if (!Layers().LoadFromStream(Stream) || Stream.Position() > start + off) {
        Stream.Seek(start);
        return false;
    }
    const double scale = block.Scale;
    const int unit = block.Unit;
    CancelInteraction();
    {
        TFlagScope loading(loadingObjects_, true);
        CommitObjectsBlock(*this, std::move(block), false);
    }
    SetMeasureScaleValue(SaneScale(scale));
    Stream.Seek(blockEnd);
    DoVectorialChanged();
    Invalidate();
    return true;
}

bool TLumeronVect::LoadAllFromFile(const std::filesystem::path& FileName)
{
    TLRFileStream f;
    if (FileName.empty() || !f.Open(FileName, TLRFileStream::fmRead)) return false;
    if (!LoadAllFromStream(f)) return false;
    RecordFile(*this, FileName, lrfALL);
    return true;
}

// ---------------------------------------------------------------- DXF import

bool TLumeronVect::ImportDXF(const std::filesystem::path& FileName)
{
    CancelInteraction();
    const TLRBitmap* image = Layers().CurrentBitmap();
    if (!image) image = Bitmap();
    const int w = image ? image->Width() : 0;
    const int h = image ? image->Height() : 0;

    // Every entity copies the template with these few properties fixed.
    TLRVObject proto = TemplateObject();
    proto.BeginShape = lrvshNone;
    proto.EndShape = lrvshNone;
    proto.ShapeWidth = 10;
    proto.ShapeHeight = 20;
    proto.PenWidth = 1;
    proto.LabelPosition = 1;
    proto.LabelBorderShape = 1;
    proto.LabelRect = TRect{};

    bool ok = false;
    TLRFileStream f;
    if (!FileName.empty() && f.Open(FileName, TLRFileStream::fmRead)) {
        try {
            ok = ReadDXF(f, w, h, [&](const TLRDxfEntity& e) {
                TLRVObject o = proto;
                o.Kind = uint8_t(e.kind);
                o.Left = e.left;
                o.Top = e.top;
                o.Right = e.right;
                o.Bottom = e.bottom;
                if (e.kind == TLRDxfEntity::dxArc) {
                    o.ArcStart = e.arcStart;
                    o.ArcEnd = e.arcEnd;
                }
                AddRecord(o);
            });
        } catch (const std::exception&) {
            ok = false;  // the objects added so far stay
        }
    }
    DoVectorialChanged();
    Invalidate();
    return ok;
}

}  // namespace lr
