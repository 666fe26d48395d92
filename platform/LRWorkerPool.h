// A small set of worker threads kept between batches of work. Starting threads for every
// redraw costs their start-up and, worse, leaves every thread-local cache of the drawing
// (font engines, glyph caches, text metrics) cold each time; a pool keeps the same threads,
// so the second redraw finds them warm.
//
// The pool belongs to one owner that runs one batch at a time (a renderer); its threads
// end when it is destroyed. Work that runs once (a resample, an effect) uses RunOnThreads,
// which starts its threads for the one call.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace lr {

// The processor's hardware threads, at least 1: the default number of threads for work that
// is split into bands (callers cap it by the size of the work).
int HardwareThreads();

// Runs task(0) .. task(n - 1), each index exactly once, and returns when all have returned:
// task(0) on the calling thread, the others on threads started for this call. When a thread
// cannot be started (the system has none to give), its index and those after it run on the
// calling thread after task(0), so tasks must not wait for one another. If tasks throw, the
// exception of the lowest index is rethrown once every task has ended. Tasks may themselves
// call RunOnThreads. n < 1 runs nothing.
void RunOnThreads(int n, const std::function<void(int)>& task);

class TLRWorkerPool {
public:
    TLRWorkerPool() = default;
    ~TLRWorkerPool();
    TLRWorkerPool(const TLRWorkerPool&) = delete;
    TLRWorkerPool& operator=(const TLRWorkerPool&) = delete;

    // Runs task(0) on the calling thread and task(1) .. task(n - 1) on workers (started when
    // first needed), and returns when all have returned. A worker that cannot be started
    // leaves its index to the calling thread, after task(0). An exception thrown by a task is
    // rethrown here (the first one) once every task has finished. Not reentrant: a task must
    // not call Run of the same pool.
    void Run(int n, const std::function<void(int)>& task);
    // Worker threads started so far.
    int Workers() const;

private:
    void Loop(int index);

    mutable std::mutex mutex_;
    std::condition_variable start_, done_;
    std::vector<std::thread> threads_;
    const std::function<void(int)>* task_ = nullptr;
    uint64_t batch_ = 0;     // counts the batches handed out
    int wanted_ = 0;         // workers 1 .. wanted_ take part in the current batch
    int running_ = 0;        // of those, how many have not finished
    bool stop_ = false;
    std::exception_ptr error_;
};

}  // namespace lr
