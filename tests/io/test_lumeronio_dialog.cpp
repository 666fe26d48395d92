/*
 * Exercises the open dialog, the helpers that build its filter and information texts, and the link
 * between an I/O object and a picture control. The tests write files into a per-process temporary
 * folder, load them back and compare texts, sizes and pixels. Where the dialog itself runs, a
 * zero-delay timer is queued before Execute, and its lambda drives the dialog from inside the
 * modal loop and closes it. The custom message words and the short colour count are global state,
 * so the test that changes one puts it back before it ends.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QColor>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <memory>

#include "core/IOParams.h"
#include "core/LRBitmap.h"
#include "core/LRGlobalSettings.h"
#include "core/LRMessages.h"
#include "io/LRCodec.h"
#include "io/LRFileFormats.h"
#include "io/LumeronIO.h"
#include "io/ui/LRImageControl.h"
#include "io/ui/OpenLumeronDialog.h"

using namespace lr;
namespace fs = std::filesystem;

namespace {

// A save that fails is recorded by EXPECT_TRUE without stopping, so the path comes back even when
// there is no file behind it. Callers rely on the 40 x 30 size at 24 bits, which is 3600 bytes in
// memory.
fs::path MakeJp2(const fs::path& dir, const std::string& name)
{
    fs::create_directories(dir);
    TLRBitmap b(40, 30, lr24RGB);
    b.Fill(0x00A0FF);
    TLumeronIO io;
    // The I/O object works on the local bitmap, which is declared first and therefore outlives it.
    io.AttachBitmap(&b);
    io.Params().J2000_Rate = 1;
    EXPECT_TRUE(io.SaveFormatFile(dir / name, 13));
    return dir / name;
}

// The process id keeps parallel test runs apart. This builds the path without creating the folder,
// and calls within one process give the same folder, so remove_all in one test clears whatever
// else lies there.
fs::path TempDir() { return fs::temp_directory_path() / ("lr_h6_dlg_" + std::to_string(::getpid())); }

}  // namespace

TEST(OpenDialog, FilterFromRegistry)
{
    const std::string f = BuildOpenFilter(lrsfImagesAndVideos);
    // rfind with start position 0 can match nowhere but at the front, so 0 means the text is a
    // prefix.
    EXPECT_EQ(f.rfind("All Image Files (", 0), 0u) << f;
    EXPECT_NE(f.find("...)|"), std::string::npos);
    EXPECT_NE(f.find("|All Files (*.*)|*.*|"), std::string::npos);
    EXPECT_NE(f.find("|JPEG2000 (*.jp2)|*.jp2"), std::string::npos) << f;
    EXPECT_NE(f.find("|JPEG2000 Code Stream (*.j2k;*.jpc;*.j2c)|*.j2k;*.jpc;*.j2c"), std::string::npos);
    EXPECT_LT(f.find("JPEG2000 ("), f.find("JPEG2000 Code Stream"));
    // Rows without a reader in this build stay out, and so do SVG and the video items.
    EXPECT_EQ(f.find("Enhanced Metafile"), std::string::npos);
    EXPECT_EQ(f.find("Scalable Vector"), std::string::npos);
    EXPECT_EQ(f.find("Camera Raw"), std::string::npos);
    EXPECT_EQ(f.find("AVI Video"), std::string::npos);
    // The all-images list holds every pattern of the listed items.
    const std::string allList = f.substr(f.find("...)|") + 5, f.find("|All Files") - f.find("...)|") - 5);
    // The substring starts 5 characters after the marker "...)|", which is the marker's own
    // length, and ends before "|All Files", so the name shown to the user is not searched.
    EXPECT_NE(allList.find("*.jp2"), std::string::npos);
    EXPECT_NE(allList.find("*.jpc"), std::string::npos);
    // The name shows two JPEG patterns while the pattern list behind it carries five.
    if (const TLRCodec* c = FindCodec(3); c && c->Read) {  // JPEG comes first
        EXPECT_NE(f.find("|All Files (*.*)|*.*|JPEG Image (*.jpeg;*.jpg)|*.jpeg;*.jpg;*.jpe;*.jif;*.jfif"),
                  std::string::npos)
            << f;
    }

    // Naming format 13 puts its own item in front of the all-images item. The 19 below is the
    // length of "All Files (*.*)|*.*".
    const std::string one = BuildOpenFilter(lrsfImagesOnly, 13);
    EXPECT_EQ(one.rfind("JPEG2000 (*.jp2)|*.jp2|All Image Files (", 0), 0u) << one;
    EXPECT_EQ(one.substr(one.size() - 19), "All Files (*.*)|*.*");

    // Filter text handed in by the caller is added unchanged after the built-in item.
    const std::string ext = BuildOpenFilter(lrsfAllOnly, -1, "My pictures (*.myp)|*.myp");
    EXPECT_EQ(ext.rfind("All Files (*.*)|*.*|", 0), 0u) << ext;
    EXPECT_NE(ext.find("|My pictures (*.myp)|*.myp"), std::string::npos);

    // The words come from the message table.
    (void)BuildOpenFilter(lrsfAllOnly);
    // The same filter was built before this word was registered, so the check also shows that an
    // earlier text is not reused.
    RegisterCustomWord(5802, "Alle Dateien");
    EXPECT_EQ(BuildOpenFilter(lrsfAllOnly).rfind("Alle Dateien (*.*)|*.*", 0), 0u);
    // Words left registered would change the "All Files" text that other filter checks expect.
    ClearCustomWords();

    // Name and pattern pairs become Qt name filters, whose patterns Qt reads from the parentheses.
    // The patterns shown in the name are therefore replaced by the real list: "(*.j2k)" with
    // "*.j2k;*.jpc" becomes "(*.j2k *.jpc)".
    const QStringList names = FilterToNameFilters("JPEG2000 Code Stream (*.j2k)|*.j2k;*.jpc|All Files (*.*)|*.*");
    ASSERT_EQ(names.size(), 2);
    EXPECT_EQ(names[0], "JPEG2000 Code Stream (*.j2k *.jpc)");
    EXPECT_EQ(names[1], "All Files (*.*)");
}

TEST(OpenDialog, InformationTexts)
{
    // Kilobytes are cut down and megabytes are rounded: 10485759 / 1024 is 10239.999 and gives
    // 10,239 KB, while 1073741823 / 1048576 is 1023.999999 and gives 1024.00 MB. Megabytes start
    // at 10 x 1048576 bytes, not at 1 MB.
    EXPECT_EQ(FormatByteSize(0), "0 bytes");
    EXPECT_EQ(FormatByteSize(1023), "1,023 bytes");
    EXPECT_EQ(FormatByteSize(1024), "1 KB");
    EXPECT_EQ(FormatByteSize(10485759), "10,239 KB");
    EXPECT_EQ(FormatByteSize(10485760), "10.00 MB");
    EXPECT_EQ(FormatByteSize(1073741823), "1024.00 MB");
    EXPECT_EQ(FormatByteSize(1073741824), "1.00 GB");
    // Arguments are samples per pixel and bits per sample: 3 x 8 gives 2^24 = 16777216 colours.
    EXPECT_EQ(ColorCountText(3, 8), "16777216 Colors");
    EXPECT_EQ(ColorCountText(1, 1), "2 Colors");
    EXPECT_EQ(ColorCountText(1, 8), "256 Colors");
    EXPECT_EQ(ColorCountText(3, 16), "48 bit Colors");
    EXPECT_EQ(ColorCountText(3, 32), "RGB HDR");

    const fs::path f = MakeJp2(TempDir(), "info.jp2");
    TLumeronIO io;
    const TLRPreviewInfo info = PreviewFile(io, f, 100, 100, false);
    ASSERT_TRUE(info.Loaded);
    EXPECT_EQ(info.FormatLine, "JPEG2000 (JP2 RGB)");
    EXPECT_EQ(info.SizeLine, "40 x 30 pixels, 16777216 Colors");
    const QString fileSize = FormatByteSize(int64_t(fs::file_size(f)));
    // 40 x 30 x 3 is 3600 bytes, and 3600 / 1024 = 3.5 is cut to 3 KB.
    EXPECT_EQ(info.MemoryLine, fileSize + " (File), 3 KB (Mem)");  // 3600 bytes
    EXPECT_FALSE(PreviewFile(io, TempDir() / "nope.jp2", 100, 100, false).Exists);
    fs::remove_all(TempDir());
}

TEST(OpenDialog, ExecuteShowsPreviewAndReturnsTheFile)
{
    const fs::path f = MakeJp2(TempDir(), "pick.jp2");
    TOpenLumeronDialog dlg;
    dlg.InitialDir = QString::fromStdString(TempDir().string());
    QString format, size;
    bool buttonEnabled = false;
    // Execute blocks in its own event loop, so the steps have to be queued first; they run once
    // that loop is turning and Dialog() has something to return.
    QTimer::singleShot(0, [&] {
        QFileDialog* d = dlg.Dialog();
        ASSERT_NE(d, nullptr);
        const QString path = QString::fromStdString(f.string());
        // This stands in for a user highlighting the file. The labels are read straight
        // afterwards, so the preview has to be filled before the emit returns.
        emit d->currentChanged(path);
        format = d->findChild<QLabel*>("FormatLine")->text();
        size = d->findChild<QLabel*>("SizeLine")->text();
        for (auto* b : d->findChildren<QPushButton*>())
            if (b->text() == "Preview") buttonEnabled = b->isEnabled();
        d->selectFile(path);
        // accept is protected in QFileDialog but public in QDialog, so the call goes through the
        // base type; virtual dispatch still reaches the QFileDialog version.
        static_cast<QDialog*>(d)->accept();  // QFileDialog::accept checks the selection
    });
    ASSERT_TRUE(dlg.Execute());
    EXPECT_EQ(fs::path(dlg.FileName.toStdString()), f);
    EXPECT_EQ(format, "JPEG2000 (JP2 RGB)");
    EXPECT_EQ(size, "40 x 30 pixels, 16777216 Colors");
    EXPECT_TRUE(buttonEnabled);
    EXPECT_TRUE(dlg.Filter.startsWith("All Image Files ("));

    QTimer::singleShot(0, [&] { dlg.Dialog()->reject(); });
    EXPECT_FALSE(dlg.Execute());
    fs::remove_all(TempDir());
}

// The short colour count, and a JPEG preview loaded reduced comes again at the screen size
// when a zoom percentage is chosen.
TEST(OpenDialog, ShortCountAndZoomedJpegReload)
{
    const bool old = GlobalSettings().ShortColorCount;
    GlobalSettings().ShortColorCount = true;
    EXPECT_EQ(ColorCountText(3, 8), "16M Colors");
    EXPECT_EQ(ColorCountText(1, 8), "256 Colors");
    GlobalSettings().ShortColorCount = old;

    TLRBitmap b(2400, 1800, lr24RGB);
    for (int y = 0; y < 1800; y += 7)
        for (int x = 0; x < 2400; x += 5) b.SetPixels_ie24RGB(x, y, TRGB{uint8_t(x), uint8_t(y), 90});
    TLumeronIO w;
    w.AttachBitmap(&b);
    const fs::path f = TempDir() / "big.jpg";
    fs::create_directories(TempDir());
    ASSERT_TRUE(w.SaveFormatFile(f, lrfJPEG));

    TLumeronIO io;
    TLRPreviewInfo info = PreviewFileAtZoom(io, f, 160, 120, false, false, 1280, 1024);
    ASSERT_TRUE(info.Loaded);
    // 2400 / 8 = 300 and 1800 / 8 = 225, which still covers the 160 x 120 view. The size line
    // keeps reporting the file's own dimensions.
    EXPECT_EQ(io.Bitmap()->Width(), 300);  // fit to 160 x 120: divisor 8
    EXPECT_EQ(info.SizeLine.left(11), QStringLiteral("2400 x 1800"));
    info = PreviewFileAtZoom(io, f, 160, 120, false, true, 1280, 1024);
    ASSERT_TRUE(info.Loaded);
    // Half size would be 1200 x 900, less than the 1280 x 1024 screen, so no reduction is
    // possible.
    EXPECT_EQ(io.Bitmap()->Width(), 2400);  // 1280 x 1024 needs the full size
    EXPECT_EQ(info.SizeLine.left(11), QStringLiteral("2400 x 1800"));
    fs::remove(f);
}

// An I/O object attached to a picture control works on a copy of the control's picture and
// shows every load in the control; a view attached later takes the control's place, and a
// control that goes away is forgotten.
TEST(PictureControl, AttachedTImageMirrorsAndShowsLoads)
{
    QImage start(6, 4, QImage::Format_RGB32);
    start.fill(qRgb(10, 120, 230));
    auto control = std::make_unique<TLRImageControl>();
    control->resize(100, 80);
    control->SetPicture(start);

    TLumeronIO io;
    io.SetAttachedTImage(control.get());
    EXPECT_EQ(io.AttachedTImage(), control.get());
    ASSERT_EQ(io.Bitmap()->Width(), 6);
    // TRGB lists blue first, so qRgb(10, 120, 230) appears here in reverse.
    EXPECT_EQ(io.Bitmap()->Pixels(3, 2), (TRGB{230, 120, 10}));

    const fs::path f = MakeJp2(TempDir(), "shown.jp2");  // 40 x 30
    ASSERT_TRUE(io.LoadFromFile(f));
    EXPECT_EQ(control->Picture().width(), 40);
    EXPECT_EQ(control->Picture().height(), 30);
    EXPECT_FALSE(control->pixmap().isNull());

    // Destroying the control must clear the pointer held by the I/O object, or the next load would
    // draw into freed memory.
    control.reset();
    EXPECT_EQ(io.AttachedTImage(), nullptr);
    ASSERT_TRUE(io.LoadFromFile(f));  // no control left to show it: no fault

    auto second = std::make_unique<TLRImageControl>();
    io.SetAttachedTImage(second.get());
    io.AttachBitmap(nullptr);
    TLRBitmap other(2, 2, lr24RGB);
    io.AttachBitmap(&other);
    EXPECT_EQ(io.AttachedTImage(), nullptr);  // a bitmap takes the control's place
}

// A file with several frames (here a plug-in format served like the platform reader's)
// shows every frame in the thumbnail strip; single images keep the picture view.
TEST(OpenDialog, MultiFrameFilesFillTheThumbnailStrip)
{
    TLRFileFormatInfo row;
    row.FileType = 4320;
    row.Description = "Three frames";
    row.Extensions = "TFR";
    // Neither routine reads the stream, so the file's content does not matter. The frame index
    // alone sets the colour: red is 40, 120 and 200 for frames 0 to 2.
    row.CountRoutine = [](TLRStream&) { return 3; };
    row.ReadRoutine = [](TLRStream&, TLRBitmap& b, TIOParams& p, bool, TProgressRec&) {
        const int i = p.ImageIndex();
        b.Allocate(400, 300, lr24RGB);
        b.Fill(RGBColor(uint8_t(40 + 80 * i), 90, uint8_t(200 - 60 * i)));
        p.Width = 400;
        p.Height = 300;
        p.SetImageCount(3);
    };
    ASSERT_TRUE(RegisterFormat(row));
    EXPECT_TRUE(ShowsFrameStrip(4320));
    EXPECT_TRUE(ShowsFrameStrip(lrfGIF));
    EXPECT_FALSE(ShowsFrameStrip(lrfPNG));
    fs::create_directories(TempDir());
    const fs::path f = TempDir() / "frames.tfr";
    { std::ofstream(f) << "frames"; }

    TLumeronIO io;
    std::vector<int> steps;
    // A 400 x 300 frame is limited by the 175 width. The callback reports the number of frames
    // finished, hence 1, 2, 3 and not 0, 1, 2.
    const auto thumbs = LoadFrameThumbnails(io, f, 4320, 3, 175, 189, [&](int done, int) { steps.push_back(done); });
    ASSERT_EQ(thumbs.size(), 3u);
    EXPECT_EQ(steps, (std::vector<int>{1, 2, 3}));
    for (int i = 0; i < 3; ++i) {
        ASSERT_FALSE(thumbs[size_t(i)].isNull());
        EXPECT_LE(thumbs[size_t(i)].width(), 175);
        EXPECT_EQ(QColor(thumbs[size_t(i)].pixel(10, 10)).red(), 40 + 80 * i) << i;
    }

    TOpenLumeronDialog dlg;
    dlg.InitialDir = QString::fromStdString(TempDir().string());
    // The starting values are the opposite of what is expected, so a lambda that does not run or a
    // widget that is not found fails the test.
    int items = -1;
    bool stripShown = false, zoomEnabled = true, playEnabled = false;
    QTimer::singleShot(0, [&] {
        QFileDialog* d = dlg.Dialog();
        ASSERT_NE(d, nullptr);
        emit d->currentChanged(QString::fromStdString(f.string()));
        auto* strip = d->findChild<QListWidget*>("ThumbnailStrip");
        ASSERT_NE(strip, nullptr);
        items = strip->count();
        // isHidden tells whether the strip itself was hidden, whatever the state of its parents,
        // which isVisible would mix in.
        stripShown = !strip->isHidden();
        // The zoom box is recognised by its eight entries; changing their number means changing
        // this test too.
        for (auto* c : d->findChildren<QComboBox*>())
            if (c->count() == 8) zoomEnabled = c->isEnabled();
        for (auto* b : d->findChildren<QPushButton*>())
            if (b->text() == "Play") playEnabled = b->isEnabled();
        d->reject();
    });
    EXPECT_FALSE(dlg.Execute());
    EXPECT_EQ(items, 3);
    EXPECT_TRUE(stripShown);
    EXPECT_FALSE(zoomEnabled);
    EXPECT_TRUE(playEnabled);
    fs::remove(f);
}
