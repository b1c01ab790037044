// Headless stand-ins for the image picker, the scanner view and the camera devices, driven by a
// test.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/media.h"
#include "platform/scanner.h"

namespace exhibra::platform::headless {

// The picker takes its images from files: the test plays the user.
class HeadlessImagePicker : public ImagePickerController {
  public:
    // Reads the file (keeping its recorded orientation) and reports it as the picked image;
    // false, and nothing reported, when it does not read.
    bool PickFile(const std::string& path);
    // The user closes the picker without a photo: it goes away and reports nothing.
    void Cancel() { DismissViewController(true); }
    std::string KindName() const override { return "HeadlessImagePicker"; }
};

// Frames come from the test: FeedFrame decodes a real image with the real decoder.
class HeadlessScannerView : public ScannerView {
  public:
    explicit HeadlessScannerView(Rect frame) : ScannerView(frame) {}

    // The camera resolutions offered to the options' selector at StartScanning.
    std::vector<CameraResolution> offered_resolutions{{640, 480}, {1920, 1080}, {1280, 720}};

    // --- the test plays the camera
    // Raises setup-complete to every subscriber (on the calling thread).
    void CompleteSetup();
    // Decodes the frame for the scan's formats; delivers a result while scanning and analysing.
    // Returns whether a result was delivered.
    bool FeedFrame(const Image& frame);
    // The camera sees a PNG or JPEG file; false also when the file does not read.
    bool FeedImageFile(const std::string& path);
    // Delivers a result as the kit would (while scanning).
    bool DeliverResult(const ScanResult& result);
    void PressCancelButton() { PressCancel(); }
    bool IsScanning() const;
    // The resolution the selector chose at the last StartScanning.
    std::optional<CameraResolution> ChosenResolution() const;
    std::optional<ScanningOptions> Options() const;

    // --- ScannerView
    void StartScanning(ResultCallback on_result, const ScanningOptions& options) override;
    void StopScanning() override;
    void Torch(bool on) override;
    void ToggleTorch() override;
    bool IsTorchOn() const override;
    bool IsAnalyzing() const override;
    void SetAnalyzing(bool analyzing) override;

  private:
    mutable std::mutex mutex_;
    ResultCallback on_result_;
    std::optional<ScanningOptions> options_;
    std::optional<CameraResolution> chosen_;
    bool scanning_ = false;
    bool torch_ = false;
    bool analyzing_ = true;
};

// A camera whose answers the test sets and whose configuration calls it reads.
class HeadlessCaptureDevice : public CaptureDevice {
  public:
    CapturePosition position = CapturePosition::Back;
    bool can_lock = true;
    bool supports_auto_focus = true;
    bool supports_range_restriction = true;
    // What the shell did.
    bool locked = false;
    int lock_count = 0;
    int unlock_count = 0;
    std::optional<FocusMode> focus_mode;
    std::optional<int> range_restriction;

    CapturePosition Position() const override { return position; }
    bool LockForConfiguration() override;
    void UnlockForConfiguration() override;
    bool IsFocusModeSupported(FocusMode mode) const override;
    void SetFocusMode(FocusMode mode) override { focus_mode = mode; }
    bool IsAutoFocusRangeRestrictionSupported() const override {
        return supports_range_restriction;
    }
    void SetAutoFocusRangeRestriction(int restriction) override { range_restriction = restriction; }
};

}  // namespace exhibra::platform::headless
