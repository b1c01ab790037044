// The web views of the desktop backend: WebKitWebView behind the platform's web view and legacy
// web view.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/desktop/frame_reports.h"
#include "platform/desktop/page_load.h"
#include "platform/frame_census.h"
#include "platform/web_view.h"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _GtkWidget GtkWidget;

namespace exhibra::platform::desktop {

// Maps an engine error to the platform's: every form of "cancelled" becomes -999.
NavigationError ToNavigationError(const char* domain, int code, const char* message);

class DesktopWebView : public WebView {
  public:
    DesktopWebView(const WebViewConfiguration& configuration, Rect frame);
    ~DesktopWebView() override;

    GtkWidget* Widget() const;

    void LoadRequest(const UrlRequest& request) override;
    void LoadHtmlString(const std::string& html, const std::string& base_url) override;
    void StopLoading() override;
    void EvaluateJavaScript(const std::string& script, ScriptCompletion completion) override;
    std::optional<std::string> Url() const override;
    std::optional<ShownDocument> Shown() const override;
    void SetCustomUserAgent(std::string user_agent) override;
    std::string CustomUserAgent() const override { return user_agent_; }
    void SetAllowsBackForwardNavigationGestures(bool allowed) override;
    // GTK scrolls without rubber-banding; the flag is kept for what asks.
    void SetScrollBounces(bool bounces) override { bounces_ = bounces; }
    void SetScrollViewDelegate(std::shared_ptr<ScrollViewDelegate> delegate) override {
        scroll_delegate_ = std::move(delegate);
    }

  private:
    struct Signals;
    void StopPendingLoad();
    WebKitWebView* view_ = nullptr;
    std::string user_agent_;
    bool bounces_ = true;
    std::shared_ptr<ScrollViewDelegate> scroll_delegate_;
    std::shared_ptr<Signals> signals_;
    // The URL of the application's last load, as the engine spells it, until its navigation
    // action comes: that action is the application's, not a page's.
    std::optional<std::string> own_load_;
    PageLoad page_load_;
    // What the view was to show when its web process ended, while the delegate hears of it.
    std::optional<std::string> url_at_end_;
    // The frames of the document shown, as they report themselves; read by Shown().
    FrameCensus census_;
    std::unique_ptr<FrameReports> frame_reports_;
};

class DesktopLegacyWebView : public LegacyWebView {
  public:
    explicit DesktopLegacyWebView(Rect frame);
    ~DesktopLegacyWebView() override;

    GtkWidget* Widget() const;

    void LoadHtmlString(const std::string& html, const std::string& base_url) override;
    // WebKitGTK lays pages out at the view's width already.
    void SetScalesPageToFit(bool scales) override { scales_ = scales; }
    // GTK scrolls without rubber-banding; the flag is kept for what asks.
    void SetScrollBounces(bool bounces) override { bounces_ = bounces; }
    // Not part of the platform's legacy view: what tests and tools read of the page.
    void EvaluateJavaScript(const std::string& script, ScriptCompletion completion);
    std::optional<std::string> Url() const;

  private:
    struct Signals;
    void StopPendingLoad();
    WebKitWebView* view_ = nullptr;
    bool scales_ = false;
    bool bounces_ = true;
    std::shared_ptr<Signals> signals_;
};

}  // namespace exhibra::platform::desktop
