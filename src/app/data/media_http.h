// Plain HTTP requests for media files: whole-body downloads and Last-Modified requests.
#pragma once

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "service/http_client.h"

namespace exhibra::app::data {

struct HeaderResponse {
    long Status = 0;
    // The status line after its protocol ("404 Not Found"), or the code alone.
    std::string StatusText;
    // Seconds since the Unix epoch; absent when the header is missing or does not parse.
    std::optional<std::time_t> LastModified;
};

// Redirects followed; the platform's usual patience: 60 seconds to connect, and a request gives
// up once it has brought less than 1 KiB a second for 60 seconds (no data at all included).
// Thread-safe; connections are reused. Failures throw service::HttpError.
class MediaHttp {
  public:
    MediaHttp();

    // The body of a GET, handed to `sink` piece by piece as it arrives; a status of 400 or
    // above throws before any piece. What the sink throws ends the download and is rethrown.
    void Download(const std::string& url, std::function<void(std::string_view)> sink) const;
    // A request without a body (the method of the connectivity probe); any status is returned.
    HeaderResponse RequestHeaders(const std::string& url, std::string_view method) const;

  private:
    service::HttpClient http_;
};

}  // namespace exhibra::app::data
