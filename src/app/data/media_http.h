// Plain HTTP requests for media files: whole-body downloads and Last-Modified requests.
#pragma once

#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace exhibra::app::data {

// No response, or (for downloads) an error status.
class MediaHttpError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct HeaderResponse {
    long Status = 0;
    // The status line's reason phrase, or the code alone when the server sent none.
    std::string StatusText;
    // Seconds since the Unix epoch; absent when the header is missing or does not parse.
    std::optional<std::time_t> LastModified;
};

// Redirects followed; the platform's usual patience: 60 seconds to connect and 60 seconds
// without any data before a request gives up. Thread-safe; connections are reused.
class MediaHttp {
  public:
    MediaHttp();
    ~MediaHttp();
    MediaHttp(const MediaHttp&) = delete;
    MediaHttp& operator=(const MediaHttp&) = delete;

    // The whole body of a GET; a status of 400 or above throws.
    std::string Get(const std::string& url) const;
    // A request without a body (the method of the connectivity probe); any status is returned.
    HeaderResponse RequestHeaders(const std::string& url, std::string_view method) const;

  private:
    struct Handle;
    std::unique_ptr<Handle> Acquire() const;
    void Release(std::unique_ptr<Handle> handle) const;

    mutable std::mutex mutex_;
    mutable std::vector<std::unique_ptr<Handle>> idle_;
};

}  // namespace exhibra::app::data
