/*
 * Drives a DataStore against a local HTTP server and temporary folders, through loading,
 * refreshing, saving, update checks and the copy of the bundled folder. A test first seeds the
 * record file and sets the server's answers, then makes the store, as the store looks for its
 * folder and record when it starts. Refreshes run in the background, so their results are checked
 * only after WaitForBackgroundWork. The answers are shared with the server's threads and guarded
 * by a mutex. The crash test stands apart from the fixture because it forks.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "app/data/atomic_file.h"
#include "app/data/data_store.h"
#include "app/data/file_helper.h"
#include "app/data/texts.h"
#include "core/log.h"
#include "core/xml_writer.h"
#include "service/texts.h"
#include "test_support.h"

namespace exhibra::app::data {
namespace {

using namespace testing;
namespace st = service::texts;

// Builds the reply that CheckForUpdate reads: the version goes into FirstValue and the update
// address into SecondValue. WriteXml writes the record's content only, so the enclosing element is
// opened and closed here.
std::string KeyedDocument(const std::string& version, const std::string& where) {
    service::KeyedRecord record;
    record.Id = "app";
    record.FirstValue = version;
    record.SecondValue = where;
    core::XmlWriter writer;
    writer.WriteStartElement("Keyed");
    record.WriteXml(writer);
    writer.WriteEndElement();
    return writer.Finish();
}

// What the service answers; changed by tests between requests.
struct ServiceAnswers {
    // Handlers run on the server's threads while tests change the answers on their own, so the
    // fields below are touched under this lock once the server is up.
    std::mutex mutex;
    // Applies to the group list and the keyed record; the two POST routes answer without looking
    // at it.
    int status = 200;
    // An empty list is a reply that a refresh rejects, so a test that wants a refresh to succeed
    // has to set groups first.
    std::string groups = GroupListDocument({});
    std::string keyed = KeyedDocument("23.0", "http://h/update");
    // Counts requests to the two GET routes that share the answer handler, not the posts or media
    // files.
    int requests = 0;
    std::string posted;
};

// Joins the server, a small pool and at most one store. The store is not made in the constructor,
// which leaves tests room to prepare the folder first.
class DataStoreTest : public ::testing::Test {
  protected:
    DataStoreTest()
        : server_([this](httplib::Server& server) {
              // Makes a handler for one text field of the answers. It keeps a pointer to the
              // member rather than the text, so the body is read when a request comes in and a
              // test can change it in between.
              const auto answer = [this](std::string ServiceAnswers::*field) {
                  return [this, field](const httplib::Request&, httplib::Response& response) {
                      std::lock_guard lock(answers_.mutex);
                      ++answers_.requests;
                      response.status = answers_.status;
                      // A failing status goes out without a body, so the store has nothing but the
                      // status to go by.
                      if (answers_.status == 200)
                          response.set_content(answers_.*field, "text/xml");
                  };
              };
              server.Get("/" + std::string(st::kFirstResourcePath),
                         answer(&ServiceAnswers::groups));
              server.Get("/" + std::string(st::kKeyPathPrefix) + ".*",
                         answer(&ServiceAnswers::keyed));
              server.Post("/" + std::string(st::kPostValuePath),
                          [this](const httplib::Request& request, httplib::Response& response) {
                              std::lock_guard lock(answers_.mutex);
                              answers_.posted = request.body;
                              // The null third value is there to check that it arrives as an
                              // absent optional and not as an empty string.
                              response.set_content(R"({"first":"a","second":"b","third":null})",
                                                   "application/json");
                          });
              // The pattern admits a minus sign, as negative ids occur too; the id is echoed so
              // that a test can tell it came through the path unchanged.
              server.Post(R"(/api/upload/(-?\d+)/file)", [](const httplib::Request& request,
                                                            httplib::Response& response) {
                  response.set_content("stored " + std::string(request.matches[1]), "text/plain");
              });
          }) {}

    // Replaces an earlier store, which ends references returned before. With no probe given, the
    // store measures the real file system.
    DataStore& MakeStore(std::function<int64_t(const fs::path&)> free_space = {}) {
        store_.emplace(server_.Url(""),
                       DataStoreOptions{
                           .Pool = &pool_, .FreeSpaceProbe = std::move(free_space), .Client = {}});
        return *store_;
    }
    // Sets status and list under one lock, so no request can meet the new status with the old
    // list. The keyed record is left as it is.
    void Answer(int status, std::string groups) {
        std::lock_guard lock(answers_.mutex);
        answers_.status = status;
        answers_.groups = std::move(groups);
    }
    int ServiceRequests() {
        std::lock_guard lock(answers_.mutex);
        return answers_.requests;
    }
    fs::path RecordFile() const { return folders_.Store() / texts::DataFileName; }

    // The order of these members matters, as they are destroyed from the last to the first: the
    // store goes before the pool and server it uses, and the server before the answers its
    // handlers read.
    TempFolders folders_;
    ServiceAnswers answers_;
    MediaServer server_;
    core::WorkerPool pool_{2};
    std::optional<DataStore> store_;
};

TEST_F(DataStoreTest, StartsWithoutARecordWhenThereIsNoFile) {
    core::LogCapture log;
    DataStore& store = MakeStore();
    EXPECT_TRUE(fs::is_directory(folders_.Store()));
    EXPECT_EQ(store.Folder(), folders_.Store());
    EXPECT_EQ(store.Data(), nullptr);
    EXPECT_FALSE(store.HasValidData());
    EXPECT_EQ(store.Timestamp(), core::DateTime::MinValue());
    EXPECT_EQ(store.FindFileGroup(0, 0), std::nullopt);
    EXPECT_EQ(store.FindFileEntry(0, 0), std::nullopt);
    // A missing record file is the normal first start, not an error, so nothing may be logged.
    EXPECT_EQ(log.Lines(), std::vector<std::string>{});
}

TEST_F(DataStoreTest, UnreadableRecordFileIsLoggedAndIgnored) {
    // The document breaks off inside an element, so parsing fails although the file itself can be
    // read.
    WriteFile(RecordFile(), "<OfflineData><Timestamp>");
    core::LogCapture log;
    DataStore& store = MakeStore();
    EXPECT_EQ(store.Data(), nullptr);
    EXPECT_EQ(log.Count(texts::LoadFailedPrefix), 1);
}

TEST_F(DataStoreTest, FolderThatCannotBeMadeReachesTheCaller) {
    // A regular file takes the folder's path, so the directory cannot be created. Unlike an
    // unreadable record, this is not swallowed: the exception leaves the constructor.
    WriteFile(folders_.Store(), "a file where the folder belongs");
    EXPECT_THROW(MakeStore(), std::filesystem::filesystem_error);
}

TEST_F(DataStoreTest, FindsReturnCopiesOfTheFirstMatch) {
    // Groups "A" and "B" share the ids 1 and 2, and two entries in different groups share 7 and 8;
    // in both searches the earlier one in the record must win.
    const OfflineData record = Record({
        Group(1, 2, {Entry(7, 8, "http://h/first.jpg"), Entry(9, 9, "http://h/other.jpg")}, "A"),
        Group(1, 2, {}, "B"),
        Group(3, 4, {Entry(7, 8, "http://h/second.jpg")}, "C"),
    });
    SeedRecordFile(record);
    DataStore& store = MakeStore();
    EXPECT_TRUE(store.HasValidData());
    EXPECT_EQ(store.Timestamp(), record.Timestamp);

    auto entry = store.FindFileEntry(7, 8);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->Url, "http://h/first.jpg");
    // Changing the result must not reach the store's record; the second search would show it if it
    // did.
    entry->Url = "changed";
    EXPECT_EQ(store.FindFileEntry(7, 8)->Url, "http://h/first.jpg");

    auto group = store.FindFileGroup(1, 2);
    ASSERT_TRUE(group);
    EXPECT_EQ(group->Title, "A");
    group->Files.clear();
    EXPECT_EQ(store.FindFileGroup(1, 2)->Files.size(), 2u);
    // Both ids have to match, and in their order: 3 exists with 4 but not with 5, and 8, 7 is an
    // existing pair turned round.
    EXPECT_EQ(store.FindFileGroup(3, 5), std::nullopt);
    EXPECT_EQ(store.FindFileEntry(8, 7), std::nullopt);
}

TEST_F(DataStoreTest, ValidRefreshReplacesRecordAndFileAndDropsCatalogs) {
    OfflineData old_record = Record({Group(1, 1, {Entry(1, 1, "http://h/old.jpg")})});
    // Gives the old record a catalog, without which the check that a refresh drops catalogs would
    // pass on its own.
    old_record.Catalogs.resize(1);
    SeedRecordFile(old_record);
    DataStore& store = MakeStore();
    const auto fetched = std::vector{Group(5, 6, {Entry(2, 3, "http://h/new.jpg")}, "New")};
    Answer(200, GroupListDocument(fetched));

    core::LogCapture log;
    store.BeginRefresh("session");
    store.WaitForBackgroundWork();

    ASSERT_TRUE(store.Data());
    EXPECT_EQ(*store.Data()->Groups, fetched);
    EXPECT_TRUE(store.Data()->Catalogs.empty());
    EXPECT_GT(store.Timestamp(), old_record.Timestamp);
    EXPECT_EQ(store.FindFileEntry(1, 1), std::nullopt);
    // Reads the file back on its own, since the record in memory could be right while the saved
    // one is not.
    const OfflineData on_disk = ReadRecordDocument(ReadFile(RecordFile()));
    EXPECT_EQ(*on_disk.Groups, fetched);
    EXPECT_TRUE(on_disk.Catalogs.empty());
    EXPECT_EQ(log.Count(texts::LogRefreshSaved), 1);
}

// A reply that must not count as a refresh: an error status, a list without groups, or a list cut
// off midway with status 200.
struct RefreshCase {
    const char* name;
    int status;
    std::string groups;
};

void PrintTo(const RefreshCase& c, std::ostream* os) {
    *os << c.name;
}

class FailedRefresh : public DataStoreTest, public ::testing::WithParamInterface<RefreshCase> {};

TEST_P(FailedRefresh, ChangesNeitherRecordNorFile) {
    SeedRecordFile(Record({Group(1, 1, {Entry(1, 1, "http://h/old.jpg")})}));
    const std::string file_before = ReadFile(RecordFile());
    DataStore& store = MakeStore();
    const auto record_before = store.Data();
    Answer(GetParam().status, GetParam().groups);

    store.BeginRefresh("session");
    store.WaitForBackgroundWork();

    // Shows that the request did go out; otherwise an unchanged record could just mean that no
    // refresh took place.
    EXPECT_EQ(ServiceRequests(), 1);
    // Compares pointers, so even an equal record put in place of the old one would fail.
    EXPECT_EQ(store.Data(), record_before);
    EXPECT_EQ(ReadFile(RecordFile()), file_before);
}

INSTANTIATE_TEST_SUITE_P(Cases, FailedRefresh,
                         ::testing::Values(RefreshCase{"ServiceError", 500, ""},
                                           RefreshCase{"NoGroups", 200, GroupListDocument({})},
                                           RefreshCase{"NotWellFormed", 200,
                                                       "<GroupList><FileGroup>"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DataStoreTest, SaveWithoutARecordLeavesTheFileUntouched) {
    // The text is no valid record, so the store starts without one, and any write by Save would
    // show as a changed file.
    WriteFile(RecordFile(), "previous");
    DataStore& store = MakeStore();
    store.Save(texts::DataFileName, nullptr);
    EXPECT_EQ(ReadFile(RecordFile()), "previous");
}

TEST_F(DataStoreTest, FailedWriteKeepsThePreviousFile) {
    SeedRecordFile(Record({Group(1, 1, {})}));
    const std::string before = ReadFile(RecordFile());
    DataStore& store = MakeStore();
    // The hook runs when the new content is written but not yet renamed over the target. Throwing
    // there stands for a failed write, which Save has to catch and log itself.
    SetBeforeRenameHookForTesting([] { throw std::runtime_error("disk full"); });
    core::LogCapture log;
    const OfflineData other = Record({Group(2, 2, {})});
    store.Save(texts::DataFileName, &other);
    // The hook is global to the process; left in place it would make saves in later tests fail.
    SetBeforeRenameHookForTesting({});
    EXPECT_EQ(ReadFile(RecordFile()), before);
    EXPECT_EQ(log.Count(texts::SaveFailedPrefix), 1);
    // No unfinished file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folders_.Store()), fs::directory_iterator()), 1);
}

// Without a server or a pool, so that the forked child is the only thread there is.
TEST(DataStoreCrash, CrashBetweenWriteAndRenameLeavesThePreviousFile) {
    TempFolders folders;
    const fs::path file = folders.Store() / texts::DataFileName;
    const OfflineData previous = Record({Group(1, 1, {Entry(1, 1, "http://h/a.jpg")})});
    fs::create_directories(folders.Store());
    SeedRecordFile(previous);
    const std::string before = ReadFile(file);
    {
        DataStore store("http://127.0.0.1:9");
        const OfflineData next = Record({Group(2, 2, {})});
        // The "fast" style forks and runs the statement right away in the child, with the store
        // and folder made above; it relies on there being no other threads.
        GTEST_FLAG_SET(death_test_style, "fast");
        // The child sets the hook in its own memory, so the parent's saves are unaffected. _exit
        // skips destructors, which would otherwise remove the unfinished file, and code 7 proves
        // that the hook was reached.
        EXPECT_EXIT(
            {
                SetBeforeRenameHookForTesting([] { ::_exit(7); });
                store.Save(texts::DataFileName, &next);
            },
            ::testing::ExitedWithCode(7), "");
    }
    EXPECT_EQ(ReadFile(file), before);
    // Lists the folder anew on each call, as it is compared before and after the relaunch.
    const auto listing = [&folders] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folders.Store()))
            names.push_back(entry.path().filename().string());
        return names;
    };
    // The two names are the record file and the temporary file that the child had no chance to
    // remove.
    EXPECT_EQ(listing().size(), 2u) << "the crash left its unfinished file";
    // The next launch reads the previous record and clears the unfinished file away.
    DataStore relaunched("http://127.0.0.1:9");
    ASSERT_TRUE(relaunched.Data());
    EXPECT_EQ(*relaunched.Data(), previous);
    EXPECT_EQ(listing(), std::vector<std::string>{std::string(texts::DataFileName)});
}

// One update check with its inputs, the service's reply and what should come of it.
struct UpdateCase {
    const char* name;
    std::string header;
    std::string identifier;
    int status;
    std::string version;
    bool newer;
    // Independent of newer: the address is handed over whenever the service replied with a record,
    // even if its version is the same, older or no number.
    bool url_set;
    // Stays 0 when the session value or the identifier is empty, as the check then gives up before
    // it asks the service.
    int requests;
};

void PrintTo(const UpdateCase& c, std::ostream* os) {
    *os << c.name;
}

class CheckForUpdate : public DataStoreTest, public ::testing::WithParamInterface<UpdateCase> {};

TEST_P(CheckForUpdate, ComparesTheServiceVersion) {
    const UpdateCase& c = GetParam();
    {
        std::lock_guard lock(answers_.mutex);
        answers_.status = c.status;
        answers_.keyed = KeyedDocument(c.version, "http://h/update");
    }
    DataStore& store = MakeStore();
    // Starts non-empty so that the cases without an address prove that the check clears it.
    std::string url = "left over";
    // The running version is 23.0: "23.5" is newer, "23" equals it and is not, and "soon" cannot
    // be read as a number and counts as not newer.
    EXPECT_EQ(store.CheckForUpdate(c.header, c.identifier, 23.0F, url), c.newer);
    EXPECT_EQ(url, c.url_set ? "http://h/update" : "");
    EXPECT_EQ(ServiceRequests(), c.requests);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CheckForUpdate,
    ::testing::Values(UpdateCase{"NoSessionValue", "", "app", 200, "24", false, false, 0},
                      UpdateCase{"NoIdentifier", "s", "", 200, "24", false, false, 0},
                      UpdateCase{"Newer", "s", "app", 200, "23.5", true, true, 1},
                      UpdateCase{"Same", "s", "app", 200, "23", false, true, 1},
                      UpdateCase{"Older", "s", "app", 200, " 22.9 ", false, true, 1},
                      UpdateCase{"NotANumber", "s", "app", 200, "soon", false, true, 1},
                      UpdateCase{"RequestFailed", "s", "app", 404, "24", false, false, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DataStoreTest, SessionInfoAndUploadPassTheClientsResultsOn) {
    DataStore& store = MakeStore();
    const auto info = store.GetSessionInfo("ignored", "kiosk");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->First, "a");
    EXPECT_EQ(info->Third, std::nullopt);
    {
        // The server's thread wrote the posted body, so reading it here takes the lock as well.
        std::lock_guard lock(answers_.mutex);
        EXPECT_NE(answers_.posted.find("kiosk"), std::string::npos) << answers_.posted;
    }
    const std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xD9};
    EXPECT_EQ(store.UploadImage("s", -3, "photo.jpg", jpeg), "stored -3");
}

TEST_F(DataStoreTest, LowOnSpaceBelowOneGigabyte) {
    // One byte under the limit is low, exactly 1,000,000,000 is not, so the gigabyte is the
    // decimal one. The value changes between calls on the same store, which shows that the probe
    // is asked anew and its result not kept.
    std::atomic<int64_t> free_bytes = 999'999'999;
    DataStore& store = MakeStore([&free_bytes](const fs::path&) { return free_bytes.load(); });
    EXPECT_TRUE(store.IsLowOnSpace());
    free_bytes = 1'000'000'000;
    EXPECT_FALSE(store.IsLowOnSpace());
    EXPECT_EQ(store.FreeSpace(), 1'000'000'000);
}

TEST_F(DataStoreTest, FreeSpaceOfTheRealFileSystem) {
    DataStore& store = MakeStore();
    EXPECT_GT(store.FreeSpace(), 0);
}

TEST_F(DataStoreTest, CopiesTheBundledFolderTreeWhereItChanged) {
    const fs::path source = folders_.Bundle() / texts::BundleFolderName;
    const fs::path target = folders_.Documents() / texts::BundleFolderName;
    WriteFile(source / "index.html", "v1");
    WriteFile(source / "css" / "site.css", "body{}");
    WriteFile(source / "css" / "fonts" / "a.woff", "font");
    // A copy that differs from the bundle is overwritten, while user-notes.txt, which the bundle
    // does not have, must survive.
    WriteFile(target / "index.html", "stale");
    WriteFile(target / "user-notes.txt", "mine");

    core::LogCapture log;
    DataStore::CopyBundledFolder();

    EXPECT_EQ(ReadFile(target / "index.html"), "v1");
    EXPECT_EQ(ReadFile(target / "css" / "site.css"), "body{}");
    EXPECT_EQ(ReadFile(target / "css" / "fonts" / "a.woff"), "font");
    EXPECT_EQ(ReadFile(target / "user-notes.txt"), "mine");
    // One line for each copied file: the page, the stylesheet and the font. Folders are not
    // counted.
    EXPECT_EQ(log.Count(texts::CopiedBundleFilePrefix), 3);
    EXPECT_TRUE(FileHelper::ExistsInDocuments(std::string(texts::BundleFolderName) + "/css"));
    // Lookup goes by the path from Documents and does not search subfolders, so the bare file name
    // is not found.
    EXPECT_FALSE(FileHelper::ExistsInDocuments("site.css"));

    // The next launch finds every copy current and writes nothing.
    log.Clear();
    // No file has changed since the first copy, so a log line here would mean that current copies
    // are written again.
    DataStore::CopyBundledFolder();
    EXPECT_EQ(log.Count(texts::CopiedBundleFilePrefix), 0);

    // A changed original, and a copy changed in Documents, are both replaced from the bundle;
    // the copy's change keeps the size, so only its time tells it apart.
    const auto later = fs::file_time_type::clock::now() + std::chrono::hours(1);
    WriteFile(source / "index.html", "version 2");
    fs::last_write_time(source / "index.html", later);
    // Six characters, as many as "body{}", so comparing sizes alone would take this copy for
    // current.
    WriteFile(target / "css" / "site.css", "body{x");
    fs::last_write_time(target / "css" / "site.css", later);
    log.Clear();
    DataStore::CopyBundledFolder();
    EXPECT_EQ(ReadFile(target / "index.html"), "version 2");
    EXPECT_EQ(ReadFile(target / "css" / "site.css"), "body{}");
    // Just the page and the stylesheet; the untouched font is not copied again.
    EXPECT_EQ(log.Count(texts::CopiedBundleFilePrefix), 2);
}

// The cleanup has to reach subfolders too. It goes by the whole form of a temporary name, not just
// its prefix: ".partial-" with six more characters is removed here, while ".partial-notes.txt"
// stays as the user's file.
TEST_F(DataStoreTest, TheBundleCopyRemovesWhatAnInterruptedCopyLeft) {
    const fs::path source = folders_.Bundle() / texts::BundleFolderName;
    const fs::path target = folders_.Documents() / texts::BundleFolderName;
    WriteFile(source / "index.html", "v1");
    WriteFile(source / "css" / "site.css", "body{}");
    WriteFile(target / ".partial-Ab12Cd", "torn");
    WriteFile(target / "css" / ".partial-xY98zW", "torn");
    WriteFile(target / ".partial-notes.txt", "mine");
    DataStore::CopyBundledFolder();
    EXPECT_FALSE(fs::exists(target / ".partial-Ab12Cd"));
    EXPECT_FALSE(fs::exists(target / "css" / ".partial-xY98zW"));
    EXPECT_EQ(ReadFile(target / ".partial-notes.txt"), "mine");
}

// A bundle without the folder is no error: nothing is logged, and no empty folder appears in
// Documents.
TEST_F(DataStoreTest, BundleWithoutTheFolderCopiesNothing) {
    core::LogCapture log;
    DataStore::CopyBundledFolder();
    EXPECT_FALSE(fs::exists(folders_.Documents() / texts::BundleFolderName));
    EXPECT_EQ(log.Lines(), std::vector<std::string>{});
}

}  // namespace
}  // namespace exhibra::app::data
