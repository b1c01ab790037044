// Local commands in the web view and local pages in legacy web views over it.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "app/app_globals.h"
#include "app/data/store_folder.h"
#include "app/shell/colours.h"
#include "app/texts.h"
#include "platform/paths.h"
#include "shell/shell_fixture.h"

namespace exhibra::app::testing {
namespace {

using platform::headless::HeadlessLegacyWebView;
using platform::headless::RecordedLoad;

// Exercises pages made from stored file entries, which reach the screen in two ways. A marked
// command URL passed to HandleLocalCommand(), or set as the start URL, loads the page's HTML into
// the main web view, while ShowLocalPage() lays a legacy web view over it. The fixture writes the
// store's record file before launch, because entries are looked up in the store that launch opens.
// Results are read from the recorded loads, the view tree and the log. The main web view has to
// stay on screen through all of it.
service::FileEntry Entry(int32_t key, int32_t sub_key, std::string title, std::string file) {
    service::FileEntry entry;
    entry.FileKey = key;
    entry.FileSubKey = sub_key;
    entry.Title = std::move(title);
    entry.Url = "http://127.0.0.1:8080/media/" + file;
    return entry;
}

// A store whose record file holds two entries, (0, 0) and (1, 2), when the application starts.
class LocalPages : public ShellTest {
  protected:
    void SetUp() override {
        WriteStoreRecord({Entry(0, 0, "Entrance", "door.jpg"), Entry(1, 2, "Map", "map.png")});
    }

    // Puts the marker in front, so "close" becomes a full local command URL that the handlers
    // recognise.
    static std::string Local(const std::string& command) {
        return std::string(texts::LocalCommandMarker) + command;
    }
    // The base URL of local pages. The slash at the end matters: without it a relative link would
    // be resolved against the folder above Documents.
    std::string DocumentsUrl() const { return "file://" + (root_ / "Documents").string() + "/"; }
    // Picks lines by their prefix, so the size of the result is the number of failures logged.
    std::vector<std::string> LocalCommandFailures() const {
        std::vector<std::string> lines;
        for (const auto& line : log_.Lines()) {
            if (line.starts_with(texts::LocalCommandLogPrefix))
                lines.push_back(line);
        }
        return lines;
    }
    // The title tells which entry a page was made from: "Map" for keys (1, 2), "Entrance" for (0,
    // 0) and "missing" when the store has no such entry.
    static std::string Shown(const RecordedLoad& load) { return LocalPageTitle(load.html); }
    std::shared_ptr<HeadlessLegacyWebView> Legacy(size_t index) {
        // at() throws for a view that was never made, so the test fails there and does not read
        // past the end.
        return Host().LegacyWebViews().at(index);
    }
    // Both conditions count, as a closed legacy view is hidden and also taken out of the main
    // controller's view.
    bool OnScreen(const platform::View& view) {
        return !view.Hidden() && view.Superview() == Main().GetView();
    }
};

struct LocalCommandCase {
    const char* name;
    std::string url;
    // The title of the page loaded, "missing", or "" when nothing happens.
    std::string effect;
    // True where a value cannot be read as a key: a failure line is written and nothing is loaded.
    // An unknown command loads nothing either but leaves no line.
    bool logged = false;
};

// GoogleTest finds this by argument-dependent lookup. Printing the name alone keeps the very long
// URL and the one with a NUL out of the test output.
void PrintTo(const LocalCommandCase& c, std::ostream* os) {
    *os << c.name;
}

class LocalCommandUrls : public LocalPages,
                         public ::testing::WithParamInterface<LocalCommandCase> {};

TEST_P(LocalCommandUrls, RenderCloseOrFailSilently) {
    Launch();
    // Taken after launch, whose own load of the start page must not be counted as an effect of the
    // command.
    const size_t loads_before = Web().Loads().size();
    WebViewController::HandleLocalCommand(Web(), GetParam().url);
    Host().RunUntilIdle();

    const auto& loads = Web().Loads();
    const std::string& effect = GetParam().effect;
    // The web view stays on screen whatever the command: nothing takes it away for good.
    EXPECT_TRUE(OnScreen(Web()));
    // Fatal on a wrong count, since loads.back() would then be some other load and the checks
    // below would mislead.
    ASSERT_EQ(loads.size(), loads_before + (effect.empty() ? 0 : 1));
    if (!effect.empty()) {
        EXPECT_EQ(loads.back().kind, RecordedLoad::Kind::Html);
        EXPECT_EQ(loads.back().url, DocumentsUrl());
        EXPECT_EQ(Shown(loads.back()), effect);
    }
    EXPECT_EQ(LocalCommandFailures().size(), GetParam().logged ? 1U : 0U);
}

// A key that is absent counts as 0: fileKey=3 asks for (3, 0), and FILEKEY=1 with fileSubKey=2
// asks for (0, 2), both unknown, so the "missing" page is shown. An unreadable value is a
// different matter: 99999999999 is above 2147483647, the largest 32-bit integer, so it is logged
// and no page loads. Escapes are decoded before the number is read, which turns %31 into 1, while
// 1%00 gains a NUL and is no integer.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocalCommandUrls,
    ::testing::Values(
        LocalCommandCase{"EndsWithTheMarker", std::string(texts::LocalCommandMarker), ""},
        LocalCommandCase{"NoMarker", "http://127.0.0.1:8080/entry?fileKey=1&fileSubKey=2", ""},
        LocalCommandCase{"Empty", "", ""},
        LocalCommandCase{"PageWithoutKeysIsEntryZeroZero", "exhibra-local://run/entry", "Entrance"},
        LocalCommandCase{"PageWithKeys", "exhibra-local://run/entry?fileKey=1&fileSubKey=2", "Map"},
        LocalCommandCase{"PageOfNoEntry", "exhibra-local://run/entry?fileKey=3", "missing"},
        LocalCommandCase{"TextAfterASecondQuestionMarkIgnored",
                         "exhibra-local://run/entry?fileKey=1&fileSubKey=2?fileKey=0", "Map"},
        LocalCommandCase{"EscapedDigitsDecoded",
                         "exhibra-local://run/entry?fileKey=%31&fileSubKey=%32", "Map"},
        LocalCommandCase{"FirstOfRepeatedKeys",
                         "exhibra-local://run/entry?fileKey=1&fileKey=5&fileSubKey=2", "Map"},
        LocalCommandCase{"KeyInAnotherCaseIsMissing",
                         "exhibra-local://run/entry?FILEKEY=1&fileSubKey=2", "missing"},
        LocalCommandCase{
            "LongQuery",
            "exhibra-local://run/entry?fileKey=1&fileSubKey=2&pad=" + std::string(64 * 1024, 'x'),
            "Map"},
        LocalCommandCase{"NotAnInteger", "exhibra-local://run/entry?fileKey=one", "", true},
        LocalCommandCase{"BeyondThirtyTwoBits", "exhibra-local://run/entry?fileKey=99999999999", "",
                         true},
        LocalCommandCase{"MalformedEscape", "exhibra-local://run/entry?fileKey=%zz&fileSubKey=%",
                         "", true},
        LocalCommandCase{
            "NulInAValue",
            std::string("exhibra-local://run/entry?fileKey=1") + '\0' + "&fileSubKey=2", "", true},
        LocalCommandCase{"EscapedNulInAValue", "exhibra-local://run/entry?fileKey=1%00", "", true},
        LocalCommandCase{"CommandInAnotherCase", "exhibra-local://run/Entry?fileKey=1", ""},
        LocalCommandCase{"MarkerInAnotherCase", "EXHIBRA-LOCAL://RUN/close", ""},
        LocalCommandCase{"UnknownCommand", "exhibra-local://run/reload", ""},
        // The close link belongs to the views over the web view; here it changes nothing.
        LocalCommandCase{"CloseKeepsTheWebView", "exhibra-local://run/close?fileKey=1", ""},
        LocalCommandCase{"CloseFollowedByMore", "exhibra-local://run/close/now", ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct StartCase {
    const char* name;
    // As the configuration's XML spells it.
    const char* start_url;
    // "page", "loaded" (a request) or "" for nothing at all.
    const char* effect;
};

class LocalStartUrl : public LocalPages, public ::testing::WithParamInterface<StartCase> {};

TEST_P(LocalStartUrl, BeginningWithTheMarkerInAnyCaseIsRunAsALocalCommand) {
    // Written before launch, which reads the start URL from the configuration and decides there
    // whether it is a command.
    WriteConfiguration(GetParam().start_url);
    Launch();
    const std::string effect = GetParam().effect;
    // RequestedUrls() counts requests, while Loads() also holds pages given as HTML. A "page" case
    // therefore shows 0 and 1, a "loaded" case 1 and 1, and a case without effect 0 and 0.
    EXPECT_EQ(RequestedUrls().size(), effect == "loaded" ? 1U : 0U);
    EXPECT_EQ(Web().Loads().size(), effect.empty() ? 0U : 1U);
    EXPECT_TRUE(OnScreen(Web()));
    if (effect == "page") {
        EXPECT_EQ(Shown(Web().Loads()[0]), "Map");
    }
}

// The marker has to stand at the very beginning: in MarkerFurtherIn it is only part of a query, so
// the URL is requested like any other.
INSTANTIATE_TEST_SUITE_P(
    Urls, LocalStartUrl,
    ::testing::Values(
        StartCase{"Page", "exhibra-local://run/entry?fileKey=1&amp;fileSubKey=2", "page"},
        // A start URL that closes would leave the kiosk blank: the web view stays.
        StartCase{"Close", "exhibra-local://run/close", ""},
        // Recognised ignoring case, but the handler finds no marker in it: nothing happens.
        StartCase{"UpperCase", "EXHIBRA-LOCAL://RUN/entry?fileKey=1&amp;fileSubKey=2", ""},
        StartCase{"MarkerOnly", "Exhibra-Local://Run/", ""},
        StartCase{"MarkerFurtherIn", "http://127.0.0.1:8080/x?next=exhibra-local://run/close",
                  "loaded"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LocalPages, ALocalPageClosedInTheWebViewLeavesItForTheNextRoute) {
    Launch();
    ShowPage(kStartUrl);
    WebViewController::HandleLocalCommand(Web(), Local("entry?fileKey=1&fileSubKey=2"));
    // A page loaded as HTML is known by its base URL, so the Documents folder is the page now
    // shown.
    ShowPage(DocumentsUrl());
    // Its close link goes through the navigation policy, which hands it to the local commands.
    EXPECT_EQ(Web().OfferNavigation(std::string(texts::LocalCloseUrl))->policy,
              platform::NavigationActionPolicy::Cancel);
    Host().RunUntilIdle();
    EXPECT_TRUE(OnScreen(Web()));
    // The route is added to the URL of the page shown. Closing left that URL in place, so the
    // result is the Documents folder followed by the route and "A1".
    Main().NavigateToCode39Result("A1");
    Host().RunUntilIdle();
    EXPECT_EQ(Web().Loads().back().url, DocumentsUrl() + std::string(texts::Code39Route) + "A1");
    EXPECT_TRUE(OnScreen(Web()));
}

// The Documents folder's own path is the machine's: folders above it named like markers mark
// nothing. What follows the folder is read as any page's URL: a local page's relative command URL
// runs, and a folder below it named like a marker marks.
TEST_F(LocalPages, OnlyWhatFollowsTheDocumentsFolderIsRead) {
    const auto documents = root_ / "exhibra-external" / "staff" / "visitor" / "exhibra-command" /
                           "exhibra-continue-mirroring" / "Documents";
    platform::SetDocumentsFolder(documents);
    // Written again because the record made in SetUp() lies under the former Documents folder,
    // which the application no longer uses.
    WriteStoreRecord({Entry(1, 2, "Map", "map.png")});
    // With an address the link can come up, so mirroring could start if the folder named
    // exhibra-continue-mirroring were read as a marker.
    addresses_ = {{"eth0", "192.168.1.20"}};
    Launch();
    // Mirroring is stopped and a session start is left pending, so that a folder name wrongly
    // taken for a marker would show up as a change in one of them.
    Delegate().SetMirroringState(MirroringState::Stopped);
    AppGlobals::SetModeName(std::string(texts::FirstSessionMode));
    AppGlobals::SetSessionStartPending(true);
    const std::string base = "file://" + documents.string() + "/";
    // Remembers how many scripts launch has run; the loop below looks only at later ones.
    const size_t scripts = Web().Scripts().size();
    WebViewController::HandleLocalCommand(Web(), Local("entry?fileKey=1&fileSubKey=2"));
    ShowPage(base);
    EXPECT_FALSE(Main().IsOnMarkedPage());
    for (const std::string& url : {base + "OfflineStore/map.png", base + "Content/a.html"}) {
        EXPECT_EQ(Web().OfferNavigation(url)->policy, platform::NavigationActionPolicy::Allow)
            << url;
        ShowPage(url);
        EXPECT_FALSE(Main().IsOnMarkedPage()) << url;
    }
    // None of the pages shown so far may have set off the page check script.
    for (size_t i = scripts; i < Web().Scripts().size(); ++i)
        EXPECT_NE(Web().Scripts()[i].script, texts::PageCheckScript);
    EXPECT_TRUE(Host().OpenedUrls().empty());
    EXPECT_EQ(Delegate().MirroringState, MirroringState::Stopped);
    EXPECT_TRUE(AppGlobals::SessionStartPending());

    // The same name below Documents does mark, so the check leaves out the folder's own path and
    // not the whole file URL.
    ShowPage(base + "Content/staff/a.html");
    EXPECT_TRUE(Main().IsOnMarkedPage());
    // The page's relative link to a command, as the engine resolves it under its base.
    ShowPage(base);
    // One cookie is put in the jar so that the clearing command has something to remove.
    Host().CookieJar() = {{"visit", "1", "127.0.0.1", "/"}};
    // The base already ends with a slash, so the marker's first character is dropped before the
    // two are joined. The policy cancels the navigation because the URL is run as a command and
    // not loaded.
    EXPECT_EQ(Web()
                  .OfferNavigation(base + std::string(texts::CommandMarker).substr(1) + "?" +
                                   std::string(texts::CommandParam) + "=" +
                                   std::string(texts::ClearCookiesCommand))
                  ->policy,
              platform::NavigationActionPolicy::Cancel);
    // The jar is checked only after the queue has run, as the command may finish later than the
    // policy's answer.
    Host().RunUntilIdle();
    EXPECT_TRUE(Host().CookieJar().empty());
    // Outside the Documents folder a file's path is read whole.
    ShowPage("file://" + (root_ / "staff" / "index.html").string());
    EXPECT_TRUE(Main().IsOnMarkedPage());
}

TEST_F(LocalPages, ALocalPageOpensInALegacyViewOverTheWebView) {
    Launch();
    Delegate().ShowLocalPage(1, 2);
    ASSERT_EQ(Host().LegacyWebViews().size(), 1U);
    const auto legacy = Legacy(0);
    EXPECT_EQ(Main().LegacyWebView, legacy);
    const auto& subviews = Main().GetView()->Subviews();
    // Subviews are drawn in order and the last lies on top, so the legacy view covers the web
    // view, which stays in the tree beneath it.
    ASSERT_EQ(subviews.size(), 2U);
    EXPECT_EQ(subviews[0], Main().WebView);
    EXPECT_EQ(subviews[1], legacy);
    // The same frame as the web view, so the page below is covered completely and nothing beyond
    // it.
    EXPECT_EQ(legacy->Frame(), Main().WebView->Frame());
    EXPECT_FALSE(legacy->ScrollBounces());
    EXPECT_FALSE(legacy->Opaque());
    EXPECT_FALSE(legacy->MultipleTouchEnabled());
    EXPECT_FALSE(legacy->ScalesPageToFit());
    EXPECT_EQ(legacy->BackgroundColor(), LegacyColor);
    ASSERT_EQ(legacy->Loads().size(), 1U);
    EXPECT_EQ(legacy->Loads()[0].url, DocumentsUrl());
    EXPECT_EQ(Shown(legacy->Loads()[0]), "Map");
    EXPECT_EQ(legacy->Url(), DocumentsUrl());
    EXPECT_TRUE(OnScreen(Web()));
}

TEST_F(LocalPages, TheLegacyViewLoadsLinksButRunsOnlyTheCloseCommand) {
    Launch();
    Delegate().ShowLocalPage(0, 0);
    const auto legacy = Legacy(0);
    const std::string link = "http://127.0.0.1:8080/home.html";
    EXPECT_TRUE(legacy->Navigate(link));
    EXPECT_EQ(legacy->Url(), link);
    // Only the scheme makes a local command here, compared exactly.
    EXPECT_TRUE(legacy->Navigate("EXHIBRA-LOCAL://run/close"));
    EXPECT_TRUE(legacy->Navigate("http://h/?go=exhibra-local://run/close"));
    // false means that the load was refused. The command is not run either: the check below still
    // finds one legacy view and one load in the web view.
    EXPECT_FALSE(legacy->Navigate(Local("entry?fileKey=1&fileSubKey=2")));
    EXPECT_FALSE(legacy->Navigate("exhibra-local://elsewhere/close"));
    EXPECT_FALSE(legacy->Navigate(std::string(texts::LocalCommandScheme) + ":"));
    // The page itself and the three navigations answered with true make four; the refused ones add
    // nothing.
    EXPECT_EQ(legacy->Loads().size(), 4U);
    EXPECT_TRUE(OnScreen(*legacy));
    EXPECT_TRUE(Host().LegacyWebViews().size() == 1U && Web().Loads().size() == 1U);

    // A query after the close command does not keep it from being recognised.
    EXPECT_FALSE(legacy->Navigate(Local("close?fileKey=1")));
    EXPECT_TRUE(legacy->Hidden());
    EXPECT_EQ(legacy->Superview(), nullptr);
    EXPECT_TRUE(OnScreen(Web()));
    // Refusing a command in this view is no failure, so nothing is logged for it.
    EXPECT_TRUE(LocalCommandFailures().empty());
}

TEST_F(LocalPages, TwoLegacyViewsAndOneCloseLeaveTheFirstOnScreen) {
    Launch();
    Delegate().ShowLocalPage(1, 2);
    Delegate().ShowLocalPage(0, 0);
    // Each call makes a view of its own; the second page does not reuse the first one's view.
    ASSERT_EQ(Host().LegacyWebViews().size(), 2U);
    const auto first = Legacy(0);
    const auto second = Legacy(1);
    EXPECT_EQ(Main().GetView()->Subviews().back(), second);
    EXPECT_EQ(Shown(second->Loads()[0]), "Entrance");

    EXPECT_FALSE(second->Navigate(Local(std::string(texts::LocalCloseCommand))));
    EXPECT_FALSE(OnScreen(*second));
    EXPECT_TRUE(OnScreen(*first));
    // Closing the upper view removes that one only, and the page opened earlier is on top again.
    EXPECT_EQ(Main().GetView()->Subviews().back(), first);

    // The close acts on the newest legacy view, which is gone already: the first page stays.
    EXPECT_FALSE(first->Navigate(Local(std::string(texts::LocalCloseCommand))));
    EXPECT_TRUE(OnScreen(*first));
    // The controller still points to the second view after its close, which is why the first
    // view's close link has nothing left to act on.
    EXPECT_EQ(Main().LegacyWebView, second);
}

// The engine's process behind a local page ends: the page comes back, made again, and its close
// link works. An end soon after it came back closes it instead; one after a while brings it back
// again.
TEST_F(LocalPages, ALocalPageComesBackAfterItsProcessEndsAndClosesWhenItEndsAgainAtOnce) {
    Launch();
    Delegate().ShowLocalPage(1, 2);
    const auto legacy = Legacy(0);
    // The first end brings the page back with the HTML it had before, so the loads go from 1 to 2.
    legacy->EndWebProcess();
    Host().RunUntilIdle();
    ASSERT_EQ(legacy->Loads().size(), 2U);
    EXPECT_EQ(legacy->Loads()[1].url, DocumentsUrl());
    EXPECT_EQ(legacy->Loads()[1].html, legacy->Loads()[0].html);
    EXPECT_TRUE(OnScreen(*legacy));

    // The 31 s here and the 29 s further down lie on either side of the limit. An end later than
    // that after the last return revives the page again, and an earlier one closes it.
    Host().AdvanceBy(std::chrono::seconds(31));
    legacy->EndWebProcess();
    Host().RunUntilIdle();
    EXPECT_EQ(legacy->Loads().size(), 3U) << "an end long after the last came back again";
    EXPECT_TRUE(OnScreen(*legacy));
    EXPECT_FALSE(legacy->Navigate(Local(std::string(texts::LocalCloseCommand))));
    EXPECT_FALSE(OnScreen(*legacy));
    // Enough time passes that an open page would be revived, so it is the close that keeps the
    // load count at 3.
    Host().AdvanceBy(std::chrono::seconds(31));
    legacy->EndWebProcess();
    Host().RunUntilIdle();
    EXPECT_EQ(legacy->Loads().size(), 3U) << "a closed page was made again";

    Delegate().ShowLocalPage(0, 0);
    // The host still lists the closed view at index 0, so the new one is at 1.
    const auto again = Legacy(1);
    again->EndWebProcess();
    Host().RunUntilIdle();
    Host().AdvanceBy(std::chrono::seconds(29));
    again->EndWebProcess();
    Host().RunUntilIdle();
    // The first load and one return make two; the second end came within the limit and added none.
    EXPECT_EQ(again->Loads().size(), 2U);
    EXPECT_FALSE(OnScreen(*again)) << "a page that keeps ending stayed, answering nothing";
    EXPECT_TRUE(OnScreen(Web()));
}

TEST_F(LocalPages, ALocalPageWithoutAStoreShowsTheMissingEntry) {
    // A file where the store's folder must be: the store cannot start.
    std::filesystem::remove_all(data::StoreFolder());
    // The file takes the folder's name, which is free only after the folder with the record from
    // SetUp() has been removed.
    std::ofstream(data::StoreFolder()) << "not a folder";
    Launch();
    ASSERT_EQ(AppGlobals::Store(), nullptr);
    // The page opens even with no store to ask, and shows the same title as for an entry the store
    // does not know.
    Delegate().ShowLocalPage(1, 2);
    ASSERT_EQ(Host().LegacyWebViews().size(), 1U);
    EXPECT_EQ(Shown(Legacy(0)->Loads()[0]), "missing");
}

TEST_F(LocalPages, LegacyLoadErrorsAreLoggedAndAlertedUnlessCancelled) {
    Launch();
    Delegate().ShowLocalPage(0, 0);
    // Error code -999 marks a cancelled load. It is still logged, but the user gets no alert.
    Main().OnLegacyLoadError(*Legacy(0), {platform::kCancelledErrorCode, "d", "cancelled"});
    Host().RunUntilIdle();
    EXPECT_TRUE(VisibleAlertTitles().empty());
    // Any other code, here -1004, is logged and also brings up the connection alert.
    Main().OnLegacyLoadError(*Legacy(0), {-1004, "d", "could not connect"});
    Host().RunUntilIdle();
    EXPECT_EQ(VisibleAlertTitles(),
              std::vector<std::string>{std::string(texts::ConnectionErrorTitle)});
    std::vector<std::string> lines;
    for (const auto& line : log_.Lines()) {
        if (line.starts_with(texts::LegacyErrorLogPrefix))
            lines.push_back(line);
    }
    // The lines keep the order of the errors and carry code and description, the cancelled one
    // included.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         std::string(texts::LegacyErrorLogPrefix) + "-999" +
                             std::string(texts::LegacyErrorLogMiddle) + "cancelled",
                         std::string(texts::LegacyErrorLogPrefix) + "-1004" +
                             std::string(texts::LegacyErrorLogMiddle) + "could not connect"}));
}

}  // namespace
}  // namespace exhibra::app::testing
