// The headless host's virtual clock: what is scheduled on it and the timers that run on it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/date_time.h"
#include "platform/host.h"

namespace exhibra::platform::headless {

inline constexpr int64_t kTicksPerMillisecond = core::DateTime::kTicksPerSecond / 1000;

// Marks the calling thread as inside modelled worker work (timer handlers, background work) while
// it lives.
struct WorkerScope {
    WorkerScope();
    ~WorkerScope();
    WorkerScope(const WorkerScope&) = delete;
    WorkerScope& operator=(const WorkerScope&) = delete;

    static bool Inside();
};

struct TimerState {
    std::chrono::milliseconds interval{0};
    Timer::Handler handler;
    TimerThread thread = TimerThread::Worker;
    bool running = false;
    int64_t due = 0;  // virtual ticks
    uint64_t order = 0;
};

// The virtual clock and everything scheduled on it. Shared with the timers, which may outlive
// the host (a delegate's fields).
struct Scheduler {
    mutable std::mutex mutex;
    int64_t now = 0;
    uint64_t next_order = 1;
    std::vector<std::weak_ptr<TimerState>> timers;
    struct Delayed {
        int64_t due;
        uint64_t order;
        std::function<void()> work;
    };
    std::vector<Delayed> delayed;

    // The earliest item due at or before `limit`, removed (delayed work) or moved on by its
    // interval (timers). Ties go to the earlier Start (or posting), whatever fired since.
    struct Fire {
        int64_t due;
        std::function<void()> work;
        bool on_main;
    };
    std::optional<Fire> PopDue(int64_t limit);
    std::optional<int64_t> NextDue() const;
};

class HeadlessTimerImpl : public Timer {
  public:
    HeadlessTimerImpl(std::shared_ptr<Scheduler> scheduler, TimerThread thread);
    ~HeadlessTimerImpl() override;

    void SetInterval(std::chrono::milliseconds interval) override;
    std::chrono::milliseconds Interval() const override;
    void SetHandler(Handler handler) override;
    void Start() override;
    void Stop() override;
    bool IsRunning() const override;

  private:
    std::shared_ptr<Scheduler> scheduler_;
    std::shared_ptr<TimerState> state_;
};

}  // namespace exhibra::platform::headless
