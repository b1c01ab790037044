// The desktop's image picker: a live camera preview with a shutter, or the pictures folder.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/media.h"
#include "platform/view.h"

typedef struct _GtkFileChooserNative GtkFileChooserNative;

namespace exhibra::platform::desktop {

class CameraSource;

// The picker's own texts, which the user reads on its screens; its no-camera and cancel texts
// are the scanner's (camera_scanner_view.h).
inline constexpr const char* kShutterText = "Take photo";
inline constexpr const char* kPhotoLibraryText = "Choose from Pictures";
inline constexpr const char* kOpeningCameraText = "Opening the camera…";
inline constexpr const char* kUnreadablePhotoText = "That file is not a photo that can be read.";
inline constexpr const char* kLibraryTitle = "Choose a photo";
inline constexpr const char* kLibraryFilterName = "Images";

// On the camera source, the capture source the user defaults name (the scanner's camera): the
// preview shows its frames, the shutter reports the last one as the picked image. When no
// camera opens it says so and offers the photo library: the desktop's file dialog on the
// pictures folder, images only. Cancel closes it without a report. Main thread only.
class CameraPicker : public ImagePickerController {
  public:
    using MainPoster = std::function<void(std::function<void()>)>;
    // What the camera's threads hand to the main thread goes through `post_to_main`, which must
    // stay safe to call after the host has gone (a camera may finish opening after that).
    explicit CameraPicker(MainPoster post_to_main);
    ~CameraPicker() override;

    void LoadView() override;
    void ViewWillAppear(bool animated) override;
    void ViewDidDisappear(bool animated) override;

    // What a screen shows, for tests: the camera is running.
    bool CameraRunning() const;

  private:
    struct Frames;
    void ShowCamera();
    void ShowMessage(const std::string& text, bool offer_library);
    void StartCamera();
    void StopCamera();
    void CameraFailed(const std::string& message);
    void ShowFrame(std::shared_ptr<const Image> frame);
    void Shutter();
    void Cancel();
    void OpenLibrary();
    void OnLibraryResponse(int response);

    MainPoster post_to_main_;
    std::shared_ptr<Frames> frames_;
    std::shared_ptr<CameraSource> camera_;
    // Counts camera openings and stops, so a late report of an abandoned one is dropped.
    uint64_t generation_ = 0;
    GtkFileChooserNative* chooser_ = nullptr;
    std::shared_ptr<ImageView> preview_;
    std::shared_ptr<Label> message_;
    std::shared_ptr<Button> shutter_;
    std::shared_ptr<Button> library_;
    std::shared_ptr<Button> cancel_;
};

}  // namespace exhibra::platform::desktop
