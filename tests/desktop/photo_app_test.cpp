// Photos end to end in the real engine: the page's photo buttons open the camera picker over the
// web view, a capture pipeline fed from a still image plays the camera, the shutter takes the
// frame, and the photo reaches the demo service (then the page its route) or the user's pictures
// folder.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <fstream>

#include "app/app_delegate.h"
#include "app/app_globals.h"
#include "app/shell/camera_controller.h"
#include "app/shell/web_view_controller.h"
#include "app/texts.h"
#include "app_fixture.h"
#include "core/log.h"
#include "platform/desktop/camera_picker.h"
#include "platform/desktop/camera_scanner_view.h"
#include "platform/desktop/camera_source.h"
#include "support/photo_fixture.h"

namespace exhibra::desktop_test {
namespace {

namespace texts = app::texts;
using exhibra::testing::ColourAt;
using exhibra::testing::Corner;

// Each test runs the application, clicks one of the page's photo buttons through script and waits
// for a camera picker to become the main controller's presented controller. What the camera yields
// comes from a capture source in the host's defaults, which the tests set before the click. They
// then tap the picker's own buttons, found among its subviews by title, and judge the outcome by
// the service's latest upload, the files in the pictures folder, the log and the page's URL.
// Waiting goes through RunUntil, so that the application goes on working while a test polls.
class PhotoEndToEnd : public AppEndToEnd {
  protected:
    void SetUp() override {
        AppEndToEnd::SetUp();
        // A skip inside the base SetUp() only returns from that function, so it has to be asked
        // for here before the steps below go on.
        if (IsSkipped())
            return;
        // The album is the pictures folder the user's XDG folders name.
        pictures_ = home_->Path() / "Pictures";
        // The folder starts out missing, which is why the test that looks for a saved photo checks
        // that it exists before listing it.
        std::filesystem::remove_all(pictures_);
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before GLib reads it again below.
        std::ofstream(home_->Path() / "config" / "user-dirs.dirs")
            << "XDG_PICTURES_DIR=\"" << pictures_.string() << "\"\n";
        // GLib keeps the special folders it has read for the whole process; without the reload, a
        // folder looked up earlier would stay in force.
        g_reload_user_special_dirs_cache();
    }

    // The camera from now on: a still 1280 x 720 frame of the corner pattern.
    void Camera() {
        const auto file = home_->Path() / "camera.jpg";
        exhibra::testing::WriteBytes(
            file, platform::EncodeJpeg(exhibra::testing::CornerPattern(1280, 720), 0.95));
        // imagefreeze repeats the one decoded picture without end, so the pipeline behaves like a
        // live camera at 15 frames a second instead of ending after a single frame.
        host_->Defaults().SetString(platform::desktop::kCaptureSourceKey,
                                    "filesrc location=" + file.string() +
                                        " ! jpegdec ! imagefreeze ! video/x-raw,framerate=15/1");
    }
    void NoCamera(const char* source) {
        host_->Defaults().SetString(platform::desktop::kCaptureSourceKey, source);
    }

    void Click(const std::string& id) {
        RunInPage("document.getElementById('" + id + "').click()");
    }

    // The picker, once it is up over the web view.
    std::shared_ptr<platform::desktop::CameraPicker> ShownPicker() {
        auto delegate = app::AppDelegate::Current();
        if (!delegate || !delegate->MainController)
            return nullptr;
        // The cast gives null when nothing is presented and also when some other controller is, so
        // null means "no picker" in both cases.
        return std::dynamic_pointer_cast<platform::desktop::CameraPicker>(
            delegate->MainController->PresentedViewController());
    }
    // The picker is up and its preview shows the camera.
    std::shared_ptr<platform::desktop::CameraPicker> WaitForPreview() {
        // Picker and preview are looked up anew on each pass: the picker comes up some time after
        // the click, and its preview may exist before it holds an image.
        std::shared_ptr<platform::desktop::CameraPicker> picker;
        RunUntil([&] {
            picker = ShownPicker();
            auto preview = picker ? Find<platform::ImageView>(*picker->GetView(), "") : nullptr;
            return preview && preview->GetImage() != nullptr;
        });
        return picker;
    }

    // Looks at the direct subviews only and returns the first visible one of type T that fits. A
    // button must have exactly this title, while a label only needs to contain it. For other types
    // the title is ignored, so image views are asked for with an empty one.
    template <typename T>
    static std::shared_ptr<T> Find(platform::View& view, std::string_view title) {
        for (const auto& sub : view.Subviews()) {
            auto found = std::dynamic_pointer_cast<T>(sub);
            if (!found || sub->Hidden())
                continue;
            if constexpr (std::is_same_v<T, platform::Button>) {
                if (found->Title() != title)
                    continue;
            } else if constexpr (std::is_same_v<T, platform::Label>) {
                if (found->Text().find(title) == std::string::npos)
                    continue;
            }
            return found;
        }
        return nullptr;
    }

    // Lets the window draw what the views now hold, then captures it and checks it shows more
    // than a blank window.
    void LookedAtScreenshot(const std::string& name) {
        // RunUntil serves as a pause here: it keeps the main loop turning, so drawing goes on,
        // which a plain sleep on this thread would prevent. Its result does not matter.
        const auto until = std::chrono::steady_clock::now() + 700ms;
        RunUntil([&] { return std::chrono::steady_clock::now() > until; });
        const auto png = Screenshot(name);
        const auto stats = demo::ReadPngStats(png);
        ASSERT_TRUE(stats) << png;
        EXPECT_FALSE(stats->Blank()) << png;
    }

    std::filesystem::path pictures_;
    core::LogCapture log_;
};

TEST_F(PhotoEndToEnd, TheShuttersFrameReachesTheServiceAndThePageItsRoute) {
    // The command's exit status must be 0, or the test ends before the application is started.
    ASSERT_EQ(std::system(kGoOnline), 0);
    RunApp([&] {
        ASSERT_TRUE(PageOnMirroringRoute());
        Camera();
        Click("upload-photo");
        auto picker = WaitForPreview();
        ASSERT_NE(picker, nullptr);
        EXPECT_TRUE(picker->CameraRunning());
        LookedAtScreenshot("photo_picker_camera");
        auto shutter = Find<platform::Button>(*picker->GetView(), platform::desktop::kShutterText);
        ASSERT_NE(shutter, nullptr);
        shutter->Tap();
        // The test runs no main loop between the tap and this check, so the camera has to be
        // stopped by the tap itself, not by something queued for later.
        EXPECT_FALSE(picker->CameraRunning());

        ASSERT_TRUE(WaitForEvent("route", texts::UploadDoneRoute));
        EXPECT_EQ(ShownPicker(), nullptr);
        const auto upload = service_->LatestUpload();
        ASSERT_TRUE(upload.has_value());
        EXPECT_EQ(upload->filename(), "photo-1-1.jpg");
        const auto photo = platform::LoadImageFile(upload->string());
        ASSERT_TRUE(photo.has_value());
        // 1280 x 720 fits 1000 x 1000 at 1000 x 562.5, rounded.
        EXPECT_EQ(photo->width, 1000);
        EXPECT_EQ(photo->height, 563);
        // The pattern has green at its top right, so a frame mirrored left to right would show
        // green here. The opposite corner below rules out a half turn as well.
        EXPECT_EQ(ColourAt(*photo, Corner::TopLeft), "red");
        EXPECT_EQ(ColourAt(*photo, Corner::BottomRight), "white");
        const auto requests = service_->Requests();
        // The search runs over the local list taken above, so both ends of the range and the
        // iterator found belong to the same container.
        const auto sent = std::find_if(requests.begin(), requests.end(), [](const auto& r) {
            return r.method == "POST" && r.path.find("/api/upload/1/file") != std::string::npos;
        });
        ASSERT_NE(sent, requests.end());
        EXPECT_EQ(sent->session_header, app::AppGlobals::SessionId());
        // The page's own report is awaited first, so that the screenshot is taken once the page
        // knows of the sent photo.
        ASSERT_TRUE(WaitForEvent("photo-sent", ""));
        LookedAtScreenshot("photo_page_after_upload");
    });
}

TEST_F(PhotoEndToEnd, TheSavedPhotoIsAnUprightJpegInThePicturesFolder) {
    ASSERT_EQ(std::system(kGoOnline), 0);
    RunApp([&] {
        ASSERT_TRUE(PageOnMirroringRoute());
        Camera();
        const auto before = MainWebView()->Url();
        Click("save-photo");
        auto picker = WaitForPreview();
        ASSERT_NE(picker, nullptr);
        Find<platform::Button>(*picker->GetView(), platform::desktop::kShutterText)->Tap();
        std::vector<std::filesystem::path> saved;
        // The folder is listed afresh on each pass. Without the clear, one file seen on two passes
        // would count as two and fail the size check below. The log line is awaited too, since a
        // file's name can show up in a folder while its content is still being written.
        ASSERT_TRUE(RunUntil([&] {
            saved.clear();
            if (std::filesystem::exists(pictures_)) {
                for (const auto& entry : std::filesystem::directory_iterator(pictures_))
                    saved.push_back(entry.path());
            }
            return !saved.empty() && log_.Count(texts::LogImageSaved) > 0;
        }));
        ASSERT_EQ(saved.size(), 1U);
        EXPECT_EQ(saved[0].extension(), ".jpg");
        const auto photo = platform::LoadImageFile(saved[0].string());
        ASSERT_TRUE(photo.has_value());
        // The saved photo keeps the camera's full 1280 x 720, unlike the upload, which is scaled
        // down to fit 1000 x 1000.
        EXPECT_EQ(photo->width, 1280);
        EXPECT_EQ(photo->height, 720);
        EXPECT_EQ(ColourAt(*photo, Corner::TopLeft), "red");
        EXPECT_EQ(ColourAt(*photo, Corner::TopRight), "green");
        // The page is not told.
        EXPECT_EQ(MainWebView()->Url(), before);
    });
}

TEST_F(PhotoEndToEnd, WithoutACameraThePickerSaysSoOffersThePicturesAndCancels) {
    ASSERT_EQ(std::system(kGoOnline), 0);
    RunApp([&] {
        ASSERT_TRUE(PageOnMirroringRoute());
        const auto before = MainWebView()->Url();
        for (const char* source : kNoPictureSources) {
            SCOPED_TRACE(source);
            NoCamera(source);
            Click("upload-photo");
            std::shared_ptr<platform::desktop::CameraPicker> picker;
            // The camera is tried off the main thread; the screen then says it did not open.
            ASSERT_TRUE(RunUntil(
                [&] {
                    picker = ShownPicker();
                    return picker != nullptr &&
                           Find<platform::Label>(*picker->GetView(),
                                                 platform::desktop::kNoCameraText);
                },
                kNoPictureLimit));
            auto view = picker->GetView();
            EXPECT_NE(Find<platform::Button>(*view, platform::desktop::kPhotoLibraryText), nullptr);
            // Find passes over hidden views, so this holds whether the shutter is hidden or
            // absent.
            EXPECT_EQ(Find<platform::Button>(*view, platform::desktop::kShutterText), nullptr);
            // This compares pointers, not text: source is a copy of the array's element, so the
            // screenshot is taken in the first round.
            if (source == kNoPictureSources[0])
                LookedAtScreenshot("photo_picker_no_camera");
            Find<platform::Button>(*view, platform::desktop::kDefaultCancelText)->Tap();
            // The picker has to be gone before the next round, or ShownPicker() would find this
            // one again and the next source would go untested.
            ASSERT_TRUE(RunUntil([&] { return ShownPicker() == nullptr; }));
            EXPECT_EQ(MainWebView()->Url(), before);
        }
        // Asked once after the loop, this covers the rounds of all the sources together.
        EXPECT_FALSE(service_->LatestUpload().has_value());
    });
}

TEST_F(PhotoEndToEnd, ThePickersCancelWorksWhileTheCameraIsStillAwaited) {
    ASSERT_EQ(std::system(kGoOnline), 0);
    RunApp([&] {
        ASSERT_TRUE(PageOnMirroringRoute());
        const auto before = MainWebView()->Url();
        // The test needs a source that leaves the picker waiting long enough for its opening text
        // to be seen and Cancel to be tapped.
        NoCamera(kNoPictureSources[1]);
        Click("upload-photo");
        std::shared_ptr<platform::desktop::CameraPicker> picker;
        ASSERT_TRUE(RunUntil([&] {
            picker = ShownPicker();
            return picker != nullptr &&
                   Find<platform::Label>(*picker->GetView(), platform::desktop::kOpeningCameraText);
        }));
        // The time is taken before the tap, so the measured span includes the tap's own work as
        // well as the wait for the picker to go.
        const auto asked = std::chrono::steady_clock::now();
        Find<platform::Button>(*picker->GetView(), platform::desktop::kDefaultCancelText)->Tap();
        ASSERT_TRUE(RunUntil([&] { return ShownPicker() == nullptr; }));
        // Staying below the wait for a first frame shows that Cancel closes the picker at once,
        // rather than after that wait has run out.
        EXPECT_LT(std::chrono::steady_clock::now() - asked, platform::desktop::kFirstFrameWait);
        // The camera's late verdict changes nothing: no picker comes back, the page stays.
        const auto verdict = asked + kNoPictureLimit;
        // The wait ends early if a picker shows up, so a wrong return is caught while it is
        // visible; otherwise it lasts until the verdict is due.
        RunUntil(
            [&] { return ShownPicker() != nullptr || std::chrono::steady_clock::now() > verdict; });
        EXPECT_EQ(ShownPicker(), nullptr);
        EXPECT_EQ(MainWebView()->Url(), before);
    });
}

}  // namespace
}  // namespace exhibra::desktop_test
