// Decisions per second of the navigation policy over a mix of URLs on the headless backend,
// against the platform's bare delegate (which allows everything) over the same URLs, same run.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/app_delegate.h"
#include "app/application.h"
#include "app/shell/navigation_delegate.h"
#include "app/texts.h"
#include "core/log.h"
#include "platform/headless/headless_host.h"
#include "platform/headless/headless_web_view.h"

namespace {

using namespace exhibra;
using Clock = std::chrono::steady_clock;

// Pages, pass-through and external links, and page commands that parse fully but start no
// screen: what the policy reads on every navigation.
std::vector<std::string> UrlMix() {
    const std::string origin = "http://127.0.0.1:8080";
    const std::string command = origin + std::string(app::texts::CommandMarker) + "?" +
                                std::string(app::texts::CommandParam) + "=";
    return {
        origin + "/index.html?deviceauth=true",
        origin + "/commands.html#/scan/qr/ABC",
        std::string(app::texts::PassThroughScheme) + ":blank",
        "https://example.org" + std::string(app::texts::ExternalLinkMarkers[1]) + "page",
        command + "NoSuchCommand&argument=x",
        command + std::string(app::texts::UploadPhotoCommand) + "&photoId=-1",
        command + std::string(app::texts::OpenAppCommand) + "&scheme=",
        command + std::string(app::texts::SetSessionIdCommand) +
            "&session=" + std::string(app::texts::ClearSessionValue),
        command + "NoSuchCommand&pad=" + std::string(2000, 'a') + "%20",
    };
}

// Seconds for `count` decisions over the mix with `delegate`.
double Run(platform::headless::HeadlessHost& host,
           const std::shared_ptr<platform::NavigationDelegate>& delegate, int count) {
    auto web = std::make_shared<platform::headless::HeadlessWebView>(platform::Rect{});
    web->SetNavigationDelegate(delegate);
    // The application's own page asks, so the commands are read, not refused.
    web->Commit("http://127.0.0.1:8080/index.html");
    const auto urls = UrlMix();
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        const auto decision = web->OfferNavigation(urls[static_cast<size_t>(i) % urls.size()]);
        if (!decision->policy)
            std::abort();
        if (i % 64 == 0)
            host.RunUntilIdle();
    }
    host.RunUntilIdle();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 200000;
    core::SetLogSink([](std::string_view) {});
    platform::headless::HeadlessHost host;
    app::RegisterShellClasses();
    const auto delegate = std::make_shared<app::AppDelegate>();
    app::AppDelegate::SetCurrent(delegate);
    const auto policy = std::make_shared<app::CustomWKNavigationDelegate>();
    const auto bare = std::make_shared<platform::NavigationDelegate>();
    Run(host, policy, count / 10);  // warm-up
    double policy_s = 0, bare_s = 0;
    for (int round = 0; round < 3; ++round) {
        bare_s += Run(host, bare, count);
        policy_s += Run(host, policy, count);
    }
    app::AppDelegate::SetCurrent(nullptr);
    core::SetLogSink({});
    const double total = 3.0 * count;
    std::printf("navigation policy over %zu kinds of URL, %d decisions x 3:\n", UrlMix().size(),
                count);
    std::printf("  policy:        %10.0f decisions/s\n", total / policy_s);
    std::printf("  bare delegate: %10.0f decisions/s\n", total / bare_s);
    std::printf("  ratio time per decision policy / bare: %.2f\n", policy_s / bare_s);
    return 0;
}
