/*
 * Cuts queries, fragments and command parameters out of a URL's text, escapes route values and
 * searches a URL for a marker. RouteFragment and IsRouteFragment are two sides of one format: the
 * first writes a route text with values escaped by EscapeComponent, the second recognises that
 * form so that HasMarker can leave it out of the search. A change to the escape, the join or the
 * route forms must keep both in step. AfterDocumentsFolder lets HasMarker pass over the front of a
 * file URL in the same way.
 */
#include "app/shell/url_helper.h"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <stdexcept>

#include "app/texts.h"
#include "platform/paths.h"

namespace exhibra::app {
namespace {

// A plain search for the first mark, blind to URL structure: "p?a=1#b" has the query "a=1#b", and
// "p#a?b" has the query "b". In "p?" the mark is the last character, so the result is nullopt and
// not an empty string.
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
    // Without a second '?' find gives npos and substr keeps all of the rest. For "p?a=1?b=2" this
    // parses "a=1", where ParseCommand parses "a=1?b=2".
    return QueryCollection::Parse(rest.substr(0, rest.find('?')));
}

namespace {

using texts::text_form::IsUnreserved;

std::string Lowered(std::string text) {
    // The lambda takes an unsigned char because tolower is undefined for negative values other
    // than EOF, which a byte above 127 can be as a plain char.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// One path segment, percent-decoded; nullopt for a broken escape or an escaped NUL.
std::optional<std::string> DecodedSegment(std::string_view segment) {
    // The copy supplies the closing NUL that the C call needs and a string_view may lack.
    const std::string text(segment);
    char* decoded = g_uri_unescape_segment(text.c_str(), nullptr, nullptr);
    if (decoded == nullptr)
        return std::nullopt;
    std::string result(decoded);
    g_free(decoded);
    return result;
}

bool IsHex(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// Text as EscapeComponent writes it: unreserved characters and %XX escapes alone.
bool IsEscapedValue(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (IsUnreserved(text[i]))
            continue;
        // The bound keeps both digits inside the text: "%4" fails as 0 + 2 >= 2, while "%41"
        // passes with size 3.
        if (text[i] != '%' || i + 2 >= text.size() || !IsHex(text[i + 1]) || !IsHex(text[i + 2]))
            return false;
        i += 2;
    }
    return true;
}

// A fragment (from its '#') as the route navigations write it: a route text, then its values,
// each escaped, the deep link's between its joins.
bool IsRouteFragment(std::string_view fragment) {
    for (const texts::RouteForm& form : texts::RouteForms) {
        if (!fragment.starts_with(form.route))
            continue;
        std::string_view rest = fragment.substr(form.route.size());
        // A route without values must be the whole fragment. If text follows, the search goes on,
        // as a later form may begin with the same route text.
        if (form.values == 0) {
            if (rest.empty())
                return true;
            continue;
        }
        // Counts values by their joins, so two joins make three values. The piece after the last
        // join stays in rest and is checked below; a badly escaped piece ends the loop early.
        int values = 1;
        for (size_t join = rest.find(texts::DeepLinkJoin); join != std::string_view::npos;
             join = rest.find(texts::DeepLinkJoin)) {
            if (!IsEscapedValue(rest.substr(0, join)))
                break;
            rest.remove_prefix(join + texts::DeepLinkJoin.size());
            ++values;
        }
        if (values == form.values && IsEscapedValue(rest))
            return true;
    }
    return false;
}

// Where the text after the Documents folder begins (at the '/' that follows its last name) in a
// `file:` URL that names the folder or a file below it; nullopt for any other URL.
std::optional<size_t> AfterDocumentsFolder(std::string_view url) {
    const UrlParts parts = SplitUrl(url);
    if (!parts.scheme || Lowered(*parts.scheme) != "file" || !parts.host ||
        !(parts.host->empty() || Lowered(*parts.host) == "localhost"))
        return std::nullopt;
    std::error_code failed;
    const std::filesystem::path folder =
        std::filesystem::absolute(platform::DocumentsFolder(), failed).lexically_normal();
    if (failed)
        return std::nullopt;
    const size_t path_start = parts.scheme->size() + 3 + parts.host->size();
    const std::string_view path = url.substr(path_start, parts.path.size());
    size_t at = 0;
    // Walks the folder's names and the URL's segments side by side, with `at` staying on the '/'
    // or the end after the last segment read. Positions refer to the escaped text, so the result
    // can index the URL itself.
    for (const auto& name : folder.relative_path()) {
        if (name.empty())
            continue;  // a trailing separator
        // The next name in the URL's path; empty and "." segments name nothing.
        std::optional<std::string> segment;
        do {
            if (at >= path.size() || path[at] != '/')
                return std::nullopt;
            const size_t end = std::min(path.find('/', at + 1), path.size());
            segment = DecodedSegment(path.substr(at + 1, end - at - 1));
            at = end;
        } while (segment && (segment->empty() || *segment == "."));
        // Whole decoded segments are compared: "My%20Docs" matches the folder "My Docs", but
        // "Docs2" does not match "Docs". A segment that failed to decode is nullopt and equals no
        // name. A ".." is not resolved, so it ends the match.
        if (segment != name.string())
            return std::nullopt;
    }
    return path_start + at;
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
        // Unsigned, so that the shift cannot bring in a sign: byte 0xE9 gives the digits 14 and 9,
        // written "%E9".
        const auto byte = static_cast<unsigned char>(c);
        out.push_back('%');
        out.push_back(kHex[byte >> 4]);
        out.push_back(kHex[byte & 0x0F]);
    }
    return out;
}

std::string UrlHelper::RouteFragment(const texts::RouteForm& form,
                                     const std::vector<std::string>& values) {
    // With another number of values, IsRouteFragment would not recognise the result as this form.
    if (values.size() != static_cast<size_t>(form.values))
        throw std::invalid_argument("a route written with another number of values than its form");
    std::string fragment(form.route);
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            fragment += texts::DeepLinkJoin;
        fragment += EscapeComponent(values[i]);
    }
    return fragment;
}

bool UrlHelper::HasMarker(std::string_view url, std::string_view marker, bool lowered) {
    // Searching for an empty text succeeds at once, so an empty marker would otherwise be found in
    // every URL.
    if (marker.empty())
        return false;
    std::string_view text = url.substr(AfterDocumentsFolder(url).value_or(0));
    // Only a fragment in the exact route form is cut off; any other stays in the text and is
    // searched.
    const size_t hash = text.find('#');
    if (hash != std::string_view::npos && IsRouteFragment(text.substr(hash)))
        text = text.substr(0, hash);
    if (!lowered)
        return text.find(marker) != std::string_view::npos;
    return Lowered(std::string(text)).find(marker) != std::string::npos;
}

}  // namespace exhibra::app
