// The application's page in the real engine: a route that comes while the page is still loading,
// and the page coming back after the engine's web process ended.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "app/shell/ui_helper.h"
#include "app/shell/web_process_recovery.h"
#include "app/shell/web_view_controller.h"
#include "app/texts.h"
#include "app_fixture.h"
#include "core/log.h"
#include "demo_bundle.h"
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

    // The page follows `link`, whose answer the service holds back, and once the engine has
    // started it a scan result comes with `value` (no character to escape): the route's text.
    std::string RouteWhileALinkIsOnItsWay(const std::string& link, const std::string& value) {
        const int started = log_.Count(texts::LogNavigationStarted);
        RunInPage("location.href = '" + link + "'");
        EXPECT_TRUE(RunUntil([&] {
            return service_->AnswersHeld() > 0 && log_.Count(texts::LogNavigationStarted) > started;
        }));
        Host()->NavigateToQrCodeResult(value);
        return std::string(texts::QrCodeRoute) + value;
    }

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
// tried again each time, also once the tries wait (how long is the headless tests' matter).
TEST_F(PageEndToEnd, AProcessThatEndsAtEveryLoadIsTriedAgainAndThePageWorks) {
    RunApp([&] {
        ASSERT_TRUE(PageOnMirroringRoute());
        for (int end = 0; end < 3; ++end) {
            const size_t loads = Reports("loaded", "/index.html");
            ASSERT_TRUE(KillWebProcess());
            ASSERT_TRUE(MoreReports("loaded", "/index.html", loads))
                << "try " << end << ". " << WhatIsShown();
        }
        EXPECT_EQ(log_.Count(texts::LogReloadShownPage), 3);
        ExpectThePageWorks();
    });
}

// Two loads of the application's in a row, then a route while the second is on its way: the
// newest load is the one on its way, and the route waits for it, whatever the engine reports of
// the load it replaced.
TEST_F(PageEndToEnd, TwoLoadsInARowThenARouteBringTheSecondPageOnceWithTheRoute) {
    const std::string late = std::string(demo::kLateOncePrefix) + "home.html";
    RunApp([&] {
        ASSERT_TRUE(PageOnMirroringRoute());
        RunInPage("location.href = '/commands.html'");
        ASSERT_TRUE(PageShown("/commands.html"));
        Host()->LoadUrl(service_->StartUrl(), false);
        Host()->LoadUrl(service_->BaseUrl() + late, false);
        ASSERT_TRUE(RunUntil([&] { return service_->AnswersHeld() > 0; }));
        EXPECT_TRUE(PageUrl().starts_with(service_->BaseUrl() + late)) << PageUrl();
        Host()->NavigateToQrCodeResult("held");
        const std::string route = std::string(texts::QrCodeRoute) + "held";
        EXPECT_TRUE(MoreReports("route", route, 0)) << WhatIsShown();
        ASSERT_TRUE(PageShown(late));
        EXPECT_TRUE(PageUrl().ends_with(route)) << PageUrl();
        EXPECT_EQ(PageRequests(late), 1U);
        EXPECT_EQ(Reports("loaded", late), 1U);
    });
}

// A route given while the page's own link is on its way never cancels the link: it waits, and the
// link's page shows, with the route.
TEST_F(PageEndToEnd, ARouteWhileThePagesLinkIsOnItsWayLetsTheLinksPageShow) {
    const std::string link = std::string(demo::kLateOncePrefix) + "commands.html";
    RunApp([&] {
        ASSERT_TRUE(PageOnMirroringRoute());
        const std::string route = RouteWhileALinkIsOnItsWay(link, "during-link");
        ASSERT_TRUE(PageShown(link));
        EXPECT_TRUE(MoreReports("route", route, 0)) << WhatIsShown();
        EXPECT_TRUE(RunUntil([&] { return PageUrl().ends_with(route); })) << PageUrl();
        EXPECT_EQ(log_.Count(fmt::format(fmt::runtime(texts::LogProvisionalFailed),
                                         platform::kCancelledErrorCode, "")),
                  0);
    });
}

// A route waiting for the page's link goes with the link that replaces it: the engine gives up the
// first link as it takes the second, and the route never cancels the second.
TEST_F(PageEndToEnd, ARouteWaitingForThePagesLinkGoesWithTheLinkThatReplacesIt) {
    const std::string link = std::string(demo::kLateOncePrefix) + "commands.html";
    RunApp([&] {
        ASSERT_TRUE(PageOnMirroringRoute());
        const std::string route = RouteWhileALinkIsOnItsWay(link, "between-links");
        RunInPage("location.href = '/home.html'");
        ASSERT_TRUE(PageShown("/home.html"));
        EXPECT_TRUE(MoreReports("route", route, 0)) << WhatIsShown();
        EXPECT_TRUE(RunUntil([&] { return PageUrl().ends_with(route); })) << PageUrl();
        EXPECT_EQ(PageRequests("/home.html"), 1U);
    });
}

// A frame of the page that navigates again and again holds a route back only for a moment: the
// engine does not tell its navigations from the page's, whose start the route would wait for.
TEST_F(PageEndToEnd, AFrameNavigatingAgainAndAgainHoldsARouteOnlyForAMoment) {
    RunApp([&] {
        ASSERT_TRUE(PageOnMirroringRoute());
        const size_t loads = Reports("loaded", "/index.html");
        RunInPage(
            "{ const f = document.createElement('iframe'); document.body.appendChild(f);"
            "  setInterval(() => { f.src = '/texts.js?frame=' + Date.now(); }, 20); }");
        ASSERT_TRUE(RunUntil([&] {
            return service_->WaitForRequest(
                [](const demo::SeenRequest& r) { return r.params.contains("frame"); }, 0ms);
        }));
        Host()->NavigateToQrCodeResult("beside-a-frame");
        const std::string route = std::string(texts::QrCodeRoute) + "beside-a-frame";
        EXPECT_TRUE(MoreReports("route", route, 0, 3s)) << WhatIsShown();
        EXPECT_TRUE(PageUrl().ends_with(route)) << PageUrl();
        EXPECT_EQ(Reports("loaded", "/index.html"), loads);
    });
}

// A route given while the page is dead and its next try waits (the process ended again soon after
// the last try) goes with that try: the page that comes back shows it.
TEST_F(PageEndToEnd, ARouteWhileThePageIsDeadArrivesAtThePageThatComesBack) {
    RunApp([&] {
        ASSERT_TRUE(PageOnMirroringRoute());
        const size_t loads = Reports("loaded", "/index.html");
        ASSERT_TRUE(KillWebProcess());
        ASSERT_TRUE(MoreReports("loaded", "/index.html", loads, 10s)) << WhatIsShown();
        const std::string waits = fmt::format(fmt::runtime(texts::LogWebProcessEnded), "crashed",
                                              app::kFirstRetryWait.count());
        ASSERT_TRUE(KillWebProcess());
        ASSERT_TRUE(RunUntil([&] { return log_.Count(waits) == 1; }));
        // The engine has forgotten the page, as the headless view does.
        EXPECT_EQ(PageUrl(), "");
        Host()->NavigateToQrCodeResult("while dead");
        const std::string route = std::string(texts::QrCodeRoute) + "while%20dead";
        EXPECT_TRUE(MoreReports("route", route, 0)) << WhatIsShown();
        ASSERT_TRUE(PageShown("/index.html"));
        EXPECT_TRUE(PageUrl().ends_with(route)) << PageUrl();
        EXPECT_EQ(log_.Count(texts::LogRouteHeldForOwedLoad), 1);
        EXPECT_EQ(log_.Count(texts::LogRouteDropped), 0);
    });
}

// After the page changed its own URL, or after one of its links failed before committing, routes
// still move within the page, each in turn; and a route left over never takes the user's next
// link back.
TEST_F(PageEndToEnd, RoutesArriveInTurnAfterThePageChangesItsUrlOrALinkFailsAndTheNextLinkStands) {
    int closed_port = 0;
    {
        demo::DemoService gone(demo::DemoService::DefaultPagesFolder());
        closed_port = gone.Port();
    }
    const std::string failed_provisional(
        std::string_view(texts::LogProvisionalFailed)
            .substr(0, std::string_view(texts::LogProvisionalFailed).find('{')));
    struct Case {
        const char* what;
        std::string script;
        const char* page;  // where it happens
        const char* next;  // the page the user's link leads to
    };
    const Case cases[] = {
        {"the page replaced its URL", "history.replaceState(null, '', '/index.html?replaced=1')",
         "/index.html", "/home.html"},
        {"a link failed", "location.href = 'http://127.0.0.1:" + std::to_string(closed_port) + "/'",
         "/home.html", "/index.html"},
    };
    RunApp([&] {
        ASSERT_TRUE(PageOnMirroringRoute());
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            const int failures = log_.Count(failed_provisional);
            RunInPage(c.script);
            if (c.script.starts_with("history")) {
                ASSERT_TRUE(RunUntil([&] { return PageUrl().ends_with("?replaced=1"); }))
                    << PageUrl();
            } else {
                ASSERT_TRUE(RunUntil([&] { return log_.Count(failed_provisional) > failures; }));
                ASSERT_TRUE(PageShown(c.page));
            }
            for (const std::string value : {"one", "two", "three"}) {
                const std::string route = std::string(texts::QrCodeRoute) + value;
                const size_t before = Reports("route", route);
                Host()->NavigateToQrCodeResult(value);
                EXPECT_TRUE(MoreReports("route", route, before)) << WhatIsShown();
            }
            // The page tells the service over the network, the engine tells the view over its own
            // channel: the view may hear of the last move a moment after the service did.
            EXPECT_TRUE(RunUntil([&] {
                return PageUrl().ends_with(std::string(texts::QrCodeRoute) + "three");
            })) << PageUrl();
            EXPECT_TRUE(PageShown(c.page));

            const size_t back = PageRequests(c.page);
            RunInPage("document.querySelector('a[href=\"" + std::string(c.next) + "\"]').click()");
            ASSERT_TRUE(PageShown(c.next));
            const auto web = MainWebView();
            ASSERT_TRUE(web);
            ASSERT_TRUE(WaitForFrames(*web));
            EXPECT_TRUE(PageUrl().starts_with(service_->BaseUrl() + c.next)) << PageUrl();
            EXPECT_EQ(PageRequests(c.page), back);
        }
    });
}

// The route held for a page still on its way goes to the page that comes back after the web
// process ended: the mirroring route given at launch, and a scan result's.
TEST_F(PageEndToEnd, ARouteHeldForAPageOnItsWayGoesToThePageThatComesBackAfterAnEnd) {
    const std::string late_start = std::string(demo::kLateOncePrefix) + "index.html";
    demo::WriteDemoBundle(
        home_->Path() / "bundle",
        {service_->BaseUrl() + late_start, service_->HomeUrl(), service_->ServiceUrl(), {}, 0});
    // The engine has asked for the page, whose answer the service holds back.
    const auto asked = [&] { return RunUntil([&] { return service_->AnswersHeld() > 0; }); };
    RunApp([&] {
        struct Case {
            const char* what;
            std::string path;
            std::function<void()> route;
            std::string route_text;
        };
        const std::string late_home = std::string(demo::kLateOncePrefix) + "home.html";
        const Case cases[] = {
            {"mirroring at launch", late_start, [] {}, std::string(texts::MirroringRoute)},
            {"a scan result", late_home,
             [&] {
                 Host()->LoadUrl(service_->BaseUrl() + late_home, false);
                 ASSERT_TRUE(asked());
                 Host()->NavigateToQrCodeResult("ticket 7");
             },
             std::string(texts::QrCodeRoute) + "ticket%207"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            c.route();
            // The route waits for the page.
            ASSERT_TRUE(asked());
            ASSERT_TRUE(RunUntil([&] { return PageUrl().ends_with(c.route_text); })) << PageUrl();
            ASSERT_EQ(Reports("loaded", c.path), 0U);
            ASSERT_TRUE(KillWebProcess());
            EXPECT_TRUE(MoreReports("route", c.route_text, 0)) << WhatIsShown();

            ASSERT_TRUE(PageShown(c.path));
            EXPECT_TRUE(PageUrl().ends_with(c.route_text)) << PageUrl();
        }
    });
}

}  // namespace
}  // namespace exhibra::desktop_test
