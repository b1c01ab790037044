// Routes back to the page, the marked-page test, the home page and the page scripts.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/shell/barcode_scanner_view_controller.h"
#include "app/shell/url_helper.h"
#include "app/texts.h"
#include "shell/shell_fixture.h"

namespace exhibra::app::testing {
namespace {

using Route = std::function<void(WebViewController&)>;

// One row of the table below. The test shows page, calls navigate, and compares loaded with both
// the URL that was requested and the address the controller then holds. With nullopt the number of
// requests must stay as it was, so a row can't confuse "loads nothing" with "loads the page
// again".
struct RouteCase {
    const char* name;
    std::string page;
    Route navigate;
    std::optional<std::string> loaded;  // nullopt: nothing is loaded
};

class Routes : public ShellTest, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(Routes, CutThePageAtItsFirstHashAndAppendRouteAndValue) {
    Launch();
    ShowPage(GetParam().page);
    // Counted after the page is shown, so the requests of the launch and of the page itself don't
    // count as the route's.
    const size_t before = RequestedUrls().size();
    GetParam().navigate(Main());
    Host().RunUntilIdle();
    const auto requested = RequestedUrls();
    if (GetParam().loaded) {
        // Exactly one request: a route that loaded the bare page first and then the fragment would
        // fail here.
        ASSERT_EQ(requested.size(), before + 1);
        EXPECT_EQ(requested.back(), *GetParam().loaded);
        EXPECT_EQ(Main().CurrentUrl(), *GetParam().loaded);
    } else {
        // A null value on an escaping route ends here: no bare route is loaded, as it is for a
        // null on the fallback route.
        EXPECT_EQ(requested.size(), before);
    }
    // Checked for both outcomes: a route that loads nothing does so without telling the user.
    EXPECT_TRUE(VisibleAlertTitles().empty());
}

// No hash in this page, so the query stays and the route follows it: "...index.html?lang=en" +
// route + value.
const std::string kRoutesPage = "http://h/app/index.html?lang=en";
const std::string kHashed = "http://h/app/index.html#/scan/qr/old#inner";
// The texts are string views, which don't turn into a std::string by themselves; the joins below
// need one.
std::string R(std::string_view route) {
    return std::string(route);
}

// One test per row, named by the row, so names must be unique and made of letters and digits. The
// deep link rows show two rules. A missing key leaves its place empty but keeps both joins, so
// "exhibit=4&guide=en%20gb" gives "4", join, nothing, join, "en%20gb" and the third value stays
// third. Each query value is decoded once and escaped again: "%2541" becomes "%41" and then
// "%2541", while "x+y" reads as "x y" and goes out as "x%20y".
INSTANTIATE_TEST_SUITE_P(
    Table, Routes,
    ::testing::Values(
        RouteCase{"WholeUrlWithoutHash", kRoutesPage,
                  [](auto& c) { c.NavigateToCode39Result("AB-12"); },
                  kRoutesPage + R(texts::Code39Route) + "AB-12"},
        RouteCase{"TwoHashesUnescaped", kHashed,
                  [](auto& c) { c.NavigateToCode39AltResult("X.1"); },
                  "http://h/app/index.html" + R(texts::Code39AltRoute) + "X.1"},
        RouteCase{"EscapedSpaceAndAmpersand", kRoutesPage,
                  [](auto& c) { c.NavigateToQrCodeResult("a b&c=d/é~"); },
                  kRoutesPage + R(texts::QrCodeRoute) + "a%20b%26c%3Dd%2F%C3%A9~"},
        RouteCase{"Pdf417Escaped", kHashed, [](auto& c) { c.NavigateToPdf417Result("@A#1"); },
                  "http://h/app/index.html" + R(texts::Pdf417Route) + "%40A%231"},
        // The routes that take a value as read escape it in full as well: the page decodes
        // once and gets it back, '%' and '/' included.
        RouteCase{"AsReadValuesAreEscapedInFullToo", kRoutesPage,
                  [](auto& c) { c.NavigateToCode39Result("a b&c=d/$%+"); },
                  kRoutesPage + R(texts::Code39Route) + "a%20b%26c%3Dd%2F%24%25%2B"},
        RouteCase{"AsReadHashAndQuestionMarkEscaped", kRoutesPage,
                  [](auto& c) { c.NavigateToAppFallback("x#y?z"); },
                  kRoutesPage + R(texts::AppFallbackRoute) + "x%23y%3Fz"},
        RouteCase{"NullOnUnescapedAddsNothing", kRoutesPage,
                  [](auto& c) { c.NavigateToAppFallback(std::nullopt); },
                  kRoutesPage + R(texts::AppFallbackRoute)},
        RouteCase{"NullOnEscapedLoadsNothing", kRoutesPage,
                  [](auto& c) { c.NavigateToQrCodeResult(std::nullopt); }, std::nullopt},
        RouteCase{"UploadDone", kHashed, [](auto& c) { c.NavigateToUploadDoneRoute(); },
                  "http://h/app/index.html" + R(texts::UploadDoneRoute)},
        RouteCase{"Mirroring", kRoutesPage, [](auto& c) { c.NavigateToMirroringRoute(); },
                  kRoutesPage + R(texts::MirroringRoute)},
        RouteCase{"Spare", kRoutesPage, [](auto& c) { c.NavigateToSpareRoute(); },
                  kRoutesPage + R(texts::SpareRoute)},
        RouteCase{"SpareTwo", kRoutesPage, [](auto& c) { c.NavigateToSpareRoute2(); },
                  kRoutesPage + R(texts::SpareRoute2)},
        RouteCase{"DeepLinkMissingSecondKey", kHashed,
                  [](auto& c) { c.NavigateWithQuery("exhibit=4&guide=en%20gb"); },
                  "http://h/app/index.html" + R(texts::DeepLinkRoute) + "4" +
                      R(texts::DeepLinkJoin) + R(texts::DeepLinkJoin) + "en%20gb"},
        RouteCase{"DeepLinkValuesEscapedInFull", kRoutesPage,
                  [](auto& c) { c.NavigateWithQuery("exhibit=a%2Fb&hall=%2541&guide=x+y"); },
                  kRoutesPage + R(texts::DeepLinkRoute) + "a%2Fb" + R(texts::DeepLinkJoin) +
                      "%2541" + R(texts::DeepLinkJoin) + "x%20y"}),
    [](const auto& info) { return std::string(info.param.name); });

// Stricter than being different: no route may begin with another one. Values follow the route
// directly, so with "#/a" and "#/ab" the page could not tell the second route from the first with
// the value "b".
TEST(RouteTexts, EveryRouteBeginsWithAHashAndAllDiffer) {
    // Written out by hand: a new route is checked only once it is added here.
    const std::vector<std::string_view> routes = {texts::Pdf417Route,      texts::QrCodeRoute,
                                                  texts::Code39Route,      texts::Code39AltRoute,
                                                  texts::AppFallbackRoute, texts::UploadDoneRoute,
                                                  texts::MirroringRoute,   texts::SpareRoute,
                                                  texts::SpareRoute2,      texts::DeepLinkRoute};
    for (size_t i = 0; i < routes.size(); ++i) {
        // The next route cuts the address at its first hash. A route without one would stay in the
        // address, and the next would be added behind it. The route must also not be empty, since
        // front() needs a character.
        EXPECT_EQ(routes[i].front(), '#') << routes[i];
        // Each pair is met once, with j below i, which is why the check below looks in both
        // directions.
        for (size_t j = 0; j < i; ++j)
            EXPECT_FALSE(routes[i].starts_with(routes[j]) || routes[j].starts_with(routes[i]))
                << routes[i] << " " << routes[j];
    }
}

// The controller is built directly and its view never loaded. Routes are then ignored, but loading
// the home page throws, so a caller must have a page before asking for that.
TEST_F(ShellTest, WithoutAPageRoutesDoNothing) {
    MakeHost();
    WebViewController controller(kStartUrl, false, false, false, false);
    controller.NavigateToQrCodeResult("x");
    controller.NavigateWithQuery("exhibit=1");
    // The address has not moved either. This differs from a route called offline on a loaded page,
    // which does change the address.
    EXPECT_EQ(controller.CurrentUrl(), kStartUrl);
    EXPECT_FALSE(controller.IsOnMarkedPage());
    EXPECT_THROW(controller.LoadHomePage(), std::exception);
}

// A route first becomes the current address and is then loaded if there is a network. The failed
// load therefore loses nothing: the later plain reload needs no route and still arrives at it.
TEST_F(ShellTest, OfflineRouteShowsTheAlertAndKeepsTheRouteForTheNextLoad) {
    Launch();
    ShowPage(kRoutesPage);
    // These are the host's network routes, not page routes. They are taken away after the page is
    // shown, so that the route call is the first to meet the missing network.
    Host().SetRoutes(kNoRoutes);
    const size_t before = RequestedUrls().size();
    Main().NavigateToUploadDoneRoute();
    Host().RunUntilIdle();
    EXPECT_EQ(RequestedUrls().size(), before);
    EXPECT_EQ(VisibleAlertTitles(),
              std::vector<std::string>{std::string(texts::ConnectionErrorTitle)});
    // The address has moved although nothing was requested; this is what LoadCurrentUrl sends
    // further down.
    EXPECT_EQ(Main().CurrentUrl(), kRoutesPage + std::string(texts::UploadDoneRoute));
    Host().SetRoutes(kGatewayRoutes);
    Main().LoadCurrentUrl();
    Host().RunUntilIdle();
    EXPECT_EQ(RequestedUrls().back(), kRoutesPage + std::string(texts::UploadDoneRoute));
}

// The markers are searched as plain text, so "unmarked=1" and "marked=10" count because both
// contain "marked=1", while "/staff.html" lacks the closing slash of "/staff/". A fragment in the
// form the application writes is left out of the search. That form has escaped values, three of
// them in a deep link: "a/staff/b" fits it, but "a/staff/b/c" has four parts, and a raw slash
// after the QR route can't come from an escaped value. Those two are searched like any page
// address.
TEST_F(ShellTest, MarkedPagesAreFoundAnywhereInTheUrlInAnyLetterCase) {
    Launch();
    const std::string route(texts::QrCodeRoute);
    const std::string deep_link(texts::DeepLinkRoute);
    for (const auto& [url, marked] : std::vector<std::pair<std::string, bool>>{
             {"http://h/STAFF/index.html", true},
             {"http://h/x?MARKED=1", true},
             {"http://h/x?a=2&marked=1#top", true},
             {"http://h/x?unmarked=1", true},
             {"http://h/x?marked=10", true},
             {"http://h/x?next=/staff/", true},
             {"http://h/marked=1/", true},
             // The page's own hash routes.
             {"http://h/index.html#/staff/", true},
             {"http://h/x#/tour?marked=1", true},
             {"http://h/x#/Staff/Rota", true},
             {"http://h/staff.html", false},
             {"http://h/index.html", false},
             // The application's routes and their values.
             {"http://h/x" + deep_link + "a/staff/b", false},
             {"http://h/x" + deep_link + "A/STAFF/B", false},
             {"http://h/x" + route + "marked%3D1", false},
             // Not the route's form: the page wrote it.
             {"http://h/x" + route + "a/staff/", true},
             {"http://h/x" + deep_link + "a/staff/b/c", true}}) {
        // The same controller shows all the pages in turn, so an answer kept from an earlier page
        // would fail where the expected value changes.
        ShowPage(url);
        EXPECT_EQ(Main().IsOnMarkedPage(), marked) << url;
    }
    WebViewController::LogNotice();
    // One line from the one call, which needs no controller; showing the pages above must not have
    // written it.
    EXPECT_EQ(log_.Count(texts::NoticeLogLine), 1);
}

// Unlike a route, the home page is requested without a network too and leaves the view's
// visibility alone, so a hidden web view has to be shown by someone else.
TEST_F(ShellTest, TheHomePageLoadsAsItIsEvenWhenHidden) {
    Launch();
    Main().WebView->SetHidden(true);
    Host().SetRoutes(kNoRoutes);
    Main().LoadHomePage();
    Host().RunUntilIdle();
    EXPECT_EQ(RequestedUrls().back(), "http://127.0.0.1:8080/home.html");
    EXPECT_TRUE(Main().WebView->Hidden());
}

TEST(UrlHelper, QueryAndFragmentAreTheTextAfterTheFirstMark) {
    EXPECT_EQ(UrlHelper::GetQuery("http://h/p?a=1?b#c"), "a=1?b#c");
    EXPECT_EQ(UrlHelper::GetQuery("http://h/p?"), std::nullopt);
    EXPECT_EQ(UrlHelper::GetQuery("http://h/p"), std::nullopt);
    EXPECT_EQ(UrlHelper::GetFragment("http://h/p#a#b"), "a#b");
    EXPECT_EQ(UrlHelper::GetFragment("http://h/p#"), std::nullopt);
    // The keys are found in either order, and the argument is decoded: "x%20y" arrives as "x y".
    const auto parsed = UrlHelper::ParseCommand("http://h/c?argument=x%20y&command=Go");
    EXPECT_EQ(parsed.command, "Go");
    EXPECT_EQ(parsed.argument, "x y");
    EXPECT_EQ(UrlHelper::ParseCommand("http://h/c?x=1").command, std::nullopt);
}

// --- page scripts

class Scripts : public ShellTest {
  protected:
    void SetUp() override {
        Launch();
        ShowPage(kRoutesPage);
        // Where this test's scripts begin in the engine's list. If launch and page had left two,
        // first_ would be 2, and the test's second script would be answered at first_ + 1.
        first_ = Web().Scripts().size();
    }
    std::vector<std::string> NewScripts() {
        std::vector<std::string> scripts;
        for (size_t i = first_; i < Web().Scripts().size(); ++i)
            scripts.push_back(Web().Scripts()[i].script);
        return scripts;
    }
    // The delegate's reports of session-script results, from its log lines.
    std::vector<std::string> Reports() {
        // Kept in log order, so the list also shows which script was reported first. Lines that
        // are not exactly one of the two texts are passed over.
        std::vector<std::string> reports;
        for (const auto& line : log_.Lines()) {
            if (line == texts::LogSessionScriptSucceeded)
                reports.push_back("ok");
            else if (line == texts::LogSessionScriptFailed)
                reports.push_back("failed");
        }
        return reports;
    }
    size_t first_ = 0;
};

// The scripts are posted, run in order after the host is drained, and are then answered by hand.
// An answer without a value still counts as success; an error makes the report a failure.
TEST_F(Scripts, SessionScriptsRunInPostingOrderAndOnlyTheErrorDecides) {
    auto controller = Delegate().MainController;
    WebViewController::RunScript(controller, "first()");
    WebViewController::RunScript(controller, "second()");
    // A null controller is accepted and its script dropped, as the list of two below shows.
    WebViewController::RunScript(nullptr, "never()");
    EXPECT_TRUE(NewScripts().empty());  // evaluated on the main thread, not at once
    Host().RunUntilIdle();
    // Stops the test on a mismatch, because the answers below address scripts by their place in
    // this list.
    ASSERT_EQ(NewScripts(), (std::vector<std::string>{"first()", "second()"}));
    Web().AnswerScript(first_, std::nullopt);
    Web().FailScript(first_ + 1, 3, "ReferenceError: second is not defined");
    Host().RunUntilIdle();
    EXPECT_EQ(Reports(), (std::vector<std::string>{"ok", "failed"}));
    // Logged for the script that failed as well as for the one that succeeded.
    EXPECT_EQ(log_.Count(texts::SessionScriptLogLine), 2);
    EXPECT_EQ(log_.Count("ReferenceError: second is not defined"), 1);
}

// These scripts don't pass through the delegate's success and failure reports. Their outcome can
// be seen in the log alone, where each has its own line.
TEST_F(Scripts, AuthenticationScriptsOnlyLogTheirResults) {
    Main().RunAuthScriptRepeat();
    Main().RunAuthScriptDefault();
    Main().RunAuthScriptFirstMode();
    Main().RunSpareScript();
    // An empty value is not skipped: the script still runs, with its prefix and suffix directly
    // joined.
    Main().RunAuthScriptWithValue("");
    Main().RunAuthScriptWithValue("v1");
    Host().RunUntilIdle();
    const std::string empty_value =
        std::string(texts::ValueAuthScriptPrefix) + std::string(texts::ValueAuthScriptSuffix);
    ASSERT_EQ(
        NewScripts(),
        (std::vector<std::string>{
            std::string(texts::RepeatAuthScript), std::string(texts::DefaultAuthScript),
            std::string(texts::FirstModeAuthScript), std::string(texts::SpareScript), empty_value,
            std::string(texts::ValueAuthScriptPrefix) + "v1" +
                std::string(texts::ValueAuthScriptSuffix)}));
    // The answers go by call order: index 1 is the default script, which fails, and the other five
    // return "undefined". One failure must not keep the rest from being logged.
    for (size_t i = 0; i < 6; ++i) {
        if (i == 1)
            Web().FailScript(first_ + i, 1, "TypeError: boom");
        else
            Web().AnswerScript(first_ + i, "undefined");
    }
    Host().RunUntilIdle();
    EXPECT_EQ(log_.Count(texts::RepeatAuthScriptLog), 1);
    // The failed script still writes its own line, and the error text below comes in addition to
    // it.
    EXPECT_EQ(log_.Count(texts::DefaultAuthScriptLog), 1);
    EXPECT_EQ(log_.Count("TypeError: boom"), 1);
    EXPECT_EQ(log_.Count(texts::FirstModeAuthScriptLog), 1);
    EXPECT_EQ(log_.Count(texts::SpareScriptLog), 1);
    EXPECT_EQ(log_.Count(std::string(texts::ValueAuthScriptLogPrefix) +
                         std::string(texts::ValueAuthScriptLogSuffix)),
              1);
    // With "v1" between prefix and suffix this is a different line from the one for the empty
    // value, so each call is counted by itself.
    EXPECT_EQ(log_.Count(std::string(texts::ValueAuthScriptLogPrefix) + "v1" +
                         std::string(texts::ValueAuthScriptLogSuffix)),
              1);
    EXPECT_TRUE(Reports().empty());
}

// The test runs three command URLs through the controller and records the scanners that appear.
// The idle and the upload command must present none.
TEST_F(Scripts, TheIdleCommandIsKnownOnlyToTheControllersOwnRunner) {
    std::vector<std::string> scans;
    for (const char* url : {"http://h/x?command=Idle", "http://h/x?command=ScanQrCode",
                            "http://h/x?command=UploadPhoto&photoId=x"}) {
        Main().ExecuteCommandUrl(url);
        Host().RunUntilIdle();
        // The cast gives null both when nothing is presented and when another kind of screen is,
        // so just scanners are recorded.
        if (auto scanner = std::dynamic_pointer_cast<BarcodeScannerViewController>(
                Main().PresentedViewController())) {
            scans.push_back(scanner->Mode());
            // Without this the scanner would still be presented when the next command is checked
            // and would be recorded twice.
            Main().DismissViewController(false);
        }
    }
    EXPECT_EQ(scans, std::vector<std::string>{std::string(texts::ScanModeQrCode)});
}

}  // namespace
}  // namespace exhibra::app::testing
