/*
 * Runs the media sync, the single download and the folder limit of DataStore against real HTTP
 * servers on this machine and a temporary store folder. A typical test puts files on a server,
 * seeds a record whose entries point at them, builds the store from it, ages the local copies and
 * starts a sync. It then compares what is on disk, which requests the server saw and which lines
 * were logged. The order matters: the record must exist before the store is built, a copy's time
 * is set after its content is written, and a store must be gone before a server local to the test
 * stops.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/data/data_store.h"
#include "app/data/texts.h"
#include "core/log.h"
#include "support/scoped_time_zone.h"
#include "test_support.h"

namespace exhibra::app::data {
namespace {

using namespace testing;

// A whole second, as Last-Modified carries it.
constexpr std::time_t kServerTime = 1'760'000'000;

// The file clock may count from another epoch than the system clock, so the time is converted
// rather than copied. Call it after the content is written, since a write renews the time.
void SetLastWrite(const fs::path& path, std::time_t time) {
    fs::last_write_time(
        path, std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(time)));
}

class MediaSync : public ::testing::Test {
  protected:
    // The store loads its record at construction, so each test seeds one first.
    DataStore& StoreWith(std::vector<service::FileEntry> entries,
                         std::chrono::milliseconds idle = MediaHttp::kIdleTimeout) {
        // The folder has to exist before the record can be written into it, and the record before
        // the store is built.
        fs::create_directories(folders_.Store());
        SeedRecordFile(Record({Group(1, 1, std::move(entries))}));
        // Replaces a store built earlier in the same test. The reference returned below dies with
        // store_.reset().
        store_.emplace(
            "http://127.0.0.1:9/unused",
            DataStoreOptions{
                .Pool = &pool_, .FreeSpaceProbe = {}, .Client = {}, .MediaIdleTimeout = idle});
        return *store_;
    }
    // Only builds the path; the file need not exist. The record file is reached the same way.
    fs::path Copy(std::string_view name) const { return folders_.Store() / name; }
    // Every file in the store folder other than the record file.
    std::vector<std::string> FolderListing() const {
        // An unfinished temporary file would show up here, so comparing the whole list also proves
        // that none was left. It is sorted because a directory is walked in no particular order.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folders_.Store()))
            if (entry.path().filename() != texts::DataFileName)
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempFolders folders_;
    // Outlives the store, whose open connections it would otherwise wait for.
    MediaServer server_;
    // Declared before the store, which is handed a pointer to it: members are destroyed in reverse
    // order, so the pool outlives the store. The cancel test needs both workers, as it waits for
    // two downloads in flight at once.
    core::WorkerPool pool_{2};
    std::optional<DataStore> store_;
};

// One row is one sync of a group with a single entry: the state of the copy before, what the
// server answers, and what must be true afterwards.
struct EntryCase {
    const char* name;
    // Age of the existing copy against the server's time, in seconds; nullopt: no copy.
    std::optional<int> copy_age;
    // In the rows below the values are the body, the Last-Modified time (nullopt for none), the
    // status of the HEAD and the status of the GET. Keeping the two statuses apart lets a row pass
    // the check and then fail the download.
    MediaServer::File served;
    // "old" (the copy stayed), "new" (downloaded) or "" (still no copy).
    std::string content_after;
    // A copy that exists costs one HEAD to compare times. A missing one is fetched straight away,
    // so its rows expect 0 here.
    int heads;
    int gets;
    // An empty string skips the log check; otherwise the text must be counted once. Some rows give
    // a prefix instead of a suffix. The pointers come from data() of the texts, so those have to
    // end in a NUL.
    const char* log_suffix;
};

void PrintTo(const EntryCase& c, std::ostream* os) {
    *os << c.name;
}

// Takes its parameter through WithParamInterface because MediaSync already derives from Test;
// TestWithParam would bring in a second Test base.
class MediaSyncEntry : public MediaSync, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(MediaSyncEntry, BringsTheCopyUpToDate) {
    const EntryCase& c = GetParam();
    server_.Put("/media/item.jpg", c.served);
    DataStore& store = StoreWith({Entry(1, 1, server_.Url("/media/item.jpg"))});
    if (c.copy_age) {
        WriteFile(Copy("item.jpg"), "old");
        // A positive age makes the copy older than the served file, a negative one newer: -60
        // gives kServerTime + 60.
        SetLastWrite(Copy("item.jpg"), kServerTime - *c.copy_age);
    }
    // Created after the set-up and right before the sync, so that the lines counted are those of
    // the sync.
    core::LogCapture log;
    store.SyncFileGroup(1, 1);

    // A missing copy reads as "" here, just like an empty one; the folder listing at the end tells
    // the two apart.
    EXPECT_EQ(fs::exists(Copy("item.jpg")) ? ReadFile(Copy("item.jpg")) : "", c.content_after);
    EXPECT_EQ(server_.Count("HEAD"), c.heads);
    EXPECT_EQ(server_.Count("GET"), c.gets);
    if (c.log_suffix[0] != '\0') {
        EXPECT_EQ(log.Count(c.log_suffix), 1) << ::testing::PrintToString(log.Lines());
    }
    // No unfinished write is left behind.
    EXPECT_EQ(FolderListing(), c.content_after.empty() ? std::vector<std::string>{}
                                                       : std::vector<std::string>{"item.jpg"});
}

// Stamped with exactly kServerTime, the time copy_age is measured from, so an age of 0 means equal
// times. Both statuses keep their defaults.
const MediaServer::File kFresh{"new", kServerTime};

INSTANTIATE_TEST_SUITE_P(Cases, MediaSyncEntry,
                         ::testing::Values(EntryCase{"MissingCopyIsDownloaded", std::nullopt,
                                                     kFresh, "new", 0, 1, ""},
                                           EntryCase{"OlderByOneSecondIsDownloadedAgain", 1, kFresh,
                                                     "new", 1, 1, texts::SyncDownloadSuffix.data()},
                                           EntryCase{"SameTimeStays", 0, kFresh, "old", 1, 0,
                                                     texts::SyncUpToDateSuffix.data()},
                                           EntryCase{"NewerStays", -60, kFresh, "old", 1, 0,
                                                     texts::SyncUpToDateSuffix.data()},
                                           EntryCase{"NoLastModifiedMeansNow",
                                                     0,
                                                     {"new", std::nullopt},
                                                     "new",
                                                     1,
                                                     1,
                                                     texts::SyncDownloadSuffix.data()},
                                           EntryCase{"BeforeTheEpochIsATimeNotAMissingOne",
                                                     0,
                                                     {"new", -126'230'400},  // 1966
                                                     "old",
                                                     1,
                                                     0,
                                                     texts::SyncUpToDateSuffix.data()},
                                           EntryCase{"FarFutureIsNewerThanAnyCopy",
                                                     0,
                                                     {"new", 3'093'496'444'800},  // 99999
                                                     "new",
                                                     1,
                                                     1,
                                                     texts::SyncDownloadSuffix.data()},
                                           EntryCase{"StatusOtherThan200LeavesTheCopy",
                                                     3600,
                                                     {"new", kServerTime, 404},
                                                     "old",
                                                     1,
                                                     0,
                                                     texts::RemoteStatusPrefix.data()},
                                           EntryCase{"ErrorStatusOfTheDownloadNeverTouchesTheCopy",
                                                     3600,
                                                     {"new", kServerTime, 200, 500},
                                                     "old",
                                                     1,
                                                     1,
                                                     texts::DownloadFailedPrefix.data()},
                                           EntryCase{"MissingCopyStaysMissingOnAnErrorStatus",
                                                     std::nullopt,
                                                     {"new", kServerTime, 200, 404},
                                                     "",
                                                     0,
                                                     1,
                                                     texts::DownloadFailedPrefix.data()}),
                         [](const auto& info) { return std::string(info.param.name); });

// The Last-Modified request finds a newer file, and the download answers with a status that is
// not the file: the copy keeps its bytes and its time, so the next sync asks again.
class MediaSyncOddDownload : public MediaSync, public ::testing::WithParamInterface<int> {};

// Any answer that is not the file must count as a failed download, including statuses of the 2xx
// and 3xx ranges that a simple check for errors would let through.
TEST_P(MediaSyncOddDownload, LeavesTheCopyAndItsTimeAndLogsOneFailure) {
    const int status = GetParam();
    // The HEAD answers 200 with a newer time, which leads the sync on to the GET; only that one
    // gets the odd status and the page in place of the file.
    server_.Put("/media/item.jpg", {"new", kServerTime, 200, status, "<html>not the file</html>"});
    DataStore& store = StoreWith({Entry(1, 1, server_.Url("/media/item.jpg"))});
    WriteFile(Copy("item.jpg"), "old");
    SetLastWrite(Copy("item.jpg"), kServerTime - 3600);
    // Read back instead of reusing the value set above, since the file system may store the time
    // with another precision.
    const auto written = fs::last_write_time(Copy("item.jpg"));
    core::LogCapture log;
    store.SyncFileGroup(1, 1);
    EXPECT_EQ(ReadFile(Copy("item.jpg")), "old");
    EXPECT_EQ(fs::last_write_time(Copy("item.jpg")), written);
    // Counted before the second sync, which fails again and would add its own line.
    EXPECT_EQ(log.Count(texts::DownloadFailedPrefix), 1) << ::testing::PrintToString(log.Lines());
    EXPECT_EQ(FolderListing(), std::vector<std::string>{"item.jpg"});
    // The copy must still look an hour old. Had the failed download renewed its time, this sync
    // would stop after the HEAD and the count below would stay at 1.
    store.SyncFileGroup(1, 1);
    EXPECT_EQ(server_.Count("GET"), 2);
}

// No content, a part, choices, redirects that say nowhere, not modified.
INSTANTIATE_TEST_SUITE_P(Statuses, MediaSyncOddDownload,
                         ::testing::Values(204, 206, 300, 302, 307, 304));

// Both times are seconds since the epoch in UTC. gets is 1 when the copy is the older of the two
// instants and 0 otherwise.
struct ClocksBackCase {
    const char* name;
    std::time_t copy_written;
    std::time_t server_changed;
    int gets;
};

void PrintTo(const ClocksBackCase& c, std::ostream* os) {
    *os << c.name;
}

// The night the clocks go back in Berlin: 00:40 UTC is 02:40 summer time, 01:10 UTC is 02:10
// winter time. Read as wall-clock times, the later of the two looks the earlier.
constexpr std::time_t kAt0040Utc = 1'761'439'200;
// 1,800 seconds after kAt0040Utc, although its wall-clock reading is half an hour before it.
constexpr std::time_t kAt0110Utc = 1'761'441'000;

class MediaSyncClocksBack : public MediaSync,
                            public ::testing::WithParamInterface<ClocksBackCase> {};

TEST_P(MediaSyncClocksBack, ComparesTheInstantsNotTheWallClock) {
    const ClocksBackCase& c = GetParam();
    // Has to stay in force to the end of the test: the expected log text below is formatted in
    // local time as well, not just the line the sync writes.
    exhibra::testing::ScopedTimeZone berlin("Europe/Berlin");
    server_.Put("/media/item.jpg", {"new", c.server_changed});
    DataStore& store = StoreWith({Entry(1, 1, server_.Url("/media/item.jpg"))});
    WriteFile(Copy("item.jpg"), "old");
    SetLastWrite(Copy("item.jpg"), c.copy_written);
    core::LogCapture log;
    store.SyncFileGroup(1, 1);
    EXPECT_EQ(server_.Count("GET"), c.gets);
    EXPECT_EQ(ReadFile(Copy("item.jpg")), c.gets == 1 ? "new" : "old");
    // What the log shows is the local time.
    EXPECT_EQ(log.Count(core::FormatGeneral(core::DateTime::LocalFromUnixSeconds(c.copy_written))),
              1)
        << ::testing::PrintToString(log.Lines());
}

// Comparing wall clocks would get both rows wrong. In the first, a copy from 02:40 would seem
// newer than a file changed at 02:10 and the change would be missed; in the second, the same
// readings the other way round would cause a needless download.
INSTANTIATE_TEST_SUITE_P(Cases, MediaSyncClocksBack,
                         ::testing::Values(ClocksBackCase{"ChangedInTheRepeatedHourIsFetched",
                                                          kAt0040Utc, kAt0110Utc, 1},
                                           ClocksBackCase{"WrittenInTheRepeatedHourStays",
                                                          kAt0110Utc, kAt0040Utc, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MediaSync, UnreachableServerLeavesCopiesAsTheyAre) {
    std::string url_base;
    {
        // Lives only for this block, to obtain an address with a port on which nobody answers once
        // it is destroyed.
        MediaServer gone;
        url_base = gone.Url("/media/");
    }
    // The two entries fail at different steps. kept.jpg has a copy, so its HEAD fails and the copy
    // is left as up to date; missing.jpg has none, so its GET fails. That gives one line of each
    // kind below.
    DataStore& store =
        StoreWith({Entry(1, 1, url_base + "kept.jpg"), Entry(2, 1, url_base + "missing.jpg")});
    WriteFile(Copy("kept.jpg"), "old");
    SetLastWrite(Copy("kept.jpg"), kServerTime - 3600);
    core::LogCapture log;
    store.SyncFileGroup(1, 1);
    EXPECT_EQ(ReadFile(Copy("kept.jpg")), "old");
    EXPECT_EQ(FolderListing(), std::vector<std::string>{"kept.jpg"});
    EXPECT_EQ(log.Count(texts::RemoteFailedPrefix), 1);
    EXPECT_EQ(log.Count(texts::DownloadFailedPrefix), 1);
    EXPECT_EQ(log.Count(texts::SyncUpToDateSuffix), 1);
    // A failure of one entry is logged for that entry and does not count as a failure of the
    // group.
    EXPECT_EQ(log.Count(texts::SyncFileGroupFailedPrefix), 0);
}

TEST_F(MediaSync, ServerGoingDownMidSyncEndsTheWalkNormally) {
    for (const char* name : {"a", "b", "c", "d"})
        server_.Put(std::string("/media/") + name + ".jpg", {name, kServerTime});
    // The server answers for a and b and is then gone, in the middle of the walk.
    server_.StopAfterGet("/media/b.jpg");
    DataStore& store = StoreWith(
        {Entry(1, 1, server_.Url("/media/a.jpg")), Entry(2, 1, server_.Url("/media/b.jpg")),
         Entry(3, 1, server_.Url("/media/c.jpg")), Entry(4, 1, server_.Url("/media/d.jpg"))});
    core::LogCapture log;
    store.SyncFileGroup(1, 1);
    EXPECT_EQ(FolderListing(), (std::vector<std::string>{"a.jpg", "b.jpg"}));
    EXPECT_EQ(ReadFile(Copy("b.jpg")), "b");
    // c and d have no copies, so both go straight to a GET that fails. The walk tries d even
    // though c has already failed.
    EXPECT_EQ(log.Count(texts::DownloadFailedPrefix), 2);
    EXPECT_EQ(log.Count(texts::SyncFileGroupFailedPrefix), 0);
}

TEST_F(MediaSync, EntriesSharingAFileNameShareOneCopy) {
    // Without Last-Modified the second entry finds the first one's copy out of date.
    server_.Put("/media/a/same.jpg", {"first", std::nullopt});
    server_.Put("/media/b/same.jpg", {"second", std::nullopt});
    // Both URLs end in same.jpg and therefore map to one path in the store folder.
    DataStore& store = StoreWith({Entry(1, 1, server_.Url("/media/a/same.jpg")),
                                  Entry(2, 1, server_.Url("/media/b/same.jpg"))});
    store.SyncFileGroup(1, 1);
    EXPECT_EQ(FolderListing(), std::vector<std::string>{"same.jpg"});
    // Entries are walked in the order of the record, so the later one has the last word.
    EXPECT_EQ(ReadFile(Copy("same.jpg")), "second");
}

// The copy an entry downloads is the one the next entry looks at, when they share its name.
TEST_F(MediaSync, AnEntryAfterADownloadOfItsNameFindsTheNewCopy) {
    // The two bodies differ but carry the same time, which shows that the decision rests on the
    // time alone.
    server_.Put("/media/a/same.jpg", {"first", kServerTime});
    server_.Put("/media/b/same.jpg", {"second", kServerTime});
    DataStore& store = StoreWith({Entry(1, 1, server_.Url("/media/a/same.jpg")),
                                  Entry(2, 1, server_.Url("/media/b/same.jpg"))});
    WriteFile(Copy("same.jpg"), "old");
    SetLastWrite(Copy("same.jpg"), kServerTime - 3600);
    store.SyncFileGroup(1, 1);
    // The stale copy is fetched once, for the first entry. After that it is no longer older than
    // kServerTime, so the second entry asks with a HEAD and leaves it, although its own URL serves
    // other bytes. A walk that looked at all copies beforehand would send a second GET.
    EXPECT_EQ(ReadFile(Copy("same.jpg")), "first");
    EXPECT_EQ(server_.Requests(),
              (std::vector<std::string>{"HEAD /media/a/same.jpg", "GET /media/a/same.jpg",
                                        "HEAD /media/b/same.jpg"}));
}

// Every step of a walk says its lines in the order it takes them, whatever the entries find.
TEST_F(MediaSync, TheLinesOfAWalkComeInTheOrderOfItsSteps) {
    for (const char* name : {"a", "b", "c", "d", "f"})
        server_.Put(std::string("/media/") + name + ".jpg", {name, kServerTime});
    // Only the HEAD of e fails, which brings the status line into the expected log.
    server_.Put("/media/e.jpg", {"e", kServerTime, 404});
    const auto url = [&](const char* name) {
        return server_.Url(std::string("/media/") + name + ".jpg");
    };
    DataStore& store =
        StoreWith({Entry(1, 1, url("a")), Entry(2, 1, url("b")), Entry(3, 1, url("c")),
                   Entry(4, 1, url("d")), Entry(5, 1, url("e")), Entry(6, 1, url("f"))});
    // c is left out and so has no copy; d gets one that is a minute too old, and the others are a
    // minute newer than the served files.
    for (const char* name : {"a", "b", "d", "e", "f"}) {
        const fs::path copy = Copy(std::string(name) + ".jpg");
        WriteFile(copy, "old");
        SetLastWrite(copy, kServerTime + (name[0] == 'd' ? -60 : 60));
    }
    core::LogCapture log;
    store.SyncFileGroup(1, 1);

    // Times as their prefix alone: what they read depends on the zone.
    std::vector<std::string> lines;
    for (const std::string& line : log.Lines()) {
        // A view into the line, or into the constant prefix once one matches; emplace_back below
        // makes the copy that outlives the loop.
        std::string_view kept = line;
        for (std::string_view prefix : {texts::LocalTimePrefix, texts::RemoteTimePrefix})
            if (kept.starts_with(prefix))
                kept = prefix;
        lines.emplace_back(kept);
    }
    // The pieces are views, so temporaries such as url(name) must last until the call returns,
    // which they do when written inside the call itself.
    const auto join = [](std::initializer_list<std::string_view> pieces) {
        std::string line;
        for (std::string_view piece : pieces)
            line += piece;
        return line;
    };
    // The lines an entry with a copy starts with: the time of that copy, then the request for the
    // remote one. An entry without a copy has neither.
    const auto asked = [&](const char* name) {
        return std::vector<std::string>{
            std::string(texts::LocalTimePrefix),
            join({texts::RemoteRequestPrefix, url(name), texts::RequestSuffix})};
    };
    // What follows the request: the server's answer, a time or a status, and then the verdict with
    // the entry's URL.
    const auto found = [&](const char* name, std::string_view answer, std::string_view verdict) {
        return std::vector<std::string>{std::string(answer),
                                        join({texts::SyncFileGroupPrefix, url(name), verdict})};
    };
    // The lines of one download: the request, a step line, the write to the file and a second step
    // line.
    const auto fetched = [&](const char* name) {
        return std::vector<std::string>{
            join({texts::DownloadPrefix, url(name), texts::RequestSuffix}),
            std::string(texts::LogDownloadStep),
            join({texts::DownloadWritePrefix, std::string(name) + ".jpg",
                  texts::DownloadWriteSuffix}),
            std::string(texts::LogDownloadStep)};
    };
    // The opening line comes once for the whole walk, not once per entry.
    std::vector<std::string> expected{std::string(texts::LogSyncFileGroup)};
    // c shows only a download, d all three parts, and e ends as up to date in spite of its 404.
    // Because the entire sequence is compared, an extra, missing or swapped line fails the test.
    for (const auto& part :
         {asked("a"), found("a", texts::RemoteTimePrefix, texts::SyncUpToDateSuffix), asked("b"),
          found("b", texts::RemoteTimePrefix, texts::SyncUpToDateSuffix), fetched("c"), asked("d"),
          found("d", texts::RemoteTimePrefix, texts::SyncDownloadSuffix), fetched("d"), asked("e"),
          found("e", join({texts::RemoteStatusPrefix, "404 Not Found", texts::RemoteStatusSuffix}),
                texts::SyncUpToDateSuffix),
          asked("f"), found("f", texts::RemoteTimePrefix, texts::SyncUpToDateSuffix)})
        expected.insert(expected.end(), part.begin(), part.end());
    EXPECT_EQ(lines, expected);
}

TEST_F(MediaSync, UnsafeFileNameIsRefusedWithoutARequest) {
    // These paths are really served, so a request for one would succeed and be recorded. The empty
    // request list below therefore shows that the name is refused before anything is sent.
    server_.Put("/media/..%2F..%2Fescape.jpg", {"bad", kServerTime});
    server_.Put("/media/", {"index", kServerTime});
    // No file system takes a name this long.
    const std::string too_long = "/media/" + std::string(300, 'n') + ".jpg";
    server_.Put(too_long, {"long", kServerTime});
    DataStore& store =
        StoreWith({Entry(1, 1, server_.Url("/media/..%2F..%2Fescape.jpg")),
                   Entry(2, 1, server_.Url("/media/")), Entry(3, 1, server_.Url(too_long))});
    core::LogCapture log;
    store.SyncFileGroup(1, 1);
    EXPECT_EQ(server_.Requests(), std::vector<std::string>{});
    EXPECT_EQ(log.Count(texts::RefusedFileNameMessage), 3);
    // Places outside the store folder where the decoded ../../ could have put the file.
    EXPECT_FALSE(fs::exists(folders_.Documents() / "escape.jpg"));
    EXPECT_FALSE(fs::exists(folders_.Documents().parent_path() / "escape.jpg"));
    EXPECT_EQ(FolderListing(), std::vector<std::string>{});
}

TEST_F(MediaSync, ACancelEndsTheSyncsInFlightAndTheRestOfTheirWalks) {
    // Declared before the server whose handlers use them, so that they are still there while it
    // stops.
    std::mutex mutex;
    std::condition_variable changed;
    int waiting = 0;
    bool release = false;
    MediaServer silent([&](httplib::Server& server) {
        server.Get("/silent/.*", [&](const httplib::Request&, httplib::Response& response) {
            std::unique_lock lock(mutex);
            // Tells the test that another request has arrived. The wait that follows is limited to
            // ten seconds, so a failing test ends instead of hanging.
            ++waiting;
            changed.notify_all();
            changed.wait_for(lock, std::chrono::seconds(10), [&] { return release; });
            response.set_content("late", "application/octet-stream");
        });
    });
    std::vector<service::FileEntry> entries;
    for (int i = 0; i < 4; ++i)
        entries.push_back(Entry(i, 1, silent.Url("/silent/" + std::to_string(i) + ".jpg")));
    DataStore& store = StoreWith(entries);
    core::LogCapture log;
    // Two walks over the same four entries. Each is held up at its first GET, which makes exactly
    // two waiting requests.
    store.BeginSyncFileGroup(1, 1);
    store.BeginSyncAll();
    {
        std::unique_lock lock(mutex);
        // Cancelling earlier could hit a walk that has not sent anything yet, and the test would
        // no longer cover a transfer in flight.
        changed.wait_for(lock, std::chrono::seconds(10), [&] { return waiting == 2; });
    }
    service::CancelAllTransfers();
    // Returns while the server still holds its answers back.
    store.WaitForBackgroundWork();
    // The cancel applies to the whole process, so later tests depend on this call. It must come
    // after the wait: allowed any sooner, the rest of the walks could start new requests.
    service::AllowTransfers();
    // Two walks of four entries: the two downloads in flight and the six not yet started each log
    // a failure.
    EXPECT_EQ(log.Count(texts::DownloadFailedPrefix), 8);
    EXPECT_EQ(FolderListing(), std::vector<std::string>{});
    // The server is a local and would be stopped before the fixture drops the store, whose open
    // connections could delay that stop.
    store_.reset();
    {
        // Changing the flag under the mutex keeps a handler from missing the notification between
        // its check and its sleep.
        std::lock_guard lock(mutex);
        release = true;
    }
    changed.notify_all();
}

TEST_F(MediaSync, NamesOfTheStoresOwnFilesAreRefused) {
    // Saved under its own name, this body would replace the record with something the store cannot
    // load.
    server_.Put("/media/.offline-data.xml", {"<not-a-record/>", kServerTime});
    server_.Put("/media/.partial-Ab12Cd", {"media", kServerTime});
    DataStore& store = StoreWith({Entry(1, 1, server_.Url("/media/.offline-data.xml")),
                                  Entry(2, 1, server_.Url("/media/.partial-Ab12Cd"))});
    // Taken after the store is built and before the sync, so any difference later on comes from
    // the sync.
    const std::string record = ReadFile(Copy(texts::DataFileName));
    core::LogCapture log;
    store.SyncFileGroup(1, 1);
    EXPECT_EQ(server_.Requests(), std::vector<std::string>{});
    EXPECT_EQ(log.Count(texts::RefusedFileNameMessage), 2);
    EXPECT_EQ(ReadFile(Copy(texts::DataFileName)), record);
    EXPECT_EQ(FolderListing(), std::vector<std::string>{});
    // The next start still has its record.
    store_.reset();
    store_.emplace("http://127.0.0.1:9/unused",
                   DataStoreOptions{.Pool = &pool_, .FreeSpaceProbe = {}, .Client = {}});
    EXPECT_TRUE(store_->HasValidData());
}

TEST_F(MediaSync, GroupNotFoundDoesNothing) {
    DataStore& store = StoreWith({Entry(1, 1, server_.Url("/media/x.jpg"))});
    core::LogCapture log;
    store.SyncFileGroup(7, 7);
    EXPECT_EQ(server_.Requests(), std::vector<std::string>{});
    // Just the opening line: an unknown group is neither an error nor worth a line of its own.
    EXPECT_EQ(log.Lines(), std::vector<std::string>{std::string(texts::LogSyncFileGroup)});
}

TEST_F(MediaSync, SyncAllWalksEveryGroupInTheBackground) {
    server_.Put("/media/1.jpg", {"1", kServerTime});
    server_.Put("/media/2.png", {"2", kServerTime});
    fs::create_directories(folders_.Store());
    // The empty group in the middle must not end the walk before it reaches the third. StoreWith
    // seeds a single group, hence the separate store here.
    SeedRecordFile(Record({Group(1, 1, {Entry(1, 1, server_.Url("/media/1.jpg"))}), Group(2, 1, {}),
                           Group(3, 1, {Entry(2, 1, server_.Url("/media/2.png"))})}));
    DataStore store("http://127.0.0.1:9/unused",
                    DataStoreOptions{.Pool = &pool_, .FreeSpaceProbe = {}, .Client = {}});
    // Group 1 is covered by both calls, possibly at the same time. Even then a single finished
    // copy and no temporary file may remain.
    store.BeginSyncAll();
    store.BeginSyncFileGroup(1, 1);
    store.WaitForBackgroundWork();
    EXPECT_EQ(FolderListing(), (std::vector<std::string>{"1.jpg", "2.png"}));
}

TEST_F(MediaSync, ADownloadGoesToDiskWhileItArrives) {
    // One MiB, large enough to be recognised by its size while the download is still under way.
    const std::string first(1 << 20, 'a');
    const std::string rest = "end";
    std::mutex mutex;
    std::condition_variable changed;
    bool release = false;
    MediaServer slow([&](httplib::Server& server) {
        server.Get("/slow/item.jpg", [&](const httplib::Request&, httplib::Response& response) {
            // The provider is called again after every piece. The first call, at offset 0, sends
            // the large part; the next waits for the release, sends the end and closes the chunked
            // body with done().
            response.set_chunked_content_provider(
                "application/octet-stream", [&](size_t offset, httplib::DataSink& sink) {
                    if (offset == 0)
                        return sink.write(first.data(), first.size());
                    std::unique_lock lock(mutex);
                    changed.wait_for(lock, std::chrono::seconds(10), [&] { return release; });
                    sink.write(rest.data(), rest.size());
                    sink.done();
                    return true;
                });
        });
    });
    DataStore& store = StoreWith({Entry(1, 1, slow.Url("/slow/item.jpg"))});
    // DownloadFile returns only when the download is over, so it runs on a thread of its own while
    // the test watches the folder.
    std::thread download([&] { store.DownloadFile(slow.Url("/slow/item.jpg")); });
    // The first part is on disk, in a file of the store's own, while the rest is still to come.
    const auto arrived = [&] {
        for (const auto& entry : fs::directory_iterator(folders_.Store()))
            if (entry.path().filename() != texts::DataFileName && entry.file_size() >= first.size())
                return true;
        return false;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!arrived() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Does not stop the test on failure: the handler still has to be released and the thread
    // joined, as destroying a joinable thread ends the process.
    EXPECT_TRUE(arrived());
    // The final name appears only once everything has arrived, so nobody can open half a file
    // under it.
    EXPECT_FALSE(fs::exists(Copy("item.jpg")));
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    changed.notify_all();
    download.join();
    // Compared inside EXPECT_TRUE so that a failure does not print a megabyte of text.
    EXPECT_TRUE(ReadFile(Copy("item.jpg")) == first + rest);
    EXPECT_EQ(FolderListing(), std::vector<std::string>{"item.jpg"});
    store_.reset();  // its kept connection would hold up the server's stop
}

// --- Pace: the idle time-out, shortened here from a minute to a second --------------------------

constexpr auto kIdle = std::chrono::milliseconds(1000);

struct PaceCase {
    const char* name;
    int pieces;  // of 90 bytes, one every 100 ms: 900 bytes a second; -1: not even an answer
    // The server promises one more piece than it sends and then says nothing, keeping the
    // connection open.
    bool then_silent;
};

void PrintTo(const PaceCase& c, std::ostream* os) {
    *os << c.name;
}

class MediaSyncPace : public MediaSync, public ::testing::WithParamInterface<PaceCase> {};

// A download slower than 1 KiB a second that lasts three times the time-out completes; one
// that goes silent ends once nothing has come for the time-out, and the copy it would have
// replaced stays as it was.
TEST_P(MediaSyncPace, ADownloadEndsOnlyWhenNothingComesForTheIdleTimeOut) {
    const PaceCase& c = GetParam();
    const std::string piece(90, 'n');
    std::mutex mutex;
    std::condition_variable changed;
    bool release = false;
    // Stands for a silent server. It lasts until the test sets release, or ten seconds at most,
    // far longer than the idle time-out.
    const auto hold_back = [&] {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(10), [&] { return release; });
    };
    MediaServer paced([&](httplib::Server& server) {
        server.Get("/paced/item.jpg", [&](const httplib::Request&, httplib::Response& response) {
            // The handler does not return, so the client gets not even a status line while it
            // waits.
            if (c.pieces < 0) {
                hold_back();
                response.set_content("late", "image/jpeg");
                return;
            }
            // With 5 pieces and silence to follow, 540 bytes are announced and 450 sent, so the
            // client knows that more is due. With 30 steady pieces the 2,700 bytes announced are
            // all sent. The provider runs after this handler has returned, which is why it
            // captures the length by value.
            const size_t length = (c.then_silent ? c.pieces + 1 : c.pieces) * piece.size();
            response.set_content_provider(
                length, "image/jpeg", [&, length](size_t offset, size_t, httplib::DataSink& sink) {
                    // Reached only in the silent case: a steady download is complete at this
                    // offset and the provider is not asked again.
                    if (offset == static_cast<size_t>(c.pieces) * piece.size()) {
                        hold_back();
                        return false;
                    }
                    // 30 pieces take about 3 seconds, three times the time-out, yet no gap comes
                    // near it. A limit on the total time or on the speed would break this case.
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    return offset < length && sink.write(piece.data(), piece.size());
                });
        });
    });
    // No entries are needed, since DownloadFile is given its URL directly.
    DataStore& store = StoreWith({}, kIdle);
    WriteFile(Copy("item.jpg"), "old");
    core::LogCapture log;
    const auto start = std::chrono::steady_clock::now();
    store.DownloadFile(paced.Url("/paced/item.jpg"));
    const auto took = std::chrono::steady_clock::now() - start;
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    changed.notify_all();

    // The time the pieces alone take: 500 ms for 5 of them, and 0 for the -1 that stands for no
    // answer.
    const auto sending = std::chrono::milliseconds(std::max(c.pieces, 0) * 100);
    if (c.then_silent) {
        EXPECT_EQ(ReadFile(Copy("item.jpg")), "old");
        EXPECT_EQ(log.Count(texts::DownloadFailedPrefix), 1);
        // For 5 pieces the download must end between 1.5 and 4.5 seconds. The lower bound shows
        // that the time-out starts anew with the last bytes; the upper one lies below the ten
        // seconds of the server, so it was the client that gave up.
        EXPECT_GE(took, sending + kIdle);
        EXPECT_LT(took, sending + 4 * kIdle);
    } else {
        std::string expected;
        for (int i = 0; i < c.pieces; ++i)
            expected += piece;
        EXPECT_TRUE(ReadFile(Copy("item.jpg")) == expected);
        EXPECT_EQ(log.Count(texts::DownloadFailedPrefix), 0);
        // Proves that the download really outlasted the time-out instead of finishing early.
        EXPECT_GT(took, 2 * kIdle);
    }
    EXPECT_EQ(FolderListing(), std::vector<std::string>{"item.jpg"});
    store_.reset();  // its kept connection would hold up the server's stop
}

INSTANTIATE_TEST_SUITE_P(Cases, MediaSyncPace,
                         ::testing::Values(PaceCase{"SteadyBelowOneKiBASecondCompletes", 30, false},
                                           PaceCase{"SilentAfterSomeBytesEnds", 5, true},
                                           PaceCase{"SilentFromTheStartEnds", -1, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Folder limit ------------------------------------------------------------------------------

struct LimitCase {
    const char* name;
    // Sizes in bytes. The index is both the number in the file name and the rank by age.
    std::vector<int64_t> sizes;  // oldest first
    // Indices into sizes of the files that must be gone; all the others must still exist.
    std::vector<size_t> deleted;
};

void PrintTo(const LimitCase& c, std::ostream* os) {
    *os << c.name;
}

class FolderLimit : public MediaSync, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(FolderLimit, DeletesOldestFirstUntilEnoughIsFreed) {
    const LimitCase& c = GetParam();
    DataStore& store = StoreWith({});
    // Kept to show that enforcing the limit leaves the record's bytes alone.
    const std::string record = ReadFile(Copy(texts::DataFileName));
    // Listed in another order than their age.
    for (size_t i = c.sizes.size(); i-- > 0;) {
        // Created from the newest to the oldest, so deleting in order of creation would pick the
        // wrong files.
        const fs::path path = Copy("file" + std::to_string(i) + ".bin");
        std::ofstream(path).close();
        fs::resize_file(path, static_cast<uintmax_t>(c.sizes[i]));  // sparse: no data written
        // Set last, because resizing renews the time. File i is i minutes younger than file 0.
        SetLastWrite(path, kServerTime + static_cast<std::time_t>(i) * 60);
    }
    store.EnforceFolderLimit();
    for (size_t i = 0; i < c.sizes.size(); ++i) {
        const bool deleted = std::find(c.deleted.begin(), c.deleted.end(), i) != c.deleted.end();
        EXPECT_EQ(fs::exists(Copy("file" + std::to_string(i) + ".bin")), !deleted) << i;
    }
    // The record file never counts and is never deleted.
    EXPECT_EQ(ReadFile(Copy(texts::DataFileName)), record);
}

// Deleting starts once the files add up to 1,000,000,000 bytes; one byte less and everything
// stays. It goes on until at least 100,000,000 bytes are freed: of the 40,000,000-byte files two
// give only 80,000,000, so a third goes. In the last row the first file falls one byte short, the
// 1-byte file completes the amount, and the large one is kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, FolderLimit,
    ::testing::Values(
        LimitCase{"JustBelowTheLimit", {999'999'999}, {}},
        LimitCase{"SpreadJustBelow", {500'000'000, 499'999'999}, {}},
        LimitCase{"OneLargeOldFileIsEnough", {150'000'000, 850'000'000}, {0}},
        LimitCase{"SmallFilesTakeThree",
                  std::vector<int64_t>(25, 40'000'000),  // exactly 1,000,000,000
                  {0, 1, 2}},
        LimitCase{"StopsAtTheFileThatCompletesTheAmount", {99'999'999, 1, 900'000'000, 5}, {0, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace exhibra::app::data
