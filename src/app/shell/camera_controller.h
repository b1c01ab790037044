// The shared image picker of the photo commands and the callback waiting for its result.
#pragma once

#include <functional>
#include <memory>

#include "platform/media.h"
#include "platform/view_controller.h"

namespace exhibra::app {

// The picker's delegate, registered with the platform as
// Shell_Classes_CameraController_CameraDelegate. It answers only a finished pick; a cancel
// leaves the waiting callback stored until the next request replaces it.
class CameraDelegate : public platform::ImagePickerDelegate {
  public:
    void DidFinishPickingMedia(platform::ImagePickerController& picker,
                               const platform::PickerInfo& info) override {
        FinishedPickingMedia(picker, info);
    }
    // Takes and clears the waiting callback, dismisses the picker, then runs the callback.
    void FinishedPickingMedia(platform::ImagePickerController& picker,
                              const platform::PickerInfo& info);
};

// Static; main thread only.
class CameraController {
  public:
    using Callback = std::function<void(const platform::PickerInfo& info)>;

    // Made by the first photo command and reused by every later one.
    static std::shared_ptr<platform::ImagePickerController> Picker();
    // At most one; a new request replaces a waiting one.
    static const Callback& PendingCallback();

    static void EnsurePicker();
    // Presents the picker on the camera (TakePhoto) or the photo library (PickPhoto), animated;
    // `callback` gets the picker's info when an image is picked.
    static void TakePhoto(platform::ViewController& presenter, Callback callback);
    static void PickPhoto(platform::ViewController& presenter, Callback callback);

    // Start values, as a new process has them.
    static void Reset();

  private:
    friend class CameraDelegate;
    static void Present(platform::ViewController& presenter, Callback callback,
                        platform::ImagePickerSourceType source);
    static Callback TakePendingCallback();
};

}  // namespace exhibra::app
