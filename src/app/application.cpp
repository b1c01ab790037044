/*
 * Starts the process, runs the host's main loop and takes the shared state down again. The
 * backends and the class factories are registered first, because the host is told its delegate
 * only by class name. The host is then made current, the shared state is reset and the loop runs
 * until it returns the exit status. Afterwards transfers are cancelled and the state is reset once
 * more while the host still exists.
 */
#include "app/application.h"

#include <memory>

#include "app/app_delegate.h"
#include "app/app_globals.h"
#include "app/app_settings.h"
#include "app/connectivity_monitor.h"
#include "app/launch_steps.h"
#include "app/network_helper.h"
#include "app/shell/barcode_scanner_view_controller.h"
#include "app/shell/camera_controller.h"
#include "app/shell/custom_overlay_view.h"
#include "app/shell/download_update_controller.h"
#include "app/shell/image_view_controller.h"
#include "app/shell/navigation_delegate.h"
#include "app/shell/screen_queue.h"
#include "app/shell/sender_rule.h"
#include "app/shell/ui_helper.h"
#include "app/shell/web_delegates.h"
#include "app/shell/web_view_controller.h"
#include "app/texts.h"
#include "core/log.h"
#include "platform/backends.h"
#include "platform/host.h"
#include "platform/object.h"
#include "service/http_client.h"

namespace exhibra::app {
namespace {

// Needs a T that can be built without arguments; classes that cannot be made this way register
// their own factory below.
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
    // The constructor takes the update's URL, which a factory called by name does not have, so it
    // passes an empty one; ShowUpdateScreenNow passes the real one.
    platform::ClassRegistry::Register("Shell_Classes_DownloadUpdateController", [] {
        return std::make_shared<DownloadUpdateController>(std::string());
    });
    RegisterClass<CustomWKNavigationDelegate>("Shell_Classes_CustomWKNavigationDelegate");
    RegisterClass<BarcodeScannerViewController>("Shell_Classes_BarcodeScannerViewController");
    RegisterClass<ImageViewController>("Shell_Classes_ImageViewController");
    platform::ClassRegistry::Register("Shell_Classes_CustomOverlayView",
                                      [] { return CustomOverlayView::Create(); });
    // Passed as a bare pointer without its length, so the constant must end in a null character.
    RegisterClass<CameraDelegate>(texts::CameraDelegateClassName.data());
}

void ResetProcessState() {
    // The link's threads post to the host: they end before it can go.
    if (const auto delegate = AppDelegate::Current())
        delegate->EndMirroring(std::chrono::milliseconds(0));
    // A scan step still waiting on the main thread looks the delegate up when it runs, and now
    // finds none.
    AppDelegate::SetCurrent(nullptr);
    NetworkHelper::Reset();
    UiHelper::Reset();
    ScreenQueue::Reset();
    ConnectivityMonitor::Reset();
    AppSettings::Reset();
    AppGlobals::Reset();
    ForgetOwnLoadArrivals();
    CameraController::Reset();
}

int Application::Main(int argc, char** argv) {
    MarkLaunchStart();
    platform::RegisterBuiltInBackends();
    RegisterShellClasses();
    platform::HostOptions options;
    options.delegate_class = "AppDelegate";
    const auto backend = platform::BackendFromArguments(argc, argv);
    auto host = platform::CreateHost(backend, options);
    if (!host) {
        // No backend may have been named at all, hence the empty text for the log.
        core::Log(texts::LogNoBackend, backend.value_or(""));
        return 2;
    }
    // Declared after the host and so destroyed before it, which keeps the current host valid for
    // both resets.
    platform::ScopedCurrentHost current(*host);
    LogLaunchStep(texts::LaunchHostCreated);
    core::Log(texts::LogBackend, host->BackendName());
    // Also drops what was cached before the host became current, such as an identity made up of
    // fallbacks.
    ResetProcessState();
    // Lifts the block that CancelAllTransfers leaves behind, in case Main has already run in this
    // process.
    service::AllowTransfers();
    // The host turns SIGINT and SIGTERM into a quit of its main loop. No transfer may hold the
    // exit up, in the background or on a busy main thread: those in flight end at the signal,
    // later ones fail.
    const int status = host->Run(&service::CancelAllTransfers);
    // Repeated for a loop that ended without calling it.
    service::CancelAllTransfers();
    ResetProcessState();
    core::Log(texts::LogExit, status);
    return status;
}

}  // namespace exhibra::app
