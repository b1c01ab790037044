// The mirroring link and the application's own dialogs in the real window, under a window
// manager: the focus goes to a dialog and comes back when it closes, which must not count as the
// application returning to the user, so the user's Stop holds; nor does a dialog the application
// opens while another application has the focus.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>

#include "app/app_delegate.h"
#include "app/texts.h"
#include "app_fixture.h"
#include "peerlink/texts.h"
#include "platform/desktop/window_lifecycle.h"

// From GDK's X11 backend, declared here: its header brings Xlib's macros, which clash with the
// test framework's names.
extern "C" unsigned long gdk_x11_surface_get_xid(GdkSurface* surface);

namespace exhibra::desktop_test {
namespace {

namespace texts = app::texts;

class DialogFocusEndToEnd : public AppEndToEnd {
  protected:
    void SetUp() override {
        AppEndToEnd::SetUp();
        if (IsSkipped())
            return;
        window_manager_ = EnsureWindowManager();
        ASSERT_EQ(std::system(kGoOnline), 0);
    }

    static app::MirroringState State() { return app::AppDelegate::Current()->MirroringState; }

    // The launched application on its page, with the link running and the window focused.
    void WaitForRunningLink() {
        ASSERT_TRUE(PageLoaded());
        ASSERT_TRUE(RunUntil([] { return State() == app::MirroringState::Running; }));
        // No peer answers in the test's network: the link reports that discovery timed out, in
        // an alert that takes the focus. Its OK leaves the link running.
        PressAndRefocus(texts::MirrorStatusTitle, texts::OkButtonText);
        EXPECT_EQ(State(), app::MirroringState::Running);
    }

    // Presses a dialog's button once the dialog has the focus, then waits until the main window
    // has it again and what the application counts has settled.
    void PressAndRefocus(std::string_view title, std::string_view button) {
        ASSERT_TRUE(RunUntil([&] {
            for (const auto& dialog : host_->VisibleDialogs()) {
                if (dialog.title == title && !MainWindowActive())
                    return true;
            }
            return false;
        }));
        ASSERT_TRUE(host_->PressDialogButton(title, button));
        ASSERT_TRUE(RunUntil([] { return MainWindowActive(); }));
        Settle(kCounted);
        EXPECT_TRUE(MainWindowActive());
    }

    // Longer than the application takes to count a change of focus, and than a connectivity
    // poll.
    static constexpr auto kCounted = 2 * platform::desktop::kFocusSettle + 1500ms;

    // Runs the loop for `span`, so that what the application counts has settled.
    void Settle(std::chrono::milliseconds span) {
        const auto until = std::chrono::steady_clock::now() + span;
        RunUntil([&] { return std::chrono::steady_clock::now() > until; });
    }

    // The user brings the main window forward, as a click on it or the window list does.
    static void ActivateMainWindow() {
        const auto xid = gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(MainWindow())));
        ASSERT_EQ(std::system(("xdotool windowactivate " + std::to_string(xid)).c_str()), 0);
    }

    std::unique_ptr<demo::ChildProcess> window_manager_;
};

TEST_F(DialogFocusEndToEnd, TheContinuePromptsStopHoldsOnceTheWindowHasTheFocusAgain) {
    RunApp([&] {
        WaitForRunningLink();
        app::AppDelegate::Current()->ShowContinuePrompt();
        PressAndRefocus("", texts::StopButtonText);
        EXPECT_EQ(State(), app::MirroringState::Stopped);
        Screenshot("prompt_stopped");
    });
}

TEST_F(DialogFocusEndToEnd, AStatusAlertsOkChangesNothing) {
    RunApp([&] {
        WaitForRunningLink();
        // While running: the alert comes and goes, the link stays.
        app::AppDelegate::OnMirrorStatus(std::string(peerlink::texts::kPeerFoundEvent));
        PressAndRefocus(texts::MirrorStatusTitle, texts::OkButtonText);
        EXPECT_EQ(State(), app::MirroringState::Running);
        // Once the user has stopped the link, an alert's OK does not start it again.
        app::AppDelegate::Current()->ShowContinuePrompt();
        PressAndRefocus("", texts::StopButtonText);
        ASSERT_EQ(State(), app::MirroringState::Stopped);
        app::AppDelegate::OnMirrorStatus(std::string(peerlink::texts::kPeerFoundEvent));
        PressAndRefocus(texts::MirrorStatusTitle, texts::OkButtonText);
        EXPECT_EQ(State(), app::MirroringState::Stopped);
    });
}

TEST_F(DialogFocusEndToEnd, AnAlertWhileAnotherApplicationHasTheFocusIsNoReturn) {
    RunApp([&] {
        WaitForRunningLink();
        app::AppDelegate::Current()->ShowContinuePrompt();
        PressAndRefocus("", texts::StopButtonText);
        ASSERT_EQ(State(), app::MirroringState::Stopped);
        {
            // Another application's window opens and the window manager gives it the focus;
            // then the page opens an alert.
            demo::ChildProcess other({"xmessage", "-center", "another application"});
            ASSERT_TRUE(RunUntil([] { return !MainWindowActive(); }));
            Settle(2 * platform::desktop::kFocusSettle);
            RunInPage("exhibraDemo.showAlert('While you were away')");
            ASSERT_TRUE(DialogShown(texts::AlertPanelTitle));
            Settle(kCounted);
            EXPECT_EQ(State(), app::MirroringState::Stopped);
            Screenshot("alert_while_away");

            // The user comes back to the window: the link starts again, and the alert is there.
            ActivateMainWindow();
            EXPECT_TRUE(RunUntil([] { return State() == app::MirroringState::Running; }));
        }
        EXPECT_TRUE(host_->PressDialogButton(texts::AlertPanelTitle, texts::OkButtonText));
        EXPECT_TRUE(WaitForEvent("alert-closed", ""));
    });
}

}  // namespace
}  // namespace exhibra::desktop_test
