/*
 * Runs a camera scan for one mode and passes the text to the AppDelegate handler of that mode. The
 * constructor turns the mode into scanner settings and options, ViewDidLoad builds the views, and
 * ViewDidAppear starts the scan through a background post and then a main-thread post. A scan
 * result and a cancel both end in FinishWithResult, which posts DispatchScanResult to dismiss the
 * screen and look the mode up again. Timer and scanner callbacks hold the screen weakly and lock
 * it when they run, while the final dispatch holds it strongly.
 */
#include "app/shell/barcode_scanner_view_controller.h"

#include <fmt/format.h>

#include "app/app_delegate.h"
#include "app/app_globals.h"
#include "app/shell/colours.h"
#include "app/texts.h"
#include "core/log.h"
#include "platform/host.h"

namespace exhibra::app {
namespace {

using platform::BarcodeFormat;

constexpr auto kFocusInterval = std::chrono::milliseconds(2000);
constexpr platform::CameraResolution kDefaultResolution{800, 600};

// Ties a mode to the format it scans, the text shown at the top and the delegate handler for the
// result. Code39 stands in two rows, so a handler must be chosen by mode and not by format.
struct ModeEntry {
    std::string_view mode;
    BarcodeFormat format;
    std::string_view top_text;
    void (AppDelegate::*handler)(const std::optional<std::string>&);
};

// In the order the modes are compared.
const ModeEntry kModes[] = {
    {texts::ScanModePdf417, BarcodeFormat::Pdf417, texts::TopText2D, &AppDelegate::OnPdf417Result},
    {texts::ScanModeQrCode, BarcodeFormat::QrCode, texts::TopText2D, &AppDelegate::OnQrCodeResult},
    {texts::ScanModeCode39, BarcodeFormat::Code39, texts::TopTextCode39,
     &AppDelegate::OnCode39Result},
    {texts::ScanModeCode39Alt, BarcodeFormat::Code39, texts::TopTextCode39,
     &AppDelegate::OnCode39AltResult},
};

// Posts StartScanning; the screen is looked for on the main thread only.
void PostStartScanning(const std::weak_ptr<BarcodeScannerViewController>& weak) {
    // The screen may be freed while the post waits; the lock then fails and no scan starts.
    platform::PostToMain([weak] {
        if (auto self = weak.lock())
            self->StartScanning();
    });
}

// Compares the whole string and returns a pointer into the static table, which stays valid for the
// life of the process. A mode without a row gives null, which callers must check.
const ModeEntry* FindMode(const std::string& mode) {
    for (const auto& entry : kModes) {
        if (entry.mode == mode)
            return &entry;
    }
    return nullptr;
}

}  // namespace

std::string VersionText(float version) {
    return fmt::format("{}", version);
}

BarcodeScannerViewController::BarcodeScannerViewController() : BarcodeScannerViewController("") {}

BarcodeScannerViewController::BarcodeScannerViewController(std::string mode) {
    // From iOS 13 a modal screen is by default a card that the user can swipe away. These two
    // settings keep it full screen and in place until code dismisses it.
    if (platform::CurrentHost().App().Version().AtLeast(13, 0)) {
        SetModalInPresentation(true);
        SetModalPresentationStyle(platform::ModalPresentationStyle::FullScreen);
    }
    mode_ = std::move(mode);
    scanner_settings_.use_custom_overlay = false;
    // A mode without a row scans Code39 with no top text set here, and DispatchScanResult later
    // dismisses the screen without calling a handler.
    BarcodeFormat format = BarcodeFormat::Code39;
    if (const ModeEntry* entry = FindMode(mode_)) {
        scanner_settings_.top_text = std::string(entry->top_text);
        format = entry->format;
    }
    scanner_settings_.bottom_text = std::string(texts::BottomTextPrefix) +
                                    VersionText(AppGlobals::AppVersion()) +
                                    std::string(texts::BottomTextSuffix);
    scanning_options_.possible_formats = {format};
    scanning_options_.use_native_scanning = true;
    scanning_options_.resolution_selector = &BarcodeScannerViewController::SelectResolution;
}

BarcodeScannerViewController::~BarcodeScannerViewController() {
    // ViewDidDisappear leaves the timer running, so a screen freed without a result or a cancel
    // stops it here.
    if (focus_timer_)
        focus_timer_->Stop();
}

// Needs a shared_ptr that already owns the screen, so it must not be called from the constructor
// or the destructor, where shared_from_this would throw.
std::shared_ptr<BarcodeScannerViewController> BarcodeScannerViewController::Self() {
    return std::static_pointer_cast<BarcodeScannerViewController>(shared_from_this());
}

uint64_t BarcodeScannerViewController::AddScanCompleted(ScanCompletedHandler handler) {
    return scan_completed_.Add(std::move(handler));
}

void BarcodeScannerViewController::RemoveScanCompleted(uint64_t token) {
    scan_completed_.Remove(token);
}

void BarcodeScannerViewController::ViewDidLoad() {
    ViewController::ViewDidLoad();
    const auto root = GetView();
    const platform::Rect frame = root->Frame();
    const double width = frame.width;
    const double height = frame.height;
    using namespace platform::autoresizing;

    splash_view_ = std::make_shared<platform::View>(frame);
    splash_view_->SetBackgroundColor(SplashColor);
    splash_view_->SetAutoresizingMask(kFlexibleWidth | kFlexibleHeight);

    activity_indicator_ = std::make_shared<platform::ActivityIndicatorView>();
    activity_indicator_->SetAutoresizingMask(kFlexibleLeftMargin | kFlexibleRightMargin |
                                             kFlexibleTopMargin | kFlexibleBottomMargin);
    const platform::Rect own = activity_indicator_->Frame();
    // Centres the indicator at its own size: a 20 wide indicator in a 400 wide view gets x = (400
    // - 20) * 0.5 = 190. The four flexible margins keep it centred when the splash view is
    // resized.
    activity_indicator_->SetFrame(platform::Rect{
        (width - own.width) * 0.5, (height - own.height) * 0.5, own.width, own.height});
    splash_view_->AddSubview(activity_indicator_);
    root->AddSubview(splash_view_);
    activity_indicator_->StartAnimating();

    root->SetAutoresizingMask(kFlexibleWidth | kFlexibleHeight);
    root->SetBackgroundColor(ScreenColor);

    focus_timer_ = platform::CurrentHost().CreateTimer(platform::TimerThread::Main);
    focus_timer_->SetInterval(kFocusInterval);
    // The screen owns both the timer and the scanner view, so a strong pointer in their handlers
    // would form a cycle and keep the screen from being freed.
    std::weak_ptr<BarcodeScannerViewController> weak = Self();
    focus_timer_->SetHandler([weak] {
        if (auto self = weak.lock())
            self->OnFocusTimer();
    });
    focus_timer_->Start();

    scanner_view_ = platform::CurrentHost().CreateScannerView(platform::Rect{0, 0, width, height});
    scanner_view_->SetAutoresizingMask(kFlexibleWidth | kFlexibleHeight);
    scanner_view_->TakeOverSettings(scanner_settings_);
    scanner_view_->SetCancelButtonPressed([weak] {
        if (auto self = weak.lock())
            self->Cancel();
    });
    // The splash view is already in the tree, and the scanner view goes beneath it so that the
    // splash covers the camera until FadeOutSplash removes it.
    root->InsertSubviewBelow(scanner_view_, splash_view_);
}

void BarcodeScannerViewController::ViewDidAppear(bool animated) {
    ViewController::ViewDidAppear(animated);
    std::weak_ptr<BarcodeScannerViewController> weak = Self();
    auto* host = &platform::CurrentHost();
    // Raised on a kit thread: only the main thread may hold the screen, so the handler posts
    // before it looks for it.
    setup_complete_token_ = scanner_view_->AddSetupComplete([weak, host] {
        host->PostToMain([weak] {
            if (auto self = weak.lock())
                self->OnScannerSetupComplete();
        });
    });
    core::Log(fmt::format(fmt::runtime(texts::ScanStartLogFormat), ScanContinuously()));
    // The detour through a background thread makes scanning start in a later main-thread turn, not
    // inside this lifecycle call.
    host->PostBackground([weak] { PostStartScanning(weak); });
}

void BarcodeScannerViewController::ViewWillDisappear(bool animated) {
    ViewController::ViewWillDisappear(animated);
    core::Log(texts::ScannerWillDisappearLog);
}

void BarcodeScannerViewController::ViewDidDisappear(bool animated) {
    ViewController::ViewDidDisappear(animated);
    core::Log(texts::ScannerDidDisappearLog);
    // Undoes ViewDidAppear: without the removal, a screen that appears again would have two setup
    // handlers on the same scanner view. The token is reset afterwards so that it is not removed
    // twice.
    if (scanner_view_) {
        scanner_view_->StopScanning();
        if (setup_complete_token_)
            scanner_view_->RemoveSetupComplete(*setup_complete_token_);
    }
    setup_complete_token_.reset();
}

// The torch and analysis calls do nothing until ViewDidLoad has created the scanner view, and
// IsTorchOn gives false until then.
void BarcodeScannerViewController::SetTorch(bool on) {
    if (scanner_view_)
        scanner_view_->Torch(on);
}

void BarcodeScannerViewController::ToggleTorch() {
    if (scanner_view_)
        scanner_view_->ToggleTorch();
}

void BarcodeScannerViewController::PauseAnalysis() {
    if (scanner_view_)
        scanner_view_->SetAnalyzing(false);
}

void BarcodeScannerViewController::ResumeAnalysis() {
    if (scanner_view_)
        scanner_view_->SetAnalyzing(true);
}

bool BarcodeScannerViewController::IsTorchOn() const {
    return scanner_view_ != nullptr && scanner_view_->IsTorchOn();
}

platform::CameraResolution BarcodeScannerViewController::SelectResolution(
    const std::vector<platform::CameraResolution>& resolutions) {
    if (resolutions.empty())
        return kDefaultResolution;
    int best_width = 0;
    size_t best = 0;
    for (size_t i = 0; i < resolutions.size(); ++i) {
        // The strict comparison keeps the first of equal widths, whatever their heights: 640x480,
        // 1280x720, 1280x960 gives 1280x720. If no width is above 0, the first entry is returned.
        if (resolutions[i].width > best_width) {
            best_width = resolutions[i].width;
            best = i;
        }
    }
    return resolutions[best];
}

void BarcodeScannerViewController::ConfigureAutoFocus() {
    for (const auto& device : platform::CurrentHost().CaptureDevices()) {
        if (device == nullptr || device->Position() != platform::CapturePosition::Back)
            continue;
        // A device that cannot be locked is skipped until the next timer tick. Once the lock is
        // held, no path may leave the loop body before the unlock below.
        if (!device->LockForConfiguration())
            continue;
        if (device->IsFocusModeSupported(platform::FocusMode::AutoFocus)) {
            // The restriction is set before the focus mode because in AVFoundation it is setting
            // the mode that starts a focus run, which then uses the new range.
            if (device->IsAutoFocusRangeRestrictionSupported())
                device->SetAutoFocusRangeRestriction(0);
            device->SetFocusMode(platform::FocusMode::AutoFocus);
        }
        device->UnlockForConfiguration();
    }
}

// AVFoundation's auto focus mode focuses once and then locks, so it is set again on each tick,
// 2000 ms apart, to follow a barcode that moves.
void BarcodeScannerViewController::OnFocusTimer() {
    ConfigureAutoFocus();
}

void BarcodeScannerViewController::OnScannerSetupComplete() {
    std::weak_ptr<BarcodeScannerViewController> weak = Self();
    platform::PostToMain([weak] {
        if (auto self = weak.lock())
            self->FadeOutSplash();
    });
}

void BarcodeScannerViewController::FadeOutSplash() {
    // The running indicator doubles as the mark that the splash is still up. It is stopped below,
    // so a second setup event returns here.
    if (!activity_indicator_ || !splash_view_ || !activity_indicator_->IsAnimating())
        return;
    activity_indicator_->StopAnimating();
    platform::AnimateViews(std::string(texts::SplashAnimationName), 2.0,
                           platform::AnimationCurve::EaseOut, [this] {
                               splash_view_->SetTransform(platform::Transform{2, 2});
                               splash_view_->SetAlpha(0);
                           });
    splash_view_->RemoveFromSuperview();
}

void BarcodeScannerViewController::StartScanningOnMainThread() {
    PostStartScanning(Self());
}

void BarcodeScannerViewController::StartScanning() {
    if (!scanner_view_)
        return;
    std::weak_ptr<BarcodeScannerViewController> weak = Self();
    scanner_view_->StartScanning(
        [weak](const platform::ScanResult& result) {
            if (auto self = weak.lock())
                self->OnScanResult(result);
        },
        scanning_options_);
}

void BarcodeScannerViewController::OnScanResult(const platform::ScanResult& result) {
    // The flag only decides whether the scanner stops at once. In both cases the result goes on to
    // FinishWithResult, which has the screen dismissed. It is atomic because it is read here on
    // the kit's thread and may be set from another.
    if (!ScanContinuously()) {
        core::Log(texts::ScanStopLog);
        if (scanner_view_)
            scanner_view_->StopScanning();
    }
    FinishWithResult(result);
}

void BarcodeScannerViewController::Cancel() {
    scanner_settings_.Cancel();
    FinishWithResult(std::nullopt);
}

void BarcodeScannerViewController::FinishWithResult(
    const std::optional<platform::ScanResult>& result) {
    // The timer is safe to stop from any thread, and stopping it here, not in a posting,
    // keeps it from firing once more in between.
    if (focus_timer_)
        focus_timer_->Stop();
    // A cancel, a result without text and an empty text all become NoResultText, so the handler
    // still runs but cannot tell them apart.
    std::string text(texts::NoResultText);
    if (result && result->text && !result->text->empty())
        text = *result->text;
    // Captures a copy of the text because the result is only a reference that may be gone when the
    // post runs. The strong pointer keeps the screen alive until it has been dismissed.
    platform::PostToMain([self = Self(), text] { DispatchScanResult(self, text); });
}

void BarcodeScannerViewController::DispatchScanResult(
    const std::shared_ptr<BarcodeScannerViewController>& controller, const std::string& text) {
    // The completion is empty, so the handler below does not wait for it and runs as soon as this
    // call returns.
    controller->DismissViewController(true, [] {});
    const ModeEntry* entry = FindMode(controller->Mode());
    if (entry == nullptr)
        return;
    // The local pointer keeps the delegate alive during the call, and without a delegate the text
    // is dropped. The string converts to a filled optional, so a handler called from here does not
    // see nullopt, even after a cancel.
    if (auto delegate = AppDelegate::Current())
        ((*delegate).*(entry->handler))(text);
}

}  // namespace exhibra::app
