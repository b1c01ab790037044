// The media sync of the data store: local copies of the entries' files, and the folder limit.
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "app/data/atomic_file.h"
#include "app/data/data_store.h"
#include "app/data/file_name.h"
#include "app/data/sync_support.h"
#include "app/data/texts.h"
#include "core/log.h"

namespace exhibra::app::data {

using sync::Line;
using sync::Outcome;
using sync::RequestLine;

namespace {

namespace fs = std::filesystem;

// A download up to this size is kept in memory until it is whole (see StartDownload).
constexpr size_t kHeldDownloadBytes = 256 << 10;

using Ticks = std::chrono::duration<int64_t, std::ratio<1, core::DateTime::kTicksPerSecond>>;

// Times are compared as instants: local wall-clock ticks repeat in the hour the clocks go back,
// where a later change could look older than the copy. Only what the log shows is local.
core::DateTime InstantOf(std::chrono::system_clock::time_point time) {
    return core::DateTime(core::DateTime::kUnixEpochTicks +
                              std::chrono::duration_cast<Ticks>(time.time_since_epoch()).count(),
                          core::DateTimeKind::Utc);
}

core::DateTime InstantOf(fs::file_time_type time) {
    return InstantOf(std::chrono::time_point_cast<std::chrono::system_clock::duration>(
        std::chrono::file_clock::to_sys(time)));
}

core::DateTime LocalTimeOf(core::DateTime instant) {
    const int64_t ticks = instant.Ticks() - core::DateTime::kUnixEpochTicks;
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

DataStore::CopyLook DataStore::LookAtCopy(std::string_view url) const {
    std::optional<std::string> name;
    try {
        name = LocalFileName(url);
    } catch (const std::exception&) {
        return {};
    }
    if (!name)
        return {};
    // The path as text: a path object splits the folder into its parts again for every entry.
    std::string path = folder_.native();
    path += '/';
    path += *name;
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return {};
    const core::DateTime time = InstantOf(std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(status.st_mtim.tv_sec) +
            std::chrono::nanoseconds(status.st_mtim.tv_nsec))));
    return {time, Line({texts::LocalTimePrefix, core::FormatGeneral(LocalTimeOf(time))})};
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
        result = LocalTimeOf(InstantOf(fs::last_write_time(LocalCopyPath(url))));
        core::Log(Line({texts::LocalTimePrefix, core::FormatGeneral(result)}));
    } catch (const std::exception& error) {
        core::LogFailure(texts::LocalTimeFailedPrefix, error);
    }
    return result;
}

core::DateTime DataStore::GetRemoteLastModified(std::string_view url) {
    Outcome<core::DateTime> result;
    const std::string whole(url);
    core::Log(RequestLine(whole));
    StartRemoteLastModified(whole, [&result](RemoteTime remote) {
        core::Log(RemoteLine(remote));
        result.Set(remote.time == core::DateTime::MinValue() ? remote.time
                                                             : LocalTimeOf(remote.time));
    });
    return result.Wait();
}

std::string DataStore::RemoteLine(const RemoteTime& remote) {
    if (remote.line)
        return *remote.line;
    return Line({texts::RemoteTimePrefix, core::FormatGeneral(LocalTimeOf(remote.time))});
}

void DataStore::StartRemoteLastModified(const std::string& url,
                                        std::function<void(RemoteTime)> then,
                                        std::function<void()> meanwhile) {
    // Brief: it runs on the I/O thread, and so does the walk it goes on with up to its next
    // request, so that an up-to-date entry costs no hand-over between threads.
    auto answered = [hold = HoldWork(), then = std::move(then)](HeaderResponse response,
                                                                std::exception_ptr failure) {
        RemoteTime result;
        try {
            if (failure)
                std::rethrow_exception(failure);
            if (response.Status == 200) {
                result.time = response.LastModified
                                  ? core::DateTime::FromUnixSeconds(*response.LastModified)
                                  : InstantOf(std::chrono::system_clock::now());
            } else {
                result.line = Line(
                    {texts::RemoteStatusPrefix, response.StatusText, texts::RemoteStatusSuffix});
            }
        } catch (const std::exception& error) {
            result.line = Line({texts::RemoteFailedPrefix, error.what()});
        }
        then(std::move(result));
    };
    media_.RequestHeaders(url, texts::ProbeMethodName, std::move(answered), std::move(meanwhile));
}

void DataStore::DownloadFile(std::string_view url) {
    Outcome<bool> ended;
    if (StartDownload(std::string(url), [&ended] { ended.Set(true); }))
        ended.Wait();
}

bool DataStore::StartDownload(const std::string& url, std::function<void()> then) {
    std::shared_ptr<FileReplacement> replacement;
    fs::path path;
    try {
        core::Log(Line({texts::DownloadPrefix, url, texts::RequestSuffix}));
        // The name is settled before anything is fetched: a URL whose name could leave the
        // store folder is refused outright.
        path = LocalCopyPath(url);
        // The body goes into the replacement's temporary file as it comes, whatever its size,
        // and that file is made only when the body begins: a sync waiting for its turn holds
        // none. A small body waits in memory instead and its file is made where the copy is
        // replaced, on the pool: making files waits for the disk's journal, which the flushes
        // of other downloads keep busy, and the I/O thread serves every download at once. The
        // copy is replaced whole or not at all.
        replacement = std::make_shared<FileReplacement>(path, kHeldDownloadBytes);
    } catch (const std::exception& error) {
        core::LogFailure(texts::DownloadFailedPrefix, error);
        return false;
    }
    // The sink lets its copy go before this runs, so the step below holds the last one: the
    // temporary file is gone before the walk goes on.
    auto fetched = [this, hold = HoldWork(), replacement, path,
                    then = std::move(then)](std::exception_ptr failure) mutable {
        // Flushing and renaming wait for the disk: not on the I/O thread.
        Post([replacement = std::move(replacement), path, failure = std::move(failure),
              then]() mutable {
            try {
                if (failure)
                    std::rethrow_exception(failure);
                core::Log(texts::LogDownloadStep);
                core::Log(Line({texts::DownloadWritePrefix, path.filename().string(),
                                texts::DownloadWriteSuffix}));
                replacement->Commit();
                core::Log(texts::LogDownloadStep);
            } catch (const std::exception& error) {
                core::LogFailure(texts::DownloadFailedPrefix, error);
            }
            replacement.reset();
            then();
        });
    };
    media_.Download(
        url,
        [replacement = std::move(replacement)](std::string_view piece) {
            replacement->Append(piece);
        },
        std::move(fetched));
    return true;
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
