// The image picker, the photo album and the image helpers the photo commands use.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/view_controller.h"

namespace exhibra::platform {

// The info key under which a picker reports the picked, unedited image.
inline constexpr const char* kPickerOriginalImageKey = "exhibra.picker.original-image";

enum class ImagePickerSourceType { PhotoLibrary = 0, Camera = 1, SavedPhotosAlbum = 2 };

using PickerInfo = std::map<std::string, std::shared_ptr<const Image>>;

class ImagePickerController;

class ImagePickerDelegate : public Object {
  public:
    virtual void DidFinishPickingMedia(ImagePickerController& picker, const PickerInfo& info) = 0;
};

// Presented by a controller; the backend captures or picks and reports through the delegate.
class ImagePickerController : public ViewController {
  public:
    ImagePickerSourceType SourceType() const { return source_type_; }
    void SetSourceType(ImagePickerSourceType type) { source_type_ = type; }
    void SetDelegate(std::shared_ptr<ImagePickerDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    std::shared_ptr<ImagePickerDelegate> Delegate() const { return delegate_; }
    // The backend (or a test) reports a picked image through the delegate.
    void FinishPicking(const PickerInfo& info) {
        if (delegate_)
            delegate_->DidFinishPickingMedia(*this, info);
    }
    std::string KindName() const override { return "ImagePickerController"; }

  private:
    ImagePickerSourceType source_type_ = ImagePickerSourceType::PhotoLibrary;
    std::shared_ptr<ImagePickerDelegate> delegate_;
};

// An album save's completion: nullopt on success, else the error's text.
using AlbumCompletion = std::function<void(const std::optional<std::string>& error)>;

// The image's size once its orientation is applied.
Size UprightSize(const Image& image);
// Draws the image upright at width x height (the upright size's axes; bilinear). The result is
// stored upright (orientation 1). Reads the pixels in place: no copy of a large source.
Image RedrawImage(const Image& image, int width, int height);
// JPEG bytes of the upright image at quality 0..1; empty for an empty image.
std::vector<uint8_t> EncodeJpeg(const Image& image, double quality);
// Reads a PNG or JPEG file or buffer, keeping the orientation the file records; nullopt when
// it does not read.
std::optional<Image> LoadImageFile(const std::string& path);
std::optional<Image> DecodeImage(std::span<const uint8_t> bytes);

}  // namespace exhibra::platform
