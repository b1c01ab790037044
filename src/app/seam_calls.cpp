// Placeholders for the delegate's operations that are built separately (polling, mirroring
// control, session cycle, the page-command targets): each calls its seam when one is set.
// Each group goes away when its operations are built in a file of their own.
#include <utility>

#include "app/app_delegate.h"
#include "app/seams.h"

namespace exhibra::app {
namespace {

template <typename Step, typename... Args>
void Call(const Step& step, AppDelegate& delegate, Args&&... args) {
    if (step)
        step(delegate, std::forward<Args>(args)...);
}

}  // namespace

// ---- timers and polling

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

// ---- mirroring control

void AppDelegate::ContinueMirroring() {
    Call(Seams().ContinueMirroring, *this);
}
void AppDelegate::SetMirroringState(app::MirroringState state) {
    Call(Seams().SetMirroringState, *this, state);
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

}  // namespace exhibra::app
