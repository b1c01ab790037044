// Local pages in the real engine: a file entry's page loaded with the Documents folder as its
// base shows the store's copy of its image, and a legacy web view laid over the web view closes
// with its close link.
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "app/app_delegate.h"
#include "app/application.h"
#include "app/data/offline_data.h"
#include "app/data/store_folder.h"
#include "app/data/texts.h"
#include "app/shell/colours.h"
#include "app/shell/url_helper.h"
#include "app/shell/web_view_controller.h"
#include "app/texts.h"
#include "core/log.h"
#include "demo_bundle.h"
#include "desktop_fixture.h"
#include "platform/desktop/desktop_web_view.h"
#include "platform/paths.h"
#include "redirect_routes.h"
#include "web_processes.h"
#include "widgets.h"

namespace exhibra::desktop_test {
namespace {

namespace texts = app::texts;
namespace fs = std::filesystem;

// Names that a src attribute must escape to reach the file: '#' and '?' would cut the path,
// "%41" would decode to another name, and a space is no URL character.
constexpr const char* kStoredName = "hall #1 map? 100%41.png";
constexpr const char* kEscapedName = "hall%20%231%20map%3F%20100%2541.png";

// The screen's colours behind a local page: the legacy view's own, the main page's white.
constexpr demo::Rgb kLegacy{static_cast<int>(app::LegacyColor.red * 255 + 0.5),
                            static_cast<int>(app::LegacyColor.green * 255 + 0.5),
                            static_cast<int>(app::LegacyColor.blue * 255 + 0.5)};
constexpr demo::Rgb kWhite{255, 255, 255};

std::string LocalPage(int key, int sub_key) {
    return std::string(texts::LocalCommandMarker) + std::string(texts::LocalPageCommand) + "?" +
           std::string(texts::FileKeyParam) + "=" + std::to_string(key) + "&" +
           std::string(texts::FileSubKeyParam) + "=" + std::to_string(sub_key);
}

class LocalPagesEndToEnd : public DesktopFixture {
  protected:
    void SetUp() override {
        // A network namespace with loopback alone, made before any thread: the device has no
        // address, so the mirroring link stays down and never reroutes the local pages.
        if (geteuid() != 0 || unshare(CLONE_NEWNET) != 0 || std::system("ip link set lo up") != 0)
            GTEST_SKIP() << "needs root, network namespaces and iproute2";
        DesktopFixture::SetUp();
        documents_ = home_->Path() / "documents-local";
        fs::remove_all(documents_);
        platform::SetDocumentsFolder(documents_);
        // The store's record and its copy of the image, as a sync leaves them.
        const fs::path store = app::data::StoreFolder();
        fs::create_directories(store);
        fs::copy_file(demo::DemoService::DefaultPagesFolder() / "media" / "hall-map.png",
                      store / kStoredName);
        WriteRecord({});
    }

    // The store's record: the two entries every case has, then `more`.
    void WriteRecord(std::vector<service::FileEntry> more) {
        app::data::OfflineData record;
        record.Timestamp = core::DateTime::FromUnixSeconds(1'700'000'000);
        service::FileGroup group;
        group.Files = {Entry(4, 1, "Hall map", service_->MediaUrl(kEscapedName)),
                       Entry(5, 0, "Other hall", service_->MediaUrl("other.png"))};
        group.Files.insert(group.Files.end(), more.begin(), more.end());
        record.Groups = std::vector<service::FileGroup>{group};
        std::ofstream(app::data::StoreFolder() / std::string(app::data::texts::DataFileName),
                      std::ios::binary)
            << app::data::WriteRecordDocument(record);
    }

    void TearDown() override {
        platform::SetBundleFolder({});
        platform::SetDocumentsFolder({});
        DesktopFixture::TearDown();
    }

    static service::FileEntry Entry(int key, int sub_key, std::string title, std::string url) {
        service::FileEntry entry;
        entry.FileKey = key;
        entry.FileSubKey = sub_key;
        entry.Title = std::move(title);
        entry.Url = std::move(url);
        return entry;
    }

    // Runs the application with `start` as its start URL; `steps` run on its main thread once
    // it has launched, and the application quits after them.
    void RunApp(const std::string& start, const std::function<void()>& steps) {
        const auto bundle = home_->Path() / "bundle-local";
        demo::WriteDemoBundle(bundle, {start, service_->HomeUrl(), service_->ServiceUrl(), {}, 0});
        platform::SetBundleFolder(bundle);
        app::RegisterShellClasses();
        app::ResetProcessState();
        RunAfterLaunch(steps);
        app::ResetProcessState();
    }

    app::WebViewController& Main() { return *app::AppDelegate::Current()->MainController; }

    // The entry's title the page shows; empty while it shows none.
    std::string Title(platform::WebView& web) {
        return EvaluateUntil(web, "document.querySelector('h1').textContent",
                             [](const std::string&) { return true; })
            .value_or("");
    }

    // The refusals logged that name `asker`.
    static int Refusals(const core::LogCapture& log, const std::string& asker) {
        return log.Count(fmt::format(fmt::runtime(texts::LogForeignPageRefused), asker));
    }

    // The colour the screen shows at a point below the page's content, once `expected` shows
    // there or the limit passes.
    std::optional<demo::Rgb> ColourBelowTheContent(const std::string& name, demo::Rgb expected) {
        const auto deadline = std::chrono::steady_clock::now() + kEngineLimit;
        for (;;) {
            const auto colour = demo::PixelAt(Screenshot(name), 300, 700);
            if (colour == expected || std::chrono::steady_clock::now() > deadline)
                return colour;
            // A capture holds the main loop up while it runs: the window draws in between, which
            // takes more than one turn of the loop (on a busy machine, captures back to back
            // left the screen as it was for the whole limit).
            const auto pause = std::chrono::steady_clock::now() + 200ms;
            RunUntil([&] { return std::chrono::steady_clock::now() > pause; });
        }
    }

    // Waits for the main page, then lays the page of entry (4, 1) over it and waits for its image;
    // null when either does not show.
    std::shared_ptr<platform::desktop::DesktopLegacyWebView> LayLocalPageOverTheMainPage() {
        const auto web = Main().WebView;
        if (!web || !EvaluateUntil(*web, "document.querySelector('h1') ? 'yes' : ''",
                                   [](const std::string& v) { return v == "yes"; })) {
            return nullptr;
        }
        app::AppDelegate::Current()->ShowLocalPage(4, 1);
        auto legacy = std::dynamic_pointer_cast<platform::desktop::DesktopLegacyWebView>(
            Main().LegacyWebView);
        if (!legacy || EvaluateUntil(*legacy, kImageWidthScript, ImageSettled) != "160")
            return nullptr;
        return legacy;
    }

    // The page's own close link, as a tap on it.
    template <typename View>
    static void ClickCloseLink(View& view) {
        view.EvaluateJavaScript("document.querySelector('a[href=\"" +
                                    std::string(texts::LocalCloseUrl) + "\"]').click()",
                                {});
    }

    fs::path documents_;
};

TEST_F(LocalPagesEndToEnd, AStartUrlThatIsALocalCommandShowsTheEntryWithItsStoredImage) {
    RunApp(LocalPage(4, 1), [&] {
        auto web = Main().WebView;
        ASSERT_TRUE(web);
        const auto width = EvaluateUntil(*web, kImageWidthScript, ImageSettled);
        ASSERT_TRUE(width);
        EXPECT_EQ(*width, "160") << "the image did not load from " << documents_;
        EXPECT_EQ(web->Url(), "file://" + documents_.string() + "/");
        const auto title = EvaluateUntil(*web, "document.querySelector('h1').textContent",
                                         [](const std::string&) { return true; });
        EXPECT_EQ(title, "Hall map");
        const auto png = Screenshot("local_page_main_view");
        const auto stats = demo::ReadPngStats(png);
        ASSERT_TRUE(stats) << png;
        EXPECT_FALSE(stats->Blank()) << png;
        // Nothing was asked of the service: the page and its image are local.
        EXPECT_TRUE(service_->Requests().empty());
    });
}

TEST_F(LocalPagesEndToEnd, ALegacyViewOpensOverTheWebViewAndClosesWithItsCloseLink) {
    RunApp(LocalPage(5, 0), [&] {
        const auto web = Main().WebView;
        const auto legacy = LayLocalPageOverTheMainPage();
        ASSERT_TRUE(legacy);
        EXPECT_EQ(Main().GetView()->Subviews().back(), legacy);
        ASSERT_TRUE(WaitForFrames(*legacy));
        // The legacy view's colour covers the main page's white.
        EXPECT_EQ(ColourBelowTheContent("local_page_legacy_view", kLegacy), kLegacy);

        // The page's own close link: a navigation the legacy view's hook refuses and runs.
        ClickCloseLink(*legacy);
        ASSERT_TRUE(RunUntil([&] { return legacy->Superview() == nullptr; }));
        EXPECT_TRUE(legacy->Hidden());
        EXPECT_EQ(legacy->Url(), "file://" + documents_.string() + "/");
        EXPECT_EQ(web->Superview(), Main().GetView());
        // The main page shows again, drawn as before.
        ASSERT_TRUE(WaitForFrames(*web));
        EXPECT_EQ(ColourBelowTheContent("local_page_legacy_closed", kWhite), kWhite);
        const auto stats = demo::ReadPngStats(Screenshot("local_page_legacy_closed"));
        ASSERT_TRUE(stats);
        EXPECT_FALSE(stats->Blank());

        // The same link in the web view goes through the navigation policy, from within the
        // engine's own decision, and leaves the web view on screen: nothing else would show.
        const auto shown = web->Url();
        ClickCloseLink(*web);
        const auto until = std::chrono::steady_clock::now() + 700ms;
        RunUntil([&] { return std::chrono::steady_clock::now() > until; });
        EXPECT_EQ(web->Superview(), Main().GetView());
        EXPECT_FALSE(web->Hidden());
        EXPECT_EQ(web->Url(), shown);
        EXPECT_EQ(Main().WebView, web);
    });
}

// The engine's processes end (a crash, the out-of-memory killer) while a local page lies over the
// main page: the local page comes back, and its close link still takes it away.
TEST_F(LocalPagesEndToEnd, ALegacyViewComesBackAfterItsProcessEndsAndStillCloses) {
    RunApp(LocalPage(5, 0), [&] {
        const auto legacy = LayLocalPageOverTheMainPage();
        ASSERT_TRUE(legacy);
        ASSERT_TRUE(KillWebProcesses());
        // Made again in a new process: the page answers and shows its image.
        EXPECT_EQ(EvaluateUntil(*legacy, kImageWidthScript, ImageSettled), "160");
        EXPECT_EQ(legacy->Superview(), Main().GetView());
        ASSERT_TRUE(WaitForFrames(*legacy));
        EXPECT_EQ(ColourBelowTheContent("local_page_after_process_end", kLegacy), kLegacy);

        ClickCloseLink(*legacy);
        ASSERT_TRUE(RunUntil([&] { return legacy->Superview() == nullptr; }));
        EXPECT_EQ(ColourBelowTheContent("local_page_closed_after_process_end", kWhite), kWhite);
    });
}

// An entry's description embeds frames of another site (the loopback server by its other name).
// One sends itself to a data: document, which sends itself to a page command; one to another
// entry's local command; one to an external link: nothing runs, one line each. A local page
// without such frames still runs its own relative command.
TEST_F(LocalPagesEndToEnd, AFrameOfAnotherSiteInALocalPageRunsNothing) {
    const std::string other = "http://localhost:" + std::to_string(service_->Port());
    const std::string marker(texts::CommandMarker);
    // Split, so that the data: URL itself is no command.
    const std::string data_hop = "data:text/html,<script>location.href='" + service_->BaseUrl() +
                                 marker.substr(0, 4) + "'+'" + marker.substr(4) + "?" +
                                 std::string(texts::CommandParam) + "=" +
                                 std::string(texts::RequestNewSessionCommand) + "'</script>";
    std::string widgets;
    for (const std::string& to :
         {data_hop, LocalPage(4, 1),
          "https://maps.example/?" + std::string(texts::ExternalLinkMarkers[0])}) {
        widgets += "<iframe src=\"" + other +
                   "/embedded.html?to=" + app::UrlHelper::EscapeComponent(to) + "\"></iframe>";
    }
    auto entry = Entry(6, 0, "Hall with widgets", service_->MediaUrl("other.png"));
    entry.Description = widgets;
    WriteRecord({entry});
    core::LogCapture log;
    const auto refusals = [&](const std::string& asker) { return Refusals(log, asker); };
    RunApp(LocalPage(6, 0), [&] {
        auto web = Main().WebView;
        ASSERT_TRUE(web);
        const auto title = [&] { return Title(*web); };
        ASSERT_TRUE(RunUntil([&] {
            return refusals(std::string(texts::UnnamedSender)) == 2 && refusals(other) == 1;
        })) << log.Lines().size();
        EXPECT_EQ(title(), "Hall with widgets");
        EXPECT_EQ(log.Count("Page command:"), 0);
        EXPECT_FALSE(Main().GetView()->Hidden());
        EXPECT_FALSE(service_->WaitForRequest(
            [&](const demo::SeenRequest& r) { return r.path == marker; }, 0ms));
        for (const auto& request : service_->Requests())
            EXPECT_EQ(request.path, "/embedded.html") << "only the widgets reach the service";

        // A local page without frames of others: its own relative command runs.
        app::WebViewController::HandleLocalCommand(*web, LocalPage(4, 1));
        ASSERT_TRUE(RunUntil([&] { return title() == "Hall map"; }));
        web->EvaluateJavaScript("location.href = '" + marker.substr(1) + "?" +
                                    std::string(texts::CommandParam) + "=" +
                                    std::string(texts::RequestNewSessionCommand) + "'",
                                {});
        EXPECT_TRUE(RunUntil([&] {
            return log.Count("Page command: " + std::string(texts::RequestNewSessionCommand)) == 1;
        }));
        EXPECT_EQ(refusals(std::string(texts::UnnamedSender)), 2);
    });
}

// An entry's description embeds widgets whose server redirects their loads to page actions: the
// session command and another entry's local command. A local page sends no referrer, and when the
// redirect is decided the widget's document has not started: refused as redirects, one line each.
TEST_F(LocalPagesEndToEnd, AWidgetOfALocalPageRedirectedToAnActionRunsNothing) {
    const std::string other = "http://localhost:" + std::to_string(service_->Port());
    const std::string marker(texts::CommandMarker);
    std::string widgets;
    for (const std::string& to :
         {service_->BaseUrl() + marker + "?" + std::string(texts::CommandParam) + "=" +
              std::string(texts::RequestNewSessionCommand),
          LocalPage(4, 1)}) {
        widgets += "<iframe src=\"" + other + std::string(demo::kRedirectPath) +
                   "?to=" + QueryValue(to) + "\"></iframe>";
    }
    auto entry = Entry(6, 0, "Hall with redirected widgets", service_->MediaUrl("other.png"));
    entry.Description = widgets;
    WriteRecord({entry});
    core::LogCapture log;
    RunApp(LocalPage(6, 0), [&] {
        auto web = Main().WebView;
        ASSERT_TRUE(web);
        ASSERT_TRUE(RunUntil([&] {
            return Refusals(log, std::string(texts::RedirectSender)) == 2;
        })) << log.Lines().size();
        EXPECT_EQ(Title(*web), "Hall with redirected widgets");
        EXPECT_EQ(log.Count("Page command:"), 0);
        EXPECT_EQ(log.Count("Refused a page action"), 2);
        EXPECT_FALSE(Main().GetView()->Hidden());
        EXPECT_FALSE(service_->WaitForRequest(
            [&](const demo::SeenRequest& r) { return r.path == marker; }, 0ms));
    });
}

// A frame of another site in a shadow tree of a local page: one the entry's description declares
// (no script needed), and ones a script hides in open, closed and declarative shadow trees. Each
// sends itself to another entry's local command or to a data: URL that carries a page command:
// nothing runs, one line each.
TEST_F(LocalPagesEndToEnd, AFrameInAShadowTreeOfALocalPageRunsNothing) {
    const std::string other = "http://localhost:" + std::to_string(service_->Port());
    const std::vector<std::string> asks = {
        LocalPage(5, 0), "data:text/html,x" + std::string(texts::CommandMarker) + "?" +
                             std::string(texts::CommandParam) + "=" +
                             std::string(texts::ClearCookiesCommand)};
    const auto widget = [&](const std::string& ask) {
        return other + "/embedded.html?to=" + QueryValue(ask);
    };
    auto entry = Entry(6, 0, "Hall with a hidden widget", service_->MediaUrl("other.png"));
    entry.Description = "<div id=\"widget\"><template shadowrootmode=\"open\"><iframe src=\"" +
                        widget(asks[0]) + "\"></iframe></template></div>";
    WriteRecord({entry});
    core::LogCapture log;
    const auto refusals = [&] { return Refusals(log, std::string(texts::UnnamedSender)); };
    RunApp(LocalPage(6, 0), [&] {
        auto web = Main().WebView;
        ASSERT_TRUE(web);
        const auto title = [&] { return Title(*web); };
        const auto holds_foreign_frame = [&] {
            const auto shown = web->Shown();
            return shown && shown->holds_foreign_frame;
        };
        const auto without_the_widget = [&] {
            web->EvaluateJavaScript("document.getElementById('widget').remove()", {});
            return RunUntil([&] { return !holds_foreign_frame(); });
        };
        ASSERT_TRUE(RunUntil([&] { return refusals() == 1; })) << "the declared widget";
        EXPECT_EQ(title(), "Hall with a hidden widget");
        ASSERT_TRUE(without_the_widget());

        int expected = 1;
        for (const std::string_view kind : kShadowKinds) {
            for (const std::string& ask : asks) {
                web->EvaluateJavaScript(EmbedInShadowTree(kind, "widget", widget(ask)), {});
                ++expected;
                ASSERT_TRUE(RunUntil([&] { return refusals() == expected; })) << kind << " " << ask;
                ASSERT_TRUE(without_the_widget()) << kind;
            }
        }
        EXPECT_EQ(title(), "Hall with a hidden widget");
        EXPECT_EQ(log.Count("Page command:"), 0);
        EXPECT_EQ(refusals(), expected);
    });
}

}  // namespace
}  // namespace exhibra::desktop_test
