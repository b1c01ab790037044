// Test helpers of the store: a Documents folder of the test's own, records, a loopback server.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/data/offline_data.h"
#include "app/data/store_folder.h"
#include "app/data/texts.h"
#include "core/xml_writer.h"
#include "platform/paths.h"
#include "service/texts.h"

namespace exhibra::app::data::testing {

namespace fs = std::filesystem;

// Points Documents and the bundle at fresh folders for the test's lifetime.
class TempFolders {
  public:
    TempFolders() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        for (char& c : name)
            if (c == '/')
                c = '_';
        root_ = fs::temp_directory_path() /
                ("exhibra-store-" + std::to_string(::getpid()) + "-" + name);
        fs::remove_all(root_);
        fs::create_directories(root_ / "Documents");
        fs::create_directories(root_ / "Bundle");
        platform::SetDocumentsFolder(root_ / "Documents");
        platform::SetBundleFolder(root_ / "Bundle");
    }
    ~TempFolders() {
        platform::SetDocumentsFolder({});
        platform::SetBundleFolder({});
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    TempFolders(const TempFolders&) = delete;
    TempFolders& operator=(const TempFolders&) = delete;

    fs::path Documents() const { return root_ / "Documents"; }
    fs::path Bundle() const { return root_ / "Bundle"; }
    fs::path Store() const { return StoreFolder(); }

  private:
    fs::path root_;
};

inline std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteFile(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline service::FileEntry Entry(int32_t key, int32_t sub_key, std::string url,
                                std::string title = "") {
    service::FileEntry entry;
    entry.FileKey = key;
    entry.FileSubKey = sub_key;
    entry.Url = std::move(url);
    entry.Title = std::move(title);
    return entry;
}

inline service::FileGroup Group(int32_t key, int32_t sub_key, std::vector<service::FileEntry> files,
                                std::string title = "") {
    service::FileGroup group;
    group.GroupKey = key;
    group.GroupSubKey = sub_key;
    group.Title = std::move(title);
    group.Files = std::move(files);
    return group;
}

inline OfflineData Record(std::vector<service::FileGroup> groups,
                          core::DateTime timestamp = *core::DateTime::FromParts(
                              2026, 3, 14, 15, 9, 26, core::DateTimeKind::Local)) {
    OfflineData record;
    record.Timestamp = timestamp;
    record.Groups = std::move(groups);
    return record;
}

// Writes the record file the store loads at construction.
inline void SeedRecordFile(const OfflineData& record) {
    WriteFile(StoreFolder() / texts::DataFileName, WriteRecordDocument(record));
}

// The service's answer listing `groups`.
inline std::string GroupListDocument(const std::vector<service::FileGroup>& groups) {
    core::XmlWriter writer;
    writer.WriteStartElement("GroupList");
    for (const auto& group : groups) {
        writer.WriteStartElement(service::texts::kFileGroupTypeName);
        group.WriteXml(writer);
        writer.WriteEndElement();
    }
    writer.WriteEndElement();
    return writer.Finish();
}

// An HTTP date as servers send it in Last-Modified.
inline std::string HttpDate(std::time_t time) {
    std::tm utc{};
    gmtime_r(&time, &utc);
    static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[utc.tm_wday],
                  utc.tm_mday, months[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min,
                  utc.tm_sec);
    return text;
}

// A real HTTP server on 127.0.0.1 that serves media files and counts what it is asked.
class MediaServer {
  public:
    struct File {
        std::string body;
        std::optional<std::time_t> last_modified;
        int head_status = 200;
        int get_status = 200;
        // What an answer other than 200 carries (a server's page), when it may carry anything.
        std::string other_body = {};
    };

    // Media files are served under /media/; `routes` may add others (before listening starts).
    explicit MediaServer(const std::function<void(httplib::Server&)>& routes = {}) {
        // A thread per connection, and every sync keeps its own: more than the library's
        // default, so that no connection waits for another's keep-alive to run out.
        server_.new_task_queue = [] { return new httplib::ThreadPool(64); };
        if (routes)
            routes(server_);
        server_.Get(R"(/media/.*)",
                    [this](const httplib::Request& request, httplib::Response& response) {
                        Serve(request, response);
                    });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // stop() only reaches a running loop; the bound socket already queues connections.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!server_.is_running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~MediaServer() {
        server_.stop();
        thread_.join();
    }
    MediaServer(const MediaServer&) = delete;
    MediaServer& operator=(const MediaServer&) = delete;

    int Port() const { return port_; }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    void Put(const std::string& path, File file) {
        std::lock_guard lock(mutex_);
        files_[path] = std::move(file);
    }
    // The server stops listening once it has answered a GET of `path`.
    void StopAfterGet(const std::string& path) {
        std::lock_guard lock(mutex_);
        stop_after_ = path;
    }
    // Requests seen as "METHOD path", in order.
    std::vector<std::string> Requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    int Count(const std::string& method) const {
        int count = 0;
        for (const auto& line : Requests())
            count += line.starts_with(method + " ") ? 1 : 0;
        return count;
    }

  private:
    void Serve(const httplib::Request& request, httplib::Response& response) {
        std::optional<File> file;
        bool stop = false;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request.method + " " + request.path);
            if (auto it = files_.find(request.path); it != files_.end())
                file = it->second;
            stop = request.method == "GET" && request.path == stop_after_;
        }
        if (!file) {
            response.status = 404;
        } else {
            response.status = request.method == "HEAD" ? file->head_status : file->get_status;
            if (file->last_modified)
                response.set_header("Last-Modified", HttpDate(*file->last_modified));
            if (response.status == 200)
                response.set_content(file->body, "application/octet-stream");
            else if (!file->other_body.empty() && response.status != 204 &&
                     response.status != 304)  // answers that never carry one
                response.set_content(file->other_body, "text/html");
        }
        if (stop)
            server_.stop();
    }

    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::map<std::string, File> files_;
    std::vector<std::string> requests_;
    std::string stop_after_;
};

}  // namespace exhibra::app::data::testing
