/*
 * Registers two GET handlers that share one redirect function. The first calls it at once, the
 * second after it has answered a target with a small page. The counts that decide this live in the
 * second handler and last as long as it does.
 */
#include "redirect_routes.h"

#include <httplib.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace exhibra::demo {
namespace {

// Served first at kRedirectLaterPath: once shown, it goes to a page that steps back to it.
constexpr const char* kGoesOnAndBack =
    "<!doctype html><html><body><p>first answer</p><script>"
    "addEventListener('load', () => setTimeout(() => {"
    " location.href = '/embedded.html?back=1'; }));"
    "</script></body></html>";

void Redirect(const httplib::Request& request, httplib::Response& response) {
    response.set_header("Cache-Control", "no-store");
    response.set_redirect(request.get_param_value("to"), 302);
}

}  // namespace

void AddRedirectRoutes(httplib::Server& server) {
    server.Get(std::string(kRedirectPath), &Redirect);
    struct Asked {
        std::mutex mutex;
        std::map<std::string, int> targets;
    };
    // The handler is kept as a copyable std::function, which a mutex captured by value would
    // prevent, hence the shared pointer.
    server.Get(std::string(kRedirectLaterPath),
               [asked = std::make_shared<Asked>()](const httplib::Request& request,
                                                   httplib::Response& response) {
                   int times = 0;
                   {
                       std::lock_guard lock(asked->mutex);
                       // A new key starts at 0, so the first request gives 1; the key includes the
                       // query, so each `to` counts apart.
                       times = ++asked->targets[request.target];
                   }
                   if (times > 1)
                       return Redirect(request, response);
                   // A stored copy could satisfy the step back without a second request, and the
                   // redirect would not come.
                   response.set_header("Cache-Control", "no-store");
                   response.set_content(kGoesOnAndBack, "text/html; charset=utf-8");
               });
}

}  // namespace exhibra::demo
