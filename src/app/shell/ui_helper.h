// Main-thread posting, alerts, the two-button choice, dismissal and the screen size.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/alert.h"

namespace exhibra::app {

class WebViewController;

struct ScreenSize {
    int32_t width = 0;
    int32_t height = 0;
};

// Static. ShowAlert and ShowChoice may be called from any thread; the rest on the main thread.
class UiHelper {
  public:
    static std::shared_ptr<WebViewController> MainViewController();
    static void SetMainViewController(std::shared_ptr<WebViewController> controller);

    static void RunOnMainThread(std::function<void()> closure);
    // The main screen's bounds, each side truncated toward zero.
    static ScreenSize GetScreenSize();
    // A one-button alert (OkButtonText); the handler, when given, runs on the tap.
    static void ShowAlert(std::string title, std::string message,
                          platform::AlertView::ClickHandler handler = {});
    static void ShowAlertNow(const std::string& title, const std::string& message,
                             platform::AlertView::ClickHandler handler);
    // A two-button alert controller presented by the main controller.
    static void ShowChoice(std::string title, std::string message, std::string first_button,
                           std::string second_button, std::function<void()> first_action,
                           std::function<void()> second_action);
    static void ShowChoiceNow(const std::string& title, const std::string& message,
                              const std::string& first_button, const std::string& second_button,
                              std::function<void()> first_action,
                              std::function<void()> second_action);
    // The two-button alert controller of ShowChoice, not yet presented.
    static std::shared_ptr<platform::AlertController> MakeChoice(
        const std::string& title, const std::string& message, const std::string& first_button,
        const std::string& second_button, std::function<void()> first_action,
        std::function<void()> second_action);
    // The main controller dismisses what it presents, not animated.
    static void DismissPresented();
    static void OpenExternal(const std::string& url);

    // Start values, as a new process has them.
    static void Reset();
};

}  // namespace exhibra::app
