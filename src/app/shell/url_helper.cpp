#include "app/shell/url_helper.h"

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

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Characters a URL's text holds besides the unreserved ones ('#' and '%' are judged apart).
constexpr std::string_view kUrlPunctuation = ":/?[]@!$&'()*+,;=";

template <typename Keep>
std::string Escape(std::string_view text, Keep keep) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (keep(text, i)) {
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

}  // namespace

std::string UrlHelper::EscapeComponent(std::string_view text) {
    return Escape(text, [](std::string_view t, size_t i) { return IsUnreserved(t[i]); });
}

std::string UrlHelper::EscapeForUrlText(std::string_view text) {
    return Escape(text, [](std::string_view t, size_t i) {
        const char c = t[i];
        if (c == '%')
            return i + 2 < t.size() && IsHexDigit(t[i + 1]) && IsHexDigit(t[i + 2]);
        return IsUnreserved(c) || kUrlPunctuation.find(c) != std::string_view::npos;
    });
}

}  // namespace exhibra::app
