#include "service/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <mutex>

#include "service/http_exchange.h"

namespace exhibra::service {

// An easy handle and the multi handle that runs it: the multi's wait can be woken from another
// thread, which is how a cancel reaches an exchange at once. The multi keeps the connections.
struct HttpClient::Handle {
    CURL* curl = nullptr;
    CURLM* multi = nullptr;
    ~Handle() {
        if (multi != nullptr)
            curl_multi_cleanup(multi);
        if (curl != nullptr)
            curl_easy_cleanup(curl);
    }
};

namespace {

// Registers a blocking exchange's multi handle for its lifetime; refused once transfers are
// cancelled.
class RunningTransfer {
  public:
    explicit RunningTransfer(CURLM* multi) : multi_(multi) {
        detail::RegisterWaker(multi_);
        if (detail::TransfersCancelled()) {
            detail::UnregisterWaker(multi_);
            throw HttpError("transfers are cancelled");
        }
    }
    ~RunningTransfer() { detail::UnregisterWaker(multi_); }
    RunningTransfer(const RunningTransfer&) = delete;
    RunningTransfer& operator=(const RunningTransfer&) = delete;

  private:
    CURLM* multi_;
};

// Runs the handle's transfer to its end, until it has gone the idle time-out without a byte,
// or until transfers are cancelled.
CURLcode Perform(CURLM* multi, CURL* curl, detail::PreparedExchange& exchange) {
    RunningTransfer running(multi);
    if (const CURLMcode added = curl_multi_add_handle(multi, curl); added != CURLM_OK)
        throw HttpError(std::string("cannot start the transfer: ") + curl_multi_strerror(added));
    CURLcode result = CURLE_OK;
    bool cancelled = false;
    for (;;) {
        int active = 0;
        if (curl_multi_perform(multi, &active) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        int left = 0;
        bool done = false;
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == curl) {
                result = message->data.result;
                done = true;
            }
        }
        if (done || active == 0)
            break;
        if (detail::TransfersCancelled()) {
            cancelled = true;
            break;
        }
        const auto now = detail::Clock::now();
        if (exchange.IdleDeadline() <= now) {
            exchange.MarkIdle();
            result = CURLE_OPERATION_TIMEDOUT;
            break;
        }
        curl_multi_poll(multi, nullptr, 0, detail::PollTimeout(exchange.IdleDeadline(), now),
                        nullptr);
    }
    curl_multi_remove_handle(multi, curl);
    if (cancelled)
        throw detail::CancelledError();
    return result;
}

// A handful of idle handles is enough to keep connections warm; more are closed.
constexpr size_t kMaxIdleHandles = 8;

}  // namespace

HttpClient::HttpClient(HttpOptions options) : options_(options) {
    detail::GlobalInit();
}

HttpClient::~HttpClient() = default;

std::unique_ptr<HttpClient::Handle> HttpClient::Acquire() const {
    {
        std::lock_guard lock(mutex_);
        if (!idle_.empty()) {
            auto handle = std::move(idle_.back());
            idle_.pop_back();
            return handle;
        }
    }
    auto handle = std::make_unique<Handle>();
    handle->curl = curl_easy_init();
    handle->multi = curl_multi_init();
    if (handle->curl == nullptr || handle->multi == nullptr)
        throw HttpError("cannot create an HTTP handle");
    return handle;
}

void HttpClient::Release(std::unique_ptr<Handle> handle) const {
    std::lock_guard lock(mutex_);
    if (idle_.size() < kMaxIdleHandles)
        idle_.push_back(std::move(handle));
}

std::optional<std::string> HttpResponse::Header(std::string_view name) const {
    const auto same = [name](const std::pair<std::string, std::string>& header) {
        return std::equal(header.first.begin(), header.first.end(), name.begin(), name.end(),
                          [](char a, char b) {
                              return std::tolower(static_cast<unsigned char>(a)) ==
                                     std::tolower(static_cast<unsigned char>(b));
                          });
    };
    const auto found = std::find_if(headers.begin(), headers.end(), same);
    return found == headers.end() ? std::nullopt : std::optional(found->second);
}

std::string HttpClient::Send(const HttpRequest& request) const {
    return Exchange(request).body;
}

HttpResponse HttpClient::Exchange(const HttpRequest& request) const {
    auto handle = Acquire();
    // Back to the idle handles on every path, once the exchange has left it.
    struct Back {
        const HttpClient* client;
        std::unique_ptr<Handle>& handle;
        ~Back() { client->Release(std::move(handle)); }
    } back{this, handle};
    detail::PreparedExchange exchange(handle->curl, request, options_);
    const CURLcode code = Perform(handle->multi, handle->curl, exchange);
    return exchange.Finish(code);
}

}  // namespace exhibra::service
