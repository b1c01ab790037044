#include "app/data/file_name.h"

#include <glib.h>

#include <memory>
#include <stdexcept>

#include "app/data/atomic_file.h"
#include "app/data/texts.h"

namespace exhibra::app::data {

std::optional<std::string> LocalFileName(std::string_view url) {
    const std::string text(url);
    // The path stays escaped, so that an escaped '/' can be told from a real one.
    std::unique_ptr<GUri, decltype(&g_uri_unref)> uri(
        g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED_PATH, nullptr), &g_uri_unref);
    if (!uri) {
        throw std::invalid_argument(std::string(texts::NotAbsoluteUriMessage) + text);
    }
    const std::string_view path = g_uri_get_path(uri.get());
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
    if (name.empty() || name == "." || name == ".." || name == texts::DataFileName ||
        IsUnfinishedFileName(name)) {
        return std::nullopt;
    }
    return name;
}

}  // namespace exhibra::app::data
