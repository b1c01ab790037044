// How to start the application on given pages: its command, and a bundle, Documents and config
// folder of its own that point it there.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "demo_bundle.h"

namespace exhibra::demo {

struct AppLaunch {
    std::vector<std::string> argv;
    std::vector<std::pair<std::string, std::string>> env;
};

// Prepares `folder` (bundle, Documents, user config) for an application with the pages, service
// and peer of `urls`, and returns the command that starts it.
AppLaunch AppLaunchFor(const DemoUrls& urls, const std::filesystem::path& folder,
                       std::vector<std::string> extra_args = {});
// The same with the mirroring link kept on loopback (kLoopbackPeer), at a session port free when
// called (FreeLoopbackPeerPort), for benchmarks and tests: runs side by side never share one.
AppLaunch AppLaunchFor(const std::string& start_url, const std::string& home_url,
                       const std::string& service_url, const std::filesystem::path& folder,
                       std::vector<std::string> extra_args = {});

// Where benchmarks and tests keep the application's mirroring link.
inline constexpr const char* kLoopbackPeer = "127.0.0.1";

// A session port P on loopback with UDP P, UDP P + 1 (acknowledgements) and TCP P free a moment
// ago, chosen at random so that runs started together rarely try the same one.
int FreeLoopbackPeerPort();

// Whether this build has the application executable at all.
bool HaveApp();

}  // namespace exhibra::demo
