// Polling and the mirroring link on the headless backend, in virtual time, with the real
// mirroring client talking to a peer on loopback.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <tuple>

#include "app/app_globals.h"
#include "app/network_helper.h"
#include "app/shell/barcode_scanner_view_controller.h"
#include "app/texts.h"
#include "peerlink/end_point.h"
#include "peerlink/mirror_client.h"
#include "peerlink/socket.h"
#include "peerlink/texts.h"
#include "platform/headless/headless_media.h"
#include "platform/headless/headless_web_view.h"
#include "shell/loopback_peer.h"
#include "shell/shell_fixture.h"

namespace exhibra::app::testing {
namespace {

using namespace std::chrono_literals;
using Commands = std::vector<std::string>;

// Serves both as the host's network address and as the name of each peer, because the sessions
// address their peer by the device's address.
const std::string kDevice = "192.168.1.20";
const std::string kPage = std::string(kStartUrl);
// A page address with the marker text inside it. While such a page shows, the link is expected to
// stay down.
const std::string kMarkedPage =
    "http://127.0.0.1:8080" + std::string(texts::MarkedPageText1) + "tour.html";
const std::string kStart(peerlink::texts::kStartCommandText);
const std::string kPeriodic(peerlink::texts::kPeriodicCommandText);
const std::string kStop(peerlink::texts::kStopCommandText);

class MirroringTest : public ShellTest {
  protected:
    // Launched online (one address), showing an ordinary page.
    void LaunchOnline() {
        // Set before the launch, so that the application finds itself online at once and the link
        // is already running when the first test lines look at it.
        addresses_ = {{"eth0", kDevice}};
        Launch();
        ShowPage(kPage);
    }
    // The link's threads report in real time: drains the main queue until `done` holds, at
    // most 5 s.
    template <typename Predicate>
    bool WaitUntil(Predicate done, std::chrono::milliseconds limit = 5s) {
        // Measured on the real clock, since the link's threads and the peer don't follow the
        // host's virtual time. Nothing here calls AdvanceBy, so a long wait for the peer asks for
        // no step of the virtual timers.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            // Drained before each check, because a report from a link thread only becomes an alert
            // on the main queue. The check comes before the deadline test, so `done` is tried at
            // least once even with a zero limit.
            Host().DrainMain();
            if (done())
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(1ms);
        }
    }
    bool WaitUntilConnected() {
        return WaitUntil([&] {
            // True from the first connection on, so it can't tell a second one. A test that
            // relinks has to count the alerts up to two instead.
            return Count(StatusAlerts(), std::string(peerlink::texts::kConnectedEvent)) > 0;
        });
    }
    std::vector<std::string> StatusAlerts() {
        std::vector<std::string> messages;
        for (const auto& alert : Host().AllAlertViews()) {
            if (alert->Title() == texts::MirrorStatusTitle)
                messages.push_back(alert->Message());
        }
        return messages;
    }
    static long Count(const std::vector<std::string>& list, const std::string& item) {
        return std::count(list.begin(), list.end(), item);
    }
    bool Running() { return Delegate().MirroringState == MirroringState::Running; }
    // Null both when no alert is up and when the alert on top is another one, such as a page's
    // panel. A null therefore means that the prompt isn't showing, not that none is waiting.
    std::shared_ptr<platform::AlertController> Prompt() {
        auto alert = Host().PresentedAlert();
        return alert && alert->Message() == texts::ContinuePromptMessage ? alert : nullptr;
    }
    // Launched online with a page's alert up, then the cover asked for: the page's answer and
    // the alert's panel (null when none showed).
    std::pair<std::shared_ptr<platform::headless::PanelAnswer>,
              std::shared_ptr<platform::AlertController>>
    CoverAskedForOverAPagePanel() {
        LaunchOnline();
        auto alert = Web().RunAlertPanel("Saved");
        // Taken before the cover is asked for, so this is the page's own panel and not something
        // that the cover brought up.
        auto panel = Host().PresentedAlert();
        Delegate().ShowCover();
        Host().RunUntilIdle();
        return {std::move(alert), std::move(panel)};
    }
    // A prompt waits behind the cover: once the cover lifts it shows, and its answer holds,
    // never its time-out.
    void LiftTheCoverAndContinueAtThePrompt() {
        Delegate().HideCover();
        Host().RunUntilIdle();
        // A waiting prompt doesn't come back in the same turn as the screen goes; the tests allow
        // it up to one second.
        Host().AdvanceBy(1s);
        // A failed assertion returns from this helper only, not from the test. Both callers have
        // it as their last step, so nothing runs on with a missing prompt.
        ASSERT_NE(Prompt(), nullptr) << "the prompt never came back";
        Prompt()->TapAction(0);  // continue
        Host().RunUntilIdle();
        // Longer than the prompt's 20 s time-out, so a time-out left running after the answer
        // would have stopped the link by now.
        Host().AdvanceBy(30s);
        EXPECT_TRUE(Running()) << "the link stopped unasked";
        EXPECT_EQ(Host().TopController(), Delegate().MainController);
    }
};

TEST_F(MirroringTest, FacadeGetsStartPeriodicEveryThreeSecondsThenStopThenStops) {
    // The peer has to be listening before the launch, because the link starts looking for it as
    // soon as the application is up.
    LoopbackPeer peer(peer_port_, kDevice);
    LaunchOnline();
    ASSERT_TRUE(Running());
    ASSERT_TRUE(WaitUntilConnected());
    // The peer records a request after acknowledging it.
    ASSERT_TRUE(WaitUntil([&] { return peer.Discoveries() > 0; }));
    // The peer counts distinct sequence numbers, so a resent request still gives 1, while a second
    // facade with a request of its own would give 2.
    EXPECT_EQ(peer.Discoveries(), 1) << "the facade was made once and discovered at once";
    // 2999 ms and then 1 ms put the clock just before and exactly on the 3 s period: only the
    // start command may be there first, and the periodic one comes with the last millisecond.
    Host().AdvanceBy(2999ms);
    EXPECT_EQ(peer.WaitForCommands(1), Commands{kStart});
    Host().AdvanceBy(1ms);
    // Waits in real time until the first periodic command has arrived, so that the next three
    // virtual seconds don't begin while it is still under way.
    peer.WaitForCommands(2);
    Host().AdvanceBy(3000ms);
    EXPECT_EQ(peer.WaitForCommands(3), (Commands{kStart, kPeriodic, kPeriodic}));

    Host().EnterBackground();
    EXPECT_EQ(peer.WaitForCommands(4), (Commands{kStart, kPeriodic, kPeriodic, kStop}));
    // Stopped: its line connection closes, and nothing more is sent.
    EXPECT_TRUE(peer.WaitForClosedConnections(1));
    // Ten seconds would hold three more periods, at 3, 6 and 9 s, so an unchanged count of 4 shows
    // that the periodic timer ended with the link. One connection in total shows that it didn't
    // reconnect either.
    Host().AdvanceBy(10s);
    EXPECT_EQ(peer.Commands().size(), 4u);
    EXPECT_EQ(peer.Connections(), 1);
}

TEST_F(MirroringTest, AddressLostStopsTheLinkWithinASecondAndItsReturnStartsItAgain) {
    LoopbackPeer peer(peer_port_, kDevice);
    LaunchOnline();
    ASSERT_TRUE(WaitUntilConnected());
    // Kept for comparison: the link that returns must be a new facade, not the old one revived.
    const auto first = Delegate().Mirror;
    Host().SetDeviceAddresses({});
    // One second is the longest that a lost address may go unnoticed. The stop command must still
    // reach the peer, although the host reports no address any more.
    Host().AdvanceBy(1000ms);
    EXPECT_FALSE(Running());
    EXPECT_EQ(Delegate().Mirror, nullptr);
    EXPECT_EQ(peer.WaitForCommands(2), (Commands{kStart, kStop}));

    Host().SetDeviceAddresses({{"eth0", kDevice}});
    // The loss was noticed on a full second, so the return is noticed one full second later: after
    // 999 ms the link is still down, and the next millisecond brings it up.
    Host().AdvanceBy(999ms);
    EXPECT_FALSE(Running());
    Host().AdvanceBy(1ms);
    EXPECT_TRUE(Running());
    EXPECT_NE(Delegate().Mirror, first);
    EXPECT_EQ(peer.WaitForCommands(3), (Commands{kStart, kStop, kStart}));
    // Back on the mirroring route of the page it shows.
    EXPECT_EQ(RequestedUrls().back(), kPage + std::string(texts::MirroringRoute));
}

TEST_F(MirroringTest, OnlineOnAMarkedPageWaitsUntilThePageLeavesThenStartsThreeSecondsLater) {
    // No addresses are set, so the launch finds no network and the link has no reason to start
    // yet.
    Launch();  // offline
    ShowPage(kMarkedPage);
    Host().AdvanceBy(1s);
    EXPECT_TRUE(Delegate().WasOnMarkedPage);
    Host().SetDeviceAddresses({{"eth0", kDevice}});
    Host().AdvanceBy(1s);
    // The address has been noticed, yet the link stays down: being online isn't enough while a
    // marked page shows.
    EXPECT_TRUE(Delegate().WasOnline);
    EXPECT_FALSE(Running());

    ShowPage(kPage);
    Host().AdvanceBy(1s);  // the page poll sees it leave: the restart timer starts
    EXPECT_FALSE(Delegate().WasOnMarkedPage);
    // The 3 s count from the poll that saw the page leave, not from ShowPage. With that second
    // before it, the start comes 4 s after the page changed.
    Host().AdvanceBy(2999ms);
    EXPECT_FALSE(Running());
    Host().AdvanceBy(1ms);
    EXPECT_TRUE(Running());
    // The timer has done its one start and must not stay armed, or it would go off again under a
    // running link.
    EXPECT_FALSE(Delegate().MirrorRestartTimer->IsRunning());
    EXPECT_EQ(RequestedUrls().back(), kPage + std::string(texts::MirroringRoute));
    EXPECT_EQ(Host().App().KeyWindow()->RootViewController(), Delegate().MainController);
}

// The page leaves a marked page, so the link is due to start 3 s later; within those 3 s
// something takes away a condition of the start. The link must stay down and the page must
// not be sent to the mirroring route.
enum class Meanwhile { MarkedPageAgain, AddressLost };

// GoogleTest finds this by argument-dependent lookup and prints the parameter with it in failure
// messages, in place of its raw bytes.
void PrintTo(Meanwhile meanwhile, std::ostream* out) {
    *out << (meanwhile == Meanwhile::MarkedPageAgain ? "marked page again" : "address lost");
}

class RestartTest : public MirroringTest, public ::testing::WithParamInterface<Meanwhile> {};

TEST_P(RestartTest, ADueRestartStartsNothingOnceAConditionIsGone) {
    LaunchOnline();
    ShowPage(kMarkedPage);
    // Gives the page poll its second to see the marked page, which stops the link that the launch
    // had started.
    Host().AdvanceBy(1s);
    ASSERT_FALSE(Running());
    const auto mirroring_loads = [&] {
        const auto urls = RequestedUrls();
        return std::count_if(urls.begin(), urls.end(), [](const std::string& url) {
            return url.find(texts::MirroringRoute) != std::string::npos;
        });
    };
    // The launch has already had the link up, so the mirroring route may have been requested
    // before. Comparing with this count, not with zero, singles out loads that the due restart
    // would cause.
    const auto loads_before = mirroring_loads();

    ShowPage(kPage);
    Host().AdvanceBy(1s);  // the page poll sees it leave: the restart is due 3 s later
    ASSERT_TRUE(Delegate().MirrorRestartTimer->IsRunning());
    if (GetParam() == Meanwhile::MarkedPageAgain)
        ShowPage(kMarkedPage);
    else
        Host().SetDeviceAddresses({});
    // One second lets the polls notice the lost condition, two seconds before the restart is due.
    // The ten seconds after it run well past the due time, so a restart that was merely late would
    // show too.
    Host().AdvanceBy(1s);
    Host().AdvanceBy(10s);
    EXPECT_FALSE(Running());
    EXPECT_EQ(Delegate().Mirror, nullptr);
    EXPECT_FALSE(Delegate().MirrorRestartTimer->IsRunning());
    EXPECT_EQ(mirroring_loads(), loads_before);
}

INSTANTIATE_TEST_SUITE_P(Conditions, RestartTest,
                         ::testing::Values(Meanwhile::MarkedPageAgain, Meanwhile::AddressLost),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // spaced text from PrintTo can't be used here.
                             return info.param == Meanwhile::MarkedPageAgain ? "MarkedPageAgain"
                                                                             : "AddressLost";
                         });

TEST_F(MirroringTest, EnteringAMarkedPageStopsTheLinkAndCoversASessionOnce) {
    // Written before the launch, because the session mode is acted on while the application
    // starts.
    WriteSettingsBundle(1);  // the first session mode: covered at launch
    LaunchOnline();
    AppDelegate& delegate = Delegate();
    ASSERT_TRUE(AppGlobals::SessionStartPending());
    // As if the cover had gone again.
    delegate.CoverController->DismissViewController(false);
    // Dismissing the controller directly doesn't go through HideCover, so the flag is cleared by
    // hand. Left set, it would let the CoverShown check below pass without a new cover.
    delegate.CoverShown = false;
    Host().RunUntilIdle();
    ASSERT_NE(Host().TopController(), delegate.CoverController);

    ShowPage(kMarkedPage);
    Host().AdvanceBy(1s);
    EXPECT_FALSE(Running());
    EXPECT_TRUE(delegate.CoverShown);
    EXPECT_EQ(Host().TopController(), delegate.CoverController);
    // The logged flag tells the two entries apart: "false" for the first, which covers the
    // session, and "true" for the second, which doesn't.
    const auto cover_lines = fmt::format(fmt::runtime(texts::LogMarkedPageCover), "false");
    EXPECT_EQ(log_.Count(cover_lines), 1);

    // Out and in again: only the log lines.
    delegate.CoverController->DismissViewController(false);
    ShowPage(kPage);
    Host().AdvanceBy(1s);
    ShowPage(kMarkedPage);
    Host().AdvanceBy(1s);
    EXPECT_NE(Host().TopController(), delegate.CoverController);
    EXPECT_EQ(log_.Count(fmt::format(fmt::runtime(texts::LogMarkedPageCover), "true")), 1);
    // Still one: a second covering would have logged "false" again and made it two.
    EXPECT_EQ(log_.Count(cover_lines), 1);
}

TEST_F(MirroringTest, RunningTwiceMakesOneFacadeAndStoppedWithoutOneChangesOnlyTheState) {
    LoopbackPeer peer(peer_port_, kDevice);
    LaunchOnline();
    const auto facade = Delegate().Mirror;
    ASSERT_NE(facade, nullptr);
    // The state is already Running, so setting it again must keep the facade. A second one would
    // compete with the first for the same peer.
    Delegate().SetMirroringState(MirroringState::Running);
    EXPECT_EQ(Delegate().Mirror, facade);
    ASSERT_TRUE(WaitUntilConnected());
    ASSERT_TRUE(WaitUntil([&] { return peer.Discoveries() > 0; }));
    // A replacement facade would have sent a discovery of its own, with another sequence number,
    // and made this 2.
    EXPECT_EQ(peer.Discoveries(), 1);

    Delegate().StopAll();  // drops the facade without the stop command, state kept
    EXPECT_TRUE(Running());
    EXPECT_TRUE(peer.WaitForClosedConnections(1));
    // There is no facade left to send a stop command through, so this may only change the state.
    Delegate().SetMirroringState(MirroringState::Stopped);
    EXPECT_FALSE(Running());
    // The connection is closed and no facade remains, so nothing more can arrive and the list can
    // be read without waiting. A stop command here would mean that StopAll, or the later state
    // change, had sent one.
    EXPECT_EQ(peer.Commands(), Commands{kStart});
}

TEST_F(MirroringTest, IgnoredPromptClosesAfterTwentySecondsAndStopsTheLink) {
    LaunchOnline();
    // One millisecond short of five minutes; the next one makes the prompt due. No peer exists in
    // this test: the link counts as running although nobody answers it.
    Host().AdvanceBy(299999ms);
    EXPECT_EQ(Prompt(), nullptr);
    Host().AdvanceBy(1ms);
    const auto prompt = Prompt();
    ASSERT_NE(prompt, nullptr);
    ASSERT_EQ(prompt->Actions().size(), 2u);
    EXPECT_EQ(prompt->Actions()[0].title, texts::ContinueButtonText);
    EXPECT_EQ(prompt->Actions()[1].title, texts::StopButtonText);
    // The same edge for the 20 s time-out: 19.999 s leaves the link running, and the last
    // millisecond stops it and takes the prompt down.
    Host().AdvanceBy(19999ms);
    EXPECT_TRUE(Running());
    Host().AdvanceBy(1ms);
    EXPECT_FALSE(Running());
    EXPECT_EQ(Prompt(), nullptr);
    // Two full prompt intervals, so a prompt timer that had survived the stop would have fired by
    // now.
    Host().AdvanceBy(600s);
    EXPECT_EQ(Prompt(), nullptr) << "no prompt while the link is down";
}

TEST_F(MirroringTest, ContinuedPromptKeepsTheLinkAndTheNextOneComesFiveMinutesLater) {
    LaunchOnline();
    Host().AdvanceBy(300s);
    // Puts the answer in the middle of the time-out, and sets the time of the answer apart from
    // the time the prompt fell due.
    Host().AdvanceBy(5s);
    ASSERT_NE(Prompt(), nullptr);
    Prompt()->TapAction(0);
    Host().RunUntilIdle();
    EXPECT_EQ(Prompt(), nullptr);
    Host().AdvanceBy(60s);
    EXPECT_TRUE(Running()) << "the time-out was stopped";
    // 60 s and 239.999 s are one millisecond short of five minutes since the tap. The tap came at
    // 305 s, so the next prompt is due at 605 s; counted from the first prompt it would already be
    // up at 600 s.
    Host().AdvanceBy(239999ms);
    EXPECT_EQ(Prompt(), nullptr);
    Host().AdvanceBy(1ms);
    ASSERT_NE(Prompt(), nullptr);
    Prompt()->TapAction(1);  // stop
    Host().RunUntilIdle();
    EXPECT_FALSE(Running());
}

// The prompt falls due while another screen is up. A presented screen (the user is in it) keeps
// the prompt waiting; the update screen, which is the window's root, has the prompt over it.
// Either way the time-out counts from when the prompt fell due and closes the prompt alone.
enum class Screen { PagePanel, Scanner, Cover, PhotoPicker, UpdateScreen, Prompt };

// The names become parts of test names, so they hold letters only. The switch has no default
// label, which lets a compiler warn about a screen left out; UpdateScreen leaves by the final
// return, so every path returns a name.
std::string ScreenName(Screen screen) {
    switch (screen) {
        case Screen::PagePanel:
            return "PagePanel";
        case Screen::Scanner:
            return "Scanner";
        case Screen::Cover:
            return "Cover";
        case Screen::PhotoPicker:
            return "PhotoPicker";
        case Screen::Prompt:
            return "Prompt";
        case Screen::UpdateScreen:
            break;
    }
    return "UpdateScreen";
}

void PrintTo(Screen screen, std::ostream* out) {
    *out << ScreenName(screen);
}

class OverScreenTest : public MirroringTest {
  protected:
    // Brings up the screen by the route the application itself uses and returns whatever is on top
    // once the queue is idle. The kind is remembered, because CloseScreen needs it to choose the
    // matching way out.
    std::shared_ptr<platform::ViewController> OpenScreen(Screen kind) {
        kind_ = kind;
        switch (kind) {
            case Screen::PagePanel:
                panel_ = Web().RunAlertPanel("Saved");
                break;
            case Screen::Scanner:
                Delegate().ShowScanner(std::string(texts::ScanModeQrCode));
                break;
            case Screen::Cover:
                Delegate().ShowCover();
                break;
            case Screen::PhotoPicker:
                Delegate().SavePhoto();
                break;
            case Screen::UpdateScreen:
                Delegate().ShowUpdateScreenNow("http://127.0.0.1:8080/update");
                break;
            case Screen::Prompt:
                // The prompt can't be asked for directly; it comes from five minutes passing. A
                // test that opens this screen has therefore used up 300 s, and the prompt's own 20
                // s are running.
                Host().AdvanceBy(300s);
                break;
        }
        Host().RunUntilIdle();
        return Host().TopController();
    }
    // `screen` must be the controller that OpenScreen returned. The casts follow the remembered
    // kind, and one of another type would give a null pointer that is used at once.
    void CloseScreen(const std::shared_ptr<platform::ViewController>& screen) {
        switch (kind_) {
            case Screen::PagePanel:
                // Checked before the tap: an answer already there means that something other than
                // the user closed the panel.
                EXPECT_FALSE(panel_->answered) << "the page's panel was closed behind its back";
                std::dynamic_pointer_cast<platform::AlertController>(screen)->TapAction(0);
                break;
            case Screen::Scanner:
                std::dynamic_pointer_cast<BarcodeScannerViewController>(screen)->Cancel();
                break;
            case Screen::Cover:
                Delegate().HideCover();
                break;
            case Screen::PhotoPicker:
                std::dynamic_pointer_cast<platform::headless::HeadlessImagePicker>(screen)
                    ->Cancel();
                break;
            case Screen::Prompt:
                std::dynamic_pointer_cast<platform::AlertController>(screen)->TapAction(0);
                break;
            // The update screen is the window's root and not a presented screen, so there is
            // nothing to dismiss.
            case Screen::UpdateScreen:
                break;
        }
        // Lets the dismissal finish, and lets whatever waited in the queue for this screen come
        // up.
        Host().RunUntilIdle();
    }
    Screen kind_ = Screen::PagePanel;
    // The page's alert panel, while it is the screen.
    std::shared_ptr<platform::headless::PanelAnswer> panel_;
};

class PromptOverScreenTest : public OverScreenTest, public ::testing::WithParamInterface<Screen> {};

TEST_P(PromptOverScreenTest, ThePromptWaitsForThePresentedScreenAndItsTimeOutClosesOnlyThePrompt) {
    LaunchOnline();
    const auto screen = OpenScreen(GetParam());
    // Guards the rest: had the screen failed to open, the top would still be the main controller
    // and the test would check nothing.
    ASSERT_NE(screen, Delegate().MainController);
    Host().AdvanceBy(300s);  // due
    // Virtual time used up since the prompt fell due. It is taken off the 20 s below, so both
    // branches meet at the same moment.
    auto waited = 0ms;
    if (GetParam() == Screen::UpdateScreen) {
        ASSERT_NE(Prompt(), nullptr);
        EXPECT_EQ(Prompt()->PresentingViewController(), screen);
    } else {
        EXPECT_EQ(Prompt(), nullptr);
        Host().AdvanceBy(8s);
        // The due prompt must leave the screen alone for all of these 8 s, neither replacing it
        // nor showing over it.
        EXPECT_EQ(Host().TopController(), screen);
        EXPECT_EQ(Delegate().CoverShown, GetParam() == Screen::Cover);
        CloseScreen(screen);
        Host().AdvanceBy(1s);
        waited = 9s;
        ASSERT_NE(Prompt(), nullptr) << "shown once the screen has gone";
    }
    // For a presented screen 9 s have gone, so this advances 10.999 s; for the update screen it
    // advances 19.999 s. Either way the next millisecond is the 20th second since the prompt fell
    // due, however late it showed.
    Host().AdvanceBy(20s - waited - 1ms);
    EXPECT_TRUE(Running());
    Host().AdvanceBy(1ms);
    EXPECT_FALSE(Running());
    EXPECT_EQ(Prompt(), nullptr);
    // The time-out takes away the prompt alone: the update screen stays as the root, and otherwise
    // the main controller is on top again.
    EXPECT_EQ(Host().TopController(),
              GetParam() == Screen::UpdateScreen
                  ? screen
                  : std::shared_ptr<platform::ViewController>(Delegate().MainController));
    EXPECT_FALSE(Delegate().CoverShown);
}

INSTANTIATE_TEST_SUITE_P(Screens, PromptOverScreenTest,
                         ::testing::Values(Screen::PagePanel, Screen::Scanner, Screen::Cover,
                                           Screen::PhotoPicker, Screen::UpdateScreen),
                         [](const auto& info) { return ScreenName(info.param); });

// The screens the prompt waits for.
const auto kPresentedScreens =
    ::testing::Values(Screen::PagePanel, Screen::Scanner, Screen::Cover, Screen::PhotoPicker);

// A suite of its own, so that it can run with the presented screens only; the update screen never
// makes the prompt wait. The tests of the base suite aren't repeated here.
class WaitingPromptTest : public PromptOverScreenTest {};

TEST_P(WaitingPromptTest, AScreenThatStaysPastTheTimeOutKeepsItsPlaceAndTheLinkStops) {
    LaunchOnline();
    const auto screen = OpenScreen(GetParam());
    Host().AdvanceBy(300s);  // due
    Host().AdvanceBy(19999ms);
    EXPECT_TRUE(Running());
    // The time-out runs although the prompt was never seen, so it must stop the link without
    // touching the screen the user is in.
    Host().AdvanceBy(1ms);
    EXPECT_FALSE(Running()) << "the link ran on unasked";
    EXPECT_EQ(Delegate().Mirror, nullptr);
    EXPECT_EQ(Host().TopController(), screen);
    EXPECT_EQ(Delegate().CoverShown, GetParam() == Screen::Cover);

    CloseScreen(screen);
    // Closing the screen is when a waiting prompt would show, and 600 s are two more intervals.
    // Neither may bring one up for a link that has stopped.
    Host().AdvanceBy(600s);
    EXPECT_EQ(Prompt(), nullptr) << "the prompt of a stopped link came back";
    EXPECT_FALSE(Running());
}

TEST_P(WaitingPromptTest, APromptThatShowsLateStaysFiveSecondsBeforeTheLinkStops) {
    LaunchOnline();
    const auto screen = OpenScreen(GetParam());
    Host().AdvanceBy(300s);  // due
    // The screen closes with 2.5 s of the 20 s left, and the prompt shows by 18.5 s. The plain
    // time-out would take it away after as little as 1.5 s, which is the case that the five-second
    // minimum covers.
    Host().AdvanceBy(17500ms);
    CloseScreen(screen);
    Host().AdvanceBy(1s);
    ASSERT_NE(Prompt(), nullptr) << "shown once the screen has gone";
    // Past the time-out, and under 5 s since it showed (it did so in the last second).
    Host().AdvanceBy(4s);
    EXPECT_TRUE(Running());
    ASSERT_NE(Prompt(), nullptr);
    // Now 23.5 s after the due time. The prompt showed at 18.5 s at the latest, so its five
    // seconds are over wherever in that second it appeared.
    Host().AdvanceBy(1s);
    EXPECT_FALSE(Running());
    EXPECT_EQ(Prompt(), nullptr);
    EXPECT_EQ(Host().TopController(),
              std::shared_ptr<platform::ViewController>(Delegate().MainController));
}

INSTANTIATE_TEST_SUITE_P(Screens, WaitingPromptTest, kPresentedScreens,
                         [](const auto& info) { return ScreenName(info.param); });

// The prompt shows once the screen has gone, with the time-out running since it fell due; the
// user's answer then acts as on any prompt.
enum class Answer { Continue, Stop };

// Takes each pair of a presented screen and an answer: four screens and two answers give eight
// tests.
class LatePromptAnswerTest : public OverScreenTest,
                             public ::testing::WithParamInterface<std::tuple<Screen, Answer>> {};

TEST_P(LatePromptAnswerTest, TheAnswerActsAsOnAnyPrompt) {
    LaunchOnline();
    const auto screen = OpenScreen(std::get<0>(GetParam()));
    Host().AdvanceBy(300s);  // due
    Host().AdvanceBy(8s);
    CloseScreen(screen);
    Host().AdvanceBy(1s);
    ASSERT_NE(Prompt(), nullptr);
    // Twelve seconds after the prompt fell due, so the tap comes with 8 s of the time-out left and
    // is what decides the outcome.
    Host().AdvanceBy(3s);
    const bool go_on = std::get<1>(GetParam()) == Answer::Continue;
    Prompt()->TapAction(go_on ? 0 : 1);
    Host().RunUntilIdle();
    EXPECT_EQ(Prompt(), nullptr);
    EXPECT_EQ(Running(), go_on);
    EXPECT_EQ(Host().TopController(),
              std::shared_ptr<platform::ViewController>(Delegate().MainController));
    // The next prompt comes five minutes after the answer, never the time-out of this one.
    Host().AdvanceBy(299999ms);
    // This span also covers the end of the old time-out, so a continued link that is still running
    // shows that the answer cancelled it.
    EXPECT_EQ(Running(), go_on);
    EXPECT_EQ(Prompt(), nullptr);
    Host().AdvanceBy(1ms);
    // Only a continued link asks again; after a stop the same moment passes without a prompt.
    EXPECT_EQ(Prompt() != nullptr, go_on);
}

INSTANTIATE_TEST_SUITE_P(ScreensAndAnswers, LatePromptAnswerTest,
                         ::testing::Combine(kPresentedScreens,
                                            ::testing::Values(Answer::Continue, Answer::Stop)),
                         [](const auto& info) {
                             // Joins both parts, as in "ScannerContinue", because each name within
                             // the suite must be unique.
                             return ScreenName(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) == Answer::Continue ? "Continue"
                                                                                 : "Stop");
                         });

// A page's panel that comes while the user is in another screen waits for that screen, shows
// once it has gone, and the page hears the button the user then taps (the host aborts on a
// second answer).
class PanelOverScreenTest : public OverScreenTest, public ::testing::WithParamInterface<Screen> {};

TEST_P(PanelOverScreenTest, APagePanelWaitsForTheScreenAndThePageHearsTheTap) {
    LaunchOnline();
    const auto screen = OpenScreen(GetParam());
    ASSERT_NE(screen, Delegate().MainController);
    // Asked for while the other screen is up. The answer object is the page's side of the panel
    // and shows whether a button has been reported to it.
    const auto confirm = Web().RunConfirmPanel("Leave?");
    // Short enough for the Prompt case, where the prompt's 20 s are already running and would
    // otherwise take the screen away.
    Host().AdvanceBy(2s);
    EXPECT_EQ(Host().TopController(), screen) << "the screen the user is in was taken away";
    EXPECT_FALSE(confirm->answered);

    CloseScreen(screen);
    // No time is advanced after closing the screen: a page's panel comes as soon as the queue has
    // run, while the prompt may take up to a second.
    const auto panel = Host().PresentedAlert();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->Message(), "Leave?");
    EXPECT_FALSE(confirm->answered);
    Host().AdvanceBy(2s);
    // The same panel is still up and unanswered two seconds later, so nothing withdraws it or puts
    // another in its place.
    EXPECT_EQ(Host().PresentedAlert(), panel);
    EXPECT_TRUE(panel->TapAction(0));
    Host().RunUntilIdle();
    EXPECT_TRUE(confirm->answered);
    EXPECT_TRUE(confirm->confirmed);
    EXPECT_EQ(Host().TopController(), Delegate().MainController);
    // Holds in the Prompt case too, because CloseScreen taps the continue action there.
    EXPECT_TRUE(Running());
}

INSTANTIATE_TEST_SUITE_P(Screens, PanelOverScreenTest,
                         ::testing::Values(Screen::Prompt, Screen::Cover, Screen::Scanner,
                                           Screen::PhotoPicker),
                         [](const auto& info) { return ScreenName(info.param); });

// The cover is asked for while a page's panel is up: it waits for the panel, and the prompt that
// fell due meanwhile waits for the cover; lifting the cover brings the prompt, whose answer holds.
TEST_F(MirroringTest, ACoverAskedForOverAPagePanelShowsOnceItIsAnsweredAndThePromptAfterIt) {
    const auto [alert, panel] = CoverAskedForOverAPagePanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(Host().TopController(), panel);
    // The flag is set by the request, while the panel is still on top. It tells that a cover is
    // wanted, not that it can be seen.
    EXPECT_TRUE(Delegate().CoverShown);
    // Now two things wait behind the panel: the cover, asked for first, and the prompt that has
    // just fallen due.
    Host().AdvanceBy(300s);  // due
    EXPECT_EQ(Host().TopController(), panel);

    panel->TapAction(0);
    Host().RunUntilIdle();
    EXPECT_TRUE(alert->answered);
    // The cover goes ahead of the prompt, and only after the page has had its answer.
    EXPECT_EQ(Host().TopController(), Delegate().CoverController);
    // Gives the waiting prompt two seconds in which it could wrongly push the cover aside. The
    // lift below adds one more, so the prompt is answered long before its 20 s are over.
    Host().AdvanceBy(2s);
    EXPECT_EQ(Host().TopController(), Delegate().CoverController);

    LiftTheCoverAndContinueAtThePrompt();
}

TEST_F(MirroringTest, ACoverLiftedBeforeItCouldShowNeverShows) {
    const auto [alert, panel] = CoverAskedForOverAPagePanel();
    ASSERT_NE(panel, nullptr);
    // The cover isn't showing yet, so this has to withdraw the request. Dismissing whatever is on
    // top would close the page's panel and leave the page without the user's answer.
    Delegate().HideCover();
    Host().RunUntilIdle();
    EXPECT_EQ(Host().TopController(), panel) << "lifting the cover took the page's panel";
    EXPECT_FALSE(alert->answered);
    panel->TapAction(0);
    Host().RunUntilIdle();
    // Answering the panel is the moment when a cover still waiting would come up, so the check
    // belongs after the tap.
    EXPECT_FALSE(Delegate().CoverShown);
    EXPECT_EQ(Host().TopController(), Delegate().MainController);
}

TEST_F(MirroringTest, ACoverDueWhileThePromptShowsTakesItsPlaceAndThePromptComesBackAfter) {
    LaunchOnline();
    Host().AdvanceBy(300s);  // due
    ASSERT_NE(Prompt(), nullptr);
    Host().AdvanceBy(5s);
    // Unlike a page's panel, the application's own prompt gives way: the cover takes its place at
    // once, and the prompt goes back to waiting.
    Delegate().ShowCover();  // as a session start or a marked page does
    Host().RunUntilIdle();
    EXPECT_EQ(Host().TopController(), Delegate().CoverController);
    // Ten seconds after the due time. Lifting the cover adds one more, so the prompt returns with
    // some 9 s left and its answer still comes in time.
    Host().AdvanceBy(5s);
    EXPECT_TRUE(Running());
    EXPECT_TRUE(Delegate().CoverShown);
    EXPECT_EQ(Host().TopController(), Delegate().CoverController);

    LiftTheCoverAndContinueAtThePrompt();
}

TEST_F(MirroringTest, ACoverThatStaysPastTheWithdrawnPromptsTimeOutStopsTheLinkAndStays) {
    LaunchOnline();
    Host().AdvanceBy(300s);  // due
    ASSERT_NE(Prompt(), nullptr);
    Host().AdvanceBy(5s);
    Delegate().ShowCover();
    Host().RunUntilIdle();
    // 5 s with the prompt up and 14.999 s behind the cover make 19.999 s. Being withdrawn doesn't
    // restart the count, so the next millisecond stops the link.
    Host().AdvanceBy(14999ms);
    EXPECT_TRUE(Running());
    Host().AdvanceBy(1ms);
    EXPECT_FALSE(Running()) << "its time-out counts on behind the cover";
    EXPECT_TRUE(Delegate().CoverShown);
    EXPECT_EQ(Host().TopController(), Delegate().CoverController);

    Delegate().HideCover();
    Host().RunUntilIdle();
    // The cover has gone, but its waiting prompt belonged to a link that is down, so a minute must
    // pass without it.
    Host().AdvanceBy(60s);
    EXPECT_EQ(Prompt(), nullptr);
    EXPECT_EQ(Host().TopController(), Delegate().MainController);
}

// The prompt waits behind a page's panel when the link stops and starts again: that prompt
// belonged to the link that went, and the new one gets its own five minutes.
enum class Relink { AddressLostAndBack, MarkedPageAndBack, BackgroundAndForeground };

std::string RelinkName(Relink relink) {
    switch (relink) {
        case Relink::AddressLostAndBack:
            return "AddressLostAndBack";
        case Relink::MarkedPageAndBack:
            return "MarkedPageAndBack";
        case Relink::BackgroundAndForeground:
            break;
    }
    return "BackgroundAndForeground";
}

class RelinkWhilePromptWaitsTest : public MirroringTest,
                                   public ::testing::WithParamInterface<Relink> {};

TEST_P(RelinkWhilePromptWaitsTest, TheNewLinkIsFirstAskedFiveMinutesAfterItStarts) {
    LaunchOnline();
    const auto panel = Web().RunAlertPanel("Saved");
    const auto screen = Host().PresentedAlert();
    ASSERT_NE(screen, nullptr);
    Host().AdvanceBy(300s);  // due, and waiting
    // Well under the 20 s time-out, so what stops the link below is the chosen event and not the
    // unanswered prompt.
    Host().AdvanceBy(2s);
    switch (GetParam()) {
        case Relink::AddressLostAndBack:
            Host().SetDeviceAddresses({});
            Host().AdvanceBy(1s);
            ASSERT_FALSE(Running());
            Host().SetDeviceAddresses({{"eth0", kDevice}});
            Host().AdvanceBy(1s);
            break;
        case Relink::MarkedPageAndBack:
            ShowPage(kMarkedPage);
            Host().AdvanceBy(1s);
            ASSERT_FALSE(Running());
            ShowPage(kPage);
            // One second at most for the poll and three for the restart timer, so the link is up
            // again by the end of this step.
            Host().AdvanceBy(4s);  // the page poll sees it leave; the restart is 3 s later
            break;
        case Relink::BackgroundAndForeground:
            // Going to the background stops the link within the call, so no time has to pass
            // before the check, and returning starts it again just as directly.
            Host().EnterBackground();
            ASSERT_FALSE(Running());
            Host().EnterForeground();
            break;
    }
    ASSERT_TRUE(Running());  // started within the last second
    // The page's panel has outlasted the relink. Tapping it now removes the last thing that held
    // the old prompt back.
    ASSERT_EQ(Host().TopController(), screen);
    screen->TapAction(0);
    Host().RunUntilIdle();
    EXPECT_TRUE(panel->answered);

    // The new link has run for up to 1 s, so this brings it to 299 s at most, short of its first
    // prompt. The old prompt's time-out ends within the same span. Two more seconds make at least
    // 300 s, which brings the new prompt.
    Host().AdvanceBy(298s);
    EXPECT_EQ(Prompt(), nullptr) << "the old link's prompt showed in the new one";
    EXPECT_TRUE(Running()) << "the old link's time-out stopped the new one";
    Host().AdvanceBy(2s);
    EXPECT_NE(Prompt(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Relinks, RelinkWhilePromptWaitsTest,
                         ::testing::Values(Relink::AddressLostAndBack, Relink::MarkedPageAndBack,
                                           Relink::BackgroundAndForeground),
                         [](const auto& info) { return RelinkName(info.param); });

TEST_F(MirroringTest, ContinueRequestFromThePageStartsTheLinkOnlyInTheForeground) {
    LaunchOnline();
    const std::string request = kPage + std::string(texts::ContinueMirroringMarker);
    Host().EnterBackground();
    // The address is a signal to the application and not a page to load, so the navigation is
    // cancelled even when the link may not start.
    EXPECT_EQ(Web().OfferNavigation(request)->policy, platform::NavigationActionPolicy::Cancel);
    Host().RunUntilIdle();
    EXPECT_FALSE(Running());

    Host().EnterForeground();
    // Coming back to the foreground starts the link by itself, so it is stopped again to let the
    // request alone account for the next start.
    Delegate().SetMirroringState(MirroringState::Stopped);
    Web().OfferNavigation(request);
    Host().RunUntilIdle();
    EXPECT_TRUE(Running());
}

// A peer that takes 2.5 s to echo each line (within the link's 3 s) holds the stop command of
// the facade that goes; the facade that comes must still find the peer and link to it.
enum class Restart { StopAndStartInOneTurn, AddressLostAndBackAfterASecond };

void PrintTo(Restart restart, std::ostream* out) {
    *out << (restart == Restart::StopAndStartInOneTurn ? "stop and start in one turn"
                                                       : "address lost and back after 1 s");
}

class SlowPeerRestartTest : public MirroringTest, public ::testing::WithParamInterface<Restart> {};

TEST_P(SlowPeerRestartTest, TheNewFacadeLinksToThePeerOnceTheOldOneHasStopped) {
    LoopbackPeer peer(peer_port_, kDevice);
    // Set before the launch, so that the first start command already meets the slow echo and the
    // stop command has to queue behind it.
    peer.SetEchoDelay(2500ms);
    LaunchOnline();
    ASSERT_TRUE(WaitUntilConnected());
    const auto first = Delegate().Mirror;
    // On the real clock: the old facade is still waiting for the peer at this point, and that wait
    // must not happen on the main thread. 500 ms is far below the 2.5 s of a single echo.
    const auto main_thread_start = std::chrono::steady_clock::now();
    if (GetParam() == Restart::StopAndStartInOneTurn) {
        Delegate().SetMirroringState(MirroringState::Stopped);
        Delegate().SetMirroringState(MirroringState::Running);
    } else {
        Host().SetDeviceAddresses({});
        Host().AdvanceBy(1s);
        ASSERT_FALSE(Running());
        Host().SetDeviceAddresses({{"eth0", kDevice}});
        Host().AdvanceBy(1s);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - main_thread_start, 500ms)
        << "the main thread waited for the peer";
    EXPECT_TRUE(Running());
    // A new facade is in place at once, although the old one may still be sending its stop
    // command.
    EXPECT_NE(Delegate().Mirror, first);

    // The first start, the old facade's stop, then the new facade's start, all over the link.
    EXPECT_EQ(peer.WaitForLineCommands(3, 15s), (Commands{kStart, kStop, kStart}));
    EXPECT_TRUE(WaitUntil(
        [&] { return Count(StatusAlerts(), std::string(peerlink::texts::kConnectedEvent)) == 2; },
        5s));
    // Both facades need the same acknowledgement port. One that started before the other had let
    // go of it would fail to listen or miss the peer's acknowledgement, and would report it here.
    EXPECT_EQ(Count(StatusAlerts(), std::string(peerlink::texts::kDiscoveryTimeoutEvent)), 0);
    EXPECT_EQ(Count(StatusAlerts(), std::string(peerlink::texts::kCannotListenStatus)), 0);
    EXPECT_TRUE(Running());
}

INSTANTIATE_TEST_SUITE_P(Restarts, SlowPeerRestartTest,
                         ::testing::Values(Restart::StopAndStartInOneTurn,
                                           Restart::AddressLostAndBackAfterASecond),
                         [](const auto& info) {
                             return info.param == Restart::StopAndStartInOneTurn
                                        ? "StopAndStartInOneTurn"
                                        : "AddressLostAndBackAfterASecond";
                         });

TEST_F(MirroringTest, AnAcknowledgementPortThatCannotBeBoundIsShownAndStopsTheLink) {
    // Another program holds the port the peer's acknowledgements come back to.
    peerlink::Fd holder = peerlink::OpenUdpSocket();
    // Held from before the launch. The peer has `peer_port_` itself, and the application listens
    // for acknowledgements on the port after it.
    peerlink::BindTo(holder.Get(), peerlink::RequireEndPoint("0.0.0.0", peer_port_ + 1));
    LaunchOnline();
    // The failure is reported from the link's side in real time, so the link may count as running
    // for a moment before the report stops it.
    ASSERT_TRUE(WaitUntil([&] { return !Running(); }));
    EXPECT_EQ(Delegate().Mirror, nullptr);
    // One attempt, or two when the first had failed before the activation tried again.
    const auto alerts = StatusAlerts();
    ASSERT_FALSE(alerts.empty());
    // Every status shown must be this one; another would mean that the link had gone on past the
    // failed bind.
    EXPECT_EQ(Count(alerts, std::string(peerlink::texts::kCannotListenStatus)),
              static_cast<long>(alerts.size()));
    const auto logged =
        fmt::format(fmt::runtime(peerlink::texts::kListenFailedLogFormat), peer_port_ + 1, "");
    // One log line goes with each alert, however many attempts there were.
    EXPECT_EQ(log_.Count(logged), static_cast<int>(alerts.size()));

    // Once the port is free, the next start links as usual.
    holder.Reset();
    // The failed start must leave nothing behind that keeps a later one from running.
    Delegate().ContinueMirroring();
    EXPECT_TRUE(Running());
}

// A status that the link can report, and whether the user gets to see it as an alert.
struct StatusCase {
    std::string_view status;
    bool alerted;
};

class StatusAlertTest : public MirroringTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StatusAlertTest, EachShownStatusIsOneAlertOnTheMainThread) {
    // Launched offline, so no link is running that could add status alerts of its own to the
    // counts.
    Launch();
    const std::string status(GetParam().status);
    // Joined at once, so the report is complete before the next check. An alert that exists
    // already would have been made on this other thread; the report may only be queued until the
    // main queue is drained.
    std::thread([&] { AppDelegate::OnMirrorStatus(status); }).join();  // a link thread
    EXPECT_TRUE(Host().AllAlertViews().empty()) << "shown on the main thread only";
    Host().DrainMain();
    const auto alerts = Host().VisibleAlertViews();
    ASSERT_EQ(alerts.size(), GetParam().alerted ? 1u : 0u);
    if (GetParam().alerted) {
        EXPECT_EQ(alerts[0]->Title(), texts::MirrorStatusTitle);
        EXPECT_EQ(alerts[0]->Message(), status);
    }
}

// The statuses marked false must pass without an alert. The last case is a literal and not one of
// the named texts, and it must not be shown either.
INSTANTIATE_TEST_SUITE_P(
    Statuses, StatusAlertTest,
    ::testing::Values(StatusCase{peerlink::texts::kPeerFoundEvent, true},
                      StatusCase{peerlink::texts::kDiscoveryTimeoutEvent, true},
                      StatusCase{peerlink::texts::kConnectedEvent, true},
                      StatusCase{peerlink::texts::kNotConnectedStatus, true},
                      StatusCase{peerlink::texts::kLinkFailedEvent, true},
                      StatusCase{peerlink::texts::kCannotListenStatus, true},
                      StatusCase{peerlink::texts::kConnectFailedEvent, false},
                      StatusCase{peerlink::texts::kRetriesExhaustedEvent, false},
                      StatusCase{"peer found", false}));

// The quit stops the link: the stop command reaches a peer that answers, and a peer that never
// echoes cannot hold the quit beyond 2 s.
struct QuitCase {
    // Used as the end of the test's name, so letters, digits and underscores only.
    std::string name;
    bool silent;
};

class QuitTest : public MirroringTest, public ::testing::WithParamInterface<QuitCase> {};

TEST_P(QuitTest, TerminationStopsTheLinkWithinTwoSeconds) {
    LoopbackPeer peer(peer_port_, kDevice);
    LaunchOnline();
    ASSERT_TRUE(WaitUntilConnected());
    ASSERT_EQ(peer.WaitForCommands(1), Commands{kStart});
    // Only from here on, so that discovery and the connection go normally and the silence meets a
    // link that is already up.
    peer.SetSilent(GetParam().silent);
    Host().AdvanceBy(3s);  // a periodic command, which a silent peer holds up
    // The result isn't checked; the call only gives the periodic command time to arrive before the
    // quit.
    peer.WaitForCommands(2);
    // Real time, because a quit that waits for an echo would hold up the process itself and not
    // the virtual clock.
    const auto start = std::chrono::steady_clock::now();
    Host().Terminate();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_TRUE(peer.WaitForClosedConnections(1));
    // The stop command is only expected from a peer that echoes. With a silent one the quit may
    // give up first, so only the closing of the connection is checked.
    if (!GetParam().silent) {
        EXPECT_EQ(peer.WaitForCommands(3), (Commands{kStart, kPeriodic, kStop}));
    }
}

INSTANTIATE_TEST_SUITE_P(Peers, QuitTest,
                         ::testing::Values(QuitCase{"Answering", false}, QuitCase{"Silent", true}),
                         [](const auto& info) { return info.param.name; });

// A list of interface addresses in the order the host reports them, and the address that must be
// chosen from it.
struct AddressCase {
    std::string name;
    std::vector<platform::InterfaceAddress> addresses;
    std::string expected;  // empty: offline
};

void PrintTo(const AddressCase& c, std::ostream* out) {
    *out << c.name;
}

class AddressTest : public MirroringTest, public ::testing::WithParamInterface<AddressCase> {};

TEST_P(AddressTest, TheLastAddressThatPassesWins) {
    addresses_ = GetParam().addresses;
    // The host alone is enough: the helper reads the addresses from it, and no application or link
    // has to be launched.
    MakeHost();
    // An empty expectation stands for offline, so the one field sets both the yes-or-no answer and
    // the address.
    EXPECT_EQ(NetworkHelper::CheckNetwork(), !GetParam().expected.empty());
    EXPECT_EQ(NetworkHelper::Address(), GetParam().expected);
}

// TwoTheLaterWins fixes the order: of two usable addresses the second is taken. In
// FailingEntriesSkipped the usable one comes first, and the loopback, IPv6, all-zero and
// unreadable entries after it must not replace it; simply taking the last entry would give "not an
// address".
INSTANTIATE_TEST_SUITE_P(Lists, AddressTest,
                         ::testing::Values(AddressCase{"None", {}, ""},
                                           AddressCase{"One", {{"eth0", "10.0.0.5"}}, "10.0.0.5"},
                                           AddressCase{
                                               "TwoTheLaterWins",
                                               {{"eth0", "10.0.0.5"}, {"wlan0", "192.168.4.9"}},
                                               "192.168.4.9"},
                                           AddressCase{"FailingEntriesSkipped",
                                                       {{"eth0", "10.0.0.5"},
                                                        {"lo", "127.0.0.1"},
                                                        {"eth1", "fe80::1"},
                                                        {"eth2", "0.0.0.0"},
                                                        {"eth3", "not an address"}},
                                                       "10.0.0.5"},
                                           AddressCase{"OnlyLoopback", {{"lo", "127.0.0.1"}}, ""}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace exhibra::app::testing
