// The worker pool: every task index runs once per batch, task 0 on the caller, the same
// worker threads serve the following batches (larger and smaller ones), and a task's
// exception reaches the caller only after every task of the batch has finished.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <stdexcept>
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

}  // namespace
