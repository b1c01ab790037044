// The demo service's photo uploads, kept as files in a folder where a person can look at them.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace exhibra::demo {

// Thread-safe: the service's request threads store and read.
class UploadStore {
  public:
    explicit UploadStore(std::filesystem::path folder);

    std::filesystem::path Folder() const;
    void SetFolder(std::filesystem::path folder);
    // Writes the upload's bytes as "photo-<n>-<id>.jpg" (n counts the uploads), whole or not at
    // all; the path, or nullopt when it cannot be written. The client's own file name takes no
    // part in the path.
    std::optional<std::filesystem::path> Store(int32_t id, std::string_view bytes);
    // The last upload stored, if any.
    std::optional<std::filesystem::path> Latest() const;

  private:
    mutable std::mutex mutex_;
    std::filesystem::path folder_;
    std::optional<std::filesystem::path> latest_;
    int count_ = 0;
};

}  // namespace exhibra::demo
