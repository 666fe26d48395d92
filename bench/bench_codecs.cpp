// Codec speed beside the libraries driven directly: a 24-megapixel JPEG through the I/O
// object and through libjpeg-turbo with the same options; a 24-megapixel PNG through the
// I/O object, libpng's simplified API and QImage; a 24-megapixel 24-bit BMP read and
// written beside a memcpy of its bytes. The pictures are made once, in memory.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <jpeglib.h>
#include <png.h>

#include <QByteArray>
#include <QImage>

#include <cstring>
#include <random>
#include <vector>

#include "core/IOParams.h"
#include "core/LRBitmap.h"
#include "core/LRProgress.h"
#include "core/LRStream.h"
#include "io/LumeronIO.h"
#include "io/codecs/LRBmp.h"
#include "io/codecs/LRJpeg.h"
#include "io/codecs/LRPng.h"

using namespace lr;

namespace {

// Encodes one synthetic picture with the project's own writers and times how fast those bytes are
// decoded, or, for BMP, also written and copied. Data runs from Picture through Encode into one
// cached byte vector per format, and the readers compared within a format all take that same
// vector. The picture and the vectors are function-local statics built on first use. Each
// benchmark makes that first call before its loop, so generating and encoding are not timed.
constexpr int kW = 6000, kH = 4000;  // 24 megapixels

// A photo-like picture: gradients with a little noise.
TLRBitmap& Picture()
{
    // The fixed seed makes the picture, and so the work measured, the same on each run.
    static TLRBitmap b = [] {
        TLRBitmap p(kW, kH, lr24RGB);
        std::mt19937 rng(7);
        for (int y = 0; y < kH; ++y) {
            uint8_t* r = p.Scanline(y);
            for (int x = 0; x < kW; ++x) {
                // One noise value from 0 to 7 is shared by the three channels of a pixel. The mask
                // wraps instead of clamping: at x = 5999 the ramp gives 254, and with n = 7 the
                // sum 261 is stored as 5.
                int n = int(rng() & 7);
                r[3 * x] = uint8_t((x * 255 / kW + n) & 255);
                r[3 * x + 1] = uint8_t((y * 255 / kH + n) & 255);
                r[3 * x + 2] = uint8_t(((x + y) * 127 / (kW + kH) + 64 + n) & 255);
            }
        }
        return p;
    }();
    return b;
}

// Runs a writer into a local memory stream and returns the bytes by value, so they outlive the
// stream. The parameters are a non-const reference because the writers' signature asks for one.
std::vector<uint8_t> Encode(void (*writer)(TLRStream&, TLRBitmap&, TIOParams&, TProgressRec&), TIOParams& p)
{
    TLRLocalProgress run;
    TLRMemoryStream s;
    writer(s, Picture(), p, run.prog);
    return s.Bytes();
}

const std::vector<uint8_t>& JpegBytes()
{
    static std::vector<uint8_t> bytes = [] {
        TIOParams p;
        p.JPEG_Quality = 90;
        return Encode(WriteJPEGStream, p);
    }();
    return bytes;
}

const std::vector<uint8_t>& PngBytes()
{
    static std::vector<uint8_t> bytes = [] {
        TIOParams p;
        p.PNG_Compression = 3;
        p.PNG_Filter = 3;
        return Encode(WritePNGStream, p);
    }();
    return bytes;
}

// A 24-bit row here is 6000 * 3 = 18000 bytes, already a multiple of 4, so BMP needs no row
// padding and the file is 72,000,000 pixel bytes plus its headers.
const std::vector<uint8_t>& BmpBytes()
{
    static std::vector<uint8_t> bytes = [] {
        TIOParams p;
        return Encode(WriteBMPStream, p);
    }();
    return bytes;
}

void BM_Jpeg24MP_LumeronIO(benchmark::State& st)
{
    const auto& bytes = JpegBytes();
    // Built once outside the loop, so its construction is not timed and each load goes into the
    // same object.
    TLumeronIO io;
    for (auto _ : st) {
        if (!io.LoadFromBuffer(bytes.data(), int64_t(bytes.size()), 3)) st.SkipWithError("load failed");
        benchmark::DoNotOptimize(io.Bitmap()->Scanline(0));
    }
    st.SetLabel("24 MP JPEG q90 -> lr24RGB");
}
BENCHMARK(BM_Jpeg24MP_LumeronIO)->Unit(benchmark::kMillisecond)->UseRealTime();

// The codec alone (no I/O frame around it), into a reused bitmap.
void BM_Jpeg24MP_ReadCodecOnly(benchmark::State& st)
{
    const auto& bytes = JpegBytes();
    TLRBitmap b;
    for (auto _ : st) {
        // The progress, parameters and stream are new each time, so no abort flag or read position
        // carries over from the previous decode. Their setup is part of the measured time.
        TLRLocalProgress run;
        TIOParams p;
        TLRMemoryStream s(bytes.data(), int64_t(bytes.size()));
        ReadJPEGStream(s, b, p, run.prog, {});
        if (run.aborting) st.SkipWithError("read failed");
        benchmark::DoNotOptimize(b.Scanline(0));
    }
}
BENCHMARK(BM_Jpeg24MP_ReadCodecOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// Peer: libjpeg-turbo with the same options (islow DCT, blue-green-red output rows).
void BM_Jpeg24MP_LibjpegTurboDirect(benchmark::State& st)
{
    const auto& bytes = JpegBytes();
    std::vector<uint8_t> out(size_t(kW) * kH * 3);
    for (auto _ : st) {
        jpeg_decompress_struct ci;
        jpeg_error_mgr err;
        // The error manager must be attached before the create call, which may already report
        // through it.
        ci.err = jpeg_std_error(&err);
        jpeg_create_decompress(&ci);
        jpeg_mem_src(&ci, bytes.data(), (unsigned long)bytes.size());
        // Markers have to be requested before the header is read, since that is when they are
        // parsed. Comments and APP0 to APP15 are kept.
        jpeg_save_markers(&ci, JPEG_COM, 0xFFFF);
        for (int m = 0; m < 16; ++m) jpeg_save_markers(&ci, JPEG_APP0 + m, 0xFFFF);
        jpeg_read_header(&ci, TRUE);
        // Reading the header fills in default output settings, so these overrides must come after
        // it and before decompression starts.
        ci.out_color_space = JCS_EXT_BGR;
        ci.dct_method = JDCT_ISLOW;
        jpeg_start_decompress(&ci);
        // The library advances output_scanline itself as rows are delivered. Rows are packed
        // without gaps, so row 2 starts at byte 2 * 6000 * 3 = 36000.
        while (ci.output_scanline < ci.output_height) {
            JSAMPROW row = out.data() + size_t(ci.output_scanline) * kW * 3;
            jpeg_read_scanlines(&ci, &row, 1);
        }
        jpeg_finish_decompress(&ci);
        jpeg_destroy_decompress(&ci);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_Jpeg24MP_LibjpegTurboDirect)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Png24MP_LumeronIO(benchmark::State& st)
{
    const auto& bytes = PngBytes();
    TLumeronIO io;
    for (auto _ : st) {
        if (!io.LoadFromBuffer(bytes.data(), int64_t(bytes.size()), 8)) st.SkipWithError("load failed");
        benchmark::DoNotOptimize(io.Bitmap()->Scanline(0));
    }
    st.SetLabel("24 MP RGB PNG -> lr24RGB");
}
BENCHMARK(BM_Png24MP_LumeronIO)->Unit(benchmark::kMillisecond)->UseRealTime();

// Peer: libpng's simplified API into a plain buffer.
void BM_Png24MP_LibpngSimplified(benchmark::State& st)
{
    const auto& bytes = PngBytes();
    // Allocated and zero-filled before timing, so the loop measures decoding into memory that
    // already exists.
    std::vector<uint8_t> out(size_t(kW) * kH * 3);
    for (auto _ : st) {
        png_image img;
        // The simplified API needs the structure zeroed and its version set before the begin call.
        std::memset(&img, 0, sizeof img);
        img.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) st.SkipWithError("begin failed");
        // The begin call sets the format from the file, so the wanted blue-green-red layout is
        // chosen afterwards. The finish call then converts to it; a row stride of 0 means tightly
        // packed rows.
        img.format = PNG_FORMAT_BGR;
        if (!png_image_finish_read(&img, nullptr, out.data(), 0, nullptr)) st.SkipWithError("read failed");
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_Png24MP_LibpngSimplified)->Unit(benchmark::kMillisecond)->UseRealTime();

// Peer: QImage loading the same file.
void BM_Png24MP_QImage(benchmark::State& st)
{
    const auto& bytes = PngBytes();
    // Wraps the bytes without copying them. The vector must outlive this array, which holds
    // because it is static.
    const QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    for (auto _ : st) {
        QImage img;
        if (!img.loadFromData(data, "PNG")) st.SkipWithError("QImage failed");
        benchmark::DoNotOptimize(img.constBits());
    }
}
BENCHMARK(BM_Png24MP_QImage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Bmp24MP_Read(benchmark::State& st)
{
    const auto& bytes = BmpBytes();
    TLumeronIO io;
    for (auto _ : st) {
        if (!io.LoadFromBuffer(bytes.data(), int64_t(bytes.size()), 5)) st.SkipWithError("load failed");
        benchmark::DoNotOptimize(io.Bitmap()->Scanline(0));
    }
    // Throughput counts the bytes of the encoded file, headers included, as the other BMP
    // benchmarks do, so their rates compare directly with the memcpy.
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_Bmp24MP_Read)->Unit(benchmark::kMillisecond)->UseRealTime();

// The codec alone, without the I/O object's frame.
void BM_Bmp24MP_ReadCodecOnly(benchmark::State& st)
{
    const auto& bytes = BmpBytes();
    TLRBitmap b;
    for (auto _ : st) {
        TLRLocalProgress run;
        TIOParams p;
        TLRMemoryStream s(bytes.data(), int64_t(bytes.size()));
        ReadBMPStream(s, b, p, run.prog, {});
        if (run.aborting) st.SkipWithError("read failed");
        benchmark::DoNotOptimize(b.Scanline(0));
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_Bmp24MP_ReadCodecOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Bmp24MP_Write(benchmark::State& st)
{
    TLRBitmap& pic = Picture();
    TLRMemoryStream s;
    // Reserving the final file size up front keeps buffer growth out of the timing. The call also
    // makes sure the cached BMP is built before the loop.
    s.Bytes().reserve(BmpBytes().size());
    for (auto _ : st) {
        TLRLocalProgress run;
        TIOParams p;
        // Clearing a vector keeps its capacity, so the reservation serves each iteration. The
        // stream position is reset separately, so that writing starts again at byte 0.
        s.Bytes().clear();
        s.Seek(0);
        WriteBMPStream(s, pic, p, run.prog);
        benchmark::DoNotOptimize(s.Bytes().data());
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(BmpBytes().size()));
}
BENCHMARK(BM_Bmp24MP_Write)->Unit(benchmark::kMillisecond)->UseRealTime();

// Peer of both: a memcpy of the file's bytes.
void BM_Bmp24MP_MemcpyPeer(benchmark::State& st)
{
    const auto& bytes = BmpBytes();
    std::vector<uint8_t> out(bytes.size());
    for (auto _ : st) {
        std::memcpy(out.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(out.data());
        // Makes the compiler treat the copied bytes as observed, so the memcpy cannot be dropped
        // as a dead store.
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(bytes.size()));
}
// Real time makes elapsed time, not the thread's CPU time, decide the iteration count and the
// reported rate.
BENCHMARK(BM_Bmp24MP_MemcpyPeer)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
