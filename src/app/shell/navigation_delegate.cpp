/*
 * Decides for each navigation whether the engine loads it or the application acts in its place.
 * DecidePolicy sorts the URL into a rule, has senders_ judge the asking page where the rule is a
 * page action, and lets Decide carry the rule out. The load callbacks keep senders_ informed,
 * report failures and, in session modes, run a check script whose result resets or begins the
 * session.
 */
#include "app/shell/navigation_delegate.h"

#include <algorithm>

#include "app/app_delegate.h"
#include "app/app_globals.h"
#include "app/app_settings.h"
#include "app/query_collection.h"
#include "app/shell/page_commands.h"
#include "app/shell/sender_rule.h"
#include "app/shell/ui_helper.h"
#include "app/shell/url_helper.h"
#include "app/shell/web_delegates.h"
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

// The policy's tests in their order; the first that matches decides.
enum class Rule { LocalCommand, PassThrough, PageCommand, ExternalLink, ContinueMirroring, None };

// The order settles URLs that fit several rules: one with the local-command scheme that also holds
// the command marker is a LocalCommand. A URL without a scheme leaves the optional empty, which
// equals neither scheme text, so the markers decide.
Rule RuleFor(const std::string& url) {
    const std::optional<std::string> scheme = SplitUrl(url).scheme;
    if (scheme == texts::LocalCommandScheme)
        return Rule::LocalCommand;
    if (scheme == texts::PassThroughScheme)
        return Rule::PassThrough;
    if (UrlHelper::HasMarker(url, texts::CommandMarker))
        return Rule::PageCommand;
    if (std::any_of(texts::ExternalLinkMarkers.begin(), texts::ExternalLinkMarkers.end(),
                    [&](std::string_view marker) { return UrlHelper::HasMarker(url, marker); })) {
        return Rule::ExternalLink;
    }
    if (UrlHelper::HasMarker(url, texts::ContinueMirroringMarker))
        return Rule::ContinueMirroring;
    return Rule::None;
}

// These rules make the application act for the page, so the sender is checked first. PassThrough
// and None only let the engine load.
bool IsPageAction(Rule rule) {
    return rule != Rule::PassThrough && rule != Rule::None;
}

}  // namespace

void CustomWKNavigationDelegate::DecidePolicy(platform::WebView& web_view,
                                              const platform::NavigationAction& action,
                                              platform::DecisionHandler decision) {
    // Cancel is the starting value, so a refusal or an exception leaves the navigation stopped
    // unless Decide has returned something else.
    NavigationActionPolicy policy = NavigationActionPolicy::Cancel;
    try {
        const Rule rule = RuleFor(action.url);
        const auto refusal = IsPageAction(rule) ? senders_.Refusal(web_view, action) : std::nullopt;
        // The sender rule hears of a refused action too, and before Decide can start another load
        // in the same view. The flag is true for PassThrough and None, the two rules that Decide
        // answers with Allow.
        senders_.Follow(action, !IsPageAction(rule));
        if (refusal)
            core::Log(texts::LogForeignPageRefused, *refusal);
        else
            policy = Decide(web_view, action.url);
    } catch (...) {
        // Whatever failed, the engine still gets its one answer, and a URL we could not judge
        // is not loaded.
    }
    decision(policy);
}

// Sorts the URL again; the rule depends on the text alone, so it is the one DecidePolicy saw. An
// exception from the local-command, external-link or mirroring case is not caught here but ends in
// DecidePolicy's catch, which leaves Cancel.
NavigationActionPolicy CustomWKNavigationDelegate::Decide(platform::WebView& web_view,
                                                          const std::string& url) {
    switch (RuleFor(url)) {
        case Rule::LocalCommand:
            WebViewController::HandleLocalCommand(web_view, url);
            return NavigationActionPolicy::Cancel;
        case Rule::PassThrough:
            return NavigationActionPolicy::Allow;
        case Rule::PageCommand:
            try {
                RunPageCommand(url);
            } catch (...) {
                // A command that cannot run ends silently; the page learns nothing either way.
            }
            return NavigationActionPolicy::Cancel;
        case Rule::ExternalLink:
            platform::CurrentHost().App().OpenUrl(url);
            return NavigationActionPolicy::Cancel;
        case Rule::ContinueMirroring:
            if (const auto delegate = AppDelegate::Current())
                delegate->ContinueMirroring();
            return NavigationActionPolicy::Cancel;
        case Rule::None:
            break;
    }
    return NavigationActionPolicy::Allow;
}

void CustomWKNavigationDelegate::DidCommitNavigation(platform::WebView& web_view) {
    senders_.Committed(web_view);
}

void CustomWKNavigationDelegate::DidStartProvisionalNavigation(platform::WebView& /*web_view*/) {
    core::Log(texts::LogNavigationStarted);
}

// The check runs only in session modes and on pages whose URL holds the check marker. The callback
// is a static function, so a script still running holds no pointer to this delegate.
void CustomWKNavigationDelegate::DidFinishNavigation(platform::WebView& web_view) {
    if (!IsSessionMode(AppGlobals::ModeName()))
        return;
    const auto url = web_view.Url();
    if (url && UrlHelper::HasMarker(*url, texts::PageCheckMarker))
        web_view.EvaluateJavaScript(std::string(texts::PageCheckScript), &OnPageCheckResult);
}

// An error or the reset marker in the result resets the session. Any other result counts as a
// pass, and begins a session only if one is pending, as after the page command that requests a new
// session.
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
        // Cleared before the session begins, so that a further page check does not begin it a
        // second time.
        AppGlobals::SetSessionStartPending(false);
        delegate->BeginSession();
    }
}

void CustomWKNavigationDelegate::DidFailNavigation(platform::WebView& /*web_view*/,
                                                   const platform::NavigationError& error) {
    core::Log(texts::LogNavigationFailed, error.code, error.description);
    // A cancelled load is logged but brings no alert, since nothing failed for the user.
    if (error.code == platform::kCancelledErrorCode)
        return;
    // Posted so that the alert comes up after the engine's callback has returned; the function is
    // static and needs no live delegate by then.
    platform::PostToMain(&ShowLoadErrorAlert);
}

// Failures before the page commits are only logged, whereas DidFailNavigation also shows an alert.
void CustomWKNavigationDelegate::DidFailProvisionalNavigation(
    platform::WebView& /*web_view*/, const platform::NavigationError& error) {
    core::Log(texts::LogProvisionalFailed, error.code, error.description);
}

void CustomWKNavigationDelegate::WebContentProcessDidTerminate(
    platform::WebView& web_view, platform::WebProcessTermination reason) {
    // Nothing of the dead page stays on screen, nor shows later.
    ClosePagePanels(web_view);
    const auto host = UiHelper::MainViewController();
    // Compared by identity: only the main controller's own web view is recovered. For another web
    // view, closing its panels is all that happens here.
    if (host && host->WebView.get() == &web_view)
        host->OnWebProcessEnded(reason);
}

void CustomWKNavigationDelegate::ShowLoadErrorAlert() {
    UiHelper::ShowAlertNow(std::string(texts::ConnectionErrorTitle),
                           std::string(texts::ConnectionErrorMessage), {});
}

}  // namespace exhibra::app
