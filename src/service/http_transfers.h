// Exchanges that run side by side without a thread each: one libcurl multi handle on one I/O
// thread.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "service/http_client.h"

namespace exhibra::service {

// Any number of exchanges in flight at once, all driven by one I/O thread of the object's own,
// so an exchange that waits on the network holds no thread. Connections are shared and reused
// among the exchanges; no cap per host keeps one exchange waiting for another. The rules of an
// exchange are HttpClient's. CancelAllTransfers ends the exchanges in flight at once and fails
// those started later.
class HttpTransfers {
  public:
    // The outcome: the response, or the failure (HttpError, or what the body sink threw).
    using Completion = std::function<void(HttpResponse response, std::exception_ptr failure)>;

    explicit HttpTransfers(HttpOptions options = {});
    // Ends the exchanges still in flight (their completions get a failure) and joins the thread.
    ~HttpTransfers();
    HttpTransfers(const HttpTransfers&) = delete;
    HttpTransfers& operator=(const HttpTransfers&) = delete;

    // Returns at once. The body sink and `done` run on the I/O thread, `done` exactly once, never
    // inside Start: both must be brief and must not wait (hand longer work on, moving the failure
    // along: it is the completion's own). What `done` throws is logged.
    void Start(HttpRequest request, Completion done);

  private:
    struct Transfer;
    void Run();
    void Begin(std::unique_ptr<Transfer> transfer);
    // `code` is curl's result (a CURLcode).
    void End(Transfer& transfer, int code, bool idle);
    void Complete(Transfer& transfer, HttpResponse response, std::exception_ptr failure);

    HttpOptions options_;
    void* multi_ = nullptr;  // CURLM*, used by the I/O thread and for its wake-ups
    std::mutex mutex_;
    std::vector<std::unique_ptr<Transfer>> incoming_;  // guarded by mutex_
    bool stopping_ = false;                            // guarded by mutex_
    // The I/O thread's own.
    std::vector<std::unique_ptr<Transfer>> running_;
    std::vector<void*> spare_handles_;  // CURL*, reset and reused
    bool started_on_loop_ = false;      // by a completion, since the loop last looked
    std::thread thread_;
};

}  // namespace exhibra::service
