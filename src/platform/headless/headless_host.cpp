/*
 * Builds and tears down the headless host and plays the system's part towards the application
 * delegate. The constructors settle the defaults file, fill the state from the options, install
 * the virtual clock unless live, and make the host current; the destructor takes this back in a
 * fixed order. The lifecycle methods call the delegate and then drain the queues, so work it
 * posted has run before the caller goes on. Without a launched delegate they make no delegate
 * call.
 */
#include "platform/headless/headless_host.h"

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>

#include "platform/headless/headless_host_state.h"

namespace exhibra::platform::headless {
namespace {

using core::DateTime;
using core::DateTimeKind;

// mkdtemp replaces the X's in the string itself, so on success the pattern holds the real path. On
// failure the shared temporary directory is returned, which the destructor recognises and leaves
// in place.
std::filesystem::path MakeTemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "exhibra-headless-XXXXXX");
    if (::mkdtemp(pattern.data()) == nullptr)
        return std::filesystem::temp_directory_path();
    return pattern;
}

// Runs while the Host base is being initialised, so it reports through its references: options
// receives the chosen file and temporary the new folder. When a defaults file was given, temporary
// stays empty and nothing is removed later.
HostOptions BaseOptions(HeadlessOptions& options, std::filesystem::path& temporary) {
    if (options.defaults_file.empty()) {
        temporary = MakeTemporaryFolder();
        options.defaults_file = temporary / "defaults.plist";
    }
    HostOptions base;
    base.defaults_file = options.defaults_file;
    base.delegate_class = options.delegate_class;
    return base;
}

}  // namespace

// The empty path becomes a parameter of the private constructor, giving BaseOptions a place to
// write before any member exists.
HeadlessHost::HeadlessHost(HeadlessOptions options)
    : HeadlessHost(std::move(options), std::filesystem::path()) {}

HeadlessHost::HeadlessHost(HeadlessOptions options, std::filesystem::path temporary)
    : Host(BaseOptions(options, temporary)), state_(std::make_unique<State>(*this)) {
    // Copied after BaseOptions ran, so the defaults file here is the one really in use.
    state_->options = options;
    state_->temporary = temporary;
    state_->routes->text = options.routes;
    state_->addresses = options.addresses;
    state_->scheduler->now = options.start.Ticks();
    state_->app = std::make_unique<HeadlessApplication>(*this);
    state_->app->version = options.version;
    state_->app->screen = options.screen;
    state_->app->status_bar = options.status_bar_height;
    // The clock function is held outside the host, so it must not keep the scheduler alive; once
    // the scheduler is gone it returns a default DateTime.
    std::weak_ptr<Scheduler> weak = state_->scheduler;
    // Live, core::LocalNow keeps reading the system's clock.
    if (!options.live)
        core::SetLocalClock([weak] {
            auto scheduler = weak.lock();
            if (scheduler == nullptr)
                return DateTime();
            std::lock_guard lock(scheduler->mutex);
            return DateTime(scheduler->now, DateTimeKind::Local);
        });
    state_->current = std::make_unique<ScopedCurrentHost>(*this);
}

HeadlessHost::~HeadlessHost() {
    state_->live->store(false);
    // The delegate first: its timers and controllers may still post while they go.
    SetLaunchedDelegate(nullptr);
    state_->app->key_window.reset();
    {
        // Closures still queued are dropped without running. This follows the delegate's release,
        // since that may post more.
        std::lock_guard lock(state_->mutex);
        state_->main_queue.clear();
        state_->background_queue.clear();
    }
    web_views_.clear();
    legacy_web_views_.clear();
    scanner_views_.clear();
    alert_views_.clear();
    if (!state_->options.live)
        core::SetLocalClock({});
    // Given up only now, so that what was released above still had a current host while it went.
    state_->current.reset();
    // The second test covers the fallback of MakeTemporaryFolder(): without it the system's whole
    // temporary directory would be deleted. The error_code form keeps a failed removal from
    // throwing out of the destructor.
    if (!state_->temporary.empty() && state_->temporary != std::filesystem::temp_directory_path()) {
        std::error_code ignored;
        std::filesystem::remove_all(state_->temporary, ignored);
    }
}

bool HeadlessHost::Launch() {
    std::shared_ptr<ApplicationDelegate> delegate = CreateDelegate();
    if (delegate == nullptr)
        return false;
    return Launch(std::move(delegate));
}

bool HeadlessHost::Launch(std::shared_ptr<ApplicationDelegate> delegate) {
    if (delegate == nullptr)
        return false;
    // Set before the callbacks, so LaunchedDelegate() already finds it during them. Work posted by
    // the two launch callbacks runs after both, but before OnActivated.
    SetLaunchedDelegate(delegate);
    delegate->WillFinishLaunching(App());
    delegate->FinishedLaunching(App());
    RunUntilIdle();
    delegate->OnActivated(App());
    RunUntilIdle();
    return true;
}

void HeadlessHost::EnterBackground() {
    if (auto delegate = LaunchedDelegate()) {
        // Drained between the two calls: what resigning posted has run before the delegate hears
        // of the background.
        delegate->OnResignActivation(App());
        RunUntilIdle();
        delegate->DidEnterBackground(App());
        RunUntilIdle();
    }
}

// Coming back, the application sees what the user changed in the settings meanwhile (the change
// notice is posted then), as on the phone.
void HeadlessHost::EnterForeground() {
    // Done before the delegate is looked up, so settings are taken in even when none is launched.
    Defaults().Synchronize();
    if (auto delegate = LaunchedDelegate()) {
        delegate->WillEnterForeground(App());
        RunUntilIdle();
        delegate->OnActivated(App());
        RunUntilIdle();
    }
}

void HeadlessHost::Activate() {
    Defaults().Synchronize();
    if (auto delegate = LaunchedDelegate()) {
        delegate->OnActivated(App());
        RunUntilIdle();
    }
}

bool HeadlessHost::OpenUrlFromSystem(const std::string& url) {
    auto delegate = LaunchedDelegate();
    if (delegate == nullptr)
        return false;
    // The answer is the delegate's immediate one; work it posted runs afterwards and cannot change
    // it.
    bool result = delegate->OpenUrl(App(), url);
    RunUntilIdle();
    return result;
}

bool HeadlessHost::ContinueActivity(const UserActivity& activity) {
    auto delegate = LaunchedDelegate();
    if (delegate == nullptr)
        return false;
    bool result = delegate->ContinueUserActivity(App(), activity);
    RunUntilIdle();
    return result;
}

// Only tells the delegate, which stays launched until the host is destroyed.
void HeadlessHost::Terminate() {
    if (auto delegate = LaunchedDelegate()) {
        delegate->WillTerminate(App());
        RunUntilIdle();
    }
}

void RegisterHeadlessBackend() {
    RegisterBackend(BackendInfo{
        "headless", 0, [] { return true; },
        [](const HostOptions& options) {
            HeadlessOptions headless;
            // An empty path must be replaced here: the constructor would otherwise put the
            // settings in a temporary folder and delete them with the host.
            headless.defaults_file =
                options.defaults_file.empty() ? UserDefaults::DefaultFile() : options.defaults_file;
            headless.delegate_class = options.delegate_class;
            headless.start = core::DateTime::LocalFromUnixSeconds(std::time(nullptr));
            headless.live = true;
            return std::unique_ptr<Host>(std::make_unique<HeadlessHost>(std::move(headless)));
        }});
}

}  // namespace exhibra::platform::headless
