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
                                    l.LoadingEnded();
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
                                   l.Started();
                                   EXPECT_TRUE(l.Committed(kPage));
                               },
                               true},
                      // The commit of the load it replaced comes first, then its own.
                      HeldCase{"CommitsAfterTheLoadItReplaced",
                               [](PageLoad& l) {
                                   EXPECT_FALSE(l.Committed(kOther));
                                   EXPECT_TRUE(l.LoadOnItsWay());
                                   l.Started();
                                   EXPECT_TRUE(l.Committed(kPage));
                               },
                               true},
                      HeldCase{"ALinkOfThePageReplacesIt",
                               [](PageLoad& l) {
                                   l.Started();
                                   l.Failed();
                                   l.Started();
                                   EXPECT_FALSE(l.Committed(kOther));
                               },
                               false},
                      HeldCase{"Fails",
                               [](PageLoad& l) {
                                   l.Started();
                                   l.Failed();
                               },
                               false},
                      HeldCase{"AnotherLoad",
                               [](PageLoad& l) {
                                   EXPECT_EQ(l.Load(kOther, kPage), Step::NewLoad);
                                   l.Started();
                                   EXPECT_FALSE(l.Committed(kOther));
                               },
                               false},
                      HeldCase{"TheProcessEnds", [](PageLoad& l) { l.ProcessEnded(); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A load of the application's that the engine ends with no commit and no failure is given once
// more, then dropped; one the engine never started is dropped at once.
TEST(PageLoad, ALoadEndedUnreportedIsGivenOnceMore) {
    PageLoad load;
    ASSERT_EQ(load.Load(kPage, std::nullopt), Step::NewLoad);
    EXPECT_EQ(load.LoadingEnded(), std::nullopt) << "not started";
    EXPECT_FALSE(load.LoadOnItsWay());

    ASSERT_EQ(load.Load(kPage, std::nullopt), Step::NewLoad);
    load.Started();
    EXPECT_EQ(load.LoadingEnded(), kPage);
    EXPECT_TRUE(load.LoadOnItsWay());
    load.Started();
    EXPECT_EQ(load.LoadingEnded(), std::nullopt);
    EXPECT_FALSE(load.LoadOnItsWay());

    // A page made from a string is never given again.
    load.LoadHtml("about:blank");
    load.Started();
    EXPECT_EQ(load.LoadingEnded(), std::nullopt);
    EXPECT_FALSE(load.LoadOnItsWay());
}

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
