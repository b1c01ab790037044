// The user-interface helpers: screen size, alerts, the two-button choice and dismissal.
#include "app/shell/ui_helper.h"

#include <gtest/gtest.h>

#include "app/texts.h"
#include "shell/shell_fixture.h"

namespace exhibra::app::testing {
namespace {

// Fractions are cut off, not rounded: 414.9 gives 414. The web view starts below the 20-point
// status bar, so its height is 896 - 20 = 876, and the later change to 1024 x 768 leaves both it
// and ScreenWidth alone.
TEST_F(ShellTest, ScreenSizeIsTruncatedAndTheWebViewKeepsTheSizeItWasMadeWith) {
    MakeHost().SetScreen({0, 0, 414.9, 896.5});
    EXPECT_EQ(UiHelper::GetScreenSize().width, 414);
    EXPECT_EQ(UiHelper::GetScreenSize().height, 896);
    Launch();
    Host().SetScreen({0, 0, 1024, 768});
    EXPECT_EQ(Web().Frame(), (platform::Rect{0, 20, 414, 876}));
    EXPECT_EQ(Main().ScreenWidth, 414);
}

TEST_F(ShellTest, AlertsAndChoicesShowOnTheMainThreadAndRunTheirHandlers) {
    Launch();
    // Starts at -1 so that a handler that never ran can't pass for a click on button 0.
    int clicked = -1;
    UiHelper::ShowAlert("Title", "Message",
                        [&](platform::AlertView&, int button) { clicked = button; });
    UiHelper::ShowAlert("Plain", "No handler");
    EXPECT_TRUE(VisibleAlertTitles().empty());  // posted, not shown inside the call
    Host().DrainMain();
    ASSERT_EQ(VisibleAlertTitles(), (std::vector<std::string>{"Title", "Plain"}));
    // The second alert is clicked first, so the first keeps index 0. It has no handler, and the
    // click must still close it.
    Host().VisibleAlertViews()[1]->Click(0);
    Host().VisibleAlertViews()[0]->Click(0);
    EXPECT_EQ(clicked, 0);
    EXPECT_TRUE(VisibleAlertTitles().empty());

    std::vector<std::string> chosen;
    UiHelper::ShowChoice(
        "", "Go on?", "Yes", "No", [&] { chosen.push_back("yes"); },
        [&] { chosen.push_back("no"); });
    Host().DrainMain();
    auto choice = Host().PresentedAlert();
    ASSERT_NE(choice, nullptr);
    EXPECT_EQ(choice->PresentingViewController(), Delegate().MainController);
    // Actions follow the order of the texts, so index 1 is "No" and only the second handler runs.
    choice->TapAction(1);
    EXPECT_EQ(chosen, std::vector<std::string>{"no"});

    UiHelper::ShowChoice(
        "", "Again?", "Yes", "No", [&] { chosen.push_back("yes"); },
        [&] { chosen.push_back("no"); });
    Host().DrainMain();
    ASSERT_NE(Host().PresentedAlert(), nullptr);
    UiHelper::DismissPresented();
    EXPECT_EQ(Host().PresentedAlert(), nullptr);
    // Dismissal answers for neither side: the one entry is still the "no" from the earlier choice.
    EXPECT_EQ(chosen.size(), 1U);
    // Nothing presented: the main controller stays where it is.
    UiHelper::DismissPresented();
    EXPECT_EQ(Host().TopController(), Delegate().MainController);
}

}  // namespace
}  // namespace exhibra::app::testing
