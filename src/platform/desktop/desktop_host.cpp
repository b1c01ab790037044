/*
 * Runs the platform host on GTK: one main loop, one window of fixed size for the key window's
 * views, and dialogs for alerts. Other threads reach the main thread through idle sources, and
 * closures sent with PostToMain or Poster are dropped once the shared alive flag is cleared.
 * Changes of root or presentation go through SyncWindow, which compares what should be on screen
 * with what is open and brings the widget tree and the dialogs into line. The first SetKeyWindow
 * builds the GTK window; a later turn of the loop presents it and starts the lifecycle watch,
 * whose events go to the launched delegate.
 */
#include "platform/desktop/desktop_host.h"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <sys/utsname.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "core/log.h"
#include "core/worker_pool.h"
#include "platform/album.h"
#include "platform/alert.h"
#include "platform/desktop/camera_picker.h"
#include "platform/desktop/camera_scanner_view.h"
#include "platform/desktop/camera_source.h"
#include "platform/desktop/desktop_backend.h"
#include "platform/desktop/desktop_web_view.h"
#include "platform/desktop/url_opening.h"
#include "platform/desktop/widget_tree.h"
#include "platform/system_timer.h"

namespace exhibra::platform::desktop {
namespace {

// Runs a closure that lives on the heap. Returning G_SOURCE_REMOVE makes the source fire once, and
// GLib then calls DeleteClosure for it.
gboolean RunClosure(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

// GLib calls this when the source goes away, whether or not it ever ran, so the closure is freed
// exactly once and RunClosure must not free it.
void DeleteClosure(gpointer data) {
    delete static_cast<std::function<void()>*>(data);
}

// Album photos: kept at a higher quality than the uploads, as the user's own copy.
constexpr double kAlbumJpegQuality = 0.9;

// The kernel's release as the system version ("6.1.0-18-amd64" gives 6.1).
SystemVersion KernelVersion() {
    utsname name{};
    SystemVersion version;
    // If uname fails or the release does not begin with a number, the version keeps its default
    // values.
    if (uname(&name) == 0)
        std::sscanf(name.release, "%d.%d", &version.major, &version.minor);
    return version;
}

// Looks at the environment only and does not connect, so the host's constructor can still fail to
// open the display. A variable set to nothing counts as not set.
bool HaveDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0')
            return true;
    }
    return false;
}

}  // namespace

// The host as the application sees it. It reads the key window, the options and the delegate from
// the host on each call, and it is owned by the host, so its reference stays good.
class DesktopHost::DesktopApplication : public Application {
  public:
    explicit DesktopApplication(DesktopHost& host) : host_(host) {}

    std::shared_ptr<Window> KeyWindow() const override { return host_.key_window_; }

    bool OpenUrl(const std::string& url) override { return OpenWithDesktop(url); }

    bool CanOpenUrl(const std::string& url) const override { return CanOpenWithDesktop(url); }

    SystemVersion Version() const override { return version_; }

    Rect ScreenBounds() const override {
        return Rect{0, 0, host_.desktop_options_.screen.width,
                    host_.desktop_options_.screen.height};
    }

    Rect ApplicationFrame() const override {
        // With a screen of 320 by 480 and a bar of 20 the frame starts at y 20 and is 460 high.
        const double bar = host_.desktop_options_.status_bar_height;
        return Rect{0, bar, host_.desktop_options_.screen.width,
                    host_.desktop_options_.screen.height - bar};
    }

    std::shared_ptr<ApplicationDelegate> Delegate() const override {
        return host_.LaunchedDelegate();
    }

  private:
    DesktopHost& host_;
    // Read once, when the host is made.
    SystemVersion version_ = KernelVersion();
};

// The base takes options.host before the options are moved, as bases are initialised first. The
// thread that runs this becomes the main thread for IsMainThread.
DesktopHost::DesktopHost(DesktopOptions options)
    : Host(options.host),
      desktop_options_(std::move(options)),
      main_thread_(std::this_thread::get_id()) {
    // gtk_init_check returns false where gtk_init would end the process. The throw comes before
    // anything is allocated by hand, as the destructor does not run for a host that was never
    // completed.
    if (!gtk_init_check())
        throw std::runtime_error("the desktop backend cannot open a display");
    // A null context means the default one, the same that g_idle_add_full and g_timeout_add_full
    // use.
    loop_ = g_main_loop_new(nullptr, FALSE);
    app_ = std::make_unique<DesktopApplication>(*this);
    tree_ = std::make_unique<WidgetTree>();
}

DesktopHost::~DesktopHost() {
    // First of all: closures still queued do nothing from here on, although the loop below may
    // still take them off the queue.
    alive_->store(false);
    // The presenting source holds a bare pointer to the host, so it must not fire any more.
    if (present_source_ != 0)
        g_source_remove(present_source_);
    // Its callback holds a bare host pointer and it watches the window, so it goes before the
    // window is destroyed.
    lifecycle_.reset();
    open_alerts_.clear();
    key_window_.reset();
    // The widget tree is released while the GTK window it fills still exists.
    tree_.reset();
    if (window_ != nullptr) {
        gtk_window_destroy(GTK_WINDOW(window_));
        // Gives back the extra reference that SetKeyWindow took.
        g_object_unref(window_);
    }
    // Let GTK finish what the destruction queued before the loop goes.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_main_loop_unref(loop_);
}

// ---- main thread and time ---------------------------------------------------------------------

void DesktopHost::PostToMain(std::function<void()> closure) {
    // One idle source per posting: sources of one priority run in the order they were added,
    // and a closure that runs a nested loop does not hold up the ones posted after it.
    g_idle_add_full(G_PRIORITY_DEFAULT, &RunClosure,
                    new std::function<void()>(WhileAlive(std::move(closure))), &DeleteClosure);
}

DesktopHost::MainPoster DesktopHost::Poster() const {
    // Captures the flag and not the host, so the poster can be copied, kept and called from any
    // thread after the host has gone. The flag is read when the closure runs, not when it is
    // posted.
    return [alive = alive_](std::function<void()> closure) {
        g_idle_add_full(G_PRIORITY_DEFAULT, &RunClosure,
                        new std::function<void()>([alive, closure = std::move(closure)] {
                            if (alive->load())
                                closure();
                        }),
                        &DeleteClosure);
    };
}

// The same guard for closures the host itself queues: whatever they capture is still freed, but
// nothing runs once the host has gone.
std::function<void()> DesktopHost::WhileAlive(std::function<void()> closure) const {
    return [alive = alive_, closure = std::move(closure)] {
        if (alive->load())
            closure();
    };
}

bool DesktopHost::IsMainThread() const {
    return std::this_thread::get_id() == main_thread_;
}

std::unique_ptr<Timer> DesktopHost::CreateTimer(TimerThread thread) {
    // The poster, not the host: a timer thread may fire while the host is being destroyed.
    return CreateSystemTimer(thread, Poster());
}

core::DateTime DesktopHost::LocalNow() const {
    return core::LocalNow();
}

void DesktopHost::PostBackground(std::function<void()> work) {
    // The pool is shared by the process and does not stop with the host, and this work is not
    // guarded by the flag, so it must not rely on the host still being there.
    core::WorkerPool::Shared().Post(std::move(work));
}

void DesktopHost::PostBackgroundAfter(std::chrono::milliseconds delay, std::function<void()> work) {
    // The wait happens on the main loop and only then does the work go to the pool. If the host
    // goes before the delay is up, the work is dropped. The closure moves the work out, which is
    // fine as it fires once.
    auto* moved = new std::function<void()>(WhileAlive(
        [work = std::move(work)]() mutable { core::WorkerPool::Shared().Post(std::move(work)); }));
    // GLib takes the delay as an unsigned count of milliseconds, so it must not be negative.
    g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), &RunClosure, moved,
                       &DeleteClosure);
}

void DesktopHost::Quit() {
    // Ends RunMainLoop once the callback in progress returns. A quit before the loop runs is not
    // remembered, and RunUntil takes no notice of it, since it turns the context without this
    // loop.
    g_main_loop_quit(loop_);
}

void DesktopHost::RunMainLoop() {
    g_main_loop_run(loop_);
}

// ---- application, web views, camera -----------------------------------------------------------

Application& DesktopHost::App() {
    return *app_;
}

std::shared_ptr<WebView> DesktopHost::CreateWebView(const WebViewConfiguration& configuration,
                                                    Rect frame) {
    return std::make_shared<DesktopWebView>(configuration, frame);
}

std::shared_ptr<LegacyWebView> DesktopHost::CreateLegacyWebView(Rect frame) {
    return std::make_shared<DesktopLegacyWebView>(frame);
}

std::shared_ptr<ImagePickerController> DesktopHost::CreateImagePicker() {
    return std::make_shared<CameraPicker>(Poster());
}

void DesktopHost::SaveToPhotoAlbum(std::shared_ptr<const Image> image, AlbumCompletion completion) {
    // Encoding a large photo takes a while: off the main thread, the completion back on it.
    const core::DateTime now = LocalNow();
    // The work holds no reference to the host: it may outlive it at quit.
    PostBackground([image = std::move(image), completion = std::move(completion), now] {
        // The answer for a null image. Otherwise it is replaced by the result of the save, which
        // is empty when that succeeded.
        std::optional<std::string> error = "no image to save";
        if (image != nullptr)
            error = SaveToAlbum(*image, AlbumFolder(), now, kAlbumJpegQuality).error;
        if (completion) {
            // Posted without the alive check, so the completion is not dropped with the host; it
            // runs as long as something still turns the default context.
            g_idle_add_full(G_PRIORITY_DEFAULT, &RunClosure,
                            new std::function<void()>([completion, error] { completion(error); }),
                            &DeleteClosure);
        }
    });
}

std::shared_ptr<ScannerView> DesktopHost::CreateScannerView(Rect frame) {
    // The setting is read for each new view, so a change applies from the next scanner on.
    return std::make_shared<CameraScannerView>(frame, CaptureSourceSetting(Defaults()), *this,
                                               Poster());
}

std::vector<std::shared_ptr<CaptureDevice>> DesktopHost::CaptureDevices() {
    return {};
}

// ---- network ------------------------------------------------------------------------------------

std::unique_ptr<Reachability> DesktopHost::CreateReachability(std::string_view address) {
    // Anything that is not an IPv4 address, a host name for instance, gives null, which callers
    // have to expect.
    const auto parsed = ParseIpv4(address);
    if (!parsed)
        return nullptr;
    return CreateSystemReachability(*parsed, Poster());
}

std::vector<InterfaceAddress> DesktopHost::DeviceAddresses() {
    return ReadInterfaceAddresses();
}

// ---- windows, views and dialogs ----------------------------------------------------------------

void DesktopHost::SetKeyWindow(std::shared_ptr<Window> window) {
    key_window_ = std::move(window);
    // The GTK window is built by the first call only. Later calls just swap the key window and
    // sync; with a null one SyncWindow returns at once and the layers stay as they were.
    if (window_ == nullptr) {
        window_ = gtk_window_new();
        // Held until the host goes: closing the window destroys it, the pointer stays valid.
        g_object_ref(window_);
        gtk_window_set_title(GTK_WINDOW(window_), desktop_options_.window_title.c_str());
        gtk_window_set_default_size(GTK_WINDOW(window_),
                                    static_cast<int>(desktop_options_.screen.width),
                                    static_cast<int>(desktop_options_.screen.height));
        gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
        screen_ = gtk_fixed_new();
        gtk_widget_set_size_request(screen_, static_cast<int>(desktop_options_.screen.width),
                                    static_cast<int>(desktop_options_.screen.height));
        gtk_window_set_child(GTK_WINDOW(window_), screen_);
        // Closing the window ends the application, as leaving it would on the phone.
        g_signal_connect_swapped(window_, "close-request", G_CALLBACK(+[](DesktopHost* host) {
                                     host->Quit();
                                     // FALSE lets GTK go on with its own handling and destroy the
                                     // window.
                                     return FALSE;
                                 }),
                                 this);
        // Shown on the loop's next turn, in turn with work posted to the main thread: the launch
        // first puts in its views and starts the page's load, so the engine's processes start
        // while the window sets itself up.
        present_source_ = g_idle_add_full(
            G_PRIORITY_DEFAULT,
            +[](gpointer data) -> gboolean {
                auto* host = static_cast<DesktopHost*>(data);
                // Cleared first, because the source removes itself on return; the destructor would
                // otherwise try to remove an id that is no longer in use.
                host->present_source_ = 0;
                gtk_window_present(GTK_WINDOW(host->window_));
                host->lifecycle_ = std::make_unique<WindowLifecycle>(
                    host->window_, [host](LifecycleEvent event) { host->OnLifecycle(event); });
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
    }
    SyncWindow();
}

void DesktopHost::OnLifecycle(LifecycleEvent event) {
    // Without a launched delegate the event is dropped and not kept for later.
    const auto delegate = LaunchedDelegate();
    if (delegate == nullptr)
        return;
    switch (event) {
        case LifecycleEvent::Activated:
            // Settings are synchronised before the delegate hears of it, here and on the return to
            // the foreground, so its handler works with the synchronised state.
            Defaults().Synchronize();
            delegate->OnActivated(App());
            break;
        case LifecycleEvent::ResignActive:
            delegate->OnResignActivation(App());
            break;
        case LifecycleEvent::EnterBackground:
            delegate->DidEnterBackground(App());
            break;
        case LifecycleEvent::EnterForeground:
            Defaults().Synchronize();
            delegate->WillEnterForeground(App());
            break;
    }
}

// An application in the background cannot bring itself forward: a dialog it opens while none of
// its windows has the focus waits for the user, who makes it active by coming back.
bool DesktopHost::DialogTakesFocus() const {
    // Before the window is first presented there is no lifecycle watch, and dialogs may then take
    // the focus.
    return lifecycle_ == nullptr || lifecycle_->Active();
}

void DesktopHost::OnViewChanged(View& view, ViewChange change) {
    // A view can still report changes while the host is being taken down, after the tree has gone.
    if (tree_ != nullptr)
        tree_->Changed(view, change);
}

void DesktopHost::OnPresentationChanged(ViewController&) {
    SyncWindow();
}

void DesktopHost::OnRootChanged(Window&) {
    SyncWindow();
}

// Walks the chain of presented controllers from the root. Alerts become dialogs, and the views of
// the others are stacked over the key window: a sheet that presents an alert gives the layers
// window and sheet plus one dialog. It can run after any change, since what is already open is
// left alone.
void DesktopHost::SyncWindow() {
    if (key_window_ == nullptr || screen_ == nullptr)
        return;
    std::vector<std::shared_ptr<View>> layers{key_window_};
    std::map<const void*, std::shared_ptr<Object>> presented_alerts;
    auto controller = key_window_->RootViewController();
    for (auto next = controller ? controller->PresentedViewController() : nullptr; next != nullptr;
         next = next->PresentedViewController()) {
        if (auto alert = std::dynamic_pointer_cast<AlertController>(next)) {
            presented_alerts.emplace(alert.get(), alert);
            // An open dialog is not opened twice, nor is it updated: its title, message and
            // buttons are those it had when it opened.
            if (!dialogs_.IsOpen(alert.get())) {
                DialogInfo info{alert->Title(), alert->Message(), {}};
                for (const auto& action : alert->Actions())
                    info.buttons.push_back(action.title);
                // The dialog's handler does not keep the alert alive; the entry in open_alerts_
                // does.
                std::weak_ptr<AlertController> weak = alert;
                dialogs_.Open(
                    alert.get(), GTK_WINDOW(window_), std::move(info),
                    [weak](int index) {
                        if (auto tapped = weak.lock())
                            tapped->TapAction(static_cast<size_t>(index));
                    },
                    DialogTakesFocus());
            }
        } else {
            layers.push_back(next->GetView());
        }
    }
    // Alert controllers that were dismissed by other means lose their dialog.
    for (auto it = open_alerts_.begin(); it != open_alerts_.end();) {
        // The map also holds the views from ShowAlertView, which are not part of the chain. They
        // are passed over here and end in OnAlertViewClosed.
        const bool alert_controller =
            std::dynamic_pointer_cast<AlertController>(it->second) != nullptr;
        if (alert_controller && !presented_alerts.contains(it->first)) {
            dialogs_.Close(it->first);
            // erase gives the next entry, so the iterator is advanced only when nothing was
            // erased.
            it = open_alerts_.erase(it);
        } else {
            ++it;
        }
    }
    // Adds just the alerts not yet in the map. The keys are bare addresses, and the stored
    // references keep an address from being reused while its dialog is open.
    open_alerts_.merge(presented_alerts);
    tree_->SetLayers(screen_, layers);
}

void DesktopHost::ShowAlertView(std::shared_ptr<AlertView> alert) {
    DialogInfo info{alert->Title(), alert->Message(), alert->Buttons()};
    std::weak_ptr<AlertView> weak = alert;
    // Stored before the dialog opens, so the alert lives until OnAlertViewClosed takes it out,
    // even if the caller drops it.
    open_alerts_[alert.get()] = alert;
    dialogs_.Open(
        alert.get(), GTK_WINDOW(window_), std::move(info),
        [weak](int index) {
            if (auto clicked = weak.lock())
                clicked->Click(index);
        },
        DialogTakesFocus());
}

void DesktopHost::OnAlertViewClosed(AlertView& alert) {
    dialogs_.Close(&alert);
    // The alert may be running its click handler from this very entry: release it later.
    if (auto found = open_alerts_.find(&alert); found != open_alerts_.end()) {
        auto keep = std::move(found->second);
        open_alerts_.erase(found);
        // The closure is empty: its purpose is to carry the last reference to a later turn of the
        // loop, where its destruction releases the alert.
        PostToMain([keep = std::move(keep)] {});
    }
}

// Turns the default context by hand until the condition holds. The condition is tested before the
// time, so a limit of zero still gives true when it already holds. A single slow callback can
// overrun the limit, as time is checked only between turns.
bool DesktopHost::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // Without pending events, wait a little rather than spin; events wake no one here.
        if (!g_main_context_iteration(nullptr, FALSE))
            g_usleep(2000);
    }
    return true;
}

std::vector<DialogInfo> DesktopHost::VisibleDialogs() const {
    return dialogs_.Visible();
}

bool DesktopHost::PressDialogButton(std::string_view title, std::string_view button) {
    return dialogs_.Press(title, button);
}

// ---- registration -------------------------------------------------------------------------------

void RegisterDesktopBackend() {
    // The display check is handed over as a function, not evaluated here. The factory fills in the
    // host options and leaves the other desktop options at their defaults; making the host throws
    // when GTK cannot open the display.
    RegisterBackend(BackendInfo{"desktop", 10, [] { return HaveDisplay(); },
                                [](const HostOptions& options) -> std::unique_ptr<Host> {
                                    DesktopOptions desktop;
                                    desktop.host = options;
                                    return std::make_unique<DesktopHost>(std::move(desktop));
                                }});
}

}  // namespace exhibra::platform::desktop
