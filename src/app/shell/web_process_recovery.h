// When the page comes back after the engine's web process ended: at once, then ever further
// apart while the process keeps ending soon after each try.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "platform/timer.h"

namespace exhibra::app {

// The wait after an end that follows a try within kTrySettles doubles from kFirstRetryWait up to
// kLongestRetryWait; an end after a try that held that long is met at once again.
inline constexpr std::chrono::milliseconds kFirstRetryWait{1000};
inline constexpr std::chrono::milliseconds kLongestRetryWait{300000};
inline constexpr std::chrono::milliseconds kTrySettles{30000};

// Main thread. Runs `try_again` for each end it is told of, on the main thread, never inside the
// call and never two at once: ends while a try waits change nothing.
class WebProcessRecovery {
  public:
    explicit WebProcessRecovery(std::function<void()> try_again);
    ~WebProcessRecovery();
    WebProcessRecovery(const WebProcessRecovery&) = delete;
    WebProcessRecovery& operator=(const WebProcessRecovery&) = delete;

    // The process ended. Returns how long the next try waits.
    std::chrono::milliseconds Ended();

  private:
    void Try();

    std::function<void()> try_again_;
    std::unique_ptr<platform::Timer> wait_;
    std::unique_ptr<platform::Timer> settle_;
    // Tries in a row that the process did not survive for kTrySettles.
    int failed_tries_ = 0;
    bool waiting_ = false;
    std::chrono::milliseconds next_wait_{0};
    // Held by the posted try of an immediate retry: gone with this object, which drops it.
    std::shared_ptr<WebProcessRecovery*> self_;
};

}  // namespace exhibra::app
