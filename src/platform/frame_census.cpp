#include "platform/frame_census.h"

#include <algorithm>

namespace exhibra::platform {
namespace {

constexpr std::string_view kOpaque = "null";

}  // namespace

void FrameCensus::Committed(std::string url) {
    url_ = std::move(url);
    main_.reset();
    frames_.clear();
}

void FrameCensus::Started(const FrameReport& report) {
    if (report.top) {
        main_ = report;
        // Frames of the document before that spoke up after the commit; the restored frames of
        // a page back from the cache name this one.
        std::erase_if(frames_,
                      [&](const auto& entry) { return IsOfAnotherDocument(entry.second); });
        return;
    }
    const Frame frame{report.origin, report.top_origin};
    if (main_ && IsOfAnotherDocument(frame))
        return;
    frames_[report.frame] = frame;
}

// Only a frame that names another tuple origin as its top is set aside: one that cannot tell is
// counted, and under an opaque top every frame is.
bool FrameCensus::IsOfAnotherDocument(const Frame& frame) const {
    return main_ && main_->origin != kOpaque && frame.top_origin != kOpaque &&
           frame.top_origin != main_->origin;
}

void FrameCensus::Ended(std::string_view frame) {
    if (main_ && main_->frame == frame) {
        main_.reset();
        return;
    }
    if (const auto found = frames_.find(frame); found != frames_.end())
        frames_.erase(found);
}

void FrameCensus::Clear() {
    url_.reset();
    main_.reset();
    frames_.clear();
}

std::optional<ShownDocument> FrameCensus::Shown() const {
    if (!url_)
        return std::nullopt;
    const bool opaque = std::any_of(frames_.begin(), frames_.end(), [](const auto& entry) {
        return entry.second.origin == kOpaque;
    });
    const bool foreign =
        !main_ || opaque || std::any_of(frames_.begin(), frames_.end(), [&](const auto& entry) {
            return entry.second.origin != main_->origin;
        });
    return ShownDocument{*url_, foreign, opaque};
}

}  // namespace exhibra::platform
