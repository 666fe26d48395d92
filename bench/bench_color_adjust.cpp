// The colour adjustments on a 24-megapixel (6000 x 4000) 24-bit picture, in process on
// decoded pixels. The peer is ImageMagick doing the same arithmetic (gamma, levels, negate,
// gray by the 21/71/8 weights, brightness): bench/peers_color_adjust.sh times `convert` on an
// MPC copy of the same picture with the operation and without it, so the difference is the
// operation alone (reading an MPC file is a memory map, writing goes to null:). That is fair
// to ImageMagick: neither side pays for decoding or encoding, and both change every pixel.
// Auto Enhance, Tone Mapping, the curve and chroma key have no peer computing the same thing;
// their figures are ours alone.
#include <benchmark/benchmark.h>

#include "core/LRBitmap.h"
#include "proc/LRColorAdjust.h"

using namespace lr;

namespace {

// Gradients with blocks, like the peer script's picture.
const TLRBitmap& Source()
{
    static const TLRBitmap src = [] {
        const int w = 6000, h = 4000;
        TLRBitmap b(w, h, lr24RGB);
        b.SetLocation(lrMemory);
        b.Allocate(w, h, lr24RGB);
        for (int y = 0; y < h; ++y) {
            uint8_t* p = b.Scanline(y);
            const uint8_t g = uint8_t(y * 255 / h);
            for (int x = 0; x < w; ++x, p += 3) {
                p[2] = uint8_t(x * 255 / w);
                p[1] = g;
                p[0] = ((x / 200 + y / 200) & 1) ? 255 : 40;
            }
        }
        return b;
    }();
    return src;
}

template <class F>
void Run(benchmark::State& state, F op)
{
    TLRBitmap work;
    work.SetLocation(lrMemory);
    work.Assign(Source());
    for (auto _ : state) {
        state.PauseTiming();
        work.CopyPixelsFrom(Source());
        state.ResumeTiming();
        op(work);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 6000 * 4000);
}

void BM_Gamma(benchmark::State& s) { Run(s, [](TLRBitmap& b) { AdjustGamma(b, WholeArea(b), 2.0, true, true, true); }); }
void BM_Levels(benchmark::State& s) { Run(s, [](TLRBitmap& b) { AdjustLevels(b, WholeArea(b), 20, 128, 235, 0, 255); }); }
void BM_Negate(benchmark::State& s) { Run(s, [](TLRBitmap& b) { Negative(b, WholeArea(b)); }); }
void BM_Gray(benchmark::State& s) { Run(s, [](TLRBitmap& b) { GrayScale(b, WholeArea(b)); }); }
void BM_Brightness(benchmark::State& s) { Run(s, [](TLRBitmap& b) { AdjustContrast(b, WholeArea(b), 0, 50, {}); }); }
void BM_Curve(benchmark::State& s)
{
    const TLRCurve c = ParseCurveText("0,0,64,90,192,200,255,255|0,0,255,255|0,0,255,255|0,0,255,255");
    Run(s, [&](TLRBitmap& b) { ApplyCurve(b, WholeArea(b), c); });
}
void BM_Hsv(benchmark::State& s) { Run(s, [](TLRBitmap& b) { AdjustHSV(b, WholeArea(b), 30, 10, 0); }); }
void BM_ToneMapping(benchmark::State& s) { Run(s, [](TLRBitmap& b) { ToneMapping(b, WholeArea(b), 80, 0.35); }); }
void BM_AutoEnhance(benchmark::State& s) { Run(s, [](TLRBitmap& b) { AutoEnhanceGeneral(b, WholeArea(b), 20, 25, 2); }); }

}  // namespace

BENCHMARK(BM_Gamma)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Levels)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Negate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Gray)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Brightness)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Curve)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Hsv)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ToneMapping)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AutoEnhance)->Unit(benchmark::kMillisecond)->UseRealTime();
