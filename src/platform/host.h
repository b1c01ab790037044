// The host: one backend's implementation of the platform, with the current host and selection.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/date_time.h"
#include "platform/alert.h"
#include "platform/application.h"
#include "platform/bundle.h"
#include "platform/media.h"
#include "platform/notification_center.h"
#include "platform/reachability.h"
#include "platform/scanner.h"
#include "platform/timer.h"
#include "platform/user_defaults.h"
#include "platform/view_controller.h"
#include "platform/web_view.h"
#include "platform/website_data.h"

namespace exhibra::platform {

// The user-defaults key of the device-owner authentication setting (false when absent): Linux
// has no single answer to whether the owner can authenticate, so the user says.
inline constexpr const char* kDeviceOwnerAuthKey = "DeviceOwnerAuthentication";

struct HostOptions {
    // The user-defaults file; empty: UserDefaults::DefaultFile().
    std::filesystem::path defaults_file;
    // The delegate's registered class name for Run.
    std::string delegate_class = "AppDelegate";
};

// Everything the shell asks of the platform. One host is current at a time (see CurrentHost);
// the shell reaches it through CurrentHost(). Unless said otherwise, calls are made on the main
// thread.
class Host {
  public:
    explicit Host(const HostOptions& options);
    virtual ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    virtual std::string_view BackendName() const = 0;

    // --- main thread (any thread may call these)
    // Runs the closure once on the main thread, after every earlier posting. Never blocks and
    // never runs the closure inside the call, also when called on the main thread.
    virtual void PostToMain(std::function<void()> closure) = 0;
    virtual bool IsMainThread() const = 0;

    // --- time and background work (any thread)
    virtual std::unique_ptr<Timer> CreateTimer(TimerThread thread = TimerThread::Worker) = 0;
    virtual core::DateTime LocalNow() const = 0;
    // Runs off the calling thread and off the main thread.
    virtual void PostBackground(std::function<void()> work) = 0;
    // Runs `work` off the main thread once `delay` has passed.
    virtual void PostBackgroundAfter(std::chrono::milliseconds delay,
                                     std::function<void()> work) = 0;

    // --- application and screens
    virtual Application& App() = 0;
    virtual std::shared_ptr<WebView> CreateWebView(const WebViewConfiguration& configuration,
                                                   Rect frame) = 0;
    virtual std::shared_ptr<LegacyWebView> CreateLegacyWebView(Rect frame) = 0;
    virtual std::shared_ptr<ImagePickerController> CreateImagePicker() = 0;
    virtual void SaveToPhotoAlbum(std::shared_ptr<const Image> image,
                                  AlbumCompletion completion) = 0;
    virtual std::shared_ptr<ScannerView> CreateScannerView(Rect frame) = 0;
    virtual std::vector<std::shared_ptr<CaptureDevice>> CaptureDevices() = 0;
    // An image of the bundle by name; null when there is none.
    virtual std::shared_ptr<const Image> BundleImage(const std::string& name);

    // --- web engine data
    virtual CookieStorage& Cookies() = 0;
    virtual UrlCache& Cache() = 0;

    // --- settings, notifications, files
    NotificationCenter& Notifications() { return notifications_; }
    UserDefaults& Defaults() { return *defaults_; }
    Bundle MainBundle() const;
    std::filesystem::path Documents() const;
    // Device-owner authentication: the kDeviceOwnerAuthKey user default.
    virtual bool CanEvaluateDeviceOwnerAuthentication();

    // --- network
    // For a dotted IPv4 address; change notices arrive on the main thread.
    virtual std::unique_ptr<Reachability> CreateReachability(std::string_view address) = 0;
    virtual std::vector<InterfaceAddress> DeviceAddresses() = 0;

    // --- running
    // Creates the delegate by its class name, launches it (will-finish, finished, activated)
    // and runs the main loop until Quit; then tells the delegate it terminates. Returns the exit
    // status (1 when the delegate class is not registered). SIGINT and SIGTERM quit the loop;
    // `on_quit_signal` runs first, on the signal watcher's thread, while the main thread may
    // still be busy (to end blocking work it waits for).
    virtual int Run(std::function<void()> on_quit_signal = {});
    // Any thread; Run returns soon after.
    virtual void Quit() = 0;
    // The delegate Run (or a headless launch) created; null before.
    std::shared_ptr<ApplicationDelegate> LaunchedDelegate() const { return delegate_; }

    // --- hooks for drawing backends; called by the view layer on the main thread
    virtual void OnViewChanged(View& /*view*/, ViewChange /*change*/) {}
    virtual void OnPresentationChanged(ViewController& /*presenter*/) {}
    virtual void OnRootChanged(Window& /*window*/) {}
    // An alert view asks to be shown or has closed.
    virtual void ShowAlertView(std::shared_ptr<AlertView> alert) = 0;
    virtual void OnAlertViewClosed(AlertView& /*alert*/) {}

  protected:
    // Run's main loop; returns when Quit is called.
    virtual void RunMainLoop() = 0;
    // The key window changed (Window::MakeKeyAndVisible).
    friend class Window;
    virtual void SetKeyWindow(std::shared_ptr<Window> window) = 0;
    void SetLaunchedDelegate(std::shared_ptr<ApplicationDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    // Creates the delegate by options_.delegate_class; null (and a log line) when unknown.
    std::shared_ptr<ApplicationDelegate> CreateDelegate() const;
    HostOptions options_;

  private:
    NotificationCenter notifications_;
    std::unique_ptr<UserDefaults> defaults_;
    std::shared_ptr<ApplicationDelegate> delegate_;
};

// The current host. Aborts when none is installed: every shell path runs under a host.
Host& CurrentHost();
// Null when none is installed.
Host* CurrentHostOrNull();
// Installs `host` as current while it lives; nests (restores the previous one on destruction).
class ScopedCurrentHost {
  public:
    explicit ScopedCurrentHost(Host& host);
    ~ScopedCurrentHost();
    ScopedCurrentHost(const ScopedCurrentHost&) = delete;
    ScopedCurrentHost& operator=(const ScopedCurrentHost&) = delete;

  private:
    Host* previous_;
};

// Shorthands of the shell's most common calls.
inline void PostToMain(std::function<void()> closure) {
    CurrentHost().PostToMain(std::move(closure));
}

// --- backend selection
struct BackendInfo {
    std::string name;
    int priority = 0;                    // higher wins among supported backends
    std::function<bool()> is_supported;  // e.g. whether a display is available
    std::function<std::unique_ptr<Host>(const HostOptions&)> create;
};

// Backends register explicitly (see platform/backends.h), not by static initialisers.
void RegisterBackend(BackendInfo backend);
std::vector<std::string> BackendNames();
// By name when given (an unknown or unsupported name gives null), else the supported backend
// of highest priority. Does not install the host as current.
std::unique_ptr<Host> CreateHost(std::optional<std::string> name, const HostOptions& options = {});
// The backend asked for on the command line ("--headless", "--backend=NAME") or in
// $EXHIBRA_BACKEND; nullopt lets CreateHost choose.
std::optional<std::string> BackendFromArguments(int argc, const char* const* argv);

}  // namespace exhibra::platform
