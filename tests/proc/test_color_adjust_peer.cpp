// Gamma, levels, negative, gray by the 21/71/8 weights and brightness beside ImageMagick on
// corpus pictures: the same arithmetic must give the same bytes. Skipped when ImageMagick's
// `convert` is not installed (scripts/deps installs it).
//
// ImageMagick works in 16-bit quanta here (Q16): an 8-bit value v is v * 257, which keeps
// every operation below exact: levels 20..235 is given as 5140,60395 (no level maps to an
// exact half, where the two rounding rules would differ), brightness is an addition of
// 50 * 257, and the gray weights use a colour matrix with an offset of -0.495 / 255, which
// turns rounding into the truncation of (21 R + 71 G + 8 B) / 100.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QProcess>
#include <QStringList>

#include "core/LRBitmap.h"
#include "io/LumeronIO.h"
#include "proc/LRColorAdjust.h"

using namespace lr;
namespace fs = std::filesystem;

namespace {

QString FindImageMagick()
{
    for (const QString& c : {QString("/usr/bin/convert"), QString("convert")}) {
        QProcess p;
        p.start(c, {"-version"});
        if (!p.waitForFinished(10000) || p.exitCode() != 0) continue;
        if (p.readAllStandardOutput().contains("ImageMagick")) return c;
    }
    return {};
}

bool WritePpm(TLRBitmap& b, const fs::path& f)
{
    std::ofstream o(f, std::ios::binary);
    o << "P6\n" << b.Width() << " " << b.Height() << "\n255\n";
    std::vector<char> row(size_t(b.Width()) * 3);
    for (int y = 0; y < b.Height(); ++y) {
        const uint8_t* p = b.Scanline(y);
        for (int x = 0; x < b.Width(); ++x) {
            row[size_t(x) * 3] = char(p[3 * x + 2]);
            row[size_t(x) * 3 + 1] = char(p[3 * x + 1]);
            row[size_t(x) * 3 + 2] = char(p[3 * x]);
        }
        o.write(row.data(), std::streamsize(row.size()));
    }
    return bool(o);
}

// The RGB bytes of a binary PPM with maxval 255, or empty.
std::vector<uint8_t> ReadPpm(const fs::path& f, int w, int h)
{
    std::ifstream i(f, std::ios::binary);
    std::string magic;
    int fw = 0, fh = 0, maxval = 0;
    i >> magic >> fw >> fh >> maxval;
    i.get();
    if (magic != "P6" || fw != w || fh != h || maxval != 255) return {};
    std::vector<uint8_t> d(size_t(w) * size_t(h) * 3);
    i.read(reinterpret_cast<char*>(d.data()), std::streamsize(d.size()));
    if (!i) return {};
    return d;
}

struct TOp {
    const char* Name;
    QStringList Args;
    std::function<void(TLRBitmap&)> Ours;
};

}  // namespace

TEST(ColorAdjustPeer, SamePixelsAsImageMagickOnCorpusPictures)
{
    const QString im = FindImageMagick();
    if (im.isEmpty()) GTEST_SKIP() << "ImageMagick's convert is not installed";
    const fs::path corpus = fs::path(LR_SHARED_DIR) / "corpora";
    const char* pictures[] = {"png/pngsuite/basn2c08.png", "png/pngsuite/basn3p08.png", "png/pngsuite/basn0g08.png",
                              "jpeg/libjpeg-turbo/testimgari.jpg", "jpeg/libjpeg-turbo/testimgflt.jpg"};
    const QString matrix = "0.21 0.71 0.08 0 0 -0.0019412 0.21 0.71 0.08 0 0 -0.0019412 "
                           "0.21 0.71 0.08 0 0 -0.0019412 0 0 0 1 0 0 0 0 0 0 1 0 0 0 0 0 0 1";
    const TOp ops[] = {
        {"gamma 2.0", {"-gamma", "2.0"}, [](TLRBitmap& b) { AdjustGamma(b, WholeArea(b), 2.0, true, true, true); }},
        {"gamma 0.6", {"-gamma", "0.6"}, [](TLRBitmap& b) { AdjustGamma(b, WholeArea(b), 0.6, true, true, true); }},
        {"levels 20..235", {"-level", "5140,60395"}, [](TLRBitmap& b) { AdjustLevels(b, WholeArea(b), 20, 128, 235, 0, 255); }},
        {"negate", {"-negate"}, [](TLRBitmap& b) { Negative(b, WholeArea(b)); }},
        {"gray", {"-color-matrix", matrix}, [](TLRBitmap& b) { GrayScale(b, WholeArea(b)); }},
        {"brightness +50", {"-evaluate", "add", "12850"}, [](TLRBitmap& b) { AdjustContrast(b, WholeArea(b), 0, 50, {}); }},
        {"brightness -30", {"-evaluate", "subtract", "7710"}, [](TLRBitmap& b) { AdjustContrast(b, WholeArea(b), 0, -30, {}); }},
    };
    const fs::path dir = fs::temp_directory_path() / ("lr_im_peer_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    int compared = 0;
    for (const char* pic : pictures) {
        const fs::path file = corpus / pic;
        if (!fs::exists(file)) continue;
        TLumeronIO io;
        ASSERT_TRUE(io.LoadFromFile(file, false)) << pic;
        TLRBitmap src(*io.Bitmap());
        ASSERT_TRUE(src.ConvertTo(lr24RGB));
        const fs::path in = dir / "in.ppm", out = dir / "out.ppm";
        ASSERT_TRUE(WritePpm(src, in));
        for (const TOp& op : ops) {
            QStringList args{QString::fromStdString(in.string())};
            args << op.Args << QString::fromStdString(out.string());
            QProcess p;
            p.start(im, args);
            ASSERT_TRUE(p.waitForFinished(60000)) << op.Name;
            ASSERT_EQ(p.exitCode(), 0) << op.Name << ": " << p.readAllStandardError().toStdString();
            const std::vector<uint8_t> theirs = ReadPpm(out, src.Width(), src.Height());
            ASSERT_FALSE(theirs.empty()) << op.Name;
            TLRBitmap ours(src);
            op.Ours(ours);
            int differing = 0;
            for (int y = 0; y < ours.Height(); ++y) {
                const uint8_t* q = ours.Scanline(y);
                const uint8_t* t = &theirs[size_t(y) * size_t(ours.Width()) * 3];
                for (int x = 0; x < ours.Width(); ++x)
                    differing += q[3 * x + 2] != t[3 * x] || q[3 * x + 1] != t[3 * x + 1] || q[3 * x] != t[3 * x + 2];
            }
            EXPECT_EQ(differing, 0) << pic << ", " << op.Name;
            ++compared;
        }
    }
    fs::remove_all(dir);
    EXPECT_GT(compared, 0);
}
