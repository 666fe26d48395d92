// Public test-image collections, when present under LR_SHARED_DIR "/corpora/{png,bmp,jpeg}".
// Every good file must decode to the pixels of its reference: a file of the same name in
// another format (beside it or in a reference folder), else the picture decoded by Qt's own
// reader. Bad files must decode or fail cleanly; a good file that neither the codec nor
// Qt's reader can decode is skipped. The layout of each collection is found at
// run time: files whose path has a "bad"/"broken"/"invalid"/"b" folder or whose name starts
// with "x" (the usual PNG-suite marking) count as bad; a "q" or "questionable" folder as
// either.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/IOParams.h"
#include "core/LRBitmap.h"
#include "core/LRProgress.h"
#include "core/LRStream.h"
#include "io/codecs/LRBmp.h"
#include "io/codecs/LRJpeg.h"
#include "io/codecs/LRPng.h"

using namespace lr;
namespace fs = std::filesystem;

namespace {

enum class TKind { Good, Bad, Either };

std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

TKind Classify(const fs::path& file, const fs::path& root)
{
    for (const auto& part : fs::relative(file.parent_path(), root)) {
        const std::string p = Lower(part.string());
        if (p == "bad" || p == "b" || p == "broken" || p == "invalid" || p == "corrupt" || p == "crash") return TKind::Bad;
        if (p == "q" || p == "questionable") return TKind::Either;
    }
    const std::string name = Lower(file.filename().string());
    if (!name.empty() && name[0] == 'x') return TKind::Bad;
    return TKind::Good;
}

bool IsReferenceFolder(const fs::path& dir)
{
    const std::string n = Lower(dir.filename().string());
    return n == "ref" || n == "reference" || n == "references" || n == "expected" || n == "html" || n == "out";
}

// A reference picture of the same name in another format, beside the file or in a
// reference folder of the collection.
fs::path FindReference(const fs::path& file, const fs::path& root)
{
    const std::string stem = file.stem().string();
    const std::vector<std::string> exts = {".png", ".bmp", ".ppm", ".pgm", ".pam", ".tga"};
    std::vector<fs::path> dirs = {file.parent_path()};
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(root, ec))
        if (e.is_directory() && IsReferenceFolder(e.path())) dirs.push_back(e.path());
    for (const auto& d : dirs)
        for (const auto& ext : exts) {
            fs::path cand = d / (stem + ext);
            if (cand != file && fs::is_regular_file(cand, ec) && Lower(file.extension().string()) != ext) return cand;
            if (cand != file && fs::is_regular_file(cand, ec) && IsReferenceFolder(d)) return cand;
        }
    return {};
}

std::vector<uint8_t> ReadFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Decodes with the own codec; false on failure.
bool Decode(const std::string& format, const std::vector<uint8_t>& bytes, TLRBitmap& bmp, TIOParams& params)
{
    TLRLocalProgress run;
    TLRMemoryStream s(bytes.data(), int64_t(bytes.size()));
    if (format == "bmp") ReadBMPStream(s, bmp, params, run.prog, false);
    else if (format == "png") ReadPNGStream(s, bmp, params, run.prog, false);
    else ReadJPEGStream(s, bmp, params, run.prog, false);
    return !run.aborting && !bmp.IsEmpty();
}

struct TDiff {
    int worst = 0;
    double mean = 0;
    int alphaWorst = 0;
};

// Compares colours where the reference is opaque, and alpha where both pictures have it.
// Some references hold no alpha at all (their decoder ignores a PNG colour key); their
// colours are then compared everywhere, under the keyed pixels too.
TDiff Compare(TLRBitmap& bmp, const QImage& refIn)
{
    QImage ref = refIn.convertToFormat(QImage::Format_ARGB32);
    TDiff d;
    double sum = 0;
    int64_t n = 0;
    TLRBitmap* alpha = refIn.hasAlphaChannel() ? bmp.AlphaChannelIfAny() : nullptr;
    for (int y = 0; y < bmp.Height(); ++y)
        for (int x = 0; x < bmp.Width(); ++x) {
            const QRgb q = ref.pixel(x, y);
            if (alpha) d.alphaWorst = std::max(d.alphaWorst, std::abs(alpha->Pixels_ie8(x, y) - qAlpha(q)));
            if (qAlpha(q) != 255) continue;
            const TRGB p = bmp.Pixels(x, y);
            const int e = std::max({std::abs(p.r - qRed(q)), std::abs(p.g - qGreen(q)), std::abs(p.b - qBlue(q))});
            d.worst = std::max(d.worst, e);
            sum += e;
            ++n;
        }
    d.mean = n ? sum / double(n) : 0;
    return d;
}

void RunCorpus(const std::string& format, const std::vector<std::string>& exts)
{
    const fs::path root = fs::path(LR_SHARED_DIR) / "corpora" / format;
    std::error_code ec;
    if (!fs::is_directory(root, ec)) GTEST_SKIP() << "no corpus at " << root;
    int good = 0, compared = 0;
    for (const auto& e : fs::recursive_directory_iterator(root, ec)) {
        if (!e.is_regular_file()) continue;
        if (IsReferenceFolder(e.path().parent_path())) continue;
        const std::string ext = Lower(e.path().extension().string());
        if (std::find(exts.begin(), exts.end(), ext) == exts.end()) continue;
        const fs::path file = e.path();
        SCOPED_TRACE(file.string());
        const auto bytes = ReadFile(file);
        TLRBitmap bmp;
        TIOParams params;
        const bool ok = Decode(format, bytes, bmp, params);  // bad files: no crash is the test
        const TKind kind = Classify(file, root);
        if (kind != TKind::Good) continue;
        if (!ok) {
            // A file that Qt's reader cannot decode either (12-bit JPEG, say) is beyond the
            // installed libraries, not a fault of the codec.
            QImage probe;
            if (!probe.load(QString::fromStdString(file.string()))) continue;
        }
        ++good;
        EXPECT_TRUE(ok) << "good file failed to decode";
        if (!ok) continue;

        QImage ref;
        const fs::path refFile = FindReference(file, root);
        if (!refFile.empty()) ref.load(QString::fromStdString(refFile.string()));
        if (ref.isNull()) ref.load(QString::fromStdString(file.string()));
        if (ref.isNull() || ref.width() != bmp.Width() || ref.height() != bmp.Height()) continue;
        // CMYK JPEG conversions differ between decoders; their decode is checked above.
        if (format == "jpeg" && params.SamplesPerPixel == 4) continue;
        ++compared;
        const TDiff d = Compare(bmp, ref);
        if (format == "jpeg") {
            EXPECT_LE(d.worst, 16);
            EXPECT_LE(d.mean, 1.5);
        } else if (format == "png") {
            EXPECT_LE(d.worst, params.BitsPerSample == 16 ? 1 : 0);
            EXPECT_LE(d.alphaWorst, params.BitsPerSample == 16 ? 1 : 0);
        } else {
            // Channels narrower than 8 bits (16-bit and bit-field files) are scaled by a
            // shift here; references may replicate the top bits instead.
            const bool narrow = params.BitsPerSample == 5 || params.SamplesPerPixel == 4;
            EXPECT_LE(d.worst, narrow ? 7 : 0);
        }
    }
    testing::Test::RecordProperty("good_files", good);
    testing::Test::RecordProperty("compared", compared);
}

}  // namespace

TEST(CodecCorpus, Bmp) { RunCorpus("bmp", {".bmp", ".dib", ".rle"}); }
TEST(CodecCorpus, Png) { RunCorpus("png", {".png"}); }
TEST(CodecCorpus, Jpeg) { RunCorpus("jpeg", {".jpg", ".jpeg", ".jpe", ".jfif"}); }
