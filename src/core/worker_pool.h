// A small pool of worker threads for background work; never runs work on the caller's thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace exhibra::core {

class WorkerPool {
  public:
    explicit WorkerPool(size_t threads);
    ~WorkerPool();  // finishes queued work, then joins
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void Post(std::function<void()> work);
    // Blocks until every posted item has finished (for tests and shutdown).
    void WaitIdle();
    // As WaitIdle, for at most `timeout`; false when work was still queued or running then.
    bool WaitIdleFor(std::chrono::milliseconds timeout);
    bool OnWorkerThread() const;

    // The process-wide pool the application's background work shares.
    static WorkerPool& Shared();

  private:
    void Run();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> queue_;
    size_t busy_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace exhibra::core
