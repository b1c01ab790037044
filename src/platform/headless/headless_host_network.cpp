// The host's network: the routing table behind reachability and the device's addresses.
#include "platform/headless/headless_host.h"
#include "platform/headless/headless_host_state.h"
#include "platform/system_timer.h"

namespace exhibra::platform::headless {
namespace {

// A thin handle over shared state: the host keeps only a weak pointer to that state, so destroying
// the handle ends its change notices.
class HeadlessReachability : public Reachability {
  public:
    HeadlessReachability(std::shared_ptr<ReachabilityState> state,
                         std::function<std::optional<uint32_t>(uint32_t)> flags_of)
        : state_(std::move(state)), flags_of_(std::move(flags_of)) {}
    std::optional<uint32_t> Flags() const override { return flags_of_(state_->address); }
    void SetChangeHandler(ChangeHandler handler) override {
        state_->handler = std::move(handler);
        // Records the starting point for comparison. An empty last_reported differs from any
        // flags, so without this the next SetRoutes would report flags that had not changed.
        state_->last_reported = Flags();
    }

  private:
    std::shared_ptr<ReachabilityState> state_;
    std::function<std::optional<uint32_t>(uint32_t)> flags_of_;
};

}  // namespace

// Works in stages so that no lock is held while posting: collect the live objects, replace the
// text, then compare each object's flags under the new table.
void HeadlessHost::SetRoutes(std::string routes) {
    std::vector<std::shared_ptr<ReachabilityState>> live;
    {
        std::lock_guard lock(state_->mutex);
        std::erase_if(state_->reachabilities,
                      [](const std::weak_ptr<ReachabilityState>& r) { return r.expired(); });
        for (const auto& weak : state_->reachabilities) {
            // The strong pointer keeps the state alive through the loop below, after the mutex is
            // released.
            if (auto r = weak.lock())
                live.push_back(r);
        }
    }
    {
        std::lock_guard lock(state_->routes->mutex);
        state_->routes->text = std::move(routes);
    }
    std::vector<Route> table = state_->routes->Table();
    for (const auto& reach : live) {
        uint32_t flags = FlagsForAddress(table, reach->address);
        // Only a change is posted: with 2 last reported, a table that gives 2 again posts nothing,
        // while one that gives 0 posts 0 and remembers it.
        if (!reach->handler || reach->last_reported == flags)
            continue;
        reach->last_reported = flags;
        std::weak_ptr<ReachabilityState> weak = reach;
        // The handler is looked up when the notice runs, so a replaced handler gets it and a
        // cleared or destroyed one does not.
        PostToMain([weak, flags] {
            auto alive = weak.lock();
            if (alive && alive->handler)
                alive->handler(flags);
        });
    }
    // Handlers have run by the time this returns, except when called from a drained closure, where
    // the notices wait for that drain to reach them.
    RunUntilIdle();
}

void HeadlessHost::SetDeviceAddresses(std::vector<InterfaceAddress> addresses) {
    std::lock_guard lock(state_->mutex);
    state_->addresses = std::move(addresses);
}

std::unique_ptr<Reachability> HeadlessHost::CreateReachability(std::string_view address) {
    if (state_->options.live) {
        return CreateSystemReachability(
            ParseIpv4(address).value_or(0),
            [this](std::function<void()> notice) { PostToMain(std::move(notice)); });
    }
    auto reach = std::make_shared<ReachabilityState>();
    // Text that does not parse as an address is treated as address 0.
    reach->address = ParseIpv4(address).value_or(0);
    {
        std::lock_guard lock(state_->mutex);
        state_->reachabilities.push_back(reach);
    }
    std::weak_ptr<RouteText> weak = state_->routes;
    return std::make_unique<HeadlessReachability>(
        reach, [weak](uint32_t target) -> std::optional<uint32_t> {
            auto routes = weak.lock();
            if (routes == nullptr)
                return std::nullopt;  // its host is gone: nothing to read
            return FlagsForAddress(routes->Table(), target);
        });
}

std::vector<InterfaceAddress> HeadlessHost::DeviceAddresses() {
    if (state_->options.live)
        return ReadInterfaceAddresses();
    std::lock_guard lock(state_->mutex);
    return state_->addresses;
}

}  // namespace exhibra::platform::headless
