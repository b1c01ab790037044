/*
 * Posts work to a pool and uses WaitIdle as the barrier before reading the results, which the
 * tasks write through references to the test's locals.
 */
#include "core/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>

namespace exhibra::core {
namespace {

TEST(WorkerPool, RunsWorkOffTheCallingThreadAndDrains) {
    WorkerPool pool(3);
    std::atomic<int> done{0};
    std::atomic<bool> on_caller{false};
    const auto caller = std::this_thread::get_id();
    for (int i = 0; i < 100; ++i) {
        // The flag is only ever set, so a single task run on the calling thread fails the test.
        pool.Post([&] {
            if (std::this_thread::get_id() == caller)
                on_caller = true;
            ++done;
        });
    }
    pool.WaitIdle();
    EXPECT_EQ(done, 100);
    EXPECT_FALSE(on_caller);
}

TEST(WorkerPool, FailingWorkDoesNotKillTheWorker) {
    // With one worker, the second task can only run if the pool outlives the first one's
    // exception.
    WorkerPool pool(1);
    std::atomic<int> done{0};
    pool.Post([] { throw std::runtime_error("boom"); });
    pool.Post([&] { ++done; });
    pool.WaitIdle();
    EXPECT_EQ(done, 1);
}

}  // namespace
}  // namespace exhibra::core
