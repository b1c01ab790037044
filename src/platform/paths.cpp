/*
 * Resolves the two root folders afresh on each call: an override set in the process wins, then a
 * non-empty environment variable, then a built-in default. The two overrides are the state the
 * functions share, guarded by one mutex, and no resolved path is cached, so a new override takes
 * effect at the next call.
 */
#include "platform/paths.h"

#include <glib.h>

#include <cstdlib>
#include <mutex>

#ifndef EXHIBRA_RESOURCE_DIR
#define EXHIBRA_RESOURCE_DIR "/usr/share/exhibra"
#endif

namespace exhibra::platform {
namespace {

std::mutex mutex;
std::filesystem::path documents_override;
std::filesystem::path bundle_override;

}  // namespace

std::filesystem::path DocumentsFolder() {
    std::filesystem::path folder;
    {
        std::lock_guard lock(mutex);
        folder = documents_override;
    }
    if (folder.empty()) {
        const char* env = std::getenv("EXHIBRA_DOCUMENTS");
        folder = env != nullptr && *env != '\0'
                     ? std::filesystem::path(env)
                     : std::filesystem::path(g_get_user_data_dir()) / "exhibra" / "Documents";
    }
    // A folder that cannot be created is not reported here: the caller gets the path anyway and
    // meets the error on first use.
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    return folder;
}

std::filesystem::path BundleFolder() {
    {
        std::lock_guard lock(mutex);
        if (!bundle_override.empty())
            return bundle_override;
    }
    const char* env = std::getenv("EXHIBRA_BUNDLE");
    return env != nullptr && *env != '\0' ? std::filesystem::path(env)
                                          : std::filesystem::path(EXHIBRA_RESOURCE_DIR);
}

void SetDocumentsFolder(std::filesystem::path folder) {
    std::lock_guard lock(mutex);
    documents_override = std::move(folder);
}

void SetBundleFolder(std::filesystem::path folder) {
    std::lock_guard lock(mutex);
    bundle_override = std::move(folder);
}

}  // namespace exhibra::platform
