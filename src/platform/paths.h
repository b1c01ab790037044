// Where the application's Documents folder and its installed bundle of resources live.
#pragma once

#include <filesystem>

namespace exhibra::platform {

// $EXHIBRA_DOCUMENTS, else <XDG data dir>/exhibra/Documents. Created on first use.
std::filesystem::path DocumentsFolder();
// $EXHIBRA_BUNDLE, else the installed resource folder.
std::filesystem::path BundleFolder();

// Tests and the demo point both elsewhere; an empty path restores the default.
void SetDocumentsFolder(std::filesystem::path folder);
void SetBundleFolder(std::filesystem::path folder);

}  // namespace exhibra::platform
