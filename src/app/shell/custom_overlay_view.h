// A camera overlay with two buttons along its bottom edge; registered by name, shown by nothing.
#pragma once

#include <memory>

#include "platform/view.h"

namespace exhibra::app {

class CustomOverlayView : public platform::View {
  public:
    // The view with both buttons in it (a view joins a tree only once it is shared).
    static std::shared_ptr<CustomOverlayView> Create(platform::Rect frame = {});
    // The buttons alone; Create adds them.
    explicit CustomOverlayView(platform::Rect frame);

    std::shared_ptr<platform::Button> RightButton() const { return right_button_; }
    std::shared_ptr<platform::Button> LeftButton() const { return left_button_; }

    // Both buttons' frames from the current bounds.
    void LayoutSubviews() override;
    std::string KindName() const override { return "CustomOverlayView"; }

  private:
    std::shared_ptr<platform::Button> right_button_;
    std::shared_ptr<platform::Button> left_button_;
};

}  // namespace exhibra::app
