// The library-wide settings: one shared instance created on first use. Each unit reads the
// settings it needs; add new settings here as plain fields with their defaults.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/LRResample.h"
#include "core/LRTypes.h"

namespace lr {

// Bits of TLRGlobalSettings::ClipboardCopyFormats (scoped: the file types use the same names).
enum class TLRClipboardFormat : uint8_t {
    lrfLumeron = 1,  // the raw bitmap block
    lrfPNG = 2,      // PNG when the copy has transparency or is a selection
};

// The command keys of the in-place memo editor: each letter is taken with Ctrl held.
struct TLRTextEditorShortcuts {
    char Copy = 'C', Cut = 'X', Paste = 'V';
    char Bold = 'B', Italic = 'I', Underline = 'U';
    char AlignLeft = 'L', AlignRight = 'R', AlignCenter = 'E', Justify = 'J';
    char FontDialog = 'D', BackColorDialog = 'G';
};

struct TLRGlobalSettings {
    // --- resolution and sizes ---
    int DefaultDpiX = 300;
    int DefaultDpiY = 300;
    // Largest picture (in pixels, width x height) that resolution equalising and other
    // enlarging operations may create.
    int64_t MaxPictureSize = int64_t(16384) * 16384;
    int ThumbnailSize = 256;               // largest side of a thumbnail request that counts as small

    // --- clipboard ---
    // Formats a picture copy writes besides the device-independent bitmap (a set of
    // lrfLumeron, lrfPNG bits).
    uint8_t ClipboardCopyFormats = uint8_t(TLRClipboardFormat::lrfLumeron);
    bool ClipboardCopies(TLRClipboardFormat f) const { return (ClipboardCopyFormats & uint8_t(f)) != 0; }

    // --- saving ---
    bool AutoSetBitDepth = false;          // set the parameters' bit depth from the bitmap before saving

    // --- measure hint and open-image dialog ---
    struct THintStyle {
        TColor FillColor = 0x00FFFFFF;     // the measure hint's box (read when a view is created)
    };
    THintStyle HintStyle;
    bool ShortColorCount = false;          // 16777216 colours are shown as "16M"

    // --- format registry ---
    // Extra extensions served by the platform image reader (row 99), as "*.abc;*.xyz;".
    // "-" switches the platform reader rows off.
    std::string WICFileTypes;

    // --- quantizer ---
    int QuantizerMethod = -1;              // -1 automatic, 0 neural network, 1 box splitting
    int QuantizerQuality = -1;             // -1 automatic, else 0..100

    // --- URL loading ---
    std::string ProxyAddress;              // host:port, empty for a direct connection
    std::string ProxyUser;
    std::string ProxyPassword;             // never logged or shown
    int64_t MaxDownloadSize = int64_t(256) * 1024 * 1024;
    int DownloadTimeoutMs = 60000;

    // --- resampling ---
    TResampleFilter DefaultResampleFilter = rfFastLinear;  // fallback of the smooth interpolator
    int MaxWorkerThreads = 4;              // most worker threads of the kernel resampler
    int64_t MinPixelsForThreads = 65536;   // smaller sources are resampled on one thread

    // --- previews dialog ---
    TResampleFilter PreviewsZoomFilter = rfFastLinear;  // how the result view's picture is scaled
    std::string FiltersInitialDir;         // start folder of the user filter's Load / Save Filter
    int PreviewDelay = 100;                // ms from the last change to the live preview (at least 1)
    bool AutoScaleDialogs = true;          // dialog sizes follow the screen's pixels per inch

    // --- JPEG and PNG engines, colour management ---
    // Which engine decodes and encodes JPEG and PNG: every value is served by the linked
    // libjpeg and libpng here (no external plug-in exists; the platform choice uses the
    // same own paths).
    enum TLRImagingEngine : uint8_t { lrenAuto, lrenNative, lrenDLL, lrenWIC, lrenLegacy };
    TLRImagingEngine JPEGEngine = lrenAuto;
    TLRImagingEngine PNGEngine = lrenAuto;
    bool EnableCMS = false;                // apply embedded ICC profiles when reading
    int ColorProfilePolicy = 2;            // 1, 2: EXIF "R03" without profile means Adobe RGB

    // --- temporary files ---
    std::filesystem::path TempFolder;      // empty: TMPDIR or /tmp

    // --- in-place text editor ---
    TLRTextEditorShortcuts TextEditorShortcuts;

    // --- drawing ---
    // Antialiased canvases draw through the vector engine; false makes every canvas use the
    // plain platform drawing (and the object renderer its supersampled copy path).
    bool VectorEngineAvailable = true;

    // --- bitmap storage ---
    // Image size in bytes above which memory rows go to a temporary file; negative: the
    // physical memory / 1.1 (32 MB when it cannot be read).
    int64_t BitmapMemoryThreshold = -1;
    bool UseFragmentedMemory = true;       // try separately allocated row segments
    bool UseFileFallback = true;           // fall back to a temporary file when memory fails

    // --- pixel-format conversion ---
    int GrayWeightR = 21;                  // percent weights of the 8-bit luminance
    int GrayWeightG = 71;
    int GrayWeightB = 8;
    bool ColorManagement = false;          // colour-managed CMYK and Lab conversions (Little CMS)

    // --- measuring ---
    uint8_t DefaultMeasureUnit = 0;        // a TLRUnits value; 0 = lruPixels
    int MeasureDecimalPlaces = 2;
    // Screen pixels (strictly less, in x and in y) within which a release closes a polygon.
    int PolygonCloseDistance = 10;

    // --- user-interface texts ---
    int MsgLanguage = 0;                   // a TLRLanguage value (core/LRMessages.h); 0 English

    static TLRGlobalSettings& Instance();
};

// The one shared instance (created on first use).
TLRGlobalSettings& GlobalSettings();
inline TLRGlobalSettings& LRGlobalSettings() { return GlobalSettings(); }

}  // namespace lr
