// Four group syncs at once, every copy missing, against bare libcurl fetching the same files with
// the same concurrency (a thread and a handle per group, one file after the other) and keeping
// each as the store must: a temporary file, flushed to disk, renamed over the copy, the rename
// flushed. The fetches alone, into memory, are printed too.
#include <curl/curl.h>
#include <fcntl.h>
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/data/data_store.h"
#include "app/data/offline_data.h"
#include "app/data/texts.h"
#include "common/timing.h"
#include "core/log.h"
#include "platform/paths.h"

namespace fs = std::filesystem;
using namespace exhibra;

namespace {

constexpr int kGroups = 4;
constexpr int kFilesPerGroup = 300;
constexpr size_t kFileBytes = 16 << 10;
constexpr int kRounds = 9;
const char* const kLastModified = "Tue, 14 Nov 2023 22:13:20 GMT";

std::string FileName(int group, int file) {
    // Appended piece by piece: GCC 12 warns falsely about a chain of + on strings.
    std::string name = "g";
    name += std::to_string(group);
    name += "-item-";
    name += std::to_string(file);
    name += ".jpg";
    return name;
}

size_t WriteToFd(char* data, size_t size, size_t count, void* user) {
    const int fd = *static_cast<int*>(user);
    const size_t length = size * count;
    return ::write(fd, data, length) == static_cast<ssize_t>(length) ? length : 0;
}

size_t ToMemory(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// The baseline: one bare handle per group, each file streamed into a temporary file that is
// flushed and renamed over the copy.
void BareFetches(const std::vector<std::vector<std::string>>& urls, const fs::path& folder,
                 bool keep) {
    std::vector<std::thread> threads;
    for (int g = 0; g < kGroups; ++g) {
        threads.emplace_back([&, g] {
            CURL* curl = curl_easy_init();
            for (int i = 0; i < kFilesPerGroup; ++i) {
                curl_easy_setopt(curl, CURLOPT_URL, urls[g][i].c_str());
                std::string memory;
                if (!keep) {
                    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &ToMemory);
                    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &memory);
                    if (curl_easy_perform(curl) != CURLE_OK)
                        throw std::runtime_error("GET failed");
                    continue;
                }
                std::string temp = (folder / ".bare-XXXXXX").string();
                int fd = ::mkstemp(temp.data());
                curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WriteToFd);
                curl_easy_setopt(curl, CURLOPT_WRITEDATA, &fd);
                if (fd < 0 || curl_easy_perform(curl) != CURLE_OK || ::fsync(fd) != 0 ||
                    ::close(fd) != 0 ||
                    std::rename(temp.c_str(), (folder / FileName(g, i)).c_str()) != 0)
                    throw std::runtime_error("GET failed");
                const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
                ::fsync(dir);
                ::close(dir);
            }
            curl_easy_cleanup(curl);
        });
    }
    for (auto& thread : threads)
        thread.join();
}

void Empty(const fs::path& folder, const fs::path& keep) {
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path() != keep)
            fs::remove(entry.path());
}

}  // namespace

int main() {
    httplib::Server server;
    // A thread per connection: enough that no connection waits for one kept alive by the other
    // side of the comparison.
    server.new_task_queue = [] { return new httplib::ThreadPool(32); };
    // Headers and body go in separate writes; without this every answer would wait for the
    // client's delayed acknowledgement.
    server.set_tcp_nodelay(true);
    const std::string body(kFileBytes, 'm');
    server.Get(R"(/media/.*)", [&](const httplib::Request&, httplib::Response& response) {
        response.set_header("Last-Modified", kLastModified);
        response.set_content(body, "image/jpeg");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread listener([&server] { server.listen_after_bind(); });
    while (!server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    const fs::path documents =
        fs::temp_directory_path() / ("exhibra-bench-syncs-" + std::to_string(::getpid()));
    const fs::path store_folder = documents / app::data::texts::StoreFolderName;
    const fs::path bare_folder = documents / "bare";
    fs::create_directories(store_folder);
    fs::create_directories(bare_folder);
    platform::SetDocumentsFolder(documents);
    core::SetLogSink([](std::string_view) {});

    std::vector<std::vector<std::string>> urls(kGroups);
    app::data::OfflineData record;
    record.Timestamp = *core::DateTime::FromParts(2026, 12, 1, 8, 30, 0);
    for (int g = 0; g < kGroups; ++g) {
        service::FileGroup group;
        group.GroupKey = g;
        group.GroupSubKey = 1;
        for (int i = 0; i < kFilesPerGroup; ++i) {
            service::FileEntry entry;
            entry.FileKey = g * kFilesPerGroup + i;
            entry.Url = "http://127.0.0.1:" + std::to_string(port) + "/media/" + FileName(g, i);
            urls[g].push_back(entry.Url);
            group.Files.push_back(std::move(entry));
        }
        record.Groups->push_back(std::move(group));
    }
    const fs::path record_file = store_folder / app::data::texts::DataFileName;
    std::ofstream(record_file) << app::data::WriteRecordDocument(record);

    {
        app::data::DataStore store("http://127.0.0.1:9");
        // Every round starts with no copies, so every entry is downloaded; emptying is untimed.
        // The three take turns, so that neither of the two compared always finds the disk's
        // flushes of the other still under way.
        const auto baseline = [&] {
            Empty(bare_folder, {});
            return bench::TimeMs([&] { BareFetches(urls, bare_folder, true); });
        };
        const auto subject = [&] {
            Empty(store_folder, record_file);
            return bench::TimeMs([&] {
                for (int g = 0; g < kGroups; ++g)
                    store.BeginSyncFileGroup(g, 1);
                store.WaitForBackgroundWork();
            });
        };
        const auto fetches = [&] {
            return bench::TimeMs([&] { BareFetches(urls, bare_folder, false); });
        };
        const auto times = bench::TimeRounds(kRounds, {baseline, subject, fetches});
        const bench::Pair pair = bench::PairOf(times, 1, 0);
        double fetch_only = std::numeric_limits<double>::max();
        for (const auto& round : times)
            fetch_only = std::min(fetch_only, round[2]);
        for (int g = 0; g < kGroups; ++g)
            for (int i = 0; i < kFilesPerGroup; ++i)
                if (fs::file_size(store_folder / FileName(g, i)) != kFileBytes)
                    throw std::runtime_error("a copy is missing");
        std::printf("%d group syncs at once, %d files of %zu bytes each, every copy missing\n",
                    kGroups, kFilesPerGroup, kFileBytes);
        std::printf("bare libcurl, the bodies into memory only (no files): %.1f ms\n", fetch_only);
        bench::ReportBoth("4 x SyncFileGroup", "bare libcurl, 4 x 300 GETs kept as files", pair);
    }
    core::SetLogSink({});
    server.stop();
    listener.join();
    fs::remove_all(documents);
    return 0;
}
