// The navigation policy: its order, the page commands and their parameters, load failures and
// the page check.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/app_globals.h"
#include "app/shell/barcode_scanner_view_controller.h"
#include "app/shell/camera_controller.h"
#include "app/texts.h"
#include "shell/shell_fixture.h"

namespace exhibra::app::testing {
namespace {

using platform::NavigationActionPolicy;

// The page each test starts from. Expected fallback URLs are built by appending a route to this
// exact text, so changing it changes them too.
const std::string kPolicyPage = "http://127.0.0.1:8080/index.html";
// Ends in the marker with no '?', so a test appends the whole query itself, and can also offer the
// bare command URL with no query at all.
const std::string kCommand = "http://127.0.0.1:8080" + std::string(texts::CommandMarker);

// Launches the shell; NoteEffects writes what the commands did.
class PolicyTest : public ShellTest {
  protected:
    // Brings the shell to a quiet starting point. The store record and the authentication setting
    // are in place before Launch, and the counters are taken only after the page is shown, so
    // nothing the launch logged, ran or cleared is mistaken for the effect of a command.
    void LaunchRecording(const std::string& routes = kGatewayRoutes) {
        MakeHost(routes);
        // Local pages show their entry's title: these titles name the keys that found them.
        WriteStoreRecord({Entry(0, 0), Entry(3, -4), Entry(1, 0)});
        // With device-owner authentication the authentication step runs a script, not a load.
        Host().SetDeviceOwnerAuth(true);
        // The launch leaves one requested URL behind. Tests that expect RequestedUrls() to have
        // size 1 after an offer are therefore saying that the offer requested nothing more.
        Launch(routes);
        ShowPage(kPolicyPage);
        calls_.clear();
        seen_lines_ = log_.Lines().size();
        seen_scripts_ = Web().Scripts().size();
        // Plants one known cookie, so that an empty jar later can only mean that something cleared
        // it.
        Host().CookieJar() = {kProbeCookie};
    }

    // Notes the real effects of the session and other targets built in the shell itself.
    void NoteEffects() {
        // Each kind of effect is looked for in turn, so the order in calls_ is the order of the
        // checks here and not the order in which the shell acted. A reset that also clears the
        // cookies always reads "ResetSession", "ClearCookies".
        const auto lines = log_.Lines();
        for (size_t i = seen_lines_; i < lines.size(); ++i) {
            if (lines[i] == texts::LogBeginSession)
                calls_.push_back("BeginSession");
            if (lines[i] == texts::LogResetSession)
                calls_.push_back("ResetSession");
        }
        // Moving the mark to the end of the lines just read keeps a second call from noting the
        // same line again. The script count below works the same way.
        seen_lines_ = lines.size();
        for (size_t i = seen_scripts_; i < Web().Scripts().size(); ++i) {
            if (Web().Scripts()[i].script == texts::DefaultAuthScript)
                calls_.push_back("AuthStep");
        }
        seen_scripts_ = Web().Scripts().size();
        // The jar is filled again at once, because otherwise every later call would find it empty
        // and note a clearing that did not happen. Tests that offer several URLs in a row depend
        // on this.
        if (Host().CookieJar().empty()) {
            calls_.push_back("ClearCookies");
            Host().CookieJar() = {kProbeCookie};
        }
        // The delegate may be null, since one test removes it before offering commands.
        const auto delegate = AppDelegate::Current();
        // A running timer is the trace left by an opened app. Stopping it resets the trace, so the
        // next offer does not count it again.
        if (delegate && delegate->AppLaunchTimer->IsRunning()) {
            calls_.push_back("StartAppLaunchTimer");
            delegate->AppLaunchTimer->Stop();
        }
        // The photo commands show the camera; their numbers are followed to the upload in the
        // photo tests.
        const auto picker = CameraController::Picker();
        // Only a picker that is on top counts as shown. It is dismissed without animation so that
        // the next offer starts from the web view again.
        if (picker != nullptr && Host().TopController() == picker) {
            calls_.push_back("Camera");
            picker->DismissViewController(false);
        }
    }

    // All entries share one URL, so the title is what tells them apart: Entry(3, -4) is titled "3
    // -4", and a test expecting "Local 3 -4" proves that both keys were read correctly.
    static service::FileEntry Entry(int32_t key, int32_t sub_key) {
        service::FileEntry entry;
        entry.FileKey = key;
        entry.FileSubKey = sub_key;
        entry.Title = std::to_string(key) + " " + std::to_string(sub_key);
        entry.Url = "http://127.0.0.1:8080/media/file.png";
        return entry;
    }

    // Offers `url` as the page's navigation; the decision must come at once, exactly once.
    // Local pages it opened, over the web view or in it, are noted as calls.
    NavigationActionPolicy Offer(const std::string& url) {
        // Both counts are taken before the offer, so that the loops below note only the pages this
        // one URL opened.
        const size_t legacy_views = Host().LegacyWebViews().size();
        const size_t loads = Web().Loads().size();
        const auto answer = Web().OfferNavigation(url);
        // Checked before the host runs its pending work: a decision that was merely queued for
        // later fails here, while the effects of the command may still arrive during RunUntilIdle.
        EXPECT_TRUE(answer->policy.has_value()) << url;
        Host().RunUntilIdle();
        // A scan command shows the scanner screen in its mode; it goes again for the next.
        const auto delegate = AppDelegate::Current();
        // Without a delegate, or with nothing presented, the cast gets null and the block is
        // skipped. The mode is joined to "Scan", so mode "QrCode" is noted as "ScanQrCode", the
        // same text as the command name.
        if (auto scanner = std::dynamic_pointer_cast<BarcodeScannerViewController>(
                delegate ? Main().PresentedViewController() : nullptr)) {
            calls_.push_back("Scan" + scanner->Mode());
            Main().DismissViewController(false);
        }
        // A local page opened over the web view lands in a new legacy web view and is noted as
        // "ShowLocalPage". One loaded into the web view itself is noted as "Local" below. The two
        // prefixes let a case tell which way the page was shown.
        for (size_t i = legacy_views; i < Host().LegacyWebViews().size(); ++i) {
            for (const auto& load : Host().LegacyWebViews()[i]->Loads())
                calls_.push_back("ShowLocalPage " + LocalPageTitle(load.html));
        }
        for (size_t i = loads; i < Web().Loads().size(); ++i) {
            // Only HTML loads are local pages. Loads by URL are left out here and are checked
            // through RequestedUrls().
            if (Web().Loads()[i].kind == platform::headless::RecordedLoad::Kind::Html)
                calls_.push_back("Local " + LocalPageTitle(Web().Loads()[i].html));
        }
        NoteEffects();
        // If no decision came, the expectation above has already failed; the fallback value only
        // lets the test run on to its other checks.
        return answer->policy.value_or(NavigationActionPolicy::Allow);
    }

    inline static const platform::Cookie kProbeCookie{"probe", "1", "127.0.0.1", "/"};
    // What the offers did, in words. It grows over a whole test, so a test with several steps
    // clears it before it checks the next one.
    std::vector<std::string> calls_;
    size_t seen_lines_ = 0;
    size_t seen_scripts_ = 0;
};

// One URL with the decision and effects expected of it. `opened` lists the URLs handed to the host
// to open outside, compared whole, so a URL that was cut or re-encoded on the way would fail.
struct OrderCase {
    const char* name;
    std::string url;
    NavigationActionPolicy policy;
    std::vector<std::string> calls;
    std::vector<std::string> opened;
};

class PolicyOrder : public PolicyTest, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(PolicyOrder, TheFirstMatchingTestDecides) {
    LaunchRecording();
    const auto& c = GetParam();
    // Offer also fills calls_, so it has to come before the checks of the effects.
    EXPECT_EQ(Offer(c.url), c.policy);
    EXPECT_EQ(calls_, c.calls);
    EXPECT_EQ(Host().OpenedUrls(), c.opened);
    // Nothing the policy handled was loaded.
    EXPECT_EQ(RequestedUrls().size(), 1U);
}

// A local page command whose parameters end where the page command's marker begins.
const std::string kLocal =
    std::string(texts::LocalCommandMarker) + std::string(texts::LocalPageCommand) +
    "?fileSubKey=-4&fileKey=3&x=" + std::string(texts::CommandMarker) + "?command=ScanQrCode";
// Holds a complete scan command behind the pass-through scheme. Being allowed with no scanner
// shown proves that the scheme is tested first.
const std::string kPass = std::string(texts::PassThroughScheme) + ":blank" +
                          std::string(texts::CommandMarker) + "?command=ScanQrCode";
// Matches both the command test and the external link test. One noted scan and no opened URL show
// which of them decided.
const std::string kCommandAndExternal =
    kCommand + "?command=ScanQrCode&" + std::string(texts::ExternalLinkMarkers[0]);
const std::string kExternal =
    "https://example.org" + std::string(texts::ExternalLinkMarkers[1]) + "x";
// Matches the mirroring test and the external link test together. Both cancel, so the policy alone
// could not tell them apart; the opened URL does.
const std::string kExternalAndMirroring = "https://example.org" +
                                          std::string(texts::ContinueMirroringMarker) + "?" +
                                          std::string(texts::ExternalLinkMarkers[0]);
// Here the marker ends the URL, while kExternalInAFragment has "/1" after it. Together they show
// that the text following the marker does not matter.
const std::string kExternalFragment =
    "https://example.org/guide" + std::string(texts::ExternalLinkMarkers[2]);
const std::string kMirroring =
    "http://127.0.0.1:8080" + std::string(texts::ContinueMirroringMarker);
// The marker sits inside a parameter value with "x" before it and "0" after it, so it must be
// found as part of a longer text and not as a whole value.
const std::string kExternalInAValue =
    "https://example.org/a?next=x" + std::string(texts::ExternalLinkMarkers[0]) + "0";
const std::string kExternalInAFragment =
    "https://example.org/a" + std::string(texts::ExternalLinkMarkers[2]) + "/1";

// Many cases match two tests at once, and the effects show which came first. In kLocal the sub-key
// stands before the key, yet "Local 3 -4" is expected, so parameters are found by name and not by
// position. The lambda turns each case name into the test name, so names must be unique and hold
// no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Urls, PolicyOrder,
    ::testing::Values(
        OrderCase{"LocalSchemeBeforeCommandMarker",
                  kLocal,
                  NavigationActionPolicy::Cancel,
                  {"Local 3 -4"},
                  {}},
        OrderCase{"PassThroughBeforeCommandMarker", kPass, NavigationActionPolicy::Allow, {}, {}},
        OrderCase{"CommandMarkerBeforeExternalLink",
                  kCommandAndExternal,
                  NavigationActionPolicy::Cancel,
                  {"ScanQrCode"},
                  {}},
        OrderCase{"ExternalLinkIsOpenedOutside",
                  kExternal,
                  NavigationActionPolicy::Cancel,
                  {},
                  {kExternal}},
        OrderCase{"ExternalLinkBeforeContinueMirroring",
                  kExternalAndMirroring,
                  NavigationActionPolicy::Cancel,
                  {},
                  {kExternalAndMirroring}},
        OrderCase{"ExternalLinkByItsWholeFragment",
                  kExternalFragment,
                  NavigationActionPolicy::Cancel,
                  {},
                  {kExternalFragment}},
        // What the request does is the mirroring's own scenario.
        OrderCase{"ContinueMirroring", kMirroring, NavigationActionPolicy::Cancel, {}, {}},
        // A marker counts wherever the URL holds it, a fragment the page wrote included...
        OrderCase{"CommandMarkerInAPageWrittenFragment",
                  kPolicyPage + "#/scan/code39/x" + std::string(texts::CommandMarker) +
                      "?command=ClearCookies",
                  NavigationActionPolicy::Cancel,
                  {"ClearCookies"},
                  {}},
        OrderCase{
            "CommandMarkerInTheQuery",
            kPolicyPage + "?next=" + std::string(texts::CommandMarker) + "&command=ClearCookies",
            NavigationActionPolicy::Cancel,
            {"ClearCookies"},
            {}},
        OrderCase{"ExternalMarkerInAQueryValue",
                  kExternalInAValue,
                  NavigationActionPolicy::Cancel,
                  {},
                  {kExternalInAValue}},
        OrderCase{"ExternalFragmentMarkerInALongerFragment",
                  kExternalInAFragment,
                  NavigationActionPolicy::Cancel,
                  {},
                  {kExternalInAFragment}},
        OrderCase{"ContinueMirroringInAPageWrittenFragment",
                  kPolicyPage + "#/visit" + std::string(texts::ContinueMirroringMarker),
                  NavigationActionPolicy::Cancel,
                  {},
                  {}},
        // ...but a route the application wrote is its answer, not the page's words: the
        // route's '/' and a value would spell a marker.
        OrderCase{"RouteAndValueSpellingTheCommandMarker",
                  kPolicyPage + std::string(texts::QrCodeRoute) + "exhibra-command",
                  NavigationActionPolicy::Allow,
                  {},
                  {}},
        OrderCase{"DeepLinkWordsSpellingAnExternalMarker",
                  kPolicyPage + std::string(texts::DeepLinkRoute) + "a/exhibra-external/b",
                  NavigationActionPolicy::Allow,
                  {},
                  {}},
        OrderCase{"TheCommandMarkerInAnotherCase",
                  "http://127.0.0.1:8080/EXHIBRA-COMMAND?command=ClearCookies",
                  NavigationActionPolicy::Allow,
                  {},
                  {}},
        OrderCase{"AnythingElseIsAllowed",
                  "ftp://127.0.0.1/file",
                  NavigationActionPolicy::Allow,
                  {},
                  {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Every marker acts wherever the page puts it: in its path, its query, or a fragment it wrote
// itself (its own hash routes).
TEST_F(PolicyTest, EveryMarkerIsFoundInThePathTheQueryAndAPageWrittenFragment) {
    LaunchRecording();
    // The page check runs only in the session modes, so one is set here for the last step of the
    // loop.
    AppGlobals::SetModeName(std::string(texts::FirstSessionMode));
    AppGlobals::SetSessionStartPending(false);
    const std::string page = "http://127.0.0.1:8080/a";
    // Each place builds a URL around a marker, and all of them also carry command=ClearCookies.
    // With the command marker the cookies go; with any other marker they must stay, which shows
    // that the parameter alone starts nothing. In the fragment form the URL's first '?' lies after
    // the '#', and the command is still read from there.
    const std::vector<std::pair<const char*, std::function<std::string(const std::string&)>>>
        places = {
            {"path", [&](const std::string& m) { return page + m + "/b?command=ClearCookies"; }},
            {"query",
             [&](const std::string& m) { return page + "?command=ClearCookies&x=" + m + "y"; }},
            {"fragment",
             [&](const std::string& m) { return page + "#/tour" + m + "?command=ClearCookies"; }}};
    for (const auto& [place, url_with] : places) {
        SCOPED_TRACE(place);
        EXPECT_EQ(Offer(url_with(std::string(texts::CommandMarker))),
                  NavigationActionPolicy::Cancel);
        EXPECT_EQ(calls_, std::vector<std::string>{"ClearCookies"});
        // Cleared here so that the check at the end of the pass covers the external, mirroring and
        // page markers alone.
        calls_.clear();
        for (const auto marker : texts::ExternalLinkMarkers) {
            const std::string url = url_with(std::string(marker));
            EXPECT_EQ(Offer(url), NavigationActionPolicy::Cancel) << url;
            // The list of opened URLs keeps growing over the passes, so the newest entry is the
            // one to compare.
            EXPECT_EQ(Host().OpenedUrls().back(), url);
        }
        EXPECT_EQ(Offer(url_with(std::string(texts::ContinueMirroringMarker))),
                  NavigationActionPolicy::Cancel);
        // These markers, and the page check below, concern the page being shown, not the decision
        // on a navigation, so the page is shown directly instead of offered.
        for (const auto marker : {texts::MarkedPageText1, texts::MarkedPageText2}) {
            ShowPage(url_with(std::string(marker)));
            EXPECT_TRUE(Main().IsOnMarkedPage()) << *Web().Url();
        }
        // Counted after the marked pages were shown, so exactly one new script must come from the
        // checked page. The script is left unanswered, and so no session effect can follow.
        const size_t scripts = Web().Scripts().size();
        ShowPage(url_with(std::string(texts::PageCheckMarker)));
        ASSERT_EQ(Web().Scripts().size(), scripts + 1);
        EXPECT_EQ(Web().Scripts().back().script, texts::PageCheckScript);
        EXPECT_TRUE(calls_.empty());
    }
    // The total over all three places. It proves that the command, mirroring and page markers
    // opened nothing outside, which comparing the newest entry could not show.
    EXPECT_EQ(Host().OpenedUrls().size(), 3 * texts::ExternalLinkMarkers.size());
}

// A query and the effects expected of it. Empty `calls` means that the command is cancelled like
// the others but does nothing that NoteEffects or Offer can see.
struct CommandCase {
    const char* name;
    std::string query;  // after the command URL's path
    std::vector<std::string> calls;
};

class PageCommands : public PolicyTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(PageCommands, RunTheirTargetAndAreCancelled) {
    LaunchRecording();
    // The same decision is expected for all cases: a URL with the command marker is cancelled even
    // when its name is unknown, malformed or absent.
    EXPECT_EQ(Offer(kCommand + GetParam().query), NavigationActionPolicy::Cancel);
    EXPECT_EQ(calls_, GetParam().calls);
    EXPECT_EQ(RequestedUrls().size(), 1U);
    EXPECT_TRUE(Host().OpenedUrls().empty());
}

using Calls = std::vector<std::string>;

// A missing key and a bad one differ: ShowLocalPage without keys uses 0 and 0, while "x" or
// 99999999999, too large for the int32_t keys, stops the command. An upload needs its number, and
// -1 counts as none. Escapes are decoded before names are compared, so "Scan%51rCode" becomes
// "ScanQrCode", but "%Qr" is no valid escape. Only the parameters a command reads must be well
// formed: the 65536 '%' signs in `pad` do not stop the scan.
INSTANTIATE_TEST_SUITE_P(
    Table, PageCommands,
    ::testing::Values(
        CommandCase{"ScanPdf417", "?command=ScanPdf417", Calls{"ScanPdf417"}},
        CommandCase{"ScanQrCode", "?command=ScanQrCode", Calls{"ScanQrCode"}},
        CommandCase{"ScanCode39", "?command=ScanCode39", Calls{"ScanCode39"}},
        CommandCase{"ScanCode39Alt", "?command=ScanCode39Alt", Calls{"ScanCode39Alt"}},
        CommandCase{"SavePhoto", "?command=SavePhoto", Calls{"Camera"}},
        CommandCase{"ClearCookies", "?command=ClearCookies", Calls{"ClearCookies"}},
        CommandCase{"AuthStep", "?command=AuthStep", Calls{"AuthStep"}},
        // Outside a session mode the reset does nothing.
        CommandCase{"ResetSession", "?command=ResetSession", Calls{}},
        CommandCase{"UploadPhoto", "?command=UploadPhoto&photoId=7", Calls{"Camera"}},
        CommandCase{"UploadPhotoMinusOne", "?command=UploadPhoto&photoId=-1", Calls{}},
        CommandCase{"UploadPhotoMissing", "?command=UploadPhoto", Calls{}},
        CommandCase{"UploadPhotoNotNumeric", "?command=UploadPhoto&photoId=seven", Calls{}},
        CommandCase{"UploadPhotoTooLarge", "?command=UploadPhoto&photoId=99999999999", Calls{}},
        CommandCase{"LocalPageWithoutKeys", "?command=ShowLocalPage", Calls{"ShowLocalPage 0 0"}},
        CommandCase{"LocalPageKeys", "?command=ShowLocalPage&fileKey=3&fileSubKey=-4",
                    Calls{"ShowLocalPage 3 -4"}},
        CommandCase{"LocalPageNotNumeric", "?command=ShowLocalPage&fileKey=3&fileSubKey=x",
                    Calls{}},
        CommandCase{"LocalPageTooLarge", "?command=ShowLocalPage&fileKey=99999999999", Calls{}},
        // Parameters come from the text between the first and the second '?'.
        CommandCase{"ParametersBeforeASecondQuestionMark",
                    "?command=ShowLocalPage&fileKey=1?fileSubKey=2", Calls{"ShowLocalPage 1 0"}},
        CommandCase{"NoQuestionMark", "", Calls{}}, CommandCase{"QuestionMarkLast", "?", Calls{}},
        CommandCase{"EmptyName", "?command=", Calls{}},
        CommandCase{"UnknownName", "?command=FormatDisk", Calls{}},
        CommandCase{"NameInAnotherCase", "?command=scanqrcode", Calls{}},
        CommandCase{"KeyInAnotherCase", "?COMMAND=ScanQrCode", Calls{}},
        // The command's own runner knows one more name; pages cannot reach it.
        CommandCase{"IdleIsNotAPageCommand", "?command=Idle", Calls{}},
        // The name is read from everything after the '?', fragment included.
        CommandCase{"FragmentJoinsTheName", "?command=ScanQrCode#top", Calls{}},
        CommandCase{"RepeatedKeyTakesTheFirst", "?command=ScanQrCode&command=ScanPdf417",
                    Calls{"ScanQrCode"}},
        CommandCase{"EscapedName", "?command=Scan%51rCode", Calls{"ScanQrCode"}},
        CommandCase{"MalformedEscape", "?command=Scan%QrCode", Calls{}},
        CommandCase{"MalformedEscapeInInteger", "?command=UploadPhoto&photoId=%3", Calls{}},
        CommandCase{"NulInName", "?command=ScanQrCode%00", Calls{}},
        CommandCase{"NulInInteger", "?command=UploadPhoto&photoId=7%00", Calls{}},
        CommandCase{"LongName", "?command=" + std::string(64 * 1024, 'A'), Calls{}},
        CommandCase{"LongQuery", "?command=ScanQrCode&pad=" + std::string(64 * 1024, '%'),
                    Calls{"ScanQrCode"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PolicyTest, RequestNewSessionHidesTheMainViewAndMarksTheStartPending) {
    LaunchRecording();
    // Cleared first, so that the flag found set below must come from the command.
    AppGlobals::SetSessionStartPending(false);
    EXPECT_EQ(Offer(kCommand + "?command=RequestNewSession"), NavigationActionPolicy::Cancel);
    EXPECT_TRUE(Main().GetView()->Hidden());
    EXPECT_TRUE(AppGlobals::SessionStartPending());
    EXPECT_TRUE(log_.Count("Page command: RequestNewSession") > 0);
}

// The log line shows how the keys were read even though there is no store to sync: groupKey=5 with
// no sub-key gives "5 sub-key 0". The second offer shows that "x" is refused and not taken as 0.
TEST_F(PolicyTest, SyncFileGroupWithoutAStoreOnlyLogs) {
    LaunchRecording();
    AppGlobals::SetStore(nullptr);
    EXPECT_EQ(Offer(kCommand + "?command=SyncFileGroup&groupKey=5"),
              NavigationActionPolicy::Cancel);
    EXPECT_TRUE(log_.Count("Sync file group 5 sub-key 0") > 0);
    EXPECT_EQ(Offer(kCommand + "?command=SyncFileGroup&groupKey=x"),
              NavigationActionPolicy::Cancel);
    EXPECT_FALSE(log_.Count("Sync file group 0") > 0);
}

// `can_open` is the host's answer for the "guide" scheme. A `fallback_url` of nullopt means that
// the page must not be sent anywhere, so the launch request stays the only one.
struct OpenAppCase {
    const char* name;
    std::string query;
    bool can_open;
    Calls calls;
    std::vector<std::string> opened;
    std::optional<std::string> fallback_url;
};

class OpenApp : public PolicyTest, public ::testing::WithParamInterface<OpenAppCase> {};

TEST_P(OpenApp, OpensTheSchemeOrSendsThePageToTheFallbackRoute) {
    LaunchRecording();
    Host().SetCanOpenScheme("guide", GetParam().can_open);
    EXPECT_EQ(Offer(kCommand + "?command=OpenApp" + GetParam().query),
              NavigationActionPolicy::Cancel);
    EXPECT_EQ(calls_, GetParam().calls);
    EXPECT_EQ(Host().OpenedUrls(), GetParam().opened);
    // Sending the page to the fallback route is a new request, so it is expected as the last one.
    const auto requested = RequestedUrls();
    if (GetParam().fallback_url)
        EXPECT_EQ(requested.back(), *GetParam().fallback_url);
    else
        EXPECT_EQ(requested.size(), 1U);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenApp,
    ::testing::Values(OpenAppCase{"Opens",
                                  "&scheme=guide",
                                  true,
                                  Calls{"StartAppLaunchTimer"},
                                  {"guide://"},
                                  std::nullopt},
                      OpenAppCase{"OpensWithItsPath",
                                  "&scheme=guide&path=tour%2F3%3Flang%3Dde",
                                  true,
                                  Calls{"StartAppLaunchTimer"},
                                  {"guide://tour/3?lang=de"},
                                  std::nullopt},
                      OpenAppCase{"Unopenable",
                                  "&scheme=guide",
                                  false,
                                  Calls{},
                                  {},
                                  kPolicyPage + std::string(texts::AppFallbackRoute) + "guide"},
                      OpenAppCase{"EmptyScheme", "&scheme=", true, Calls{}, {}, std::nullopt},
                      OpenAppCase{"MissingScheme", "", true, Calls{}, {}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The three offers build on each other: an empty value leaves "before" in place, "v%201" is
// decoded and stored as "v 1", and the special clearing value empties it. Since an empty parameter
// changes nothing, that value is the way for a page to clear the session id.
TEST_F(PolicyTest, SetSessionIdWithoutAStoreOnlyStoresTheValue) {
    LaunchRecording();
    AppGlobals::SetStore(nullptr);
    AppGlobals::SetSessionId("before");
    Offer(kCommand + "?command=SetSessionId&session=");
    EXPECT_EQ(AppGlobals::SessionId(), "before");
    Offer(kCommand + "?command=SetSessionId&session=v%201");
    EXPECT_EQ(AppGlobals::SessionId(), "v 1");
    // The session value must not appear in the log.
    EXPECT_FALSE(log_.Count("v 1") > 0);
    Offer(kCommand + "?command=SetSessionId&session=" + std::string(texts::ClearSessionValue));
    EXPECT_EQ(AppGlobals::SessionId(), "");
    EXPECT_TRUE(calls_.empty());
}

TEST_F(PolicyTest, TheDecisionComesOnceEvenWithoutADelegate) {
    LaunchRecording();
    // Kept so that the delegate can be put back at the end of the test.
    const auto delegate = AppDelegate::Current();
    AppDelegate::SetCurrent(nullptr);
    // The added scheme is there for OpenApp, which would otherwise stop at its missing parameter
    // before the missing delegate mattered. These commands must still be cancelled, with no
    // effect.
    for (const char* name : {"ScanQrCode", "RequestNewSession", "ShowLocalPage", "OpenApp"})
        EXPECT_EQ(Offer(kCommand + "?command=" + name + "&scheme=x"),
                  NavigationActionPolicy::Cancel);
    EXPECT_TRUE(calls_.empty());
    AppDelegate::SetCurrent(delegate);
}

TEST_F(PolicyTest, ACommittedFailureShowsTheAlertAndACancelledOrProvisionalOneDoesNot) {
    LaunchRecording();
    // The two silent failures come first, while no alert is up. The -1001 failure afterwards must
    // then account for the single alert found. All that the first two leave behind is a log line
    // each.
    Web().Fail(platform::kCancelledErrorCode, "cancelled");
    Web().FailProvisional(-1004, "could not connect");
    Host().RunUntilIdle();
    EXPECT_TRUE(VisibleAlertTitles().empty());
    EXPECT_TRUE(log_.Count("Navigation failed: code -999, cancelled") > 0);
    EXPECT_TRUE(log_.Count("Provisional navigation failed: code -1004, could not connect") > 0);

    Web().Fail(-1001, "timed out");
    Host().RunUntilIdle();
    // An assertion and not an expectation, because the next step takes the first alert and there
    // must be one.
    ASSERT_EQ(VisibleAlertTitles(),
              std::vector<std::string>{std::string(texts::ConnectionErrorTitle)});
    const auto alert = Host().VisibleAlertViews()[0];
    EXPECT_EQ(alert->Message(), texts::ConnectionErrorMessage);
    EXPECT_EQ(alert->Buttons(), std::vector<std::string>{std::string(texts::OkButtonText)});
}

// `evaluated` says whether the check script should run at all; when it is false, `answer` is never
// used. `pending` and `pending_after` are the session start flag before and after.
struct PageCheckCase {
    const char* name;
    const char* mode;
    std::string url;
    bool pending;
    std::optional<std::string> answer;  // nullopt: the script fails
    bool evaluated;
    Calls calls;
    bool pending_after;
};

class PageCheck : public PolicyTest, public ::testing::WithParamInterface<PageCheckCase> {};

TEST_P(PageCheck, RunsOnlyInTheSessionModesOnMarkedUrls) {
    const auto& c = GetParam();
    LaunchRecording();
    // Mode and flag are set after the launch but before the page is shown, since showing the page
    // is what triggers the check.
    AppGlobals::SetModeName(c.mode);
    AppGlobals::SetSessionStartPending(c.pending);
    const size_t before = Web().Scripts().size();
    ShowPage(c.url);
    std::vector<size_t> checks;
    for (size_t i = before; i < Web().Scripts().size(); ++i) {
        // Showing a page may run other scripts too, so the check is picked out by its text and its
        // index is kept for the answer.
        if (Web().Scripts()[i].script == texts::PageCheckScript)
            checks.push_back(i);
    }
    // Must stop the test on a mismatch, because checks[0] is used below.
    ASSERT_EQ(checks.size(), c.evaluated ? 1U : 0U);
    if (c.evaluated) {
        if (c.answer)
            Web().AnswerScript(checks[0], *c.answer);
        else
            Web().FailScript(checks[0], 1, "ReferenceError");
        Host().RunUntilIdle();
    }
    // The page was shown without Offer, which normally gathers the effects, so they are gathered
    // here, after the answer has been handled.
    NoteEffects();
    EXPECT_EQ(calls_, c.calls);
    EXPECT_EQ(AppGlobals::SessionStartPending(), c.pending_after);
}

// The marker is followed by ".html", so it has to be found inside the path and not only at its
// end.
const std::string kChecked =
    "http://127.0.0.1:8080" + std::string(texts::PageCheckMarker) + ".html";

// With a start pending, "ok" begins the session and clears the flag; with none pending the script
// still runs but nothing begins. The reset marker is found after "x ", so it need not be the whole
// answer. A failing script is treated like a reset answer: session and cookies are reset, and the
// flag stays set, so a start is still due.
INSTANTIATE_TEST_SUITE_P(
    Modes, PageCheck,
    ::testing::Values(
        PageCheckCase{"OtherMode", "Standard", kChecked, true, "ok", false, Calls{}, true},
        PageCheckCase{"UnmarkedUrl", "Kiosk", kPolicyPage, true, "ok", false, Calls{}, true},
        // A scanned "visitor" after the route's '/': the application's answer, not the page's.
        PageCheckCase{"MarkerSpelledByARouteAndItsValue", "Kiosk",
                      kPolicyPage + std::string(texts::QrCodeRoute) + "visitor", true, "ok", false,
                      Calls{}, true},
        PageCheckCase{
            "MarkerInTheQuery", "Kiosk",
            "http://127.0.0.1:8080/session.html?run=1&mark=" + std::string(texts::PageCheckMarker),
            true, "ok", true, Calls{"BeginSession"}, false},
        PageCheckCase{"MarkerInAPageWrittenFragment", "Kiosk",
                      kPolicyPage + "#/tour" + std::string(texts::PageCheckMarker), true, "ok",
                      true, Calls{"BeginSession"}, false},
        PageCheckCase{"StartsPendingSession", "Kiosk", kChecked, true, "ok", true,
                      Calls{"BeginSession"}, false},
        PageCheckCase{"NothingPending", "GuidedKiosk", kChecked, false, "ok", true, Calls{}, false},
        PageCheckCase{"ResetAnswer", "GuidedKiosk", kChecked, true,
                      "x " + std::string(texts::PageCheckResetMarker), true,
                      Calls{"ResetSession", "ClearCookies"}, true},
        PageCheckCase{"ScriptError", "Kiosk", kChecked, true, std::nullopt, true,
                      Calls{"ResetSession", "ClearCookies"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace exhibra::app::testing
