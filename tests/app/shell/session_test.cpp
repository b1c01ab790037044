// The session cycle on the headless backend in virtual time, against a real loopback service.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/app_globals.h"
#include "app/app_settings.h"
#include "app/session_script.h"
#include "app/texts.h"
#include "shell/session_service.h"
#include "shell/shell_fixture.h"

namespace exhibra::app::testing {
namespace {

using namespace std::chrono_literals;

// Drives the application through whole visitor sessions: launch, session request, session script,
// cover, watchdog and scheduled reset. A test prepares the service's answer or failures, calls
// LaunchIn, and then PageCheck to stand in for a loaded start page, which begins the session if
// one is pending. Time moves by AdvanceTo and AdvanceBy, so limits are checked to the millisecond.
// Results are read from the requested URLs, the recorded scripts, the alerts, the log and the
// delegate's timers.
const std::string kStartLoad = std::string(kStartUrl) + "?deviceauth=true";
// The address requested for the empty page: the same query with nothing in front of it. Reloads
// are recognised by this load followed by kStartLoad.
const std::string kEmptyLoad = "?deviceauth=true";

// Gives a local time in January 2024, so At(16, 7, 0, 5) is 07:00:05 on the 16th. The result of
// FromParts is dereferenced unchecked, so the parts must form a valid date.
core::DateTime At(int day, int hour, int minute, int second = 0) {
    return *core::DateTime::FromParts(2024, 1, day, hour, minute, second,
                                      core::DateTimeKind::Local);
}

class SessionTest : public ShellTest {
  protected:
    // Launches in `mode` against the loopback service; session scripts are answered from
    // `outcomes_` (true: success), succeeding once it is empty.
    void LaunchIn(SettingsMode mode, std::optional<std::string> override_value = std::nullopt) {
        WriteConfiguration(kStartUrl, service_.BaseUrl());
        WriteSettingsBundle(static_cast<int>(mode));
        MakeHost();
        // The override is stored in the host's defaults, so it can be set only after MakeHost, and
        // it goes in before Launch so that the application starts with it.
        if (override_value)
            Host().Defaults().SetString(std::string(texts::OverrideKey), *override_value);
        Launch();
        Web().SetScriptResponder(
            [this](const std::string& script) -> std::optional<platform::ScriptResult> {
                // Other scripts get no result and use up no outcome, so the entries of outcomes_
                // line up with the session scripts alone.
                if (!script.starts_with(texts::SessionScriptPart1))
                    return std::nullopt;
                const bool ok = outcomes_.empty() || outcomes_.front();
                if (!outcomes_.empty())
                    outcomes_.pop_front();
                if (ok)
                    return platform::ScriptResult{std::nullopt, std::nullopt};
                return platform::ScriptResult{
                    std::nullopt, platform::NavigationError{1, "WKErrorDomain", "no function"}};
            });
        Host().RunUntilIdle();
    }

    // What the page check does when the start page has loaded.
    void PageCheck() {
        // The flag is cleared before the session begins, so a second call starts nothing unless a
        // reload or reset has set it again. Tests that call this in a loop depend on that.
        if (AppGlobals::SessionStartPending()) {
            AppGlobals::SetSessionStartPending(false);
            Delegate().BeginSession();
        }
        Host().RunUntilIdle();
    }

    // Returns the session scripts of the whole run in the order they ran, not just those since the
    // last call.
    std::vector<std::string> SessionScripts() {
        std::vector<std::string> scripts;
        for (const auto& recorded : Web().Scripts()) {
            if (recorded.script.starts_with(texts::SessionScriptPart1))
                scripts.push_back(recorded.script);
        }
        return scripts;
    }

    int Count(const std::vector<std::string>& urls, const std::string& url) {
        return static_cast<int>(std::count(urls.begin(), urls.end(), url));
    }
    // Looks at the controller really on top, while CoverShown is the delegate's own record; the
    // tests check both so that the two cannot drift apart.
    bool Covered() { return Host().TopController() == Delegate().CoverController; }

    SessionService service_;
    std::deque<bool> outcomes_;
};

struct ThirdValueCase {
    const char* name;
    SettingsMode mode;
    std::optional<std::string> third;
    // With nullopt the key is not written at all, while an empty string is written as it is. Both
    // are expected to leave the service's value in force.
    std::optional<std::string> override_value;
    std::optional<std::string> expected_third;  // nullopt: no script runs
};

// WithParamInterface is used because SessionTest already brings in the gtest base class, which
// TestWithParam would add a second time.
class SessionThirdValue : public SessionTest,
                          public ::testing::WithParamInterface<ThirdValueCase> {};

TEST_P(SessionThirdValue, ScriptCarriesTheThirdValueOrIsLeftOut) {
    const auto& param = GetParam();
    service_.Answer("visitor", "hall-1", param.third);
    LaunchIn(param.mode, param.override_value);
    // The launch covers only in a session mode; the session start covers in any.
    PageCheck();
    // The service is asked once in every case, even in Standard mode; what differs is whether a
    // script follows the answer.
    ASSERT_EQ(service_.RequestCount(), 1U);
    if (param.expected_third) {
        // Both sides use BuildSessionScript, so this checks which values are passed. Their
        // escaping is compared with fixed text in ValuesFromTheServiceCannotChangeTheScript.
        EXPECT_EQ(SessionScripts(), std::vector<std::string>{BuildSessionScript(
                                        "visitor", "hall-1", *param.expected_third)});
        EXPECT_TRUE(Delegate().ResetCheckTimer->IsRunning());
        EXPECT_TRUE(Delegate().SessionWatchdogTimer->IsRunning());
    } else {
        EXPECT_TRUE(SessionScripts().empty());
        EXPECT_FALSE(Delegate().ResetCheckTimer->IsRunning());
        EXPECT_FALSE(Delegate().SessionWatchdogTimer->IsRunning());
    }
    // Either way the cover is lifted 6000 ms after the information arrived.
    Host().AdvanceBy(5999ms);
    EXPECT_TRUE(Delegate().CoverShown);
    EXPECT_TRUE(Covered());
    Host().AdvanceBy(1ms);
    EXPECT_FALSE(Delegate().CoverShown);
    EXPECT_FALSE(Covered());
    EXPECT_FALSE(Delegate().MainController->GetView()->Hidden());
    EXPECT_FALSE(Delegate().CoverTimer->IsRunning());
}

// A non-empty override beats the service's value, and an empty one gives way to it. BothEmpty and
// NullThird leave no third value to send, while NoSessionMode has a good one and still runs no
// script because of its mode.
INSTANTIATE_TEST_SUITE_P(
    Cases, SessionThirdValue,
    ::testing::Values(
        ThirdValueCase{"ServiceValue", SettingsMode::Kiosk, "ticket-7", std::nullopt, "ticket-7"},
        ThirdValueCase{"OverrideForEmpty", SettingsMode::GuidedKiosk, "", "override-1",
                       "override-1"},
        ThirdValueCase{"OverrideWins", SettingsMode::Kiosk, "ticket-7", "override-1", "override-1"},
        ThirdValueCase{"EmptyOverrideIsUnset", SettingsMode::Kiosk, "ticket-7", "", "ticket-7"},
        ThirdValueCase{"BothEmpty", SettingsMode::Kiosk, "", "", std::nullopt},
        ThirdValueCase{"NullThird", SettingsMode::Kiosk, std::nullopt, std::nullopt, std::nullopt},
        ThirdValueCase{"NoSessionMode", SettingsMode::Standard, "ticket-7", std::nullopt,
                       std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionTest, ValuesFromTheServiceCannotChangeTheScript) {
    service_.Answer("a\"); window.hacked = (\"", "b\\", "</script><x>\xe2\x80\xa8");
    LaunchIn(SettingsMode::Kiosk);
    PageCheck();
    ASSERT_EQ(SessionScripts().size(), 1U);
    EXPECT_EQ(SessionScripts()[0],
              "window.exhibraStartSession(\"a\\\"); window.hacked = (\\\"\", \"b\\\\\", "
              "\"\\u003c/script>\\u003cx>\\u2028\");");
    // No log line carries a session value.
    for (const auto& line : log_.Lines())
        EXPECT_EQ(line.find("hacked"), std::string::npos) << line;
}

TEST_F(SessionTest, FourFailedRequestsLiftTheCoverAtOnceWithOneAlert) {
    // Four failures are the first request and its three retries, the smallest number that ends in
    // the alert.
    service_.FailNext(4);
    LaunchIn(SettingsMode::Kiosk);
    // Set beforehand to show that a failed start leaves the current session value untouched.
    AppGlobals::SetSessionId("kept");
    PageCheck();
    EXPECT_EQ(service_.RequestCount(), 4U);
    EXPECT_EQ(VisibleAlertTitles(),
              std::vector<std::string>{std::string(texts::SessionRetryAlertTitle)});
    // No time is advanced here: a failed start does not wait the 6000 ms that follow an answer.
    EXPECT_FALSE(Delegate().CoverShown);
    EXPECT_FALSE(Covered());
    // Back at zero, so the next session start has its full number of retries.
    EXPECT_EQ(Delegate().SessionRetryCount, 0);
    EXPECT_EQ(AppGlobals::SessionId(), "kept");
    EXPECT_FALSE(Delegate().CoverTimer->IsRunning());
    EXPECT_FALSE(Delegate().ResetCheckTimer->IsRunning());
    EXPECT_FALSE(Delegate().SessionWatchdogTimer->IsRunning());
    EXPECT_TRUE(SessionScripts().empty());
}

TEST_F(SessionTest, ThreeFailedRequestsStillStartTheSession) {
    // One failure below the limit: the fourth request, the last one allowed, succeeds and no alert
    // appears.
    service_.FailNext(3);
    LaunchIn(SettingsMode::Kiosk);
    PageCheck();
    EXPECT_EQ(service_.RequestCount(), 4U);
    EXPECT_TRUE(VisibleAlertTitles().empty());
    EXPECT_EQ(SessionScripts().size(), 1U);
}

TEST_F(SessionTest, ScriptFailuresReloadThreeTimesThenAlertOnce) {
    outcomes_ = {false, false, false, false};
    LaunchIn(SettingsMode::Kiosk);
    // Each of the first three failures reloads the page and sets the pending flag again, which
    // lets the next PageCheck begin another session. The fourth failure shows the alert instead,
    // hence four scripts but three reloads and three cache clears.
    for (int round = 0; round < 4; ++round)
        PageCheck();
    const auto urls = RequestedUrls();
    EXPECT_EQ(SessionScripts().size(), 4U);
    EXPECT_EQ(Count(urls, kEmptyLoad), 3);
    EXPECT_EQ(Count(urls, kStartLoad), 3);
    EXPECT_EQ(VisibleAlertTitles(),
              std::vector<std::string>{std::string(texts::ScriptRetryAlertTitle)});
    EXPECT_EQ(Delegate().ScriptRetryCount, 0);
    EXPECT_EQ(Host().CacheClears(), 3);
    // The alert ends the run: nothing is pending any more.
    EXPECT_FALSE(AppGlobals::SessionStartPending());
}

TEST_F(SessionTest, ASuccessInBetweenResetsTheScriptRetryCount) {
    // Five failures in all, but never more than three in a row. The count goes 1, 2, back to 0 on
    // the success, then 1, 2, 3. Without the return to zero it would pass three and bring up the
    // alert.
    outcomes_ = {false, false, true, false, false, false};
    LaunchIn(SettingsMode::Kiosk);
    // The first three rounds run in any case; later ones need a pending start, so ResetSession
    // must have set the flag by the time it returns. If the loop ended early, the count would stay
    // below 3 and the last check would fail.
    for (int round = 0; round < 6 && (round < 3 || AppGlobals::SessionStartPending()); ++round) {
        PageCheck();
        if (round == 2)
            Delegate().ResetSession();  // a new session after the success
    }
    EXPECT_TRUE(VisibleAlertTitles().empty());
    EXPECT_EQ(Delegate().ScriptRetryCount, 3);
}

TEST_F(SessionTest, ResetChecksResetInHoursSevenAndNineteenOnce) {
    LaunchIn(SettingsMode::Kiosk);
    // The session starts at 05:30, so the hours component of the time since then is 1 when hour 7
    // begins, enough for a reset.
    Host().AdvanceTo(At(16, 5, 30));
    PageCheck();
    ASSERT_EQ(SessionScripts().size(), 1U);
    // Without a reported value the watchdog would reload the page after 60 seconds and upset the
    // load count taken below.
    AppGlobals::SetSessionId("reported");
    Host().CookieJar().push_back({"visit", "1", "127.0.0.1", "/"});
    const size_t loads_before = RequestedUrls().size();

    Host().AdvanceTo(At(16, 7, 0, 5));
    EXPECT_EQ(log_.Count(texts::LogScheduledReset), 1);
    // The gap is logged in whole minutes, so a start slightly after 05:30 or a check right at
    // 07:00 can give 29 instead of 30.
    EXPECT_TRUE(log_.Count("1 h 29 min since the last, hour 7") >= 1 ||
                log_.Count("1 h 30 min since the last, hour 7") >= 1);
    EXPECT_TRUE(AppGlobals::SessionStartPending());
    EXPECT_EQ(AppGlobals::SessionId(), "");
    EXPECT_TRUE(Host().CookieJar().empty());
    EXPECT_TRUE(Delegate().MainController->GetView()->Hidden());
    const auto urls = RequestedUrls();
    // A scheduled reset requests the start page directly, one load, whereas ResetSession loads the
    // empty page first and makes two.
    ASSERT_EQ(urls.size(), loads_before + 1);
    EXPECT_EQ(urls.back(), kStartLoad);

    // Still hour 7, but less than an hour since the reset at 07:00, so the hours component is 0
    // and no second reset follows.
    Host().AdvanceTo(At(16, 7, 59, 59));
    EXPECT_EQ(log_.Count(texts::LogScheduledReset), 1);
    Host().AdvanceTo(At(16, 19, 0, 10));
    EXPECT_EQ(log_.Count(texts::LogScheduledReset), 2);
    EXPECT_EQ(log_.Count("12 h 0 min since the last, hour 19"), 1);
}

// A gap of 24 h 30 min splits into 1 day, 0 hours and 30 minutes. The rule looks at the hours
// part, so at 07:00 it sees 0 and waits; at 07:30 the gap is 25 h, the hours part is 1, and the
// reset comes.
TEST_F(SessionTest, HoursComponentNotTotalHoursDecides) {
    LaunchIn(SettingsMode::Kiosk);
    Host().AdvanceTo(At(17, 6, 50));
    PageCheck();
    AppGlobals::SetSessionId("reported");
    // The last reset was 24 h 30 min before 07:00.
    Delegate().LastResetTime = At(16, 6, 30);
    Host().AdvanceTo(At(17, 6, 59, 55));
    // Cleared five seconds before the hour, so the counts below cover hour 7 alone.
    log_.Clear();
    Host().AdvanceTo(At(17, 7, 0, 5));
    EXPECT_EQ(log_.Count("0 h 30 min since the last, hour 7"), 1);
    EXPECT_EQ(log_.Count(texts::LogScheduledReset), 0);
    Host().AdvanceTo(At(17, 7, 30, 5));
    EXPECT_EQ(log_.Count(texts::LogScheduledReset), 1);
    EXPECT_EQ(log_.Count("1 h 0 min since the last, hour 7"), 1);
}

TEST_F(SessionTest, WatchdogReloadsOnceWhenThePageReportsNoValue) {
    LaunchIn(SettingsMode::Kiosk);
    PageCheck();
    const size_t loads_before = RequestedUrls().size();
    // One millisecond short of the watchdog's 60 seconds. No session value is set in this test,
    // which is what a silent page looks like to the watchdog.
    Host().AdvanceBy(59999ms);
    EXPECT_EQ(RequestedUrls().size(), loads_before);
    Host().AdvanceBy(1ms);
    auto urls = RequestedUrls();
    ASSERT_EQ(urls.size(), loads_before + 2);
    EXPECT_EQ(urls[loads_before], kEmptyLoad);
    EXPECT_EQ(urls[loads_before + 1], kStartLoad);
    EXPECT_TRUE(AppGlobals::SessionStartPending());
    EXPECT_FALSE(Delegate().SessionWatchdogTimer->IsRunning());
    // One-shot: nothing more until the next script.
    Host().AdvanceBy(10min);
    EXPECT_EQ(RequestedUrls().size(), loads_before + 2);
}

TEST_F(SessionTest, AReportedValueLeavesThePageAlone) {
    LaunchIn(SettingsMode::Kiosk);
    PageCheck();
    AppGlobals::SetSessionId("reported");
    const size_t loads_before = RequestedUrls().size();
    Host().AdvanceBy(61s);
    EXPECT_EQ(RequestedUrls().size(), loads_before);
    // The watchdog still fires after a report; it finds the value and does nothing more, so it is
    // logged once without the not-reported line.
    EXPECT_EQ(log_.Count(texts::LogSessionWatchdog), 1);
    EXPECT_EQ(log_.Count(texts::LogSessionNotReported), 0);
}

TEST_F(SessionTest, ResetSessionClearsCookiesBeforeTheStartPageLoads) {
    LaunchIn(SettingsMode::GuidedKiosk);
    PageCheck();
    AppGlobals::SetSessionId("reported");
    // Cleared so that the pending flag seen at the end can only come from the reset.
    AppGlobals::SetSessionStartPending(false);
    Host().CookieJar() = {{"a", "1", "127.0.0.1", "/"}, {"b", "2", "127.0.0.1", "/x"}};
    const size_t loads_before = RequestedUrls().size();
    Delegate().ResetSession();
    // The empty page at once; the start page waits for the engine's answers.
    EXPECT_EQ(RequestedUrls().size(), loads_before + 1);
    EXPECT_EQ(RequestedUrls().back(), kEmptyLoad);
    // The cookies are still there when ResetSession returns, because their removal finishes in
    // later host work. Loading the start page only after that keeps the old visitor's cookies out
    // of its request.
    EXPECT_EQ(Host().CookieJar().size(), 2U);
    Host().RunUntilIdle();
    EXPECT_TRUE(Host().CookieJar().empty());
    EXPECT_EQ(RequestedUrls().size(), loads_before + 2);
    EXPECT_EQ(RequestedUrls().back(), kStartLoad);
    EXPECT_TRUE(AppGlobals::SessionStartPending());
    EXPECT_EQ(AppGlobals::SessionId(), "");
    EXPECT_TRUE(Delegate().MainController->GetView()->Hidden());
}

// Local pages laid over the web view: every reset takes them all away, so the next visitor sees
// the start page and not a page the last one left open.
struct LocalPagesResetCase {
    const char* name;
    // Takes the base fixture because LocalPagesAtReset, which uses this struct as its parameter,
    // is declared further down; the cases cast back to it.
    std::function<void(SessionTest&)> reset;
};

class LocalPagesAtReset : public SessionTest,
                          public ::testing::WithParamInterface<LocalPagesResetCase> {
  public:
    // Public forwarders, so that the lambdas in the case table, which are not members, can move
    // the clock and send commands.
    void AdvanceTo(core::DateTime at) { Host().AdvanceTo(at); }
    void AdvanceBy(std::chrono::milliseconds by) { Host().AdvanceBy(by); }
    // The command comes from the start page, as the application's own pages send them.
    void Offer(const std::string& url) {
        ShowPage(kStartUrl);
        Web().OfferNavigation(url);
    }
};

TEST_P(LocalPagesAtReset, AreAllTakenOffScreen) {
    LaunchIn(SettingsMode::Kiosk);
    // Starting at 05:30 lets the Scheduled case reach hour 7 with more than an hour gone.
    Host().AdvanceTo(At(16, 5, 30));
    PageCheck();
    Delegate().ShowLocalPage(0, 0);
    Delegate().ShowLocalPage(1, 1);
    const auto legacy_views = [&] {
        size_t count = 0;
        // Counts direct subviews of the legacy web view type, so the main web view must not be of
        // that type for the expected 2 and 0 to hold.
        for (const auto& view : Delegate().MainController->GetView()->Subviews())
            count += std::dynamic_pointer_cast<platform::LegacyWebView>(view) ? 1 : 0;
        return count;
    };
    ASSERT_EQ(legacy_views(), 2U);
    GetParam().reset(*this);
    Host().RunUntilIdle();
    EXPECT_EQ(legacy_views(), 0U);
    // The reset must remove just the local pages and leave the main web view in its place.
    EXPECT_EQ(Delegate().MainController->WebView->Superview(),
              Delegate().MainController->GetView());
    EXPECT_EQ(RequestedUrls().back(), kStartLoad);
}

INSTANTIATE_TEST_SUITE_P(
    Resets, LocalPagesAtReset,
    ::testing::Values(
        LocalPagesResetCase{"Scheduled",
                            [](SessionTest& t) {
                                // A reported value keeps the watchdog from reloading first, so the
                                // pages are still up when the scheduled reset arrives. The
                                // Watchdog case reports nothing for the opposite reason.
                                AppGlobals::SetSessionId("reported");
                                // The cast is valid because the test body passes its own
                                // LocalPagesAtReset object.
                                static_cast<LocalPagesAtReset&>(t).AdvanceTo(At(16, 7, 0, 5));
                            }},
        LocalPagesResetCase{
            "Watchdog", [](SessionTest& t) { static_cast<LocalPagesAtReset&>(t).AdvanceBy(60s); }},
        LocalPagesResetCase{"Command",
                            [](SessionTest& t) {
                                static_cast<LocalPagesAtReset&>(t).Offer(
                                    "http://127.0.0.1:8080" + std::string(texts::CommandMarker) +
                                    "?command=ResetSession");
                            }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionTest, ResetSessionOutsideASessionModeDoesNothing) {
    LaunchIn(SettingsMode::Staff);
    AppGlobals::SetSessionId("reported");
    // Put in a known state, so that any change made by ResetSession would show in the checks
    // below.
    AppGlobals::SetSessionStartPending(false);
    Host().CookieJar() = {{"a", "1", "127.0.0.1", "/"}};
    const size_t loads_before = RequestedUrls().size();
    Delegate().ResetSession();
    Host().RunUntilIdle();
    EXPECT_EQ(RequestedUrls().size(), loads_before);
    EXPECT_EQ(Host().CookieJar().size(), 1U);
    EXPECT_EQ(AppGlobals::SessionId(), "reported");
    EXPECT_FALSE(AppGlobals::SessionStartPending());
    EXPECT_FALSE(Delegate().MainController->GetView()->Hidden());
    // Asking for a new session still hides the web view, in any mode.
    ShowPage(kStartUrl);
    // Unlike ResetSession, this command acts in Staff mode too: it hides the view and marks a
    // session start as pending.
    Web().OfferNavigation("http://127.0.0.1:8080" + std::string(texts::CommandMarker) +
                          "?command=RequestNewSession");
    Host().RunUntilIdle();
    EXPECT_TRUE(Delegate().MainController->GetView()->Hidden());
    EXPECT_TRUE(AppGlobals::SessionStartPending());
}

TEST_F(SessionTest, StartWithoutAStoreRetriesThenAlerts) {
    LaunchIn(SettingsMode::Kiosk);
    // Removed after the launch, which needs the store in place; from here on a session start has
    // nothing to send its request through.
    AppGlobals::SetStore(nullptr);
    PageCheck();
    // No request reaches the service, yet the retries run out and end in the same single alert as
    // four failed requests, with the cover lifted.
    EXPECT_EQ(service_.RequestCount(), 0U);
    EXPECT_EQ(VisibleAlertTitles(),
              std::vector<std::string>{std::string(texts::SessionRetryAlertTitle)});
    EXPECT_FALSE(Covered());
}

}  // namespace
}  // namespace exhibra::app::testing
