// The GIF and TIFF readers over the public corpus (../shared/corpora, MANIFEST.tsv): every
// good file matches its reference within the manifest's tolerance (later GIF frames and
// TIFF pages against their .pN references too), every bad file fails with a result code,
// questionable files decode or fail cleanly, and every prefix of a dozen files fails
// cleanly or decodes.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <algorithm>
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
        status = ReadGIFStreamEx(s, bmp, params, run.prog, opt).Status;
    } else {
        status = ReadTIFFStreamEx(s, bmp, params, run.prog, TTIFFReadOptions{}).Status;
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

// The references of later frames or pages: ref/<stem>.pN.png, N = 2..10.
fs::path FrameReference(const TRow& r, int n)
{
    fs::path ref = kCorpus / r.ref;
    return ref.parent_path() / (ref.stem().string() + ".p" + std::to_string(n) + ".png");
}

void RunFormat(const std::string& format)
{
    if (!fs::is_regular_file(kCorpus / "MANIFEST.tsv")) FAIL() << "no corpus manifest under " << kCorpus;
    int good = 0, goodOk = 0, bad = 0, badOk = 0, quest = 0, questDecoded = 0, frames = 0;
    for (const TRow& r : Manifest({format})) {
        SCOPED_TRACE(r.path);
        const auto bytes = ReadFile(kCorpus / r.path);
        ASSERT_FALSE(bytes.empty());
        TLRBitmap bmp;
        TIOParams params;
        const int status = Decode(format, bytes, 0, bmp, params);
        if (r.cls == "bad") {
            ++bad;
            EXPECT_NE(status, 0) << "a bad file decoded";
            badOk += status != 0;
            continue;
        }
        if (r.cls == "questionable") {
            ++quest;
            if (status != 0) continue;
            ++questDecoded;
            EXPECT_FALSE(bmp.IsEmpty());
            continue;
        }
        ++good;
        EXPECT_EQ(status, 0) << "a good file failed";
        if (status != 0) continue;
        QImage ref;
        ASSERT_TRUE(ref.load(QString::fromStdString((kCorpus / r.ref).string())));
        const TDiff d = Compare(bmp, ref, r.alpha);
        EXPECT_LE(d.colour, r.tolerance) << d.where;
        EXPECT_LE(d.alpha, r.tolerance) << d.where;
        goodOk += d.colour <= r.tolerance && d.alpha <= r.tolerance;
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
        }
    }
    std::printf("%s: good %d/%d matched (%d later frames), bad %d/%d failed, questionable %d/%d decoded\n",
                format.c_str(), goodOk, good, frames, badOk, bad, questDecoded, quest);
    EXPECT_GT(good, 0);
}

}  // namespace

TEST(GifTiffCorpus, GifFilesMatchTheirReferences) { RunFormat("gif"); }
TEST(GifTiffCorpus, TiffFilesMatchTheirReferences) { RunFormat("tiff"); }

// Every prefix of a dozen files: a result code (or a decode), never a crash or a hang.
TEST(GifTiffCorpus, EveryPrefixFailsCleanly)
{
    const std::vector<std::pair<std::string, std::string>> files = {
        {"gif", "gif/pygif/animation.gif"},          {"gif", "gif/pygif/interlace.gif"},
        {"gif", "gif/pygif/dispose-restore-previous.gif"}, {"gif", "gif/pygif/large-codes.gif"},
        {"gif", "gif/pygif/comment.gif"},            {"gif", "gif/pygif/transparent.gif"},
        {"tiff", "tiff/libtiff/lzw-single-strip.tiff"}, {"tiff", "tiff/libtiff/testfax4.tiff"},
        {"tiff", "tiff/libtiff/palette-1c-4b.tiff"},    {"tiff", "tiff/libtiff/quad-tile.jpg.tiff"},
        {"tiff", "tiff/libtiff/minisblack-1c-16b.tiff"}, {"tiff", "tiff/libtiff/deflate-last-strip-extra-data.tiff"},
    };
    for (const auto& [format, path] : files) {
        SCOPED_TRACE(path);
        const auto whole = ReadFile(kCorpus / path);
        ASSERT_FALSE(whole.empty());
        int failed = 0;
        for (size_t n = 0; n < whole.size(); ++n) {
            std::vector<uint8_t> prefix(whole.begin(), whole.begin() + std::ptrdiff_t(n));
            TLRBitmap bmp;
            TIOParams params;
            failed += Decode(format, prefix, 0, bmp, params) != 0;
        }
        // A cut file always lacks something: the trailer, the last strip bytes, the directory.
        EXPECT_GT(failed, int(whole.size()) * 9 / 10);
    }
}
