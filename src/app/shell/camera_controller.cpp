/*
 * Presents one shared image picker on the camera or the photo library and hands the picked media's
 * info to a stored callback. TakePhoto and PickPhoto both go through Present, which fills the
 * shared state, and CameraDelegate empties the callback when a pick finishes.
 */
#include "app/shell/camera_controller.h"

#include <utility>

#include "app/texts.h"
#include "platform/host.h"
#include "platform/object.h"

namespace exhibra::app {
namespace {

struct CameraState {
    std::shared_ptr<platform::ImagePickerController> picker;
    CameraController::Callback pending;
};

CameraState& State() {
    static CameraState state;
    return state;
}

}  // namespace

void CameraDelegate::FinishedPickingMedia(platform::ImagePickerController& picker,
                                          const platform::PickerInfo& info) {
    // Taken out before it runs, so a callback that asks for another photo can store its new
    // request without losing it to a later clear.
    CameraController::Callback callback = CameraController::TakePendingCallback();
    picker.DismissViewController(true);
    if (callback)
        callback(info);
}

std::shared_ptr<platform::ImagePickerController> CameraController::Picker() {
    return State().picker;
}

const CameraController::Callback& CameraController::PendingCallback() {
    return State().pending;
}

void CameraController::EnsurePicker() {
    CameraState& state = State();
    if (state.picker != nullptr)
        return;
    state.picker = platform::CurrentHost().CreateImagePicker();
    state.picker->SetDelegate(std::dynamic_pointer_cast<platform::ImagePickerDelegate>(
        platform::ClassRegistry::Create(texts::CameraDelegateClassName)));
}

void CameraController::TakePhoto(platform::ViewController& presenter, Callback callback) {
    Present(presenter, std::move(callback), platform::ImagePickerSourceType::Camera);
}

void CameraController::PickPhoto(platform::ViewController& presenter, Callback callback) {
    Present(presenter, std::move(callback), platform::ImagePickerSourceType::PhotoLibrary);
}

void CameraController::Present(platform::ViewController& presenter, Callback callback,
                               platform::ImagePickerSourceType source) {
    EnsurePicker();
    CameraState& state = State();
    // Set on every request, because the shared picker would otherwise keep the source of the one
    // before.
    state.picker->SetSourceType(source);
    state.pending = std::move(callback);
    presenter.PresentViewController(state.picker, true);
}

CameraController::Callback CameraController::TakePendingCallback() {
    // The exchange leaves a definitely empty function behind; a plain move would leave the stored
    // one in an unspecified state.
    return std::exchange(State().pending, nullptr);
}

void CameraController::Reset() {
    State() = CameraState{};
}

}  // namespace exhibra::app
