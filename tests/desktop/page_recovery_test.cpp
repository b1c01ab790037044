// The application's page in the real engine: a route that comes while the page is still loading,
// and the page coming back after the engine's web process ended.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/shell/ui_helper.h"
#include "app/shell/web_process_recovery.h"
#include "app/shell/web_view_controller.h"
#include "app/texts.h"
#include "app_fixture.h"
#include "core/log.h"
#include "web_processes.h"

namespace exhibra::desktop_test {
namespace {

namespace texts = app::texts;
using Clock = std::chrono::steady_clock;

class PageEndToEnd : public OnlineAppEndToEnd {
  protected:
    static std::shared_ptr<app::WebViewController> Host() {
        return app::UiHelper::MainViewController();
    }

    bool MoreReports(std::string_view name, std::string_view value, size_t than,
                     std::chrono::milliseconds limit = kEngineLimit) {
        return RunUntil([&] { return Reports(name, value) > than; }, limit);
    }
    size_t PageRequests(std::string_view path) {
        size_t count = 0;
        for (const auto& request : service_->Requests())
            count += request.path == path ? 1 : 0;
        return count;
    }

    bool KillWebProcess() { return KillWebProcesses(); }

    // Whether the page runs: a page command answered by its route, and a script panel.
    void ExpectThePageWorks() {
        const std::string scheme = "exhibra-nothing-opens";
        const std::string route = std::string(texts::AppFallbackRoute) + scheme;
        const size_t before = Reports("route", route);
        RunInPage(
            "location.href = exhibraDemo.pageCommand(ExhibraTexts.OpenAppCommand, [["
            "ExhibraTexts.AppSchemeParam, '" +
            scheme + "']])");
        EXPECT_TRUE(MoreReports("route", route, before)) << WhatIsShown();
        RunInPage("exhibraDemo.showAlert('Back again')");
        ASSERT_TRUE(DialogShown(texts::AlertPanelTitle));
        EXPECT_TRUE(host_->PressDialogButton(texts::AlertPanelTitle, texts::OkButtonText));
    }

    std::string LatePage() const { return service_->BaseUrl() + demo::kLateImagePagePath; }
    // The late page has committed and waits for its image: it says so below the image.
    bool LateImageAsked(size_t than) { return MoreReports("waiting", "image", than); }

    core::LogCapture log_;
};

TEST_F(PageEndToEnd, ARouteWhileThePageLoadsLetsItFinishAndAnotherPageStillReplacesIt) {
    RunApp([&] {
        ASSERT_TRUE(PageOnMirroringRoute());
        const std::string route(texts::MirroringRoute);
        const size_t routes = Reports("route", route);
        Host()->LoadUrl(LatePage(), false);
        // The page has committed and waits for its image, which the service sends seconds late.
        ASSERT_TRUE(LateImageAsked(0));
        Host()->NavigateToMirroringRoute();
        EXPECT_TRUE(MoreReports("route", route, routes));
        ASSERT_TRUE(PageShown(demo::kLateImagePagePath));
        EXPECT_TRUE(PageUrl().ends_with(route)) << PageUrl();
        const auto web = MainWebView();
        ASSERT_TRUE(web);
        // The image arrived: the load event waited for it.
        EXPECT_EQ(EvaluateUntil(*web, kImageWidthScript, ImageSettled), "160");
        EXPECT_EQ(EvaluateUntil(*web, "location.hash", [](const auto&) { return true; }), route);
        EXPECT_EQ(log_.Count(fmt::format(fmt::runtime(texts::LogNavigationFailed),
                                         platform::kCancelledErrorCode, "")),
                  0);

        // Another document still replaces a page that is loading: the late page never finishes.
        const size_t starts = Reports("loaded", "/index.html");
        const size_t late = Reports("loaded", demo::kLateImagePagePath);
        Host()->LoadUrl(LatePage(), false);
        ASSERT_TRUE(LateImageAsked(1));
        Host()->LoadUrl(service_->StartUrl(), false);
        EXPECT_TRUE(MoreReports("loaded", "/index.html", starts));
        EXPECT_FALSE(
            MoreReports("loaded", demo::kLateImagePagePath, late, demo::kLateImageDelay + 1s));
        EXPECT_TRUE(PageUrl().starts_with(service_->StartUrl())) << PageUrl();
    });
}

TEST_F(PageEndToEnd, AfterTheWebProcessIsKilledThePageComesBackAndWorks) {
    RunApp([&] {
        ASSERT_TRUE(PageOnMirroringRoute());
        const std::string shown = PageUrl();
        const size_t loads = Reports("loaded", "/index.html");
        ASSERT_TRUE(KillWebProcess());
        // Back within seconds: a new web process and one page load.
        ASSERT_TRUE(MoreReports("loaded", "/index.html", loads, 10s)) << WhatIsShown();
        EXPECT_EQ(PageUrl(), shown);
        EXPECT_EQ(log_.Count(fmt::format(fmt::runtime(texts::LogWebProcessEnded), "crashed", 0)),
                  1);
        EXPECT_EQ(log_.Count(texts::LogReloadShownPage), 1);
        ExpectThePageWorks();
    });
}

// A page whose process ends at every load (here the test ends it each time the page is up) is
// tried ever further apart, not over and over.
TEST_F(PageEndToEnd, AProcessThatEndsAtEveryLoadIsTriedEverFurtherApart) {
    RunApp([&] {
        ASSERT_TRUE(PageOnMirroringRoute());
        std::vector<Clock::duration> waits;
        for (int end = 0; end < 4; ++end) {
            const size_t loads = Reports("loaded", "/index.html");
            const size_t requests = PageRequests("/index.html");
            ASSERT_TRUE(KillWebProcess());
            const auto killed = Clock::now();
            ASSERT_TRUE(RunUntil([&] { return PageRequests("/index.html") > requests; }))
                << WhatIsShown();
            waits.push_back(Clock::now() - killed);
            ASSERT_TRUE(MoreReports("loaded", "/index.html", loads)) << WhatIsShown();
        }
        // At once, then 1, 2 and 4 s; a timer never fires early.
        auto least = app::kFirstRetryWait;
        for (size_t i = 1; i < waits.size(); ++i, least *= 2)
            EXPECT_GE(waits[i], least) << "try " << i;
        EXPECT_EQ(log_.Count(texts::LogReloadShownPage), 4);
        ExpectThePageWorks();
    });
}

}  // namespace
}  // namespace exhibra::desktop_test
