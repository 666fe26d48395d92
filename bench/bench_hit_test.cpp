// Hit testing a click against 100,000 mixed objects (lines, boxes, ellipses, polylines of
// 50 vertices, texts, the mix of the drawing benchmark, spread over 1600 x 1000 pixels),
// which is what every press in select mode does, beside a full redraw of 10,000 of the
// same objects (the drawing benchmark's antialiased case): the ratio of the two tells
// whether a click costs a noticeable part of a frame.
//
// The peer of the search is the plain search: the exact distance to every visible object,
// top down, keeping the strictly smallest. It gives the same answer (the tests check that)
// and is the honest way without the rectangle bound the search uses to pass objects over.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "core/LRBitmap.h"
#include "platform/LRLogFont.h"
#include "vector/LRVectDraw.h"
#include "vector/LRVectHitTest.h"
#include "vector/LRVectStore.h"

using namespace lr;

namespace {

constexpr int kW = 1600, kH = 1000;

QApplication& App()
{
    static int argc = 1;
    static char arg0[] = "bench_hit_test";
    static char* argv[] = {arg0, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

// The scene of the drawing benchmark with n objects.
TLRVectStore& Scene(int n)
{
    App();
    static std::map<int, std::unique_ptr<TLRVectStore>> scenes;
    auto& slot = scenes[n];
    if (slot) return *slot;
    slot = std::make_unique<TLRVectStore>();
    TLRVectStore& s = *slot;
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> px(0, kW - 60), py(0, kH - 60), sz(5, 60), col(0, 0xFFFFFF);
    const TLRLogFont font = MakeLogFont(u"DejaVu Sans", 12);
    for (int i = 0; i < n; ++i) {
        TLRVObject& t = s.TemplateObject();
        const int kind = i % 5;
        const int x = px(rng), y = py(rng), w = sz(rng), h = sz(rng);
        t.Kind = uint8_t(kind == 0 ? lrokLine : kind == 1 ? lrokBox : kind == 2 ? lrokEllipse : kind == 3 ? lrokPolyline : lrokText);
        t.Left = x; t.Top = y; t.Right = x + w; t.Bottom = y + h;
        t.PenColor = TColor(col(rng));
        t.PenWidth = 1 + i % 3;
        t.BrushColor = TColor(col(rng));
        t.BrushStyle = (kind == 1 || kind == 2) ? bsSolid : bsClear;
        t.Font = font;
        t.Text = kind == 4 ? QStringLiteral("Text %1").arg(i) : QString();
        t.PolylinePoints.clear();
        const int hobj = s.AddNewObject(false);
        TLRVObject& o = *s.GetObj(hobj);
        if (kind == 3) {
            for (int k = 0; k < 50; ++k) o.AddPolylinePoint(TPoint{k * 4, int(40 + 30 * std::sin(k * 0.5 + i))});
            o.Left = x; o.Top = y; o.Right = x + 3 * w; o.Bottom = y + h;
        }
    }
    return s;
}

// Clicks anywhere over the scene, or (beside) in an empty strip right of it, where no
// object is hit and the whole drawing order is walked.
std::vector<TDPoint> Clicks(bool beside = false)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> x(beside ? kW + 20 : 0, beside ? kW + 200 : kW), y(0, kH);
    std::vector<TDPoint> c(256);
    for (TDPoint& p : c) p = TDPoint{std::floor(x(rng)), std::floor(y(rng))};
    return c;
}

void BM_HitTest100k(benchmark::State& state)
{
    const bool beside = state.range(0) != 0;
    const TLRVectStore& s = Scene(100000);
    const std::vector<TDPoint> clicks = Clicks(beside);
    const TLRVHitOptions opt;
    TLRVHitQuery q;
    q.Layer = lrhAll;
    q.SelectableOnly = true;
    q.RestrictToVisible = true;
    q.Visible = TRect{0, 0, kW + 200, kH};
    size_t i = 0;
    for (auto _ : state) {
        q.Point = clicks[i++ % clicks.size()];
        benchmark::DoNotOptimize(FindNearestObject(s, q, opt));
    }
}
// Argument: 1 clicks beside every object.
BENCHMARK(BM_HitTest100k)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The peer: the exact distance to every object.
void BM_HitTest100kPlainSearch(benchmark::State& state)
{
    const TLRVectStore& s = Scene(100000);
    const std::vector<TDPoint> clicks = Clicks(state.range(0) != 0);
    const TLRVHitOptions opt;
    size_t i = 0;
    for (auto _ : state) {
        const TDPoint p = clicks[i++ % clicks.size()];
        int best = -3;
        double bestD = kLRHitStart;
        const std::vector<int>& order = s.DrawingOrder();
        for (size_t k = order.size(); k-- > 0;) {
            const TLRVObject& o = *s.GetObj(order[k]);
            if (!(o.Style & lrvsVisible) || !(o.Style & lrvsSelectable)) continue;
            const double d = ObjectDistance(s, o, p, opt);
            if (d >= 0 && d < bestD) {
                bestD = d;
                best = order[k];
            }
        }
        benchmark::DoNotOptimize(best);
    }
}
BENCHMARK(BM_HitTest100kPlainSearch)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The reference frame: a full antialiased redraw of 10,000 objects.
void BM_Redraw10k(benchmark::State& state)
{
    TLRVectStore& s = Scene(10000);
    TLRBitmap buffer;
    buffer.SetMemoryThreshold(int64_t(1) << 40);
    buffer.Allocate(kW, kH, lr24RGB);
    TLRVectRenderer r;
    TLRVectMapping m;
    m.Visible = TRect{0, 0, kW, kH};
    for (auto _ : state) {
        for (int y = 0; y < kH; ++y) std::memset(buffer.Scanline(y), 255, size_t(kW) * 3);
        r.DrawObjects(s, buffer, m, 0, lrhAll, true);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Redraw10k)->Unit(benchmark::kMicrosecond);

}  // namespace
