// Object-file costs as the drawing grows 10 times: saving and loading a drawing of mixed
// kinds in which every tenth object is a picture object using one of 100 shared pictures,
// with the block size. Both should stay linear in the object count (per_object flat).
// The peers are zlib alone over the same uncompressed record bytes: the floor of the
// compressed part.
#include <benchmark/benchmark.h>

#include <zlib.h>

#include <vector>

#include "core/LRBitmap.h"
#include "core/LRStream.h"
#include "vector/LRVFile.h"
#include "vector/LRVectStore.h"

using namespace lr;

namespace {

// Both registered sizes exceed this many picture objects (10,000 objects hold 1,000), so the
// number of distinct pictures stays at 100 while the object count grows.
constexpr int kPictures = 100;

// The third byte of pixel (0, 0) is the seed itself, so seeds 0 to 99 give 100 different pictures.
TLRBitmap Picture(int seed)
{
    TLRBitmap b(32, 32, lr24RGB);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            uint8_t* p = b.Scanline(y) + 3 * x;
            p[0] = uint8_t(seed * 7 + x);
            p[1] = uint8_t(seed * 13 + y);
            p[2] = uint8_t(seed + x * y);
        }
    return b;
}

void Fill(TLRVectStore& s, int n)
{
    // One record is reused for every object, so whatever depends on the kind has to be set anew on
    // each pass.
    TLRVObject o;
    o.Font = TLRLogFont{};
    o.Font->SetFace(u"DejaVu Sans");
    std::vector<int> pictureObjects;
    for (int i = 0; i < n; ++i) {
        static constexpr uint8_t kinds[] = {lrokLine, lrokBox, lrokEllipse, lrokText, lrokRuler,
                                            lrokPolyline, lrokAngle, lrokArc, lrokLineLabel, lrokBitmap};
        o.Kind = kinds[i % 10];
        // Objects lie on a grid 1000 wide: i = 12345 gives Left 345, Top 12, Right 395, Bottom 42.
        o.Left = i % 1000; o.Top = i / 1000; o.Right = o.Left + 50; o.Bottom = o.Top + 30;
        o.Text = o.Kind == lrokText || o.Kind == lrokLineLabel ? QStringLiteral("label %1").arg(i) : QString();
        // The empty vector matters as much as the points: without it the angle that follows each
        // polyline would carry the polyline's points into its record.
        o.PolylinePoints = o.Kind == lrokPolyline ? std::vector<TPoint>{{0, 0}, {10, 5}, {20, 0}} : std::vector<TPoint>{};
        const int h = s.AddRecord(o);
        if (o.Kind == lrokBitmap) pictureObjects.push_back(h);
    }
    // The first 100 picture objects bring the pictures, the others share them.
    for (size_t k = 0; k < pictureObjects.size(); ++k) {
        // Objects that bring a picture must come first, because the later ones read BitmapIndex
        // from them: k = 250 takes the entry of picture object 50.
        if (k < size_t(kPictures)) {
            const TLRBitmap pic = Picture(int(k));
            s.SetObjBitmap(pictureObjects[k], &pic);
        } else {
            s.ReferBitmapEntry(pictureObjects[k], s.GetObj(pictureObjects[k % kPictures])->BitmapIndex);
        }
    }
}

void PerObject(benchmark::State& state, int n)
{
    // The rate is n times the iterations over the elapsed time, and kInvert turns it into seconds
    // per object: 10,000 objects in 20 ms show as 2 us.
    state.counters["per_object"] =
        benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

std::vector<uint8_t> RecordBytes(TLRVectStore& s)
{
    TLRMemoryStream m;
    for (int h : s.DrawingOrder()) WriteObjectRecord(m, *s.GetObj(h), h);
    return m.Bytes();
}

void BM_SaveObjects(benchmark::State& state)
{
    const int n = int(state.range(0));
    TLRVectStore s;
    Fill(s, n);
    int64_t size = 0;
    for (auto _ : state) {
        // A new stream for each iteration, so every save starts empty and the growth of the stream
        // is part of the time.
        TLRMemoryStream m;
        WriteObjectsBlock(s, m, lrhAll, 1.0);
        size = m.Size();
        benchmark::DoNotOptimize(size);
    }
    state.counters["file_bytes"] = double(size);
    PerObject(state, n);
}

void BM_LoadObjects(benchmark::State& state)
{
    const int n = int(state.range(0));
    TLRVectStore src;
    Fill(src, n);
    TLRMemoryStream m;
    WriteObjectsBlock(src, m, lrhAll, 1.0);
    // The block is written once, untimed; each iteration then reads these bytes from the start
    // through its own stream.
    const std::vector<uint8_t> bytes = m.Bytes();
    for (auto _ : state) {
        TLRVectStore dst;
        TLRMemoryStream in(bytes.data(), int64_t(bytes.size()));
        TLRVParsedBlock blk;
        ParseObjectsBlock(in, blk);
        // Parsing fills only blk; the store receives the objects here. As dst starts empty, its
        // count must equal n afterwards.
        CommitObjectsBlock(dst, std::move(blk), false);
        if (dst.ObjectsCount() != n) state.SkipWithError("objects lost");
    }
    state.counters["file_bytes"] = double(bytes.size());
    PerObject(state, n);
}

void BM_PeerDeflateRecords(benchmark::State& state)
{
    const int n = int(state.range(0));
    TLRVectStore s;
    Fill(s, n);
    const std::vector<uint8_t> raw = RecordBytes(s);
    // compressBound is the worst case for this input length, so one buffer allocated outside the
    // timing is enough.
    std::vector<uint8_t> out(compressBound(uLong(raw.size())));
    for (auto _ : state) {
        // zlib reads len as the capacity and overwrites it with the size produced, so it must be
        // reset before each call.
        uLongf len = uLongf(out.size());
        compress2(out.data(), &len, raw.data(), uLong(raw.size()), Z_DEFAULT_COMPRESSION);
        benchmark::DoNotOptimize(len);
    }
    PerObject(state, n);
}

void BM_PeerInflateRecords(benchmark::State& state)
{
    const int n = int(state.range(0));
    TLRVectStore s;
    Fill(s, n);
    const std::vector<uint8_t> raw = RecordBytes(s);
    std::vector<uint8_t> packed(compressBound(uLong(raw.size())));
    uLongf plen = uLongf(packed.size());
    compress2(packed.data(), &plen, raw.data(), uLong(raw.size()), Z_DEFAULT_COMPRESSION);
    // The zlib format does not record the unpacked length, so the size is taken from raw.
    std::vector<uint8_t> out(raw.size());
    for (auto _ : state) {
        uLongf len = uLongf(out.size());
        uncompress(out.data(), &len, packed.data(), plen);
        benchmark::DoNotOptimize(len);
    }
    PerObject(state, n);
}

}  // namespace

// Each peer is registered right after the benchmark it belongs to, which puts their rows side by
// side.
BENCHMARK(BM_SaveObjects)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerDeflateRecords)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadObjects)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerInflateRecords)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
