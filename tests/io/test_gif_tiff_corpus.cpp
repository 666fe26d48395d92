// The GIF and TIFF readers over the public corpus (../shared/corpora, MANIFEST.tsv) beyond
// the first picture, which the manifest-driven corpus check compares: the later frames of
// animations against their .pN references, every prefix of seventeen files, and TIFF decoding
// on several threads against one.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/IOParams.h"
#include "core/LRBitmap.h"
#include "core/LRProgress.h"
#include "core/LRStream.h"
#include "io/codecs/LRGif.h"
#include "io/codecs/LRTiff.h"

using namespace lr;
namespace fs = std::filesystem;

namespace {

const fs::path kCorpus = fs::path(LR_SHARED_DIR) / "corpora";

struct TRow {
    std::string path, format, cls, ref, note;
    int tolerance = 0;
    bool alpha = false;
};

std::vector<TRow> Manifest(const std::vector<std::string>& formats)
{
    std::vector<TRow> rows;
    std::ifstream in(kCorpus / "MANIFEST.tsv");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::vector<std::string> c;
        std::stringstream ss(line);
        std::string cell;
        while (std::getline(ss, cell, '\t')) c.push_back(cell);
        if (c.size() < 6 || std::find(formats.begin(), formats.end(), c[1]) == formats.end()) continue;
        TRow r{c[0], c[1], c[2], c[3], c.size() > 6 ? c[6] : ""};
        r.tolerance = std::stoi(c[4]);
        r.alpha = c[5] == "yes";
        rows.push_back(r);
    }
    return rows;
}

std::vector<uint8_t> ReadFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Decodes image `index`; the status is 0 for success.
int Decode(const std::string& format, const std::vector<uint8_t>& bytes, int index, TLRBitmap& bmp, TIOParams& params)
{
    TLRLocalProgress run;
    TLRMemoryStream s(bytes.data(), int64_t(bytes.size()));
    params.SetImageIndex(index);
    int status;
    if (format == "gif") {
        TGIFReadOptions opt;
        opt.UseFrameCache = false;
        status = ReadGIFStreamEx(s, bmp, params, run.prog, opt).Code;
    } else {
        status = ReadTIFFStreamEx(s, bmp, params, run.prog, TTIFFReadOptions{}).Code;
    }
    if (status == 0 && run.aborting) ADD_FAILURE() << "aborted without a result code";
    if (status != 0 && !run.aborting) ADD_FAILURE() << "result code " << status << " without the abort flag";
    return status;
}

struct TDiff {
    int colour = 0, alpha = 0;
    std::string where;
};

TDiff Compare(TLRBitmap& bmp, const QImage& refIn, bool alpha)
{
    const QImage ref = refIn.convertToFormat(QImage::Format_ARGB32);
    TDiff d;
    if (ref.width() != bmp.Width() || ref.height() != bmp.Height()) {
        d.colour = 999;
        d.where = "size " + std::to_string(bmp.Width()) + "x" + std::to_string(bmp.Height()) + " against " +
                  std::to_string(ref.width()) + "x" + std::to_string(ref.height());
        return d;
    }
    TLRBitmap* a = bmp.AlphaChannelIfAny();
    for (int y = 0; y < bmp.Height(); ++y)
        for (int x = 0; x < bmp.Width(); ++x) {
            const QRgb q = ref.pixel(x, y);
            const int av = a ? a->Pixels_ie8(x, y) : 255;
            if (alpha && std::abs(av - qAlpha(q)) > d.alpha) {
                d.alpha = std::abs(av - qAlpha(q));
                d.where = "alpha at " + std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(av) +
                          " against " + std::to_string(qAlpha(q));
            }
            if (qAlpha(q) != 255) continue;
            const TRGB p = bmp.Pixels(x, y);
            const int e = std::max({std::abs(p.r - qRed(q)), std::abs(p.g - qGreen(q)), std::abs(p.b - qBlue(q))});
            if (e > d.colour) {
                d.colour = e;
                d.where = "colour at " + std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(p.r) + "," +
                          std::to_string(p.g) + "," + std::to_string(p.b) + " against " + std::to_string(qRed(q)) + "," +
                          std::to_string(qGreen(q)) + "," + std::to_string(qBlue(q));
            }
        }
    return d;
}

// The references of later frames: ref/<stem>.pN.png, N = 2..10.
fs::path FrameReference(const TRow& r, int n)
{
    fs::path ref = kCorpus / r.ref;
    return ref.parent_path() / (ref.stem().string() + ".p" + std::to_string(n) + ".png");
}

// Frames 2..10 of every good file that has references for them, decoded by index.
void RunLaterFrames(const std::string& format)
{
    if (!fs::is_regular_file(kCorpus / "MANIFEST.tsv")) FAIL() << "no corpus manifest under " << kCorpus;
    int files = 0, frames = 0;
    for (const TRow& r : Manifest({format})) {
        if (r.cls != "good") continue;
        SCOPED_TRACE(r.path);
        const auto bytes = ReadFile(kCorpus / r.path);
        bool any = false;
        for (int n = 2; n <= 10; ++n) {
            const fs::path fref = FrameReference(r, n);
            if (!fs::is_regular_file(fref)) break;
            SCOPED_TRACE("frame " + std::to_string(n));
            TLRBitmap fb;
            TIOParams fp;
            EXPECT_EQ(Decode(format, bytes, n - 1, fb, fp), 0);
            QImage fq;
            ASSERT_TRUE(fq.load(QString::fromStdString(fref.string())));
            const TDiff fd = Compare(fb, fq, r.alpha);
            EXPECT_LE(fd.colour, r.tolerance) << fd.where;
            EXPECT_LE(fd.alpha, r.tolerance) << fd.where;
            ++frames;
            any = true;
        }
        files += any;
    }
    std::printf("%s: %d later frames or pages of %d files compared\n", format.c_str(), frames, files);
}

}  // namespace

TEST(GifTiffCorpus, LaterGifFramesMatchTheirReferences) { RunLaterFrames("gif"); }

// Every prefix of seventeen files (small ones, so that every length is tried): a result code
// or a picture, never a crash or a hang. A prefix may decode without a result code only
// when it holds everything the picture needs (a TIFF whose last bytes are a later
// directory or the EXIF block): then the picture must equal the whole file's.
TEST(GifTiffCorpus, EveryPrefixFailsCleanly)
{
    const fs::path seeds = fs::path(LR_SOURCE_DIR) / "fuzz" / "corpus";
    const std::vector<std::pair<std::string, fs::path>> files = {
        {"gif", kCorpus / "gif/pygif/animation.gif"},
        {"gif", kCorpus / "gif/pygif/interlace.gif"},
        {"gif", kCorpus / "gif/pygif/dispose-restore-previous.gif"},
        {"gif", kCorpus / "gif/pygif/comment.gif"},
        {"gif", kCorpus / "gif/pygif/transparent.gif"},
        {"gif", seeds / "gif/animated.gif"},
        {"tiff", kCorpus / "tiff/libtiff/custom_dir_EXIF_GPS.tiff"},
        {"tiff", kCorpus / "tiff/libtiff/test_two_ifds.tif"},
        {"tiff", kCorpus / "tiff/libtiff/miniswhite-1c-1b.tiff"},
        {"tiff", kCorpus / "tiff/libtiff/palette-1c-1b.tiff"},
        {"tiff", seeds / "tiff/rgb_lzw.tif"},
        {"tiff", seeds / "tiff/rgb_deflate_pred.tif"},
        {"tiff", seeds / "tiff/rgba_packbits.tif"},
        {"tiff", seeds / "tiff/tiled_gray.tif"},
        {"tiff", seeds / "tiff/rgb_planar.tif"},
        {"tiff", seeds / "tiff/gray16_be.tif"},
        {"tiff", seeds / "tiff/ojpeg_header_and_strip.tif"},
    };
    for (const auto& [format, path] : files) {
        SCOPED_TRACE(path.string());
        const auto whole = ReadFile(path);
        ASSERT_FALSE(whole.empty());
        TLRBitmap full;
        {
            TIOParams params;
            ASSERT_EQ(Decode(format, whole, 0, full, params), 0) << "the whole file must decode";
        }
        int failed = 0;
        for (size_t n = 0; n < whole.size(); ++n) {
            std::vector<uint8_t> prefix(whole.begin(), whole.begin() + std::ptrdiff_t(n));
            TLRBitmap bmp;
            TIOParams params;
            if (Decode(format, prefix, 0, bmp, params) != 0) {
                ++failed;
                continue;
            }
            SCOPED_TRACE("prefix of " + std::to_string(n) + " bytes decoded");
            ASSERT_EQ(bmp.Width(), full.Width());
            ASSERT_EQ(bmp.Height(), full.Height());
            ASSERT_EQ(bmp.PixelFormat(), full.PixelFormat());
            // The pixels' bytes (the row padding after them is nobody's).
            const size_t bytes = size_t((int64_t(bmp.Width()) * PixelFormatBits(bmp.PixelFormat()) + 7) / 8);
            for (int y = 0; y < bmp.Height(); ++y)
                ASSERT_EQ(std::memcmp(bmp.Scanline(y), full.Scanline(y), bytes), 0) << "row " << y;
        }
        EXPECT_GT(failed, 0);
    }
}

// The Group 3 page without EOL codes whose reference is blank (see corpus_rules_gif_tiff.cpp):
// every row of its 63 strips decodes without a coding error and the page has its drawing.
TEST(GifTiffCorpus, FaxPageWithoutEOLDecodesEveryRow)
{
    const auto bytes = ReadFile(kCorpus / "tiff/libtiff/testfax3_bug54_1dnoEOL.tif");
    ASSERT_FALSE(bytes.empty());
    TLRBitmap bmp;
    TIOParams params;
    ASSERT_EQ(Decode("tiff", bytes, 0, bmp, params), 0);
    ASSERT_EQ(bmp.PixelFormat(), lr1g);
    int64_t black = 0;
    for (int y = 0; y < bmp.Height(); ++y)
        for (int x = 0; x < bmp.Width(); ++x) black += !bmp.Pixels_ie1(x, y);
    EXPECT_GT(black, int64_t(bmp.Width()) * bmp.Height() / 100);
    EXPECT_LT(black, int64_t(bmp.Width()) * bmp.Height() / 2);
}

// Every TIFF of the corpus and of the fuzz seeds (damaged ones among them) decodes on four
// threads exactly as on one: result code, message, rows kept, progress and every pixel. The
// files cover each compression, planar and tiled layouts, JPEG strips and CCITT pages.
TEST(GifTiffCorpus, TiffOnSeveralThreadsAsOnOne)
{
    std::vector<fs::path> files;
    for (const TRow& r : Manifest({"tiff"})) files.push_back(kCorpus / r.path);
    for (const auto& e : fs::directory_iterator(fs::path(LR_SOURCE_DIR) / "fuzz" / "corpus" / "tiff"))
        files.push_back(e.path());
    ASSERT_GT(files.size(), 40u);
    struct TOutcome {
        TLRReadResult result;
        TLRBitmap bmp;
        std::vector<int> progress;
    };
    auto read = [](const std::vector<uint8_t>& bytes, int threads, TOutcome& o) {
        TLRLocalProgress run;
        run.prog.fn = [&](void*, int per) { o.progress.push_back(per); };
        TLRMemoryStream s(bytes.data(), int64_t(bytes.size()));
        TIOParams params;
        TTIFFReadOptions opt;
        opt.Threads = threads;
        o.result = ReadTIFFStreamEx(s, o.bmp, params, run.prog, opt);
    };
    int decoded = 0;
    for (const fs::path& path : files) {
        SCOPED_TRACE(path.string());
        const auto bytes = ReadFile(path);
        TOutcome one, four;
        read(bytes, 1, one);
        read(bytes, 4, four);
        EXPECT_EQ(four.result.Code, one.result.Code);
        EXPECT_EQ(four.result.Message, one.result.Message);
        EXPECT_EQ(four.result.RowsKept, one.result.RowsKept);
        EXPECT_EQ(four.progress, one.progress);
        ASSERT_EQ(four.bmp.Width(), one.bmp.Width());
        ASSERT_EQ(four.bmp.Height(), one.bmp.Height());
        ASSERT_EQ(four.bmp.PixelFormat(), one.bmp.PixelFormat());
        if (one.bmp.IsEmpty()) continue;
        ++decoded;
        const size_t bytesPerRow = size_t((int64_t(one.bmp.Width()) * PixelFormatBits(one.bmp.PixelFormat()) + 7) / 8);
        for (int y = 0; y < one.bmp.Height(); ++y)
            ASSERT_EQ(std::memcmp(four.bmp.Scanline(y), one.bmp.Scanline(y), bytesPerRow), 0) << "row " << y;
        const TLRBitmap* a1 = one.bmp.AlphaChannelIfAny();
        const TLRBitmap* a4 = four.bmp.AlphaChannelIfAny();
        ASSERT_EQ(a4 != nullptr, a1 != nullptr);
        for (int y = 0; a1 && y < a1->Height(); ++y)
            ASSERT_EQ(std::memcmp(a4->Scanline(y), a1->Scanline(y), size_t(a1->Width())), 0) << "alpha row " << y;
    }
    EXPECT_GT(decoded, 30);
}
