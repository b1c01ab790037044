/*
 * Builds the store folder's path from the Documents folder on each call.
 */
#include "app/data/store_folder.h"

#include "app/data/texts.h"
#include "platform/paths.h"

namespace exhibra::app::data {

std::filesystem::path StoreFolder() {
    return platform::DocumentsFolder() / texts::StoreFolderName;
}

}  // namespace exhibra::app::data
