// Placeholders for the delegate's operations that are built with the polling, the mirroring
// control, the session cycle and the open-app command: each calls its seam when one is set.
#include "app/app_delegate.h"
#include "app/seams.h"

namespace exhibra::app {
namespace {

void Call(const ShellSeams::DelegateStep& step, AppDelegate& delegate) {
    if (step)
        step(delegate);
}

}  // namespace

void AppDelegate::StartPolling() {
    Call(Seams().StartPolling, *this);
}
void AppDelegate::ResumePolling() {
    Call(Seams().ResumePolling, *this);
}
void AppDelegate::StopPolling() {
    Call(Seams().StopPolling, *this);
}
void AppDelegate::PollConnectivity() {
    Call(Seams().PollConnectivity, *this);
}
void AppDelegate::WatchMarkedPage() {
    Call(Seams().WatchMarkedPage, *this);
}

void AppDelegate::SetMirroringState(app::MirroringState state) {
    if (Seams().SetMirroringState)
        Seams().SetMirroringState(*this, state);
}
void AppDelegate::SendPeriodicMirrorCommand() {
    Call(Seams().SendPeriodicMirrorCommand, *this);
}
void AppDelegate::RequestContinuePrompt() {
    Call(Seams().RequestContinuePrompt, *this);
}
void AppDelegate::OnPromptTimeout() {
    Call(Seams().OnPromptTimeout, *this);
}
void AppDelegate::RestartMirroring() {
    Call(Seams().RestartMirroring, *this);
}

void AppDelegate::HideCover() {
    Call(Seams().HideCover, *this);
}
void AppDelegate::ScheduledReset() {
    Call(Seams().ScheduledReset, *this);
}
void AppDelegate::SessionWatchdog() {
    Call(Seams().SessionWatchdog, *this);
}

void AppDelegate::OnAppLaunchTimeout() {
    Call(Seams().OnAppLaunchTimeout, *this);
}

}  // namespace exhibra::app
