// The page-command round trip in the real engine against a bare WebKitGTK program, alternating
// in the same run. The page measures: from navigating to a command URL (the open-app command
// for a scheme nothing opens) until it sees the fallback route the native side answers with;
// the bare program's page posts a script message and is answered by an evaluated script.
// Each run reports its mean trip; prints the medians over the runs and their ratio.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app_launch.h"
#include "child_process.h"
#include "demo_service.h"
#include "virtual_display.h"

namespace {

namespace fs = std::filesystem;
using exhibra::demo::ChildProcess;
using exhibra::demo::DemoService;

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The page's median of one run, once it reports it; nothing after the limit.
std::optional<double> RunPage(DemoService& service, const exhibra::demo::AppLaunch& launch) {
    ChildProcess child(launch.argv, launch.env);
    std::optional<double> median;
    service.WaitForRequest(
        [&](const exhibra::demo::SeenRequest& request) {
            if (!request.IsEvent("round-trip"))
                return false;
            median = std::atof(request.params.at("value").c_str());
            return true;
        },
        std::chrono::seconds(60));
    child.Stop();
    return median;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    auto display = exhibra::demo::VirtualDisplay::IfNeeded();
    const auto scratch = fs::temp_directory_path() / "exhibra-round-trip-bench";
    fs::remove_all(scratch);
    std::vector<double> app_ms, baseline_ms;
    for (int round = 0; round < rounds; ++round) {
        // A fresh service each time, so that each run's report is the only one.
        {
            DemoService service(EXHIBRA_BENCH_PAGES);
            const std::string page = service.BaseUrl() + "/round_trip.html?mode=app";
            const auto launch =
                exhibra::demo::AppLaunchFor(page, page, service.ServiceUrl(), scratch);
            if (const auto ms = RunPage(service, launch))
                app_ms.push_back(*ms);
            else
                std::printf("round %d: the application reported nothing\n", round);
        }
        {
            DemoService service(EXHIBRA_BENCH_PAGES);
            const std::string page = service.BaseUrl() + "/round_trip.html?mode=baseline";
            const exhibra::demo::AppLaunch launch{{EXHIBRA_COMMAND_BASELINE_PATH, page}, {}};
            if (const auto ms = RunPage(service, launch))
                baseline_ms.push_back(*ms);
            else
                std::printf("round %d: the bare program reported nothing\n", round);
        }
    }
    fs::remove_all(scratch);
    if (app_ms.empty() || baseline_ms.empty()) {
        std::printf("command round trip: no result\n");
        return 1;
    }
    const double app = Median(app_ms);
    const double baseline = Median(baseline_ms);
    std::printf("command round trip, median of %d runs of 200 trips each:\n", rounds);
    std::printf("  application (command URL -> route):        %7.3f ms\n", app);
    std::printf("  bare WebKitGTK (script message -> script): %7.3f ms\n", baseline);
    std::printf("  ratio application / bare: %.2f\n", app / baseline);
    return 0;
}
