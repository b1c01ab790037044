// Three days of the session cycle in virtual time against a real loopback service: the page
// reports its session value except in every fourth session.
#include <gtest/gtest.h>
#include <malloc.h>

#include <chrono>
#include <optional>
#include <string>

#include "app/app_globals.h"
#include "app/app_settings.h"
#include "app/texts.h"
#include "shell/session_service.h"
#include "shell/shell_fixture.h"

namespace exhibra::app::testing {
namespace {

using namespace std::chrono_literals;

// The page check runs on pages whose URL carries its marker.
const std::string kVisitorPage =
    "http://127.0.0.1:8080" + std::string(texts::PageCheckMarker) + "/index.html";

class SessionSoak : public ShellTest {
  protected:
    // Counts what the log says in this run, clearing it as it goes so that it stays small.
    void Tally() {
        resets_ += log_.Count(texts::LogScheduledReset);
        watchdogs_ += log_.Count(texts::LogSessionWatchdog);
        not_reported_ += log_.Count(texts::LogSessionNotReported);
        scripts_run_ += log_.Count(texts::LogSessionScriptRun);
        log_.Clear();
    }

    SessionService service_;
    int sessions_ = 0;
    int silent_ = 0;
    bool report_due_ = false;
    int resets_ = 0;
    int watchdogs_ = 0;
    int not_reported_ = 0;
    int scripts_run_ = 0;
};

TEST_F(SessionSoak, SeventyTwoHoursFromFiveInTheMorning) {
    WriteConfiguration(kVisitorPage, service_.BaseUrl());
    WriteSettingsBundle(static_cast<int>(SettingsMode::Kiosk));
    MakeHost();
    const auto start = *core::DateTime::FromParts(2024, 1, 16, 5, 0, 0, core::DateTimeKind::Local);
    Host().AdvanceTo(start);
    Launch();
    Web().SetScriptResponder([this](const std::string& script) {
        if (script == texts::PageCheckScript)
            return std::optional<platform::ScriptResult>(platform::ScriptResult{"ok", {}});
        if (script.starts_with(texts::SessionScriptPart1)) {
            ++sessions_;
            if (sessions_ % 4 == 0)
                ++silent_;
            else
                report_due_ = true;
        }
        return std::optional<platform::ScriptResult>(platform::ScriptResult{});
    });
    // The engine reaches every page from now on; the first page is shown by hand.
    Web().SetAutoComplete(true);
    ShowPage(Web().Loads().back().url);

    size_t heap_after_first_day = 0;
    const std::string report = "http://127.0.0.1:8080" + std::string(texts::CommandMarker) +
                               "?command=SetSessionId&session=";
    for (int step = 1; step <= 72 * 360; ++step) {
        Host().AdvanceBy(10s);
        if (report_due_) {
            report_due_ = false;
            Web().OfferNavigation(report + "visit-" + std::to_string(sessions_));
            if (const auto store = AppGlobals::Store())
                store->WaitForBackgroundWork();
            Host().RunUntilIdle();
        }
        if (step % 360 == 0)
            Tally();
        if (step == 24 * 360)
            heap_after_first_day = mallinfo2().uordblks;
    }
    Tally();

    EXPECT_EQ(resets_, 6);
    // Every session script arms the one-shot watchdog once; it reloads only silent sessions.
    EXPECT_EQ(scripts_run_, sessions_);
    EXPECT_EQ(watchdogs_, sessions_);
    EXPECT_EQ(not_reported_, silent_);
    EXPECT_GT(silent_, 0);
    EXPECT_TRUE(VisibleAlertTitles().empty());
    // Each session began at launch, after a reset or after a silent session's reload, and
    // asked the service once.
    EXPECT_EQ(sessions_, 1 + resets_ + silent_);
    EXPECT_EQ(service_.RequestCount(), static_cast<size_t>(sessions_));

    // Of the cycle's timers only the reset check runs once the last session has settled.
    AppDelegate& delegate = Delegate();
    EXPECT_TRUE(delegate.ResetCheckTimer->IsRunning());
    EXPECT_FALSE(delegate.CoverTimer->IsRunning());
    EXPECT_FALSE(delegate.SessionWatchdogTimer->IsRunning());
    EXPECT_FALSE(delegate.AppLaunchTimer->IsRunning());
    EXPECT_FALSE(delegate.CoverShown);
    EXPECT_FALSE(delegate.MainController->GetView()->Hidden());
    // Two more days leave the heap where the first one did, give or take the engine's records.
    const size_t heap_now = mallinfo2().uordblks;
    EXPECT_LT(heap_now, heap_after_first_day + 256 * 1024)
        << heap_after_first_day << " -> " << heap_now;
}

}  // namespace
}  // namespace exhibra::app::testing
