// Calls from the start-up and the web host into shell operations that are built separately.
//
// Each member is called only when set. The operations they stand for (session cycle, app-launch
// time-out, page-command targets) fill them, or replace the placeholder that calls them, as they
// are built; tests set them to watch the calls.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace exhibra::app {

class AppDelegate;

struct ShellSeams {
    using DelegateStep = std::function<void(AppDelegate&)>;

    // Session cycle: the three timer handlers.
    DelegateStep HideCover;
    DelegateStep ScheduledReset;
    DelegateStep SessionWatchdog;

    // The app-launch time-out of the open-app command.
    DelegateStep OnAppLaunchTimeout;

    // Page-command targets, by the screen or cycle that builds them.
    DelegateStep ScanPdf417;
    DelegateStep ScanQrCode;
    DelegateStep ScanCode39;
    DelegateStep ScanCode39Alt;

    DelegateStep SavePhoto;
    std::function<void(AppDelegate&, int32_t)> UploadPhoto;

    DelegateStep ClearCookies;
    DelegateStep AuthStep;
    DelegateStep StartAppLaunchTimer;
    std::function<void(AppDelegate&, const std::string&)> ShowUpdateScreen;

    DelegateStep ResetSession;
    DelegateStep BeginSession;
    DelegateStep OnSessionScriptSucceeded;
    DelegateStep OnSessionScriptFailed;

};

// The process's seams. Set them before the application launches; main thread only.
ShellSeams& Seams();

}  // namespace exhibra::app
