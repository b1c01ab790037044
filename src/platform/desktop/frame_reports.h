// The script every frame of a desktop web view runs, in a script world of the application's own,
// to tell the view's frame census when its document starts and when it goes.
#pragma once

#include "platform/frame_census.h"

typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace exhibra::platform::desktop {

// Installs the script and its message handler, both for that world alone: a page's scripts can
// neither reach the handler nor touch the script's built-ins. `census` outlives this.
class FrameReports {
  public:
    FrameReports(WebKitUserContentManager* content, FrameCensus& census);
    ~FrameReports();
    FrameReports(const FrameReports&) = delete;
    FrameReports& operator=(const FrameReports&) = delete;

  private:
    WebKitUserContentManager* content_;
    FrameCensus& census_;
};

}  // namespace exhibra::platform::desktop
