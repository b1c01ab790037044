/*
 * Keeps two buttons side by side near the bottom edge of a view. The constructor and
 * LayoutSubviews take the frames from the same two helpers, so the buttons follow the same rule at
 * creation and after a resize.
 */
#include "app/shell/custom_overlay_view.h"

#include "app/texts.h"

namespace exhibra::app {
namespace {

constexpr double kButtonHeight = 34;
constexpr double kBottomInset = 60;

// In bounds of 400 x 800 this gives x = 205, y = 740, width 190 and height 34. LeftFrame gives x =
// 0 and the same y and size, which leaves a gap of 15 between the buttons.
platform::Rect RightFrame(platform::Rect bounds) {
    return {bounds.width * 0.5 + 5, bounds.height - kBottomInset, bounds.width * 0.5 - 10,
            kButtonHeight};
}

platform::Rect LeftFrame(platform::Rect bounds) {
    return {0, bounds.height - kBottomInset, bounds.width * 0.5 - 10, kButtonHeight};
}

}  // namespace

std::shared_ptr<CustomOverlayView> CustomOverlayView::Create(platform::Rect frame) {
    auto view = std::make_shared<CustomOverlayView>(frame);
    view->AddSubview(view->right_button_);
    view->AddSubview(view->left_button_);
    return view;
}

CustomOverlayView::CustomOverlayView(platform::Rect frame) : View(frame) {
    using namespace platform::autoresizing;
    right_button_ = std::make_shared<platform::Button>(RightFrame(Bounds()));
    right_button_->SetAutoresizingMask(kFlexibleLeftMargin | kFlexibleTopMargin);
    right_button_->SetTitle(std::string(texts::OverlayActionButtonText));
    left_button_ = std::make_shared<platform::Button>(LeftFrame(Bounds()));
    left_button_->SetAutoresizingMask(kFlexibleRightMargin | kFlexibleTopMargin);
    left_button_->SetTitle(std::string(texts::CancelButtonText));
}

void CustomOverlayView::LayoutSubviews() {
    right_button_->SetFrame(RightFrame(Bounds()));
    left_button_->SetFrame(LeftFrame(Bounds()));
}

}  // namespace exhibra::app
