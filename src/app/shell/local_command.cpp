/*
 * Splits a local-command URL into a name and parameters, tests a URL for the local scheme, and
 * builds the base URL against which local pages resolve their relative links.
 */
#include "app/shell/local_command.h"

#include <glib.h>

#include <memory>
#include <stdexcept>

#include "app/texts.h"
#include "platform/paths.h"

namespace exhibra::app {

std::optional<LocalCommand> ParseLocalCommand(std::string_view url) {
    const size_t at = url.find(texts::LocalCommandMarker);
    if (at == std::string_view::npos)
        return std::nullopt;
    const std::string_view rest = url.substr(at + texts::LocalCommandMarker.size());
    if (rest.empty())
        return std::nullopt;
    const size_t first = rest.find('?');
    LocalCommand command{std::string(rest.substr(0, first)), {}};
    if (first != std::string_view::npos) {
        // With "page?a=1?b=2" after the marker, the name is "page" and the query "a=1"; without a
        // second '?', find gives npos and substr keeps the whole query.
        const std::string_view query = rest.substr(first + 1);
        command.Parameters = QueryCollection::Parse(query.substr(0, query.find('?')));
    }
    return command;
}

bool HasLocalCommandScheme(std::string_view url) {
    return SplitUrl(url).scheme == texts::LocalCommandScheme;
}

std::string DocumentsBaseUrl() {
    const std::string folder = platform::DocumentsFolder().string();
    std::unique_ptr<char, decltype(&g_free)> uri(
        g_filename_to_uri(folder.c_str(), nullptr, nullptr), &g_free);
    if (!uri)
        throw std::runtime_error("no file URL for the Documents folder");
    std::string base(uri.get());
    // Without the final slash, relative links would resolve beside the folder instead of inside
    // it.
    if (!base.ends_with('/'))
        base += '/';
    return base;
}

}  // namespace exhibra::app
