// The session value command with a store: a refresh and an update check at a loopback service.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/app_globals.h"
#include "app/shell/download_update_controller.h"
#include "app/texts.h"
#include "core/xml_writer.h"
#include "service/keyed_record.h"
#include "service/texts.h"
#include "shell/shell_fixture.h"

namespace exhibra::app::testing {
namespace {

namespace st = service::texts;

// Answers the group list with an empty list and the version record with `version`.
class VersionService {
  public:
    // Binding happens here rather than on the new thread, so `port_` is settled before the thread
    // starts and before a caller can ask for BaseUrl().
    explicit VersionService(std::string version) : version_(std::move(version)) {
        server_.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            // The handler runs on the server's threads while the test reads the list from its own,
            // so both sides take the mutex.
            std::lock_guard lock(mutex_);
            // An entry is the path, a space and the value of the session header, such as
            // "/some/path s+1"; a request without the header leaves nothing after the space.
            requests_.push_back(request.path + " " +
                                request.get_header_value(std::string(st::kRequestHeaderName)));
            if (request.path.find(st::kKeyPathPrefix) != std::string::npos)
                response.set_content(Keyed(), "text/xml");
            else
                response.status = 404;
        });
        // One request per connection, so stopping never waits on an idle connection.
        server_.set_keep_alive_max_count(1);
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // stop() only reaches a running loop; the bound socket already queues connections.
        while (!server_.is_running())
            std::this_thread::yield();
    }
    ~VersionService() {
        // stop() makes listen_after_bind() return, which lets join() finish. The join has to come
        // before the members go, because the handler uses them through `this` and destroying a
        // joinable std::thread ends the process.
        server_.stop();
        thread_.join();
    }
    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // Hands out a copy, so the caller can search it without holding the lock.
    std::vector<std::string> Requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

  private:
    // Builds the answer to the version check: FirstValue carries the version to compare and
    // SecondValue the address that the "Newer" case expects on the update screen.
    std::string Keyed() const {
        service::KeyedRecord record;
        record.Id = "app";
        record.FirstValue = version_;
        record.SecondValue = "http://127.0.0.1/update.html";
        core::XmlWriter writer;
        writer.WriteStartElement("Keyed");
        record.WriteXml(writer);
        writer.WriteEndElement();
        return writer.Finish();
    }

    std::string version_;
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> requests_;
};

struct VersionCase {
    const char* name;
    const char* version;
    // The addresses expected on the update screen; empty means that the screen must not appear.
    std::vector<std::string> updates;
};

class SessionValue : public ShellTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(SessionValue, RefreshesTheRecordsAndShowsTheUpdateOnlyForANewerVersion) {
    VersionService service(GetParam().version);
    // Replaces the configuration that the fixture's constructor wrote. It has to come before
    // Launch, and after the service exists, since its port is chosen at run time.
    WriteConfiguration(kStartUrl, service.BaseUrl());
    MakeHost();
    Launch();
    ShowPage(kStartUrl);
    const auto store = AppGlobals::Store();
    ASSERT_NE(store, nullptr);

    // The session travels percent-encoded: "s%2B1" must arrive as "s+1". The command is handled
    // natively, so the navigation itself is cancelled.
    const auto decision =
        Web().OfferNavigation("http://127.0.0.1:8080" + std::string(texts::CommandMarker) +
                              "?command=SetSessionId&session=s%2B1");
    EXPECT_EQ(decision->policy, platform::NavigationActionPolicy::Cancel);
    EXPECT_EQ(AppGlobals::SessionId(), "s+1");
    // Gives a list instead of a pointer, so "no update screen" and "a screen with this address"
    // compare directly with the expected vector.
    const auto updates = [&] {
        std::vector<std::string> urls;
        const auto root = Host().App().KeyWindow()->RootViewController();
        if (const auto screen = std::dynamic_pointer_cast<DownloadUpdateController>(root))
            urls.push_back(screen->UpdateUrl());
        return urls;
    };
    EXPECT_TRUE(updates().empty());  // the check is background work
    // The background work must end before the main queue is drained; the other way round, the
    // drain could finish before the check had posted its result.
    store->WaitForBackgroundWork();
    Host().RunUntilIdle();
    EXPECT_EQ(updates(), GetParam().updates);
    const auto requests = service.Requests();
    // Both lines are built in the form the service records. The second path ends in the
    // AppIdentifier that WriteConfiguration puts in the plist, and both requests must carry the
    // decoded session.
    const std::string refresh = "/" + std::string(st::kFirstResourcePath) + " s+1";
    const std::string check = "/" + std::string(st::kKeyPathPrefix) + "org.example.test s+1";
    EXPECT_EQ(std::count(requests.begin(), requests.end(), refresh), 1);
    EXPECT_EQ(std::count(requests.begin(), requests.end(), check), 1);
    // The session goes out in a request header but must not turn up in the log.
    EXPECT_EQ(log_.Count("s+1"), 0);
}

// The two versions lie on either side of the limit: 23.0 must leave the web host in place, and
// 24.0 must bring up the update screen.
INSTANTIATE_TEST_SUITE_P(
    Versions, SessionValue,
    ::testing::Values(VersionCase{"Newer", "24.0", {"http://127.0.0.1/update.html"}},
                      VersionCase{"Same", "23.0", {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace exhibra::app::testing
