/*
 * Keeps the current offline record, in memory and in a file, and passes calls on to the service
 * client, turning their exceptions into log lines and empty results. A refresh is one pool task:
 * FetchData builds a new record without the lock, then OnRefreshCompleted puts it in place under
 * lock_ and saves it. Records are replaced whole and not edited, so a pointer from Data() stays
 * usable after a refresh. Background work is counted under work_mutex_, and the destructor waits
 * for that count to reach zero.
 */
#include "app/data/data_store.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "app/data/atomic_file.h"
#include "app/data/file_helper.h"
#include "app/data/store_folder.h"
#include "app/data/texts.h"
#include "core/files.h"
#include "core/log.h"
#include "core/numbers.h"
#include "platform/paths.h"

namespace exhibra::app::data {
namespace {

namespace fs = std::filesystem;

// Counts the blocks open to unprivileged processes, in units of f_frsize: 250,000 blocks of 4,096
// bytes give 1,024,000,000. Both factors are widened first, so the product is computed in 64 bits.
int64_t FileSystemFreeSpace(const fs::path& folder) {
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0) {
        throw std::system_error(errno, std::generic_category(),
                                "no file-system attributes for " + folder.string());
    }
    return static_cast<int64_t>(info.f_bavail) * static_cast<int64_t>(info.f_frsize);
}

}  // namespace

// The store keeps only a reference to the pool, so a pool given in the options must outlive it.
DataStore::DataStore(std::string baseUrl, DataStoreOptions options)
    : client_(std::move(baseUrl), std::move(options.Client)),
      pool_(options.Pool != nullptr ? *options.Pool : core::WorkerPool::Shared()),
      media_(options.MediaIdleTimeout),
      free_space_(options.FreeSpaceProbe ? std::move(options.FreeSpaceProbe)
                                         : FileSystemFreeSpace) {
    folder_ = StoreFolder();
    if (!fs::is_directory(folder_))
        fs::create_directories(folder_);
    // Nothing of ours writes here yet; leftovers of a crash would only take up space.
    RemoveUnfinishedFiles(folder_);
    // LoadFile does not take lock_ itself, so it can be called with the lock held. A null result
    // is a normal start without a record.
    std::lock_guard lock(lock_);
    data_ = LoadFile(texts::DataFileName);
}

// Posted tasks hold a plain pointer to this store. Waiting in the body keeps the members alive
// until the last task has gone.
DataStore::~DataStore() {
    WaitForBackgroundWork();
}

void DataStore::CopyBundledFolder() {
    try {
        FileHelper::CopyBundleFolder(texts::BundleFolderName);
    } catch (const std::exception& error) {
        core::LogFailure(texts::CopyBundledFolderFailedPrefix, error);
    }
}

// --- Queries ------------------------------------------------------------------------------------

std::shared_ptr<const OfflineData> DataStore::Data() const {
    std::lock_guard lock(lock_);
    return data_;
}

// Works on a snapshot, so IsValid runs without the lock and a refresh in between cannot pull the
// record away.
bool DataStore::HasValidData() const {
    const auto data = Data();
    return data && data->IsValid();
}

core::DateTime DataStore::Timestamp() const {
    std::lock_guard lock(lock_);
    return data_ ? data_->Timestamp : core::DateTime::MinValue();
}

int64_t DataStore::FreeSpace() const {
    return free_space_(platform::DocumentsFolder());
}

// The limit itself is not low: exactly 1,000,000,000 free bytes give false.
bool DataStore::IsLowOnSpace() const {
    return FreeSpace() < kLowSpaceBytes;
}

// Both keys must match. The clone is made under the lock.
std::optional<service::FileGroup> DataStore::FindFileGroup(int32_t groupKey,
                                                           int32_t groupSubKey) const {
    std::lock_guard lock(lock_);
    if (!data_ || !data_->Groups)
        return std::nullopt;
    for (const service::FileGroup& group : *data_->Groups) {
        if (group.GroupKey == groupKey && group.GroupSubKey == groupSubKey)
            return group.Clone();
    }
    return std::nullopt;
}

// Searches the groups in order and each group's files in order, so an entry listed in two groups
// is taken from the earlier one.
std::optional<service::FileEntry> DataStore::FindFileEntry(int32_t fileKey,
                                                           int32_t fileSubKey) const {
    std::lock_guard lock(lock_);
    if (!data_ || !data_->Groups)
        return std::nullopt;
    for (const service::FileGroup& group : *data_->Groups) {
        for (const service::FileEntry& entry : group.Files) {
            if (entry.FileKey == fileKey && entry.FileSubKey == fileSubKey)
                return entry.Clone();
        }
    }
    return std::nullopt;
}

// --- Service operations -------------------------------------------------------------------------

bool DataStore::CheckForUpdate(std::string_view headerValue, std::string_view appIdentifier,
                               float currentVersion, std::string& updateUrl) const {
    // Cleared first, so a caller's old address does not survive an early return or a failed
    // request.
    updateUrl.clear();
    try {
        core::Log(fmt::runtime(texts::LogCheckForUpdate), appIdentifier, currentVersion);
        if (headerValue.empty() || appIdentifier.empty())
            return false;
        const auto record = client_.GetByKey(headerValue, appIdentifier);
        if (!record)
            return false;
        core::Log(fmt::runtime(texts::LogServiceVersion), record->FirstValue, record->SecondValue);
        // Set before the version is parsed and compared, so it can be filled although the result
        // is false; callers go by the result.
        updateUrl = record->SecondValue;
        // The double is narrowed before the comparison: 1.3 as a double is greater than 1.3 as a
        // float, so without the cast an equal version would count as newer.
        const auto version = core::ParseLocaleDouble(record->FirstValue);
        // Ends in the catch below, so an unreadable version is logged and means no update.
        if (!version)
            throw std::invalid_argument(std::string(texts::NotAVersionMessage) +
                                        record->FirstValue);
        // Single precision, as the version is given.
        return static_cast<float>(*version) > currentVersion;
    } catch (const std::exception& error) {
        core::LogFailure(texts::CheckForUpdateFailedPrefix, error);
        return false;
    }
}

std::optional<service::FirstThreeFieldRecord> DataStore::GetSessionInfo(
    std::string_view /*headerValue*/, std::string_view value) const {
    try {
        return client_.PostValue(value);
    } catch (const std::exception& error) {
        core::LogFailure(texts::SessionInfoFailedPrefix, error);
        return std::nullopt;
    }
}

std::optional<std::string> DataStore::UploadImage(std::string_view headerValue, int32_t id,
                                                  std::string_view fileName,
                                                  std::span<const uint8_t> data) const {
    try {
        return client_.UploadFile(headerValue, id, fileName, data);
    } catch (const std::exception& error) {
        core::LogFailure(texts::UploadImageFailedPrefix, error);
        return std::nullopt;
    }
}

// --- Background work ----------------------------------------------------------------------------

std::shared_ptr<void> DataStore::HoldWork() {
    {
        // Counted before the task reaches the pool, so a wait that starts right after Post already
        // sees the work.
        std::lock_guard lock(work_mutex_);
        ++pending_work_;
    }
    // The pointer serves only to carry the deleter, which lowers the count and deletes nothing. If
    // making the shared_ptr throws, the standard has the deleter run too, so the count stays
    // balanced.
    return std::shared_ptr<void>(this, [](DataStore* store) {
        // Notified under the lock: a waiting destructor goes on only once this is done.
        std::lock_guard lock(store->work_mutex_);
        if (--store->pending_work_ == 0)
            store->work_done_.notify_all();
    });
}

void DataStore::Post(std::function<void()> work) {
    // The hold belongs to the task object: it is released when the last copy of the task is
    // destroyed, not when work() returns.
    pool_.Post([hold = HoldWork(), work = std::move(work)] { work(); });
}

// Must not be called from a task of this store, whose own hold would keep the count above zero for
// ever. Work posted during the wait prolongs it.
void DataStore::WaitForBackgroundWork() {
    std::unique_lock lock(work_mutex_);
    work_done_.wait(lock, [this] { return pending_work_ == 0; });
}

void DataStore::BeginRefresh(std::string value) {
    // Both steps run one after the other on the same worker. The value is moved into the task
    // because the caller returns before it is used.
    Post([this, value = std::move(value)] { OnRefreshCompleted(FetchData(value)); });
}

void DataStore::BeginSyncFileGroup(int32_t groupKey, int32_t groupSubKey) {
    Post([this, groupKey, groupSubKey] { StartSyncFileGroup(groupKey, groupSubKey, {}); });
}

void DataStore::BeginSyncAll() {
    Post([this] { StartSyncAll({}); });
}

// --- Refresh ------------------------------------------------------------------------------------

std::shared_ptr<OfflineData> DataStore::FetchData(std::string_view value) {
    // Touches neither data_ nor lock_, so queries go on answering from the old record while the
    // request is under way.
    try {
        core::Log(texts::LogFetchData);
        auto record = std::make_shared<OfflineData>();
        record->Groups = client_.GetFirstResource(value);
        // Stamped after the reply has come, so the time is that of the finished fetch and not of
        // its start.
        record->Timestamp = core::LocalNow();
        return record;
    } catch (const std::exception& error) {
        core::LogFailure(texts::FetchDataFailedPrefix, error);
        return nullptr;
    }
}

void DataStore::OnRefreshCompleted(std::shared_ptr<OfflineData> result) {
    try {
        core::Log(texts::LogRefreshCompleted);
        // A failed fetch arrives here as null; the old record and its file then stay as they are.
        if (!result || !result->IsValid())
            return;
        std::lock_guard lock(lock_);
        // Readers that took the previous record through Data() keep it alive until they let go of
        // it.
        data_ = std::move(result);
        // Under the lock, so that the file and the record always change together.
        Save(texts::DataFileName, data_.get());
        core::Log(texts::LogRefreshSaved);
    } catch (const std::exception& error) {
        core::LogFailure(texts::RefreshFailedPrefix, error);
    }
}

// --- Record file --------------------------------------------------------------------------------

std::shared_ptr<OfflineData> DataStore::LoadFile(std::string_view name) const {
    try {
        const fs::path path = folder_ / name;
        // A missing file is expected, as on a first start, and is not logged; a file that cannot
        // be read or parsed goes to the catch and also gives null.
        if (!fs::exists(path))
            return nullptr;
        return std::make_shared<OfflineData>(ReadRecordDocument(core::ReadWholeFile(path)));
    } catch (const std::exception& error) {
        core::LogFailure(texts::LoadFailedPrefix, error);
        return nullptr;
    }
}

void DataStore::Save(std::string_view name, const OfflineData* record) const {
    // Without a record the existing file is left alone, not emptied.
    if (record == nullptr)
        return;
    try {
        // Built whole before the file is touched; the old file stays until the rename.
        const std::string document = WriteRecordDocument(*record);
        // Throws when the replacement fails; the catch logs it, so callers such as
        // OnRefreshCompleted see no exception from here.
        ReplaceFileContent(folder_ / name, document);
    } catch (const std::exception& error) {
        core::LogFailure(texts::SaveFailedPrefix, error);
    }
}

}  // namespace exhibra::app::data
