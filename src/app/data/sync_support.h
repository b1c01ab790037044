// What the media sync's files share: its log lines' making, and a wait for another thread.
#pragma once

#include <condition_variable>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/data/texts.h"

namespace exhibra::app::data::sync {

inline std::string Line(std::initializer_list<std::string_view> pieces) {
    size_t length = 0;
    for (std::string_view piece : pieces)
        length += piece.size();
    std::string line;
    line.reserve(length);
    for (std::string_view piece : pieces)
        line += piece;
    return line;
}

inline std::string RequestLine(std::string_view url) {
    return Line({texts::RemoteRequestPrefix, url, texts::RequestSuffix});
}

// What a blocking call waits for, set by another thread. Set notifies under the lock, so the
// waiter (and this object with it) goes only once the setter is done with it.
template <typename T>
class Outcome {
  public:
    void Set(T value) {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
        changed_.notify_all();
    }
    T Wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return value_.has_value(); });
        return *value_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<T> value_;
};

}  // namespace exhibra::app::data::sync
