// Fuzzes page-command URLs: the query parser, the command and parameter reading, the escapes
// of the routes, and the navigation policy with its once-only decision. Every input is also a
// value sent back to the page on every route the application writes, in each of its places: the
// page's one decoding must give it back, and the policy must let the route through untouched.
#include <glib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_delegate.h"
#include "app/application.h"
#include "app/query_collection.h"
#include "app/shell/navigation_delegate.h"
#include "app/shell/url_helper.h"
#include "app/texts.h"
#include "core/log.h"
#include "platform/headless/headless_host.h"
#include "platform/headless/headless_web_view.h"

namespace {

using namespace exhibra;

struct Shell {
    Shell() : host(std::make_unique<platform::headless::HeadlessHost>()) {
        // The commands' log lines would only slow the runs down.
        core::SetLogSink([](std::string_view) {});
        app::RegisterShellClasses();
        delegate = std::make_shared<app::AppDelegate>();
        app::AppDelegate::SetCurrent(delegate);
        web_view = std::make_shared<platform::headless::HeadlessWebView>(platform::Rect{});
        web_view->SetNavigationDelegate(std::make_shared<app::CustomWKNavigationDelegate>());
        // The application's own page, so that commands are read, not refused.
        web_view->Commit(std::string(app::texts::DefaultStartUrl));
    }
    std::unique_ptr<platform::headless::HeadlessHost> host;
    std::shared_ptr<app::AppDelegate> delegate;
    std::shared_ptr<platform::headless::HeadlessWebView> web_view;
};

Shell& TheShell() {
    static Shell* shell = new Shell();
    return *shell;
}

// What the page does with a route's value: one percent-decoding (no '+' for a space).
std::string PageDecode(std::string_view escaped) {
    const std::string text(escaped);
    GBytes* bytes = g_uri_unescape_bytes(text.c_str(), -1, nullptr, nullptr);
    if (bytes == nullptr)
        std::abort();
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    std::string decoded(data == nullptr ? "" : std::string(data, size));
    g_bytes_unref(bytes);
    return decoded;
}

// A route URL as the page sees it must pass the policy untouched and mark nothing.
void CheckRouteUrl(const std::string& url) {
    Shell& shell = TheShell();
    const size_t opened = shell.host->OpenedUrls().size();
    const auto decision = shell.web_view->OfferNavigation(url);
    if (decision->policy != platform::NavigationActionPolicy::Allow)
        std::abort();
    if (app::UrlHelper::HasMarker(url, app::texts::MarkedPageText1, true) ||
        app::UrlHelper::HasMarker(url, app::texts::MarkedPageText2, true) ||
        app::UrlHelper::HasMarker(url, app::texts::PageCheckMarker) ||
        shell.host->OpenedUrls().size() != opened)
        std::abort();
}

void CheckEscapes(std::string_view text) {
    // The escaped form holds only unreserved bytes and escapes, and decodes back to the text.
    const std::string escaped = app::UrlHelper::EscapeComponent(text);
    if (escaped.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                  "0123456789-._~%") != std::string::npos ||
        PageDecode(escaped) != text || app::UrlDecode(escaped) != text)
        std::abort();
    // Every route the application writes, with the value in each of its places: a request is
    // made, the values stay in the fragment, and the page reads each back.
    const std::string base = "http://h/p?lang=en";
    const std::string join(app::texts::DeepLinkJoin);
    for (const app::texts::RouteForm& form : app::texts::RouteForms) {
        const std::string routed =
            base + app::UrlHelper::RouteFragment(
                       form, std::vector<std::string>(static_cast<size_t>(form.values),
                                                      std::string(text)));
        if (!platform::UrlRequest::FromString(routed) || routed.rfind('#') != base.size())
            std::abort();
        std::string_view values = std::string_view(routed).substr(base.size() + form.route.size());
        for (int i = 0; i < form.values; ++i) {
            const size_t end = i + 1 < form.values ? values.find(join) : values.size();
            if (end == std::string_view::npos || PageDecode(values.substr(0, end)) != text)
                std::abort();
            values.remove_prefix(std::min(values.size(), end + join.size()));
        }
        CheckRouteUrl(routed);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const app::QueryCollection query = app::QueryCollection::Parse(input);
    (void)query.Get(app::texts::CommandParam);
    (void)app::UrlHelper::ParseCommand(input);
    (void)app::UrlHelper::GetFragment(input);
    (void)app::UrlHelper::CommandParameters(input);
    CheckEscapes(input);

    // Through the policy: as it stands, or as the query of a command URL.
    Shell& shell = TheShell();
    std::string url(input);
    if ((data[0] & 1) != 0)
        url = "http://h" + std::string(app::texts::CommandMarker) + "?" + url;
    // Asked by the page, or by a frame whose address is the input itself.
    std::optional<platform::NavigationSource> source;
    if ((data[0] & 2) != 0)
        source =
            platform::NavigationSource{platform::NavigationSource::Frame::Sub, std::string(input)};
    const auto decision =
        shell.web_view->OfferNavigation(url, platform::NavigationType::Other, source);
    if (!decision->policy)
        std::abort();
    shell.host->RunUntilIdle();
    return 0;
}
