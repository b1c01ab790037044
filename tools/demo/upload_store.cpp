/*
 * Writes each upload to a numbered file and remembers the last one, with one mutex over folder,
 * count and latest path.
 */
#include "upload_store.h"

#include <system_error>

#include "app/data/atomic_file.h"

namespace exhibra::demo {

UploadStore::UploadStore(std::filesystem::path folder) : folder_(std::move(folder)) {}

std::filesystem::path UploadStore::Folder() const {
    std::lock_guard lock(mutex_);
    return folder_;
}

void UploadStore::SetFolder(std::filesystem::path folder) {
    std::lock_guard lock(mutex_);
    // The count and latest path stay, so numbering goes on in the new folder.
    folder_ = std::move(folder);
}

std::optional<std::filesystem::path> UploadStore::Store(int32_t id, std::string_view bytes) {
    std::lock_guard lock(mutex_);
    const auto file =
        folder_ / ("photo-" + std::to_string(count_ + 1) + "-" + std::to_string(id) + ".jpg");
    std::error_code error;
    std::filesystem::create_directories(folder_, error);
    try {
        app::data::ReplaceFileContent(file, bytes);
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    // Reached after a successful write, so a failed one leaves its number free: with two stored,
    // id 7 gets "photo-3-7.jpg".
    ++count_;
    latest_ = file;
    return file;
}

std::optional<std::filesystem::path> UploadStore::Latest() const {
    std::lock_guard lock(mutex_);
    return latest_;
}

}  // namespace exhibra::demo
