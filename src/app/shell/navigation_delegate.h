// The navigation policy of the application's web view: page commands, external links, load
// failures and the page check of the session modes.
#pragma once

#include <string>

#include "app/shell/sender_rule.h"
#include "platform/web_view.h"

namespace exhibra::app {

// Registered as Shell_Classes_CustomWKNavigationDelegate; one per web view. Its one state is who
// may ask for page actions (sender_rule.h). Every callback runs on the main thread.
class CustomWKNavigationDelegate : public platform::NavigationDelegate {
  public:
    // The decision runs exactly once per action, also when a command throws.
    void DecidePolicy(platform::WebView& web_view, const platform::NavigationAction& action,
                      platform::DecisionHandler decision) override;
    // Where the followed load commits, its origin becomes the application's own.
    void DidCommitNavigation(platform::WebView& web_view) override;
    void DidStartProvisionalNavigation(platform::WebView& web_view) override;
    void DidFinishNavigation(platform::WebView& web_view) override;
    void DidFailNavigation(platform::WebView& web_view,
                           const platform::NavigationError& error) override;
    void DidFailProvisionalNavigation(platform::WebView& web_view,
                                      const platform::NavigationError& error) override;
    // Hands the page's recovery to the web host whose view it is.
    void WebContentProcessDidTerminate(platform::WebView& web_view,
                                       platform::WebProcessTermination reason) override;

    static void OnPageCheckResult(const platform::ScriptResult& result);
    static void ShowLoadErrorAlert();

  private:
    static platform::NavigationActionPolicy Decide(platform::WebView& web_view,
                                                   const std::string& url);

    SenderRule senders_;
};

}  // namespace exhibra::app
