/*
 * Lets the user take a photo from a live camera or choose one in a file dialog, and reports either
 * through FinishPicking. Opening the camera runs in the background and frames arrive on another
 * thread; both get back to the main thread through the poster and hold only weak references to the
 * picker. Images cross threads inside Frames under its mutex, while the generation counter is read
 * and changed on the main thread and tells late reports from current ones. LoadView has to run
 * before the camera or library steps, since they write to the views it creates.
 */
#include "platform/desktop/camera_picker.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <mutex>
#include <utility>

#include "core/log.h"
#include "platform/album.h"
#include "platform/desktop/camera_scanner_view.h"
#include "platform/desktop/camera_source.h"
#include "platform/host.h"

namespace exhibra::platform::desktop {
namespace {

constexpr double kBarHeight = 110;
const Color kBackground{0.08, 0.08, 0.08, 1};
const Color kText{1, 1, 1, 1};

}  // namespace

// Frames arrive on the pipeline's thread; the newest is kept for the preview and the shutter.
struct CameraPicker::Frames {
    // Guards both fields below, which the frame callback and the main thread share.
    std::mutex mutex;
    std::shared_ptr<const Image> latest;
    // True from the moment a preview update is posted until it starts to run.
    bool preview_pending = false;
};

// Frames is shared with the camera callbacks, so its mutex stays valid even if a frame arrives
// after the picker is destroyed.
CameraPicker::CameraPicker(MainPoster post_to_main)
    : post_to_main_(std::move(post_to_main)), frames_(std::make_shared<Frames>()) {}

CameraPicker::~CameraPicker() {
    StopCamera();
    if (chooser_ != nullptr) {
        // Destroying a native dialog does not release the reference held since its creation, so
        // the unref must follow.
        gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(chooser_));
        g_object_unref(chooser_);
    }
}

void CameraPicker::LoadView() {
    const Rect screen = CurrentHost().App().ScreenBounds();
    auto view = std::make_shared<View>(screen);
    view->SetBackgroundColor(kBackground);
    preview_ =
        std::make_shared<ImageView>(nullptr, Rect{0, 0, screen.width, screen.height - kBarHeight});
    view->AddSubview(preview_);
    message_ = std::make_shared<Label>(Rect{20, screen.height / 2 - 120, screen.width - 40, 80});
    message_->SetAlignment(TextAlignment::Center);
    message_->SetTextColor(kText);
    view->AddSubview(message_);
    library_ =
        std::make_shared<Button>(Rect{screen.width / 2 - 110, screen.height / 2 - 20, 220, 48});
    library_->SetTitle(kPhotoLibraryText);
    view->AddSubview(library_);

    // On a screen 800 points high the preview area ends at 690 and the buttons span 720 to 768.
    const double bar = screen.height - kBarHeight + 30;
    cancel_ = std::make_shared<Button>(Rect{20, bar, 110, 48});
    cancel_->SetTitle(kDefaultCancelText);
    view->AddSubview(cancel_);
    shutter_ = std::make_shared<Button>(Rect{screen.width / 2 - 70, bar, 140, 48});
    shutter_->SetTitle(kShutterText);
    view->AddSubview(shutter_);

    // The picker owns the buttons and they own these handlers; a strong reference here would form
    // a cycle and the picker would never be destroyed.
    std::weak_ptr<ViewController> weak = weak_from_this();
    const auto bind = [weak](void (CameraPicker::*step)()) {
        return [weak, step] {
            if (auto self = std::dynamic_pointer_cast<CameraPicker>(weak.lock()))
                (self.get()->*step)();
        };
    };
    shutter_->SetTouchUpInside(bind(&CameraPicker::Shutter));
    cancel_->SetTouchUpInside(bind(&CameraPicker::Cancel));
    library_->SetTouchUpInside(bind(&CameraPicker::OpenLibrary));
    SetView(view);
}

void CameraPicker::ViewWillAppear(bool animated) {
    ImagePickerController::ViewWillAppear(animated);
    if (SourceType() == ImagePickerSourceType::Camera) {
        StartCamera();
        return;
    }
    // The empty text hides the label and leaves the library button, with which the user can reopen
    // the dialog.
    ShowMessage("", true);
    OpenLibrary();
}

void CameraPicker::ViewDidDisappear(bool animated) {
    StopCamera();
    if (chooser_ != nullptr)
        gtk_native_dialog_hide(GTK_NATIVE_DIALOG(chooser_));
    ImagePickerController::ViewDidDisappear(animated);
}

bool CameraPicker::CameraRunning() const {
    return camera_ != nullptr && camera_->Running();
}

void CameraPicker::ShowCamera() {
    preview_->SetHidden(false);
    shutter_->SetHidden(false);
    message_->SetHidden(true);
    library_->SetHidden(true);
}

void CameraPicker::ShowMessage(const std::string& text, bool offer_library) {
    preview_->SetImage(nullptr);
    preview_->SetHidden(true);
    shutter_->SetHidden(true);
    message_->SetText(text);
    message_->SetHidden(text.empty());
    library_->SetHidden(!offer_library);
}

void CameraPicker::StartCamera() {
    // Must come before the copy of the generation: it raises the counter, which makes any opening
    // still in progress stale.
    StopCamera();
    const uint64_t generation = generation_;
    {
        // Drops the last frame of an earlier run, so that neither the preview nor the shutter
        // picks it up while the new camera opens.
        std::lock_guard lock(frames_->mutex);
        frames_->latest = nullptr;
        frames_->preview_pending = false;
    }
    ShowMessage(kOpeningCameraText, false);
    std::weak_ptr<ViewController> weak = weak_from_this();
    auto frames = frames_;
    const MainPoster post = post_to_main_;
    const auto on_frame = [weak, frames, post](Image frame) {
        // Wrapped once, so the preview and the shutter share the pixels and only a pointer is
        // copied under the lock.
        auto shared = std::make_shared<const Image>(std::move(frame));
        {
            std::lock_guard lock(frames->mutex);
            frames->latest = shared;
            // One preview update waits on the main thread at a time; it shows the newest frame.
            if (std::exchange(frames->preview_pending, true))
                return;
        }
        // If three frames arrive before this task runs, only the first posts it, and it shows the
        // third. The flag is cleared under the same lock that reads the image, so a frame arriving
        // afterwards posts a new update.
        post([weak, frames] {
            std::shared_ptr<const Image> latest;
            {
                std::lock_guard lock(frames->mutex);
                frames->preview_pending = false;
                latest = frames->latest;
            }
            auto self = std::dynamic_pointer_cast<CameraPicker>(weak.lock());
            // A frame can get here before the opening report has set `camera_`, or after a stop;
            // it is then not shown.
            if (self != nullptr && self->CameraRunning() && latest != nullptr)
                self->ShowFrame(std::move(latest));
        });
    };
    // The camera fails while running (unplugged): the picker says so, as when none opened.
    const auto on_error = [weak, generation, post](const std::string& message) {
        // The generation is compared inside the posted task because the counter has no lock and
        // belongs to the main thread.
        post([weak, generation, message] {
            auto self = std::dynamic_pointer_cast<CameraPicker>(weak.lock());
            if (self != nullptr && self->generation_ == generation)
                self->CameraFailed(message);
        });
    };
    // Opening a camera can take a while: off the main thread, the outcome back on it.
    CurrentHost().PostBackground([weak, generation, on_frame, on_error, post,
                                  source = CaptureSourceSetting(CurrentHost().Defaults())] {
        // `source` was read from the defaults when the task was created, so this thread does not
        // touch them.
        auto camera = std::make_shared<CameraSource>(source);
        const auto error = camera->Start(std::nullopt, on_frame, on_error);
        post([weak, generation, camera, error] {
            auto self = std::dynamic_pointer_cast<CameraPicker>(weak.lock());
            // If opening began at generation 1 and Cancel raised it to 2, the camera has to be
            // stopped here: StopCamera could not reach it, as `camera_` was not yet set.
            if (self == nullptr || self->generation_ != generation) {
                camera->Stop();  // closed or reopened while it opened
                return;
            }
            if (error) {
                self->CameraFailed(*error);
                return;
            }
            self->camera_ = camera;
            self->ShowCamera();
        });
    });
}

void CameraPicker::CameraFailed(const std::string& message) {
    core::Log("Camera: {}", message);
    // Raises the generation as well, so a further error report from the same camera is ignored.
    StopCamera();
    ShowMessage(kNoCameraText, true);
}

void CameraPicker::ShowFrame(std::shared_ptr<const Image> frame) {
    // The whole frame, as large as the area above the buttons allows: what the shutter takes.
    const Rect screen = CurrentHost().App().ScreenBounds();
    const double area_height = screen.height - kBarHeight;
    // The smaller ratio keeps the whole frame visible. On a 400 by 800 screen the area is 690
    // high, so a 1600 by 1200 frame gets min(0.25, 0.575) = 0.25 and is drawn 400 by 300, starting
    // 195 from the top.
    const double scale =
        std::min(screen.width / frame->width, area_height / static_cast<double>(frame->height));
    const double width = frame->width * scale;
    const double height = frame->height * scale;
    const Rect fitted{(screen.width - width) / 2, (area_height - height) / 2, width, height};
    if (preview_->Frame() != fitted)
        preview_->SetFrame(fitted);
    preview_->SetImage(std::move(frame));
}

void CameraPicker::StopCamera() {
    // A camera still opening is stopped when it reports back.
    ++generation_;
    if (camera_ != nullptr)
        camera_->Stop();
    camera_.reset();
}

void CameraPicker::Shutter() {
    std::shared_ptr<const Image> photo;
    {
        std::lock_guard lock(frames_->mutex);
        photo = frames_->latest;
    }
    // A press is ignored until a first frame has arrived, and also once the camera is no longer
    // running.
    if (photo == nullptr || !CameraRunning())
        return;
    // `photo` holds its own reference to the image, so stopping the camera does not affect it.
    StopCamera();
    FinishPicking({{kPickerOriginalImageKey, photo}});
}

void CameraPicker::Cancel() {
    StopCamera();
    DismissViewController(true);
}

void CameraPicker::OpenLibrary() {
    // The dialog is built on first use and kept, so the filter and the response handler are
    // attached only once.
    if (chooser_ == nullptr) {
        GtkWindow* parent = nullptr;
        GListModel* toplevels = gtk_window_get_toplevels();
        if (g_list_model_get_n_items(toplevels) > 0) {
            parent = GTK_WINDOW(g_list_model_get_item(toplevels, 0));
            g_object_unref(parent);  // the list keeps it
        }
        chooser_ = gtk_file_chooser_native_new(kLibraryTitle, parent, GTK_FILE_CHOOSER_ACTION_OPEN,
                                               nullptr, nullptr);
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser_), TRUE);
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, kLibraryFilterName);
        gtk_file_filter_add_pixbuf_formats(filter);
        gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser_), filter);
        g_object_unref(filter);
        // The signal passes a raw pointer, so the weak reference lives on the heap. The destroy
        // notifier below deletes it when the handler is disconnected, and a response that comes
        // after the picker has gone finds nothing to call.
        std::weak_ptr<ViewController>* weak = new std::weak_ptr<ViewController>(weak_from_this());
        g_signal_connect_data(
            chooser_, "response", G_CALLBACK(+[](GtkNativeDialog*, int response, gpointer data) {
                auto* target = static_cast<std::weak_ptr<ViewController>*>(data);
                if (auto self = std::dynamic_pointer_cast<CameraPicker>(target->lock()))
                    self->OnLibraryResponse(response);
            }),
            weak,
            [](gpointer data, GClosure*) {
                delete static_cast<std::weak_ptr<ViewController>*>(data);
            },
            GConnectFlags(0));
    }
    // Set on each opening, since the reused dialog may have been left in another folder.
    const std::string folder = AlbumFolder().string();
    GFile* start = g_file_new_for_path(folder.c_str());
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser_), start, nullptr);
    g_object_unref(start);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser_));
}

void CameraPicker::OnLibraryResponse(int response) {
    std::optional<Image> photo;
    if (response == GTK_RESPONSE_ACCEPT) {
        if (GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(chooser_))) {
            if (char* path = g_file_get_path(file)) {
                photo = LoadImageFile(path);
                g_free(path);
            }
            g_object_unref(file);
        }
        // Also reached when the chosen file has no local path. The picker stays open with the
        // library button, so the user can try another file.
        if (!photo) {
            ShowMessage(kUnreadablePhotoText, true);
            return;
        }
        FinishPicking(
            {{kPickerOriginalImageKey, std::make_shared<const Image>(std::move(*photo))}});
        return;
    }
    // Closed without a choice: the library alone is done; the no-camera screen stays.
    if (SourceType() != ImagePickerSourceType::Camera)
        DismissViewController(true);
}

}  // namespace exhibra::platform::desktop
