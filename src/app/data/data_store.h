// The application's offline store: the current record, the service client and the media copies.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/data/media_http.h"
#include "app/data/offline_data.h"
#include "core/date_time.h"
#include "core/worker_pool.h"
#include "service/json_records.h"
#include "service/service_client.h"

namespace exhibra::app::data {

struct DataStoreOptions {
    // Where background work runs (a sync's start and each download's flush and rename
    // included); null means the shared pool.
    core::WorkerPool* Pool = nullptr;
    // Free bytes of the file system holding a folder; null asks the file system.
    std::function<int64_t(const std::filesystem::path&)> FreeSpaceProbe;
    service::ServiceClientSettings Client;
    // A media request ends once nothing has arrived for this long.
    std::chrono::milliseconds MediaIdleTimeout = MediaHttp::kIdleTimeout;
};

class DataStore {
  public:
    // Makes the store folder when missing (a failure throws) and loads the record file.
    explicit DataStore(std::string baseUrl, DataStoreOptions options = {});
    // Waits for this store's background work to finish.
    ~DataStore();
    DataStore(const DataStore&) = delete;
    DataStore& operator=(const DataStore&) = delete;

    // Copies the bundled folder into Documents; a failure is logged.
    static void CopyBundledFolder();

    const std::filesystem::path& Folder() const { return folder_; }

    // --- Queries ----------------------------------------------------------------------------
    bool HasValidData() const;
    // The current record's time; the minimum date-time without a record.
    core::DateTime Timestamp() const;
    // Free bytes of the file system that holds Documents; a failure throws.
    int64_t FreeSpace() const;
    // Less than 1,000,000,000 bytes free.
    bool IsLowOnSpace() const;
    // Copies of the first match in list order, or nullopt.
    std::optional<service::FileGroup> FindFileGroup(int32_t groupKey, int32_t groupSubKey) const;
    std::optional<service::FileEntry> FindFileEntry(int32_t fileKey, int32_t fileSubKey) const;
    // The current record itself, never changed once current; null without one.
    std::shared_ptr<const OfflineData> Data() const;

    // --- Service operations (block the calling thread; never call them on the main thread) --
    // Whether the service knows a version above `currentVersion`; `updateUrl` tells where.
    bool CheckForUpdate(std::string_view headerValue, std::string_view appIdentifier,
                        float currentVersion, std::string& updateUrl) const;
    // The client posts with its own fixed header value; `headerValue` takes no part.
    std::optional<service::FirstThreeFieldRecord> GetSessionInfo(std::string_view headerValue,
                                                                 std::string_view value) const;
    // The service's reply text (empty when the upload failed); nullopt when a failure escaped.
    std::optional<std::string> UploadImage(std::string_view headerValue, int32_t id,
                                           std::string_view fileName,
                                           std::span<const uint8_t> data) const;

    // --- Background operations: return at once, the work runs on a worker thread ----------
    // Any number of syncs go on at once: each walks its entries one after the other, and a
    // request in flight holds no thread (six to a host are in flight, the others wait their
    // turn holding no socket and no file). The brief steps between two requests run on the
    // media I/O thread, what waits for the disk on the pool.
    void BeginRefresh(std::string value);
    void BeginSyncFileGroup(int32_t groupKey, int32_t groupSubKey);
    void BeginSyncAll();
    // Blocks until the background work this store started has finished.
    void WaitForBackgroundWork();

    // --- Refresh steps ----------------------------------------------------------------------
    // A record of the service's groups stamped with the local time; null on a failure.
    std::shared_ptr<OfflineData> FetchData(std::string_view value);
    // Makes a valid result current and saves it; anything else changes nothing.
    void OnRefreshCompleted(std::shared_ptr<OfflineData> result);

    // --- Record file ------------------------------------------------------------------------
    // The record in Folder/`name`; null when the file is missing or cannot be read.
    std::shared_ptr<OfflineData> LoadFile(std::string_view name) const;
    // Replaces Folder/`name` whole with the record; failures are logged.
    void Save(std::string_view name, const OfflineData* record) const;

    // --- Media sync -------------------------------------------------------------------------
    // These block the calling thread until done, while a download's last step runs on the pool:
    // never call them from a thread of that pool.
    void SyncFileGroup(int32_t groupKey, int32_t groupSubKey);
    void SyncAll();
    bool FileExists(std::string_view url) const;
    core::DateTime GetLocalLastModified(std::string_view url) const;
    core::DateTime GetRemoteLastModified(std::string_view url);
    void DownloadFile(std::string_view url);
    // Above 1,000,000,000 bytes of files, deletes the oldest until 100,000,000 are freed.
    void EnforceFolderLimit();

    static constexpr int64_t kLowSpaceBytes = 1'000'000'000;
    static constexpr int64_t kFolderLimitBytes = 1'000'000'000;
    static constexpr int64_t kFolderTrimBytes = 100'000'000;

  private:
    struct Walk;
    // Counts as background work until the last copy goes.
    std::shared_ptr<void> HoldWork();
    void Post(std::function<void()> work);
    // Start the steps of a sync; `done` runs when the walk has ended.
    void StartSyncFileGroup(int32_t groupKey, int32_t groupSubKey, std::function<void()> done);
    void StartSyncAll(std::function<void()> done);
    // Handles the walk's entries from the next one on, until one waits for a request.
    void Continue(const std::shared_ptr<Walk>& walk);
    // What a Last-Modified request came to: the server's time as an instant (UTC), the minimum
    // date-time when it is not known; and the line that tells it, when it is not the time's
    // (that one is made only when said: RemoteLine).
    struct RemoteTime {
        core::DateTime time = core::DateTime::MinValue();
        std::optional<std::string> line;
    };
    static std::string RemoteLine(const RemoteTime& remote);
    // Start the request of the operation of that name; `then` runs once it has ended: for a
    // download on the pool, after the copy is replaced; for the Last-Modified request on the
    // I/O thread, so it must be brief. StartDownload returns false, without running `then`,
    // when it ended at once. The Last-Modified request logs nothing of its own: its caller says
    // the request and the answer (RemoteLine); `meanwhile` runs on the I/O thread while the
    // request waits for its answer.
    bool StartDownload(const std::string& url, std::function<void()> then);
    void StartRemoteLastModified(const std::string& url, std::function<void(RemoteTime)> then,
                                 std::function<void()> meanwhile = {});
    // One look at an entry's copy: its last write time as an instant (UTC), nullopt when there is
    // no copy to look at (FileExists would say false); and the line GetLocalLastModified would
    // log for it, empty then.
    struct CopyLook {
        std::optional<core::DateTime> time;
        std::string line;
    };
    CopyLook LookAtCopy(std::string_view url) const;
    // Folder joined with the URL's local file name; throws when the name is refused.
    std::filesystem::path LocalCopyPath(std::string_view url) const;

    std::filesystem::path folder_;
    std::shared_ptr<const OfflineData> data_;  // guarded by lock_
    service::ServiceClient client_;
    mutable std::mutex lock_;

    core::WorkerPool& pool_;
    MediaHttp media_;
    std::function<int64_t(const std::filesystem::path&)> free_space_;
    std::mutex work_mutex_;
    std::condition_variable work_done_;
    int pending_work_ = 0;
};

}  // namespace exhibra::app::data
