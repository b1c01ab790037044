// A one-shot delay as a completion object, for callers that want to wait or chain on a timer.
#pragma once

#include <cstdint>
#include <future>

namespace exhibra::peerlink {

class TaskHelper {
  public:
    // Completes once, `milliseconds` after the call, on a timer thread of its own that ends
    // when it has fired. A negative delay is refused with std::invalid_argument.
    static std::shared_future<void> Delay(int32_t milliseconds);
};

}  // namespace exhibra::peerlink
