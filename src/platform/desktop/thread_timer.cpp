/*
 * Fires a handler at a repeating interval from one worker thread, created by the first Start and
 * reused by later ones. A mutex guards the interval, the handler and the running state; Run sleeps
 * until the next due instant and calls Fire with the mutex released, so a handler may itself call
 * Stop, Start or SetInterval. Stop wakes the sleeping thread but does not wait for a handler that
 * is already running.
 */
#include "platform/desktop/thread_timer.h"

#include <memory>

namespace exhibra::platform::desktop {

ThreadTimer::ThreadTimer(std::function<void(std::function<void()>)> post_to_main)
    : post_to_main_(std::move(post_to_main)) {}

ThreadTimer::~ThreadTimer() {
    std::unique_lock lock(mutex_);
    quit_ = true;
    running_ = false;
    *alive_ = false;
    wake_.notify_all();
    const bool own_thread = thread_.joinable() && thread_.get_id() == std::this_thread::get_id();
    lock.unlock();
    if (thread_.joinable()) {
        // A handler that destroys its own timer cannot wait for itself.
        if (own_thread)
            thread_.detach();
        else
            thread_.join();
    }
}

// A wait under way keeps its planned instant. Going from 100 ms to 500 ms in mid-wait, the coming
// fire is still on the old schedule and the one after it comes 500 ms later.
void ThreadTimer::SetInterval(std::chrono::milliseconds interval) {
    std::lock_guard lock(mutex_);
    interval_ = interval;
}

std::chrono::milliseconds ThreadTimer::Interval() const {
    std::lock_guard lock(mutex_);
    return interval_;
}

void ThreadTimer::SetHandler(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

void ThreadTimer::Start() {
    std::lock_guard lock(mutex_);
    // A second Start does not shift the schedule of a running timer, and an interval of zero or
    // less never starts one.
    if (running_ || interval_.count() <= 0)
        return;
    running_ = true;
    ++generation_;
    next_ = std::chrono::steady_clock::now() + interval_;
    if (!thread_.joinable())
        thread_ = std::thread([this] { Run(); });
    wake_.notify_all();
}

void ThreadTimer::Stop() {
    std::lock_guard lock(mutex_);
    if (!running_)
        return;
    running_ = false;
    ++generation_;
    wake_.notify_all();
}

bool ThreadTimer::IsRunning() const {
    std::lock_guard lock(mutex_);
    return running_;
}

void ThreadTimer::Run() {
    std::unique_lock lock(mutex_);
    while (!quit_) {
        if (!running_) {
            wake_.wait(lock, [this] { return quit_ || running_; });
            continue;
        }
        const uint64_t generation = generation_;
        // True when the timer was stopped, restarted or told to quit during the wait, false when
        // the instant came undisturbed.
        const bool changed =
            wake_.wait_until(lock, next_, [&] { return quit_ || generation_ != generation; });
        if (changed)
            continue;
        // Due: the next fire counts from the planned instant, so fires do not drift.
        next_ += interval_;
        // Missed fires are dropped, not made up. With a 100 ms interval and a fire due at 1000 but
        // handled at 1250, the next would be 1100, already past, so it becomes 1350.
        const auto now = std::chrono::steady_clock::now();
        if (next_ < now)
            next_ = now + interval_;
        lock.unlock();
        Fire(generation);
        lock.lock();
    }
}

void ThreadTimer::Fire(uint64_t generation) {
    if (post_to_main_) {
        post_to_main_([this, alive = alive_, generation] {
            Handler handler;
            {
                if (!*alive)
                    return;
                std::lock_guard lock(mutex_);
                // Stopped (or restarted) after this fire was posted: it no longer counts.
                if (!running_ || generation_ != generation)
                    return;
                // Copied so that it runs after the lock is released.
                handler = handler_;
            }
            if (handler)
                handler();
        });
        return;
    }
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        handler = handler_;
    }
    if (handler)
        handler();
}

}  // namespace exhibra::platform::desktop
