/*
 * Sets up the web view that shows the application's pages, loads them, and brings a page back
 * after the engine's web process ended. LoadUrl, LoadWithProbe and LoadCurrentUrl alert instead of
 * loading when the device is offline; otherwise they end in LoadText, which makes the request.
 * OnWebProcessEnded records in owed_ what is still to be loaded and lets recovery_ time the try,
 * which LoadAfterProcessEnd makes. Until then an offline load or a route changes owed_ instead of
 * being lost, and a connectivity change can bring the try forward.
 */
#include "app/shell/web_view_controller.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <utility>

#include "app/app_globals.h"
#include "app/query_collection.h"
#include "app/shell/colours.h"
#include "app/shell/own_pages.h"
#include "app/shell/ui_helper.h"
#include "app/shell/web_delegates.h"
#include "app/texts.h"
#include "core/log.h"
#include "platform/host.h"

namespace exhibra::app {
namespace {

constexpr int kStripHeight = 20;
constexpr std::string_view kNavigationDelegateClass = "Shell_Classes_CustomWKNavigationDelegate";

// The size test must come first: std::equal reads as many characters of text as prefix has, and
// would run past the end of a shorter text.
bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               // std::tolower is undefined for negative values other than EOF, which a plain char
               // outside ASCII can be, hence the casts.
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

bool IsOffline() {
    const ConnectionKind kind = ConnectivityMonitor::GetInternetStatus();
    return kind == ConnectionKind::NotReachable || kind == ConnectionKind::None;
}

}  // namespace

// Makes no web view: WebView stays null until SetupWebView, which is why the methods that use it
// test it first.
WebViewController::WebViewController(std::string url, bool spareFlag, bool probeBeforeLoad,
                                     bool subscribeNow, bool appendFlag)
    : SpareFlag(spareFlag),
      AppendFlag(appendFlag),
      ProbeBeforeLoad(probeBeforeLoad),
      current_url_(std::move(url)) {
    const ScreenSize size = UiHelper::GetScreenSize();
    ScreenWidth = size.width;
    ScreenHeight = size.height;
    if (subscribeNow)
        SubscribeConnectivity();
}

WebViewController::~WebViewController() {
    UnsubscribeConnectivity();
}

void WebViewController::ViewDidLoad() {
    ViewController::ViewDidLoad();
    GetView()->SetBackgroundColor(ScreenColor);
    SetupWebView();
}

// One try block covers the whole set-up, so an exception from any step ends in the connection
// alert and no first load is started.
void WebViewController::SetupWebView() {
    try {
        platform::WebViewConfiguration configuration;
        configuration.javascript_enabled = true;
        configuration.script_message_handlers[std::string(texts::ScriptHandlerName)] =
            std::make_shared<JSHandler>();
        // The view starts below the strip and is shorter by the same amount, so its bottom edge
        // meets the screen's: with a ScreenHeight of 1000 it has y 20 and height 980.
        const platform::Rect frame{0, static_cast<double>(kStripHeight),
                                   static_cast<double>(ScreenWidth),
                                   static_cast<double>(ScreenHeight - kStripHeight)};
        WebView = platform::CurrentHost().CreateWebView(configuration, frame);
        // Turns a missing web view into the same alert as a failed set-up step, before the pointer
        // is used.
        if (!WebView)
            throw std::runtime_error("no web view");
        WebView->SetUIDelegate(std::make_shared<UIDelegate>());
        WebView->SetAllowsBackForwardNavigationGestures(false);
        // The navigation policy registers its delegate class by name once it is built in.
        WebView->SetNavigationDelegate(std::dynamic_pointer_cast<platform::NavigationDelegate>(
            platform::ClassRegistry::Create(kNavigationDelegateClass)));
        WebView->SetScrollBounces(false);
        WebView->SetScrollViewDelegate(std::make_shared<CustomUIScrollViewDelegate>());
        WebView->SetCustomUserAgent(std::string(texts::UserAgentText));
        WebView->SetOpaque(false);
        WebView->SetBackgroundColor(SplashColor);
        GetView()->AddSubview(WebView);
    } catch (const std::exception&) {
        ShowConnectionError();
        return;
    }
    // A local command is tested for first because it needs no request: it skips the query flag,
    // the connectivity check and the probe.
    if (StartsWithIgnoringCase(current_url_, texts::LocalCommandMarker))
        HandleLocalCommand(*WebView, current_url_);
    else if (ProbeBeforeLoad)
        LoadWithProbe();
    else
        LoadUrl(current_url_, AppendFlag);
}

// Pass a url without the flag: one that is already there is not looked for, and a second would be
// appended.
std::string WebViewController::WithQueryFlag(std::string_view url, bool flag) {
    std::string result(url);
    result += url.find(texts::QueryMarkText) != std::string_view::npos ? texts::FlagJoinWithQuery
                                                                       : texts::FlagJoinNewQuery;
    result += flag ? texts::TrueText : texts::FalseText;
    return result;
}

// Takes the text as it is; flag and fragment are the caller's work. The caller also decides
// whether false is worth an alert, since a route or a reload stays quiet.
bool WebViewController::LoadText(const std::string& url) {
    owed_.reset();
    const auto request = platform::UrlRequest::FromString(url);
    if (!request || !WebView)
        return false;
    WebView->LoadRequest(*request);
    return true;
}

void WebViewController::ClosePagePanels() {
    // The app:: prefix reaches the free function; the bare name would find this member, which
    // takes no argument.
    if (WebView)
        app::ClosePagePanels(*WebView);
}

// What the application loads itself replaces the page the end of the web process interrupted.
void WebViewController::OweWhileOffline(std::string url) {
    // With nothing owed the page is still alive and simply stays. Example: the process ended on
    // page A and LoadUrl asks for page B while offline; owed_ changes from A to B, so the next try
    // loads B.
    if (owed_)
        owed_ = OwedLoad{std::move(url), OwedLoad::Kind::AskedPage};
}

// A page's panel holds the engine's loads while it is open, and belongs to the page going.
void WebViewController::LoadUrl(const std::string& url, bool flag) {
    ClosePagePanels();
    AppendFlag = flag;
    if (IsOffline()) {
        // The flag is added now because the later try hands the owed text to LoadText unchanged.
        OweWhileOffline(WithQueryFlag(url, AppendFlag));
        ShowConnectionError();
        return;
    }
    // Only posts the unhiding; the load does not wait for it.
    ShowWebView();
    if (!LoadText(WithQueryFlag(url, AppendFlag)))
        ShowConnectionError();
}

void WebViewController::LoadWithProbe() {
    ClosePagePanels();
    // The order matters: an offline device is never probed, and the probe runs only when
    // ProbeBeforeLoad asks for it. A failed probe is then treated just like being offline.
    if (IsOffline() || (ProbeBeforeLoad && !ConnectivityMonitor::ProbeUrl(current_url_))) {
        OweWhileOffline(WithQueryFlag(current_url_, AppendFlag));
        ShowConnectionError();
        return;
    }
    ShowWebView();
    if (!LoadText(WithQueryFlag(current_url_, AppendFlag)))
        ShowConnectionError();
}

// Adds no flag, because a route's URL is built from the page shown and keeps that page's query.
// Panels are left open, unlike in LoadUrl.
void WebViewController::LoadCurrentUrl() {
    if (IsOffline()) {
        ShowConnectionError();
        return;
    }
    ShowWebView();
    if (!LoadText(current_url_))
        ShowConnectionError();
}

void WebViewController::LoadRouteUrl() {
    // A route text that makes no request is dropped quietly: the page stays where it is.
    if (!IsOffline() && !platform::UrlRequest::FromString(current_url_))
        return;
    // Reached offline with any text, where only the alert follows, or online with a text known to
    // make a request.
    LoadCurrentUrl();
}

void WebViewController::ReloadCurrentUrl() {
    if (!WebView)
        return;
    ClosePagePanels();
    // Ends a load still on its way before the new request is made. Connectivity is not checked
    // here and nothing is alerted.
    WebView->StopLoading();
    LoadText(current_url_);
}

void WebViewController::ShowConnectionError() {
    UiHelper::ShowAlert(std::string(texts::ConnectionErrorTitle),
                        std::string(texts::ConnectionErrorMessage));
}

// The weak pointer keeps a waiting step from prolonging the controller's life; once locked, it
// holds the controller until the step has returned.
void WebViewController::PostStep(void (WebViewController::*step)()) {
    std::weak_ptr<platform::ViewController> weak = weak_from_this();
    platform::PostToMain([weak, step] {
        if (const auto self = std::static_pointer_cast<WebViewController>(weak.lock()))
            ((*self).*step)();
    });
}

void WebViewController::ShowWebView() {
    PostStep(&WebViewController::ShowWebViewNow);
}
void WebViewController::HideWebView() {
    PostStep(&WebViewController::HideWebViewNow);
}

void WebViewController::ShowWebViewNow() {
    if (WebView)
        WebView->SetHidden(false);
}

void WebViewController::HideWebViewNow() {
    if (WebView)
        WebView->SetHidden(true);
}

// Only takes the view off screen. WebView stays set, so later loads and scripts still reach it.
void WebViewController::RemoveWebView() {
    if (WebView)
        WebView->RemoveFromSuperview();
}

void WebViewController::SubscribeConnectivity() {
    if (IsSubscribed)
        return;
    // The controller unsubscribes when it goes, so the raw pointer never outlives it.
    subscription_ = ConnectivityMonitor::AddStatusChanged([this] { OnConnectivityChanged(); });
    IsSubscribed = true;
}

// A repeated call does nothing, so the destructor may follow an explicit unsubscribe.
void WebViewController::UnsubscribeConnectivity() {
    if (!IsSubscribed)
        return;
    if (subscription_)
        ConnectivityMonitor::RemoveStatusChanged(*subscription_);
    subscription_.reset();
    IsSubscribed = false;
}

void WebViewController::OnConnectivityChanged() {
    try {
        const ConnectionKind kind = ConnectivityMonitor::GetInternetStatus();
        if (kind == ConnectionKind::Cellular || kind == ConnectionKind::Reachable) {
            AppGlobals::SetIsOnline(true);
            PostStep(&WebViewController::ReportOnline);
            // Does not wait for recovery_'s timer. Whichever try loads first clears owed_, and the
            // other then finds nothing to do unless the process has ended again.
            if (owed_)
                PostStep(&WebViewController::LoadAfterProcessEnd);
        } else {
            AppGlobals::SetIsOnline(false);
            PostStep(&WebViewController::ReportOffline);
        }
    } catch (const std::exception&) {
        // The page learns of the next change; nothing to tell the user here.
    }
}

void WebViewController::ReportOnline() {
    if (WebView)
        WebView->EvaluateJavaScript(std::string(texts::OnlineScript), {});
}

void WebViewController::ReportOffline() {
    if (WebView)
        WebView->EvaluateJavaScript(std::string(texts::OfflineScript), {});
}

void WebViewController::OnWebProcessEnded(platform::WebProcessTermination reason) {
    // Made once and kept, because it counts the failed tries in a row; a new one for each end
    // would forget them and never lengthen the wait.
    if (!recovery_) {
        // This controller owns recovery_, which owns the callback, so a shared pointer captured
        // here would form a cycle and keep both alive.
        std::weak_ptr<platform::ViewController> weak = weak_from_this();
        recovery_ = std::make_unique<WebProcessRecovery>([weak] {
            if (const auto self = std::static_pointer_cast<WebViewController>(weak.lock()))
                self->LoadAfterProcessEnd();
        });
    }
    // The engine forgets the page's URL once the process has gone. A route held for a load on
    // its way is part of it. A local page was made from a string and its base is a folder: only
    // the start page brings the kiosk back from there, as from no page or another site's.
    const auto shown = WebView ? WebView->Url() : std::nullopt;
    if (shown && IsOwnPage(*shown) && !IsLocalPage(*shown))
        owed_ = OwedLoad{*shown, OwedLoad::Kind::ShownPage};
    else
        owed_ =
            OwedLoad{WithQueryFlag(AppGlobals::StartUrl(), AppendFlag), OwedLoad::Kind::StartPage};
    // Comes after owed_ is filled, since a try that finds it empty loads nothing.
    const auto wait = recovery_->Ended();
    core::Log(texts::LogWebProcessEnded, platform::DescribeTermination(reason), wait.count());
}

void WebViewController::LoadAfterProcessEnd() {
    // Empty when another load has taken the place of the owed one since the try was arranged.
    if (!owed_)
        return;
    // owed_ is kept here, so OnConnectivityChanged can post this step again once the device is
    // online.
    if (IsOffline()) {
        ShowConnectionError();
        return;
    }
    switch (owed_->kind) {
        case OwedLoad::Kind::ShownPage:
            core::Log(texts::LogReloadShownPage);
            break;
        case OwedLoad::Kind::StartPage:
            core::Log(texts::LogReloadStartPage);
            break;
        case OwedLoad::Kind::AskedPage:
            core::Log(texts::LogReloadAskedPage);
            break;
    }
    ShowWebView();
    // LoadText settles what was owed.
    const std::string url = owed_->url;
    // Needs the copy: LoadText resets owed_ before it reads its argument, so a reference to
    // owed_->url would dangle.
    if (!LoadText(url))
        ShowConnectionError();
}

// Replaces the fragment of the owed URL, so only the last route given survives: an owed
// "page?x=1#a" given "#b" becomes "page?x=1#b". True tells NavigateToFragment to load nothing
// itself.
bool WebViewController::HoldRouteForOwedLoad(const std::string& fragment) {
    if (!owed_)
        return false;
    owed_->url = std::string(platform::WithoutFragment(owed_->url)) + fragment;
    current_url_ = owed_->url;
    core::Log(texts::LogRouteHeldForOwedLoad);
    return true;
}

}  // namespace exhibra::app
