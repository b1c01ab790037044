#include "app/data/file_helper.h"

#include <filesystem>
#include <string>
#include <vector>

#include "app/data/atomic_file.h"
#include "app/data/texts.h"
#include "core/files.h"
#include "core/log.h"
#include "platform/paths.h"

namespace exhibra::app::data {
namespace fs = std::filesystem;

namespace {

// A copy with the original's size and modification time is taken as current: the copy is
// stamped with that time when it is made, and any later change to either side moves its own.
bool SameFile(const fs::path& original, const fs::path& copy) {
    std::error_code error;
    const auto copy_time = fs::last_write_time(copy, error);
    if (error)
        return false;
    const auto copy_size = fs::file_size(copy, error);
    if (error)
        return false;
    return copy_time == fs::last_write_time(original) && copy_size == fs::file_size(original);
}

}  // namespace

void FileHelper::CopyBundleFolder(std::string_view relativePath) {
    std::vector<fs::path> folders;
    try {
        const fs::path source = platform::BundleFolder() / relativePath;
        const fs::path target = platform::DocumentsFolder() / relativePath;
        if (!fs::is_directory(source))
            return;
        if (!fs::is_directory(target))
            fs::create_directories(target);
        // Nothing else writes into the copy while it is made.
        RemoveUnfinishedFiles(target);
        std::vector<fs::path> files;
        for (const fs::directory_entry& entry : fs::directory_iterator(source)) {
            if (entry.is_directory())
                folders.push_back(entry.path().filename());
            else
                files.push_back(entry.path().filename());
        }
        // Copies cut short by an earlier exit.
        RemoveUnfinishedFiles(target);
        for (const fs::path& name : files) {
            const fs::path from = source / name;
            const fs::path destination = target / name;
            if (SameFile(from, destination))
                continue;
            ReplaceFileContent(destination, core::ReadWholeFile(from));
            // The copy takes the original's time, which tells the next launch it is current.
            fs::last_write_time(destination, fs::last_write_time(from));
            core::Log(std::string(texts::CopiedBundleFilePrefix) + destination.string());
        }
    } catch (const std::exception& error) {
        core::LogFailure(texts::CopyBundleFileFailedPrefix, error);
        return;
    }
    for (const fs::path& folder : folders) {
        CopyBundleFolder((fs::path(relativePath) / folder).string());
    }
}

bool FileHelper::ExistsInDocuments(std::string_view name) {
    try {
        return fs::exists(platform::DocumentsFolder() / name);
    } catch (const std::exception& error) {
        core::LogFailure(texts::ExistsInDocumentsFailedPrefix, error);
        return false;
    }
}

}  // namespace exhibra::app::data
