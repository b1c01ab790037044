// The photo camera screen on a desktop without a camera: an image picker that says so and can be
// closed.
#pragma once

#include "platform/media.h"

namespace exhibra::platform::desktop {

class NoCameraImagePicker : public ImagePickerController {
  public:
    void LoadView() override;
};

}  // namespace exhibra::platform::desktop
