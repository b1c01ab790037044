// The web view controller's local commands and the legacy web view of local pages.
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/app_globals.h"
#include "app/shell/colours.h"
#include "app/shell/local_command.h"
#include "app/shell/url_helper.h"
#include "app/shell/web_process_recovery.h"
#include "app/shell/web_view_controller.h"
#include "app/templates/file_entry_page.h"
#include "app/texts.h"
#include "core/log.h"
#include "platform/host.h"

namespace exhibra::app {
namespace {

constexpr int kStripHeight = 20;

// The page of file entry (fileKey, fileSubKey), or the missing-entry page.
std::string LocalPageHtml(int32_t fileKey, int32_t fileSubKey) {
    templates::FileEntryPage page;
    page.SetModel(AppGlobals::FindFileEntry(fileKey, fileSubKey));
    return page.GenerateString();
}

void Close(platform::View& view) {
    view.SetHidden(true);
    view.RemoveFromSuperview();
}

// A local page whose engine process ended comes back, made again from its text; one that ends
// again within kTrySettles of coming back closes, so that the user is never left before a page
// that answers nothing, and a page that ends its process at every load is not made over and over.
void BringBackAfterProcessEnd(platform::LegacyWebView& view, std::string html) {
    auto back_at = std::make_shared<std::optional<core::DateTime>>();
    view.SetProcessEnded([html = std::move(html), back_at](platform::LegacyWebView& ended) {
        // Not from within the engine's report of the end.
        std::weak_ptr<platform::View> weak = ended.weak_from_this();
        platform::PostToMain([weak, html, back_at] {
            const auto view = std::dynamic_pointer_cast<platform::LegacyWebView>(weak.lock());
            if (!view || !view->Superview())
                return;  // closed meanwhile
            const core::DateTime now = platform::CurrentHost().LocalNow();
            const auto settles =
                std::chrono::duration_cast<std::chrono::seconds>(kTrySettles).count();
            if (*back_at && now < (*back_at)->AddSeconds(settles)) {
                Close(*view);
                return;
            }
            *back_at = now;
            view->LoadHtmlString(html, DocumentsBaseUrl());
        });
    });
}

}  // namespace

void WebViewController::HandleLocalCommand(platform::WebView& web_view, const std::string& url) {
    try {
        if (url.empty())
            return;
        const auto command = ParseLocalCommand(url);
        if (!command)
            return;
        if (command->Name == texts::LocalCloseCommand) {
            // The close link belongs to the views laid over this one. Here it would take the
            // only web view off screen for good, so later routes and resets load into a view
            // nobody sees: the view stays.
        } else if (command->Name == texts::LocalPageCommand) {
            const int32_t fileKey = IntegerOrZero(command->Parameters, texts::FileKeyParam);
            const int32_t fileSubKey = IntegerOrZero(command->Parameters, texts::FileSubKeyParam);
            const std::string html = LocalPageHtml(fileKey, fileSubKey);
            web_view.LoadHtmlString(html, DocumentsBaseUrl());
        }
    } catch (const std::exception& failure) {
        core::LogFailure(texts::LocalCommandLogPrefix, failure);
    }
}

void WebViewController::ShowLocalPage(int32_t fileKey, int32_t fileSubKey) {
    SetupLegacyWebView();
    const std::string html = LocalPageHtml(fileKey, fileSubKey);
    if (!LegacyWebView)
        throw std::runtime_error("no legacy web view");
    LegacyWebView->LoadHtmlString(html, DocumentsBaseUrl());
    BringBackAfterProcessEnd(*LegacyWebView, html);
}

void WebViewController::SetupLegacyWebView() {
    try {
        const platform::Rect frame{0, static_cast<double>(kStripHeight),
                                   static_cast<double>(ScreenWidth),
                                   static_cast<double>(ScreenHeight - kStripHeight)};
        LegacyWebView = platform::CurrentHost().CreateLegacyWebView(frame);
        if (!LegacyWebView)
            throw std::runtime_error("the platform made no legacy web view");
        std::weak_ptr<platform::ViewController> weak = weak_from_this();
        LegacyWebView->SetShouldStartLoad([weak](platform::LegacyWebView& view,
                                                 const std::string& url,
                                                 platform::NavigationType type) {
            if (const auto self = std::static_pointer_cast<WebViewController>(weak.lock()))
                return self->ShouldStartLegacyLoad(view, url, type);
            return !HasLocalCommandScheme(url);
        });
        LegacyWebView->SetScrollBounces(false);
        // The main web view clears its opaque flag; the legacy one clears both flags.
        LegacyWebView->SetOpaque(false);
        LegacyWebView->SetBackgroundColor(LegacyColor);
        LegacyWebView->SetScalesPageToFit(false);
        LegacyWebView->SetMultipleTouchEnabled(false);
        GetView()->AddSubview(LegacyWebView);
    } catch (const std::exception& failure) {
        core::LogFailure(texts::LegacySetupLogPrefix, failure);
    }
}

void WebViewController::RemoveLegacyWebViews() {
    const auto view = GetView();
    // A copy: closing changes the list.
    const auto subviews = view->Subviews();
    for (const auto& subview : subviews) {
        if (const auto legacy = std::dynamic_pointer_cast<platform::LegacyWebView>(subview))
            Close(*legacy);
    }
    LegacyWebView.reset();
}

bool WebViewController::ShouldStartLegacyLoad(platform::LegacyWebView& /*webView*/,
                                              const std::string& url,
                                              platform::NavigationType /*navigationType*/) {
    if (!HasLocalCommandScheme(url))
        return true;
    const auto command = ParseLocalCommand(url);
    // Whichever legacy view asked, the close acts on the newest one.
    if (command && command->Name == texts::LocalCloseCommand && LegacyWebView)
        Close(*LegacyWebView);
    return false;
}

void WebViewController::OnLegacyLoadError(platform::LegacyWebView& /*sender*/,
                                          const platform::NavigationError& error) {
    core::Log(std::string(texts::LegacyErrorLogPrefix) + std::to_string(error.code) +
              std::string(texts::LegacyErrorLogMiddle) + error.description);
    if (error.code != platform::kCancelledErrorCode)
        ShowConnectionError();
}

std::optional<std::string> WebViewController::GetQuery(std::string_view url) {
    return UrlHelper::GetQuery(url);
}

std::optional<std::string> WebViewController::GetFragment(std::string_view url) {
    return UrlHelper::GetFragment(url);
}

}  // namespace exhibra::app
