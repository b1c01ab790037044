// The web host: loading with the query flag, connectivity, local commands, script panels, and
// the page coming back after the engine's web process ended.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "app/app_globals.h"
#include "app/connectivity_monitor.h"
#include "app/texts.h"
#include "shell/shell_fixture.h"

namespace exhibra::app::testing {
namespace {

struct FlagCase {
    const char* url;
    bool flag;
    const char* expected;
};

class QueryFlag : public ShellTest, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(QueryFlag, JoinTextDependsOnAnExistingQuery) {
    EXPECT_EQ(WebViewController::WithQueryFlag(GetParam().url, GetParam().flag),
              GetParam().expected);
    Launch();
    Main().LoadUrl(GetParam().url, GetParam().flag);
    Host().RunUntilIdle();
    EXPECT_EQ(RequestedUrls().back(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Urls, QueryFlag,
    ::testing::Values(FlagCase{"http://h/page", true, "http://h/page?deviceauth=true"},
                      FlagCase{"http://h/page?lang=en", false,
                               "http://h/page?lang=en&deviceauth=false"},
                      FlagCase{"http://h/page#top", true, "http://h/page#top?deviceauth=true"},
                      FlagCase{"", true, "?deviceauth=true"}));

TEST_F(ShellTest, OfflineLoadShowsTheConnectionAlertAndStillStoresTheFlag) {
    Launch(kNoRoutes);
    // The first load already met the offline device: alert, no request.
    EXPECT_TRUE(RequestedUrls().empty());
    EXPECT_EQ(VisibleAlertTitles(),
              std::vector<std::string>{std::string(texts::ConnectionErrorTitle)});
    EXPECT_EQ(Host().VisibleAlertViews()[0]->Message(), texts::ConnectionErrorMessage);
    EXPECT_EQ(Host().VisibleAlertViews()[0]->Buttons(),
              std::vector<std::string>{std::string(texts::OkButtonText)});
    Host().VisibleAlertViews()[0]->Click(0);

    Main().LoadUrl("http://h/other", true);
    Host().RunUntilIdle();
    EXPECT_TRUE(Main().AppendFlag);
    EXPECT_TRUE(RequestedUrls().empty());
    EXPECT_EQ(VisibleAlertTitles().size(), 1U);

    // A direct route without a gateway is offline too; a route through a gateway is not.
    Host().SetRoutes(kDirectRoutes);
    Main().LoadWithProbe();
    Host().RunUntilIdle();
    EXPECT_TRUE(RequestedUrls().empty());
    Host().SetRoutes(kGatewayRoutes);
    Main().LoadWithProbe();
    Host().RunUntilIdle();
    EXPECT_EQ(RequestedUrls(),
              std::vector<std::string>{std::string(kStartUrl) + "?deviceauth=true"});
}

TEST_F(ShellTest, ATextThatMakesNoRequestShowsTheConnectionAlert) {
    Launch();
    Main().GetView();
    Main().SetCurrentUrl("http://h/with space");
    Main().LoadCurrentUrl();
    Host().RunUntilIdle();
    EXPECT_EQ(RequestedUrls().size(), 1U);
    EXPECT_EQ(VisibleAlertTitles(),
              std::vector<std::string>{std::string(texts::ConnectionErrorTitle)});
}

TEST_F(ShellTest, StatusChangesTellThePageInOrder) {
    Launch(kNoRoutes);
    ASSERT_TRUE(Web().Scripts().empty());
    std::vector<bool> online;
    for (const auto* routes : {&kGatewayRoutes, &kCellularRoutes, &kNoRoutes}) {
        Host().SetRoutes(*routes);
        online.push_back(AppGlobals::IsOnline());
    }
    EXPECT_EQ(online, (std::vector<bool>{true, true, false}));
    std::vector<std::string> scripts;
    for (const auto& script : Web().Scripts()) {
        scripts.push_back(script.script);
        EXPECT_FALSE(script.has_completion);
    }
    EXPECT_EQ(scripts, (std::vector<std::string>{std::string(texts::OnlineScript),
                                                 std::string(texts::OnlineScript),
                                                 std::string(texts::OfflineScript)}));
    EXPECT_EQ(ConnectivityMonitor::LastKind(), ConnectionKind::NotReachable);
}

TEST_F(ShellTest, SubscribingTwiceReportsEachChangeOnce) {
    Launch(kNoRoutes);
    Main().SubscribeConnectivity();
    Host().SetRoutes(kGatewayRoutes);
    EXPECT_EQ(Web().Scripts().size(), 1U);
    Main().UnsubscribeConnectivity();
    Host().SetRoutes(kNoRoutes);
    EXPECT_EQ(Web().Scripts().size(), 1U);
    EXPECT_TRUE(AppGlobals::IsOnline());
}

TEST_F(ShellTest, AStatusChangeBeforeTheViewLoadsOnlyRecordsTheState) {
    MakeHost(kGatewayRoutes);
    WebViewController controller(kStartUrl, false, false, true, false);
    EXPECT_TRUE(controller.IsSubscribed);
    ConnectivityMonitor::GetInternetStatus();  // makes the reachability object and its watch
    Host().SetRoutes(kNoRoutes);
    EXPECT_FALSE(AppGlobals::IsOnline());
    EXPECT_FALSE(controller.IsViewLoaded());
    EXPECT_TRUE(Host().WebViews().empty());
}

TEST_F(ShellTest, ScriptPanelsAreAnsweredNatively) {
    Launch();
    const auto alert = Web().RunAlertPanel("Saved");
    auto panel = Host().PresentedAlert();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->Title(), texts::AlertPanelTitle);
    EXPECT_EQ(panel->Message(), "Saved");
    ASSERT_EQ(panel->Actions().size(), 1U);
    EXPECT_FALSE(alert->answered);  // the page waits for the tap
    EXPECT_TRUE(panel->TapAction(0));
    EXPECT_TRUE(alert->answered);
    EXPECT_EQ(Host().PresentedAlert(), nullptr);

    for (const auto& [button, expected] : {std::pair{0, true}, std::pair{1, false}}) {
        const auto confirm = Web().RunConfirmPanel("Delete?");
        panel = Host().PresentedAlert();
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->Title(), texts::ConfirmPanelTitle);
        ASSERT_EQ(panel->Actions().size(), 2U);
        EXPECT_EQ(panel->Actions()[0].title, texts::OkButtonText);
        EXPECT_EQ(panel->Actions()[1].title, texts::CancelButtonText);
        EXPECT_FALSE(confirm->answered);
        panel->TapAction(static_cast<size_t>(button));
        EXPECT_TRUE(confirm->answered);
        EXPECT_EQ(confirm->confirmed, expected);
    }
}

TEST_F(ShellTest, PanelsOverTheLaunchCoverShowWhenItLiftsAndThePageHearsTheTaps) {
    WriteSettingsBundle(1);  // the cover is presented over the web host
    Launch();
    ASSERT_EQ(Host().TopController(), Delegate().CoverController);
    const auto confirm = Web().RunConfirmPanel("Leave?");
    const auto alert = Web().RunAlertPanel("Hello");
    EXPECT_FALSE(confirm->answered);
    EXPECT_FALSE(alert->answered);
    EXPECT_EQ(Host().TopController(), Delegate().CoverController);

    Delegate().HideCover();
    Host().RunUntilIdle();
    auto panel = Host().PresentedAlert();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->Message(), "Leave?");
    EXPECT_TRUE(panel->TapAction(0));
    Host().RunUntilIdle();
    EXPECT_TRUE(confirm->answered);
    EXPECT_TRUE(confirm->confirmed);
    // In the order they came.
    panel = Host().PresentedAlert();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->Message(), "Hello");
    EXPECT_FALSE(alert->answered);
    EXPECT_TRUE(panel->TapAction(0));
    EXPECT_TRUE(alert->answered);
    EXPECT_EQ(Host().TopController(), Delegate().MainController);
}

TEST_F(ShellTest, APanelDismissedWithoutATapAnswersThePage) {
    Launch();
    const auto confirm = Web().RunConfirmPanel("Continue?");
    ASSERT_NE(Host().PresentedAlert(), nullptr);
    Main().DismissViewController(false);
    EXPECT_TRUE(confirm->answered);
    EXPECT_FALSE(confirm->confirmed);
}

// Every load of the application's replaces the page: its panels, shown or waiting, close first,
// answered as declined, so the next visitor never sees nor answers the previous one's (the
// engine holds its loads while a panel is open).
struct ApplicationLoad {
    const char* name;
    std::function<void(AppDelegate&, WebViewController&)> load;
};

class PanelsAtAnApplicationLoad : public ShellTest,
                                  public ::testing::WithParamInterface<ApplicationLoad> {};

TEST_P(PanelsAtAnApplicationLoad, CloseAnsweredAsDeclinedAndTheLoadGoesThrough) {
    WriteSettingsBundle(1);  // a session mode, where resets happen
    Launch();
    ShowPage(kStartUrl);
    Delegate().HideCover();
    Host().RunUntilIdle();
    const auto confirm = Web().RunConfirmPanel("Delete my booking?");
    const auto alert = Web().RunAlertPanel("Saved");  // waits behind the confirm
    const auto shown = Host().PresentedAlert();
    ASSERT_NE(shown, nullptr);
    const size_t before = Web().Loads().size();
    GetParam().load(Delegate(), Main());
    Host().RunUntilIdle();
    EXPECT_TRUE(confirm->answered);
    EXPECT_FALSE(confirm->confirmed);
    EXPECT_TRUE(alert->answered);
    EXPECT_EQ(Host().PresentedAlert(), nullptr) << "a panel of the page stayed or showed";
    EXPECT_FALSE(shown->TapAction(0));
    EXPECT_GT(Web().Loads().size(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Loads, PanelsAtAnApplicationLoad,
    ::testing::Values(
        ApplicationLoad{"ResetCommand",
                        [](AppDelegate& d, WebViewController&) { d.ResetSession(); }},
        ApplicationLoad{"Watchdog",
                        [](AppDelegate& d, WebViewController&) { d.SessionWatchdog(); }},
        ApplicationLoad{"LoadUrl",
                        [](AppDelegate&, WebViewController& c) { c.LoadUrl(kStartUrl, false); }},
        ApplicationLoad{"LoadWithProbe",
                        [](AppDelegate&, WebViewController& c) { c.LoadWithProbe(); }},
        ApplicationLoad{"HomePage", [](AppDelegate&, WebViewController& c) { c.LoadHomePage(); }}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the engine's web process ends -------------------------------------------------------------

using std::chrono::milliseconds;

class WebProcessEnd : public ShellTest {
  protected:
    // The loads the web view has been given.
    size_t LoadCount() { return Web().Loads().size(); }

    // How long after now the web view is given its next load, in steps of 100 ms; nullopt when
    // none comes within `limit`.
    std::optional<milliseconds> NextLoadWait(milliseconds limit = milliseconds(400000)) {
        const size_t before = LoadCount();
        Host().RunUntilIdle();
        milliseconds waited{0};
        while (LoadCount() == before) {
            if (waited >= limit)
                return std::nullopt;
            Host().AdvanceBy(milliseconds(100));
            waited += milliseconds(100);
        }
        return waited;
    }

    std::string StartPage() { return WebViewController::WithQueryFlag(kStartUrl, false); }
    std::string LocalPage() const { return "file://" + (root_ / "Documents").string() + "/"; }
};

// The page dies with a panel on screen and another waiting behind it, and the cover asked for
// meanwhile: the page's panels close, answered, and never show again; the cover shows and goes as
// asked, and the page that comes back has working panels.
TEST_F(WebProcessEnd, TheDeadPagesPanelsCloseAndTheApplicationsScreensStay) {
    Launch();
    ShowPage(kStartUrl);
    const auto alert = Web().RunAlertPanel("Saved");
    const auto shown = Host().PresentedAlert();
    ASSERT_NE(shown, nullptr);
    const auto confirm = Web().RunConfirmPanel("Leave?");
    Delegate().ShowCover();
    Host().RunUntilIdle();
    ASSERT_EQ(Host().TopController(), shown);

    Web().EndWebProcess();
    Host().RunUntilIdle();
    EXPECT_TRUE(alert->answered);
    EXPECT_TRUE(confirm->answered);
    EXPECT_FALSE(confirm->confirmed);
    EXPECT_EQ(shown->PresentingViewController(), nullptr);
    EXPECT_EQ(Host().TopController(), Delegate().CoverController);
    Delegate().HideCover();
    Host().RunUntilIdle();
    EXPECT_EQ(Host().TopController(), Delegate().MainController)
        << "a panel of the dead page showed";
    EXPECT_FALSE(shown->TapAction(0));

    Web().Commit(kStartUrl);
    const auto again = Web().RunAlertPanel("Back");
    const auto panel = Host().PresentedAlert();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->Message(), "Back");
    EXPECT_FALSE(again->answered);
    panel->TapAction(0);
    EXPECT_TRUE(again->answered);
}

struct ShownPage {
    const char* name;
    std::string shown;  // empty: no page has committed
    bool local;
    bool again;           // the page shown comes back, else the start page
    bool failed = false;  // the first load failed before it committed
};

class PageAfterProcessEnd : public WebProcessEnd,
                            public ::testing::WithParamInterface<ShownPage> {};

TEST_P(PageAfterProcessEnd, IsThePageShownWhenItIsOursElseTheStartPage) {
    const ShownPage& c = GetParam();
    Launch();
    if (!c.shown.empty())
        ShowPage(c.shown);
    else if (c.local)
        Web().LoadHtmlString("<p>local</p>", LocalPage());
    else if (c.failed)
        Web().FailProvisional(-1004);
    log_.Clear();
    const size_t before = LoadCount();
    Web().EndWebProcess(platform::WebProcessTermination::ExceededMemoryLimit);
    EXPECT_EQ(LoadCount(), before);  // never inside the engine's report
    Host().RunUntilIdle();
    ASSERT_EQ(LoadCount(), before + 1);
    EXPECT_EQ(Web().Loads().back().kind, platform::headless::RecordedLoad::Kind::Request);
    // The first page, still on its way, is the one to come back.
    EXPECT_EQ(Web().Loads().back().url, c.again && !c.shown.empty() ? c.shown : StartPage());
    EXPECT_EQ(log_.Count(fmt::format(fmt::runtime(texts::LogWebProcessEnded),
                                     "exceeded its memory limit", 0)),
              1);
    EXPECT_EQ(log_.Count(c.again ? texts::LogReloadShownPage : texts::LogReloadStartPage), 1);
    EXPECT_TRUE(VisibleAlertTitles().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Pages, PageAfterProcessEnd,
    ::testing::Values(
        ShownPage{"OursOnARoute", kStartUrl + std::string(texts::MirroringRoute), false, true},
        ShownPage{"AnotherOfOurs", "http://127.0.0.1:8080/other.html?x=1", false, true},
        ShownPage{"AnotherSite", "http://example.org/elsewhere.html", false, false},
        ShownPage{"Local", "", true, false}, ShownPage{"FirstOnItsWay", "", false, true},
        ShownPage{"FirstFailed", "", false, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A page that takes the process down at every load is tried ever further apart, up to a bound;
// once a try has held, the next end is met at once again.
TEST_F(WebProcessEnd, EndsSoonAfterEachTryWaitLongerEachTime) {
    Launch();
    ShowPage(kStartUrl);
    std::vector<milliseconds> waits;
    for (int end = 0; end < 11; ++end) {
        Web().EndWebProcess();
        // More ends while a try waits (another load of the application's, say) add none.
        Web().EndWebProcess(platform::WebProcessTermination::EndedByApplication);
        const auto wait = NextLoadWait();
        ASSERT_TRUE(wait) << "no try after end " << end;
        waits.push_back(*wait);
        // The try starts a new process, which the page ends a moment later.
        Host().AdvanceBy(milliseconds(500));
        Web().Commit(kStartUrl);
    }
    EXPECT_EQ(waits,
              (std::vector<milliseconds>{
                  milliseconds(0), milliseconds(1000), milliseconds(2000), milliseconds(4000),
                  milliseconds(8000), milliseconds(16000), milliseconds(32000), milliseconds(64000),
                  milliseconds(128000), milliseconds(256000), milliseconds(300000)}));
    for (const auto& load : Web().Loads())
        EXPECT_TRUE(load.url == kStartUrl || load.url == StartPage()) << load.url;

    Host().AdvanceBy(kTrySettles);
    Web().EndWebProcess();
    EXPECT_EQ(NextLoadWait(), milliseconds(0));
}

TEST_F(WebProcessEnd, OfflineTheTryAlertsAndIsMadeAgainOnceOnline) {
    Launch();
    ShowPage(kStartUrl);
    Host().SetRoutes(kNoRoutes);
    const size_t before = LoadCount();
    Web().EndWebProcess();
    Host().RunUntilIdle();
    EXPECT_EQ(LoadCount(), before);
    EXPECT_EQ(VisibleAlertTitles(),
              std::vector<std::string>{std::string(texts::ConnectionErrorTitle)});
    Host().SetRoutes(kGatewayRoutes);
    Host().RunUntilIdle();
    ASSERT_EQ(LoadCount(), before + 1);
    EXPECT_EQ(Web().Loads().back().url, kStartUrl);
    // Only the owed try: the next change of the routes loads nothing.
    Host().SetRoutes(kCellularRoutes);
    Host().RunUntilIdle();
    EXPECT_EQ(LoadCount(), before + 1);
}

// The route held for the page on its way goes to the page that comes back after the end.
struct OwedRoute {
    const char* name;
    bool mirroring;  // the link starts at launch and sends the page to its route
    std::string route;
};

class RouteAfterProcessEnd : public WebProcessEnd,
                             public ::testing::WithParamInterface<OwedRoute> {};

TEST_P(RouteAfterProcessEnd, GoesToThePageThatComesBack) {
    const OwedRoute& c = GetParam();
    if (c.mirroring)
        addresses_ = {{"eth0", "192.168.1.20"}};
    Launch();
    if (!c.mirroring)
        Main().NavigateToQrCodeResult("ticket 7");
    // Nothing has committed: the route waits for the start page on its way.
    const std::string routed = StartPage() + c.route;
    ASSERT_EQ(Web().Url(), routed);
    Web().EndWebProcess();
    Host().RunUntilIdle();
    EXPECT_EQ(Web().Loads().back().url, routed);
    EXPECT_EQ(log_.Count(texts::LogReloadShownPage), 1);
    Web().Commit(routed);
    EXPECT_EQ(Web().Url(), routed);
}

INSTANTIATE_TEST_SUITE_P(
    Routes, RouteAfterProcessEnd,
    ::testing::Values(OwedRoute{"Scan", false, std::string(texts::QrCodeRoute) + "ticket%207"},
                      OwedRoute{"MirroringAtLaunch", true, std::string(texts::MirroringRoute)}),
    [](const auto& info) { return std::string(info.param.name); });

// The reload owed since the end (a try that met an offline device, or one that waits) gives way to
// what the application loads itself meanwhile: at once when online; offline, the try stays owed
// and brings what was asked for last once the device is back. A route given while the page is
// dead goes with the try. The previous visitor's page never comes back over a reset's start page.
struct OwnLoad {
    const char* name;
    bool offline;  // the try met an offline device; else it waits, the process having ended
                   // soon after the last one
    bool reset;    // else a scan result's route
};

class OwedReload : public WebProcessEnd, public ::testing::WithParamInterface<OwnLoad> {};

TEST_P(OwedReload, GivesWayToWhatTheApplicationAsksForMeanwhile) {
    const OwnLoad& c = GetParam();
    WriteSettingsBundle(1);  // a session mode, where resets happen
    Launch();
    const std::string visited = kStartUrl + std::string(texts::QrCodeRoute) + "visitor-1";
    ShowPage(visited);
    if (c.offline) {
        Host().SetRoutes(kNoRoutes);
        Web().EndWebProcess();
        Host().RunUntilIdle();
    } else {
        Web().EndWebProcess();
        Host().RunUntilIdle();
        ASSERT_EQ(Web().Loads().back().url, visited);
        Web().Commit(visited);
        Web().EndWebProcess();  // soon after the try: the next one waits a second
    }
    // As the engine: the dead page has no URL.
    EXPECT_EQ(Web().Url(), std::nullopt);
    const size_t before = LoadCount();
    if (c.reset)
        Delegate().ResetSession();
    else
        Main().NavigateToQrCodeResult("visitor-2");
    Host().RunUntilIdle();
    Host().SetRoutes(kGatewayRoutes);
    Host().RunUntilIdle();
    Host().AdvanceBy(2 * kFirstRetryWait);
    Host().SetRoutes(kCellularRoutes);
    Host().RunUntilIdle();
    const std::string routed = kStartUrl + std::string(texts::QrCodeRoute) + "visitor-2";
    const std::string start = WebViewController::WithQueryFlag(kStartUrl, true);
    std::vector<std::string> own;
    if (c.reset)
        own = c.offline ? std::vector{start}
                        : std::vector{WebViewController::WithQueryFlag("", true), start};
    else
        own = {routed};
    const auto requested = RequestedUrls();
    EXPECT_EQ(std::vector<std::string>(requested.begin() + before, requested.end()), own);
    EXPECT_EQ(log_.Count(texts::LogRouteDropped), 0);
}

INSTANTIATE_TEST_SUITE_P(Loads, OwedReload,
                         ::testing::Values(OwnLoad{"ResetOffline", true, true},
                                           OwnLoad{"RouteOffline", true, false},
                                           OwnLoad{"ResetWhileTheTryWaits", false, true},
                                           OwnLoad{"RouteWhileTheTryWaits", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace exhibra::app::testing
