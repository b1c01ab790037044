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

// Whether this build has the application executable at all.
bool HaveApp();

}  // namespace exhibra::demo
