// The desktop's repeating timer: a thread of its own that fires the handler, or posts it to the
// main thread for run-loop timers.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/timer.h"

namespace exhibra::platform::desktop {

class ThreadTimer : public Timer {
  public:
    // `post_to_main` is set for main-thread timers: each fire is handed to it.
    explicit ThreadTimer(std::function<void(std::function<void()>)> post_to_main = {});
    ~ThreadTimer() override;

    void SetInterval(std::chrono::milliseconds interval) override;
    std::chrono::milliseconds Interval() const override;
    void SetHandler(Handler handler) override;
    void Start() override;
    void Stop() override;
    bool IsRunning() const override;

  private:
    void Run();
    void Fire(uint64_t generation);

    std::function<void(std::function<void()>)> post_to_main_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::chrono::milliseconds interval_{0};
    Handler handler_;
    bool running_ = false;
    bool quit_ = false;
    // Bumped by every Start and Stop, so a wait or a posted fire can tell it is stale.
    uint64_t generation_ = 0;
    std::chrono::steady_clock::time_point next_;
    std::thread thread_;
    // Shared with posted fires, which may outlive the timer.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace exhibra::platform::desktop
