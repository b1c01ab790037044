// Calls from the start-up and the web host into shell operations that are built separately.
//
// Each member is called only when set. The operations they stand for (polling, mirroring
// control, page-command targets) fill
// them, or replace the placeholder that calls them, as they are built; tests set them to watch
// the calls.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace exhibra::app {

class AppDelegate;
enum class MirroringState : int32_t;

struct ShellSeams {
    using DelegateStep = std::function<void(AppDelegate&)>;

    // Timers and polling: StartPolling, ResumePolling, StopPolling and the two poll handlers.
    DelegateStep StartPolling;
    DelegateStep ResumePolling;
    DelegateStep StopPolling;
    DelegateStep PollConnectivity;
    DelegateStep WatchMarkedPage;

    // Mirroring control: the state change and its four timer handlers.
    std::function<void(AppDelegate&, MirroringState)> SetMirroringState;
    DelegateStep SendPeriodicMirrorCommand;
    DelegateStep RequestContinuePrompt;
    DelegateStep OnPromptTimeout;
    DelegateStep RestartMirroring;

    // Page-command targets, by the screen or cycle that builds them.
    DelegateStep ContinueMirroring;
};

// The process's seams. Set them before the application launches; main thread only.
ShellSeams& Seams();

}  // namespace exhibra::app
