// How to start the application on given pages: its command, and a bundle, Documents and config
// folder of its own that point it there.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace exhibra::demo {

struct AppLaunch {
    std::vector<std::string> argv;
    std::vector<std::pair<std::string, std::string>> env;
};

// Prepares `folder` (bundle, Documents, user config) for an application whose start page is
// `start_url` and whose service is at `service_url`, and returns the command that starts it.
AppLaunch AppLaunchFor(const std::string& start_url, const std::string& home_url,
                       const std::string& service_url, const std::filesystem::path& folder,
                       std::vector<std::string> extra_args = {});

// Whether this build has the application executable at all.
bool HaveApp();

}  // namespace exhibra::demo
