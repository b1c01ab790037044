/*
 * Takes URL text apart with plain string searches. SplitUrl cuts off the fragment, the query, the
 * scheme and the host in that order and leaves each part undecoded. QueryCollection::Parse splits
 * a query into pairs and decodes them, and IntegerOrZero reads numbers from the result.
 */
#include "app/query_collection.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "core/numbers.h"

namespace exhibra::app {
namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string UrlDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%' && i + 2 < text.size()) {
            const int hi = HexValue(text[i + 1]);
            const int lo = HexValue(text[i + 2]);
            // Only the '%' is written here; the two characters after it go through the loop on
            // their own, so "%+1" becomes "% 1".
            if (hi < 0 || lo < 0) {
                out.push_back(c);
                continue;
            }
            // "%41" gives 4 * 16 + 1 = 65, the letter A. The result is a raw byte, not checked as
            // UTF-8.
            out.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

QueryCollection QueryCollection::Parse(std::string_view query) {
    QueryCollection result;
    if (!query.empty() && query.front() == '?')
        query.remove_prefix(1);
    while (!query.empty()) {
        const size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (pair.empty())
            continue;
        // Splitting comes before decoding, so an encoded "%26" or "%3D" stays inside its name or
        // value. "a=b=c" gives the value "b=c", and a bare "a" gives an empty one.
        const size_t eq = pair.find('=');
        if (eq == std::string_view::npos)
            result.pairs_.emplace_back(UrlDecode(pair), std::string());
        else
            result.pairs_.emplace_back(UrlDecode(pair.substr(0, eq)),
                                       UrlDecode(pair.substr(eq + 1)));
    }
    return result;
}

std::optional<std::string> QueryCollection::Get(std::string_view name) const {
    for (const auto& [key, value] : pairs_) {
        if (key == name)
            return value;
    }
    return std::nullopt;
}

int32_t IntegerOrZero(const QueryCollection& parameters, std::string_view key) {
    const auto text = parameters.Get(key);
    if (!text)
        return 0;
    const auto value = core::ParseInt32(*text);
    if (!value)
        throw std::invalid_argument("not a 32-bit integer: " + std::string(key));
    return *value;
}

UrlParts SplitUrl(std::string_view url) {
    UrlParts parts;
    // The fragment goes first, so a '?' behind the '#' does not start a query. Without a '#', the
    // npos length makes substr take the whole text.
    const size_t hash = url.find('#');
    const std::string_view before_fragment = url.substr(0, hash);
    if (hash != std::string_view::npos)
        parts.fragment = std::string(url.substr(hash + 1));
    const size_t question = before_fragment.find('?');
    if (question != std::string_view::npos)
        parts.query = std::string(before_fragment.substr(question + 1));
    std::string_view rest = before_fragment.substr(0, question);
    // A colon further on does not make a scheme: in "/a:b" the text before it starts with '/',
    // fails the test and stays in the path.
    const size_t colon = rest.find(':');
    if (colon != std::string_view::npos && colon > 0) {
        const std::string_view scheme = rest.substr(0, colon);
        const bool valid = std::isalpha(static_cast<unsigned char>(scheme[0])) &&
                           std::all_of(scheme.begin(), scheme.end(), [](char c) {
                               return std::isalnum(static_cast<unsigned char>(c)) || c == '+' ||
                                      c == '-' || c == '.';
                           });
        if (valid) {
            parts.scheme = std::string(scheme);
            rest.remove_prefix(colon + 1);
        }
    }
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const size_t slash = rest.find('/');
        parts.host = std::string(rest.substr(0, slash));
        rest.remove_prefix(slash == std::string_view::npos ? rest.size() : slash);
    }
    parts.path = std::string(rest);
    return parts;
}

}  // namespace exhibra::app
