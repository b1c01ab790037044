#include "app/shell/sender_rule.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <utility>

#include "app/app_globals.h"
#include "app/shell/own_pages.h"
#include "app/shell/url_helper.h"
#include "app/texts.h"

namespace exhibra::app {
namespace {

using Frame = platform::NavigationSource::Frame;
using platform::WithoutFragment;

bool IsHttp(std::string_view url) {
    std::string scheme = SplitUrl(url).scheme.value_or("");
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return scheme == "http" || scheme == "https";
}

// What a refusal names for a document: its origin, else its scheme.
std::string NameOf(std::string_view url) {
    return OriginOf(url).value_or(SplitUrl(url).scheme.value_or(std::string(texts::UnnamedSender)));
}

// The origins the application's own loads arrived at after redirects, and the start and home
// URLs they were learnt for: other URLs make them no one's.
struct Arrivals {
    std::string start_url;
    std::string home_url;
    std::set<std::string> origins;
};

Arrivals& TheArrivals() {
    static Arrivals arrivals;
    return arrivals;
}

}  // namespace

void SenderRule::Follow(const platform::NavigationAction& action, bool loads) {
    const std::string_view to = WithoutFragment(action.url);
    if (loads && action.source.frame == Frame::Application &&
        (IsOwnPage(action.url) || followed_load_ == to)) {
        followed_load_ = std::string(to);
    } else if (loads && Continues(action)) {
        followed_load_ = std::string(to);
    } else {
        followed_load_.reset();
    }
}

void SenderRule::Committed(const platform::WebView& web_view) {
    const auto followed = std::exchange(followed_load_, std::nullopt);
    const auto shown = web_view.Shown();
    if (followed && shown && WithoutFragment(shown->url) == *followed)
        NoteOwnLoadArrived(shown->url);
}

bool SenderRule::Continues(const platform::NavigationAction& action) const {
    return action.redirect && followed_load_ && !action.source.url;
}

// The engine names the asker by the referrer, which only an HTTP navigation from an HTTP page
// carries (a document may still send none): an unnamed asker there chose to be. Anywhere else it
// is whoever is in the page, which is the page's own while every frame in it is of its origin;
// a frame of our origin passes, since it can script the page around it anyway. A redirect and a
// history step keep the referrer of the request they continue, so it names nobody for them.
std::optional<std::string> SenderRule::Refusal(const platform::WebView& web_view,
                                               const platform::NavigationAction& action) const {
    if (action.source.frame == Frame::Application)
        return std::nullopt;
    const auto shown = web_view.Shown();
    const std::string page = shown ? shown->url : "";
    if (action.redirect) {
        // A frame of the page shown that sends none redirects just as unnamed: it passes only
        // where no foreign frame could have asked.
        const bool page_vouches = !shown || (IsOwnPage(page) && !shown->holds_foreign_frame);
        if (Continues(action) && page_vouches)
            return std::nullopt;
        return std::string(texts::RedirectSender);
    }
    if (action.type == platform::NavigationType::BackForward)
        return std::string(texts::HistoryStepSender);
    if (!IsOwnPage(page))
        return NameOf(action.source.url.value_or(page));
    if (!action.source.url) {
        if ((IsHttp(action.url) && IsHttp(page)) || !shown || shown->holds_foreign_frame)
            return std::string(texts::UnnamedSender);
        return std::nullopt;
    }
    if (!IsOwnPage(*action.source.url))
        return NameOf(*action.source.url);
    if (shown && shown->holds_opaque_frame)
        return std::string(texts::OpaqueFrameSender);
    return std::nullopt;
}

bool IsArrivalOrigin(const std::string& origin) {
    const Arrivals& arrivals = TheArrivals();
    return arrivals.start_url == AppGlobals::StartUrl() &&
           arrivals.home_url == AppGlobals::HomeUrl() && arrivals.origins.contains(origin);
}

void NoteOwnLoadArrived(std::string_view url) {
    const auto origin = OriginOf(url);
    if (!origin || IsOwnPage(url))
        return;
    Arrivals& arrivals = TheArrivals();
    if (arrivals.start_url != AppGlobals::StartUrl() || arrivals.home_url != AppGlobals::HomeUrl())
        arrivals = Arrivals{AppGlobals::StartUrl(), AppGlobals::HomeUrl(), {}};
    arrivals.origins.insert(*origin);
}

void ForgetOwnLoadArrivals() {
    TheArrivals() = Arrivals{};
}

}  // namespace exhibra::app
