// Page commands in the real engine come only from the application's own pages: a frame of
// another origin (another host name for the same loopback server) that navigates to a command
// runs nothing, while the page itself still does.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/app_delegate.h"
#include "app/shell/web_view_controller.h"
#include "app/texts.h"
#include "page_origins_fixture.h"
#include "widgets.h"

namespace exhibra::desktop_test {
namespace {

TEST_F(PageOriginsEndToEnd, AFrameOfAnotherOriginRunsNoCommandThePageItselfDoes) {
    ASSERT_EQ(std::system(kGoOnline), 0);
    const std::string command = service_->BaseUrl() + std::string(texts::CommandMarker) + "?" +
                                std::string(texts::CommandParam) + "=" +
                                std::string(texts::ClearCookiesCommand);
    // The same loopback server under another host name: another origin.
    const std::string other = "http://localhost:" + std::to_string(service_->Port());
    RunApp([&] {
        ASSERT_TRUE(PageLoaded());
        const auto web = MainWebView();
        ASSERT_TRUE(web);
        RunInPage("document.cookie = 'guard=1; path=/'");
        ASSERT_TRUE(RunUntil([&] { return HasGuardCookie(); }));

        // The widget sends itself to the command, then the page around it.
        for (const bool top : {false, true}) {
            const size_t before = Refusals(other);
            EmbedWidget(other, command, top);
            ASSERT_TRUE(RunUntil([&] { return Refusals(other) == before + 1; })) << top;
            EXPECT_TRUE(HasGuardCookie()) << top;
        }
        // The engine names nobody for the local-command scheme; with a frame of another
        // origin in the page, such a navigation is refused whoever asked.
        const size_t unnamed = Refusals("an unnamed document");
        EmbedWidget(other, std::string(texts::LocalCloseUrl), false);
        ASSERT_TRUE(RunUntil([&] { return Refusals("an unnamed document") == unnamed + 1; }));
        EXPECT_FALSE(web->Hidden());
        EXPECT_NE(web->Superview(), nullptr);

        EXPECT_FALSE(CommandReachedService());
        EXPECT_TRUE(service_->WaitForRequest(
            [](const demo::SeenRequest& r) { return r.path == "/embedded.html"; }, 0ms));
        EXPECT_TRUE(web->Url().value_or("").starts_with(service_->StartUrl())) << *web->Url();

        // The page's own command still runs.
        RunInPage("location.href = '" + command + "'");
        EXPECT_TRUE(RunUntil([&] { return !HasGuardCookie(); }));
        EXPECT_FALSE(CommandReachedService());
        EXPECT_EQ(Refusals(service_->BaseUrl()), 0U);
    });
}

// A start URL whose server sends its load on to another host (the same loopback server by its
// other name): the page it arrives at is the application's own, and its own command runs.
TEST_F(PageOriginsEndToEnd, AStartPageRedirectedToAnotherHostRunsItsOwnCommand) {
    ASSERT_EQ(std::system(kGoOnline), 0);
    const std::string moved_to = "http://localhost:" + std::to_string(service_->Port());
    demo::WriteDemoBundle(home_->Path() / "bundle",
                          {service_->BaseUrl() + std::string(demo::kMovedPrefix) + "index.html",
                           service_->HomeUrl(),
                           service_->ServiceUrl(),
                           {},
                           0});
    app::ResetProcessState();
    RunApp([&] {
        ASSERT_TRUE(RunUntil([&] {
            return PageUrl().starts_with(moved_to + "/index.html") &&
                   service_->WaitForRequest(
                       [](const demo::SeenRequest& r) {
                           return r.IsEvent("loaded", "/index.html");
                       },
                       0ms);
        })) << WhatIsShown();
        EXPECT_TRUE(service_->WaitForRequest(
            [](const demo::SeenRequest& r) { return r.path.starts_with(demo::kMovedPrefix); },
            0ms));
        RunInPage("document.cookie = 'guard=1; path=/'");
        ASSERT_TRUE(RunUntil([&] { return HasGuardCookie(); }));

        RunInPage("location.href = location.origin + '" + std::string(texts::CommandMarker) + "?" +
                  std::string(texts::CommandParam) + "=" + std::string(texts::ClearCookiesCommand) +
                  "'");
        EXPECT_TRUE(RunUntil([&] { return !HasGuardCookie(); })) << WhatIsShown();
        EXPECT_FALSE(CommandReachedService());
        EXPECT_EQ(Refusals(moved_to), 0U);
    });
}

}  // namespace
}  // namespace exhibra::desktop_test

namespace exhibra::desktop_test {
namespace {

// The user follows a link to another site, which keeps asking; then the application loads a page
// of its own, which takes its time. Until that page commits, the other site's page is what the
// window shows, and its asks are refused whatever the view names as its URL.
TEST_F(PageOriginsEndToEnd, AForeignPageAskingDuringTheApplicationsOwnLoadRunsNothing) {
    ASSERT_EQ(std::system(kGoOnline), 0);
    RunApp([&] {
        ASSERT_TRUE(StartPageWithGuardCookie());
        auto& main = *app::AppDelegate::Current()->MainController;
        for (const std::string& ask : Asks()) {
            const size_t before = Refusals(Other());
            RunInPage("location.href = " + ScriptString(Widget("?every=5&ask=" + QueryValue(ask))));
            ASSERT_TRUE(RunUntil([&] { return Refusals(Other()) > before; })) << ask;
            // The service holds its answer for seconds; the view names the load at once.
            main.LoadUrl(service_->BaseUrl() + demo::kSlowPath, false);
            ASSERT_TRUE(RunUntil([&] {
                return PageUrl().find(demo::kSlowPath) != std::string::npos;
            })) << ask;
            const size_t during = Refusals(Other());
            bool local_page = false;
            EXPECT_TRUE(RunUntil([&] {
                local_page = local_page || PageUrl().starts_with("file:");
                return Refusals(Other()) >= during + 5;
            })) << ask;
            EXPECT_FALSE(local_page) << ask;
            EXPECT_NE(PageUrl().find(demo::kSlowPath), std::string::npos) << "committed early";

            main.LoadUrl(service_->StartUrl(), false);
            ASSERT_TRUE(RunUntil([&] {
                return ShownUrl().starts_with(service_->StartUrl()) && !HoldsForeignFrame();
            })) << WhatIsShown();
            ExpectNothingRan();
        }
        EXPECT_EQ(Unnamed(), 0U);
    });
}

// A widget of another site hidden in a shadow tree of the page, open, closed or declarative, where
// no walk of the page's frames finds it, sends itself to each ask: refused, one line each.
TEST_F(PageOriginsEndToEnd, AFrameInAShadowTreeOfAnOwnPageRunsNothing) {
    ASSERT_EQ(std::system(kGoOnline), 0);
    RunApp([&] {
        ASSERT_TRUE(StartPageWithGuardCookie());
        size_t expected = 0;
        for (const std::string_view kind : kShadowKinds) {
            for (const std::string& ask : Asks()) {
                RunInPage(EmbedInShadowTree(kind, "widget", Widget("?to=" + QueryValue(ask))));
                ++expected;
                ASSERT_TRUE(RunUntil([&] { return Unnamed() == expected; })) << kind << " " << ask;
                RunInPage("document.getElementById('widget').remove()");
                ASSERT_TRUE(RunUntil([&] { return !HoldsForeignFrame(); })) << kind;
            }
        }
        ExpectNothingRan();
        EXPECT_EQ(Unnamed(), expected);
    });
}

// Widgets that ask and are gone before the answer would be sought: one that has its page remove
// it at once, and one that sends the page around it to load again and keeps asking meanwhile.
TEST_F(PageOriginsEndToEnd, AWidgetGoneRightAfterItAskedRunsNothing) {
    ASSERT_EQ(std::system(kGoOnline), 0);
    const std::string ask = Asks()[0];
    RunApp([&] {
        ASSERT_TRUE(StartPageWithGuardCookie());
        RunInPage(kRemoveFramesThatAsk);
        for (size_t run = 1; run <= 3; ++run) {
            RunInPage("{ const f = document.createElement('iframe'); f.src = " +
                      ScriptString(Widget("?close=1&to=" + QueryValue(ask))) +
                      "; document.body.appendChild(f); }");
            ASSERT_TRUE(RunUntil([&] { return Unnamed() == run && !HoldsForeignFrame(); })) << run;
        }
        ExpectNothingRan();

        const size_t loads = StartPageLoads();
        const std::string page = PageUrl().substr(0, PageUrl().find('#'));
        RunInPage("{ const f = document.createElement('iframe'); f.src = " +
                  ScriptString(
                      Widget("?top=1&to=" + QueryValue(page) + "&every=5&ask=" + QueryValue(ask))) +
                  "; document.body.appendChild(f); }");
        ASSERT_TRUE(RunUntil([&] {
            return StartPageLoads() > loads && PageUrl().starts_with(page) && !HoldsForeignFrame();
        })) << WhatIsShown();
        EXPECT_GT(Unnamed(), 3U);
        ExpectNothingRan();
    });
}

}  // namespace
}  // namespace exhibra::desktop_test
