// The shared cookie storage and URL cache of the web engine.
#pragma once

#include <string>
#include <vector>

namespace exhibra::platform {

struct Cookie {
    std::string name;
    std::string value;
    std::string domain;
    std::string path = "/";
    friend bool operator==(const Cookie&, const Cookie&) = default;
};

class CookieStorage {
  public:
    virtual ~CookieStorage() = default;
    virtual std::vector<Cookie> Cookies() const = 0;
    // Removes the cookie with this name, domain and path; no such cookie changes nothing.
    virtual void DeleteCookie(const Cookie& cookie) = 0;
};

class UrlCache {
  public:
    virtual ~UrlCache() = default;
    virtual void RemoveAllCachedResponses() = 0;
};

}  // namespace exhibra::platform
