// The photo commands: take a photo to the album, or scaled, encoded and uploaded to the service.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <sstream>
#include <utility>

#include "app/app_delegate.h"
#include "app/app_globals.h"
#include "app/shell/camera_controller.h"
#include "app/shell/web_view_controller.h"
#include "app/texts.h"
#include "core/log.h"
#include "platform/host.h"

namespace exhibra::app {
namespace {

// Two paths start from the camera screen that the main controller presents: one puts the picked
// image in the photo album and logs the result, the other scales it, encodes it as JPEG and
// uploads it under the id given at the start. A picker result without an image ends either path
// silently. The upload crosses threads: inputs are gathered first, the request runs as background
// work, and the page is moved on by a step posted back to the main thread.
std::shared_ptr<const platform::Image> PickedImage(const platform::PickerInfo& info) {
    const auto found = info.find(std::string(texts::PickedImageKey));
    return found != info.end() ? found->second : nullptr;
}

}  // namespace

void AppDelegate::SavePhoto() {
    if (MainController == nullptr)
        return;
    // The delegate owns this callback, so it captures a weak pointer; a strong one would form a
    // cycle and keep the delegate alive.
    if (!SavePickedImageCallback) {
        std::weak_ptr<AppDelegate> self = weak_from_this();
        SavePickedImageCallback = [self](const platform::PickerInfo& info) {
            if (auto delegate = self.lock())
                delegate->SavePickedImage(info);
        };
    }
    CameraController::TakePhoto(*MainController, SavePickedImageCallback);
}

void AppDelegate::UploadPhoto(int32_t photo_id) {
    if (MainController == nullptr)
        return;
    std::weak_ptr<AppDelegate> self = weak_from_this();
    // Built anew for each call, unlike the cached album callback, because it carries this call's
    // photo_id.
    CameraController::TakePhoto(*MainController,
                                [self, photo_id](const platform::PickerInfo& info) {
                                    if (auto delegate = self.lock())
                                        delegate->UploadPickedImage(info, photo_id);
                                });
}

void AppDelegate::SavePickedImage(const platform::PickerInfo& info) {
    auto image = PickedImage(info);
    if (image == nullptr)
        return;
    // The lambda's copy of the pointer keeps the image alive until the album reports back.
    platform::CurrentHost().SaveToPhotoAlbum(
        image, [image](const std::optional<std::string>& error) { OnImageSaved(image, error); });
}

void AppDelegate::OnImageSaved(const std::shared_ptr<const platform::Image>& /*image*/,
                               const std::optional<std::string>& error) {
    if (error)
        core::Log(texts::LogImageSaveFailed, *error);
    else
        core::Log(texts::LogImageSaved);
}

void AppDelegate::UploadPickedImage(const platform::PickerInfo& info, int32_t photo_id) {
    auto image = PickedImage(info);
    if (image == nullptr)
        return;
    // The result is null only for a null image, which was ruled out above, so it can be
    // dereferenced below.
    auto scaled = ScaleImage(std::move(image), texts::PhotoMaxWidth, texts::PhotoMaxHeight);
    std::vector<uint8_t> jpeg = platform::EncodeJpeg(*scaled, texts::PhotoJpegQuality);
    scaled.reset();
    std::istringstream stream(std::string(jpeg.begin(), jpeg.end()));
    jpeg.clear();
    std::vector<uint8_t> bytes = StreamToBytes(stream);
    if (bytes.empty()) {
        // Nothing the service could store: said in the log, no empty upload.
        core::Log(texts::LogPhotoNotEncoded);
        return;
    }

    // The session value and the store are main-thread state: read them here, upload off it.
    auto store = AppGlobals::Store();
    if (store == nullptr)
        return;
    std::weak_ptr<AppDelegate> self = weak_from_this();
    platform::CurrentHost().PostBackground(
        [self, store, session = AppGlobals::SessionId(), photo_id, bytes = std::move(bytes)] {
            const auto reply = store->UploadImage(session, photo_id, texts::PhotoFileName, bytes);
            // A missing or empty reply leaves the page where it is.
            if (!reply || reply->empty())
                return;
            // The delegate is locked only inside this step, so its fields are read on the main
            // thread, and either it or the controller may have gone during the upload.
            platform::PostToMain([self] {
                auto delegate = self.lock();
                if (delegate != nullptr && delegate->MainController != nullptr)
                    delegate->MainController->NavigateToUploadDoneRoute();
            });
        });
}

std::shared_ptr<const platform::Image> AppDelegate::ScaleImage(
    std::shared_ptr<const platform::Image> image, float maxWidth, float maxHeight) {
    // An empty image is handed back before its size is used as a divisor.
    if (image == nullptr || image->Empty())
        return image;
    const platform::Size size = platform::UprightSize(*image);
    // The smaller ratio makes both sides fit: 4000 x 3000 into 1000 x 1000 gives min(0.25, 0.33) =
    // 0.25, so 1000 x 750.
    const double ratio = std::min(maxWidth / size.width, maxHeight / size.height);
    // A ratio of exactly 1 still goes on to the redraw, at the same size.
    if (ratio > 1)
        return image;
    // Sizes in points, rounded to single precision; one point is one pixel here.
    const auto pixels = [](double points) {
        // At least 1, since a very narrow image can round to nothing: a side of 1 at ratio 0.2
        // gives 0.
        return std::max(1, static_cast<int>(std::lround(static_cast<float>(points))));
    };
    return std::make_shared<const platform::Image>(
        platform::RedrawImage(*image, pixels(size.width * ratio), pixels(size.height * ratio)));
}

std::vector<uint8_t> AppDelegate::StreamToBytes(std::istream& stream) {
    std::ostringstream buffer;
    // Copies from the current read position and leaves the stream consumed; with nothing left to
    // read, the result is an empty vector.
    buffer << stream.rdbuf();
    const std::string bytes = std::move(buffer).str();
    return {bytes.begin(), bytes.end()};
}

}  // namespace exhibra::app
