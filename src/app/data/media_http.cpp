#include "app/data/media_http.h"

#include <chrono>
#include <utility>

#include "service/texts.h"

namespace exhibra::app::data {
namespace {

constexpr std::chrono::seconds kPatience{60};
// A transfer that brings less than this for a whole kPatience ends: a server that trickles
// (a few bytes a second, forever) would otherwise hold a transfer thread, and the syncs queued
// behind it, without end. At 1 KiB/s no media file worth having would arrive anyway, and a
// slow but working link is far above it.
constexpr long kMinimumBytesPerSecond = 1024;

}  // namespace

// A download takes as long as it needs while data keeps coming at a useful rate.
MediaHttp::MediaHttp()
    : http_(service::HttpOptions{.connect_timeout = kPatience,
                                 .total_timeout = {},
                                 .stall_timeout = kPatience,
                                 .max_redirects = service::HttpOptions().max_redirects,
                                 .max_body_bytes = 0,
                                 .stall_rate = kMinimumBytesPerSecond}) {}

void MediaHttp::Download(const std::string& url, std::function<void(std::string_view)> sink) const {
    service::HttpRequest request;
    request.method = std::string(service::texts::kGetMethodName);
    request.url = url;
    request.body_sink = std::move(sink);
    http_.Exchange(request);
}

HeaderResponse MediaHttp::RequestHeaders(const std::string& url, std::string_view method) const {
    service::HttpRequest request;
    request.method = std::string(method);
    request.url = url;
    request.fail_on_error_status = false;
    service::HttpResponse response = http_.Exchange(request);
    return {response.status, std::move(response.status_text), response.last_modified};
}

}  // namespace exhibra::app::data
