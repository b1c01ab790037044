#include "service/transfer_cancel.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace exhibra::service {
namespace detail {
namespace {

// The multi handles of the loops running exchanges, for a cancel to wake.
struct Wakers {
    std::mutex mutex;
    // Written under the mutex; read without it by every turn of every loop.
    std::atomic<bool> cancelled = false;
    std::vector<void*> multis;
};

Wakers& AllWakers() {
    static Wakers wakers;
    return wakers;
}

}  // namespace

void RegisterWaker(void* multi) {
    Wakers& all = AllWakers();
    std::lock_guard lock(all.mutex);
    all.multis.push_back(multi);
}

void UnregisterWaker(void* multi) {
    Wakers& all = AllWakers();
    std::lock_guard lock(all.mutex);
    std::erase(all.multis, multi);
}

bool TransfersCancelled() {
    return AllWakers().cancelled.load();
}

}  // namespace detail

void CancelAllTransfers() {
    detail::Wakers& all = detail::AllWakers();
    std::lock_guard lock(all.mutex);
    all.cancelled = true;
    for (void* multi : all.multis)
        curl_multi_wakeup(multi);
}

void AllowTransfers() {
    detail::Wakers& all = detail::AllWakers();
    std::lock_guard lock(all.mutex);
    all.cancelled = false;
}

}  // namespace exhibra::service
