// The scan commands: each shows the scanner screen in its mode; the result handlers bring the
// web view back and send the page to the mode's route.
#include <fmt/format.h>

#include "app/app_delegate.h"
#include "app/shell/barcode_scanner_view_controller.h"
#include "app/shell/web_view_controller.h"
#include "app/texts.h"
#include "core/log.h"
#include "platform/host.h"

namespace exhibra::app {
namespace {

// The step a scan command posts; the delegate is looked up when it runs.
void PostShowScanner(std::string_view mode) {
    platform::PostToMain([mode = std::string(mode)] {
        if (auto delegate = AppDelegate::Current())
            delegate->ShowScanner(mode);
    });
}

// Returns whether the text is a result to hand to the page.
bool RestoreWebView(AppDelegate& delegate, const std::optional<std::string>& text) {
    if (delegate.Window)
        delegate.Window->SetRootViewController(delegate.MainController);
    return text && *text != texts::NoResultText && delegate.MainController;
}

}  // namespace

void AppDelegate::ScanPdf417() {
    PostShowScanner(texts::ScanModePdf417);
}

void AppDelegate::ScanQrCode() {
    PostShowScanner(texts::ScanModeQrCode);
}

void AppDelegate::ScanCode39() {
    PostShowScanner(texts::ScanModeCode39);
}

void AppDelegate::ScanCode39Alt() {
    PostShowScanner(texts::ScanModeCode39Alt);
}

void AppDelegate::ShowScanner(const std::string& mode) {
    auto scanner = std::make_shared<BarcodeScannerViewController>(mode);
    if (MainController)
        MainController->PresentViewController(scanner, true);
}

void AppDelegate::OnPdf417Result(const std::optional<std::string>& text) {
    core::Log(fmt::format(fmt::runtime(texts::Pdf417ResultLogFormat), text.value_or("")));
    if (RestoreWebView(*this, text))
        MainController->NavigateToPdf417Result(text);
}

void AppDelegate::OnQrCodeResult(const std::optional<std::string>& text) {
    if (RestoreWebView(*this, text))
        MainController->NavigateToQrCodeResult(text);
}

void AppDelegate::OnCode39Result(const std::optional<std::string>& text) {
    if (RestoreWebView(*this, text))
        MainController->NavigateToCode39Result(text);
}

void AppDelegate::OnCode39AltResult(const std::optional<std::string>& text) {
    if (RestoreWebView(*this, text))
        MainController->NavigateToCode39AltResult(text);
}

}  // namespace exhibra::app
