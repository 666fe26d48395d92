// The background picture of the main window: an unreadable file is named with its reason in
// one message box and the view keeps its picture and resolution; a picture read only in part
// is shown and the status bar says so.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QStatusBar>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/MainForm.h"
#include "core/IOParams.h"
#include "core/LRBitmap.h"
#include "core/LRStream.h"
#include "io/LRFileFormats.h"
#include "io/LumeronIO.h"
#include "vector/LumeronVect.h"

using namespace lr;
namespace fs = std::filesystem;

namespace {

// Gives each test a shown window and a folder on disk. The process id in the folder's name keeps
// test programs running at the same time apart.
class MainFormPicture : public ::testing::Test {
protected:
    fs::path dir;
    std::unique_ptr<TMainForm> form;
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("lr_form_pic_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        form = std::make_unique<TMainForm>();
        form->show();
        QApplication::processEvents();
    }
    void TearDown() override
    {
        // The window goes before the folder, so no form is left that could still use a file in it.
        form.reset();
        fs::remove_all(dir);
    }
    QString Write(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        // The stream is a temporary that is destroyed at the end of this statement. That closes
        // the file, so all bytes are written before the path is handed out.
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return QString::fromStdString((dir / name).string());
    }
    static std::vector<uint8_t> Png(int w, int h, int dpi)
    {
        TLRBitmap b(w, h, lr24RGB);
        // The pixel values depend on the position: blue is x, green is y and red is x + y. A test
        // can therefore recognise the picture by a single pixel.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) b.SetPixels_ie24RGB(x, y, TRGB{uint8_t(x), uint8_t(y), uint8_t(x + y)});
        TLumeronIO io;
        io.AttachBitmap(&b);
        io.Params().SetDpiX(dpi);
        io.Params().SetDpiY(dpi);
        TLRMemoryStream s;
        // A failed save is recorded but does not stop the function, which then returns whatever
        // bytes were written.
        EXPECT_TRUE(io.SaveFormatStream(s, lrfPNG));
        return s.Bytes();
    }
    // Loads and returns the texts of the message boxes that came up (each is closed).
    std::vector<QString> LoadCollectingBoxes(const QString& file, bool* taken = nullptr)
    {
        std::vector<QString> texts;
        QTimer poll;  // stops with this scope
        // A message box shown modally runs its own event loop inside LoadBackgroundImage, and the
        // timer fires in that loop. Without it the load would wait for a click that never comes.
        QObject::connect(&poll, &QTimer::timeout, [&texts] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                texts.push_back(box->text());
                box->accept();
            }
        });
        poll.start(10);
        const bool ok = form->LoadBackgroundImage(file);
        poll.stop();
        QApplication::processEvents();
        if (taken) *taken = ok;
        return texts;
    }
};

}  // namespace

TEST_F(MainFormPicture, AnUnreadablePictureIsNamedWithItsReasonAndTheViewKeepsItsPicture)
{
    bool taken = false;
    // The first picture has to load without a box, because its width, pixels and resolution are
    // what each failed load is compared with.
    ASSERT_TRUE(LoadCollectingBoxes(Write("first.png", Png(120, 80, 254)), &taken).empty());
    ASSERT_TRUE(taken);
    TLRBitmap* shown = form->LumeronVect1()->Bitmap();
    ASSERT_EQ(shown->Width(), 120);
    EXPECT_EQ(ViewIO(*form->LumeronVect1()).Params().DpiX(), 254);

    std::vector<uint8_t> noise(4096);
    // The first byte is 7, while a PNG file begins with 137, so the signature check already fails.
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t(i * 131 + 7);
    const std::vector<uint8_t> png = Png(64, 64, 300);
    // 33 bytes are the 8-byte signature plus the IHDR chunk: 4 for the length, 4 for the type, 13
    // of data and 4 for the checksum. The size is known, but no picture data follows.
    const std::vector<uint8_t> headerOnly(png.begin(), png.begin() + 33);  // signature and IHDR
    const std::pair<QString, QString> cases[] = {
        {Write("random.png", noise), "\"random.png\":\nbad signature: no PNG signature"},
        {Write("header-only.png", headerOnly), "\"header-only.png\":\ntruncated"},
        {Write("random.bin", noise), "\"random.bin\":\nbad signature: not a picture format this program reads"},
    };
    // The same noise is tried under two extensions: as .png the message speaks of the PNG
    // signature, as .bin of an unknown picture format.
    for (const auto& [file, text] : cases) {
        const std::vector<QString> boxes = LoadCollectingBoxes(file, &taken);
        EXPECT_FALSE(taken);
        ASSERT_EQ(boxes.size(), 1u) << file.toStdString();
        EXPECT_TRUE(boxes[0].contains(text)) << boxes[0].toStdString();
        EXPECT_EQ(form->LumeronVect1()->Bitmap()->Width(), 120);
        // Blue holds x, so 3 at column 3 shows that the first picture's pixels are still there,
        // not just its width.
        EXPECT_EQ(form->LumeronVect1()->Bitmap()->Pixels(3, 2).b, 3);
        EXPECT_EQ(ViewIO(*form->LumeronVect1()).Params().DpiX(), 254);
    }
}

TEST_F(MainFormPicture, APictureReadInPartIsShownAndTheStatusBarSaysSo)
{
    std::vector<uint8_t> png = Png(200, 150, 300);
    // Half the bytes keep the header, which gives the full 200 x 150 size, but lose the later
    // rows.
    png.resize(png.size() / 2);
    bool taken = false;
    EXPECT_TRUE(LoadCollectingBoxes(Write("half.png", png), &taken).empty());
    EXPECT_TRUE(taken);
    EXPECT_EQ(form->LumeronVect1()->Bitmap()->Width(), 200);
    EXPECT_EQ(form->LumeronVect1()->Bitmap()->Height(), 150);
    const QString status = form->StatusBar1()->currentMessage();
    // Only the start of the message is compared, since the row where the data ends depends on how
    // well the picture was compressed.
    EXPECT_TRUE(status.startsWith("\"half.png\" was loaded only in part: truncated: row ")) << status.toStdString();
    // A whole picture afterwards clears the note.
    EXPECT_TRUE(LoadCollectingBoxes(Write("whole.png", Png(30, 20, 300)), &taken).empty());
    EXPECT_TRUE(form->StatusBar1()->currentMessage().isEmpty());
}
