#include "app/shell/navigation_delegate.h"

#include <algorithm>

#include "app/app_delegate.h"
#include "app/app_globals.h"
#include "app/app_settings.h"
#include "app/query_collection.h"
#include "app/shell/page_commands.h"
#include "app/shell/ui_helper.h"
#include "app/shell/url_helper.h"
#include "app/shell/web_view_controller.h"
#include "app/texts.h"
#include "core/log.h"
#include "platform/host.h"

namespace exhibra::app {
namespace {

using platform::NavigationActionPolicy;

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

}  // namespace

void CustomWKNavigationDelegate::DecidePolicy(platform::WebView& web_view,
                                              const platform::NavigationAction& action,
                                              platform::DecisionHandler decision) {
    NavigationActionPolicy policy = NavigationActionPolicy::Cancel;
    try {
        policy = Decide(web_view, action.url);
    } catch (...) {
        // Whatever failed, the engine still gets its one answer, and a URL we could not judge
        // is not loaded.
    }
    decision(policy);
}

NavigationActionPolicy CustomWKNavigationDelegate::Decide(platform::WebView& web_view,
                                                          const std::string& url) {
    const std::optional<std::string> scheme = SplitUrl(url).scheme;
    if (scheme == texts::LocalCommandScheme) {
        WebViewController::HandleLocalCommand(web_view, url);
        return NavigationActionPolicy::Cancel;
    }
    if (scheme == texts::PassThroughScheme)
        return NavigationActionPolicy::Allow;
    if (UrlHelper::HasMarker(url, texts::CommandMarker)) {
        try {
            RunPageCommand(url);
        } catch (...) {
            // A command that cannot run ends silently; the page learns nothing either way.
        }
        return NavigationActionPolicy::Cancel;
    }
    if (std::any_of(texts::ExternalLinkMarkers.begin(), texts::ExternalLinkMarkers.end(),
                    [&](std::string_view marker) { return UrlHelper::HasMarker(url, marker); })) {
        platform::CurrentHost().App().OpenUrl(url);
        return NavigationActionPolicy::Cancel;
    }
    if (UrlHelper::HasMarker(url, texts::ContinueMirroringMarker)) {
        if (const auto delegate = AppDelegate::Current())
            delegate->ContinueMirroring();
        return NavigationActionPolicy::Cancel;
    }
    return NavigationActionPolicy::Allow;
}

void CustomWKNavigationDelegate::DidStartProvisionalNavigation(platform::WebView& /*web_view*/) {
    core::Log(texts::LogNavigationStarted);
}

void CustomWKNavigationDelegate::DidFinishNavigation(platform::WebView& web_view) {
    if (!IsSessionMode(AppGlobals::ModeName()))
        return;
    const auto url = web_view.Url();
    if (url && UrlHelper::HasMarker(*url, texts::PageCheckMarker))
        web_view.EvaluateJavaScript(std::string(texts::PageCheckScript), &OnPageCheckResult);
}

void CustomWKNavigationDelegate::OnPageCheckResult(const platform::ScriptResult& result) {
    const auto delegate = AppDelegate::Current();
    if (!delegate)
        return;
    if (result.error) {
        core::Log(texts::LogPageCheckFailed, result.error->description);
        delegate->ResetSession();
        return;
    }
    if (result.description && Contains(*result.description, texts::PageCheckResetMarker)) {
        delegate->ResetSession();
    } else if (AppGlobals::SessionStartPending()) {
        AppGlobals::SetSessionStartPending(false);
        delegate->BeginSession();
    }
}

void CustomWKNavigationDelegate::DidFailNavigation(platform::WebView& /*web_view*/,
                                                   const platform::NavigationError& error) {
    core::Log(texts::LogNavigationFailed, error.code, error.description);
    if (error.code == platform::kCancelledErrorCode)
        return;
    platform::PostToMain(&ShowLoadErrorAlert);
}

void CustomWKNavigationDelegate::DidFailProvisionalNavigation(
    platform::WebView& /*web_view*/, const platform::NavigationError& error) {
    core::Log(texts::LogProvisionalFailed, error.code, error.description);
}

void CustomWKNavigationDelegate::ShowLoadErrorAlert() {
    UiHelper::ShowAlertNow(std::string(texts::ConnectionErrorTitle),
                           std::string(texts::ConnectionErrorMessage), {});
}

}  // namespace exhibra::app
