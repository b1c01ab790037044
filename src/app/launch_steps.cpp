/*
 * Keeps one process-wide start tick on the steady clock and logs each step's distance from it; 0
 * stands for no mark yet.
 */
#include "app/launch_steps.h"

#include <atomic>
#include <chrono>

#include "app/texts.h"
#include "core/log.h"

namespace exhibra::app {
namespace {

using Clock = std::chrono::steady_clock;

std::atomic<Clock::rep>& StartTicks() {
    static std::atomic<Clock::rep> ticks{0};
    return ticks;
}

}  // namespace

void MarkLaunchStart() {
    StartTicks() = Clock::now().time_since_epoch().count();
}

void LogLaunchStep(std::string_view step) {
    const Clock::rep now = Clock::now().time_since_epoch().count();
    Clock::rep expected = 0;
    // Stores now only while the start is still 0; otherwise expected receives the existing mark.
    // An unmarked first step thus logs 0 ms.
    StartTicks().compare_exchange_strong(expected, now);
    const Clock::rep start = expected != 0 ? expected : now;
    const double elapsed_ms =
        std::chrono::duration<double, std::milli>(Clock::duration(now - start)).count();
    core::Log(texts::LogLaunchStep, step, elapsed_ms);
}

}  // namespace exhibra::app
