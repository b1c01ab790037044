// Exchanges that run side by side without a thread each: one libcurl multi handle on one I/O
// thread.
#pragma once

#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "service/host_key.h"
#include "service/http_client.h"

namespace exhibra::service {

namespace detail {
class ExchangeLoop;
class PreparedExchange;
}  // namespace detail

// Any number of exchanges at once, all driven by one I/O thread of the object's own. As a
// platform's URL loading does, at most kMaxPerHost of them are in flight to one host (HostKey:
// scheme, host and port, however the URL spells them, never its user name); the others wait
// their turn in the order started, holding no connection and no thread. A redirect's new host
// is bounded by libcurl instead, which follows it within the exchange: at most kMaxPerHost
// connections to it, the exchanges beyond waiting in libcurl's queue. Connections are
// shared and reused among the exchanges. The rules of an exchange are HttpClient's; its idle
// time counts from when it leaves the queue. CancelAllTransfers ends the exchanges in flight or
// waiting at once and fails those started later.
class HttpTransfers {
  public:
    // Six, the figure browsers and the phone platform's URL loading hold to one HTTP/1.1 host:
    // enough that a few slow downloads leave others room, few enough that a page asking for a
    // thousand files holds six sockets, not a thousand, and the server a thread for each.
    static constexpr int kMaxPerHost = 6;

    // The outcome: the response, or the failure (HttpError, or what the body sink threw).
    using Completion = std::function<void(HttpResponse response, std::exception_ptr failure)>;

    explicit HttpTransfers(HttpOptions options = {});
    // Ends the exchanges still in flight or waiting, and those their completions start
    // meanwhile (each completion gets a failure), and joins the thread.
    ~HttpTransfers();
    HttpTransfers(const HttpTransfers&) = delete;
    HttpTransfers& operator=(const HttpTransfers&) = delete;

    // Returns at once. The body sink and `done` run on the I/O thread, `done` exactly once, never
    // inside Start: both must be brief and must not wait (hand longer work on, moving the failure
    // along: it is the completion's own). What `done` throws is logged.
    void Start(HttpRequest request, Completion done);
    // The same, and `meanwhile` runs on the I/O thread once the exchange has begun (its request
    // sent, or its connection on the way), before `done`: work that needs nothing of the answer
    // can use the wait. It does not run when the exchange ends before it begins; what it throws
    // is logged.
    void Start(HttpRequest request, Completion done, std::function<void()> meanwhile);

  private:
    struct Transfer;
    struct Host {
        int in_flight = 0;
        std::deque<std::unique_ptr<Transfer>> waiting;
    };
    void Run();
    // Queues what Start handed over; how many. `stopping` tells whether the object goes.
    size_t TakeIncoming(bool& stopping);
    // Starts waiting exchanges while their hosts have room.
    void BeginWaiting();
    // Lets go of the entries of hosts with nothing waiting or in flight.
    void ForgetIdleHosts();
    void Begin(std::unique_ptr<Transfer> transfer);
    // `code` is curl's result (a CURLcode).
    void End(Transfer& transfer, int code);
    // Ends the exchanges the loop has let go, each with curl's result.
    void EndAll(const std::vector<std::pair<detail::PreparedExchange*, int>>& ended);
    void Complete(Transfer& transfer, HttpResponse response, std::exception_ptr failure);
    // Runs the `meanwhile` work of the exchanges the loop has just begun.
    void RunMeanwhile();
    // Fails every exchange waiting or in flight as cancelled.
    void CancelEverything();

    HttpOptions options_;
    std::unique_ptr<detail::ExchangeLoop> loop_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Transfer>> incoming_;  // guarded by mutex_
    bool stopping_ = false;                            // guarded by mutex_
    // The I/O thread's own.
    std::map<std::string, Host> hosts_;
    HostKeys host_keys_;
    std::vector<std::unique_ptr<Transfer>> running_;
    std::vector<std::function<void()>> meanwhile_;  // of exchanges begun since the loop last ran
    struct Spare;
    std::vector<Spare> spare_handles_;  // reused
    bool started_on_loop_ = false;      // by a completion, since the loop last looked
    std::thread thread_;
};

}  // namespace exhibra::service
