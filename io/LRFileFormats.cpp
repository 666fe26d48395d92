/*
 * Keeps the table of known file formats and works out which of them a file name or the bytes of a
 * stream belong to. The table is built on first use and guarded by a mutex; lookups hand out
 * pointers to its rows, which stay in place while the table grows. Built-in rows only state what a
 * format can do, and the codec table decides whether a reader or writer is really there. Content
 * detection wraps the stream in a probe, runs its tests in a fixed order where the first hit wins,
 * and puts the stream position back. File detection then weighs that answer against the extension.
 */
#include "io/LRFileFormats.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>

#include "core/IOParams.h"
#include "core/LRGlobalSettings.h"
#include "core/LRStream.h"
#include "io/LRCodec.h"
#include "platform/LRQtImageReader.h"

namespace lr {

namespace {

// Limits of content detection: it reads a bounded head of the data and at most this many
// directory entries, so a hostile file cannot make it read much or loop long.
constexpr int64_t kHeadSize = 64 * 1024;
// A directory with more entries is refused as a whole, not cut short, so the largest BigTIFF
// directory read is 4096 * 20 = 81920 bytes.
constexpr int kMaxDirEntries = 4096;
// Comments count towards this limit too, because each one uses up a turn of the token loop.
constexpr int kMaxPnmTokens = 501;
constexpr int kMaxDcxPages = 1024;
constexpr int kHighestLrvVersion = 87;  // 'W'

// The cast matters: toupper is undefined for negative values, which a plain char above 127 can
// have.
std::string Upper(std::string s)
{
    for (auto& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}
std::string Lower(std::string s)
{
    for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Empty items are dropped: "A;;B;" gives "A" and "B", and an empty string gives no items. Callers
// rely on this for lists that end in a semicolon.
std::vector<std::string> Split(const std::string& s, char sep)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= s.size()) {
        size_t p = s.find(sep, start);
        if (p == std::string::npos) p = s.size();
        if (p > start) out.push_back(s.substr(start, p - start));
        start = p + 1;
    }
    return out;
}

// --- the registry ---

struct TRegistry {
    // Not recursive: code that already holds it must use FindByIdLocked, since FindFormatById
    // would lock it a second time.
    std::mutex lock;
    // Each row is allocated on its own, so pointers given to callers survive a reallocation of the
    // vector.
    std::vector<std::unique_ptr<TLRFileFormatInfo>> rows;
};

// Does nothing; its non-null address in a row only says that the format counts as readable.
// ReaderAvailable asks the codec table for the real routine.
void Marker(TLRStream&, TLRBitmap&, TIOParams&, bool, TProgressRec&) {}
void WriteMarker(TLRStream&, TLRBitmap&, TIOParams&, TProgressRec&) {}
// Fills the test slot of built-in rows. DetectProbe skips those rows, as their content tests are
// written out there.
bool NoTest(TLRStream&, int) { return false; }

bool PlatformReaderPresent()
{
    return GlobalSettings().WICFileTypes != "-";
}

void AddBuiltIn(TRegistry& r, int type, const char* desc, const char* exts, bool readable, bool writable,
                bool platform = false)
{
    // A format that can be neither read nor written gets no row, so lookups do not find it.
    if (!readable && !writable) return;
    auto row = std::make_unique<TLRFileFormatInfo>();
    row->FileType = type;
    row->Description = desc;
    row->Extensions = exts;
    row->BuiltIn = true;
    if (readable) row->ReadRoutine = Marker;
    if (writable) row->WriteRoutine = WriteMarker;
    row->TestRoutine = NoTest;
    if (platform) row->CountRoutine = [](TLRStream&) { return 1; };
    r.rows.push_back(std::move(row));
}

// Declared ahead because Registry installs it, while its body needs Registry through
// FindFormatById.
bool NameHook(int FileType, std::string& Description, std::string& DefaultExt);

// The first caller fills the table and concurrent callers wait in call_once. Row order matters: an
// extension search returns the first row that lists the extension.
TRegistry& Registry()
{
    static TRegistry r;
    static std::once_flag once;
    std::call_once(once, [] {
        AddBuiltIn(r, 1, "TIFF Image", "TIF;TIFF;FAX;G3F;G3N", true, true);
        AddBuiltIn(r, 2, "GIF Image", "GIF", true, true);
        AddBuiltIn(r, 3, "JPEG Image", "JPEG;JPG;JPE;JIF;JFIF", true, true);
        AddBuiltIn(r, 4, "PaintBrush", "PCX", true, true);
        AddBuiltIn(r, 5, "Windows Bitmap", "BMP;DIB;RLE", true, true);
        AddBuiltIn(r, 21, "Raw Bitmap", "", true, true);
        AddBuiltIn(r, 6, "Windows Icon", "ICO", true, true);
        AddBuiltIn(r, 7, "Windows Cursor", "CUR", true, false);
        AddBuiltIn(r, 8, "Portable Network Graphics", "PNG", true, true);
        AddBuiltIn(r, 28, "DICOM Medical Image", "DICOM;DCM;DIC;V2", true, true);
        AddBuiltIn(r, 9, "Windows Metafile", "WMF", true, false);
        AddBuiltIn(r, 10, "Enhanced Metafile", "EMF", true, false);
        AddBuiltIn(r, 11, "Targa Image", "TARGA;TGA;VDA;ICB;VST", true, true);
        AddBuiltIn(r, 12, "Portable Pixmap", "PXM;PBM;PGM;PPM", true, true);
        AddBuiltIn(r, 16, "Wireless Bitmap", "WBMP", true, true);
        AddBuiltIn(r, 13, "JPEG2000", "JP2", true, true);
        AddBuiltIn(r, 14, "JPEG2000 Code Stream", "J2K;JPC;J2C", true, true);
        AddBuiltIn(r, 17, "PostScript", "PS;EPS", false, true);
        AddBuiltIn(r, 18, "Adobe PDF", "PDF;PDFA;EPDF", true, true);
        AddBuiltIn(r, 19, "Multipage PCX", "DCX", true, true);
        AddBuiltIn(r, 20, "Camera Raw Image",
                   "CRW;CR2;CR3;DNG;NEF;RAW;RAF;X3F;ORF;SRF;MRW;DCR;BAY;PEF;SR2;ARW;KDC;MEF;3FR;K25;ERF;"
                   "CAM;CS1;DC2;DCS;FFF;MDC;MOS;NRW;PTX;PXN;RDC;RW2;RWL;IIQ;SRW",
                   true, false);
        AddBuiltIn(r, 24, "Photoshop PSD", "PSD;PSB", true, true);
        AddBuiltIn(r, 25, "Vector Objects File", "LRV", true, true);
        AddBuiltIn(r, 27, "Vector Advanced File", "ALL", true, true);
        AddBuiltIn(r, 26, "Lumeron Layers", "LRN;LUMERON;LYR", true, true);
        AddBuiltIn(r, 31, "Scalable Vector Graphics", "SVG", false, true);
        // Decided once, when the table is built. Changing the setting to or from "-" later neither
        // adds nor removes these rows, though the lookups read the setting again on each call.
        if (PlatformReaderPresent()) {
            AddBuiltIn(r, 29, "Microsoft HD Photo", "HDP;WDP;JXR", true, true, true);
            AddBuiltIn(r, 32, "DirectDraw Surface", "DDS", true, true, true);
            AddBuiltIn(r, 33, "High Efficiency Image File", "HEIC;HEIF;HEICS;AVCS;HEIFS;AVIF;AVIFS", true, false,
                       true);
            AddBuiltIn(r, 34, "WebP", "WEBP", true, false, true);
            AddBuiltIn(r, 99, "Other Windows Images", "", true, false, true);
        }
        // The hook calls Registry itself, so it must not run inside this initialiser, where
        // call_once would wait for its own completion.
        SetFormatNameHook(NameHook);
    });
    return r;
}

// Row 99 takes its extensions from the WICFileTypes setting: every character except
// "*" and ".", upper-cased ("*.abc;*.xyz" -> "ABC;XYZ").
void RefreshOtherRow(TLRFileFormatInfo& row)
{
    std::string e;
    for (char c : GlobalSettings().WICFileTypes)
        if (c != '*' && c != '.') e += char(std::toupper(static_cast<unsigned char>(c)));
    while (!e.empty() && e.back() == ';') e.pop_back();
    row.Extensions = e;
}

// The caller must hold r.lock. Type 0 stands for "unknown" and matches no row.
TLRFileFormatInfo* FindByIdLocked(TRegistry& r, int type)
{
    if (type == 0) return nullptr;
    for (auto& row : r.rows)
        if (row->FileType == type) {
            // The extensions of this row are rebuilt at each lookup, so a changed setting shows up
            // without registering anything again.
            if (type == lrfOtherPlatform) RefreshOtherRow(*row);
            return row.get();
        }
    return nullptr;
}

// For an unknown type it returns false and leaves both strings as they were.
bool NameHook(int FileType, std::string& Description, std::string& DefaultExt)
{
    const TLRFileFormatInfo* row = FindFormatById(FileType);
    if (!row) return false;
    Description = row->Description;
    DefaultExt = DefaultExtension(*row);
    return true;
}

std::string StripDot(std::string ext)
{
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    return ext;
}

}  // namespace

// ----- lookups -----

std::string ExtensionOf(const std::filesystem::path& FileName)
{
    return StripDot(FileName.extension().string());
}

// Compares whole extensions without regard to case; "*." is a prefix to strip, not a wildcard.
// ".jpg" against "*.JPEG;*.JPG" becomes "JPG" and matches the second item, while "tif" does not
// match "*.TIFF". An empty extension matches nothing.
bool ExtensionInPatterns(const std::string& Ext, const std::string& Patterns)
{
    const std::string e = Upper(StripDot(Ext));
    if (e.empty()) return false;
    for (const auto& item : Split(Patterns, ';')) {
        std::string it = Upper(item);
        if (it.rfind("*.", 0) == 0) it.erase(0, 2);
        else if (!it.empty() && it[0] == '.') it.erase(0, 1);
        if (it == e) return true;
    }
    return false;
}

// The lock covers only the search. The pointer stays valid afterwards because rows live on the
// heap and are not removed from the table.
const TLRFileFormatInfo* FindFormatById(int FileType)
{
    TRegistry& r = Registry();
    std::lock_guard<std::mutex> g(r.lock);
    return FindByIdLocked(r, FileType);
}

// Extensions named in the WICFileTypes setting come first, ahead of built-in rows: with "*.jpg" in
// the setting, "jpg" gives the platform row and not the JPEG row. Otherwise the first row that
// lists the extension wins.
const TLRFileFormatInfo* FindFormatByExtension(const std::string& Ext)
{
    const std::string e = Lower(StripDot(Ext));
    if (e.empty()) return nullptr;
    TRegistry& r = Registry();
    std::lock_guard<std::mutex> g(r.lock);
    // The added semicolon lets the last item match like the others. Searching for ".XYZ;" in
    // "*.ABC;*.XYZ;" finds whole items only: ".YZ;" and ".XY;" are not found.
    const std::string wic = Upper(GlobalSettings().WICFileTypes) + ";";
    if (GlobalSettings().WICFileTypes != "-" && wic.find("." + Upper(e) + ";") != std::string::npos)
        if (auto* row = FindByIdLocked(r, lrfOtherPlatform)) return row;
    for (auto& row : r.rows)
        for (const auto& x : Split(row->Extensions, ';'))
            if (Lower(x) == e) return row.get();
    return nullptr;
}

// Video extensions are tried only after the table, so a registered format that lists one of them
// takes precedence. The result is 0 when nothing matches.
int FileTypeFromExtension(const std::string& Ext)
{
    if (const auto* row = FindFormatByExtension(Ext)) return row->FileType;
    if (ExtensionInPatterns(Ext, "*.MPEG;*.MPG;*.MP4;*.MKV")) return lrfMPEG;
    if (ExtensionInPatterns(Ext, "*.WMV")) return lrfWMV;
    return 0;
}

// Picks a type from the name alone. The result does not promise a writer: ".cur" gives 7, whose
// row has no write routine, so WriterAvailable has to be asked separately. AllowVideo affects only
// AVI; UseRegistry adds a last search that also finds formats added through RegisterFormat.
int FileTypeForSaving(const std::filesystem::path& FileName, bool AllowVideo, bool UseRegistry)
{
    const std::string ext = ExtensionOf(FileName);
    if (ext.empty()) return 0;
    const auto& wic = GlobalSettings().WICFileTypes;
    if (wic != "-" && ExtensionInPatterns(ext, wic)) return lrfOtherPlatform;
    struct TPat { const char* patterns; int type; };
    // Kept apart from the registry, so a type is returned even when it has no row, as with the
    // platform formats when the setting is "-".
    static const TPat chain[] = {
        {"*.JPEG;*.JPG;*.JPE;*.JIF;*.JFIF", 3}, {"*.JP2", 13}, {"*.J2K;*.JPC;*.J2C", 14}, {"*.PCX", 4},
        {"*.DCX", 19}, {"*.GIF", 2}, {"*.TIFF;*.TIF;*.FAX;*.G3F;*.G3N", 1}, {"*.PNG", 8},
        {"*.BMP;*.DIB;*.RLE", 5}, {"*.TARGA;*.TGA;*.VDA;*.ICB;*.VST", 11}, {"*.PXM;*.PBM;*.PGM;*.PPM", 12},
        {"*.ICO", 6}, {"*.WBMP", 16}, {"*.PS;*.EPS", 17}, {"*.PDF;*.PDFA;*.EPDF", 18}, {"*.PSD;*.PSB", 24},
        {"*.HDP;*.WDP;*.JXR", 29}, {"*.DDS", 32}, {"*.HEIC;*.HEIF;*.HEICS;*.AVCS;*.HEIFS;*.AVIF;*.AVIFS", 33},
        {"*.7Z;*.TAR;*.ZIP;*.ZIPX;*.BZIP2;*.BZ2;*.GZIP;*.CAB;*.RAR;*.EPUB;*.ISO;*.CHM;*.LZH", 8292},
        {"*.WEBP", 34}, {"*.DICOM;*.DCM;*.DIC;*.V2", 28}, {"*.ALL", 27}, {"*.LRN;*.LUMERON;*.LYR", 26},
        {"*.CUR", 7}, {"*.EMF", 10}, {"*.WMF", 9}, {"*.LRV", 25}, {"*.SVG", 31},
    };
    for (const auto& p : chain)
        if (ExtensionInPatterns(ext, p.patterns)) return p.type;
    // Built once into "*.CRW;*.CR2;..." form. The semicolon left at the end is harmless because
    // Split drops empty items.
    static const std::string rawList = [] {
        std::string s;
        for (const auto& x : Split("CRW;CR2;CR3;DNG;NEF;RAW;RAF;X3F;ORF;SRF;MRW;DCR;BAY;PEF;SR2;ARW;KDC;MEF;3FR;"
                                   "K25;ERF;CAM;CS1;DC2;DCS;FFF;MDC;MOS;NRW;PTX;PXN;RDC;RW2;RWL;IIQ;SRW", ';'))
            s += "*." + x + ";";
        return s;
    }();
    if (ExtensionInPatterns(ext, rawList)) return lrfRAW;
    if (AllowVideo && ExtensionInPatterns(ext, "*.AVI")) return lrfAVI;
    if (UseRegistry) return FileTypeFromExtension(ext);
    return 0;
}

// The first extension in a row is its default, so the order in the table matters: "TIF;TIFF;FAX"
// gives "tif". A row without extensions gives an empty string.
std::string DefaultExtension(const TLRFileFormatInfo& Row)
{
    auto parts = Split(Row.Extensions, ';');
    return parts.empty() ? std::string() : Lower(parts[0]);
}

int ExtensionCount(int FileType)
{
    const auto* row = FindFormatById(FileType);
    return row ? int(Split(row->Extensions, ';').size()) : 0;
}

// Index counts from 0, and an index out of range or an unknown type gives an empty string. The
// case is that of the table: type 1, index 1 gives "TIFF".
std::string ExtensionAt(int FileType, int Index)
{
    const auto* row = FindFormatById(FileType);
    if (!row) return {};
    auto parts = Split(row->Extensions, ';');
    return (Index >= 0 && Index < int(parts.size())) ? parts[size_t(Index)] : std::string();
}

// Returns a copy of the pointer list, so a caller can walk it without the lock. DetectProbe
// depends on this: the test routines it calls may use the lookups, which take the same mutex.
std::vector<const TLRFileFormatInfo*> RegisteredFormats()
{
    TRegistry& r = Registry();
    std::lock_guard<std::mutex> g(r.lock);
    std::vector<const TLRFileFormatInfo*> out;
    for (auto& row : r.rows) {
        if (row->FileType == lrfOtherPlatform) RefreshOtherRow(*row);
        out.push_back(row.get());
    }
    return out;
}

// Refuses type 0 and types already taken. The row goes to the end of the table, so an extension
// shared with a built-in format still leads to the built-in row.
bool RegisterFormat(TLRFileFormatInfo Row)
{
    if (Row.FileType == 0) return false;
    TRegistry& r = Registry();
    std::lock_guard<std::mutex> g(r.lock);
    if (FindByIdLocked(r, Row.FileType)) return false;
    // Forced to false whatever the caller set: this flag makes DetectProbe call the row's test
    // routine and makes ReaderAvailable accept its read routine without a codec.
    Row.BuiltIn = false;
    Row.Extensions = Upper(Row.Extensions);
    r.rows.push_back(std::make_unique<TLRFileFormatInfo>(std::move(Row)));
    return true;
}

// A row added through RegisterFormat needs only its read routine. A built-in row holds a
// placeholder there, so a codec with a Read function must exist as well.
bool ReaderAvailable(int FileType)
{
    const auto* row = FindFormatById(FileType);
    if (!row || !row->ReadRoutine) return false;
    if (!row->BuiltIn) return true;
    const TLRCodec* c = FindCodec(FileType);
    return c && c->Read;
}

bool WriterAvailable(int FileType)
{
    const auto* row = FindFormatById(FileType);
    if (!row || !row->WriteRoutine) return false;
    if (!row->BuiltIn) return true;
    const TLRCodec* c = FindCodec(FileType);
    return c && c->Write;
}

// Video names get the caller's Default and no lookup. Other names need a row that can be read; the
// content of the file is not looked at.
bool CanLoadFile(const std::filesystem::path& FileName, bool Default)
{
    const std::string ext = ExtensionOf(FileName);
    if (ExtensionInPatterns(ext, std::string(kVideoPatterns) + ";*.AVI")) return Default;
    const auto* row = FindFormatByExtension(ext);
    if (!row) return false;
    // The built-in SVG row is write-only, so reading depends on a row of type 8214, which is not
    // built in and has to come through RegisterFormat.
    if (row->FileType == lrfSVG) {
        if (FindFormatById(8214)) return ReaderAvailable(8214);
        return false;
    }
    return ReaderAvailable(row->FileType);
}

// ----- content detection -----

namespace {

// The data under test: a bounded head read once, plus bounded random access for the
// directory-walking tests. Offsets are relative to the start position.
class TProbe {
public:
    // Sizes count from start, not from the beginning of the stream: 100000 bytes with start 12
    // give a size of 99988 and a head of 65536. After a short read the head shrinks to what
    // arrived, so tests do not see filler bytes as data.
    TProbe(TLRStream& s, int64_t start) : s_(s), start_(start)
    {
        size_ = s.Size() - start;
        if (size_ < 0) size_ = 0;
        head_.resize(size_t(std::min<int64_t>(size_, kHeadSize)));
        if (!head_.empty() && s.Seek(start)) {
            int64_t got = s.Read(head_.data(), int64_t(head_.size()));
            head_.resize(size_t(got > 0 ? got : 0));
        } else {
            head_.clear();
        }
    }
    int64_t Size() const { return size_; }
    size_t HeadSize() const { return head_.size(); }
    const uint8_t* Head() const { return head_.data(); }
    // Gives -1 beyond the head, which equals no byte value. A test with only an upper bound would
    // accept it, so ranges need a lower bound or a length check too.
    int B(size_t i) const { return i < head_.size() ? head_[i] : -1; }
    // The explicit length can take in the terminating zero: Eq(0, "JFIF", 5) requires the four
    // letters followed by a zero byte.
    bool Eq(size_t off, const char* text, size_t n) const
    {
        return off + n <= head_.size() && std::memcmp(head_.data() + off, text, n) == 0;
    }
    bool Eq(size_t off, const char* text) const { return Eq(off, text, std::strlen(text)); }
    // Fields of the head in either byte order; 0 beyond it.
    uint16_t U16(size_t off, bool le) const
    {
        TLRByteReader r(head_.data(), int64_t(head_.size()));
        r.SetBigEndian(!le);
        r.Seek(int64_t(off));
        return r.U16();
    }
    uint32_t U32(size_t off, bool le) const
    {
        TLRByteReader r(head_.data(), int64_t(head_.size()));
        r.SetBigEndian(!le);
        r.Seek(int64_t(off));
        return r.U32();
    }
    // Reads n bytes at a relative offset anywhere in the data (short reads fail).
    bool ReadAt(int64_t off, void* dst, int64_t n) const
    {
        // Checking off against size_ first keeps size_ - off from going negative and the sum off +
        // n below from overflowing.
        if (off < 0 || n < 0 || off > size_ || n > size_ - off) return false;
        if (off + n <= int64_t(head_.size())) {
            std::memcpy(dst, head_.data() + off, size_t(n));
            return true;
        }
        // Beyond the head the real stream is moved, even though the method is const.
        // DetectStreamType restores the position at the end.
        return s_.Seek(start_ + off) && s_.Read(dst, n) == n;
    }

private:
    TLRStream& s_;
    int64_t start_;
    int64_t size_ = 0;
    std::vector<uint8_t> head_;
};

struct TDirEntry {
    uint16_t Tag = 0, Type = 0;
    uint64_t Count = 0;
    uint64_t Value = 0;  // the value field's first item when it fits (short or long)
};

// Reads the first TIFF directory (classic or BigTIFF); false when it cannot be read.
bool ReadFirstDirectory(const TProbe& p, bool le, bool big, uint64_t offset, std::vector<TDirEntry>& out)
{
    out.clear();
    auto u64 = [](TLRByteReader& r) {
        const uint64_t a = r.U32(), b = r.U32();
        return r.BigEndian() ? a << 32 | b : b << 32 | a;
    };
    // Tested before the conversion to int64_t, so a huge unsigned offset cannot turn negative.
    if (offset >= uint64_t(p.Size())) return false;
    uint8_t cnt[8];
    uint64_t count;
    int64_t pos = int64_t(offset);
    const int countSize = big ? 8 : 2;
    if (!p.ReadAt(pos, cnt, countSize)) return false;
    TLRByteReader cr(cnt, countSize);
    cr.SetBigEndian(!le);
    count = big ? u64(cr) : cr.U16();
    pos += countSize;
    if (count == 0 || count > uint64_t(kMaxDirEntries)) return false;
    // Tag and type take 2 bytes each; count and value take 4 each in classic TIFF (12 in all) and
    // 8 each in BigTIFF (20 in all).
    const int entrySize = big ? 20 : 12;
    std::vector<uint8_t> buf(size_t(count) * entrySize);
    if (!p.ReadAt(pos, buf.data(), int64_t(buf.size()))) return false;
    TLRByteReader r(buf.data(), int64_t(buf.size()));
    r.SetBigEndian(!le);
    for (uint64_t i = 0; i < count; ++i) {
        // Seeks to each entry's start because the read below may leave part of the value field
        // unread.
        r.Seek(int64_t(i) * entrySize);
        TDirEntry d;
        d.Tag = r.U16();
        d.Type = r.U16();
        d.Count = big ? u64(r) : r.U32();
        // A short sits at the front of the value field. In big-endian order the bytes 00 C8 00 00
        // must be read as the 16-bit value 200; read as 32 bits they would give 13107200.
        d.Value = (d.Type == 3) ? r.U16() : r.U32();
        out.push_back(d);
    }
    return !r.Failed();
}

const TDirEntry* FindTag(const std::vector<TDirEntry>& dir, int tag)
{
    for (const auto& e : dir)
        if (e.Tag == tag) return &e;
    return nullptr;
}

// A valid TIFF header with a readable first directory; fills the directory.
bool TiffDirectory(const TProbe& p, std::vector<TDirEntry>& dir)
{
    bool le;
    if (p.Eq(0, "II")) le = true;
    else if (p.Eq(0, "MM")) le = false;
    else return false;
    const uint16_t magic = p.U16(2, le);
    bool big = false;
    uint64_t offset;
    if (magic == 43) {
        // BigTIFF states its offset size, which must be 8, followed by a zero word, before the
        // 8-byte directory offset.
        if (p.U16(4, le) != 8 || p.U16(6, le) != 0) return false;
        big = true;
        // The low half comes first in little-endian files and the high half first in big-endian
        // ones, hence the swapped positions.
        uint64_t lo = p.U32(le ? 8 : 12, le), hi = p.U32(le ? 12 : 8, le);
        offset = hi << 32 | lo;
    } else {
        // Any magic other than 43 is read as classic TIFF, so raw files starting with "IIRO" also
        // get their directory read. DetectProbe tells them apart with RawSignature.
        offset = p.U32(4, le);
    }
    if (offset == 0 || offset >= uint64_t(p.Size())) return false;
    return ReadFirstDirectory(p, le, big, offset, dir);
}

bool RawSignature(const TProbe& p)
{
    if (p.Size() <= 16) return false;
    const bool order = p.Eq(0, "MM") || p.Eq(0, "II");
    if (order && (p.Eq(2, "RO") || p.Eq(2, "OR") || p.Eq(2, "RS"))) return true;
    if (p.Eq(0, "FUJIFILM")) return true;
    if (p.Eq(1, "MRM")) return true;
    if (order && p.Eq(8, "CR")) return true;
    if (order && p.B(6) == 'H' && p.B(11) == 'C' && p.B(12) == 'D' && p.B(13) == 'R') return true;
    return false;
}

// Recognises raw files with an ordinary TIFF header by their tags: a DNG version (50706), a
// photometric value (262) for sensor data, or a small first picture beside sub-directories (330).
// With tags 330 and 37398 present, a first picture of 160 x 120 counts as raw, while one of 4000 x
// 3000 does not.
bool RawDisguisedAsTiff(const std::vector<TDirEntry>& dir)
{
    if (const auto* e = FindTag(dir, 50706); e && e->Type == 1 && e->Count == 4) return true;
    if (const auto* e = FindTag(dir, 262); e && e->Type == 3 && e->Count == 1 &&
                                           (e->Value == 32803 || e->Value == 34892))
        return true;
    if (FindTag(dir, 330) && FindTag(dir, 37398)) {
        const auto* w = FindTag(dir, 256);
        const auto* h = FindTag(dir, 257);
        if (w && h && w->Value < 200 && h->Value < 200) return true;
    }
    return false;
}

bool IsDicom(const TProbe& p) { return p.Eq(128, "DICM"); }

// Reads the directory without looking at the magic number and requires all five tags. It has to
// run before the TIFF test, whose own header check is just as lenient.
bool IsHdPhoto(const TProbe& p)
{
    if (p.Size() <= 8 || !p.Eq(0, "II")) return false;
    std::vector<TDirEntry> dir;
    if (!ReadFirstDirectory(p, true, false, p.U32(4, true), dir)) return false;
    for (int tag : {48256, 48257, 48129, 48320, 48321})
        if (!FindTag(dir, tag)) return false;
    return true;
}

// kind is 1 for icons and 2 for cursors. The signature is weak, so each directory entry is checked
// too: reserved byte zero, size not zero, and data starting after the entry itself. For entry 0
// that means an offset of at least 6 + 16 = 22.
bool IsIconOrCursor(const TProbe& p, int kind)
{
    if (p.Size() < 23) return false;
    if (p.U16(0, true) != 0 || p.U16(2, true) != kind) return false;
    const int count = p.U16(4, true);
    if (count == 0) return false;
    for (int i = 0; i < count; ++i) {
        const size_t e = 6 + size_t(i) * 16;
        uint8_t entry[16];
        // Up to 65535 entries of 16 bytes can reach far past the head, so this goes through
        // ReadAt.
        if (!p.ReadAt(int64_t(e), entry, 16)) return false;
        TLRByteReader r(entry, sizeof entry);
        r.Skip(3);
        const uint8_t reserved = r.U8();
        r.Skip(4);
        const uint32_t size = r.U32LE(), off = r.U32LE();
        if (reserved != 0 || size == 0 || off < e + 16) return false;
    }
    return true;
}

// The format has no signature at its start, so only plausible field values can be checked. An icon
// header also has 0 and 1 in bytes 1 and 2, which is why the icon and cursor tests come first.
bool IsTarga(const TProbe& p)
{
    if (p.HeadSize() < 18) return false;
    const int type = p.B(2), cmap = p.B(1), depth = p.B(16);
    if (type != 1 && type != 2 && type != 3 && type != 9 && type != 10 && type != 11) return false;
    if (cmap != 0 && cmap != 1) return false;
    if (depth != 1 && depth != 4 && depth != 8 && depth != 16 && depth != 24 && depth != 32) return false;
    return p.U16(12, true) != 0 && p.U16(14, true) != 0;
}

// The portable-bitmap header read with the token rules of the PNM reader.
bool IsPnm(const TProbe& p)
{
    if (!(p.B(0) == 'P' && p.B(1) >= '1' && p.B(1) <= '6')) return false;
    const uint8_t* d = p.Head();
    const size_t n = p.HeadSize();
    size_t i = 0;
    auto isTok = [](uint8_t c) { return std::isalnum(c) != 0; };
    std::vector<std::string> tokens;
    for (int t = 0; t < kMaxPnmTokens && i < n && tokens.size() < 3; ++t) {
        bool comment = false;
        while (i < n && !isTok(d[i])) {
            if (d[i] == '#') {
                while (i < n && d[i] != '\r' && d[i] != '\n') ++i;
                comment = true;
                break;
            }
            ++i;
        }
        if (comment) continue;  // a comment token: skipped
        std::string tok;
        while (i < n && isTok(d[i])) tok += char(d[i++]);
        if (i < n) ++i;  // the character that ends the token
        if (!tok.empty()) tokens.push_back(tok);
    }
    if (tokens.size() < 3) return false;
    auto num = [](const std::string& s) -> int64_t {
        // Nine digits at most keep the value small enough that stoll cannot overflow and throw.
        if (s.empty() || s.size() > 9) return -1;
        for (char c : s)
            if (c < '0' || c > '9') return -1;
        return std::stoll(s);
    };
    // "P5 640 480" passes with three tokens. "P5640 480 255" fails, because its first token has
    // five characters.
    return tokens[0].size() == 2 && num(tokens[1]) > 0 && num(tokens[2]) > 0;
}

// The page table is a list of 32-bit offsets ended by a zero. Each offset must lie inside the data
// and at least one page is needed. The table limit ends at byte 4 + 1024 * 4 = 4100, well within a
// full head.
bool IsDcx(const TProbe& p)
{
    if (p.U32(0, true) != 0x3ADE68B1u || p.HeadSize() < 8) return false;
    int pages = 0;
    for (int i = 0; i < kMaxDcxPages; ++i) {
        const size_t off = 4 + size_t(i) * 4;
        if (off + 4 > p.HeadSize()) break;
        const uint32_t page = p.U32(off, true);
        if (page == 0) break;
        if (int64_t(page) >= p.Size()) return false;
        ++pages;
    }
    return pages > 0;
}

bool IsWmf(const TProbe& p)
{
    // A placeable metafile puts a 22-byte header in front of the standard one, so the fields are
    // checked from there.
    const size_t h = p.U32(0, true) == 0x9AC6CDD7u ? 22 : 0;
    if (h + 18 > p.HeadSize()) return false;
    return p.U16(h, true) == 1 && p.U16(h + 2, true) == 9 && p.U16(h + 16, true) == 0;
}

// The fields are big-endian. Version 2 is the large-document variant, and the ranges reject files
// that merely start with the same four letters.
bool IsPsd(const TProbe& p)
{
    if (p.HeadSize() < 26 || !p.Eq(0, "8BPS")) return false;
    const int version = p.U16(4, false), channels = p.U16(12, false), depth = p.U16(22, false),
              mode = p.U16(24, false);
    return (version == 1 || version == 2) && channels >= 1 && channels <= 24 &&
           ((depth >= 1 && depth <= 16) || depth == 32) && mode < 10;
}

// The version is one character from '1' to 'W'. Past the head B gives -1, which fails the lower
// bound.
bool LrvAt(const TProbe& p, size_t off)
{
    return p.Eq(off, "LRV") && p.B(off + 3) >= '1' && p.B(off + 3) <= kHighestLrvVersion;
}
bool LayersAt(const TProbe& p, size_t off) { return p.Eq(off, "LUMERONLAYERS") && p.B(off + 21) > 0; }

// The first four bytes give the little-endian offset of the object part, and the layer part starts
// right after them. With an offset of 5000, the layer signature is expected at 4 and "LRV" at
// 5000, which ReadAt can fetch even beyond the head.
bool IsVectorAdvanced(const TProbe& p)
{
    const uint32_t off = p.U32(0, true);
    if (p.HeadSize() < 4 || int64_t(off) > p.Size() || off < 4) return false;
    if (!LayersAt(p, 4)) return false;
    uint8_t lrv[4];
    return p.ReadAt(off, lrv, 4) && std::memcmp(lrv, "LRV", 3) == 0 && lrv[3] >= '1' &&
           lrv[3] <= kHighestLrvVersion;
}

// Accepts the start marker at any of the first 150 positions, so some leading bytes are tolerated.
// Raw signatures are excluded first, since such a file could hold the same three bytes near its
// start.
bool IsPlainJpeg(const TProbe& p)
{
    if (RawSignature(p)) return false;
    for (size_t i = 0; i < 150; ++i)
        if (p.B(i) == 0xFF && p.B(i + 1) == 0xD8 && p.B(i + 2) == 0xFF) return true;
    return false;
}

// Qt sees only the head, not the whole stream. A type is returned only if its row exists, because
// the platform rows may not have been registered.
int PlatformContentType(const TProbe& p)
{
    if (GlobalSettings().WICFileTypes == "-" || p.HeadSize() == 0) return 0;
    const std::string f = platform::QtDetectFormat(p.Head(), p.HeadSize());
    if (f.empty()) return 0;
    if (f == "webp") return FindFormatById(lrfWEBP) ? lrfWEBP : 0;
    if (f == "dds") return FindFormatById(lrfDDS) ? lrfDDS : 0;
    if (f == "heif" || f == "heic" || f == "avif") return FindFormatById(lrfHEIF) ? lrfHEIF : 0;
    // Formats with an own codec or row are never handed to the platform reader.
    static const char* const own[] = {"bmp", "gif", "tiff", "tif", "pcx", "tga", "ico", "cur", "pbm", "pgm",
                                      "ppm", "jpeg", "jpg", "png", "wbmp", "jp2", "svg", "svgz", "dcx"};
    for (const char* o : own)
        if (f == o) return 0;
    return FindFormatById(lrfOtherPlatform) ? lrfOtherPlatform : 0;
}

// The order is part of the logic: stricter signatures mostly come before weaker ones, and the
// first hit ends the search. A new test belongs before any existing one that would also accept its
// files.
int DetectProbe(const TProbe& p, TLRStream& s, int64_t start)
{
    const int64_t size = p.Size();
    // The zero-terminated names here and below mark data with a 12-byte stream header, so more
    // than 12 bytes means something follows it.
    if (size > 12 && p.Eq(0, "JFIF", 5)) return lrfJPEG;
    if (size > 13 && p.Eq(0, "GIF")) return lrfGIF;
    if (size > 12 && p.Eq(0, "PCX2", 5)) return lrfPCX;
    if (size > 4 && p.Eq(0, "PCX", 4)) return lrfPCX;
    if (size > 128 && p.B(0) == 0x0A && p.B(1) <= 5) return lrfPCX;
    if (size > 12 && p.Eq(0, "TIFF", 5)) return lrfTIFF;
    if (IsHdPhoto(p) && FindFormatById(lrfHDP)) return lrfHDP;
    std::vector<TDirEntry> dir;
    // Width and height tags are required. A raw file in disguise is passed over here and picked up
    // near the end, if no test in between claims it.
    if (size > 20 && TiffDirectory(p, dir) && FindTag(dir, 256) && FindTag(dir, 257) &&
        !RawDisguisedAsTiff(dir) && !IsDicom(p))
        return RawSignature(p) ? lrfRAW : lrfTIFF;
    if (size > 8 && p.B(0) == 0x89 && p.Eq(1, "PNG")) return lrfPNG;
    if (IsDicom(p)) return lrfDICOM;
    if (IsIconOrCursor(p, 1)) return lrfICO;
    if (IsIconOrCursor(p, 2)) return lrfCUR;
    if (IsTarga(p)) return lrfTGA;
    if (IsPnm(p)) return lrfPXM;
    if (p.U32(0, false) == 12 && p.U32(4, false) == 0x6A502020u && p.U32(8, false) == 0x0D0A870Au) return lrfJP2;
    if (p.U16(0, false) == 0xFF4F && p.U16(2, false) == 0xFF51) return lrfJ2K;
    if (p.Eq(0, "RIFF") && p.Eq(8, "AVI ")) return lrfAVI;
    if (IsDcx(p)) return lrfDCX;
    if (IsWmf(p)) return lrfWMF;
    if (p.HeadSize() >= 44 && p.U32(0, true) == 1 && p.U32(40, true) == 0x464D4520u) return lrfEMF;
    if (IsPsd(p)) return lrfPSD;
    if (LrvAt(p, 0)) return lrfLRV;
    if (LayersAt(p, 0)) return lrfLayers;
    if (IsVectorAdvanced(p)) return lrfALL;
    if (IsPlainJpeg(p)) return lrfJPEG;
    if (size > 14 && p.Eq(0, "BM")) return lrfBMP;
    // Added formats are asked only after the built-in tests found nothing, so they cannot take
    // over content recognised above. The stream is put back to the start around each call because
    // a test routine may leave it anywhere.
    for (const TLRFileFormatInfo* row : RegisteredFormats()) {
        if (row->BuiltIn || !row->TestRoutine) continue;
        s.Seek(start);
        const bool hit = row->TestRoutine(s, row->FileType);
        s.Seek(start);
        if (hit) return row->FileType;
    }
    // The camera-raw answer: TIFF-structured raw files and the known raw signatures.
    if ((size > 20 && TiffDirectory(p, dir) && RawDisguisedAsTiff(dir)) || RawSignature(p)) return lrfRAW;
    // Last resort, reached only when the tests above and the added formats all declined.
    return PlatformContentType(p);
}

}  // namespace

// Detects from the current position and returns there afterwards. Anything thrown on the way, also
// by an added format's test routine, counts as "unknown" (0).
int DetectStreamType(TLRStream& Stream)
{
    const int64_t start = Stream.Position();
    int type = 0;
    try {
        TProbe probe(Stream, start);
        type = DetectProbe(probe, Stream, start);
    } catch (...) {
        type = 0;
    }
    Stream.Seek(start);
    return type;
}

// Mode 0 goes mainly by content, mode 1 wants content and extension to agree, and mode 2 falls
// back on the extension when the content is unknown. PNG data named "a.jpg" gives 8, 0 and 8 for
// the three modes; unrecognised data under that name gives 0, 0 and 3.
int DetectFileType(const std::filesystem::path& FileName, int Mode)
{
    std::error_code ec;
    // The error_code overload reports a missing or unreadable path as false instead of throwing.
    if (FileName.empty() || !std::filesystem::is_regular_file(FileName, ec)) return 0;
    int content = 0;
    {
        TLRFileStream f;
        if (!f.Open(FileName, TLRFileStream::fmRead)) return 0;
        content = DetectStreamType(f);
    }
    const std::string ext = ExtensionOf(FileName);
    const TLRFileFormatInfo* row = FindFormatByExtension(ext);
    // Camera files often look like plain TIFF, so a raw extension overrides a TIFF answer in every
    // mode, and a platform-reader answer in modes other than 0.
    if (row && row->FileType == lrfRAW && (content == lrfTIFF || (content == lrfOtherPlatform && Mode != 0)))
        return lrfRAW;
    // For an added format the extension decides, whatever the content test said and in every mode.
    if (row && !row->BuiltIn) return row->FileType;
    if (Mode == 1 && content != 0) {
        if (row) {
            if (content == lrfICO || content == lrfCUR) return row->FileType;
            return content == row->FileType ? content : 0;
        }
        // AVI has no built-in row, so its extension is compared by name; other content without a
        // matching row gives 0 in this mode.
        return (content == lrfAVI && Lower(ext) == "avi") ? content : 0;
    }
    if (Mode == 2 && content == 0 && row) return row->FileType;
    return content;
}

}  // namespace lr
