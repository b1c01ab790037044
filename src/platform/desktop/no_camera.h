// The camera screens on a desktop without a camera: an image picker that says so and can be
// closed, and a scanner view that never sees a frame.
#pragma once

#include <cstdint>
#include <map>

#include "platform/media.h"
#include "platform/scanner.h"

namespace exhibra::platform::desktop {

class NoCameraImagePicker : public ImagePickerController {
  public:
    void LoadView() override;
};

class NoCameraScannerView : public ScannerView {
  public:
    explicit NoCameraScannerView(Rect frame);

    uint64_t AddSetupComplete(Event handler) override;
    void RemoveSetupComplete(uint64_t token) override;
    void StartScanning(ResultCallback on_result, const ScanningOptions& options) override;
    void StopScanning() override;
    void Torch(bool) override {}
    void ToggleTorch() override {}
    bool IsTorchOn() const override { return false; }
    bool IsAnalyzing() const override { return analyzing_; }
    void SetAnalyzing(bool analyzing) override { analyzing_ = analyzing; }

  private:
    std::map<uint64_t, Event> setup_handlers_;
    uint64_t next_token_ = 1;
    bool analyzing_ = false;
    bool scanning_ = false;
    bool overlay_built_ = false;
};

}  // namespace exhibra::platform::desktop
