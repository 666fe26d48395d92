// ResampleBitmap of a 6000 x 4000 photograph-like picture down to 1500 x 1000 and up to
// 12000 x 8000, beside QImage::scaled with Qt::SmoothTransformation on the same pixels.
// ImageMagick and libvips figures come from bench/peers.sh (same sizes and filters).
#include <benchmark/benchmark.h>

#include <QImage>

#include <cmath>
#include <cstring>

#include "core/LRBitmap.h"
#include "core/LRResample.h"

using namespace lr;

namespace {

// Gradients with shapes: smooth areas and hard edges, like a photograph with objects.
const TLRBitmap& Source()
{
    // Built on the first call and kept, so all cases read the same pixels. Callers fetch it before
    // their timed loop.
    static TLRBitmap b = [] {
        TLRBitmap p(6000, 4000, lr24RGB);
        for (int y = 0; y < 4000; ++y) {
            uint8_t* r = p.Scanline(y);
            for (int x = 0; x < 6000; ++x) {
                const double dx = x - 3000.0, dy = y - 2000.0;
                const bool disc = dx * dx + dy * dy < 1200.0 * 1200.0;
                // Bars are 150 pixels wide and repeat every 1050: x from 0 to 149, then 1050 to
                // 1199.
                const bool bar = (x / 150) % 7 == 0;
                r[3 * x] = uint8_t(disc ? 40 : x * 255 / 6000);
                r[3 * x + 1] = uint8_t(bar ? 250 : y * 255 / 4000);
                // The sine keeps this between 28 and 228, so the cast to a byte never wraps.
                r[3 * x + 2] = uint8_t(128 + 100 * std::sin(x * 0.01 + y * 0.003));
            }
        }
        return p;
    }();
    return b;
}

const QImage& SourceImage()
{
    static QImage img = [] {
        const TLRBitmap& s = Source();
        QImage q(s.Width(), s.Height(), QImage::Format_BGR888);
        // Copied row by row because the two images may pad their rows differently; QImage aligns
        // each scan line to 4 bytes.
        for (int y = 0; y < s.Height(); ++y) std::memcpy(q.scanLine(y), s.Scanline(y), size_t(s.Width()) * 3);
        return q;
    }();
    return img;
}

void Ours(benchmark::State& st, TResampleFilter f, int w, int h)
{
    const TLRBitmap& s = Source();
    for (auto _ : st) {
        // A new destination each time, so its allocation is timed, just as QImage::scaled returns
        // a new image.
        TLRBitmap d;
        // Must be set before the call that fills d. At three bytes a pixel the 12000 x 8000 result
        // takes 288,000,000 bytes, far below this limit.
        d.SetMemoryThreshold(int64_t(1) << 40);
        if (!ResampleBitmap(s, d, w, h, f)) st.SkipWithError("resample failed");
        benchmark::DoNotOptimize(d.Scanline(0));
    }
    // Counts destination pixels: a 1500 x 1000 result is 1.5 Mpx, so 10 ms per iteration shows as
    // 150.
    st.counters["Mpx/s"] = benchmark::Counter(double(w) * h * st.iterations() / 1e6, benchmark::Counter::kIsRate);
}

void PeerQImageSmooth(benchmark::State& st, QImage::Format fmt, int w, int h)
{
    // Converted outside the loop, so the peer is timed for scaling alone.
    const QImage src = SourceImage().convertToFormat(fmt);
    for (auto _ : st) {
        QImage d = src.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        benchmark::DoNotOptimize(d.constBits());
    }
    st.counters["Mpx/s"] = benchmark::Counter(double(w) * h * st.iterations() / 1e6, benchmark::Counter::kIsRate);
}

}  // namespace

// Wall-clock time is the basis, so work done on other threads is not mistaken for a gain or left
// out.
#define LR_DOWN(name, f) BENCHMARK_CAPTURE(Ours, name##_down_1500x1000, f, 1500, 1000)->Unit(benchmark::kMillisecond)->UseRealTime()
// Each iteration produces 96 million pixels, so the count is fixed at two instead of being chosen
// by the library.
#define LR_UP(name, f) BENCHMARK_CAPTURE(Ours, name##_up_12000x8000, f, 12000, 8000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)

LR_DOWN(Lanczos3, rfLanczos3);
// The peer runs in two formats: BGR888 keeps the source's three bytes per pixel, RGB32 uses four.
BENCHMARK_CAPTURE(PeerQImageSmooth, qimage_smooth_bgr888_down_1500x1000, QImage::Format_BGR888, 1500, 1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(PeerQImageSmooth, qimage_smooth_rgb32_down_1500x1000, QImage::Format_RGB32, 1500, 1000)->Unit(benchmark::kMillisecond)->UseRealTime();
LR_DOWN(Bicubic, rfBicubic);
LR_DOWN(FastLinear, rfFastLinear);
LR_UP(Lanczos3, rfLanczos3);
BENCHMARK_CAPTURE(PeerQImageSmooth, qimage_smooth_bgr888_up_12000x8000, QImage::Format_BGR888, 12000, 8000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK_CAPTURE(PeerQImageSmooth, qimage_smooth_rgb32_up_12000x8000, QImage::Format_RGB32, 12000, 8000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
LR_UP(Bicubic, rfBicubic);
LR_UP(FastLinear, rfFastLinear);
