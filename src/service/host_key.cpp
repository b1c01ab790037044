#include "service/host_key.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>

#include <cctype>
#include <memory>

namespace exhibra::service {
namespace {

struct FreeUrl {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct FreePart {
    void operator()(char* part) const { curl_free(part); }
};
using Part = std::unique_ptr<char, FreePart>;

Part Get(CURLU* url, CURLUPart which, unsigned int flags) {
    char* part = nullptr;
    if (curl_url_get(url, which, &part, flags) != CURLUE_OK)
        return nullptr;
    return Part(part);
}

// The parser gives an IPv6 address in brackets, as written but for its zeros.
std::string Host(std::string_view host) {
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        const std::string address(host.substr(1, host.size() - 2));
        in6_addr parsed{};
        char text[INET6_ADDRSTRLEN] = {};
        if (inet_pton(AF_INET6, address.c_str(), &parsed) == 1) {
            if (IN6_IS_ADDR_V4MAPPED(&parsed) &&
                inet_ntop(AF_INET, &parsed.s6_addr[12], text, sizeof text) != nullptr)
                return text;
            if (inet_ntop(AF_INET6, &parsed, text, sizeof text) != nullptr) {
                std::string bracketed = "[";
                bracketed += text;
                bracketed += ']';
                return bracketed;
            }
        }
    }
    std::string lowered(host);
    for (char& c : lowered)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lowered;
}

}  // namespace

std::string HostKey(std::string_view url) {
    const std::unique_ptr<CURLU, FreeUrl> parsed(curl_url());
    if (!parsed ||
        curl_url_set(parsed.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK)
        return {};
    const Part scheme = Get(parsed.get(), CURLUPART_SCHEME, 0);
    const Part host = Get(parsed.get(), CURLUPART_HOST, 0);
    const Part port = Get(parsed.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!scheme || !host || !port)
        return {};
    std::string key = scheme.get();
    key += "://";
    key += Host(host.get());
    // A link-local address names its interface too.
    if (const Part zone = Get(parsed.get(), CURLUPART_ZONEID, 0)) {
        key += '%';
        key += zone.get();
    }
    key += ':';
    key += port.get();
    return key;
}

const std::string& HostKeys::Of(std::string_view url) {
    // Up to the path: the key depends on nothing after it.
    const size_t authority = url.find("//");
    const std::string_view start = url.substr(
        0, authority == std::string_view::npos ? 0 : url.find_first_of("/?#", authority + 2));
    if (start.empty() || start != last_start_) {
        last_key_ = HostKey(url);
        last_start_ = start;
    }
    return last_key_;
}

}  // namespace exhibra::service
