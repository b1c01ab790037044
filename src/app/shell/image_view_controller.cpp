/*
 * Once its view loads, the controller lays an image view into it and fills that with a QR Code
 * encoded on the spot from a fixed text.
 */
#include "app/shell/image_view_controller.h"

#include "app/shell/colours.h"
#include "app/texts.h"
#include "platform/scanner.h"

namespace exhibra::app {
namespace {

constexpr int kCodeSide = 300;
constexpr int kCodeMargin = 30;

}  // namespace

void ImageViewController::ViewDidLoad() {
    ViewController::ViewDidLoad();
    const auto view = GetView();
    const platform::Rect bounds = view->Bounds();
    GetNavigationItem().title = std::string(texts::ImageScreenTitle);
    view->SetBackgroundColor(ScreenColor);
    image_view_ = std::make_shared<platform::ImageView>(
        nullptr, platform::Rect{20, 80, bounds.width - 40, bounds.height - 120});
    view->AddSubview(image_view_);
    // The encoder returns an optional result: when it yields nothing, the image view added above
    // stays in place without a picture and no error is raised.
    if (auto code =
            platform::EncodeBarcode(std::string(texts::QrCodeText), platform::BarcodeFormat::QrCode,
                                    kCodeSide, kCodeSide, kCodeMargin)) {
        image_view_->SetImage(std::make_shared<const platform::Image>(std::move(*code)));
    }
}

}  // namespace exhibra::app
