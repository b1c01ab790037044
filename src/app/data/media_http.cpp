/*
 * Turns media downloads and header probes into requests on one shared transfer engine. Each method
 * fills a request, starts it and hands back control; the outcome reaches the caller later through
 * its callbacks, on the I/O thread.
 */
#include "app/data/media_http.h"

#include <utility>

#include "service/texts.h"

namespace exhibra::app::data {

// No total time: a download takes as long as it needs while bytes keep coming.
MediaHttp::MediaHttp(std::chrono::milliseconds idleTimeout)
    : transfers_(service::HttpOptions{.connect_timeout = idleTimeout,
                                      .total_timeout = {},
                                      .idle_timeout = idleTimeout,
                                      .max_redirects = service::HttpOptions().max_redirects,
                                      .max_body_bytes = 0}) {}

void MediaHttp::Download(const std::string& url, std::function<void(std::string_view)> sink,
                         std::function<void(std::exception_ptr)> done) {
    service::HttpRequest request;
    request.method = std::string(service::texts::kGetMethodName);
    request.url = url;
    request.body_sink = std::move(sink);
    // The completion below drops the response, status included, so an answer other than 200 has to
    // arrive as a failure.
    request.only_ok = true;
    transfers_.Start(std::move(request),
                     [done = std::move(done)](service::HttpResponse, std::exception_ptr failure) {
                         done(std::move(failure));
                     });
}

void MediaHttp::RequestHeaders(const std::string& url, std::string_view method,
                               std::function<void(HeaderResponse, std::exception_ptr)> done,
                               std::function<void()> meanwhile) {
    service::HttpRequest request;
    request.method = std::string(method);
    request.url = url;
    // A 404 is an answer here: it reaches `done` as a status with a null failure.
    request.fail_on_error_status = false;
    transfers_.Start(
        std::move(request),
        [done = std::move(done)](service::HttpResponse response, std::exception_ptr failure) {
            // The response is passed on even after a failure, so `done` must look at the failure
            // before it trusts the status.
            done({response.status, std::move(response.status_text), response.last_modified},
                 std::move(failure));
        },
        std::move(meanwhile));
}

}  // namespace exhibra::app::data
