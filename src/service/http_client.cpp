#include "service/http_client.h"

#include <curl/curl.h>

#include <mutex>

namespace exhibra::service {

struct HttpClient::Handle {
    CURL* curl = nullptr;
    ~Handle() {
        if (curl != nullptr)
            curl_easy_cleanup(curl);
    }
};

namespace {

// A handful of idle handles is enough to keep connections warm; more are closed.
constexpr size_t kMaxIdleHandles = 8;

void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Announced lengths up to this size are reserved at once rather than grown into.
constexpr curl_off_t kMaxReserve = 256 << 20;

struct BodySink {
    CURL* curl = nullptr;
    std::string body;
    bool sized = false;
};

size_t AppendBody(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<BodySink*>(user);
    if (!sink->sized) {
        sink->sized = true;
        curl_off_t length = -1;
        if (curl_easy_getinfo(sink->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) ==
                CURLE_OK &&
            length > 0 && length <= kMaxReserve)
            sink->body.reserve(static_cast<size_t>(length));
    }
    sink->body.append(data, size * count);
    return size * count;
}

struct HeaderList {
    curl_slist* list = nullptr;
    ~HeaderList() { curl_slist_free_all(list); }
    void Add(const std::string& line) {
        curl_slist* grown = curl_slist_append(list, line.c_str());
        if (grown == nullptr)
            throw HttpError("out of memory for request headers");
        list = grown;
    }
};

bool HasLineBreakOrNul(const std::string& text) {
    return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

template <typename T>
void Set(CURL* curl, CURLoption option, T value) {
    const CURLcode code = curl_easy_setopt(curl, option, value);
    if (code != CURLE_OK)
        throw HttpError(std::string("request set-up failed: ") + curl_easy_strerror(code));
}

}  // namespace

HttpClient::HttpClient(HttpOptions options) : options_(options) {
    GlobalInit();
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
    if (handle->curl == nullptr)
        throw HttpError("cannot create an HTTP handle");
    return handle;
}

void HttpClient::Release(std::unique_ptr<Handle> handle) const {
    std::lock_guard lock(mutex_);
    if (idle_.size() < kMaxIdleHandles)
        idle_.push_back(std::move(handle));
}

std::string HttpClient::Send(const HttpRequest& request) const {
    HeaderList headers;
    for (const auto& [name, value] : request.headers) {
        // A line break would let a value start a header or a request of its own.
        if (HasLineBreakOrNul(name) || HasLineBreakOrNul(value) ||
            name.find(':') != std::string::npos || name.empty())
            throw HttpError("refused a request header with a line break or a malformed name");
        headers.Add(name + ": " + value);
    }
    if (!request.body && request.declare_empty_length)
        headers.Add("Content-Length: 0");
    // The body is in memory already; waiting for a 100-continue only costs time.
    if (request.body)
        headers.Add("Expect:");

    auto handle = Acquire();
    CURL* curl = handle->curl;
    curl_easy_reset(curl);  // keeps the handle's connections
    BodySink sink;
    sink.curl = curl;
    char error[CURL_ERROR_SIZE] = {};

    Set(curl, CURLOPT_URL, request.url.c_str());
    Set(curl, CURLOPT_NOSIGNAL, 1L);
    Set(curl, CURLOPT_ERRORBUFFER, error);
    Set(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    Set(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    Set(curl, CURLOPT_FOLLOWLOCATION, 1L);
    Set(curl, CURLOPT_MAXREDIRS, options_.max_redirects);
    Set(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connect_timeout.count()));
    Set(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.total_timeout.count()));
    Set(curl, CURLOPT_FAILONERROR, 1L);
    Set(curl, CURLOPT_TCP_KEEPALIVE, request.tcp_keepalive ? 1L : 0L);
    Set(curl, CURLOPT_WRITEFUNCTION, &AppendBody);
    Set(curl, CURLOPT_WRITEDATA, &sink);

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
    Set(curl, CURLOPT_HTTPHEADER, headers.list);

    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // Nothing of this request may outlive it in the pooled handle.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    Release(std::move(handle));

    if (code == CURLE_HTTP_RETURNED_ERROR)
        throw HttpError("HTTP status " + std::to_string(status), status);
    if (code != CURLE_OK)
        throw HttpError(error[0] != '\0' ? std::string(error) : curl_easy_strerror(code));
    return std::move(sink.body);
}

}  // namespace exhibra::service
