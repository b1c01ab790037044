/*
 * Turns images supplied by a caller into the events a picker and a camera would give. For
 * scanning, StartScanning must come first: it stores the callback and options, then FeedImageFile
 * loads a file for FeedFrame, which decodes it and passes any result to DeliverResult. The view's
 * mutex guards the scanning state but is released for decoding and for the callback. The capture
 * device takes no lock and simply records the configuration calls made on it.
 */
#include "platform/headless/headless_media.h"

#include "platform/media.h"

namespace exhibra::platform::headless {

bool HeadlessImagePicker::PickFile(const std::string& path) {
    auto image = LoadImageFile(path);
    if (!image)
        return false;
    FinishPicking({{kPickerOriginalImageKey, std::make_shared<const Image>(std::move(*image))}});
    return true;
}

void HeadlessScannerView::CompleteSetup() {
    SetupComplete()->Raise();
}

bool HeadlessScannerView::FeedFrame(const Image& frame) {
    std::vector<BarcodeFormat> formats;
    {
        std::lock_guard lock(mutex_);
        if (!scanning_ || !analyzing_)
            return false;
        if (options_)
            formats = options_->possible_formats;
    }
    // Decoding runs unlocked, so StopScanning need not wait for it; DeliverResult checks scanning_
    // again, and a scan stopped meanwhile delivers nothing.
    auto result = DecodeBarcode(frame, formats);
    return result && DeliverResult(*result);
}

bool HeadlessScannerView::FeedImageFile(const std::string& path) {
    const auto image = LoadImageFile(path);
    return image && FeedFrame(*image);
}

// Does not look at analyzing_: pausing analysis holds back frames, not results handed in directly.
bool HeadlessScannerView::DeliverResult(const ScanResult& result) {
    ResultCallback callback;
    {
        std::lock_guard lock(mutex_);
        if (!scanning_)
            return false;
        // Copied so it can be called unlocked; the callback may then stop or restart the scan,
        // which takes this mutex.
        callback = on_result_;
    }
    if (!callback)
        return false;
    if (Cancellation() == nullptr) {
        callback(result);
        return true;
    }
    return Cancellation()->Deliver([&] { callback(result); });
}

bool HeadlessScannerView::IsScanning() const {
    std::lock_guard lock(mutex_);
    return scanning_;
}

std::optional<CameraResolution> HeadlessScannerView::ChosenResolution() const {
    std::lock_guard lock(mutex_);
    return chosen_;
}

std::optional<ScanningOptions> HeadlessScannerView::Options() const {
    std::lock_guard lock(mutex_);
    return options_;
}

void HeadlessScannerView::StartScanning(ResultCallback on_result, const ScanningOptions& options) {
    std::optional<CameraResolution> chosen;
    // The selector is outside code, so it runs before the lock is taken. Without one, chosen_
    // becomes empty and the previous scan's choice is forgotten.
    if (options.resolution_selector)
        chosen = options.resolution_selector(offered_resolutions);
    std::lock_guard lock(mutex_);
    on_result_ = std::move(on_result);
    options_ = options;
    chosen_ = chosen;
    scanning_ = true;
}

void HeadlessScannerView::StopScanning() {
    std::lock_guard lock(mutex_);
    // The callback, options and chosen resolution stay, so a test can still read the last two
    // after the stop.
    scanning_ = false;
}

void HeadlessScannerView::Torch(bool on) {
    std::lock_guard lock(mutex_);
    torch_ = on;
}

void HeadlessScannerView::ToggleTorch() {
    std::lock_guard lock(mutex_);
    torch_ = !torch_;
}

bool HeadlessScannerView::IsTorchOn() const {
    std::lock_guard lock(mutex_);
    return torch_;
}

bool HeadlessScannerView::IsAnalyzing() const {
    std::lock_guard lock(mutex_);
    return analyzing_;
}

void HeadlessScannerView::SetAnalyzing(bool analyzing) {
    std::lock_guard lock(mutex_);
    analyzing_ = analyzing;
}

// A refused lock changes nothing, so lock_count counts successes only, while unlock_count counts
// every unlock call.
bool HeadlessCaptureDevice::LockForConfiguration() {
    if (!can_lock)
        return false;
    locked = true;
    ++lock_count;
    return true;
}

void HeadlessCaptureDevice::UnlockForConfiguration() {
    locked = false;
    ++unlock_count;
}

bool HeadlessCaptureDevice::IsFocusModeSupported(FocusMode mode) const {
    // Only AutoFocus depends on the switch; every other mode counts as supported.
    return mode != FocusMode::AutoFocus || supports_auto_focus;
}

}  // namespace exhibra::platform::headless
