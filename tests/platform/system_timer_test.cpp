/*
 * Runs timers from CreateSystemTimer on real threads and the real clock, so each wait for a firing
 * has a ten-second limit. A worker timer calls its handler on a thread other than the test's, and
 * Firings carries the result back under one mutex. A main timer instead hands closures to a
 * poster, which here only queues them until the test runs them by hand.
 */
#include "platform/system_timer.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace exhibra::platform {
namespace {

using std::chrono::milliseconds;

// Counts firings and lets the test wait for a number of them, bounded.
struct Firings {
    std::mutex mutex;
    std::condition_variable changed;
    int count = 0;
    std::thread::id thread;

    void Fire() {
        std::lock_guard lock(mutex);
        ++count;
        thread = std::this_thread::get_id();
        changed.notify_all();
    }
    // Returns false if ten seconds pass first. The condition is >= because a repeating timer may
    // fire again before the waiter wakes.
    bool WaitFor(int want) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return count >= want; });
    }
};

TEST(SystemTimer, RepeatsOnAThreadOfItsOwnUntilStopped) {
    Firings firings;
    auto timer = CreateSystemTimer(TimerThread::Worker, nullptr);
    timer->SetInterval(milliseconds(5));
    timer->SetHandler([&] { firings.Fire(); });
    timer->Start();
    ASSERT_TRUE(firings.WaitFor(3));
    timer->Stop();
    EXPECT_FALSE(timer->IsRunning());
    std::lock_guard lock(firings.mutex);
    EXPECT_NE(firings.thread, std::this_thread::get_id());
}

TEST(SystemTimer, MainTimersGoThroughThePosterAndSkipWhenStoppedMeanwhile) {
    std::mutex mutex;
    std::condition_variable posted;
    std::vector<std::function<void()>> queue;
    MainPoster poster = [&](std::function<void()> closure) {
        std::lock_guard lock(mutex);
        queue.push_back(std::move(closure));
        posted.notify_all();
    };
    int ran = 0;
    // Declared after the queue and its mutex, so the timer is destroyed before the locals its
    // poster writes to.
    auto timer = CreateSystemTimer(TimerThread::Main, poster);
    timer->SetInterval(milliseconds(5));
    timer->SetHandler([&] { ++ran; });
    timer->Start();
    std::vector<std::function<void()>> got;
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(
            posted.wait_for(lock, std::chrono::seconds(10), [&] { return !queue.empty(); }));
        got.swap(queue);
    }
    got.front()();
    EXPECT_EQ(ran, 1);
    timer->Stop();
    got.front()();  // a posting that runs after a stop does nothing
    EXPECT_EQ(ran, 1);
}

TEST(SystemTimer, AHandlerMayDestroyItsOwnTimer) {
    Firings firings;
    std::mutex mutex;
    std::unique_ptr<Timer> timer = CreateSystemTimer(TimerThread::Worker, nullptr);
    Timer* raw = timer.get();
    raw->SetInterval(milliseconds(2));
    raw->SetHandler([&] {
        std::unique_ptr<Timer> gone;
        {
            std::lock_guard lock(mutex);
            gone = std::move(timer);
        }
        // Destroying the timer before Fire means a counted firing proves that the destructor
        // returned inside the handler.
        gone.reset();
        firings.Fire();
    });
    {
        // Holding the mutex keeps the handler from destroying the timer while Start is still
        // running on it.
        std::lock_guard lock(mutex);
        raw->Start();
    }
    ASSERT_TRUE(firings.WaitFor(1));
    std::lock_guard lock(firings.mutex);
    EXPECT_EQ(firings.count, 1);
}

}  // namespace
}  // namespace exhibra::platform
