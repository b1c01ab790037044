// The view controller that hosts the web application: web view set-up, loading, connectivity.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/connectivity_monitor.h"
#include "app/shell/web_process_recovery.h"
#include "app/texts.h"
#include "platform/view_controller.h"
#include "platform/web_view.h"

namespace exhibra::app {

// Registered with the platform as Shell_Classes_WebViewController. Main thread, except where
// an operation says it posts its work there itself.
class WebViewController : public platform::ViewController {
  public:
    WebViewController(std::string url, bool spareFlag, bool probeBeforeLoad, bool subscribeNow,
                      bool appendFlag);
    ~WebViewController() override;

    // The URL the web view is to show; the route navigations rebuild it.
    const std::string& CurrentUrl() const { return current_url_; }
    void SetCurrentUrl(std::string url) { current_url_ = std::move(url); }

    void ViewDidLoad() override;
    void SetupWebView();

    // Loads url with the query flag (`flag`, stored in AppendFlag first, also when offline).
    void LoadUrl(const std::string& url, bool flag);
    // Loads CurrentUrl with the stored flag, after the probe when ProbeBeforeLoad is set.
    void LoadWithProbe();
    void LoadCurrentUrl();
    void ReloadCurrentUrl();
    static void ShowConnectionError();

    void ShowWebView();
    void HideWebView();
    void RemoveWebView();

    // The engine's web process ended: the page is dead until something loads. Loads again the
    // page shown (with a route held for it) when it is one of ours that a request brings back,
    // else the start page; ends soon after each try wait ever longer. Offline, the try alerts as
    // every load does and is made again when the device is back online. A load of the
    // application's own meanwhile (a reset's start page) takes its place; one that meets an
    // offline device is what the try loads, and a route given meanwhile goes with the try.
    void OnWebProcessEnded(platform::WebProcessTermination reason);

    void SubscribeConnectivity();
    void UnsubscribeConnectivity();
    void OnConnectivityChanged();

    // --- routes back to the page: the page shown now, cut at its first '#', then the route
    // and the value (escaped: every character outside the unreserved set percent-encoded).
    // Failures are swallowed; offline gives the connection alert.
    void NavigateToPdf417Result(const std::optional<std::string>& value);
    void NavigateToQrCodeResult(const std::optional<std::string>& value);
    void NavigateToCode39Result(const std::optional<std::string>& value);
    void NavigateToCode39AltResult(const std::optional<std::string>& value);
    void NavigateToAppFallback(const std::optional<std::string>& value);
    void NavigateToUploadDoneRoute();
    void NavigateToMirroringRoute();
    void NavigateToSpareRoute();
    void NavigateToSpareRoute2();
    // The route of a handed-over link: the current page cut at its fragment, the deep-link
    // route and the query's three values.
    void NavigateWithQuery(const std::string& query);
    // Whether the page shown is a marked page; false without one.
    bool IsOnMarkedPage() const;
    static void LogNotice();
    // Loads the home URL as it is; a failure (no web view, no request) is thrown.
    void LoadHomePage();

    // --- page scripts: any thread; evaluated on the main thread in posting order
    // The session script; its result goes to the current delegate.
    static void RunScript(const std::shared_ptr<WebViewController>& controller, std::string script);
    void RunAuthScriptRepeat();
    void RunAuthScriptDefault();
    void RunAuthScriptFirstMode();
    void RunAuthScriptWithValue(const std::string& value);
    void RunSpareScript();

    // Runs the page command of a command URL, as the navigation policy would; every failure
    // is swallowed. Also knows the idle command.
    void ExecuteCommandUrl(const std::string& url);

    // --- local commands and local pages (local_pages.cpp)
    // Renders a file entry's page into `web_view`; anything else, the close command included
    // (the web view stays on screen), does nothing. Failures are logged and change nothing.
    static void HandleLocalCommand(platform::WebView& web_view, const std::string& url);
    // Opens the page of a file entry in a new legacy web view over the web view; failures
    // reach the caller.
    void ShowLocalPage(int32_t fileKey, int32_t fileSubKey);
    // A new legacy web view on top; the previous one stays below it until closed.
    void SetupLegacyWebView();
    // Takes every legacy web view off screen, so that the web view shows again.
    void RemoveLegacyWebViews();
    // Loads everything but local commands; the close command closes the newest legacy view.
    bool ShouldStartLegacyLoad(platform::LegacyWebView& webView, const std::string& url,
                               platform::NavigationType navigationType);
    void OnLegacyLoadError(platform::LegacyWebView& sender, const platform::NavigationError& error);
    // Any thread. The text after the first '?' / '#'; nullopt when there is none or the mark is
    // the last character.
    static std::optional<std::string> GetQuery(std::string_view url);
    static std::optional<std::string> GetFragment(std::string_view url);

    // url + join text + flag text; the join depends on whether url already has a query.
    static std::string WithQueryFlag(std::string_view url, bool flag);

    std::string KindName() const override { return "Shell_Classes_WebViewController"; }

    std::shared_ptr<platform::WebView> WebView;
    std::shared_ptr<platform::LegacyWebView> LegacyWebView;
    bool SpareFlag = false;
    bool AppendFlag = false;
    bool ProbeBeforeLoad = false;
    bool IsSubscribed = false;
    int32_t ScreenWidth = 0;
    int32_t ScreenHeight = 0;

  private:
    void ShowWebViewNow();
    void HideWebViewNow();
    void ReportOnline();
    void ReportOffline();
    void LoadAfterProcessEnd();
    // An application load of `url` (flag appended) that met an offline device: the owed try, if
    // any, loads it instead once online.
    void OweWhileOffline(std::string url);
    // While the page is dead and a try is owed, a route goes with the try; false otherwise.
    bool HoldRouteForOwedLoad(const std::string& fragment);
    // The page's panels go before any load of the application's that replaces the page.
    void ClosePagePanels();
    // Posts a step of this controller to the main thread; dropped when the controller is gone.
    void PostStep(void (WebViewController::*step)());
    // Loads `url` unchanged; false when no request could be made or no web view exists.
    bool LoadText(const std::string& url);
    // LoadCurrentUrl, except that a text that makes no request loads nothing and alerts nothing.
    void LoadRouteUrl();
    // `required`: without a value nothing is navigated; otherwise a route of one value goes with
    // an empty one.
    void NavigateToRoute(const texts::RouteForm& form, const std::optional<std::string>& value,
                         bool required);
    // Loads the page shown, cut at its fragment, with `fragment` after it.
    void NavigateToFragment(const std::string& fragment);
    // Posts an evaluation of `script` whose result is logged under `log_line`.
    void PostLoggedScript(std::string script, std::string log_line);

    std::string current_url_;
    std::optional<ConnectivityMonitor::Subscription> subscription_;
    // Made at the first end of the web process.
    std::unique_ptr<WebProcessRecovery> recovery_;
    // What a try loads once it can, from the web process's end until a try or a load of the
    // application's own makes a request: the page shown at the end (the start page when that
    // was none of ours), then whatever the application asked for meanwhile that met an offline
    // device, with the last route given meanwhile.
    struct OwedLoad {
        enum class Kind { ShownPage, StartPage, AskedPage };
        std::string url;  // as requested
        Kind kind = Kind::ShownPage;
    };
    std::optional<OwedLoad> owed_;
};

}  // namespace exhibra::app
