// Waiting for a cpp-httplib server thread to accept, so that stopping it cannot race its start.
#pragma once

#include <httplib.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace exhibra::demo {

// The socket already listens after bind; this only waits for the accept loop to run.
inline void WaitUntilRunning(const httplib::Server& server) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!server.is_running()) {
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("HTTP server did not start in 10 s");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace exhibra::demo
