// The full-screen scanner screen: reads one barcode of its mode with the camera and hands the
// text to the delegate's result handler of that mode.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/event.h"
#include "platform/scanner.h"
#include "platform/timer.h"
#include "platform/view_controller.h"

namespace exhibra::app {

// Registered as Shell_Classes_BarcodeScannerViewController; made by name it has no mode.
class BarcodeScannerViewController : public platform::ViewController {
  public:
    using ScanCompletedHandler = std::function<void(const std::string& text)>;

    BarcodeScannerViewController();
    explicit BarcodeScannerViewController(std::string mode);
    ~BarcodeScannerViewController() override;

    // --- fields
    // Offered to subscribers (any thread); the screen never raises it.
    uint64_t AddScanCompleted(ScanCompletedHandler handler);
    void RemoveScanCompleted(uint64_t token);
    const std::string& Mode() const { return mode_; }
    platform::ScanningOptions& ScanningOptions() { return scanning_options_; }
    void SetScanningOptions(platform::ScanningOptions options) {
        scanning_options_ = std::move(options);
    }
    platform::Scanner& ScannerSettings() { return scanner_settings_; }
    void SetScannerSettings(platform::Scanner settings) { scanner_settings_ = std::move(settings); }
    std::shared_ptr<platform::ScannerView> ScannerView() const { return scanner_view_; }
    std::shared_ptr<platform::ActivityIndicatorView> ActivityIndicator() const {
        return activity_indicator_;
    }
    std::shared_ptr<platform::View> SplashView() const { return splash_view_; }
    platform::Timer* FocusTimer() const { return focus_timer_.get(); }
    bool ScanContinuously() const { return scan_continuously_; }
    void SetScanContinuously(bool continuously) { scan_continuously_ = continuously; }

    // --- lifecycle (main thread)
    void ViewDidLoad() override;
    void ViewDidAppear(bool animated) override;
    void ViewWillDisappear(bool animated) override;
    void ViewDidDisappear(bool animated) override;
    std::string KindName() const override { return "BarcodeScannerViewController"; }

    // --- torch and analysis
    void SetTorch(bool on);
    void ToggleTorch();
    void PauseAnalysis();
    void ResumeAnalysis();
    bool IsTorchOn() const;

    // The widest resolution, the earliest of equally wide ones; 800 x 600 for none.
    static platform::CameraResolution SelectResolution(
        const std::vector<platform::CameraResolution>& resolutions);
    // Auto focus without range restriction on every back camera that can be locked.
    static void ConfigureAutoFocus();
    void OnFocusTimer();
    // Any thread: posts FadeOutSplash.
    void OnScannerSetupComplete();
    void FadeOutSplash();
    void StartScanningOnMainThread();
    void StartScanning();
    // The kit's thread.
    void OnScanResult(const platform::ScanResult& result);
    // The overlay's cancel button (main thread).
    void Cancel();
    // Any thread: stops the focus timer and posts the dispatch of the text.
    void FinishWithResult(const std::optional<platform::ScanResult>& result);
    // Main thread: dismisses the screen, then calls the mode's handler with the text.
    static void DispatchScanResult(const std::shared_ptr<BarcodeScannerViewController>& controller,
                                   const std::string& text);

  private:
    std::shared_ptr<BarcodeScannerViewController> Self();

    platform::Event<const std::string&> scan_completed_;
    std::string mode_;
    platform::ScanningOptions scanning_options_;
    platform::Scanner scanner_settings_;
    std::shared_ptr<platform::ScannerView> scanner_view_;
    std::shared_ptr<platform::ActivityIndicatorView> activity_indicator_;
    std::shared_ptr<platform::View> splash_view_;
    std::unique_ptr<platform::Timer> focus_timer_;
    std::atomic<bool> scan_continuously_{false};
    std::optional<uint64_t> setup_complete_token_;
};

// The version as the bottom text shows it: its shortest general form (23.0 gives 23).
std::string VersionText(float version);

}  // namespace exhibra::app
