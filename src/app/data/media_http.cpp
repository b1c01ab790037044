#include "app/data/media_http.h"

#include <curl/curl.h>

#include <string>

#include "app/data/texts.h"

namespace exhibra::app::data {

struct MediaHttp::Handle {
    CURL* curl = nullptr;
    ~Handle() {
        if (curl != nullptr)
            curl_easy_cleanup(curl);
    }
};

namespace {

constexpr size_t kMaxIdleHandles = 4;
constexpr long kPatienceSeconds = 60;

size_t AppendBody(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// Keeps the reason phrase of the last status line (redirects send several).
size_t ReadStatusLine(char* data, size_t size, size_t count, void* user) {
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        std::string_view rest = line.substr(
            line.find(' ') == std::string_view::npos ? line.size() : line.find(' ') + 1);
        while (!rest.empty() && (rest.back() == '\r' || rest.back() == '\n'))
            rest.remove_suffix(1);
        *static_cast<std::string*>(user) = std::string(rest);
    }
    return size * count;
}

void Configure(CURL* curl, const std::string& url, char* error) {
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kPatienceSeconds);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kPatienceSeconds);
}

[[noreturn]] void Fail(CURLcode code, const char* error) {
    throw MediaHttpError(error[0] != '\0' ? std::string(error) : curl_easy_strerror(code));
}

}  // namespace

MediaHttp::MediaHttp() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

MediaHttp::~MediaHttp() = default;

std::unique_ptr<MediaHttp::Handle> MediaHttp::Acquire() const {
    {
        std::lock_guard lock(mutex_);
        if (!idle_.empty()) {
            auto handle = std::move(idle_.back());
            idle_.pop_back();
            curl_easy_reset(handle->curl);  // keeps its connections
            return handle;
        }
    }
    auto handle = std::make_unique<Handle>();
    handle->curl = curl_easy_init();
    if (handle->curl == nullptr)
        throw MediaHttpError("cannot create an HTTP request");
    return handle;
}

void MediaHttp::Release(std::unique_ptr<Handle> handle) const {
    // Nothing of the finished request may point into its stack frame.
    curl_easy_setopt(handle->curl, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(handle->curl, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(handle->curl, CURLOPT_HEADERDATA, nullptr);
    std::lock_guard lock(mutex_);
    if (idle_.size() < kMaxIdleHandles)
        idle_.push_back(std::move(handle));
}

std::string MediaHttp::Get(const std::string& url) const {
    auto handle = Acquire();
    CURL* curl = handle->curl;
    char error[CURL_ERROR_SIZE] = {};
    std::string body;
    Configure(curl, url, error);
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &AppendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    Release(std::move(handle));
    if (code == CURLE_HTTP_RETURNED_ERROR)
        throw MediaHttpError(std::string(texts::HttpStatusMessage) + std::to_string(status));
    if (code != CURLE_OK)
        Fail(code, error);
    return body;
}

HeaderResponse MediaHttp::RequestHeaders(const std::string& url, std::string_view method) const {
    auto handle = Acquire();
    CURL* curl = handle->curl;
    char error[CURL_ERROR_SIZE] = {};
    std::string status_text;
    const std::string method_text(method);
    Configure(curl, url, error);
    // The status and headers are all that is wanted; no body is read.
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    if (method_text != "HEAD")
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method_text.c_str());
    curl_easy_setopt(curl, CURLOPT_FILETIME, 1L);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &ReadStatusLine);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &status_text);
    const CURLcode code = curl_easy_perform(curl);
    HeaderResponse response;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.Status);
    curl_off_t file_time = -1;
    curl_easy_getinfo(curl, CURLINFO_FILETIME_T, &file_time);
    Release(std::move(handle));
    if (code != CURLE_OK)
        Fail(code, error);
    if (file_time >= 0)
        response.LastModified = static_cast<std::time_t>(file_time);
    response.StatusText = status_text.empty() ? std::to_string(response.Status) : status_text;
    return response;
}

}  // namespace exhibra::app::data
