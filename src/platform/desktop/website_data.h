// Cookies and the URL cache of the desktop backend, through WebKit's network session.
#pragma once

#include <functional>
#include <vector>

#include "platform/website_data.h"

namespace exhibra::platform::desktop {

// Main thread. Each completion runs from the engine's answer on the main context.
class DesktopCookieStorage : public CookieStorage {
  public:
    void GetCookies(std::function<void(std::vector<Cookie>)> done) override;
    void DeleteCookie(const Cookie& cookie, std::function<void()> done) override;
};

class DesktopUrlCache : public UrlCache {
  public:
    void RemoveAllCachedResponses(std::function<void()> done) override;
};

}  // namespace exhibra::platform::desktop
