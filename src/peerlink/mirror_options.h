// Timing, retry limit and status callback of a mirroring session.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace exhibra::peerlink {

struct MirrorOptions {
    // Budget of one discovery: the request is sent Timeout / Interval times (truncated), every
    // Interval; it also bounds each TCP connection attempt. The application uses 1 s.
    std::chrono::milliseconds Timeout{3000};
    // Resend interval of the discovery request; must be positive. The application uses 100 ms.
    std::chrono::milliseconds Interval{100};
    // Connection attempts allowed since the last successful connection. The application uses 1.
    int32_t Retries = 3;
    // Receives each status text (the event texts and kNotConnectedStatus of texts.h) on the
    // thread that raised it: a loop thread of the discovery messenger, or the thread of a
    // command whose flush failed. It must not block on the thread that calls Stop.
    std::function<void(const std::string& status)> StatusCallback;
};

}  // namespace exhibra::peerlink
