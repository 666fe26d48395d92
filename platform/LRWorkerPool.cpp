#include "platform/LRWorkerPool.h"

#include <algorithm>
#include <exception>
#include <new>
#include <system_error>

namespace lr {

int HardwareThreads()
{
    // Asked once: the answer does not change while the program runs, and asking reads files.
    static const int n = int(std::max(1u, std::thread::hardware_concurrency()));
    return n;
}

void RunOnThreads(int n, const std::function<void(int)>& task)
{
    if (n < 1) return;
    if (n == 1) {
        task(0);
        return;
    }
    std::vector<std::exception_ptr> errors(static_cast<size_t>(n));
    // Nothing leaves a task's thread: the error waits for the caller.
    auto guarded = [&](int i) noexcept {
        try {
            task(i);
        } catch (...) {
            errors[size_t(i)] = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(size_t(n - 1));
    int started = 1;  // tasks 1 .. started - 1 have a thread of their own
    for (; started < n; ++started) {
        try {
            threads.emplace_back(guarded, started);
        } catch (const std::system_error&) {  // no more threads to be had
            break;
        } catch (const std::bad_alloc&) {
            break;
        }
    }
    guarded(0);
    for (int i = started; i < n; ++i) guarded(i);
    for (std::thread& t : threads) t.join();
    for (const std::exception_ptr& e : errors)
        if (e) std::rethrow_exception(e);
}

TLRWorkerPool::~TLRWorkerPool()
{
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    start_.notify_all();
    for (std::thread& t : threads_) t.join();
}

int TLRWorkerPool::Workers() const
{
    std::lock_guard lock(mutex_);
    return int(threads_.size());
}

void TLRWorkerPool::Loop(int index)
{
    uint64_t seen = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
        start_.wait(lock, [&] { return stop_ || batch_ != seen; });
        if (stop_) return;
        seen = batch_;
        if (index > wanted_) continue;
        const std::function<void(int)>* task = task_;
        lock.unlock();
        std::exception_ptr error;
        try {
            (*task)(index);
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        if (error && !error_) error_ = error;
        if (--running_ == 0) done_.notify_one();
    }
}

void TLRWorkerPool::Run(int n, const std::function<void(int)>& task)
{
    if (n <= 1) {
        task(0);
        return;
    }
    int workers = 0;
    {
        std::lock_guard lock(mutex_);
        // Workers are numbered from 1; the calling thread is task 0.
        while (int(threads_.size()) < n - 1) {
            const int index = int(threads_.size()) + 1;
            try {
                threads_.emplace_back([this, index] { Loop(index); });
            } catch (const std::system_error&) {  // no more threads to be had: the caller takes the rest
                break;
            } catch (const std::bad_alloc&) {
                break;
            }
        }
        workers = std::min(int(threads_.size()), n - 1);
        task_ = &task;
        wanted_ = workers;
        running_ = workers;
        error_ = nullptr;
        ++batch_;
    }
    start_.notify_all();
    std::exception_ptr error;
    // Task 0, then the tasks no worker could be started for.
    auto onCaller = [&](int i) {
        try {
            task(i);
        } catch (...) {
            if (!error) error = std::current_exception();
        }
    };
    onCaller(0);
    for (int i = workers + 1; i < n; ++i) onCaller(i);
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return running_ == 0; });
    task_ = nullptr;
    if (!error) error = error_;
    error_ = nullptr;
    lock.unlock();
    if (error) std::rethrow_exception(error);
}

}  // namespace lr
