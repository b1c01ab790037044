// Launch of the application against a bare WebKitGTK program loading the same page, alternating,
// in the same run: the time to the page's load event, each launch step's share of the
// application's time, and the resident memory of both programs and their engine processes once
// the page is up. Prints medians and their ratios.
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app/data/texts.h"
#include "app_launch.h"
#include "child_process.h"
#include "process_probe.h"
#include "server_thread.h"
#include "virtual_display.h"

namespace {

using exhibra::bench::Clock;
using exhibra::demo::ChildProcess;
namespace fs = std::filesystem;

// The page tells the server when its load event fired; both programs load the same page.
constexpr const char* kPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>launch</title></head>
<body><h1>Launch</h1><p>A page of modest size.</p>
<script>
addEventListener('load', () => {
  const run = new URLSearchParams(location.search).get('run');
  fetch('/loaded?run=' + encodeURIComponent(run));
});
</script></body></html>)";

// Memory is read this long after the load event, the same for both programs.
constexpr auto kSettle = std::chrono::milliseconds(300);

class Beacon {
  public:
    Beacon() {
        server_.Get("/page", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(kPage, "text/html; charset=utf-8");
        });
        server_.Get("/loaded", [this](const httplib::Request& request, httplib::Response&) {
            {
                std::lock_guard lock(mutex_);
                loaded_[request.get_param_value("run")] = Clock::now();
            }
            changed_.notify_all();
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        exhibra::demo::WaitUntilRunning(server_);
    }
    ~Beacon() {
        server_.stop();
        thread_.join();
    }
    std::string Url(const std::string& run) const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/page?run=" + run;
    }
    std::string ServiceUrl() const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/service";
    }
    std::optional<Clock::time_point> WaitLoaded(const std::string& run,
                                                std::chrono::seconds limit) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, limit, [&] { return loaded_.contains(run); }))
            return std::nullopt;
        return loaded_[run];
    }

  private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, Clock::time_point> loaded_;
};

double Median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double Ms(Clock::duration span) {
    return std::chrono::duration<double, std::milli>(span).count();
}

struct Launched {
    double load_ms = 0;  // from starting the program to the page's load event
    std::vector<exhibra::bench::TimedLine> lines;
    std::vector<exhibra::bench::ProcessMemory> memory;
    Clock::time_point started;
};

std::optional<Launched> RunOnce(Beacon& beacon, const std::string& run,
                                const exhibra::demo::AppLaunch& launch) {
    exhibra::bench::LineCapture capture;
    Launched result;
    result.started = Clock::now();
    ChildProcess child(launch.argv, launch.env, capture.WriteEnd());
    capture.CloseWriteEnd();
    const auto loaded = beacon.WaitLoaded(run, std::chrono::seconds(30));
    if (!loaded)
        return std::nullopt;
    result.load_ms = Ms(*loaded - result.started);
    std::this_thread::sleep_until(*loaded + kSettle);
    result.memory = exhibra::bench::MemoryOfTree(child.Pid());
    child.Stop();
    result.lines = capture.Lines();
    return result;
}

using Steps = std::vector<std::pair<std::string, double>>;

// The steps of one launch, in milliseconds from starting the program: first the
// time until its main function ran, then each launch step as it logged itself, then the load.
Steps LaunchSteps(const Launched& launched) {
    static const std::regex step(R"(^Launch: (.*) at ([0-9.]+) ms$)");
    Steps steps;
    std::optional<double> main_at;
    for (const auto& line : launched.lines) {
        std::smatch match;
        if (!std::regex_match(line.text, match, step))
            continue;
        const double at = std::stod(match[2]);
        // The first timed line dates the main function: it arrived `at` ms after main began.
        if (!main_at) {
            main_at = Ms(line.arrived - launched.started) - at;
            steps.emplace_back("process start to main()", *main_at);
        }
        steps.emplace_back(match[1], *main_at + at);
    }
    steps.emplace_back("engine: to the page's load event", launched.load_ms);
    return steps;
}

// Each step's share: the median over the rounds of the time since the step before it.
void PrintSteps(const char* program, const std::vector<Steps>& rounds, double total_ms) {
    std::printf("%s launch steps (median of %zu rounds; ms since the step before, share):\n",
                program, rounds.size());
    const Steps& first = rounds.front();
    for (size_t i = 0; i < first.size(); ++i) {
        std::vector<double> spans, ats;
        for (const auto& steps : rounds) {
            if (steps.size() != first.size())
                continue;
            const double previous = i == 0 ? 0 : steps[i - 1].second;
            spans.push_back(steps[i].second - previous);
            ats.push_back(steps[i].second);
        }
        const double span = Median(spans);
        std::printf("  %-40s at %6.1f ms  +%6.1f ms  %5.1f%%\n", first[i].first.c_str(),
                    Median(ats), span, 100.0 * span / total_ms);
    }
}

// The memory of the process named `name` in a launch's tree (the first one), in MB.
double ResidentMb(const Launched& launched, std::string_view name) {
    for (const auto& process : launched.memory) {
        if (process.name.starts_with(name))
            return static_cast<double>(process.rss_kb) / 1024.0;
    }
    return 0;
}

// A bundle folder of some size, as an installed application carries one: the copy into
// Documents is part of every launch.
void WriteBundleContent(const fs::path& bundle) {
    const fs::path content = bundle / exhibra::app::data::texts::BundleFolderName;
    fs::remove_all(content);
    const std::string bytes(40'000, 'x');
    int files = 0;
    for (int folder = 0; folder < 4; ++folder) {
        const fs::path sub = content / ("part-" + std::to_string(folder));
        fs::create_directories(sub);
        for (int file = 0; file < 30; ++file, ++files)
            std::ofstream(sub / ("item-" + std::to_string(file) + ".html")) << bytes;
    }
    std::printf("bundle folder: %d files, %.1f MB\n", files,
                static_cast<double>(files) * static_cast<double>(bytes.size()) / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    auto display = exhibra::demo::VirtualDisplay::IfNeeded();
    Beacon beacon;
    const auto scratch = fs::temp_directory_path() / "exhibra-launch-bench";
    fs::remove_all(scratch);
    // The first launch copies the bundle folder; the next ones find the copy current.
    exhibra::demo::AppLaunchFor(beacon.Url("none"), beacon.Url("home"), beacon.ServiceUrl(),
                                scratch);
    WriteBundleContent(scratch / "bundle");

    std::vector<double> baseline_ms, app_ms, baseline_rss, app_rss;
    std::vector<Steps> app_steps, base_steps;
    std::map<std::string, std::vector<double>> engine_rss;
    // One unmeasured launch of each warms the file cache for both alike.
    for (int round = -1; round < rounds; ++round) {
        const std::string app_run = "app" + std::to_string(round);
        const auto app_launch = exhibra::demo::AppLaunchFor(beacon.Url(app_run), beacon.Url("home"),
                                                            beacon.ServiceUrl(), scratch);
        // The same environment, so both find the engine's and the toolkit's caches alike.
        const std::string base_run = "base" + std::to_string(round);
        const auto b = RunOnce(beacon, base_run,
                               {{EXHIBRA_BASELINE_PATH, beacon.Url(base_run)}, app_launch.env});
        const auto a = RunOnce(beacon, app_run, app_launch);
        if (!b || !a) {
            std::fprintf(stderr, "round %d: a launch did not load its page in 30 s\n", round);
            return 1;
        }
        if (round < 0)
            continue;
        baseline_ms.push_back(b->load_ms);
        app_ms.push_back(a->load_ms);
        baseline_rss.push_back(ResidentMb(*b, "desktop_baselin"));
        app_rss.push_back(ResidentMb(*a, "exhibra"));
        for (const char* name : {"WebKitWebProces", "WebKitNetworkPr"}) {
            engine_rss[std::string("baseline ") + name].push_back(ResidentMb(*b, name));
            engine_rss[std::string("application ") + name].push_back(ResidentMb(*a, name));
        }
        app_steps.push_back(LaunchSteps(*a));
        base_steps.push_back(LaunchSteps(*b));
        std::printf("round %d: baseline %.0f ms, application %.0f ms\n", round, b->load_ms,
                    a->load_ms);
    }

    const double app_median = Median(app_ms);
    PrintSteps("application", app_steps, app_median);
    PrintSteps("baseline", base_steps, Median(baseline_ms));

    const double b = Median(baseline_ms);
    std::printf(
        "launch to the page's load event (median of %d): baseline %.0f ms, application %.0f "
        "ms, ratio %.2f\n",
        rounds, b, app_median, app_median / b);
    const double base_mb = Median(baseline_rss);
    const double app_mb = Median(app_rss);
    std::printf(
        "resident memory %.0f ms after the load event (median): baseline %.1f MB, application "
        "%.1f MB, ratio %.2f\n",
        static_cast<double>(kSettle.count()), base_mb, app_mb, app_mb / base_mb);
    for (const auto& [name, values] : engine_rss)
        std::printf("  %-32s %.1f MB\n", name.c_str(), Median(values));
    return 0;
}
