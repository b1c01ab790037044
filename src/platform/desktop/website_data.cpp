/*
 * Starts WebKit's asynchronous cookie and cache requests on the default network session and
 * reports back when they finish. Hold moves the caller's completion to the heap as the request's
 * user data, and the callback's Take owns it again, so it is freed once it has run. The finish
 * calls pass no place for an error, so a failed request still runs the completion, with an empty
 * list in the case of GetCookies.
 */
#include "platform/desktop/website_data.h"

#include <webkit/webkit.h>

#include <memory>
#include <utility>

namespace exhibra::platform::desktop {
namespace {

WebKitNetworkSession* Session() {
    return webkit_network_session_get_default();
}

WebKitCookieManager* CookieManager() {
    return webkit_network_session_get_cookie_manager(Session());
}

// The completion travels through the engine's callback as its user data.
template <typename Done>
gpointer Hold(Done done) {
    return new Done(std::move(done));
}

// Needed exactly once for each Hold: without it the completion leaks, and a second one would free
// it twice.
template <typename Done>
std::unique_ptr<Done> Take(gpointer data) {
    return std::unique_ptr<Done>(static_cast<Done*>(data));
}

using CookiesDone = std::function<void(std::vector<Cookie>)>;
using Done = std::function<void()>;

}  // namespace

void DesktopCookieStorage::GetCookies(CookiesDone done) {
    webkit_cookie_manager_get_all_cookies(
        CookieManager(), nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            const auto done = Take<CookiesDone>(data);
            GList* list = webkit_cookie_manager_get_all_cookies_finish(
                WEBKIT_COOKIE_MANAGER(source), result, nullptr);
            std::vector<Cookie> cookies;
            for (GList* item = list; item != nullptr; item = item->next) {
                auto* cookie = static_cast<SoupCookie*>(item->data);
                cookies.push_back(
                    Cookie{soup_cookie_get_name(cookie), soup_cookie_get_value(cookie),
                           soup_cookie_get_domain(cookie), soup_cookie_get_path(cookie)});
            }
            // Frees the list and its cookies together; the results were copied out above, so the
            // completion does not depend on them.
            g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
            // A caller may pass an empty function when it does not care about the outcome.
            if (*done)
                (*done)(std::move(cookies));
        },
        Hold(std::move(done)));
}

void DesktopCookieStorage::DeleteCookie(const Cookie& cookie, Done done) {
    // The max age of -1 gives the cookie no expiry date.
    SoupCookie* soup = soup_cookie_new(cookie.name.c_str(), cookie.value.c_str(),
                                       cookie.domain.c_str(), cookie.path.c_str(), -1);
    webkit_cookie_manager_delete_cookie(
        CookieManager(), soup, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            const auto done = Take<Done>(data);
            webkit_cookie_manager_delete_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result,
                                                       nullptr);
            if (*done)
                (*done)();
        },
        Hold(std::move(done)));
    // soup_cookie_new gave this method ownership, so the cookie is freed here and not in the
    // callback.
    soup_cookie_free(soup);
}

void DesktopUrlCache::RemoveAllCachedResponses(Done done) {
    // The time span of 0 clears entries whatever their age. Only the two cache types are named, so
    // cookies and other site data stay.
    webkit_website_data_manager_clear(
        webkit_network_session_get_website_data_manager(Session()),
        static_cast<WebKitWebsiteDataTypes>(WEBKIT_WEBSITE_DATA_MEMORY_CACHE |
                                            WEBKIT_WEBSITE_DATA_DISK_CACHE),
        0, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            const auto done = Take<Done>(data);
            webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result,
                                                     nullptr);
            if (*done)
                (*done)();
        },
        Hold(std::move(done)));
}

}  // namespace exhibra::platform::desktop
