// Replacing a whole file so that readers see the old content or the new, never a torn one.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

namespace exhibra::app::data {

// A replacement of `path` written piece by piece into a temporary file in the same folder, made
// when the first piece comes (or at Commit); Commit flushes it to disk and renames it over
// `path`. Dropped uncommitted (or after a failed
// Commit), the temporary file is removed and `path` keeps its previous content. Failures throw
// std::system_error.
class FileReplacement {
  public:
    explicit FileReplacement(const std::filesystem::path& path);
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    void Append(std::string_view bytes);
    void Commit();

  private:
    void Open();

    std::filesystem::path target_;
    std::filesystem::path folder_;
    std::filesystem::path temp_;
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
