#include "app/application.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <memory>
#include <thread>

#include "app/app_delegate.h"
#include "app/app_globals.h"
#include "app/app_settings.h"
#include "app/connectivity_monitor.h"
#include "app/shell/ui_helper.h"
#include "app/shell/web_delegates.h"
#include "app/shell/web_view_controller.h"
#include "app/texts.h"
#include "core/log.h"
#include "platform/backends.h"
#include "platform/host.h"
#include "platform/object.h"

namespace exhibra::app {
namespace {

// Waits for SIGINT or SIGTERM on a thread of its own and asks the host to quit; the signals
// are blocked everywhere else, so no handler ever runs inside the main loop.
class SignalWatch {
  public:
    explicit SignalWatch(platform::Host& host) {
        sigemptyset(&signals_);
        sigaddset(&signals_, SIGINT);
        sigaddset(&signals_, SIGTERM);
        thread_ = std::thread([this, &host] {
            for (;;) {
                int signal_number = 0;
                if (sigwait(&signals_, &signal_number) != 0)
                    continue;
                if (stopping_)
                    return;
                core::Log(texts::LogSignalQuit, signal_number);
                host.Quit();
            }
        });
    }
    ~SignalWatch() {
        stopping_ = true;
        pthread_kill(thread_.native_handle(), SIGTERM);
        thread_.join();
    }
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

    // Before any thread starts, so every later thread inherits the mask.
    static void BlockInThisThread() {
        sigset_t signals;
        sigemptyset(&signals);
        sigaddset(&signals, SIGINT);
        sigaddset(&signals, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    }

  private:
    sigset_t signals_{};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

template <typename T>
void RegisterClass(const char* name) {
    platform::ClassRegistry::Register(name, [] { return std::make_shared<T>(); });
}

}  // namespace

void RegisterShellClasses() {
    RegisterClass<AppDelegate>("AppDelegate");
    RegisterClass<Launch_Screen>("Launch_Screen");
    RegisterClass<UIDelegate>("Shell_Classes_UIDelegate");
    RegisterClass<JSHandler>("Shell_Classes_JSHandler");
    RegisterClass<CustomUIScrollViewDelegate>("Shell_Classes_CustomUIScrollViewDelegate");
}

void ResetProcessState() {
    AppDelegate::SetCurrent(nullptr);
    UiHelper::Reset();
    ConnectivityMonitor::Reset();
    AppSettings::Reset();
    AppGlobals::Reset();
}

int Application::Main(int argc, char** argv) {
    SignalWatch::BlockInThisThread();
    platform::RegisterBuiltInBackends();
    RegisterShellClasses();
    platform::HostOptions options;
    options.delegate_class = "AppDelegate";
    const auto backend = platform::BackendFromArguments(argc, argv);
    auto host = platform::CreateHost(backend, options);
    if (!host) {
        core::Log(texts::LogNoBackend, backend.value_or(""));
        return 2;
    }
    platform::ScopedCurrentHost current(*host);
    core::Log(texts::LogBackend, host->BackendName());
    ResetProcessState();
    int status = 0;
    {
        SignalWatch watch(*host);
        status = host->Run();
    }
    ResetProcessState();
    core::Log(texts::LogExit, status);
    return status;
}

}  // namespace exhibra::app
