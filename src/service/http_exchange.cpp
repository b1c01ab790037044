#include "service/http_exchange.h"

#include <algorithm>
#include <mutex>
#include <string>

#include "core/text.h"
#include "service/http_date.h"

namespace exhibra::service::detail {
namespace {

// Announced lengths up to this size are reserved at once rather than grown into.
constexpr curl_off_t kMaxReserve = 256 << 20;
constexpr size_t kUsualHeaders = 16;

bool HasLineBreakOrNul(const std::string& text) {
    return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

template <typename T>
void Set(CURL* curl, CURLoption option, T value) {
    const CURLcode code = curl_easy_setopt(curl, option, value);
    if (code != CURLE_OK)
        throw HttpError(std::string("request set-up failed: ") + curl_easy_strerror(code));
}

void AddHeader(curl_slist*& list, const std::string& line) {
    curl_slist* grown = curl_slist_append(list, line.c_str());
    if (grown == nullptr)
        throw HttpError("out of memory for request headers");
    list = grown;
}

}  // namespace

void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpError CancelledError() {
    return HttpError("transfer cancelled");
}

int PollTimeout(Clock::time_point deadline, Clock::time_point now) {
    // curl shortens the wait to its own timers, and a start or a cancel wakes it: an idle loop
    // need not wake on its own.
    constexpr auto kLongest = std::chrono::milliseconds(std::chrono::hours(1));
    if (deadline <= now)
        return 0;
    // Rounded up, so that the loop wakes at or after the deadline, not just before it.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    return static_cast<int>(std::min(left, kLongest).count());
}

std::optional<ExchangeKind> KindOf(const HttpRequest& request) {
    if (request.body)
        return std::nullopt;
    return ExchangeKind{request.method, request.follow_redirects, request.fail_on_error_status,
                        request.tcp_keepalive};
}

PreparedExchange::PreparedExchange(CURL* curl, const HttpRequest& request,
                                   const HttpOptions& options, bool set_up_alike)
    : curl_(curl), request_(request), idle_timeout_(options.idle_timeout) {
    try {
        for (const auto& [name, value] : request.headers) {
            // A line break would let a value start a header or a request of its own.
            if (HasLineBreakOrNul(name) || HasLineBreakOrNul(value) ||
                name.find(':') != std::string::npos || name.empty())
                throw HttpError("refused a request header with a line break or a malformed name");
            // curl drops a header given with no value; "Name;" is its form for an empty one.
            AddHeader(headers_, value.empty() ? name + ";" : name + ": " + value);
        }
        if (!request.body && request.declare_empty_length)
            AddHeader(headers_, "Content-Length: 0");
        // The body is in memory already; waiting for a 100-continue only costs time.
        if (request.body)
            AddHeader(headers_, "Expect:");
        if (!request.body_sink)
            max_body_ = options.max_body_bytes;

        if (set_up_alike) {
            // Resetting and setting every option again cost as much as a tenth of a small
            // exchange; those that point into this exchange are all that differ.
            Set(curl, CURLOPT_URL, request.url.c_str());
            Set(curl, CURLOPT_ERRORBUFFER, error_);
            Set(curl, CURLOPT_WRITEDATA, this);
            Set(curl, CURLOPT_HEADERDATA, this);
            Set(curl, CURLOPT_HTTPHEADER, headers_);
            last_arrival_ = Clock::now();
            return;
        }
        curl_easy_reset(curl);  // keeps the handle's connections
        Set(curl, CURLOPT_URL, request.url.c_str());
        Set(curl, CURLOPT_NOSIGNAL, 1L);
        Set(curl, CURLOPT_ERRORBUFFER, error_);
        Set(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        Set(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        Set(curl, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
        Set(curl, CURLOPT_MAXREDIRS, options.max_redirects);
        Set(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
        Set(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options.total_timeout.count()));
        Set(curl, CURLOPT_FAILONERROR, request.fail_on_error_status ? 1L : 0L);
        Set(curl, CURLOPT_TCP_KEEPALIVE, request.tcp_keepalive ? 1L : 0L);
        Set(curl, CURLOPT_WRITEFUNCTION, &TakeBody);
        Set(curl, CURLOPT_WRITEDATA, this);
        Set(curl, CURLOPT_HEADERFUNCTION, &TakeHeader);
        Set(curl, CURLOPT_HEADERDATA, this);

        if (request.body) {
            Set(curl, CURLOPT_POST, 1L);
            Set(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
            Set(curl, CURLOPT_POSTFIELDS, request.body->data());
            if (request.method != "POST")
                Set(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        } else if (request.method == "HEAD") {
            Set(curl, CURLOPT_NOBODY, 1L);
        } else {
            Set(curl, CURLOPT_HTTPGET, 1L);
            if (request.method != "GET")
                Set(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        }
        Set(curl, CURLOPT_HTTPHEADER, headers_);
        if (!options.trusted_pem.empty()) {
            curl_blob trusted{const_cast<char*>(options.trusted_pem.data()),
                              options.trusted_pem.size(), CURL_BLOB_NOCOPY};
            Set(curl, CURLOPT_CAINFO_BLOB, &trusted);
        }
    } catch (...) {
        curl_slist_free_all(headers_);
        throw;
    }
    last_arrival_ = Clock::now();
}

PreparedExchange::~PreparedExchange() {
    // Nothing of this exchange may outlive it in a reused handle.
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(curl_, CURLOPT_HEADERDATA, nullptr);
    curl_slist_free_all(headers_);
}

Clock::time_point PreparedExchange::IdleDeadline() const {
    if (idle_timeout_.count() <= 0)
        return Clock::time_point::max();
    return last_arrival_ + idle_timeout_;
}

size_t PreparedExchange::TakeBody(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<PreparedExchange*>(user);
    const size_t length = size * count;
    self->Arrived();
    if (self->request_.only_ok && !self->status_checked_) {
        self->status_checked_ = true;
        long status = 0;
        curl_easy_getinfo(self->curl_, CURLINFO_RESPONSE_CODE, &status);
        if (status != 200) {
            self->refused_status_ = status;
            return 0;
        }
    }
    if (self->request_.body_sink) {
        // An exception must not unwind through curl; it ends the transfer and is rethrown.
        try {
            self->request_.body_sink(std::string_view(data, length));
        } catch (...) {
            self->sink_failure_ = std::current_exception();
            return 0;
        }
        return length;
    }
    std::string& body = self->response_.body;
    if (self->max_body_ != 0 && length > self->max_body_ - body.size()) {
        self->too_large_ = true;
        return 0;
    }
    if (!self->sized_) {
        self->sized_ = true;
        curl_off_t announced = -1;
        if (curl_easy_getinfo(self->curl_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) ==
                CURLE_OK &&
            announced > 0 && announced <= kMaxReserve &&
            (self->max_body_ == 0 || static_cast<size_t>(announced) <= self->max_body_))
            body.reserve(static_cast<size_t>(announced));
    }
    body.append(data, length);
    return length;
}

// Every status line (redirects and interim answers send several) starts the headers afresh.
size_t PreparedExchange::TakeHeader(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<PreparedExchange*>(user);
    self->Arrived();
    HttpResponse& response = self->response_;
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        const size_t space = line.find(' ');
        response.status_text = space == std::string_view::npos
                                   ? std::string()
                                   : std::string(core::TrimSpace(line.substr(space + 1)));
        response.headers.clear();
        // Room for a usual answer's headers at once, rather than growing one by one.
        response.headers.reserve(kUsualHeaders);
    } else if (const size_t colon = line.find(':'); colon != std::string_view::npos) {
        response.headers.emplace_back(std::string(core::TrimSpace(line.substr(0, colon))),
                                      std::string(core::TrimSpace(line.substr(colon + 1))));
    }
    return size * count;
}

HttpResponse PreparedExchange::Finish(CURLcode code) {
    HttpResponse& response = response_;
    curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &response.status);
    if (cancelled_)
        throw CancelledError();
    if (idle_)
        throw HttpError("no data for " + std::to_string(idle_timeout_.count()) + " ms");
    if (sink_failure_)
        std::rethrow_exception(sink_failure_);
    if (too_large_)
        throw HttpError("response body larger than " + std::to_string(max_body_) + " bytes");
    // A body-less answer (204, 304) reaches no callback: its status is judged here.
    if (code == CURLE_HTTP_RETURNED_ERROR || refused_status_ != 0 ||
        (request_.only_ok && code == CURLE_OK && response.status != 200))
        throw HttpError("HTTP status " + std::to_string(response.status), response.status);
    if (code != CURLE_OK)
        throw HttpError(error_[0] != '\0' ? std::string(error_) : curl_easy_strerror(code));
    if (const auto stamp = response.Header("Last-Modified"))
        response.last_modified = ParseHttpDate(*stamp);
    if (response.status_text.empty())
        response.status_text = std::to_string(response.status);
    return std::move(response);
}

}  // namespace exhibra::service::detail
