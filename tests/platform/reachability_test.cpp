/*
 * Checks how a kernel routing table becomes reachability flags, and how a host reports changes to
 * them. Table text goes through ParseRouteTable, then FlagsForAddress picks the route for one
 * address and turns it into bits. The headless host is fed canned tables to show when change
 * notices fire, and what an object reads once its host is gone. The last test also reads the real
 * machine's interface addresses.
 */
#include "platform/reachability.h"

#include <gtest/gtest.h>

#include "platform/headless/headless_host.h"

namespace exhibra::platform {
namespace {

using namespace reachability_flags;

constexpr const char* kHeader =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

struct RouteCase {
    const char* name;
    std::string table;
    const char* address;
    uint32_t flags;
};

TEST(Reachability, FlagsFromRoutingStates) {
    const std::string lan = "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n";
    const std::string via_gateway =
        "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n";
    const std::string direct = "eth0\t00000000\t00000000\t0001\t0\t0\t100\t00000000\t0\t0\t0\n";
    const std::string down = "eth0\t00000000\t0101A8C0\t0002\t0\t0\t100\t00000000\t0\t0\t0\n";
    const std::string cellular = "wwan0\t00000000\t01000A0A\t0003\t0\t0\t700\t00000000\t0\t0\t0\n";
    // 0201 is up (1) plus reject (200 hex): the route matches the address but must not count as
    // reachable.
    const std::string reject = "*\t00000000\t00000000\t0201\t0\t0\t0\t00000000\t0\t0\t0\n";
    const std::string link_local =
        "eth0\t0000FEA9\t00000000\t0001\t0\t0\t1000\t0000FFFF\t0\t0\t0\n";
    const std::string worse_gateway =
        "wlan0\t00000000\t0102A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n";
    const RouteCase cases[] = {
        {"default route through a gateway", kHeader + via_gateway + lan, "0.0.0.0", kReachable},
        {"default route without a gateway", kHeader + direct, "0.0.0.0", kReachable | kIsDirect},
        {"no default route", kHeader + lan, "0.0.0.0", 0},
        {"a default route that is down", kHeader + down + lan, "0.0.0.0", 0},
        {"cellular default route", kHeader + cellular, "0.0.0.0", kReachable | kIsWWAN},
        {"unreachable default route", kHeader + reject, "0.0.0.0", 0},
        {"lowest metric among equal routes", kHeader + worse_gateway + cellular + via_gateway,
         "0.0.0.0", kReachable},
        {"link-local over its own route", kHeader + via_gateway + link_local, "169.254.0.0",
         kReachable | kIsDirect},
        {"link-local by the default route", kHeader + via_gateway, "169.254.0.0", kReachable},
        {"empty table", "", "0.0.0.0", 0},
        {"damaged lines are skipped", std::string(kHeader) + "eth0 zz\n" + via_gateway, "0.0.0.0",
         kReachable},
    };
    for (const RouteCase& c : cases) {
        EXPECT_EQ(FlagsForAddress(ParseRouteTable(c.table), *ParseIpv4(c.address)), c.flags)
            << c.name;
    }
}

TEST(Reachability, ParsesTheKernelsByteOrder) {
    auto routes = ParseRouteTable(std::string(kHeader) +
                                  "eth0\t0001A8C0\t0101A8C0\t0003\t0\t0\t100\t00FFFFFF\t0\t0\t0\n");
    ASSERT_EQ(routes.size(), 1u);
    EXPECT_EQ(routes[0].destination, *ParseIpv4("192.168.1.0"));
    EXPECT_EQ(routes[0].gateway, *ParseIpv4("192.168.1.1"));
    EXPECT_EQ(routes[0].mask, *ParseIpv4("255.255.255.0"));
    EXPECT_EQ(routes[0].metric, 100u);
    EXPECT_EQ(ParseIpv4("300.1.1.1"), std::nullopt);
}

TEST(Reachability, HeadlessNoticesArriveOnMainOnlyWhenFlagsChange) {
    headless::HeadlessHost host;
    auto reach = host.CreateReachability("0.0.0.0");
    EXPECT_EQ(reach->Flags(), kReachable);
    std::vector<uint32_t> notices;
    reach->SetChangeHandler([&](uint32_t flags) {
        EXPECT_TRUE(host.IsMainThread());
        notices.push_back(flags);
    });
    // The notices are compared below without running any queue, so the host must have called the
    // handler by the time SetRoutes returns.
    host.SetRoutes(headless::kRoutesViaCellular);
    host.SetRoutes(headless::kRoutesViaCellular);  // unchanged: no notice
    host.SetRoutes(headless::kRoutesNone);
    host.SetRoutes(headless::kRoutesDirect);
    EXPECT_EQ(notices, (std::vector<uint32_t>{kReachable | kIsWWAN, 0, kReachable | kIsDirect}));
    reach.reset();
    host.SetRoutes(headless::kRoutesViaGateway);  // a dropped object hears nothing
    EXPECT_EQ(notices.size(), 3u);
}

TEST(Reachability, AnObjectThatOutlivesItsHostReadsNoFlags) {
    std::unique_ptr<Reachability> kept;
    {
        headless::HeadlessHost host;
        kept = host.CreateReachability("0.0.0.0");
        EXPECT_EQ(kept->Flags(), kReachable);
    }
    // nullopt means there is no answer, which is not the same as 0, the answer when no route
    // matches.
    EXPECT_EQ(kept->Flags(), std::nullopt);
}

TEST(DeviceAddresses, ListsNoLoopbackAddress) {
    for (const InterfaceAddress& entry : ReadInterfaceAddresses()) {
        EXPECT_TRUE(ParseIpv4(entry.address).has_value()) << entry.address;
        // rfind with position 0 is a prefix test: it gives 0 only when the text starts with
        // "127.". On a machine with no address to list, the loop checks nothing.
        EXPECT_NE(entry.address.rfind("127.", 0), 0u) << entry.interface;
    }
    headless::HeadlessHost host;
    host.SetDeviceAddresses({{"eth0", "10.0.0.2"}, {"wlan0", "10.0.1.2"}});
    EXPECT_EQ(host.DeviceAddresses().back().address, "10.0.1.2");
}

}  // namespace
}  // namespace exhibra::platform
