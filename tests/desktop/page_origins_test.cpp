// Page commands in the real engine come only from the application's own pages: a frame of
// another origin (another host name for the same loopback server) that navigates to a command
// runs nothing, while the page itself still does.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/texts.h"
#include "app_fixture.h"
#include "core/log.h"

namespace exhibra::desktop_test {
namespace {

namespace texts = app::texts;

class PageOriginsEndToEnd : public AppEndToEnd {
  protected:
    std::vector<platform::Cookie> Cookies() {
        std::optional<std::vector<platform::Cookie>> cookies;
        host_->Cookies().GetCookies(
            [&](std::vector<platform::Cookie> answer) { cookies = std::move(answer); });
        RunUntil([&] { return cookies.has_value(); });
        return cookies.value_or(std::vector<platform::Cookie>{});
    }
    bool HasGuardCookie() {
        for (const auto& cookie : Cookies()) {
            if (cookie.name == "guard")
                return true;
        }
        return false;
    }
    bool CommandReachedService() {
        return service_->WaitForRequest(
            [](const demo::SeenRequest& r) {
                return r.target.find(texts::CommandMarker) != std::string::npos;
            },
            0ms);
    }
    size_t Refusals(const std::string& origin) {
        size_t count = 0;
        for (const auto& line : log_.Lines()) {
            if (line == fmt::format(fmt::runtime(texts::LogForeignPageRefused), origin))
                ++count;
        }
        return count;
    }
    // A widget of `origin` in the page, sending itself (or the page around it) to `to`.
    void EmbedWidget(const std::string& origin, const std::string& to, bool top) {
        RunInPage("{ const f = document.createElement('iframe'); f.src = '" + origin +
                  "/embedded.html?to=' + encodeURIComponent('" + to + "')" +
                  (top ? " + '&top=1'" : "") + "; document.body.appendChild(f); }");
    }

    core::LogCapture log_;
};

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
