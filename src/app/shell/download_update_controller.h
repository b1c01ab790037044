// The update screen: a full-screen controller whose one button opens the download URL.
#pragma once

#include <string>

#include "platform/geometry.h"
#include "platform/view_controller.h"

namespace exhibra::app {

// The update screen's own two colours (its background is the screen colour).
inline constexpr platform::Color UpdateTextColor{0.13, 0.14, 0.18, 1.0};
inline constexpr platform::Color UpdateButtonColor{0.10, 0.36, 0.69, 1.0};

// Registered with the platform as Shell_Classes_DownloadUpdateController. Main thread.
class DownloadUpdateController : public platform::ViewController {
  public:
    explicit DownloadUpdateController(std::string update_url);

    void ViewDidLoad() override;
    // The button's touch-up-inside: opens UpdateUrl when some handler can, else nothing.
    void OpenUpdateUrl();

    const std::string& UpdateUrl() const { return update_url_; }
    std::string KindName() const override { return "Shell_Classes_DownloadUpdateController"; }

  private:
    // Frames from the main screen's application frame, in the order the views are added.
    void BuildLayout();
    const std::string update_url_;
};

}  // namespace exhibra::app
