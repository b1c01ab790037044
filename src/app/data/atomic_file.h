// Replacing a whole file so that readers see the old content or the new, never a torn one.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace exhibra::app::data {

// A replacement of `path` written piece by piece into a temporary file in the same folder, made
// when the first piece comes (or at Commit); Commit flushes it to disk and renames it over
// `path`. Dropped uncommitted (or after a failed
// Commit), the temporary file is removed and `path` keeps its previous content. Failures throw
// std::system_error.
//
// With `held_bytes`, pieces up to that many bytes in all wait in memory, and the file is made
// only once they go beyond it, or at Commit: a small file is then made and written wholly on the
// thread that commits, a large one still goes to disk while it comes.
class FileReplacement {
  public:
    explicit FileReplacement(const std::filesystem::path& path, size_t held_bytes = 0);
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    void Append(std::string_view bytes);
    void Commit();

  private:
    void Open();
    void Write(std::string_view bytes);

    std::filesystem::path target_;
    std::filesystem::path folder_;
    std::filesystem::path temp_;
    size_t held_bytes_;
    std::string held_;
    int fd_ = -1;
    bool finished_ = false;
};

// Writes `bytes` to a temporary file in the target's folder, flushes it to disk and renames it
// over `path`. On failure the temporary file is removed, `path` keeps its previous content and
// std::system_error is thrown.
void ReplaceFileContent(const std::filesystem::path& path, std::string_view bytes);

// Whether `name` has the form of a replacement's temporary file.
bool IsUnfinishedFileName(std::string_view name);

// Removes what interrupted replacements (a crash, a power loss) left directly in `folder`;
// only for a folder in which no replacement is running. Failures are ignored.
void RemoveUnfinishedFiles(const std::filesystem::path& folder);

// Runs between the flush and the rename; lets a test stop the process at the worst moment.
// An empty hook removes it.
void SetBeforeRenameHookForTesting(std::function<void()> hook);

}  // namespace exhibra::app::data
