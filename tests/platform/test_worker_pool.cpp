// The worker pool: every task index runs once per batch, task 0 on the caller, the same
// worker threads serve the following batches (larger and smaller ones), and a task's
// exception reaches the caller only after every task of the batch has finished. The same for
// the one-shot RunOnThreads, which may also be nested.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/LRWorkerPool.h"

using namespace lr;

namespace {

struct TBatch {
    std::vector<int> runs;
    std::vector<std::thread::id> ids;
};

TBatch RunBatch(TLRWorkerPool& pool, int n)
{
    TBatch b;
    b.runs.assign(size_t(n), 0);
    b.ids.resize(size_t(n));
    std::vector<std::atomic<int>> counts(static_cast<size_t>(n));
    pool.Run(n, [&](int i) {
        counts[size_t(i)]++;
        b.ids[size_t(i)] = std::this_thread::get_id();
        // Long enough that the tasks overlap instead of one worker doing them in turn.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    for (int i = 0; i < n; ++i) b.runs[size_t(i)] = counts[size_t(i)].load();
    return b;
}

TEST(WorkerPool, EveryTaskRunsOnceAndTheWorkersStay)
{
    TLRWorkerPool pool;
    const TBatch first = RunBatch(pool, 4);
    EXPECT_EQ(first.runs, std::vector<int>(4, 1));
    EXPECT_EQ(first.ids[0], std::this_thread::get_id());
    EXPECT_EQ(std::set<std::thread::id>(first.ids.begin(), first.ids.end()).size(), 4u);
    EXPECT_EQ(pool.Workers(), 3);

    // A smaller batch, then a larger one: the existing workers serve them, one more is added.
    const TBatch smaller = RunBatch(pool, 2);
    EXPECT_EQ(smaller.runs, std::vector<int>(2, 1));
    EXPECT_EQ(smaller.ids[1], first.ids[1]);
    const TBatch larger = RunBatch(pool, 5);
    EXPECT_EQ(larger.runs, std::vector<int>(5, 1));
    EXPECT_EQ(pool.Workers(), 4);
    for (int i = 1; i < 4; ++i) EXPECT_EQ(larger.ids[size_t(i)], first.ids[size_t(i)]) << i;

    // One task: the caller alone, no worker involved.
    const TBatch alone = RunBatch(pool, 1);
    EXPECT_EQ(alone.runs, std::vector<int>(1, 1));
    EXPECT_EQ(alone.ids[0], std::this_thread::get_id());

    // Many batches in a row hand out each batch exactly once.
    std::atomic<int> total{0};
    for (int k = 0; k < 200; ++k) pool.Run(3 + k % 3, [&](int) { total++; });
    int expected = 0;
    for (int k = 0; k < 200; ++k) expected += 3 + k % 3;
    EXPECT_EQ(total.load(), expected);
}

TEST(WorkerPool, AnExceptionArrivesAfterTheWholeBatch)
{
    TLRWorkerPool pool;
    for (int thrower : {0, 2}) {
        std::atomic<int> finished{0};
        EXPECT_THROW(pool.Run(4,
                              [&](int i) {
                                  if (i == thrower) throw std::runtime_error("task failed");
                                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
                                  finished++;
                              }),
                     std::runtime_error)
            << thrower;
        EXPECT_EQ(finished.load(), 3) << thrower;
    }
    // The pool still works after a failed batch.
    EXPECT_EQ(RunBatch(pool, 4).runs, std::vector<int>(4, 1));
}

TEST(RunOnThreads, EveryIndexOnceOnThreadsOfItsOwn)
{
    for (int n : {0, 1, 2, 7}) {
        std::vector<std::atomic<int>> counts(static_cast<size_t>(std::max(n, 1)));
        std::vector<std::thread::id> ids(size_t(std::max(n, 1)));
        RunOnThreads(n, [&](int i) {
            counts[size_t(i)]++;
            ids[size_t(i)] = std::this_thread::get_id();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        });
        for (int i = 0; i < n; ++i) EXPECT_EQ(counts[size_t(i)].load(), 1) << n << " " << i;
        if (n == 0) {
            EXPECT_EQ(counts[0].load(), 0);
            continue;
        }
        EXPECT_EQ(ids[0], std::this_thread::get_id()) << n;
        EXPECT_EQ(std::set<std::thread::id>(ids.begin(), ids.begin() + n).size(), size_t(n)) << n;
    }
    EXPECT_GE(HardwareThreads(), 1);
}

TEST(RunOnThreads, TheLowestIndexExceptionArrivesAfterEveryTask)
{
    // One thrower on the caller, one on a thread, and two at once (index 2 wins over 4).
    const std::vector<std::vector<int>> throwers = {{0}, {3}, {4, 2}};
    for (const std::vector<int>& thrown : throwers) {
        std::atomic<int> finished{0};
        std::string message;
        try {
            RunOnThreads(6, [&](int i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(i == thrown.front() ? 1 : 5));
                for (int t : thrown)
                    if (i == t) throw std::runtime_error("task " + std::to_string(i));
                finished++;
            });
        } catch (const std::runtime_error& e) {
            message = e.what();
        }
        const int lowest = *std::min_element(thrown.begin(), thrown.end());
        EXPECT_EQ(message, "task " + std::to_string(lowest)) << thrown.front();
        EXPECT_EQ(finished.load(), 6 - int(thrown.size())) << thrown.front();
    }
}

TEST(RunOnThreads, NestedCallsRunEveryPair)
{
    constexpr int kOuter = 3, kInner = 4;
    std::vector<std::atomic<int>> counts(static_cast<size_t>(kOuter * kInner));
    RunOnThreads(kOuter, [&](int i) {
        RunOnThreads(kInner, [&](int j) {
            counts[size_t(i * kInner + j)]++;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    });
    for (int k = 0; k < kOuter * kInner; ++k) EXPECT_EQ(counts[size_t(k)].load(), 1) << k;
}

}  // namespace
