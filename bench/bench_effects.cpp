// The user filter and the morphology filters on a 24-megapixel (6000 x 4000, 24-bit) gray picture
// with noise, in memory, setup outside the loop; each run filters the whole picture, copied
// afresh outside the timing, in place (on bands of rows, one thread per core). Real time per
// run, and the whole process's CPU time (all threads). The peer is ImageMagick's -morphology
// Correlate / Dilate / Erode with the same kernels, timed by bench/effects_peers_magick.sh as
// whole convert runs minus a plain read-and-write run of the same file, which leaves the
// operation's own time (on its OpenMP threads, as it ships); the script says why that is fair
// and prints both times and the ratios.
#include <benchmark/benchmark.h>

#include <cstring>

#include "core/LRBitmap.h"
#include "proc/LREffects.h"

using namespace lr;

namespace {

TLRBitmap& Picture()
{
    static TLRBitmap b = [] {
        TLRBitmap p(6000, 4000, lr24RGB);
        uint32_t s = 5;
        for (int y = 0; y < p.Height(); ++y) {
            uint8_t* r = p.Scanline(y);
            for (int i = 0; i < 6000 * 3; i += 3) {
                s = s * 1664525u + 1013904223u;
                r[i] = r[i + 1] = r[i + 2] = uint8_t(((i / 3) * 255 / 6000 + (s >> 28)) & 0xFF);
            }
        }
        return p;
    }();
    return b;
}

void Run(benchmark::State& state, const std::function<void(TLRBitmap&)>& f)
{
    TLRBitmap& src = Picture();
    TLRBitmap work = src;
    const size_t rowBytes = size_t(src.Width()) * 3;
    for (auto _ : state) {
        // Every run starts from the same picture (a filter repeated in place would soon work on
        // a saturated one); the copy is not timed.
        state.PauseTiming();
        for (int y = 0; y < src.Height(); ++y) std::memcpy(work.Scanline(y), src.Scanline(y), rowBytes);
        state.ResumeTiming();
        f(work);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 24000000);
}

void BM_UserFilterPlus(benchmark::State& st) { Run(st, [](TLRBitmap& b) { ApplyUserFilter(b, TRect{0, 0, 6000, 4000}, TLRUserFilter{{0, 1, 0, 1, 1, 1, 0, 1, 0}, 1}); }); }
void BM_UserFilterLowPass2(benchmark::State& st) { Run(st, [](TLRBitmap& b) { ApplyUserFilter(b, TRect{0, 0, 6000, 4000}, TLRUserFilter{{1, 2, 1, 2, 4, 2, 1, 2, 1}, 16}); }); }
void BM_MorphMaximum1(benchmark::State& st) { Run(st, [](TLRBitmap& b) { ApplyMorphology(b, TRect{0, 0, 6000, 4000}, lrmMaximum, 1); }); }
void BM_MorphMinimum1(benchmark::State& st) { Run(st, [](TLRBitmap& b) { ApplyMorphology(b, TRect{0, 0, 6000, 4000}, lrmMinimum, 1); }); }
void BM_MorphMaximum5(benchmark::State& st) { Run(st, [](TLRBitmap& b) { ApplyMorphology(b, TRect{0, 0, 6000, 4000}, lrmMaximum, 5); }); }

}  // namespace

BENCHMARK(BM_UserFilterPlus)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_UserFilterLowPass2)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_MorphMaximum1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_MorphMinimum1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_MorphMaximum5)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
