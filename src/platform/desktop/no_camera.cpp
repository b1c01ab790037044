/*
 * Builds the picker's view in code: a dark, screen-sized background with a centred notice and,
 * below it, a button that dismisses the picker.
 */
#include "platform/desktop/no_camera.h"

#include "platform/host.h"

namespace exhibra::platform::desktop {
namespace {

constexpr const char* kNoCameraText = "This device has no camera.";
constexpr const char* kCloseText = "Close";

}  // namespace

void NoCameraImagePicker::LoadView() {
    const Rect screen = CurrentHost().App().ScreenBounds();
    auto view = std::make_shared<View>(screen);
    view->SetBackgroundColor(Color{0.1, 0.1, 0.1, 1});
    // On a screen 800 high the label spans 340 to 380 and the button starts at 400.
    auto label = std::make_shared<Label>(Rect{20, screen.height / 2 - 60, screen.width - 40, 40});
    label->SetText(kNoCameraText);
    label->SetAlignment(TextAlignment::Center);
    label->SetTextColor(Color{1, 1, 1, 1});
    view->AddSubview(label);
    auto close = std::make_shared<Button>(Rect{screen.width / 2 - 60, screen.height / 2, 120, 44});
    close->SetTitle(kCloseText);
    // Held weakly so that the button's callback does not keep alive the picker whose view contains
    // it.
    std::weak_ptr<ViewController> self = weak_from_this();
    close->SetTouchUpInside([self] {
        if (auto picker = self.lock())
            picker->DismissViewController(true);
    });
    view->AddSubview(close);
    SetView(view);
}

}  // namespace exhibra::platform::desktop
