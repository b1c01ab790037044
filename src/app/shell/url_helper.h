// Small helpers over a URL's text: its query and fragment, a page command's name, the escape of
// route values and the search for a marker.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/query_collection.h"
#include "app/texts.h"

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
    // The fragment the application writes for a route of `form`: its route text, then `values`,
    // each escaped in full, joined as the deep link's are. Throws std::invalid_argument unless
    // there are as many values as the form has.
    static std::string RouteFragment(const texts::RouteForm& form,
                                     const std::vector<std::string>& values);

    // Whether `url` contains `marker` (ordinal; in lower case when `lowered`, the marker then
    // given in lower case). Two parts are not the page's words and are passed over: a fragment
    // the application wrote as a route (a route text, then its escaped values), where a route's
    // '/' and a value could join into a marker; and, in a `file:` URL below the Documents folder,
    // the folder's own path, which is the machine's.
    static bool HasMarker(std::string_view url, std::string_view marker, bool lowered = false);
};

}  // namespace exhibra::app
