// The shared cookie storage and URL cache of the web engine.
#pragma once

#include <functional>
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

// Main thread. The engine answers asynchronously: each completion runs later on the main
// thread, never inside the call, and the calls never run a nested main loop.
class CookieStorage {
  public:
    virtual ~CookieStorage() = default;
    virtual void GetCookies(std::function<void(std::vector<Cookie>)> done) = 0;
    // Removes the cookie with this name, domain and path; no such cookie changes nothing.
    virtual void DeleteCookie(const Cookie& cookie, std::function<void()> done) = 0;
};

class UrlCache {
  public:
    virtual ~UrlCache() = default;
    virtual void RemoveAllCachedResponses(std::function<void()> done) = 0;
};

}  // namespace exhibra::platform
