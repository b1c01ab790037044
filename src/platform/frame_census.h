// The frames of the document a web view shows, as each reports itself: what a navigation's
// decision reads at the moment it is asked.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/web_view.h"

namespace exhibra::platform {

// A frame's word about itself, given when its document starts (and again when the document comes
// back from the page cache). Origins as the page's `self.origin` spells them: "null" for an
// opaque one.
struct FrameReport {
    std::string frame;  // unique per document, chosen where a page cannot see it
    bool top = false;   // the main frame's document
    std::string origin;
    // The origin of the main frame's document as the frame sees it; "null" when it cannot tell.
    std::string top_origin;
};

// Main thread only. Reports are taken in the order the engine delivered them.
class FrameCensus {
  public:
    // The main frame committed a new document: the frames of the one before are gone with it.
    void Committed(std::string url);
    void Started(const FrameReport& report);
    void Ended(std::string_view frame);
    // Nothing is shown any more (the web process ended).
    void Clear();

    std::optional<ShownDocument> Shown() const;

  private:
    struct Frame {
        std::string origin;
        std::string top_origin;
    };
    // A frame of a document the main frame no longer shows: one of another process's, whose
    // reports may come after the next document committed.
    bool IsOfAnotherDocument(const Frame& frame) const;

    std::optional<std::string> url_;
    std::optional<FrameReport> main_;
    std::map<std::string, Frame, std::less<>> frames_;
};

}  // namespace exhibra::platform
