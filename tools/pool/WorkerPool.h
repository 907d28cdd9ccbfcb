// A fixed set of worker threads for batches of independent jobs: run() hands out the jobs of
// one batch by index, works on them itself as well, and returns when all are done. The tools
// use it for their parallel searches and checks (a job's worker index picks its scratch state).
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class WorkerPool {
public:
    // threads counts the caller: 1 runs every job on the calling thread.
    explicit WorkerPool(int threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Worker indexes run from 0 (the caller) to size() - 1.
    int size() const { return static_cast<int>(threads_.size()) + 1; }

    // Runs job(i, worker) for i in 0..n-1 and returns when all are done.
    void run(int n, const std::function<void(int, int)>& job);

private:
    void work(int worker);
    void loop(int worker);

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    const std::function<void(int, int)>* job_ = nullptr;
    std::atomic<int> next_{0};
    int jobs_ = 0;
    int busy_ = 0;
    long generation_ = 0;
    bool stop_ = false;
};
