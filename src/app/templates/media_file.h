// The file name, extension and media kind of an entry's URL, as the pages show them.
#pragma once

#include <string>
#include <string_view>

namespace exhibra::app::templates {

enum class MediaKind { None, First, Second };

struct MediaFile {
    // Empty when the store would refuse the URL's name; such a file has no kind.
    std::string Name;
    // Name percent-encoded as one path segment: what a page's src attribute refers to it by, so
    // that '#', '?', '%' or a space in the name cannot point elsewhere.
    std::string PathSegment;
    // From the name's last dot, dot included; empty without a dot or when the name ends in one.
    std::string Extension;
    MediaKind Kind = MediaKind::None;
};

// Throws std::invalid_argument when `url` is not an absolute URI.
MediaFile DescribeMediaFile(std::string_view url);

}  // namespace exhibra::app::templates
