// A page's script panels in the real engine beside the application's own screens: an alert that
// comes while the continue prompt or the cover is up waits for it and is answered once, one open
// when the page's web process ends goes with the page, and none holds the application's loads.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "app/app_delegate.h"
#include "app/shell/screen_queue.h"
#include "app/shell/ui_helper.h"
#include "app/shell/web_view_controller.h"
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

// --- the application's loads: a session reset and a plain load

class PanelsAtALoadEndToEnd : public SessionAppEndToEnd {
  protected:
    static app::AppDelegate& Delegate() { return *app::AppDelegate::Current(); }

    // The first session has started and the cover has lifted: the visitor is on the page.
    void VisitorOnThePage() {
        ASSERT_TRUE(SessionStarted());
        const auto uncovered = [] {
            return !Delegate().CoverShown && !Delegate().MainController->GetView()->Hidden();
        };
        ASSERT_TRUE(RunUntil(uncovered, 15s));
    }

    // The next session starts within the watchdog's time, which would otherwise reload the page.
    bool NextSessionStarted() {
        return RunUntil([&] { return Reports("session-started") >= 2; }, 60s);
    }
};

enum class OpenPanel { Confirm, Alert };

class PanelLeftOpenAtAReset : public PanelsAtALoadEndToEnd,
                              public ::testing::WithParamInterface<OpenPanel> {};

TEST_P(PanelLeftOpenAtAReset, ClosesAndTheNextSessionStarts) {
    const bool confirm = GetParam() == OpenPanel::Confirm;
    const auto title = confirm ? texts::ConfirmPanelTitle : texts::AlertPanelTitle;
    RunApp([&] {
        VisitorOnThePage();
        RunInPage(confirm ? "exhibraDemo.askConfirm('Delete my booking?')"
                          : "exhibraDemo.showAlert('Your booking is saved')");
        ASSERT_TRUE(DialogShown(title));
        // The visitor walks away; the reset comes.
        Delegate().ResetSession();
        EXPECT_TRUE(NextSessionStarted()) << WhatIsShown();
        EXPECT_TRUE(Dialogs(title).empty()) << "the previous visitor's panel is on screen";
        EXPECT_EQ(Reports("confirm", "true"), 0U);
    });
}

INSTANTIATE_TEST_SUITE_P(Panels, PanelLeftOpenAtAReset,
                         ::testing::Values(OpenPanel::Confirm, OpenPanel::Alert),
                         [](const auto& info) {
                             return info.param == OpenPanel::Confirm ? "Confirm" : "Alert";
                         });

// A text input, a question before the page goes and a print, for which the engine would draw its
// own dialogs: the first answers null at once, and none holds a load of the application's.
struct EngineDialog {
    const char* name;
    bool reset;  // else a plain load of another page
    enum class Kind { Prompt, BeforeUnload, Print } kind;
};

class EngineDialogAtALoad : public PanelsAtALoadEndToEnd,
                            public ::testing::WithParamInterface<EngineDialog> {};

TEST_P(EngineDialogAtALoad, TheLoadGoesThrough) {
    const EngineDialog& c = GetParam();
    RunApp([&] {
        VisitorOnThePage();
        if (c.kind == EngineDialog::Kind::Prompt) {
            RunInPage(
                "setTimeout(() => exhibraDemo.report('prompt', String(prompt('Your name?', "
                "'visitor'))), 0)");
            ASSERT_TRUE(RunUntil([&] { return Reports("prompt") > 0; })) << WhatIsShown();
            EXPECT_EQ(Reports("prompt", "null"), 1U);
        } else if (c.kind == EngineDialog::Kind::Print) {
            RunInPage("setTimeout(() => { print(); exhibraDemo.report('printed'); }, 0)");
            ASSERT_TRUE(RunUntil([&] { return Reports("printed") > 0; })) << WhatIsShown();
        } else {
            RunInPage(
                "addEventListener('beforeunload', (e) => { e.preventDefault(); "
                "e.returnValue = 'Unsaved changes'; }); exhibraDemo.report('guarded')");
            ASSERT_TRUE(RunUntil([&] { return Reports("guarded") > 0; }));
        }
        if (c.reset) {
            Delegate().ResetSession();
            EXPECT_TRUE(NextSessionStarted()) << WhatIsShown();
        } else {
            app::UiHelper::MainViewController()->LoadUrl(service_->HomeUrl(), false);
            EXPECT_TRUE(PageShown("/home.html"));
        }
    });
}

INSTANTIATE_TEST_SUITE_P(
    Dialogs, EngineDialogAtALoad,
    ::testing::Values(EngineDialog{"PromptAtAReset", true, EngineDialog::Kind::Prompt},
                      EngineDialog{"PromptAtALoad", false, EngineDialog::Kind::Prompt},
                      EngineDialog{"BeforeUnloadAtAReset", true, EngineDialog::Kind::BeforeUnload},
                      EngineDialog{"BeforeUnloadAtALoad", false, EngineDialog::Kind::BeforeUnload},
                      EngineDialog{"PrintAtALoad", false, EngineDialog::Kind::Print}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace exhibra::desktop_test
