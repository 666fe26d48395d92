// TOpenLumeronDialog: the file-open dialog of the imaging library: Qt's file dialog with a
// filter list built from the format registry and a preview panel that loads the selected
// file through an I/O object and shows what it holds.
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/LRResample.h"

class QWidget;
class QFileDialog;

namespace lr {

class TLumeronIO;

enum TLRCommonDialogView : uint8_t {
    lrdvDefault, lrdvSmallIcons, lrdvMediumIcons, lrdvLargeIcons, lrdvExtraLargeIcons, lrdvTiles, lrdvList, lrdvDetails,
};
enum TLRShowFormats : uint8_t {
    lrsfImagesAndVideos, lrsfImagesOnly, lrsfVideosOnly, lrsfAllOnly, lrsfLayerFormatsOnly,
    lrsfLayerFormatsPriority, lrsfMultiImagesAndVideos, lrsfMultiImagesOnly,
};
enum TLRPreviewSize : uint8_t { lrspDefault, lrspTall, lrspLarge };
enum TLRDBorderStyle : uint8_t { lrpsDefault, lrpsCropped, lrpsCropShadow, lrpsSoftShadow };

// The open filter in the "description|patterns|description|patterns" form.
std::string BuildOpenFilter(TLRShowFormats show, int autoSetFilterFileType = -1,
                            const std::string& extendedFilters = {});
// The same as Qt name filters ("Description (*.a *.b)").
QStringList FilterToNameFilters(const std::string& filter);

// What the preview shows of a file: the three information lines, empty when the file does
// not exist or cannot be loaded.
struct TLRPreviewInfo {
    bool Exists = false;
    bool Loaded = false;
    QString FormatLine, SizeLine, MemoryLine;
    int Frames = 1;
};
// Loads the file (content detection with extension fallback) into io and describes it.
TLRPreviewInfo PreviewFile(TLumeronIO& io, const std::filesystem::path& file, int thumbWidth, int thumbHeight,
                           bool getExifThumbnail);
// The preview at a chosen zoom percentage: JPEG and camera-raw files that PreviewFile loaded
// reduced are loaded again at the screen size (zoomed true).
TLRPreviewInfo PreviewFileAtZoom(TLumeronIO& io, const std::filesystem::path& file, int thumbWidth, int thumbHeight,
                                 bool getExifThumbnail, bool zoomed, int screenWidth, int screenHeight);
// Whether a file of the type shows all its frames in the thumbnail strip (GIF, TIFF,
// multipage PCX, DICOM, the platform reader's formats, AVI) when it holds several.
bool ShowsFrameStrip(int fileType);
// Each frame of a multi-frame file, loaded through io and reduced to fit thumbWidth x
// thumbHeight; progress(i, count) after each. Frames that fail to load give null images.
std::vector<QImage> LoadFrameThumbnails(TLumeronIO& io, const std::filesystem::path& file, int fileType, int frames,
                                        int thumbWidth, int thumbHeight,
                                        const std::function<void(int, int)>& progress = {});
// "1,234 bytes", "56 KB", "12.34 MB", "1.50 GB".
QString FormatByteSize(int64_t size);
// "256 Colors", "16777216 Colors" ("16M Colors" with the global short count), "48 bit
// Colors", "RGB HDR".
QString ColorCountText(int samples, int bits);

class TOpenLumeronDialog {
public:
    explicit TOpenLumeronDialog(QWidget* parent = nullptr);
    ~TOpenLumeronDialog();
    TOpenLumeronDialog(const TOpenLumeronDialog&) = delete;
    TOpenLumeronDialog& operator=(const TOpenLumeronDialog&) = delete;

    // Shows the dialog; true when a file was chosen (FileName then holds it).
    bool Execute();

    // ----- published properties
    QString DefaultExt, FileName, Filter, InitialDir, Title;
    int FilterIndex = 1;
    int FilterDefault = -1;
    bool AutoSetFilter = true;
    int AutoSetFilterFileType = -1;
    bool AlwaysAnimate = false;
    TLRDBorderStyle PreviewBorderStyle = lrpsDefault;
    bool AutoAdjustDPI = false;
    bool FilteredAdjustDPI = false;
    bool GetExifThumbnail = false;
    TResampleFilter ZoomFilter = rfFastLinear;
    bool ShowAllFrames = true;
    TLRShowFormats ShowFormats = lrsfImagesAndVideos;
    TLRPreviewSize PreviewSize = lrspDefault;
    bool ModernDialog = false;
    QString ExtendedFilters;
    TLRCommonDialogView FileView = lrdvDefault;
    bool ShowPlacesBar = true;
    bool ExtendedDialog = true;
    std::function<void(TOpenLumeronDialog&)> OnShow, OnClose, OnCreateCustomControls, OnDestroyCustomControls;
    std::function<void(TOpenLumeronDialog&, const QString&)> OnSelectionChange, OnFolderChange;
    std::function<void(TOpenLumeronDialog&, int)> OnTypeChange;
    // Replaces the preview load (Viewer = the preview's I/O object).
    std::function<void(TOpenLumeronDialog&, TLumeronIO& Viewer, const QString& FileName, bool ParamsOnly)> OnPreviewFile;

    // The dialog while Execute runs (null otherwise): for tests and custom controls.
    QFileDialog* Dialog() const { return dialog_; }

private:
    struct TPreviewPanel;
    void UpdatePreview(const QString& file);

    QWidget* parent_;
    QFileDialog* dialog_ = nullptr;
    std::unique_ptr<TPreviewPanel> panel_;
};

}  // namespace lr
