/*
 * Puts closures, alerts and two-button choices on the main thread and keeps the shared controller
 * that presents the choices. ShowAlert and ShowChoice only post; the work is done by ShowAlertNow
 * and ShowChoiceNow, which code already on the main thread can call directly. A choice needs a
 * controller set through SetMainViewController beforehand, while an alert shows itself without
 * one.
 */
#include "app/shell/ui_helper.h"

#include <utility>

#include "app/shell/web_view_controller.h"
#include "app/texts.h"
#include "platform/host.h"

namespace exhibra::app {
namespace {

// The slot owns its controller, which therefore lives at least until another is set or Reset
// empties the slot. As a function's static it is built on first use, whatever order the files
// initialise in.
std::shared_ptr<WebViewController>& MainSlot() {
    static std::shared_ptr<WebViewController> main_controller;
    return main_controller;
}

}  // namespace

std::shared_ptr<WebViewController> UiHelper::MainViewController() {
    return MainSlot();
}

void UiHelper::SetMainViewController(std::shared_ptr<WebViewController> controller) {
    MainSlot() = std::move(controller);
}

void UiHelper::RunOnMainThread(std::function<void()> closure) {
    platform::PostToMain(std::move(closure));
}

ScreenSize UiHelper::GetScreenSize() {
    // The cast drops the fraction: a width of 390.5 becomes 390.
    const platform::Rect bounds = platform::CurrentHost().App().ScreenBounds();
    return {static_cast<int32_t>(bounds.width), static_cast<int32_t>(bounds.height)};
}

void UiHelper::ShowAlert(std::string title, std::string message,
                         platform::AlertView::ClickHandler handler) {
    // The closure owns its texts, as the caller's may be gone when it runs. It is mutable because
    // moving the handler out changes the closure's own copy.
    platform::PostToMain([title = std::move(title), message = std::move(message),
                          handler = std::move(handler)]() mutable {
        ShowAlertNow(title, message, std::move(handler));
    });
}

void UiHelper::ShowAlertNow(const std::string& title, const std::string& message,
                            platform::AlertView::ClickHandler handler) {
    auto alert = std::make_shared<platform::AlertView>(
        title, message, std::vector<std::string>{std::string(texts::OkButtonText)});
    if (handler)
        alert->SetClickHandler(std::move(handler));
    alert->Show();
}

void UiHelper::ShowChoice(std::string title, std::string message, std::string first_button,
                          std::string second_button, std::function<void()> first_action,
                          std::function<void()> second_action) {
    // Copies everything, the two actions included, so nothing refers back to the caller's stack
    // once this returns.
    platform::PostToMain([=]() {
        ShowChoiceNow(title, message, first_button, second_button, first_action, second_action);
    });
}

void UiHelper::ShowChoiceNow(const std::string& title, const std::string& message,
                             const std::string& first_button, const std::string& second_button,
                             std::function<void()> first_action,
                             std::function<void()> second_action) {
    auto choice = MakeChoice(title, message, first_button, second_button, std::move(first_action),
                             std::move(second_action));
    // With no main controller the choice is dropped here and neither action runs.
    if (const auto main_controller = MainViewController())
        main_controller->PresentViewController(choice, true);
}

std::shared_ptr<platform::AlertController> UiHelper::MakeChoice(
    const std::string& title, const std::string& message, const std::string& first_button,
    const std::string& second_button, std::function<void()> first_action,
    std::function<void()> second_action) {
    auto choice = std::make_shared<platform::AlertController>(
        title, message, platform::AlertControllerStyle::Alert);
    // Buttons are added in argument order, and both have the Default style, so neither is marked
    // as the cancelling one.
    choice->AddAction({first_button, platform::AlertActionStyle::Default, std::move(first_action)});
    choice->AddAction(
        {second_button, platform::AlertActionStyle::Default, std::move(second_action)});
    return choice;
}

void UiHelper::DismissPresented() {
    const auto main_controller = MainViewController();
    if (main_controller && main_controller->PresentedViewController())
        main_controller->DismissViewController(false);
}

void UiHelper::OpenExternal(const std::string& url) {
    platform::CurrentHost().App().OpenUrl(url);
}

void UiHelper::Reset() {
    MainSlot().reset();
}

}  // namespace exhibra::app
