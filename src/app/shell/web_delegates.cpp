/*
 * Turns a page's alert and confirm calls into native panels and sees that the page gets one answer
 * however the panel ends. The completion is wrapped in a shared answer that the buttons and the
 * panel both hold, and Show queues the panel. A tap answers through AnswerWith; without one,
 * Decline answers from ClosePanels or the panel's destructor. The queued closure owns the panel
 * while panels_ refers to it weakly, so this list never keeps a panel from being destroyed.
 */
#include "app/shell/web_delegates.h"

#include <functional>
#include <memory>
#include <utility>

#include "app/shell/screen_queue.h"
#include "app/texts.h"
#include "platform/alert.h"
#include "platform/host.h"

namespace exhibra::app {
namespace {

// The page's answer: true for the accepting button, false for declining or no tap at all.
using Answer = std::shared_ptr<platform::OnceFunction<void(bool)>>;

// Asks WasCalled first, so a tap that comes after the panel was declined does not answer a second
// time.
std::function<void()> AnswerWith(const Answer& answer, bool value) {
    return [answer, value] {
        if (!answer->WasCalled())
            (*answer)(value);
    };
}

}  // namespace

class ScriptPanel : public platform::AlertController {
  public:
    ScriptPanel(std::string title, std::string message, Answer answer)
        : AlertController(std::move(title), std::move(message),
                          platform::AlertControllerStyle::Alert),
          answer_(std::move(answer)) {}
    // Covers a panel that goes away without a tap: the page is answered once the last owner
    // releases it.
    ~ScriptPanel() override { Decline(); }

    // Answers the page as declined unless it has its answer.
    void Decline() {
        if (*answer_ && !answer_->WasCalled())
            (*answer_)(false);
    }

  private:
    Answer answer_;
};

void UIDelegate::RunJavaScriptAlertPanel(platform::WebView& /*web_view*/,
                                         const std::string& message,
                                         platform::OnceFunction<void()> completion) {
    auto done = std::make_shared<platform::OnceFunction<void()>>(std::move(completion));
    // An alert has no result to report, so the value is ignored: a tap and a decline both run the
    // completion.
    auto answer = std::make_shared<platform::OnceFunction<void(bool)>>([done](bool) { (*done)(); });
    auto panel =
        std::make_shared<ScriptPanel>(std::string(texts::AlertPanelTitle), message, answer);
    panel->AddAction({std::string(texts::OkButtonText), platform::AlertActionStyle::Default,
                      AnswerWith(answer, true)});
    Show(panel);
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
    Show(panel);
}

void UIDelegate::Show(const std::shared_ptr<ScriptPanel>& panel) {
    // Drops entries of destroyed panels, so the list does not grow with each panel a page opens.
    std::erase_if(panels_, [](const auto& weak) { return weak.expired(); });
    panels_.push_back(panel);
    // The panel's address is its key, the one ClosePanels withdraws it by. The closure's strong
    // reference keeps the panel alive while it waits.
    ScreenQueue::Enqueue(
        panel.get(), ScreenQueue::Rank::PagePanel,
        [panel](platform::ViewController& root) { root.PresentViewController(panel, true); });
}

void UIDelegate::ClosePanels() {
    // A copy: closing a panel lets it go.
    const auto panels = std::exchange(panels_, {});
    for (const auto& weak : panels) {
        const auto panel = weak.lock();
        if (!panel)
            continue;
        // A panel still waiting has to leave the queue, or it would show after its page has gone.
        // One already shown has a presenter, which dismisses it without animation.
        ScreenQueue::Withdraw(panel.get());
        if (const auto presenter = panel->PresentingViewController())
            presenter->DismissViewController(false);
        // Answers now instead of leaving it to the destructor, which another owner of the panel
        // could delay.
        panel->Decline();
    }
}

// With another kind of UI delegate, or none, the cast gives null and nothing is closed.
void ClosePagePanels(platform::WebView& web_view) {
    if (const auto panels = std::dynamic_pointer_cast<UIDelegate>(web_view.GetUIDelegate()))
        panels->ClosePanels();
}

void JSHandler::DidReceiveScriptMessage(const platform::ScriptMessage& /*message*/) {}

}  // namespace exhibra::app
