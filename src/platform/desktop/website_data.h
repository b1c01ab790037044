// Cookies and the URL cache of the desktop backend, through WebKit's network session.
#pragma once

#include <vector>

#include "platform/website_data.h"

namespace exhibra::platform::desktop {

// Main thread. Reading the cookies waits (at most a few seconds) on the engine's answer.
class DesktopCookieStorage : public CookieStorage {
  public:
    std::vector<Cookie> Cookies() const override;
    void DeleteCookie(const Cookie& cookie) override;
};

class DesktopUrlCache : public UrlCache {
  public:
    void RemoveAllCachedResponses() override;
};

}  // namespace exhibra::platform::desktop
