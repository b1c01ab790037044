/*
 * Handles two kinds of alert: one handed straight to the current host, and one presented as a view
 * controller. Either is told to close before its handler runs, so the handler can bring up
 * something else.
 */
#include "platform/alert.h"

#include "platform/host.h"

namespace exhibra::platform {

AlertView::AlertView(std::string title, std::string message, std::vector<std::string> buttons)
    : title_(std::move(title)), message_(std::move(message)), buttons_(std::move(buttons)) {}

void AlertView::Show() {
    if (visible_)
        return;
    visible_ = true;
    CurrentHost().ShowAlertView(shared_from_this());
}

void AlertView::Click(int button_index) {
    if (!visible_ || button_index < 0 || button_index >= static_cast<int>(buttons_.size())) {
        return;
    }
    // The host or the handler may drop the last outside reference, so this one keeps the alert
    // alive until return.
    std::shared_ptr<AlertView> keep = shared_from_this();
    // Cleared before any outside call, so a nested Click is ignored and the handler may call Show
    // again.
    visible_ = false;
    if (Host* host = CurrentHostOrNull())
        host->OnAlertViewClosed(*this);
    if (click_handler_)
        click_handler_(*this, button_index);
}

AlertController::AlertController(std::string title, std::string message, AlertControllerStyle style)
    : title_(std::move(title)), message_(std::move(message)), style_(style) {}

bool AlertController::TapAction(size_t index) {
    if (index >= actions_.size() || PresentingViewController() == nullptr)
        return false;
    std::shared_ptr<ViewController> keep = shared_from_this();
    std::function<void()> handler = actions_[index].handler;
    DismissViewController(true);
    if (handler)
        handler();
    return true;
}

}  // namespace exhibra::platform
