/*
 * Drives the application from launch to background: it builds the cover, window and main web view,
 * sets up the timers, and reacts to settings changes, links and activation. FinishedLaunching does
 * the building in a fixed order, and later events act on the MainController it leaves behind.
 * ApplySettingsMode and OnActivated both reload that controller's page when what they watch has
 * changed. Callbacks handed to the host for settings and timers hold the delegate weakly, so they
 * do nothing once it is gone.
 */
#include "app/app_delegate.h"

#include <chrono>
#include <utility>

#include "app/app_globals.h"
#include "app/app_settings.h"
#include "app/launch_steps.h"
#include "app/mirror_commands.h"
#include "app/query_collection.h"
#include "app/shell/colours.h"
#include "app/shell/ui_helper.h"
#include "app/shell/web_view_controller.h"
#include "app/texts.h"
#include "core/log.h"
#include "platform/host.h"

namespace exhibra::app {
namespace {

using std::chrono::milliseconds;

// Weak, so the slot does not keep the delegate alive; Current() returns null once the last owner
// lets go.
std::weak_ptr<AppDelegate>& CurrentSlot() {
    static std::weak_ptr<AppDelegate> current;
    return current;
}

constexpr milliseconds kActivityDelay{500};

// Plain substring search: the markers may stand anywhere and in any order, but one missing is
// enough to fail.
bool ContainsAllDeepLinkMarkers(const std::string& query) {
    for (const auto marker : texts::DeepLinkMarkers) {
        if (query.find(marker) == std::string::npos)
            return false;
    }
    return true;
}

}  // namespace

// Needs a current host, which makes the timers. They get no interval or handler here, because
// weak_from_this() is still empty during construction; ConfigureTimers supplies both at launch.
AppDelegate::AppDelegate()
    : mirror_commands_(std::make_unique<MirrorCommands>(&AppDelegate::OnMirrorOpenFailed)),
      mirror_status_callback_(&AppDelegate::OnMirrorStatus) {
    StartUrl = AppGlobals::StartUrl();
    auto& host = platform::CurrentHost();
    // Each fires on a timer thread and hands its handler to the main thread, where a timer
    // stopped meanwhile skips it: the handlers only ever run on the main thread.
    for (auto* timer :
         {&ConnectivityPollTimer, &MirrorCommandTimer, &ContinuePromptTimer, &PromptTimeoutTimer,
          &PagePollTimer, &MirrorRestartTimer, &CoverTimer, &ResetCheckTimer, &SessionWatchdogTimer,
          &AppLaunchTimer, &prompt_minimum_timer_})
        *timer = host.CreateTimer(platform::TimerThread::Main);
    FirstAuthStepPending = true;
}

// The host may already be gone when the delegate dies, so it is looked up in the form that can
// return null, and the observer is removed only if there is one.
AppDelegate::~AppDelegate() {
    EndMirroring(std::chrono::milliseconds(0));
    if (SettingsObserver) {
        if (auto* host = platform::CurrentHostOrNull())
            host->Notifications().RemoveObserver(*SettingsObserver);
    }
}

std::shared_ptr<AppDelegate> AppDelegate::Current() {
    return CurrentSlot().lock();
}

void AppDelegate::SetCurrent(const std::shared_ptr<AppDelegate>& delegate) {
    CurrentSlot() = delegate;
}

bool AppDelegate::WillFinishLaunching(platform::Application& /*app*/) {
    core::Log(texts::LogWillFinishLaunching);
    return true;
}

// The order of the steps matters: settings before the start URL, device authentication before the
// controller that is given it, timers before polling. The delegate must be owned by a shared_ptr,
// or shared_from_this() throws.
bool AppDelegate::FinishedLaunching(platform::Application& app) {
    auto& host = platform::CurrentHost();
    core::Log(texts::LogFinishedLaunching);

    SetCurrent(shared_from_this());
    LogLaunchStep(texts::LaunchCurrentSet);

    // Comes before ApplySettingsMode, which reads the settings these defaults stand in for.
    AppSettings::RegisterDefaults();
    LogLaunchStep(texts::LaunchDefaultsRegistered);

    // The notice may come from any thread; the mode change loads a page, so it runs on main.
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    // A strong pointer in this handler would keep the delegate alive for as long as the observer
    // is registered, and the destructor that removes the observer would not run.
    SettingsObserver = host.Notifications().AddObserver(
        std::string(texts::SettingsNotificationName), [weak](const platform::Notification&) {
            auto& current_host = platform::CurrentHost();
            auto apply = [weak] {
                if (const auto self = weak.lock())
                    self->ApplySettingsMode();
            };
            if (current_host.IsMainThread())
                apply();
            else
                current_host.PostToMain(apply);
        });
    LogLaunchStep(texts::LaunchObserverAdded);

    // The main controller is built further down, so at this point a changed mode is recorded
    // without loading a page. StartUrl is read again below, once the mode is settled.
    ApplySettingsMode();
    LogLaunchStep(texts::LaunchModeApplied);

    CoverController = std::make_shared<platform::ViewController>();
    const auto cover_view = CoverController->GetView();
    cover_view->SetBackgroundColor(SplashColor);
    // From version 13 iOS shows a modal by default as a sheet that a swipe can dismiss. These two
    // settings keep the cover over the full screen and in place.
    if (app.Version().AtLeast(13, 0)) {
        CoverController->SetModalInPresentation(true);
        CoverController->SetModalPresentationStyle(platform::ModalPresentationStyle::FullScreen);
    }
    auto image_view = std::make_shared<platform::ImageView>(
        host.BundleImage(std::string(texts::CoverImageName)), cover_view->Bounds());
    cover_view->AddSubview(image_view);
    LogLaunchStep(texts::LaunchCoverBuilt);

    Window = std::make_shared<platform::Window>(app.ScreenBounds());
    LogLaunchStep(texts::LaunchWindowCreated);

    AppGlobals::Init();
    LogLaunchStep(texts::LaunchStoreCreated);

    // Kept as a field as well as passed to the controller: OnActivated compares against it to
    // notice a change.
    DeviceAuthAvailable = IsDeviceAuthAvailable();
    LogLaunchStep(texts::LaunchDeviceAuthChecked);

    StartUrl = AppGlobals::StartUrl();
    MainController =
        std::make_shared<WebViewController>(StartUrl, false, false, true, DeviceAuthAvailable);
    // From here on ApplySettingsMode and OnActivated may use MainController; both test this flag
    // first.
    MainControllerCreated = true;
    Window->SetRootViewController(MainController);
    UiHelper::SetMainViewController(MainController);
    LogLaunchStep(texts::LaunchWebHostCreated);

    Window->MakeKeyAndVisible();
    LogLaunchStep(texts::LaunchWindowShown);

    if (IsSessionMode(AppGlobals::ModeName()) && !CoverShown) {
        ShowCover();
        HideMainView();
        LogLaunchStep(texts::LaunchCoverShown);
    }

    // Must come before StartPolling, so that a timer started there already has its interval and
    // handler.
    ConfigureTimers();
    LogLaunchStep(texts::LaunchTimersConfigured);

    StartPolling();
    LogLaunchStep(texts::LaunchPollingStarted);
    return true;
}

// Gives each timer made in the constructor its interval in milliseconds and the member function to
// call, and starts none of them. For example, 300000 makes the continue prompt wait five minutes.
void AppDelegate::ConfigureTimers() {
    // Weak: a handler that comes while the application goes finds no delegate and does nothing.
    const auto set = [weak = weak_from_this()](const std::unique_ptr<platform::Timer>& timer,
                                               int interval_ms, void (AppDelegate::*handler)()) {
        timer->SetInterval(milliseconds(interval_ms));
        timer->SetHandler([weak, handler] {
            if (const auto self = weak.lock())
                ((*self).*handler)();
        });
    };
    set(ConnectivityPollTimer, 1000, &AppDelegate::PollConnectivity);
    set(MirrorCommandTimer, 3000, &AppDelegate::SendPeriodicMirrorCommand);
    set(ContinuePromptTimer, 300000, &AppDelegate::RequestContinuePrompt);
    set(PromptTimeoutTimer, 20000, &AppDelegate::OnPromptTimeout);
    set(PagePollTimer, 1000, &AppDelegate::WatchMarkedPage);
    set(MirrorRestartTimer, 3000, &AppDelegate::RestartMirroring);
    set(ResetCheckTimer, 10000, &AppDelegate::ScheduledReset);
    set(CoverTimer, 6000, &AppDelegate::HideCover);
    set(SessionWatchdogTimer, 60000, &AppDelegate::SessionWatchdog);
    set(AppLaunchTimer, 2000, &AppDelegate::OnAppLaunchTimeout);
    // A continue prompt that shows late, with little of its 20 s time-out left, stays 5 s:
    // long enough to read its one line and tap.
    set(prompt_minimum_timer_, 5000, &AppDelegate::OnPromptMinimumShown);
}

// Only the query reaches the page; the host is just logged. A URL without a query, or lacking a
// marker, is ignored, yet the answer is still true.
bool AppDelegate::OpenUrl(platform::Application& /*app*/, const std::string& url) {
    core::Log(texts::LogOpenUrl, url);
    const UrlParts parts = SplitUrl(url);
    if (parts.query && ContainsAllDeepLinkMarkers(*parts.query)) {
        core::Log(texts::LogDeepLinkQuery, *parts.query);
        core::Log(texts::LogDeepLinkHost, parts.host.value_or(""));
        if (MainController)
            MainController->NavigateWithQuery(*parts.query);
    }
    return true;
}

// The continuation owns the delegate and the delayed task owns the continuation, so both live
// through the 500 ms wait. For other activity types nothing is posted, and the continuation ends
// with this call.
bool AppDelegate::ContinueUserActivity(platform::Application& /*app*/,
                                       const platform::UserActivity& activity) {
    auto continuation = std::make_shared<ActivityContinuation>();
    continuation->Owner = shared_from_this();
    continuation->Activity = activity;
    core::Log(texts::LogContinueActivity, activity.activity_type);
    if (activity.activity_type == platform::kActivityTypeBrowsingWeb) {
        platform::CurrentHost().PostBackgroundAfter(
            kActivityDelay, [continuation] { continuation->ContinueActivityLater(); });
    }
    return true;
}

// Runs in the background after the delay and passes the logging on to the main thread. LogStep is
// built once and reused on later calls.
void ActivityContinuation::ContinueActivityLater() {
    if (!LogStep) {
        // Weak, so the continuation does not keep itself alive through its own step.
        std::weak_ptr<ActivityContinuation> weak = weak_from_this();
        LogStep = [weak] {
            if (const auto self = weak.lock())
                self->LogActivity();
        };
    }
    // The step holds the continuation weakly, so self is captured beside it; without that the
    // continuation could be gone before the main thread gets to it, and nothing would be logged.
    platform::PostToMain([self = shared_from_this(), step = LogStep] { step(); });
}

// Logs and does no navigation. A missing URL is logged as empty text and ends the work; query and
// host are logged only for the expected scheme.
void ActivityContinuation::LogActivity() const {
    core::Log(texts::LogActivityLater);
    core::Log(texts::LogActivityUrl, Activity.webpage_url.value_or(""));
    if (!Activity.webpage_url)
        return;
    const UrlParts parts = SplitUrl(*Activity.webpage_url);
    if (parts.scheme && *parts.scheme == texts::ActivityUrlScheme) {
        core::Log(texts::LogActivityQuery, parts.query.value_or(""));
        core::Log(texts::LogActivityHost, parts.host.value_or(""));
    }
}

// The user can add or remove the device passcode while the application is away, so availability is
// asked again here. The page reloads only when the answer differs from the last one.
void AppDelegate::OnActivated(platform::Application& /*app*/) {
    ResumePolling();
    const bool available = IsDeviceAuthAvailable();
    if (available != DeviceAuthAvailable) {
        DeviceAuthAvailable = available;
        core::Log(texts::LogDeviceAuthChanged, available ? texts::TrueText : texts::FalseText);
        if (MainControllerCreated)
            MainController->LoadUrl(AppGlobals::StartUrl(), available);
    }
}

// On iOS a return from the background calls this and then OnActivated, so ResumePolling runs twice
// in a row.
void AppDelegate::WillEnterForeground(platform::Application& /*app*/) {
    ResumePolling();
}

// A desktop window only loses focus when another application opens; it is not backgrounded,
// so the open-app wait ends here as well as in the polling stop.
void AppDelegate::OnResignActivation(platform::Application& /*app*/) {
    AppLaunchTimer->Stop();
}

void AppDelegate::DidEnterBackground(platform::Application& /*app*/) {
    StopPolling();
}

// Runs at launch and on each settings notice. The new mode is stored before the page loads, so
// that StartUrl() is asked under the new mode.
void AppDelegate::ApplySettingsMode() {
    AppSettings::Reload();
    const std::string name = SettingsModeName(AppSettings::Mode());
    // A notice can come for a setting other than the mode; returning here spares the visitor a
    // page reload and keeps the session.
    if (name == AppGlobals::ModeName())
        return;
    core::Log(texts::LogSettingsMode, name);
    AppGlobals::SetModeName(name);
    FirstAuthStepPending = true;
    if (!MainControllerCreated)
        return;
    // Entering a session mode drops the old session: the ID is emptied and a start marked pending
    // before the load, so the new page does not begin with the previous session's state.
    if (IsSessionMode(name)) {
        WasOnMarkedPage = false;
        AppGlobals::SetSessionStartPending(true);
        AppGlobals::SetSessionId("");
    }
    MainController->LoadUrl(AppGlobals::StartUrl(), DeviceAuthAvailable);
}

bool AppDelegate::IsDeviceAuthAvailable() {
    return platform::CurrentHost().CanEvaluateDeviceOwnerAuthentication();
}

}  // namespace exhibra::app
