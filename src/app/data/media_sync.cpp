// The media sync of the data store: local copies of the entries' files, and the folder limit.
#include <fnmatch.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <vector>

#include "app/data/atomic_file.h"
#include "app/data/data_store.h"
#include "app/data/file_name.h"
#include "app/data/texts.h"
#include "core/log.h"

namespace exhibra::app::data {
namespace {

namespace fs = std::filesystem;

std::string Line(std::initializer_list<std::string_view> pieces) {
    std::string line;
    for (std::string_view piece : pieces)
        line += piece;
    return line;
}

core::DateTime LocalTimeOf(fs::file_time_type time) {
    const auto since_epoch = std::chrono::file_clock::to_sys(time).time_since_epoch();
    const auto ticks =
        std::chrono::duration_cast<std::chrono::duration<int64_t, std::ratio<1, 10'000'000>>>(
            since_epoch)
            .count();
    const int64_t seconds = ticks / core::DateTime::kTicksPerSecond;
    const int64_t rest = ticks % core::DateTime::kTicksPerSecond;
    // Whole seconds first, so that times before the epoch round the same way.
    return rest >= 0 ? core::DateTime::LocalFromUnixSeconds(seconds).AddTicks(rest)
                     : core::DateTime::LocalFromUnixSeconds(seconds - 1)
                           .AddTicks(rest + core::DateTime::kTicksPerSecond);
}

}  // namespace

fs::path DataStore::LocalCopyPath(std::string_view url) const {
    const auto name = LocalFileName(url);
    if (!name)
        throw std::invalid_argument(Line({texts::RefusedFileNameMessage, url}));
    return folder_ / *name;
}

void DataStore::SyncFileGroup(int32_t groupKey, int32_t groupSubKey) {
    try {
        core::Log(texts::LogSyncFileGroup);
        const auto group = FindFileGroup(groupKey, groupSubKey);
        if (!group)
            return;
        for (const service::FileEntry& entry : group->Files)
            SyncEntry(texts::SyncFileGroupPrefix, entry.Url);
    } catch (const std::exception& error) {
        core::LogFailure(texts::SyncFileGroupFailedPrefix, error);
    }
}

void DataStore::SyncAll() {
    try {
        core::Log(texts::LogSyncAll);
        // The record never changes once current; a refresh meanwhile swaps in another.
        const auto data = Data();
        if (!data || !data->Groups)
            return;
        for (const service::FileGroup& group : *data->Groups) {
            for (const service::FileEntry& entry : group.Files)
                SyncEntry(texts::SyncAllPrefix, entry.Url);
        }
    } catch (const std::exception& error) {
        core::LogFailure(texts::SyncAllFailedPrefix, error);
    }
}

void DataStore::SyncEntry(std::string_view prefix, const std::string& url) {
    // One look at the copy answers both questions: a sync of up-to-date copies costs little
    // more than its requests.
    const std::optional<core::DateTime> local = LocalCopyTime(url);
    if (!local) {
        DownloadFile(url);
        return;
    }
    const core::DateTime remote = GetRemoteLastModified(url);
    if (local->Ticks() < remote.Ticks()) {
        core::Log(Line({prefix, url, texts::SyncDownloadSuffix}));
        DownloadFile(url);
    } else {
        core::Log(Line({prefix, url, texts::SyncUpToDateSuffix}));
    }
}

std::optional<core::DateTime> DataStore::LocalCopyTime(std::string_view url) const {
    std::error_code error;
    fs::file_time_type time;
    try {
        time = fs::last_write_time(LocalCopyPath(url), error);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (error)
        return std::nullopt;
    const core::DateTime result = LocalTimeOf(time);
    core::Log(Line({texts::LocalTimePrefix, core::FormatGeneral(result)}));
    return result;
}

bool DataStore::FileExists(std::string_view url) const {
    try {
        return fs::exists(LocalCopyPath(url));
    } catch (const std::exception&) {
        return false;
    }
}

core::DateTime DataStore::GetLocalLastModified(std::string_view url) const {
    core::DateTime result = core::DateTime::MinValue();
    try {
        result = LocalTimeOf(fs::last_write_time(LocalCopyPath(url)));
        core::Log(Line({texts::LocalTimePrefix, core::FormatGeneral(result)}));
    } catch (const std::exception& error) {
        core::LogFailure(texts::LocalTimeFailedPrefix, error);
    }
    return result;
}

core::DateTime DataStore::GetRemoteLastModified(std::string_view url) const {
    core::DateTime result = core::DateTime::MinValue();
    try {
        core::Log(Line({texts::RemoteRequestPrefix, url, texts::RequestSuffix}));
        const HeaderResponse response =
            media_.RequestHeaders(std::string(url), texts::ProbeMethodName);
        if (response.Status == 200) {
            result = response.LastModified
                         ? core::DateTime::LocalFromUnixSeconds(*response.LastModified)
                         : core::LocalNow();
            core::Log(Line({texts::RemoteTimePrefix, core::FormatGeneral(result)}));
        } else {
            core::Log(
                Line({texts::RemoteStatusPrefix, response.StatusText, texts::RemoteStatusSuffix}));
        }
    } catch (const std::exception& error) {
        core::LogFailure(texts::RemoteFailedPrefix, error);
    }
    return result;
}

void DataStore::DownloadFile(std::string_view url) {
    try {
        core::Log(Line({texts::DownloadPrefix, url, texts::RequestSuffix}));
        // The name is settled before anything is fetched: a URL whose name could leave the
        // store folder is refused outright.
        const fs::path path = LocalCopyPath(url);
        // The body goes straight into the replacement's temporary file, whatever its size; the
        // copy is replaced whole or not at all.
        FileReplacement replacement(path);
        media_.Download(std::string(url),
                        [&replacement](std::string_view piece) { replacement.Append(piece); });
        core::Log(texts::LogDownloadStep);
        core::Log(Line(
            {texts::DownloadWritePrefix, path.filename().string(), texts::DownloadWriteSuffix}));
        replacement.Commit();
        core::Log(texts::LogDownloadStep);
    } catch (const std::exception& error) {
        core::LogFailure(texts::DownloadFailedPrefix, error);
    }
}

void DataStore::EnforceFolderLimit() {
    try {
        struct Listed {
            fs::path path;
            fs::file_time_type time;
            int64_t length;
        };
        std::vector<Listed> files;
        const std::string pattern(texts::FolderLimitPattern);
        for (const fs::directory_entry& entry : fs::directory_iterator(folder_)) {
            if (!entry.is_regular_file())
                continue;
            const std::string name = entry.path().filename().string();
            if (::fnmatch(pattern.c_str(), name.c_str(), FNM_PERIOD) != 0)
                continue;
            files.push_back(
                {entry.path(), entry.last_write_time(), static_cast<int64_t>(entry.file_size())});
        }
        std::stable_sort(files.begin(), files.end(),
                         [](const Listed& a, const Listed& b) { return a.time < b.time; });
        int64_t total = 0;
        for (const Listed& file : files)
            total += file.length;
        if (total < kFolderLimitBytes)
            return;
        core::Log(texts::LogFolderLimit);
        int64_t freed = 0;
        for (const Listed& file : files) {
            core::Log(Line({texts::FolderLimitDeletePrefix, file.path.filename().string(),
                            texts::FolderLimitDeleteSuffix}));
            fs::remove(file.path);
            core::Log(texts::LogFolderLimitDeleted);
            freed += file.length;
            if (freed >= kFolderTrimBytes)
                break;
        }
    } catch (const std::exception& error) {
        core::LogFailure(texts::FolderLimitFailedPrefix, error);
    }
}

}  // namespace exhibra::app::data
