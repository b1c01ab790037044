/*
 * Drives the headless host's main-thread queue from the test's own thread, which the host counts
 * as its main thread. Postings wait until DrainMain runs them and returns how many ran;
 * RunUntilIdle also sees background work and its follow-up postings through.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/headless/headless_host.h"

namespace exhibra::platform {
namespace {

TEST(MainThread, PostingsRunOnceInPostingOrderAndNeverInsideThePost) {
    headless::HeadlessHost host;
    std::vector<std::string> order;
    host.PostToMain([&] {
        order.push_back("a");
        // Posted from the main thread: queued behind b, not run here.
        host.PostToMain([&] { order.push_back("c"); });
        order.push_back("a done");
    });
    host.PostToMain([&] { order.push_back("b"); });
    EXPECT_TRUE(order.empty());
    // The count includes c, queued while the drain was already running, so one drain goes on until
    // the queue is empty.
    EXPECT_EQ(host.DrainMain(), 3u);
    EXPECT_EQ(order, (std::vector<std::string>{"a", "a done", "b", "c"}));
    EXPECT_EQ(host.DrainMain(), 0u);
}

TEST(MainThread, BackgroundWorkRunsOffTheMainThreadAndPostsBack) {
    headless::HeadlessHost host;
    std::vector<std::string> order;
    EXPECT_TRUE(host.IsMainThread());
    host.PostBackground([&] {
        EXPECT_FALSE(host.IsMainThread());
        order.push_back("work");
        host.PostToMain([&] {
            EXPECT_TRUE(host.IsMainThread());
            order.push_back("done on main");
        });
    });
    host.PostToMain([&] { order.push_back("earlier posting"); });
    host.RunUntilIdle();
    EXPECT_EQ(order, (std::vector<std::string>{"earlier posting", "work", "done on main"}));
}

TEST(MainThread, PostingsFromOtherThreadsKeepEachThreadsOrder) {
    headless::HeadlessHost host;
    constexpr int kThreads = 4;
    constexpr int kEach = 200;
    // Needs no lock: the worker threads only post, and the pushes happen later, inside DrainMain.
    std::vector<std::vector<int>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            EXPECT_FALSE(host.IsMainThread());
            for (int i = 0; i < kEach; ++i)
                host.PostToMain([&, t, i] { seen[t].push_back(i); });
        });
    }
    // Joining first means all 4 * 200 = 800 postings are queued before the single drain counts
    // them.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(host.DrainMain(), static_cast<size_t>(kThreads * kEach));
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[t].size(), static_cast<size_t>(kEach));
        EXPECT_TRUE(std::is_sorted(seen[t].begin(), seen[t].end()));
    }
}

}  // namespace
}  // namespace exhibra::platform
