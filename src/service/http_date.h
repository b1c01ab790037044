// The time an HTTP date header names (Last-Modified and the like).
#pragma once

#include <ctime>
#include <optional>
#include <string_view>

namespace exhibra::service {

// The time `text` names, in any of HTTP's three date forms; nothing when it names none. The
// fixed form every current server sends is read directly: the general reader's cost showed on
// every entry of a sync.
std::optional<std::time_t> ParseHttpDate(std::string_view text);

}  // namespace exhibra::service
