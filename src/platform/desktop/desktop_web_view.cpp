#include "platform/desktop/desktop_web_view.h"

#include <fmt/format.h>
#include <webkit/webkit.h>

#include <functional>
#include <utility>

#include "core/log.h"

namespace exhibra::platform::desktop {
namespace {

// How long a route waits for the start of a navigation the page was allowed.
constexpr guint kPageStartWaitMs = 1000;
// How long a route waits past the end of a page's load for the load that replaced it.
constexpr guint kPageEndGraceMs = 250;

NavigationType ToNavigationType(WebKitNavigationType type) {
    switch (type) {
        case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
            return NavigationType::LinkActivated;
        case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
            return NavigationType::FormSubmitted;
        case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
            return NavigationType::BackForward;
        case WEBKIT_NAVIGATION_TYPE_RELOAD:
            return NavigationType::Reload;
        case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
            return NavigationType::FormResubmitted;
        default:
            return NavigationType::Other;
    }
}

// The action of a navigation decision; nullopt for response decisions.
std::optional<NavigationAction> ActionOf(WebKitPolicyDecision* decision,
                                         WebKitPolicyDecisionType type) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return std::nullopt;
    }
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    NavigationAction result;
    result.url = uri != nullptr ? uri : "";
    result.type = ToNavigationType(webkit_navigation_action_get_navigation_type(action));
    result.redirect = webkit_navigation_action_is_redirect(action) != FALSE;
    // The engine's action names no frame (the frame name is empty for a subframe's own
    // navigation as for the main frame's), and a web-process extension learns of a navigation
    // only after this decision. What it does carry is the referrer, the URL or origin of the
    // document that asked; a document sends none under a no-referrer policy, and local files
    // never do.
    result.source.frame = NavigationSource::Frame::Unknown;
    if (SoupMessageHeaders* headers =
            webkit_uri_request_get_http_headers(webkit_navigation_action_get_request(action))) {
        if (const char* referrer = soup_message_headers_get_one(headers, "Referer"))
            result.source.url = referrer;
    }
    return result;
}

// Holds a policy decision until it is used or ignored; one dropped undecided is ignored, so
// the engine is never left waiting.
struct HeldDecision {
    explicit HeldDecision(WebKitPolicyDecision* d)
        : decision(WEBKIT_POLICY_DECISION(g_object_ref(d))) {}
    ~HeldDecision() {
        if (!decided) {
            webkit_policy_decision_ignore(decision);
            if (heard)
                heard(false);
        }
        g_object_unref(decision);
    }
    void Decide(NavigationActionPolicy policy) {
        decided = true;
        const bool allowed = policy == NavigationActionPolicy::Allow;
        if (allowed)
            webkit_policy_decision_use(decision);
        else
            webkit_policy_decision_ignore(decision);
        if (heard)
            heard(allowed);
    }
    WebKitPolicyDecision* decision;
    bool decided = false;
    // Told the outcome, a decision dropped undecided included (the engine then ignores it).
    std::function<void(bool allowed)> heard;
};

// Holds a script dialog until the panel is answered; one dropped unanswered closes as declined,
// so the page is never left waiting. The engine drops its own reference as the signal returns,
// through the pointer that closing clears: a close asked for during the signal waits for it to
// return.
struct HeldDialog {
    explicit HeldDialog(WebKitScriptDialog* d) : dialog(webkit_script_dialog_ref(d)) {}
    ~HeldDialog() { Release(); }
    void Close() {
        if (in_signal)
            close_owed = true;
        else
            Release();
    }
    // The signal has returned: a close asked for meanwhile comes next, from the main loop.
    static void SignalReturned(const std::shared_ptr<HeldDialog>& held) {
        held->in_signal = false;
        if (!held->close_owed)
            return;
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                static_cast<std::shared_ptr<HeldDialog>*>(data)->get()->Release();
                return G_SOURCE_REMOVE;
            },
            new std::shared_ptr<HeldDialog>(held),
            [](gpointer data) { delete static_cast<std::shared_ptr<HeldDialog>*>(data); });
    }
    void Confirm(bool confirmed) {
        if (dialog != nullptr)
            webkit_script_dialog_confirm_set_confirmed(dialog, confirmed ? TRUE : FALSE);
    }
    void Release() {
        if (dialog == nullptr)
            return;
        webkit_script_dialog_close(dialog);
        webkit_script_dialog_unref(dialog);
        dialog = nullptr;
    }
    WebKitScriptDialog* dialog;
    bool in_signal = true;
    bool close_owed = false;
};

// The dialogs no panel answers, answered at once so that the engine draws none of its own in the
// view: its own is cut off in the kiosk's narrow view, stays hidden with the view, and holds
// every load, the application's included, until someone answers it. A text input gets null, as
// if dismissed; a question before the page goes lets it go. False for the kinds panels answer.
bool AnswerAtOnce(WebKitScriptDialog* dialog) {
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
        case WEBKIT_SCRIPT_DIALOG_PROMPT:
            return true;
        case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
            webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
            return true;
        default:
            return false;
    }
}

gboolean ScriptDialogAnsweredAtOnce(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
    return AnswerAtOnce(dialog) ? TRUE : FALSE;
}

// A server's request for credentials goes on without any, as no one at the kiosk could give
// them: the page gets the server's answer instead of the engine's own dialog in the view.
gboolean AuthenticateWithoutCredentials(WebKitWebView*, WebKitAuthenticationRequest* request,
                                        gpointer) {
    webkit_authentication_request_authenticate(request, nullptr);
    return TRUE;
}

// window.print() opens no print dialog: nothing at a kiosk prints, and the dialog would stay
// over the window for the next visitor.
gboolean RefusePrint(WebKitWebView*, WebKitPrintOperation*, gpointer) {
    return TRUE;
}

// Every dialog the engine would otherwise draw itself, beside the script panels.
void AnswerEngineDialogs(WebKitWebView* view) {
    g_signal_connect(view, "authenticate", G_CALLBACK(AuthenticateWithoutCredentials), nullptr);
    g_signal_connect(view, "print", G_CALLBACK(RefusePrint), nullptr);
}

struct ScriptCall {
    ScriptCompletion completion;
};

void OnScriptFinished(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<ScriptCall> call(static_cast<ScriptCall*>(data));
    GError* error = nullptr;
    JSCValue* value =
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    ScriptResult outcome;
    if (error != nullptr) {
        outcome.error =
            ToNavigationError(g_quark_to_string(error->domain), error->code, error->message);
        g_error_free(error);
    } else if (value != nullptr) {
        if (!jsc_value_is_undefined(value) && !jsc_value_is_null(value)) {
            char* text = jsc_value_to_string(value);
            outcome.description = text != nullptr ? text : "";
            g_free(text);
        }
    }
    if (value != nullptr)
        g_object_unref(value);
    if (call->completion)
        call->completion(outcome);
}

struct MessageHandlerData {
    std::string name;
    std::shared_ptr<ScriptMessageHandler> handler;
};

void OnScriptMessage(WebKitUserContentManager*, JSCValue* value, gpointer data) {
    auto* target = static_cast<MessageHandlerData*>(data);
    char* text = jsc_value_to_string(value);
    const ScriptMessage message{target->name, text != nullptr ? text : ""};
    g_free(text);
    target->handler->DidReceiveScriptMessage(message);
}

void Evaluate(WebKitWebView* view, const std::string& script, ScriptCompletion completion) {
    webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                        &OnScriptFinished, new ScriptCall{std::move(completion)});
}

std::optional<std::string> UriOf(WebKitWebView* view) {
    const char* uri = webkit_web_view_get_uri(view);
    if (uri == nullptr || *uri == '\0')
        return std::nullopt;
    return std::string(uri);
}

WebProcessTermination ToTermination(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
            return WebProcessTermination::ExceededMemoryLimit;
        case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
            return WebProcessTermination::EndedByApplication;
        default:
            return WebProcessTermination::Crashed;
    }
}

WebKitWebView* NewWebView() {
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    g_object_ref_sink(view);
    return view;
}

}  // namespace

NavigationError ToNavigationError(const char* domain, int code, const char* message) {
    NavigationError error;
    error.domain = domain != nullptr ? domain : "";
    error.description = message != nullptr ? message : "";
    const bool cancelled = error.domain == g_quark_to_string(WEBKIT_NETWORK_ERROR) &&
                           code == WEBKIT_NETWORK_ERROR_CANCELLED;
    error.code = cancelled ? kCancelledErrorCode : code;
    return error;
}

// ---- DesktopWebView --------------------------------------------------------------------------

struct DesktopWebView::Signals {
    DesktopWebView* owner;
    bool failed = false;
    guint check = 0;
    guint route_source = 0;
    guint page_wait = 0;

    // A navigation the page was allowed and the engine has not started: the page's own load
    // starts within milliseconds, a frame's never does here. The wait is counted from the first
    // such navigation, so that a frame navigating again and again never holds a route for long.
    void AwaitPageStart() {
        if (page_wait != 0)
            return;
        page_wait = g_timeout_add(
            kPageStartWaitMs,
            [](gpointer data) -> gboolean {
                auto* self = static_cast<Signals*>(data);
                self->page_wait = 0;
                // At once: a frame's next navigation must not find the route still held.
                if (self->Load().PageWaitLapsed())
                    self->GiveRouteNow();
                return G_SOURCE_REMOVE;
            },
            this);
    }

    PageLoad& Load() { return owner->page_load_; }

    // Once the commit's signals are through, the route held for the load that arrived moves
    // within its page. What came meanwhile (the page's next load, which the engine offers after
    // the end of the one it replaced) has the load model hold it again. At the end of a page's
    // load with no commit the route waits `grace_ms` more: the offer of the load that replaced
    // it comes separately, and on a busy machine later.
    void GiveHeldRoute(guint grace_ms = 0) {
        if (route_source != 0 || !Load().HeldRoute() || Load().RouteWaits())
            return;
        const GSourceFunc give = [](gpointer data) -> gboolean {
            auto* self = static_cast<Signals*>(data);
            self->route_source = 0;
            self->GiveRouteNow();
            return G_SOURCE_REMOVE;
        };
        route_source = grace_ms == 0 ? g_idle_add(give, this) : g_timeout_add(grace_ms, give, this);
    }

    void GiveRouteNow() {
        const auto route = Load().TakeHeldRoute();
        if (const auto request = route ? UrlRequest::FromString(*route) : std::nullopt)
            owner->LoadRequest(*request);
    }

    // The engine now and then ends a started load of ours with no commit and no failure, leaving
    // the view blank for good. Once the signals of the moment are through, such a load is given
    // once more.
    static void LoadingChanged(WebKitWebView* view, GParamSpec*, gpointer data) {
        auto* self = static_cast<Signals*>(data);
        if (webkit_web_view_is_loading(view) || self->check != 0)
            return;
        self->check = g_idle_add(
            [](gpointer data) -> gboolean {
                auto* self = static_cast<Signals*>(data);
                self->check = 0;
                WebKitWebView* view = self->owner->view_;
                if (webkit_web_view_is_loading(view))
                    return G_SOURCE_REMOVE;
                const auto again = self->Load().LoadingEnded();
                if (!again) {
                    self->GiveHeldRoute(kPageEndGraceMs);
                    return G_SOURCE_REMOVE;
                }
                core::Log(fmt::format(
                    "Web view: the engine dropped the load of {}; loading it again", *again));
                webkit_web_view_load_uri(view, again->c_str());
                self->owner->own_load_ = UriOf(view);
                return G_SOURCE_REMOVE;
            },
            self);
    }
    // The page's open script dialog, while the panel that answers it is open.
    std::weak_ptr<HeldDialog> dialog = {};

    static gboolean DecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer data) {
        auto* self = static_cast<Signals*>(data);
        auto action = ActionOf(decision, type);
        const auto delegate = self->owner->GetNavigationDelegate();
        if (action && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
            self->owner->own_load_ == action->url && !action->source.url) {
            self->owner->own_load_.reset();
            action->source.frame = NavigationSource::Frame::Application;
        }
        if (!action)
            return FALSE;  // the engine's own choice
        const bool in_view = type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION;
        if (!delegate) {
            self->Decided(*action, in_view, true);
            return FALSE;  // the engine's own choice: it goes on
        }
        self->Deliver(*action, in_view, std::make_shared<HeldDecision>(decision));
        return TRUE;
    }

    // The load model hears of the decisions about the application's newest load, the
    // server's redirects of a load on its way and the page's navigations in this view.
    void Decided(const NavigationAction& action, bool in_view, bool allowed) {
        if (action.source.frame == NavigationSource::Frame::Application) {
            Load().Decided(allowed);
        } else if (action.redirect) {
            if (allowed)
                Load().Redirected(action.url);
        } else if (allowed && in_view) {
            if (Load().PageAllowed(action.url))
                AwaitPageStart();
        }
    }

    void Deliver(const NavigationAction& action, bool in_view,
                 const std::shared_ptr<HeldDecision>& held) {
        // Every outcome reaches the load model, so that a load no one decides does not stay on
        // its way.
        held->heard = [alive = std::weak_ptr<Signals>(owner->signals_), action,
                       in_view](bool allowed) {
            if (const auto self = alive.lock())
                self->Decided(action, in_view, allowed);
        };
        const auto delegate = owner->GetNavigationDelegate();
        if (!delegate)
            return;  // the held decision is ignored when dropped
        delegate->DecidePolicy(
            *owner, action,
            DecisionHandler(
                [held](NavigationActionPolicy policy) { held->Decide(policy); },
                [](std::string_view what) { core::Log("Navigation decision handler {}", what); }));
    }

    static void LoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        auto* self = static_cast<Signals*>(data);
        const auto delegate = self->owner->GetNavigationDelegate();
        if (event == WEBKIT_LOAD_STARTED) {
            self->failed = false;
            if (self->page_wait != 0)
                g_source_remove(std::exchange(self->page_wait, 0));
            self->Load().Started();
        } else if (event == WEBKIT_LOAD_COMMITTED) {
            self->owner->census_.Committed(UriOf(self->owner->view_).value_or(""));
            if (self->Load().Committed(UriOf(self->owner->view_)))
                self->GiveHeldRoute();
        }
        if (!delegate)
            return;
        switch (event) {
            case WEBKIT_LOAD_STARTED:
                delegate->DidStartProvisionalNavigation(*self->owner);
                break;
            case WEBKIT_LOAD_COMMITTED:
                delegate->DidCommitNavigation(*self->owner);
                break;
            case WEBKIT_LOAD_FINISHED:
                // The engine also finishes a load that failed; that one was reported already.
                if (!self->failed)
                    delegate->DidFinishNavigation(*self->owner);
                break;
            default:
                break;
        }
    }

    static gboolean LoadFailed(WebKitWebView*, WebKitLoadEvent event, gchar*, GError* error,
                               gpointer data) {
        auto* self = static_cast<Signals*>(data);
        self->failed = true;
        if (self->Load().Failed())
            self->GiveHeldRoute(kPageEndGraceMs);
        const auto delegate = self->owner->GetNavigationDelegate();
        if (!delegate)
            return FALSE;
        const auto failure =
            ToNavigationError(g_quark_to_string(error->domain), error->code, error->message);
        if (event == WEBKIT_LOAD_COMMITTED)
            delegate->DidFailNavigation(*self->owner, failure);
        else
            delegate->DidFailProvisionalNavigation(*self->owner, failure);
        return TRUE;  // no engine error page: the shell reports failures itself
    }

    // The engine shows the last picture and answers nothing more; what to load again is the
    // delegate's choice, so a load of ours cut off with the process is not given again here.
    // While the delegate hears of it, the view still says what it was to show.
    static void ProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                  gpointer data) {
        auto* self = static_cast<Signals*>(data);
        self->owner->url_at_end_ = self->owner->Url();
        self->Load().ProcessEnded();
        // The engine would take the dead page's dialog for the next page's: it closes now, and
        // its panel's answer, whenever it comes, goes nowhere.
        if (const auto held = self->dialog.lock())
            held->Close();
        self->owner->census_.Clear();
        if (const auto delegate = self->owner->GetNavigationDelegate())
            delegate->WebContentProcessDidTerminate(*self->owner, ToTermination(reason));
        self->owner->url_at_end_.reset();
    }

    static gboolean ScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
        auto* self = static_cast<Signals*>(data);
        if (AnswerAtOnce(dialog))
            return TRUE;
        const auto delegate = self->owner->GetUIDelegate();
        const auto type = webkit_script_dialog_get_dialog_type(dialog);
        if (!delegate ||
            (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM))
            return FALSE;
        const std::string message = webkit_script_dialog_get_message(dialog);
        auto held = std::make_shared<HeldDialog>(dialog);
        self->dialog = held;
        const OnceViolation report = [](std::string_view what) {
            core::Log("Script panel completion {}", what);
        };
        if (type == WEBKIT_SCRIPT_DIALOG_ALERT) {
            delegate->RunJavaScriptAlertPanel(
                *self->owner, message, OnceFunction<void()>([held] { held->Close(); }, report));
        } else {
            delegate->RunJavaScriptConfirmPanel(*self->owner, message,
                                                OnceFunction<void(bool)>(
                                                    [held](bool confirmed) {
                                                        held->Confirm(confirmed);
                                                        held->Close();
                                                    },
                                                    report));
        }
        HeldDialog::SignalReturned(held);
        return TRUE;
    }
};

DesktopWebView::DesktopWebView(const WebViewConfiguration& configuration, Rect frame)
    : WebView(frame), view_(NewWebView()), signals_(std::make_shared<Signals>(Signals{this})) {
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    g_object_set(settings, "enable-javascript", configuration.javascript_enabled ? TRUE : FALSE,
                 nullptr);
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_);
    frame_reports_ = std::make_unique<FrameReports>(content, census_);
    for (const auto& [name, handler] : configuration.script_message_handlers) {
        if (!handler)
            continue;
        webkit_user_content_manager_register_script_message_handler(content, name.c_str(), nullptr);
        const std::string signal = "script-message-received::" + name;
        g_signal_connect_data(
            content, signal.c_str(), G_CALLBACK(OnScriptMessage),
            new MessageHandlerData{name, handler},
            [](gpointer data, GClosure*) { delete static_cast<MessageHandlerData*>(data); },
            GConnectFlags(0));
    }
    g_signal_connect(view_, "decide-policy", G_CALLBACK(Signals::DecidePolicy), signals_.get());
    g_signal_connect(view_, "load-changed", G_CALLBACK(Signals::LoadChanged), signals_.get());
    g_signal_connect(view_, "load-failed", G_CALLBACK(Signals::LoadFailed), signals_.get());
    g_signal_connect(view_, "script-dialog", G_CALLBACK(Signals::ScriptDialog), signals_.get());
    g_signal_connect(view_, "notify::is-loading", G_CALLBACK(Signals::LoadingChanged),
                     signals_.get());
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(Signals::ProcessTerminated),
                     signals_.get());
    AnswerEngineDialogs(view_);
}

DesktopWebView::~DesktopWebView() {
    if (signals_->check != 0)
        g_source_remove(signals_->check);
    if (signals_->route_source != 0)
        g_source_remove(signals_->route_source);
    if (signals_->page_wait != 0)
        g_source_remove(signals_->page_wait);
    g_signal_handlers_disconnect_by_data(view_, signals_.get());
    g_object_unref(view_);
}

GtkWidget* DesktopWebView::Widget() const {
    return GTK_WIDGET(view_);
}

// A new load replaces one still under way, as the shell expects: the first is stopped (reported
// as cancelled once it has started) before the second begins. Left to the engine, two loads in a
// row before the first had committed (the start page, then its route) were now and then both
// dropped without a report.
void DesktopWebView::StopPendingLoad() {
    if (webkit_web_view_is_loading(view_))
        webkit_web_view_stop_loading(view_);
}

void DesktopWebView::LoadRequest(const UrlRequest& request) {
    const std::string& url = request.Url();
    switch (page_load_.Load(url, UriOf(view_))) {
        case PageLoad::Step::HoldRoute:
            // The page may have committed already without the view having heard: neither
            // stopping it nor a second load in its way would do.
            return;
        case PageLoad::Step::MoveWithinPage:
            // The page's own loads (a late image) go on.
            break;
        case PageLoad::Step::NewLoad:
            StopPendingLoad();
            break;
    }
    webkit_web_view_load_uri(view_, url.c_str());
    own_load_ = UriOf(view_);
    if (own_load_)
        page_load_.Requested(*own_load_);
}

void DesktopWebView::LoadHtmlString(const std::string& html, const std::string& base_url) {
    StopPendingLoad();
    webkit_web_view_load_html(view_, html.c_str(), base_url.empty() ? nullptr : base_url.c_str());
    own_load_ = UriOf(view_);
    page_load_.LoadHtml(own_load_.value_or(""));
}

void DesktopWebView::StopLoading() {
    webkit_web_view_stop_loading(view_);
}

void DesktopWebView::EvaluateJavaScript(const std::string& script, ScriptCompletion completion) {
    Evaluate(view_, script, std::move(completion));
}

std::optional<std::string> DesktopWebView::Url() const {
    if (url_at_end_)
        return url_at_end_;
    if (const auto pending = page_load_.PendingUrl())
        return pending;
    return UriOf(view_);
}

std::optional<ShownDocument> DesktopWebView::Shown() const {
    return census_.Shown();
}

void DesktopWebView::SetCustomUserAgent(std::string user_agent) {
    user_agent_ = std::move(user_agent);
    webkit_settings_set_user_agent(webkit_web_view_get_settings(view_),
                                   user_agent_.empty() ? nullptr : user_agent_.c_str());
}

void DesktopWebView::SetAllowsBackForwardNavigationGestures(bool allowed) {
    webkit_settings_set_enable_back_forward_navigation_gestures(webkit_web_view_get_settings(view_),
                                                                allowed ? TRUE : FALSE);
}

// ---- DesktopLegacyWebView --------------------------------------------------------------------

struct DesktopLegacyWebView::Signals {
    DesktopLegacyWebView* owner;

    static gboolean DecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer data) {
        auto* self = static_cast<Signals*>(data);
        const auto action = ActionOf(decision, type);
        const auto& hook = self->owner->GetShouldStartLoad();
        if (!action || !hook)
            return FALSE;
        if (hook(*self->owner, action->url, action->type))
            webkit_policy_decision_use(decision);
        else
            webkit_policy_decision_ignore(decision);
        return TRUE;
    }

    static gboolean LoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error,
                               gpointer data) {
        auto* self = static_cast<Signals*>(data);
        const auto& handler = self->owner->GetLoadError();
        if (!handler)
            return FALSE;
        handler(*self->owner,
                ToNavigationError(g_quark_to_string(error->domain), error->code, error->message));
        return TRUE;
    }

    static void ProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                  gpointer data) {
        auto* self = static_cast<Signals*>(data);
        if (const auto& handler = self->owner->GetProcessEnded())
            handler(*self->owner);
    }
};

DesktopLegacyWebView::DesktopLegacyWebView(Rect frame)
    : LegacyWebView(frame),
      view_(NewWebView()),
      signals_(std::make_shared<Signals>(Signals{this})) {
    g_signal_connect(view_, "decide-policy", G_CALLBACK(Signals::DecidePolicy), signals_.get());
    g_signal_connect(view_, "load-failed", G_CALLBACK(Signals::LoadFailed), signals_.get());
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(Signals::ProcessTerminated),
                     signals_.get());
    g_signal_connect(view_, "script-dialog", G_CALLBACK(ScriptDialogAnsweredAtOnce), nullptr);
    AnswerEngineDialogs(view_);
}

DesktopLegacyWebView::~DesktopLegacyWebView() {
    g_signal_handlers_disconnect_by_data(view_, signals_.get());
    g_object_unref(view_);
}

GtkWidget* DesktopLegacyWebView::Widget() const {
    return GTK_WIDGET(view_);
}

void DesktopLegacyWebView::LoadHtmlString(const std::string& html, const std::string& base_url) {
    webkit_web_view_load_html(view_, html.c_str(), base_url.empty() ? nullptr : base_url.c_str());
}

void DesktopLegacyWebView::EvaluateJavaScript(const std::string& script,
                                              ScriptCompletion completion) {
    Evaluate(view_, script, std::move(completion));
}

std::optional<std::string> DesktopLegacyWebView::Url() const {
    return UriOf(view_);
}

}  // namespace exhibra::platform::desktop
