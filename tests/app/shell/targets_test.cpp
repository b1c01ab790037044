// The update screen, cookies and the open-app wait on the headless backend.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/colours.h"
#include "app/shell/download_update_controller.h"
#include "app/texts.h"
#include "platform/object.h"
#include "shell/shell_fixture.h"

namespace exhibra::app::testing {
namespace {

using namespace std::chrono_literals;

// One expected subview of the update screen, in subview order. `text` and `font_size` are compared
// for labels and buttons only; the plain view leaves them empty and zero.
struct Element {
    std::string kind;
    platform::Rect frame;
    std::string text;
    double font_size;
};

// The headless screen is 414 x 896 with a 20-point status bar: W = 414, H = 876.
const std::vector<Element> kUpdateLayout = {
    {"View", {0, 0, 414, 896}, "", 0},
    {"Label", {0, 50, 414, 60}, std::string(texts::UpdateTitleText), 24},
    {"Label", {0, 368, 414, 60}, std::string(texts::UpdateMessageText), 20},
    {"Button", {155.25, 438, 103.5, 50}, std::string(texts::UpdateButtonText), 24},
    {"Label", {0, 806, 414, 60}, std::string(texts::UpdateFooterText), 20},
};

// Gives null both without a key window and when another controller is the root, so the tests read
// null as "the update screen is not showing".
std::shared_ptr<DownloadUpdateController> UpdateScreen(platform::headless::HeadlessHost& host) {
    const auto window = host.App().KeyWindow();
    return window
               ? std::dynamic_pointer_cast<DownloadUpdateController>(window->RootViewController())
               : nullptr;
}

// Finds the first button among the direct subviews, without going deeper, and gives null if there
// is none.
std::shared_ptr<platform::Button> ButtonOf(DownloadUpdateController& screen) {
    for (const auto& view : screen.GetView()->Subviews()) {
        if (auto button = std::dynamic_pointer_cast<platform::Button>(view))
            return button;
    }
    return nullptr;
}

TEST_F(ShellTest, UpdateScreenLaysItsElementsOutFromTheApplicationFrame) {
    Launch();
    // Called from background work; the screen changes on the main thread.
    Delegate().ShowUpdateScreen("https://example.test/app.deb");
    // Nothing may change inside the call itself; the new root controller appears only once the
    // main queue has run.
    EXPECT_EQ(UpdateScreen(Host()), nullptr);
    Host().RunUntilIdle();
    const auto screen = UpdateScreen(Host());
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->UpdateUrl(), "https://example.test/app.deb");
    const auto view = screen->GetView();
    EXPECT_EQ(view->AutoresizingMask(), 18U);
    EXPECT_EQ(view->BackgroundColor(), ScreenColor);

    const auto& subviews = view->Subviews();
    // Fatal on purpose: the loop below indexes `subviews` by the size of the expected layout.
    ASSERT_EQ(subviews.size(), kUpdateLayout.size());
    for (size_t i = 0; i < kUpdateLayout.size(); ++i) {
        const Element& want = kUpdateLayout[i];
        const auto& got = subviews[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(got->KindName(), want.kind);
        // The button is a quarter of the width, 414 / 4 = 103.5, centred at (414 - 103.5) / 2 =
        // 155.25, with its top at half the height, 876 / 2 = 438. The message label starts 70
        // points above that, at 368, and the footer 70 above the bottom, at 876 - 70 = 806.
        EXPECT_EQ(got->Frame(), want.frame);
        // The concrete type decides which properties are compared; what is neither a label nor a
        // button falls to the last branch, the background view.
        if (const auto label = std::dynamic_pointer_cast<platform::Label>(got)) {
            EXPECT_EQ(label->Text(), want.text);
            EXPECT_EQ(label->FontSize(), want.font_size);
            EXPECT_EQ(label->TextColor(), UpdateTextColor);
            EXPECT_EQ(label->Alignment(), platform::TextAlignment::Center);
        } else if (const auto button = std::dynamic_pointer_cast<platform::Button>(got)) {
            EXPECT_EQ(button->Title(), want.text);
            EXPECT_EQ(button->FontSize(), want.font_size);
            EXPECT_EQ(button->TitleColor(), ScreenColor);
            EXPECT_EQ(button->BackgroundColor(), UpdateButtonColor);
        } else {
            EXPECT_EQ(got->BackgroundColor(), ScreenColor);
            EXPECT_EQ(got->AutoresizingMask(), 18U);
        }
    }
}

class UpdateButton : public ShellTest, public ::testing::WithParamInterface<bool> {};

TEST_P(UpdateButton, OpensTheUrlOnlyWhenSomethingCan) {
    const bool can_open = GetParam();
    // The host is made separately so that its answer for the "https" scheme is in place before the
    // application starts.
    MakeHost();
    Host().SetCanOpenScheme("https", can_open);
    Launch();
    Delegate().ShowUpdateScreen("https://example.test/app.deb");
    Host().RunUntilIdle();
    const auto screen = UpdateScreen(Host());
    ASSERT_NE(screen, nullptr);
    ButtonOf(*screen)->Tap();
    // When nothing can open the address, the tap must not even try: the list of opened URLs stays
    // empty.
    EXPECT_EQ(Host().OpenedUrls(), can_open
                                       ? std::vector<std::string>{"https://example.test/app.deb"}
                                       : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(CanOpen, UpdateButton, ::testing::Bool());

// MakeHost registers the shell's classes, so the name resolves without a launch. A screen made
// this way has been given no address, hence the empty text.
TEST_F(ShellTest, UpdateScreenIsRegisteredByName) {
    MakeHost();
    const auto made = platform::ClassRegistry::Create("Shell_Classes_DownloadUpdateController");
    const auto screen = std::dynamic_pointer_cast<DownloadUpdateController>(made);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->UpdateUrl(), "");
}

TEST_F(ShellTest, ClearCookiesDeletesEveryCookieThenSynchronises) {
    Launch();
    // The cookies differ in domain and path, so a deletion limited to the start page's site would
    // leave "b" behind.
    Host().CookieJar() = {{"a", "1", "127.0.0.1", "/"},
                          {"b", "2", "example.test", "/x"},
                          {"c", "3", "127.0.0.1", "/"}};
    // A change another writer made to the defaults file arrives with the synchronisation.
    platform::UserDefaults other(Host().Defaults().File(), nullptr);
    other.SetString("written-elsewhere", "yes");
    bool done = false;
    // The completion must not run inside the call. It holds `done` by reference, which is why the
    // queue is drained before the test ends.
    AppDelegate::ClearCookies([&] { done = true; });
    EXPECT_FALSE(done);
    Host().RunUntilIdle();
    EXPECT_TRUE(done);
    EXPECT_TRUE(Host().CookieJar().empty());
    EXPECT_EQ(Host().Defaults().StringForKey("written-elsewhere"), "yes");
}

// One mode, with or without device-owner authentication, and what three steps in a row must bring
// about: scripts evaluated in the page, or loads of the home page.
struct AuthCase {
    const char* name;
    int mode;
    bool device_auth;
    std::vector<std::string> scripts;  // evaluated by three steps in a row
    int home_loads;
};

class AuthStepModes : public ShellTest, public ::testing::WithParamInterface<AuthCase> {};

TEST_P(AuthStepModes, FirstStepAndLaterStepsFollowTheMode) {
    const auto& c = GetParam();
    // Both the mode and the authentication setting are put in place before Launch, so the
    // application starts with them.
    WriteSettingsBundle(c.mode);
    MakeHost();
    Host().SetDeviceOwnerAuth(c.device_auth);
    Launch();
    // The launch may have evaluated scripts of its own; only those added from this position on are
    // compared.
    const size_t scripts_before = Web().Scripts().size();
    for (int step = 0; step < 3; ++step)
        Delegate().AuthStep();
    Host().RunUntilIdle();
    std::vector<std::string> scripts;
    for (size_t i = scripts_before; i < Web().Scripts().size(); ++i)
        scripts.push_back(Web().Scripts()[i].script);
    EXPECT_EQ(scripts, c.scripts);
    const auto urls = RequestedUrls();
    // Counts over all requests since the launch. The start page is index.html, so its load doesn't
    // add to the count.
    EXPECT_EQ(std::count(urls.begin(), urls.end(), "http://127.0.0.1:8080/home.html"),
              c.home_loads);
    // Without device-owner authentication the flag is left as it was.
    EXPECT_EQ(Delegate().FirstAuthStepPending, !c.device_auth);
}

const std::string kValueScript = std::string(texts::ValueAuthScriptPrefix) +
                                 std::string(texts::AuthScriptValue) +
                                 std::string(texts::ValueAuthScriptSuffix);
const std::string kRepeat(texts::RepeatAuthScript);

// Without device-owner authentication each step loads the home page, whatever the mode: three
// steps, three loads and no script. With it, modes 0, 1 and 3 evaluate one script at the first
// step and nothing at the later two, while mode 2 sends the value script first and the repeat
// script at both later steps.
INSTANTIATE_TEST_SUITE_P(
    Modes, AuthStepModes,
    ::testing::Values(AuthCase{"StandardWithout", 0, false, {}, 3},
                      AuthCase{"FirstSessionWithout", 1, false, {}, 3},
                      AuthCase{"SecondSessionWithout", 2, false, {}, 3},
                      AuthCase{
                          "FirstSession", 1, true, {std::string(texts::FirstModeAuthScript)}, 0},
                      AuthCase{"SecondSession", 2, true, {kValueScript, kRepeat, kRepeat}, 0},
                      AuthCase{"Standard", 0, true, {std::string(texts::DefaultAuthScript)}, 0},
                      AuthCase{"Staff", 3, true, {std::string(texts::DefaultAuthScript)}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The second step in mode 1 evaluates nothing, because the first has been taken. After the change
// to mode 3 the next step counts as a first one again and evaluates the default script, which
// gives one of each.
TEST_F(ShellTest, TheAuthStepStartsOverAfterAModeChange) {
    WriteSettingsBundle(1);
    MakeHost();
    Host().SetDeviceOwnerAuth(true);
    Launch();
    Delegate().AuthStep();
    Delegate().AuthStep();
    Host().Defaults().SetInteger(std::string(texts::ModeKey), 3);
    // Lets the change of the defaults reach the application before the next step is taken.
    Host().RunUntilIdle();
    Delegate().AuthStep();
    Host().RunUntilIdle();
    int first = 0;
    int defaults = 0;
    for (const auto& script : Web().Scripts()) {
        // Each comparison adds 1 for a match and 0 otherwise.
        first += script.script == texts::FirstModeAuthScript;
        defaults += script.script == texts::DefaultAuthScript;
    }
    EXPECT_EQ(first, 1);
    EXPECT_EQ(defaults, 1);
}

// `route_loads` is the number of requests the fallback adds: none without a value, one with it.
struct FallbackCase {
    const char* name;
    std::optional<std::string> value;
    int route_loads;
};

class OpenAppFallback : public ShellTest, public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(OpenAppFallback, RestoresTheWebHostAndRoutesOnlyWithAValue) {
    Launch();
    ShowPage(kStartUrl);
    // Another root controller is put in place first; otherwise the return of the main controller
    // would prove nothing.
    Delegate().ShowUpdateScreen("https://example.test/app.deb");
    Host().RunUntilIdle();
    ASSERT_NE(UpdateScreen(Host()), nullptr);
    // The launch has already made requests, so the fallback's own are counted from here.
    const size_t loads = RequestedUrls().size();
    Delegate().ShowOpenAppFallback(GetParam().value);
    Host().RunUntilIdle();
    EXPECT_EQ(Host().App().KeyWindow()->RootViewController(), Delegate().MainController);
    EXPECT_EQ(RequestedUrls().size(), loads + GetParam().route_loads);
    // `value` is dereferenced only here, since the case without a value expects no load. For
    // "exhibrademo" the last request is the start page, the fallback route and then that name.
    if (GetParam().route_loads > 0) {
        EXPECT_EQ(
            RequestedUrls().back(),
            std::string(kStartUrl) + std::string(texts::AppFallbackRoute) + *GetParam().value);
    }
}

INSTANTIATE_TEST_SUITE_P(Values, OpenAppFallback,
                         ::testing::Values(FallbackCase{"NoValue", std::nullopt, 0},
                                           FallbackCase{"Scheme", "exhibrademo", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// Like the fallback with a value, this puts the main controller back as root, but the route is
// fixed and nothing is appended.
TEST_F(ShellTest, SparePageRestoresTheWebHostAndTakesItsRoute) {
    Launch();
    ShowPage(kStartUrl);
    Delegate().ShowUpdateScreen("https://example.test/app.deb");
    Host().RunUntilIdle();
    Delegate().ShowSparePage();
    Host().RunUntilIdle();
    EXPECT_EQ(Host().App().KeyWindow()->RootViewController(), Delegate().MainController);
    EXPECT_EQ(RequestedUrls().back(), std::string(kStartUrl) + std::string(texts::SpareRoute2));
}

// The wait is 2000 ms and starts again at the second command, 1500 ms after the first. At 1500 +
// 1999 = 3499 ms there is still no alert, although a wait left over from the first command would
// have ended at 2000; one more millisecond brings it.
TEST_F(ShellTest, TwoOpenAppCommandsRestartTheWaitAndAlertOnce) {
    MakeHost();
    Host().SetCanOpenScheme("exhibrademo", true);
    Launch();
    ShowPage(kStartUrl);
    const std::string open = "http://127.0.0.1:8080" + std::string(texts::CommandMarker) +
                             "?command=OpenApp&scheme=exhibrademo";
    Web().OfferNavigation(open);
    Host().AdvanceBy(1500ms);
    Web().OfferNavigation(open);
    Host().AdvanceBy(1999ms);
    EXPECT_TRUE(VisibleAlertTitles().empty());
    Host().AdvanceBy(1ms);
    EXPECT_EQ(VisibleAlertTitles(),
              std::vector<std::string>{std::string(texts::AppLaunchFailedTitle)});
    // A long further stretch shows that no second alert follows. Both commands did open their URL,
    // so only the wait was replaced, not the opening.
    Host().AdvanceBy(10s);
    EXPECT_EQ(Host().AllAlertViews().size(), 1U);
    EXPECT_EQ(Host().OpenedUrls().size(), 2U);
}

// The same timing with the delegate called directly, without a page or command, so a failure here
// points at the timer itself. After firing, the timer must have stopped and the timeout must be
// logged once.
TEST_F(ShellTest, AppLaunchWaitRestartsAndAlertsAtMostOnce) {
    Launch();
    AppDelegate& delegate = Delegate();
    delegate.StartAppLaunchTimer();
    Host().AdvanceBy(1500ms);
    delegate.StartAppLaunchTimer();
    Host().AdvanceBy(1999ms);
    EXPECT_TRUE(VisibleAlertTitles().empty());
    Host().AdvanceBy(1ms);
    EXPECT_EQ(VisibleAlertTitles(),
              std::vector<std::string>{std::string(texts::AppLaunchFailedTitle)});
    EXPECT_FALSE(delegate.AppLaunchTimer->IsRunning());
    Host().AdvanceBy(10s);
    EXPECT_EQ(Host().AllAlertViews().size(), 1U);
    EXPECT_EQ(log_.Count(texts::LogAppLaunchTimeout), 1);
}

// The focus goes 500 ms into the wait, and the following 5 s run well past its 2000 ms, so a wait
// still alive would have shown its alert. The delegate's method is called directly because the
// application stays in the foreground here.
TEST_F(ShellTest, LosingTheFocusEndsTheAppLaunchWait) {
    Launch();
    Delegate().StartAppLaunchTimer();
    Host().AdvanceBy(500ms);
    // The other application took the focus; a desktop window stays in the foreground.
    Delegate().OnResignActivation(Host().App());
    Host().AdvanceBy(5s);
    EXPECT_TRUE(Host().AllAlertViews().empty());
}

// Here the host sends the application to the background, and the timer must be stopped, not merely
// kept from alerting.
TEST_F(ShellTest, LeavingTheForegroundEndsTheAppLaunchWait) {
    Launch();
    Delegate().StartAppLaunchTimer();
    Host().AdvanceBy(500ms);
    // The other application came to the front.
    Host().EnterBackground();
    Host().AdvanceBy(5s);
    EXPECT_TRUE(Host().AllAlertViews().empty());
    EXPECT_FALSE(Delegate().AppLaunchTimer->IsRunning());
}

}  // namespace
}  // namespace exhibra::app::testing
