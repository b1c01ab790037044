// The web view's UI delegate (native script panels), script message handler and scroll delegate.
#pragma once

#include <string>

#include "platform/web_view.h"

namespace exhibra::app {

// Shows the page's JavaScript alert and confirm panels as native alert controllers presented by
// the key window's root controller. A panel that closes without a tap (it could not be
// presented, or something dismissed it) answers the page as if declined, so the page never
// waits forever.
class UIDelegate : public platform::UIDelegate {
  public:
    void RunJavaScriptAlertPanel(platform::WebView& web_view, const std::string& message,
                                 platform::OnceFunction<void()> completion) override;
    void RunJavaScriptConfirmPanel(platform::WebView& web_view, const std::string& message,
                                   platform::OnceFunction<void(bool)> completion) override;
};

// Messages that pages post to the handler are ignored.
class JSHandler : public platform::ScriptMessageHandler {
  public:
    void DidReceiveScriptMessage(const platform::ScriptMessage& message) override;
};

// Answers no delegate message.
class CustomUIScrollViewDelegate : public platform::ScrollViewDelegate {};

}  // namespace exhibra::app
