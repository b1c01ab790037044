/*
 * Prepares a private folder for one run of the application and builds the command line and
 * environment that point it there. The overload taking separate URLs picks a loopback port at
 * random and passes everything to the DemoUrls overload, which writes the bundle before it returns
 * the command. Nothing is started here: the caller hands argv and env to whatever launches the
 * process.
 */
#include "app_launch.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>
#include <stdexcept>

#include "demo_bundle.h"

namespace exhibra::demo {

namespace {

// Tries a real bind and closes the socket at once, so the answer tells only that the port was free
// at that moment.
bool LoopbackBindable(int type, int port) {
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

}  // namespace

int FreeLoopbackPeerPort() {
    std::random_device random;
    for (;;) {
        // Gives 20000 to 59999, so port + 1 is at most 60000 and still fits the 16 bits of a port
        // number.
        const int port = 20000 + static_cast<int>(random() % 40000);
        if (LoopbackBindable(SOCK_DGRAM, port) && LoopbackBindable(SOCK_DGRAM, port + 1) &&
            LoopbackBindable(SOCK_STREAM, port))
            return port;
    }
}

bool HaveApp() {
    return std::string(EXHIBRA_APP_PATH).size() > 0;
}

AppLaunch AppLaunchFor(const DemoUrls& urls, const std::filesystem::path& folder,
                       std::vector<std::string> extra_args) {
    if (!HaveApp())
        throw std::runtime_error("the application is not part of this build");
    WriteDemoBundle(folder / "bundle", urls);
    // create_directories accepts folders that exist already, so the same `folder` can be prepared
    // again.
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
        DemoUrls{start_url, home_url, service_url, kLoopbackPeer, FreeLoopbackPeerPort()}, folder,
        std::move(extra_args));
}

}  // namespace exhibra::demo
