// One-button alert views and alert controllers with actions.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/view_controller.h"

namespace exhibra::platform {

// A free-standing alert shown over everything (not presented by a controller).
class AlertView : public Object, public std::enable_shared_from_this<AlertView> {
  public:
    // The handler gets the alert and the index of the tapped button.
    using ClickHandler = std::function<void(AlertView& alert, int button_index)>;

    AlertView(std::string title, std::string message, std::vector<std::string> buttons);

    const std::string& Title() const { return title_; }
    const std::string& Message() const { return message_; }
    const std::vector<std::string>& Buttons() const { return buttons_; }
    void SetClickHandler(ClickHandler handler) { click_handler_ = std::move(handler); }

    // Hands the alert to the current host to show (main thread).
    void Show();
    bool IsVisible() const { return visible_; }
    // The user tapped a button: the alert closes, then the handler runs. Ignored when not shown
    // or the index is out of range.
    void Click(int button_index);

  private:
    friend class Host;
    std::string title_;
    std::string message_;
    std::vector<std::string> buttons_;
    ClickHandler click_handler_;
    bool visible_ = false;
};

enum class AlertActionStyle { Default = 0, Cancel = 1, Destructive = 2 };
enum class AlertControllerStyle { ActionSheet = 0, Alert = 1 };

struct AlertAction {
    std::string title;
    AlertActionStyle style = AlertActionStyle::Default;
    std::function<void()> handler;
};

// Presented by a view controller; tapping an action dismisses it and then runs the action.
class AlertController : public ViewController {
  public:
    AlertController(std::string title, std::string message,
                    AlertControllerStyle style = AlertControllerStyle::Alert);
    const std::string& Title() const { return title_; }
    const std::string& Message() const { return message_; }
    AlertControllerStyle Style() const { return style_; }
    void AddAction(AlertAction action) { actions_.push_back(std::move(action)); }
    const std::vector<AlertAction>& Actions() const { return actions_; }
    // The user tapped an action (backends and tests, main thread). Returns false when the index
    // is out of range or the alert is not presented.
    bool TapAction(size_t index);
    std::string KindName() const override { return "AlertController"; }

  private:
    std::string title_;
    std::string message_;
    AlertControllerStyle style_;
    std::vector<AlertAction> actions_;
};

}  // namespace exhibra::platform
