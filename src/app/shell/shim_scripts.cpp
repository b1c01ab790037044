// SHIM until the page scripts land.
#include "app/app_delegate.h"
#include "app/shell/web_view_controller.h"
#include "platform/host.h"

namespace exhibra::app {
// The posted closure holds the controller by value, so it stays alive until the closure has run. A
// script for a null controller, or for one whose WebView is empty by then, is dropped and reports
// neither success nor failure.
void WebViewController::RunScript(const std::shared_ptr<WebViewController>& controller,
                                  std::string script) {
    if (!controller)
        return;
    platform::PostToMain([controller, script = std::move(script)] {
        if (controller->WebView)
            controller->WebView->EvaluateJavaScript(script, [](const platform::ScriptResult& r) {
                // Looked up when the result arrives, since the delegate may have gone while the
                // script ran.
                const auto d = AppDelegate::Current();
                if (!d)
                    return;
                if (r.error)
                    d->OnSessionScriptFailed();
                else
                    d->OnSessionScriptSucceeded();
            });
    });
}
}  // namespace exhibra::app
