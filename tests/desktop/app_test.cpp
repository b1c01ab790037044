// The application end to end in the real engine: the demo service's pages in the desktop
// backend's window, in a network namespace of the test's own, so that route changes are real
// and nothing the application sends leaves the machine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app_fixture.h"

namespace exhibra::desktop_test {
namespace {

TEST_F(AppEndToEnd, StartPageLoadsWithTheAuthenticationFlagAndShows) {
    ASSERT_EQ(std::system(kGoOnline), 0);
    host_->Defaults().SetBool(platform::kDeviceOwnerAuthKey, true);
    RunApp([&] {
        ASSERT_TRUE(PageLoaded());
        const std::string expected =
            "/index.html" + std::string(texts::FlagJoinNewQuery) + std::string(texts::TrueText);
        EXPECT_TRUE(service_->WaitForRequest(
            [&](const demo::SeenRequest& r) { return r.target == expected; }, 0ms));
        auto web = MainWebView();
        ASSERT_TRUE(web);
        EXPECT_EQ(web->Url(), service_->BaseUrl() + expected);

        const auto png = Screenshot("app_start_page");
        const auto stats = demo::ReadPngStats(png);
        ASSERT_TRUE(stats) << png;
        EXPECT_FALSE(stats->Blank()) << "blank window: " << png;
    });
}

TEST_F(AppEndToEnd, PagePanelsAreAnsweredThroughNativeDialogs) {
    ASSERT_EQ(std::system(kGoOnline), 0);
    RunApp([&] {
        ASSERT_TRUE(PageLoaded());
        struct Case {
            const char* script;
            texts::Text title;
            texts::Text button;
            const char* event;
            const char* value;
        };
        const Case cases[] = {
            {"exhibraDemo.askConfirm('Continue the tour?')", texts::ConfirmPanelTitle,
             texts::OkButtonText, "confirm", "true"},
            {"exhibraDemo.askConfirm('Leave the tour?')", texts::ConfirmPanelTitle,
             texts::CancelButtonText, "confirm", "false"},
            {"exhibraDemo.showAlert('Welcome')", texts::AlertPanelTitle, texts::OkButtonText,
             "alert-closed", ""},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.script);
            RunInPage(c.script);
            ASSERT_TRUE(DialogShown(c.title));
            ASSERT_TRUE(host_->PressDialogButton(c.title, c.button));
            EXPECT_TRUE(WaitForEvent(c.event, c.value));
            EXPECT_TRUE(host_->VisibleDialogs().empty());
        }
    });
}

TEST_F(AppEndToEnd, OnlineAndOfflineScriptsReachThePageWhenTheRoutesChange) {
    ASSERT_EQ(std::system(kGoOnline), 0);
    RunApp([&] {
        ASSERT_TRUE(PageLoaded());
        ASSERT_EQ(std::system(kGoOffline), 0);
        EXPECT_TRUE(WaitForEvent("offline", ""));
        ASSERT_EQ(std::system(kGoOnline), 0);
        EXPECT_TRUE(WaitForEvent("online", ""));
    });
}

TEST_F(AppEndToEnd, AnOfflineStartShowsTheConnectionAlertAndLoadsNothing) {
    RunApp([&] {
        ASSERT_TRUE(DialogShown(texts::ConnectionErrorTitle));
        const auto dialogs = host_->VisibleDialogs();
        ASSERT_EQ(dialogs.size(), 1U);
        EXPECT_EQ(dialogs[0].message, texts::ConnectionErrorMessage);
        EXPECT_EQ(dialogs[0].buttons, std::vector<std::string>{std::string(texts::OkButtonText)});
        EXPECT_TRUE(host_->PressDialogButton(texts::ConnectionErrorTitle, texts::OkButtonText));
        EXPECT_TRUE(host_->VisibleDialogs().empty());
        EXPECT_TRUE(service_->Requests().empty());
    });
}

}  // namespace
}  // namespace exhibra::desktop_test
