// The application delegate: launch, lifecycle, handed-over links, and the shell's shared state.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/date_time.h"
#include "platform/alert.h"
#include "platform/application.h"
#include "platform/media.h"
#include "platform/notification_center.h"
#include "platform/timer.h"
#include "platform/view_controller.h"
#include "service/json_records.h"

namespace exhibra::peerlink {
class MirrorClient;
}

namespace exhibra::app {

class WebViewController;
class AppDelegate;
class MirrorCommands;

enum class MirroringState : int32_t { Running = 0, Stopped = 1 };

// A handed-over activity, kept until its delayed log lines are written.
struct ActivityContinuation : std::enable_shared_from_this<ActivityContinuation> {
    std::shared_ptr<AppDelegate> Owner;
    platform::UserActivity Activity;
    // The main-thread step that runs LogActivity, made on first use.
    std::function<void()> LogStep;

    // On the thread that completes the delay: posts LogStep to the main thread.
    void ContinueActivityLater();
    // Main thread: log lines only; a handed-over activity changes nothing.
    void LogActivity() const;
};

// Registered with the platform as AppDelegate; one instance, created by that name. Its fields
// are read and written on the main thread only.
class AppDelegate : public platform::ApplicationDelegate,
                    public std::enable_shared_from_this<AppDelegate> {
  public:
    AppDelegate();
    ~AppDelegate() override;

    static std::shared_ptr<AppDelegate> Current();
    static void SetCurrent(const std::shared_ptr<AppDelegate>& delegate);

    // --- entry points
    bool WillFinishLaunching(platform::Application& app) override;
    bool FinishedLaunching(platform::Application& app) override;
    bool OpenUrl(platform::Application& app, const std::string& url) override;
    bool ContinueUserActivity(platform::Application& app,
                              const platform::UserActivity& activity) override;
    void OnActivated(platform::Application& app) override;
    void WillEnterForeground(platform::Application& app) override;
    void OnResignActivation(platform::Application& app) override;
    void DidEnterBackground(platform::Application& app) override;
    void WillTerminate(platform::Application& app) override;

    // --- settings
    void ApplySettingsMode();
    static bool IsDeviceAuthAvailable();

    // --- cover screen and main view
    void ShowCover();
    void PresentCover();
    // Timer handler of CoverTimer, also called directly by StartSession.
    void HideCover();
    void RevealMainView();
    void HideMainView();
    void HideMainViewNow();

    // --- page-command targets: scanning
    void ScanPdf417();
    void ScanQrCode();
    void ScanCode39();
    void ScanCode39Alt();
    // Main thread: the scanner screen for one mode, presented by the main controller.
    void ShowScanner(const std::string& mode);
    // Main thread: the web view becomes the root again; a text other than null and the
    // no-result text goes to the mode's route.
    void OnPdf417Result(const std::optional<std::string>& text);
    void OnQrCodeResult(const std::optional<std::string>& text);
    void OnCode39Result(const std::optional<std::string>& text);
    void OnCode39AltResult(const std::optional<std::string>& text);
    // --- page-command targets: photos
    void SavePhoto();
    void UploadPhoto(int32_t photo_id);
    // The picker's callbacks: to the album, or scaled, encoded and uploaded under photo_id
    // (the upload runs as background work; the upload-done route is posted to the main thread).
    void SavePickedImage(const platform::PickerInfo& info);
    static void OnImageSaved(const std::shared_ptr<const platform::Image>& image,
                             const std::optional<std::string>& error);
    void UploadPickedImage(const platform::PickerInfo& info, int32_t photo_id);
    // The image scaled to fit maxWidth x maxHeight (its upright size); the same image when it
    // fits already (never enlarged).
    static std::shared_ptr<const platform::Image> ScaleImage(
        std::shared_ptr<const platform::Image> image, float maxWidth, float maxHeight);
    // The whole rest of the stream.
    static std::vector<uint8_t> StreamToBytes(std::istream& stream);
    // --- page-command targets: local pages
    void ShowLocalPage(int32_t file_key, int32_t file_sub_key);
    // --- page-command targets: cookies, authentication step, other applications, update
    void ClearCookies();
    // Deletes the cookies one by one, synchronises the user defaults, then runs `done` on the
    // main thread (the engine answers asynchronously).
    static void ClearCookies(std::function<void()> done);
    void AuthStep();
    void StartAppLaunchTimer();
    // Restores the web host as the window's root; with a value, sends the page to the
    // fallback route.
    void ShowOpenAppFallback(const std::optional<std::string>& scheme);
    void ShowUpdateScreen(const std::string& url);
    void ShowUpdateScreenNow(const std::string& url);
    // Nothing calls it.
    void ShowSparePage();
    // --- page-command targets: session
    void ResetSession();
    void BeginSession();
    void StartSession();
    // Main thread, once the session-information request has returned.
    void OnSessionInfo(const std::optional<service::FirstThreeFieldRecord>& info);
    void OnSessionScriptSucceeded();
    void OnSessionScriptFailed();
    void ShowScriptRetryAlert();
    void ShowSessionRetryAlert();
    // --- page-command targets: mirroring
    void ContinueMirroring();

    // --- timers and polling
    void StartPolling();
    void ResumePolling();
    void StopPolling();
    void StopAll();
    void PollConnectivity();
    void WatchMarkedPage();
    // --- mirroring control
    void SetMirroringState(app::MirroringState state);
    void ShowMirroringPage();
    void SendPeriodicMirrorCommand();
    void RequestContinuePrompt();
    // Main thread: the prompt goes over the window's root, and waits (tried again each second)
    // while something else is presented there (a scanner, the cover, the photo picker, a page's
    // panel), so it neither closes nor is refused by the screen the user is in. Its time-out
    // counts from now, whether it shows or waits; a prompt that shows late stays at least 5 s,
    // so that it can be read, before the time-out stops the link.
    void ShowContinuePrompt();
    void OnPromptTimeout();
    void RestartMirroring();
    void OnContinueChosen();
    void OnStopChosen();
    // Any thread (the peer link's): one alert, on the main thread, for each status it knows.
    static void OnMirrorStatus(const std::string& status);
    // The worker's report of a facade that could not open or cannot listen: an alert when it
    // threw, and the link stopped when that facade is still the current one. Any thread.
    static void OnMirrorOpenFailed(const std::shared_ptr<peerlink::MirrorClient>& facade,
                                   bool threw);
    // Waits up to `budget` for the facade commands issued so far, then stops what is left of
    // the link at once, without the stop command (quitting, and before the host goes).
    void EndMirroring(std::chrono::milliseconds budget);
    // --- session cycle
    void ScheduledReset();
    void SessionWatchdog();
    // --- open-app command
    void OnAppLaunchTimeout();

    // --- fields, in declaration order
    std::shared_ptr<platform::Window> Window;
    std::shared_ptr<platform::ViewController> CoverController;
    std::shared_ptr<WebViewController> MainController;
    std::optional<platform::ObserverToken> SettingsObserver;
    std::string StartUrl;
    std::unique_ptr<platform::Timer> ConnectivityPollTimer;
    std::unique_ptr<platform::Timer> MirrorCommandTimer;
    std::unique_ptr<platform::Timer> ContinuePromptTimer;
    std::unique_ptr<platform::Timer> PromptTimeoutTimer;
    std::unique_ptr<platform::Timer> PagePollTimer;
    std::unique_ptr<platform::Timer> MirrorRestartTimer;
    std::unique_ptr<platform::Timer> CoverTimer;
    std::unique_ptr<platform::Timer> ResetCheckTimer;
    std::unique_ptr<platform::Timer> SessionWatchdogTimer;
    std::unique_ptr<platform::Timer> AppLaunchTimer;
    std::shared_ptr<peerlink::MirrorClient> Mirror;
    core::DateTime LastResetTime = core::DateTime::MinValue();
    app::MirroringState MirroringState = app::MirroringState::Running;
    bool WasOnline = false;
    bool InForeground = false;
    bool WasOnMarkedPage = false;
    bool CoverShown = false;
    bool DeviceAuthAvailable = false;
    bool MainControllerCreated = false;
    int32_t SessionRetryCount = 0;
    int32_t ScriptRetryCount = 0;
    bool FirstAuthStepPending = true;
    // The album callback of SavePhoto, made on first use and reused.
    std::function<void(const platform::PickerInfo&)> SavePickedImageCallback;

  private:
    void ConfigureTimers();
    // Loads the empty URL at once and the start page once the cookies (when asked) and the
    // cached responses are gone; both loads with the flag true. Local pages over the web view
    // go first.
    void ReloadStartPage(bool clear_cookies);
    // Takes every local page laid over the web view off screen (every reset does).
    void RemoveLocalPages();

    void TryShowContinuePrompt();
    void RetryContinuePrompt();
    void ScheduleContinuePromptRetry();
    // Takes the prompt off the screen unanswered (the cover goes in its place); it comes back
    // once it can show, while its time-out lasts.
    void WithdrawContinuePrompt();
    // The end of the prompt's shortest showing: a time-out that came meanwhile acts now.
    void OnPromptMinimumShown();
    // Stops the prompt's time-out and its shortest showing, and forgets a time-out held back.
    void StopPromptTimeout();
    // The prompt, while it is presented by the window's root; one left behind by a change of
    // root is closed here.
    std::shared_ptr<platform::AlertController> ContinuePromptOnScreen();

    static void StartTimer(const std::unique_ptr<platform::Timer>& timer);
    static void StopTimer(const std::unique_ptr<platform::Timer>& timer);
    bool IsMainOnMarkedPage() const;

    // The facade's commands and stops run here, off the main thread.
    std::unique_ptr<MirrorCommands> mirror_commands_;
    // The one status callback every facade gets.
    std::function<void(const std::string&)> mirror_status_callback_;
    // The continue prompt: the one shown, whether one is due and waits to show, and whether a
    // retry is scheduled.
    std::weak_ptr<platform::AlertController> continue_prompt_;
    bool continue_prompt_due_ = false;
    bool continue_prompt_retry_ = false;
    // Runs (once) from when a prompt shows until it has been readable for its shortest showing;
    // a time-out within that time is held back, and acts at its end.
    std::unique_ptr<platform::Timer> prompt_minimum_timer_;
    bool prompt_timed_out_ = false;
};

// The launch screen's controller, created by the platform by its registered name.
class Launch_Screen : public platform::ViewController {
  public:
    void DidReceiveMemoryWarning() override { ViewController::DidReceiveMemoryWarning(); }
    void ViewDidLoad() override { ViewController::ViewDidLoad(); }
    void ViewWillAppear(bool animated) override { ViewController::ViewWillAppear(animated); }
    void ViewDidAppear(bool animated) override { ViewController::ViewDidAppear(animated); }
    void ViewWillDisappear(bool animated) override { ViewController::ViewWillDisappear(animated); }
    void ViewDidDisappear(bool animated) override { ViewController::ViewDidDisappear(animated); }
    std::string KindName() const override { return "Launch_Screen"; }
};

}  // namespace exhibra::app
