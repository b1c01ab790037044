// A small HTTP facility over libcurl with the defaults of a platform HTTP stack.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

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

struct HttpOptions {
    // No service may hang a background task forever.
    std::chrono::milliseconds connect_timeout{100'000};
    std::chrono::milliseconds total_timeout{100'000};
    long max_redirects = 50;
};

struct HttpRequest {
    std::string method;
    std::string url;
    // Sent as given, in this order. Values holding CR, LF or NUL are refused.
    std::vector<std::pair<std::string, std::string>> headers;
    // Without a body, `declare_empty_length` sends an explicit zero Content-Length.
    std::optional<std::string> body;
    bool declare_empty_length = false;
    // TCP keep-alive probes on the connection.
    bool tcp_keepalive = false;
};

// Thread-safe: any number of threads may send at once. Connections are kept and reused
// between requests. Redirects are followed (http and https only, at most max_redirects;
// a redirected POST continues as a GET, as browsers do).
class HttpClient {
  public:
    explicit HttpClient(HttpOptions options = {});
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Returns the whole response body. A status of 400 or above throws HttpError without the
    // body being read; so does any transport failure.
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
