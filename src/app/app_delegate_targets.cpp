// Page-command targets of the delegate: cookies, the authentication step, the open-app
// time-out, the spare page and the update screen.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/app_delegate.h"
#include "app/app_globals.h"
#include "app/delegate_steps.h"
#include "app/shell/download_update_controller.h"
#include "app/shell/ui_helper.h"
#include "app/shell/web_view_controller.h"
#include "app/texts.h"
#include "core/log.h"
#include "platform/host.h"

namespace exhibra::app {
namespace {

// Deletes one cookie after the other, each once the engine confirmed the one before.
struct CookieDeletion : std::enable_shared_from_this<CookieDeletion> {
    std::vector<platform::Cookie> cookies;
    // Index of the cookie to delete next; it equals the list's size once the last one has been
    // handed over.
    size_t next = 0;
    std::function<void()> done;

    // With two cookies Step runs three times: next is 0, then 1, then 2, which equals the size and
    // ends the chain. An empty list ends on the first call, so done still runs.
    void Step() {
        if (next == cookies.size()) {
            platform::CurrentHost().Defaults().Synchronize();
            if (done)
                done();
            return;
        }
        // The index moves on before the call, so a completion that runs at once already finds the
        // following cookie.
        const platform::Cookie& cookie = cookies[next++];
        // The captured self keeps this object alive between steps, since ClearCookies drops its
        // own pointer after starting the first.
        platform::CurrentHost().Cookies().DeleteCookie(
            cookie, [self = shared_from_this()] { self->Step(); });
    }
};

}  // namespace

void AppDelegate::ClearCookies() {
    ClearCookies(nullptr);
}

void AppDelegate::ClearCookies(std::function<void()> done) {
    // The callback moves done onwards, hence mutable, and is good for one call.
    platform::CurrentHost().Cookies().GetCookies(
        [done = std::move(done)](std::vector<platform::Cookie> cookies) mutable {
            auto deletion = std::make_shared<CookieDeletion>();
            deletion->cookies = std::move(cookies);
            deletion->done = std::move(done);
            deletion->Step();
        });
}

void AppDelegate::AuthStep() {
    if (!MainController)
        return;
    // Without device authentication the home page loads directly and FirstAuthStepPending stays as
    // it was.
    if (!DeviceAuthAvailable) {
        MainController->LoadHomePage();
        return;
    }
    const std::string& mode = AppGlobals::ModeName();
    // StartSession sets the flag, so the first step after it runs the script for the current mode;
    // later steps act in the second session mode only.
    if (FirstAuthStepPending) {
        FirstAuthStepPending = false;
        if (mode == texts::FirstSessionMode)
            MainController->RunAuthScriptFirstMode();
        else if (mode == texts::SecondSessionMode)
            MainController->RunAuthScriptWithValue(std::string(texts::AuthScriptValue));
        else
            MainController->RunAuthScriptDefault();
        return;
    }
    if (mode == texts::SecondSessionMode)
        MainController->RunAuthScriptRepeat();
}

void AppDelegate::ShowSparePage() {
    if (!Window || !MainController)
        return;
    // The update screen may have taken the root, so the web view is put back before it navigates.
    Window->SetRootViewController(MainController);
    MainController->NavigateToSpareRoute2();
}

void AppDelegate::StartAppLaunchTimer() {
    AppLaunchTimer->Stop();
    AppLaunchTimer->Start();
}

void AppDelegate::OnAppLaunchTimeout() {
    if (!OnMainThread(*this, &AppDelegate::OnAppLaunchTimeout))
        return;
    AppLaunchTimer->Stop();
    core::Log(texts::LogAppLaunchTimeout);
    UiHelper::ShowAlert(std::string(texts::AppLaunchFailedTitle),
                        std::string(texts::AppLaunchFailedMessage));
}

void AppDelegate::ShowUpdateScreen(const std::string& url) {
    PostDelegateStep(*this, &AppDelegate::ShowUpdateScreenNow, url);
}

// Only the window's root changes; MainController stays set, so ShowSparePage or a scan result can
// put it back.
void AppDelegate::ShowUpdateScreenNow(const std::string& url) {
    if (Window)
        Window->SetRootViewController(std::make_shared<DownloadUpdateController>(url));
}

}  // namespace exhibra::app
