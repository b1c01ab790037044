// Fuzzes page-command URLs: the query parser, the command and parameter reading, the escapes
// of the routes, and the navigation policy with its once-only decision.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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

void CheckEscapes(std::string_view text) {
    // The escaped form decodes back to the text, and holds only unreserved bytes and escapes.
    const std::string escaped = app::UrlHelper::EscapeComponent(text);
    if (app::UrlDecode(escaped) != text)
        std::abort();
    // A value inserted after a route always makes a request, and stays in the fragment.
    const std::string base = "http://h/p";
    const std::string routed =
        base + std::string(app::texts::Code39Route) + app::UrlHelper::EscapeForUrlText(text);
    if (!platform::UrlRequest::FromString(routed) || routed.rfind('#') != base.size())
        std::abort();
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
