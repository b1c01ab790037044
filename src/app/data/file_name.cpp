#include "app/data/file_name.h"

#include <glib.h>
#include <limits.h>

#include <memory>
#include <stdexcept>

#include "app/data/atomic_file.h"
#include "app/data/texts.h"

namespace exhibra::app::data {

std::optional<std::string> LocalFileName(std::string_view url) {
    const std::string text(url);
    // The path stays escaped, so that an escaped '/' can be told from a real one. Only the
    // scheme and the path are taken apart: this runs for every entry of every sync.
    gchar* scheme = nullptr;
    gchar* escaped_path = nullptr;
    const bool split = g_uri_split(text.c_str(), G_URI_FLAGS_ENCODED_PATH, &scheme, nullptr,
                                   nullptr, nullptr, &escaped_path, nullptr, nullptr, nullptr);
    std::unique_ptr<gchar, decltype(&g_free)> owned_scheme(scheme, &g_free);
    std::unique_ptr<gchar, decltype(&g_free)> owned_path(escaped_path, &g_free);
    if (!split || scheme == nullptr) {
        throw std::invalid_argument(std::string(texts::NotAbsoluteUriMessage) + text);
    }
    const std::string_view path = escaped_path;
    const size_t slash = path.rfind('/');
    const std::string segment(slash == std::string_view::npos ? path : path.substr(slash + 1));
    // Refuses "%2F" and "%00" by giving no result.
    std::unique_ptr<char, decltype(&g_free)> decoded(
        g_uri_unescape_segment(segment.c_str(), nullptr, "/"), &g_free);
    if (!decoded) {
        return std::nullopt;
    }
    std::string name(decoded.get());
    // The store's own files share the folder with the copies; no copy may take their names.
    // A name longer than any file system takes would be fetched whole and then fail its rename.
    if (name.empty() || name == "." || name == ".." || name.size() > NAME_MAX ||
        name == texts::DataFileName || IsUnfinishedFileName(name)) {
        return std::nullopt;
    }
    return name;
}

}  // namespace exhibra::app::data
