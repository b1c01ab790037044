// Who asks for a page action, judged at the moment of asking: the application's own load
// followed through the server's redirects, the origins such loads arrived at, and the document
// the view shows with the frames it holds.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/web_view.h"

namespace exhibra::app {

// One per web view; main thread only.
class SenderRule {
  public:
    // Every navigation action, before it is decided (`loads`: the policy lets it load). The
    // application's own load of one of its pages begins to be followed (or goes on, when the
    // application loads where the followed load is going: a route given while it is under way),
    // a server's redirect of it moves on where it goes, anything else ends the following (a
    // subframe's action too, as the engine may not say whose it is).
    void Follow(const platform::NavigationAction& action, bool loads);
    // Where the followed load commits, its origin becomes the application's own.
    void Committed(const platform::WebView& web_view);

    // Nullopt when the asker may act; otherwise what the refusal names: an origin, a scheme, or
    // the unnamed asker. The main frame must show one of the application's pages, and the
    // document that asked must be one too. A server's redirect acts only as the followed load's
    // next step, and a history step never does: the request it makes again carries the rights of
    // the document that first made it. Read before the action is followed.
    std::optional<std::string> Refusal(const platform::WebView& web_view,
                                       const platform::NavigationAction& action) const;

  private:
    // The action is a server's redirect of the followed load, as far as the engine tells: one
    // with no referrer, as the application's load sends none.
    bool Continues(const platform::NavigationAction& action) const;

    // Where the application's own load is to commit, fragment aside; none while no such load is
    // under way.
    std::optional<std::string> followed_load_;
};

// An origin where the application's own load of one of its pages arrived after the server's
// redirects, while the start and home URLs are still the ones it was learnt for.
bool IsArrivalOrigin(const std::string& origin);
// That load arrived at `url`: its origin is the application's own while the start and home URLs
// stay what they are.
void NoteOwnLoadArrived(std::string_view url);
// Back to the configured origins alone (a new run of the application).
void ForgetOwnLoadArrivals();

}  // namespace exhibra::app
