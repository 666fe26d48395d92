// GIF and TIFF decoding beside the system libraries, one run, files made once in memory.
//
// GIF: a 1200 x 900 animation of 24 frames (a full first frame, then 600 x 450 frames at
// moving positions, some transparent, every disposal), 256 colours, LZW-coded here.
//   - giflib's DGifSlurp decodes every frame's indexes into its own buffers without
//     compositing: the fastest way that library offers to get all frames' pixels;
//   - "our frames" reads every frame alone as stored (GIF_RawLoad), indexes turned into
//     24-bit pixels, so it does a little more than the peer;
//   - "our composed" reads frames 0..23 in order through the I/O path's frame cache, as
//     playback does: each frame drawn on the logical screen with its disposal.
// TIFF (when libtiff is found): a 24-megapixel photo-like RGB picture written by libtiff
// with LZW and with Deflate (16 rows per strip, horizontal predictor for Deflate).
//   - libtiff's TIFFReadEncodedStrip decodes every strip, one after another on one thread
//     (the library has no threaded decoding), into one preallocated buffer of samples as
//     stored (red, green, blue): the library's own fastest path, no colour conversion.
//     Debian's libtiff inflates through libdeflate, a faster inflater than zlib;
//   - ours decodes the same strips into the bitmap's blue-green-red rows with zlib, on one
//     thread, on four, and on as many as the reader chooses (up to 8; strips are independent,
//     so a reader may decode them at once; the peer's library does not).
// CPU times of the TIFF runs are the whole process's, wall times the elapsed ones.
// The peers are linked into this benchmark only (bench/CMakeLists.txt finds them).
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#if LR_HAVE_GIFLIB
#include <gif_lib.h>
#endif
#if LR_HAVE_LIBTIFF
#include <tiffio.h>
#endif

#include "core/IOParams.h"
#include "core/LRBitmap.h"
#include "core/LRProgress.h"
#include "core/LRStream.h"
#include "io/codecs/LRGif.h"
#include "io/codecs/LRTiff.h"

using namespace lr;

namespace {

using TBytes = std::vector<uint8_t>;

// ---- a GIF writer for the test animation (LZW with a full child table)

class TLZWEncoder {
public:
    TBytes Encode(const uint8_t* idx, size_t n, int minCode)
    {
        out_.clear();
        acc_ = 0;
        bits_ = 0;
        const int clear = 1 << minCode;
        width_ = minCode + 1;
        Reset(clear);
        Put(clear);
        int prefix = idx[0];
        for (size_t i = 1; i < n; ++i) {
            const uint8_t c = idx[i];
            const int child = table_[size_t(prefix) * 256 + c];
            if (child) {
                prefix = child;
                continue;
            }
            Put(prefix);
            if (next_ < 4096) {
                table_[size_t(prefix) * 256 + c] = uint16_t(next_++);
                if (next_ > (1 << width_) && width_ < 12) ++width_;
            } else {
                Put(clear);
                Reset(clear);
                width_ = minCode + 1;
            }
            prefix = c;
        }
        Put(prefix);
        Put(clear + 1);
        if (bits_) out_.push_back(uint8_t(acc_));
        return out_;
    }

private:
    void Reset(int clear)
    {
        table_.assign(size_t(4096) * 256, 0);
        next_ = clear + 2;
    }
    void Put(int code)
    {
        acc_ |= uint32_t(code) << bits_;
        bits_ += width_;
        while (bits_ >= 8) {
            out_.push_back(uint8_t(acc_));
            acc_ >>= 8;
            bits_ -= 8;
        }
    }
    std::vector<uint16_t> table_;
    TBytes out_;
    uint32_t acc_ = 0;
    int bits_ = 0, width_ = 9, next_ = 0;
};

constexpr int kGifW = 1200, kGifH = 900, kFrames = 24;

const TBytes& Animation()
{
    static const TBytes file = [] {
        TBytes b = {'G', 'I', 'F', '8', '9', 'a'};
        auto u16 = [&](int v) {
            b.push_back(uint8_t(v));
            b.push_back(uint8_t(v >> 8));
        };
        u16(kGifW);
        u16(kGifH);
        b.insert(b.end(), {0xF7, 0, 0});
        for (int i = 0; i < 256; ++i) b.insert(b.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)});
        std::mt19937 rng(5);
        TLZWEncoder enc;
        for (int f = 0; f < kFrames; ++f) {
            const int w = f ? kGifW / 2 : kGifW, h = f ? kGifH / 2 : kGifH;
            const int x0 = f ? (f * 37) % (kGifW - w) : 0, y0 = f ? (f * 53) % (kGifH - h) : 0;
            b.insert(b.end(), {0x21, 0xF9, 4, uint8_t(((f % 4) << 2) | (f % 3 == 1 ? 1 : 0)), 4, 0, 17, 0});
            b.push_back(0x2C);
            u16(x0);
            u16(y0);
            u16(w);
            u16(h);
            b.push_back(0);
            std::vector<uint8_t> idx(size_t(w) * size_t(h));
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    idx[size_t(y) * size_t(w) + size_t(x)] = uint8_t((x / 3 + y / 5 + f * 11) + (rng() % 4));
            b.push_back(8);
            const TBytes lzw = enc.Encode(idx.data(), idx.size(), 8);
            for (size_t i = 0; i < lzw.size(); i += 255) {
                const size_t n = std::min<size_t>(255, lzw.size() - i);
                b.push_back(uint8_t(n));
                b.insert(b.end(), lzw.begin() + std::ptrdiff_t(i), lzw.begin() + std::ptrdiff_t(i + n));
            }
            b.push_back(0);
        }
        b.push_back(0x3B);
        return b;
    }();
    return file;
}

void BM_GifOurFramesRaw(benchmark::State& state)
{
    const TBytes& file = Animation();
    TLRBitmap bmp;
    for (auto _ : state) {
        for (int i = 0; i < kFrames; ++i) {
            TLRLocalProgress run;
            TLRMemoryStream s(file.data(), int64_t(file.size()));
            TIOParams p;
            p.SetImageIndex(i);
            TGIFReadOptions o;
            o.Raw = true;
            if (!ReadGIFStreamEx(s, bmp, p, run.prog, o).Ok()) state.SkipWithError("decode failed");
            benchmark::DoNotOptimize(bmp.Scanline(0));
        }
    }
    state.SetLabel("every frame as stored, 24-bit");
}
BENCHMARK(BM_GifOurFramesRaw)->Unit(benchmark::kMillisecond);

void BM_GifOurComposedPlayback(benchmark::State& state)
{
    const TBytes& file = Animation();
    TLRBitmap bmp;  // the viewer's picture, kept from frame to frame
    for (auto _ : state) {
        ClearGIFFrameCache();
        for (int i = 0; i < kFrames; ++i) {
            TLRLocalProgress run;
            TLRMemoryStream s(file.data(), int64_t(file.size()));
            TIOParams p;
            p.SetImageIndex(i);
            if (!ReadGIFStreamEx(s, bmp, p, run.prog, TGIFReadOptions{}).Ok()) state.SkipWithError("decode failed");
            benchmark::DoNotOptimize(bmp.Scanline(0));
        }
    }
    state.SetLabel("frames 0..23 composed through the frame cache");
}
BENCHMARK(BM_GifOurComposedPlayback)->Unit(benchmark::kMillisecond);

#if LR_HAVE_GIFLIB
struct TMemRead {
    const TBytes* d;
    size_t pos;
};
int GifRead(GifFileType* g, GifByteType* buf, int n)
{
    auto* m = static_cast<TMemRead*>(g->UserData);
    const size_t take = std::min<size_t>(size_t(n), m->d->size() - m->pos);
    std::memcpy(buf, m->d->data() + m->pos, take);
    m->pos += take;
    return int(take);
}

void BM_GifLibSlurp(benchmark::State& state)
{
    const TBytes& file = Animation();
    for (auto _ : state) {
        TMemRead m{&file, 0};
        int err = 0;
        GifFileType* g = DGifOpen(&m, GifRead, &err);
        if (!g || DGifSlurp(g) != GIF_OK || g->ImageCount != kFrames) state.SkipWithError("giflib failed");
        benchmark::DoNotOptimize(g->SavedImages[0].RasterBits);
        DGifCloseFile(g, &err);
    }
    state.SetLabel("peer: DGifSlurp, every frame's indexes, no compositing");
}
BENCHMARK(BM_GifLibSlurp)->Unit(benchmark::kMillisecond);
#endif

#if LR_HAVE_LIBTIFF
constexpr int kW = 6000, kH = 4000;

// libtiff writes a photo-like picture (gradients and noise) to a memory file.
TBytes WriteTiff(int compression, int predictor)
{
    char name[] = "/tmp/lr_bench_tiff_XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) return {};
    TIFF* t = TIFFFdOpen(fd, name, "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kW);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, kH);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    if (predictor > 1) TIFFSetField(t, TIFFTAG_PREDICTOR, predictor);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16);
    std::vector<uint8_t> row(size_t(kW) * 3);
    std::mt19937 rng(3);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const int n = int(rng() % 9) - 4;
            row[size_t(x) * 3] = uint8_t(std::clamp(x * 255 / kW + n, 0, 255));
            row[size_t(x) * 3 + 1] = uint8_t(std::clamp(y * 255 / kH + n, 0, 255));
            row[size_t(x) * 3 + 2] = uint8_t(std::clamp(((x + y) / 31) % 256 + n, 0, 255));
        }
        TIFFWriteScanline(t, row.data(), uint32_t(y), 0);
    }
    TIFFClose(t);
    FILE* f = std::fopen(name, "rb");
    TBytes b;
    if (f) {
        std::fseek(f, 0, SEEK_END);
        b.resize(size_t(std::ftell(f)));
        std::fseek(f, 0, SEEK_SET);
        if (std::fread(b.data(), 1, b.size(), f) != b.size()) b.clear();
        std::fclose(f);
    }
    std::remove(name);
    return b;
}

const TBytes& TiffFile(int kind)
{
    static const TBytes lzw = WriteTiff(COMPRESSION_LZW, 1);
    static const TBytes zip = WriteTiff(COMPRESSION_ADOBE_DEFLATE, 2);
    return kind == 0 ? lzw : zip;
}

// range(0): 0 LZW, 1 Deflate + predictor; range(1): decoding threads (0: the reader's choice).
void BM_TiffOurs(benchmark::State& state)
{
    const TBytes& file = TiffFile(int(state.range(0)));
    TTIFFReadOptions opt;
    opt.Threads = int(state.range(1));
    TLRBitmap bmp;  // kept, like the peer's buffer: the reader reuses rows of the same size
    for (auto _ : state) {
        TLRLocalProgress run;
        TLRMemoryStream s(file.data(), int64_t(file.size()));
        TIOParams p;
        if (!ReadTIFFStreamEx(s, bmp, p, run.prog, opt).Ok()) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(bmp.Scanline(kH - 1));
    }
    std::string label = state.range(0) == 0 ? "LZW, 24 MP RGB into 24-bit rows" : "Deflate + predictor, 24 MP RGB";
    label += state.range(1) == 0 ? ", threads as the reader chooses" : ", " + std::to_string(state.range(1)) + " thread(s)";
    state.SetLabel(label);
}
// CPU time is the whole process's, so that the threaded runs show all the work they do.
BENCHMARK(BM_TiffOurs)
    ->ArgsProduct({{0, 1}, {1, 4, 0}})
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

struct TMemTiff {
    const TBytes* d;
    toff_t pos;
};
tsize_t TRead(thandle_t h, tdata_t buf, tsize_t n)
{
    auto* m = static_cast<TMemTiff*>(h);
    const toff_t left = m->pos < m->d->size() ? m->d->size() - m->pos : 0;
    const tsize_t take = tsize_t(std::min<toff_t>(toff_t(n), left));
    std::memcpy(buf, m->d->data() + m->pos, size_t(take));
    m->pos += toff_t(take);
    return take;
}
tsize_t TWrite(thandle_t, tdata_t, tsize_t) { return 0; }
toff_t TSeek(thandle_t h, toff_t off, int whence)
{
    auto* m = static_cast<TMemTiff*>(h);
    m->pos = whence == SEEK_SET ? off : (whence == SEEK_CUR ? m->pos + off : m->d->size() + off);
    return m->pos;
}
int TClose(thandle_t) { return 0; }
toff_t TSize(thandle_t h) { return static_cast<TMemTiff*>(h)->d->size(); }
int TMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void TUnmap(thandle_t, tdata_t, toff_t) {}

void BM_TiffLibtiffStrips(benchmark::State& state)
{
    const TBytes& file = TiffFile(int(state.range(0)));
    std::vector<uint8_t> pixels(size_t(kW) * kH * 3);
    for (auto _ : state) {
        TMemTiff m{&file, 0};
        TIFF* t = TIFFClientOpen("mem", "rm", &m, TRead, TWrite, TSeek, TClose, TSize, TMap, TUnmap);
        if (!t) {
            state.SkipWithError("libtiff failed");
            break;
        }
        const tstrip_t strips = TIFFNumberOfStrips(t);
        const tsize_t stripSize = TIFFStripSize(t);
        for (tstrip_t s = 0; s < strips; ++s)
            TIFFReadEncodedStrip(t, s, pixels.data() + size_t(s) * size_t(stripSize),
                                 std::min<tsize_t>(stripSize, tsize_t(pixels.size()) - tsize_t(s) * stripSize));
        TIFFClose(t);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetLabel(state.range(0) == 0 ? "peer: libtiff strips, LZW" : "peer: libtiff strips, Deflate + predictor");
}
BENCHMARK(BM_TiffLibtiffStrips)->Arg(0)->Arg(1)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);
#endif

}  // namespace
