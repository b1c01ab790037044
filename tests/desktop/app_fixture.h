// The application end to end in the real engine: the demo service's pages in the desktop
// backend's window, in a network namespace of the test's own, so that route changes are real
// and nothing the application sends leaves the machine.
#pragma once

#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/texts.h"
#include "demo_bundle.h"
#include "desktop_fixture.h"
#include "platform/paths.h"
#include "platform/web_view.h"

namespace exhibra::desktop_test {

// A veth pair with an address, and a default route through a gateway on it when online.
inline constexpr const char* kNetworkSetUp =
    "ip link set lo up && ip link add exv0 type veth peer name exv1 && "
    "ip addr add 10.77.0.1/24 dev exv0 && ip link set exv0 up && ip link set exv1 up";
inline constexpr const char* kGoOnline = "ip route replace default via 10.77.0.2 dev exv0";
inline constexpr const char* kGoOffline = "ip route del default";

class AppEndToEnd : public DesktopFixture {
  protected:
    void SetUp() override {
        // Before any thread exists, so that every thread and child is in the namespace.
        if (geteuid() != 0 || unshare(CLONE_NEWNET) != 0 || std::system(kNetworkSetUp) != 0)
            GTEST_SKIP() << "needs root, network namespaces and iproute2";
        DesktopFixture::SetUp();
        const auto bundle = home_->Path() / "bundle";
        demo::WriteDemoBundle(
            bundle, {service_->StartUrl(), service_->HomeUrl(), service_->ServiceUrl(), {}, 0});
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
        RunAfterLaunch(steps);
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

    // The main web view's URL; empty while it has none.
    std::string PageUrl() {
        const auto web = MainWebView();
        return web ? web->Url().value_or("") : "";
    }

    // The service's page at `path` has loaded and the main web view shows it. The page tells
    // the service over the network while the engine tells the view over a channel of its own,
    // so the service may hear the page before the view has taken the load in (its URL is
    // empty until then): both are waited for.
    bool PageShown(const std::string& path) {
        const std::string url = service_->BaseUrl() + path;
        const bool shown = RunUntil([&] {
            const std::string shown = PageUrl();
            return shown.starts_with(url) &&
                   (shown.size() == url.size() || shown[url.size()] == '?' ||
                    shown[url.size()] == '#') &&
                   service_->WaitForRequest(
                       [&](const demo::SeenRequest& r) { return r.IsEvent("loaded", path); }, 0ms);
        });
        if (!shown)
            ADD_FAILURE() << path << " not shown. " << WhatIsShown();
        return shown;
    }

    // For a failure's message: the view's URL, what the service has been asked, and the screen.
    std::string WhatIsShown() {
        std::string seen;
        for (const auto& request : service_->Requests())
            seen += "\n  " + request.method + " " + request.target;
        const auto screen = host_->App().ScreenBounds();
        const auto file = ScreenshotFolder() / "not_shown.png";
        const bool captured = demo::CaptureScreen(file, screen.width, screen.height);
        return "The view shows '" + PageUrl() + "'; the screen is in " +
               (captured ? file.string() : "no file") + "; the service was asked:" + seen;
    }

    bool PageLoaded() { return PageShown("/index.html"); }

    // How often the page has reported `name` (with `value`, when one is given) so far.
    size_t Reports(std::string_view name, std::string_view value = {}) {
        size_t count = 0;
        for (const auto& request : service_->Requests())
            count += (value.empty() ? request.IsEvent(name) : request.IsEvent(name, value)) ? 1 : 0;
        return count;
    }

    // Online, the link starts at launch and sends the start page to the mirroring route: once
    // the page has seen that route and the view shows it, its URL changes only by what the
    // test does.
    bool PageOnMirroringRoute() {
        if (!PageLoaded())
            return false;
        const bool routed = WaitForEvent("route", app::texts::MirroringRoute) && RunUntil([&] {
                                return PageUrl().ends_with(app::texts::MirroringRoute);
                            });
        if (!routed)
            ADD_FAILURE() << "The page is not on the mirroring route. " << WhatIsShown();
        return routed;
    }

    void RunInPage(const std::string& script) {
        auto web = MainWebView();
        ASSERT_TRUE(web);
        web->EvaluateJavaScript(script, {});
    }

    // The dialogs on screen with `title`: the mirroring link's status alerts come and go
    // beside them, as the device has an address.
    std::vector<platform::desktop::DialogInfo> Dialogs(std::string_view title) {
        auto dialogs = host_->VisibleDialogs();
        std::erase_if(dialogs, [&](const auto& dialog) { return dialog.title != title; });
        return dialogs;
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

// The application with the device online from the start.
class OnlineAppEndToEnd : public AppEndToEnd {
  protected:
    void SetUp() override {
        AppEndToEnd::SetUp();
        if (IsSkipped())
            return;
        ASSERT_EQ(std::system(kGoOnline), 0);
    }
};

// The first session mode, online, with the start page where the page check runs.
class SessionAppEndToEnd : public AppEndToEnd {
  protected:
    void SetUp() override {
        AppEndToEnd::SetUp();
        if (IsSkipped())
            return;
        demo::WriteDemoBundle(
            home_->Path() / "bundle",
            {service_->VisitorStartUrl(), service_->HomeUrl(), service_->ServiceUrl(), {}, 0});
        host_->Defaults().SetInteger(std::string(app::texts::ModeKey), 1);
        ASSERT_EQ(std::system(kGoOnline), 0);
    }

    // The session value the page reported once the session script reached it.
    std::optional<std::string> SessionStarted() {
        std::optional<std::string> value;
        const auto reported = [&] {
            for (const auto& request : service_->Requests()) {
                if (request.IsEvent("session-started")) {
                    value = request.params.at("value");
                    return true;
                }
            }
            return false;
        };
        if (!RunUntil(reported))
            ADD_FAILURE() << "No session started. " << WhatIsShown();
        return value;
    }
};

}  // namespace exhibra::desktop_test
