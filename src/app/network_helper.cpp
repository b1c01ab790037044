/*
 * Picks the device's own IPv4 address out of the host's list and keeps its text in one
 * process-wide slot, which holds the result until the next CheckNetwork or Reset.
 */
#include "app/network_helper.h"

#include "platform/host.h"

namespace exhibra::app {
namespace {

std::string& AddressSlot() {
    static std::string address;
    return address;
}

}  // namespace

bool NetworkHelper::PassesAddressTest(std::string_view address) {
    const auto parsed = platform::ParseIpv4(address);
    if (!parsed || *parsed == 0)
        return false;
    // ParseIpv4 gives the address in host order: the first byte is the top one.
    return (*parsed >> 24) != 127;
}

bool NetworkHelper::CheckNetwork() {
    auto& address = AddressSlot();
    address.clear();
    bool found = false;
    for (const auto& entry : platform::CurrentHost().DeviceAddresses()) {
        if (!PassesAddressTest(entry.address))
            continue;
        address = entry.address;
        found = true;
    }
    return found;
}

// The reference is to the slot itself, so a caller who keeps it sees the text change with a later
// check.
const std::string& NetworkHelper::Address() {
    return AddressSlot();
}

void NetworkHelper::Reset() {
    AddressSlot().clear();
}

}  // namespace exhibra::app
