// The one HTTP facility over libcurl, with the defaults of a platform HTTP stack.
#pragma once

#include <chrono>
#include <cstddef>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "service/transfer_cancel.h"

namespace exhibra::service {

// A failed exchange: no connection, a time-out, an error status, a refused header.
class HttpError : public std::runtime_error {
  public:
    explicit HttpError(const std::string& message, long status = 0)
        : std::runtime_error(message), status_(status) {}
    // The response's status when the failure is an error status, else 0.
    long Status() const { return status_; }

  private:
    long status_;
};

// A client's patience; zero turns a limit off.
struct HttpOptions {
    // No service may hang a background task forever.
    std::chrono::milliseconds connect_timeout{100'000};
    std::chrono::milliseconds total_timeout{100'000};
    // Gives up once no byte has arrived for this long (waiting for the connection and the
    // answer included), however long the whole exchange takes; zero: never.
    std::chrono::milliseconds idle_timeout{0};
    long max_redirects = 50;
    // A body kept in memory that grows past this many bytes ends the exchange with an
    // HttpError; a body sink takes any length.
    size_t max_body_bytes = 0;
    // Authorities trusted besides the system's, as PEM text that outlives the client (a test's
    // own loopback server); empty: the system's alone.
    std::string_view trusted_pem = {};
};

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    // HEAD asks for the status and headers only.
    std::string method;
    std::string url;
    // Sent as given, in this order. Values holding CR, LF or NUL are refused.
    HttpHeaders headers;
    // Without a body, `declare_empty_length` sends an explicit zero Content-Length.
    std::optional<std::string> body;
    bool declare_empty_length = false;
    // TCP keep-alive probes on the connection.
    bool tcp_keepalive = false;
    // Off: a redirect is the answer, returned like any other status.
    bool follow_redirects = true;
    // Off: any status is returned, with its body, instead of 400 and above throwing.
    bool fail_on_error_status = true;
    // Only a 200 answer is one: any other final status (204, 206, 304, a redirect not followed)
    // fails as an error status does, and none of its body reaches the sink.
    bool only_ok = false;
    // Takes the body piece by piece in place of HttpResponse::body; what it throws ends the
    // exchange and is rethrown by Exchange.
    std::function<void(std::string_view)> body_sink;
};

struct HttpResponse {
    long status = 0;
    // The status line after its protocol: the code and any reason phrase ("404 Not Found").
    std::string status_text;
    // Those of the final response after any redirects, in the order sent.
    HttpHeaders headers;
    // Seconds since the Unix epoch (negative before 1970); absent when Last-Modified is missing
    // or does not parse.
    std::optional<std::time_t> last_modified;
    // Empty when the request had a body sink.
    std::string body;

    // The first header of that name, compared without regard to case.
    std::optional<std::string> Header(std::string_view name) const;
};

// Thread-safe: any number of threads may send at once. Connections are kept and reused
// between requests. Only http and https are spoken; redirects are followed (unless a request
// says otherwise, at most max_redirects; a redirected POST continues as a GET, as browsers do).
class HttpClient {
  public:
    explicit HttpClient(HttpOptions options = {});
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // The whole exchange. Transport failures throw HttpError; so does a status of 400 or above
    // (without the body being read) unless the request turns that off.
    HttpResponse Exchange(const HttpRequest& request) const;
    // Exchange's body alone.
    std::string Send(const HttpRequest& request) const;

  private:
    struct Handle;
    std::unique_ptr<Handle> Acquire() const;
    void Release(std::unique_ptr<Handle> handle) const;

    HttpOptions options_;
    mutable std::mutex mutex_;
    // Idle handles, each with its own live connections.
    mutable std::vector<std::unique_ptr<Handle>> idle_;
};

}  // namespace exhibra::service
