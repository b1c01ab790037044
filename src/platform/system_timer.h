// Timers on real threads and reachability from the live kernel, for backends with a real
// main loop.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/reachability.h"
#include "platform/timer.h"

namespace exhibra::platform {

// Hands a closure to the backend's main thread.
using MainPoster = std::function<void(std::function<void()>)>;

// A timer with a thread of its own: Worker handlers run on it; Main handlers are posted with
// `post_to_main` (and skipped when the timer was stopped before they ran).
std::unique_ptr<Timer> CreateSystemTimer(TimerThread thread, MainPoster post_to_main);

// Reachability of `address` from /proc/net/route, re-read on every Flags call. Change notices
// come from a netlink watch of the kernel's routes, links and addresses: when the flags differ
// from the last ones reported, the handler is posted with `post_to_main`.
std::unique_ptr<Reachability> CreateSystemReachability(uint32_t address, MainPoster post_to_main);

}  // namespace exhibra::platform
