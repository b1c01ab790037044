// What the headless host keeps behind its public face: the queues, the network state, the
// application facade and the stores a test reads.
#pragma once

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/log.h"
#include "platform/headless/headless_host.h"
#include "platform/headless/headless_scheduler.h"

namespace exhibra::platform::headless {

// The routing table's text; shared with the reachability objects, which may outlive the host.
struct RouteText {
    std::mutex mutex;
    std::string text;

    // Parses the text afresh on every call, under the lock, so a caller sees the latest SetRoutes
    // text and never one half replaced.
    std::vector<Route> Table() {
        std::lock_guard lock(mutex);
        return ParseRouteTable(text);
    }
};

// Owned by the reachability object and seen weakly by the host, which compares flags in SetRoutes
// and calls the handler from the main queue.
struct ReachabilityState {
    uint32_t address = 0;
    Reachability::ChangeHandler handler;
    // Empty until a handler is set; afterwards it holds the flags the next change is measured
    // against.
    std::optional<uint32_t> last_reported;
};

// Answers as postings to the main queue, as the engine answers later on its main loop.
class HeadlessCookies : public CookieStorage {
  public:
    explicit HeadlessCookies(Host& host) : host_(host) {}
    void GetCookies(std::function<void(std::vector<Cookie>)> done) override {
        // The jar is copied at the time of the call, so a cookie deleted before the answer runs is
        // still in that answer.
        host_.PostToMain([done = std::move(done), copy = jar] { done(copy); });
    }
    void DeleteCookie(const Cookie& cookie, std::function<void()> done) override {
        // Name, domain and path together identify a cookie; its other fields play no part. The
        // removal happens at once, and done is posted even if nothing matched.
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
        // Counted when asked for, before done runs, so a test can read the count without draining.
        ++clears;
        host_.PostToMain(std::move(done));
    }
    int clears = 0;

  private:
    Host& host_;
};

// Answers from public fields that the host's setters change, such as the screen, the key window
// and the table of schemes.
class HeadlessHost::HeadlessApplication : public Application {
  public:
    explicit HeadlessApplication(HeadlessHost& host) : host_(host) {}
    std::shared_ptr<Window> KeyWindow() const override { return key_window; }
    bool OpenUrl(const std::string& url) override {
        // Recorded before the check, so the list also holds URLs that were refused.
        host_.opened_urls_.push_back(url);
        return CanOpenUrl(url);
    }
    bool CanOpenUrl(const std::string& url) const override {
        size_t colon = url.find(':');
        if (colon == std::string::npos || colon == 0)
            return false;
        std::string scheme = url.substr(0, colon);
        // The unsigned char parameter matters: tolower is undefined for negative values, which a
        // plain char may hold.
        std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        auto found = can_open.find(scheme);
        return found != can_open.end() && found->second;
    }
    SystemVersion Version() const override { return version; }
    Rect ScreenBounds() const override { return screen; }
    Rect ApplicationFrame() const override {
        // Takes the status bar off the top: a screen at y 0 with height 480 and a bar of 20 gives
        // y 20 and height 460.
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
    // The cookie store and cache keep a reference to the host and post through it, so this state
    // must not outlive the host.
    explicit State(Host& host) : cookies(host), cache(host) {}
    HeadlessOptions options;
    std::filesystem::path temporary;
    // Whichever thread builds the state counts as the main thread from then on.
    std::thread::id main_thread = std::this_thread::get_id();
    std::shared_ptr<std::atomic<bool>> live = std::make_shared<std::atomic<bool>>(true);
    std::shared_ptr<Scheduler> scheduler = std::make_shared<Scheduler>();
    std::unique_ptr<ScopedCurrentHost> current;

    mutable std::mutex mutex;  // guards the queues, quit and the network fields
    std::condition_variable wake;
    std::deque<std::function<void()>> main_queue;
    std::deque<std::function<void()>> background_queue;
    bool quit = false;
    // Makes nested drains return 0. It is read and written without the mutex, so draining belongs
    // to one thread.
    bool draining = false;
    std::shared_ptr<RouteText> routes = std::make_shared<RouteText>();
    std::vector<InterfaceAddress> addresses;
    // Weak, so the host does not prolong them; SetRoutes drops the expired ones.
    std::vector<std::weak_ptr<ReachabilityState>> reachabilities;
    std::optional<std::string> album_error;

    std::unique_ptr<HeadlessApplication> app;
    HeadlessCookies cookies;
    HeadlessCache cache;
    std::vector<std::shared_ptr<HeadlessCaptureDevice>> devices;

    // Builds a reaction that logs and aborts the process. It holds a weak pointer to the live flag
    // and not to this state, so a web view that outlasts the host can still call it: an expired or
    // false flag makes it return quietly.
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

}  // namespace exhibra::platform::headless
