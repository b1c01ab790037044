/*
 * Plays a web engine in memory: loads and scripts are recorded, and navigations, frames, panels
 * and process ends happen when a caller asks for them, with the delegates told along the way.
 * LoadRequest sets pending_, CommitDocument turns it into url_, and Url() picks what the view
 * reports in between. Offer puts a navigation to the delegate, whose decision may come after the
 * call has returned. Automatic steps and script answers go through the host's PostToMain and hold
 * the view weakly. The simpler legacy view asks a hook before a navigation and moves its URL at
 * once.
 */
#include "platform/headless/headless_web_view.h"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <utility>

#include "platform/host.h"

namespace exhibra::platform::headless {
namespace {

using Frame = NavigationSource::Frame;

constexpr const char* kErrorDomain = "exhibra.web";

// As the engine does: a page loaded from a string shows its base URL, or a blank page's.
std::string UrlOfHtml(const std::string& base_url) {
    return base_url.empty() ? "about:blank" : base_url;
}

}  // namespace

void HeadlessWebView::NewDocument(const std::string& url) {
    // The census hears of the commit before the report of the new main frame. The counter is
    // shared with AddFrame and doesn't restart, so names stay unique within a view: main-1, then
    // frame-2, then main-3 for the next document.
    census_.Committed(url);
    const std::string origin = OriginOfDocument(url);
    census_.Started(FrameReport{"main-" + std::to_string(++frames_), true, origin, origin});
}

std::string HeadlessWebView::AddFrame(const std::string& origin) {
    std::string frame = "frame-" + std::to_string(++frames_);
    const auto shown = census_.Shown();
    census_.Started(
        FrameReport{frame, false, origin, shown ? OriginOfDocument(shown->url) : "null"});
    return frame;
}

// The model of the contract the shell relies on, as the desktop's engine keeps it.
void HeadlessWebView::LoadRequest(const UrlRequest& request) {
    const std::string url = request.Url();
    loads_.push_back(RecordedLoad{RecordedLoad::Kind::Request, url, {}});
    // A move within the page still on its way can't be shown yet, so it waits for CommitDocument.
    // Only the latest one is kept, and nothing is posted for it even when auto_complete_ is on.
    if (pending_ && MovesWithinDocument(url, *pending_)) {
        held_route_ = url;
        return;
    }
    held_route_.reset();
    const NavigationSource own{Frame::Application, std::nullopt};
    // A move within the page shown takes effect at once and drops any load on its way. With
    // auto_complete_ the delegate is still offered it, but the decision doesn't undo url_, and no
    // start, commit or finish follows.
    if (shown_ && url_ && MovesWithinDocument(url, *url_)) {
        url_ = url;
        pending_.reset();
        if (auto_complete_)
            PlayLater([url, own](HeadlessWebView& self) {
                self.OfferNavigation(url, NavigationType::Other, own);
            });
        return;
    }
    pending_ = url;
    if (auto_complete_)
        PlayLater([url, own](HeadlessWebView& self) { self.CompleteNavigation(url, own); });
}

std::optional<std::string> HeadlessWebView::Url() const {
    // The order matters: first the URL kept for a process end, then the held route, then the load
    // on its way, and last the page shown. A failed load clears the middle two, so the view falls
    // back to the old page's URL.
    if (url_at_end_)
        return url_at_end_;
    if (held_route_)
        return held_route_;
    return pending_ ? pending_ : url_;
}

void HeadlessWebView::PlayLater(std::function<void(HeadlessWebView&)> step) {
    Host* host = CurrentHostOrNull();
    if (host == nullptr)
        return;
    // Held weakly, so that a queued step doesn't keep a closed view alive; it is skipped once the
    // view is gone. The view must be owned by a shared_ptr, or this is empty and no step runs.
    std::weak_ptr<View> weak = weak_from_this();
    host->PostToMain([weak, step = std::move(step)] {
        if (auto self = std::static_pointer_cast<HeadlessWebView>(weak.lock()))
            step(*self);
    });
}

// A page made from a string shows at once.
void HeadlessWebView::LoadHtmlString(const std::string& html, const std::string& base_url) {
    // No action is offered and the navigation delegate isn't told; a load or route still on its
    // way is forgotten.
    loads_.push_back(RecordedLoad{RecordedLoad::Kind::Html, base_url, html});
    url_ = UrlOfHtml(base_url);
    shown_ = true;
    pending_.reset();
    held_route_.reset();
    NewDocument(*url_);
}

void HeadlessWebView::EvaluateJavaScript(const std::string& script, ScriptCompletion completion) {
    // scripts_ and completions_ grow together, so one index names the same script in both. A
    // script without a completion takes up an empty slot.
    scripts_.push_back(RecordedScript{script, completion != nullptr, false});
    completions_.push_back(std::move(completion));
    if (!responder_)
        return;
    std::optional<ScriptResult> answer = responder_(script);
    if (!answer)
        return;
    size_t index = scripts_.size() - 1;
    std::weak_ptr<View> weak = weak_from_this();
    Host* host = CurrentHostOrNull();
    if (host == nullptr)
        return;
    host->PostToMain([weak, index, answer = *answer] {
        auto self = std::static_pointer_cast<HeadlessWebView>(weak.lock());
        // AnswerScript or FailScript may have answered while this was queued; the flag keeps the
        // completion to a single run.
        if (self == nullptr || self->scripts_[index].answered)
            return;
        self->scripts_[index].answered = true;
        // Runs a copy, since the completion may evaluate another script and so make completions_
        // reallocate.
        if (ScriptCompletion done = self->completions_[index])
            done(answer);
    });
}

std::shared_ptr<PendingDecision> HeadlessWebView::OfferNavigation(
    const std::string& url, NavigationType type, std::optional<NavigationSource> source) {
    NavigationAction action{url, type, source.value_or(NavigationSource{}), false};
    if (!source) {
        // The asking page is the document the census shows; url_ stands in when it has none.
        const auto shown = census_.Shown();
        action.source.url = shown ? std::optional(shown->url) : url_;
    }
    return Offer(action);
}

std::shared_ptr<PendingDecision> HeadlessWebView::OfferRedirect(const std::string& url) {
    return Offer(
        NavigationAction{url, NavigationType::Other, {Frame::Unknown, std::nullopt}, true});
}

std::shared_ptr<PendingDecision> HeadlessWebView::Offer(const NavigationAction& action) {
    // Shared with the handler, so the delegate may keep the handler and decide after this call
    // returns. Until then `policy` is empty.
    auto decision = std::make_shared<PendingDecision>();
    std::shared_ptr<NavigationDelegate> delegate = GetNavigationDelegate();
    if (delegate == nullptr) {
        decision->policy = NavigationActionPolicy::Allow;
        return decision;
    }
    delegate->DecidePolicy(
        *this, action,
        DecisionHandler([decision](NavigationActionPolicy policy) { decision->policy = policy; },
                        violation_));
    return decision;
}

void HeadlessWebView::StartProvisional() {
    if (auto delegate = GetNavigationDelegate())
        delegate->DidStartProvisionalNavigation(*this);
}

void HeadlessWebView::Commit(const std::string& url) {
    CommitDocument(url, pending_ && WithoutFragment(url) == WithoutFragment(*pending_));
}

void HeadlessWebView::CommitDocument(const std::string& url, bool arrived) {
    // A new document holds no frames yet; a move within the same one keeps them.
    const auto shown = census_.Shown();
    if (!shown || WithoutFragment(shown->url) != WithoutFragment(url))
        NewDocument(url);
    // The state is settled before the delegate is told, so that Url() already gives the new page
    // and a LoadRequest made from the callback isn't wiped by the reset.
    url_ = url;
    shown_ = true;
    pending_.reset();
    // The held route moves within the page that arrived; another page's commit drops it.
    if (const auto route = std::exchange(held_route_, std::nullopt); route && arrived)
        url_ = route;
    if (auto delegate = GetNavigationDelegate())
        delegate->DidCommitNavigation(*this);
}

void HeadlessWebView::Finish() {
    if (auto delegate = GetNavigationDelegate())
        delegate->DidFinishNavigation(*this);
}

void HeadlessWebView::FailProvisional(int code, std::string description) {
    // Cleared before the callback, so that a retry begun by the delegate keeps its own pending_.
    // url_ is left alone, as the old page is still the one shown.
    pending_.reset();
    held_route_.reset();
    if (auto delegate = GetNavigationDelegate()) {
        delegate->DidFailProvisionalNavigation(
            *this, NavigationError{code, kErrorDomain, std::move(description)});
    }
}

void HeadlessWebView::Fail(int code, std::string description) {
    pending_.reset();
    held_route_.reset();
    if (auto delegate = GetNavigationDelegate()) {
        delegate->DidFailNavigation(*this,
                                    NavigationError{code, kErrorDomain, std::move(description)});
    }
}

// The engine keeps the last picture, forgets the page's URL, and the next load is a new one.
void HeadlessWebView::EndWebProcess(WebProcessTermination reason) {
    // Read before the fields are cleared, so that the delegate can still ask which page was lost.
    // As url_ and pending_ are empty by then, a LoadRequest from the callback counts as a new load
    // even for the same URL.
    url_at_end_ = Url();
    url_.reset();
    shown_ = false;
    census_.Clear();
    pending_.reset();
    held_route_.reset();
    if (auto delegate = GetNavigationDelegate())
        delegate->WebContentProcessDidTerminate(*this, reason);
    // From here on Url() gives the load the delegate began in the callback, or nothing.
    url_at_end_.reset();
}

std::optional<NavigationActionPolicy> HeadlessWebView::CompleteNavigation(
    const std::string& url, std::optional<NavigationSource> source, NavigationType type) {
    std::shared_ptr<PendingDecision> decision = OfferNavigation(url, type, source);
    // An undecided policy is empty and so differs from Allow: the navigation stops here too, and a
    // later decision fills in the record without resuming it.
    if (decision->policy != NavigationActionPolicy::Allow)
        return decision->policy;
    StartProvisional();
    // A redirect comes with the request's referrer (none for the application's own load) and its
    // type (a history step's stays one).
    NavigationSource redirect_source = source.value_or(NavigationSource{Frame::Main, url_});
    if (redirect_source.frame == Frame::Application)
        redirect_source.frame = Frame::Unknown;
    std::string arrived = url;
    // An engine gives up after 20 redirects; so does this one, loading the last.
    for (int hops = 0; hops < 20; ++hops) {
        // The bound also ends a loop: with A redirected to B and B to A, a navigation to A makes
        // 20 hops and commits A.
        const auto to = redirects_.find(arrived);
        if (to == redirects_.end())
            break;
        arrived = to->second;
        decision = Offer(NavigationAction{arrived, type, redirect_source, true});
        if (decision->policy != NavigationActionPolicy::Allow) {
            // The start has already been reported, so a refusal here has to end in a reported
            // failure, unlike a refusal of the first offer. An undecided redirect is treated as
            // refused.
            FailProvisional(kCancelledErrorCode);
            return decision->policy;
        }
    }
    // pending_ holds the URL first asked for, so `url` is compared and not `arrived`; a redirected
    // load still counts as the application's. A page's own navigation to the same URL doesn't, and
    // the held route is dropped.
    CommitDocument(arrived, source && source->frame == Frame::Application && pending_ &&
                                WithoutFragment(url) == WithoutFragment(*pending_));
    Finish();
    return decision->policy;
}

void HeadlessWebView::AnswerScript(size_t index, std::optional<std::string> description) {
    if (index >= scripts_.size() || scripts_[index].answered)
        return;
    // Marked before the completion runs, so that one which comes back to this index finds it
    // answered and isn't run twice.
    scripts_[index].answered = true;
    if (ScriptCompletion done = completions_[index]) {
        done(ScriptResult{std::move(description), std::nullopt});
    }
}

void HeadlessWebView::FailScript(size_t index, int code, std::string description) {
    if (index >= scripts_.size() || scripts_[index].answered)
        return;
    // Shares the flag with AnswerScript, so a script gets either a value or an error, whichever
    // comes first.
    scripts_[index].answered = true;
    if (ScriptCompletion done = completions_[index]) {
        done(ScriptResult{std::nullopt,
                          NavigationError{code, kErrorDomain, std::move(description)}});
    }
}

std::shared_ptr<PanelAnswer> HeadlessWebView::RunAlertPanel(const std::string& message) {
    auto answer = std::make_shared<PanelAnswer>();
    std::shared_ptr<UIDelegate> delegate = GetUIDelegate();
    if (delegate == nullptr) {
        answer->answered = true;  // an engine without a UI delegate shows nothing and goes on
        return answer;
    }
    delegate->RunJavaScriptAlertPanel(
        *this, message, OnceFunction<void()>([answer] { answer->answered = true; }, violation_));
    return answer;
}

std::shared_ptr<PanelAnswer> HeadlessWebView::RunConfirmPanel(const std::string& message) {
    auto answer = std::make_shared<PanelAnswer>();
    std::shared_ptr<UIDelegate> delegate = GetUIDelegate();
    if (delegate == nullptr) {
        // `confirmed` stays false, so without a UI delegate the page sees a refusal.
        answer->answered = true;
        return answer;
    }
    delegate->RunJavaScriptConfirmPanel(*this, message,
                                        OnceFunction<void(bool)>(
                                            [answer](bool confirmed) {
                                                answer->answered = true;
                                                answer->confirmed = confirmed;
                                            },
                                            violation_));
    return answer;
}

bool HeadlessWebView::PostScriptMessage(const std::string& handler_name, const std::string& body) {
    auto found = configuration_.script_message_handlers.find(handler_name);
    // A name registered with a null handler counts as absent.
    if (found == configuration_.script_message_handlers.end() || found->second == nullptr) {
        return false;
    }
    found->second->DidReceiveScriptMessage(ScriptMessage{handler_name, body});
    return true;
}

bool HeadlessLegacyWebView::Navigate(const std::string& url, NavigationType type) {
    const ShouldStartLoad& hook = GetShouldStartLoad();
    // Without a hook the navigation loads. A refused one leaves neither a record nor a new URL.
    bool load = hook ? hook(*this, url, type) : true;
    if (load) {
        loads_.push_back(RecordedLoad{RecordedLoad::Kind::Request, url, {}});
        url_ = url;
    }
    return load;
}

void HeadlessLegacyWebView::EndWebProcess() {
    // Only the handler is told; url_ stays as it was, whereas HeadlessWebView forgets its own.
    if (const ProcessEnded& handler = GetProcessEnded())
        handler(*this);
}

void HeadlessLegacyWebView::LoadHtmlString(const std::string& html, const std::string& base_url) {
    loads_.push_back(RecordedLoad{RecordedLoad::Kind::Html, base_url, html});
    url_ = UrlOfHtml(base_url);
}

}  // namespace exhibra::platform::headless
