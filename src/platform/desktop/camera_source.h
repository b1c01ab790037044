// A camera as a GStreamer capture pipeline that hands RGBA frames to a callback: the system's
// V4L2 camera by default, any source a kiosk names, or image and video files in tests.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/scanner.h"
#include "platform/view.h"

typedef struct _GstElement GstElement;

namespace exhibra::platform {
class UserDefaults;
}

namespace exhibra::platform::desktop {

// The source part of a capture pipeline, in gst-launch syntax, ending in a video source
// ("v4l2src device=/dev/video2", "filesrc location=code.png ! decodebin ! imagefreeze").
inline constexpr const char* kDefaultCaptureSource = "v4l2src";
// The user default that names the capture source; absent or empty: kDefaultCaptureSource.
inline constexpr const char* kCaptureSourceKey = "CapturePipeline";

// How long a started camera has, from being asked to play, to hand over its first frame; one that
// has not by then counts as not opened (a camera that enumerates but never streams).
inline constexpr auto kFirstFrameWait = std::chrono::seconds(5);

// The capture source the user set, or the default camera.
std::string CaptureSourceSetting(const UserDefaults& defaults);

class CameraSource {
  public:
    // Runs on the pipeline's streaming thread, one frame at a time.
    using FrameHandler = std::function<void(Image frame)>;
    // Runs on a GStreamer thread when the running pipeline fails or its stream ends (camera
    // unplugged, file gone).
    using ErrorHandler = std::function<void(const std::string& message)>;

    explicit CameraSource(std::string source = kDefaultCaptureSource);
    ~CameraSource();
    CameraSource(const CameraSource&) = delete;
    CameraSource& operator=(const CameraSource&) = delete;

    const std::string& Source() const { return source_; }

    // The frame sizes the source offers, in its order, without repeats; empty when it offers
    // only ranges or does not open. Call while stopped.
    std::vector<CameraResolution> Resolutions() const;

    // Starts capturing; frames arrive at `size` (the source is asked for it when it offers it,
    // otherwise frames are scaled to it, keeping their aspect), or at the source's own size.
    // Returns once the first frame has been handed over, or with the failure's text when the
    // pipeline does not start (no camera, bad setting), fails or ends before its first frame, or
    // gives none within kFirstFrameWait. Blocks: never call it on the main thread.
    std::optional<std::string> Start(std::optional<CameraResolution> size, FrameHandler on_frame,
                                     ErrorHandler on_error = {});
    // Stops capturing; no handler runs once it returns. Safe when stopped. Never call it from
    // a handler.
    void Stop();
    bool Running() const { return pipeline_ != nullptr; }

    // The torch: a V4L2 camera's flash or LED control, where the camera has one.
    bool HasTorch() const;
    // Returns whether the torch is now as asked.
    bool SetTorch(bool on);

  private:
    struct Callbacks;
    std::string source_;
    GstElement* pipeline_ = nullptr;
    std::unique_ptr<Callbacks> callbacks_;
};

}  // namespace exhibra::platform::desktop
