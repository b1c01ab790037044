// The camera barcode-scanner view kit: options, scanner object, scanner view, capture devices.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/event.h"
#include "platform/view.h"

namespace exhibra::platform {

// The barcode formats by the decoder's format values.
enum class BarcodeFormat : int { Code39 = 4, Pdf417 = 1024, QrCode = 2048 };

struct CameraResolution {
    int width = 0;
    int height = 0;
    friend bool operator==(const CameraResolution&, const CameraResolution&) = default;
};

struct ScanningOptions {
    std::vector<BarcodeFormat> possible_formats;
    bool use_native_scanning = false;
    // Given the camera's resolutions, returns the one to use. Empty: the kit picks.
    std::function<CameraResolution(const std::vector<CameraResolution>&)> resolution_selector;
};

struct ScanResult {
    std::optional<std::string> text;
    BarcodeFormat format = BarcodeFormat::QrCode;
};

// A scan's cancel and its results, decided under one lock: once Cancel has returned no result
// is delivered, and a delivery already under way ends before Cancel returns, so a result never
// follows the cancel. Shared by the scanner object and the kit's threads.
class ScanCancellation {
  public:
    // Any thread; also from within a delivery.
    void Cancel();
    bool Cancelled() const;
    // Runs `deliver` unless cancelled, holding a cancel off until it returns. Returns whether
    // it ran.
    bool Deliver(const std::function<void()>& deliver);

  private:
    // Recursive: a delivery may stop or cancel its own scan.
    mutable std::recursive_mutex mutex_;
    bool cancelled_ = false;
};

// The kit's scanner object: overlay texts and the cancel operation.
class Scanner {
  public:
    bool use_custom_overlay = false;
    std::string top_text;
    std::string bottom_text;
    std::string cancel_button_text = "Cancel";
    std::string flash_button_text = "Flash";
    // Cancels the scan of every view that took its settings over: no result is delivered
    // once it returns (any thread).
    void Cancel() { cancellation_->Cancel(); }
    bool Cancelled() const { return cancellation_->Cancelled(); }
    // Shared with the views that follow this scanner's cancel.
    std::shared_ptr<ScanCancellation> Cancellation() const { return cancellation_; }

  private:
    std::shared_ptr<ScanCancellation> cancellation_ = std::make_shared<ScanCancellation>();
};

// The scanner view's set-up event.
using ScannerEvent = Event<>;

// Made by Host::CreateScannerView. Decodes camera frames and reports results.
class ScannerView : public View {
  public:
    using ResultCallback = std::function<void(const ScanResult& result)>;
    using Event = std::function<void()>;

    explicit ScannerView(Rect frame) : View(frame) {}

    // Overlay settings, taken over before the view is shown.
    bool use_custom_overlay = false;
    std::string top_text;
    std::string bottom_text;
    std::string cancel_button_text;
    std::string flash_button_text;

    // Takes over the scanner's overlay flag and texts (in that order) and follows its cancel.
    void TakeOverSettings(const Scanner& scanner);

    // The overlay's cancel button (main thread).
    void SetCancelButtonPressed(Event handler) { cancel_pressed_ = std::move(handler); }
    // Raised once the camera is set up, on any thread. Returns a token for removal.
    uint64_t AddSetupComplete(Event handler) { return setup_complete_->Add(std::move(handler)); }
    void RemoveSetupComplete(uint64_t token) { setup_complete_->Remove(token); }

    // Main thread. Results arrive on a thread of the kit's choosing until stopped.
    virtual void StartScanning(ResultCallback on_result, const ScanningOptions& options) = 0;
    // Safe when already stopped.
    virtual void StopScanning() = 0;
    virtual void Torch(bool on) = 0;
    virtual void ToggleTorch() = 0;
    virtual bool IsTorchOn() const = 0;
    virtual bool IsAnalyzing() const = 0;
    virtual void SetAnalyzing(bool analyzing) = 0;

    std::string KindName() const override { return "ScannerView"; }

  protected:
    void PressCancel() {
        if (cancel_pressed_)
            cancel_pressed_();
    }
    // The cancel of the scanner whose settings this view took over (null before): kits deliver
    // every result through it.
    const std::shared_ptr<ScanCancellation>& Cancellation() const { return cancellation_; }
    // Shared, so a kit's own threads can raise it without holding the view.
    const std::shared_ptr<ScannerEvent>& SetupComplete() const { return setup_complete_; }

  private:
    Event cancel_pressed_;
    std::shared_ptr<ScannerEvent> setup_complete_ = std::make_shared<ScannerEvent>();
    std::shared_ptr<ScanCancellation> cancellation_;
};

// Decodes one frame for the given formats (all three when empty); nullopt when none is found.
// Searches hard, in four orientations, and turns the frame a few degrees either way for PDF417,
// whose finder gives up on small tilts.
std::optional<ScanResult> DecodeBarcode(const Image& frame,
                                        const std::vector<BarcodeFormat>& formats);

// The code as a black-on-white image of width x height pixels (more when the code needs more)
// with a quiet zone of at least `margin` pixels; nullopt when the format cannot hold the text.
std::optional<Image> EncodeBarcode(const std::string& text, BarcodeFormat format, int width,
                                   int height, int margin);

enum class CapturePosition { Unspecified = 0, Back = 1, Front = 2 };
enum class FocusMode { Locked = 0, AutoFocus = 1, ContinuousAutoFocus = 2 };

class CaptureDevice {
  public:
    virtual ~CaptureDevice() = default;
    virtual CapturePosition Position() const = 0;
    virtual bool LockForConfiguration() = 0;
    virtual void UnlockForConfiguration() = 0;
    virtual bool IsFocusModeSupported(FocusMode mode) const = 0;
    virtual void SetFocusMode(FocusMode mode) = 0;
    virtual bool IsAutoFocusRangeRestrictionSupported() const = 0;
    virtual void SetAutoFocusRangeRestriction(int restriction) = 0;  // 0: none
};

}  // namespace exhibra::platform
