// Plain HTTP requests for media files: whole-body downloads and Last-Modified requests.
#pragma once

#include <chrono>
#include <ctime>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "service/http_transfers.h"

namespace exhibra::app::data {

struct HeaderResponse {
    long Status = 0;
    // The status line after its protocol ("404 Not Found"), or the code alone.
    std::string StatusText;
    // Seconds since the Unix epoch; absent when the header is missing or does not parse.
    std::optional<std::time_t> LastModified;
};

// Redirects followed; the platform's usual patience: a request ends once nothing has arrived for
// the idle time-out (connecting and waiting for the answer included), and never for being slow
// while bytes keep coming. Any number of requests go on at once without a thread each, six to a
// host in flight and the others waiting their turn in order (see service::HttpTransfers);
// completions come on the I/O thread and must be brief (hand the rest on). Connections are
// shared.
class MediaHttp {
  public:
    static constexpr std::chrono::milliseconds kIdleTimeout{60'000};

    explicit MediaHttp(std::chrono::milliseconds idleTimeout = kIdleTimeout);

    // The body of a GET, handed to `sink` piece by piece as it arrives; only a 200 answer is
    // the file: any other final status fails before any piece (a 204, 206, 304 or a redirect
    // without a Location is no whole file either). What the sink throws ends the download. `done`
    // gets the failure, or null.
    void Download(const std::string& url, std::function<void(std::string_view)> sink,
                  std::function<void(std::exception_ptr)> done);
    // A request without a body (the method of the connectivity probe); any status is an answer.
    // `meanwhile`, when given, runs on the I/O thread while the request waits for its answer,
    // before `done`: brief work that needs nothing of the answer.
    void RequestHeaders(const std::string& url, std::string_view method,
                        std::function<void(HeaderResponse, std::exception_ptr)> done,
                        std::function<void()> meanwhile = {});

  private:
    service::HttpTransfers transfers_;
};

}  // namespace exhibra::app::data
