// The application in the real engine with a page of its own shown, and the means to tell whether
// the page actions that others ask for ran: a cookie the cookie command would clear, the log's
// refusals, the service's requests.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/texts.h"
#include "app_fixture.h"
#include "core/log.h"

namespace exhibra::desktop_test {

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

    size_t StartPageLoads() { return RequestsFor("/index.html"); }
    size_t RequestsFor(const std::string& path) {
        size_t count = 0;
        for (const auto& request : service_->Requests())
            count += request.path == path ? 1 : 0;
        return count;
    }

    size_t Unnamed() { return Refusals(std::string(texts::UnnamedSender)); }

    // The same loopback server under another host name: another origin.
    std::string Other() const { return "http://localhost:" + std::to_string(service_->Port()); }

    // The demo's widget on that other origin.
    std::string Widget(const std::string& query) const {
        return Other() + "/embedded.html" + query;
    }

    // Asks a hostile page makes, with what each would do if obeyed: show another entry in the
    // main web view (the local-command scheme), clear the cookies (a data: URL that carries the
    // command marker). The engine names no one for either.
    static std::vector<std::string> Asks() {
        return {std::string(texts::LocalCommandMarker) + std::string(texts::LocalPageCommand) +
                    "?" + std::string(texts::FileKeyParam) + "=4",
                "data:text/html,x" + std::string(texts::CommandMarker) + "?" +
                    std::string(texts::CommandParam) + "=" +
                    std::string(texts::ClearCookiesCommand)};
    }

    // Nothing any of those asks would do has happened, and the start page is still shown.
    void ExpectNothingRan() {
        EXPECT_TRUE(HasGuardCookie());
        EXPECT_EQ(log_.Count("Page command:"), 0);
        EXPECT_EQ(log_.Count(std::string(texts::LocalCommandLogPrefix)), 0);
        EXPECT_TRUE(PageUrl().starts_with(service_->StartUrl())) << PageUrl();
        EXPECT_FALSE(CommandReachedService());
    }

    // The URL of the document the main web view shows (committed, not on its way).
    std::string ShownUrl() {
        const auto web = MainWebView();
        const auto shown = web ? web->Shown() : std::nullopt;
        return shown ? shown->url : "";
    }

    bool HoldsForeignFrame() {
        const auto web = MainWebView();
        const auto shown = web ? web->Shown() : std::nullopt;
        return shown && shown->holds_foreign_frame;
    }

    // The start page is shown with a cookie that the cookie command would clear.
    bool StartPageWithGuardCookie() {
        if (!PageLoaded())
            return false;
        RunInPage("document.cookie = 'guard=1; path=/'");
        return RunUntil([&] { return HasGuardCookie(); });
    }

    core::LogCapture log_;
};

}  // namespace exhibra::desktop_test
