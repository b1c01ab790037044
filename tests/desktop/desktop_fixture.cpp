#include "desktop_fixture.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <stdexcept>
#include <thread>

#include "screen_capture.h"

namespace exhibra::desktop_test {
namespace {

bool HaveWindowManager() {
    return std::system("wmctrl -m >/dev/null 2>&1") == 0;
}

}  // namespace

GtkWidget* MainWindow() {
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
        auto* window = GTK_WIDGET(g_list_model_get_item(toplevels, i));
        g_object_unref(window);
        if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(window)), "Exhibra") == 0)
            return window;
    }
    return nullptr;
}

bool MainWindowActive() {
    GtkWidget* window = MainWindow();
    return window != nullptr && gtk_window_is_active(GTK_WINDOW(window));
}

std::unique_ptr<demo::ChildProcess> EnsureWindowManager() {
    if (HaveWindowManager())
        return nullptr;
    auto window_manager = std::make_unique<demo::ChildProcess>(std::vector<std::string>{
        "openbox", "--sm-disable", "--config-file", EXHIBRA_OPENBOX_CONFIG});
    const auto limit = std::chrono::steady_clock::now() + 10s;
    while (!HaveWindowManager()) {
        if (std::chrono::steady_clock::now() > limit)
            throw std::runtime_error("openbox did not start");
        std::this_thread::sleep_for(50ms);
    }
    return window_manager;
}

ScratchHome::ScratchHome() {
    path_ =
        std::filesystem::temp_directory_path() / ("exhibra-desktop-" + std::to_string(getpid()));
    std::filesystem::remove_all(path_);
    for (const char* sub : {"config", "data", "cache", "documents", "bundle"})
        std::filesystem::create_directories(path_ / sub);
    setenv("XDG_CONFIG_HOME", (path_ / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (path_ / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (path_ / "cache").c_str(), 1);
    // GStreamer keeps its plugin registry in the cache folder; rebuilt in every test process it
    // loads every plugin first, which on a loaded machine takes longer than a camera may take to
    // give its first frame. One registry for all test processes, as a user's cache keeps it.
    setenv("GST_REGISTRY",
           (std::filesystem::temp_directory_path() /
            ("exhibra-desktop-tests-gstreamer-" + std::to_string(getuid()) + ".bin"))
               .c_str(),
           0);
}

ScratchHome::~ScratchHome() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void DesktopFixture::SetUp() {
    // One display for the whole process: GTK keeps its connection to the first one.
    static std::unique_ptr<demo::VirtualDisplay> display = demo::VirtualDisplay::IfNeeded();
    // The engine and the GL libraries read the user's folders once per process.
    static ScratchHome home;
    home_ = &home;
    service_ = std::make_unique<demo::DemoService>(demo::DemoService::DefaultPagesFolder());
    platform::desktop::DesktopOptions options;
    options.host.defaults_file = home_->Path() / "config" / "defaults.plist";
    host_ = std::make_unique<platform::desktop::DesktopHost>(options);
    current_ = std::make_unique<platform::ScopedCurrentHost>(*host_);
}

void DesktopFixture::TearDown() {
    current_.reset();
    host_.reset();
    service_.reset();
}

bool DesktopFixture::WaitForEvent(std::string_view name, std::string_view value) {
    // The page's report reaches the service while the engine runs on this thread's loop.
    bool seen = false;
    return RunUntil([&] {
        seen = seen || service_->WaitForRequest(
                           [&](const demo::SeenRequest& r) {
                               return value.empty() ? r.IsEvent(name) : r.IsEvent(name, value);
                           },
                           0ms);
        return seen;
    });
}

void DesktopFixture::RunAfterLaunch(const std::function<void()>& steps) {
    host_->PostToMain([&] {
        // Posted from here, the steps come after the launch that Run posts.
        host_->PostToMain([&] {
            steps();
            host_->Quit();
        });
    });
    EXPECT_EQ(host_->Run(), 0);
}

std::filesystem::path ScreenshotFolder() {
    // Runs of one build side by side each name a folder of their own, or they take each
    // other's screenshots away.
    const char* chosen = std::getenv("EXHIBRA_SCREENSHOT_FOLDER");
    const auto folder = std::filesystem::path(
        chosen != nullptr && *chosen != 0 ? chosen : EXHIBRA_SCREENSHOT_FOLDER);
    std::filesystem::create_directories(folder);
    return folder;
}

std::filesystem::path DesktopFixture::Screenshot(const std::string& name) {
    const auto file = ScreenshotFolder() / (name + ".png");
    const auto screen = host_->App().ScreenBounds();
    // The compositor may not have put the page on screen yet: take it again, with the loop
    // running in between, until it shows more than a blank window or the limit passes.
    const auto deadline = std::chrono::steady_clock::now() + kEngineLimit;
    while (demo::CaptureScreen(file, screen.width, screen.height)) {
        const auto stats = demo::ReadPngStats(file);
        if ((stats && !stats->Blank()) || std::chrono::steady_clock::now() > deadline) {
            break;
        }
        const auto pause = std::chrono::steady_clock::now() + 200ms;
        RunUntil([&] { return std::chrono::steady_clock::now() > pause; });
    }
    return file;
}

}  // namespace exhibra::desktop_test
