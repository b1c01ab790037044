// The desktop scanner kit on capture pipelines fed from files: results off the main thread,
// set-up once frames flow, the screen without a camera, cancel and stop.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "barcode_frames.h"
#include "desktop_fixture.h"
#include "platform/desktop/camera_scanner_view.h"
#include "platform/desktop/camera_source.h"

namespace exhibra::desktop_test {
namespace {

using platform::BarcodeFormat;
using platform::ScanResult;
using platform::desktop::CameraScannerView;

// Each test stores a capture pipeline in the host's defaults, has the host create a scanner view,
// and starts scanning with a result callback and options that record into a Seen. The source is
// stored before the view is created, and set-up callbacks are added before scanning starts, so
// that none is missed. Results come on another thread while the test keeps the main loop running.
// Where nothing should arrive, the test waits a fixed time and then checks that the counts are
// still zero.
class ScannerKitTest : public DesktopFixture {
  protected:
    // A still frame holding `text`, fed as a 1280 x 720 camera.
    std::string StillSource(const std::string& text, BarcodeFormat format, double degrees = 0) {
        // The counter gives each still of a test its own file, still-0.png, then still-1.png, so a
        // later one does not overwrite a picture that a pipeline may be reading.
        const auto file = home_->Path() / ("still-" + std::to_string(stills_++) + ".png");
        EXPECT_TRUE(demo::WritePng(demo::MakeBarcodeFrame({text, format, degrees, 4, 0}), file));
        // The caps only demand a size and do not scale, so the picture itself has to be 1280 x 720
        // for the pipeline to run.
        return "filesrc location=" + file.string() +
               " ! pngdec ! imagefreeze ! video/x-raw,width=1280,height=720,framerate=15/1";
    }

    std::shared_ptr<CameraScannerView> MakeView(const std::string& source) {
        host_->Defaults().SetString(platform::desktop::kCaptureSourceKey, source);
        auto view = std::dynamic_pointer_cast<CameraScannerView>(
            host_->CreateScannerView(host_->App().ScreenBounds()));
        EXPECT_NE(view, nullptr);
        return view;
    }

    // Looks at direct subviews only, for an exact title, and does not ask whether the button is
    // hidden.
    static std::shared_ptr<platform::Button> FindButton(const platform::View& view,
                                                        const std::string& title) {
        for (const auto& sub : view.Subviews()) {
            if (auto button = std::dynamic_pointer_cast<platform::Button>(sub);
                button != nullptr && button->Title() == title) {
                return button;
            }
        }
        return nullptr;
    }

    int stills_ = 0;
};

// What the callbacks record, shared between threads: texts belongs under the mutex, while the
// set-up count and the main-thread flag are atomic and can be polled without it.
struct Seen {
    std::mutex mutex;
    std::vector<std::string> texts;
    std::atomic<int> setups = 0;
    std::atomic<bool> result_on_main = false;
    std::vector<platform::CameraResolution> offered;
    // Takes the mutex, which is not recursive, so it must not be called by code that already holds
    // it.
    size_t Count() {
        std::lock_guard lock(mutex);
        return texts.size();
    }
};

// The selector keeps a reference to seen, which therefore has to outlive the scan. It takes the
// first size offered, 1280 x 720 for the stills here, and falls back to 800 x 600 when the list is
// empty.
platform::ScanningOptions Options(BarcodeFormat format, Seen& seen) {
    platform::ScanningOptions options;
    options.possible_formats = {format};
    options.resolution_selector = [&seen](const std::vector<platform::CameraResolution>& sizes) {
        seen.offered = sizes;
        return sizes.empty() ? platform::CameraResolution{800, 600} : sizes.front();
    };
    return options;
}

TEST_F(ScannerKitTest, AFileFedCameraDeliversItsCodeOffTheMainThreadAfterSetUp) {
    auto view =
        MakeView(StillSource("https://exhibra.test/?a=1&b=two words", BarcodeFormat::QrCode));
    Seen seen;
    view->AddSetupComplete([&] { ++seen.setups; });
    view->StartScanning(
        [&, main = host_.get()](const ScanResult& result) {
            std::lock_guard lock(seen.mutex);
            // A result without text still counts as one, and then fails the comparison below
            // instead of leaving the test waiting.
            seen.texts.push_back(result.text.value_or(""));
            // Once true, the flag stays true, so later results from another thread cannot hide one
            // that came on the main thread.
            seen.result_on_main = seen.result_on_main || main->IsMainThread();
        },
        Options(BarcodeFormat::QrCode, seen));
    ASSERT_TRUE(RunUntil([&] { return seen.Count() > 0; }));
    EXPECT_EQ(seen.texts.front(), "https://exhibra.test/?a=1&b=two words");
    EXPECT_FALSE(seen.result_on_main);
    EXPECT_EQ(seen.setups, 1);
    EXPECT_EQ(seen.offered, (std::vector<platform::CameraResolution>{{1280, 720}}));
    EXPECT_EQ(view->StatusText(), "");
    // The torch stays off on a camera without one.
    view->ToggleTorch();
    EXPECT_FALSE(view->IsTorchOn());
    // Scanning stops before the block ends because seen, declared after view, is destroyed first,
    // while the view was given callbacks that refer to it. The second call checks that stopping
    // twice does no harm.
    view->StopScanning();
    view->StopScanning();
}

TEST_F(ScannerKitTest, WithoutACameraSetUpEndsTheOverlaySaysSoAndCancelWorks) {
    for (const char* source : kNoPictureSources) {
        SCOPED_TRACE(source);
        auto view = MakeView(source);
        view->top_text = "Hold the code in the frame";
        Seen seen;
        view->AddSetupComplete([&] { ++seen.setups; });
        bool cancelled = false;
        view->SetCancelButtonPressed([&] { cancelled = true; });
        view->StartScanning([&](const ScanResult&) { seen.texts.push_back("?"); },
                            Options(BarcodeFormat::QrCode, seen));
        // Set-up and the status text may come on different passes of the main loop, so both are
        // awaited.
        ASSERT_TRUE(RunUntil([&] { return seen.setups > 0 && !view->StatusText().empty(); },
                             kNoPictureLimit));
        EXPECT_NE(view->StatusText().find(platform::desktop::kNoCameraText), std::string::npos);
        // This holds whether the selector was not called or was called with an empty list.
        EXPECT_TRUE(seen.offered.empty());
        auto cancel = FindButton(*view, platform::desktop::kDefaultCancelText);
        ASSERT_NE(cancel, nullptr);
        cancel->Tap();
        EXPECT_TRUE(cancelled);
        view->StopScanning();
        // Checked after the stop, so cancelling and stopping must not report set-up a second time.
        EXPECT_EQ(seen.setups, 1);
        EXPECT_EQ(seen.Count(), 0u);
    }
}

TEST_F(ScannerKitTest, AfterTheScannerIsCancelledNoResultArrives) {
    auto view = MakeView(StillSource("ABC-123", BarcodeFormat::Code39));
    platform::Scanner scanner;
    view->TakeOverSettings(scanner);
    // The cancel comes before scanning starts, so no result can already be on its way when it
    // takes effect.
    scanner.Cancel();
    Seen seen;
    view->AddSetupComplete([&] { ++seen.setups; });
    view->StartScanning(
        [&](const ScanResult& result) {
            std::lock_guard lock(seen.mutex);
            seen.texts.push_back(result.text.value_or(""));
        },
        Options(BarcodeFormat::Code39, seen));
    // The camera must be set up first, or a count of zero would prove nothing. At 15 frames a
    // second, the 700 ms below then cover about ten frames.
    ASSERT_TRUE(RunUntil([&] { return seen.setups > 0; }));
    // Frames flow and are decoded for a while; none gets through.
    const auto until = std::chrono::steady_clock::now() + 700ms;
    RunUntil([&] { return std::chrono::steady_clock::now() > until; });
    EXPECT_EQ(seen.Count(), 0u);
    view->StopScanning();
}

TEST_F(ScannerKitTest, StoppingBeforeTheCameraOpenedLeavesItClosed) {
    auto view = MakeView(StillSource("ABC-123", BarcodeFormat::Code39));
    Seen seen;
    view->StartScanning([&](const ScanResult&) { seen.texts.push_back("?"); },
                        Options(BarcodeFormat::Code39, seen));
    // No main loop runs between start and stop, so whatever the start queued for the main thread
    // is still waiting when the stop comes.
    view->StopScanning();
    const auto until = std::chrono::steady_clock::now() + 500ms;
    RunUntil([&] { return std::chrono::steady_clock::now() > until; });
    EXPECT_EQ(seen.Count(), 0u);
    // A stopped scan reports no set-up at all, unlike one without a camera, which reports it once.
    EXPECT_EQ(seen.setups, 0);
}

}  // namespace
}  // namespace exhibra::desktop_test
