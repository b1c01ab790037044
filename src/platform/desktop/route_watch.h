// Reachability on the desktop: flags from the kernel's routing table, re-read when the kernel
// announces a route, address or link change over netlink (watched on the GLib main context).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "platform/reachability.h"

namespace exhibra::platform::desktop {

// One netlink watch per host; every reachability object of the host listens to it.
class RouteWatch {
  public:
    RouteWatch();  // main thread; without netlink the objects simply never hear of changes
    ~RouteWatch();
    RouteWatch(const RouteWatch&) = delete;
    RouteWatch& operator=(const RouteWatch&) = delete;

    uint64_t Add(std::function<void()> listener);
    void Remove(uint64_t token);

    // Tells every listener (main thread); the netlink watch calls it.
    void Notify();

  private:
    int fd_ = -1;
    unsigned source_ = 0;
    uint64_t next_token_ = 1;
    std::map<uint64_t, std::function<void()>> listeners_;
};

class DesktopReachability : public Reachability {
  public:
    DesktopReachability(std::shared_ptr<RouteWatch> watch, std::optional<uint32_t> address);
    ~DesktopReachability() override;

    std::optional<uint32_t> Flags() const override;
    void SetChangeHandler(ChangeHandler handler) override;

  private:
    std::shared_ptr<RouteWatch> watch_;
    std::optional<uint32_t> address_;
    uint64_t token_ = 0;
};

}  // namespace exhibra::platform::desktop
