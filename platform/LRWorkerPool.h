// A small set of worker threads kept between batches of work. Starting threads for every
// redraw costs their start-up and, worse, leaves every thread-local cache of the drawing
// (font engines, glyph caches, text metrics) cold each time; a pool keeps the same threads,
// so the second redraw finds them warm.
//
// The pool belongs to one owner that runs one batch at a time (a renderer); its threads
// end when it is destroyed.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace lr {

class TLRWorkerPool {
public:
    TLRWorkerPool() = default;
    ~TLRWorkerPool();
    TLRWorkerPool(const TLRWorkerPool&) = delete;
    TLRWorkerPool& operator=(const TLRWorkerPool&) = delete;

    // Runs task(0) on the calling thread and task(1) .. task(n - 1) on workers (started when
    // first needed), and returns when all have returned. An exception thrown by a task is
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
