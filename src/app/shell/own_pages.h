// Which pages are the application's own: the only ones whose navigations may run page actions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace exhibra::app {

// "scheme://host[:port]" in lower case, a scheme's default port left out; nullopt for a URL
// without a host (file:, data:, about:) or text that is no URL.
std::optional<std::string> OriginOf(std::string_view url);

// A page of the start or home URL's origin, of an origin the application's own load of one of its
// pages arrived at after the server's redirects (sender_rule.h), or a local page. A start or home
// URL that is a file makes the files in and below its folder the application's own as well.
bool IsOwnPage(std::string_view url);

// A file in or below the Documents folder: a local page or a file beside one.
bool IsLocalPage(std::string_view url);

}  // namespace exhibra::app
