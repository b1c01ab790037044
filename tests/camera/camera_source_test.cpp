// The capture pipeline: sizes, frames, failures and stopping.
#include "platform/desktop/camera_source.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/media.h"
#include "platform/user_defaults.h"

// GLib keeps a buffer from its own library constructor for the life of the process, which the
// leak checker reports once the plugins are loaded; what the camera code allocates stays checked.
// Full stacks, so that the suppression can see where the buffer came from.
extern "C" const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0";
}
extern "C" const char* __lsan_default_suppressions() {
    return "leak:_dl_init\n";
}

namespace exhibra::platform::desktop {
namespace {

using namespace std::chrono_literals;

// Collects frames from the streaming thread.
class FrameLog {
  public:
    CameraSource::FrameHandler Handler() {
        return [this](Image frame) {
            std::lock_guard lock(mutex_);
            last_ = std::move(frame);
            ++count_;
            changed_.notify_all();
        };
    }
    bool WaitFor(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return count_ >= count; });
    }
    int Count() {
        std::lock_guard lock(mutex_);
        return count_;
    }
    Image Last() {
        std::lock_guard lock(mutex_);
        return last_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    Image last_;
    int count_ = 0;
};

std::array<uint8_t, 4> Pixel(const Image& image, int x, int y) {
    const size_t at = (static_cast<size_t>(y) * image.width + x) * 4;
    return {image.rgba[at], image.rgba[at + 1], image.rgba[at + 2], image.rgba[at + 3]};
}

// A 640 x 360 JPEG: left half red, right half blue.
std::filesystem::path WriteTwoColourJpeg() {
    Image image{640, 360, {}};
    image.rgba.resize(640 * 360 * 4);
    for (int y = 0; y < 360; ++y) {
        for (int x = 0; x < 640; ++x) {
            uint8_t* p = image.rgba.data() + (y * 640 + x) * 4;
            p[0] = x < 320 ? 255 : 0;
            p[2] = x < 320 ? 0 : 255;
            p[3] = 255;
        }
    }
    const auto path = std::filesystem::temp_directory_path() /
                      ("exhibra-camera-" + std::to_string(::getpid()) + ".jpg");
    const auto bytes = EncodeJpeg(image, 0.95);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
}

TEST(CameraSourceTest, OffersTheFixedSizesOfItsSource) {
    EXPECT_EQ(CameraSource("videotestsrc ! video/x-raw,width=640,height=480").Resolutions(),
              (std::vector<CameraResolution>{{640, 480}}));
    // A source of any size offers no list; the kit then asks for its default.
    EXPECT_TRUE(CameraSource("videotestsrc").Resolutions().empty());
    EXPECT_TRUE(CameraSource("v4l2src device=/dev/exhibra-no-camera").Resolutions().empty());
}

TEST(CameraSourceTest, FramesArriveAsRgbaAtTheAskedSize) {
    const auto file = WriteTwoColourJpeg();
    const std::string still = "filesrc location=" + file.string() + " ! jpegdec ! imagefreeze";
    struct Case {
        std::string source;
        std::optional<CameraResolution> size;
        CameraResolution expected;
        // Where the frame shows the left (red) half and the right (blue) half.
        int red_x, blue_x, y;
    };
    const Case cases[] = {
        {still, std::nullopt, {640, 360}, 10, 630, 180},
        // Offered sizes are asked of the source.
        {still + " ! video/x-raw,width=640,height=360",
         CameraResolution{640, 360},
         {640, 360},
         10,
         630,
         180},
        // Others are scaled to, keeping the picture's aspect (bars above and below).
        {still, CameraResolution{800, 600}, {800, 600}, 10, 790, 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        FrameLog frames;  // outlives the camera, whose thread writes to it
        CameraSource camera(c.source);
        ASSERT_EQ(camera.Start(c.size, frames.Handler()), std::nullopt);
        EXPECT_TRUE(camera.Running());
        ASSERT_TRUE(frames.WaitFor(2));
        camera.Stop();
        const Image frame = frames.Last();
        ASSERT_EQ(frame.width, c.expected.width);
        ASSERT_EQ(frame.height, c.expected.height);
        ASSERT_EQ(frame.rgba.size(), static_cast<size_t>(frame.width) * frame.height * 4);
        const auto red = Pixel(frame, c.red_x, c.y);
        const auto blue = Pixel(frame, c.blue_x, c.y);
        EXPECT_GT(red[0], 200);
        EXPECT_LT(red[2], 60);
        EXPECT_GT(blue[2], 200);
        EXPECT_LT(blue[0], 60);
    }
    std::filesystem::remove(file);
}

TEST(CameraSourceTest, NoCameraOrABadSettingFailsToStartWithItsReason) {
    for (const char* source : {"v4l2src device=/dev/exhibra-no-camera", "no-such-element",
                               "filesrc location=/nonexistent/exhibra.png ! pngdec",
                               // Plays but never hands a frame over.
                               "videotestsrc is-live=true ! valve drop=true",
                               // Ends before its first frame.
                               "videotestsrc num-buffers=0"}) {
        SCOPED_TRACE(source);
        CameraSource camera(source);
        std::atomic<int> frames = 0;
        const auto started = std::chrono::steady_clock::now();
        const auto error = camera.Start(std::nullopt, [&](Image) { ++frames; });
        EXPECT_LT(std::chrono::steady_clock::now() - started, kFirstFrameWait + 2s);
        ASSERT_TRUE(error.has_value());
        EXPECT_FALSE(error->empty());
        EXPECT_FALSE(camera.Running());
        EXPECT_FALSE(camera.HasTorch());
        EXPECT_TRUE(camera.SetTorch(false));
        EXPECT_FALSE(camera.SetTorch(true));
        camera.Stop();
        EXPECT_EQ(frames, 0);
    }
}

TEST(CameraSourceTest, NoFrameArrivesOnceStopReturns) {
    FrameLog frames;  // outlives the camera, whose thread writes to it
    CameraSource camera(
        "videotestsrc is-live=true ! video/x-raw,width=320,height=240,framerate=100/1");
    ASSERT_EQ(camera.Start(std::nullopt, frames.Handler()), std::nullopt);
    ASSERT_TRUE(frames.WaitFor(3));
    camera.Stop();
    const int stopped_at = frames.Count();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(frames.Count(), stopped_at);
    camera.Stop();
    EXPECT_FALSE(camera.Running());
    // It starts again after a stop.
    ASSERT_EQ(camera.Start(std::nullopt, frames.Handler()), std::nullopt);
    EXPECT_TRUE(frames.WaitFor(stopped_at + 2));
}

TEST(CameraSourceTest, AStreamThatEndsWhileRunningIsReportedOnce) {
    // What the camera's threads write to outlives it.
    FrameLog frames;
    std::mutex mutex;
    std::condition_variable reported;
    std::vector<std::string> errors;
    CameraSource camera(
        "videotestsrc is-live=true num-buffers=5 ! "
        "video/x-raw,width=64,height=48,framerate=50/1");
    ASSERT_EQ(camera.Start(std::nullopt, frames.Handler(),
                           [&](const std::string& message) {
                               std::lock_guard lock(mutex);
                               errors.push_back(message);
                               reported.notify_all();
                           }),
              std::nullopt);
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(reported.wait_for(lock, 10s, [&] { return !errors.empty(); }));
    }
    camera.Stop();
    EXPECT_EQ(frames.Count(), 5);
    std::lock_guard lock(mutex);
    EXPECT_EQ(errors.size(), 1u);
}

TEST(CameraSourceTest, TheSettingNamesTheSourceAndTheCameraIsTheDefault) {
    const auto file = std::filesystem::temp_directory_path() /
                      ("exhibra-camera-defaults-" + std::to_string(::getpid()) + ".plist");
    UserDefaults defaults(file, nullptr);
    EXPECT_EQ(CaptureSourceSetting(defaults), kDefaultCaptureSource);
    defaults.SetString(kCaptureSourceKey, "");
    EXPECT_EQ(CaptureSourceSetting(defaults), kDefaultCaptureSource);
    defaults.SetString(kCaptureSourceKey, "v4l2src device=/dev/video4");
    EXPECT_EQ(CaptureSourceSetting(defaults), "v4l2src device=/dev/video4");
    std::filesystem::remove(file);
}

}  // namespace
}  // namespace exhibra::platform::desktop
