#include "platform/desktop/page_load.h"

#include <utility>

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
    held_route_.reset();
    // A load on its way to another document is cancelled by the engine as it moves.
    if (shown_ && MovesWithinDocument(url, *shown_)) {
        shown_ = url;
        pending_.reset();
        return Step::MoveWithinPage;
    }
    pending_ = Pending{url};
    return Step::NewLoad;
}

void PageLoad::LoadHtml(const std::string& url) {
    held_route_.reset();
    pending_ = Pending{url, true, false, true};
}

bool PageLoad::ReportIsOfPending() const {
    return pending_ && (pending_->started || !pending_->ours);
}

void PageLoad::Started() {
    if (pending_ && pending_->ours && !pending_->started)
        pending_->started = true;
    else if (!pending_)
        pending_ = Pending{{}, false, true, true};
}

bool PageLoad::Committed(const std::optional<std::string>& url) {
    shown_ = url;
    if (!ReportIsOfPending())
        return false;
    const bool ours = pending_->ours;
    pending_.reset();
    return ours && held_route_.has_value();
}

void PageLoad::Failed() {
    if (!ReportIsOfPending())
        return;
    // The route goes with the load it was held for.
    pending_.reset();
    held_route_.reset();
}

std::optional<std::string> PageLoad::LoadingEnded() {
    if (!pending_)
        return std::nullopt;
    if (pending_->ours && pending_->started && !pending_->given_again) {
        pending_->given_again = true;
        pending_->started = false;
        return pending_->url;
    }
    // Refused before it started, the page's own, or dropped twice: nothing more comes of it.
    pending_.reset();
    held_route_.reset();
    return std::nullopt;
}

void PageLoad::ProcessEnded() {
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
