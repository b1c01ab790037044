// The application end to end in the real engine: the demo service's pages in the desktop
// backend's window, in a network namespace of the test's own, so that route changes are real
// and nothing the application sends leaves the machine.
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "app/app_delegate.h"
#include "app/app_globals.h"
#include "app/application.h"
#include "app/data/store_folder.h"
#include "app/shell/web_view_controller.h"
#include "app/texts.h"
#include "demo_bundle.h"
#include "desktop_fixture.h"
#include "platform/desktop/desktop_web_view.h"
#include "platform/paths.h"

namespace exhibra::desktop_test {
namespace {

namespace texts = app::texts;

// A veth pair with an address, and a default route through a gateway on it when online.
constexpr const char* kNetworkSetUp =
    "ip link set lo up && ip link add exv0 type veth peer name exv1 && "
    "ip addr add 10.77.0.1/24 dev exv0 && ip link set exv0 up && ip link set exv1 up";
constexpr const char* kGoOnline = "ip route replace default via 10.77.0.2 dev exv0";
constexpr const char* kGoOffline = "ip route del default";

class AppEndToEnd : public DesktopFixture {
  protected:
    void SetUp() override {
        // Before any thread exists, so that every thread and child is in the namespace.
        if (geteuid() != 0 || unshare(CLONE_NEWNET) != 0 || std::system(kNetworkSetUp) != 0)
            GTEST_SKIP() << "needs root, network namespaces and iproute2";
        DesktopFixture::SetUp();
        const auto bundle = home_->Path() / "bundle";
        demo::WriteDemoBundle(bundle,
                              {service_->StartUrl(), service_->HomeUrl(), service_->ServiceUrl()});
        platform::SetBundleFolder(bundle);
        platform::SetDocumentsFolder(home_->Path() / "documents");
        app::RegisterShellClasses();
        app::ResetProcessState();
    }

    void TearDown() override {
        platform::SetBundleFolder({});
        platform::SetDocumentsFolder({});
        DesktopFixture::TearDown();
    }

    // Runs the application; `steps` run on its main thread once it has launched, and the
    // application quits after them (also when an assertion ends them early).
    void RunApp(const std::function<void()>& steps) {
        host_->PostToMain([&] {
            // Posted from here, the steps come after the launch that Run posts.
            host_->PostToMain([&] {
                steps();
                host_->Quit();
            });
        });
        EXPECT_EQ(host_->Run(), 0);
        app::ResetProcessState();
    }

    std::shared_ptr<platform::WebView> MainWebView() {
        auto window = host_->App().KeyWindow();
        if (!window || !window->RootViewController())
            return nullptr;
        for (const auto& view : window->RootViewController()->GetView()->Subviews()) {
            if (auto web = std::dynamic_pointer_cast<platform::WebView>(view))
                return web;
        }
        return nullptr;
    }

    bool PageLoaded() {
        return RunUntil([&] {
            return service_->WaitForRequest(
                [](const demo::SeenRequest& r) { return r.IsEvent("loaded", "/index.html"); }, 0ms);
        });
    }

    void RunInPage(const std::string& script) {
        auto web = MainWebView();
        ASSERT_TRUE(web);
        web->EvaluateJavaScript(script, {});
    }

    bool DialogShown(std::string_view title) {
        return RunUntil([&] {
            for (const auto& dialog : host_->VisibleDialogs()) {
                if (dialog.title == title)
                    return true;
            }
            return false;
        });
    }
};

TEST_F(AppEndToEnd, StartPageLoadsWithTheAuthenticationFlagAndShows) {
    ASSERT_EQ(std::system(kGoOnline), 0);
    host_->Defaults().SetBool(platform::kDeviceOwnerAuthKey, true);
    RunApp([&] {
        ASSERT_TRUE(PageLoaded());
        const std::string expected =
            "/index.html" + std::string(texts::FlagJoinNewQuery) + std::string(texts::TrueText);
        EXPECT_TRUE(service_->WaitForRequest(
            [&](const demo::SeenRequest& r) { return r.target == expected; }, 0ms));
        auto web = MainWebView();
        ASSERT_TRUE(web);
        EXPECT_EQ(web->Url(), service_->BaseUrl() + expected);

        const auto png = Screenshot("app_start_page");
        const auto stats = demo::ReadPngStats(png);
        ASSERT_TRUE(stats) << png;
        EXPECT_FALSE(stats->Blank()) << "blank window: " << png;
    });
}

TEST_F(AppEndToEnd, PagePanelsAreAnsweredThroughNativeDialogs) {
    ASSERT_EQ(std::system(kGoOnline), 0);
    RunApp([&] {
        ASSERT_TRUE(PageLoaded());
        struct Case {
            const char* script;
            texts::Text title;
            texts::Text button;
            const char* event;
            const char* value;
        };
        const Case cases[] = {
            {"exhibraDemo.askConfirm('Continue the tour?')", texts::ConfirmPanelTitle,
             texts::OkButtonText, "confirm", "true"},
            {"exhibraDemo.askConfirm('Leave the tour?')", texts::ConfirmPanelTitle,
             texts::CancelButtonText, "confirm", "false"},
            {"exhibraDemo.showAlert('Welcome')", texts::AlertPanelTitle, texts::OkButtonText,
             "alert-closed", ""},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.script);
            RunInPage(c.script);
            ASSERT_TRUE(DialogShown(c.title));
            ASSERT_TRUE(host_->PressDialogButton(c.title, c.button));
            EXPECT_TRUE(WaitForEvent(c.event, c.value));
            EXPECT_TRUE(host_->VisibleDialogs().empty());
        }
    });
}

TEST_F(AppEndToEnd, OnlineAndOfflineScriptsReachThePageWhenTheRoutesChange) {
    ASSERT_EQ(std::system(kGoOnline), 0);
    RunApp([&] {
        ASSERT_TRUE(PageLoaded());
        ASSERT_EQ(std::system(kGoOffline), 0);
        EXPECT_TRUE(WaitForEvent("offline", ""));
        ASSERT_EQ(std::system(kGoOnline), 0);
        EXPECT_TRUE(WaitForEvent("online", ""));
    });
}

TEST_F(AppEndToEnd, AnOfflineStartShowsTheConnectionAlertAndLoadsNothing) {
    RunApp([&] {
        ASSERT_TRUE(DialogShown(texts::ConnectionErrorTitle));
        const auto dialogs = host_->VisibleDialogs();
        ASSERT_EQ(dialogs.size(), 1U);
        EXPECT_EQ(dialogs[0].message, texts::ConnectionErrorMessage);
        EXPECT_EQ(dialogs[0].buttons, std::vector<std::string>{std::string(texts::OkButtonText)});
        EXPECT_TRUE(host_->PressDialogButton(texts::ConnectionErrorTitle, texts::OkButtonText));
        EXPECT_TRUE(host_->VisibleDialogs().empty());
        EXPECT_TRUE(service_->Requests().empty());
    });
}

// The demo's own links: the records and hall 1's files come from the service, then the hall
// map's local page shows the synced copy over the page and in it.
TEST_F(AppEndToEnd, LocalPagesShowTheImageTheStoreSyncedFromTheService) {
    ASSERT_EQ(std::system(kGoOnline), 0);
    RunApp([&] {
        ASSERT_TRUE(PageLoaded());
        const auto click = [&](const std::string& id) {
            RunInPage("document.getElementById('" + id + "').click()");
        };
        click("fetch-records");
        ASSERT_TRUE(RunUntil([] {
            const auto store = app::AppGlobals::Store();
            return store && store->HasValidData();
        }));
        click("sync-hall");
        const auto copy = app::data::StoreFolder() / "hall-map.png";
        ASSERT_TRUE(RunUntil([&] { return std::filesystem::exists(copy); })) << copy;
        const std::string documents = "file://" + platform::DocumentsFolder().string() + "/";

        // Over the page, in a legacy web view, until its close link.
        click("local-over");
        auto& main = *app::AppDelegate::Current()->MainController;
        ASSERT_TRUE(RunUntil([&] { return main.LegacyWebView != nullptr; }));
        const auto legacy =
            std::dynamic_pointer_cast<platform::desktop::DesktopLegacyWebView>(main.LegacyWebView);
        ASSERT_TRUE(legacy);
        EXPECT_EQ(EvaluateUntil(*legacy, kImageWidthScript, ImageSettled), "160");
        EXPECT_EQ(legacy->Url(), documents);
        ASSERT_TRUE(WaitForFrames(*legacy));
        Screenshot("app_local_page_over");
        legacy->EvaluateJavaScript("document.querySelector('a[href=\"" +
                                       std::string(texts::LocalCloseUrl) + "\"]').click()",
                                   {});
        ASSERT_TRUE(RunUntil([&] { return legacy->Superview() == nullptr; }));

        // In the page itself, through the navigation policy's local-command scheme.
        click("local-here");
        auto web = MainWebView();
        ASSERT_TRUE(web);
        ASSERT_TRUE(RunUntil([&] { return web->Url() == documents; }));
        EXPECT_EQ(EvaluateUntil(*web, kImageWidthScript, ImageSettled), "160");
        ASSERT_TRUE(WaitForFrames(*web));
        const auto png = Screenshot("app_local_page_here");
        const auto stats = demo::ReadPngStats(png);
        ASSERT_TRUE(stats) << png;
        EXPECT_FALSE(stats->Blank()) << png;
        // No command URL reached the server; the local pages asked it for nothing.
        for (const auto& request : service_->Requests())
            EXPECT_EQ(request.path.find(texts::CommandMarker), std::string::npos) << request.path;
    });
}

}  // namespace
}  // namespace exhibra::desktop_test
