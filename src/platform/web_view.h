// The web view with its configuration, navigation delegate, UI delegate and script handlers.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/once.h"
#include "platform/view.h"

namespace exhibra::platform {

// A request for a URL. Made only from text that parses as a URL reference.
class UrlRequest {
  public:
    // Nullopt for text that no URL can be made of (characters outside the URL set, a broken
    // percent escape, an empty text).
    static std::optional<UrlRequest> FromString(std::string_view url);
    const std::string& Url() const { return url_; }

  private:
    explicit UrlRequest(std::string url) : url_(std::move(url)) {}
    std::string url_;
};

// The URL up to its first '#': the document a URL names, whatever its fragment.
inline std::string_view WithoutFragment(std::string_view url) {
    return url.substr(0, url.find('#'));
}

// Whether loading `url` over `document_url` moves within that document: a URL with a fragment
// that names the same document. The very same URL is loaded anew.
inline bool MovesWithinDocument(std::string_view url, std::string_view document_url) {
    return url != document_url && url.find('#') != std::string_view::npos &&
           WithoutFragment(url) == WithoutFragment(document_url);
}

// A document's origin as a page spells it: "null" for one without a host (file:, data:, about:).
std::string OriginOfDocument(const std::string& url);

enum class NavigationType {
    LinkActivated = 0,
    FormSubmitted = 1,
    BackForward = 2,
    Reload = 3,
    FormResubmitted = 4,
    Other = -1
};

// Who asked for a navigation, as far as the engine tells.
struct NavigationSource {
    enum class Frame {
        Application,  // the application's own load (LoadRequest, LoadHtmlString)
        Main,         // the page in the web view's main frame
        Sub,          // a frame inside the page
        Unknown       // a page's document, the engine does not say in which frame
    };
    Frame frame = Frame::Main;
    // The asking document's URL, or only its origin where the engine trims it; nullopt when the
    // engine names no document (always for the application's own loads).
    std::optional<std::string> url;
};

struct NavigationAction {
    std::string url;
    NavigationType type = NavigationType::Other;
    NavigationSource source;
    // The engine follows a server's redirect of the navigation under way; the source is that
    // navigation's.
    bool redirect = false;
};

enum class NavigationActionPolicy { Cancel = 0, Allow = 1 };

// Must run exactly once per navigation action; the headless backend aborts on a second call or
// on a handler dropped uncalled.
using DecisionHandler = OnceFunction<void(NavigationActionPolicy)>;

// The engine's code for a load that was cancelled (a new load replaced it, or a policy said no).
inline constexpr int kCancelledErrorCode = -999;

struct NavigationError {
    int code = 0;
    std::string domain;
    std::string description;
};

// The result of evaluating a script: a description of the value, or an error.
struct ScriptResult {
    std::optional<std::string> description;
    std::optional<NavigationError> error;
};
using ScriptCompletion = std::function<void(const ScriptResult& result)>;

struct ScriptMessage {
    std::string name;
    std::string body;
};

// What the main frame shows: its committed document, and the frames in it at any depth (in shadow
// trees too), as each reported itself when it started and when it went.
struct ShownDocument {
    std::string url;  // as it committed; a later move within the document keeps it
    // A frame of an origin other than the document's, an opaque one included; also while the
    // document has not reported itself yet, as then nothing can vouch for its frames.
    bool holds_foreign_frame = false;
    // A frame of an opaque origin (a sandboxed or data: document) below the main frame: the
    // engine names its asks by the document that made it, so they cannot be told from that one's.
    bool holds_opaque_frame = false;

    bool operator==(const ShownDocument&) const = default;
};

// Why the engine's web process, the one that runs the page, ended.
enum class WebProcessTermination { Crashed, ExceededMemoryLimit, EndedByApplication };
// For log lines.
std::string_view DescribeTermination(WebProcessTermination reason);

class WebView;

// Every callback runs on the main thread. The base versions do nothing, except DecidePolicy,
// which allows.
class NavigationDelegate : public Object {
  public:
    virtual void DecidePolicy(WebView& web_view, const NavigationAction& action,
                              DecisionHandler decision) {
        (void)web_view;
        (void)action;
        decision(NavigationActionPolicy::Allow);
    }
    virtual void DidStartProvisionalNavigation(WebView& /*web_view*/) {}
    virtual void DidCommitNavigation(WebView& /*web_view*/) {}
    virtual void DidFinishNavigation(WebView& /*web_view*/) {}
    virtual void DidFailNavigation(WebView& /*web_view*/, const NavigationError& /*error*/) {}
    virtual void DidFailProvisionalNavigation(WebView& /*web_view*/,
                                              const NavigationError& /*error*/) {}
    // The page's web process ended: the view keeps its last picture and answers nothing until
    // the next load.
    virtual void WebContentProcessDidTerminate(WebView& /*web_view*/,
                                               WebProcessTermination /*reason*/) {}
};

// Script panels: the completion runs once, when the user answers; the page waits until then.
// The base versions answer at once (alert: done; confirm: false).
class UIDelegate : public Object {
  public:
    virtual void RunJavaScriptAlertPanel(WebView& web_view, const std::string& message,
                                         OnceFunction<void()> completion);
    virtual void RunJavaScriptConfirmPanel(WebView& web_view, const std::string& message,
                                           OnceFunction<void(bool)> completion);
};

class ScriptMessageHandler : public Object {
  public:
    virtual void DidReceiveScriptMessage(const ScriptMessage& message) = 0;
};

// The scroll view's delegate; the shell's answers no message.
class ScrollViewDelegate : public Object {};

struct WebViewConfiguration {
    bool javascript_enabled = true;
    // Script message handlers by the name pages post to.
    std::map<std::string, std::shared_ptr<ScriptMessageHandler>> script_message_handlers;
};

// Made by Host::CreateWebView. The web view owns its delegates.
class WebView : public View {
  public:
    explicit WebView(Rect frame) : View(frame) {}

    // The application's own load. What the shell relies on:
    // - a URL that moves within the document of the application's load still on its way
    //   (MovesWithinDocument) is a route for it: held, and moved to once that load commits; it
    //   goes with that load when the load fails or something else replaces it (another load, a
    //   page's link, the web process's end);
    // - else a URL that moves within the document shown (committed; the page may have changed
    //   its URL since) while the page's own load (a link) is on its way waits for that load, and
    //   then moves within the page that commits (dropped when that is of another origin), or
    //   within the page that stays when the link comes to nothing; it never cancels the link;
    // - else such a URL moves there, whatever path the last load took: the page's own loads go
    //   on, and no start, commit or finish is reported;
    // - anything else (the very same URL included) is a new load, which replaces whatever is on
    //   its way (reported as cancelled once started).
    // The newest load is the one on its way: while it is, Url() gives its URL (not the document
    // before, which the engine may still name), or the held route once one is held. After
    // the web process's end no document is shown: the next load is a new one.
    virtual void LoadRequest(const UrlRequest& request) = 0;
    // An empty base URL loads with no base.
    virtual void LoadHtmlString(const std::string& html, const std::string& base_url) = 0;
    virtual void StopLoading() = 0;
    // The completion may be empty; it runs on the main thread.
    virtual void EvaluateJavaScript(const std::string& script, ScriptCompletion completion) = 0;
    // The route held for the application's load on its way, else the URL of a load on its way
    // (where the server's redirects took it), else the document shown (as the page may have
    // changed it); nullopt before the first load and from the web process's end to the next load
    // (the engine forgets the page). While the navigation delegate hears of the end, what the
    // view was to show.
    virtual std::optional<std::string> Url() const = 0;
    // The document the main frame shows at this moment, committed (never a load on its way), and
    // whether it holds another origin's frame; nullopt before the first commit and after the web
    // process ended. Read when a navigation asks: the engine tells the view of frames coming and
    // going in the order they did, interleaved with its navigation actions.
    virtual std::optional<ShownDocument> Shown() const = 0;

    virtual void SetCustomUserAgent(std::string user_agent) = 0;
    virtual std::string CustomUserAgent() const = 0;
    virtual void SetAllowsBackForwardNavigationGestures(bool allowed) = 0;
    virtual void SetScrollBounces(bool bounces) = 0;
    virtual void SetScrollViewDelegate(std::shared_ptr<ScrollViewDelegate> delegate) = 0;

    void SetNavigationDelegate(std::shared_ptr<NavigationDelegate> delegate) {
        navigation_delegate_ = std::move(delegate);
    }
    std::shared_ptr<NavigationDelegate> GetNavigationDelegate() const {
        return navigation_delegate_;
    }
    void SetUIDelegate(std::shared_ptr<UIDelegate> delegate) { ui_delegate_ = std::move(delegate); }
    std::shared_ptr<UIDelegate> GetUIDelegate() const { return ui_delegate_; }

    std::string KindName() const override { return "WebView"; }

  private:
    std::shared_ptr<NavigationDelegate> navigation_delegate_;
    std::shared_ptr<UIDelegate> ui_delegate_;
};

// The older web view for locally generated pages: HTML with a base URL and a hook that decides
// each load.
class LegacyWebView : public View {
  public:
    using ShouldStartLoad =
        std::function<bool(LegacyWebView& view, const std::string& url, NavigationType type)>;
    using LoadError = std::function<void(LegacyWebView& view, const NavigationError& error)>;
    // The engine's process behind the view ended: the view keeps its last picture and answers
    // nothing until it loads again. Main thread.
    using ProcessEnded = std::function<void(LegacyWebView& view)>;

    explicit LegacyWebView(Rect frame) : View(frame) {}

    virtual void LoadHtmlString(const std::string& html, const std::string& base_url) = 0;
    virtual void SetScalesPageToFit(bool scales) = 0;
    virtual void SetScrollBounces(bool bounces) = 0;

    void SetShouldStartLoad(ShouldStartLoad hook) { should_start_load_ = std::move(hook); }
    const ShouldStartLoad& GetShouldStartLoad() const { return should_start_load_; }
    void SetLoadError(LoadError handler) { load_error_ = std::move(handler); }
    const LoadError& GetLoadError() const { return load_error_; }
    void SetProcessEnded(ProcessEnded handler) { process_ended_ = std::move(handler); }
    const ProcessEnded& GetProcessEnded() const { return process_ended_; }

    std::string KindName() const override { return "LegacyWebView"; }

  private:
    ShouldStartLoad should_start_load_;
    LoadError load_error_;
    ProcessEnded process_ended_;
};

}  // namespace exhibra::platform
