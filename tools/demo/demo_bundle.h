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
};

// Writes the configuration and Settings.bundle/Root.plist into `bundle` (created when missing).
// Throws when a file cannot be written.
void WriteDemoBundle(const std::filesystem::path& bundle, const DemoUrls& urls);

}  // namespace exhibra::demo
