// The headless web view: records loads and scripts and lets a test play the web engine.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/frame_census.h"
#include "platform/web_view.h"

namespace exhibra::platform::headless {

struct RecordedLoad {
    enum class Kind { Request, Html };
    Kind kind = Kind::Request;
    std::string url;  // the request's URL, or the base URL of an HTML load
    std::string html;
};

struct RecordedScript {
    std::string script;
    bool has_completion = false;
    bool answered = false;
};

// The policy a navigation action received; empty until the delegate decided.
struct PendingDecision {
    std::optional<NavigationActionPolicy> policy;
};

// The answer a script panel received; empty until the page's panel was answered.
struct PanelAnswer {
    bool answered = false;
    bool confirmed = false;  // confirm panels: the value the page sees
};

class HeadlessWebView : public WebView {
  public:
    explicit HeadlessWebView(Rect frame) : WebView(frame) {}

    // --- what the shell asked
    const std::vector<RecordedLoad>& Loads() const { return loads_; }
    std::vector<RecordedScript>& Scripts() { return scripts_; }
    int StopCount() const { return stops_; }
    bool BackForwardGestures() const { return back_forward_gestures_; }
    bool ScrollBounces() const { return scroll_bounces_; }

    // --- the engine, played by the test (main thread)
    // Offers a navigation action to the navigation delegate; the returned answer fills in when
    // the delegate decides. Without a delegate the action is allowed. Without a source the page
    // in the main frame asks (the document shown now).
    std::shared_ptr<PendingDecision> OfferNavigation(
        const std::string& url, NavigationType type = NavigationType::Other,
        std::optional<NavigationSource> source = std::nullopt);
    void StartProvisional();
    // Makes `url` the current URL and reports the commit; a commit of the document of the
    // application's load on its way is that load's, and the route held for it moves there.
    void Commit(const std::string& url);
    void Finish();
    void FailProvisional(int code, std::string description = {});
    void Fail(int code, std::string description = {});
    // Offer, then (when allowed) start, follow the server's redirects (each offered in turn; a
    // refused one fails the load as cancelled), commit and finish. Returns the last decision. A
    // history step is one of type BackForward from the source of the request it makes again.
    std::optional<NavigationActionPolicy> CompleteNavigation(
        const std::string& url, std::optional<NavigationSource> source = std::nullopt,
        NavigationType type = NavigationType::Other);
    // The server redirects the navigation under way to `url`: offered as the engine offers a
    // redirect of the application's own load (no referrer).
    std::shared_ptr<PendingDecision> OfferRedirect(const std::string& url);
    // Offers the action as it is: a redirect or a history step with the source the engine gives.
    std::shared_ptr<PendingDecision> Offer(const NavigationAction& action);
    // The server answers a request for `from` with a redirect to `to`.
    void SetRedirect(const std::string& from, std::string to) { redirects_[from] = std::move(to); }
    // A frame whose document is of `origin` (as a page spells it, "null" for an opaque one) comes
    // into the document shown, at any depth; returns the frame's name for RemoveFrame.
    std::string AddFrame(const std::string& origin);
    // The frame's document goes (the frame was removed, or it navigated).
    void RemoveFrame(const std::string& frame) { census_.Ended(frame); }
    // The engine's web process ends (crashed, killed, out of memory): the delegate hears why.
    void EndWebProcess(WebProcessTermination reason = WebProcessTermination::Crashed);
    // Answers the script at `index` with a value description or an error; runs its completion.
    void AnswerScript(size_t index, std::optional<std::string> description);
    void FailScript(size_t index, int code, std::string description);
    // The page opens an alert or confirm panel through the UI delegate.
    std::shared_ptr<PanelAnswer> RunAlertPanel(const std::string& message);
    std::shared_ptr<PanelAnswer> RunConfirmPanel(const std::string& message);
    // The page posts to a script message handler; false when no handler has the name.
    bool PostScriptMessage(const std::string& handler_name, const std::string& body);

    // When on, every LoadRequest plays, as a main-thread posting, what an engine that reaches
    // every page would: a new load's whole navigation (offer, and when allowed start, commit,
    // finish), a move within the page's offer.
    void SetAutoComplete(bool on) { auto_complete_ = on; }
    // When set, every evaluation is answered by it as a main-thread posting; nullopt leaves the
    // script to AnswerScript/FailScript.
    using ScriptResponder = std::function<std::optional<ScriptResult>(const std::string& script)>;
    void SetScriptResponder(ScriptResponder responder) { responder_ = std::move(responder); }

    // What a once-only handler does when misused (the host aborts while it lives).
    void SetViolationReaction(OnceViolation reaction) { violation_ = std::move(reaction); }
    void SetConfiguration(WebViewConfiguration configuration) {
        configuration_ = std::move(configuration);
    }
    const WebViewConfiguration& Configuration() const { return configuration_; }

    // --- WebView
    void LoadRequest(const UrlRequest& request) override;
    void LoadHtmlString(const std::string& html, const std::string& base_url) override;
    void StopLoading() override { ++stops_; }
    void EvaluateJavaScript(const std::string& script, ScriptCompletion completion) override;
    std::optional<std::string> Url() const override;
    std::optional<ShownDocument> Shown() const override { return census_.Shown(); }
    void SetCustomUserAgent(std::string user_agent) override {
        user_agent_ = std::move(user_agent);
    }
    std::string CustomUserAgent() const override { return user_agent_; }
    void SetAllowsBackForwardNavigationGestures(bool allowed) override {
        back_forward_gestures_ = allowed;
    }
    void SetScrollBounces(bool bounces) override { scroll_bounces_ = bounces; }
    void SetScrollViewDelegate(std::shared_ptr<ScrollViewDelegate> delegate) override {
        scroll_delegate_ = std::move(delegate);
    }

  private:
    // `arrived`: the commit is of the application's load on its way.
    void CommitDocument(const std::string& url, bool arrived);
    void PlayLater(std::function<void(HeadlessWebView&)> step);
    // The main frame shows a new document, which reports itself at once.
    void NewDocument(const std::string& url);

    WebViewConfiguration configuration_;
    std::vector<RecordedLoad> loads_;
    std::vector<RecordedScript> scripts_;
    std::vector<ScriptCompletion> completions_;
    // The document shown, once committed and while its web process lives (`shown_`); none
    // after the process's end, as the engine forgets it.
    std::optional<std::string> url_;
    bool shown_ = false;
    // The application's load on its way, a route held for it, and what the view was to show as
    // its web process ended, while the delegate hears of it.
    std::optional<std::string> pending_;
    std::optional<std::string> held_route_;
    std::optional<std::string> url_at_end_;
    std::string user_agent_;
    bool back_forward_gestures_ = true;
    bool scroll_bounces_ = true;
    std::shared_ptr<ScrollViewDelegate> scroll_delegate_;
    int stops_ = 0;
    bool auto_complete_ = false;
    ScriptResponder responder_;
    OnceViolation violation_;
    std::map<std::string, std::string> redirects_;
    FrameCensus census_;
    int frames_ = 0;
};

class HeadlessLegacyWebView : public LegacyWebView {
  public:
    explicit HeadlessLegacyWebView(Rect frame) : LegacyWebView(frame) {}
    const std::vector<RecordedLoad>& Loads() const { return loads_; }
    bool ScalesPageToFit() const { return scales_; }
    bool ScrollBounces() const { return scroll_bounces_; }
    // The URL of the page shown: the base URL of the last HTML load, or a loaded link's URL.
    std::optional<std::string> Url() const { return url_; }
    // The page navigates: asks the should-start hook; true when the view would load it.
    bool Navigate(const std::string& url, NavigationType type = NavigationType::LinkActivated);
    // The engine's process behind the view ends: the process-ended handler hears it.
    void EndWebProcess();

    void LoadHtmlString(const std::string& html, const std::string& base_url) override;
    void SetScalesPageToFit(bool scales) override { scales_ = scales; }
    void SetScrollBounces(bool bounces) override { scroll_bounces_ = bounces; }

  private:
    std::vector<RecordedLoad> loads_;
    std::optional<std::string> url_;
    bool scales_ = false;
    bool scroll_bounces_ = true;
};

}  // namespace exhibra::platform::headless
