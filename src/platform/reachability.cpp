/*
 * Works out from the kernel's IPv4 routing table how an address would be reached, without sending
 * anything. ReadRouteTable loads the table, ParseRouteTable turns its text into routes, and
 * FlagsForAddress picks one of them for an address. Routes and the result of ParseIpv4 are both in
 * host byte order, so they can be compared directly. ReadInterfaceAddresses stands apart and lists
 * the addresses of the interfaces that are up.
 */
#include "platform/reachability.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <bit>
#include <charconv>
#include <fstream>
#include <iterator>
#include <sstream>

namespace exhibra::platform {
namespace {

constexpr unsigned kRouteUp = 0x1;        // RTF_UP
constexpr unsigned kRouteGateway = 0x2;   // RTF_GATEWAY
constexpr unsigned kRouteReject = 0x200;  // RTF_REJECT

std::optional<uint32_t> ParseHex(const std::string& text) {
    uint32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    // The whole field has to be a number; a valid start such as the "1" in "1x" is not enough.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<uint32_t> ParseDecimal(const std::string& text) {
    uint32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

}  // namespace

// Columns: Iface Destination Gateway Flags RefCnt Use Metric Mask MTU Window IRTT. Addresses
// are the kernel's network-order words printed as native integers, so ntohl gives host order.
std::vector<Route> ParseRouteTable(std::string_view text) {
    std::vector<Route> routes;
    std::istringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string iface, destination, gateway, flags, refcnt, use, metric, mask;
        if (!(fields >> iface >> destination >> gateway >> flags >> refcnt >> use >> metric >>
              mask)) {
            continue;
        }
        auto destination_word = ParseHex(destination);
        auto gateway_word = ParseHex(gateway);
        auto flag_word = ParseHex(flags);
        auto mask_word = ParseHex(mask);
        auto metric_value = ParseDecimal(metric);
        if (!destination_word || !gateway_word || !flag_word || !mask_word || !metric_value) {
            continue;  // the header line, or damage
        }
        Route route;
        route.interface = iface;
        route.destination = ntohl(*destination_word);
        route.mask = ntohl(*mask_word);
        // Zero stands for "no gateway", which FlagsForAddress reads as a direct route.
        route.gateway = (*flag_word & kRouteGateway) != 0 ? ntohl(*gateway_word) : 0;
        route.metric = *metric_value;
        route.up = (*flag_word & kRouteUp) != 0;
        route.reject = (*flag_word & kRouteReject) != 0;
        routes.push_back(std::move(route));
    }
    return routes;
}

std::vector<Route> ReadRouteTable() {
    std::ifstream in("/proc/net/route");
    if (!in)
        return {};
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return ParseRouteTable(text);
}

uint32_t FlagsForAddress(const std::vector<Route>& routes, uint32_t address) {
    const Route* best = nullptr;
    for (const Route& route : routes) {
        // A default route has mask 0, so both sides become 0 and it matches any address.
        if (!route.up || (address & route.mask) != (route.destination & route.mask))
            continue;
        if (best == nullptr) {
            best = &route;
            continue;
        }
        int length = std::popcount(route.mask);
        int best_length = std::popcount(best->mask);
        if (length > best_length || (length == best_length && route.metric < best->metric)) {
            best = &route;
        }
    }
    // Rejection is judged after the choice, so a specific reject route wins over a usable default
    // one.
    if (best == nullptr || best->reject)
        return 0;
    uint32_t flags = reachability_flags::kReachable;
    if (best->gateway == 0)
        flags |= reachability_flags::kIsDirect;
    // Searching backwards from position 0 can match only at the start, as in "wwan0".
    if (best->interface.rfind("ww", 0) == 0)
        flags |= reachability_flags::kIsWWAN;
    return flags;
}

std::optional<uint32_t> ParseIpv4(std::string_view text) {
    in_addr parsed{};
    // inet_pton needs a terminated string, which a string_view does not promise.
    std::string copy(text);
    if (inet_pton(AF_INET, copy.c_str(), &parsed) != 1)
        return std::nullopt;
    return ntohl(parsed.s_addr);
}

std::vector<InterfaceAddress> ReadInterfaceAddresses() {
    std::vector<InterfaceAddress> result;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return result;
    for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        // The list has entries without an address and entries of other families.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_LOOPBACK) != 0)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) == nullptr)
            continue;
        result.push_back(InterfaceAddress{entry->ifa_name, text});
    }
    freeifaddrs(list);
    return result;
}

}  // namespace exhibra::platform
