// The host's devices and stores: camera, photo album, image picker, cookies and URL cache.
#include "platform/headless/headless_host.h"
#include "platform/headless/headless_host_state.h"

namespace exhibra::platform::headless {

void HeadlessHost::AddCaptureDevice(std::shared_ptr<HeadlessCaptureDevice> device) {
    state_->devices.push_back(std::move(device));
}

// May be called from another thread than the one saving: the album error is written and read under
// the state mutex. Passing nullopt lets later saves succeed again.
void HeadlessHost::SetAlbumError(std::optional<std::string> error) {
    std::lock_guard lock(state_->mutex);
    state_->album_error = std::move(error);
}

std::vector<Cookie>& HeadlessHost::CookieJar() {
    return state_->cookies.jar;
}

int HeadlessHost::CacheClears() const {
    return state_->cache.clears;
}

std::shared_ptr<ImagePickerController> HeadlessHost::CreateImagePicker() {
    return std::make_shared<HeadlessImagePicker>();
}

// The outcome is settled before anything is posted. A set album error wins over a missing image,
// and album_ grows only when there is an image and no error.
void HeadlessHost::SaveToPhotoAlbum(std::shared_ptr<const Image> image,
                                    AlbumCompletion completion) {
    std::optional<std::string> error;
    {
        std::lock_guard lock(state_->mutex);
        error = state_->album_error;
    }
    if (!error && image != nullptr)
        album_.push_back(image);
    if (!error && image == nullptr)
        error = "no image";
    // Posted, not called here, so the caller returns before its completion runs. The closure holds
    // copies because this frame is gone by then.
    if (completion)
        PostToMain([completion, error] { completion(error); });
}

std::shared_ptr<ScannerView> HeadlessHost::CreateScannerView(Rect frame) {
    auto view = std::make_shared<HeadlessScannerView>(frame);
    // The host's own reference keeps the view reachable after the caller drops it.
    scanner_views_.push_back(view);
    return view;
}

std::vector<std::shared_ptr<CaptureDevice>> HeadlessHost::CaptureDevices() {
    // Builds a new list on each call, so devices added later do not show in one already handed
    // out.
    return {state_->devices.begin(), state_->devices.end()};
}

CookieStorage& HeadlessHost::Cookies() {
    return state_->cookies;
}

UrlCache& HeadlessHost::Cache() {
    return state_->cache;
}

}  // namespace exhibra::platform::headless
