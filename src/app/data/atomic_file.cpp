#include "app/data/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <system_error>

#include "app/data/texts.h"

namespace exhibra::app::data {
namespace {

std::mutex hook_mutex;
std::function<void()> before_rename_hook;

[[noreturn]] void Fail(const std::string& what, const std::filesystem::path& path) {
    throw std::system_error(errno, std::generic_category(), what + " " + path.string());
}

class TempFile {
  public:
    explicit TempFile(const std::filesystem::path& folder) {
        std::string pattern = (folder / texts::TempFilePattern).string();
        fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd_ < 0)
            Fail("cannot create a temporary file in", folder);
        path_ = pattern;
    }
    ~TempFile() {
        if (fd_ >= 0)
            ::close(fd_);
        if (!path_.empty())
            ::unlink(path_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    void Write(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                Fail("cannot write", path_);
            bytes.remove_prefix(static_cast<size_t>(n));
        }
        if (::fsync(fd_) != 0)
            Fail("cannot flush", path_);
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0)
            Fail("cannot close", path_);
    }
    void RenameTo(const std::filesystem::path& target) {
        if (::rename(path_.c_str(), target.c_str()) != 0)
            Fail("cannot replace", target);
        path_.clear();
    }

  private:
    int fd_ = -1;
    std::filesystem::path path_;
};

}  // namespace

void ReplaceFileContent(const std::filesystem::path& path, std::string_view bytes) {
    const std::filesystem::path folder =
        path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    TempFile temp(folder);
    temp.Write(bytes);
    {
        std::lock_guard lock(hook_mutex);
        if (before_rename_hook)
            before_rename_hook();
    }
    temp.RenameTo(path);
    // Makes the rename itself survive a power loss; the data is on disk already.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

void RemoveUnfinishedFiles(const std::filesystem::path& folder) {
    const std::string_view pattern = texts::TempFilePattern;
    const std::string_view prefix = pattern.substr(0, pattern.find('X'));
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.size() == pattern.size() && name.starts_with(prefix) &&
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
