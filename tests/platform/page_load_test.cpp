// The desktop web view's load model, fed what the engine reports, without the engine.
#include "platform/desktop/page_load.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace exhibra::platform::desktop {
namespace {

using Step = PageLoad::Step;

const std::string kPage = "http://h/index.html?flag=1";
const std::string kOther = "http://h/home.html";

// The engine shows `url` once the application's load of it has committed.
void Show(PageLoad& load, const std::string& url) {
    ASSERT_EQ(load.Load(url, url), Step::NewLoad);
    load.Decided(true);
    load.Started();
    load.Committed(url);
}

struct RouteCase {
    const char* name;
    std::function<void(PageLoad&)> before;
    std::string url;
    std::optional<std::string> engine_url;  // what the engine shows as the route comes
    Step step;
};

class RouteOverTheDocument : public ::testing::TestWithParam<RouteCase> {};

// A route moves within whatever document the engine shows once nothing is on its way, whatever
// path the last load took; three in a row all move. One that starts a load has the next ones wait
// for it.
TEST_P(RouteOverTheDocument, MovesWithinItOnlyWhenItChangesTheFragmentAlone) {
    const RouteCase& c = GetParam();
    PageLoad load;
    c.before(load);
    Step expected = c.step;
    for (const std::string value : {"one", "two", "three"}) {
        EXPECT_EQ(load.Load(c.url + value, c.engine_url), expected) << value;
        if (expected == Step::MoveWithinPage) {
            EXPECT_FALSE(load.LoadOnItsWay());
            EXPECT_EQ(load.ShownDocument(std::nullopt), c.url + value);
        } else {
            expected = Step::HoldRoute;
            EXPECT_EQ(load.HeldRoute(),
                      value == "one" ? std::nullopt : std::optional<std::string>(c.url + value));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RouteOverTheDocument,
    ::testing::Values(RouteCase{"Shown", [](PageLoad& l) { Show(l, kPage); }, kPage + "#/r/", kPage,
                                Step::MoveWithinPage},
                      RouteCase{"OnARouteAlready", [](PageLoad& l) { Show(l, kPage + "#/m"); },
                                kPage + "#/r/", kPage + "#/m", Step::MoveWithinPage},
                      RouteCase{"AfterThePageReplacedItsUrl", [](PageLoad& l) { Show(l, kPage); },
                                "http://h/index.html?replaced=1#/r/",
                                "http://h/index.html?replaced=1", Step::MoveWithinPage},
                      RouteCase{"AfterALinkFailedBeforeCommitting",
                                [](PageLoad& l) {
                                    Show(l, kPage);
                                    l.Started();
                                    l.Failed();
                                },
                                kPage + "#/r/", kPage, Step::MoveWithinPage},
                      RouteCase{"AfterALoadTheEngineRefused",
                                [](PageLoad& l) {
                                    Show(l, kPage);
                                    l.Load(kOther, kOther);
                                    l.Decided(false);
                                },
                                kPage + "#/r/", kPage, Step::MoveWithinPage},
                      RouteCase{"AfterThePageMovedWithinIt",
                                [](PageLoad& l) {
                                    Show(l, kPage);
                                    EXPECT_FALSE(l.PageAllowed(kPage + "#top"));
                                },
                                kPage + "#/r/", kPage, Step::MoveWithinPage},
                      // A frame's navigation, which the engine never starts in the view.
                      RouteCase{"AfterTheWaitForThePagesLoadLapsed",
                                [](PageLoad& l) {
                                    Show(l, kPage);
                                    EXPECT_TRUE(l.PageAllowed(kOther));
                                    EXPECT_FALSE(l.PageWaitLapsed());
                                },
                                kPage + "#/r/", kPage, Step::MoveWithinPage},
                      RouteCase{"AnotherDocument", [](PageLoad& l) { Show(l, kPage); },
                                kOther + "#/r/", kPage, Step::NewLoad},
                      RouteCase{"NoneCommitted", [](PageLoad&) {}, kPage + "#/r/", std::nullopt,
                                Step::NewLoad},
                      RouteCase{"AfterTheProcessEnded",
                                [](PageLoad& l) {
                                    Show(l, kPage);
                                    l.ProcessEnded();
                                },
                                kPage + "#/r/", kPage, Step::NewLoad}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PageLoad, TheVeryUrlShownLoadsAnew) {
    PageLoad load;
    Show(load, kPage + "#/r");
    EXPECT_EQ(load.Load(kPage + "#/r", kPage + "#/r"), Step::NewLoad);
}

struct HeldCase {
    const char* name;
    std::function<void(PageLoad&)> then;  // after the route was held
    bool given;                           // the route is given at the commit of kPage
};

class HeldRoute : public ::testing::TestWithParam<HeldCase> {};

// A route for the application's load on its way waits for it and goes only to it: not to a
// page's link that replaced it, nor past a failure, another load or the process's end.
TEST_P(HeldRoute, GoesOnlyToTheLoadItWasHeldFor) {
    PageLoad load;
    Show(load, kOther);
    ASSERT_EQ(load.Load(kPage, kPage), Step::NewLoad);
    ASSERT_EQ(load.Load(kPage + "#/r/one", kPage), Step::HoldRoute);
    ASSERT_EQ(load.Load(kPage + "#/r/two", kPage), Step::HoldRoute);
    EXPECT_EQ(load.HeldRoute(), kPage + "#/r/two");
    GetParam().then(load);
    if (GetParam().given) {
        EXPECT_EQ(load.TakeHeldRoute(), kPage + "#/r/two");
        EXPECT_EQ(load.Load(kPage + "#/r/two", kPage), Step::MoveWithinPage);
    } else {
        EXPECT_EQ(load.HeldRoute(), std::nullopt);
    }
    EXPECT_FALSE(load.LoadOnItsWay());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeldRoute,
    ::testing::Values(HeldCase{"Commits",
                               [](PageLoad& l) {
                                   l.Decided(true);
                                   l.Started();
                                   EXPECT_TRUE(l.Committed(kPage));
                               },
                               true},
                      // The commit of the load it replaced comes first, then its own.
                      HeldCase{"CommitsAfterTheLoadItReplaced",
                               [](PageLoad& l) {
                                   EXPECT_FALSE(l.Committed(kOther));
                                   EXPECT_TRUE(l.LoadOnItsWay());
                                   l.Decided(true);
                                   l.Started();
                                   EXPECT_TRUE(l.Committed(kPage));
                               },
                               true},
                      HeldCase{"ALinkOfThePageReplacesIt",
                               [](PageLoad& l) {
                                   l.Decided(true);
                                   l.Started();
                                   l.Failed();
                                   l.Started();
                                   EXPECT_FALSE(l.Committed(kOther));
                               },
                               false},
                      HeldCase{"Fails",
                               [](PageLoad& l) {
                                   l.Decided(true);
                                   l.Started();
                                   l.Failed();
                               },
                               false},
                      HeldCase{"AnotherLoad",
                               [](PageLoad& l) {
                                   EXPECT_EQ(l.Load(kOther, kPage), Step::NewLoad);
                                   l.Decided(true);
                                   l.Started();
                                   EXPECT_FALSE(l.Committed(kOther));
                               },
                               false},
                      HeldCase{"IsRefused", [](PageLoad& l) { l.Decided(false); }, false},
                      HeldCase{"TheProcessEnds", [](PageLoad& l) { l.ProcessEnded(); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A load of the application's that the engine started and then ended with no commit and no
// failure is given once more, then dropped; one not started yet is still on its way (the loading
// that ended was the one it replaced), and one refused is dropped at once.
TEST(PageLoad, ALoadEndedUnreportedIsGivenOnceMore) {
    PageLoad load;
    ASSERT_EQ(load.Load(kPage, std::nullopt), Step::NewLoad);
    EXPECT_EQ(load.LoadingEnded(), std::nullopt);
    EXPECT_TRUE(load.LoadOnItsWay()) << "its action is still to come";
    load.Decided(true);
    EXPECT_EQ(load.LoadingEnded(), std::nullopt);
    EXPECT_TRUE(load.LoadOnItsWay()) << "allowed, not started";
    load.Decided(false);
    EXPECT_FALSE(load.LoadOnItsWay());

    ASSERT_EQ(load.Load(kPage, std::nullopt), Step::NewLoad);
    load.Decided(true);
    load.Started();
    EXPECT_EQ(load.LoadingEnded(), kPage);
    EXPECT_TRUE(load.LoadOnItsWay());
    load.Decided(true);
    load.Started();
    EXPECT_EQ(load.LoadingEnded(), std::nullopt);
    EXPECT_FALSE(load.LoadOnItsWay());

    // A page made from a string is never given again.
    load.LoadHtml("about:blank");
    load.Started();
    EXPECT_EQ(load.LoadingEnded(), std::nullopt);
    EXPECT_FALSE(load.LoadOnItsWay());
}

// Two loads of the application's in a row: what the engine reports of the first (its loading
// ending, its failure, its commit) before the second's action comes leaves the second on its way,
// named by its URL (the engine shows the document before meanwhile), and a route given meanwhile,
// on either URL, goes to the second page as it arrives after the server's redirect.
TEST(PageLoad, TheNewestOfTwoLoadsInARowIsTheOneOnItsWay) {
    const std::string late = "http://h/late.html";
    const std::string moved = "http://h/moved.html?x=1";
    for (const std::string& base : {late, kOther}) {
        SCOPED_TRACE(base);
        PageLoad load;
        Show(load, kOther);
        ASSERT_EQ(load.Load(kPage, kOther), Step::NewLoad);
        ASSERT_EQ(load.Load(late, kPage), Step::NewLoad);
        EXPECT_EQ(load.LoadingEnded(), std::nullopt);
        EXPECT_FALSE(load.Failed());
        EXPECT_FALSE(load.Committed(kOther));
        EXPECT_EQ(load.PendingUrl(), late);
        EXPECT_EQ(load.Load(base + "#/r/held", kOther), Step::HoldRoute);
        EXPECT_EQ(load.PendingUrl(), base + "#/r/held");
        load.Decided(true);
        load.Redirected(moved);
        load.Started();
        EXPECT_TRUE(load.Committed(moved));
        EXPECT_EQ(load.TakeHeldRoute(), moved + "#/r/held");
        EXPECT_EQ(load.Load(moved + "#/r/held", moved), Step::MoveWithinPage);
    }
}

// A route given while the page's own load (a link) is on its way never cancels it: it waits, and
// goes to the page that commits, or to the page that stays when the link comes to nothing.
struct LinkOutcome {
    const char* name;
    std::function<bool(PageLoad&)> outcome;  // true when the route is to be given now
    std::optional<std::string> document;     // where it goes; none: dropped
};

class RouteWhileALinkIsOnItsWay : public ::testing::TestWithParam<LinkOutcome> {};

TEST_P(RouteWhileALinkIsOnItsWay, WaitsForTheLinksOutcome) {
    PageLoad load;
    Show(load, kPage);
    load.Started();  // the page's link
    ASSERT_EQ(load.Load(kPage + "#/r/one", kPage), Step::HoldRoute);
    ASSERT_EQ(load.Load(kPage + "#/r/two", kPage), Step::HoldRoute);
    EXPECT_EQ(load.PendingUrl(), kPage + "#/r/two");
    const auto& document = GetParam().document;
    EXPECT_EQ(GetParam().outcome(load), document.has_value());
    EXPECT_FALSE(load.LoadOnItsWay());
    EXPECT_EQ(load.TakeHeldRoute(),
              document ? std::optional<std::string>(*document + "#/r/two") : std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, RouteWhileALinkIsOnItsWay,
    ::testing::Values(
        LinkOutcome{"Commits", [](PageLoad& l) { return l.Committed(kOther); }, kOther},
        // The application's answer is not for another site's page.
        LinkOutcome{"CommitsAtAnotherSite",
                    [](PageLoad& l) { return l.Committed("http://elsewhere/page.html"); },
                    std::nullopt},
        LinkOutcome{"Fails", [](PageLoad& l) { return l.Failed(); }, kPage},
        LinkOutcome{"EndsUnreported",
                    [](PageLoad& l) { return !l.LoadingEnded() && l.HeldRoute().has_value(); },
                    kPage}),
    [](const auto& info) { return std::string(info.param.name); });

// A route waiting for the page's link that the page replaces by another: the engine reports the
// first link's end before it offers the second. The route waits for the second as it starts, and
// for as long as the engine takes to start it.
struct NextLink {
    const char* name;
    std::function<bool(PageLoad&)> then;  // true when the route is to be given now
    std::optional<std::string> document;  // where it goes; none: dropped
};

class RouteWhenThePageReplacesItsLink : public ::testing::TestWithParam<NextLink> {};

TEST_P(RouteWhenThePageReplacesItsLink, WaitsForTheNextLink) {
    PageLoad load;
    Show(load, kPage);
    load.Started();  // the page's first link
    ASSERT_EQ(load.Load(kPage + "#/r/held", kPage), Step::HoldRoute);
    load.Failed();
    EXPECT_TRUE(load.PageAllowed(kOther));
    EXPECT_TRUE(load.RouteWaits());
    EXPECT_EQ(load.Load(kPage + "#/r/held", kPage), Step::HoldRoute);
    const auto& document = GetParam().document;
    EXPECT_EQ(GetParam().then(load), document.has_value());
    EXPECT_FALSE(load.RouteWaits());
    EXPECT_EQ(load.TakeHeldRoute(),
              document ? std::optional<std::string>(*document + "#/r/held") : std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, RouteWhenThePageReplacesItsLink,
    ::testing::Values(NextLink{"Commits",
                               [](PageLoad& l) {
                                   l.Started();
                                   EXPECT_TRUE(l.RouteWaits());
                                   EXPECT_FALSE(l.PageWaitLapsed()) << "started: no wait left";
                                   return l.Committed(kOther);
                               },
                               kOther},
                      NextLink{"NeverStarts", [](PageLoad& l) { return l.PageWaitLapsed(); },
                               kPage},
                      NextLink{"ALoadOfTheApplicationsReplacesIt",
                               [](PageLoad& l) {
                                   EXPECT_EQ(l.Load("http://h/third.html", kPage), Step::NewLoad);
                                   l.Decided(true);
                                   l.Started();
                                   return l.Committed("http://h/third.html");
                               },
                               std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// While a load is on its way the engine shows its URL; the document shown is still the last one
// that committed.
TEST(PageLoad, TheDocumentShownIsTheEnginesOnceNothingIsOnItsWay) {
    PageLoad load;
    EXPECT_EQ(load.ShownDocument(kPage), std::nullopt);
    Show(load, kPage);
    EXPECT_EQ(load.ShownDocument(kPage + "#moved"), kPage + "#moved");
    load.Started();  // a link of the page
    EXPECT_EQ(load.ShownDocument(kOther), kPage);
    load.Committed(kOther);
    EXPECT_EQ(load.ShownDocument(kOther), kOther);
    load.ProcessEnded();
    EXPECT_EQ(load.ShownDocument(kOther), std::nullopt);
}

}  // namespace
}  // namespace exhibra::platform::desktop
