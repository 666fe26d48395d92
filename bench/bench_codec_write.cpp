// Reading headers against decoding, the encoders, the PNG writer's memory and the whole
// lrtool path, each beside the fastest honest way to do the same work:
// - info on a 12000 x 8000 JPEG (LoadParamsFromFile) beside the full decode of that file;
// - PNG writing of a 24-megapixel photograph with lrtool's settings (every filter, zlib
//   level 6) beside libpng's simplified API at its defaults (the same filter choice and
//   level), sizes as counters;
// - JPEG writing at quality 90 beside libjpeg-turbo driven directly with the same options
//   (accurate DCT, 2x2 chroma subsampling, baseline Huffman tables);
// - the PNG writer's peak extra bitmap memory against the picture's own size (a counting
//   allocator sees every pixel block);
// - file to decode to encode to file as lrtool convert does it (JPEG to PNG) beside the
//   same steps done straight with libjpeg-turbo and libpng in this process.
// Pictures are made once, outside the timed loops.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <jpeglib.h>
#include <png.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <vector>

#include "core/IOParams.h"
#include "core/LRAllocator.h"
#include "core/LRBitmap.h"
#include "core/LRGlobalSettings.h"
#include "core/LRProgress.h"
#include "core/LRStream.h"
#include "io/LumeronIO.h"
#include "io/codecs/LRJpeg.h"
#include "io/codecs/LRPng.h"
#include "tools/LRToolCommon.h"

using namespace lr;
namespace fs = std::filesystem;

namespace {

// A photo-like picture: gradients, soft waves and sensor noise.
TLRBitmap MakePhoto(int w, int h)
{
    TLRBitmap p(w, h, lr24RGB);
    std::mt19937 rng(11);
    for (int y = 0; y < h; ++y) {
        uint8_t* r = p.Scanline(y);
        for (int x = 0; x < w; ++x) {
            const int n = int(rng() % 9) - 4;
            const int wave = int(24 * ((x / 37 + y / 53) % 2));
            r[3 * x] = ClampByte(x * 200 / w + wave + n);
            r[3 * x + 1] = ClampByte(y * 180 / h + 30 + n);
            r[3 * x + 2] = ClampByte((x + y) * 120 / (w + h) + 90 - wave / 2 + n);
        }
    }
    return p;
}

TLRBitmap& Photo24()
{
    static TLRBitmap b = MakePhoto(6000, 4000);
    return b;
}

fs::path TempFile(const char* name) { return fs::temp_directory_path() / (std::string("lrbench_") + name); }

void WriteFile(const fs::path& p, const std::vector<uint8_t>& b)
{
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

std::vector<uint8_t> EncodeJpeg(TLRBitmap& b, int quality)
{
    TLRLocalProgress run;
    TIOParams p;
    p.JPEG_Quality = quality;
    TLRMemoryStream s;
    WriteJPEGStream(s, b, p, run.prog);
    return s.Bytes();
}

const fs::path& Jpeg96MPFile()
{
    static fs::path f = [] {
        TLRBitmap b = MakePhoto(12000, 8000);
        const fs::path p = TempFile("12000x8000.jpg");
        WriteFile(p, EncodeJpeg(b, 90));
        return p;
    }();
    return f;
}

const fs::path& Jpeg24MPFile()
{
    static fs::path f = [] {
        const fs::path p = TempFile("6000x4000.jpg");
        WriteFile(p, EncodeJpeg(Photo24(), 90));
        return p;
    }();
    return f;
}

// ----------------------------------------------------------------- info against decode

void BM_Info_12000x8000Jpeg_HeadersOnly(benchmark::State& st)
{
    const fs::path& f = Jpeg96MPFile();
    for (auto _ : st) {
        TLumeronIO io;
        if (!io.LoadParamsFromFile(f)) st.SkipWithError("header read failed");
        benchmark::DoNotOptimize(io.Params().Width);
    }
}
BENCHMARK(BM_Info_12000x8000Jpeg_HeadersOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// Peer: what info did before, a full decode of the same file.
void BM_Info_12000x8000Jpeg_FullDecode(benchmark::State& st)
{
    const fs::path& f = Jpeg96MPFile();
    for (auto _ : st) {
        TLumeronIO io;
        if (!io.LoadFromFile(f, true)) st.SkipWithError("decode failed");
        benchmark::DoNotOptimize(io.Bitmap()->Scanline(0));
    }
}
BENCHMARK(BM_Info_12000x8000Jpeg_FullDecode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// ----------------------------------------------------------------- PNG writing

void BM_PngWrite24MP_LrtoolSettings(benchmark::State& st)
{
    TLRBitmap& pic = Photo24();
    TLRMemoryStream s;
    for (auto _ : st) {
        TLRLocalProgress run;
        TIOParams p;
        lrtool::SetPngOutput(p);
        s.Bytes().clear();
        s.Seek(0);
        WritePNGStream(s, pic, p, run.prog);
        if (run.aborting) st.SkipWithError("write failed");
    }
    st.counters["bytes"] = double(s.Bytes().size());
}
BENCHMARK(BM_PngWrite24MP_LrtoolSettings)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The library's own defaults (kept as they are for the program), for the size comparison.
void BM_PngWrite24MP_LibraryDefaults(benchmark::State& st)
{
    TLRBitmap& pic = Photo24();
    TLRMemoryStream s;
    for (auto _ : st) {
        TLRLocalProgress run;
        TIOParams p;
        s.Bytes().clear();
        s.Seek(0);
        WritePNGStream(s, pic, p, run.prog);
    }
    st.counters["bytes"] = double(s.Bytes().size());
}
BENCHMARK(BM_PngWrite24MP_LibraryDefaults)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Peer: libpng's simplified API at its defaults, from the same blue-green-red rows.
void BM_PngWrite24MP_LibpngSimplified(benchmark::State& st)
{
    TLRBitmap& pic = Photo24();
    const int w = pic.Width(), h = pic.Height();
    std::vector<uint8_t> rows(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y) std::memcpy(&rows[size_t(y) * w * 3], pic.Scanline(y), size_t(w) * 3);
    std::vector<uint8_t> out;
    png_alloc_size_t size = 0;
    for (auto _ : st) {
        png_image img;
        std::memset(&img, 0, sizeof img);
        img.version = PNG_IMAGE_VERSION;
        img.width = png_uint_32(w);
        img.height = png_uint_32(h);
        img.format = PNG_FORMAT_BGR;
        // The largest size the image can take, so that the picture is compressed once.
        size = PNG_IMAGE_PNG_SIZE_MAX(img);
        out.resize(size);
        if (!png_image_write_to_memory(&img, out.data(), &size, 0, rows.data(), 0, nullptr))
            st.SkipWithError("libpng failed");
    }
    st.counters["bytes"] = double(size);
}
BENCHMARK(BM_PngWrite24MP_LibpngSimplified)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// ----------------------------------------------------------------- JPEG writing

void BM_JpegWrite24MP_Q90_Lumeron(benchmark::State& st)
{
    TLRBitmap& pic = Photo24();
    TLRMemoryStream s;
    for (auto _ : st) {
        TLRLocalProgress run;
        TIOParams p;
        p.JPEG_Quality = 90;
        s.Bytes().clear();
        s.Seek(0);
        WriteJPEGStream(s, pic, p, run.prog);
        if (run.aborting) st.SkipWithError("write failed");
    }
    st.counters["bytes"] = double(s.Bytes().size());
}
BENCHMARK(BM_JpegWrite24MP_Q90_Lumeron)->Unit(benchmark::kMillisecond)->UseRealTime();

// Peer: libjpeg-turbo with the same options, rows handed over as they are stored.
void BM_JpegWrite24MP_Q90_LibjpegTurboDirect(benchmark::State& st)
{
    TLRBitmap& pic = Photo24();
    const int w = pic.Width(), h = pic.Height();
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    for (auto _ : st) {
        jpeg_compress_struct ci;
        jpeg_error_mgr err;
        ci.err = jpeg_std_error(&err);
        jpeg_create_compress(&ci);
        jpeg_mem_dest(&ci, &mem, &size);
        ci.image_width = JDIMENSION(w);
        ci.image_height = JDIMENSION(h);
        ci.input_components = 3;
        ci.in_color_space = JCS_EXT_BGR;
        jpeg_set_defaults(&ci);
        jpeg_set_quality(&ci, 90, TRUE);
        ci.dct_method = JDCT_ISLOW;
        ci.density_unit = 1;
        ci.X_density = ci.Y_density = 300;
        ci.comp_info[0].h_samp_factor = ci.comp_info[0].v_samp_factor = 2;
        jpeg_start_compress(&ci, TRUE);
        while (ci.next_scanline < ci.image_height) {
            JSAMPROW row = const_cast<JSAMPROW>(pic.Scanline(int(ci.next_scanline)));
            jpeg_write_scanlines(&ci, &row, 1);
        }
        jpeg_finish_compress(&ci);
        jpeg_destroy_compress(&ci);
    }
    st.counters["bytes"] = double(size);
    std::free(mem);
}
BENCHMARK(BM_JpegWrite24MP_Q90_LibjpegTurboDirect)->Unit(benchmark::kMillisecond)->UseRealTime();

// ----------------------------------------------------------------- PNG writer memory

// Counts the pixel blocks of every bitmap while it runs.
class TCountingAllocator : public TLRMemoryAllocator {
public:
    std::atomic<int64_t> live{0}, peak{0};
    void* Allocate(size_t size, uint8_t mode, TLRBlockKind& kind) override
    {
        void* p = TLRMemoryAllocator::Allocate(size, mode, kind);
        if (p) {
            const int64_t now = live += int64_t(size);
            int64_t old = peak.load();
            while (now > old && !peak.compare_exchange_weak(old, now)) {}
        }
        return p;
    }
    void Release(void* p, size_t size, TLRBlockKind kind) override
    {
        if (p) live -= int64_t(size);
        TLRMemoryAllocator::Release(p, size, kind);
    }
};

void BM_PngWrite24MP_PeakBitmapMemory(benchmark::State& st)
{
    TLRBitmap& pic = Photo24();
    const double pictureBytes = double(pic.RowLen()) * pic.Height();
    auto counter = std::make_shared<TCountingAllocator>();
    auto saved = SetBitmapAllocator(counter);
    TLRMemoryStream s;
    for (auto _ : st) {
        counter->peak = counter->live.load();
        const int64_t before = counter->live.load();
        TLRLocalProgress run;
        TIOParams p;
        lrtool::SetPngOutput(p);
        s.Bytes().clear();
        s.Seek(0);
        WritePNGStream(s, pic, p, run.prog);
        st.counters["extra_MiB"] = double(counter->peak.load() - before) / (1 << 20);
    }
    SetBitmapAllocator(saved);
    st.counters["picture_MiB"] = pictureBytes / (1 << 20);
    st.counters["peak_over_picture"] = (pictureBytes + st.counters["extra_MiB"] * (1 << 20)) / pictureBytes;
}
BENCHMARK(BM_PngWrite24MP_PeakBitmapMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// ----------------------------------------------------------------- the whole lrtool path

void BM_LrtoolPath_Jpeg24MPToPng(benchmark::State& st)
{
    const fs::path& in = Jpeg24MPFile();
    const fs::path out = TempFile("out-lumeron.png");
    for (auto _ : st) {
        // As lrtool convert: load by extension, write PNG with lrtool's settings.
        TLumeronIO io;
        io.Params().BMP_HandleTransparency = true;
        if (!io.LoadFromFile(in, true)) st.SkipWithError("load failed");
        lrtool::SetPngOutput(io.Params());
        GlobalSettings().AutoSetBitDepth = true;
        if (!io.SaveToFile(out, 8)) st.SkipWithError("save failed");
        GlobalSettings().AutoSetBitDepth = false;
    }
    st.counters["bytes"] = double(fs::file_size(out));
}
BENCHMARK(BM_LrtoolPath_Jpeg24MPToPng)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Peer: libjpeg-turbo reads the file into rows, libpng's simplified API writes them.
void BM_LrtoolPath_Jpeg24MPToPng_LibsDirect(benchmark::State& st)
{
    const fs::path& in = Jpeg24MPFile();
    const fs::path out = TempFile("out-libs.png");
    std::vector<uint8_t> rows;
    for (auto _ : st) {
        std::FILE* f = std::fopen(in.c_str(), "rb");
        jpeg_decompress_struct ci;
        jpeg_error_mgr err;
        ci.err = jpeg_std_error(&err);
        jpeg_create_decompress(&ci);
        jpeg_stdio_src(&ci, f);
        jpeg_read_header(&ci, TRUE);
        ci.out_color_space = JCS_EXT_BGR;
        ci.dct_method = JDCT_ISLOW;
        jpeg_start_decompress(&ci);
        const size_t stride = size_t(ci.output_width) * 3;
        rows.resize(stride * ci.output_height);
        while (ci.output_scanline < ci.output_height) {
            JSAMPROW row = rows.data() + stride * ci.output_scanline;
            jpeg_read_scanlines(&ci, &row, 1);
        }
        png_image img;
        std::memset(&img, 0, sizeof img);
        img.version = PNG_IMAGE_VERSION;
        img.width = ci.output_width;
        img.height = ci.output_height;
        img.format = PNG_FORMAT_BGR;
        jpeg_finish_decompress(&ci);
        jpeg_destroy_decompress(&ci);
        std::fclose(f);
        if (!png_image_write_to_file(&img, out.c_str(), 0, rows.data(), 0, nullptr)) st.SkipWithError("libpng failed");
    }
    st.counters["bytes"] = double(fs::file_size(out));
}
BENCHMARK(BM_LrtoolPath_Jpeg24MPToPng_LibsDirect)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
