#include "app/shell/url_helper.h"

#include <algorithm>
#include <cctype>

#include "app/shell/local_command.h"
#include "app/texts.h"

namespace exhibra::app {
namespace {

std::optional<std::string> TextAfter(std::string_view url, char mark) {
    const size_t at = url.find(mark);
    if (at == std::string_view::npos || at + 1 == url.size())
        return std::nullopt;
    return std::string(url.substr(at + 1));
}

}  // namespace

ParsedCommand UrlHelper::ParseCommand(std::string_view url) {
    const auto query = GetQuery(url);
    if (!query)
        return {};
    const QueryCollection values = QueryCollection::Parse(*query);
    return {values.Get(texts::CommandParam), values.Get(texts::ArgumentParam)};
}

std::optional<std::string> UrlHelper::GetQuery(std::string_view url) {
    return TextAfter(url, '?');
}

std::optional<std::string> UrlHelper::GetFragment(std::string_view url) {
    return TextAfter(url, '#');
}

QueryCollection UrlHelper::CommandParameters(std::string_view url) {
    const size_t first = url.find('?');
    if (first == std::string_view::npos)
        return {};
    const std::string_view rest = url.substr(first + 1);
    return QueryCollection::Parse(rest.substr(0, rest.find('?')));
}

namespace {

bool IsUnreserved(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

std::string Lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool HasQueryPair(std::string_view query, std::string_view pair) {
    while (true) {
        const size_t amp = query.find('&');
        if (query.substr(0, amp) == pair)
            return true;
        if (amp == std::string_view::npos)
            return false;
        query.remove_prefix(amp + 1);
    }
}

}  // namespace

std::string UrlHelper::EscapeComponent(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (const char c : text) {
        if (IsUnreserved(c)) {
            out.push_back(c);
            continue;
        }
        const auto byte = static_cast<unsigned char>(c);
        out.push_back('%');
        out.push_back(kHex[byte >> 4]);
        out.push_back(kHex[byte & 0x0F]);
    }
    return out;
}

bool UrlHelper::HasMarker(std::string_view url, std::string_view marker, bool lowered) {
    if (marker.empty())
        return false;
    UrlParts parts = SplitUrl(url);
    if (parts.scheme && Lowered(*parts.scheme) == "file" && IsInDocumentsFolder(url))
        return false;
    const auto as_compared = [lowered](std::string text) {
        return lowered ? Lowered(std::move(text)) : text;
    };
    if (marker.front() == '/')
        return as_compared(std::move(parts.path)).find(marker) != std::string::npos;
    if (marker.front() == '#')
        return parts.fragment && as_compared(std::move(*parts.fragment)) == marker.substr(1);
    return parts.query && HasQueryPair(as_compared(std::move(*parts.query)), marker);
}

}  // namespace exhibra::app
