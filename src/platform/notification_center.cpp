/*
 * Keeps a mutex-guarded list of observers and calls those whose name matches a posting.
 */
#include "platform/notification_center.h"

#include <algorithm>

namespace exhibra::platform {

ObserverToken NotificationCenter::AddObserver(std::string name, Handler handler) {
    std::lock_guard lock(mutex_);
    ObserverToken token = next_token_++;
    entries_.push_back(Entry{token, std::move(name), std::move(handler)});
    return token;
}

void NotificationCenter::RemoveObserver(ObserverToken token) {
    std::lock_guard lock(mutex_);
    // A token that is unknown or already removed erases nothing.
    std::erase_if(entries_, [token](const Entry& e) { return e.token == token; });
}

void NotificationCenter::Post(const std::string& name) {
    // Handlers are copied out and run unlocked, since one that adds, removes or posts would
    // otherwise deadlock on the mutex.
    std::vector<Handler> handlers;
    {
        std::lock_guard lock(mutex_);
        for (const Entry& e : entries_) {
            if (e.name == name)
                handlers.push_back(e.handler);
        }
    }
    Notification notification{name};
    for (const Handler& handler : handlers)
        handler(notification);
}

}  // namespace exhibra::platform
