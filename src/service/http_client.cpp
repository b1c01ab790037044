#include "service/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <mutex>

#include "core/text.h"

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

// The multi handles of the exchanges in flight, for a cancel to wake.
struct Transfers {
    std::mutex mutex;
    bool cancelled = false;
    std::vector<CURLM*> running;
};

Transfers& AllTransfers() {
    static Transfers transfers;
    return transfers;
}

// Registers an exchange for its lifetime; refused once transfers are cancelled.
class RunningTransfer {
  public:
    explicit RunningTransfer(CURLM* multi) : multi_(multi) {
        Transfers& all = AllTransfers();
        std::lock_guard lock(all.mutex);
        if (all.cancelled)
            throw HttpError("transfers are cancelled");
        all.running.push_back(multi_);
    }
    ~RunningTransfer() {
        Transfers& all = AllTransfers();
        std::lock_guard lock(all.mutex);
        std::erase(all.running, multi_);
    }
    RunningTransfer(const RunningTransfer&) = delete;
    RunningTransfer& operator=(const RunningTransfer&) = delete;

    static bool Cancelled() {
        Transfers& all = AllTransfers();
        std::lock_guard lock(all.mutex);
        return all.cancelled;
    }

  private:
    CURLM* multi_;
};

// Runs the handle's transfer to its end, or until transfers are cancelled.
CURLcode Perform(CURLM* multi, CURL* curl) {
    RunningTransfer running(multi);
    if (const CURLMcode added = curl_multi_add_handle(multi, curl); added != CURLM_OK)
        throw HttpError(std::string("cannot start the transfer: ") + curl_multi_strerror(added));
    CURLcode result = CURLE_OK;
    bool cancelled = false;
    {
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
            if (RunningTransfer::Cancelled()) {
                cancelled = true;
                break;
            }
            curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        }
    }
    curl_multi_remove_handle(multi, curl);
    if (cancelled)
        throw HttpError("transfer cancelled");
    return result;
}

// A handful of idle handles is enough to keep connections warm; more are closed.
constexpr size_t kMaxIdleHandles = 8;

void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Announced lengths up to this size are reserved at once rather than grown into.
constexpr curl_off_t kMaxReserve = 256 << 20;

// What one exchange gathers while curl runs.
struct Received {
    CURL* curl = nullptr;
    const std::function<void(std::string_view)>* sink = nullptr;
    std::exception_ptr sink_failure;
    HttpResponse response;
    bool sized = false;
    size_t max_body = 0;  // zero: no limit
    bool too_large = false;
};

size_t TakeBody(char* data, size_t size, size_t count, void* user) {
    auto* received = static_cast<Received*>(user);
    const size_t length = size * count;
    if (received->sink != nullptr) {
        // An exception must not unwind through curl; it ends the transfer and is rethrown.
        try {
            (*received->sink)(std::string_view(data, length));
        } catch (...) {
            received->sink_failure = std::current_exception();
            return 0;
        }
        return length;
    }
    std::string& body = received->response.body;
    if (received->max_body != 0 && length > received->max_body - body.size()) {
        received->too_large = true;
        return 0;
    }
    if (!received->sized) {
        received->sized = true;
        curl_off_t announced = -1;
        if (curl_easy_getinfo(received->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) ==
                CURLE_OK &&
            announced > 0 && announced <= kMaxReserve &&
            (received->max_body == 0 || static_cast<size_t>(announced) <= received->max_body))
            body.reserve(static_cast<size_t>(announced));
    }
    body.append(data, length);
    return length;
}

// Every status line (redirects and interim answers send several) starts the headers afresh.
size_t TakeHeader(char* data, size_t size, size_t count, void* user) {
    auto& response = static_cast<Received*>(user)->response;
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        const size_t space = line.find(' ');
        response.status_text = space == std::string_view::npos
                                   ? std::string()
                                   : std::string(core::TrimSpace(line.substr(space + 1)));
        response.headers.clear();
    } else if (const size_t colon = line.find(':'); colon != std::string_view::npos) {
        response.headers.emplace_back(std::string(core::TrimSpace(line.substr(0, colon))),
                                      std::string(core::TrimSpace(line.substr(colon + 1))));
    }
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

void CancelAllTransfers() {
    Transfers& all = AllTransfers();
    std::lock_guard lock(all.mutex);
    all.cancelled = true;
    for (CURLM* multi : all.running)
        curl_multi_wakeup(multi);
}

void AllowTransfers() {
    Transfers& all = AllTransfers();
    std::lock_guard lock(all.mutex);
    all.cancelled = false;
}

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
    HeaderList headers;
    for (const auto& [name, value] : request.headers) {
        // A line break would let a value start a header or a request of its own.
        if (HasLineBreakOrNul(name) || HasLineBreakOrNul(value) ||
            name.find(':') != std::string::npos || name.empty())
            throw HttpError("refused a request header with a line break or a malformed name");
        // curl drops a header given with no value; "Name;" is its form for an empty one.
        headers.Add(value.empty() ? name + ";" : name + ": " + value);
    }
    if (!request.body && request.declare_empty_length)
        headers.Add("Content-Length: 0");
    // The body is in memory already; waiting for a 100-continue only costs time.
    if (request.body)
        headers.Add("Expect:");

    auto handle = Acquire();
    CURL* curl = handle->curl;
    curl_easy_reset(curl);  // keeps the handle's connections
    Received received;
    received.curl = curl;
    if (request.body_sink)
        received.sink = &request.body_sink;
    else
        received.max_body = options_.max_body_bytes;
    char error[CURL_ERROR_SIZE] = {};

    Set(curl, CURLOPT_URL, request.url.c_str());
    Set(curl, CURLOPT_NOSIGNAL, 1L);
    Set(curl, CURLOPT_ERRORBUFFER, error);
    Set(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    Set(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    Set(curl, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
    Set(curl, CURLOPT_MAXREDIRS, options_.max_redirects);
    Set(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connect_timeout.count()));
    Set(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.total_timeout.count()));
    if (options_.stall_timeout.count() > 0) {
        Set(curl, CURLOPT_LOW_SPEED_LIMIT, std::max(options_.stall_rate, 1L));
        Set(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options_.stall_timeout.count()));
    }
    Set(curl, CURLOPT_FAILONERROR, request.fail_on_error_status ? 1L : 0L);
    Set(curl, CURLOPT_TCP_KEEPALIVE, request.tcp_keepalive ? 1L : 0L);
    Set(curl, CURLOPT_FILETIME, 1L);
    Set(curl, CURLOPT_WRITEFUNCTION, &TakeBody);
    Set(curl, CURLOPT_WRITEDATA, &received);
    Set(curl, CURLOPT_HEADERFUNCTION, &TakeHeader);
    Set(curl, CURLOPT_HEADERDATA, &received);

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

    std::exception_ptr cancelled;
    CURLcode code = CURLE_OK;
    try {
        code = Perform(handle->multi, curl);
    } catch (const HttpError&) {
        cancelled = std::current_exception();
    }
    HttpResponse& response = received.response;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    curl_off_t file_time = -1;
    curl_easy_getinfo(curl, CURLINFO_FILETIME_T, &file_time);
    // Nothing of this request may outlive it in the pooled handle.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, nullptr);
    Release(std::move(handle));

    if (cancelled)
        std::rethrow_exception(cancelled);
    if (received.sink_failure)
        std::rethrow_exception(received.sink_failure);
    if (received.too_large)
        throw HttpError("response body larger than " + std::to_string(received.max_body) +
                        " bytes");
    if (code == CURLE_HTTP_RETURNED_ERROR)
        throw HttpError("HTTP status " + std::to_string(response.status), response.status);
    if (code != CURLE_OK)
        throw HttpError(error[0] != '\0' ? std::string(error) : curl_easy_strerror(code));
    // -1 is the one value for no time: one before 1970 is negative.
    if (file_time != -1)
        response.last_modified = static_cast<std::time_t>(file_time);
    if (response.status_text.empty())
        response.status_text = std::to_string(response.status);
    return std::move(response);
}

}  // namespace exhibra::service
