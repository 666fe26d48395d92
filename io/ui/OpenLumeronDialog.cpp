/*
 * Builds a file filter from the format registry, loads files reduced for preview, and runs Qt's
 * file dialog with both joined. The free functions turn format rows into filter text, and an I/O
 * object's loads into information lines and thumbnails. Execute sets the filter, creates the
 * preview panel inside the dialog and connects its signals; each selection or change of the
 * panel's controls then passes through UpdatePreview. That path shares one I/O object, so a load
 * replaces the parameters and bitmap of the one before, and results must be read before the next
 * load.
 */
#include "io/ui/OpenLumeronDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QGridLayout>
#include <QImage>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <set>
#include <vector>

#include "core/IOParams.h"
#include "core/LRBitmap.h"
#include "core/LRGlobalSettings.h"
#include "core/LRMessages.h"
#include "io/LRFileFormats.h"
#include "io/LumeronIO.h"

namespace lr {

namespace {

constexpr int kPreviewWidth = 220, kPreviewHeight = 180;
// Thumbnails of the frame strip and the border around each.
constexpr int kThumbWidth = 175, kThumbHeight = 189, kThumbBorder = 4;

// The dialog's words in the message table (English defaults; a language or custom words
// may replace them).
enum : int {
    // The ids run on from 5800, so msgPixels is 5807. A word inserted in the middle would shift
    // the later ids away from custom texts stored under them.
    msgAllImageFiles = 5800, msgAllVideoFiles, msgAllFiles, msgColors, msgFrames, msgFile, msgMem, msgPixels,
};

std::string Word(int id)
{
    // The static's initializer runs once, on the first call, so the defaults are registered before
    // the first lookup without depending on start-up order.
    static const bool registered = [] {
        RegisterDefaultMessages({{msgAllImageFiles, "All Image Files"}, {msgAllVideoFiles, "All Video Files"},
                                 {msgAllFiles, "All Files"}, {msgColors, "Colors"}, {msgFrames, "frames"},
                                 {msgFile, "File"}, {msgMem, "Mem"}, {msgPixels, "pixels"}});
        return true;
    }();
    (void)registered;
    return LRMsg(id);
}
QString QWord(int id) { return QString::fromStdString(Word(id)); }

std::string LowerStr(std::string s)
{
    // tolower is undefined for negative values, which a plain char holds for bytes above 127,
    // hence the cast.
    for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Keeps empty parts: "a;;b" gives "a", "", "b", a trailing separator gives a last empty part, and
// an empty string gives one empty part. Callers skip the empty ones where they matter.
std::vector<std::string> SplitStr(const std::string& s, char sep)
{
    std::vector<std::string> out;
    size_t start = 0;
    // The test is <= so that a separator at the very end still yields its empty last part.
    while (start <= s.size()) {
        size_t p = s.find(sep, start);
        if (p == std::string::npos) p = s.size();
        out.push_back(s.substr(start, p - start));
        start = p + 1;
    }
    return out;
}

// Joins at most the first count strings; the default count, the largest size_t, means no limit.
std::string Join(const std::vector<std::string>& v, const char* sep, size_t count = std::string::npos)
{
    std::string r;
    for (size_t i = 0; i < v.size() && i < count; ++i) {
        if (i) r += sep;
        r += v[i];
    }
    return r;
}

// How many patterns an item shows in its description.
size_t ShownPatterns(int type)
{
    // This shortens only the visible description; the pattern half of the filter item still lists
    // every extension. The default returns the largest size_t, which Join takes as no limit.
    switch (type) {
    case lrfTIFF: case lrfHEIF: return 3;
    case lrfJPEG: case lrfTGA: case lrfLayers: case lrfDICOM: case lrfHDP: return 2;
    case lrfBMP: return 1;
    case lrfRAW: return 7;
    default: return std::string::npos;
    }
}

bool MultiImage(int type)
{
    return type == lrfTIFF || type == lrfGIF || type == lrfDCX || type == lrfICO || type == lrfDICOM ||
           type == lrfPDF || type == lrfAVI;
}

// Readable rows for the filter: rows whose reader does not exist in this build are left out.
bool Listed(const TLRFileFormatInfo& row)
{
    // SVG stays off the list even when a reader for it is available.
    if (row.FileType == lrfSVG) return false;
    return ReaderAvailable(row.FileType);
}

}  // namespace

// Works in three steps: collect the format ids in display order, turn each into a
// "description|patterns" item while gathering the combined pattern lists, then put the combined
// entries in front. The order matters because Execute selects by position, and its default
// FilterIndex of 1 picks the first entry.
std::string BuildOpenFilter(TLRShowFormats show, int autoSetFilterFileType, const std::string& extendedFilters)
{
    std::vector<int> types;
    std::set<int> seen;
    // Accepts an id once, if it is registered, readable and fits the multi-image modes. Later
    // passes may therefore offer the same ids again without creating duplicates.
    auto take = [&](int t) {
        if (seen.count(t)) return;
        const TLRFileFormatInfo* row = FindFormatById(t);
        if (!row || !Listed(*row)) return;
        if ((show == lrsfMultiImagesAndVideos || show == lrsfMultiImagesOnly) && !MultiImage(t)) return;
        seen.insert(t);
        types.push_back(t);
    };
    // For the priority mode these ids go first and the next pass skips them: 26 then leads the
    // list instead of coming eighth.
    if (show == lrsfLayerFormatsOnly || show == lrsfLayerFormatsPriority)
        for (int t : {26, 24, 31, 18}) take(t);
    if (show == lrsfImagesAndVideos || show == lrsfImagesOnly || show == lrsfAllOnly || show == lrsfLayerFormatsPriority)
        for (int t : {3, 8, 5, 1, 2, 28, 20, 26, 24, 31, 18, 17, 13, 14, 33, 34, 29, 9, 10, 6, 7}) take(t);
    // The registry pass appends formats the fixed order does not name. For the multi-image modes
    // it is the only source, so their order is that of the registry; the layers-only mode skips it
    // and keeps its four ids at most.
    if (show == lrsfImagesAndVideos || show == lrsfImagesOnly || show == lrsfAllOnly ||
        show == lrsfLayerFormatsPriority || show == lrsfMultiImagesAndVideos || show == lrsfMultiImagesOnly)
        for (const TLRFileFormatInfo* row : RegisteredFormats()) take(row->FileType);

    std::vector<std::string> items, all, shortList;
    std::string autoItem;
    for (int t : types) {
        const TLRFileFormatInfo* row = FindFormatById(t);
        std::vector<std::string> pats;
        for (const auto& e : SplitStr(row->Extensions, ';'))
            if (!e.empty()) pats.push_back("*." + LowerStr(e));
        // A format without extensions has no pattern to offer, and pats[0] below needs at least
        // one.
        if (pats.empty()) continue;
        // With extensions "A;B;C" and two shown patterns the item reads "Name
        // (*.a;*.b)|*.a;*.b;*.c".
        const std::string item =
            row->Description + " (" + Join(pats, ";", ShownPatterns(t)) + ")|" + Join(pats, ";");
        items.push_back(item);
        if (t == autoSetFilterFileType) autoItem = item;
        all.insert(all.end(), pats.begin(), pats.end());
        // One pattern per format goes into the short list, so the combined entry's description
        // names different formats rather than several spellings of one.
        shortList.push_back(pats[0]);
    }
    // Video items are left out: this system has no video reader.
    if (!extendedFilters.empty()) {
        const auto parts = SplitStr(extendedFilters, '|');
        // The parts are read in pairs of description and patterns; a last description without
        // patterns is ignored. These patterns join the combined entry but not its short
        // description.
        for (size_t i = 0; i + 1 < parts.size(); i += 2) {
            items.push_back(parts[i] + "|" + parts[i + 1]);
            for (const auto& p : SplitStr(parts[i + 1], ';'))
                if (!p.empty()) all.push_back(p);
        }
    }
    // Stays empty for lrsfAllOnly, whose filter then begins with the all-files entry.
    std::string leading;
    if (show == lrsfVideosOnly) leading = Word(msgAllVideoFiles) + " (" + Join(all, ";") + ")|" + Join(all, ";") + "|";
    else if (show != lrsfAllOnly)
        leading = Word(msgAllImageFiles) + " (" + Join(shortList, ";", 5) + "...)|" + Join(all, ";") + "|";
    const std::string allFiles = Word(msgAllFiles) + " (*.*)|*.*";
    // A preset type that made it into the list replaces the whole item list: the filter holds just
    // that item, the combined entry and all files. A type that was filtered out leaves autoItem
    // empty and gives the full list.
    if (!autoItem.empty()) return autoItem + "|" + leading + allFiles;
    std::string r = leading + allFiles;
    for (const auto& it : items) r += "|" + it;
    return r;
}

// Drops the shortened pattern list from each description and puts the full one in its place: "Name
// (*.a;*.b)|*.a;*.b;*.c" becomes "Name (*.a *.b *.c)". The result keeps the order of the entries,
// so positions in it serve as FilterIndex.
QStringList FilterToNameFilters(const std::string& filter)
{
    QStringList out;
    const auto parts = SplitStr(filter, '|');
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        std::string desc = parts[i];
        // The description is cut at the first " (", so text after an earlier parenthesis is not
        // kept.
        const size_t paren = desc.find(" (");
        if (paren != std::string::npos) desc.resize(paren);
        std::string pats = parts[i + 1];
        std::replace(pats.begin(), pats.end(), ';', ' ');
        // Qt matches the patterns in the parentheses, so they list every pattern.
        out << QString::fromStdString(desc + " (" + pats + ")");
    }
    return out;
}

QString FormatByteSize(int64_t size)
{
    // A fixed locale keeps the digit grouping the same whatever the user's regional settings are.
    const QLocale c(QLocale::English);
    if (size < 1024) return c.toString(qlonglong(size)) + " bytes";
    // KB holds up to 10 MB and truncates: 1536 bytes show as "1 KB" and 10485759 as "10,239 KB",
    // while 10485760 switches to "10.00 MB".
    if (size < 10485760) return c.toString(qlonglong(size / 1024)) + " KB";
    if (size < 1073741824) return QString::number(double(size) / 1048576.0, 'f', 2) + " MB";
    return QString::number(double(size) / 1073741824.0, 'f', 2) + " GB";
}

QString ColorCountText(int samples, int bits)
{
    if (samples == 3 && bits == 16) return "48 bit " + QWord(msgColors);
    if (samples == 3 && bits == 32) return "RGB HDR";
    // The exponent is the bits per pixel, so 3 samples of 8 bits give 2^24 = 16777216. The clamp
    // to 62 keeps the shift within a signed 64-bit value, for example with 4 samples of 16 bits.
    const int exponent = std::clamp(samples * bits, 0, 62);
    if (exponent == 24 && GlobalSettings().ShortColorCount) return "16M " + QWord(msgColors);
    return QString::number(qlonglong(int64_t(1) << exponent)) + " " + QWord(msgColors);
}

// Leaves the loaded picture and its parameters in io for the caller, who draws from them. A
// missing file returns before io is touched; a failed load sets Exists but not Loaded. Exceptions
// from the load are not caught here, so callers must handle them.
TLRPreviewInfo PreviewFile(TLumeronIO& io, const std::filesystem::path& file, int thumbWidth, int thumbHeight,
                           bool getExifThumbnail)
{
    TLRPreviewInfo info;
    std::error_code ec;
    if (file.empty() || !std::filesystem::is_regular_file(file, ec)) return info;
    info.Exists = true;
    const int64_t fileSize = int64_t(std::filesystem::file_size(file, ec));
    // Resetting first keeps settings of the previous file, such as its frame index, out of this
    // load.
    io.Params().SetDefaults();
    io.Params().SetThumbnailRequest(thumbWidth, thumbHeight, true);
    if (getExifThumbnail) {
        io.Params().JPEG_GetExifThumbnail = true;
        io.Params().GetThumbnail = true;
    }
    const int type = DetectFileType(file, 2);
    if (type == 0 || !io.LoadFileOfType(file, type)) {
        // Clearing the bitmap keeps the previous file's picture from being taken for this one.
        io.Bitmap()->Clear();
        return info;
    }
    info.Loaded = true;
    const TIOParams& p = io.Params();
    // The thumbnail request may have reduced the bitmap, so the size stored in the file is
    // preferred and the bitmap's size serves only when none was reported.
    const int w = p.SourceWidth > 0 ? p.SourceWidth : io.Bitmap()->Width();
    const int h = p.SourceHeight > 0 ? p.SourceHeight : io.Bitmap()->Height();
    info.Frames = std::max(1, p.ImageCount());
    info.FormatLine = QString::fromStdString(p.FormatDescription());
    info.SizeLine = QString("%1 x %2 %3, %4").arg(w).arg(h).arg(QWord(msgPixels),
                                                                 ColorCountText(p.SamplesPerPixel, p.BitsPerSample));
    if (info.Frames > 1) info.SizeLine += QString(", %1 %2").arg(info.Frames).arg(QWord(msgFrames));
    const int b = (p.SamplesPerPixel == 1 && p.BitsPerSample == 1) ? 1 : 24;
    // Estimates the memory of the full-size picture with rows padded to 4 bytes: 101 pixels of 24
    // bits take 2424 bits, and (2424 + 31) / 32 * 4 gives 304 bytes a row.
    const int64_t mem = ((int64_t(b) * w + 31) / 32) * 4 * h;
    info.MemoryLine = FormatByteSize(fileSize) + " (" + QWord(msgFile) + "), " + FormatByteSize(mem) + " (" +
                      QWord(msgMem) + ")";
    return info;
}

// The first load is needed to learn the type and whether the reader reduced it. Only then is a
// second load made, which overwrites io and takes the screen as its size limit, so enlarging
// starts from more pixels.
TLRPreviewInfo PreviewFileAtZoom(TLumeronIO& io, const std::filesystem::path& file, int thumbWidth, int thumbHeight,
                                 bool getExifThumbnail, bool zoomed, int screenWidth, int screenHeight)
{
    TLRPreviewInfo info = PreviewFile(io, file, thumbWidth, thumbHeight, getExifThumbnail);
    if (!zoomed || !info.Loaded) return info;
    const TIOParams& p = io.Params();
    const bool reduced = (p.FileType == lrfJPEG && p.JPEG_ScaleUsed > 1) ||
                         (p.FileType == lrfRAW && (p.RAW_HalfSize != 0 || p.RAW_GetEmbeddedJpeg));
    if (!reduced) return info;
    // The Exif thumbnail is switched off here, since it would bring back the small picture this
    // reload is meant to replace.
    return PreviewFile(io, file, std::max(screenWidth, 1), std::max(screenHeight, 1), false);
}

bool ShowsFrameStrip(int fileType)
{
    switch (fileType) {
    case lrfTIFF: case lrfGIF: case lrfPCX: case lrfDCX: case lrfDICOM: case lrfAVI: return true;
    default: break;
    }
    const TLRFileFormatInfo* row = FindFormatById(fileType);
    return row && row->CountRoutine;  // served by the platform reader
}

// The result has one entry per requested frame, failed ones included, so the index in the vector
// is the frame index. Afterwards io holds the last frame's state rather than the first's.
std::vector<QImage> LoadFrameThumbnails(TLumeronIO& io, const std::filesystem::path& file, int fileType, int frames,
                                        int thumbWidth, int thumbHeight, const std::function<void(int, int)>& progress)
{
    std::vector<QImage> out;
    for (int i = 0; i < frames; ++i) {
        io.Params().SetDefaults();
        io.Params().SetThumbnailRequest(thumbWidth, thumbHeight, true);
        io.Params().SetImageIndex(i);
        QImage img;
        // The handler sits inside the loop so that one damaged frame costs only its own thumbnail.
        try {
            if (io.LoadFileOfType(file, fileType) && !io.Bitmap()->IsEmpty()) img = io.Bitmap()->ToQImage();
        } catch (const std::exception&) {
            img = QImage();
        }
        // Frames are only ever reduced: 350 x 100 becomes 175 x 50 in a 175 x 189 box, while
        // smaller ones keep their size.
        if (!img.isNull() && (img.width() > thumbWidth || img.height() > thumbHeight))
            img = img.scaled(thumbWidth, thumbHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        out.push_back(img);
        if (progress) progress(i + 1, frames);
    }
    return out;
}

// ---------------------------------------------------------------------------------------

struct TOpenLumeronDialog::TPreviewPanel {
    // The widgets are plain pointers because Qt's parent chain, from the box up to the dialog,
    // deletes them; the panel itself owns only the I/O object.
    QWidget* box = nullptr;
    QLabel* formatLine = nullptr;
    QLabel* sizeLine = nullptr;
    QLabel* memLine = nullptr;
    QLabel* picture = nullptr;
    QListWidget* strip = nullptr;  // thumbnails of multi-frame files
    QCheckBox* previewCheck = nullptr;
    QComboBox* zoom = nullptr;
    QPushButton* previewButton = nullptr;
    QPushButton* playButton = nullptr;
    QProgressBar* progress = nullptr;
    std::unique_ptr<TLumeronIO> io;
    // The file last passed to UpdatePreview, so the button, the check box and the zoom list can
    // load it again.
    QString current;
};

TOpenLumeronDialog::TOpenLumeronDialog(QWidget* parent) : parent_(parent) {}
// Defined here, where TPreviewPanel is complete, because the unique_ptr needs the full type to
// delete it.
TOpenLumeronDialog::~TOpenLumeronDialog() = default;

// Needs panel_, so it may run only while Execute shows a dialog with the preview panel. It clears
// the old display first, so every early return leaves an empty panel instead of the previous
// file's details.
void TOpenLumeronDialog::UpdatePreview(const QString& file)
{
    TPreviewPanel& p = *panel_;
    p.current = file;
    const QFileInfo fi(file);
    p.previewButton->setEnabled(fi.isFile());
    p.formatLine->clear();
    p.sizeLine->clear();
    p.memLine->clear();
    p.picture->clear();
    p.strip->clear();
    p.strip->hide();
    p.picture->show();
    // Folders and names that are not files end here, as does a selection made while previewing is
    // switched off.
    if (!fi.isFile() || !p.previewCheck->isChecked()) return;
    p.io->SetAutoAdjustDPI(AutoAdjustDPI);
    p.io->SetFilteredAdjustDPI(FilteredAdjustDPI);
    p.progress->setValue(0);
    p.progress->show();
    TLRPreviewInfo info;
    try {
        if (OnPreviewFile) {
            p.io->Params().SetDefaults();
            OnPreviewFile(*this, *p.io, file, false);
            // A handler returns no result, so success is read from the I/O object. Frames keeps
            // its default of 1, so handler previews show one picture, without the strip and with
            // only the format line filled.
            info.Loaded = !p.io->Aborting() && !p.io->Bitmap()->IsEmpty();
            if (info.Loaded) info.FormatLine = QString::fromStdString(p.io->Params().FormatDescription());
        } else {
            const QScreen* screen = QGuiApplication::primaryScreen();
            const QSize size = screen ? screen->size() : QSize(1920, 1080);
            // "Fit" is the one zoom entry without a percent sign, so the ending tells whether a
            // percentage was chosen.
            info = PreviewFileAtZoom(*p.io, file.toStdString(), kPreviewWidth, kPreviewHeight, GetExifThumbnail,
                                     p.zoom->currentText().endsWith('%'), size.width(), size.height());
        }
    } catch (const std::exception&) {
        info = TLRPreviewInfo{};
    }
    p.progress->hide();
    if (!info.Loaded) return;
    p.formatLine->setText(info.FormatLine);
    p.sizeLine->setText(info.SizeLine);
    p.memLine->setText(info.MemoryLine);
    p.playButton->setEnabled(info.Frames > 1);
    p.zoom->setEnabled(info.Frames <= 1);
    // Copied before the strip is loaded, because each frame load resets the parameters it comes
    // from.
    const int type = p.io->Params().FileType;
    if (info.Frames > 1 && ShowAllFrames && ShowsFrameStrip(type)) {
        // Every frame into the thumbnail strip, with the progress bar.
        p.picture->hide();
        p.strip->show();
        p.progress->show();
        const auto thumbs = LoadFrameThumbnails(*p.io, file.toStdString(), type, info.Frames, kThumbWidth,
                                                kThumbHeight, [&p](int done, int count) {
                                                    // Shows whole frames done, in percent: with 3 frames
                                                    // the bar gets 33, 66 and 100.
                                                    p.progress->setValue(done * 100 / count);
                                                });
        p.progress->hide();
        for (size_t i = 0; i < thumbs.size(); ++i) {
            // Passing the strip as parent adds the item and hands over ownership. A failed frame
            // still gets its number, without an icon, so the numbering matches the file.
            auto* item = new QListWidgetItem(QString::number(i + 1), p.strip);
            if (!thumbs[i].isNull()) item->setIcon(QIcon(QPixmap::fromImage(thumbs[i])));
        }
        return;
    }
    QImage img;
    try {
        img = p.io->Bitmap()->ToQImage();
    } catch (const std::exception&) {
        return;
    }
    QPixmap pm = QPixmap::fromImage(img);
    const QString z = p.zoom->currentText();
    if (z.endsWith('%')) {
        // "150%" loses its sign and becomes 1.5, turning a loaded bitmap of 200 x 100 into 300 x
        // 150. The factor applies to the bitmap as loaded, not to the size stored in the file.
        const double f = z.left(z.size() - 1).toDouble() / 100.0;
        pm = pm.scaled(QSize(int(pm.width() * f), int(pm.height() * f)), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    } else if (pm.width() > kPreviewWidth || pm.height() > kPreviewHeight) {
        pm = pm.scaled(QSize(kPreviewWidth, kPreviewHeight), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    p.picture->setPixmap(pm);
}

// The dialog is a local object, so it and its widgets live only for this call. On cancel, FileName
// and FilterIndex keep their values.
bool TOpenLumeronDialog::Execute()
{
    if (AutoSetFilter)
        Filter = QString::fromStdString(BuildOpenFilter(ShowFormats, AutoSetFilterFileType, ExtendedFilters.toStdString()));
    QFileDialog dlg(parent_, Title.isEmpty() ? QStringLiteral("Open") : Title, InitialDir);
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    // The preview panel is placed in the dialog's own Qt layout, which a native system dialog
    // would not offer.
    dlg.setOption(QFileDialog::DontUseNativeDialog, true);
    if (!DefaultExt.isEmpty()) dlg.setDefaultSuffix(DefaultExt);
    const QStringList filters = FilterToNameFilters(Filter.toStdString());
    dlg.setNameFilters(filters);
    // FilterIndex counts from 1; a value outside the list leaves Qt's own choice of filter.
    if (FilterIndex >= 1 && FilterIndex <= filters.size()) dlg.selectNameFilter(filters[FilterIndex - 1]);
    if (!FileName.isEmpty()) dlg.selectFile(FileName);
    if (FileView == lrdvList) dlg.setViewMode(QFileDialog::List);
    else if (FileView == lrdvDetails) dlg.setViewMode(QFileDialog::Detail);

    if (!ModernDialog) {
        if (OnCreateCustomControls) OnCreateCustomControls(*this);
        panel_ = std::make_unique<TPreviewPanel>();
        TPreviewPanel& p = *panel_;
        p.io = std::make_unique<TLumeronIO>();
        p.box = new QWidget(&dlg);
        p.box->setObjectName("PreviewPanel");
        auto* v = new QVBoxLayout(p.box);
        p.formatLine = new QLabel(p.box);
        p.formatLine->setObjectName("FormatLine");
        p.sizeLine = new QLabel(p.box);
        p.sizeLine->setObjectName("SizeLine");
        p.memLine = new QLabel(p.box);
        p.memLine->setObjectName("MemoryLine");
        p.previewCheck = new QCheckBox(QStringLiteral("Preview"), p.box);
        p.previewCheck->setChecked(true);
        p.picture = new QLabel(p.box);
        p.picture->setObjectName("Picture");
        const int scale = PreviewSize == lrspLarge ? 2 : 1;
        // Gives 220 x 180 by default, 220 x 360 for tall and 440 x 360 for large.
        p.picture->setMinimumSize(kPreviewWidth * scale, (PreviewSize == lrspTall ? 2 : 1) * kPreviewHeight * scale);
        p.picture->setAlignment(Qt::AlignCenter);
        p.strip = new QListWidget(p.box);
        p.strip->setObjectName("ThumbnailStrip");
        p.strip->setViewMode(QListView::IconMode);
        p.strip->setFlow(QListView::LeftToRight);
        p.strip->setWrapping(false);
        p.strip->setIconSize(QSize(kThumbWidth, kThumbHeight));
        p.strip->setSpacing(kThumbBorder);
        p.strip->setMinimumSize(kPreviewWidth * scale, kThumbHeight + 4 * kThumbBorder + 20);
        p.strip->hide();
        p.zoom = new QComboBox(p.box);
        p.zoom->addItems({"Fit", "100%", "125%", "150%", "175%", "200%", "300%", "400%"});
        p.previewButton = new QPushButton(QStringLiteral("Preview"), p.box);
        p.previewButton->setEnabled(false);
        p.playButton = new QPushButton(QStringLiteral("Play"), p.box);
        p.playButton->setEnabled(false);
        p.progress = new QProgressBar(p.box);
        p.progress->setRange(0, 100);
        p.progress->hide();
        // Captures the bar itself rather than the panel reference; the bar outlives the I/O
        // object, which is destroyed with the panel before the dialog goes.
        p.io->OnProgress = [bar = p.progress](void*, int per) { bar->setValue(per); };
        for (QWidget* w : std::initializer_list<QWidget*>{p.formatLine, p.sizeLine, p.memLine, p.previewCheck,
                                                          p.picture, p.strip, p.zoom, p.previewButton, p.playButton, p.progress})
            v->addWidget(w);
        v->addStretch(1);
        // Puts the panel in a new column right of the existing ones, spanning all rows.
        if (auto* grid = qobject_cast<QGridLayout*>(dlg.layout()))
            grid->addWidget(p.box, 0, grid->columnCount(), grid->rowCount(), 1);
        // The signals are connected after the controls received their first values, so filling the
        // zoom list or ticking the check box does not start a load. OnSelectionChange runs before
        // the preview, so a handler can still change properties that UpdatePreview reads.
        QObject::connect(&dlg, &QFileDialog::currentChanged, &dlg, [this](const QString& f) {
            if (OnSelectionChange) OnSelectionChange(*this, f);
            UpdatePreview(f);
        });
        QObject::connect(&dlg, &QFileDialog::directoryEntered, &dlg, [this](const QString& d) {
            if (OnFolderChange) OnFolderChange(*this, d);
        });
        QObject::connect(&dlg, &QFileDialog::filterSelected, &dlg, [this, &dlg](const QString& f) {
            // Reports the position counted from 1, as FilterIndex does; a filter not in the list
            // gives 0.
            if (OnTypeChange) OnTypeChange(*this, int(dlg.nameFilters().indexOf(f)) + 1);
        });
        QObject::connect(p.previewButton, &QPushButton::clicked, &dlg, [this] { UpdatePreview(panel_->current); });
        QObject::connect(p.previewCheck, &QCheckBox::toggled, &dlg, [this] { UpdatePreview(panel_->current); });
        QObject::connect(p.zoom, &QComboBox::currentIndexChanged, &dlg, [this] { UpdatePreview(panel_->current); });
    }
    dialog_ = &dlg;
    if (OnShow) OnShow(*this);
    const bool ok = dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty();
    if (ok) {
        FileName = dlg.selectedFiles().first();
        FilterIndex = int(filters.indexOf(dlg.selectedNameFilter())) + 1;
    }
    // OnClose runs while Dialog() still returns the dialog, and after FileName and FilterIndex
    // have taken the result.
    if (OnClose) OnClose(*this);
    dialog_ = nullptr;
    if (!ModernDialog && OnDestroyCustomControls) OnDestroyCustomControls(*this);
    // Destroys the I/O object while the progress bar its callback points to still exists; the
    // widgets follow when dlg leaves scope.
    panel_.reset();
    return ok;
}

}  // namespace lr
