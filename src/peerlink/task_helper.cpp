/*
 * Sleeps on a detached thread that owns the promise, so the caller may drop the returned future
 * without blocking.
 */
#include "peerlink/task_helper.h"

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "peerlink/texts.h"

namespace exhibra::peerlink {

std::shared_future<void> TaskHelper::Delay(int32_t milliseconds) {
    if (milliseconds < 0)
        throw std::invalid_argument(std::string(texts::kNegativeDelayMessage));
    std::promise<void> done;
    // Taken before the promise moves into the thread, which leaves the local one empty.
    auto completion = done.get_future().share();
    std::thread([done = std::move(done), milliseconds]() mutable {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        done.set_value();
    }).detach();
    return completion;
}

}  // namespace exhibra::peerlink
