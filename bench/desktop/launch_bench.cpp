// Launch time to the first finished page load: the application against a bare WebKitGTK program
// loading the same page, alternating, in the same run. Prints the medians and their ratio.
#include <fcntl.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app_launch.h"
#include "child_process.h"
#include "server_thread.h"
#include "virtual_display.h"

namespace {

using Clock = std::chrono::steady_clock;
using exhibra::demo::ChildProcess;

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
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Milliseconds from starting the program to the page's load event; negative on a time-out.
// The application's mirroring link stays on loopback, at a port nothing serves.
constexpr const char* kLoopbackPeer = "127.0.0.1";
constexpr int kPeerPort = 47112;

double TimeLaunch(Beacon& beacon, const std::string& run, const exhibra::demo::AppLaunch& launch) {
    // The programs' own output would only interleave with the figures.
    static const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const auto start = Clock::now();
    ChildProcess child(launch.argv, launch.env, quiet);
    const auto loaded = beacon.WaitLoaded(run, std::chrono::seconds(30));
    child.Stop();
    if (!loaded)
        return -1;
    return std::chrono::duration<double, std::milli>(*loaded - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    auto display = exhibra::demo::VirtualDisplay::IfNeeded();
    Beacon beacon;
    const auto scratch = std::filesystem::temp_directory_path() / "exhibra-launch-bench";
    std::vector<double> baseline, app;
    // One unmeasured launch of each warms the file cache for both alike.
    for (int round = -1; round < rounds; ++round) {
        const std::string base_run = "base" + std::to_string(round);
        const double b =
            TimeLaunch(beacon, base_run, {{EXHIBRA_BASELINE_PATH, beacon.Url(base_run)}, {}});
        const std::string app_run = "app" + std::to_string(round);
        const double a =
            TimeLaunch(beacon, app_run,
                       exhibra::demo::AppLaunchFor({beacon.Url(app_run), beacon.Url("home"),
                                                    beacon.ServiceUrl(), kLoopbackPeer, kPeerPort},
                                                   scratch));
        if (b < 0 || a < 0) {
            std::fprintf(stderr, "round %d: a launch did not load its page in 30 s\n", round);
            return 1;
        }
        if (round >= 0) {
            baseline.push_back(b);
            app.push_back(a);
            std::printf("round %d: baseline %.0f ms, application %.0f ms\n", round, b, a);
        }
    }
    const double b = Median(baseline);
    const double a = Median(app);
    std::printf(
        "launch to first finished load (median of %d): baseline %.0f ms, application "
        "%.0f ms, ratio %.2f\n",
        rounds, b, a, a / b);
    return 0;
}
