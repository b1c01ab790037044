// The session cycle: cover screen and main view, session start, script results, scheduled
// reset, watchdog and the reset command.
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/app_delegate.h"
#include "app/app_globals.h"
#include "app/app_settings.h"
#include "app/delegate_steps.h"
#include "app/session_script.h"
#include "app/shell/screen_queue.h"
#include "app/shell/ui_helper.h"
#include "app/shell/web_view_controller.h"
#include "app/texts.h"
#include "core/log.h"
#include "platform/host.h"

namespace exhibra::app {
namespace {

constexpr int64_t kTicksPerMinute = 60LL * 10'000'000;

void Restart(platform::Timer& timer) {
    timer.Stop();
    timer.Start();
}

bool Present(const std::optional<std::string>& text) {
    return text.has_value() && !text->empty();
}

// Runs `then` once every completion it handed out has run.
class Joiner : public std::enable_shared_from_this<Joiner> {
  public:
    explicit Joiner(std::function<void()> then) : then_(std::move(then)) {}
    std::function<void()> Completion() {
        ++pending_;
        return [self = shared_from_this()] { self->Done(); };
    }

  private:
    void Done() {
        if (--pending_ == 0 && then_)
            std::exchange(then_, nullptr)();
    }
    std::function<void()> then_;
    int pending_ = 0;
};

}  // namespace

// ---- cover screen and main view

void AppDelegate::ShowCover() {
    CoverShown = true;
    PostDelegateStep(*this, &AppDelegate::PresentCover);
}

void AppDelegate::PresentCover() {
    const auto window = platform::CurrentHost().App().KeyWindow();
    if (!window)
        return;
    window->EndEditing(true);
    // The cover takes the continue prompt's place; the prompt comes back after it.
    WithdrawContinuePrompt();
    // A screen the user is in (a page's panel, the scanner) is not taken away: the cover waits
    // for it to go, and a cover hidden meanwhile never shows.
    if (!CoverController || CoverController->PresentingViewController())
        return;
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    ScreenQueue::Enqueue(CoverController.get(), ScreenQueue::Rank::Cover,
                         [weak](platform::ViewController& root) {
                             const auto self = weak.lock();
                             if (self && self->CoverShown)
                                 root.PresentViewController(self->CoverController, false);
                         });
}

void AppDelegate::HideCover() {
    if (!OnMainThread(*this, &AppDelegate::HideCover))
        return;
    CoverShown = false;
    CoverTimer->Stop();
    PostDelegateStep(*this, &AppDelegate::RevealMainView);
}

void AppDelegate::RevealMainView() {
    if (MainController)
        MainController->GetView()->SetHidden(false);
    if (!CoverController)
        return;
    ScreenQueue::Withdraw(CoverController.get());
    // The cover alone: a page's panel or the prompt that showed instead of it stays.
    if (const auto presenter = CoverController->PresentingViewController())
        presenter->DismissViewController(false);
}

void AppDelegate::HideMainView() {
    PostDelegateStep(*this, &AppDelegate::HideMainViewNow);
}

void AppDelegate::HideMainViewNow() {
    if (MainController)
        MainController->GetView()->SetHidden(true);
}

// ---- session start

void AppDelegate::BeginSession() {
    core::Log(texts::LogBeginSession);
    if (!CoverShown)
        ShowCover();
    SessionRetryCount = 0;
    StartSession();
}

void AppDelegate::StartSession() {
    FirstAuthStepPending = true;
    core::Log(texts::LogStartSession);
    // The request blocks, so it runs as background work; an absent store answers nothing.
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    platform::CurrentHost().PostBackground(
        [weak, store = AppGlobals::Store(), session_id = AppGlobals::SessionId()] {
            std::optional<service::FirstThreeFieldRecord> info;
            if (store)
                info = store->GetSessionInfo(session_id, texts::SessionInfoKind);
            platform::PostToMain([weak, info = std::move(info)] {
                if (const auto self = weak.lock())
                    self->OnSessionInfo(info);
            });
        });
}

void AppDelegate::OnSessionInfo(const std::optional<service::FirstThreeFieldRecord>& info) {
    if (!info) {
        if (SessionRetryCount > 2) {
            SessionRetryCount = 0;
            HideCover();
            PostDelegateStep(*this, &AppDelegate::ShowSessionRetryAlert);
            return;
        }
        ++SessionRetryCount;
        StartSession();
        return;
    }
    const std::optional<std::string> override_value = AppSettings::SessionValueOverride();
    const std::optional<std::string>& third =
        Present(override_value) ? override_value : info->Third;
    if (IsSessionMode(AppGlobals::ModeName()) && Present(info->First) && Present(info->Second) &&
        Present(third)) {
        const std::string script = BuildSessionScript(*info->First, *info->Second, *third);
        core::Log(texts::LogSessionScriptRun);
        Restart(*ResetCheckTimer);
        Restart(*SessionWatchdogTimer);
        WebViewController::RunScript(MainController, script);
        LastResetTime = platform::CurrentHost().LocalNow();
    }
    Restart(*CoverTimer);
}

// ---- script results

void AppDelegate::OnSessionScriptSucceeded() {
    core::Log(texts::LogSessionScriptSucceeded);
    ScriptRetryCount = 0;
}

void AppDelegate::OnSessionScriptFailed() {
    core::Log(texts::LogSessionScriptFailed);
    if (ScriptRetryCount > 2) {
        ScriptRetryCount = 0;
        PostDelegateStep(*this, &AppDelegate::ShowScriptRetryAlert);
        return;
    }
    ++ScriptRetryCount;
    core::Log(texts::LogSessionScriptRetry, ScriptRetryCount);
    AppGlobals::SetSessionStartPending(true);
    AppGlobals::SetSessionId("");
    ReloadStartPage(false);
}

void AppDelegate::ShowScriptRetryAlert() {
    UiHelper::ShowAlertNow(std::string(texts::ScriptRetryAlertTitle),
                           std::string(texts::ScriptRetryAlertMessage), {});
}

void AppDelegate::ShowSessionRetryAlert() {
    UiHelper::ShowAlertNow(std::string(texts::SessionRetryAlertTitle),
                           std::string(texts::SessionRetryAlertMessage), {});
}

// ---- resets

void AppDelegate::ScheduledReset() {
    if (!OnMainThread(*this, &AppDelegate::ScheduledReset))
        return;
    const core::DateTime now = platform::CurrentHost().LocalNow();
    const int64_t elapsed_minutes = (now.Ticks() - LastResetTime.Ticks()) / kTicksPerMinute;
    const int64_t hours = elapsed_minutes / 60 % 24;
    const int64_t minutes = elapsed_minutes % 60;
    const int hour = platform::CurrentHost().LocalNow().Hour();
    core::Log(fmt::format(texts::LogResetCheck, hours, minutes, hour));
    if (!IsSessionMode(AppGlobals::ModeName()) || (hour != 7 && hour != 19) || hours < 1)
        return;
    core::Log(texts::LogScheduledReset);
    LastResetTime = now;
    RemoveLocalPages();
    HideMainView();
    AppGlobals::SetSessionStartPending(true);
    AppGlobals::SetSessionId("");
    if (!MainControllerCreated) {
        ClearCookies();
        return;
    }
    Restart(*SessionWatchdogTimer);
    ScriptRetryCount = 0;
    // The start page only once the old session's cookies are gone.
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    ClearCookies([weak] {
        if (const auto self = weak.lock(); self && self->MainController)
            self->MainController->LoadUrl(AppGlobals::StartUrl(), true);
    });
}

void AppDelegate::SessionWatchdog() {
    if (!OnMainThread(*this, &AppDelegate::SessionWatchdog))
        return;
    SessionWatchdogTimer->Stop();
    core::Log(texts::LogSessionWatchdog);
    if (!IsSessionMode(AppGlobals::ModeName()) || !AppGlobals::SessionId().empty())
        return;
    core::Log(texts::LogSessionNotReported);
    AppGlobals::SetSessionStartPending(true);
    ReloadStartPage(false);
}

void AppDelegate::ResetSession() {
    if (!IsSessionMode(AppGlobals::ModeName()))
        return;
    core::Log(texts::LogResetSession);
    HideMainView();
    AppGlobals::SetSessionStartPending(true);
    AppGlobals::SetSessionId("");
    ReloadStartPage(true);
}

// A local page laid over the web view would cover the start page from the next visitor, and
// nothing but its own close link takes it away.
void AppDelegate::RemoveLocalPages() {
    if (MainController)
        MainController->RemoveLegacyWebViews();
}

void AppDelegate::ReloadStartPage(bool clear_cookies) {
    RemoveLocalPages();
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    const auto joiner = std::make_shared<Joiner>([weak] {
        if (const auto self = weak.lock(); self && self->MainController)
            self->MainController->LoadUrl(AppGlobals::StartUrl(), true);
    });
    // Held until both have answered, so the start page waits for the last of them.
    const auto hold = joiner->Completion();
    if (clear_cookies)
        ClearCookies(joiner->Completion());
    platform::CurrentHost().Cache().RemoveAllCachedResponses(joiner->Completion());
    if (MainController)
        MainController->LoadUrl("", true);
    hold();
}

}  // namespace exhibra::app
