/*
 * Holds the parameter record that goes with one image: its defaults, copying, keeping linked
 * fields in step, and a compressed binary form. One template walks the fields in a fixed order and
 * drives either the write or the read archive, so saving and loading share a single layout. Saving
 * serializes, deflates and writes a header; loading checks the header, inflates, parses into a
 * temporary object and then copies it over. Process-wide defaults feed the reset code, and a
 * process-wide hook supplies the format names used in descriptions.
 */
#include "core/IOParams.h"

#include <zlib.h>

#include <chrono>
#include <cctype>
#include <cstring>
#include <type_traits>

#include "core/LRException.h"
#include "core/LRGlobalSettings.h"
#include "core/LRStream.h"

namespace lr {

namespace {

// Limits of the stream form: the parameters of one image never come near these.
constexpr int64_t kMaxPackedSize = 64 * 1024 * 1024;    // uncompressed record
constexpr int64_t kMaxItemCount = 16 * 1024 * 1024;     // elements of one list or string
// Loading accepts exactly this number, so raising it makes streams saved with the old number be
// refused. Raise it whenever the field order or a field's stored width changes.
constexpr uint32_t kStreamVersion = 1;
constexpr char kMagic[] = "LRIOPARAMSMAGIC";             // 15 bytes, written without the zero
// The array itself has 16 bytes with its terminating zero, so sizeof kMagic would be one too many
// for both the write and the compare.
constexpr int kMagicLen = 15;
const char* const kBadStream =
    "Invalid TIOParams stream. Do not use TIOParams.LoadFromStream or LoadFromFile to load "
    "parameters from image files";

// One pointer for the whole process, null until SetFormatNameHook stores something.
// FormatDescription returns an empty string while it is null.
TFormatNameHook& NameHook()
{
    static TFormatNameHook hook = nullptr;
    return hook;
}

// Wall-clock time in whole seconds since the system clock's epoch; SetDefaults stamps TGA_Date
// with it.
int64_t NowSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch()).count();
}

// --- archives for the stream form ---

class TWriteArchive {
public:
    // The finished record grows here; SaveToStream adds the version first and the fields after it,
    // then compresses the whole buffer.
    std::vector<uint8_t> buf;
    // Appends n bytes unchanged. An empty string or vector gives n = 0 and adds nothing.
    void Raw(const void* p, size_t n) { auto b = static_cast<const uint8_t*>(p); buf.insert(buf.end(), b, b + n); }
    // Stores a number at its exact width with no padding or type mark, so the reader must ask for
    // the same T. Num<uint32_t>(3), for example, adds the bytes 03 00 00 00.
    template <class T> void Num(T v)
    {
        static_assert(std::is_arithmetic_v<T>);
        uint8_t b[sizeof(T)];
        std::memcpy(b, &v, sizeof(T));  // little-endian machines only (the build targets them)
        Raw(b, sizeof(T));
    }
    // The overloads take non-const references because SerializeIOParams is shared with the read
    // archive, which has to assign through them. Each overload here needs a twin in TReadArchive
    // that consumes the same bytes.
    void operator()(bool& v) { Num<uint8_t>(v ? 1 : 0); }
    void operator()(int& v) { Num<int32_t>(v); }
    void operator()(uint32_t& v) { Num<uint32_t>(v); }
    void operator()(int64_t& v) { Num<int64_t>(v); }
    void operator()(double& v) { Num<double>(v); }
    // A four-byte length comes first, then the bytes without a terminator: "abc" takes 4 + 3 = 7
    // bytes. Embedded zeros therefore survive.
    void operator()(std::string& s) { Num<uint32_t>(uint32_t(s.size())); Raw(s.data(), s.size()); }
    void operator()(std::u16string& s)
    {
        // The count is in 16-bit units, not bytes: two units take 4 + 2 * 2 = 8 bytes.
        Num<uint32_t>(uint32_t(s.size()));
        for (char16_t c : s) Num<uint16_t>(uint16_t(c));
    }
    // Being a non-template, this wins over the vector template below, which could not handle the
    // element type because there is no overload for a single uint8_t.
    void operator()(std::vector<uint8_t>& v) { Num<uint32_t>(uint32_t(v.size())); Raw(v.data(), v.size()); }
    void operator()(std::filesystem::path& p) { std::string s = p.string(); (*this)(s); }
    // Num deduces the width from the field's own type while the reader takes one byte per channel,
    // so the channels must stay one byte wide. The order is blue, green, red on both sides.
    void operator()(TRGB& c) { Num(c.b); Num(c.g); Num(c.r); }
    void operator()(TPoint& p) { (*this)(p.x); (*this)(p.y); }
    void operator()(TJPEGMarker& m) { Num(m.Marker); (*this)(m.Data); }
    void operator()(TIPTCItem& i) { (*this)(i.Record); (*this)(i.DataSet); (*this)(i.Data); }
    void operator()(TExtraTag& t) { (*this)(t.Tag); (*this)(t.Type); (*this)(t.Count); (*this)(t.Data); }
    // Writes the element count and then each element through the matching overload, so a list of
    // strings becomes a count followed by length-prefixed strings.
    template <class T> void operator()(std::vector<T>& v)
    {
        Num<uint32_t>(uint32_t(v.size()));
        for (auto& e : v) (*this)(e);
    }
    void operator()(std::map<std::string, std::string>& m)
    {
        Num<uint32_t>(uint32_t(m.size()));
        // Map keys are const and the string overload wants a non-const reference, hence the copy.
        // The map iterates in key order, so equal maps give equal bytes.
        for (auto& [k, v] : m) { std::string kk = k; (*this)(kk); (*this)(v); }
    }
};

// Reads what TWriteArchive wrote; every length is checked against the bytes left and the
// first failure latches (the values read after it are zero and are thrown away).
class TReadArchive {
public:
    // Borrows the buffer without copying it, so the buffer must outlive the archive.
    // LoadFromStream keeps it in a local vector declared earlier.
    TReadArchive(const uint8_t* p, size_t n) : p_(p), n_(n) {}
    bool failed = false;
    // Used together with failed after the last field: bytes left over mean that the record does
    // not match the field list, even if every read succeeded.
    bool AtEnd() const { return pos_ == n_; }
    bool Raw(void* dst, size_t n)
    {
        // pos_ never passes n_, so the subtraction cannot wrap, whereas pos_ + n could for a huge
        // n. With 10 bytes and pos_ at 8, a request for 4 fails since only 2 remain; pos_ stays at
        // 8 and dst is not touched.
        if (failed || n > n_ - pos_) { failed = true; return false; }
        std::memcpy(dst, p_ + pos_, n);
        pos_ += n;
        return true;
    }
    template <class T> T Num()
    {
        // Zero-initialised so that a failed read returns zero instead of stale memory.
        T v{};
        uint8_t b[sizeof(T)];
        if (Raw(b, sizeof(T))) std::memcpy(&v, b, sizeof(T));
        return v;
    }
    // A count of items of at least itemSize bytes each that must fit in what remains.
    size_t Count(size_t itemSize)
    {
        uint32_t c = Num<uint32_t>();
        if (failed) return 0;
        // Checking before the caller allocates keeps a damaged count from asking for a huge block.
        // With 20 bytes left and an itemSize of 8, a count of 2 passes (16) and 3 fails (24). The
        // product is formed in 64 bits so that it cannot wrap to a small value where size_t is 32
        // bits.
        if (c > kMaxItemCount || uint64_t(c) * itemSize > n_ - pos_) { failed = true; return 0; }
        return c;
    }
    // Any non-zero byte reads as true, though the writer produces only 0 and 1.
    void operator()(bool& v) { v = Num<uint8_t>() != 0; }
    void operator()(int& v) { v = Num<int32_t>(); }
    void operator()(uint32_t& v) { v = Num<uint32_t>(); }
    void operator()(int64_t& v) { v = Num<int64_t>(); }
    void operator()(double& v) { v = Num<double>(); }
    void operator()(std::string& s)
    {
        // After a failure Count returns 0, so the string ends up empty and nothing more is read.
        size_t c = Count(1);
        s.assign(c, '\0');
        if (c) Raw(s.data(), c);
    }
    void operator()(std::u16string& s)
    {
        // Each unit takes two bytes, so the count is checked against twice its value.
        size_t c = Count(2);
        s.assign(c, u'\0');
        for (size_t i = 0; i < c; ++i) s[i] = char16_t(Num<uint16_t>());
    }
    void operator()(std::vector<uint8_t>& v)
    {
        size_t c = Count(1);
        v.assign(c, 0);
        if (c) Raw(v.data(), c);
    }
    // Goes through the narrow string form in both directions, mirroring the p.string() call of the
    // writer.
    void operator()(std::filesystem::path& p) { std::string s; (*this)(s); p = s; }
    void operator()(TRGB& c) { c.b = Num<uint8_t>(); c.g = Num<uint8_t>(); c.r = Num<uint8_t>(); }
    void operator()(TPoint& p) { (*this)(p.x); (*this)(p.y); }
    void operator()(TJPEGMarker& m) { m.Marker = Num<uint8_t>(); (*this)(m.Data); }
    void operator()(TIPTCItem& i) { (*this)(i.Record); (*this)(i.DataSet); (*this)(i.Data); }
    void operator()(TExtraTag& t) { (*this)(t.Tag); (*this)(t.Type); (*this)(t.Count); (*this)(t.Data); }
    template <class T> void operator()(std::vector<T>& v)
    {
        // One byte is only a lower bound for an element, since T differs per list. The exact check
        // happens while each element is read, and the loop stops at the first failure instead of
        // running through the rest of the count.
        size_t c = Count(1);
        v.clear();
        for (size_t i = 0; i < c && !failed; ++i) { T e{}; (*this)(e); v.push_back(std::move(e)); }
    }
    void operator()(std::map<std::string, std::string>& m)
    {
        // The smallest possible entry is an empty key and an empty value, which is two four-byte
        // lengths, so 8 bytes.
        size_t c = Count(8);
        m.clear();
        for (size_t i = 0; i < c && !failed; ++i) {
            std::string k, v;
            (*this)(k);
            (*this)(v);
            // If a key occurs twice in the record, the later value replaces the earlier one.
            m[k] = v;
        }
    }

private:
    const uint8_t* p_;
    size_t n_;
    // Read position, always between 0 and n_. Only a successful Raw moves it, and every other read
    // goes through Raw.
    size_t pos_ = 0;
};

}  // namespace

// Every stored field in one fixed order: the one description of the stream form.
template <class A>
void SerializeIOParams(A& ar, TIOParams& p)
{
    // Nothing in the stream names a field, so position and type alone give the bytes their
    // meaning. Reordering, inserting, removing or retyping an entry changes the layout and calls
    // for a new kStreamVersion. A new field must also be added to CopyFields, because loading goes
    // through it.
    ar(p.FileName); ar(p.FileType); ar(p.BitsPerSample); ar(p.SamplesPerPixel);
    ar(p.Width); ar(p.Height); ar(p.SourceWidth); ar(p.SourceHeight);
    ar(p.ImportWidth); ar(p.ImportHeight); ar(p.UseImportSize); ar(p.Palette);
    ar(p.NativePixelFormat); ar(p.ReadMetadata); ar(p.EnableAdjustOrientation); ar(p.IsResource);
    // The resolution and index members are visited directly rather than through their setters, so
    // reading them neither calls OnDpiChanged nor overwrites the per-format copies, which are
    // stored as fields of their own.
    ar(p.GetThumbnail); ar(p.dpiX_); ar(p.dpiY_); ar(p.imageIndex_); ar(p.imageCount_);
    ar(p.BMP_Version); ar(p.BMP_Compression); ar(p.BMP_HandleTransparency);
    ar(p.GIF_Version); ar(p.GIF_ImageIndex); ar(p.GIF_ImageCount); ar(p.GIF_XPos); ar(p.GIF_YPos);
    ar(p.GIF_DelayTime); ar(p.GIF_FlagTranspColor); ar(p.GIF_TranspColor); ar(p.GIF_Interlaced);
    ar(p.GIF_WinWidth); ar(p.GIF_WinHeight); ar(p.GIF_Background); ar(p.GIF_Ratio); ar(p.GIF_Comments);
    ar(p.GIF_Action); ar(p.GIF_RawLoad);
    ar(p.JPEG_ColorSpace); ar(p.JPEG_Quality); ar(p.JPEG_DCTMethod); ar(p.JPEG_Subsampling);
    ar(p.JPEG_OptimalHuffman); ar(p.JPEG_Smooth); ar(p.JPEG_Progressive); ar(p.JPEG_Scale);
    ar(p.JPEG_ScaleUsed); ar(p.JPEG_MarkerList); ar(p.JPEG_GetExifThumbnail); ar(p.JPEG_EnableAdjustOrientation);
    ar(p.PNG_Background); ar(p.PNG_Interlaced); ar(p.PNG_Filter); ar(p.PNG_Compression);
    ar(p.PNG_TextKeys); ar(p.PNG_TextValues);
    ar(p.TIFF_Compression); ar(p.TIFF_Photometric); ar(p.TIFF_ImageIndex); ar(p.TIFF_SubIndex);
    ar(p.TIFF_NewSubfileType); ar(p.TIFF_PlanarConfiguration); ar(p.TIFF_XPos); ar(p.TIFF_YPos);
    ar(p.TIFF_GetTile); ar(p.TIFF_DocumentName); ar(p.TIFF_ImageDescription); ar(p.TIFF_PageName);
    ar(p.TIFF_PageNumber); ar(p.TIFF_PageCount); ar(p.TIFF_Orientation); ar(p.TIFF_EnableAdjustOrientation);
    ar(p.TIFF_JPEGQuality); ar(p.TIFF_JPEGColorSpace); ar(p.TIFF_FillOrder); ar(p.TIFF_ImageCount);
    ar(p.TIFF_ByteOrder); ar(p.TIFF_BigTIFF); ar(p.TIFF_PhotoshopImageResources);
    ar(p.TIFF_PhotoshopImageSourceData); ar(p.TIFF_NormalizeFloat);
    ar(p.PCX_Version); ar(p.PCX_Compression);
    ar(p.TGA_XPos); ar(p.TGA_YPos); ar(p.TGA_Compressed); ar(p.TGA_ImageID); ar(p.TGA_Author);
    ar(p.TGA_JobName); ar(p.TGA_Date); ar(p.TGA_KeyColor); ar(p.TGA_AspectRatio); ar(p.TGA_Gamma);
    ar(p.TGA_Grayscale);
    ar(p.ICO_ImageIndex); ar(p.ICO_Background);
    // The two ICO arrays are written without a count, so their declared lengths are part of the
    // layout. Changing either length shifts every field behind it.
    for (auto& s : p.ICO_Sizes) ar(s);
    for (auto& b : p.ICO_BitCount) ar(b);
    ar(p.ICO_PNG); ar(p.CUR_ImageIndex); ar(p.CUR_XHotSpot); ar(p.CUR_YHotSpot); ar(p.CUR_Background);
    ar(p.PXM_Comments);
    ar(p.J2000_ColorSpace); ar(p.J2000_Rate); ar(p.J2000_Quality);
    ar(p.DICOM_Range); ar(p.DICOM_ImageCount); ar(p.DICOM_Duration);
    ar(p.PSD_LoadLayers); ar(p.PSD_ReplaceLayers); ar(p.PSD_HasPremultipliedAlpha);
    ar(p.PS_PaperWidth); ar(p.PS_PaperHeight); ar(p.PS_Title); ar(p.PS_Compression);
    ar(p.PDF_PaperWidth); ar(p.PDF_PaperHeight); ar(p.PDF_Title); ar(p.PDF_Compression); ar(p.PDF_ImageCount);
    ar(p.RAW_HalfSize); ar(p.RAW_Gamma); ar(p.RAW_GammaSlope); ar(p.RAW_GetEmbeddedJpeg);
    ar(p.RAW_EmbeddedJpegMinWidth); ar(p.RAW_EmbeddedJpegMinHeight); ar(p.RAW_Camera);
    ar(p.AVI_FrameCount); ar(p.MEDIA_Duration);
    ar(p.EXIF_HasEXIFData); ar(p.EXIF_Make); ar(p.EXIF_Model); ar(p.EXIF_Software); ar(p.EXIF_Artist);
    ar(p.EXIF_Copyright); ar(p.EXIF_DateTime); ar(p.EXIF_DateTimeOriginal); ar(p.EXIF_DateTimeDigitized);
    ar(p.EXIF_ImageDescription); ar(p.EXIF_UserComment); ar(p.EXIF_ExposureTime); ar(p.EXIF_FNumber);
    ar(p.EXIF_ISOSpeedRatings); ar(p.EXIF_FocalLength); ar(p.EXIF_Flash); ar(p.EXIF_Orientation);
    ar(p.EXIF_XResolution); ar(p.EXIF_YResolution); ar(p.EXIF_ResolutionUnit); ar(p.EXIF_XPTitle);
    ar(p.EXIF_XPComment); ar(p.EXIF_XPAuthor); ar(p.EXIF_XPKeywords); ar(p.EXIF_XPSubject);
    ar(p.EXIF_XPRating); ar(p.EXIF_InteropIndex); ar(p.EXIF_InteropVersion); ar(p.EXIF_Thumbnail);
    ar(p.GPS_HasData); ar(p.GPS_LatitudeRef); ar(p.GPS_LongitudeRef); ar(p.GPS_Latitude);
    ar(p.GPS_Longitude); ar(p.GPS_Altitude); ar(p.GPS_AltitudeRef); ar(p.GPS_DateStamp);
    ar(p.GPS_TimeStamp); ar(p.GPS_MapDatum);
    ar(p.IPTC); ar(p.XMP); ar(p.InputICCProfile); ar(p.DefaultICCProfile); ar(p.OutputICCProfile);
    ar(p.Annotations); ar(p.ExtraTags); ar(p.ExtraTagsCount); ar(p.ExtraTagsValue1);
    ar(p.ExtraTagsValue2); ar(p.ExtraTagsValue3); ar(p.Dictionary);
}

// Returns the one shared, modifiable set of defaults. A change shows up the next time SetDefaults
// runs or a thumbnail request is cancelled; objects already filled keep their values.
TIOParamDefaults& IOParamDefaults()
{
    static TIOParamDefaults d;
    return d;
}

// Replaces the previous hook; passing null takes it away again, after which FormatDescription
// returns an empty string.
void SetFormatNameHook(TFormatNameHook hook) { NameHook() = hook; }

// For a bitmap owner SetDefaults leaves dpiX_ and dpiY_ alone, so their first values have to come
// from the members' own initialisers.
TIOParams::TIOParams(TIOParamsOwnerKind owner) : owner_(owner) { SetDefaults(); }

// Shared by Assign and LoadFromStream. A field left out here would silently keep its old value in
// both, even if the stream carries it.
void TIOParams::CopyFields(const TIOParams& s)
{
    // Every data member except the owner and its callbacks.
    FileName = s.FileName; FileType = s.FileType; BitsPerSample = s.BitsPerSample;
    SamplesPerPixel = s.SamplesPerPixel; Width = s.Width; Height = s.Height;
    SourceWidth = s.SourceWidth; SourceHeight = s.SourceHeight; ImportWidth = s.ImportWidth;
    ImportHeight = s.ImportHeight; UseImportSize = s.UseImportSize; Palette = s.Palette;
    NativePixelFormat = s.NativePixelFormat; ReadMetadata = s.ReadMetadata;
    EnableAdjustOrientation = s.EnableAdjustOrientation; IsResource = s.IsResource;
    GetThumbnail = s.GetThumbnail;
    BMP_Version = s.BMP_Version; BMP_Compression = s.BMP_Compression;
    BMP_HandleTransparency = s.BMP_HandleTransparency;
    GIF_Version = s.GIF_Version; GIF_ImageIndex = s.GIF_ImageIndex; GIF_ImageCount = s.GIF_ImageCount;
    GIF_XPos = s.GIF_XPos; GIF_YPos = s.GIF_YPos; GIF_DelayTime = s.GIF_DelayTime;
    GIF_FlagTranspColor = s.GIF_FlagTranspColor; GIF_TranspColor = s.GIF_TranspColor;
    GIF_Interlaced = s.GIF_Interlaced; GIF_WinWidth = s.GIF_WinWidth; GIF_WinHeight = s.GIF_WinHeight;
    GIF_Background = s.GIF_Background; GIF_Ratio = s.GIF_Ratio; GIF_Comments = s.GIF_Comments;
    GIF_Action = s.GIF_Action; GIF_RawLoad = s.GIF_RawLoad;
    JPEG_ColorSpace = s.JPEG_ColorSpace; JPEG_Quality = s.JPEG_Quality; JPEG_DCTMethod = s.JPEG_DCTMethod;
    JPEG_Subsampling = s.JPEG_Subsampling; JPEG_OptimalHuffman = s.JPEG_OptimalHuffman;
    JPEG_Smooth = s.JPEG_Smooth; JPEG_Progressive = s.JPEG_Progressive; JPEG_Scale = s.JPEG_Scale;
    JPEG_ScaleUsed = s.JPEG_ScaleUsed; JPEG_MarkerList = s.JPEG_MarkerList;
    JPEG_GetExifThumbnail = s.JPEG_GetExifThumbnail; JPEG_EnableAdjustOrientation = s.JPEG_EnableAdjustOrientation;
    PNG_Background = s.PNG_Background; PNG_Interlaced = s.PNG_Interlaced; PNG_Filter = s.PNG_Filter;
    PNG_Compression = s.PNG_Compression; PNG_TextKeys = s.PNG_TextKeys; PNG_TextValues = s.PNG_TextValues;
    TIFF_Compression = s.TIFF_Compression; TIFF_Photometric = s.TIFF_Photometric;
    TIFF_ImageIndex = s.TIFF_ImageIndex; TIFF_SubIndex = s.TIFF_SubIndex;
    TIFF_NewSubfileType = s.TIFF_NewSubfileType; TIFF_PlanarConfiguration = s.TIFF_PlanarConfiguration;
    TIFF_XPos = s.TIFF_XPos; TIFF_YPos = s.TIFF_YPos; TIFF_GetTile = s.TIFF_GetTile;
    TIFF_DocumentName = s.TIFF_DocumentName; TIFF_ImageDescription = s.TIFF_ImageDescription;
    TIFF_PageName = s.TIFF_PageName; TIFF_PageNumber = s.TIFF_PageNumber; TIFF_PageCount = s.TIFF_PageCount;
    TIFF_Orientation = s.TIFF_Orientation; TIFF_EnableAdjustOrientation = s.TIFF_EnableAdjustOrientation;
    TIFF_JPEGQuality = s.TIFF_JPEGQuality; TIFF_JPEGColorSpace = s.TIFF_JPEGColorSpace;
    TIFF_FillOrder = s.TIFF_FillOrder; TIFF_ImageCount = s.TIFF_ImageCount; TIFF_ByteOrder = s.TIFF_ByteOrder;
    TIFF_BigTIFF = s.TIFF_BigTIFF; TIFF_PhotoshopImageResources = s.TIFF_PhotoshopImageResources;
    TIFF_PhotoshopImageSourceData = s.TIFF_PhotoshopImageSourceData; TIFF_NormalizeFloat = s.TIFF_NormalizeFloat;
    PCX_Version = s.PCX_Version; PCX_Compression = s.PCX_Compression;
    TGA_XPos = s.TGA_XPos; TGA_YPos = s.TGA_YPos; TGA_Compressed = s.TGA_Compressed;
    TGA_ImageID = s.TGA_ImageID; TGA_Author = s.TGA_Author; TGA_JobName = s.TGA_JobName;
    TGA_Date = s.TGA_Date; TGA_KeyColor = s.TGA_KeyColor; TGA_AspectRatio = s.TGA_AspectRatio;
    TGA_Gamma = s.TGA_Gamma; TGA_Grayscale = s.TGA_Grayscale;
    ICO_ImageIndex = s.ICO_ImageIndex; ICO_Background = s.ICO_Background;
    // Arrays cannot be assigned, so they are copied as raw bytes. This needs TPoint to remain
    // trivially copyable, and sizeof covers the whole array because the members are real arrays,
    // not pointers.
    std::memcpy(ICO_Sizes, s.ICO_Sizes, sizeof ICO_Sizes);
    std::memcpy(ICO_BitCount, s.ICO_BitCount, sizeof ICO_BitCount);
    ICO_PNG = s.ICO_PNG; CUR_ImageIndex = s.CUR_ImageIndex; CUR_XHotSpot = s.CUR_XHotSpot;
    CUR_YHotSpot = s.CUR_YHotSpot; CUR_Background = s.CUR_Background;
    PXM_Comments = s.PXM_Comments;
    J2000_ColorSpace = s.J2000_ColorSpace; J2000_Rate = s.J2000_Rate; J2000_Quality = s.J2000_Quality;
    DICOM_Range = s.DICOM_Range; DICOM_ImageCount = s.DICOM_ImageCount; DICOM_Duration = s.DICOM_Duration;
    PSD_LoadLayers = s.PSD_LoadLayers; PSD_ReplaceLayers = s.PSD_ReplaceLayers;
    PSD_HasPremultipliedAlpha = s.PSD_HasPremultipliedAlpha;
    PS_PaperWidth = s.PS_PaperWidth; PS_PaperHeight = s.PS_PaperHeight; PS_Title = s.PS_Title;
    PS_Compression = s.PS_Compression; PDF_PaperWidth = s.PDF_PaperWidth; PDF_PaperHeight = s.PDF_PaperHeight;
    PDF_Title = s.PDF_Title; PDF_Compression = s.PDF_Compression; PDF_ImageCount = s.PDF_ImageCount;
    RAW_HalfSize = s.RAW_HalfSize; RAW_Gamma = s.RAW_Gamma; RAW_GammaSlope = s.RAW_GammaSlope;
    RAW_GetEmbeddedJpeg = s.RAW_GetEmbeddedJpeg; RAW_EmbeddedJpegMinWidth = s.RAW_EmbeddedJpegMinWidth;
    RAW_EmbeddedJpegMinHeight = s.RAW_EmbeddedJpegMinHeight; RAW_Camera = s.RAW_Camera;
    AVI_FrameCount = s.AVI_FrameCount; MEDIA_Duration = s.MEDIA_Duration;
    EXIF_HasEXIFData = s.EXIF_HasEXIFData; EXIF_Make = s.EXIF_Make; EXIF_Model = s.EXIF_Model;
    EXIF_Software = s.EXIF_Software; EXIF_Artist = s.EXIF_Artist; EXIF_Copyright = s.EXIF_Copyright;
    EXIF_DateTime = s.EXIF_DateTime; EXIF_DateTimeOriginal = s.EXIF_DateTimeOriginal;
    EXIF_DateTimeDigitized = s.EXIF_DateTimeDigitized; EXIF_ImageDescription = s.EXIF_ImageDescription;
    EXIF_UserComment = s.EXIF_UserComment; EXIF_ExposureTime = s.EXIF_ExposureTime;
    EXIF_FNumber = s.EXIF_FNumber; EXIF_ISOSpeedRatings = s.EXIF_ISOSpeedRatings;
    EXIF_FocalLength = s.EXIF_FocalLength; EXIF_Flash = s.EXIF_Flash; EXIF_Orientation = s.EXIF_Orientation;
    EXIF_XResolution = s.EXIF_XResolution; EXIF_YResolution = s.EXIF_YResolution;
    EXIF_ResolutionUnit = s.EXIF_ResolutionUnit; EXIF_XPTitle = s.EXIF_XPTitle;
    EXIF_XPComment = s.EXIF_XPComment; EXIF_XPAuthor = s.EXIF_XPAuthor; EXIF_XPKeywords = s.EXIF_XPKeywords;
    EXIF_XPSubject = s.EXIF_XPSubject; EXIF_XPRating = s.EXIF_XPRating; EXIF_InteropIndex = s.EXIF_InteropIndex;
    EXIF_InteropVersion = s.EXIF_InteropVersion; EXIF_Thumbnail = s.EXIF_Thumbnail;
    GPS_HasData = s.GPS_HasData; GPS_LatitudeRef = s.GPS_LatitudeRef; GPS_LongitudeRef = s.GPS_LongitudeRef;
    GPS_Latitude = s.GPS_Latitude; GPS_Longitude = s.GPS_Longitude; GPS_Altitude = s.GPS_Altitude;
    GPS_AltitudeRef = s.GPS_AltitudeRef; GPS_DateStamp = s.GPS_DateStamp; GPS_TimeStamp = s.GPS_TimeStamp;
    GPS_MapDatum = s.GPS_MapDatum;
    IPTC = s.IPTC; XMP = s.XMP; InputICCProfile = s.InputICCProfile; DefaultICCProfile = s.DefaultICCProfile;
    OutputICCProfile = s.OutputICCProfile; Annotations = s.Annotations; ExtraTags = s.ExtraTags;
    ExtraTagsCount = s.ExtraTagsCount; ExtraTagsValue1 = s.ExtraTagsValue1;
    ExtraTagsValue2 = s.ExtraTagsValue2; ExtraTagsValue3 = s.ExtraTagsValue3; Dictionary = s.Dictionary;
    // Assigned directly instead of through SetDpiX and SetDpiY, which would replace the copied
    // EXIF resolutions with whole numbers and call OnDpiChanged while copying.
    dpiX_ = s.dpiX_; dpiY_ = s.dpiY_; imageIndex_ = s.imageIndex_; imageCount_ = s.imageCount_;
}

// Puts every group back to its starting value, part of them from IOParamDefaults and the
// resolution from GlobalSettings. The order matters in places: the metadata reset comes first, and
// values that others are derived from are set before those others.
void TIOParams::SetDefaults()
{
    const TIOParamDefaults& d = IOParamDefaults();
    ResetInfo(0);  // the metadata groups first: the defaults below may refill text fields
    FileName.clear();
    FileType = 0;
    BitsPerSample = 8;
    SamplesPerPixel = 3;
    Width = Height = 0;
    if (OwnerSize) {
        int w = 0, h = 0;
        // The owner's size is taken only when the callback reports success and both sides are
        // positive; otherwise Width and Height both stay 0, so a half-valid size is never kept.
        if (OwnerSize(w, h) && w > 0 && h > 0) { Width = w; Height = h; }
    }
    SourceWidth = SourceHeight = 0;
    ImportWidth = ImportHeight = 0;
    UseImportSize = false;
    Palette.clear();
    NativePixelFormat = false;
    ReadMetadata = true;
    // Must be set before the JPEG and TIFF groups below, which copy it into their own orientation
    // switches.
    EnableAdjustOrientation = d.EnableAdjustOrientation;
    IsResource = false;
    GetThumbnail = false;
    // The resolution default applies to parameters of an I/O object or unowned ones; a
    // bitmap's own parameters keep what they had (the bitmap's image decides).
    if (owner_ != ipoBitmap) {
        dpiX_ = GlobalSettings().DefaultDpiX;
        dpiY_ = GlobalSettings().DefaultDpiY;
    }
    // ResetInfo ran before the resolution was chosen and filled these from the old dpiX_ and
    // dpiY_, so they have to be set again here.
    EXIF_XResolution = dpiX_;
    EXIF_YResolution = dpiY_;
    imageIndex_ = 0;
    imageCount_ = 0;

    BMP_Version = 1; BMP_Compression = 0; BMP_HandleTransparency = false;

    GIF_Version = "GIF89a"; GIF_ImageIndex = 0; GIF_ImageCount = 0; GIF_XPos = GIF_YPos = 0;
    GIF_DelayTime = 0; GIF_FlagTranspColor = false; GIF_TranspColor = clBlack; GIF_Interlaced = false;
    GIF_WinWidth = GIF_WinHeight = 0; GIF_Background = clBlack; GIF_Ratio = 0; GIF_Comments.clear();
    GIF_Action = 2; GIF_RawLoad = false;

    JPEG_ColorSpace = 2; JPEG_Quality = d.JPEG_Quality; JPEG_DCTMethod = d.JPEG_DCTMethod;
    JPEG_Subsampling = 1; JPEG_OptimalHuffman = false; JPEG_Smooth = 0; JPEG_Progressive = false;
    JPEG_Scale = d.JPEG_Scale; JPEG_ScaleUsed = 1; JPEG_MarkerList.clear(); JPEG_GetExifThumbnail = false;
    JPEG_EnableAdjustOrientation = EnableAdjustOrientation;

    PNG_Background = clBlack; PNG_Interlaced = false; PNG_Filter = 0; PNG_Compression = 5;
    PNG_TextKeys.clear(); PNG_TextValues.clear();

    TIFF_Compression = 0; TIFF_Photometric = 2; TIFF_ImageIndex = 0; TIFF_SubIndex = -1;
    TIFF_NewSubfileType = 0; TIFF_PlanarConfiguration = 1; TIFF_XPos = TIFF_YPos = 0; TIFF_GetTile = -1;
    TIFF_DocumentName.clear(); TIFF_ImageDescription.clear(); TIFF_PageName.clear();
    TIFF_PageNumber = -1; TIFF_PageCount = -1; TIFF_Orientation = 1;
    TIFF_EnableAdjustOrientation = EnableAdjustOrientation; TIFF_JPEGQuality = d.JPEG_Quality;
    TIFF_JPEGColorSpace = 2; TIFF_FillOrder = 1; TIFF_ImageCount = 0; TIFF_ByteOrder = 0;
    TIFF_BigTIFF = false; TIFF_PhotoshopImageResources.clear(); TIFF_PhotoshopImageSourceData.clear();
    TIFF_NormalizeFloat = true;

    PCX_Version = 5; PCX_Compression = true;

    TGA_XPos = TGA_YPos = 0; TGA_Compressed = true; TGA_ImageID.clear(); TGA_Author.clear();
    // The date is the moment of this call, so objects reset at different times can differ in this
    // field and in their saved bytes.
    TGA_JobName.clear(); TGA_Date = NowSeconds(); TGA_KeyColor = clBlack; TGA_AspectRatio = 1.0;
    TGA_Gamma = 2.2; TGA_Grayscale = false;

    ICO_ImageIndex = 0; ICO_Background = clWhite;
    for (auto& s : ICO_Sizes) s = TPoint{};
    for (auto& b : ICO_BitCount) b = 0;
    // Only the first slot gets a bit depth; the remaining slots stay 0 and all sizes stay empty.
    ICO_BitCount[0] = 8;
    ICO_PNG = false; CUR_ImageIndex = 0; CUR_XHotSpot = CUR_YHotSpot = 0; CUR_Background = clWhite;

    PXM_Comments.clear();
    J2000_ColorSpace = 0; J2000_Rate = 0.07; J2000_Quality = 0;
    DICOM_Range = d.DICOM_Range; DICOM_ImageCount = 0; DICOM_Duration = 0;
    PSD_LoadLayers = d.PSD_LoadLayers; PSD_ReplaceLayers = true; PSD_HasPremultipliedAlpha = false;
    // The titles were emptied by ResetInfo at the top, so these assignments must come after it.
    PS_PaperWidth = 595; PS_PaperHeight = 842; PS_Title = "No Title"; PS_Compression = 0;
    PDF_PaperWidth = 595; PDF_PaperHeight = 842; PDF_Title = "No Title"; PDF_Compression = 0; PDF_ImageCount = 0;
    RAW_HalfSize = d.RAW_HalfSize; RAW_Gamma = d.RAW_Gamma; RAW_GammaSlope = d.RAW_GammaSlope;
    RAW_GetEmbeddedJpeg = false; RAW_EmbeddedJpegMinWidth = RAW_EmbeddedJpegMinHeight = 0; RAW_Camera.clear();
    AVI_FrameCount = 0; MEDIA_Duration = 0;
    EXIF_XResolution = dpiX_;
    EXIF_YResolution = dpiY_;
}

// Clears metadata by group, one bit per group, and bits may be combined: 0x41 clears the
// annotations and the XMP data. Size, bit depth, compression and resolution settings are not
// touched by any bit.
void TIOParams::ResetInfo(unsigned Flags)
{
    // Zero stands for all eight groups, which is how SetDefaults calls it; it does not mean that
    // nothing is cleared.
    if (Flags == 0) Flags = 0xFF;
    if (Flags & 0x01) Annotations.clear();
    if (Flags & 0x02) {
        ExtraTags.clear();
        ExtraTagsCount = ExtraTagsValue1 = ExtraTagsValue2 = ExtraTagsValue3 = 0;
    }
    if (Flags & 0x04) {
        EXIF_HasEXIFData = false;
        EXIF_Make.clear(); EXIF_Model.clear(); EXIF_Software.clear(); EXIF_Artist.clear();
        EXIF_Copyright.clear(); EXIF_DateTime.clear(); EXIF_DateTimeOriginal.clear();
        EXIF_DateTimeDigitized.clear(); EXIF_ImageDescription.clear(); EXIF_UserComment.clear();
        EXIF_ExposureTime = -1; EXIF_FNumber = -1; EXIF_ISOSpeedRatings = 0; EXIF_FocalLength = -1;
        EXIF_Flash = -1; EXIF_Orientation = 0; EXIF_ResolutionUnit = 2;
        // The resolution falls back to the current dpi instead of zero, which keeps the EXIF
        // values in step with dpiX_ and dpiY_.
        EXIF_XResolution = dpiX_; EXIF_YResolution = dpiY_;
        EXIF_XPTitle.clear(); EXIF_XPComment.clear(); EXIF_XPAuthor.clear(); EXIF_XPKeywords.clear();
        EXIF_XPSubject.clear(); EXIF_XPRating = 0; EXIF_InteropIndex.clear(); EXIF_InteropVersion.clear();
        EXIF_Thumbnail.clear();
        GPS_HasData = false; GPS_LatitudeRef.clear(); GPS_LongitudeRef.clear();
        GPS_Latitude = GPS_Longitude = GPS_Altitude = 0; GPS_AltitudeRef = 0;
        GPS_DateStamp.clear(); GPS_TimeStamp.clear(); GPS_MapDatum.clear();
    }
    if (Flags & 0x08) InputICCProfile.clear();
    if (Flags & 0x10) IPTC.clear();
    if (Flags & 0x20) {
        if (Flags & 0x08) {
            JPEG_MarkerList.clear();
        } else {
            // Only the APP2 markers that carry the colour profile.
            std::erase_if(JPEG_MarkerList, [](const TJPEGMarker& m) {
                static const char tag[] = "ICC_PROFILE";
                // sizeof tag is 12 because it counts the terminating zero, so the data must begin
                // with the eleven letters and a zero byte. The size test comes first so that
                // memcmp never reads past a shorter marker.
                return m.Marker == 0xE2 && m.Data.size() >= sizeof tag &&
                       std::memcmp(m.Data.data(), tag, sizeof tag) == 0;
            });
        }
    }
    if (Flags & 0x40) XMP.clear();
    // The text group overlaps the EXIF group. With 0x80 alone, fields such as EXIF_Artist and
    // EXIF_Copyright are emptied while EXIF_Make, the GPS values and EXIF_HasEXIFData stay. The PS
    // and PDF titles become empty here; only SetDefaults gives them "No Title" again.
    if (Flags & 0x80) {
        GIF_Comments.clear();
        PNG_TextKeys.clear(); PNG_TextValues.clear();
        TIFF_DocumentName.clear(); TIFF_ImageDescription.clear(); TIFF_PageName.clear();
        EXIF_ImageDescription.clear(); EXIF_UserComment.clear(); EXIF_Copyright.clear();
        EXIF_Artist.clear(); EXIF_XPTitle.clear(); EXIF_XPComment.clear(); EXIF_XPAuthor.clear();
        EXIF_XPKeywords.clear(); EXIF_XPSubject.clear();
        PXM_Comments.clear();
        PS_Title.clear(); PDF_Title.clear();
        Dictionary.clear();
    }
}

// Takes over all parameters of Source but keeps this object's own owner kind and callbacks.
void TIOParams::Assign(const TIOParams& Source)
{
    // Without this test a self-assignment would still reach SetImageIndex and overwrite the other
    // index fields with TIFF_ImageIndex.
    if (&Source == this) return;
    CopyFields(Source);
    // The image index goes through the TIFF group's index (the multi-image readers use it).
    SetImageIndex(Source.TIFF_ImageIndex);
}

// Keeps the dpi member and its EXIF counterpart equal. The callback runs last so that it sees both
// updated, and it runs even when the value has not changed.
void TIOParams::SetDpiX(int v)
{
    dpiX_ = v;
    EXIF_XResolution = v;
    if (OnDpiChanged) OnDpiChanged();
}

void TIOParams::SetDpiY(int v)
{
    dpiY_ = v;
    EXIF_YResolution = v;
    if (OnDpiChanged) OnDpiChanged();
}

// Here the two fields may differ: dpiX_ holds the rounded value while EXIF_XResolution keeps the
// fraction. With 299.7 the EXIF field stays 299.7 and dpiX_ becomes 300. A later SetDpiX drops the
// fraction.
void TIOParams::SetDpiXFloat(double v)
{
    dpiX_ = Round(v);
    EXIF_XResolution = v;
    if (OnDpiChanged) OnDpiChanged();
}

void TIOParams::SetDpiYFloat(double v)
{
    dpiY_ = Round(v);
    EXIF_YResolution = v;
    if (OnDpiChanged) OnDpiChanged();
}

// One index is mirrored into each multi-image group, so that code which looks only at its own
// format's field finds the same image. Writing a group's field directly leaves the others behind.
void TIOParams::SetImageIndex(int v)
{
    imageIndex_ = v;
    TIFF_ImageIndex = v;
    GIF_ImageIndex = v;
    ICO_ImageIndex = v;
    CUR_ImageIndex = v;
}

// Mirrors the count in the same way as SetImageIndex, but into a different set of groups: DICOM
// and PDF have a count here, while ICO and CUR do not.
void TIOParams::SetImageCount(int v)
{
    imageCount_ = v;
    TIFF_ImageCount = v;
    GIF_ImageCount = v;
    DICOM_ImageCount = v;
    PDF_ImageCount = v;
}

void TIOParams::SetBitDepthFromPixelFormat(TLRPixelFormat PixelFormat, int FileType)
{
    // Values follow the order of TLRPixelFormat: lrNoFormat, lr1g, lr8p, lr8g, lr16g,
    // lr24RGB, lr32f, lrCMYK, lrRGB48, lrCIELab, lr32RGB.
    switch (int(PixelFormat)) {
    // The cases are the numeric positions of the enum, so inserting or moving a value in
    // TLRPixelFormat would silently select the wrong row here.
    case 1:  BitsPerSample = 1; SamplesPerPixel = 1; JPEG_ColorSpace = 1; TIFF_Photometric = 1; break;
    // The palette case does not choose a JPEG colour space, so JPEG_ColorSpace keeps its earlier
    // value, and that value is what gets copied to the TIFF group below.
    case 2:  BitsPerSample = 8; SamplesPerPixel = 1; TIFF_Photometric = 3; break;
    case 3:  BitsPerSample = 8; SamplesPerPixel = 1; JPEG_ColorSpace = 1; TIFF_Photometric = 1; break;
    case 4:  BitsPerSample = 16; SamplesPerPixel = 1; JPEG_ColorSpace = 1; TIFF_Photometric = 1; break;
    case 5:  BitsPerSample = 8; SamplesPerPixel = 3; JPEG_ColorSpace = 2; TIFF_Photometric = 2; break;
    case 6:  BitsPerSample = 32; SamplesPerPixel = 1; JPEG_ColorSpace = 1; TIFF_Photometric = 1; break;
    // Four samples of 8 bits for CMYK. JPEG_ColorSpace 3 is the entry that FormatDescription
    // prints as "CMYK".
    case 7:  BitsPerSample = 8; SamplesPerPixel = 4; JPEG_ColorSpace = 3; TIFF_Photometric = 5; break;
    case 8:  BitsPerSample = 16; SamplesPerPixel = 3; JPEG_ColorSpace = 2; TIFF_Photometric = 2; break;
    case 9:  BitsPerSample = 8; SamplesPerPixel = 3; TIFF_Photometric = 7; break;  // TIFF CIELab (tag value 8)
    case 10: BitsPerSample = 8; SamplesPerPixel = 4; TIFF_Photometric = 2; BMP_HandleTransparency = true; break;
    // lrNoFormat and unknown values leave every field as it was, including TIFF_JPEGColorSpace and
    // the depth limits below.
    default: return;
    }
    TIFF_JPEGColorSpace = JPEG_ColorSpace;
    // The parameter hides the member of the same name, so the limit depends on the type passed in,
    // and the object's own FileType is neither read nor changed.
    if (FileType == 2 || FileType == 4) {  // GIF, PCX: at most 8 bits and 3 samples
        // An lr16g image drops from 16 to 8 bits, and an lr32RGB image drops from 4 to 3 samples
        // in the next line.
        if (BitsPerSample > 8) BitsPerSample = 8;
        if (SamplesPerPixel > 3) SamplesPerPixel = 3;
    }
}

// Sets the import fields so that readers can deliver a reduced image of about the wanted size. The
// result tells whether both sides fit within GlobalSettings().ThumbnailSize; the fields are set in
// either case.
bool TIOParams::SetThumbnailRequest(int Width_, int Height_, bool Fast)
{
    const TIOParamDefaults& d = IOParamDefaults();
    // One side below 1 is enough to cancel: 100 by 0 restores the defaults for scale and half
    // size, switches the thumbnail options off and returns false.
    if (Width_ < 1 || Height_ < 1) {
        ImportWidth = ImportHeight = 0;
        UseImportSize = false;
        JPEG_Scale = d.JPEG_Scale;
        RAW_HalfSize = d.RAW_HalfSize;
        RAW_GetEmbeddedJpeg = false;
        RAW_EmbeddedJpegMinWidth = RAW_EmbeddedJpegMinHeight = 0;
        JPEG_GetExifThumbnail = false;
        GetThumbnail = false;
        return false;
    }
    ImportWidth = Width_;
    ImportHeight = Height_;
    UseImportSize = true;
    JPEG_Scale = 0;  // automatic
    // Half-size decoding is chosen only if both sides are at most 1400: 1400 by 1000 gives 1, and
    // 1401 by 1000 gives 0.
    RAW_HalfSize = (Width_ <= 1400 && Height_ <= 1400) ? 1 : 0;
    RAW_GetEmbeddedJpeg = true;
    RAW_EmbeddedJpegMinWidth = Width_;
    RAW_EmbeddedJpegMinHeight = Height_;
    // The embedded thumbnails are used only for fast requests up to 120 by 120. Assigning the flag
    // in both cases also clears what an earlier, smaller request had switched on.
    const bool tiny = Fast && Width_ <= 120 && Height_ <= 120;
    JPEG_GetExifThumbnail = tiny;
    GetThumbnail = tiny;
    if (Fast && Width_ <= 150 && Height_ <= 100) RAW_GetEmbeddedJpeg = true;
    const int limit = GlobalSettings().ThumbnailSize;
    // With a ThumbnailSize of 200, a request for 200 by 150 returns true and one for 201 by 150
    // returns false.
    return Width_ <= limit && Height_ <= limit;
}

// Builds a text of the form "description (EXT detail)". The name and extension come from the hook,
// the detail from the fields of the format that FileType selects.
std::string TIOParams::FormatDescription() const
{
    std::string desc, ext;
    TFormatNameHook hook = NameHook();
    // The order of the tests matters: the hook is not called for type 0 or when it is null. A
    // false result from it counts as an unknown type and gives an empty string.
    if (FileType == 0 || !hook || !hook(FileType, desc, ext)) return {};
    // toupper is undefined for negative values, which a plain char can hold, so each character is
    // widened through unsigned char.
    for (auto& c : ext) c = char(std::toupper(static_cast<unsigned char>(c)));
    std::string detail;
    auto pick = [](const char* const* list, int n, int i) -> std::string {
        // An index outside the table gives an empty detail instead of reading past the array, and
        // the description is then printed without one.
        return (i >= 0 && i < n) ? list[i] : std::string();
    };
    switch (FileType) {
    case 1: {
        // The position in the table is the value of TIFF_Compression, so the order must not
        // change. Value 5 gives "LZW", and with the extension "tif" the text ends in "(TIF LZW)".
        static const char* const t[] = {"Uncompressed", "Huffman", "Group 3 Fax", "Group 3 Fax 2D",
                                        "Group 4 Fax", "LZW", "Jpeg v5", "Jpeg", "PackBits RLE", "ZIP", "Deflate"};
        detail = pick(t, 11, TIFF_Compression);
        break;
    }
    case 2: if (GIF_Interlaced) detail = "Interlaced"; break;
    case 3: {
        static const char* const t[] = {"", "Gray Scale", "YCbCr", "CMYK", "YCbCrK"};
        detail = pick(t, 5, JPEG_ColorSpace);
        break;
    }
    case 4: if (!PCX_Compression) detail = "Uncompressed"; break;
    case 5: {
        // Position 4 is an empty placeholder that keeps "v4" and "v5" at positions 5 and 6. The
        // default BMP_Version of 1 prints as "v3".
        static const char* const t[] = {"v1", "v3", "OS/2 v1", "OS/2 v2", "", "v4", "v5"};
        detail = pick(t, 7, BMP_Version);
        break;
    }
    case 8: if (PNG_Interlaced) detail = "Interlaced"; break;
    case 11: detail = TGA_Compressed ? "Compressed" : "Uncompressed"; break;
    case 13: case 14: {
        static const char* const t[] = {"", "Gray Scale", "RGB", "YCbCr"};
        detail = pick(t, 4, J2000_ColorSpace);
        break;
    }
    // A camera name longer than 15 bytes is left out altogether rather than cut.
    case 20: if (!RAW_Camera.empty() && RAW_Camera.size() <= 15) detail = RAW_Camera; break;
    default: break;
    }
    // Leaves out the separating space as well, so that no blank stands before the closing bracket.
    if (detail.empty()) return desc + " (" + ext + ")";
    return desc + " (" + ext + " " + detail + ")";
}

int64_t TIOParams::Duration() const
{
    switch (FileType) {
    // GIF delays count hundredths of a second, so 50 becomes 500 milliseconds. Widening before the
    // multiplication keeps a large delay from overflowing int.
    case 2: return int64_t(GIF_DelayTime) * 10;
    case 15: case 22: case 23: return MEDIA_Duration;
    case 28: return DICOM_Duration;
    // Other types report 0 even if one of the duration fields holds a value.
    default: return 0;
    }
}

// Writes the magic, the unpacked length, the packed length and then the zlib data, so 15 + 4 + 4 =
// 23 bytes precede the packed record. The version lies inside the packed record, as its first four
// bytes.
bool TIOParams::SaveToStream(TLRStream& s) const
{
    TWriteArchive ar;
    uint32_t version = kStreamVersion;
    ar(version);
    SerializeIOParams(ar, const_cast<TIOParams&>(*this));  // the write archive only reads
    // compressBound gives the worst-case size, so compress2 has enough room even for data that
    // does not shrink. packedLen goes in as the capacity and comes back as the number of bytes
    // used, which is why the write uses it and not packed.size().
    uLongf packedLen = compressBound(uLong(ar.buf.size()));
    std::vector<uint8_t> packed(packedLen);
    if (compress2(packed.data(), &packedLen, ar.buf.data(), uLong(ar.buf.size()), Z_BEST_COMPRESSION) != Z_OK)
        return false;
    // The chain stops at the first write that fails, and whatever was written before it stays in
    // the stream.
    return s.Write(kMagic, kMagicLen) && WriteU32LE(s, uint32_t(ar.buf.size())) &&
           WriteU32LE(s, uint32_t(packedLen)) && s.Write(packed.data(), int64_t(packedLen));
}

// Reads what SaveToStream wrote and throws ELRException if anything does not fit. The fields of
// this object change only after the whole record has been accepted, but the stream position has
// moved by then.
void TIOParams::LoadFromStream(TLRStream& s)
{
    // Holds no terminating zero, so it must be compared by length and never used as a C string.
    char magic[kMagicLen];
    if (!s.ReadExact(magic, kMagicLen) || std::memcmp(magic, kMagic, kMagicLen) != 0)
        throw ELRException(kBadStream);
    TLRByteReader r(s);
    const uint32_t rawLen = r.U32LE();
    // The lengths are tested before anything is allocated. A packedLen of 100 allows a rawLen of
    // at most 100 * 1032 + 64 = 103264, and a rawLen below 4 could not even hold the version.
    const uint32_t packedLen = r.U32LE();
    // zlib expands at most about 1032 times: a larger claim is damage, not a reason to
    // allocate the claimed size.
    if (r.Failed() || rawLen < 4 || rawLen > kMaxPackedSize || packedLen > r.Remaining() ||
        rawLen > uint64_t(packedLen) * 1032 + 64)
        throw ELRException(kBadStream);
    std::vector<uint8_t> packed(packedLen);
    if (!s.ReadExact(packed.data(), packedLen)) throw ELRException(kBadStream);
    std::vector<uint8_t> raw(rawLen);
    // On entry this is the room available, on return the size produced. A record that inflates to
    // fewer bytes than announced is refused, as is one that needs more.
    uLongf outLen = rawLen;
    if (uncompress(raw.data(), &outLen, packed.data(), packedLen) != Z_OK || outLen != rawLen)
        throw ELRException(kBadStream);

    // Parse into a scratch object so that a bad record leaves this one unchanged.
    TIOParams tmp(owner_);
    // The archive points into raw, which therefore has to stay alive and unresized until parsing
    // is done.
    TReadArchive ar(raw.data(), raw.size());
    uint32_t version = 0;
    ar(version);
    // Checked before the fields are read, because their layout is known only for this version.
    if (version != kStreamVersion) throw ELRException(kBadStream);
    SerializeIOParams(ar, tmp);
    // A failed read does not stop SerializeIOParams, which runs on with zeros, so a single test
    // after the last field is enough.
    if (ar.failed || !ar.AtEnd()) throw ELRException(kBadStream);
    CopyFields(tmp);
    // CopyFields bypasses the setters, so the owner is told here, once, when all fields are in
    // place.
    if (OnDpiChanged) OnDpiChanged();
}

}  // namespace lr
