// Fixed texts of the offline store: folder and file names, record elements, log lines.
#pragma once

#include <string_view>

namespace exhibra::app::data::texts {

using Text = std::string_view;

// --- Folders and files ----------------------------------------------------------------------

// The store's folder inside Documents: the record file and the downloaded media copies.
inline constexpr Text StoreFolderName = "OfflineStore";
inline constexpr Text DataFileName = "OfflineData.xml";
// The bundle folder copied into Documents at every launch.
inline constexpr Text BundleFolderName = "Content";

// --- The local file name of a URL -----------------------------------------------------------

inline constexpr Text NotAbsoluteUriMessage = "not an absolute URI: ";
inline constexpr Text RefusedFileNameMessage = "no safe local file name in URL: ";

}  // namespace exhibra::app::data::texts
