/*
 * Writes new content into a temporary file beside the target and renames it over the target.
 * Pieces pass from Append, perhaps by way of the memory buffer, to Write and on to the file;
 * Commit then flushes, closes and renames, in that order. An object serves for one Commit, after
 * which Append and Commit throw std::logic_error.
 */
#include "app/data/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include "app/data/texts.h"

namespace exhibra::app::data {
namespace {

std::mutex hook_mutex;
std::function<void()> before_rename_hook;

// Reads errno, so it must be called directly after the failing system call.
[[noreturn]] void Fail(const std::string& what, const std::filesystem::path& path) {
    throw std::system_error(errno, std::generic_category(), what + " " + path.string());
}

}  // namespace

// The temporary file shares the target's folder because rename cannot cross file systems; a bare
// file name gives ".".
FileReplacement::FileReplacement(const std::filesystem::path& path, size_t held_bytes)
    : target_(path),
      folder_(path.has_parent_path() ? path.parent_path() : std::filesystem::path(".")),
      held_bytes_(held_bytes) {}

void FileReplacement::Open() {
    if (finished_)
        throw std::logic_error("the replacement is finished");
    if (fd_ >= 0)
        return;
    std::string pattern = (folder_ / texts::TempFilePattern).string();
    // mkostemp writes the chosen name into pattern. temp_ takes it only on success, so the
    // destructor never unlinks a file that was not made.
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0)
        Fail("cannot create a temporary file in", folder_);
    temp_ = pattern;
}

FileReplacement::~FileReplacement() {
    if (fd_ >= 0)
        ::close(fd_);
    if (!temp_.empty())
        ::unlink(temp_.c_str());
}

void FileReplacement::Append(std::string_view bytes) {
    if (finished_)
        throw std::logic_error("the replacement is finished");
    // held_ never outgrows held_bytes_, so the subtraction cannot wrap. With a limit of 10 and 6
    // bytes held, 4 more are kept, while 5 more make the file and go out after the 6.
    if (fd_ < 0 && bytes.size() <= held_bytes_ - held_.size()) {
        held_.append(bytes);
        return;
    }
    Open();
    Write(bytes);
}

// The file is open; what waited in memory goes first.
void FileReplacement::Write(std::string_view bytes) {
    if (!held_.empty()) {
        // Emptied before the nested call, which would otherwise recurse without end.
        const std::string held = std::exchange(held_, {});
        Write(held);
    }
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            Fail("cannot write", temp_);
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

void FileReplacement::Commit() {
    // Makes the file even when nothing was appended; the target then becomes empty.
    Open();
    finished_ = true;
    Write({});
    if (::fsync(fd_) != 0)
        Fail("cannot flush", temp_);
    // Given up before the close, so the destructor cannot close the same descriptor again if this
    // one fails.
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0)
        Fail("cannot close", temp_);
    {
        // The hook runs with hook_mutex held, so it must not set a hook itself.
        std::lock_guard lock(hook_mutex);
        if (before_rename_hook)
            before_rename_hook();
    }
    if (::rename(temp_.c_str(), target_.c_str()) != 0)
        Fail("cannot replace", target_);
    temp_.clear();
    // Makes the rename itself survive a power loss; the data is on disk already.
    const int dir = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

void ReplaceFileContent(const std::filesystem::path& path, std::string_view bytes) {
    FileReplacement replacement(path);
    replacement.Append(bytes);
    replacement.Commit();
}

bool IsUnfinishedFileName(std::string_view name) {
    const std::string_view pattern = texts::TempFilePattern;
    // mkostemp changes only the X's and keeps the length: with a pattern "tmp-XXXXXX", the name
    // "tmp-a1B2c3" has the form and "tmp-a1" is too short.
    const std::string_view prefix = pattern.substr(0, pattern.find('X'));
    return name.size() == pattern.size() && name.starts_with(prefix);
}

void RemoveUnfinishedFiles(const std::filesystem::path& folder) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (IsUnfinishedFileName(entry.path().filename().string()) &&
            entry.is_regular_file(error)) {
            std::filesystem::remove(entry.path(), error);
        }
    }
}

void SetBeforeRenameHookForTesting(std::function<void()> hook) {
    std::lock_guard lock(hook_mutex);
    before_rename_hook = std::move(hook);
}

}  // namespace exhibra::app::data
