// Scanning end to end in the real engine: the page's scan buttons open the scanner screen over
// the web view, a capture pipeline fed from generated frames plays the camera, and the code
// comes back to the page on its mode's route.
#include <gtest/gtest.h>

#include "app/app_delegate.h"
#include "app/shell/barcode_scanner_view_controller.h"
#include "app/shell/web_view_controller.h"
#include "app/texts.h"
#include "app_fixture.h"
#include "barcode_frames.h"
#include "platform/desktop/camera_scanner_view.h"
#include "platform/desktop/camera_source.h"

namespace exhibra::desktop_test {
namespace {

namespace texts = app::texts;
using platform::BarcodeFormat;

class ScanningEndToEnd : public AppEndToEnd {
  protected:
    // The camera from now on: a still 1280 x 720 frame (with a code when `text` is given).
    void Camera(const std::string& text, BarcodeFormat format, double degrees = 0) {
        const auto file = home_->Path() / ("camera-" + std::to_string(frames_++) + ".png");
        const auto frame = text.empty() ? demo::MakeEmptyFrame(1280, 720, 5)
                                        : demo::MakeBarcodeFrame({text, format, degrees, 4, 0});
        ASSERT_TRUE(demo::WritePng(frame, file));
        host_->Defaults().SetString(
            platform::desktop::kCaptureSourceKey,
            "filesrc location=" + file.string() +
                " ! pngdec ! imagefreeze ! video/x-raw,width=1280,height=720,framerate=15/1");
    }
    void NoCamera(const char* source) {
        host_->Defaults().SetString(platform::desktop::kCaptureSourceKey, source);
    }

    void Click(const std::string& id) {
        RunInPage("document.getElementById('" + id + "').click()");
    }

    std::shared_ptr<app::BarcodeScannerViewController> Scanner() {
        auto main =
            app::AppDelegate::Current() ? app::AppDelegate::Current()->MainController : nullptr;
        return main ? std::dynamic_pointer_cast<app::BarcodeScannerViewController>(
                          main->PresentedViewController())
                    : nullptr;
    }

    // The scanner screen is up and its splash has lifted.
    std::shared_ptr<app::BarcodeScannerViewController> WaitForScanner() {
        std::shared_ptr<app::BarcodeScannerViewController> scanner;
        RunUntil([&] {
            scanner = Scanner();
            return scanner && scanner->SplashView()->Superview() == nullptr;
        });
        return scanner;
    }

    static std::shared_ptr<platform::Button> OverlayButton(platform::View& view,
                                                           std::string_view title) {
        for (const auto& sub : view.Subviews()) {
            auto button = std::dynamic_pointer_cast<platform::Button>(sub);
            if (button && button->Title() == title)
                return button;
        }
        return nullptr;
    }

    // Lets the window draw what the views now hold before it is captured.
    std::filesystem::path SettledScreenshot(const std::string& name) {
        const auto until = std::chrono::steady_clock::now() + 700ms;
        RunUntil([&] { return std::chrono::steady_clock::now() > until; });
        return Screenshot(name);
    }

    int frames_ = 0;
};

TEST_F(ScanningEndToEnd, CodesReachThePageOnTheirRoutesAndCancelLeavesItAlone) {
    ASSERT_EQ(std::system(kGoOnline), 0);
    RunApp([&] {
        ASSERT_TRUE(PageOnMirroringRoute());

        // Nothing in view: the screen shows the camera under its overlay until cancelled.
        Camera("", BarcodeFormat::QrCode);
        const std::string before = PageUrl();
        Click("scan-qr");
        auto scanner = WaitForScanner();
        ASSERT_NE(scanner, nullptr);
        auto view =
            std::dynamic_pointer_cast<platform::desktop::CameraScannerView>(scanner->ScannerView());
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->StatusText(), "");
        const auto png = SettledScreenshot("scanner_screen");
        const auto stats = demo::ReadPngStats(png);
        ASSERT_TRUE(stats) << png;
        EXPECT_FALSE(stats->Blank()) << png;
        auto cancel = OverlayButton(*view, platform::desktop::kDefaultCancelText);
        ASSERT_NE(cancel, nullptr);
        cancel->Tap();
        ASSERT_TRUE(RunUntil([&] { return Scanner() == nullptr; }));
        EXPECT_EQ(PageUrl(), before);

        struct Case {
            const char* button;
            std::string text;
            BarcodeFormat format;
            double degrees;
            std::string route;
        };
        const Case cases[] = {
            {"scan-qr", "Hall 3 & 4 tour", BarcodeFormat::QrCode, 0,
             std::string(texts::QrCodeRoute) + "Hall%203%20%26%204%20tour"},
            {"scan-code39", "ABC-123", BarcodeFormat::Code39, 0,
             std::string(texts::Code39Route) + "ABC-123"},
            {"scan-pdf417", "TICKET 2026-4711 ROW 12 SEAT 7", BarcodeFormat::Pdf417, 8,
             std::string(texts::Pdf417Route) + "TICKET%202026-4711%20ROW%2012%20SEAT%207"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.button);
            Camera(c.text, c.format, c.degrees);
            Click(c.button);
            EXPECT_TRUE(WaitForEvent("route", c.route));
            ASSERT_TRUE(RunUntil([&] { return Scanner() == nullptr; }));
            EXPECT_EQ(host_->App().KeyWindow()->RootViewController(),
                      app::AppDelegate::Current()->MainController);
        }
        SettledScreenshot("scanner_page_after_scans");
    });
}

TEST_F(ScanningEndToEnd, WithoutACameraTheScreenSaysSoAndCancelReturnsToThePage) {
    ASSERT_EQ(std::system(kGoOnline), 0);
    RunApp([&] {
        ASSERT_TRUE(PageOnMirroringRoute());
        const std::string before = PageUrl();
        for (const char* source : kNoPictureSources) {
            SCOPED_TRACE(source);
            NoCamera(source);
            Click("scan-code39");
            // The splash lifts within the first-frame wait, over the screen that says why.
            std::shared_ptr<app::BarcodeScannerViewController> scanner;
            ASSERT_TRUE(RunUntil(
                [&] {
                    scanner = Scanner();
                    return scanner && scanner->SplashView()->Superview() == nullptr;
                },
                kNoPictureLimit));
            auto view = std::dynamic_pointer_cast<platform::desktop::CameraScannerView>(
                scanner->ScannerView());
            ASSERT_NE(view, nullptr);
            ASSERT_TRUE(RunUntil([&] { return !view->StatusText().empty(); }));
            EXPECT_NE(view->StatusText().find(platform::desktop::kNoCameraText), std::string::npos);
            if (source == kNoPictureSources[0])
                SettledScreenshot("scanner_no_camera");
            auto cancel = OverlayButton(*view, platform::desktop::kDefaultCancelText);
            ASSERT_NE(cancel, nullptr);
            cancel->Tap();
            ASSERT_TRUE(RunUntil([&] { return Scanner() == nullptr; }));
            EXPECT_EQ(PageUrl(), before);
        }
        SettledScreenshot("scanner_no_camera_cancelled");
    });
}

// Values reach the page as they were read, whatever they hold: a Code 39 label may carry '%'
// and hex digits, and a value may spell a command URL or a marked page's text. The page's cookie
// shows that no command ran; the service's log that none was sent.
TEST_F(ScanningEndToEnd, ValuesArriveUnchangedAndTriggerNothing) {
    ASSERT_EQ(std::system(kGoOnline), 0);
    RunApp([&] {
        ASSERT_TRUE(PageLoaded());
        auto web = MainWebView();
        ASSERT_TRUE(web);
        RunInPage("document.cookie = 'visit=kept; path=/'");
        const auto text_of = [&](const std::string& script, const std::string& want) {
            return EvaluateUntil(*web, script, [&](const std::string& v) { return v == want; });
        };
        const auto main = app::AppDelegate::Current()->MainController;

        struct Case {
            const char* button;
            std::string text;
            BarcodeFormat format;
        };
        const std::string command_url =
            "x" + std::string(texts::CommandMarker) + "?command=ClearCookies";
        const Case cases[] = {
            {"scan-code39", "A%20B", BarcodeFormat::Code39},
            {"scan-code39", "10%41", BarcodeFormat::Code39},
            {"scan-code39", "A/STAFF/1", BarcodeFormat::Code39},
            {"scan-qr", command_url, BarcodeFormat::QrCode},
            // A bare word needs no escape: after the route's own '/' it spells the marker.
            {"scan-qr", std::string(texts::CommandMarker).substr(1), BarcodeFormat::QrCode},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.text);
            Camera(c.text, c.format);
            Click(c.button);
            EXPECT_EQ(text_of("document.getElementById('last-scan').textContent", c.text), c.text);
            ASSERT_TRUE(RunUntil([&] { return Scanner() == nullptr; }));
            EXPECT_FALSE(main->IsOnMarkedPage()) << PageUrl();
        }

        // An application the desktop cannot open: its scheme comes back on the fallback route.
        const std::string scheme = "x" + std::string(texts::CommandMarker) +
                                   "?a&command=ClearCookies&" +
                                   std::string(texts::ExternalLinkMarkers[0]);
        RunInPage(
            "location.href = exhibraDemo.pageCommand(ExhibraTexts.OpenAppCommand, "
            "[[ExhibraTexts.AppSchemeParam, '" +
            scheme + "']])");
        EXPECT_EQ(text_of("(exhibraDemo.parseRoute(location.hash) || {}).value", scheme), scheme);

        // Give a command the engine might still run its time, then look at the cookie.
        const auto until = std::chrono::steady_clock::now() + 1s;
        RunUntil([&] { return std::chrono::steady_clock::now() > until; });
        EXPECT_TRUE(text_of("document.cookie", "visit=kept")) << "the page lost its cookie";
        for (const auto& request : service_->Requests())
            EXPECT_EQ(request.path.find(texts::CommandMarker), std::string::npos) << request.target;
        EXPECT_EQ(Scanner(), nullptr);
        EXPECT_FALSE(main->IsOnMarkedPage());
        SettledScreenshot("values_arrive_unchanged");
    });
}

}  // namespace
}  // namespace exhibra::desktop_test
