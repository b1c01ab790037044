// Small helpers over a URL's text: its query and fragment, and a page command's name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/query_collection.h"

namespace exhibra::app {

struct ParsedCommand {
    std::optional<std::string> command;
    std::optional<std::string> argument;
};

class UrlHelper {
  public:
    // The command and argument from the whole text after the first '?' (a later '?' or '#'
    // included); both nullopt when there is no such text.
    static ParsedCommand ParseCommand(std::string_view url);
    // The text after the first '?' / '#'; nullopt when there is none or it is the last character.
    static std::optional<std::string> GetQuery(std::string_view url);
    static std::optional<std::string> GetFragment(std::string_view url);
    // A page command's parameters: the text between the first and the second '?', parsed;
    // empty when the URL has no '?'.
    static QueryCollection CommandParameters(std::string_view url);
    // Every byte outside the unreserved set (letters, digits, '-', '.', '_', '~') as %XX.
    static std::string EscapeComponent(std::string_view text);
    // Only what a URL's text cannot hold as %XX: spaces, controls, non-ASCII bytes, quotes and
    // the like, '#', and a '%' that starts no escape. Everything else stays as it is.
    static std::string EscapeForUrlText(std::string_view text);
};

}  // namespace exhibra::app
