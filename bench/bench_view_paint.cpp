// A full repaint of a 1600 x 1000 view of a 6000 x 4000 lr24RGB picture at 33, 100 and
// 250 % without filter, beside QPainter::drawImage of the same source rectangle scaled to
// the same size with nearest sampling.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cstring>

#include "bench/BenchPictures.h"
#include "core/LRBitmap.h"
#include "view/LRViewPaint.h"
#include "view/LumeronView.h"

using namespace lr;

namespace {

QApplication& App()
{
    static int argc = 1;
    static char arg0[] = "bench_view_paint";
    static char* argv[] = {arg0, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

TLumeronView& View()
{
    App();
    static TLumeronView* v = bench::NewPaintView();
    return *v;
}

// Our full repaint: the back buffer redrawn for the whole client area (background test,
// picture through the maps, events), as a paint with a dirty buffer does.
void Ours(benchmark::State& st, double zoom)
{
    TLumeronView& v = View();
    v.SetZoom(zoom);
    v.SetViewXY(1000, 700);
    TLRBitmap& buf = v.Painting().BackBuffer();
    v.Painting().FollowSize(1600, 1000);
    for (auto _ : st) {
        v.DrawBackBuffer(buf, TRect{0, 0, 1600, 1000});
        benchmark::DoNotOptimize(buf.Scanline(0));
    }
    st.counters["visible_px"] = double(v.GeometryX().VisibleScreen) * v.GeometryY().VisibleScreen;
}

// Peer: the same bitmap rectangle drawn scaled to the same screen size, nearest sampling.
void PeerDrawImage(benchmark::State& st, double zoom, QImage::Format fmt)
{
    TLumeronView& v = View();
    v.SetZoom(zoom);
    v.SetViewXY(1000, 700);
    const auto& gx = v.GeometryX();
    const auto& gy = v.GeometryY();
    const TLRBitmap& b = *v.Bitmap();
    static QImage src888;
    if (src888.isNull()) {
        src888 = QImage(b.Width(), b.Height(), QImage::Format_BGR888);
        for (int y = 0; y < b.Height(); ++y) std::memcpy(src888.scanLine(y), b.Scanline(y), size_t(b.Width()) * 3);
    }
    const QImage src = src888.convertToFormat(fmt);
    QImage target(1600, 1000, QImage::Format_RGB32);
    const QRectF dst(gx.Offset, gy.Offset, gx.VisibleScreen, gy.VisibleScreen);
    const QRectF from(gx.FirstVisible, gy.FirstVisible, gx.VisibleBitmap, gy.VisibleBitmap);
    for (auto _ : st) {
        QPainter p(&target);
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        p.drawImage(dst, src, from);
        p.end();
        benchmark::DoNotOptimize(target.constBits());
    }
}

}  // namespace

BENCHMARK_CAPTURE(Ours, zoom33, 33.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PeerDrawImage, zoom33_bgr888, 33.0, QImage::Format_BGR888)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PeerDrawImage, zoom33_rgb32, 33.0, QImage::Format_RGB32)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, zoom100, 100.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PeerDrawImage, zoom100_bgr888, 100.0, QImage::Format_BGR888)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PeerDrawImage, zoom100_rgb32, 100.0, QImage::Format_RGB32)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, zoom250, 250.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PeerDrawImage, zoom250_bgr888, 250.0, QImage::Format_BGR888)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PeerDrawImage, zoom250_rgb32, 250.0, QImage::Format_RGB32)->Unit(benchmark::kMillisecond);
