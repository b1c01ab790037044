// The repeating timer facility and the clock that gives local now.
#pragma once

#include <chrono>
#include <functional>

namespace exhibra::platform {

enum class TimerThread {
    Worker,  // handlers run on a timer worker thread, never the main thread
    Main,    // handlers run on the main thread (a run-loop timer)
};

// A repeating timer with one interval and one handler. Start on a running timer changes
// nothing; Stop on a stopped one changes nothing; Stop then Start counts a full interval from
// the Start. A handler may stop or restart its own timer. Thread-safe. Destroying a timer stops
// it and waits for a handler that runs on another thread.
class Timer {
  public:
    using Handler = std::function<void()>;
    virtual ~Timer() = default;

    virtual void SetInterval(std::chrono::milliseconds interval) = 0;
    virtual std::chrono::milliseconds Interval() const = 0;
    virtual void SetHandler(Handler handler) = 0;
    // A timer with no interval (or zero) does not start.
    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual bool IsRunning() const = 0;
};

}  // namespace exhibra::platform
