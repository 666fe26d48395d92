#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QImageWriter>
#include <QTcpServer>
#include <QTcpSocket>

#include <atomic>
#include <cstring>
#include <fstream>
#include <thread>

#include <sys/stat.h>

#include "core/IOParams.h"
#include "core/LRBitmap.h"
#include "core/LRException.h"
#include "core/LRGlobalSettings.h"
#include "core/LRStream.h"
#include "core/LRView.h"
#include "io/LRCodec.h"
#include "io/LRFileFormats.h"
#include "io/LRIOHooks.h"
#include "io/LumeronIO.h"
#include "platform/LRHttp.h"

using namespace lr;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
void WriteAll(const fs::path& p, const Bytes& b)
{
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

TLRBitmap Gradient(int w, int h)
{
    TLRBitmap b(w, h, lr24RGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.SetPixels_ie24RGB(x, y, TRGB{uint8_t(x * 5), uint8_t(y * 7), uint8_t((x + y) * 3)});
    return b;
}

// A view double: records the notices the I/O object sends and on which thread.
class TTestView : public TLRView {
public:
    TLRBitmap bmp;
    bool async = false;
    int updates = 0, changes = 0;
    std::thread::id changeThread;
    ~TTestView() override { NotifyDestroying(); }
    TLRBitmap* Bitmap() override { return &bmp; }
    void ImageChange(int) override { ++changes; changeThread = std::this_thread::get_id(); }
    void Update() override { ++updates; }
    TColor Background() const override { return clSilver; }
    void SetBackground(TColor) override {}
    bool AsyncLoading() const override { return async; }
};

class LumeronIOTest : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("lr_h6_io_" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // A lossless JPEG 2000 file of a 40 x 30 gradient.
    fs::path MakeJp2(const std::string& name, int w = 40, int h = 30)
    {
        TLRBitmap b = Gradient(w, h);
        TLumeronIO io;
        io.AttachBitmap(&b);
        io.Params().J2000_Rate = 1;
        const fs::path p = dir / name;
        EXPECT_TRUE(io.SaveFormatFile(p, 13)) << name;
        return p;
    }
};

struct TFinishCounter {
    int finishes = 0;
    std::vector<TLRIOWorkType> kinds;
    void Attach(TLumeronIO& io)
    {
        io.OnFinishWork = [this](void*) { ++finishes; };
        io.OnWorkNotice = [this](TLumeronIO&, TLRIOWorkType k) { kinds.push_back(k); };
    }
};

}  // namespace

TEST_F(LumeronIOTest, LoadSetsNameTypeAndResolution)
{
    const fs::path f = MakeJp2("pic.jp2");
    TLumeronIO io;
    TFinishCounter fc;
    fc.Attach(io);
    ASSERT_TRUE(io.LoadFromFile(f, false));
    EXPECT_FALSE(io.Aborting());
    EXPECT_EQ(io.Bitmap()->Width(), 40);
    EXPECT_EQ(io.Bitmap()->Height(), 30);
    EXPECT_EQ(io.Bitmap()->Pixels_ie24RGB(10, 20), (TRGB{50, 140, 90}));
    EXPECT_EQ(io.Params().FileName, f);
    EXPECT_EQ(io.Params().FileType, 13);
    EXPECT_GE(io.Params().DpiX(), 2);
    EXPECT_GE(io.Params().DpiY(), 2);
    EXPECT_EQ(io.Params().Width, 40);
    EXPECT_EQ(fc.finishes, 1);
    EXPECT_EQ(fc.kinds, (std::vector<TLRIOWorkType>{lrftBeforeLoad, lrftAfterLoad}));
    EXPECT_EQ(io.WorkKind(), 0);
}

TEST_F(LumeronIOTest, ImageIndexSuffix)
{
    const fs::path f = MakeJp2("photo.jp2");
    TLumeronIO io;
    ASSERT_TRUE(io.LoadFromFile(f.string() + "::3", false));
    EXPECT_EQ(io.Params().ImageIndex(), 3);
    EXPECT_EQ(io.Params().TIFF_ImageIndex, 3);
    EXPECT_EQ(io.Params().FileName, f);
    ASSERT_TRUE(io.LoadFromFile(f.string() + "::x", false));
    EXPECT_EQ(io.Params().ImageIndex(), 0);
    EXPECT_EQ(io.Bitmap()->Width(), 40);
    // A real file whose name holds "::" is opened as it is.
    const fs::path odd = MakeJp2("odd::2.jp2", 12, 9);
    io.Params().SetImageIndex(5);
    ASSERT_TRUE(io.LoadFromFile(odd, false));
    EXPECT_EQ(io.Bitmap()->Width(), 12);
    EXPECT_EQ(io.Params().ImageIndex(), 5);  // untouched: no index in the name
    EXPECT_EQ(io.Params().FileName, odd);
}

TEST_F(LumeronIOTest, WrongExtensionNeedsDetection)
{
    const fs::path jp2 = MakeJp2("real.jp2");
    const fs::path disguised = dir / "real.bmp";
    fs::copy_file(jp2, disguised);
    TLumeronIO io;
    EXPECT_FALSE(io.LoadFromFile(disguised, false));
    EXPECT_TRUE(io.Aborting());
    TFinishCounter fc;
    fc.Attach(io);
    ASSERT_TRUE(io.LoadFromFile(disguised, true));
    EXPECT_EQ(io.Params().FileType, 13);
    EXPECT_EQ(io.Bitmap()->Width(), 40);
    EXPECT_EQ(fc.kinds.back(), lrftAfterLoad);

    // A PNG named as a bitmap: the BMP reader fails, detection finds PNG.
    const TLRCodec* png = FindCodec(8);
    if (!png || !png->Read || !png->Write || !FindCodec(5)) return;
    TLRBitmap b = Gradient(9, 7);
    TLumeronIO w;
    w.AttachBitmap(&b);
    ASSERT_TRUE(w.SaveFormatFile(dir / "p.bmp", 8));
    TLumeronIO r;
    EXPECT_FALSE(r.LoadFromFile(dir / "p.bmp", false));
    ASSERT_TRUE(r.LoadFromFile(dir / "p.bmp", true));
    EXPECT_EQ(r.Params().FileType, 8);
    EXPECT_EQ(r.Bitmap()->Pixels_ie24RGB(4, 3), b.Pixels_ie24RGB(4, 3));
}

TEST_F(LumeronIOTest, UnknownExtensionWithoutDetectionFailsAtOnce)
{
    const fs::path f = MakeJp2("x.jp2");
    const fs::path other = dir / "x.qqq";
    fs::copy_file(f, other);
    TLumeronIO io;
    TFinishCounter fc;
    fc.Attach(io);
    EXPECT_FALSE(io.LoadFromFile(other, false));
    EXPECT_EQ(fc.kinds, (std::vector<TLRIOWorkType>{lrftAborted}));  // no load was started
    EXPECT_EQ(fc.finishes, 1);
    EXPECT_TRUE(io.Bitmap()->IsEmpty());
    fc.kinds.clear();
    EXPECT_TRUE(io.LoadFromFile(other, true));  // content detection finds it
    // Missing files and unknown content fail cleanly, without exceptions.
    EXPECT_FALSE(io.LoadFromFile(dir / "missing.jp2", true));
    EXPECT_FALSE(io.LoadFromFile(dir / "missing.zzz", true));
    WriteAll(dir / "noise.bin", Bytes(100, 0x33));
    EXPECT_FALSE(io.LoadFromFile(dir / "noise.bin", true));
    EXPECT_FALSE(io.LoadFileOfType(dir / "noise.bin", 0));
    EXPECT_FALSE(io.LoadFileOfType(dir / "x.jp2", 9));   // a row without a reader in this build
    EXPECT_FALSE(io.LoadFileOfType(dir / "x.jp2", 15));  // video
    EXPECT_FALSE(io.LoadFileOfType("", 13));
}

TEST_F(LumeronIOTest, StreamAndBufferLoads)
{
    const Bytes data = ReadAll(MakeJp2("s.jp2"));
    TLumeronIO io;
    TLRMemoryStream s(data.data(), int64_t(data.size()));
    ASSERT_TRUE(io.LoadStreamOfType(s, 0));
    EXPECT_EQ(io.Params().FileType, 13);
    EXPECT_TRUE(io.Params().FileName.empty());
    ASSERT_TRUE(io.LoadFromBuffer(data.data(), int64_t(data.size()), 13));
    EXPECT_FALSE(io.LoadFromBuffer(nullptr, 10, 13));
    EXPECT_TRUE(io.Aborting());
    EXPECT_FALSE(io.LoadFromBuffer(data.data(), 0, 13));
    // Truncated data fails but finishes its work.
    TFinishCounter fc;
    fc.Attach(io);
    EXPECT_FALSE(io.LoadFromBuffer(data.data(), int64_t(data.size() / 2), 13));
    EXPECT_EQ(fc.finishes, 1);
}

TEST_F(LumeronIOTest, AbortFromProgress)
{
    const fs::path f = MakeJp2("big.jp2", 64, 200);
    TLumeronIO io;
    int finishes = 0, reports = 0;
    io.OnProgress = [&](void*, int per) {
        ++reports;
        if (per > 10 && per < 100) io.SetAborting(true);
    };
    io.OnFinishWork = [&](void*) { ++finishes; };
    EXPECT_FALSE(io.LoadFromFile(f, true));
    EXPECT_TRUE(io.Aborting());
    EXPECT_EQ(finishes, 1);
    EXPECT_GT(reports, 1);
}

TEST_F(LumeronIOTest, AutoAdjustDPI)
{
    TLRFileFormatInfo row;
    row.FileType = 4301;
    row.Description = "Fixed";
    row.Extensions = "FXD";
    row.ReadRoutine = [](TLRStream&, TLRBitmap& b, TIOParams& p, bool, TProgressRec&) {
        b.Allocate(100, 50, lr24RGB);
        b.Fill(0x336699);
        p.Width = 100;
        p.Height = 50;
        p.SetDpiX(200);
        p.SetDpiY(100);
    };
    ASSERT_TRUE(RegisterFormat(row));
    Bytes any(4, 0);
    for (bool filtered : {false, true}) {
        TLumeronIO io;
        io.SetAutoAdjustDPI(true);
        io.SetFilteredAdjustDPI(filtered);
        ASSERT_TRUE(io.LoadFromBuffer(any.data(), 4, 4301));
        EXPECT_EQ(io.Bitmap()->Width(), 100);
        EXPECT_EQ(io.Bitmap()->Height(), 100);
        EXPECT_EQ(io.Params().DpiX(), 200);
        EXPECT_EQ(io.Params().DpiY(), 200);
        EXPECT_EQ(io.Params().Height, 100);
        EXPECT_EQ(io.Bitmap()->Pixels_ie24RGB(50, 90), ColorToRGB(0x336699));
    }
    // Without the option the picture keeps its size.
    TLumeronIO plain;
    ASSERT_TRUE(plain.LoadFromBuffer(any.data(), 4, 4301));
    EXPECT_EQ(plain.Bitmap()->Height(), 50);
    EXPECT_EQ(plain.Params().DpiY(), 100);
}

TEST_F(LumeronIOTest, AdjustDPIRefusesHugeResults)
{
    TLRFileFormatInfo row;
    row.FileType = 4302;
    row.Description = "Lying resolution";
    row.ReadRoutine = [](TLRStream&, TLRBitmap& b, TIOParams& p, bool, TProgressRec&) {
        b.Allocate(100, 50, lr24RGB);
        p.Width = 100;
        p.Height = 50;
        p.SetDpiX(2000000000);
        p.SetDpiY(1);
    };
    ASSERT_TRUE(RegisterFormat(row));
    Bytes any(4, 0);
    TLumeronIO io;
    io.SetAutoAdjustDPI(true);
    ASSERT_TRUE(io.LoadFromBuffer(any.data(), 4, 4302));
    EXPECT_EQ(io.Bitmap()->Height(), 50);  // unchanged, not a gigantic bitmap
    EXPECT_EQ(io.Params().DpiY(), GlobalSettings().DefaultDpiY);  // 1 is below 2: the default
}

TEST_F(LumeronIOTest, FailedSaveKeepsOldFile)
{
    const fs::path target = dir / "keep.jp2";
    const Bytes old = {'o', 'l', 'd', ' ', 'd', 'a', 't', 'a'};
    // A writer that fails half way, registered as a plug-in row and as an own codec.
    auto failing = [](TLRStream& s, TLRBitmap&, TIOParams&, TProgressRec& prog) {
        s.Write("partial", 7);
        prog.Abort();
    };
    TLRFileFormatInfo row;
    row.FileType = 4303;
    row.Description = "Failing writer";
    row.Extensions = "FWR";
    row.WriteRoutine = failing;
    ASSERT_TRUE(RegisterFormat(row));
    RegisterCodec({4304, nullptr, [](TLRStream& s, TLRBitmap& b, TIOParams& p, TProgressRec& r) {
                       s.Write("partial", 7);
                       r.Abort();
                   }, ~TLRFormatMask(0)});

    TLRBitmap b = Gradient(8, 8);
    TLumeronIO io;
    io.AttachBitmap(&b);
    io.Params().FileName = "earlier.png";
    TFinishCounter fc;
    fc.Attach(io);
    for (int type : {4303, 4304, 17 /* no writer in this build */}) {
        WriteAll(target, old);
        fc.finishes = 0;
        if (type == 4304) EXPECT_FALSE(io.SaveFormatFile(target, type));
        else EXPECT_FALSE(io.SaveToFile(target, type));
        EXPECT_EQ(ReadAll(target), old) << type;
        EXPECT_EQ(io.Params().FileName, "earlier.png") << type;
        EXPECT_GE(fc.finishes, 1) << type;
        int entries = 0;
        for (auto& e : fs::directory_iterator(dir)) {
            (void)e;
            ++entries;
        }
        EXPECT_EQ(entries, 1) << "temporary file left behind, type " << type;
    }
    // A successful save replaces the old file and records name and type.
    WriteAll(target, old);
    io.Params().J2000_Rate = 1;
    ASSERT_TRUE(io.SaveToFile(target));
    EXPECT_NE(ReadAll(target), old);
    EXPECT_EQ(io.Params().FileName, target);
    EXPECT_EQ(io.Params().FileType, 13);
    EXPECT_EQ(b.PixelFormat(), lr24RGB);
}

// Saving into a FIFO (or /dev/null) writes the same bytes a regular file gets, in order,
// without replacing the FIFO; a writer that must go back further than the stream's window
// fails the save instead of writing a broken file.
TEST_F(LumeronIOTest, SavesIntoFifosTheBytesAFileGets)
{
    // Larger than the stream's window, with mid-tones and noise.
    const int w = 701, h = 613;
    TLRBitmap b(w, h, lr24RGB);
    uint32_t seed = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            seed = seed * 1103515245u + 12345u;
            b.SetPixels_ie24RGB(x, y, TRGB{uint8_t(x * 3 + y), uint8_t(seed >> 24), uint8_t(90 + (x ^ y) % 77)});
        }
    const auto drainFifo = [](const fs::path& fifo, Bytes& got) {
        return std::thread([fifo, &got] {
            std::ifstream in(fifo, std::ios::binary);
            got.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        });
    };
    struct TCase { int type; const char* ext; };
    for (const TCase c : {TCase{lrfBMP, "bmp"}, TCase{lrfPCX, "pcx"}, TCase{lrfTGA, "tga"}, TCase{lrfPXM, "ppm"},
                          TCase{lrfPNG, "png"}, TCase{lrfJPEG, "jpg"}}) {
        if (!FindCodec(c.type) || !FindCodec(c.type)->Write) continue;
        TLumeronIO io;
        io.AttachBitmap(&b);
        const fs::path file = dir / (std::string("file.") + c.ext), fifo = dir / (std::string("fifo.") + c.ext);
        ASSERT_TRUE(io.SaveToFile(file, c.type)) << c.ext;
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        Bytes got;
        std::thread t = drainFifo(fifo, got);
        const bool saved = io.SaveToFile(fifo, c.type);
        t.join();
        EXPECT_TRUE(saved) << c.ext;
        EXPECT_EQ(got, ReadAll(file)) << c.ext;
        EXPECT_TRUE(fs::is_fifo(fifo)) << c.ext;
        EXPECT_TRUE(io.SaveToFile("/dev/null", c.type)) << c.ext;
        fs::remove(fifo);
        fs::remove(file);
    }
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    // What went into the FIFO is a picture another reader decodes to the same pixels.
    {
        TLumeronIO io;
        io.AttachBitmap(&b);
        const fs::path fifo = dir / "qt.bmp";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        Bytes got;
        std::thread t = drainFifo(fifo, got);
        ASSERT_TRUE(io.SaveToFile(fifo, lrfBMP));
        t.join();
        QImage q;
        ASSERT_TRUE(q.loadFromData(got.data(), int(got.size()), "BMP"));
        ASSERT_EQ(q.width(), w);
        ASSERT_EQ(q.height(), h);
        for (int y : {0, 1, h / 2, h - 1})
            for (int x : {0, 1, w / 3, w - 1}) {
                const TRGB e = b.Pixels_ie24RGB(x, y);
                EXPECT_EQ(q.pixel(x, y), qRgb(e.r, e.g, e.b)) << x << "," << y;
            }
    }
    // Run-length BMP data is measured at the end: past the window its header cannot be
    // completed in a FIFO, and the save says so.
    TLRBitmap idx(1500, 1400, lr8p);
    for (int y = 0; y < idx.Height(); ++y) {
        uint8_t* row = idx.Scanline(y);
        for (int x = 0; x < idx.Width(); ++x) {
            seed = seed * 1103515245u + 12345u;
            row[x] = uint8_t(seed >> 24);
        }
    }
    TLumeronIO io;
    io.AttachBitmap(&idx);
    io.Params().BMP_Compression = 1;
    io.Params().BitsPerSample = 8;
    io.Params().SamplesPerPixel = 1;
    const fs::path fifo = dir / "rle.bmp";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    Bytes got;
    std::thread t = drainFifo(fifo, got);
    const bool saved = io.SaveToFile(fifo, lrfBMP);
    t.join();
    EXPECT_FALSE(saved);
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_GT(got.size(), size_t(TLRSequentialFileStream::kWindow));
    ASSERT_TRUE(io.SaveToFile(dir / "rle.bmp.file", lrfBMP));
    EXPECT_EQ(ReadAll(dir / "rle.bmp.file")[30], 1);  // it was run-length coded (RLE8)
}

TEST_F(LumeronIOTest, SaveConvertsACopyAndSetsBitDepth)
{
    TLRBitmap b(10, 10, lr32RGB);
    b.Fill(0x204080);
    TLumeronIO io;
    io.AttachBitmap(&b);
    auto& g = GlobalSettings();
    const bool old = g.AutoSetBitDepth;
    g.AutoSetBitDepth = true;
    TLRMemoryStream s;
    io.Params().J2000_Rate = 1;
    ASSERT_TRUE(io.SaveFormatStream(s, 13));
    g.AutoSetBitDepth = old;
    EXPECT_EQ(b.PixelFormat(), lr32RGB);  // the picture itself is untouched
    EXPECT_EQ(io.Params().SamplesPerPixel, 3);
    ASSERT_TRUE(s.Seek(0));
    TLumeronIO back;
    ASSERT_TRUE(back.LoadStreamOfType(s, 13));
    EXPECT_EQ(back.Bitmap()->Pixels_ie24RGB(3, 3), ColorToRGB(0x204080));
    // An empty bitmap cannot be saved.
    TLRBitmap empty;
    TLumeronIO e;
    e.AttachBitmap(&empty);
    EXPECT_THROW(e.SaveToFile(dir / "e.jp2"), ELRException);
}

TEST_F(LumeronIOTest, StreamHeaders)
{
    const TLRCodec* jpeg = FindCodec(3);
    if (!jpeg || !jpeg->Read || !jpeg->Write) GTEST_SKIP() << "no JPEG codec in this build yet";
    TLRBitmap b = Gradient(16, 16);
    TLumeronIO io;
    io.AttachBitmap(&b);
    io.SetStreamHeaders(true);
    TLRMemoryStream s;
    ASSERT_TRUE(io.SaveFormatStream(s, 3));
    const int64_t first = s.Size();
    ASSERT_TRUE(io.SaveFormatStream(s, 3));
    ASSERT_EQ(std::memcmp(s.Data(), "JFIF\0", 5), 0);
    ASSERT_TRUE(s.Seek(0));
    TLumeronIO in;
    in.SetStreamHeaders(true);
    ASSERT_TRUE(in.LoadFormatStream(s, 3));
    EXPECT_EQ(s.Position(), first);  // right after the first image
    ASSERT_TRUE(in.LoadFormatStream(s, 3));
    EXPECT_EQ(s.Position(), s.Size());
    // A length field beyond the stream is refused.
    std::vector<uint8_t> bad(s.Data(), s.Data() + first);
    bad[11] = 0x7F;
    TLRMemoryStream bs(bad.data(), int64_t(bad.size()));
    EXPECT_FALSE(in.LoadFormatStream(bs, 3));
}

TEST_F(LumeronIOTest, HeaderLengthCheckedBeforeUse)
{
    // Stream headers whose length runs past the data are refused before any seek.
    const TLRCodec* jpeg = FindCodec(3);
    if (!jpeg || !jpeg->Read) GTEST_SKIP() << "no JPEG codec in this build yet";
    for (const char* magic : {"JFIF", "TIFF", "PCX2"}) {
        Bytes h(12, 0);
        std::memcpy(h.data(), magic, 4);
        h[8] = 0xFF; h[9] = 0xFF; h[10] = 0xFF; h[11] = 0x0F;
        for (uint8_t c : {0xFF, 0xD8, 0xFF, 0xE0, 0, 16}) h.push_back(c);
        TLumeronIO io;
        io.SetStreamHeaders(true);
        TLRMemoryStream s(h.data(), int64_t(h.size()));
        const int type = magic[0] == 'J' ? 3 : magic[0] == 'T' ? 1 : 4;
        EXPECT_FALSE(io.LoadFormatStream(s, type)) << magic;
        EXPECT_LE(s.Position(), s.Size());
    }
}

TEST_F(LumeronIOTest, AttachedViewIsToldAndFollowed)
{
    const fs::path f = MakeJp2("v.jp2");
    TTestView view;
    auto io = CreateViewIO(view);
    EXPECT_EQ(io->Bitmap(), &view.bmp);
    EXPECT_EQ(io->Background(), clSilver);
    ASSERT_TRUE(io->LoadFromFile(f, true));
    EXPECT_EQ(view.bmp.Width(), 40);
    EXPECT_EQ(view.updates, 1);
    EXPECT_EQ(view.changes, 1);
    // A view without bitmap is refused.
    class TNoBitmap : public TTestView {
    public:
        TLRBitmap* Bitmap() override { return nullptr; }
    } none;
    TLumeronIO other;
    EXPECT_THROW(other.SetAttachedLumeron(&none), ELRException);
}

TEST_F(LumeronIOTest, ViewDestroyedFirst)
{
    const fs::path f = MakeJp2("d.jp2");
    auto view = std::make_unique<TTestView>();
    TLumeronIO io(view.get());
    view.reset();
    EXPECT_EQ(io.AttachedLumeron(), nullptr);
    ASSERT_TRUE(io.LoadFromFile(f, false));  // into a fresh own bitmap
    EXPECT_EQ(io.Bitmap()->Width(), 40);
}

TEST_F(LumeronIOTest, BackgroundLoadPostsToViewThread)
{
    const fs::path f = MakeJp2("bg.jp2", 64, 64);
    TTestView view;
    view.async = true;
    TLumeronIO io(&view);
    std::atomic<int> finishes{0};
    std::thread::id finishThread;
    io.OnFinishWork = [&](void*) {
        ++finishes;
        finishThread = std::this_thread::get_id();
    };
    ASSERT_TRUE(io.LoadFileOfType(f, 13));  // returns at once
    io.WaitThreads(false);
    for (int i = 0; i < 50 && finishes == 0; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(finishThread, std::this_thread::get_id());
    EXPECT_EQ(view.changeThread, std::this_thread::get_id());
    EXPECT_EQ(view.bmp.Width(), 64);
    EXPECT_FALSE(io.Aborting());
    EXPECT_FALSE(io.BackgroundMode());  // only for that call
}

TEST_F(LumeronIOTest, PortableDeviceReturnsTheLoadResult)
{
    const Bytes data = ReadAll(MakeJp2("dev.jp2"));
    SetPortableDeviceReader([&](const std::string& name, Bytes& out) {
        if (name.find("missing") != std::string::npos) return false;
        out = data;
        return true;
    });
    TLumeronIO io;
    EXPECT_TRUE(io.LoadFromFile("WPD:/phone/DCIM/dev.jp2", false));
    EXPECT_EQ(io.Bitmap()->Width(), 40);
    EXPECT_FALSE(io.LoadFromFile("WPD:/phone/missing.jp2", false));
    SetPortableDeviceReader({});
    EXPECT_FALSE(io.LoadFromFile("WPD:/phone/DCIM/dev.jp2", false));
}

namespace {

// A one-connection-at-a-time HTTP server on the loopback interface.
class TTinyHttp {
public:
    QTcpServer server;
    std::map<std::string, Bytes> files;
    explicit TTinyHttp()
    {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* sock = server.nextPendingConnection()) {
                QObject::connect(sock, &QTcpSocket::readyRead, sock, [this, sock] {
                    const QByteArray req = sock->readAll();
                    const QList<QByteArray> parts = req.split(' ');
                    const std::string path = parts.size() > 1 ? parts[1].toStdString() : "/";
                    auto it = files.find(path);
                    QByteArray resp;
                    if (it == files.end()) {
                        resp = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
                    } else {
                        resp = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                               QByteArray::number(qsizetype(it->second.size())) + "\r\nConnection: close\r\n\r\n";
                        resp.append(reinterpret_cast<const char*>(it->second.data()), qsizetype(it->second.size()));
                    }
                    sock->write(resp);
                    sock->disconnectFromHost();
                });
                QObject::connect(sock, &QTcpSocket::disconnected, sock, &QObject::deleteLater);
            }
        });
    }
    std::string Url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(server.serverPort()) + path;
    }
};

}  // namespace

TEST_F(LumeronIOTest, LoadsOverHttp)
{
    TTinyHttp http;
    ASSERT_TRUE(http.server.isListening());
    http.files["/pics/a.jp2"] = ReadAll(MakeJp2("a.jp2"));
    http.files["/noise"] = Bytes(64, 7);
    TLumeronIO io;
    TFinishCounter fc;
    fc.Attach(io);
    ASSERT_TRUE(io.LoadFromFile(http.Url("/pics/a.jp2"), true));
    EXPECT_EQ(io.Bitmap()->Width(), 40);
    EXPECT_EQ(io.Params().FileType, 13);
    EXPECT_EQ(io.Params().FileName, http.Url("/pics/a.jp2"));
    EXPECT_FALSE(io.LoadFromFile(http.Url("/none.jp2"), true));   // 404
    EXPECT_FALSE(io.LoadFromFile(http.Url("/noise"), true));      // no format
    EXPECT_EQ(fc.kinds.back(), lrftAborted);
    auto& g = GlobalSettings();
    const int64_t oldMax = g.MaxDownloadSize;
    g.MaxDownloadSize = 100;                                          // smaller than the picture
    EXPECT_FALSE(io.LoadFromFile(http.Url("/pics/a.jp2"), true));
    g.MaxDownloadSize = oldMax;
    EXPECT_FALSE(io.LoadFromFile("ftp://127.0.0.1/a.jp2", true));   // no FTP client
    EXPECT_FALSE(io.LoadFromFile("http://", true));
}

TEST_F(LumeronIOTest, BitmapConveniencesGoThroughTheFrame)
{
    const fs::path f = MakeJp2("conv.jp2");
    TLRBitmap b;
    TIOParams p;
    ASSERT_TRUE(b.LoadFromFile(f, &p));
    EXPECT_EQ(b.Width(), 40);
    EXPECT_EQ(p.FileType, 13);
    EXPECT_EQ(p.FileName, f);
    p.J2000_Rate = 1;
    ASSERT_TRUE(b.SaveToFile(dir / "conv2.j2k", &p));
    TLRBitmap c;
    ASSERT_TRUE(c.LoadFromFile(dir / "conv2.j2k"));
    EXPECT_EQ(c.Pixels_ie24RGB(5, 5), b.Pixels_ie24RGB(5, 5));
}

TEST_F(LumeronIOTest, ViewIOCreatedOnFirstUseAndFreedWithTheView)
{
    const fs::path f = MakeJp2("vio.jp2");
    auto view = std::make_unique<TTestView>();
    int finishes = 0;
    TLumeronIO& io = ViewIO(*view, {}, [&](void*) { ++finishes; });
    EXPECT_EQ(&ViewIO(*view), &io);
    EXPECT_EQ(io.AttachedLumeron(), view.get());
    ASSERT_TRUE(io.LoadFromFile(f, true));
    EXPECT_EQ(view->bmp.Width(), 40);
    EXPECT_EQ(finishes, 1);
    view.reset();  // frees the I/O object (the sanitizers check the order)
    TTestView other;
    EXPECT_EQ(ViewIO(other).AttachedLumeron(), &other);
}

TEST_F(LumeronIOTest, PlatformReaderRows)
{
    if (!QImageWriter::supportedImageFormats().contains("webp")) GTEST_SKIP() << "no WebP plug-in";
    QImage img(21, 13, QImage::Format_ARGB32);
    img.fill(QColor(10, 200, 30, 255));
    img.setPixelColor(3, 4, QColor(250, 0, 0, 128));
    const fs::path webp = dir / "pic.webp";
    QImageWriter w(QString::fromStdString(webp.string()), "webp");
    w.setQuality(100);
    ASSERT_TRUE(w.write(img));
    TLumeronIO io;
    ASSERT_TRUE(io.LoadFromFile(webp, false));
    EXPECT_EQ(io.Params().FileType, 34);
    EXPECT_EQ(io.Bitmap()->Width(), 21);
    EXPECT_EQ(io.Bitmap()->Height(), 13);
    ASSERT_NE(io.Bitmap()->AlphaChannelIfAny(), nullptr);
    EXPECT_NEAR(io.Bitmap()->AlphaChannelIfAny()->Pixels_ie8(3, 4), 128, 2);
    EXPECT_NEAR(io.Bitmap()->Pixels_ie24RGB(10, 10).g, 200, 3);
    // Named as a PNG: found by content only.
    fs::copy_file(webp, dir / "pic.png");
    EXPECT_FALSE(io.LoadFromFile(dir / "pic.png", false));
    ASSERT_TRUE(io.LoadFromFile(dir / "pic.png", true));
    EXPECT_EQ(io.Params().FileType, 34);
    // WebP has no writer here: saving fails cleanly.
    EXPECT_FALSE(io.SaveToFile(dir / "out.webp"));
    EXPECT_FALSE(fs::exists(dir / "out.webp"));
}

TEST_F(LumeronIOTest, ProxyPasswordNeverInErrors)
{
    // A proxy that refuses connections: the failure text must not carry the credentials.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    platform::THttpOptions o;
    o.ProxyAddress = "127.0.0.1:" + std::to_string(port);
    o.ProxyUser = "user";
    o.ProxyPassword = "s3cr3t-pw";
    o.TimeoutMs = 5000;
    Bytes data;
    std::string error;
    EXPECT_FALSE(platform::HttpFetch("http://user:s3cr3t-pw@127.0.0.1:1/x.png", o, data, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error.find("s3cr3t"), std::string::npos) << error;
    EXPECT_FALSE(platform::HttpFetch("ftp://127.0.0.1/x.png", o, data, error));
    EXPECT_EQ(error.find("s3cr3t"), std::string::npos);
}

// A reader that throws: every load path sets the abort flag and finishes the work once
// before the exception reaches the caller; a background load keeps the message.
TEST_F(LumeronIOTest, ThrowingReaderAbortsAndKeepsTheMessage)
{
    TLRFileFormatInfo row;
    row.FileType = 4305;
    row.Description = "Throwing reader";
    row.Extensions = "THR";
    row.ReadRoutine = [](TLRStream&, TLRBitmap& b, TIOParams&, bool, TProgressRec&) {
        b.Allocate(2, 2, lr24RGB);
        throw ELRException("reader gave up at row 1");
    };
    ASSERT_TRUE(RegisterFormat(row));
    const fs::path f = dir / "x.thr";
    WriteAll(f, Bytes(8, 1));

    {
        TLumeronIO file;
        int finishes = 0;
        file.OnFinishWork = [&](void*) { ++finishes; };
        EXPECT_THROW(file.LoadFileOfType(f, 4305), ELRException);
        EXPECT_TRUE(file.Aborting());
        EXPECT_EQ(finishes, 1);
        EXPECT_EQ(file.WorkKind(), 0);
    }
    {
        TLumeronIO stream;
        int finishes = 0;
        stream.OnFinishWork = [&](void*) { ++finishes; };
        const Bytes any(8, 1);
        EXPECT_THROW(stream.LoadFromBuffer(any.data(), 8, 4305), ELRException);
        EXPECT_TRUE(stream.Aborting());
        EXPECT_EQ(finishes, 1);
    }
    {
        TTestView view;
        view.async = true;
        TLumeronIO io(&view);
        std::atomic<int> finishes{0};
        io.OnFinishWork = [&](void*) { ++finishes; };
        ASSERT_TRUE(io.LoadFileOfType(f, 4305));  // returns at once
        io.WaitThreads(false);
        for (int i = 0; i < 50 && finishes == 0; ++i) QCoreApplication::processEvents();
        EXPECT_TRUE(io.Aborting());
        EXPECT_EQ(io.WorkerError(), "reader gave up at row 1");
        EXPECT_EQ(finishes, 1);
    }
}

// The PNG loader hands the object's background to the reader and takes back the file's
// own background colour (bKGD) when it has one.
TEST_F(LumeronIOTest, PngLoaderExchangesTheBackground)
{
    TLRBitmap pic = Gradient(5, 4);
    TLumeronIO writer;
    writer.AttachBitmap(&pic);
    writer.Params().PNG_Background = RGBColor(12, 34, 56);
    const fs::path withBkgd = dir / "bkgd.png";
    ASSERT_TRUE(writer.SaveToFile(withBkgd));

    TLumeronIO io;
    io.SetBackground(RGBColor(200, 100, 50));
    ASSERT_TRUE(io.LoadFromFile(withBkgd));
    EXPECT_EQ(io.Background(), RGBColor(12, 34, 56));
    EXPECT_EQ(io.Params().PNG_Background, RGBColor(12, 34, 56));

    // A file without bKGD (written by Qt): the reader keeps what it was given.
    const fs::path plain = dir / "plain.png";
    QImage q(3, 3, QImage::Format_RGB32);
    q.fill(qRgb(90, 80, 70));
    ASSERT_TRUE(q.save(QString::fromStdString(plain.string()), "PNG"));
    io.SetBackground(RGBColor(1, 2, 3));
    ASSERT_TRUE(io.LoadFromFile(plain));
    EXPECT_EQ(io.Params().PNG_Background, RGBColor(1, 2, 3));
    EXPECT_EQ(io.Background(), RGBColor(1, 2, 3));
}

// The bitmap's own load keeps what the file said in the bitmap's parameters; a bitmap's
// parameters start at the bitmap's size.
TEST_F(LumeronIOTest, BitmapLoadKeepsNameTypeAndResolution)
{
    InstallIOHooks();
    QImage q(7, 5, QImage::Format_RGB32);
    q.fill(qRgb(30, 60, 90));
    q.setDotsPerMeterX(10000);  // 254 dpi
    q.setDotsPerMeterY(2835);   // 72 dpi
    const fs::path f = dir / "res.png";
    ASSERT_TRUE(q.save(QString::fromStdString(f.string()), "PNG"));

    TLRBitmap b;
    ASSERT_TRUE(b.LoadFromFile(f));
    ASSERT_NE(b.ParamsIfAny(), nullptr);
    EXPECT_EQ(b.ParamsIfAny()->DpiX(), 254);
    EXPECT_EQ(b.ParamsIfAny()->DpiY(), 72);
    EXPECT_EQ(b.ParamsIfAny()->FileType, lrfPNG);
    EXPECT_EQ(b.ParamsIfAny()->FileName, f);
    EXPECT_EQ(b.ParamsIfAny()->Width, 7);

    TLRBitmap sized(30, 20, lr24RGB);
    EXPECT_EQ(sized.Params().Width, 30);
    EXPECT_EQ(sized.Params().Height, 20);
}
