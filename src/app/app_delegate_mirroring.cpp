// The delegate's mirroring control: the link's state, its periodic command, the prompt that
// asks whether to go on, and the link's statuses as alerts.
#include <array>
#include <exception>

#include "app/app_delegate.h"
#include "app/app_globals.h"
#include "app/delegate_steps.h"
#include "app/mirror_commands.h"
#include "app/network_helper.h"
#include "app/shell/screen_queue.h"
#include "app/shell/ui_helper.h"
#include "app/shell/web_view_controller.h"
#include "app/texts.h"
#include "core/log.h"
#include "peerlink/mirror_client.h"
#include "peerlink/texts.h"
#include "platform/host.h"

namespace exhibra::app {
namespace {

using std::chrono::milliseconds;
using Command = MirrorCommands::Command;

// The quit waits this long for the stop command to reach the peer before it stops the link
// without it, so that the link is down within 2 s whatever the peer does.
constexpr milliseconds kQuitBudget{1500};

// How often a prompt that waits for the screen tries again.
constexpr milliseconds kPromptRetry{1000};

constexpr std::array<std::string_view, 6> kAlertedStatuses = {
    peerlink::texts::kPeerFoundEvent,  peerlink::texts::kDiscoveryTimeoutEvent,
    peerlink::texts::kConnectedEvent,  peerlink::texts::kNotConnectedStatus,
    peerlink::texts::kLinkFailedEvent, peerlink::texts::kCannotListenStatus};

}  // namespace

void AppDelegate::SetMirroringState(app::MirroringState state) {
    if (state == MirroringState)
        return;
    MirroringState = state;
    core::Log(texts::LogMirroringState, state == app::MirroringState::Running
                                            ? texts::MirroringRunningText
                                            : texts::MirroringStoppedText);
    if (state == app::MirroringState::Stopped) {
        // A prompt still waiting for the screen asked about this link, not the next one.
        continue_prompt_due_ = false;
        if (!Mirror)
            return;
        mirror_commands_->Issue(Mirror, Command::StopCommand);
        mirror_commands_->Issue(Mirror, Command::Stop);
        StopTimer(MirrorCommandTimer);
        StopTimer(ContinuePromptTimer);
        StopPromptTimeout();
        StopTimer(MirrorRestartTimer);
        Mirror = nullptr;
        return;
    }
    if (Mirror)
        mirror_commands_->Issue(std::move(Mirror), Command::Stop);
    Mirror = nullptr;
    peerlink::MirrorOptions options;
    options.Timeout = std::chrono::seconds(1);
    options.Interval = milliseconds(100);
    options.Retries = 1;
    options.StatusCallback = mirror_status_callback_;
    try {
        // Opened on the worker, after the facade before it has stopped and freed its ports.
        Mirror = std::make_shared<peerlink::MirrorClient>(
            std::string(texts::MirrorClientId), NetworkHelper::Address(), AppGlobals::PeerPort(),
            options, AppGlobals::PeerBroadcastAddress(), peerlink::kOpenLater);
    } catch (const std::exception& error) {
        // A bad configured address: no link, and the user is told; the next start tries again.
        core::Log(texts::LogMirrorStartFailed, error.what());
        UiHelper::ShowAlert(std::string(texts::MirrorStatusTitle),
                            std::string(texts::MirrorStartFailedMessage));
        SetMirroringState(app::MirroringState::Stopped);
        return;
    }
    mirror_commands_->Issue(Mirror, Command::Open);
    mirror_commands_->Issue(Mirror, Command::Start);
    ShowMirroringPage();
    StartTimer(MirrorCommandTimer);
    // Every link gets its full five minutes before it is asked about.
    StopTimer(ContinuePromptTimer);
    StartTimer(ContinuePromptTimer);
}

void AppDelegate::ShowMirroringPage() {
    if (Window)
        Window->SetRootViewController(MainController);
    if (MainController)
        MainController->NavigateToMirroringRoute();
}

void AppDelegate::SendPeriodicMirrorCommand() {
    if (Mirror)
        mirror_commands_->Issue(Mirror, Command::Periodic);
}

void AppDelegate::RequestContinuePrompt() {
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    platform::PostToMain([weak] {
        if (const auto self = weak.lock())
            self->ShowContinuePrompt();
    });
}

void AppDelegate::ShowContinuePrompt() {
    if (MirroringState != app::MirroringState::Running)
        return;
    // From now, shown or not: a screen left open must not keep the link going unasked.
    StopPromptTimeout();
    StartTimer(PromptTimeoutTimer);
    if (ContinuePromptOnScreen())
        return;  // the one on screen asks again
    continue_prompt_due_ = true;
    TryShowContinuePrompt();
}

void AppDelegate::TryShowContinuePrompt() {
    if (!continue_prompt_due_)
        return;
    if (MirroringState != app::MirroringState::Running) {
        continue_prompt_due_ = false;
        return;
    }
    const auto window = platform::CurrentHost().App().KeyWindow();
    const auto root = window ? window->RootViewController() : nullptr;
    // Screens waiting for the window (a page's panel, the cover) go first.
    if (!root || root->PresentedViewController() || !ScreenQueue::Empty()) {
        ScheduleContinuePromptRetry();
        return;
    }
    continue_prompt_due_ = false;
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    auto prompt = UiHelper::MakeChoice(
        "", std::string(texts::ContinuePromptMessage), std::string(texts::ContinueButtonText),
        std::string(texts::StopButtonText),
        [weak] {
            if (const auto self = weak.lock())
                self->OnContinueChosen();
        },
        [weak] {
            if (const auto self = weak.lock())
                self->OnStopChosen();
        });
    root->PresentViewController(prompt, true);
    continue_prompt_ = prompt;
    StopTimer(prompt_minimum_timer_);
    StartTimer(prompt_minimum_timer_);
}

void AppDelegate::ScheduleContinuePromptRetry() {
    if (continue_prompt_retry_)
        return;
    continue_prompt_retry_ = true;
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    platform::CurrentHost().PostBackgroundAfter(kPromptRetry, [weak] {
        if (const auto self = weak.lock())
            PostDelegateStep(*self, &AppDelegate::RetryContinuePrompt);
    });
}

void AppDelegate::RetryContinuePrompt() {
    continue_prompt_retry_ = false;
    TryShowContinuePrompt();
}

std::shared_ptr<platform::AlertController> AppDelegate::ContinuePromptOnScreen() {
    auto prompt = continue_prompt_.lock();
    const auto presenter = prompt ? prompt->PresentingViewController() : nullptr;
    if (!presenter) {
        continue_prompt_.reset();
        return nullptr;
    }
    const auto window = platform::CurrentHost().App().KeyWindow();
    if (!window || window->RootViewController() != presenter) {
        presenter->DismissViewController(false);
        continue_prompt_.reset();
        return nullptr;
    }
    return prompt;
}

void AppDelegate::WithdrawContinuePrompt() {
    const auto prompt = ContinuePromptOnScreen();
    if (!prompt)
        return;
    prompt->DismissViewController(false);
    continue_prompt_.reset();
    StopTimer(prompt_minimum_timer_);
    if (prompt_timed_out_) {
        OnPromptTimeout();  // its time was up already; only the shortest showing held it
        return;
    }
    // Its time-out runs on: it waits behind the cover as any due prompt does.
    continue_prompt_due_ = true;
    ScheduleContinuePromptRetry();
}

void AppDelegate::OnPromptMinimumShown() {
    StopTimer(prompt_minimum_timer_);
    if (prompt_timed_out_)
        OnPromptTimeout();
}

void AppDelegate::StopPromptTimeout() {
    StopTimer(PromptTimeoutTimer);
    StopTimer(prompt_minimum_timer_);
    prompt_timed_out_ = false;
}

void AppDelegate::OnContinueChosen() {
    ContinueMirroring();
}

void AppDelegate::OnStopChosen() {
    SetMirroringState(app::MirroringState::Stopped);
}

void AppDelegate::ContinueMirroring() {
    StopPromptTimeout();
    continue_prompt_due_ = false;  // answered before it could show
    const bool prompt_was_running = ContinuePromptTimer && ContinuePromptTimer->IsRunning();
    StopTimer(ContinuePromptTimer);
    if (prompt_was_running)
        StartTimer(ContinuePromptTimer);
    if (InForeground && NetworkHelper::CheckNetwork() &&
        MirroringState == app::MirroringState::Stopped && !IsMainOnMarkedPage()) {
        SetMirroringState(app::MirroringState::Running);
    }
}

void AppDelegate::OnPromptTimeout() {
    const auto prompt = ContinuePromptOnScreen();
    if (prompt && prompt_minimum_timer_ && prompt_minimum_timer_->IsRunning()) {
        // It showed late, after waiting for the screen: it stays until it could be read.
        StopTimer(PromptTimeoutTimer);
        prompt_timed_out_ = true;
        return;
    }
    StopPromptTimeout();
    SetMirroringState(app::MirroringState::Stopped);
    continue_prompt_due_ = false;  // a waiting one goes unseen; the screen it waited for stays
    // The prompt alone: never what it was shown over.
    if (prompt) {
        prompt->DismissViewController(false);
        continue_prompt_.reset();
    }
}

void AppDelegate::RestartMirroring() {
    StopTimer(MirrorRestartTimer);
    // The address or the page may have changed in the 3 s since the page left a marked page.
    if (InForeground && NetworkHelper::CheckNetwork() && !IsMainOnMarkedPage())
        SetMirroringState(app::MirroringState::Running);
}

void AppDelegate::OnMirrorStatus(const std::string& status) {
    core::Log(texts::LogMirrorStatus, status);
    if (std::find(kAlertedStatuses.begin(), kAlertedStatuses.end(), status) ==
        kAlertedStatuses.end())
        return;
    UiHelper::ShowAlert(std::string(texts::MirrorStatusTitle), status);
}

void AppDelegate::OnMirrorOpenFailed(const std::shared_ptr<peerlink::MirrorClient>& facade,
                                     bool threw) {
    if (threw) {
        UiHelper::ShowAlert(std::string(texts::MirrorStatusTitle),
                            std::string(texts::MirrorStartFailedMessage));
    }
    // A link that cannot hear the peer is not left running as if it could.
    platform::PostToMain([weak = std::weak_ptr(facade)] {
        const auto delegate = AppDelegate::Current();
        const auto failed = weak.lock();
        if (delegate && failed && delegate->Mirror == failed)
            delegate->SetMirroringState(app::MirroringState::Stopped);
    });
}

void AppDelegate::EndMirroring(milliseconds budget) {
    if (!mirror_commands_->Finish(budget))
        core::Log(texts::LogMirrorStopForced);
    if (Mirror) {
        // Without the stop command: the process is going, not the link being switched off.
        Mirror->Stop();
        Mirror = nullptr;
    }
}

void AppDelegate::WillTerminate(platform::Application& /*app*/) {
    SetMirroringState(app::MirroringState::Stopped);
    EndMirroring(kQuitBudget);
}

}  // namespace exhibra::app
