// The headless backend: an in-memory, deterministic host that a test drives.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/headless/headless_media.h"
#include "platform/headless/headless_web_view.h"
#include "platform/host.h"

namespace exhibra::platform::headless {

// Routing tables in the kernel's text form for SetRoutes: a default route through a gateway
// (reachable, kind "other"), through a cellular modem's gateway, a default route without a
// gateway (direct), and no default route.
inline constexpr const char* kRoutesViaGateway =
    "Iface\tDestination\tGateway\tFlags\tRefCnt\tUse\tMetric\tMask\tMTU\tWindow\tIRTT\n"
    "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
    "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n";
inline constexpr const char* kRoutesViaCellular =
    "Iface\tDestination\tGateway\tFlags\tRefCnt\tUse\tMetric\tMask\tMTU\tWindow\tIRTT\n"
    "wwan0\t00000000\t01000A0A\t0003\t0\t0\t700\t00000000\t0\t0\t0\n"
    "wwan0\t00000A0A\t00000000\t0001\t0\t0\t700\t00FFFFFF\t0\t0\t0\n";
inline constexpr const char* kRoutesDirect =
    "Iface\tDestination\tGateway\tFlags\tRefCnt\tUse\tMetric\tMask\tMTU\tWindow\tIRTT\n"
    "eth0\t00000000\t00000000\t0001\t0\t0\t100\t00000000\t0\t0\t0\n";
inline constexpr const char* kRoutesNone =
    "Iface\tDestination\tGateway\tFlags\tRefCnt\tUse\tMetric\tMask\tMTU\tWindow\tIRTT\n";

struct HeadlessOptions {
    // Empty: a fresh file in a new temporary folder, removed with the host.
    std::filesystem::path defaults_file;
    std::string delegate_class = "AppDelegate";
    Rect screen{0, 0, 414, 896};
    double status_bar_height = 20;
    SystemVersion version{17, 0};
    // The virtual local clock starts here.
    core::DateTime start =
        *core::DateTime::FromParts(2024, 1, 15, 9, 0, 0, core::DateTimeKind::Local);
    // Routes in the kernel's text form.
    std::string routes = kRoutesViaGateway;
    // None unless given: an address starts the application's mirroring link, whose broadcasts
    // a test keeps on loopback.
    std::vector<InterfaceAddress> addresses;
    // The running system instead of the models: timers and background work on real threads,
    // reachability and addresses read from the kernel whenever asked, local time read from the
    // system on every call. For the program, not for scenario tests.
    bool live = false;
};

// Time: a virtual clock. Timers and delayed background work fire only when the test advances
// the clock, in time order (ties in start order); each fire happens at its own virtual instant,
// and the main queue and background queue are drained after it before the clock moves on.
// Timer handlers and background work run on the test's thread but outside the main thread
// (IsMainThread is false while they run), which models their worker threads without making
// tests racy. The host installs core::SetLocalClock while it lives (unless live).
//
// Main thread: the thread that made the host; postings queue until the test drains. Every host
// installs itself as the current host while it lives, so a test makes a fresh one per case.
class HeadlessHost : public Host {
  public:
    explicit HeadlessHost(HeadlessOptions options = {});
    ~HeadlessHost() override;

    std::string_view BackendName() const override { return "headless"; }

    // --- what the test drives
    // Creates the delegate by class name (or takes the one given) and runs will-finish and
    // finished launching, then activation, then drains. Returns false when the name is unknown.
    bool Launch();
    bool Launch(std::shared_ptr<ApplicationDelegate> delegate);
    // The lifecycle as the system would call it, each followed by a drain.
    void EnterBackground();  // resign active, then did-enter-background
    // Both first take in settings changed in the defaults file (posting the change notice).
    void EnterForeground();  // will-enter-foreground, then activated
    void Activate();
    bool OpenUrlFromSystem(const std::string& url);
    bool ContinueActivity(const UserActivity& activity);
    void Terminate();

    // Runs posted main-thread closures until the queue is empty; returns how many ran.
    size_t DrainMain();
    // Main queue and background queue until both are empty.
    size_t RunUntilIdle();
    // Moves the virtual clock, firing what falls due on the way (see above).
    void AdvanceBy(std::chrono::milliseconds span);
    void AdvanceTo(core::DateTime local);
    // When the next timer or delayed work is due; nullopt when nothing is scheduled.
    std::optional<core::DateTime> NextDue() const;

    // Network: the routing table (kernel text form) behind reachability; a change notifies
    // every reachability object on the main queue (drained at once).
    void SetRoutes(std::string routes);
    void SetDeviceAddresses(std::vector<InterfaceAddress> addresses);
    void SetScreen(Rect bounds);
    void SetDeviceOwnerAuth(bool available);  // writes the user default
    void SetCanOpenScheme(const std::string& scheme, bool can_open);

    // What the shell did.
    const std::vector<std::string>& OpenedUrls() const { return opened_urls_; }
    std::vector<std::shared_ptr<AlertView>> VisibleAlertViews() const;
    const std::vector<std::shared_ptr<AlertView>>& AllAlertViews() const { return alert_views_; }
    // The alert controller at the top of the key window's presentation chain, if any.
    std::shared_ptr<AlertController> PresentedAlert() const;
    // The controller at the top of the presentation chain (the root when nothing is presented).
    std::shared_ptr<ViewController> TopController() const;
    const std::vector<std::shared_ptr<HeadlessWebView>>& WebViews() const { return web_views_; }
    std::shared_ptr<HeadlessWebView> LastWebView() const;
    const std::vector<std::shared_ptr<HeadlessLegacyWebView>>& LegacyWebViews() const {
        return legacy_web_views_;
    }
    const std::vector<std::shared_ptr<const Image>>& AlbumImages() const { return album_; }
    const std::vector<std::shared_ptr<HeadlessScannerView>>& ScannerViews() const {
        return scanner_views_;
    }
    void AddCaptureDevice(std::shared_ptr<HeadlessCaptureDevice> device);
    // Fails the album saves from now on with this error text (nullopt: saves succeed).
    void SetAlbumError(std::optional<std::string> error);
    // The cookie storage's contents; a test may seed it.
    std::vector<Cookie>& CookieJar();
    int CacheClears() const;
    bool QuitRequested() const;

    // --- Host
    void PostToMain(std::function<void()> closure) override;
    bool IsMainThread() const override;
    std::unique_ptr<Timer> CreateTimer(TimerThread thread) override;
    core::DateTime LocalNow() const override;
    void PostBackground(std::function<void()> work) override;
    void PostBackgroundAfter(std::chrono::milliseconds delay, std::function<void()> work) override;
    Application& App() override;
    std::shared_ptr<WebView> CreateWebView(const WebViewConfiguration& configuration,
                                           Rect frame) override;
    std::shared_ptr<LegacyWebView> CreateLegacyWebView(Rect frame) override;
    std::shared_ptr<ImagePickerController> CreateImagePicker() override;
    void SaveToPhotoAlbum(std::shared_ptr<const Image> image, AlbumCompletion completion) override;
    std::shared_ptr<ScannerView> CreateScannerView(Rect frame) override;
    std::vector<std::shared_ptr<CaptureDevice>> CaptureDevices() override;
    CookieStorage& Cookies() override;
    UrlCache& Cache() override;
    std::unique_ptr<Reachability> CreateReachability(std::string_view address) override;
    std::vector<InterfaceAddress> DeviceAddresses() override;
    void Quit() override;
    void ShowAlertView(std::shared_ptr<AlertView> alert) override;

  protected:
    void RunMainLoop() override;
    void SetKeyWindow(std::shared_ptr<Window> window) override;

  private:
    HeadlessHost(HeadlessOptions options, std::filesystem::path temporary);
    // The scheduler's clock: local time in a test; live, it only orders delayed work.
    core::DateTime SchedulerNow() const;
    struct State;
    class HeadlessApplication;
    friend class HeadlessTimer;
    std::unique_ptr<State> state_;
    std::vector<std::string> opened_urls_;
    std::vector<std::shared_ptr<AlertView>> alert_views_;
    std::vector<std::shared_ptr<HeadlessWebView>> web_views_;
    std::vector<std::shared_ptr<HeadlessLegacyWebView>> legacy_web_views_;
    std::vector<std::shared_ptr<const Image>> album_;
    std::vector<std::shared_ptr<HeadlessScannerView>> scanner_views_;
};

// Registers the "headless" backend (priority 0, always supported). A host made through it is
// live (see HeadlessOptions::live) and starts at the real local time.
void RegisterHeadlessBackend();

}  // namespace exhibra::platform::headless
