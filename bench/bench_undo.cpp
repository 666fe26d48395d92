// Undo snapshots of the processing object for a 24-megapixel picture (6000 x 4000, 24-bit).
//
// Image snapshots live in temporary files. Peer: the same bytes written to a fresh temporary
// file in the same folder with plain sequential write() calls of 1 MB, read back with read()
// into the picture's own rows, and the file removed -- the least any file-backed snapshot
// and restore can do, under the same page cache and file system.
//
// Full-layer snapshots with UndoStorage in memory. Peer: a fresh buffer of the pixel bytes
// filled with memcpy and copied back into the picture's rows with memcpy, then freed -- the
// least an in-memory snapshot and restore can do.
//
// Each pair runs one after the other in one binary; the ratio is read from one run.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/LRBitmap.h"
#include "core/LRFileBuffer.h"
#include "proc/LumeronProc.h"
#include "view/LumeronView.h"

using namespace lr;

namespace {

constexpr int kW = 6000, kH = 4000;

QApplication& App()
{
    static int argc = 1;
    static char name[] = "bench_undo";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

void Noise(TLRBitmap& b)
{
    b.SetMemoryThreshold(int64_t(1) << 40);
    b.Allocate(kW, kH, lr24RGB);
    std::mt19937 rng(5);
    for (int y = 0; y < kH; ++y) {
        auto* r = reinterpret_cast<uint32_t*>(b.Scanline(y));
        for (int64_t i = 0; i < b.RowLen() / 4; ++i) r[i] = rng();
    }
}

TLRBitmap& Picture()
{
    static TLRBitmap* b = [] {
        auto* p = new TLRBitmap;
        Noise(*p);
        return p;
    }();
    return *b;
}

int64_t PixelBytes() { return Picture().RowLen() * kH; }

void SetBytes(benchmark::State& state) { state.SetBytesProcessed(int64_t(state.iterations()) * PixelBytes()); }

// ---------------------------------------------------------------- image snapshots (files)

void BM_ImageSnapshotRestore(benchmark::State& state)
{
    TLumeronProc proc(&Picture());
    for (auto _ : state) {
        proc.PushUndo(lruImage, true);
        proc.Undo(false);
        proc.DiscardUndo();
    }
    SetBytes(state);
}
BENCHMARK(BM_ImageSnapshotRestore)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_ImageSnapshotRestore_PeerFileIO(benchmark::State& state)
{
    TLRBitmap& b = Picture();
    const int64_t total = PixelBytes();
    uint8_t* rows = b.Scanline(0);   // memory storage: one block, rows top-down
    constexpr int64_t kChunk = 1 << 20;
    for (auto _ : state) {
        std::string tmpl = (TLRFileBuffer::TempFolder() / "PEERXXXXXX").string();
        std::vector<char> name(tmpl.begin(), tmpl.end());
        name.push_back('\0');
        const int fd = ::mkstemp(name.data());
        if (fd < 0) {
            state.SkipWithError("no temporary file");
            break;
        }
        for (int64_t off = 0; off < total; off += kChunk)
            if (::write(fd, rows + off, size_t(std::min(kChunk, total - off))) < 0) state.SkipWithError("write");
        ::lseek(fd, 0, SEEK_SET);
        for (int64_t off = 0; off < total; off += kChunk)
            if (::read(fd, rows + off, size_t(std::min(kChunk, total - off))) < 0) state.SkipWithError("read");
        ::close(fd);
        ::unlink(name.data());
        benchmark::DoNotOptimize(rows);
    }
    SetBytes(state);
}
BENCHMARK(BM_ImageSnapshotRestore_PeerFileIO)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// ---------------------------------------------------------------- layer snapshots (memory)

void BM_FullLayerSnapshotRestoreMemory(benchmark::State& state)
{
    App();
    TLumeronView view;
    *view.Bitmap() = Picture();
    TLumeronProc& proc = view.Processing();
    proc.SetUndoStorage(lrMemory);
    for (auto _ : state) {
        proc.PushUndo(lruFullLayer, true);
        proc.Undo(false);
        proc.DiscardUndo();
    }
    SetBytes(state);
}
BENCHMARK(BM_FullLayerSnapshotRestoreMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_FullLayerSnapshotRestoreMemory_PeerMemcpy(benchmark::State& state)
{
    TLRBitmap& b = Picture();
    const int64_t total = PixelBytes();
    uint8_t* rows = b.Scanline(0);
    for (auto _ : state) {
        std::unique_ptr<uint8_t[]> copy(new uint8_t[size_t(total)]);
        std::memcpy(copy.get(), rows, size_t(total));
        benchmark::ClobberMemory();
        std::memcpy(rows, copy.get(), size_t(total));
        benchmark::DoNotOptimize(rows);
    }
    SetBytes(state);
}
BENCHMARK(BM_FullLayerSnapshotRestoreMemory_PeerMemcpy)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace
