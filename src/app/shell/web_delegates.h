// The web view's UI delegate (native script panels), script message handler and scroll delegate.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/web_view.h"

namespace exhibra::app {

class ScriptPanel;

// Shows the page's JavaScript alert and confirm panels as native alert controllers presented by
// the key window's root controller. A panel that comes while the user is in another screen (the
// continue prompt, the cover, the scanner) waits and shows once that screen has gone. The page
// hears the button the user taps; a panel that closes without a tap (something dismissed it, or
// the page's web process ended) answers it as declined, so the page never waits forever.
class UIDelegate : public platform::UIDelegate {
  public:
    void RunJavaScriptAlertPanel(platform::WebView& web_view, const std::string& message,
                                 platform::OnceFunction<void()> completion) override;
    void RunJavaScriptConfirmPanel(platform::WebView& web_view, const std::string& message,
                                   platform::OnceFunction<void(bool)> completion) override;

    // The page is gone (its web process ended, or the application loads another): its panels,
    // shown or waiting, close, answered as declined.
    void ClosePanels();

  private:
    void Show(const std::shared_ptr<ScriptPanel>& panel);
    // The panels of this web view's page that may still be open or waiting.
    std::vector<std::weak_ptr<ScriptPanel>> panels_;
};

// Closes the panels of the page in `web_view` when its UI delegate is ours.
void ClosePagePanels(platform::WebView& web_view);

// Messages that pages post to the handler are ignored.
class JSHandler : public platform::ScriptMessageHandler {
  public:
    void DidReceiveScriptMessage(const platform::ScriptMessage& message) override;
};

// Answers no delegate message.
class CustomUIScrollViewDelegate : public platform::ScrollViewDelegate {};

}  // namespace exhibra::app
