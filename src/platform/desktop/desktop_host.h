// The desktop backend: the platform over GTK4 and WebKitGTK 6.0, with the GLib main context as
// the main thread.
#pragma once

#include <glib.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/desktop/dialogs.h"
#include "platform/desktop/website_data.h"
#include "platform/desktop/window_lifecycle.h"
#include "platform/host.h"

typedef struct _GMainLoop GMainLoop;
typedef struct _GtkWidget GtkWidget;

namespace exhibra::platform::desktop {

class WidgetTree;

struct DesktopOptions {
    HostOptions host;
    // The main screen in points: the window's size (one point is one pixel).
    Size screen{414, 896};
    double status_bar_height = 20;
    std::string window_title = "Exhibra";
};

class DesktopHost : public Host {
  public:
    // Main thread. Throws when GTK cannot open a display.
    explicit DesktopHost(DesktopOptions options = {});
    ~DesktopHost() override;

    // --- for tests and the demo (main thread)
    // Runs the main loop until `done` holds; false when `limit` passed first.
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);
    std::vector<DialogInfo> VisibleDialogs() const;
    // Clicks a button of the newest open dialog with that title; false when there is none.
    bool PressDialogButton(std::string_view title, std::string_view button);
    // Posts to this host's main loop from any thread without touching the host, so work that
    // may outlive it (a camera still opening) hands its result over safely; once the host has
    // gone, nothing runs.
    using MainPoster = std::function<void(std::function<void()>)>;
    MainPoster Poster() const;

    // --- Host
    std::string_view BackendName() const override { return "desktop"; }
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
    CookieStorage& Cookies() override { return cookies_; }
    UrlCache& Cache() override { return cache_; }
    std::unique_ptr<Reachability> CreateReachability(std::string_view address) override;
    std::vector<InterfaceAddress> DeviceAddresses() override;
    void Quit() override;
    void ShowAlertView(std::shared_ptr<AlertView> alert) override;
    void OnAlertViewClosed(AlertView& alert) override;
    void OnViewChanged(View& view, ViewChange change) override;
    void OnPresentationChanged(ViewController& presenter) override;
    void OnRootChanged(Window& window) override;

  protected:
    void RunMainLoop() override;
    void SetKeyWindow(std::shared_ptr<Window> window) override;

  private:
    class DesktopApplication;
    void SyncWindow();
    // Tells the launched delegate; settings changed meanwhile arrive before it returns.
    void OnLifecycle(LifecycleEvent event);
    bool DialogTakesFocus() const;

    // A closure that runs only while the host lives: postings and delayed work still pending
    // when it goes are dropped, never run without it.
    std::function<void()> WhileAlive(std::function<void()> closure) const;

    DesktopOptions desktop_options_;
    std::thread::id main_thread_;
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
    GMainLoop* loop_ = nullptr;
    std::unique_ptr<DesktopApplication> app_;
    std::unique_ptr<WidgetTree> tree_;
    Dialogs dialogs_;
    DesktopCookieStorage cookies_;
    DesktopUrlCache cache_;
    std::shared_ptr<Window> key_window_;
    GtkWidget* window_ = nullptr;
    guint present_source_ = 0;  // the pending first presentation of window_
    GtkWidget* screen_ = nullptr;
    std::unique_ptr<WindowLifecycle> lifecycle_;
    // Alerts and alert controllers shown as dialogs, kept alive while they are open.
    std::map<const void*, std::shared_ptr<Object>> open_alerts_;
};

}  // namespace exhibra::platform::desktop
