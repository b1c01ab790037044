// The photo album on Linux: the user's pictures folder, one JPEG file per saved photo.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/date_time.h"
#include "platform/view.h"

namespace exhibra::platform {

// The XDG pictures folder (user-dirs.dirs), or ~/Pictures when none is configured.
std::filesystem::path AlbumFolder();

struct AlbumSave {
    std::filesystem::path file;        // set on success
    std::optional<std::string> error;  // set on failure
};

// Writes the upright image as a JPEG at `quality` into `folder` (made when missing) under a new
// name from `now`, never replacing a file: a temporary file in the folder, flushed, then linked
// under the first free name, so the album never shows a partial photo.
AlbumSave SaveToAlbum(const Image& image, const std::filesystem::path& folder, core::DateTime now,
                      double quality);

}  // namespace exhibra::platform
