// Named notifications: observers by name, postings delivered on the posting thread.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace exhibra::platform {

struct Notification {
    std::string name;
};

// Returned by AddObserver; pass it to RemoveObserver.
using ObserverToken = uint64_t;

class NotificationCenter {
  public:
    using Handler = std::function<void(const Notification&)>;

    ObserverToken AddObserver(std::string name, Handler handler);
    void RemoveObserver(ObserverToken token);
    // Runs every observer of the name, in registration order, on the calling thread. An
    // observer added or removed during a posting takes effect from the next posting.
    void Post(const std::string& name);

  private:
    struct Entry {
        ObserverToken token;
        std::string name;
        Handler handler;
    };
    std::mutex mutex_;
    std::vector<Entry> entries_;
    ObserverToken next_token_ = 1;
};

}  // namespace exhibra::platform
