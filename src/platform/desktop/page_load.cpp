#include "platform/desktop/page_load.h"

#include <utility>

#include "core/log.h"
#include "platform/web_view.h"

namespace exhibra::platform::desktop {
PageLoad::Step PageLoad::Load(const std::string& url,
                              const std::optional<std::string>& engine_url) {
    // The page may have changed its URL (a move of its own, a replaced history entry).
    if (!pending_ && shown_ && engine_url)
        shown_ = engine_url;
    if (pending_ && pending_->ours &&
        (MovesWithinDocument(url, pending_->url) ||
         (engine_url && MovesWithinDocument(url, *engine_url)))) {
        held_route_ = url;
        return Step::HoldRoute;
    }
    // A move within the document shown would make the engine cancel the page's own load on its
    // way (a link), or about to start: the route waits for that load's outcome.
    if ((page_allowed_ || (pending_ && !pending_->ours)) && shown_ &&
        MovesWithinDocument(url, *shown_)) {
        held_route_ = url;
        return Step::HoldRoute;
    }
    held_route_.reset();
    // A load on its way to another document is cancelled by the engine as it moves.
    if (shown_ && MovesWithinDocument(url, *shown_)) {
        shown_ = url;
        pending_.reset();
        return Step::MoveWithinPage;
    }
    // The application's load replaces whatever the page was about to load.
    page_allowed_ = false;
    pending_ = Pending{url};
    return Step::NewLoad;
}

void PageLoad::LoadHtml(const std::string& url) {
    page_allowed_ = false;
    held_route_.reset();
    pending_ = Pending{url, true, true, false, true};
}

bool PageLoad::ReportIsOfPending() const {
    return pending_ && (pending_->started || !pending_->ours);
}

void PageLoad::Requested(const std::string& url) {
    if (pending_ && pending_->ours && !pending_->allowed)
        pending_->url = url;
}

void PageLoad::Decided(bool allowed) {
    if (!pending_ || !pending_->ours)
        return;
    if (allowed) {
        pending_->allowed = true;
        return;
    }
    // Refused: nothing more comes of it, nor of a route held for it.
    pending_.reset();
    held_route_.reset();
}

void PageLoad::Redirected(const std::string& url) {
    if (pending_ && pending_->ours && pending_->allowed)
        pending_->url = url;
}

bool PageLoad::PageAllowed(const std::string& url) {
    if (!shown_ || !MovesWithinDocument(url, *shown_))
        page_allowed_ = true;
    return page_allowed_;
}

bool PageLoad::PageWaitLapsed() {
    if (!page_allowed_)
        return false;
    page_allowed_ = false;
    return held_route_.has_value() && !pending_;
}

void PageLoad::Started() {
    page_allowed_ = false;
    if (pending_ && pending_->ours && pending_->allowed && !pending_->started)
        pending_->started = true;
    else if (!pending_)
        pending_ = Pending{{}, false, true, true, true};
}

void PageLoad::RebaseHeldRoute(const std::string& url) {
    if (!held_route_)
        return;
    const auto fragment = held_route_->find('#');
    held_route_ = std::string(WithoutFragment(url)) + held_route_->substr(fragment);
}

void PageLoad::EndedWithoutCommit() {
    const bool ours = pending_->ours;
    pending_.reset();
    // A route held for the application's load goes with it; one that waited for a page's load
    // goes to the page that stays.
    if (ours || !shown_)
        held_route_.reset();
    else
        RebaseHeldRoute(*shown_);
}

bool PageLoad::Committed(const std::optional<std::string>& url) {
    shown_ = url;
    if (!ReportIsOfPending())
        return false;
    const bool ours = pending_->ours;
    pending_.reset();
    if (!held_route_)
        return false;
    // The route is the application's answer to the page it was given over: a page's link that
    // took the window to another site does not take it along.
    if (!ours && (!url || OriginOfDocument(*url) != OriginOfDocument(*held_route_))) {
        core::Log(
            "Web view: the page's link went to another site; the route held for it is "
            "dropped");
        held_route_.reset();
        return false;
    }
    // Otherwise it goes to the page that arrived, wherever the server's redirects took it.
    if (url)
        RebaseHeldRoute(*url);
    else
        held_route_.reset();
    return held_route_.has_value();
}

bool PageLoad::Failed() {
    if (!ReportIsOfPending())
        return false;
    EndedWithoutCommit();
    return held_route_.has_value();
}

std::optional<std::string> PageLoad::LoadingEnded() {
    if (!pending_)
        return std::nullopt;
    // Not started yet: the loading that ended was the one it replaced (the engine tells of that
    // on and off until the newest one starts), and its own outcome is still to come.
    if (pending_->ours && !pending_->started)
        return std::nullopt;
    if (pending_->ours && !pending_->given_again) {
        pending_->given_again = true;
        pending_->allowed = false;
        pending_->started = false;
        return pending_->url;
    }
    // The page's own, or dropped twice: nothing more comes of it.
    EndedWithoutCommit();
    return std::nullopt;
}

std::optional<std::string> PageLoad::PendingUrl() const {
    if (held_route_)
        return held_route_;
    if (pending_ && pending_->ours)
        return pending_->url;
    return std::nullopt;
}

void PageLoad::ProcessEnded() {
    page_allowed_ = false;
    shown_.reset();
    pending_.reset();
    held_route_.reset();
}

std::optional<std::string> PageLoad::TakeHeldRoute() {
    return std::exchange(held_route_, std::nullopt);
}

std::optional<std::string> PageLoad::ShownDocument(
    const std::optional<std::string>& engine_url) const {
    if (shown_ && !pending_ && engine_url)
        return engine_url;
    return shown_;
}

}  // namespace exhibra::platform::desktop
