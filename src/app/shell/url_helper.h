// Small helpers over a URL's text: its query and fragment, a page command's name, the escape of
// route values and where a marker is looked for.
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
    // Every byte outside the unreserved set (letters, digits, '-', '.', '_', '~') as %XX, '%'
    // included: one decoding gives the bytes back, whatever they were.
    static std::string EscapeComponent(std::string_view text);

    // Whether `url` carries `marker`, looked for where the marker's form says: one beginning
    // with '/' in the path, a "name=value" marker as one of the query's '&'-separated pairs,
    // one beginning with '#' as the whole fragment. Route and deep-link values are escaped in
    // full and sit in a fragment that begins with "#/", so no value can spell any of them. A
    // `file:` URL in the Documents folder (a local page, the store's files) carries no marker:
    // the folder's own path is the machine's, not the page's. `lowered` compares the URL's
    // parts in lower case (the marker is given in lower case then).
    static bool HasMarker(std::string_view url, std::string_view marker, bool lowered = false);
};

}  // namespace exhibra::app
