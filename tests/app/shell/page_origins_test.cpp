// Page actions (commands, local commands, external links, the continue request) act only for the
// application's own pages: who asked and what the main frame shows decide, not the URL alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/local_command.h"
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
};

class PageOrigins : public ShellTest,
                    public ::testing::WithParamInterface<std::tuple<KindCase, SenderCase>> {
  protected:
    void SetUp() override {
        WriteConfiguration(kOriginsStart);
        // The continue request starts a stopped link only while the device has an address.
        addresses_ = {{"eth0", "192.168.1.20"}};
        Launch();
        const auto& sender = std::get<1>(GetParam());
        if (sender.page.empty()) {
            Web().Commit(DocumentsBaseUrl());
        } else {
            ShowPage(sender.page);
        }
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

    size_t html_loads_ = 0;
    size_t log_lines_ = 0;
};

TEST_P(PageOrigins, ActOnlyForTheApplicationsOwnPages) {
    const auto& [kind, sender] = GetParam();
    const auto answer =
        Web().OfferNavigation(UrlOf(kind.kind), platform::NavigationType::Other, sender.source);
    Host().RunUntilIdle();
    // Refused or not, the special URL is never loaded.
    EXPECT_EQ(answer->policy, NavigationActionPolicy::Cancel);
    EXPECT_EQ(Acted(kind.kind), !sender.refused_origin.has_value());
    const auto refusals = [&] {
        auto lines = NewLogLines();
        std::erase_if(lines, [](const std::string& line) { return !line.starts_with(kRefused); });
        return lines;
    }();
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

INSTANTIATE_TEST_SUITE_P(
    Senders, PageOrigins,
    ::testing::Combine(
        ::testing::Values(KindCase{"Command", Kind::PageCommand},
                          KindCase{"LocalCommand", Kind::LocalCommand},
                          KindCase{"ExternalLink", Kind::ExternalLink},
                          KindCase{"ContinueMirroring", Kind::ContinueMirroring}),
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
            // Local pages send no referrer and hold no frames of others.
            SenderCase{"UnnamedDocumentOnALocalPage", "", From(Frame::Unknown, std::nullopt),
                       std::nullopt},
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
            SenderCase{"UnnamedDocumentOnOurPage", kOriginsStart,
                       From(Frame::Unknown, std::nullopt), "an unnamed document"},
            SenderCase{"MainFrameShowingAnotherOrigin", kForeignPage, std::nullopt,
                       "http://ads.example"},
            SenderCase{"SubframeOfOurOriginInAPageOfAnother", kForeignPage,
                       From(Frame::Sub, "http://start.test/widget.html"), "http://start.test"},
            SenderCase{"FileOutsideDocuments", "file:///tmp/page.html", std::nullopt, "file"})),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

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
