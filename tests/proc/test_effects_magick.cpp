// The user filter and the morphology filters beside ImageMagick's -morphology Correlate, Dilate
// and Erode on gray pictures (all three read edge pixels for positions outside the picture).
// Skipped when `convert` is not on the path or cannot run these operations.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <fstream>
#include <sstream>

#include "core/LRBitmap.h"
#include "proc/EffectTestPictures.h"
#include "proc/LREffects.h"

using namespace lr;
using namespace lrtest;

namespace {

void WritePPM(TLRBitmap& b, const std::string& path)
{
    std::ofstream f(path, std::ios::binary);
    f << "P6\n" << b.Width() << " " << b.Height() << "\n255\n";
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
            const uint8_t* p = Px(b, x, y);
            const char rgb[3] = {char(p[2]), char(p[1]), char(p[0])};
            f.write(rgb, 3);
        }
}

// P6 with maxval 255 only (what convert writes for "ppm:" at depth 8).
bool ReadPPM(const std::string& path, TLRBitmap& b)
{
    std::ifstream f(path, std::ios::binary);
    std::string magic;
    int w = 0, h = 0, maxval = 0;
    if (!(f >> magic >> w >> h >> maxval) || magic != "P6" || maxval != 255 || w <= 0 || h <= 0 || w > 4096 || h > 4096)
        return false;
    f.get();
    b.Allocate(w, h, lr24RGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            char rgb[3];
            if (!f.read(rgb, 3)) return false;
            uint8_t* p = Px(b, x, y);
            p[0] = uint8_t(rgb[2]), p[1] = uint8_t(rgb[1]), p[2] = uint8_t(rgb[0]);
        }
    return true;
}

class MagickPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        convert_ = QStandardPaths::findExecutable("convert");
        if (convert_.isEmpty() || !dir_.isValid()) GTEST_SKIP() << "convert is not installed";
    }
    // Runs convert IN ARGS... OUT on the picture; false (and a skip) when convert cannot.
    bool Run(TLRBitmap& in, const QStringList& ops, TLRBitmap& out)
    {
        const std::string src = dir_.filePath("in.ppm").toStdString(), dst = dir_.filePath("out.ppm").toStdString();
        WritePPM(in, src);
        QProcess p;
        QStringList args{QString::fromStdString(src)};
        args << ops << "-depth" << "8" << ("ppm:" + QString::fromStdString(dst));
        p.start(convert_, args);
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return false;
        return ReadPPM(dst, out);
    }
    QString convert_;
    QTemporaryDir dir_;
};

QString Kernel(const TLRUserFilter& f)
{
    QStringList v;
    for (int k : f.K) v << QString::number(k);
    return "3x3:" + v.join(",");
}

}  // namespace

TEST_F(MagickPeer, UserFilterMatchesCorrelateWhereBothClampAlike)
{
    // Non-negative coefficients and divisor 1: no absolute value, the same clamping at 255.
    const TLRUserFilter filters[] = {{{0, 1, 0, 1, 1, 1, 0, 1, 0}, 1}, {{0, 0, 0, 0, 1, 0, 0, 0, 0}, 1}, {{0, 0, 1, 0, 0, 0, 2, 0, 0}, 1}};
    for (const auto& f : filters) {
        TLRBitmap b = GrayNoise(61, 37), peer;
        for (int y = 0; y < 37; ++y)   // values low enough that not every sum clamps
            for (int i = 0; i < 61 * 3; ++i) b.Scanline(y)[i] = uint8_t(b.Scanline(y)[i] / 5);
        if (!Run(b, {"-morphology", "Correlate", Kernel(f)}, peer)) GTEST_SKIP() << "convert cannot run -morphology";
        ApplyUserFilter(b, TRect{0, 0, 61, 37}, f);
        EXPECT_EQ(MaxDiff(b, peer), 0) << Kernel(f).toStdString();
    }
    // A divisor: ImageMagick rounds the scaled sum, this filter truncates it: at most 1 apart.
    TLRBitmap b = GrayNoise(61, 37), peer;
    if (!Run(b, {"-morphology", "Correlate", "3x3:0.0625,0.125,0.0625,0.125,0.25,0.125,0.0625,0.125,0.0625"}, peer))
        GTEST_SKIP() << "convert cannot run -morphology";
    ApplyUserFilter(b, TRect{0, 0, 61, 37}, TLRUserFilter{{1, 2, 1, 2, 4, 2, 1, 2, 1}, 16});
    EXPECT_LE(MaxDiff(b, peer), 1);
}

TEST_F(MagickPeer, MaximumAndMinimumMatchDilateAndErode)
{
    for (int r : {1, 2, 4})
        for (bool dilate : {true, false}) {
            TLRBitmap b = GrayNoise(53, 41, uint32_t(r * 7 + dilate)), peer;
            if (!Run(b, {"-morphology", dilate ? "Dilate" : "Erode", "Square:" + QString::number(r)}, peer))
                GTEST_SKIP() << "convert cannot run -morphology";
            ApplyMorphology(b, TRect{0, 0, 53, 41}, dilate ? lrmMaximum : lrmMinimum, r);
            EXPECT_EQ(MaxDiff(b, peer), 0) << (dilate ? "Dilate" : "Erode") << " " << r;
        }
    TLRBitmap b = GrayNoise(53, 41, 5), peer;
    if (!Run(b, {"-morphology", "Open", "Square:1"}, peer)) GTEST_SKIP();
    ApplyMorphology(b, TRect{0, 0, 53, 41}, lrmOpening, 1);
    EXPECT_EQ(MaxDiff(b, peer), 0) << "Open";
}
