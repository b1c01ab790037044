/*
 * Makes one blocking libcurl request on the calling thread and hands back only the status code.
 * Any status the server answers with, 404 or 500 included, is a normal return; ProbeError is for a
 * transfer that did not complete.
 */
#include "app/http_probe.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace exhibra::app {
namespace {

void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

}  // namespace

int SendProbeRequest(const std::string& url, const std::string& method,
                     std::chrono::milliseconds timeout) {
    InitCurlOnce();
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy)
        throw ProbeError("cannot create an HTTP request");
    char error[CURL_ERROR_SIZE] = {};
    CURL* h = easy.get();
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // The probe wants the status and headers only; a HEAD request has no body to wait for.
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    // Replaces only the method word sent; the NOBODY option above still decides that no body is
    // read, whatever the method.
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // libcurl takes 0 as no overall limit, so a zero timeout does not mean giving up at once.
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    const CURLcode code = curl_easy_perform(h);
    if (code != CURLE_OK)
        throw ProbeError(error[0] != '\0' ? std::string(error) : curl_easy_strerror(code));
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    return static_cast<int>(status);
}

}  // namespace exhibra::app
