// File operations on the Documents folder: the copy of a bundle folder, and a presence test.
#pragma once

#include <string_view>

namespace exhibra::app::data {

class FileHelper {
  public:
    // Copies the bundle's folder `relativePath` into Documents under the same relative path,
    // recursing into subfolders; files found only in Documents stay. A file whose copy already
    // has its size and modification time is left as it is; every other one is replaced.
    // Nothing happens when the bundle lacks the folder. A failure is logged and skips the rest
    // of its folder level.
    static void CopyBundleFolder(std::string_view relativePath);
    // Whether Documents/`name` exists; a failure is logged and gives false.
    static bool ExistsInDocuments(std::string_view name);
};

}  // namespace exhibra::app::data
