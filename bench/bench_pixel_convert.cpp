// Pixel-format conversion on a 24-megapixel picture (6000 x 4000) into storage that is
// already allocated and warm: lr24RGB -> lr32RGB, lr24RGB -> lr8g and lrRGB48 -> lr24RGB.
// The peer is a plain memcpy of the destination's bytes into the same storage (the physical
// limit of writing the result). Each row reports the conversion time (the benchmark's own
// time), the memcpy time of the same iteration ("memcpy_ms") and their ratio ("x_memcpy").
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <limits>
#include <memory>
#include <random>

#include "core/LRBitmap.h"
#include "core/LRPixelConvert.h"

using namespace lr;

namespace {

constexpr int kWidth = 6000, kHeight = 4000;

std::unique_ptr<TLRBitmap> MakeInMemory(TLRPixelFormat f)
{
    auto b = std::make_unique<TLRBitmap>();
    b->SetMemoryThreshold(std::numeric_limits<int64_t>::max());
    if (!b->Allocate(kWidth, kHeight, f)) return nullptr;
    return b;
}

// A picture with varied content (random bytes would defeat no kernel, but neither would
// a constant: the kernels have no value-dependent shortcuts except the Lab cache).
std::unique_ptr<TLRBitmap> MakeSource(TLRPixelFormat f)
{
    auto b = MakeInMemory(f);
    if (!b) return nullptr;
    std::mt19937 rng(1);
    const size_t bytes = size_t(b->RowLen());
    for (int y = 0; y < kHeight; ++y) {
        uint8_t* r = b->Scanline(y);
        for (size_t i = 0; i < bytes; i += 4) {
            uint32_t v = rng();
            std::memcpy(r + i, &v, bytes - i < 4 ? bytes - i : 4);
        }
    }
    return b;
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

void RunConversion(benchmark::State& state, TLRPixelFormat from, TLRPixelFormat to)
{
    auto src = MakeSource(from);
    auto dst = MakeInMemory(to);
    auto peer = MakeSource(to);  // memcpy source of the destination's size
    if (!src || !dst || !peer || !ConvertPixels(*src, *dst)) {  // one untimed run warms dst
        state.SkipWithError("allocation or conversion failed");
        return;
    }
    const size_t rowBytes = size_t(dst->RowLen());
    double convert = 0, copy = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        bool ok = ConvertPixels(*src, *dst);
        auto t1 = std::chrono::steady_clock::now();
        for (int y = 0; y < kHeight; ++y) std::memcpy(dst->Scanline(y), peer->Scanline(y), rowBytes);
        auto t2 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(ok);
        benchmark::ClobberMemory();
        convert += Seconds(t1 - t0);
        copy += Seconds(t2 - t1);
        state.SetIterationTime(Seconds(t1 - t0));
    }
    const double n = double(state.iterations());
    state.counters["memcpy_ms"] = copy / n * 1000.0;
    state.counters["x_memcpy"] = convert / copy;
    state.counters["Mpix_per_s"] = double(kWidth) * kHeight * n / convert / 1e6;
    state.SetBytesProcessed(int64_t(n * double(rowBytes) * kHeight));
}

void BM_Convert_24RGB_to_32RGB(benchmark::State& s) { RunConversion(s, lr24RGB, lr32RGB); }
void BM_Convert_24RGB_to_8g(benchmark::State& s) { RunConversion(s, lr24RGB, lr8g); }
void BM_Convert_RGB48_to_24RGB(benchmark::State& s) { RunConversion(s, lrRGB48, lr24RGB); }

}  // namespace

BENCHMARK(BM_Convert_24RGB_to_32RGB)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Convert_24RGB_to_8g)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Convert_RGB48_to_24RGB)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
