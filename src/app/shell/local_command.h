// Local-command URLs (local pages and the start URL): the command and its parameters.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/query_collection.h"

namespace exhibra::app {

struct LocalCommand {
    std::string Name;
    QueryCollection Parameters;
};

// The text after the first local-command marker (case-sensitive), split at '?': the command is
// the first piece, the parameters the second piece parsed as a query (later pieces are
// ignored). Nullopt when there is no marker or nothing follows it.
std::optional<LocalCommand> ParseLocalCommand(std::string_view url);

// Whether a URL's scheme is the local-command scheme (exact comparison).
bool HasLocalCommandScheme(std::string_view url);

// The file URL of the Documents folder, marked as a folder: the base of every local page.
std::string DocumentsBaseUrl();

}  // namespace exhibra::app
