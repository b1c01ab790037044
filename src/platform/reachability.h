// Reachability flags of an address, computed from the kernel's routing table, with change notices.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace exhibra::platform {

namespace reachability_flags {
inline constexpr uint32_t kReachable = 0x2;
inline constexpr uint32_t kConnectionRequired = 0x4;
inline constexpr uint32_t kIsDirect = 0x20000;
inline constexpr uint32_t kIsWWAN = 0x40000;
}  // namespace reachability_flags

// One IPv4 route as the kernel lists it.
struct Route {
    std::string interface;
    uint32_t destination = 0;  // host byte order
    uint32_t mask = 0;         // host byte order
    uint32_t gateway = 0;      // 0: the destination is on the link (direct)
    uint32_t metric = 0;
    bool up = false;
    bool reject = false;  // an unreachable route: matching it means no way there
};

// Parses the kernel's route listing in the /proc/net/route text form; lines that do not read
// are skipped.
std::vector<Route> ParseRouteTable(std::string_view text);
// Reads /proc/net/route; empty when it cannot be read.
std::vector<Route> ReadRouteTable();

// Flags for reaching `address` (host byte order) by the routes: the longest matching route that
// is up (the lowest metric among equals; a reject route gives 0) gives Reachable, plus IsDirect
// when it has no gateway, plus IsWWAN when its interface is a cellular modem's (a name beginning
// "ww"); no matching route gives 0. No on-demand connections exist here, so ConnectionRequired is
// never set.
uint32_t FlagsForAddress(const std::vector<Route>& routes, uint32_t address);

// Parses dotted IPv4 text into host byte order.
std::optional<uint32_t> ParseIpv4(std::string_view text);

// A reachability object for one address. Made by Host::CreateReachability.
class Reachability {
  public:
    using ChangeHandler = std::function<void(uint32_t flags)>;
    virtual ~Reachability() = default;
    // Nullopt when the flags cannot be read.
    virtual std::optional<uint32_t> Flags() const = 0;
    // Called on the main thread when the routes may have changed; replaces an earlier handler,
    // an empty one stops the notices.
    virtual void SetChangeHandler(ChangeHandler handler) = 0;
};

// An address of one of the device's own interfaces.
struct InterfaceAddress {
    std::string interface;
    std::string address;  // dotted IPv4 text
};

// IPv4 addresses of interfaces that are up and are not loopback, in the kernel's order.
std::vector<InterfaceAddress> ReadInterfaceAddresses();

}  // namespace exhibra::platform
