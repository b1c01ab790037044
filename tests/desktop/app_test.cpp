// The application end to end in the real engine: the demo service's pages in the desktop
// backend's window, in a network namespace of the test's own, so that route changes are real
// and nothing the application sends leaves the machine.
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <gtk/gtk.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "app/app_delegate.h"
#include "app/app_globals.h"
#include "app/application.h"
#include "app/data/store_folder.h"
#include "app/shell/colours.h"
#include "app/shell/download_update_controller.h"
#include "app/shell/web_view_controller.h"
#include "app/texts.h"
#include "app_fixture.h"
#include "demo_bundle.h"
#include "peerlink/texts.h"
#include "platform/desktop/desktop_web_view.h"
#include "platform/paths.h"
#include "service/texts.h"

namespace exhibra::desktop_test {
namespace {

namespace texts = app::texts;

// The default route goes in before launch, because an app started without one shows the connection
// alert and asks the service for nothing, as the offline test below expects.
TEST_F(AppEndToEnd, StartPageLoadsWithTheAuthenticationFlagAndShows) {
    ASSERT_EQ(std::system(kGoOnline), 0);
    host_->Defaults().SetBool(platform::kDeviceOwnerAuthKey, true);
    RunApp([&] {
        ASSERT_TRUE(PageLoaded());
        // The target is compared whole, so the flag must be the entire query: the path, then
        // FlagJoinNewQuery, then TrueText for the default set to true above.
        const std::string expected =
            "/index.html" + std::string(texts::FlagJoinNewQuery) + std::string(texts::TrueText);
        // A zero timeout is enough here. PageLoaded has already waited for the page's own "loaded"
        // event, and the request for the page came before that.
        EXPECT_TRUE(service_->WaitForRequest(
            [&](const demo::SeenRequest& r) { return r.target == expected; }, 0ms));
        auto web = MainWebView();
        ASSERT_TRUE(web);
        // The mirroring link starts with the device's address and may have added its route.
        EXPECT_TRUE(web->Url().value_or("").starts_with(service_->BaseUrl() + expected))
            << web->Url().value_or("");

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
        // The same confirm panel is answered once with each button, so both results are seen to
        // travel back to the page: OK gives "true" and Cancel gives "false".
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
            // RunInPage passes no completion handler and does not wait for the script, so
            // DialogShown has to run the loop until the panel is on screen.
            RunInPage(c.script);
            ASSERT_TRUE(DialogShown(c.title));
            ASSERT_TRUE(host_->PressDialogButton(c.title, c.button));
            EXPECT_TRUE(WaitForEvent(c.event, c.value));
            // The first two cases share a title. A dialog left over from one would satisfy
            // DialogShown in the next at once, and the wrong panel would be pressed.
            EXPECT_TRUE(Dialogs(c.title).empty());
        }
    });
}

TEST_F(AppEndToEnd, OnlineAndOfflineScriptsReachThePageWhenTheRoutesChange) {
    ASSERT_EQ(std::system(kGoOnline), 0);
    RunApp([&] {
        ASSERT_TRUE(PageLoaded());
        ASSERT_EQ(std::system(kGoOffline), 0);
        // The offline report is awaited before the route is put back. If both changes came close
        // together, the application might see no change at all.
        EXPECT_TRUE(WaitForEvent("offline", ""));
        ASSERT_EQ(std::system(kGoOnline), 0);
        EXPECT_TRUE(WaitForEvent("online", ""));
    });
}

// SetUp gives the device an address but no default route, and this test adds none, so the launch
// itself happens offline.
TEST_F(AppEndToEnd, AnOfflineStartShowsTheConnectionAlertAndLoadsNothing) {
    RunApp([&] {
        ASSERT_TRUE(DialogShown(texts::ConnectionErrorTitle));
        const auto dialogs = Dialogs(texts::ConnectionErrorTitle);
        ASSERT_EQ(dialogs.size(), 1U);
        EXPECT_EQ(dialogs[0].message, texts::ConnectionErrorMessage);
        EXPECT_EQ(dialogs[0].buttons, std::vector<std::string>{std::string(texts::OkButtonText)});
        EXPECT_TRUE(host_->PressDialogButton(texts::ConnectionErrorTitle, texts::OkButtonText));
        EXPECT_TRUE(Dialogs(texts::ConnectionErrorTitle).empty());
        // Looked at last, after the alert has been shown and dismissed, so a request made at any
        // point up to then would be found. Not even the start page may be asked for.
        EXPECT_TRUE(service_->Requests().empty());
    });
}

TEST_F(AppEndToEnd, MirroringStatusesAndTheContinuePromptAreNativeDialogs) {
    ASSERT_EQ(std::system(kGoOnline), 0);
    RunApp([&] {
        ASSERT_TRUE(PageLoaded());
        EXPECT_TRUE(WaitForEvent("route", texts::MirroringRoute));
        // No peer answers in this namespace: the discovery gives up after its second.
        ASSERT_TRUE(DialogShown(texts::MirrorStatusTitle));
        const auto status = Dialogs(texts::MirrorStatusTitle);
        ASSERT_EQ(status.size(), 1U);
        EXPECT_EQ(status[0].message, peerlink::texts::kDiscoveryTimeoutEvent);
        EXPECT_EQ(status[0].buttons, std::vector<std::string>{std::string(texts::OkButtonText)});
        Screenshot("app_mirroring_status");
        EXPECT_TRUE(host_->PressDialogButton(texts::MirrorStatusTitle, texts::OkButtonText));

        // The prompt as its five-minute timer brings it.
        const auto delegate = app::AppDelegate::Current();
        ASSERT_TRUE(delegate);
        // Called directly so that the test need not sit through the timer. The status alert was
        // dismissed first, which leaves the prompt to be examined by itself.
        delegate->RequestContinuePrompt();
        ASSERT_TRUE(DialogShown(""));
        const auto prompt = Dialogs("");
        ASSERT_EQ(prompt.size(), 1U);
        EXPECT_EQ(prompt[0].message, texts::ContinuePromptMessage);
        EXPECT_EQ(prompt[0].buttons,
                  (std::vector<std::string>{std::string(texts::ContinueButtonText),
                                            std::string(texts::StopButtonText)}));
        Screenshot("app_continue_prompt");
        EXPECT_TRUE(host_->PressDialogButton("", texts::StopButtonText));
        // The state change and the closing of the dialog need not happen in the same turn of the
        // main loop, so both are waited for together.
        EXPECT_TRUE(RunUntil([&] {
            return delegate->MirroringState == app::MirroringState::Stopped && Dialogs("").empty();
        }));
    });
}

// The demo's own links: the records and hall 1's files come from the service, then the hall
// map's local page shows the synced copy over the page and in it.
TEST_F(AppEndToEnd, LocalPagesShowTheImageTheStoreSyncedFromTheService) {
    ASSERT_EQ(std::system(kGoOnline), 0);
    RunApp([&] {
        ASSERT_TRUE(PageLoaded());
        // Presses one of the demo page's own links by its element id. The click is handed to the
        // page without waiting, so each use is followed by a wait for its effect.
        const auto click = [&](const std::string& id) {
            RunInPage("document.getElementById('" + id + "').click()");
        };
        click("fetch-records");
        // The store may not exist yet, hence the null check. The hall is synced only after the
        // records are valid, and the local pages are opened only after the image file exists.
        ASSERT_TRUE(RunUntil([] {
            const auto store = app::AppGlobals::Store();
            return store && store->HasValidData();
        }));
        click("sync-hall");
        const auto copy = app::data::StoreFolder() / "hall-map.png";
        ASSERT_TRUE(RunUntil([&] { return std::filesystem::exists(copy); })) << copy;
        // Both views are expected to report the documents folder itself, with its closing slash,
        // as their URL while a local page is shown, and not the name of a page inside it.
        const std::string documents = "file://" + platform::DocumentsFolder().string() + "/";

        // Over the page, in a legacy web view, until its close link.
        click("local-over");
        auto& main = *app::AppDelegate::Current()->MainController;
        ASSERT_TRUE(RunUntil([&] { return main.LegacyWebView != nullptr; }));
        // This shared pointer also keeps the view alive after the controller lets go of it, so its
        // superview can still be examined once the close link has been clicked.
        const auto legacy =
            std::dynamic_pointer_cast<platform::desktop::DesktopLegacyWebView>(main.LegacyWebView);
        ASSERT_TRUE(legacy);
        // The script's result comes back as text, so the width is compared with a string. The same
        // width is expected further down from the main web view, which shows the same synced copy.
        EXPECT_EQ(EvaluateUntil(*legacy, kImageWidthScript, ImageSettled), "160");
        EXPECT_EQ(legacy->Url(), documents);
        ASSERT_TRUE(WaitForFrames(*legacy));
        Screenshot("app_local_page_over");
        legacy->EvaluateJavaScript("document.querySelector('a[href=\"" +
                                       std::string(texts::LocalCloseUrl) + "\"]').click()",
                                   {});
        // Closing is judged by the view having left its parent, not by the controller's
        // LegacyWebView pointer.
        ASSERT_TRUE(RunUntil([&] { return legacy->Superview() == nullptr; }));

        // In the page itself, through the navigation policy's local-command scheme.
        click("local-here");
        auto web = MainWebView();
        ASSERT_TRUE(web);
        // Url is optional, and an empty one never equals a string, so this keeps waiting while the
        // view has no URL.
        ASSERT_TRUE(RunUntil([&] { return web->Url() == documents; }));
        EXPECT_EQ(EvaluateUntil(*web, kImageWidthScript, ImageSettled), "160");
        ASSERT_TRUE(WaitForFrames(*web));
        const auto png = Screenshot("app_local_page_here");
        const auto stats = demo::ReadPngStats(png);
        ASSERT_TRUE(stats) << png;
        EXPECT_FALSE(stats->Blank()) << png;
        // Its close link leaves the web view on screen, and the next route shows in it.
        RunInPage("document.querySelector('a[href=\"" + std::string(texts::LocalCloseUrl) +
                  "\"]').click()");
        // Runs the main loop for 700 ms and ignores the result, since the condition is just the
        // clock. A late removal or hiding of the web view gets time to happen before the checks
        // below, which would otherwise pass too early.
        const auto until = std::chrono::steady_clock::now() + 700ms;
        RunUntil([&] { return std::chrono::steady_clock::now() > until; });
        ASSERT_EQ(web->Superview(), main.GetView());
        EXPECT_FALSE(web->Hidden());
        // The route is added to the local page's address, so the expected URL is the documents
        // folder, then Code39Route, then HALL-1.
        main.NavigateToCode39Result("HALL-1");
        ASSERT_TRUE(RunUntil(
            [&] { return web->Url() == documents + std::string(texts::Code39Route) + "HALL-1"; }));
        ASSERT_TRUE(WaitForFrames(*web));
        const auto routed = Screenshot("app_local_page_closed_then_route");
        const auto routed_stats = demo::ReadPngStats(routed);
        ASSERT_TRUE(routed_stats) << routed;
        EXPECT_FALSE(routed_stats->Blank()) << routed;
        EXPECT_TRUE(web->Superview() == main.GetView() && !web->Hidden());
        // No command URL reached the server; the local pages asked it for nothing.
        for (const auto& request : service_->Requests())
            EXPECT_EQ(request.path.find(texts::CommandMarker), std::string::npos) << request.path;
    });
}

// --- the session cycle and the update screen

// True once the demo service has seen a request that `match` accepts.
bool Seen(demo::DemoService& service, const std::function<bool(const demo::SeenRequest&)>& match) {
    // The zero timeout makes this a single look at the requests so far. Callers that expect
    // something still to come wrap it in RunUntil, which keeps the main loop turning meanwhile.
    return service.WaitForRequest(match, 0ms);
}

// Unlike Reports in the fixture, an empty value is handed on to IsEvent as it is and does not mean
// that the value is left out of the comparison.
int EventCount(demo::DemoService& service, std::string_view name, std::string_view value) {
    int count = 0;
    for (const auto& request : service.Requests())
        count += request.IsEvent(name, value) ? 1 : 0;
    return count;
}

using SessionEndToEnd = SessionAppEndToEnd;

TEST_F(SessionEndToEnd, PageCheckStartsTheSessionAndTheResetClearsTheVisit) {
    RunApp([&] {
        const auto value = SessionStarted();
        ASSERT_TRUE(value) << "the session script did not reach the page";
        // The service answered the information request; the page's value came back as the
        // header of the refresh and of the update check.
        const std::string service_path = "/service/";
        // A single look without waiting: the session value already received depends on this
        // exchange having taken place.
        EXPECT_TRUE(Seen(*service_, [&](const demo::SeenRequest& r) {
            return r.method == "POST" &&
                   r.path == service_path + std::string(service::texts::kPostValuePath);
        }));
        for (const auto path :
             {service::texts::kFirstResourcePath, service::texts::kKeyPathPrefix}) {
            // These requests follow the start of the session, so they are waited for. The paths
            // are matched as prefixes, which allows for whatever is appended, and the header must
            // carry the very value the page reported.
            EXPECT_TRUE(RunUntil([&] {
                return Seen(*service_, [&](const demo::SeenRequest& r) {
                    return r.path.starts_with(service_path + std::string(path)) &&
                           r.session_header == *value;
                });
            })) << path;
        }
        EXPECT_TRUE(RunUntil([&] { return app::AppGlobals::SessionId() == *value; }));
        // The baseline for the reset: one report from the first load, which becomes two when the
        // start page has loaded again.
        EXPECT_EQ(EventCount(*service_, "visit-cookie", ""), 1);

        // The reset removes the visit's cookie and loads the start page again.
        RunInPage("document.getElementById('reset-session').click()");
        EXPECT_TRUE(RunUntil([&] { return EventCount(*service_, "visit-cookie", "") == 2; }));
        // Neither load may have reported the cookie with the session's value. A cookie that
        // outlived the reset could show up here.
        EXPECT_EQ(EventCount(*service_, "visit-cookie", *value), 0);
        // And the page check of the reloaded page begins the next session.
        EXPECT_TRUE(RunUntil([&] {
            // Counted by name alone, because the second session's value is not known in advance.
            int started = 0;
            for (const auto& request : service_->Requests())
                started += request.IsEvent("session-started") ? 1 : 0;
            return started == 2;
        }));
    });
}

// A local page left open over the web view: the reset takes it away with the visit, and the
// next visitor sees the start page.
TEST_F(SessionEndToEnd, TheResetCommandTakesLocalPagesAwayForTheNextVisitor) {
    RunApp([&] {
        ASSERT_TRUE(SessionStarted());
        // The cover lifts 6 s after the session's information came.
        auto& main = *app::AppDelegate::Current()->MainController;
        // Looks up the delegate afresh at each call and needs both signs: the cover flag is down
        // and the main view is not hidden. It serves before and after the reset.
        const auto uncovered = [&] {
            return !app::AppDelegate::Current()->CoverShown && !main.GetView()->Hidden();
        };
        // The limit of 15 s leaves 9 s to spare beyond the 6 s the cover stays.
        ASSERT_TRUE(RunUntil(uncovered, 15s));
        app::AppDelegate::Current()->ShowLocalPage(99, 0);
        app::AppDelegate::Current()->ShowLocalPage(98, 0);
        const auto legacy =
            std::dynamic_pointer_cast<platform::desktop::DesktopLegacyWebView>(main.LegacyWebView);
        ASSERT_TRUE(legacy);
        // Gives 'yes' once the document holds an element of class "missing", so the local page is
        // known to have loaded before the reset is asked to remove it.
        ASSERT_TRUE(EvaluateUntil(*legacy, "document.querySelector('.missing') ? 'yes' : ''",
                                  [](const std::string& v) { return v == "yes"; }));
        ASSERT_TRUE(WaitForFrames(*legacy));
        Screenshot("session_local_page_left_open");

        RunInPage("document.getElementById('reset-session').click()");
        ASSERT_TRUE(RunUntil([&] {
            int started = 0;
            for (const auto& request : service_->Requests())
                started += request.IsEvent("session-started") ? 1 : 0;
            return started == 2;
        }));
        ASSERT_TRUE(RunUntil(uncovered, 15s));
        // Goes through the subviews and does not rely on LegacyWebView, as two local pages were
        // opened and that pointer can name one view at most.
        for (const auto& view : main.GetView()->Subviews())
            EXPECT_FALSE(std::dynamic_pointer_cast<platform::LegacyWebView>(view));
        auto web = MainWebView();
        ASSERT_TRUE(web);
        ASSERT_TRUE(WaitForFrames(*web));
        const auto png = Screenshot("session_start_page_after_reset");
        const auto stats = demo::ReadPngStats(png);
        ASSERT_TRUE(stats) << png;
        EXPECT_FALSE(stats->Blank()) << png;
        // Colour components from 0 to 1 become bytes, and adding 0.5 before the cast rounds to
        // nearest: 0.5 gives 127.5, then 128.
        const demo::Rgb legacy_colour{static_cast<int>(app::LegacyColor.red * 255 + 0.5),
                                      static_cast<int>(app::LegacyColor.green * 255 + 0.5),
                                      static_cast<int>(app::LegacyColor.blue * 255 + 0.5)};
        EXPECT_NE(demo::PixelAt(png, 300, 700), legacy_colour) << png;
    });
}

// A desktop entry that handles `scheme` by writing the URL it was given into `record`.
void InstallRecordingHandler(const std::filesystem::path& home, const std::string& scheme,
                             const std::filesystem::path& record) {
    // Handler lookup reads an applications folder below the user's data folder and mimeapps.list
    // in the config folder, so the session must use these two below `home`. The config folder must
    // exist already, as it is not created here.
    const auto applications = home / "data" / "applications";
    std::filesystem::create_directories(applications);
    // The desktop entry's %u becomes the URL. The word sh before it fills $0 of the inner shell,
    // so the URL arrives as $1 and is echoed into the record. Each temporary stream closes at the
    // end of its statement, so the files are complete on return.
    std::ofstream(applications / "exhibra-test-recorder.desktop")
        << "[Desktop Entry]\nType=Application\nName=Recorder\nExec=sh -c 'echo \"$1\" > "
        << record.string() << "' sh %u\nMimeType=x-scheme-handler/" << scheme << ";\n";
    std::ofstream(home / "config" / "mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/" << scheme
        << "=exhibra-test-recorder.desktop\n";
}

// Searches depth first, the widget itself before its children, and returns the first button with
// exactly this label, or nullptr. The result is a borrowed pointer: the caller must not unref it.
GtkWidget* FindButton(GtkWidget* widget, std::string_view label) {
    if (GTK_IS_BUTTON(widget)) {
        // A button built around a child widget can have no label text, and a null must not reach
        // the string comparison. Such a button is not the end of the search, as its children are
        // still visited.
        const char* text = gtk_button_get_label(GTK_BUTTON(widget));
        if (text != nullptr && label == text)
            return widget;
    }
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
         child = gtk_widget_get_next_sibling(child)) {
        if (GtkWidget* found = FindButton(child, label))
            return found;
    }
    return nullptr;
}

TEST_F(SessionEndToEnd, NewerVersionShowsTheUpdateScreenWhoseButtonOpensTheDownload) {
    const auto record = home_->Path() / "opened-url.txt";
    InstallRecordingHandler(home_->Path(), "http", record);
    // The handler and the offered version are both set before launch, so the first session's
    // update check already finds the newer version.
    service_->SetOfferedVersion("24.0");
    RunApp([&] {
        ASSERT_TRUE(SessionStarted());
        // The update screen replaces the window's root controller, so the controller's type is
        // what tells that it has come.
        ASSERT_TRUE(RunUntil([&] {
            const auto root = host_->App().KeyWindow()->RootViewController();
            return std::dynamic_pointer_cast<app::DownloadUpdateController>(root) != nullptr;
        }));
        const auto png = Screenshot("update_screen");
        const auto stats = demo::ReadPngStats(png);
        ASSERT_TRUE(stats) << png;
        EXPECT_FALSE(stats->Blank()) << png;

        // GTK owns this list, so it is not unreffed, but each item taken from it below is a new
        // reference and is. The button outlives that unref because GTK still holds its window.
        GListModel* toplevels = gtk_window_get_toplevels();
        GtkWidget* button = nullptr;
        for (guint i = 0; i < g_list_model_get_n_items(toplevels) && button == nullptr; ++i) {
            auto* window = GTK_WIDGET(g_list_model_get_item(toplevels, i));
            button = FindButton(window, texts::UpdateButtonText);
            g_object_unref(window);
        }
        ASSERT_NE(button, nullptr);
        // Emits the signal directly, which runs the button's handlers without any pointer input.
        g_signal_emit_by_name(button, "clicked");
        std::string opened;
        // Another process writes the record, and the shell creates the file before echo fills it.
        // It is therefore opened anew on each pass until a line that is not empty can be read.
        EXPECT_TRUE(RunUntil([&] {
            std::ifstream in(record);
            return static_cast<bool>(std::getline(in, opened)) && !opened.empty();
        }));
        EXPECT_TRUE(opened.starts_with(service_->BaseUrl() + "/update/")) << opened;
    });
}

}  // namespace
}  // namespace exhibra::desktop_test
