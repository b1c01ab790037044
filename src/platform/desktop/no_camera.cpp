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
    auto label = std::make_shared<Label>(Rect{20, screen.height / 2 - 60, screen.width - 40, 40});
    label->SetText(kNoCameraText);
    label->SetAlignment(TextAlignment::Center);
    label->SetTextColor(Color{1, 1, 1, 1});
    view->AddSubview(label);
    auto close = std::make_shared<Button>(Rect{screen.width / 2 - 60, screen.height / 2, 120, 44});
    close->SetTitle(kCloseText);
    std::weak_ptr<ViewController> self = weak_from_this();
    close->SetTouchUpInside([self] {
        if (auto picker = self.lock())
            picker->DismissViewController(true);
    });
    view->AddSubview(close);
    SetView(view);
}

NoCameraScannerView::NoCameraScannerView(Rect frame) : ScannerView(frame) {
    SetBackgroundColor(Color{0, 0, 0, 1});
}

uint64_t NoCameraScannerView::AddSetupComplete(Event handler) {
    setup_handlers_.emplace(next_token_, std::move(handler));
    return next_token_++;
}

void NoCameraScannerView::RemoveSetupComplete(uint64_t token) {
    setup_handlers_.erase(token);
}

void NoCameraScannerView::StartScanning(ResultCallback, const ScanningOptions&) {
    scanning_ = true;
    analyzing_ = true;
    if (overlay_built_)
        return;
    // The kit's default overlay: the two texts and a cancel button, over a camera that is not
    // there.
    overlay_built_ = true;
    const Rect bounds = Bounds();
    auto top = std::make_shared<Label>(Rect{10, 40, bounds.width - 20, 60});
    top->SetText(top_text.empty() ? kNoCameraText : top_text);
    top->SetAlignment(TextAlignment::Center);
    top->SetTextColor(Color{1, 1, 1, 1});
    AddSubview(top);
    auto bottom = std::make_shared<Label>(Rect{10, bounds.height - 160, bounds.width - 20, 60});
    bottom->SetText(bottom_text);
    bottom->SetAlignment(TextAlignment::Center);
    bottom->SetTextColor(Color{1, 1, 1, 1});
    AddSubview(bottom);
    auto cancel =
        std::make_shared<Button>(Rect{bounds.width / 2 - 60, bounds.height - 90, 120, 44});
    cancel->SetTitle(cancel_button_text.empty() ? kCloseText : cancel_button_text);
    std::weak_ptr<View> self = weak_from_this();
    cancel->SetTouchUpInside([self] {
        if (auto view = std::dynamic_pointer_cast<NoCameraScannerView>(self.lock()))
            view->PressCancel();
    });
    AddSubview(cancel);
}

void NoCameraScannerView::StopScanning() {
    scanning_ = false;
    analyzing_ = false;
}

}  // namespace exhibra::platform::desktop
