#include "app_launch.h"

#include <stdexcept>

namespace exhibra::demo {

bool HaveApp() {
    return std::string(EXHIBRA_APP_PATH).size() > 0;
}

AppLaunch AppLaunchFor(const std::string& start_url, const std::string& home_url,
                       const std::string& service_url, const std::filesystem::path& folder,
                       std::vector<std::string> extra_args) {
    if (!HaveApp())
        throw std::runtime_error("the application is not part of this build");
    (void)start_url;
    (void)home_url;
    (void)service_url;
    std::filesystem::create_directories(folder);
    AppLaunch launch;
    launch.argv.push_back(EXHIBRA_APP_PATH);
    for (auto& arg : extra_args)
        launch.argv.push_back(std::move(arg));
    return launch;
}

}  // namespace exhibra::demo
