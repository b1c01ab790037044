// The cost of leaving the application alone: its CPU time (its engine processes included) over a
// minute of idling with its polling and mirroring link running, against the bare WebKitGTK
// program of the launch benchmark idling on the same page for the same minute, side by side.
// Prints each as a share of one core and their ratio. Argument: the seconds to measure (60).
#include <fcntl.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app_launch.h"
#include "child_process.h"
#include "process_probe.h"
#include "server_thread.h"
#include "virtual_display.h"

namespace {

using exhibra::demo::ChildProcess;
namespace fs = std::filesystem;

constexpr const char* kPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>idle</title></head>
<body><h1>Idle</h1><p>A page that does nothing.</p></body></html>)";

// Both programs have loaded their page and settled by then.
constexpr auto kSettle = std::chrono::seconds(8);

double TreeCpuSeconds(const ChildProcess& child) {
    double total = 0;
    for (const auto& process : exhibra::bench::MemoryOfTree(child.Pid()))
        total += process.cpu_seconds;
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    auto display = exhibra::demo::VirtualDisplay::IfNeeded();
    httplib::Server server;
    server.Get("/page", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(kPage, "text/html; charset=utf-8");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    exhibra::demo::WaitUntilRunning(server);
    const std::string page = "http://127.0.0.1:" + std::to_string(port) + "/page";

    const auto scratch = fs::temp_directory_path() / "exhibra-idle-bench";
    fs::remove_all(scratch);
    const auto launch = exhibra::demo::AppLaunchFor(page, page, page, scratch);
    static const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ChildProcess app(launch.argv, launch.env, quiet);
    ChildProcess bare({EXHIBRA_BASELINE_PATH, page}, launch.env, quiet);
    std::this_thread::sleep_for(kSettle);

    const double app_start = TreeCpuSeconds(app);
    const double bare_start = TreeCpuSeconds(bare);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double app_used = TreeCpuSeconds(app) - app_start;
    const double bare_used = TreeCpuSeconds(bare) - bare_start;
    const double app_share = 100.0 * app_used / seconds;
    const double bare_share = 100.0 * bare_used / seconds;

    // CPU times come in clock ticks (10 ms): a figure below one tick reads as zero.
    std::printf("idle CPU over %d s (share of one core; CPU time used):\n", seconds);
    std::printf("  application:          %.3f %% (%.0f ms)%s\n", app_share, app_used * 1000,
                app_share < 1.0 ? ", under 1 %" : ", NOT under 1 %");
    std::printf("  bare engine program:  %.3f %% (%.0f ms)\n", bare_share, bare_used * 1000);
    if (bare_used > 0)
        std::printf("  ratio application / bare: %.2f\n", app_used / bare_used);
    else
        std::printf("  ratio application / bare: bare used less than one clock tick\n");
    server.stop();
    serving.join();
    fs::remove_all(scratch);
    return 0;
}
