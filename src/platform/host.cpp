/*
 * Picks a platform backend, runs the application on it and gives the rest of the program one
 * current host to reach. Backends register under a name and a priority, CreateHost chooses among
 * them, and Run creates the delegate, posts its launch calls, runs the main loop and then reports
 * termination. current_host is a non-owning pointer that Run installs for its own length, so
 * CurrentHost needs Run or another ScopedCurrentHost in force.
 */
#include "platform/host.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/log.h"
#include "platform/paths.h"
#include "platform/quit_signals.h"

namespace exhibra::platform {
namespace {

std::atomic<Host*> current_host{nullptr};

struct Backends {
    std::mutex mutex;
    std::vector<BackendInfo> list;
};

// Built on first use, so that a backend can register from another file's static initializer,
// whatever order those run in.
Backends& TheBackends() {
    static Backends backends;
    return backends;
}

}  // namespace

Host::Host(const HostOptions& options)
    : options_(options),
      defaults_(std::make_unique<UserDefaults>(
          options.defaults_file.empty() ? UserDefaults::DefaultFile() : options.defaults_file,
          &notifications_)) {}

Host::~Host() {
    // The pointer is cleared only if it names this host, so destroying another host leaves the
    // current one in place. A failed exchange writes to its first argument, hence the local
    // variable.
    Host* self = this;
    current_host.compare_exchange_strong(self, nullptr);
}

std::shared_ptr<const Image> Host::BundleImage(const std::string& name) {
    Bundle bundle = MainBundle();
    // The name is tried as it stands, then with each extension. A file that is found but doesn't
    // load falls through to the next, and nullptr comes back when none loads.
    for (const char* extension : {"", "png", "jpg", "jpeg"}) {
        if (auto path = bundle.PathForResource(name, extension)) {
            if (auto image = LoadImageFile(path->string())) {
                return std::make_shared<const Image>(std::move(*image));
            }
        }
    }
    return nullptr;
}

Bundle Host::MainBundle() const {
    return Bundle::Main();
}

std::filesystem::path Host::Documents() const {
    return DocumentsFolder();
}

bool Host::CanEvaluateDeviceOwnerAuthentication() {
    return Defaults().BoolForKey(kDeviceOwnerAuthKey);
}

std::shared_ptr<ApplicationDelegate> Host::CreateDelegate() const {
    // Null both when nothing was created and when the class isn't an ApplicationDelegate; Run then
    // returns 1 without starting the loop.
    auto delegate = std::dynamic_pointer_cast<ApplicationDelegate>(
        ClassRegistry::Create(options_.delegate_class));
    if (delegate == nullptr) {
        core::Log("Platform: no application delegate class named {}", options_.delegate_class);
    }
    return delegate;
}

int Host::Run(std::function<void()> on_quit_signal) {
    // Current before the delegate exists: its constructor makes timers through the host.
    ScopedCurrentHost current(*this);
    std::shared_ptr<ApplicationDelegate> delegate = CreateDelegate();
    if (delegate == nullptr)
        return 1;
    SetLaunchedDelegate(delegate);
    // The launch runs as the main loop's first work, so that it is on the main thread.
    PostToMain([this, delegate] {
        delegate->WillFinishLaunching(App());
        delegate->FinishedLaunching(App());
        delegate->OnActivated(App());
    });
    {
        // Lives only as long as the loop, as the inner block ends it before WillTerminate. The
        // caller's callback runs ahead of Quit.
        QuitOnSignals signals([this, on_quit_signal = std::move(on_quit_signal)] {
            if (on_quit_signal)
                on_quit_signal();
            Quit();
        });
        RunMainLoop();
    }
    delegate->WillTerminate(App());
    return 0;
}

Host& CurrentHost() {
    Host* host = current_host.load();
    if (host == nullptr) {
        core::Log("Platform: no host is installed");
        std::abort();
    }
    return *host;
}

Host* CurrentHostOrNull() {
    return current_host.load();
}

ScopedCurrentHost::ScopedCurrentHost(Host& host) : previous_(current_host.exchange(&host)) {}

ScopedCurrentHost::~ScopedCurrentHost() {
    // Scopes have to end in the reverse of their order of creation, as the store is unconditional:
    // with A and then B installed, the end of B's scope brings A back.
    current_host.store(previous_);
}

void RegisterBackend(BackendInfo backend) {
    Backends& backends = TheBackends();
    std::lock_guard lock(backends.mutex);
    // A repeated name replaces the old entry and moves to the end, which matters among equal
    // priorities: registering a, b and then a again leaves b, a.
    std::erase_if(backends.list, [&](const BackendInfo& b) { return b.name == backend.name; });
    backends.list.push_back(std::move(backend));
}

std::vector<std::string> BackendNames() {
    Backends& backends = TheBackends();
    std::lock_guard lock(backends.mutex);
    std::vector<std::string> names;
    for (const BackendInfo& b : backends.list)
        names.push_back(b.name);
    return names;
}

std::unique_ptr<Host> CreateHost(std::optional<std::string> name, const HostOptions& options) {
    std::vector<BackendInfo> list;
    {
        Backends& backends = TheBackends();
        std::lock_guard lock(backends.mutex);
        // Copied so that is_supported and create run without the lock and may use the registry
        // themselves.
        list = backends.list;
    }
    // Highest priority first; the sort is stable, so equal priorities keep their order of
    // registration.
    std::stable_sort(list.begin(), list.end(), [](const BackendInfo& a, const BackendInfo& b) {
        return a.priority > b.priority;
    });
    for (const BackendInfo& backend : list) {
        if (name && backend.name != *name)
            continue;
        if (backend.is_supported && !backend.is_supported()) {
            if (name)
                core::Log("Platform: backend {} is not supported here", *name);
            continue;
        }
        // The first fit is final: a null from create is passed on without trying the next backend.
        // A backend with no is_supported check counts as supported.
        return backend.create(options);
    }
    if (name)
        core::Log("Platform: no backend named {}", *name);
    return nullptr;
}

std::optional<std::string> BackendFromArguments(int argc, const char* const* argv) {
    constexpr std::string_view kBackendFlag = "--backend=";
    // The first matching argument wins, and a match beats the environment. The prefix is 10
    // characters long, so "--backend=headless" gives "headless". "--backend=" alone gives an empty
    // name rather than nullopt, while an empty environment variable counts as unset.
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (argument == "--headless")
            return "headless";
        if (argument.substr(0, kBackendFlag.size()) == kBackendFlag) {
            return std::string(argument.substr(kBackendFlag.size()));
        }
    }
    const char* env = std::getenv("EXHIBRA_BACKEND");
    if (env != nullptr && *env != '\0')
        return std::string(env);
    return std::nullopt;
}

}  // namespace exhibra::platform
