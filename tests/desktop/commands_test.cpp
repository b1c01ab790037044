// Page commands end to end in the real engine: the demo's command page, the service's log of
// what reached it, the routes the page sees and the navigation-failure alert.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/texts.h"
#include "app_fixture.h"
#include "service/texts.h"

namespace exhibra::desktop_test {
namespace {

namespace texts = app::texts;

class CommandsEndToEnd : public AppEndToEnd {
  protected:
    bool CommandPageLoaded() {
        RunInPage("location.href = '/commands.html'");
        return PageShown("/commands.html");
    }
    // Presses the demo's button of a command, its inputs set first.
    void Press(texts::Text command, const std::string& set_inputs = "") {
        RunInPage(set_inputs + "document.querySelector('[data-command=\"" + std::string(command) +
                  "\"]').click()");
    }
    bool ReachedService(texts::Text marker) {
        for (const auto& request : service_->Requests()) {
            if (request.target.find(marker) != std::string::npos)
                return true;
        }
        return false;
    }
    void ShotOfPage(const std::string& name) {
        auto web = MainWebView();
        ASSERT_TRUE(web && WaitForFrames(*web));
        Screenshot(name);
    }
    // Dialogs are no web views: the display is given a moment to show them.
    void SettledShot(const std::string& name) {
        const auto pause = std::chrono::steady_clock::now() + 500ms;
        RunUntil([&] { return std::chrono::steady_clock::now() > pause; });
        Screenshot(name);
    }
    bool AlertShown() {
        for (const auto& dialog : host_->VisibleDialogs()) {
            if (dialog.title == texts::ConnectionErrorTitle)
                return true;
        }
        return false;
    }
};

TEST_F(CommandsEndToEnd, ACommandRunsNativelyAndItsUrlNeverReachesTheServer) {
    ASSERT_EQ(std::system(kGoOnline), 0);
    RunApp([&] {
        ASSERT_TRUE(PageLoaded());
        ASSERT_TRUE(CommandPageLoaded());
        ShotOfPage("commands_page");
        // The session value command refreshes the records: a request at the service carrying
        // the value the page gave.
        Press(texts::SetSessionIdCommand);
        EXPECT_TRUE(RunUntil([&] {
            return service_->WaitForRequest(
                [](const demo::SeenRequest& r) {
                    return r.path.ends_with(service::texts::kFirstResourcePath) &&
                           r.session_header == "demo-visitor";
                },
                0ms);
        }));
        EXPECT_TRUE(WaitForEvent("command", texts::SetSessionIdCommand));
        EXPECT_FALSE(ReachedService(texts::CommandMarker));
        auto web = MainWebView();
        ASSERT_TRUE(web);
        EXPECT_EQ(web->Url(), service_->BaseUrl() + "/commands.html");
    });
}

TEST_F(CommandsEndToEnd, AnAppThatNothingOpensSendsThePageToTheFallbackRoute) {
    ASSERT_EQ(std::system(kGoOnline), 0);
    RunApp([&] {
        ASSERT_TRUE(PageLoaded());
        ASSERT_TRUE(CommandPageLoaded());
        const std::string scheme = "exhibra-nothing-opens";
        Press(texts::OpenAppCommand, "document.querySelector('[name=\"" +
                                         std::string(texts::AppSchemeParam) + "\"]').value = '" +
                                         scheme + "';");
        const std::string route = std::string(texts::AppFallbackRoute) + scheme;
        EXPECT_TRUE(WaitForEvent("route", route));
        auto web = MainWebView();
        ASSERT_TRUE(web);
        EXPECT_EQ(web->Url(), service_->BaseUrl() + "/commands.html" + route);
        EXPECT_FALSE(ReachedService(texts::CommandMarker));
        ShotOfPage("commands_open_app_fallback");
    });
}

TEST_F(CommandsEndToEnd, OnlyACommittedLoadThatFailsShowsTheAlert) {
    ASSERT_EQ(std::system(kGoOnline), 0);
    RunApp([&] {
        ASSERT_TRUE(PageLoaded());
        // Cancelled loads: a command the policy refuses, and a load replaced before it committed.
        // Each is waited for at the service, or the next navigation would replace it unasked.
        RunInPage("location.href = '" + std::string(texts::CommandMarker) + "?" +
                  std::string(texts::CommandParam) + "=" + std::string(texts::SetSessionIdCommand) +
                  "&" + std::string(texts::SessionValueParam) + "=refused-load'");
        ASSERT_TRUE(RunUntil([&] {
            return service_->WaitForRequest(
                [](const demo::SeenRequest& r) { return r.session_header == "refused-load"; }, 0ms);
        }));
        RunInPage("location.href = '" + std::string(demo::kSlowPath) + "'");
        ASSERT_TRUE(RunUntil([&] { return service_->AnswersHeld() > 0; }));
        RunInPage("location.href = '/home.html'");
        ASSERT_TRUE(WaitForEvent("loaded", "/home.html"));
        EXPECT_FALSE(RunUntil([&] { return AlertShown(); }, 1s));
        EXPECT_FALSE(ReachedService(texts::CommandMarker));

        RunInPage("location.href = '/demo/broken'");
        ASSERT_TRUE(RunUntil([&] { return AlertShown(); }));
        SettledShot("commands_failure_alert");
        EXPECT_TRUE(host_->PressDialogButton(texts::ConnectionErrorTitle, texts::OkButtonText));
    });
}

}  // namespace
}  // namespace exhibra::desktop_test
