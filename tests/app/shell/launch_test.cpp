// Start-up, settings and lifecycle scenarios on the headless backend.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "app/app_globals.h"
#include "app/app_settings.h"
#include "app/application.h"
#include "app/data/texts.h"
#include "app/shell/ui_helper.h"
#include "app/texts.h"
#include "shell/shell_fixture.h"

namespace exhibra::app::testing {
namespace {

using namespace std::chrono_literals;

// Drives the application on the headless host from launch to termination and judges it by log
// lines, requested URLs, timers, stored settings and the mirroring state. A test first prepares
// what launch reads, such as the settings bundle, the configuration or the device addresses, and
// then calls Launch(). After that it sends events through Host() and advances the clock or runs
// the queue before it looks, as part of the work is done later. The order of start-up steps is
// proved by the order of their log lines. This constant is the first URL loaded when the device
// has no owner authentication.
const std::string kFirstLoad = std::string(kStartUrl) + "?deviceauth=false";

// Index of the first log line that contains `needle`; -1 when none does.
int LineOf(const std::vector<std::string>& lines, std::string_view needle) {
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find(needle) != std::string::npos)
            return static_cast<int>(i);
    }
    return -1;
}

TEST_F(ShellTest, LaunchBuildsTheWebHostAndWalksItsRoadInOrder) {
    Launch();

    const auto lines = log_.Lines();
    const std::vector<std::string_view> road = {
        texts::LogWillFinishLaunching,   texts::LogFinishedLaunching, texts::LaunchCurrentSet,
        texts::LaunchDefaultsRegistered, texts::LaunchObserverAdded,  texts::LaunchModeApplied,
        texts::LaunchCoverBuilt,         texts::LaunchWindowCreated,  texts::LaunchStoreCreated,
        texts::LaunchDeviceAuthChecked,  texts::LaunchWebHostCreated, texts::LaunchWindowShown,
        texts::LaunchTimersConfigured,   texts::LaunchPollingStarted};
    int previous = -1;
    for (const auto step : road) {
        const int at = LineOf(lines, step);
        EXPECT_GT(at, previous) << step;
        previous = at;
    }

    AppDelegate& delegate = Delegate();
    EXPECT_TRUE(delegate.MainControllerCreated);
    EXPECT_EQ(delegate.StartUrl, kStartUrl);
    EXPECT_EQ(Host().App().KeyWindow(), delegate.Window);
    EXPECT_EQ(delegate.Window->RootViewController(), delegate.MainController);
    EXPECT_EQ(UiHelper::MainViewController(), delegate.MainController);
    // One load only: the start URL goes out a single time, with the device authentication flag
    // already added.
    EXPECT_EQ(RequestedUrls(), std::vector<std::string>{kFirstLoad});
    EXPECT_FALSE(Web().Hidden());

    // The web view below the 20-point strip, with the delegates and flags of the set-up.
    EXPECT_EQ(Web().Frame(), (platform::Rect{0, 20, 414, 876}));
    EXPECT_EQ(Web().CustomUserAgent(), texts::UserAgentText);
    EXPECT_FALSE(Web().BackForwardGestures());
    EXPECT_FALSE(Web().ScrollBounces());
    EXPECT_FALSE(Web().Opaque());
    EXPECT_NE(Web().GetUIDelegate(), nullptr);
    EXPECT_TRUE(Web().Configuration().script_message_handlers.contains(
        std::string(texts::ScriptHandlerName)));
    // A script message is taken and changes nothing the user or the page could see.
    const size_t loads = Web().Loads().size();
    // Counts and values are taken before the message is posted, so the checks below compare with
    // them and need not know what launch itself did.
    const size_t scripts = Web().Scripts().size();
    const size_t alerts = Host().AllAlertViews().size();
    const auto top = Host().TopController();
    const std::string session = AppGlobals::SessionId();
    const bool pending = AppGlobals::SessionStartPending();
    const std::string mode = AppGlobals::ModeName();
    const size_t opened = Host().OpenedUrls().size();
    EXPECT_TRUE(Web().PostScriptMessage(std::string(texts::ScriptHandlerName), "{\"go\":1}"));
    // Gives anything the message might have scheduled a second to come due before the comparison.
    Host().AdvanceBy(std::chrono::seconds(1));
    EXPECT_EQ(Web().Loads().size(), loads);
    EXPECT_EQ(Web().Scripts().size(), scripts);
    EXPECT_EQ(Host().AllAlertViews().size(), alerts);
    EXPECT_EQ(Host().TopController(), top);
    EXPECT_EQ(AppGlobals::SessionId(), session);
    EXPECT_EQ(AppGlobals::SessionStartPending(), pending);
    EXPECT_EQ(AppGlobals::ModeName(), mode);
    EXPECT_EQ(Host().OpenedUrls().size(), opened);

    // Holds the addresses of the delegate's unique_ptr members and not of the timers, so that an
    // entry can be recognised by its member below. The numbers are milliseconds.
    const std::vector<std::pair<const std::unique_ptr<platform::Timer>*, int>> timers = {
        {&delegate.ConnectivityPollTimer, 1000},
        {&delegate.MirrorCommandTimer, 3000},
        {&delegate.ContinuePromptTimer, 300000},
        {&delegate.PromptTimeoutTimer, 20000},
        {&delegate.PagePollTimer, 1000},
        {&delegate.MirrorRestartTimer, 3000},
        {&delegate.CoverTimer, 6000},
        {&delegate.ResetCheckTimer, 10000},
        {&delegate.SessionWatchdogTimer, 60000},
        {&delegate.AppLaunchTimer, 2000}};
    // Polling started last, with every timer configured; offline, the link stays down.
    for (const auto& [timer, interval] : timers) {
        EXPECT_EQ((*timer)->Interval(), std::chrono::milliseconds(interval));
        // Just these two run after a launch without a network; the other eight are configured and
        // must still be idle.
        const bool polls =
            timer == &delegate.ConnectivityPollTimer || timer == &delegate.PagePollTimer;
        EXPECT_EQ((*timer)->IsRunning(), polls) << interval;
    }
    // No device address is set in this test, so the link does not come up and no mirror object is
    // made.
    EXPECT_EQ(delegate.MirroringState, MirroringState::Stopped);
    EXPECT_EQ(delegate.Mirror, nullptr);
}

TEST_F(ShellTest, TimersReachTheirHandlers) {
    MakeHost();
    Launch();
    // Launch leaves this timer idle, so the test starts it. At an interval of 10 s, advancing 20 s
    // gives two ticks and thus two log lines.
    Delegate().ResetCheckTimer->Start();
    Host().AdvanceBy(20s);
    // Each reset check writes one line.
    EXPECT_EQ(log_.Count("Session: reset check"), 2);
    // The connectivity poll notices an address that came between two polls.
    Host().SetDeviceAddresses({{"eth0", "10.1.2.3"}});
    // One second is one interval of the connectivity poll, so a single tick has to notice the
    // address and log it once.
    Host().AdvanceBy(1s);
    EXPECT_EQ(log_.Count(fmt::format(fmt::runtime(texts::LogOnlineChanged), "10.1.2.3")), 1);
}

// A mode number as the settings bundle stores it, and whether launch must put the cover up for it.
struct CoverCase {
    int mode;
    bool covered;
};

class LaunchCover : public ShellTest, public ::testing::WithParamInterface<CoverCase> {};

TEST_P(LaunchCover, SessionModesCoverTheWebHostBeforeAnyTimerIsConfigured) {
    // Written before Launch(), which registers the bundle's mode as the default and decides about
    // the cover from it.
    WriteSettingsBundle(GetParam().mode);
    Launch();
    AppDelegate& delegate = Delegate();
    EXPECT_EQ(delegate.CoverShown, GetParam().covered);
    // The web host's view is hidden exactly when the cover is shown; the two must change together.
    EXPECT_EQ(delegate.MainController->GetView()->Hidden(), GetParam().covered);
    const auto lines = log_.Lines();
    if (GetParam().covered) {
        EXPECT_EQ(Host().TopController(), delegate.CoverController);
        EXPECT_LT(LineOf(lines, texts::LaunchCoverShown),
                  LineOf(lines, texts::LaunchTimersConfigured));
        // A controller that is modal in presentation cannot be swiped away by the user, and full
        // screen leaves nothing of the page visible around it.
        EXPECT_TRUE(delegate.CoverController->ModalInPresentation());
        EXPECT_EQ(delegate.CoverController->PresentationStyle(),
                  platform::ModalPresentationStyle::FullScreen);
    } else {
        EXPECT_EQ(Host().TopController(), delegate.MainController);
        EXPECT_EQ(LineOf(lines, texts::LaunchCoverShown), -1);
    }
    // The page is loaded behind the cover all the same.
    EXPECT_EQ(RequestedUrls().size(), 1U);
}

// Of the modes tried, 1 and 2 bring the cover. The 7 lies apart from the other numbers and must
// behave like 0 and 3, without one.
INSTANTIATE_TEST_SUITE_P(Modes, LaunchCover,
                         ::testing::Values(CoverCase{0, false}, CoverCase{1, true},
                                           CoverCase{2, true}, CoverCase{3, false},
                                           CoverCase{7, false}));

TEST_F(ShellTest, SettingsBundleDefaultIsRegisteredAndTheUsersChoiceWins) {
    WriteSettingsBundle(2);
    // The host has to exist before Launch() here, because the override must already be in its
    // defaults when launch reads the settings.
    MakeHost();
    Host().Defaults().SetString(std::string(texts::OverrideKey), "typed");
    Launch();
    // No mode was stored by a user at this point, so the 2 comes from the registered default.
    EXPECT_EQ(Host().Defaults().IntegerForKey(std::string(texts::ModeKey)), 2);
    EXPECT_EQ(AppSettings::Mode(), SettingsMode::GuidedKiosk);
    EXPECT_EQ(AppGlobals::ModeName(), texts::SecondSessionMode);
    EXPECT_EQ(AppSettings::SessionValueOverride(), "typed");
    EXPECT_EQ(AppGlobals::StartUrl(), kStartUrl);
    EXPECT_EQ(AppGlobals::AppIdentifier(), "org.example.test");
    EXPECT_EQ(AppGlobals::ServiceBaseUrl(), "http://127.0.0.1:8081/");

    // A user who chose a mode before launch keeps it over the bundle's default.
    ResetProcessState();
    // A stored value is found before a registered default, so this 3 must win over the bundle's 2
    // although RegisterDefaults() runs after it.
    Host().Defaults().SetInteger(std::string(texts::ModeKey), 3);
    Host().Defaults().RemoveObject(std::string(texts::OverrideKey));
    AppSettings::RegisterDefaults();
    // Reload comes after registering, since it takes over the values the defaults give at that
    // moment.
    AppSettings::Reload();
    EXPECT_EQ(AppSettings::Mode(), SettingsMode::Staff);
    // A removed override reads as nullopt, which keeps it apart from an override set to empty
    // text.
    EXPECT_EQ(AppSettings::SessionValueOverride(), std::nullopt);
}

// With no bundle to name a default, launch registers the mode already in force, which is 0.
TEST_F(ShellTest, MissingSettingsBundleRegistersTheCurrentMode) {
    Launch();
    EXPECT_EQ(Host().Defaults().IntegerForKey(std::string(texts::ModeKey)), 0);
    EXPECT_EQ(AppGlobals::ModeName(), texts::StandardModeName);
    EXPECT_TRUE(Delegate().FirstAuthStepPending);
}

// After launch, sets each piece of session state to the opposite of what starting a new session
// leaves behind. A test can then tell which pieces a mode change touched and which it left alone.
class ModeSwitch : public ShellTest {
  protected:
    void LaunchIn(int mode) {
        WriteSettingsBundle(mode);
        Launch();
        AppGlobals::SetSessionStartPending(false);
        AppGlobals::SetSessionId("visitor-17");
        Delegate().WasOnMarkedPage = true;
        Delegate().FirstAuthStepPending = false;
    }
    void ChooseMode(int mode) {
        // Storing the value is enough to post the settings notice; running the queue lets its
        // handling finish.
        Host().Defaults().SetInteger(std::string(texts::ModeKey), mode);
        Host().RunUntilIdle();
    }
};

// From session mode 1 to session mode 2 the old session's traces go: the id is emptied, the
// marked-page memory is cleared and a new start is pending. The page is loaded again with the same
// URL, hence two equal entries.
TEST_F(ModeSwitch, SessionToSessionReloadsAndMarksASessionPending) {
    LaunchIn(1);
    ChooseMode(2);
    EXPECT_EQ(AppGlobals::ModeName(), texts::SecondSessionMode);
    EXPECT_EQ(RequestedUrls(), (std::vector<std::string>{kFirstLoad, kFirstLoad}));
    EXPECT_TRUE(AppGlobals::SessionStartPending());
    EXPECT_EQ(AppGlobals::SessionId(), "");
    EXPECT_FALSE(Delegate().WasOnMarkedPage);
    EXPECT_TRUE(Delegate().FirstAuthStepPending);
}

// Leaving the session modes for 3 keeps the id, the marked-page memory and the pending flag as
// they were. The page still reloads and the first authentication step is due again, so these two
// do not depend on the new mode being a session mode.
TEST_F(ModeSwitch, ToANonSessionModeOnlyReloads) {
    LaunchIn(1);
    ChooseMode(3);
    EXPECT_EQ(AppGlobals::ModeName(), texts::StaffModeName);
    EXPECT_EQ(RequestedUrls().size(), 2U);
    EXPECT_FALSE(AppGlobals::SessionStartPending());
    EXPECT_EQ(AppGlobals::SessionId(), "visitor-17");
    EXPECT_TRUE(Delegate().WasOnMarkedPage);
    EXPECT_TRUE(Delegate().FirstAuthStepPending);
}

TEST_F(ModeSwitch, ADoublePostingReloadsOnce) {
    LaunchIn(0);
    Host().Defaults().SetInteger(std::string(texts::ModeKey), 1);
    // A second notice on top of the one that storing the value posted. The first one handled
    // applies mode 1, the next finds the mode unchanged, and launch plus one reload make 2
    // requests.
    Host().Notifications().Post(std::string(texts::SettingsNotificationName));
    Host().RunUntilIdle();
    EXPECT_EQ(RequestedUrls().size(), 2U);
    // A posting with the mode unchanged only re-reads the settings.
    Host().Defaults().SetString(std::string(texts::OverrideKey), "later");
    Host().RunUntilIdle();
    EXPECT_EQ(RequestedUrls().size(), 2U);
    EXPECT_EQ(AppSettings::SessionValueOverride(), "later");
}

TEST_F(ModeSwitch, ANoticeFromAnotherThreadIsHandedToTheMainThread) {
    LaunchIn(0);
    Host().PostBackground([this] {
        Host().Defaults().SetInteger(std::string(texts::ModeKey), 2);
        // Not applied on this thread: the mode change loads a page.
        EXPECT_EQ(AppGlobals::ModeName(), texts::StandardModeName);
    });
    // Runs the work handed over by the background thread; only after this may the new mode and its
    // page load be seen.
    Host().RunUntilIdle();
    EXPECT_EQ(AppGlobals::ModeName(), texts::SecondSessionMode);
    EXPECT_EQ(RequestedUrls().size(), 2U);
}

struct DeepLinkCase {
    const char* name;
    const char* link;
    std::optional<std::string> route;  // what the page is sent to, if anything
};

class DeepLink : public ShellTest, public ::testing::WithParamInterface<DeepLinkCase> {};

TEST_P(DeepLink, OnlyLinksWithAllThreeMarkersNavigate) {
    Launch();
    // Gives the page a fragment of its own. The route takes the place of that fragment while the
    // address and query stay, so #/home becomes #/visit/12/B/en for the first case.
    ShowPage("http://127.0.0.1:8080/index.html?deviceauth=false#/home");
    const size_t before = RequestedUrls().size();
    // True for every case here: the answer says that the link was taken, not that it led anywhere.
    EXPECT_TRUE(Host().OpenUrlFromSystem(GetParam().link));
    const auto urls = RequestedUrls();
    if (GetParam().route) {
        ASSERT_EQ(urls.size(), before + 1);
        EXPECT_EQ(urls.back(),
                  "http://127.0.0.1:8080/index.html?deviceauth=false" + *GetParam().route);
        // This line is written only for a link that navigates, unlike the "Open URL" line, which
        // each link gets.
        EXPECT_EQ(log_.Count("Deep link query: "), 1);
    } else {
        EXPECT_EQ(urls.size(), before);
        EXPECT_EQ(log_.Count("Deep link query: "), 0);
    }
    EXPECT_EQ(log_.Count("Open URL: "), 1);
}

// The route has the fixed order exhibit, hall, guide, whatever order the link uses: DecodedValues
// names the guide first and still ends in /7/North_Wing/de-ch. There %2D is decoded to a hyphen
// and %5F to an underscore. Markers behind the # are no part of the query and do not count.
INSTANTIATE_TEST_SUITE_P(
    Links, DeepLink,
    ::testing::Values(DeepLinkCase{"AllThree", "exhibra://visit?exhibit=12&hall=B&guide=en",
                                   std::string("#/visit/12/B/en")},
                      DeepLinkCase{"DecodedValues",
                                   "exhibra://visit?guide=de%2Dch&hall=North%5FWing&exhibit=7",
                                   std::string("#/visit/7/North_Wing/de-ch")},
                      DeepLinkCase{"TwoMarkers", "exhibra://visit?exhibit=12&hall=B", std::nullopt},
                      DeepLinkCase{"NoQuery", "exhibra://visit", std::nullopt},
                      DeepLinkCase{"MarkersOnlyInFragment",
                                   "exhibra://visit#exhibit=1&hall=2&guide=3", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Activation reads the device's authentication state again and reloads only if it differs from the
// last reading. The requests grow from 1 at launch to 2 when it turns on and 3 when it turns off.
TEST_F(ShellTest, DeviceAuthChangeOnActivationReloadsWithTheNewFlag) {
    Launch();
    Host().Activate();
    EXPECT_EQ(RequestedUrls().size(), 1U);  // unchanged: nothing reloads

    Host().SetDeviceOwnerAuth(true);
    // A trip to the background and back ends in an activation too, so it must find the change just
    // like a direct Activate().
    Host().EnterBackground();
    Host().EnterForeground();
    EXPECT_TRUE(Delegate().DeviceAuthAvailable);
    EXPECT_EQ(RequestedUrls(),
              (std::vector<std::string>{kFirstLoad, std::string(kStartUrl) + "?deviceauth=true"}));

    Host().SetDeviceOwnerAuth(false);
    Host().Activate();
    EXPECT_EQ(RequestedUrls().back(), kFirstLoad);
    EXPECT_EQ(RequestedUrls().size(), 3U);
}

TEST_F(ShellTest, HandedOverActivitiesOnlyLogLater) {
    Launch();
    const size_t loads = RequestedUrls().size();
    // Both activities are taken with true. Only the web one carries a URL, and it alone accounts
    // for the query and host lines below.
    EXPECT_TRUE(Host().ContinueActivity(
        {platform::kActivityTypeBrowsingWeb, "https://museum.example/visit?exhibit=3"}));
    EXPECT_TRUE(Host().ContinueActivity({"org.example.other", std::nullopt}));
    // Still 0 right after the calls, as the logging is delayed; half a second later exactly one
    // line is there for the two activities.
    EXPECT_EQ(log_.Count(texts::LogActivityLater), 0);
    Host().AdvanceBy(500ms);
    EXPECT_EQ(log_.Count(texts::LogActivityLater), 1);
    EXPECT_EQ(log_.Count("Activity query: exhibit=3"), 1);
    EXPECT_EQ(log_.Count("Activity host: museum.example"), 1);
    // A handed-over web address never replaces the page shown, unlike a deep link with all its
    // markers.
    EXPECT_EQ(RequestedUrls().size(), loads);
}

TEST_F(ShellTest, LifecycleStopsAndResumesThePollingAndTheLink) {
    // Set before Launch(), which starts mirroring only when the device has an address.
    addresses_ = {{"eth0", "192.168.1.20"}};
    Launch();
    AppDelegate& delegate = Delegate();
    // Reads the timers anew at each call, so the same check serves after launch and after the
    // return to the foreground.
    const auto polling = [&] {
        return delegate.ConnectivityPollTimer->IsRunning() && delegate.PagePollTimer->IsRunning();
    };
    EXPECT_TRUE(polling());
    EXPECT_EQ(delegate.MirroringState, MirroringState::Running);
    Host().EnterBackground();
    EXPECT_FALSE(delegate.ConnectivityPollTimer->IsRunning());
    EXPECT_FALSE(delegate.PagePollTimer->IsRunning());
    EXPECT_FALSE(delegate.InForeground);
    EXPECT_EQ(delegate.MirroringState, MirroringState::Stopped);
    // Going to the background drops the mirror object as well as the state, and the return has to
    // make a new one.
    EXPECT_EQ(delegate.Mirror, nullptr);
    Host().EnterForeground();
    EXPECT_TRUE(polling());
    EXPECT_TRUE(delegate.InForeground);
    EXPECT_EQ(delegate.MirroringState, MirroringState::Running);
    EXPECT_NE(delegate.Mirror, nullptr);
    Host().Terminate();
    EXPECT_EQ(delegate.MirroringState, MirroringState::Stopped);
    EXPECT_EQ(delegate.Mirror, nullptr);
}

TEST_F(ShellTest, LaunchMakesTheDataStoreInDocuments) {
    std::filesystem::create_directories(bundle_ / std::string(data::texts::BundleFolderName));
    // Placed in the bundle folder before launch, which copies that folder's files into Documents.
    std::ofstream(bundle_ / std::string(data::texts::BundleFolderName) / "intro.html") << "<p>hi";
    const auto copy =
        root_ / "Documents" / std::string(data::texts::BundleFolderName) / "intro.html";
    Launch();
    ASSERT_NE(AppGlobals::Store(), nullptr);
    EXPECT_TRUE(std::filesystem::is_directory(AppGlobals::Store()->Folder()));
    // The new store has no entries, so even the lowest pair of keys finds nothing.
    EXPECT_EQ(AppGlobals::FindFileEntry(0, 0), std::nullopt);
    EXPECT_EQ(log_.Count(texts::InitFailurePrefix), 0);
    // A start page from the network does not wait for the bundle copy: it runs in the background
    // and ends after the launch.
    EXPECT_TRUE(std::filesystem::exists(copy));
    EXPECT_GT(LineOf(log_.Lines(), data::texts::CopiedBundleFilePrefix),
              LineOf(log_.Lines(), texts::LaunchPollingStarted));
}

TEST_F(ShellTest, LocalStartPageHasTheBundleCopyBeforeItsFirstLoad) {
    const auto copy =
        root_ / "Documents" / std::string(data::texts::BundleFolderName) / "intro.html";
    // The start URL names a file that exists only once the copy is made, so a load that ran ahead
    // of the copy would find no page.
    WriteConfiguration("file://" + copy.string());
    std::filesystem::create_directories(bundle_ / std::string(data::texts::BundleFolderName));
    std::ofstream(bundle_ / std::string(data::texts::BundleFolderName) / "intro.html") << "<p>hi";
    Launch();
    EXPECT_TRUE(std::filesystem::exists(copy));
    // The copy's log line comes before the web host is even created, which puts it ahead of the
    // first load.
    EXPECT_LT(LineOf(log_.Lines(), data::texts::CopiedBundleFilePrefix),
              LineOf(log_.Lines(), texts::LaunchWebHostCreated));
    ASSERT_EQ(RequestedUrls().size(), 1U);
    EXPECT_TRUE(RequestedUrls()[0].starts_with("file://")) << RequestedUrls()[0];
}

TEST_F(ShellTest, StoreFailureIsLoggedAndLeavesNoStore) {
    // A file where the Documents folder should be: the store folder cannot be made.
    std::ofstream(root_ / "Documents") << "not a folder";
    Launch();
    EXPECT_EQ(AppGlobals::Store(), nullptr);
    // Lookups must cope with the missing store and answer that nothing was found, as there is no
    // object to ask.
    EXPECT_EQ(AppGlobals::FindFileGroup(1, 2), std::nullopt);
    EXPECT_EQ(AppGlobals::FindFileEntry(1, 2), std::nullopt);
    EXPECT_EQ(log_.Count(texts::InitFailurePrefix), 1);
    // Launch carries on without a store: the web host is made and the start page is requested.
    EXPECT_TRUE(Delegate().MainControllerCreated);
    EXPECT_EQ(RequestedUrls().size(), 1U);
}

}  // namespace
}  // namespace exhibra::app::testing
