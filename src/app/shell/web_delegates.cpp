#include "app/shell/web_delegates.h"

#include <functional>
#include <memory>
#include <utility>

#include "app/texts.h"
#include "platform/alert.h"
#include "platform/host.h"

namespace exhibra::app {
namespace {

// The page's answer: true for the accepting button, false for declining or no tap at all.
using Answer = std::shared_ptr<platform::OnceFunction<void(bool)>>;

class ScriptPanel : public platform::AlertController {
  public:
    ScriptPanel(std::string title, std::string message, Answer answer)
        : AlertController(std::move(title), std::move(message),
                          platform::AlertControllerStyle::Alert),
          answer_(std::move(answer)) {}
    ~ScriptPanel() override {
        if (*answer_ && !answer_->WasCalled())
            (*answer_)(false);
    }

  private:
    Answer answer_;
};

std::function<void()> AnswerWith(const Answer& answer, bool value) {
    return [answer, value] {
        if (!answer->WasCalled())
            (*answer)(value);
    };
}

void Present(const std::shared_ptr<ScriptPanel>& panel) {
    const auto window = platform::CurrentHost().App().KeyWindow();
    if (const auto root = window ? window->RootViewController() : nullptr)
        root->PresentViewController(panel, true);
}

}  // namespace

void UIDelegate::RunJavaScriptAlertPanel(platform::WebView& /*web_view*/,
                                         const std::string& message,
                                         platform::OnceFunction<void()> completion) {
    auto done = std::make_shared<platform::OnceFunction<void()>>(std::move(completion));
    auto answer = std::make_shared<platform::OnceFunction<void(bool)>>([done](bool) { (*done)(); });
    auto panel =
        std::make_shared<ScriptPanel>(std::string(texts::AlertPanelTitle), message, answer);
    panel->AddAction({std::string(texts::OkButtonText), platform::AlertActionStyle::Default,
                      AnswerWith(answer, true)});
    Present(panel);
}

void UIDelegate::RunJavaScriptConfirmPanel(platform::WebView& /*web_view*/,
                                           const std::string& message,
                                           platform::OnceFunction<void(bool)> completion) {
    auto answer = std::make_shared<platform::OnceFunction<void(bool)>>(std::move(completion));
    auto panel =
        std::make_shared<ScriptPanel>(std::string(texts::ConfirmPanelTitle), message, answer);
    panel->AddAction({std::string(texts::OkButtonText), platform::AlertActionStyle::Default,
                      AnswerWith(answer, true)});
    panel->AddAction({std::string(texts::CancelButtonText), platform::AlertActionStyle::Default,
                      AnswerWith(answer, false)});
    Present(panel);
}

void JSHandler::DidReceiveScriptMessage(const platform::ScriptMessage& /*message*/) {}

}  // namespace exhibra::app
