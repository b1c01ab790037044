// The desktop scanner kit: a camera (CameraSource) shown as a preview under the kit's overlay,
// frames decoded on a worker thread (ScanWorker), and a screen that says so when there is no
// camera.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/scan_worker.h"
#include "platform/scanner.h"

namespace exhibra::platform {
class Host;
}

namespace exhibra::platform::desktop {

class CameraSource;

// The kit's own texts.
inline constexpr const char* kNoCameraText = "No camera could be opened.";
inline constexpr const char* kDefaultCancelText = "Cancel";
inline constexpr const char* kDefaultTorchText = "Flash";

class CameraScannerView : public ScannerView {
  public:
    using MainPoster = std::function<void(std::function<void()>)>;
    // `capture_source`: see CameraSource. Made on the main thread of `host`; what the camera's
    // and the worker pool's threads hand to the main thread goes through `post_to_main`, which
    // must stay safe to call after the host has gone.
    CameraScannerView(Rect frame, std::string capture_source, Host& host, MainPoster post_to_main);
    ~CameraScannerView() override;

    // The overlay's status line: empty while the camera runs, the reason when it does not.
    std::string StatusText() const;

    // --- ScannerView
    // Opens the camera off the main thread; setup-complete follows the first frame, or the
    // failure to open it.
    void StartScanning(ResultCallback on_result, const ScanningOptions& options) override;
    void StopScanning() override;
    void Torch(bool on) override;
    void ToggleTorch() override;
    bool IsTorchOn() const override;
    bool IsAnalyzing() const override;
    void SetAnalyzing(bool analyzing) override;
    std::string KindName() const override { return "CameraScannerView"; }

  private:
    struct Shared;
    void BuildOverlay();
    void OpenCamera(uint64_t generation, ScanningOptions options);

    std::string capture_source_;
    Host& host_;
    // Reached from the camera's streaming thread and the worker as well as the main thread.
    std::shared_ptr<Shared> shared_;
    mutable std::mutex mutex_;
    // Held while the caller's resolution selector runs, so that once StopScanning returns no
    // caller code runs any more.
    std::mutex selector_mutex_;
    std::unique_ptr<CameraSource> camera_;
    std::shared_ptr<ScanWorker> worker_;
    uint64_t generation_ = 0;
    bool scanning_ = false;
    bool torch_ = false;
    bool analyzing_ = true;
    bool overlay_built_ = false;
};

}  // namespace exhibra::platform::desktop
