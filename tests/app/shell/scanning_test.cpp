// The scan commands, the scanner screen and the screens nothing creates, on the headless host:
// the camera is played by the test through the headless scanner view.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "app/app_globals.h"
#include "app/shell/barcode_scanner_view_controller.h"
#include "app/shell/colours.h"
#include "app/shell/custom_overlay_view.h"
#include "app/shell/image_view_controller.h"
#include "app/texts.h"
#include "platform/headless/headless_media.h"
#include "platform/media.h"
#include "platform/object.h"
#include "shell/shell_fixture.h"

namespace exhibra::app::testing {
namespace {

using platform::BarcodeFormat;
using platform::CameraResolution;
using platform::ScanResult;
using platform::headless::HeadlessCaptureDevice;
using platform::headless::HeadlessScannerView;

// Has neither query nor hash, so the expected address is simply this text, the route and the
// escaped value.
const std::string kScanPage = "http://127.0.0.1:8080/index.html";

std::string S(std::string_view text) {
    return std::string(text);
}

// Drives a scan from end to end: Scan calls a command on the delegate and returns the screen that
// appears, Camera gives its headless scanner view, and the test delivers a result there. The tests
// then drain the host and look at the presented screen and at the requests. Tests that hold the
// screen or camera pointer can still ask it after the screen is dismissed.
class Scanning : public ShellTest {
  protected:
    void SetUp() override {
        Launch();
        ShowPage(kScanPage);
    }

    // Runs a scan command and lets the posted step and the scanning start run.
    std::shared_ptr<BarcodeScannerViewController> Scan(void (AppDelegate::*command)()) {
        (Delegate().*command)();
        Host().RunUntilIdle();
        return Shown();
    }
    // Null when nothing is presented or when the presented screen is no scanner; check it before
    // passing it to Camera.
    std::shared_ptr<BarcodeScannerViewController> Shown() {
        return std::dynamic_pointer_cast<BarcodeScannerViewController>(
            Main().PresentedViewController());
    }
    static std::shared_ptr<HeadlessScannerView> Camera(BarcodeScannerViewController& screen) {
        return std::dynamic_pointer_cast<HeadlessScannerView>(screen.ScannerView());
    }
    // Taken before and after a scan, to tell whether the page was sent anywhere.
    size_t Loads() { return RequestedUrls().size(); }
};

// The settings are complete once the screen is constructed; no view is loaded and nothing is
// presented here.
TEST_F(Scanning, EachModeScansItsFormatWithItsTopTextAndTheVersionBelow) {
    struct Case {
        std::string mode;
        BarcodeFormat format;
        std::string top_text;
    };
    // Modes are matched exactly, so "qrcode" is not the QR mode and falls to the default. The last
    // two rows read the expected text from a fresh Scanner, so they hold whatever the kit's own
    // text is.
    const Case cases[] = {
        {S(texts::ScanModePdf417), BarcodeFormat::Pdf417, S(texts::TopText2D)},
        {S(texts::ScanModeQrCode), BarcodeFormat::QrCode, S(texts::TopText2D)},
        {S(texts::ScanModeCode39), BarcodeFormat::Code39, S(texts::TopTextCode39)},
        {S(texts::ScanModeCode39Alt), BarcodeFormat::Code39, S(texts::TopTextCode39)},
        // Any other mode scans Code 39 and leaves the kit's top text.
        {"qrcode", BarcodeFormat::Code39, platform::Scanner().top_text},
        {"", BarcodeFormat::Code39, platform::Scanner().top_text},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        BarcodeScannerViewController screen(c.mode);
        EXPECT_EQ(screen.ScanningOptions().possible_formats, std::vector<BarcodeFormat>{c.format});
        EXPECT_TRUE(screen.ScanningOptions().use_native_scanning);
        EXPECT_EQ(screen.ScannerSettings().top_text, c.top_text);
        EXPECT_FALSE(screen.ScannerSettings().use_custom_overlay);
        // The version is 23.0F but appears as "23", without a decimal part.
        EXPECT_EQ(screen.ScannerSettings().bottom_text,
                  S(texts::BottomTextPrefix) + "23" + S(texts::BottomTextSuffix));
        EXPECT_TRUE(screen.ModalInPresentation());
        EXPECT_EQ(screen.PresentationStyle(), platform::ModalPresentationStyle::FullScreen);
    }
    EXPECT_EQ(AppGlobals::AppVersion(), 23.0F);
    EXPECT_EQ(VersionText(23.0F), "23");
    EXPECT_EQ(VersionText(23.5F), "23.5");
    // The float nearest to 0.1 becomes 0.10000000149 when widened to double. The text must be made
    // from the float itself to stay "0.1".
    EXPECT_EQ(VersionText(0.1F), "0.1");
}

TEST_F(Scanning, TheWidestResolutionIsChosenAndNoneGivesEightHundredBySixHundred) {
    struct Case {
        std::vector<CameraResolution> offered;
        CameraResolution chosen;
    };
    // Width alone decides and a tie keeps the earlier entry, so 1920 by 1080 wins over the taller
    // 1920 by 1440 that follows it. The search starts from the first entry and a width of zero
    // never beats it, hence 0 by 480 in the last row. An empty offer gives the fixed 800 by 600.
    const Case cases[] = {
        {{{640, 480}, {1920, 1080}, {1920, 1440}}, {1920, 1080}},
        {{{1280, 720}, {640, 480}}, {1280, 720}},
        {{}, {800, 600}},
        // No width above zero: the first entry.
        {{{0, 480}, {0, 720}}, {0, 480}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BarcodeScannerViewController::SelectResolution(c.offered), c.chosen);
}

// Scanning starts as soon as the screen is shown, behind the splash view. The camera's setup event
// then removes the splash and stops the spinner, and must be harmless when it comes twice.
TEST_F(Scanning, TheScreenCoversTheCameraUntilItIsSetUpThenScansWithTheChosenResolution) {
    auto screen = Scan(&AppDelegate::ScanQrCode);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->Mode(), texts::ScanModeQrCode);
    const auto root = screen->GetView();
    // The splash view with its spinner lies over the scanner view.
    ASSERT_EQ(root->Subviews().size(), 2U);
    // Later subviews lie over earlier ones, so swapping these two would leave the splash behind
    // the camera picture.
    EXPECT_EQ(root->Subviews()[0], screen->ScannerView());
    EXPECT_EQ(root->Subviews()[1], screen->SplashView());
    EXPECT_EQ(screen->SplashView()->BackgroundColor(), SplashColor);
    EXPECT_EQ(root->BackgroundColor(), ScreenColor);
    EXPECT_EQ(screen->ScannerView()->Frame(), root->Frame());
    const auto spinner = screen->ActivityIndicator();
    EXPECT_TRUE(spinner->IsAnimating());
    // Centred across the width: the space left over is split evenly on both sides.
    EXPECT_EQ(spinner->Frame().x, (root->Frame().width - spinner->Frame().width) / 2);
    EXPECT_EQ(screen->ScannerView()->top_text, texts::TopText2D);
    auto camera = Camera(*screen);
    // The camera is already scanning at this point, although its setup has not been reported and
    // the splash still covers it.
    EXPECT_TRUE(camera->IsScanning());
    EXPECT_EQ(camera->ChosenResolution(), (CameraResolution{1920, 1080}));
    // fmt::runtime leaves the check of the format text to run time, so a text that doesn't fit its
    // argument throws here instead of failing the build.
    EXPECT_EQ(log_.Count(fmt::format(fmt::runtime(texts::ScanStartLogFormat), false)), 1);

    camera->CompleteSetup();
    Host().RunUntilIdle();
    // The splash is taken out of the view tree but still held by the screen, so it can be asked
    // for its superview.
    EXPECT_EQ(screen->SplashView()->Superview(), nullptr);
    EXPECT_FALSE(spinner->IsAnimating());
    EXPECT_EQ(root->Subviews().size(), 1U);
    // Raised again, it changes nothing.
    camera->CompleteSetup();
    Host().RunUntilIdle();
    EXPECT_EQ(root->Subviews().size(), 1U);
}

// Follows a result through the whole path: the camera stops during the delivery, and the dismissal
// and the page load are complete once the host is drained.
TEST_F(Scanning, AReadCodeGoesToTheModesRouteEscapedOrAsRead) {
    struct Case {
        void (AppDelegate::*command)();
        std::string text;
        std::string url;
    };
    // "ID 7/8" becomes "ID%207%2F8". "ABC-123" has no character that needs an escape, so the two
    // Code 39 rows check the route and not the escaping.
    const Case cases[] = {
        {&AppDelegate::ScanQrCode, "a b&c=d", kScanPage + S(texts::QrCodeRoute) + "a%20b%26c%3Dd"},
        {&AppDelegate::ScanPdf417, "ID 7/8", kScanPage + S(texts::Pdf417Route) + "ID%207%2F8"},
        {&AppDelegate::ScanCode39, "ABC-123", kScanPage + S(texts::Code39Route) + "ABC-123"},
        {&AppDelegate::ScanCode39Alt, "ABC-123", kScanPage + S(texts::Code39AltRoute) + "ABC-123"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        ShowPage(kScanPage);
        auto screen = Scan(c.command);
        ASSERT_NE(screen, nullptr);
        auto camera = Camera(*screen);
        // The result claims to be a QR code in all four rounds. The route still follows the mode
        // the screen was opened with, not the format of the result.
        EXPECT_TRUE(camera->DeliverResult(ScanResult{c.text, BarcodeFormat::QrCode}));
        // True before the host is drained: stopping is part of the delivery, so a second read
        // can't slip in ahead of the posted work.
        EXPECT_FALSE(camera->IsScanning());
        Host().RunUntilIdle();
        EXPECT_EQ(Main().PresentedViewController(), nullptr);
        EXPECT_EQ(RequestedUrls().back(), c.url);
    }
    // The log holds the text as it was read, not the escaped form that goes into the address.
    EXPECT_EQ(log_.Count(fmt::format(fmt::runtime(texts::Pdf417ResultLogFormat), "ID 7/8")), 1);
    // Four rounds, so one line each: a screen that stopped or disappeared twice would raise these
    // counts.
    EXPECT_EQ(log_.Count(texts::ScanStopLog), 4);
    EXPECT_EQ(log_.Count(texts::ScannerWillDisappearLog), 4);
    EXPECT_EQ(log_.Count(texts::ScannerDidDisappearLog), 4);
}

// Here the text comes out of an actual picture. A frame or file that gives no code returns false
// and leaves the scanner running, so the good file at the end still gets through.
TEST_F(Scanning, ARealFrameIsDecodedAndReachesThePage) {
    auto screen = Scan(&AppDelegate::ScanQrCode);
    auto camera = Camera(*screen);
    const auto code = platform::EncodeBarcode("room 4 & 5", BarcodeFormat::QrCode, 300, 300, 30);
    // A Code 39 frame is not what this mode reads.
    EXPECT_FALSE(camera->FeedFrame(
        *platform::EncodeBarcode("ABC-123", BarcodeFormat::Code39, 400, 100, 20)));
    // The headless camera also looks at image files: one that does not read gives nothing.
    EXPECT_FALSE(camera->FeedImageFile((root_ / "no-such-frame.jpg").string()));
    const auto file = root_ / "frame.jpg";
    const auto jpeg = platform::EncodeJpeg(*code, 0.95);
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before the camera reads it. Binary mode keeps the bytes from being changed on the way.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(jpeg.data()),
               static_cast<std::streamsize>(jpeg.size()));
    EXPECT_TRUE(camera->FeedImageFile(file.string()));
    Host().RunUntilIdle();
    EXPECT_EQ(RequestedUrls().back(), kScanPage + S(texts::QrCodeRoute) + "room%204%20%26%205");
}

// Four ways to end a scan without a usable text. All close the screen, stop the camera and send no
// request, not even for a route with an empty value.
TEST_F(Scanning, NoTextAnEmptyTextOrCancelLeaveThePageWhereItWas) {
    struct Case {
        const char* name;
        std::function<void(HeadlessScannerView&)> act;
    };
    const Case cases[] = {
        {"empty",
         [](HeadlessScannerView& c) {
             c.DeliverResult(ScanResult{"", {}});
         }},
        {"missing",
         [](HeadlessScannerView& c) {
             c.DeliverResult(ScanResult{std::nullopt, {}});
         }},
        {"cancel", [](HeadlessScannerView& c) { c.PressCancelButton(); }},
        // A code that reads as the no-result text is taken for none.
        {"no-result text",
         [](HeadlessScannerView& c) {
             c.DeliverResult(ScanResult{S(texts::NoResultText), {}});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t loads = Loads();
        auto screen = Scan(&AppDelegate::ScanQrCode);
        ASSERT_NE(screen, nullptr);
        c.act(*Camera(*screen));
        Host().RunUntilIdle();
        EXPECT_EQ(Main().PresentedViewController(), nullptr);
        EXPECT_EQ(Loads(), loads);
        // The test still holds the screen, so its camera can be asked after the dismissal.
        EXPECT_FALSE(Camera(*screen)->IsScanning());
    }
}

// Cancels through the screen itself, where the test above presses the camera's button.
TEST_F(Scanning, AfterCancelTheCameraDeliversNothing) {
    auto screen = Scan(&AppDelegate::ScanCode39);
    auto camera = Camera(*screen);
    const size_t loads = Loads();
    screen->Cancel();
    // Set during the call and not by posted work; a result that arrives before the host is drained
    // is therefore already refused.
    EXPECT_TRUE(screen->ScannerSettings().Cancelled());
    // A result the kit had in hand when cancel was pressed does not get through.
    EXPECT_FALSE(camera->DeliverResult(ScanResult{"ABC-123", BarcodeFormat::Code39}));
    // A refused result could still have posted a route; draining the host would bring it out.
    Host().RunUntilIdle();
    EXPECT_EQ(Loads(), loads);
}

// An unknown mode still opens a scanner, which reads Code 39, and its result still closes the
// screen. No handler belongs to the mode, so the text goes nowhere.
TEST_F(Scanning, AScreenOfAnUnknownModeIsDismissedWithoutCallingAnyHandler) {
    auto other = std::make_shared<platform::ViewController>();
    Delegate().Window->SetRootViewController(other);
    Delegate().Window->SetRootViewController(Delegate().MainController);
    Delegate().ShowScanner("Unknown");
    auto screen = Shown();
    ASSERT_NE(screen, nullptr);
    Host().RunUntilIdle();
    // The root is changed meanwhile; a handler would set it back.
    Delegate().Window->SetRootViewController(other);
    const size_t loads = Loads();
    Camera(*screen)->DeliverResult(ScanResult{"ABC-123", BarcodeFormat::Code39});
    Host().RunUntilIdle();
    EXPECT_EQ(Main().PresentedViewController(), nullptr);
    EXPECT_EQ(Loads(), loads);
    // The handlers make the web view the root again, as the next test shows. The other root still
    // being in place means that none of them ran.
    EXPECT_EQ(Delegate().Window->RootViewController(), other);
}

TEST_F(Scanning, TheWebViewIsTheRootAgainAfterAnyScan) {
    // One text that leads to a route and one that doesn't: the root has to be restored in both
    // cases, so this can't depend on a load taking place.
    for (const std::string text : {"ABC-123", ""}) {
        auto screen = Scan(&AppDelegate::ScanCode39);
        ASSERT_NE(screen, nullptr);
        // Another screen became the root while the scanner was shown.
        Delegate().Window->SetRootViewController(std::make_shared<platform::ViewController>());
        Camera(*screen)->DeliverResult(ScanResult{text, BarcodeFormat::Code39});
        Host().RunUntilIdle();
        EXPECT_EQ(Delegate().Window->RootViewController(), Delegate().MainController);
    }
}

// In continuous mode a result does not stop the camera. The first dispatch dismisses the screen,
// and the disappearing screen stops the scan, yet a result already accepted is still sent to the
// page.
TEST_F(Scanning, ScanningContinuouslyDispatchesEachResultAndStopsOnDisappear) {
    auto screen = Scan(&AppDelegate::ScanCode39);
    // Set while the scan is already running, so the flag has to be read when a result arrives and
    // not when the scan starts.
    screen->SetScanContinuously(true);
    auto camera = Camera(*screen);
    const size_t loads = Loads();
    // Both arrive before the first dispatch has run.
    EXPECT_TRUE(camera->DeliverResult(ScanResult{"FIRST", BarcodeFormat::Code39}));
    EXPECT_TRUE(camera->IsScanning());
    EXPECT_TRUE(camera->DeliverResult(ScanResult{"SECOND", BarcodeFormat::Code39}));
    EXPECT_EQ(log_.Count(texts::ScanStopLog), 0);
    Host().RunUntilIdle();
    const auto urls = RequestedUrls();
    // Two requests although the first dispatch has already dismissed the screen: the second one
    // must not depend on it still being presented.
    ASSERT_EQ(urls.size(), loads + 2);
    EXPECT_EQ(urls[loads], kScanPage + S(texts::Code39Route) + "FIRST");
    // The second route replaces the first, because the address is cut at its hash again; "FIRST"
    // is not left in front.
    EXPECT_EQ(urls[loads + 1], kScanPage + S(texts::Code39Route) + "SECOND");
    EXPECT_EQ(Main().PresentedViewController(), nullptr);
    EXPECT_FALSE(camera->IsScanning());
}

// Five devices stand for the steps of the timer's work: position, lock, focus support and range
// support. The first keeps the defaults and each of the others changes one property, so a wrong
// result points to the step that caused it.
TEST_F(Scanning, TheFocusTimerConfiguresBackCamerasUntilAResultStopsIt) {
    auto back = std::make_shared<HeadlessCaptureDevice>();
    auto front = std::make_shared<HeadlessCaptureDevice>();
    front->position = platform::CapturePosition::Front;
    auto locked = std::make_shared<HeadlessCaptureDevice>();
    locked->can_lock = false;
    auto fixed = std::make_shared<HeadlessCaptureDevice>();
    fixed->supports_auto_focus = false;
    auto unrestricted = std::make_shared<HeadlessCaptureDevice>();
    unrestricted->supports_range_restriction = false;
    for (const auto& device : {back, front, locked, fixed, unrestricted})
        Host().AddCaptureDevice(device);

    auto screen = Scan(&AppDelegate::ScanQrCode);
    // The clock is moved by the test. At 1999 milliseconds nothing may have happened, and one more
    // brings it to the two seconds at which the timer fires.
    Host().AdvanceBy(std::chrono::milliseconds(1999));
    EXPECT_FALSE(back->focus_mode.has_value());
    Host().AdvanceBy(std::chrono::milliseconds(1));
    EXPECT_EQ(back->focus_mode, platform::FocusMode::AutoFocus);
    EXPECT_EQ(back->range_restriction, 0);
    // Each lock is given back; the counts are compared with each other, so the number of locks
    // doesn't matter.
    EXPECT_EQ(back->lock_count, back->unlock_count);
    EXPECT_FALSE(front->focus_mode.has_value());
    // The position is checked before the lock, so a front camera is not even locked.
    EXPECT_EQ(front->lock_count, 0);
    EXPECT_FALSE(locked->focus_mode.has_value());
    // The lock failed, so there is nothing to give back; an unlock must follow only a lock that
    // was obtained.
    EXPECT_EQ(locked->unlock_count, 0);
    EXPECT_FALSE(fixed->focus_mode.has_value());
    // Focus support is asked with the lock already held. The device is left unchanged, but the
    // lock still has to be released.
    EXPECT_EQ(fixed->unlock_count, 1);
    EXPECT_EQ(unrestricted->focus_mode, platform::FocusMode::AutoFocus);
    // The two abilities are handled separately: without range restriction the focus is set all the
    // same.
    EXPECT_FALSE(unrestricted->range_restriction.has_value());

    // A second screen: a result within its first two seconds stops the timer before it fires.
    Camera(*screen)->DeliverResult(ScanResult{"X", BarcodeFormat::QrCode});
    Host().RunUntilIdle();
    // Clears what the first screen's timer set, so that a value found at the end can come only
    // from the second one.
    back->focus_mode.reset();
    screen = Scan(&AppDelegate::ScanQrCode);
    Host().AdvanceBy(std::chrono::milliseconds(500));
    Camera(*screen)->DeliverResult(ScanResult{"Y", BarcodeFormat::QrCode});
    // Stopped during the delivery, before the host is drained; waiting for the dismissal would
    // leave time for another tick.
    EXPECT_FALSE(screen->FocusTimer()->IsRunning());
    Host().RunUntilIdle();
    // Ten seconds is far beyond the two-second mark, so a timer still running would have set the
    // focus again.
    Host().AdvanceBy(std::chrono::seconds(10));
    EXPECT_FALSE(back->focus_mode.has_value());
}

// The screen passes these calls on to its scanner view. They are ignored while no view is loaded,
// and the torch then reads as off.
TEST_F(Scanning, TorchAndAnalysisGoToTheCamera) {
    auto screen = Scan(&AppDelegate::ScanQrCode);
    auto camera = Camera(*screen);
    screen->SetTorch(true);
    EXPECT_TRUE(screen->IsTorchOn());
    screen->ToggleTorch();
    EXPECT_FALSE(screen->IsTorchOn());
    screen->PauseAnalysis();
    EXPECT_FALSE(camera->IsAnalyzing());
    // Paused, a frame with a code is not decoded.
    EXPECT_FALSE(
        camera->FeedFrame(*platform::EncodeBarcode("paused", BarcodeFormat::QrCode, 300, 300, 30)));
    screen->ResumeAnalysis();
    EXPECT_TRUE(camera->IsAnalyzing());
    // Before its view is loaded a screen has no camera to ask.
    BarcodeScannerViewController unloaded(S(texts::ScanModeQrCode));
    unloaded.SetTorch(true);
    EXPECT_FALSE(unloaded.IsTorchOn());
}

// Each button is half the width less 10, is 34 high and starts 60 above the bottom; the right one
// begins 5 past the middle. For 320 by 480 that gives a width of 150, x 165 and y 420, and for 414
// by 896 it gives 197, 212 and 836.
TEST_F(Scanning, TheOverlayViewPlacesItsButtonsAlongTheBottomAndFollowsItsSize) {
    auto overlay = CustomOverlayView::Create(platform::Rect{0, 0, 320, 480});
    ASSERT_EQ(overlay->Subviews().size(), 2U);
    EXPECT_EQ(overlay->Subviews()[0], overlay->RightButton());
    EXPECT_EQ(overlay->RightButton()->Frame(), (platform::Rect{165, 420, 150, 34}));
    EXPECT_EQ(overlay->LeftButton()->Frame(), (platform::Rect{0, 420, 150, 34}));
    EXPECT_EQ(overlay->RightButton()->AutoresizingMask(), 9U);
    EXPECT_EQ(overlay->LeftButton()->AutoresizingMask(), 12U);
    EXPECT_EQ(overlay->RightButton()->Title(), texts::OverlayActionButtonText);
    EXPECT_EQ(overlay->LeftButton()->Title(), texts::CancelButtonText);
    // Both buttons become wider, so the layout is computed anew from the new size and not just
    // shifted.
    overlay->SetFrame(platform::Rect{0, 0, 414, 896});
    EXPECT_EQ(overlay->RightButton()->Frame(), (platform::Rect{212, 836, 197, 34}));
    EXPECT_EQ(overlay->LeftButton()->Frame(), (platform::Rect{0, 836, 197, 34}));
}

TEST_F(Scanning, TheImageScreenShowsItsTextAsAQrCode) {
    // Set before the screen's view is loaded, because the image frame below is worked out from it.
    Host().SetScreen(platform::Rect{0, 0, 375, 667});
    ImageViewController screen;
    screen.GetView();
    EXPECT_EQ(screen.GetNavigationItem().title, texts::ImageScreenTitle);
    EXPECT_EQ(screen.GetView()->BackgroundColor(), ScreenColor);
    ASSERT_NE(screen.ImageView(), nullptr);
    // Margins of 20 at the sides, 80 above and 40 below: 375 - 40 = 335 and 667 - 120 = 547.
    EXPECT_EQ(screen.ImageView()->Frame(), (platform::Rect{20, 80, 335, 547}));
    const auto image = screen.ImageView()->GetImage();
    ASSERT_NE(image, nullptr);
    // The code is made as a square of 300 and does not take on the shape of the 335 by 547 view.
    EXPECT_EQ(image->width, 300);
    EXPECT_EQ(image->height, 300);
    // Reading the picture back proves that it can be scanned and holds the right text, without
    // tying the test to particular pixels.
    const auto read = platform::DecodeBarcode(*image, {BarcodeFormat::QrCode});
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->text, texts::QrCodeText);
}

// The names are plain strings that the compiler doesn't connect with the classes. Renaming a class
// or dropping its registration shows up here as a null pointer.
TEST_F(Scanning, TheScreensAreMadeByTheirRegisteredNames) {
    EXPECT_NE(std::dynamic_pointer_cast<BarcodeScannerViewController>(
                  platform::ClassRegistry::Create("Shell_Classes_BarcodeScannerViewController")),
              nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<ImageViewController>(
                  platform::ClassRegistry::Create("Shell_Classes_ImageViewController")),
              nullptr);
    auto overlay = std::dynamic_pointer_cast<CustomOverlayView>(
        platform::ClassRegistry::Create("Shell_Classes_CustomOverlayView"));
    ASSERT_NE(overlay, nullptr);
    // Creation by name passes no frame, and the overlay must have its two buttons even so.
    EXPECT_EQ(overlay->Subviews().size(), 2U);
}

}  // namespace
}  // namespace exhibra::app::testing
