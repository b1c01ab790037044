// A fresh headless host and application shell for each scenario test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_delegate.h"
#include "app/shell/web_view_controller.h"
#include "core/log.h"
#include "platform/headless/headless_host.h"
#include "service/file_records.h"

namespace exhibra::app::testing {

// Routes in the kernel's text form.
inline constexpr const char* kRouteHeader =
    "Iface\tDestination\tGateway\tFlags\tRefCnt\tUse\tMetric\tMask\tMTU\tWindow\tIRTT\n";
// A default route through a gateway: reachable (kind 3).
inline const std::string kGatewayRoutes =
    std::string(kRouteHeader) + "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n";
// The same through a cellular modem (kind 2).
inline const std::string kCellularRoutes =
    std::string(kRouteHeader) + "wwan0\t00000000\t0101000A\t0003\t0\t0\t100\t00000000\t0\t0\t0\n";
// A default route without a gateway: direct (kind 1).
inline const std::string kDirectRoutes =
    std::string(kRouteHeader) + "eth0\t00000000\t00000000\t0001\t0\t0\t100\t00000000\t0\t0\t0\n";
// No route at all (kind 1).
inline const std::string kNoRoutes = std::string(kRouteHeader);

inline constexpr const char* kStartUrl = "http://127.0.0.1:8080/index.html";

class ShellTest : public ::testing::Test {
  protected:
    ShellTest();
    ~ShellTest() override;

    // Before Launch: the bundle's configuration and settings bundle.
    void WriteConfiguration(const std::string& start_url,
                            const std::string& service_base_url = "http://127.0.0.1:8081/");
    void WriteSettingsBundle(int mode_default);
    // The store's record file, holding one group of these entries (the store reads it when the
    // application starts).
    void WriteStoreRecord(const std::vector<service::FileEntry>& entries);
    // The title a local page shows, or "missing" for the page of an entry that is not there.
    static std::string LocalPageTitle(const std::string& html);
    // Creates the host (routes as given) and launches the delegate by its class name.
    void Launch(const std::string& routes = kGatewayRoutes);
    // The host alone, for tests that launch nothing.
    platform::headless::HeadlessHost& MakeHost(const std::string& routes = kGatewayRoutes);

    platform::headless::HeadlessHost& Host() { return *host_; }
    AppDelegate& Delegate();
    WebViewController& Main();
    platform::headless::HeadlessWebView& Web();
    // The URLs of every request load of the main web view.
    std::vector<std::string> RequestedUrls();
    // Titles of the alert views on screen.
    std::vector<std::string> VisibleAlertTitles();
    // Lets the page show `url` (offered, allowed, committed, finished).
    void ShowPage(const std::string& url);

    std::filesystem::path root_;
    std::filesystem::path bundle_;
    // The mirroring link of every case broadcasts on loopback, to this session port.
    const int peer_port_;
    // The device's addresses at launch: none, so the link stays down unless a case gives one.
    std::vector<platform::InterfaceAddress> addresses_;
    core::LogCapture log_;

  private:
    std::unique_ptr<platform::headless::HeadlessHost> host_;
};

}  // namespace exhibra::app::testing
