/*
 * A recursive lock built from a mutex-guarded owner and depth, so Shutdown can turn waiters away,
 * which a plain mutex cannot do. After Shutdown the owner can still nest through Acquire and must
 * still release.
 */
#include "peerlink/session_lock.h"

namespace exhibra::peerlink {

bool SessionLock::Acquire() {
    const auto self = std::this_thread::get_id();
    std::unique_lock lock(mutex_);
    // The last Release clears owner_, so a match means this thread holds the lock now.
    if (owner_ == self) {
        ++depth_;
        return true;
    }
    changed_.wait(lock, [&] { return shut_down_ || depth_ == 0; });
    if (shut_down_)
        return false;
    owner_ = self;
    depth_ = 1;
    return true;
}

bool SessionLock::TryAcquire() {
    const auto self = std::this_thread::get_id();
    std::lock_guard lock(mutex_);
    if (shut_down_ || (depth_ > 0 && owner_ != self))
        return false;
    owner_ = self;
    ++depth_;
    return true;
}

void SessionLock::Release() {
    {
        std::lock_guard lock(mutex_);
        if (--depth_ > 0)
            return;
        owner_ = {};
    }
    // Wakes all, because Acquire and WaitUntilFree wait on the same condition.
    changed_.notify_all();
}

void SessionLock::Shutdown() {
    {
        std::lock_guard lock(mutex_);
        shut_down_ = true;
    }
    changed_.notify_all();
}

void SessionLock::WaitUntilFree() {
    const auto self = std::this_thread::get_id();
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return depth_ == 0 || owner_ == self; });
}

}  // namespace exhibra::peerlink
