#include "app/shell/navigation_delegate.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <utility>

#include "app/app_delegate.h"
#include "app/app_globals.h"
#include "app/app_settings.h"
#include "app/query_collection.h"
#include "app/shell/own_pages.h"
#include "app/shell/page_commands.h"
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
using platform::WithoutFragment;

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// The policy's tests in their order; the first that matches decides.
enum class Rule { LocalCommand, PassThrough, PageCommand, ExternalLink, ContinueMirroring, None };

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

bool IsPageAction(Rule rule) {
    return rule != Rule::PassThrough && rule != Rule::None;
}

bool IsHttp(std::string_view url) {
    std::string scheme = SplitUrl(url).scheme.value_or("");
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return scheme == "http" || scheme == "https";
}

// Who asked for a page action, as far as that decides whether it acts.
struct Sender {
    enum class Kind { Own, Foreign, Unnamed };
    Kind kind = Kind::Own;
    std::string name;  // what the refusal names: an origin, a scheme, or the unnamed asker
};

Sender Foreign(std::string_view url) {
    return {
        Sender::Kind::Foreign,
        OriginOf(url).value_or(SplitUrl(url).scheme.value_or(std::string(texts::UnnamedSender)))};
}

// The page in the main frame must be ours, and so must the document that asked; a subframe of
// our origin passes, since it can script the page around it anyway. The engine names the asker
// by the referrer, which only an HTTP navigation from an HTTP page carries (a document may still
// send none): for any other, an unnamed asker is whoever is in the page, which the page's frames
// tell.
Sender SenderOf(const platform::WebView& web_view, const platform::NavigationAction& action) {
    if (action.source.frame == platform::NavigationSource::Frame::Application)
        return {};
    const std::string page = web_view.Url().value_or("");
    if (!IsOwnPage(page))
        return Foreign(action.source.url.value_or(page));
    if (!action.source.url) {
        if (IsHttp(action.url) && IsHttp(page))
            return {Sender::Kind::Foreign, std::string(texts::UnnamedSender)};
        return {Sender::Kind::Unnamed, {}};
    }
    if (!IsOwnPage(*action.source.url))
        return Foreign(*action.source.url);
    return {};
}

}  // namespace

void CustomWKNavigationDelegate::DecidePolicy(platform::WebView& web_view,
                                              const platform::NavigationAction& action,
                                              platform::DecisionHandler decision) {
    NavigationActionPolicy policy = NavigationActionPolicy::Cancel;
    try {
        const Rule rule = RuleFor(action.url);
        FollowOwnLoad(action, !IsPageAction(rule));
        if (IsPageAction(rule)) {
            const Sender sender = SenderOf(web_view, action);
            if (sender.kind == Sender::Kind::Foreign) {
                core::Log(texts::LogForeignPageRefused, sender.name);
                decision(NavigationActionPolicy::Cancel);
                return;
            }
            if (sender.kind == Sender::Kind::Unnamed) {
                DecideWhenFramesAnswer(web_view, action.url, std::move(decision));
                return;
            }
        }
        policy = Decide(web_view, action.url);
    } catch (...) {
        // Whatever failed, the engine still gets its one answer, and a URL we could not judge
        // is not loaded.
    }
    decision(policy);
}

// While every frame in the page is of the page's origin, whoever asked is of it too; the page's
// frames are asked before the action runs, and the page must still be there when they answer.
void CustomWKNavigationDelegate::DecideWhenFramesAnswer(platform::WebView& web_view,
                                                        const std::string& url,
                                                        platform::DecisionHandler decision) {
    auto held = std::make_shared<platform::DecisionHandler>(std::move(decision));
    const std::weak_ptr<platform::View> weak = web_view.weak_from_this();
    try {
        web_view.CheckFramesShareOrigin(
            [weak, held, url, page = web_view.Url().value_or("")](bool same) {
                NavigationActionPolicy policy = NavigationActionPolicy::Cancel;
                try {
                    const auto view = std::static_pointer_cast<platform::WebView>(weak.lock());
                    const auto shown = view ? view->Url() : std::nullopt;
                    // A move within the same document keeps its frames.
                    if (same && shown && WithoutFragment(*shown) == WithoutFragment(page)) {
                        policy = Decide(*view, url);
                    } else if (view) {
                        core::Log(texts::LogForeignPageRefused, texts::UnnamedSender);
                    }
                } catch (...) {
                    // As in DecidePolicy: one answer, and the URL is not loaded.
                }
                (*held)(policy);
            });
    } catch (...) {
        if (!held->WasCalled())
            (*held)(NavigationActionPolicy::Cancel);
    }
}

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

// An action that loads: the application's own load of one of its pages begins to be followed
// (or goes on, when the application loads where the followed load is going: a route given while
// it is under way), a server's redirect of it moves on where it goes, anything else ends the
// following (a subframe's action too, as the engine may not say whose it is).
void CustomWKNavigationDelegate::FollowOwnLoad(const platform::NavigationAction& action,
                                               bool loads) {
    const std::string_view to = WithoutFragment(action.url);
    if (loads && action.source.frame == platform::NavigationSource::Frame::Application &&
        (IsOwnPage(action.url) || own_load_ == to)) {
        own_load_ = std::string(to);
    } else if (loads && action.redirect && own_load_) {
        own_load_ = std::string(to);
    } else {
        own_load_.reset();
    }
}

void CustomWKNavigationDelegate::DidCommitNavigation(platform::WebView& web_view) {
    const auto followed = std::exchange(own_load_, std::nullopt);
    const auto url = web_view.Url();
    if (followed && url && WithoutFragment(*url) == *followed)
        NoteOwnLoadArrived(*url);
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

void CustomWKNavigationDelegate::WebContentProcessDidTerminate(
    platform::WebView& web_view, platform::WebProcessTermination reason) {
    // Nothing of the dead page stays on screen, nor shows later.
    if (const auto panels = std::dynamic_pointer_cast<UIDelegate>(web_view.GetUIDelegate()))
        panels->ClosePanels();
    const auto host = UiHelper::MainViewController();
    if (host && host->WebView.get() == &web_view)
        host->OnWebProcessEnded(reason);
}

void CustomWKNavigationDelegate::ShowLoadErrorAlert() {
    UiHelper::ShowAlertNow(std::string(texts::ConnectionErrorTitle),
                           std::string(texts::ConnectionErrorMessage), {});
}

}  // namespace exhibra::app
