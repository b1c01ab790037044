// The demo service's redirects on request: the server side of a widget or a site that sends a
// load on somewhere else, now or once it has been asked before.
#pragma once

#include <string_view>

namespace httplib {
class Server;
}  // namespace httplib

namespace exhibra::demo {

// `?to=<address>`: answered with a redirect to that address.
inline constexpr std::string_view kRedirectPath = "/demo/redirect";
// `?to=<address>`: the first request for a target is answered with a page that goes on to another
// page of the service, which goes back in its history; every later request for that target, the
// one the step back makes, with a redirect to the address.
inline constexpr std::string_view kRedirectLaterPath = "/demo/redirect-later";

void AddRedirectRoutes(httplib::Server& server);

}  // namespace exhibra::demo
