#include "platform/LRWorkerPool.h"

#include <exception>

namespace lr {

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
    {
        std::lock_guard lock(mutex_);
        // Workers are numbered from 1; the calling thread is task 0.
        while (int(threads_.size()) < n - 1) {
            const int index = int(threads_.size()) + 1;
            threads_.emplace_back([this, index] { Loop(index); });
        }
        task_ = &task;
        wanted_ = n - 1;
        running_ = n - 1;
        error_ = nullptr;
        ++batch_;
    }
    start_.notify_all();
    std::exception_ptr error;
    try {
        task(0);
    } catch (...) {
        error = std::current_exception();
    }
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return running_ == 0; });
    task_ = nullptr;
    if (!error) error = error_;
    error_ = nullptr;
    lock.unlock();
    if (error) std::rethrow_exception(error);
}

}  // namespace lr
