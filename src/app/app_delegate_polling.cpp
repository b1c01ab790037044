// The delegate's timers and polling: the network address and the marked page, once a second
// while in the foreground.
#include "app/app_delegate.h"
#include "app/app_globals.h"
#include "app/app_settings.h"
#include "app/mirror_commands.h"
#include "app/network_helper.h"
#include "app/shell/web_view_controller.h"
#include "app/texts.h"
#include "core/log.h"

namespace exhibra::app {
namespace {

std::string_view TruthText(bool value) {
    return value ? texts::TrueText : texts::FalseText;
}

}  // namespace

// StopAll discards timers; what runs after it must not trip over their absence.
void AppDelegate::StartTimer(const std::unique_ptr<platform::Timer>& timer) {
    if (timer)
        timer->Start();
}

void AppDelegate::StopTimer(const std::unique_ptr<platform::Timer>& timer) {
    if (timer)
        timer->Stop();
}

bool AppDelegate::IsMainOnMarkedPage() const {
    return MainController && MainController->IsOnMarkedPage();
}

void AppDelegate::StartPolling() {
    MirroringState = app::MirroringState::Stopped;
    ResumePolling();
}

void AppDelegate::ResumePolling() {
    InForeground = true;
    WasOnline = NetworkHelper::CheckNetwork();
    if (WasOnline && !IsMainOnMarkedPage())
        SetMirroringState(app::MirroringState::Running);
    else if (!WasOnline)
        // The address went since the last poll (the second resume of a return, or the launch's
        // activation): the polls will see no change, so the link stops here.
        SetMirroringState(app::MirroringState::Stopped);
    StartTimer(ConnectivityPollTimer);
    StartTimer(PagePollTimer);
}

void AppDelegate::StopPolling() {
    InForeground = false;
    StopTimer(ConnectivityPollTimer);
    StopTimer(PagePollTimer);
    StopTimer(MirrorRestartTimer);
    StopTimer(AppLaunchTimer);
    SetMirroringState(app::MirroringState::Stopped);
}

void AppDelegate::StopAll() {
    StopPromptTimeout();
    continue_prompt_due_ = false;
    for (auto* timer : {&ConnectivityPollTimer, &MirrorCommandTimer, &ContinuePromptTimer,
                        &PromptTimeoutTimer, &PagePollTimer, &MirrorRestartTimer})
        StopTimer(*timer);
    // Discarded, so that nothing starts them again; the restart timer stays.
    for (auto* timer : {&ConnectivityPollTimer, &MirrorCommandTimer, &ContinuePromptTimer,
                        &PromptTimeoutTimer, &PagePollTimer})
        timer->reset();
    if (Mirror)
        mirror_commands_->Issue(std::move(Mirror), MirrorCommands::Command::Stop);
    Mirror = nullptr;
}

void AppDelegate::PollConnectivity() {
    const bool online = NetworkHelper::CheckNetwork();
    if (online == WasOnline)
        return;
    WasOnline = online;
    core::Log(texts::LogOnlineChanged, online ? NetworkHelper::Address() : std::string());
    if (!online)
        SetMirroringState(app::MirroringState::Stopped);
    else if (!IsMainOnMarkedPage())
        SetMirroringState(app::MirroringState::Running);
}

void AppDelegate::WatchMarkedPage() {
    const bool marked = IsMainOnMarkedPage();
    if (marked == WasOnMarkedPage)
        return;
    WasOnMarkedPage = marked;
    core::Log(texts::LogMarkedPageChanged, TruthText(marked));
    if (marked) {
        // Also when the link is already stopped: a restart due from leaving a marked page a
        // moment ago must not start it here.
        StopTimer(MirrorRestartTimer);
        SetMirroringState(app::MirroringState::Stopped);
        core::Log(texts::LogMarkedPageEntered, AppGlobals::ModeName(),
                  TruthText(AppGlobals::SessionStartPending()));
        if (IsSessionMode(AppGlobals::ModeName()) && AppGlobals::SessionStartPending()) {
            if (MainController)
                MainController->LogNotice();
            core::Log(texts::LogMarkedPageCover, TruthText(CoverShown));
            if (!CoverShown)
                ShowCover();
        }
        return;
    }
    if (NetworkHelper::CheckNetwork()) {
        StopTimer(MirrorRestartTimer);
        StartTimer(MirrorRestartTimer);
    }
}

}  // namespace exhibra::app
