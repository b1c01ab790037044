// Page actions (commands, local commands, external links, the continue request) act only for the
// application's own pages: who asked and what the main frame shows decide, not the URL alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/app_globals.h"
#include "app/shell/local_command.h"
#include "app/shell/own_pages.h"
#include "app/texts.h"
#include "shell/shell_fixture.h"

namespace exhibra::app::testing {
namespace {

using platform::NavigationActionPolicy;
using platform::NavigationSource;
using Frame = NavigationSource::Frame;

// The start page and the home page are on two origins; both are the application's.
const std::string kOriginsStart = "http://start.test/index.html";
const std::string kHome = "http://127.0.0.1:8080/home.html";
// The refusal's log line up to the origin it names.
const std::string kRefused(
    texts::LogForeignPageRefused.substr(0, texts::LogForeignPageRefused.find("{}")));

enum class Kind { PageCommand, LocalCommand, ExternalLink, ContinueMirroring };

struct KindCase {
    const char* name;
    Kind kind;
};

// Where the navigation comes from: the page the main frame shows, and who asked.
struct SenderCase {
    const char* name;
    std::string page;                           // "" for a local page under Documents
    std::optional<NavigationSource> source;     // nullopt: the main frame's own document
    std::optional<std::string> refused_origin;  // what the log names when refused
    bool foreign_frame = false;                 // the page holds a frame of another origin
};

// Launches with the start page on start.test; each page action's effect is observable.
class PageActions : public ShellTest {
  protected:
    // The main frame shows `page` ("" for a local page), holding a frame of another origin or
    // not; nothing has acted yet.
    void LaunchShowing(const std::string& page, bool foreign_frame) {
        WriteConfiguration(kOriginsStart);
        // The continue request starts a stopped link only while the device has an address.
        addresses_ = {{"eth0", "192.168.1.20"}};
        Launch();
        if (page.empty()) {
            Web().Commit(DocumentsBaseUrl());
        } else {
            ShowPage(page);
        }
        if (foreign_frame)
            Web().AddFrame("http://ads.example");
        Delegate().SetMirroringState(MirroringState::Stopped);
        Host().CookieJar() = {{"visit", "1", "start.test", "/"}};
        html_loads_ = HtmlLoads();
        log_lines_ = log_.Lines().size();
    }

    static std::string UrlOf(Kind kind) {
        switch (kind) {
            case Kind::PageCommand:
                return "http://start.test" + std::string(texts::CommandMarker) +
                       "?command=ClearCookies&secret=q1";
            case Kind::LocalCommand:
                return std::string(texts::LocalCommandMarker) +
                       std::string(texts::LocalPageCommand) + "?fileKey=1&secret=q1";
            case Kind::ExternalLink:
                return "https://maps.example/place?secret=q1&" +
                       std::string(texts::ExternalLinkMarkers[0]);
            case Kind::ContinueMirroring:
                return "http://start.test" + std::string(texts::ContinueMirroringMarker) +
                       "?secret=q1";
        }
        return {};
    }

    bool Acted(Kind kind) {
        switch (kind) {
            case Kind::PageCommand:
                return Host().CookieJar().empty();
            case Kind::LocalCommand:
                return HtmlLoads() > html_loads_;
            case Kind::ExternalLink:
                return !Host().OpenedUrls().empty();
            case Kind::ContinueMirroring:
                return Delegate().MirroringState == MirroringState::Running;
        }
        return false;
    }

    size_t HtmlLoads() {
        return static_cast<size_t>(
            std::count_if(Web().Loads().begin(), Web().Loads().end(), [](const auto& load) {
                return load.kind == platform::headless::RecordedLoad::Kind::Html;
            }));
    }

    std::vector<std::string> NewLogLines() {
        const auto lines = log_.Lines();
        return {lines.begin() + static_cast<std::ptrdiff_t>(log_lines_), lines.end()};
    }

    std::vector<std::string> Refusals() {
        auto lines = NewLogLines();
        std::erase_if(lines, [](const std::string& line) { return !line.starts_with(kRefused); });
        return lines;
    }

    // Offers `url` as asked by `source` (nullopt: the main frame's page) and lets the engine
    // answer what it is asked meanwhile; the special URL is never loaded, refused or not.
    void Offer(const std::string& url, std::optional<NavigationSource> source) {
        const auto answer = Web().OfferNavigation(url, platform::NavigationType::Other, source);
        Host().RunUntilIdle();
        EXPECT_EQ(answer->policy, NavigationActionPolicy::Cancel) << url;
    }

    size_t html_loads_ = 0;
    size_t log_lines_ = 0;
};

class PageOrigins : public PageActions,
                    public ::testing::WithParamInterface<std::tuple<KindCase, SenderCase>> {
  protected:
    void SetUp() override {
        const auto& sender = std::get<1>(GetParam());
        LaunchShowing(sender.page, sender.foreign_frame);
    }
};

TEST_P(PageOrigins, ActOnlyForTheApplicationsOwnPages) {
    const auto& [kind, sender] = GetParam();
    Offer(UrlOf(kind.kind), sender.source);
    EXPECT_EQ(Acted(kind.kind), !sender.refused_origin.has_value());
    const auto refusals = Refusals();
    if (!sender.refused_origin) {
        EXPECT_TRUE(refusals.empty());
        return;
    }
    ASSERT_EQ(refusals.size(), 1U);
    EXPECT_NE(refusals[0].find(*sender.refused_origin), std::string::npos) << refusals[0];
    EXPECT_EQ(refusals[0].find("secret"), std::string::npos) << "no query in the log";
}

NavigationSource From(Frame frame, std::optional<std::string> url) {
    return NavigationSource{frame, std::move(url)};
}

const std::string kForeignPage = "http://ads.example/banner.html";

auto Kinds() {
    return ::testing::Values(KindCase{"Command", Kind::PageCommand},
                             KindCase{"LocalCommand", Kind::LocalCommand},
                             KindCase{"ExternalLink", Kind::ExternalLink},
                             KindCase{"ContinueMirroring", Kind::ContinueMirroring});
}

INSTANTIATE_TEST_SUITE_P(
    Senders, PageOrigins,
    ::testing::Combine(
        Kinds(),
        ::testing::Values(
            SenderCase{"MainFrameOfTheStartPage", kOriginsStart, std::nullopt, std::nullopt},
            SenderCase{"MainFrameOfTheHomeOrigin", kHome, std::nullopt, std::nullopt},
            // A frame of our own origin can script the page around it; refusing it would
            // protect nothing.
            SenderCase{"SubframeOfTheStartOrigin", kOriginsStart,
                       From(Frame::Sub, "http://start.test/widget.html"), std::nullopt},
            SenderCase{"SubframeOfTheHomeOrigin", kOriginsStart,
                       From(Frame::Sub, "http://127.0.0.1:8080/"), std::nullopt},
            // The engine names the asking document by its origin only, not the frame.
            SenderCase{"DocumentOfOurOriginInAnUnnamedFrame", kOriginsStart,
                       From(Frame::Unknown, "http://start.test/"), std::nullopt},
            SenderCase{"OriginSpelledWithDefaultPortAndCapitals", kOriginsStart,
                       From(Frame::Sub, "HTTP://Start.TEST:80/a"), std::nullopt},
            SenderCase{"MainFrameOfALocalPage", "", std::nullopt, std::nullopt},
            // Local pages send no referrer: the asker the engine does not name is whoever is in
            // the page, which is ours while no frame of another origin is in it.
            SenderCase{"UnnamedDocumentOnALocalPage", "", From(Frame::Unknown, std::nullopt),
                       std::nullopt},
            SenderCase{"UnnamedDocumentOnALocalPageHoldingAForeignFrame", "",
                       From(Frame::Unknown, std::nullopt), std::string(texts::UnnamedSender), true},
            SenderCase{"MainFrameOfALocalPageHoldingAForeignFrame", "", std::nullopt, std::nullopt,
                       true},
            SenderCase{"ForeignFrameOfALocalPage", "", From(Frame::Sub, kForeignPage),
                       "http://ads.example", true},
            SenderCase{"SubframeOfAnotherOrigin", kOriginsStart, From(Frame::Sub, kForeignPage),
                       "http://ads.example"},
            SenderCase{"SubframeOfAnotherPort", kOriginsStart,
                       From(Frame::Sub, "http://start.test:8081/a.html"), "http://start.test:8081"},
            SenderCase{"SubframeOfAnotherScheme", kOriginsStart,
                       From(Frame::Sub, "https://start.test/a.html"), "https://start.test"},
            SenderCase{"SubframeOfALookalikeHost", kOriginsStart,
                       From(Frame::Sub, "http://start.test.ads.example/a.html"),
                       "http://start.test.ads.example"},
            SenderCase{"SubframeWithOurHostAsUserName", kOriginsStart,
                       From(Frame::Sub, "http://start.test@ads.example/a.html"),
                       "http://ads.example"},
            SenderCase{"MainFrameShowingAnotherOrigin", kForeignPage, std::nullopt,
                       "http://ads.example"},
            SenderCase{"SubframeOfOurOriginInAPageOfAnother", kForeignPage,
                       From(Frame::Sub, "http://start.test/widget.html"), "http://start.test"},
            SenderCase{"FileOutsideDocuments", "file:///tmp/page.html", std::nullopt, "file"})),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

// On a page from the network the engine names the document behind an HTTP navigation by its
// referrer, so an unnamed one chose to send none and is refused. For the local-command scheme it
// names no one: the asker is whoever is in the page, ours while no frame of another origin is.
class UnnamedAskersOnOurPage : public PageActions,
                               public ::testing::WithParamInterface<std::tuple<KindCase, bool>> {};

TEST_P(UnnamedAskersOnOurPage, ActOnlyWhereTheEngineNamesNoOneAndNoForeignFrameIsIn) {
    const auto& [kind, foreign_frame] = GetParam();
    LaunchShowing(kOriginsStart, foreign_frame);
    Offer(UrlOf(kind.kind), NavigationSource{Frame::Unknown, std::nullopt});
    const bool acts = kind.kind == Kind::LocalCommand && !foreign_frame;
    EXPECT_EQ(Acted(kind.kind), acts);
    const auto refusals = Refusals();
    ASSERT_EQ(refusals.size(), acts ? 0U : 1U);
    if (!acts) {
        EXPECT_NE(refusals[0].find(texts::UnnamedSender), std::string::npos) << refusals[0];
    }
}

INSTANTIATE_TEST_SUITE_P(Frames, UnnamedAskersOnOurPage,
                         ::testing::Combine(Kinds(), ::testing::Bool()), [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_WithAForeignFrame"
                                                             : "_WithoutForeignFrames");
                         });

// An entry's description may embed a frame of another site in a local page. That frame sends
// itself to a data: document, for whose navigations the engine names no one, and from there to
// a command, another entry, an external link: nothing runs, one line each. The page's own still
// act.
TEST_F(PageActions, AForeignFrameInALocalPageRunsNothingByWayOfADataDocument) {
    LaunchShowing("", true);
    AppGlobals::SetSessionStartPending(false);
    const NavigationSource frame{Frame::Sub, "http://ads.example/frame.html"};
    const NavigationSource data_document{Frame::Unknown, std::nullopt};
    EXPECT_EQ(Web()
                  .OfferNavigation("data:text/html,<script>location.href='x'</script>",
                                   platform::NavigationType::Other, frame)
                  ->policy,
              NavigationActionPolicy::Allow);
    const std::string new_session = "http://start.test" + std::string(texts::CommandMarker) +
                                    "?command=" + std::string(texts::RequestNewSessionCommand);
    const std::string relative_command = DocumentsBaseUrl() +
                                         std::string(texts::CommandMarker).substr(1) +
                                         "?command=" + std::string(texts::ClearCookiesCommand);
    const std::vector<std::pair<std::string, NavigationSource>> asks = {
        {new_session, data_document},
        {relative_command, data_document},
        {UrlOf(Kind::LocalCommand), data_document},
        {UrlOf(Kind::ExternalLink), data_document},
        {UrlOf(Kind::ExternalLink), frame},
        {UrlOf(Kind::ContinueMirroring), data_document}};
    for (const auto& [url, source] : asks)
        Offer(url, source);
    EXPECT_EQ(Refusals().size(), asks.size());
    EXPECT_EQ(log_.Count("Page command:"), 0);
    EXPECT_FALSE(AppGlobals::SessionStartPending());
    EXPECT_FALSE(Main().GetView()->Hidden());
    for (const Kind kind :
         {Kind::PageCommand, Kind::LocalCommand, Kind::ExternalLink, Kind::ContinueMirroring})
        EXPECT_FALSE(Acted(kind));

    // The page's own, from its main frame.
    Offer(new_session, std::nullopt);
    EXPECT_TRUE(AppGlobals::SessionStartPending());
    Offer(relative_command, std::nullopt);
    Offer(UrlOf(Kind::LocalCommand), std::nullopt);
    EXPECT_TRUE(Acted(Kind::PageCommand));
    EXPECT_TRUE(Acted(Kind::LocalCommand));
    EXPECT_EQ(Refusals().size(), asks.size());
}

// The application loads its start page while a page the user reached by a link is shown: until
// the start page commits, the page shown asks for itself, whatever the view names as its URL.
struct AskDuringLoadCase {
    const char* name;
    std::optional<NavigationSource> source;  // nullopt: the main frame's page
    const char* refused;                     // what the refusal names
};

class AForeignPageDuringTheApplicationsLoad
    : public PageActions,
      public ::testing::WithParamInterface<std::tuple<KindCase, AskDuringLoadCase>> {};

TEST_P(AForeignPageDuringTheApplicationsLoad, RunsNothingUntilTheOwnPageCommits) {
    const auto& [kind, ask] = GetParam();
    LaunchShowing(kForeignPage, false);
    const NavigationSource own{Frame::Application, std::nullopt};
    Web().LoadRequest(*platform::UrlRequest::FromString(kOriginsStart));
    ASSERT_EQ(Web().OfferNavigation(kOriginsStart, platform::NavigationType::Other, own)->policy,
              NavigationActionPolicy::Allow);
    Web().StartProvisional();
    ASSERT_EQ(Web().Url(), kOriginsStart);

    Offer(UrlOf(kind.kind), ask.source);
    EXPECT_FALSE(Acted(kind.kind));
    ASSERT_EQ(Refusals().size(), 1U);
    EXPECT_NE(Refusals()[0].find(ask.refused), std::string::npos) << Refusals()[0];

    // Once the start page is shown, its own ask acts.
    Web().Commit(kOriginsStart);
    Offer(UrlOf(kind.kind), std::nullopt);
    EXPECT_TRUE(Acted(kind.kind));
    EXPECT_EQ(Refusals().size(), 1U);
}

INSTANTIATE_TEST_SUITE_P(
    Askers, AForeignPageDuringTheApplicationsLoad,
    ::testing::Combine(
        Kinds(),
        ::testing::Values(
            AskDuringLoadCase{"ItsMainFrame", std::nullopt, "http://ads.example"},
            // A frame the page made whose source is the local-command scheme, or a data:
            // document it navigated: the engine names no one.
            AskDuringLoadCase{"AnUnnamedDocument", NavigationSource{Frame::Unknown, std::nullopt},
                              "http://ads.example"},
            // A page of ours in the frame of another's is that other's to command.
            AskDuringLoadCase{"ItsFrameOfOurOrigin",
                              NavigationSource{Frame::Sub, "http://start.test/widget.html"},
                              "http://start.test"})),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

// A server's redirect and a history step keep the referrer of the request they continue, so it
// names nobody for them: a redirect acts only as the next step of the application's own load, a
// history step never. A frame of no origin asks under the name of the document that made it.
struct ContinuedAskCase {
    const char* name = "";
    std::string page = {};                  // "" for a local page under Documents
    std::optional<std::string> frame = {};  // the origin of a frame in the page ("null": opaque)
    bool own_load = false;  // the application's own load of its start page is under way
    std::optional<std::string> referrer = {};
    bool redirect = false;
    platform::NavigationType type = platform::NavigationType::Other;
    std::string_view refused = {};  // what the refusal names; empty: the ask acts
};

class ContinuedAsks : public PageActions,
                      public ::testing::WithParamInterface<std::tuple<KindCase, ContinuedAskCase>> {
};

TEST_P(ContinuedAsks, SpeakOnlyForTheLoadTheyContinue) {
    const auto& [kind, ask] = GetParam();
    LaunchShowing(ask.page, false);
    if (ask.frame)
        Web().AddFrame(*ask.frame);
    if (ask.own_load) {
        Web().LoadRequest(*platform::UrlRequest::FromString(kOriginsStart));
        Web().OfferNavigation(kOriginsStart, platform::NavigationType::Other,
                              NavigationSource{Frame::Application, std::nullopt});
        Web().StartProvisional();
    }
    const auto answer = Web().Offer(platform::NavigationAction{
        UrlOf(kind.kind), ask.type, NavigationSource{Frame::Unknown, ask.referrer}, ask.redirect});
    Host().RunUntilIdle();
    EXPECT_EQ(answer->policy, NavigationActionPolicy::Cancel);
    EXPECT_EQ(Acted(kind.kind), ask.refused.empty());
    const auto refusals = Refusals();
    ASSERT_EQ(refusals.size(), ask.refused.empty() ? 0U : 1U);
    if (!ask.refused.empty()) {
        EXPECT_NE(refusals[0].find(ask.refused), std::string::npos) << refusals[0];
    }
}

const std::string kOurPage = "http://start.test/index.html";
constexpr auto kBack = platform::NavigationType::BackForward;

INSTANTIATE_TEST_SUITE_P(
    Asks, ContinuedAsks,
    ::testing::Combine(
        Kinds(), ::testing::Values(
                     // A widget's server, or another site our page links to, redirects to the
                     // action: the request it redirects is our page's.
                     ContinuedAskCase{.name = "AWidgetsRedirect",
                                      .page = kOriginsStart,
                                      .frame = "http://ads.example",
                                      .referrer = "http://start.test/",
                                      .redirect = true,
                                      .refused = texts::RedirectSender},
                     ContinuedAskCase{.name = "ALinkOfOurPageRedirected",
                                      .page = kOriginsStart,
                                      .referrer = kOurPage,
                                      .redirect = true,
                                      .refused = texts::RedirectSender},
                     // A frame that sends no referrer, a redirect to the local-command scheme, a
                     // widget of a local page: the engine names no one.
                     ContinuedAskCase{.name = "AnUnnamedRedirect",
                                      .page = kOriginsStart,
                                      .redirect = true,
                                      .refused = texts::RedirectSender},
                     ContinuedAskCase{.name = "AWidgetsRedirectOnALocalPage",
                                      .page = "",
                                      .frame = "http://ads.example",
                                      .redirect = true,
                                      .refused = texts::RedirectSender},
                     ContinuedAskCase{.name = "TheApplicationsLoadRedirected",
                                      .page = kOriginsStart,
                                      .own_load = true,
                                      .redirect = true},
                     // While it is under way, a widget of the page shown may redirect unnamed too.
                     ContinuedAskCase{.name = "AnUnnamedRedirectWhileAWidgetIsIn",
                                      .page = kOriginsStart,
                                      .frame = "http://ads.example",
                                      .own_load = true,
                                      .redirect = true,
                                      .refused = texts::RedirectSender},
                     ContinuedAskCase{.name = "ANamedRedirectDuringTheApplicationsLoad",
                                      .page = kOriginsStart,
                                      .own_load = true,
                                      .referrer = kOurPage,
                                      .redirect = true,
                                      .refused = texts::RedirectSender},
                     // A widget goes back to a request our page once made for it.
                     ContinuedAskCase{.name = "AHistoryStep",
                                      .page = kOriginsStart,
                                      .frame = "http://ads.example",
                                      .referrer = kOurPage,
                                      .type = kBack,
                                      .refused = texts::HistoryStepSender},
                     ContinuedAskCase{.name = "AHistoryStepRedirected",
                                      .page = kOriginsStart,
                                      .frame = "http://ads.example",
                                      .referrer = kOurPage,
                                      .redirect = true,
                                      .type = kBack,
                                      .refused = texts::RedirectSender},
                     ContinuedAskCase{.name = "AHistoryStepDuringTheApplicationsLoad",
                                      .page = kOriginsStart,
                                      .own_load = true,
                                      .type = kBack,
                                      .refused = texts::HistoryStepSender},
                     // A reload names the document that reloads, as it is now.
                     ContinuedAskCase{.name = "AReloadOfOurPage",
                                      .page = kOriginsStart,
                                      .referrer = kOurPage,
                                      .type = platform::NavigationType::Reload},
                     // A sandboxed or data: frame of our page asks under our page's name.
                     ContinuedAskCase{.name = "OurPageHoldingAnOpaqueFrame",
                                      .page = kOriginsStart,
                                      .frame = "null",
                                      .referrer = kOurPage,
                                      .refused = texts::OpaqueFrameSender},
                     ContinuedAskCase{.name = "OurPageHoldingAFrameOfItsOrigin",
                                      .page = kOriginsStart,
                                      .frame = "http://start.test",
                                      .referrer = kOurPage})),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

// The engine's way: a widget that our page made goes back to its first page, which its server now
// redirects to an action; the step and the redirect carry our page as their referrer. Refused; the
// page shown stays, and once the opaque frame it also holds has gone, its own ask acts.
TEST_F(PageActions, AWidgetGoingBackToARequestNowRedirectedRunsNothing) {
    LaunchShowing(kOriginsStart, true);
    const std::string opaque = Web().AddFrame("null");
    const std::string widget = "http://ads.example/first.html";
    Web().SetRedirect(widget, UrlOf(Kind::PageCommand));
    EXPECT_EQ(Web().CompleteNavigation(widget, NavigationSource{Frame::Unknown, kOurPage}, kBack),
              NavigationActionPolicy::Cancel);
    Host().RunUntilIdle();
    EXPECT_FALSE(Acted(Kind::PageCommand));
    ASSERT_EQ(Refusals().size(), 1U);
    EXPECT_NE(Refusals()[0].find(texts::RedirectSender), std::string::npos);
    EXPECT_EQ(Web().Shown()->url, kOriginsStart);

    Offer(UrlOf(Kind::PageCommand), std::nullopt);
    EXPECT_FALSE(Acted(Kind::PageCommand));
    Web().RemoveFrame(opaque);
    Offer(UrlOf(Kind::PageCommand), std::nullopt);
    EXPECT_TRUE(Acted(Kind::PageCommand));
    EXPECT_EQ(Refusals().size(), 2U);
}

// The frames of the document shown are known at the moment an unnamed asker asks: what came
// and went before counts, what comes after does not, and a move within the document keeps them.
struct FramesCase {
    const char* name;
    bool local_page;
    std::vector<std::string> frames;  // the origins of the frames added, in order
    size_t removed = 0;               // how many of them, the first ones, are gone before the ask
    bool moved_within = false;        // the page moved to a route of itself before the ask
    bool acts = true;
};

class FramesAtTheMomentOfAsking : public PageActions,
                                  public ::testing::WithParamInterface<FramesCase> {};

TEST_P(FramesAtTheMomentOfAsking, DecideWhetherAnUnnamedAskerActs) {
    const FramesCase& frames = GetParam();
    LaunchShowing(frames.local_page ? "" : kOriginsStart, false);
    std::vector<std::string> added;
    for (const std::string& origin : frames.frames)
        added.push_back(Web().AddFrame(origin));
    for (size_t i = 0; i < frames.removed; ++i)
        Web().RemoveFrame(added[i]);
    if (frames.moved_within)
        Web().Commit(*Web().Url() + std::string(texts::MirroringRoute));
    Offer(UrlOf(Kind::LocalCommand), NavigationSource{Frame::Unknown, std::nullopt});
    // The asker's frame goes at once (a widget that asks its page to remove it): too late.
    for (size_t i = frames.removed; i < added.size(); ++i)
        Web().RemoveFrame(added[i]);
    Host().RunUntilIdle();
    EXPECT_EQ(Acted(Kind::LocalCommand), frames.acts);
    ASSERT_EQ(Refusals().size(), frames.acts ? 0U : 1U);
    if (!frames.acts) {
        EXPECT_NE(Refusals()[0].find(texts::UnnamedSender), std::string::npos) << Refusals()[0];
    }
}

INSTANTIATE_TEST_SUITE_P(
    Frames, FramesAtTheMomentOfAsking,
    ::testing::Values(
        FramesCase{"FramesOfItsOwnOrigin", false, {"http://start.test", "http://start.test"}},
        FramesCase{
            "AForeignFrame", false, {"http://start.test", "http://ads.example"}, 0, false, false},
        FramesCase{"AnOpaqueFrame", false, {"null"}, 0, false, false},
        FramesCase{
            "AForeignFrameOnAnotherPort", false, {"http://start.test:8081"}, 0, false, false},
        FramesCase{"AForeignFrameGoneBeforeTheAsk", false, {"http://ads.example"}, 1},
        FramesCase{"AForeignFrameThatNavigatedToOurOrigin",
                   false,
                   {"http://ads.example", "http://start.test"},
                   1},
        FramesCase{
            "AForeignFrameKeptByAMoveWithinThePage", false, {"http://ads.example"}, 0, true, false},
        FramesCase{"ALocalPageAlone", true, {}},
        FramesCase{"ALocalPageWithAForeignFrame", true, {"http://ads.example"}, 0, false, false},
        // A local page's origin is opaque: a frame of it cannot be told from any other.
        FramesCase{"ALocalPageWithAnotherFile", true, {"null"}, 0, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The start page's server sends the application's load of it on; where it arrives is the
// application's own page.
struct RedirectCase {
    const char* name;
    std::vector<std::string> hops;  // the redirects, in order; the last is where it arrives
};

class StartPageRedirects : public PageActions, public ::testing::WithParamInterface<RedirectCase> {
  protected:
    // Plays the application's own load of its start page, redirected along `hops`.
    void LoadStartPage(const std::vector<std::string>& hops) {
        const std::string requested = RequestedUrls().back();
        std::string from = requested;
        for (const std::string& to : hops) {
            Web().SetRedirect(from, to);
            from = to;
        }
        Web().CompleteNavigation(requested, NavigationSource{Frame::Application, std::nullopt});
        Host().RunUntilIdle();
        ASSERT_EQ(Web().Url(), from);
    }

    // A command to clear the cookies, offered as `source` asks; whether it ran.
    bool ClearsCookies(const std::string& origin, std::optional<NavigationSource> source) {
        Host().CookieJar() = {{"visit", "1", "start.test", "/"}};
        Offer(origin + std::string(texts::CommandMarker) + "?command=ClearCookies", source);
        return Host().CookieJar().empty();
    }
};

TEST_P(StartPageRedirects, WhereTheStartPageArrivedIsOurs) {
    WriteConfiguration(kOriginsStart);
    Launch();
    LoadStartPage(GetParam().hops);
    const std::string arrived = *OriginOf(GetParam().hops.back());
    EXPECT_TRUE(ClearsCookies(arrived, std::nullopt));
    // Its route, a page of that origin, a frame of it: the application's own as well.
    Main().NavigateToMirroringRoute();
    Host().RunUntilIdle();
    ShowPage(RequestedUrls().back());
    EXPECT_TRUE(ClearsCookies(arrived, std::nullopt));
    ShowPage(arrived + "/tour/hall-2.html");
    EXPECT_TRUE(ClearsCookies(arrived, NavigationSource{Frame::Sub, arrived + "/widget.html"}));
    EXPECT_TRUE(Refusals().empty());
    // A frame of another origin in it stays foreign.
    EXPECT_FALSE(ClearsCookies(arrived, NavigationSource{Frame::Sub, kForeignPage}));
    // So does a page the user reached by a link, redirected or not.
    Web().SetRedirect("http://start.test/out", "http://elsewhere.example/");
    for (const std::string link : {"http://news.example/", "http://start.test/out"}) {
        ShowPage(link);
        EXPECT_FALSE(ClearsCookies(*OriginOf(*Web().Url()), std::nullopt)) << link;
    }
    EXPECT_EQ(Refusals().size(), 3U);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, StartPageRedirects,
    ::testing::Values(
        RedirectCase{"HttpToHttps", {"https://start.test/index.html?deviceauth=false"}},
        RedirectCase{"BareHostToWww", {"http://www.start.test/index.html"}},
        RedirectCase{"ToAnotherOrigin", {"https://kiosk.cdn.example:8443/app/start"}},
        RedirectCase{"HttpsThenWww",
                     {"https://start.test/index.html", "https://www.start.test/index.html"}},
        // A login step on another origin that sends the load back.
        RedirectCase{"ThroughALoginStepAndBack",
                     {"http://login.example/sso?back=start", "http://start.test/index.html"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Only the application's own load of one of its pages, followed through its redirects to its
// commit, makes an origin the application's: not a load that a page's link replaced meanwhile,
// not a commit somewhere the load was never sent, not a load of another origin's page.
TEST_F(StartPageRedirects, OnlyTheApplicationsLoadFollowedToItsCommitCounts) {
    WriteConfiguration(kOriginsStart);
    Launch();
    ShowPage(kOriginsStart);
    const std::string requested = RequestedUrls().back();
    const NavigationSource own{Frame::Application, std::nullopt};

    Web().OfferNavigation(requested, platform::NavigationType::Other, own);
    Web().StartProvisional();
    Web().OfferNavigation("http://news.example/", platform::NavigationType::LinkActivated);
    Web().Commit("http://news.example/");
    EXPECT_FALSE(ClearsCookies("http://news.example", std::nullopt));

    Web().OfferNavigation(requested, platform::NavigationType::Other, own);
    Web().Commit("http://www.start.test/");
    EXPECT_FALSE(ClearsCookies("http://www.start.test", std::nullopt));

    // A route the application loads on a page the user reached.
    Web().SetRedirect("http://news.example/#/mirroring", "http://news2.example/");
    Web().CompleteNavigation("http://news.example/#/mirroring", own);
    ASSERT_EQ(Web().Url(), "http://news2.example/");
    EXPECT_FALSE(ClearsCookies("http://news2.example", std::nullopt));
    EXPECT_EQ(Refusals().size(), 3U);
}

// The application may load a route on the page while its load is still under way, redirected
// already: the route's load, of where the followed load was going, goes on with it.
TEST_F(StartPageRedirects, ARouteGivenWhileTheRedirectedLoadIsUnderWayGoesOnWithIt) {
    WriteConfiguration(kOriginsStart);
    Launch();
    const std::string arrived = "https://www.start.test/index.html";
    const NavigationSource own{Frame::Application, std::nullopt};
    Web().OfferNavigation(RequestedUrls().back(), platform::NavigationType::Other, own);
    Web().StartProvisional();
    EXPECT_EQ(Web().OfferRedirect(arrived)->policy, NavigationActionPolicy::Allow);
    const std::string route = arrived + std::string(texts::MirroringRoute);
    Web().OfferNavigation(route, platform::NavigationType::Other, own);
    Web().Commit(route);
    EXPECT_TRUE(ClearsCookies("https://www.start.test", std::nullopt));
}

// Kept while the application runs with these start and home URLs: other URLs, and the origin
// is no one's again.
TEST_F(StartPageRedirects, TheArrivalGoesWithTheStartUrl) {
    WriteConfiguration(kOriginsStart);
    Launch();
    LoadStartPage({"https://www.start.test/"});
    EXPECT_TRUE(ClearsCookies("https://www.start.test", std::nullopt));
    WriteConfiguration("http://museum.test/index.html");
    AppGlobals::Reset();
    EXPECT_FALSE(ClearsCookies("https://www.start.test", std::nullopt));
    ASSERT_EQ(Refusals().size(), 1U);
    EXPECT_NE(Refusals()[0].find("https://www.start.test"), std::string::npos);
}

using OwnPagesTest = ShellTest;

// Navigations that are no page action keep their decisions, whoever asks.
TEST_F(OwnPagesTest, OrdinaryNavigationsOfOtherOriginsKeepTheirDecisions) {
    WriteConfiguration(kOriginsStart);
    Launch();
    ShowPage(kOriginsStart);
    const size_t lines = log_.Lines().size();
    const NavigationSource foreign{Frame::Sub, kForeignPage};
    for (const std::string url : {"http://ads.example/next.html", "about:blank",
                                  "http://start.test/other.html", "ftp://ads.example/file"}) {
        EXPECT_EQ(Web().OfferNavigation(url, platform::NavigationType::Other, foreign)->policy,
                  NavigationActionPolicy::Allow)
            << url;
    }
    // The pass-through scheme stays allowed even with a command marker in it.
    EXPECT_EQ(Web()
                  .OfferNavigation(
                      "about:blank" + std::string(texts::CommandMarker) + "?command=ClearCookies",
                      platform::NavigationType::Other, foreign)
                  ->policy,
              NavigationActionPolicy::Allow);
    const auto all = log_.Lines();
    EXPECT_TRUE(std::none_of(all.begin() + static_cast<std::ptrdiff_t>(lines), all.end(),
                             [](const std::string& line) { return line.starts_with(kRefused); }));
}

// The application's own loads are its own, whatever page they replace.
TEST_F(OwnPagesTest, TheApplicationsOwnLoadOfACommandStillActs) {
    WriteConfiguration(kOriginsStart);
    Launch();
    ShowPage(kForeignPage);
    Host().CookieJar() = {{"visit", "1", "start.test", "/"}};
    EXPECT_EQ(
        Web()
            .OfferNavigation(
                "http://start.test" + std::string(texts::CommandMarker) + "?command=ClearCookies",
                platform::NavigationType::Other, NavigationSource{Frame::Application, std::nullopt})
            ->policy,
        NavigationActionPolicy::Cancel);
    Host().RunUntilIdle();
    EXPECT_TRUE(Host().CookieJar().empty());
}

}  // namespace
}  // namespace exhibra::app::testing
