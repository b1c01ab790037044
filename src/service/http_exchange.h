// Inside the HTTP layer: one exchange set up on a libcurl easy handle and read back, shared by
// the blocking client and the transfer loop.
#pragma once

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>
#include <string>

#include "service/http_client.h"

namespace exhibra::service::detail {

using Clock = std::chrono::steady_clock;

// The handle options a body-less request sets beyond its own URL, headers and pointers. Under the
// same HttpOptions, a handle last set up for the same kind needs only those set again.
struct ExchangeKind {
    std::string method;
    bool follow_redirects = true;
    bool fail_on_error_status = true;
    bool tcp_keepalive = false;
    bool operator==(const ExchangeKind&) const = default;
};

// None for a request with a body: its options point into the request.
std::optional<ExchangeKind> KindOf(const HttpRequest& request);

// What one exchange gathers while curl runs it. Sets the handle up for the request on
// construction (a refused header throws HttpError) and takes its own pointers out of the handle
// again on destruction, so the handle can be reused. The request must outlive it.
class PreparedExchange {
  public:
    // `set_up_alike`: the handle's last exchange, under the same options, was of the request's
    // kind and was set up in full; only what is the exchange's own is set again.
    PreparedExchange(CURL* curl, const HttpRequest& request, const HttpOptions& options,
                     bool set_up_alike = false);
    ~PreparedExchange();
    PreparedExchange(const PreparedExchange&) = delete;
    PreparedExchange& operator=(const PreparedExchange&) = delete;

    // When the exchange has gone the idle time-out without a byte; Clock's max without one.
    Clock::time_point IdleDeadline() const;
    // A byte of this exchange arrived at `when` (one a callback has not seen yet, such as part
    // of a header line).
    void ArrivedAt(Clock::time_point when) { last_arrival_ = std::max(last_arrival_, when); }
    // Ends the exchange as idle, or as cancelled: Finish then fails so.
    void MarkIdle() { idle_ = true; }
    void MarkCancelled() { cancelled_ = true; }
    CURL* Handle() const { return curl_; }
    // The response to curl's result, or the failure: cancelled, the sink's, the body limit, an
    // error status, the transport's.
    HttpResponse Finish(CURLcode code);

    // Body and header callbacks of curl.
    static size_t TakeBody(char* data, size_t size, size_t count, void* user);
    static size_t TakeHeader(char* data, size_t size, size_t count, void* user);

  private:
    void Arrived() { last_arrival_ = Clock::now(); }

    CURL* curl_;
    const HttpRequest& request_;
    std::chrono::milliseconds idle_timeout_;
    curl_slist* headers_ = nullptr;
    char error_[CURL_ERROR_SIZE] = {};
    HttpResponse response_;
    std::exception_ptr sink_failure_;
    Clock::time_point last_arrival_;
    bool idle_ = false;
    bool cancelled_ = false;
    bool sized_ = false;
    size_t max_body_ = 0;  // zero: no limit
    bool too_large_ = false;
    bool status_checked_ = false;
    long refused_status_ = 0;  // a status the request does not take, seen at its body
};

// libcurl's process-wide set-up, once, before any handle is made.
void GlobalInit();

// The milliseconds a loop may wait for curl before it must look at `deadline` (an hour at most).
int PollTimeout(Clock::time_point deadline, Clock::time_point now);

// The one failure of an exchange a cancel ended or refused.
HttpError CancelledError();

}  // namespace exhibra::service::detail
