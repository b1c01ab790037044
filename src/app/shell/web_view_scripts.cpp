// Scripts evaluated in the page: the session script, reported to the delegate, and the fixed
// scripts of the authentication step, whose results are only logged.
#include <exception>
#include <utility>

#include "app/app_delegate.h"
#include "app/shell/web_view_controller.h"
#include "app/texts.h"
#include "core/log.h"
#include "platform/host.h"

namespace exhibra::app {
namespace {

void LogScriptError(const platform::ScriptResult& result) {
    if (result.error)
        core::Log(result.error->description);
}

// Logs before looking for the delegate, so the result leaves a trace even when there is no
// delegate to tell. The delegate is the one current when the result arrives, not when the script
// was posted.
void OnSessionScriptResult(const platform::ScriptResult& result) {
    core::Log(texts::SessionScriptLogLine);
    LogScriptError(result);
    const auto delegate = AppDelegate::Current();
    if (!delegate)
        return;
    if (result.error)
        delegate->OnSessionScriptFailed();
    else
        delegate->OnSessionScriptSucceeded();
}

}  // namespace

// The posted task holds the controller strongly, so the script still runs if the other owners let
// go meanwhile; PostStep, by contrast, drops its step.
void WebViewController::RunScript(const std::shared_ptr<WebViewController>& controller,
                                  std::string script) {
    if (!controller)
        return;
    try {
        // The web view is read when the evaluation runs, not now.
        platform::PostToMain([controller, script = std::move(script)] {
            // Without a web view the delegate hears neither success nor failure.
            if (controller->WebView)
                controller->WebView->EvaluateJavaScript(script, &OnSessionScriptResult);
        });
    } catch (const std::exception&) {
        // Nothing was posted, so nothing is evaluated and nothing is reported.
    }
}

void WebViewController::PostLoggedScript(std::string script, std::string log_line) {
    // Requires a controller owned by a shared_ptr; otherwise shared_from_this throws. Unlike in
    // RunScript, an exception here reaches the caller.
    const auto self = std::static_pointer_cast<WebViewController>(shared_from_this());
    platform::PostToMain([self, script = std::move(script), log_line = std::move(log_line)] {
        if (!self->WebView)
            return;
        // The callback takes its own copy of log_line because the result can arrive after the
        // posted task is gone.
        self->WebView->EvaluateJavaScript(script, [log_line](const platform::ScriptResult& result) {
            core::Log(log_line);
            LogScriptError(result);
        });
    });
}

// The four fixed scripts differ only in their pair of texts: the first is evaluated, the second is
// logged when its result arrives.
void WebViewController::RunAuthScriptRepeat() {
    PostLoggedScript(std::string(texts::RepeatAuthScript), std::string(texts::RepeatAuthScriptLog));
}
void WebViewController::RunAuthScriptDefault() {
    PostLoggedScript(std::string(texts::DefaultAuthScript),
                     std::string(texts::DefaultAuthScriptLog));
}
void WebViewController::RunAuthScriptFirstMode() {
    PostLoggedScript(std::string(texts::FirstModeAuthScript),
                     std::string(texts::FirstModeAuthScriptLog));
}
void WebViewController::RunSpareScript() {
    PostLoggedScript(std::string(texts::SpareScript), std::string(texts::SpareScriptLog));
}
void WebViewController::RunAuthScriptWithValue(const std::string& value) {
    PostLoggedScript(std::string(texts::ValueAuthScriptPrefix) + value +
                         std::string(texts::ValueAuthScriptSuffix),
                     std::string(texts::ValueAuthScriptLogPrefix) + value +
                         std::string(texts::ValueAuthScriptLogSuffix));
}

}  // namespace exhibra::app
