/*
 * Turns a source description into a GStreamer pipeline, lists the frame sizes it offers and runs
 * it as a camera that hands out RGBA images. Start appends conversion elements and an appsink to
 * the source text, hooks up a sample callback and a bus handler, sets the pipeline playing and
 * waits. Both hooks report to one Callbacks block, whose mutex and condition variable carry the
 * first frame or the failure from GStreamer's threads to the waiting caller. GStreamer holds the
 * block by raw address, so the pipeline must reach the NULL state before the block is freed. The
 * torch goes past the pipeline, with ioctl calls on the V4L2 source's file descriptor.
 */
#include "platform/desktop/camera_source.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "platform/user_defaults.h"

namespace exhibra::platform::desktop {
namespace {

// The names under which the elements are written into the pipeline text and looked up again after
// parsing.
constexpr const char* kSinkName = "exhibra_camera_sink";
constexpr const char* kProbeName = "exhibra_camera_probe";
constexpr const char* kNoFrameText = "the camera gives no picture";
constexpr const char* kStreamEndedText = "the camera's stream ended";

// Several cameras may be made on different threads; call_once lets one of them initialise the
// library while the others wait.
void EnsureGstreamer() {
    static std::once_flag once;
    std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

// Takes the error over: its text is copied before it is freed, and the caller must not use it
// afterwards.
std::string TakeErrorText(GError* error, const std::string& fallback) {
    if (error == nullptr)
        return fallback;
    std::string text = error->message;
    g_error_free(error);
    return text;
}

// Returns a pipeline that the caller must release, or null with *error filled in. An error that
// comes together with a pipeline counts as a failure too, and that pipeline is released here.
GstElement* Parse(const std::string& description, std::string* error) {
    GError* parse_error = nullptr;
    GstElement* pipeline = gst_parse_launch_full(description.c_str(), nullptr,
                                                 GST_PARSE_FLAG_FATAL_ERRORS, &parse_error);
    if (pipeline == nullptr || parse_error != nullptr) {
        if (pipeline != nullptr)
            gst_object_unref(pipeline);
        *error = TakeErrorText(parse_error, "the capture pipeline does not parse");
        return nullptr;
    }
    return pipeline;
}

// An element has to be in the NULL state before its last reference goes, so the order of these two
// calls matters.
void StopAndFree(GstElement* pipeline) {
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
}

void AddFixedSizes(const GstCaps* caps, std::vector<CameraResolution>& sizes) {
    for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
        const GstStructure* structure = gst_caps_get_structure(caps, i);
        int width = 0;
        int height = 0;
        // Reading an int fails when the caps hold a range or a list, so only fixed sizes pass.
        if (!gst_structure_get_int(structure, "width", &width) ||
            !gst_structure_get_int(structure, "height", &height)) {
            continue;
        }
        const CameraResolution size{width, height};
        // A camera that offers 640x480 both raw and as JPEG has two structures for it but gets one
        // entry.
        if (std::find(sizes.begin(), sizes.end(), size) == sizes.end())
            sizes.push_back(size);
    }
}

// The first V4L2 source in the pipeline, or null.
GstElement* FindV4l2Source(GstElement* pipeline) {
    if (!GST_IS_BIN(pipeline))
        return nullptr;
    // Recursive, because a source may sit inside a nested bin.
    GstIterator* it = gst_bin_iterate_recurse(GST_BIN(pipeline));
    GValue item = G_VALUE_INIT;
    GstElement* found = nullptr;
    while (found == nullptr && gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        auto* element = GST_ELEMENT(g_value_get_object(&item));
        GstElementFactory* factory = gst_element_get_factory(element);
        if (factory != nullptr &&
            std::strcmp(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)), "v4l2src") == 0) {
            // A borrowed pointer: the reset below drops the iterator's reference, and the element
            // lives on only as long as the pipeline holds it.
            found = element;
        }
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    return found;
}

// Gives -1 when there is no V4L2 source. The descriptor belongs to the element, so callers must
// not close it.
int V4l2Fd(GstElement* pipeline) {
    GstElement* source = FindV4l2Source(pipeline);
    int fd = -1;
    if (source != nullptr)
        g_object_get(source, "device-fd", &fd, nullptr);
    return fd;
}

}  // namespace

std::string CaptureSourceSetting(const UserDefaults& defaults) {
    const auto value = defaults.StringForKey(kCaptureSourceKey);
    return value && !value->empty() ? *value : std::string(kDefaultCaptureSource);
}

// Made anew by each Start. The two handlers are set before the pipeline plays and then left alone;
// the mutex guards the flags and the failure text, which the streaming threads and Start share.
struct CameraSource::Callbacks {
    FrameHandler on_frame;
    ErrorHandler on_error;
    std::mutex mutex;
    std::condition_variable changed;
    bool first_frame = false;
    // Until Start has seen the first frame, a failure or the stream's end is kept for it here;
    // from then on it goes to on_error.
    bool running = false;
    std::optional<std::string> failure;

    void Frame(Image image) {
        // The handler runs before first_frame is set and without the lock, so when Start reports
        // success the first frame has already been dealt with.
        if (on_frame)
            on_frame(std::move(image));
        std::lock_guard lock(mutex);
        if (!first_frame) {
            first_frame = true;
            changed.notify_all();
        }
    }

    void Failed(std::string text) {
        std::unique_lock lock(mutex);
        if (running) {
            // Released first, so that the handler never runs with the mutex held.
            lock.unlock();
            if (on_error)
                on_error(text);
            return;
        }
        // The first failure wins: an error followed by the end of the stream is still reported as
        // the error.
        if (!failure)
            failure = std::move(text);
        changed.notify_all();
    }
};

CameraSource::CameraSource(std::string source) : source_(std::move(source)) {
    EnsureGstreamer();
}

CameraSource::~CameraSource() {
    Stop();
}

std::vector<CameraResolution> CameraSource::Resolutions() const {
    std::string error;
    // A throwaway pipeline: the identity element gives a pad to ask through and the fakesink ends
    // the chain. Text that does not parse yields an empty list.
    GstElement* probe = Parse(source_ + " ! identity name=" + kProbeName + " ! fakesink", &error);
    if (probe == nullptr)
        return {};
    std::vector<CameraResolution> sizes;
    // Ready opens the device, so its caps list what it really offers.
    if (gst_element_set_state(probe, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE) {
        GstElement* identity = gst_bin_get_by_name(GST_BIN(probe), kProbeName);
        GstPad* pad = gst_element_get_static_pad(identity, "sink");
        // The peer of the identity's sink pad is the source's output pad, so these caps are the
        // source's own and not those of a later converter.
        if (GstCaps* caps = gst_pad_peer_query_caps(pad, nullptr)) {
            AddFixedSizes(caps, sizes);
            gst_caps_unref(caps);
        }
        gst_object_unref(pad);
        gst_object_unref(identity);
    }
    // Needed after a failed state change too, as the pipeline may then have got part of the way
    // up.
    StopAndFree(probe);
    return sizes;
}

std::optional<std::string> CameraSource::Start(std::optional<CameraResolution> size,
                                               FrameHandler on_frame, ErrorHandler on_error) {
    // Releases the device of an earlier run before the pipeline is built and before Resolutions
    // opens the device for its probe.
    Stop();
    std::string description = source_;
    // A size with a zero or negative side counts as no size, and the source's own is used.
    if (size && size->width > 0 && size->height > 0) {
        const std::string w = std::to_string(size->width);
        const std::string h = std::to_string(size->height);
        const auto offered = Resolutions();
        if (std::find(offered.begin(), offered.end(), *size) != offered.end()) {
            // Cameras offer sizes raw or as JPEG; ask for the size in either.
            description += " ! capsfilter caps=\"video/x-raw,width=" + w + ",height=" + h +
                           ";image/jpeg,width=" + w + ",height=" + h +
                           "\" ! decodebin ! videoconvert ! video/x-raw,format=RGBA";
        } else {
            // The square pixel aspect makes videoscale add borders instead of stretching: a
            // 640x480 picture asked for at 1280x720 becomes 960x720 with a bar of 160 on either
            // side.
            description +=
                " ! decodebin ! videoconvert ! videoscale ! video/x-raw,format=RGBA,width=" + w +
                ",height=" + h + ",pixel-aspect-ratio=1/1";
        }
    } else {
        description += " ! decodebin ! videoconvert ! video/x-raw,format=RGBA";
    }
    // The sink holds one frame and drops the older one, so a slow handler loses frames rather than
    // falling ever further behind the camera.
    description += std::string(" ! appsink name=") + kSinkName + " max-buffers=1 drop=true";

    std::string error;
    GstElement* pipeline = Parse(description, &error);
    if (pipeline == nullptr)
        return error;
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), kSinkName);
    if (sink == nullptr) {
        gst_object_unref(pipeline);
        return std::string("the capture pipeline has no sink");
    }
    // In place before the pipeline plays, since a streaming thread may call in at once. The block
    // lives on the heap, so the address given to GStreamer stays good until reset.
    callbacks_ = std::make_unique<Callbacks>();
    callbacks_->on_frame = std::move(on_frame);
    callbacks_->on_error = std::move(on_error);

    GstAppSinkCallbacks sink_callbacks{};
    sink_callbacks.new_sample = [](GstAppSink* appsink, gpointer data) -> GstFlowReturn {
        GstSample* sample = gst_app_sink_pull_sample(appsink);
        // No sample means that the stream has ended or the sink is being stopped.
        if (sample == nullptr)
            return GST_FLOW_EOS;
        GstVideoInfo info;
        GstVideoFrame frame;
        // A frame that cannot be described or mapped is skipped and the stream goes on.
        if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) &&
            gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample), GST_MAP_READ)) {
            Image image;
            image.width = GST_VIDEO_FRAME_WIDTH(&frame);
            image.height = GST_VIDEO_FRAME_HEIGHT(&frame);
            // Rows in the buffer may be padded, so the stride can be larger than width * 4: a row
            // 640 wide has 2560 bytes of pixels, whatever the stride. Copying row by row leaves
            // the padding out of the image.
            const size_t row = static_cast<size_t>(image.width) * 4;
            const auto* pixels = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
            const size_t stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
            image.rgba.resize(row * image.height);
            for (int y = 0; y < image.height; ++y)
                std::memcpy(image.rgba.data() + row * y, pixels + stride * y, row);
            gst_video_frame_unmap(&frame);
            static_cast<Callbacks*>(data)->Frame(std::move(image));
        }
        gst_sample_unref(sample);
        return GST_FLOW_OK;
    };
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &sink_callbacks, callbacks_.get(), nullptr);
    // Gives back the reference from the lookup by name; the pipeline keeps the sink alive.
    gst_object_unref(sink);

    // Failures and the stream's end arrive on the streaming threads; the bus hands them over
    // there. Nothing reads the bus, so nothing may pile up on it.
    GstBus* bus = gst_element_get_bus(pipeline);
    gst_bus_set_sync_handler(
        bus,
        [](GstBus*, GstMessage* message, gpointer data) -> GstBusSyncReply {
            auto* callbacks = static_cast<Callbacks*>(data);
            if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
                GError* error = nullptr;
                gst_message_parse_error(message, &error, nullptr);
                callbacks->Failed(TakeErrorText(error, "the camera failed"));
            } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
                callbacks->Failed(kStreamEndedText);
            }
            return GST_BUS_DROP;
        },
        callbacks_.get(), nullptr);
    gst_object_unref(bus);

    // A state change still pending, or a pipeline that plays but ends or hands over nothing, is
    // no camera: only a first frame within the wait counts.
    const auto deadline = std::chrono::steady_clock::now() + kFirstFrameWait;
    // The deadline was set before this call, so time the state change itself takes counts against
    // the wait.
    const GstStateChangeReturn change = gst_element_set_state(pipeline, GST_STATE_PLAYING);
    std::optional<std::string> failure;
    {
        std::unique_lock lock(callbacks_->mutex);
        // A state change refused outright brings no frame, so there is nothing to wait for.
        if (change != GST_STATE_CHANGE_FAILURE) {
            callbacks_->changed.wait_until(lock, deadline, [&] {
                return callbacks_->first_frame || callbacks_->failure.has_value();
            });
        }
        // A kept failure comes before all else: its text says more than the general ones, and a
        // source that gave a frame but has already failed or ended does not count as running.
        if (callbacks_->failure) {
            failure = callbacks_->failure;
        } else if (change == GST_STATE_CHANGE_FAILURE) {
            failure = "the camera does not start";
        } else if (!callbacks_->first_frame) {
            failure = kNoFrameText;
        } else {
            // Set under the mutex that Failed takes, so a failure is either seen above or goes to
            // on_error; none falls between the two.
            callbacks_->running = true;
        }
    }
    // Done with the mutex free: stopping waits for the streaming threads, and one of them may be
    // waiting for that mutex in Frame or Failed.
    if (failure) {
        StopAndFree(pipeline);
        callbacks_.reset();
        return failure;
    }
    pipeline_ = pipeline;
    return std::nullopt;
}

void CameraSource::Stop() {
    if (pipeline_ == nullptr)
        return;
    // Going to NULL joins the streaming threads, so no callback runs after this.
    StopAndFree(pipeline_);
    pipeline_ = nullptr;
    callbacks_.reset();
}

bool CameraSource::HasTorch() const {
    if (pipeline_ == nullptr)
        return false;
    const int fd = V4l2Fd(pipeline_);
    // Zeroed first, then asked for one control. The ioctl fails when the driver does not know the
    // control, and a control marked disabled counts as absent.
    v4l2_queryctrl query{};
    query.id = V4L2_CID_FLASH_LED_MODE;
    return fd >= 0 && ioctl(fd, VIDIOC_QUERYCTRL, &query) == 0 &&
           (query.flags & V4L2_CTRL_FLAG_DISABLED) == 0;
}

bool CameraSource::SetTorch(bool on) {
    // With no torch to switch, off already holds and on cannot be met: SetTorch(false) gives true
    // and SetTorch(true) gives false.
    if (!HasTorch())
        return !on;
    v4l2_control control{};
    control.id = V4L2_CID_FLASH_LED_MODE;
    control.value = on ? V4L2_FLASH_LED_MODE_TORCH : V4L2_FLASH_LED_MODE_NONE;
    return ioctl(V4l2Fd(pipeline_), VIDIOC_S_CTRL, &control) == 0;
}

}  // namespace exhibra::platform::desktop
