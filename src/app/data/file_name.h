// The local file name of a media URL: one rule for the downloaded copy and the local pages.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace exhibra::app::data {

// The last segment of the URL's path (no query, no fragment), percent-escapes decoded.
// Throws std::invalid_argument when `url` is not an absolute URI. Gives nullopt when that
// segment could not name a copy inside the store folder: empty, "." or "..", holding a '/' or
// a NUL once decoded, longer than a file system takes (NAME_MAX bytes), or the name of a file
// the store itself keeps there (the record file, a replacement's temporary file).
std::optional<std::string> LocalFileName(std::string_view url);

}  // namespace exhibra::app::data
