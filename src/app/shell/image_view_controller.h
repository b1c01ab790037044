// A screen that shows a fixed text as a QR Code image; registered by name, made by nothing.
#pragma once

#include <memory>

#include "platform/view.h"
#include "platform/view_controller.h"

namespace exhibra::app {

class ImageViewController : public platform::ViewController {
  public:
    void ViewDidLoad() override;
    std::shared_ptr<platform::ImageView> ImageView() const { return image_view_; }
    std::string KindName() const override { return "ImageViewController"; }

  private:
    std::shared_ptr<platform::ImageView> image_view_;
};

}  // namespace exhibra::app
