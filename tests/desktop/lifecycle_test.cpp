// The desktop backend's lifecycle, driven by the main window and by a window manager as a
// desktop drives it: minimise and restore, the focus going to another application and back,
// and the application's own dialogs, in the foreground and while another application has the
// focus.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "desktop_fixture.h"
#include "platform/alert.h"
#include "platform/desktop/window_lifecycle.h"
#include "platform/object.h"

// From GDK's X11 backend, declared here: its header brings Xlib's macros, which clash with the
// test framework's names.
extern "C" unsigned long gdk_x11_surface_get_xid(GdkSurface* surface);

namespace exhibra::desktop_test {
namespace {

// Records the entry points it receives; `seen` holds the defaults' value at each foreground.
class RecordingDelegate : public platform::ApplicationDelegate {
  public:
    static std::vector<std::string>& Events() {
        static std::vector<std::string> events;
        return events;
    }
    bool FinishedLaunching(platform::Application& app) override {
        window_ = std::make_shared<platform::Window>(app.ScreenBounds());
        window_->SetRootViewController(std::make_shared<platform::ViewController>());
        window_->MakeKeyAndVisible();
        return true;
    }
    void OnActivated(platform::Application&) override { Events().push_back("active"); }
    void OnResignActivation(platform::Application&) override { Events().push_back("resign"); }
    void DidEnterBackground(platform::Application&) override { Events().push_back("background"); }
    void WillEnterForeground(platform::Application&) override {
        Events().push_back(
            "foreground:" +
            platform::CurrentHost().Defaults().StringForKey("changed-meanwhile").value_or("-"));
    }

  private:
    std::shared_ptr<platform::Window> window_;
};

using DesktopLifecycleTest = DesktopFixture;

TEST_F(DesktopLifecycleTest, HidingAndShowingTheWindowLeavesAndReturnsToTheForeground) {
    auto& events = RecordingDelegate::Events();
    events.clear();
    platform::ClassRegistry::Register("AppDelegate",
                                      [] { return std::make_shared<RecordingDelegate>(); });
    host_->PostToMain([&] {
        host_->PostToMain([&] {
            // The window goes on screen in the loop's turn after the launch.
            GtkWidget* window = MainWindow();
            ASSERT_NE(window, nullptr);
            ASSERT_TRUE(host_->RunUntil([&] { return gtk_widget_get_visible(window) != FALSE; },
                                        std::chrono::seconds(5)));
            EXPECT_EQ(events, std::vector<std::string>{"active"});
            events.clear();
            gtk_widget_set_visible(window, FALSE);
            EXPECT_EQ(events, (std::vector<std::string>{"resign", "background"}));
            // A settings change made while the application was away.
            platform::UserDefaults other(host_->Defaults().File(), nullptr);
            other.SetString("changed-meanwhile", "yes");
            events.clear();
            gtk_widget_set_visible(window, TRUE);
            EXPECT_EQ(events, (std::vector<std::string>{"foreground:yes", "active"}));
            // Closing the window ends the application.
            gtk_window_close(GTK_WINDOW(window));
        });
    });
    EXPECT_EQ(host_->Run(), 0);
}

// The display's window manager (the one scripts/with-display starts, or one of the test's own).
class WindowManaged : public DesktopFixture {
  protected:
    void SetUp() override {
        DesktopFixture::SetUp();
        window_manager_ = EnsureWindowManager();
        RecordingDelegate::Events().clear();
        platform::ClassRegistry::Register("AppDelegate",
                                          [] { return std::make_shared<RecordingDelegate>(); });
    }

    static std::string Xid(GtkWidget* window) {
        return std::to_string(gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(window))));
    }

    // The window manager's verb on the main window ("windowminimize", "windowactivate").
    static void Drive(const std::string& verb, GtkWidget* window) {
        ASSERT_EQ(std::system(("xdotool " + verb + " " + Xid(window)).c_str()), 0) << verb;
    }

    // Runs the application with the recording delegate; `steps` get its main window once it is
    // on screen with the focus, and the events seen since.
    void RunWithWindow(const std::function<void(GtkWidget*)>& steps) {
        host_->PostToMain([&] {
            host_->PostToMain([&] {
                GtkWidget* window = MainWindow();
                ASSERT_NE(window, nullptr);
                ASSERT_TRUE(RunUntil([&] {
                    return gtk_widget_get_visible(window) &&
                           gtk_window_is_active(GTK_WINDOW(window));
                }));
                steps(window);
                host_->Quit();
            });
        });
        EXPECT_EQ(host_->Run(), 0);
    }

    // Waits until the events are `expected`; a moment longer than the focus may take to settle
    // shows that nothing follows.
    bool EventsBecome(const std::vector<std::string>& expected) {
        auto& events = RecordingDelegate::Events();
        if (!RunUntil([&] { return events.size() >= expected.size(); }))
            return false;
        const auto settled = std::chrono::steady_clock::now() + 2 * platform::desktop::kFocusSettle;
        RunUntil([&] {
            return events.size() > expected.size() || std::chrono::steady_clock::now() > settled;
        });
        EXPECT_EQ(events, expected);
        return events == expected;
    }

    std::unique_ptr<demo::ChildProcess> window_manager_;
};

TEST_F(WindowManaged, MinimiseAndRestoreLeaveAndReturnToTheForeground) {
    RunWithWindow([&](GtkWidget* window) {
        EXPECT_EQ(RecordingDelegate::Events(), std::vector<std::string>{"active"});
        RecordingDelegate::Events().clear();
        Drive("windowminimize", window);
        EXPECT_TRUE(EventsBecome({"resign", "background"}));
        RecordingDelegate::Events().clear();
        Drive("windowactivate", window);
        EXPECT_TRUE(EventsBecome({"foreground:-", "active"}));
    });
}

TEST_F(WindowManaged, AnotherApplicationTakingTheFocusAndGivingItBackResignsAndActivates) {
    RunWithWindow([&](GtkWidget* window) {
        RecordingDelegate::Events().clear();
        // Another application's window opens and the window manager gives it the focus.
        demo::ChildProcess other({"xmessage", "-center", "another application"});
        EXPECT_TRUE(EventsBecome({"resign"}));
        EXPECT_FALSE(gtk_window_is_active(GTK_WINDOW(window)));
        Drive("windowactivate", window);
        EXPECT_TRUE(EventsBecome({"resign", "active"}));
    });
}

TEST_F(WindowManaged, ADialogOfTheApplicationShownAndClosedChangesNoActivation) {
    RunWithWindow([&](GtkWidget* window) {
        RecordingDelegate::Events().clear();
        auto alert = std::make_shared<platform::AlertView>("Dialog", "Over the window",
                                                           std::vector<std::string>{"OK"});
        alert->Show();
        // The dialog has the focus, the main window has lost it; nothing is reported.
        ASSERT_TRUE(RunUntil([&] {
            return !host_->VisibleDialogs().empty() && !gtk_window_is_active(GTK_WINDOW(window));
        }));
        EXPECT_TRUE(EventsBecome({}));
        ASSERT_TRUE(host_->PressDialogButton("Dialog", "OK"));
        // Closed, the focus is back on the main window; still nothing is reported.
        ASSERT_TRUE(RunUntil([&] { return gtk_window_is_active(GTK_WINDOW(window)) != FALSE; }));
        EXPECT_TRUE(host_->VisibleDialogs().empty());
        EXPECT_TRUE(EventsBecome({}));
    });
}

// An application in the background cannot bring itself forward: its dialog waits for the user.
TEST_F(WindowManaged, ADialogOpenedWhileAnotherApplicationHasTheFocusWaitsForTheUser) {
    RunWithWindow([&](GtkWidget* window) {
        RecordingDelegate::Events().clear();
        demo::ChildProcess other({"xmessage", "-center", "another application"});
        EXPECT_TRUE(EventsBecome({"resign"}));
        auto alert = std::make_shared<platform::AlertView>("Dialog", "While away",
                                                           std::vector<std::string>{"OK"});
        alert->Show();
        ASSERT_EQ(host_->VisibleDialogs().size(), 1U);
        // The window manager takes a moment to map a window and hand it the focus.
        const auto mapped = std::chrono::steady_clock::now() + 1s;
        RunUntil([&] { return std::chrono::steady_clock::now() > mapped; });
        EXPECT_TRUE(EventsBecome({"resign"}));
        // The user brings the window forward; the dialog closing changes nothing more.
        Drive("windowactivate", window);
        EXPECT_TRUE(EventsBecome({"resign", "active"}));
        ASSERT_TRUE(host_->PressDialogButton("Dialog", "OK"));
        EXPECT_TRUE(EventsBecome({"resign", "active"}));
    });
}

}  // namespace
}  // namespace exhibra::desktop_test
