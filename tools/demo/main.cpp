// exhibra-demo: the application on the embedded demo. Starts the demo service on loopback, the
// peer tool, and the application pointed at the service; without a display it runs them on a
// virtual one, saves a screenshot of the window and says where.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app_launch.h"
#include "child_process.h"
#include "demo_service.h"
#include "platform/reachability.h"
#include "screen_capture.h"
#include "virtual_display.h"

namespace {

using namespace std::chrono_literals;
using namespace exhibra::demo;

constexpr const char* kUsage =
    "usage: exhibra-demo [--port N] [--folder DIR] [--screenshot FILE] [--headless]\n"
    "  --port        port of the demo service on 127.0.0.1 (8080, or a free one when taken)\n"
    "  --folder      where the application keeps its bundle, Documents and settings\n"
    "                (run/ beside this program)\n"
    "  --screenshot  where the screenshot goes when there is no display\n"
    "                (screenshot.png in the folder)\n"
    "  --headless    run the application without a window\n";

constexpr int kDefaultPort = 8080;
constexpr auto kLoadLimit = 60s;
constexpr auto kScreenshotLimit = 20s;

std::atomic<bool> stop_requested{false};

struct Options {
    int port = kDefaultPort;
    bool port_given = false;
    std::filesystem::path folder;
    std::filesystem::path screenshot;
    bool headless = false;
};

std::filesystem::path ProgramFolder() {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::current_path() : self.parent_path();
}

std::optional<Options> ParseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--port" && has_value) {
            try {
                options.port = std::stoi(argv[++i]);
            } catch (const std::exception&) {
                return std::nullopt;
            }
            if (options.port <= 0 || options.port > 65535)
                return std::nullopt;
            options.port_given = true;
        } else if (arg == "--folder" && has_value) {
            options.folder = argv[++i];
        } else if (arg == "--screenshot" && has_value) {
            options.screenshot = argv[++i];
        } else if (arg == "--headless") {
            options.headless = true;
        } else {
            return std::nullopt;
        }
    }
    if (options.folder.empty())
        options.folder = ProgramFolder() / "run";
    options.folder = std::filesystem::absolute(options.folder);
    if (options.screenshot.empty())
        options.screenshot = options.folder / "screenshot.png";
    return options;
}

std::unique_ptr<DemoService> StartService(const Options& options) {
    try {
        return std::make_unique<DemoService>(DemoService::DefaultPagesFolder(), options.port);
    } catch (const std::exception& error) {
        if (options.port_given)
            throw;
        std::printf("Port %d is taken; the demo service takes a free one.\n", options.port);
        return std::make_unique<DemoService>(DemoService::DefaultPagesFolder(), 0);
    }
}

// The peer stands in for the mirroring device; it answers to the application's own address.
std::unique_ptr<ChildProcess> StartPeer() {
    if (std::string(EXHIBRA_PEER_PATH).empty())
        return nullptr;
    const auto addresses = exhibra::platform::ReadInterfaceAddresses();
    if (addresses.empty()) {
        std::printf("No network address: the peer tool is not started.\n");
        return nullptr;
    }
    // The application names itself by the last address of this list.
    std::printf("Peer tool for %s started; it prints the commands it receives.\n",
                addresses.back().address.c_str());
    return std::make_unique<ChildProcess>(
        std::vector<std::string>{EXHIBRA_PEER_PATH, "--name", addresses.back().address});
}

bool WaitForPageLoad(const DemoService& service) {
    const auto deadline = std::chrono::steady_clock::now() + kLoadLimit;
    while (!stop_requested && std::chrono::steady_clock::now() < deadline) {
        if (service.WaitForRequest([](const SeenRequest& r) { return r.IsEvent("loaded"); },
                                   200ms)) {
            return true;
        }
    }
    return false;
}

// Takes the screen until it shows the page, since painting follows the load a little later.
bool SaveScreenshot(const std::filesystem::path& file) {
    std::filesystem::create_directories(file.parent_path());
    const auto deadline = std::chrono::steady_clock::now() + kScreenshotLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        // The window's size: the main screen of the desktop backend. An alert shown at launch
        // (the peer link's status) sits at the top and paints before the page does, so the
        // lower half must show the page too.
        if (CaptureScreen(file, 414, 448, 448)) {
            const auto lower = ReadPngStats(file);
            if (lower && !lower->Blank() && CaptureScreen(file, 414, 896)) {
                const auto stats = ReadPngStats(file);
                if (stats && !stats->Blank())
                    return true;
            }
        }
        std::this_thread::sleep_for(300ms);
    }
    return false;
}

int Run(const Options& options) {
    std::unique_ptr<VirtualDisplay> display;
    if (!options.headless) {
        display = VirtualDisplay::IfNeeded();
        if (display)
            std::printf("No display: running on the virtual display %s.\n",
                        display->Name().c_str());
    }
    auto service = StartService(options);
    // The page check runs on this start page, so a session mode chosen in the settings starts
    // visits; in the other modes it is the plain start page.
    std::printf("Demo service on %s (start page %s).\n", service->BaseUrl().c_str(),
                service->VisitorStartUrl().c_str());
    auto peer = StartPeer();
    service->SetUploadFolder(options.folder / "uploads");
    std::printf("Uploaded photos are kept in %s\n", service->UploadFolder().c_str());

    std::vector<std::string> args;
    if (options.headless)
        args.push_back("--headless");
    const auto launch = AppLaunchFor(
        DemoUrls{service->VisitorStartUrl(), service->HomeUrl(), service->ServiceUrl(), {}, 0},
        options.folder, args);
    std::printf("Application folder: %s\n", options.folder.c_str());
    std::fflush(stdout);
    ChildProcess app(launch.argv, launch.env);

    if (!options.headless) {
        if (!WaitForPageLoad(*service)) {
            std::fprintf(stderr, "The start page did not load within %lld s.\n",
                         static_cast<long long>(kLoadLimit.count()));
            return 1;
        }
        std::printf("The application shows the start page.\n");
        if (display) {
            const bool saved = SaveScreenshot(options.screenshot);
            std::printf("%s %s\n", saved ? "Screenshot saved to" : "The window stayed blank:",
                        options.screenshot.c_str());
            return saved ? 0 : 1;
        }
    }
    std::printf("Running; Ctrl-C ends the demo.\n");
    std::fflush(stdout);
    while (!stop_requested && app.Running())
        std::this_thread::sleep_for(100ms);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const auto options = ParseOptions(argc, argv);
    if (!options) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    struct sigaction action {};
    action.sa_handler = [](int) { stop_requested = true; };
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    setvbuf(stdout, nullptr, _IOLBF, 0);
    try {
        return Run(*options);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "exhibra-demo: %s\n", error.what());
        return 1;
    }
}
