/*
 * Drives the batches by a generation number: run() sets a batch up under the lock and raises the
 * number, and the woken threads and the caller take indexes from one shared counter until they run
 * out. Every thread has to check in before run() returns, even one that got no job, so job_ is not
 * read after that.
 */
#include "tools/pool/WorkerPool.h"

WorkerPool::WorkerPool(int threads) {
    for (int w = 1; w < threads; ++w) threads_.emplace_back([this, w] { loop(w); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        // The threads wait for a new generation, not for stop_, so without this step they would
        // sleep on and join() would never return.
        ++generation_;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void WorkerPool::run(int n, const std::function<void(int, int)>& job) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        job_ = &job;
        jobs_ = n;
        next_ = 0;
        busy_ = static_cast<int>(threads_.size());
        ++generation_;
    }
    wake_.notify_all();
    work(0);
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return busy_ == 0; });
}

void WorkerPool::work(int worker) {
    for (int i = next_++; i < jobs_; i = next_++) (*job_)(i, worker);
}

void WorkerPool::loop(int worker) {
    long seen = 0;
    while (true) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [&] { return generation_ != seen; });
            seen = generation_;
            if (stop_) return;
        }
        work(worker);
        std::lock_guard<std::mutex> lock(mutex_);
        if (--busy_ == 0) done_.notify_one();
    }
}
