#include "app_launch.h"

#include <stdexcept>

#include "demo_bundle.h"

namespace exhibra::demo {

bool HaveApp() {
    return std::string(EXHIBRA_APP_PATH).size() > 0;
}

AppLaunch AppLaunchFor(const DemoUrls& urls, const std::filesystem::path& folder,
                       std::vector<std::string> extra_args) {
    if (!HaveApp())
        throw std::runtime_error("the application is not part of this build");
    WriteDemoBundle(folder / "bundle", urls);
    for (const char* sub : {"Documents", "data", "cache"})
        std::filesystem::create_directories(folder / sub);
    AppLaunch launch;
    launch.argv.push_back(EXHIBRA_APP_PATH);
    for (auto& arg : extra_args)
        launch.argv.push_back(std::move(arg));
    // Everything the application keeps goes into `folder`: nothing of the user's is touched.
    launch.env = {
        {"EXHIBRA_BUNDLE", (folder / "bundle").string()},
        {"EXHIBRA_DOCUMENTS", (folder / "Documents").string()},
        {"EXHIBRA_DEFAULTS", (folder / "defaults.plist").string()},
        {"XDG_DATA_HOME", (folder / "data").string()},
        {"XDG_CACHE_HOME", (folder / "cache").string()},
    };
    return launch;
}

AppLaunch AppLaunchFor(const std::string& start_url, const std::string& home_url,
                       const std::string& service_url, const std::filesystem::path& folder,
                       std::vector<std::string> extra_args) {
    return AppLaunchFor(
        DemoUrls{start_url, home_url, service_url, kLoopbackPeer, kLoopbackPeerPort}, folder,
        std::move(extra_args));
}

}  // namespace exhibra::demo
