#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

#include "app/data/data_store.h"
#include "app/data/texts.h"
#include "core/log.h"
#include "core/worker_pool.h"
#include "core/xml_reader.h"
#include "core/xml_writer.h"
#include "service/texts.h"
#include "test_support.h"

namespace exhibra::app::data {
namespace {

using namespace testing;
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

// Four syncs of files that a server sends at 2 bytes a second, the shape that once took every
// thread of the shared pool: the session request, which the application runs there, still
// answers at once.
TEST(DataStoreConcurrency, TricklingDownloadsLeaveRoomForShortRequests) {
    TempFolders folders;
    std::mutex mutex;
    std::condition_variable changed;
    int trickling = 0;
    bool done = false;
    MediaServer server([&](httplib::Server& s) {
        s.Post("/" + std::string(st::kPostValuePath), [](const httplib::Request&,
                                                         httplib::Response& response) {
            response.set_content(R"({"first":"a","second":"b","third":"c"})", "application/json");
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
    std::vector<service::FileGroup> groups;
    for (int i = 0; i < 4; ++i) {
        groups.push_back(
            Group(i, 1, {Entry(i, 1, server.Url("/trickle/" + std::to_string(i) + ".jpg"))}));
    }
    fs::create_directories(folders.Store());
    SeedRecordFile(Record(groups));
    // The application's own scheduling: no pool of the test's.
    DataStore store(server.Url(""));
    for (int i = 0; i < 4; ++i)
        store.BeginSyncFileGroup(i, 1);
    bool started = false;
    {
        std::unique_lock lock(mutex);
        started = changed.wait_for(lock, std::chrono::seconds(10), [&] { return trickling >= 2; });
    }
    // Goes on either way: the cancel below is what ends the syncs.
    EXPECT_TRUE(started);

    std::promise<bool> answered;
    core::WorkerPool::Shared().Post(
        [&] { answered.set_value(store.GetSessionInfo("", "kiosk").has_value()); });
    auto answer = answered.get_future();
    // The answer takes milliseconds; seconds leave room for a loaded machine and sanitizers.
    const auto status = answer.wait_for(std::chrono::seconds(5));
    EXPECT_EQ(status, std::future_status::ready) << "the session request waited for the syncs";

    {
        std::lock_guard lock(mutex);
        done = true;
    }
    changed.notify_all();
    service::CancelAllTransfers();
    store.WaitForBackgroundWork();
    service::AllowTransfers();
    answer.wait();
    EXPECT_TRUE(answer.get());
}

}  // namespace
}  // namespace exhibra::app::data
