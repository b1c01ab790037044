/*
 * Runs a repeating timer on its own thread, which the first Start creates and which then lasts
 * until the timer is destroyed. Loop sleeps until the timer is started, due or quitting, then runs
 * the handler itself or posts it to the main thread, with the mutex released in both cases. The
 * public methods only change TimerState under that mutex and, where the loop must react, wake it.
 */
#include "platform/system_timer.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace exhibra::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Shared between the timer and its thread, so a handler may destroy its own timer.
struct TimerState {
    std::mutex mutex;
    std::condition_variable wake;
    std::chrono::milliseconds interval{0};
    Timer::Handler handler;
    bool running = false;
    bool quit = false;
    uint64_t generation = 0;  // bumped by every Start, so stale main-thread postings skip
    // Has a meaning only while running: Start sets it and Loop moves it on at each firing.
    Clock::time_point deadline;
};

class SystemTimer : public Timer {
  public:
    SystemTimer(TimerThread thread, MainPoster post_to_main)
        : state_(std::make_shared<TimerState>()),
          thread_kind_(thread),
          post_to_main_(std::move(post_to_main)) {}

    ~SystemTimer() override {
        {
            std::lock_guard lock(state_->mutex);
            // Set under the mutex, so the loop cannot miss it between testing `quit` and going to
            // sleep.
            state_->quit = true;
            state_->running = false;
        }
        state_->wake.notify_all();
        if (!worker_.joinable())
            return;
        if (worker_.get_id() == std::this_thread::get_id()) {
            worker_.detach();  // destroyed by its own handler; the thread ends after it
        } else {
            worker_.join();
        }
    }

    void SetInterval(std::chrono::milliseconds interval) override {
        std::lock_guard lock(state_->mutex);
        // The deadline already set stays. A 1000 ms timer changed to 200 ms after 100 ms still
        // fires at 1000, then at 1200.
        state_->interval = interval;
    }
    std::chrono::milliseconds Interval() const override {
        std::lock_guard lock(state_->mutex);
        return state_->interval;
    }
    void SetHandler(Handler handler) override {
        std::lock_guard lock(state_->mutex);
        // Takes effect from the next firing; a call under way goes on with its own copy.
        state_->handler = std::move(handler);
    }
    void Start() override {
        {
            std::lock_guard lock(state_->mutex);
            // Starting a running timer changes nothing, not even its deadline, and an interval of
            // zero or less does not start it.
            if (state_->running || state_->interval.count() <= 0)
                return;
            state_->running = true;
            ++state_->generation;
            state_->deadline = Clock::now() + state_->interval;
            if (!worker_.joinable()) {
                worker_ = std::thread(&SystemTimer::Loop, state_, thread_kind_, post_to_main_);
            }
        }
        state_->wake.notify_all();
    }
    void Stop() override {
        {
            std::lock_guard lock(state_->mutex);
            // Does not wait: a Worker handler already under way may finish after Stop has
            // returned. The thread stays asleep for the next Start.
            state_->running = false;
        }
        state_->wake.notify_all();
    }
    bool IsRunning() const override {
        std::lock_guard lock(state_->mutex);
        return state_->running;
    }

  private:
    // Static, with its own copies of all it needs, because a handler may destroy the SystemTimer
    // while this loop is still on the stack.
    static void Loop(std::shared_ptr<TimerState> state, TimerThread kind, MainPoster post) {
        std::unique_lock lock(state->mutex);
        while (!state->quit) {
            if (!state->running) {
                state->wake.wait(lock);
                continue;
            }
            if (Clock::now() < state->deadline) {
                // Stop, Start or a spurious wake can end the wait early, so every condition is
                // tested again from the top.
                state->wake.wait_until(lock, state->deadline);
                continue;
            }
            // Due: the next interval counts from this one's deadline, so firings do not drift.
            state->deadline += state->interval;
            // With a 100 ms interval and a deadline of 1000, waking at 1030 sets the next to 1100.
            // Waking at 1250 finds 1100 already past and sets 1350: missed firings are dropped,
            // not made up in a burst.
            if (state->deadline < Clock::now())
                state->deadline = Clock::now() + state->interval;
            Handler handler = state->handler;
            uint64_t generation = state->generation;
            lock.unlock();
            if (handler) {
                if (kind == TimerThread::Worker) {
                    handler();
                } else if (post) {
                    std::weak_ptr<TimerState> weak = state;
                    post([weak, handler, generation] {
                        auto alive = weak.lock();
                        if (alive == nullptr)
                            return;
                        {
                            std::lock_guard guard(alive->mutex);
                            // Stop followed by Start makes `running` true again, so the flag alone
                            // would let an old posting through; its generation, say 1 against 2
                            // now, holds it back.
                            if (!alive->running || alive->generation != generation)
                                return;
                        }
                        handler();
                    });
                }
            }
            lock.lock();
        }
    }

    std::shared_ptr<TimerState> state_;
    TimerThread thread_kind_;
    MainPoster post_to_main_;
    std::thread worker_;
};

}  // namespace

std::unique_ptr<Timer> CreateSystemTimer(TimerThread thread, MainPoster post_to_main) {
    return std::make_unique<SystemTimer>(thread, std::move(post_to_main));
}

}  // namespace exhibra::platform
