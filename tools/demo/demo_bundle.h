// The application's bundle for the demo and the tests: its configuration pointing at the demo
// service, and a settings bundle with the settings' defaults.
#pragma once

#include <filesystem>
#include <string>

namespace exhibra::demo {

struct DemoUrls {
    std::string start;
    std::string home;
    std::string service;
    // Where the mirroring link broadcasts, and its session port; empty and 0: the application's
    // own (the local network). Tests and benchmarks keep it on loopback.
    std::string peer_broadcast;
    int peer_port = 0;
};

// Writes the configuration and Settings.bundle/Root.plist into `bundle` (created when missing).
// Throws when a file cannot be written.
void WriteDemoBundle(const std::filesystem::path& bundle, const DemoUrls& urls);

}  // namespace exhibra::demo
