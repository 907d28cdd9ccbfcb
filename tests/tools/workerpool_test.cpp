// The tools' worker pool: every job of a batch runs once, on a worker index in range, batch
// after batch on the same threads, with more threads than jobs or none at all.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "tools/pool/WorkerPool.h"

namespace {

TEST(WorkerPool, RunsEveryJobOfEachBatchOnceOnAValidWorker) {
    struct Case {
        int threads;
        std::vector<int> batches;  // jobs in each run, in turn
    };
    const std::vector<Case> cases = {
        {1, {5, 0, 3}},
        {4, {1000, 1, 0, 7, 1000}},
        {8, {3, 3, 3}},                 // more threads than jobs
        {3, std::vector<int>(200, 2)},  // many short batches back to back
    };
    for (const Case& c : cases) {
        WorkerPool pool(c.threads);
        ASSERT_EQ(pool.size(), c.threads);
        for (std::size_t b = 0; b < c.batches.size(); ++b) {
            const int n = c.batches[b];
            std::vector<std::atomic<int>> runs(static_cast<std::size_t>(n));
            std::atomic<int> badWorker{0};
            pool.run(n, [&](int i, int worker) {
                if (worker < 0 || worker >= c.threads) ++badWorker;
                ++runs[static_cast<std::size_t>(i)];
            });
            // run() has returned: every job is done, none twice.
            for (int i = 0; i < n; ++i)
                ASSERT_EQ(runs[static_cast<std::size_t>(i)].load(), 1)
                    << c.threads << " threads, batch " << b << ", job " << i;
            EXPECT_EQ(badWorker.load(), 0) << c.threads << " threads, batch " << b;
        }
    }
}

TEST(WorkerPool, SpreadsABatchOverItsThreads) {
    WorkerPool pool(4);
    std::vector<std::atomic<int>> byWorker(4);
    std::atomic<int> waiting{0};
    // Each job waits until four are under way, so each worker takes one. A pool whose threads
    // never start would leave the caller waiting: the wait gives up after a while instead.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    pool.run(4, [&](int, int worker) {
        ++byWorker[static_cast<std::size_t>(worker)];
        ++waiting;
        while (waiting.load() < 4 && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
    });
    for (int w = 0; w < 4; ++w) EXPECT_EQ(byWorker[static_cast<std::size_t>(w)].load(), 1) << w;
}

}  // namespace
