// Parameters and metadata of one image file: geometry, resolution, file name and type,
// palette, one group of fields per file format that readers fill and writers use, and the
// metadata blocks (EXIF, GPS, IPTC, XMP, colour profiles, annotations).
//
// Plain fields are public members; the few whose change has side effects (resolution,
// image index and count) are properties with a getter and a Set... setter.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/LRTypes.h"

namespace lr {

class TLRStream;
enum TLRPixelFormat : uint8_t;  // core/LRBitmap.h

// Library-wide defaults of some parameter fields (the IOParamDefaults record).
struct TIOParamDefaults {
    bool EnableAdjustOrientation = false;
    int JPEG_Quality = 80;
    int JPEG_DCTMethod = 0;      // 0 integer (slow), 1 integer fast, 2 float
    int JPEG_Scale = 1;          // 1 full size; 2, 4, 8 reduced; 0 automatic
    int DICOM_Range = 0;
    bool PSD_LoadLayers = false;
    int RAW_HalfSize = 0;
    double RAW_Gamma = 2.222, RAW_GammaSlope = 4.5;
};
TIOParamDefaults& IOParamDefaults();

// The registry (io/) answers the description and default extension of a file type for
// FormatDescription; installed when the registry is built.
using TFormatNameHook = bool (*)(int FileType, std::string& Description, std::string& DefaultExt);
void SetFormatNameHook(TFormatNameHook hook);

// Who owns a parameters object: the size defaults and the DPI default depend on it.
enum TIOParamsOwnerKind : uint8_t { ipoNone, ipoIO, ipoBitmap };

// One JPEG marker kept from a file (APPn, COM...).
struct TJPEGMarker {
    uint8_t Marker = 0;          // 0xE0..0xEF, 0xFE
    std::vector<uint8_t> Data;
    friend bool operator==(const TJPEGMarker&, const TJPEGMarker&) = default;
};

// One IPTC data set (record, data set number, data).
struct TIPTCItem {
    int Record = 2, DataSet = 0;
    std::vector<uint8_t> Data;
    friend bool operator==(const TIPTCItem&, const TIPTCItem&) = default;
};

// One extra TIFF tag kept for writing back.
struct TExtraTag {
    int Tag = 0, Type = 0, Count = 0;
    std::vector<uint8_t> Data;
    friend bool operator==(const TExtraTag&, const TExtraTag&) = default;
};

class TIOParams {
public:
    explicit TIOParams(TIOParamsOwnerKind owner = ipoNone);
    virtual ~TIOParams() = default;
    TIOParams(const TIOParams&) = delete;
    TIOParams& operator=(const TIOParams&) = delete;

    // The owner's bitmap size (the I/O object's working bitmap, or the owning bitmap):
    // used by SetDefaults for Width/Height. Returns false when there is no bitmap.
    std::function<bool(int& w, int& h)> OwnerSize;
    // Called after DpiX or DpiY changed (an attached vector view recomputes its scale).
    std::function<void()> OnDpiChanged;
    TIOParamsOwnerKind OwnerKind() const { return owner_; }

    void SetDefaults();
    // Clears metadata groups by bit (0 = all bits): 0 annotations, 1 extra tags, 2 EXIF and
    // its thumbnail, 3 input colour profile (with bit 5: all JPEG markers), 4 IPTC,
    // 5 JPEG markers (without bit 3: only the APP2 colour-profile markers), 6 XMP,
    // 7 text fields and string lists.
    void ResetInfo(unsigned Flags = 0);
    // Deep copy of every field (not the owner, the owner's callbacks).
    void Assign(const TIOParams& Source);
    // Bit depth, samples and colour-space fields for a pixel format, as writers expect.
    void SetBitDepthFromPixelFormat(TLRPixelFormat PixelFormat, int FileType);
    // Thumbnail loading request of the open dialog; returns whether a size is set and fits
    // within the global thumbnail size.
    bool SetThumbnailRequest(int Width, int Height, bool Fast);
    // "Format (EXT detail)" for the registry type in FileType; empty for an unknown type.
    std::string FormatDescription() const;
    // Duration in milliseconds (GIF delay, video, DICOM); 0 otherwise.
    int64_t Duration() const;

    // Stream form: "LRIOPARAMSMAGIC", then a zlib-compressed record of every field.
    bool SaveToStream(TLRStream& s) const;
    // Raises ELRException on any stream that is not a parameters stream (the object is then
    // unchanged).
    void LoadFromStream(TLRStream& s);

    // --- common fields ---
    std::filesystem::path FileName;
    int FileType = 0;
    int BitsPerSample = 8;
    int SamplesPerPixel = 3;
    int Width = 0, Height = 0;
    int SourceWidth = 0, SourceHeight = 0;
    int ImportWidth = 0, ImportHeight = 0;
    bool UseImportSize = false;
    std::vector<TRGB> Palette;
    bool NativePixelFormat = false;
    bool ReadMetadata = true;
    bool EnableAdjustOrientation = false;
    bool IsResource = false;
    bool GetThumbnail = false;   // the general "load a stored thumbnail" switch

    int DpiX() const { return dpiX_; }
    int DpiY() const { return dpiY_; }
    void SetDpiX(int v);
    void SetDpiY(int v);
    void SetDpi(int v) { SetDpiX(v); SetDpiY(v); }
    // Sets the integer resolution to the value rounded and keeps the exact value.
    void SetDpiXFloat(double v);
    void SetDpiYFloat(double v);
    int ImageIndex() const { return imageIndex_; }
    void SetImageIndex(int v);
    int ImageCount() const { return imageCount_; }
    void SetImageCount(int v);

    // --- BMP ---
    int BMP_Version = 1;          // 0 v1(core), 1 v3 (40-byte header), 2 OS/2 v1, 3 OS/2 v2, 5 v4, 6 v5
    int BMP_Compression = 0;
    bool BMP_HandleTransparency = false;

    // --- GIF ---
    std::string GIF_Version = "GIF89a";
    int GIF_ImageIndex = 0, GIF_ImageCount = 0;
    int GIF_XPos = 0, GIF_YPos = 0;
    int GIF_DelayTime = 0;        // hundredths of a second
    bool GIF_FlagTranspColor = false;
    TColor GIF_TranspColor = clBlack;
    bool GIF_Interlaced = false;
    int GIF_WinWidth = 0, GIF_WinHeight = 0;
    TColor GIF_Background = clBlack;
    int GIF_Ratio = 0;
    std::vector<std::string> GIF_Comments;
    int GIF_Action = 2;
    bool GIF_RawLoad = false;

    // --- JPEG ---
    int JPEG_ColorSpace = 2;      // 1 gray, 2 YCbCr, 3 CMYK, 4 YCbCrK (0 unknown, 5 RGB)
    int JPEG_Quality = 80;
    int JPEG_DCTMethod = 0;
    int JPEG_Subsampling = 1;
    bool JPEG_OptimalHuffman = false;
    int JPEG_Smooth = 0;
    bool JPEG_Progressive = false;
    int JPEG_Scale = 1;
    int JPEG_ScaleUsed = 1;
    std::vector<TJPEGMarker> JPEG_MarkerList;
    bool JPEG_GetExifThumbnail = false;
    bool JPEG_EnableAdjustOrientation = false;

    // --- PNG ---
    TColor PNG_Background = clBlack;
    bool PNG_Interlaced = false;
    int PNG_Filter = 0;
    int PNG_Compression = 5;
    std::vector<std::string> PNG_TextKeys, PNG_TextValues;

    // --- TIFF ---
    int TIFF_Compression = 0;     // 0 uncompressed ... 10 deflate (see FormatDescription)
    int TIFF_Photometric = 2;     // 0 white-is-zero, 1 black-is-zero, 2 RGB, 3 palette, 5 separated, 8 CIELab
    int TIFF_ImageIndex = 0;
    int TIFF_SubIndex = -1;
    int TIFF_NewSubfileType = 0;
    int TIFF_PlanarConfiguration = 1;
    int TIFF_XPos = 0, TIFF_YPos = 0;
    int TIFF_GetTile = -1;
    std::string TIFF_DocumentName, TIFF_ImageDescription, TIFF_PageName;
    int TIFF_PageNumber = -1, TIFF_PageCount = -1;
    int TIFF_Orientation = 1;
    bool TIFF_EnableAdjustOrientation = false;
    int TIFF_JPEGQuality = 80;
    int TIFF_JPEGColorSpace = 2;
    int TIFF_FillOrder = 1;
    int TIFF_ImageCount = 0;
    int TIFF_ByteOrder = 0;       // 0 little-endian ("II"), 1 big-endian ("MM")
    bool TIFF_BigTIFF = false;
    std::vector<uint8_t> TIFF_PhotoshopImageResources, TIFF_PhotoshopImageSourceData;
    bool TIFF_NormalizeFloat = true;

    // --- PCX ---
    int PCX_Version = 5;
    bool PCX_Compression = true;

    // --- Targa ---
    int TGA_XPos = 0, TGA_YPos = 0;
    bool TGA_Compressed = true;
    std::string TGA_ImageID, TGA_Author, TGA_JobName;
    int64_t TGA_Date = 0;         // seconds since the epoch; SetDefaults sets "now"
    TColor TGA_KeyColor = clBlack;
    double TGA_AspectRatio = 1.0;
    double TGA_Gamma = 2.2;
    bool TGA_Grayscale = false;

    // --- icon and cursor ---
    int ICO_ImageIndex = 0;
    TColor ICO_Background = clWhite;
    TPoint ICO_Sizes[32] = {};    // sizes to write (x = width, y = height), 0 ends the list
    int ICO_BitCount[32] = {};    // bit counts to write, parallel to ICO_Sizes
    bool ICO_PNG = false;
    int CUR_ImageIndex = 0;
    int CUR_XHotSpot = 0, CUR_YHotSpot = 0;
    TColor CUR_Background = clWhite;

    // --- portable bitmap ---
    std::vector<std::string> PXM_Comments;

    // --- JPEG 2000 ---
    int J2000_ColorSpace = 0;     // 0 unknown, 1 gray, 2 RGB, 3 YCbCr
    double J2000_Rate = 0.07;
    int J2000_Quality = 0;

    // --- DICOM ---
    int DICOM_Range = 0;
    int DICOM_ImageCount = 0;
    int64_t DICOM_Duration = 0;

    // --- Photoshop ---
    bool PSD_LoadLayers = false;
    bool PSD_ReplaceLayers = true;
    bool PSD_HasPremultipliedAlpha = false;

    // --- PostScript and PDF ---
    int PS_PaperWidth = 595, PS_PaperHeight = 842;  // points
    std::string PS_Title = "No Title";
    int PS_Compression = 0;
    int PDF_PaperWidth = 595, PDF_PaperHeight = 842;
    std::string PDF_Title = "No Title";
    int PDF_Compression = 0;
    int PDF_ImageCount = 0;

    // --- camera raw ---
    int RAW_HalfSize = 0;
    double RAW_Gamma = 2.222, RAW_GammaSlope = 4.5;
    bool RAW_GetEmbeddedJpeg = false;
    int RAW_EmbeddedJpegMinWidth = 0, RAW_EmbeddedJpegMinHeight = 0;
    std::string RAW_Camera;

    // --- AVI and video ---
    int AVI_FrameCount = 0;
    int64_t MEDIA_Duration = 0;   // milliseconds

    // --- EXIF ---
    bool EXIF_HasEXIFData = false;
    std::string EXIF_Make, EXIF_Model, EXIF_Software, EXIF_Artist, EXIF_Copyright;
    std::string EXIF_DateTime, EXIF_DateTimeOriginal, EXIF_DateTimeDigitized;
    std::string EXIF_ImageDescription, EXIF_UserComment;
    double EXIF_ExposureTime = -1, EXIF_FNumber = -1;
    int EXIF_ISOSpeedRatings = 0;
    double EXIF_FocalLength = -1;
    int EXIF_Flash = -1;
    int EXIF_Orientation = 0;
    double EXIF_XResolution = 0, EXIF_YResolution = 0;
    int EXIF_ResolutionUnit = 2;  // 2 inches, 3 centimetres
    std::u16string EXIF_XPTitle, EXIF_XPComment, EXIF_XPAuthor, EXIF_XPKeywords, EXIF_XPSubject;
    int EXIF_XPRating = 0;
    std::string EXIF_InteropIndex, EXIF_InteropVersion;
    std::vector<uint8_t> EXIF_Thumbnail;  // the stored thumbnail as its JPEG stream
    // GPS
    bool GPS_HasData = false;
    std::string GPS_LatitudeRef, GPS_LongitudeRef;
    double GPS_Latitude = 0, GPS_Longitude = 0, GPS_Altitude = 0;
    int GPS_AltitudeRef = 0;
    std::string GPS_DateStamp, GPS_TimeStamp, GPS_MapDatum;

    // --- other metadata ---
    std::vector<TIPTCItem> IPTC;
    std::string XMP;
    std::vector<uint8_t> InputICCProfile, DefaultICCProfile, OutputICCProfile;
    std::vector<std::vector<uint8_t>> Annotations;  // stored annotation records
    std::vector<TExtraTag> ExtraTags;
    int ExtraTagsCount = 0, ExtraTagsValue1 = 0, ExtraTagsValue2 = 0, ExtraTagsValue3 = 0;
    std::map<std::string, std::string> Dictionary;  // general key/value store

private:
    template <class A> friend void SerializeIOParams(A& ar, TIOParams& p);
    void CopyFields(const TIOParams& s);

    TIOParamsOwnerKind owner_ = ipoNone;
    int dpiX_ = 300, dpiY_ = 300;
    int imageIndex_ = 0;
    int imageCount_ = 0;
};

}  // namespace lr
