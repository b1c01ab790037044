#include "platform/headless/headless_host.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>
#include <tuple>

#include "core/log.h"

namespace exhibra::platform::headless {
namespace {

using core::DateTime;
using core::DateTimeKind;

constexpr int64_t kTicksPerMillisecond = DateTime::kTicksPerSecond / 1000;

// How deep the calling thread is inside modelled worker work (timer handlers, background work).
thread_local int worker_depth = 0;

struct WorkerScope {
    WorkerScope() { ++worker_depth; }
    ~WorkerScope() { --worker_depth; }
    WorkerScope(const WorkerScope&) = delete;
    WorkerScope& operator=(const WorkerScope&) = delete;
};

struct TimerState {
    std::chrono::milliseconds interval{0};
    Timer::Handler handler;
    TimerThread thread = TimerThread::Worker;
    bool running = false;
    int64_t due = 0;  // virtual ticks
    uint64_t order = 0;
};

// The virtual clock and everything scheduled on it. Shared with the timers, which may outlive
// the host (a delegate's fields).
struct Scheduler {
    mutable std::mutex mutex;
    int64_t now = 0;
    uint64_t next_order = 1;
    std::vector<std::weak_ptr<TimerState>> timers;
    struct Delayed {
        int64_t due;
        uint64_t order;
        std::function<void()> work;
    };
    std::vector<Delayed> delayed;

    // The earliest item due at or before `limit`, removed (delayed work) or moved on by its
    // interval (timers). Ties go to the earlier Start (or posting), whatever fired since.
    struct Fire {
        int64_t due;
        std::function<void()> work;
        bool on_main;
    };
    std::optional<Fire> PopDue(int64_t limit) {
        std::lock_guard lock(mutex);
        std::erase_if(timers, [](const std::weak_ptr<TimerState>& t) { return t.expired(); });
        std::shared_ptr<TimerState> best_timer;
        for (const auto& weak : timers) {
            auto timer = weak.lock();
            if (!timer || !timer->running || timer->due > limit)
                continue;
            if (!best_timer ||
                std::tie(timer->due, timer->order) < std::tie(best_timer->due, best_timer->order)) {
                best_timer = timer;
            }
        }
        auto best_delayed = delayed.end();
        for (auto it = delayed.begin(); it != delayed.end(); ++it) {
            if (it->due > limit)
                continue;
            if (best_delayed == delayed.end() ||
                std::tie(it->due, it->order) < std::tie(best_delayed->due, best_delayed->order)) {
                best_delayed = it;
            }
        }
        bool take_delayed = best_delayed != delayed.end() &&
                            (!best_timer || std::tie(best_delayed->due, best_delayed->order) <
                                                std::tie(best_timer->due, best_timer->order));
        if (take_delayed) {
            Fire fire{best_delayed->due, std::move(best_delayed->work), false};
            delayed.erase(best_delayed);
            return fire;
        }
        if (!best_timer)
            return std::nullopt;
        Fire fire{best_timer->due, best_timer->handler, best_timer->thread == TimerThread::Main};
        best_timer->due += best_timer->interval.count() * kTicksPerMillisecond;
        return fire;
    }

    std::optional<int64_t> NextDue() const {
        std::lock_guard lock(mutex);
        std::optional<int64_t> next;
        for (const auto& weak : timers) {
            auto timer = weak.lock();
            if (timer && timer->running && (!next || timer->due < *next))
                next = timer->due;
        }
        for (const auto& item : delayed) {
            if (!next || item.due < *next)
                next = item.due;
        }
        return next;
    }
};

class HeadlessTimerImpl : public Timer {
  public:
    HeadlessTimerImpl(std::shared_ptr<Scheduler> scheduler, TimerThread thread)
        : scheduler_(std::move(scheduler)), state_(std::make_shared<TimerState>()) {
        state_->thread = thread;
        std::lock_guard lock(scheduler_->mutex);
        scheduler_->timers.push_back(state_);
    }
    ~HeadlessTimerImpl() override { Stop(); }

    void SetInterval(std::chrono::milliseconds interval) override {
        std::lock_guard lock(scheduler_->mutex);
        state_->interval = interval;
    }
    std::chrono::milliseconds Interval() const override {
        std::lock_guard lock(scheduler_->mutex);
        return state_->interval;
    }
    void SetHandler(Handler handler) override {
        std::lock_guard lock(scheduler_->mutex);
        state_->handler = std::move(handler);
    }
    void Start() override {
        std::lock_guard lock(scheduler_->mutex);
        if (state_->running || state_->interval.count() <= 0)
            return;
        state_->running = true;
        state_->due = scheduler_->now + state_->interval.count() * kTicksPerMillisecond;
        state_->order = scheduler_->next_order++;
    }
    void Stop() override {
        std::lock_guard lock(scheduler_->mutex);
        state_->running = false;
    }
    bool IsRunning() const override {
        std::lock_guard lock(scheduler_->mutex);
        return state_->running;
    }

  private:
    std::shared_ptr<Scheduler> scheduler_;
    std::shared_ptr<TimerState> state_;
};

// The routing table's text; shared with the reachability objects, which may outlive the host.
struct RouteText {
    std::mutex mutex;
    std::string text;

    std::vector<Route> Table() {
        std::lock_guard lock(mutex);
        return ParseRouteTable(text);
    }
};

struct ReachabilityState {
    uint32_t address = 0;
    Reachability::ChangeHandler handler;
    std::optional<uint32_t> last_reported;
};

// Answers as postings to the main queue, as the engine answers later on its main loop.
class HeadlessCookies : public CookieStorage {
  public:
    explicit HeadlessCookies(Host& host) : host_(host) {}
    void GetCookies(std::function<void(std::vector<Cookie>)> done) override {
        host_.PostToMain([done = std::move(done), copy = jar] { done(copy); });
    }
    void DeleteCookie(const Cookie& cookie, std::function<void()> done) override {
        std::erase_if(jar, [&](const Cookie& c) {
            return c.name == cookie.name && c.domain == cookie.domain && c.path == cookie.path;
        });
        host_.PostToMain(std::move(done));
    }
    std::vector<Cookie> jar;

  private:
    Host& host_;
};

class HeadlessCache : public UrlCache {
  public:
    explicit HeadlessCache(Host& host) : host_(host) {}
    void RemoveAllCachedResponses(std::function<void()> done) override {
        ++clears;
        host_.PostToMain(std::move(done));
    }
    int clears = 0;

  private:
    Host& host_;
};

std::filesystem::path MakeTemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "exhibra-headless-XXXXXX");
    if (::mkdtemp(pattern.data()) == nullptr)
        return std::filesystem::temp_directory_path();
    return pattern;
}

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

class HeadlessHost::HeadlessApplication : public Application {
  public:
    explicit HeadlessApplication(HeadlessHost& host) : host_(host) {}
    std::shared_ptr<Window> KeyWindow() const override { return key_window; }
    bool OpenUrl(const std::string& url) override {
        host_.opened_urls_.push_back(url);
        return CanOpenUrl(url);
    }
    bool CanOpenUrl(const std::string& url) const override {
        size_t colon = url.find(':');
        if (colon == std::string::npos || colon == 0)
            return false;
        std::string scheme = url.substr(0, colon);
        std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        auto found = can_open.find(scheme);
        return found != can_open.end() && found->second;
    }
    SystemVersion Version() const override { return version; }
    Rect ScreenBounds() const override { return screen; }
    Rect ApplicationFrame() const override {
        return Rect{screen.x, screen.y + status_bar, screen.width, screen.height - status_bar};
    }
    std::shared_ptr<ApplicationDelegate> Delegate() const override {
        return host_.LaunchedDelegate();
    }

    std::shared_ptr<Window> key_window;
    std::map<std::string, bool> can_open{{"http", true}, {"https", true}};
    SystemVersion version;
    Rect screen;
    double status_bar = 20;

  private:
    HeadlessHost& host_;
};

struct HeadlessHost::State {
    explicit State(Host& host) : cookies(host), cache(host) {}
    HeadlessOptions options;
    std::filesystem::path temporary;
    std::thread::id main_thread = std::this_thread::get_id();
    std::shared_ptr<std::atomic<bool>> live = std::make_shared<std::atomic<bool>>(true);
    std::shared_ptr<Scheduler> scheduler = std::make_shared<Scheduler>();
    std::unique_ptr<ScopedCurrentHost> current;

    mutable std::mutex mutex;  // guards the queues, quit and the network fields
    std::condition_variable wake;
    std::deque<std::function<void()>> main_queue;
    std::deque<std::function<void()>> background_queue;
    bool quit = false;
    bool draining = false;
    std::shared_ptr<RouteText> routes = std::make_shared<RouteText>();
    std::vector<InterfaceAddress> addresses;
    std::vector<std::weak_ptr<ReachabilityState>> reachabilities;
    std::optional<std::string> album_error;

    std::unique_ptr<HeadlessApplication> app;
    HeadlessCookies cookies;
    HeadlessCache cache;
    std::vector<std::shared_ptr<HeadlessCaptureDevice>> devices;

    OnceViolation Violation() const {
        std::weak_ptr<std::atomic<bool>> weak = live;
        return [weak](std::string_view what) {
            auto alive = weak.lock();
            if (alive == nullptr || !alive->load())
                return;  // the host is going away
            core::Log("Headless host: a once-only handler was {}", std::string(what));
            std::abort();
        };
    }
};

namespace {

class HeadlessReachability : public Reachability {
  public:
    HeadlessReachability(std::shared_ptr<ReachabilityState> state,
                         std::function<std::optional<uint32_t>(uint32_t)> flags_of)
        : state_(std::move(state)), flags_of_(std::move(flags_of)) {}
    std::optional<uint32_t> Flags() const override { return flags_of_(state_->address); }
    void SetChangeHandler(ChangeHandler handler) override {
        state_->handler = std::move(handler);
        state_->last_reported = Flags();
    }

  private:
    std::shared_ptr<ReachabilityState> state_;
    std::function<std::optional<uint32_t>(uint32_t)> flags_of_;
};

}  // namespace

HeadlessHost::HeadlessHost(HeadlessOptions options)
    : HeadlessHost(std::move(options), std::filesystem::path()) {}

HeadlessHost::HeadlessHost(HeadlessOptions options, std::filesystem::path temporary)
    : Host(BaseOptions(options, temporary)), state_(std::make_unique<State>(*this)) {
    state_->options = options;
    state_->temporary = temporary;
    state_->routes->text = options.routes;
    state_->addresses = options.addresses;
    state_->scheduler->now = options.start.Ticks();
    state_->app = std::make_unique<HeadlessApplication>(*this);
    state_->app->version = options.version;
    state_->app->screen = options.screen;
    state_->app->status_bar = options.status_bar_height;
    std::weak_ptr<Scheduler> weak = state_->scheduler;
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
        std::lock_guard lock(state_->mutex);
        state_->main_queue.clear();
        state_->background_queue.clear();
    }
    web_views_.clear();
    legacy_web_views_.clear();
    scanner_views_.clear();
    alert_views_.clear();
    core::SetLocalClock({});
    state_->current.reset();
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
        delegate->OnResignActivation(App());
        RunUntilIdle();
        delegate->DidEnterBackground(App());
        RunUntilIdle();
    }
}

// Coming back, the application sees what the user changed in the settings meanwhile (the change
// notice is posted then), as on the phone.
void HeadlessHost::EnterForeground() {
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

void HeadlessHost::Terminate() {
    if (auto delegate = LaunchedDelegate()) {
        delegate->WillTerminate(App());
        RunUntilIdle();
    }
}

size_t HeadlessHost::DrainMain() {
    // A drain inside a drained closure would run later postings before the closure ends.
    if (state_->draining)
        return 0;
    state_->draining = true;
    size_t ran = 0;
    for (;;) {
        std::function<void()> closure;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->main_queue.empty())
                break;
            closure = std::move(state_->main_queue.front());
            state_->main_queue.pop_front();
        }
        closure();
        ++ran;
    }
    state_->draining = false;
    return ran;
}

size_t HeadlessHost::RunUntilIdle() {
    if (state_->draining)
        return 0;
    size_t ran = 0;
    for (;;) {
        ran += DrainMain();
        std::function<void()> work;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->background_queue.empty()) {
                if (state_->main_queue.empty())
                    break;
                continue;
            }
            work = std::move(state_->background_queue.front());
            state_->background_queue.pop_front();
        }
        WorkerScope scope;
        work();
        ++ran;
    }
    return ran;
}

void HeadlessHost::AdvanceBy(std::chrono::milliseconds span) {
    int64_t now = 0;
    {
        std::lock_guard lock(state_->scheduler->mutex);
        now = state_->scheduler->now;
    }
    AdvanceTo(DateTime(now + span.count() * kTicksPerMillisecond, DateTimeKind::Local));
}

void HeadlessHost::AdvanceTo(DateTime local) {
    Scheduler& scheduler = *state_->scheduler;
    RunUntilIdle();
    while (auto fire = scheduler.PopDue(local.Ticks())) {
        {
            std::lock_guard lock(scheduler.mutex);
            scheduler.now = std::max(scheduler.now, fire->due);
        }
        if (fire->work) {
            if (fire->on_main) {
                fire->work();
            } else {
                WorkerScope scope;
                fire->work();
            }
        }
        RunUntilIdle();
    }
    std::lock_guard lock(scheduler.mutex);
    scheduler.now = std::max(scheduler.now, local.Ticks());
}

std::optional<DateTime> HeadlessHost::NextDue() const {
    auto next = state_->scheduler->NextDue();
    if (!next)
        return std::nullopt;
    return DateTime(*next, DateTimeKind::Local);
}

void HeadlessHost::SetRoutes(std::string routes) {
    std::vector<std::shared_ptr<ReachabilityState>> live;
    {
        std::lock_guard lock(state_->mutex);
        std::erase_if(state_->reachabilities,
                      [](const std::weak_ptr<ReachabilityState>& r) { return r.expired(); });
        for (const auto& weak : state_->reachabilities) {
            if (auto r = weak.lock())
                live.push_back(r);
        }
    }
    {
        std::lock_guard lock(state_->routes->mutex);
        state_->routes->text = std::move(routes);
    }
    std::vector<Route> table = state_->routes->Table();
    for (const auto& reach : live) {
        uint32_t flags = FlagsForAddress(table, reach->address);
        if (!reach->handler || reach->last_reported == flags)
            continue;
        reach->last_reported = flags;
        std::weak_ptr<ReachabilityState> weak = reach;
        PostToMain([weak, flags] {
            auto alive = weak.lock();
            if (alive && alive->handler)
                alive->handler(flags);
        });
    }
    RunUntilIdle();
}

void HeadlessHost::SetDeviceAddresses(std::vector<InterfaceAddress> addresses) {
    std::lock_guard lock(state_->mutex);
    state_->addresses = std::move(addresses);
}

void HeadlessHost::SetScreen(Rect bounds) {
    state_->app->screen = bounds;
}

void HeadlessHost::SetDeviceOwnerAuth(bool available) {
    Defaults().SetBool(kDeviceOwnerAuthKey, available);
}

void HeadlessHost::SetCanOpenScheme(const std::string& scheme, bool can_open) {
    state_->app->can_open[scheme] = can_open;
}

std::vector<std::shared_ptr<AlertView>> HeadlessHost::VisibleAlertViews() const {
    std::vector<std::shared_ptr<AlertView>> visible;
    for (const auto& alert : alert_views_) {
        if (alert->IsVisible())
            visible.push_back(alert);
    }
    return visible;
}

std::shared_ptr<ViewController> HeadlessHost::TopController() const {
    std::shared_ptr<Window> window = state_->app->key_window;
    if (window == nullptr)
        return nullptr;
    std::shared_ptr<ViewController> top = window->RootViewController();
    while (top != nullptr && top->PresentedViewController() != nullptr) {
        top = top->PresentedViewController();
    }
    return top;
}

std::shared_ptr<AlertController> HeadlessHost::PresentedAlert() const {
    return std::dynamic_pointer_cast<AlertController>(TopController());
}

std::shared_ptr<HeadlessWebView> HeadlessHost::LastWebView() const {
    return web_views_.empty() ? nullptr : web_views_.back();
}

void HeadlessHost::AddCaptureDevice(std::shared_ptr<HeadlessCaptureDevice> device) {
    state_->devices.push_back(std::move(device));
}

void HeadlessHost::SetAlbumError(std::optional<std::string> error) {
    std::lock_guard lock(state_->mutex);
    state_->album_error = std::move(error);
}

std::vector<Cookie>& HeadlessHost::CookieJar() {
    return state_->cookies.jar;
}

int HeadlessHost::CacheClears() const {
    return state_->cache.clears;
}

bool HeadlessHost::QuitRequested() const {
    std::lock_guard lock(state_->mutex);
    return state_->quit;
}

void HeadlessHost::PostToMain(std::function<void()> closure) {
    {
        std::lock_guard lock(state_->mutex);
        state_->main_queue.push_back(std::move(closure));
    }
    state_->wake.notify_all();
}

bool HeadlessHost::IsMainThread() const {
    return std::this_thread::get_id() == state_->main_thread && worker_depth == 0;
}

std::unique_ptr<Timer> HeadlessHost::CreateTimer(TimerThread thread) {
    return std::make_unique<HeadlessTimerImpl>(state_->scheduler, thread);
}

DateTime HeadlessHost::LocalNow() const {
    std::lock_guard lock(state_->scheduler->mutex);
    return DateTime(state_->scheduler->now, DateTimeKind::Local);
}

void HeadlessHost::PostBackground(std::function<void()> work) {
    {
        std::lock_guard lock(state_->mutex);
        state_->background_queue.push_back(std::move(work));
    }
    state_->wake.notify_all();
}

void HeadlessHost::PostBackgroundAfter(std::chrono::milliseconds delay,
                                       std::function<void()> work) {
    Scheduler& scheduler = *state_->scheduler;
    {
        std::lock_guard lock(scheduler.mutex);
        scheduler.delayed.push_back(
            Scheduler::Delayed{scheduler.now + delay.count() * kTicksPerMillisecond,
                               scheduler.next_order++, std::move(work)});
    }
    state_->wake.notify_all();
}

Application& HeadlessHost::App() {
    return *state_->app;
}

std::shared_ptr<WebView> HeadlessHost::CreateWebView(const WebViewConfiguration& configuration,
                                                     Rect frame) {
    auto web_view = std::make_shared<HeadlessWebView>(frame);
    web_view->SetConfiguration(configuration);
    web_view->SetViolationReaction(state_->Violation());
    web_views_.push_back(web_view);
    return web_view;
}

std::shared_ptr<LegacyWebView> HeadlessHost::CreateLegacyWebView(Rect frame) {
    auto view = std::make_shared<HeadlessLegacyWebView>(frame);
    legacy_web_views_.push_back(view);
    return view;
}

std::shared_ptr<ImagePickerController> HeadlessHost::CreateImagePicker() {
    return std::make_shared<ImagePickerController>();
}

void HeadlessHost::SaveToPhotoAlbum(std::shared_ptr<const Image> image,
                                    AlbumCompletion completion) {
    std::optional<std::string> error;
    {
        std::lock_guard lock(state_->mutex);
        error = state_->album_error;
    }
    if (!error && image != nullptr)
        album_.push_back(image);
    if (!error && image == nullptr)
        error = "no image";
    if (completion)
        PostToMain([completion, error] { completion(error); });
}

std::shared_ptr<ScannerView> HeadlessHost::CreateScannerView(Rect frame) {
    auto view = std::make_shared<HeadlessScannerView>(frame);
    scanner_views_.push_back(view);
    return view;
}

std::vector<std::shared_ptr<CaptureDevice>> HeadlessHost::CaptureDevices() {
    return {state_->devices.begin(), state_->devices.end()};
}

CookieStorage& HeadlessHost::Cookies() {
    return state_->cookies;
}

UrlCache& HeadlessHost::Cache() {
    return state_->cache;
}

std::unique_ptr<Reachability> HeadlessHost::CreateReachability(std::string_view address) {
    auto reach = std::make_shared<ReachabilityState>();
    reach->address = ParseIpv4(address).value_or(0);
    {
        std::lock_guard lock(state_->mutex);
        state_->reachabilities.push_back(reach);
    }
    std::weak_ptr<RouteText> weak = state_->routes;
    return std::make_unique<HeadlessReachability>(
        reach, [weak](uint32_t target) -> std::optional<uint32_t> {
            auto routes = weak.lock();
            if (routes == nullptr)
                return std::nullopt;  // its host is gone: nothing to read
            return FlagsForAddress(routes->Table(), target);
        });
}

std::vector<InterfaceAddress> HeadlessHost::DeviceAddresses() {
    std::lock_guard lock(state_->mutex);
    return state_->addresses;
}

void HeadlessHost::Quit() {
    {
        std::lock_guard lock(state_->mutex);
        state_->quit = true;
    }
    state_->wake.notify_all();
}

void HeadlessHost::ShowAlertView(std::shared_ptr<AlertView> alert) {
    alert_views_.push_back(std::move(alert));
}

// Running without a test: the virtual clock follows real time from where it stands.
void HeadlessHost::RunMainLoop() {
    using Steady = std::chrono::steady_clock;
    Steady::time_point real_start = Steady::now();
    DateTime virtual_start = LocalNow();
    for (;;) {
        RunUntilIdle();
        auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - real_start);
        AdvanceTo(virtual_start.AddTicks(elapsed.count() * kTicksPerMillisecond));
        std::unique_lock lock(state_->mutex);
        if (state_->quit)
            return;
        if (!state_->main_queue.empty() || !state_->background_queue.empty())
            continue;
        auto wait = std::chrono::milliseconds(1000);
        if (auto next = NextDue()) {
            int64_t ahead = (next->Ticks() - LocalNow().Ticks()) / kTicksPerMillisecond;
            wait = std::clamp(std::chrono::milliseconds(ahead), std::chrono::milliseconds(0), wait);
        }
        state_->wake.wait_for(lock, wait, [this] {
            return state_->quit || !state_->main_queue.empty() || !state_->background_queue.empty();
        });
    }
}

void HeadlessHost::SetKeyWindow(std::shared_ptr<Window> window) {
    state_->app->key_window = std::move(window);
}

void RegisterHeadlessBackend() {
    RegisterBackend(BackendInfo{
        "headless", 0, [] { return true; },
        [](const HostOptions& options) {
            HeadlessOptions headless;
            headless.defaults_file =
                options.defaults_file.empty() ? UserDefaults::DefaultFile() : options.defaults_file;
            headless.delegate_class = options.delegate_class;
            headless.start = core::DateTime::LocalFromUnixSeconds(std::time(nullptr));
            std::ifstream table("/proc/net/route");
            headless.routes.assign(std::istreambuf_iterator<char>(table),
                                   std::istreambuf_iterator<char>());
            headless.addresses = ReadInterfaceAddresses();
            return std::unique_ptr<Host>(std::make_unique<HeadlessHost>(std::move(headless)));
        }});
}

}  // namespace exhibra::platform::headless
