/*
 * Runs posted functions on a fixed set of threads that take them from one queue in posting order.
 * One mutex guards the queue, the busy count and the stop flag. Workers sleep on wake_ until there
 * is work or a stop; waiters sleep on idle_, signalled after each item.
 */
#include "core/worker_pool.h"

#include <algorithm>

#include "core/log.h"

namespace exhibra::core {

WorkerPool::WorkerPool(size_t threads) {
    // With no threads, posted work would never run and WaitIdle would block on it.
    threads = std::max<size_t>(threads, 1);
    threads_.reserve(threads);
    for (size_t i = 0; i < threads; ++i) {
        threads_.emplace_back([this] { Run(); });
    }
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& thread : threads_)
        thread.join();
}

void WorkerPool::Post(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
    }
    wake_.notify_one();
}

void WorkerPool::WaitIdle() {
    std::unique_lock lock(mutex_);
    // An empty queue is not enough, as taken items may still be running. Work that calls this
    // waits for itself forever.
    idle_.wait(lock, [this] { return queue_.empty() && busy_ == 0; });
}

bool WorkerPool::WaitIdleFor(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, timeout, [this] { return queue_.empty() && busy_ == 0; });
}

bool WorkerPool::OnWorkerThread() const {
    const auto self = std::this_thread::get_id();
    return std::any_of(threads_.begin(), threads_.end(),
                       [self](const std::thread& t) { return t.get_id() == self; });
}

WorkerPool& WorkerPool::Shared() {
    static WorkerPool pool(4);
    return pool;
}

void WorkerPool::Run() {
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty())
                return;  // stopping and drained
            work = std::move(queue_.front());
            queue_.pop_front();
            // Raised under the lock that pops the item, so no waiter sees the pool idle in
            // between.
            ++busy_;
        }
        // An exception leaving a thread's function would end the process.
        try {
            work();
        } catch (const std::exception& error) {
            Log("Background work failed: {}", error.what());
        } catch (...) {
            Log("Background work failed");
        }
        {
            std::lock_guard lock(mutex_);
            --busy_;
        }
        idle_.notify_all();
    }
}

}  // namespace exhibra::core
