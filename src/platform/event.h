// An event whose handlers are added and removed by token and raised from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace exhibra::platform {

template <typename... Args>
class Event {
  public:
    using Handler = std::function<void(Args...)>;

    uint64_t Add(Handler handler) {
        std::lock_guard lock(mutex_);
        const uint64_t token = next_token_++;
        handlers_.emplace(token, std::move(handler));
        return token;
    }
    void Remove(uint64_t token) {
        std::lock_guard lock(mutex_);
        handlers_.erase(token);
    }
    // Runs every handler on the calling thread, outside the lock, so a handler may add or
    // remove handlers.
    void Raise(Args... args) const {
        std::vector<Handler> handlers;
        {
            std::lock_guard lock(mutex_);
            for (const auto& [token, handler] : handlers_)
                handlers.push_back(handler);
        }
        for (const Handler& handler : handlers)
            handler(args...);
    }

  private:
    mutable std::mutex mutex_;
    std::map<uint64_t, Handler> handlers_;
    uint64_t next_token_ = 1;
};

}  // namespace exhibra::platform
