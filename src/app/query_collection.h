// A URL's query string parsed into name and value pairs, and the parts of a URL's text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace exhibra::app {

class QueryCollection {
  public:
    // A leading '?' is skipped; pairs are split at '&', names from values at the first '='.
    // '+' and %XX are decoded in names and values; a malformed %-sequence stays as it is.
    static QueryCollection Parse(std::string_view query);

    // The value of the first pair with this name (exact comparison), or nullopt.
    std::optional<std::string> Get(std::string_view name) const;
    size_t Size() const { return pairs_.size(); }

  private:
    std::vector<std::pair<std::string, std::string>> pairs_;
};

std::string UrlDecode(std::string_view text);

// The decimal 32-bit integer under `key`; 0 when the key is missing. Throws
// std::invalid_argument when the value is not one.
int32_t IntegerOrZero(const QueryCollection& parameters, std::string_view key);

// Parts of a URL's text, as the shell reads them from links and page URLs. Each is nullopt when
// the URL has no such part.
struct UrlParts {
    std::optional<std::string> scheme;    // before the first ':', when that is a valid scheme
    std::optional<std::string> host;      // after "//", up to the next '/', '?' or '#'
    std::string path;                     // after the scheme and host, up to the '?' or '#'
    std::optional<std::string> query;     // after the first '?', up to the first '#'
    std::optional<std::string> fragment;  // after the first '#'
};
UrlParts SplitUrl(std::string_view url);

}  // namespace exhibra::app
