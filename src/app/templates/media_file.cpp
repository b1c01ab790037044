/*
 * Derives from an entry's URL the local file name, its escaped path segment, its extension and the
 * media kind that the extension selects.
 */
#include "app/templates/media_file.h"

#include <glib.h>

#include <memory>

#include "app/data/file_name.h"
#include "app/templates/texts.h"

namespace exhibra::app::templates {
namespace {

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    // The sizes must match first: the comparison reads a.size() characters from both views, which
    // need not end in a null.
    return a.size() == b.size() && g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

MediaFile DescribeMediaFile(std::string_view url) {
    MediaFile file;
    file.Name = data::LocalFileName(url).value_or(std::string());
    std::unique_ptr<char, decltype(&g_free)> segment(
        g_uri_escape_string(file.Name.c_str(), G_URI_RESERVED_CHARS_ALLOWED_IN_PATH_ELEMENT, FALSE),
        &g_free);
    file.PathSegment = segment.get();
    const size_t dot = file.Name.rfind('.');
    // "a.b.png" gives ".png"; "photo." gives no extension, so its kind stays None.
    if (dot != std::string::npos && dot + 1 < file.Name.size()) {
        file.Extension = file.Name.substr(dot);
    }
    if (file.Extension.empty()) {
        return file;
    }
    // Case is ignored, so ".JPG" is of the first kind too.
    for (std::string_view first : texts::FirstKindExtensions) {
        if (SameIgnoringCase(file.Extension, first)) {
            file.Kind = MediaKind::First;
            return file;
        }
    }
    if (SameIgnoringCase(file.Extension, texts::SecondKindExtension)) {
        file.Kind = MediaKind::Second;
    }
    return file;
}

}  // namespace exhibra::app::templates
