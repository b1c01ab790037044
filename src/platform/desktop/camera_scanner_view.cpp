/*
 * Shows a live camera preview under an overlay of labels and buttons and feeds every frame to a
 * decoding worker. StartScanning swaps in a new worker under the mutex and posts OpenCamera to the
 * background; from then on the camera's thread hands frames to the worker directly and to the
 * preview by way of the main thread. A generation number, raised by each start and each stop,
 * tells a slow open that it has been overtaken. What the camera's callbacks need sits in a shared
 * block that can outlast the view. Cameras and workers are stopped with the mutex released,
 * because stopping waits for their threads.
 */
#include "platform/desktop/camera_scanner_view.h"

#include <atomic>
#include <vector>

#include "core/log.h"
#include "platform/desktop/camera_source.h"
#include "platform/host.h"

namespace exhibra::platform::desktop {
namespace {

// The preview follows the camera at this many frames a second at most: enough to aim with,
// cheap for the main thread.
constexpr auto kPreviewInterval = std::chrono::milliseconds(100);

const Color kOverlayText{1, 1, 1, 1};
// Black at 55 percent, so the preview still shows through behind the overlay's text.
const Color kOverlayShade{0, 0, 0, 0.55};

}  // namespace

// The part of the view that camera callbacks and posted closures hold by shared_ptr. It points
// back at the widgets weakly, so a closure that runs after the view has gone finds nothing to
// update and does no harm.
struct CameraScannerView::Shared {
    MainPoster post_to_main;
    std::shared_ptr<ScannerEvent> setup_complete;
    std::atomic<bool> setup_raised{false};
    std::atomic<bool> preview_pending{false};
    std::chrono::steady_clock::time_point last_preview;
    std::weak_ptr<ImageView> preview;
    std::weak_ptr<Label> status;

    // Once per start, on whichever thread gets there first.
    void RaiseSetupComplete() {
        // exchange gives the old value, so of all the frames and failures that call this only the
        // first raises the event; StartScanning sets the flag back for the next round.
        if (!setup_raised.exchange(true))
            setup_complete->Raise();
    }

    // Streaming thread: hands a frame to the preview unless one is still on its way.
    void ShowFrame(const Image& frame, const std::shared_ptr<Shared>& self) {
        const auto now = std::chrono::steady_clock::now();
        // The time is tested first, so a frame that comes too early leaves the pending flag alone.
        // With frames 33 ms apart, the one at 0 is shown, those at 33, 66 and 99 are skipped and
        // the one at 132 is next.
        if (now - last_preview < kPreviewInterval || preview_pending.exchange(true))
            return;
        last_preview = now;
        // A copy, since the caller moves the frame itself on to the worker right after this.
        auto image = std::make_shared<const Image>(frame);
        post_to_main([self, image] {
            // Cleared only here, on the main thread, so a busy main thread has at most one preview
            // image waiting for it rather than a growing queue.
            self->preview_pending = false;
            if (auto view = self->preview.lock())
                view->SetImage(image);
        });
    }

    // An empty text hides the label. The closure holds `self`, so the block lives until the main
    // thread has run it.
    void ShowStatus(std::string text, const std::shared_ptr<Shared>& self) {
        post_to_main([self, text = std::move(text)] {
            if (auto label = self->status.lock()) {
                label->SetText(text);
                label->SetHidden(text.empty());
            }
        });
    }
};

CameraScannerView::CameraScannerView(Rect frame, std::string capture_source, Host& host,
                                     MainPoster post_to_main)
    : ScannerView(frame),
      capture_source_(std::move(capture_source)),
      host_(host),
      shared_(std::make_shared<Shared>()) {
    shared_->post_to_main = std::move(post_to_main);
    shared_->setup_complete = SetupComplete();
    SetBackgroundColor(Color{0, 0, 0, 1});
    // The preview goes in at construction and the overlay at the first start, so the labels and
    // buttons are added after it.
    auto preview = std::make_shared<ImageView>(nullptr, Bounds());
    preview->SetAutoresizingMask(autoresizing::kFlexibleWidth | autoresizing::kFlexibleHeight);
    AddSubview(preview);
    shared_->preview = preview;
}

// Stops the camera's and the worker's threads while the members are still there.
CameraScannerView::~CameraScannerView() {
    StopScanning();
}

// Empty as well before the first start, when there is no label yet.
std::string CameraScannerView::StatusText() const {
    auto label = shared_->status.lock();
    return label != nullptr && !label->Hidden() ? label->Text() : std::string();
}

// Called from StartScanning and not from the constructor: the buttons need weak_from_this(), which
// is empty until a shared_ptr owns the view. The texts are read here once, so changes made after
// the first start do not show.
void CameraScannerView::BuildOverlay() {
    if (overlay_built_)
        return;
    overlay_built_ = true;
    using namespace autoresizing;
    const Rect bounds = Bounds();
    const auto make_label = [&](Rect frame, const std::string& text, uint32_t mask) {
        auto label = std::make_shared<Label>(frame);
        label->SetText(text);
        label->SetAlignment(TextAlignment::Center);
        label->SetTextColor(kOverlayText);
        label->SetBackgroundColor(kOverlayShade);
        label->SetAutoresizingMask(mask);
        label->SetHidden(text.empty());
        AddSubview(label);
        return label;
    };
    make_label(Rect{0, 0, bounds.width, 90}, top_text, kFlexibleWidth | kFlexibleBottomMargin);
    make_label(Rect{0, bounds.height - 150, bounds.width, 70}, bottom_text,
               kFlexibleWidth | kFlexibleTopMargin);
    shared_->status = make_label(Rect{20, bounds.height / 2 - 40, bounds.width - 40, 80}, "",
                                 kFlexibleWidth | kFlexibleTopMargin | kFlexibleBottomMargin);

    // The view holds its buttons, so a strong reference in their actions would form a cycle and
    // the view would never be freed.
    std::weak_ptr<View> self = weak_from_this();
    const auto make_button = [&](Rect frame, const std::string& title, uint32_t mask,
                                 std::function<void(CameraScannerView&)> action) {
        auto button = std::make_shared<Button>(frame);
        button->SetTitle(title);
        button->SetAutoresizingMask(mask);
        button->SetTouchUpInside([self, action = std::move(action)] {
            if (auto view = std::dynamic_pointer_cast<CameraScannerView>(self.lock()))
                action(*view);
        });
        AddSubview(button);
    };
    // With a width of 400, half is 200: the cancel button spans x 10 to 195 and the torch button
    // 205 to 390, which leaves 10 at the edges and between them.
    const double half = bounds.width / 2;
    make_button(Rect{10, bounds.height - 70, half - 15, 50},
                cancel_button_text.empty() ? kDefaultCancelText : cancel_button_text,
                kFlexibleWidth | kFlexibleRightMargin | kFlexibleTopMargin,
                [](CameraScannerView& view) { view.PressCancel(); });
    make_button(Rect{half + 5, bounds.height - 70, half - 15, 50},
                flash_button_text.empty() ? kDefaultTorchText : flash_button_text,
                kFlexibleWidth | kFlexibleLeftMargin | kFlexibleTopMargin,
                [](CameraScannerView& view) { view.ToggleTorch(); });
}

void CameraScannerView::StartScanning(ResultCallback on_result, const ScanningOptions& options) {
    BuildOverlay();
    uint64_t generation = 0;
    std::shared_ptr<ScanWorker> old_worker;
    std::unique_ptr<CameraSource> old_camera;
    {
        std::lock_guard lock(mutex_);
        // The old pair is only taken out under the lock and stopped further down, once the lock is
        // free.
        old_worker = std::move(worker_);
        old_camera = std::move(camera_);
        generation = ++generation_;
        scanning_ = true;
        // The worker exists before the camera is opened, so OpenCamera finds it ready for the
        // first frame.
        worker_ = std::make_shared<ScanWorker>(options.possible_formats, std::move(on_result),
                                               Cancellation());
        worker_->SetAnalyzing(analyzing_);
    }
    if (old_camera != nullptr)
        old_camera->Stop();
    if (old_worker != nullptr)
        old_worker->Stop();
    // Reset after the old camera has stopped; otherwise one of its last frames could use up the
    // event meant for this start.
    shared_->setup_raised = false;
    // Opening a camera may take a while; the main thread never waits for it.
    std::weak_ptr<View> weak = weak_from_this();
    host_.PostBackground([weak, generation, options] {
        // The view may go meanwhile; then nothing is opened.
        if (auto view = std::dynamic_pointer_cast<CameraScannerView>(weak.lock())) {
            view->OpenCamera(generation, options);
            // The last reference may not be dropped here while the main thread owns the view.
            view->shared_->post_to_main([view] {});
        }
    });
}

// Runs on a background thread. The new camera stays a local until it streams, so a stop that comes
// meanwhile cannot reach it; the generation is therefore checked again before each slow step and
// once more at the end.
void CameraScannerView::OpenCamera(uint64_t generation, ScanningOptions options) {
    {
        // Stopped before its turn came: nothing to open, nobody to ask.
        std::lock_guard lock(mutex_);
        if (generation != generation_ || !scanning_)
            return;
    }
    auto camera = std::make_unique<CameraSource>(capture_source_);
    std::optional<CameraResolution> size;
    if (options.resolution_selector) {
        auto offered = camera->Resolutions();
        // Checked again with selector_mutex_ held: a stop either is seen here or waits until the
        // selector has returned. mutex_ is free while the selector runs, so it may query the view,
        // but it must not call StopScanning, which would wait for the lock this thread holds.
        std::lock_guard selecting(selector_mutex_);
        {
            std::lock_guard lock(mutex_);
            if (generation != generation_ || !scanning_)
                return;
        }
        size = options.resolution_selector(offered);
    }
    std::shared_ptr<ScanWorker> worker;
    {
        std::lock_guard lock(mutex_);
        if (generation != generation_ || !scanning_)
            return;
        // The frame handler gets its own reference, so the worker stays valid for it after
        // StopScanning has moved worker_ away.
        worker = worker_;
    }
    auto shared = shared_;
    // Blocks until a first frame, a failure or the end of the wait, so no lock is held across it
    // and the main thread can stop the scan at any time.
    const auto error = camera->Start(
        size,
        [worker, shared](Image frame) {
            // The preview comes first because it copies the frame, which the next line moves from.
            shared->ShowFrame(frame, shared);
            worker->Offer(std::move(frame));
            shared->RaiseSetupComplete();
        },
        [shared](const std::string& message) {
            core::Log(std::string("Camera failed: ") + message);
            shared->ShowStatus(std::string(kNoCameraText) + "\n" + message, shared);
        });
    if (error) {
        core::Log(std::string("Camera did not open: ") + *error);
        // Set-up is over without a camera: the screen lifts its splash, shows why and keeps
        // its cancel button.
        shared_->ShowStatus(std::string(kNoCameraText) + "\n" + *error, shared_);
        shared_->RaiseSetupComplete();
        return;
    }
    std::unique_ptr<CameraSource> late;
    {
        std::lock_guard lock(mutex_);
        if (generation == generation_ && scanning_) {
            camera_ = std::move(camera);
        } else {
            late = std::move(camera);  // stopped while it opened
        }
    }
    // An open that was overtaken stops its own camera, as nobody else knows of it. One that
    // succeeded clears the text an earlier failed start may have left.
    if (late != nullptr)
        late->Stop();
    else
        shared_->ShowStatus("", shared_);
}

// May be called again or without a start: the pointers are then null and nothing is left to stop.
// Raising the generation makes an open still under way give its camera up.
void CameraScannerView::StopScanning() {
    std::shared_ptr<ScanWorker> worker;
    std::unique_ptr<CameraSource> camera;
    {
        std::lock_guard lock(mutex_);
        scanning_ = false;
        ++generation_;
        torch_ = false;
        worker = std::move(worker_);
        camera = std::move(camera_);
    }
    // A selector call already under way ends before this returns; later ones see the stop.
    { std::lock_guard selecting(selector_mutex_); }
    // Outside the lock: stopping waits for the camera's and the worker's threads.
    if (worker != nullptr)
        worker->Stop();
    if (camera != nullptr)
        camera->Stop();
}

void CameraScannerView::Torch(bool on) {
    std::lock_guard lock(mutex_);
    // True only when there is a camera, it accepted the change and the change was to on; a refused
    // request to switch on therefore reads as off.
    torch_ = camera_ != nullptr && camera_->SetTorch(on) && on;
}

void CameraScannerView::ToggleTorch() {
    Torch(!IsTorchOn());
}

bool CameraScannerView::IsTorchOn() const {
    std::lock_guard lock(mutex_);
    return torch_;
}

bool CameraScannerView::IsAnalyzing() const {
    std::lock_guard lock(mutex_);
    return analyzing_;
}

void CameraScannerView::SetAnalyzing(bool analyzing) {
    std::lock_guard lock(mutex_);
    // Kept in the view as well as passed on, so a value set before a start or between two starts
    // reaches the next worker.
    analyzing_ = analyzing;
    if (worker_ != nullptr)
        worker_->SetAnalyzing(analyzing);
}

}  // namespace exhibra::platform::desktop
