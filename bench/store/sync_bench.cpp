// Syncing up-to-date entries against the same HEAD requests made over one reused connection.
// Each request waits for its answer, so a round is a chain of wake-ups between the client and
// the server; left to the scheduler, where they land moved single rounds by half either way.
// The server's threads therefore run on one processor and the client's on another, for both
// sides of the comparison.
#include <curl/curl.h>
#include <httplib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <thread>

#include "app/data/data_store.h"
#include "app/data/offline_data.h"
#include "app/data/texts.h"
#include "common/timing.h"
#include "core/log.h"
#include "platform/paths.h"

namespace fs = std::filesystem;
using namespace exhibra;

namespace {

constexpr int kEntries = 1000;
const char* const kLastModified = "Tue, 14 Nov 2023 22:13:20 GMT";

size_t Discard(char*, size_t size, size_t count, void*) {
    return size * count;
}

// The baseline: nothing but the requests, one handle, one connection.
void HeadRequests(const std::vector<std::string>& urls) {
    CURL* curl = curl_easy_init();
    for (const auto& url : urls) {
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Discard);
        if (curl_easy_perform(curl) != CURLE_OK)
            throw std::runtime_error("HEAD failed");
    }
    curl_easy_cleanup(curl);
}

}  // namespace

int main() {
    bench::RunOnProcessor(0);
    httplib::Server server;
    // The library closes a connection after five requests unless told otherwise.
    server.set_keep_alive_max_count(std::numeric_limits<int>::max());
    server.Get(R"(/media/.*)", [](const httplib::Request&, httplib::Response& response) {
        response.set_header("Last-Modified", kLastModified);
        response.set_content("x", "image/jpeg");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread listener([&server] { server.listen_after_bind(); });
    while (!server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The listener, and the pool it starts, keep the first; the store's thread takes this one.
    bench::RunOnProcessor(1);

    const fs::path documents =
        fs::temp_directory_path() / ("exhibra-bench-sync-" + std::to_string(::getpid()));
    fs::create_directories(documents / app::data::texts::StoreFolderName);
    platform::SetDocumentsFolder(documents);
    core::SetLogSink([](std::string_view) {});

    std::vector<std::string> urls;
    service::FileGroup group;
    group.GroupKey = 1;
    group.GroupSubKey = 1;
    for (int i = 0; i < kEntries; ++i) {
        service::FileEntry entry;
        entry.FileKey = i;
        entry.Url = "http://127.0.0.1:" + std::to_string(port) + "/media/item-" +
                    std::to_string(i) + ".jpg";
        urls.push_back(entry.Url);
        // Copies written now are newer than the server's time: every entry is up to date.
        std::ofstream(documents / app::data::texts::StoreFolderName /
                      ("item-" + std::to_string(i) + ".jpg"))
            << "x";
        group.Files.push_back(std::move(entry));
    }
    app::data::OfflineData record;
    record.Timestamp = *core::DateTime::FromParts(2026, 12, 1, 8, 30, 0);
    record.Groups->push_back(std::move(group));
    std::ofstream(documents / app::data::texts::StoreFolderName / app::data::texts::DataFileName)
        << app::data::WriteRecordDocument(record);

    {
        app::data::DataStore store("http://127.0.0.1:9");
        // Each round is short and the machine is shared: more rounds, a steadier best.
        const auto pair = bench::Compare(
            31, [&] { store.SyncFileGroup(1, 1); }, [&] { HeadRequests(urls); });
        std::printf("%d up-to-date entries\n", kEntries);
        bench::ReportBoth("SyncFileGroup", "HEAD requests over one connection", pair);
    }
    core::SetLogSink({});
    server.stop();
    listener.join();
    fs::remove_all(documents);
    return 0;
}
