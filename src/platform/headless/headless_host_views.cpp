// The host's screen, windows, alerts and web views, and what a test reads of them.
#include "platform/headless/headless_host.h"
#include "platform/headless/headless_host_state.h"

namespace exhibra::platform::headless {

void HeadlessHost::SetScreen(Rect bounds) {
    state_->app->screen = bounds;
}

// Kept in the host's defaults under a key, not in the state, so code that reads that key sees the
// value.
void HeadlessHost::SetDeviceOwnerAuth(bool available) {
    Defaults().SetBool(kDeviceOwnerAuthKey, available);
}

// Give the scheme in lower case: it is stored as given, while CanOpenUrl lowercases the URL's
// scheme before the lookup. Passing false refuses a scheme that is accepted by default, such as
// http.
void HeadlessHost::SetCanOpenScheme(const std::string& scheme, bool can_open) {
    state_->app->can_open[scheme] = can_open;
}

// Filters on each call, because alert_views_ also keeps alerts that are no longer visible. The
// result follows the order in which they were shown.
std::vector<std::shared_ptr<AlertView>> HeadlessHost::VisibleAlertViews() const {
    std::vector<std::shared_ptr<AlertView>> visible;
    for (const auto& alert : alert_views_) {
        if (alert->IsVisible())
            visible.push_back(alert);
    }
    return visible;
}

std::shared_ptr<ViewController> HeadlessHost::TopController() const {
    std::shared_ptr<Window> window = state_->app->key_window;
    if (window == nullptr)
        return nullptr;
    std::shared_ptr<ViewController> top = window->RootViewController();
    // Follows the chain of presentations to its end: if the root presents A and A presents B, the
    // answer is B. It is null without a key window or a root controller.
    while (top != nullptr && top->PresentedViewController() != nullptr) {
        top = top->PresentedViewController();
    }
    return top;
}

std::shared_ptr<AlertController> HeadlessHost::PresentedAlert() const {
    // Finds an alert only when it is the topmost controller; with another kind on top, or none,
    // the cast gives null.
    return std::dynamic_pointer_cast<AlertController>(TopController());
}

std::shared_ptr<HeadlessWebView> HeadlessHost::LastWebView() const {
    return web_views_.empty() ? nullptr : web_views_.back();
}

Application& HeadlessHost::App() {
    return *state_->app;
}

std::shared_ptr<WebView> HeadlessHost::CreateWebView(const WebViewConfiguration& configuration,
                                                     Rect frame) {
    auto web_view = std::make_shared<HeadlessWebView>(frame);
    web_view->SetConfiguration(configuration);
    // Set before the view is handed out, so misuse of a once-only handler aborts from the first
    // use.
    web_view->SetViolationReaction(state_->Violation());
    web_views_.push_back(web_view);
    return web_view;
}

std::shared_ptr<LegacyWebView> HeadlessHost::CreateLegacyWebView(Rect frame) {
    auto view = std::make_shared<HeadlessLegacyWebView>(frame);
    // Kept apart from web_views_, so LastWebView does not return a legacy view.
    legacy_web_views_.push_back(view);
    return view;
}

void HeadlessHost::ShowAlertView(std::shared_ptr<AlertView> alert) {
    alert_views_.push_back(std::move(alert));
}

void HeadlessHost::SetKeyWindow(std::shared_ptr<Window> window) {
    state_->app->key_window = std::move(window);
}

}  // namespace exhibra::platform::headless
