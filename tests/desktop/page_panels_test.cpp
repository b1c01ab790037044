// A page's script panels in the real engine beside the application's own screens: an alert that
// comes while the continue prompt or the cover is up waits for it and is answered once, and one
// open when the page's web process ends goes with the page.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "app/app_delegate.h"
#include "app/shell/screen_queue.h"
#include "app/texts.h"
#include "app_fixture.h"
#include "core/log.h"
#include "web_processes.h"

namespace exhibra::desktop_test {
namespace {

namespace texts = app::texts;

class PagePanelsEndToEnd : public OnlineAppEndToEnd {
  protected:
    static app::AppDelegate& Delegate() { return *app::AppDelegate::Current(); }

    // The continue prompt is on screen (the only dialog without a title).
    bool PromptShown() {
        return RunUntil([&] { return !Dialogs("").empty(); });
    }

    // The page's alert was answered exactly once, as the page saw it.
    void ExpectAnsweredOnce(size_t before) {
        ASSERT_TRUE(RunUntil([&] { return Reports("alert-closed") > before; }));
        // Long enough for a second answer to reach the page and the service.
        const auto until = std::chrono::steady_clock::now() + 500ms;
        RunUntil([&] { return std::chrono::steady_clock::now() > until; });
        EXPECT_EQ(Reports("alert-closed"), before + 1);
        EXPECT_EQ(log_.Count("Script panel completion"), 0);
    }

    void AlertInPage(const std::string& message) {
        RunInPage("exhibraDemo.showAlert('" + message + "')");
    }

    core::LogCapture log_;
};

enum class AppScreen { Prompt, Cover };

class PanelOverAppScreen : public PagePanelsEndToEnd,
                           public ::testing::WithParamInterface<AppScreen> {};

TEST_P(PanelOverAppScreen, ThePagesAlertShowsOnceTheScreenHasGoneAndIsAnsweredOnce) {
    const bool prompt = GetParam() == AppScreen::Prompt;
    RunApp([&] {
        ASSERT_TRUE(PageOnMirroringRoute());
        if (prompt) {
            Delegate().ShowContinuePrompt();
            ASSERT_TRUE(PromptShown());
        } else {
            Delegate().ShowCover();
            ASSERT_TRUE(RunUntil(
                [] { return Delegate().CoverController->PresentingViewController() != nullptr; }));
        }
        const size_t closed = Reports("alert-closed");
        AlertInPage("Over the screen");
        // The alert has reached the application, which holds it back.
        ASSERT_TRUE(RunUntil([] { return !app::ScreenQueue::Empty(); }));
        EXPECT_TRUE(Dialogs(texts::AlertPanelTitle).empty());
        Screenshot(prompt ? "alert_behind_prompt" : "alert_behind_cover");

        if (prompt)
            ASSERT_TRUE(host_->PressDialogButton("", texts::ContinueButtonText));
        else
            Delegate().HideCover();
        ASSERT_TRUE(DialogShown(texts::AlertPanelTitle));
        const auto shown = Dialogs(texts::AlertPanelTitle);
        ASSERT_EQ(shown.size(), 1U);
        EXPECT_EQ(shown[0].message, "Over the screen");
        EXPECT_EQ(Reports("alert-closed"), closed) << "answered before the user tapped";
        ASSERT_TRUE(host_->PressDialogButton(texts::AlertPanelTitle, texts::OkButtonText));
        ExpectAnsweredOnce(closed);
        EXPECT_EQ(Delegate().MirroringState, app::MirroringState::Running);
    });
}

INSTANTIATE_TEST_SUITE_P(Screens, PanelOverAppScreen,
                         ::testing::Values(AppScreen::Prompt, AppScreen::Cover),
                         [](const auto& info) {
                             return info.param == AppScreen::Prompt ? "Prompt" : "Cover";
                         });

TEST_F(PagePanelsEndToEnd, AnAlertOpenWhenThePageDiesGoesWithItAndTheNewPagesAlertWorks) {
    RunApp([&] {
        ASSERT_TRUE(PageOnMirroringRoute());
        AlertInPage("Before the end");
        ASSERT_TRUE(DialogShown(texts::AlertPanelTitle));
        const size_t loads = Reports("loaded", "/index.html");
        ASSERT_TRUE(KillWebProcesses());
        ASSERT_TRUE(RunUntil([&] { return Reports("loaded", "/index.html") > loads; }, 10s))
            << WhatIsShown();
        EXPECT_TRUE(Dialogs(texts::AlertPanelTitle).empty()) << "the dead page's alert stayed";

        // The prompt that falls due shows and is answered.
        Delegate().ShowContinuePrompt();
        ASSERT_TRUE(PromptShown());
        ASSERT_TRUE(host_->PressDialogButton("", texts::ContinueButtonText));
        EXPECT_EQ(Delegate().MirroringState, app::MirroringState::Running);

        const size_t closed = Reports("alert-closed");
        AlertInPage("After the end");
        ASSERT_TRUE(DialogShown(texts::AlertPanelTitle));
        const auto shown = Dialogs(texts::AlertPanelTitle);
        ASSERT_EQ(shown.size(), 1U);
        EXPECT_EQ(shown[0].message, "After the end");
        ASSERT_TRUE(host_->PressDialogButton(texts::AlertPanelTitle, texts::OkButtonText));
        ExpectAnsweredOnce(closed);
    });
}

}  // namespace
}  // namespace exhibra::desktop_test
