#include "platform/desktop/website_data.h"

#include <webkit/webkit.h>

#include <chrono>
#include <memory>

namespace exhibra::platform::desktop {
namespace {

constexpr auto kEngineAnswerLimit = std::chrono::seconds(5);

WebKitCookieManager* CookieManager() {
    return webkit_network_session_get_cookie_manager(webkit_network_session_get_default());
}

// Runs the main context until `done` or the limit; the engine answers on this context.
void IterateUntil(const bool& done) {
    const auto deadline = std::chrono::steady_clock::now() + kEngineAnswerLimit;
    while (!done && std::chrono::steady_clock::now() < deadline) {
        if (!g_main_context_iteration(nullptr, FALSE))
            g_usleep(1000);
    }
}

// Shared with the engine's callback, which may come after the caller gave up waiting.
struct Pending {
    bool done = false;
    GList* cookies = nullptr;
    ~Pending() { g_list_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free)); }
};
using PendingRef = std::shared_ptr<Pending>;

}  // namespace

std::vector<Cookie> DesktopCookieStorage::Cookies() const {
    auto pending = std::make_shared<Pending>();
    webkit_cookie_manager_get_all_cookies(
        CookieManager(), nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<PendingRef> out(static_cast<PendingRef*>(data));
            (*out)->cookies = webkit_cookie_manager_get_all_cookies_finish(
                WEBKIT_COOKIE_MANAGER(source), result, nullptr);
            (*out)->done = true;
        },
        new PendingRef(pending));
    IterateUntil(pending->done);
    std::vector<Cookie> result;
    for (GList* item = pending->cookies; item != nullptr; item = item->next) {
        auto* cookie = static_cast<SoupCookie*>(item->data);
        result.push_back(Cookie{soup_cookie_get_name(cookie), soup_cookie_get_value(cookie),
                                soup_cookie_get_domain(cookie), soup_cookie_get_path(cookie)});
    }
    return result;
}

void DesktopCookieStorage::DeleteCookie(const Cookie& cookie) {
    SoupCookie* soup = soup_cookie_new(cookie.name.c_str(), cookie.value.c_str(),
                                       cookie.domain.c_str(), cookie.path.c_str(), -1);
    auto pending = std::make_shared<Pending>();
    webkit_cookie_manager_delete_cookie(
        CookieManager(), soup, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<PendingRef> out(static_cast<PendingRef*>(data));
            webkit_cookie_manager_delete_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result,
                                                       nullptr);
            (*out)->done = true;
        },
        new PendingRef(pending));
    IterateUntil(pending->done);
    soup_cookie_free(soup);
}

void DesktopUrlCache::RemoveAllCachedResponses() {
    WebKitWebsiteDataManager* data =
        webkit_network_session_get_website_data_manager(webkit_network_session_get_default());
    webkit_website_data_manager_clear(
        data,
        static_cast<WebKitWebsiteDataTypes>(WEBKIT_WEBSITE_DATA_MEMORY_CACHE |
                                            WEBKIT_WEBSITE_DATA_DISK_CACHE),
        0, nullptr, nullptr, nullptr);
}

}  // namespace exhibra::platform::desktop
