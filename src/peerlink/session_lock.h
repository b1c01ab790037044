// The session's recursive lock, which a stopping session can make its waiters give up.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace exhibra::peerlink {

class SessionLock {
  public:
    // Takes the lock (again, on the owning thread); false when Shutdown came first or came
    // while waiting: the caller then does nothing.
    bool Acquire();
    // As Acquire, but false at once when another thread holds the lock.
    bool TryAcquire();
    void Release();
    // Makes every present and future waiter give up; the owner keeps the lock.
    void Shutdown();
    // Returns once no other thread holds the lock (the owner's chain has run out).
    void WaitUntilFree();

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread::id owner_{};
    int depth_ = 0;
    bool shut_down_ = false;
};

// Holds a SessionLock for a scope when it could be taken.
class SessionLockGuard {
  public:
    explicit SessionLockGuard(SessionLock& lock) : lock_(lock), held_(lock.Acquire()) {}
    SessionLockGuard(SessionLock& lock, std::try_to_lock_t)
        : lock_(lock), held_(lock.TryAcquire()) {}
    ~SessionLockGuard() {
        if (held_)
            lock_.Release();
    }
    SessionLockGuard(const SessionLockGuard&) = delete;
    SessionLockGuard& operator=(const SessionLockGuard&) = delete;
    explicit operator bool() const { return held_; }

  private:
    SessionLock& lock_;
    bool held_;
};

}  // namespace exhibra::peerlink
