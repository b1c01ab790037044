#include "service/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <mutex>

#include "service/exchange_loop.h"
#include "service/http_exchange.h"

namespace exhibra::service {

namespace {

// A handful of idle handles is enough to keep connections warm; more are closed.
constexpr size_t kMaxIdleHandles = 8;
// Each handle runs one exchange at a time: its own connection, and one a redirect took it to.
constexpr long kConnectionsPerHandle = 2;

}  // namespace

// An easy handle and the loop that runs it: the loop's wait can be woken from another thread,
// which is how a cancel reaches an exchange at once. The loop keeps the connections.
struct HttpClient::Handle {
    detail::ExchangeLoop loop{kConnectionsPerHandle};
    CURL* curl = curl_easy_init();
    ~Handle() {
        if (curl != nullptr)
            curl_easy_cleanup(curl);
    }
};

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
    if (handle->curl == nullptr)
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
    const CURLcode code = handle->loop.Run(exchange);
    return exchange.Finish(code);
}

}  // namespace exhibra::service
