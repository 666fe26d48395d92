// "Cast Color Range" on a 24-megapixel photograph-like picture (6000 x 4000, noise over a
// gradient, so about a third of the pixels fall inside the box) through the processing
// object on one thread, beside the honest floor: a plain C++ loop over the same rows doing
// the same per-channel box test and marking, with no frame around it. Both start from the
// same pixels each iteration (the copy is outside the timing) and their results are checked
// to be identical before timing starts.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

#include "core/LRBitmap.h"
#include "proc/LumeronProc.h"

using namespace lr;

namespace {

constexpr int kW = 6000, kH = 4000;
const TRGB kLower{60, 50, 40}, kUpper{200, 190, 180}, kMark{0, 0, 255};

const TLRBitmap& Source()
{
    static const TLRBitmap src = [] {
        TLRBitmap b(kW, kH, lr24RGB);
        std::mt19937 rng(5);
        std::uniform_int_distribution<int> noise(-40, 40);
        for (int y = 0; y < kH; ++y) {
            uint8_t* p = b.Scanline(y);
            for (int x = 0; x < kW; ++x, p += 3) {
                p[0] = ClampByte(x * 255 / kW + noise(rng));
                p[1] = ClampByte(y * 255 / kH + noise(rng));
                p[2] = ClampByte((x + y) * 255 / (kW + kH) + noise(rng));
            }
        }
        return b;
    }();
    return src;
}

void PlainLoop(TLRBitmap& b)
{
    for (int y = 0; y < b.Height(); ++y) {
        uint8_t* p = b.Scanline(y);
        for (int x = 0; x < b.Width(); ++x, p += 3) {
            if (p[0] >= kLower.b && p[0] <= kUpper.b && p[1] >= kLower.g && p[1] <= kUpper.g && p[2] >= kLower.r &&
                p[2] <= kUpper.r) {
                p[0] = kMark.b;
                p[1] = kMark.g;
                p[2] = kMark.r;
            }
        }
    }
}

bool SameResult()
{
    TLRBitmap a(Source()), b(Source());
    TLumeronProc proc(&a);
    proc.CastColorRange(kLower, kUpper, kMark);
    PlainLoop(b);
    for (int y = 0; y < kH; ++y)
        if (std::memcmp(a.Scanline(y), b.Scanline(y), size_t(kW) * 3) != 0) return false;
    return true;
}

void BM_CastColorRange(benchmark::State& state)
{
    if (!SameResult()) {
        state.SkipWithError("results differ from the plain loop");
        return;
    }
    TLRBitmap work(Source());
    TLumeronProc proc(&work);  // over a bare bitmap: no undo, no view
    for (auto _ : state) {
        state.PauseTiming();
        work = Source();
        state.ResumeTiming();
        proc.CastColorRange(kLower, kUpper, kMark);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kW) * kH);
}

void BM_PlainLoopPeer(benchmark::State& state)
{
    TLRBitmap work(Source());
    for (auto _ : state) {
        state.PauseTiming();
        work = Source();
        state.ResumeTiming();
        PlainLoop(work);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kW) * kH);
}

}  // namespace

BENCHMARK(BM_CastColorRange)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainLoopPeer)->Unit(benchmark::kMillisecond)->UseRealTime();
