// Selections at picture scale. (1) The mask of a 2000-vertex lasso on a 6000 x 4000
// picture, built from the polygon (TLRVectorizedSelection::FillMask into a cleared one-bit
// TLRMask), beside QPainter filling the same polygon (odd-even, no antialiasing) into a
// cleared Format_ARGB32_Premultiplied image of the same size, Qt's fastest native raster
// path; both start from a cleared target inside the loop.
// (2) One step of the outline animation on a 1600 x 1000 view at 100 % showing a 6000 x 4000
// picture, with a finished 2000-vertex lasso covering most of the view, compared like for
// like in two ways:
//  (a) OutlineStepOwnWork: the view's own work of a step (the phase moves on, the outline
//      pixels whose colour changes and the bands round them are found, those pixels are
//      written over the clean back buffer's into a 32-bit image in the window's own pixel
//      format, which holds what the window shows), without Qt's paint-event dispatch and
//      backing-store flush; beside the back buffer's full render at 100 % exactly as
//      bench_view_paint's Ours/zoom100 does it (DrawBackBuffer over 1600 x 1000, also
//      without dispatch and flush), measured in the same run.
//  (b) OutlineAnimationStep: the whole step through the window (AnimateOutline, then the
//      event loop runs the paint event and the flush), beside a whole repaint of the same
//      window through the window (Invalidate + repaint: back buffer redrawn, copied,
//      outline drawn, flushed), also measured in the same run.
// The ratios are printed as counters; frame_differs checks that (a)'s image equals a fresh
// full paint of the window afterwards. (a) leaves out only what a paint into the window adds
// to the same writes: the check that the bands lie inside the repaint's system clip; (b)
// has it. With QT_QPA_PLATFORM=xcb on a virtual X server, (b) includes a real window
// system's flush (offscreen by default).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

#include <QApplication>
#include <QBackingStore>
#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <QWindow>

#include "bench/BenchPictures.h"
#include "core/LRBitmap.h"
#include "core/LRMask.h"
#include "view/LRVectorizedSelection.h"
#include "view/LumeronView.h"

using namespace lr;

namespace {

QApplication& App()
{
    static int argc = 1;
    static char arg0[] = "bench_selection";
    static char* argv[] = {arg0, nullptr};
    static QApplication* app = [] {
        // Offscreen unless a platform is named (QT_QPA_PLATFORM=xcb on a virtual X server
        // gives (b) with a real window system's flush).
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

// A wobbly closed freehand outline of n vertices round (cx, cy).
std::vector<TDPoint> Lasso(int n, double cx, double cy, double rx, double ry)
{
    std::vector<TDPoint> pts;
    for (int i = 0; i < n; ++i) {
        const double t = 2 * std::numbers::pi * i / n;
        const double k = 1 + 0.12 * std::sin(7 * t) + 0.05 * std::sin(31 * t);
        pts.push_back(TDPoint{std::round(cx + rx * k * std::cos(t)), std::round(cy + ry * k * std::sin(t))});
    }
    return pts;
}

void LassoMask(benchmark::State& st)
{
    TLRVectorizedSelection poly;
    for (const TDPoint& p : Lasso(2000, 3000, 2000, 2500, 1700)) poly.AddPoint(p);
    TLRMask mask;
    mask.Allocate(6000, 4000, true, 1);
    for (auto _ : st) {
        mask.Clear();
        poly.FillMask(mask);
        benchmark::DoNotOptimize(mask.X1());
    }
}

void PeerQPainterPolygon(benchmark::State& st)
{
    QPolygonF poly;
    for (const TDPoint& p : Lasso(2000, 3000, 2000, 2500, 1700)) poly << QPointF(p.X, p.Y);
    QImage img(6000, 4000, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : st) {
        img.fill(0);
        QPainter p(&img);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawPolygon(poly, Qt::OddEvenFill);
        p.end();
        benchmark::DoNotOptimize(img.constBits());
    }
}

TLumeronView& SelectedView()
{
    App();
    static TLumeronView* v = [] {
        auto* view = new TLumeronView();
        view->SetBorderStyle(bsNone);
        view->resize(1600, 1000);
        TLRBitmap& b = *view->Bitmap();
        b.SetMemoryThreshold(int64_t(1) << 40);
        bench::FillPaintSource(b);
        view->Update();
        view->show();
        // A finished lasso that fills most of the window: its outline is drawn from the mask.
        view->SetSelectionBase(lrsbBitmap);
        for (const TDPoint& p : Lasso(2000, 790, 490, 640, 380)) view->AddSelectionPoint(int(p.X), int(p.Y));
        view->EndSelection();
        // On a window system the window is painted once it is mapped.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!(view->windowHandle() && view->windowHandle()->isExposed()) && std::chrono::steady_clock::now() < until)
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        view->repaint();
        QApplication::processEvents();
        return view;
    }();
    return *v;
}


// The painting benchmark's view and its full back-buffer render at 100 % (as in
// bench_view_paint's Ours/zoom100).
TLumeronView& PaintingView()
{
    App();
    static TLumeronView* v = [] {
        TLumeronView* view = bench::NewPaintView();
        view->SetZoom(100);
        view->SetViewXY(1000, 700);
        view->Painting().FollowSize(1600, 1000);
        return view;
    }();
    return *v;
}

void RenderBackBuffer(TLumeronView& v)
{
    TLRBitmap& buf = v.Painting().BackBuffer();
    v.DrawBackBuffer(buf, TRect{0, 0, 1600, 1000});
    benchmark::DoNotOptimize(buf.Scanline(0));
}

void BackBufferZoom100(benchmark::State& st)
{
    TLumeronView& v = PaintingView();
    for (auto _ : st) RenderBackBuffer(v);
}

void OutlineStepOwnWork(benchmark::State& st)
{
    TLumeronView& v = SelectedView();
    TLumeronView& pv = PaintingView();
    // The render's median over 31 (after five that touch the buffer's pages first), so a
    // render disturbed by the shared machine does not flatter the ratio.
    for (int i = 0; i < 5; ++i) RenderBackBuffer(pv);
    std::vector<double> renders;
    for (int i = 0; i < 31; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        RenderBackBuffer(pv);
        renders.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::nth_element(renders.begin(), renders.begin() + 15, renders.end());
    const double render = renders[15];
    // What the window shows, in the window's own format, painted on as the paint event does.
    const QImage::Format fmt = static_cast<QImage*>(v.backingStore()->paintDevice())->format();
    QImage frame = v.grab().toImage().convertToFormat(fmt);
    int64_t n = 0, refused = 0;
    {
        QPainter p(&frame);
        auto t1 = std::chrono::steady_clock::now();
        for (auto _ : st) {
            if (!v.AnimateOutlineInto(p)) ++refused;
            ++n;
        }
        const double step = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t1).count() / double(std::max<int64_t>(n, 1));
        st.counters["back_buffer_zoom100_ms"] = render;
        st.counters["step_us"] = step * 1000;
        st.counters["step_vs_back_buffer_pct"] = 100 * step / render;
    }
    const QImage full = v.grab().toImage().convertToFormat(fmt);
    int64_t differ = 0;
    for (int y = 0; y < full.height(); ++y)
        for (int x = 0; x < full.width(); ++x) differ += frame.pixel(x, y) != full.pixel(x, y);
    st.counters["frame_differs"] = double(differ);
    st.counters["refused"] = double(refused);
}

void FullRepaint(benchmark::State& st)
{
    TLumeronView& v = SelectedView();
    for (auto _ : st) {
        v.Invalidate();
        v.repaint();
    }
}

void OutlineAnimationStep(benchmark::State& st)
{
    TLumeronView& v = SelectedView();
    // The full repaint measured here too, so the ratio comes from one run.
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 10; ++i) {
        v.Invalidate();
        v.repaint();
    }
    const double full = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / 10;
    int redraws = 0;
    v.Painting().OnDrawBackBuffer = [&](TLumeronView*) { ++redraws; };
    auto t1 = std::chrono::steady_clock::now();
    int64_t n = 0;
    for (auto _ : st) {
        v.AnimateOutline();
        QApplication::processEvents();
        ++n;
    }
    const double step = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t1).count() / double(std::max<int64_t>(n, 1));
    v.Painting().OnDrawBackBuffer = nullptr;
    st.counters["full_window_repaint_ms"] = full;
    st.counters["step_ms"] = step;
    st.counters["step_vs_full_window_pct"] = 100 * step / full;
    st.counters["back_buffer_redraws"] = redraws;
}

}  // namespace

BENCHMARK(LassoMask)->Unit(benchmark::kMillisecond);
BENCHMARK(PeerQPainterPolygon)->Unit(benchmark::kMillisecond);
BENCHMARK(BackBufferZoom100)->Unit(benchmark::kMillisecond);
BENCHMARK(OutlineStepOwnWork)->Unit(benchmark::kMicrosecond);
BENCHMARK(FullRepaint)->Unit(benchmark::kMillisecond);
BENCHMARK(OutlineAnimationStep)->Unit(benchmark::kMillisecond);
