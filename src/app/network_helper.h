// The device's own network address: the polling's online test and the mirroring link's name.
#pragma once

#include <string>
#include <string_view>

namespace exhibra::app {

// Static; main thread only.
class NetworkHelper {
  public:
    // Reads the platform's list of the device's addresses (no network request). Address becomes
    // the text of the last entry that is a dotted IPv4 address other than a loopback or the
    // unspecified one; empty, and false, when none is.
    static bool CheckNetwork();
    static const std::string& Address();
    static bool PassesAddressTest(std::string_view address);
    static void Reset();
};

}  // namespace exhibra::app
