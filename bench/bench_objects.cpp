// Object store costs as the number of objects grows 10 times: adding, selecting all,
// removing the selection and removing everything, each reported per object. The peer
// is a bare copy of the template record into a vector (the floor for adding).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "vector/LRVectStore.h"

using namespace lr;

namespace {

// glibc returns freed heap to the kernel only above a trim threshold that it raises as
// large blocks are freed, so whether an iteration reuses the previous iteration's pages
// or faults in fresh zeroed ones depended on the object count and on which benchmark ran
// before (adding 1,000 objects cost 4 times more when run alone). Fixed thresholds make
// every count and every run reuse freed memory, so the figures measure the store.
#if defined(__GLIBC__)
const bool kAllocatorPinned = [] {
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    return true;
}();
#endif

void PrepareTemplate(TLRVectStore& s)
{
    TLRVObject& t = s.TemplateObject();
    t.Kind = lrokBox;
    t.Left = 10; t.Top = 10; t.Right = 100; t.Bottom = 80;
}

void Fill(TLRVectStore& s, int n)
{
    PrepareTemplate(s);
    for (int i = 0; i < n; ++i) s.AddNewObject(false);
}

void PerObject(benchmark::State& state, int n)
{
    state.counters["per_object"] =
        benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_PeerCopyRecords(benchmark::State& state)
{
    const int n = int(state.range(0));
    TLRVectStore s;
    PrepareTemplate(s);
    for (auto _ : state) {
        std::vector<TLRVObject> v;
        for (int i = 0; i < n; ++i) v.push_back(s.TemplateObject());
        benchmark::DoNotOptimize(v.data());
    }
    PerObject(state, n);
}

void BM_AddObjects(benchmark::State& state)
{
    const int n = int(state.range(0));
    for (auto _ : state) {
        TLRVectStore s;
        Fill(s, n);
        benchmark::DoNotOptimize(s.ObjectsCount());
        state.PauseTiming();  // freeing the store is measured separately
        s.RemoveAllObjects();
        state.ResumeTiming();
    }
    PerObject(state, n);
}

void BM_SelectAll(benchmark::State& state)
{
    const int n = int(state.range(0));
    TLRVectStore s;
    Fill(s, n);
    for (auto _ : state) {
        s.SelectAllObjects();
        benchmark::DoNotOptimize(s.SelObjectsCount());
    }
    PerObject(state, n);
}

void BM_SelectAllGrouped(benchmark::State& state)
{
    // Every ten objects form a group.
    const int n = int(state.range(0));
    TLRVectStore s;
    PrepareTemplate(s);
    for (int i = 0; i < n; ++i) {
        s.TemplateObject().Group = i / 10 + 1;
        s.AddNewObject(false);
    }
    for (auto _ : state) {
        s.SelectAllObjects();
        benchmark::DoNotOptimize(s.SelObjectsCount());
    }
    PerObject(state, n);
}

void BM_RemoveSelected(benchmark::State& state)
{
    const int n = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        TLRVectStore s;
        Fill(s, n);
        s.SelectAllObjects();
        state.ResumeTiming();
        s.RemoveObject(lrhAllSelected);
        benchmark::DoNotOptimize(s.ObjectsCount());
    }
    PerObject(state, n);
}

void BM_RemoveAll(benchmark::State& state)
{
    const int n = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        TLRVectStore s;
        Fill(s, n);
        state.ResumeTiming();
        s.RemoveAllObjects();
        benchmark::DoNotOptimize(s.ObjectsCount());
    }
    PerObject(state, n);
}

}  // namespace

// Each case also reports the fastest repetition ("_min"): on a shared machine it is the
// figure least disturbed by other load, and the one the growth goal is read from.
#define LR_OBJECTS_BENCHMARK(fn)                                                                   \
    BENCHMARK(fn)                                                                                  \
        ->RangeMultiplier(10)                                                                      \
        ->Range(1000, 100000)                                                                      \
        ->Unit(benchmark::kMillisecond)                                                            \
        ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })

LR_OBJECTS_BENCHMARK(BM_PeerCopyRecords);
LR_OBJECTS_BENCHMARK(BM_AddObjects);
LR_OBJECTS_BENCHMARK(BM_SelectAll);
LR_OBJECTS_BENCHMARK(BM_SelectAllGrouped);
LR_OBJECTS_BENCHMARK(BM_RemoveSelected);
LR_OBJECTS_BENCHMARK(BM_RemoveAll);
