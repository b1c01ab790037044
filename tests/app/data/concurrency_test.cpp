#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <string_view>
#include <thread>
#include <vector>

#include "app/data/atomic_file.h"
#include "app/data/data_store.h"
#include "app/data/texts.h"
#include "core/log.h"
#include "core/worker_pool.h"
#include "core/xml_reader.h"
#include "core/xml_writer.h"
#include "service/connection_states.h"
#include "service/texts.h"
#include "test_support.h"

namespace exhibra::app::data {
namespace {

using namespace testing;
using service::testing::ConnectionsTo;
using service::testing::kCloseWait;
using service::testing::kEstablished;
namespace st = service::texts;

// Refreshes, syncs and searches at once: the record and its file change together, every
// search sees one whole record, and nothing races (this runs under ThreadSanitizer).
TEST(DataStoreConcurrency, RefreshesSyncsAndSearchesTogether) {
    TempFolders folders;
    // The server thread writes XML too; libxml2 sets itself up here, before any thread exists,
    // as requests over a socket carry no ordering the sanitizer could see.
    core::XmlReader::FromMemory("<ready/>");
    std::atomic<int> refreshes{0};
    std::mutex base_mutex;
    std::string base;  // the server's own address, known once it listens
    const auto groups = [&](const std::string& title) {
        std::lock_guard lock(base_mutex);
        // Every record holds the same keys and files; only the titles tell them apart.
        return std::vector{Group(1, 1,
                                 {Entry(1, 1, base + "/media/a.jpg", title),
                                  Entry(2, 1, base + "/media/b.jpg", title)},
                                 title),
                           Group(2, 1, {Entry(3, 1, base + "/media/c.mp4", title)}, title)};
    };
    MediaServer server([&](httplib::Server& s) {
        s.Get("/" + std::string(st::kFirstResourcePath),
              [&](const httplib::Request&, httplib::Response& response) {
                  core::XmlWriter writer;
                  writer.WriteStartElement("GroupList");
                  for (const auto& group : groups(std::to_string(++refreshes))) {
                      writer.WriteStartElement(st::kFileGroupTypeName);
                      group.WriteXml(writer);
                      writer.WriteEndElement();
                  }
                  writer.WriteEndElement();
                  response.set_content(writer.Finish(), "text/xml");
              });
    });
    {
        std::lock_guard lock(base_mutex);
        base = server.Url("");
    }
    for (const char* name : {"a.jpg", "b.jpg", "c.mp4"})
        server.Put(std::string("/media/") + name, {name, 1'700'000'000});
    fs::create_directories(folders.Store());
    SeedRecordFile(Record(groups("0")));

    core::LogCapture quiet;
    core::WorkerPool pool(4);
    {
        DataStore store(server.Url(""),
                        DataStoreOptions{.Pool = &pool, .FreeSpaceProbe = {}, .Client = {}});
        for (int round = 0; round < 8; ++round) {
            store.BeginRefresh("session");
            store.BeginSyncFileGroup(1, 1);
            store.BeginSyncAll();
            store.BeginSyncFileGroup(2, 1);
        }
        for (int i = 0; i < 200; ++i) {
            const auto group = store.FindFileGroup(1, 1);
            ASSERT_TRUE(group);
            const auto entry = store.FindFileEntry(2, 1);
            ASSERT_TRUE(entry);
            // One record at a time: the group's entries carry its own title.
            for (const auto& file : group->Files)
                EXPECT_EQ(file.Title, group->Title);
            EXPECT_TRUE(store.HasValidData());
            store.Timestamp();
        }
        store.WaitForBackgroundWork();

        EXPECT_EQ(refreshes.load(), 8);
        const auto data = store.Data();
        const OfflineData on_disk =
            ReadRecordDocument(ReadFile(folders.Store() / texts::DataFileName));
        EXPECT_EQ(on_disk.Groups, data->Groups);
        EXPECT_EQ(core::FormatGeneral(on_disk.Timestamp), core::FormatGeneral(data->Timestamp));
    }
    for (const char* name : {"a.jpg", "b.jpg", "c.mp4"})
        EXPECT_EQ(ReadFile(folders.Store() / name), name) << name;
}

bool AppearsWithin(const fs::path& path, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!fs::exists(path) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return fs::exists(path);
}

// Runs `request` as the application does, on the shared pool; true when it answered within a
// few seconds (it takes milliseconds; seconds leave room for a loaded machine and sanitizers).
template <typename Request>
bool AnswersAtOnce(Request request) {
    auto answered = std::make_shared<std::promise<bool>>();
    auto answer = answered->get_future();
    core::WorkerPool::Shared().Post([answered, request] { answered->set_value(request()); });
    if (answer.wait_for(std::chrono::seconds(5)) != std::future_status::ready)
        return false;
    return answer.get();
}

// Four groups whose media a server sends at 2 bytes a second, the shape that once held every
// thread the syncs had: a fifth group's sync completes, and the session request, the update
// check and the refresh answer at once, all while the four go on.
TEST(DataStoreConcurrency, TricklingSyncsHoldUpNeitherOtherSyncsNorShortRequests) {
    TempFolders folders;
    core::XmlReader::FromMemory("<ready/>");
    std::mutex mutex;
    std::condition_variable changed;
    int trickling = 0;
    bool done = false;
    std::vector<service::FileGroup> groups;
    std::string list;  // the service's group list; guarded by mutex
    MediaServer server([&](httplib::Server& s) {
        s.Post("/" + std::string(st::kPostValuePath), [](const httplib::Request&,
                                                         httplib::Response& response) {
            response.set_content(R"({"first":"a","second":"b","third":"c"})", "application/json");
        });
        s.Get("/" + std::string(st::kKeyPathPrefix) + ".*",
              [](const httplib::Request&, httplib::Response& response) {
                  service::KeyedRecord record;
                  record.FirstValue = "24";
                  record.SecondValue = "http://h/update";
                  core::XmlWriter writer;
                  writer.WriteStartElement("Keyed");
                  record.WriteXml(writer);
                  writer.WriteEndElement();
                  response.set_content(writer.Finish(), "text/xml");
              });
        s.Get("/" + std::string(st::kFirstResourcePath),
              [&](const httplib::Request&, httplib::Response& response) {
                  std::lock_guard lock(mutex);
                  response.set_content(list, "text/xml");
              });
        s.Get("/trickle/.*", [&](const httplib::Request&, httplib::Response& response) {
            {
                std::lock_guard lock(mutex);
                ++trickling;
            }
            changed.notify_all();
            response.set_content_provider(
                1 << 20, "image/jpeg", [&](size_t, size_t, httplib::DataSink& sink) {
                    std::unique_lock lock(mutex);
                    changed.wait_for(lock, std::chrono::seconds(1), [&] { return done; });
                    return !done && sink.write("ab", 2);
                });
        });
    });
    for (int i = 0; i < 4; ++i) {
        groups.push_back(
            Group(i, 1, {Entry(i, 1, server.Url("/trickle/" + std::to_string(i) + ".jpg"))}));
    }
    groups.push_back(Group(4, 1, {Entry(4, 1, server.Url("/media/fresh.jpg"))}));
    server.Put("/media/fresh.jpg", {"fresh", 1'700'000'000});
    fs::create_directories(folders.Store());
    SeedRecordFile(Record(groups));
    {
        std::lock_guard lock(mutex);
        list = GroupListDocument(groups);
    }
    core::LogCapture quiet;
    // The application's own scheduling: no pool of the test's.
    DataStore store(server.Url(""));
    for (int i = 0; i < 4; ++i)
        store.BeginSyncFileGroup(i, 1);
    bool started = false;
    {
        std::unique_lock lock(mutex);
        started = changed.wait_for(lock, std::chrono::seconds(10), [&] { return trickling == 4; });
    }
    // Goes on either way: the cancel below is what ends the syncs.
    EXPECT_TRUE(started) << "the trickling syncs did not all start";

    store.BeginSyncFileGroup(4, 1);
    EXPECT_TRUE(AppearsWithin(folders.Store() / "fresh.jpg", std::chrono::seconds(5)))
        << "a sync waited for the trickling ones";
    EXPECT_TRUE(AnswersAtOnce([&] { return store.GetSessionInfo("", "kiosk").has_value(); }))
        << "the session request waited for the syncs";
    EXPECT_TRUE(AnswersAtOnce([&] {
        std::string where;
        return store.CheckForUpdate("session", "app", 23.0F, where);
    })) << "the update check waited for the syncs";
    const core::DateTime before = store.Timestamp();
    EXPECT_TRUE(AnswersAtOnce([&] {
        store.OnRefreshCompleted(store.FetchData("session"));
        return store.Timestamp().Ticks() != before.Ticks();
    })) << "the refresh waited for the syncs";
    {
        std::lock_guard lock(mutex);
        // Still under way: nothing ended them.
        EXPECT_EQ(trickling, 4);
        done = true;
    }
    changed.notify_all();
    EXPECT_FALSE(fs::exists(folders.Store() / "0.jpg"));
    service::CancelAllTransfers();
    store.WaitForBackgroundWork();
    service::AllowTransfers();
}

// Forty syncs whose files the server answers only once as many requests as one host takes at
// once are in: they go side by side, never more at once than that.
TEST(DataStoreConcurrency, ManySyncsGoOnSideBySideAsManyAtOnceAsAHostTakes) {
    constexpr int kSyncs = 40;
    constexpr int kAtOnce = service::HttpTransfers::kMaxPerHost;
    TempFolders folders;
    std::mutex mutex;
    std::condition_variable changed;
    int arrived = 0;
    int in_flight = 0;
    int most = 0;
    MediaServer server([&](httplib::Server& s) {
        s.Get(R"(/held/(\d+)\.jpg)",
              [&](const httplib::Request& request, httplib::Response& response) {
                  std::unique_lock lock(mutex);
                  ++arrived;
                  most = std::max(most, ++in_flight);
                  changed.notify_all();
                  // Syncs one after the other never get here together: the first gives up.
                  const bool together = changed.wait_for(lock, std::chrono::seconds(10),
                                                         [&] { return arrived >= kAtOnce; });
                  --in_flight;
                  if (!together) {
                      response.status = 503;
                      return;
                  }
                  response.set_content("file " + request.matches[1].str(), "image/jpeg");
              });
    });
    std::vector<service::FileGroup> groups;
    for (int i = 0; i < kSyncs; ++i) {
        groups.push_back(
            Group(i, 1, {Entry(i, 1, server.Url("/held/" + std::to_string(i) + ".jpg"))}));
    }
    fs::create_directories(folders.Store());
    SeedRecordFile(Record(groups));
    core::LogCapture quiet;
    {
        DataStore store(server.Url(""));
        for (int i = 0; i < kSyncs; ++i)
            store.BeginSyncFileGroup(i, 1);
        store.WaitForBackgroundWork();
    }
    for (int i = 0; i < kSyncs; ++i) {
        const fs::path copy = folders.Store() / (std::to_string(i) + ".jpg");
        EXPECT_EQ(fs::exists(copy) ? ReadFile(copy) : "", "file " + std::to_string(i));
    }
    std::lock_guard lock(mutex);
    EXPECT_EQ(most, kAtOnce);
}

// The descriptors the process has open.
int OpenDescriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// A soft limit of open files for the test's lifetime.
class FileLimit {
  public:
    explicit FileLimit(rlim_t soft) {
        ::getrlimit(RLIMIT_NOFILE, &before_);
        rlimit limited = before_;
        limited.rlim_cur = std::min(soft, before_.rlim_max);
        ::setrlimit(RLIMIT_NOFILE, &limited);
    }
    ~FileLimit() { ::setrlimit(RLIMIT_NOFILE, &before_); }

  private:
    rlimit before_{};
};

// A page that asks for each of its groups: a thousand syncs at once under the common limit of
// 1024 open files. Every copy arrives and no temporary file stays; the descriptors open stay
// few, the session request answers throughout, and the connections the media server closes once
// idle are let go at once.
TEST(DataStoreConcurrency, AThousandSyncsAtOnceStayWithinTheDescriptorsAndLetClosedOnesGo) {
    constexpr int kSyncs = 1000;
    TempFolders folders;
    FileLimit limit(1024);
    // Idle connections closed after a second, as servers do after a while.
    MediaServer server([](httplib::Server& s) { s.set_keep_alive_timeout(1); });
    MediaServer service([](httplib::Server& s) {
        s.Post("/" + std::string(st::kPostValuePath), [](const httplib::Request&,
                                                         httplib::Response& response) {
            response.set_content(R"({"first":"a","second":"b","third":"c"})", "application/json");
        });
    });
    std::vector<service::FileGroup> groups;
    for (int i = 0; i < kSyncs; ++i) {
        const std::string path = "/media/" + std::to_string(i) + ".jpg";
        server.Put(path, {std::string(2048, static_cast<char>('a' + i % 26)), 1'700'000'000});
        groups.push_back(Group(i, 1, {Entry(i, 1, server.Url(path))}));
    }
    fs::create_directories(folders.Store());
    SeedRecordFile(Record(groups));
    core::LogCapture quiet;

    std::atomic<bool> sampling{true};
    std::atomic<int> peak{OpenDescriptors()};
    std::thread sampler([&] {
        while (sampling) {
            peak = std::max(peak.load(), OpenDescriptors());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    {
        DataStore store(service.Url(""));
        for (int i = 0; i < kSyncs; ++i)
            store.BeginSyncFileGroup(i, 1);
        std::atomic<bool> synced{false};
        std::thread waiter([&] {
            store.WaitForBackgroundWork();
            synced = true;
        });
        int answered = 0;
        int asked = 0;
        while (!synced) {
            ++asked;
            answered +=
                AnswersAtOnce([&] { return store.GetSessionInfo("", "kiosk").has_value(); });
        }
        waiter.join();
        EXPECT_EQ(answered, asked) << "a session request failed or waited for the syncs";
        sampling = false;
        sampler.join();
        std::printf("peak of open descriptors during %d syncs: %d\n", kSyncs, peak.load());
        EXPECT_LT(peak, 100);

        // The server closes the idle connections after its second: none stays half-closed here.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (ConnectionsTo(server.Port(), {kEstablished, kCloseWait}) > 0 &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(ConnectionsTo(server.Port(), {kCloseWait}), 0);
        EXPECT_EQ(ConnectionsTo(server.Port(), {kEstablished}), 0);
    }
    int copies = 0;
    for (const auto& entry : fs::directory_iterator(folders.Store())) {
        EXPECT_FALSE(IsUnfinishedFileName(entry.path().filename().string())) << entry.path();
        ++copies;
    }
    EXPECT_EQ(copies, kSyncs + 1);  // and the record file
    for (int i = 0; i < kSyncs; i += 97) {
        EXPECT_EQ(ReadFile(folders.Store() / (std::to_string(i) + ".jpg")),
                  std::string(2048, static_cast<char>('a' + i % 26)));
    }
}

}  // namespace
}  // namespace exhibra::app::data
