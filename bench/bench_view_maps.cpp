// Column/row maps and coordinate conversion of the view: a 4000 x 3000 picture in a
// 1600 x 1000 image area at 33, 100 and 400 %. The peer is the plain floating-point
// conversion (trunc(i * 100 / zoom)) that the exact maps replace.
#include <benchmark/benchmark.h>

#include <cmath>

#include "view/LRViewGeometry.h"

using namespace lr;

namespace {

constexpr int kW = 4000, kH = 3000, kAreaW = 1600, kAreaH = 1000;

TLRAxisGeometry MakeAxis(double zoom, int n, int area)
{
    TLRAxisGeometry a;
    a.Zoom = zoom;
    a.BitmapSize = n;
    a.AreaSize = area;
    a.View = 0;
    a.Layout();
    // Scroll to the middle so the visible range is a typical one.
    a.View = a.MaxView(true) / 2;
    a.Layout();
    return a;
}

// Building both maps from scratch.
void BM_BuildMaps(benchmark::State& state)
{
    const double zoom = double(state.range(0));
    for (auto _ : state) {
        TLRAxisGeometry x = MakeAxis(zoom, kW, kAreaW);
        TLRAxisGeometry y = MakeAxis(zoom, kH, kAreaH);
        x.BuildMaps();
        y.BuildMaps();
        benchmark::DoNotOptimize(x.BitmapOfZoomed.data());
        benchmark::DoNotOptimize(y.BitmapOfZoomed.data());
    }
    state.counters["map_entries"] = double(MakeAxis(zoom, kW, kAreaW).Zoomed + kW + MakeAxis(zoom, kH, kAreaH).Zoomed + kH + 8);
}

// Every client pixel of the view to a bitmap point, then every bitmap column/row back.
void BM_ConvertViewPass(benchmark::State& state)
{
    const double zoom = double(state.range(0));
    TLRAxisGeometry x = MakeAxis(zoom, kW, kAreaW);
    TLRAxisGeometry y = MakeAxis(zoom, kH, kAreaH);
    x.BuildMaps();
    y.BuildMaps();
    for (auto _ : state) {
        int64_t sum = 0;
        for (int sy = 0; sy < kAreaH; ++sy) {
            const int by = y.ScreenToBitmap(sy);
            for (int sx = 0; sx < kAreaW; ++sx) sum += x.ScreenToBitmap(sx) + by;
        }
        for (int bx = 0; bx < kW; ++bx) sum += x.BitmapToScreen(bx);
        for (int by = 0; by < kH; ++by) sum += y.BitmapToScreen(by);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * (int64_t(kAreaW) * kAreaH + kW + kH));
}

// Peer: the same pass through floating-point products, without maps.
void BM_ConvertViewPassDoublePeer(benchmark::State& state)
{
    const double zoom = double(state.range(0));
    const double inv = 100.0 / zoom, f = zoom / 100.0;
    TLRAxisGeometry x = MakeAxis(zoom, kW, kAreaW);
    TLRAxisGeometry y = MakeAxis(zoom, kH, kAreaH);
    const int vx = x.View, vy = y.View;
    for (auto _ : state) {
        int64_t sum = 0;
        for (int sy = 0; sy < kAreaH; ++sy) {
            const int by = int((sy + vy) * inv);
            for (int sx = 0; sx < kAreaW; ++sx) sum += int((sx + vx) * inv) + by;
        }
        for (int bx = 0; bx < kW; ++bx) sum += int(std::lround(bx * f)) - vx;
        for (int by = 0; by < kH; ++by) sum += int(std::lround(by * f)) - vy;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * (int64_t(kAreaW) * kAreaH + kW + kH));
}

}  // namespace

BENCHMARK(BM_BuildMaps)->Arg(33)->Arg(100)->Arg(400)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConvertViewPass)->Arg(33)->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertViewPassDoublePeer)->Arg(33)->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond);
