// The desktop backend's lifecycle, driven by the main window as a window manager would.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "desktop_fixture.h"
#include "platform/object.h"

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

GtkWidget* MainWindow() {
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
        auto* window = GTK_WIDGET(g_list_model_get_item(toplevels, i));
        g_object_unref(window);
        if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(window)), "Exhibra") == 0)
            return window;
    }
    return nullptr;
}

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

}  // namespace
}  // namespace exhibra::desktop_test
