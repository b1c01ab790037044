// Whether the network can be reached, from the default route's reachability flags, with a
// change event and an HTTP probe.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace exhibra::app {

enum class ConnectionKind : int32_t {
    None = 0,  // callers treat it like NotReachable
    NotReachable = 1,
    Cellular = 2,
    Reachable = 3,  // Wi-Fi or another interface that needs no connection first
};

// Static. The change notices arrive on the main thread; GetInternetStatus and the probes may be
// called from any thread (the probes block for up to their time-out).
class ConnectivityMonitor {
  public:
    using Handler = std::function<void()>;
    using Subscription = uint64_t;

    // StatusChanged add / remove; safe against concurrent subscription.
    static Subscription AddStatusChanged(Handler handler);
    static void RemoveStatusChanged(Subscription subscription);

    static ConnectionKind GetInternetStatus();
    static ConnectionKind GetStatus() { return GetInternetStatus(); }
    static ConnectionKind GetLocalWifiStatus();
    static bool GetHostStatus(const std::string& host);
    static bool ProbeUrl(const std::string& url);
    static bool ProbeSiteRoot(const std::string& url);

    static bool CheckDefaultRoute(uint32_t& flags);
    static bool CheckLinkLocal(uint32_t& flags);
    static bool IsReachableWithoutConnection(uint32_t flags);
    // The platform's change notice; the flags are not read, the kind is recomputed.
    static void OnFlagsChanged(uint32_t flags);
    static ConnectionKind LastKind();

    // Start values, as a new process has them: no subscribers, no reachability objects.
    static void Reset();
};

}  // namespace exhibra::app
