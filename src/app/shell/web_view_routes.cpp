// Routes back to the page: the page shown now, cut at its fragment, plus a route and a value.
#include <exception>
#include <string>
#include <vector>

#include "app/app_globals.h"
#include "app/query_collection.h"
#include "app/shell/url_helper.h"
#include "app/shell/web_view_controller.h"
#include "app/texts.h"
#include "core/log.h"

namespace exhibra::app {
// Every value goes escaped in full (the routes that take their value "as read" included): the
// page decodes once and gets the value back byte for byte, and no value can spell a marker.
void WebViewController::NavigateToRoute(const texts::RouteForm& form,
                                        const std::optional<std::string>& value, bool required) {
    try {
        if (required && !value) {
            // The page stays where it is, on the URL it shows now.
            if (const auto shown = WebView ? WebView->Url() : std::nullopt)
                current_url_ = *shown;
            return;
        }
        std::vector<std::string> values;
        if (form.values == 1)
            values.push_back(value.value_or(""));
        NavigateToFragment(UrlHelper::RouteFragment(form, values));
    } catch (const std::exception&) {
        // The page stays where it is; the caller has nothing to tell the user.
    }
}

void WebViewController::NavigateToFragment(const std::string& fragment) {
    if (HoldRouteForOwedLoad(fragment))
        return;
    const auto shown = WebView ? WebView->Url() : std::nullopt;
    if (!shown) {
        core::Log(texts::LogRouteDropped);
        return;
    }
    current_url_ = std::string(platform::WithoutFragment(*shown)) + fragment;
    LoadRouteUrl();
}

void WebViewController::NavigateToPdf417Result(const std::optional<std::string>& value) {
    NavigateToRoute(texts::RouteFormOf(texts::Pdf417Route), value, true);
}
void WebViewController::NavigateToQrCodeResult(const std::optional<std::string>& value) {
    NavigateToRoute(texts::RouteFormOf(texts::QrCodeRoute), value, true);
}
void WebViewController::NavigateToCode39Result(const std::optional<std::string>& value) {
    NavigateToRoute(texts::RouteFormOf(texts::Code39Route), value, false);
}
void WebViewController::NavigateToCode39AltResult(const std::optional<std::string>& value) {
    NavigateToRoute(texts::RouteFormOf(texts::Code39AltRoute), value, false);
}
void WebViewController::NavigateToAppFallback(const std::optional<std::string>& value) {
    NavigateToRoute(texts::RouteFormOf(texts::AppFallbackRoute), value, false);
}
void WebViewController::NavigateToUploadDoneRoute() {
    NavigateToRoute(texts::RouteFormOf(texts::UploadDoneRoute), std::nullopt, false);
}
void WebViewController::NavigateToMirroringRoute() {
    NavigateToRoute(texts::RouteFormOf(texts::MirroringRoute), std::nullopt, false);
}
void WebViewController::NavigateToSpareRoute() {
    NavigateToRoute(texts::RouteFormOf(texts::SpareRoute), std::nullopt, false);
}
void WebViewController::NavigateToSpareRoute2() {
    NavigateToRoute(texts::RouteFormOf(texts::SpareRoute2), std::nullopt, false);
}

void WebViewController::NavigateWithQuery(const std::string& query) {
    try {
        const QueryCollection values = QueryCollection::Parse(query);
        const auto value = [&](std::string_view key) { return values.Get(key).value_or(""); };
        NavigateToFragment(UrlHelper::RouteFragment(
            texts::RouteFormOf(texts::DeepLinkRoute),
            {value(texts::DeepLinkKey1), value(texts::DeepLinkKey2), value(texts::DeepLinkKey3)}));
    } catch (const std::exception&) {
        // A link that cannot be followed leaves the page as it is.
    }
}

bool WebViewController::IsOnMarkedPage() const {
    const auto shown = WebView ? WebView->Url() : std::nullopt;
    if (!shown)
        return false;
    return UrlHelper::HasMarker(*shown, texts::MarkedPageText1, true) ||
           UrlHelper::HasMarker(*shown, texts::MarkedPageText2, true);
}

void WebViewController::LogNotice() {
    core::Log(texts::NoticeLogLine);
}

void WebViewController::LoadHomePage() {
    ClosePagePanels();
    if (!LoadText(AppGlobals::HomeUrl()))
        throw std::runtime_error("the home page cannot be loaded");
}

}  // namespace exhibra::app
