// The scanner kit on 1280 x 720 camera-like frames:
// 1. time per frame through the kit's path (a frame handed to the decoding thread until its
//    result comes back) against bare zxing-cpp reading the same frames, same run;
// 2. the decode rate over format x turn x size x blur;
// 3. the time from the first frame that holds a code to the route load at the page.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <mutex>
#include <stdexcept>

#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>

#include "app/app_delegate.h"
#include "app/application.h"
#include "app/texts.h"
#include "barcode_frames.h"
#include "core/log.h"
#include "demo_bundle.h"
#include "platform/headless/headless_host.h"
#include "platform/headless/headless_media.h"
#include "platform/headless/headless_web_view.h"
#include "platform/paths.h"
#include "platform/scan_worker.h"

namespace fs = std::filesystem;
using namespace exhibra;
using platform::BarcodeFormat;
using platform::Image;
using Clock = std::chrono::steady_clock;

namespace {

// Names one format in both the kit's and zxing's terms, so that both readers look for the same
// thing.
struct Sample {
    BarcodeFormat format;
    const char* name;
    const char* text;
    ZXing::BarcodeFormat zxing;
};

// The QR code must stay first: FrameToRoute takes kSamples[0] and sends it through the QR scanner
// and its route.
const Sample kSamples[] = {
    {BarcodeFormat::QrCode, "QR Code", "https://exhibra.test/visit?id=4711&room=North Hall",
     ZXing::BarcodeFormat::QRCode},
    {BarcodeFormat::Pdf417, "PDF417", "TICKET 2026-4711 NORTH HALL ROW 12 SEAT 7 ADULT",
     ZXing::BarcodeFormat::PDF417},
    {BarcodeFormat::Code39, "Code 39", "EXH-2026-0042", ZXing::BarcodeFormat::Code39},
};

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Tells only whether a valid code was found, not whether its text is right.
bool BareRead(const Image& frame, const Sample& sample) {
    ZXing::DecodeHints hints;
    hints.setFormats(sample.zxing);
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    // The view points into the frame's pixels without copying them; RGBX makes zxing skip the
    // fourth byte.
    ZXing::ImageView view(frame.rgba.data(), frame.width, frame.height, ZXing::ImageFormat::RGBX);
    return ZXing::ReadBarcode(view, hints).isValid();
}

// One frame through the kit's decoding thread, the way the camera hands it over.
class KitPath {
  public:
    // The callback only counts results. It holds `this` and shares found_ with the thread calling
    // Read, hence the lock.
    explicit KitPath(BarcodeFormat format)
        : worker_({format}, [this](const platform::ScanResult&) {
              std::lock_guard lock(mutex_);
              ++found_;
          }) {}
    // Returns whether the frame's code was found; waits for the decode either way. The frame
    // is handed over as the camera hands over its own buffer: moved, not copied.
    bool Read(Image frame) {
        // Both counts are taken before the frame is offered. Taken afterwards, a quick decode
        // could already be included, and the loop below would wait for one that never comes.
        const long decoded = worker_.Decoded();
        const int found = Found();
        worker_.Offer(std::move(frame));
        // Counted once its result, if any, has been delivered.
        while (worker_.Decoded() == decoded)
            std::this_thread::yield();
        // A frame without a code raises the decoded count but not found_, so it ends the wait and
        // returns false.
        return Found() > found;
    }

  private:
    int Found() {
        std::lock_guard lock(mutex_);
        return found_;
    }
    std::mutex mutex_;
    int found_ = 0;
    // Declared last, so it is built after the mutex and the count its callback uses, and destroyed
    // before them.
    platform::ScanWorker worker_;
};

struct Timed {
    // Both times start at the largest double, so the first round always replaces them.
    double kit_ms = std::numeric_limits<double>::max();
    double bare_ms = std::numeric_limits<double>::max();
    int kit_read = 0;
    int bare_read = 0;
};

// Best of `rounds` alternating passes over the frames.
Timed Compare(const Sample& sample, const std::vector<Image>& frames, int rounds) {
    Timed timed;
    // One worker serves all rounds, so setting it up stays out of the times.
    KitPath kit(sample.format);
    for (int round = 0; round < rounds; ++round) {
        int bare_read = 0;
        auto start = Clock::now();
        for (const Image& frame : frames)
            bare_read += BareRead(frame, sample) ? 1 : 0;
        // Milliseconds per frame, so `frames` must not be empty; FrameTimes skips a format that
        // has none left.
        timed.bare_ms = std::min(timed.bare_ms, Ms(Clock::now() - start) / frames.size());
        int kit_read = 0;
        // Read consumes its frame, so each round needs fresh copies. They are made before the
        // clock starts, as a camera would already own its buffer.
        std::vector<Image> buffers = frames;
        start = Clock::now();
        for (Image& frame : buffers)
            kit_read += kit.Read(std::move(frame)) ? 1 : 0;
        timed.kit_ms = std::min(timed.kit_ms, Ms(Clock::now() - start) / frames.size());
        timed.bare_read = bare_read;
        timed.kit_read = kit_read;
    }
    return timed;
}

void FrameTimes() {
    std::printf("== time per 1280x720 frame: kit's path vs bare zxing-cpp (same hints)\n");
    double kit_total = 0;
    double bare_total = 0;
    for (const auto& sample : kSamples) {
        // Codes held up to the camera as most visitors do: straight or nearly, at two sizes.
        std::vector<Image> frames;
        // Runs on across the angles and sizes, so the six frames of a format get seeds 1 to 6.
        uint32_t seed = 1;
        for (double degrees : {0.0, 2.0, -3.0})
            for (int module : {3, 4})
                frames.push_back(demo::MakeBarcodeFrame(
                    {sample.text, sample.format, degrees, module, 0, 1280, 720, seed++}));
        // Only frames both read are compared: on the others the kit looks twice by design.
        std::vector<Image> both;
        for (const auto& frame : frames) {
            if (BareRead(frame, sample) && platform::DecodeBarcode(frame, {sample.format}))
                both.push_back(frame);
        }
        if (both.empty())
            continue;
        // Nine rounds, each going over all the frames with one reader and then the other.
        const Timed timed = Compare(sample, both, 9);
        std::printf("%-8s %zu frames: kit %.2f ms, bare %.2f ms, ratio %.2f\n", sample.name,
                    both.size(), timed.kit_ms, timed.bare_ms, timed.kit_ms / timed.bare_ms);
        // Sums of per-frame times, so a format counts the same however many frames it kept. Slower
        // formats weigh more in the ratio: kit 3 and 9 ms against bare 2 and 8 ms gives 12 / 10 =
        // 1.20.
        kit_total += timed.kit_ms;
        bare_total += timed.bare_ms;
    }
    std::printf("frames with a code: kit %.2f ms, bare %.2f ms\nratio: %.2f\n", kit_total,
                bare_total, kit_total / bare_total);

    // What the second look costs where the first finds nothing.
    std::vector<Image> empty;
    // The same four frames serve every format; only the format looked for changes.
    for (uint32_t seed = 1; seed <= 4; ++seed)
        empty.push_back(demo::MakeEmptyFrame(1280, 720, seed));
    for (const auto& sample : kSamples) {
        const Timed timed = Compare(sample, empty, 3);
        std::printf("%-8s frames without a code: kit %.2f ms, bare %.2f ms (second look %.1fx)\n",
                    sample.name, timed.kit_ms, timed.bare_ms, timed.kit_ms / timed.bare_ms);
    }
}

// Covers 3 turns x 4 module sizes x 3 blurs, so 36 cells and 144 frames per format. It calls the
// decoder directly, without the worker thread, since only success counts here and not time.
void DecodeRates() {
    std::printf("== decode rate, kit's path vs bare zxing-cpp (4 frames per cell)\n");
    std::printf("%-8s %5s %6s %4s  %4s %4s\n", "format", "turn", "module", "blur", "kit", "bare");
    for (const auto& sample : kSamples) {
        int kit_all = 0;
        int bare_all = 0;
        int total = 0;
        for (double degrees : {0.0, 5.0, 10.0}) {
            for (int module : {2, 3, 4, 6}) {
                for (int blur : {0, 1, 2}) {
                    int kit = 0;
                    int bare = 0;
                    for (uint32_t seed = 1; seed <= 4; ++seed) {
                        // Half of them turned the other way.
                        const double turn = seed % 2 == 0 ? -degrees : degrees;
                        const Image frame = demo::MakeBarcodeFrame(
                            {sample.text, sample.format, turn, module, blur, 1280, 720, seed});
                        const auto read = platform::DecodeBarcode(frame, {sample.format});
                        // A read with the wrong text counts as a miss for the kit, while BareRead
                        // asks only for a valid result.
                        kit += read && read->text == sample.text ? 1 : 0;
                        bare += BareRead(frame, sample) ? 1 : 0;
                    }
                    std::printf("%-8s %5.0f %6d %4d  %2d/4 %2d/4\n", sample.name, degrees, module,
                                blur, kit, bare);
                    kit_all += kit;
                    bare_all += bare;
                    total += 4;
                }
            }
        }
        std::printf("%-8s overall: kit %d/%d (%.0f%%), bare %d/%d (%.0f%%)\n", sample.name, kit_all,
                    total, 100.0 * kit_all / total, bare_all, total, 100.0 * bare_all / total);
    }
}

// Runs the whole shell without a screen and times one frame from the worker to the web view. It
// throws if the launch fails or a round does not load the route.
void FrameToRoute() {
    std::printf("== first frame with a code to the route at the page (headless shell)\n");
    const fs::path root =
        fs::temp_directory_path() / ("exhibra-bench-scan-" + std::to_string(::getpid()));
    // The process id in the name keeps runs at the same time apart.
    fs::create_directories(root / "bundle");
    fs::create_directories(root / "documents");
    const std::string page = "http://127.0.0.1:8080/index.html";
    demo::WriteDemoBundle(
        root / "bundle",
        {page, "http://127.0.0.1:8080/home.html", "http://127.0.0.1:8081/", {}, 0});
    // The folders and the log sink are set for the whole process, so they are put back at the end.
    platform::SetBundleFolder(root / "bundle");
    platform::SetDocumentsFolder(root / "documents");
    core::SetLogSink([](std::string_view) {});
    {
        // The inner block ends the host's life before the folders it was launched with are unset
        // and deleted.
        platform::headless::HeadlessOptions options;
        options.defaults_file = root / "defaults.plist";

        platform::headless::HeadlessHost host(options);
        app::ResetProcessState();
        app::RegisterShellClasses();
        if (!host.Launch())
            throw std::runtime_error("launch failed");
        auto web = host.LastWebView();
        // Finishes the start page's load, so each round begins with a page that is already there.
        web->CompleteNavigation(page);
        host.RunUntilIdle();

        const Sample& sample = kSamples[0];
        // One sharp frame, turned by 3 degrees, serves both measurements in every round, so the
        // ratio compares work on the same pixels.
        const Image frame = demo::MakeBarcodeFrame({sample.text, sample.format, 3, 4, 0});
        double best_route = std::numeric_limits<double>::max();
        double best_decode = std::numeric_limits<double>::max();
        for (int round = 0; round < 7; ++round) {
            auto start = Clock::now();
            BareRead(frame, sample);
            best_decode = std::min(best_decode, Ms(Clock::now() - start));

            app::AppDelegate::Current()->ScanQrCode();
            host.RunUntilIdle();
            // Each round opens the scanner again, and the newest view is the last in the list.
            auto camera = host.ScannerViews().back();
            camera->CompleteSetup();
            host.RunUntilIdle();
            // Taken before the frame is offered, so that exactly one further load can be checked
            // below.
            const size_t loads = web->Loads().size();
            std::atomic<bool> delivered = false;
            platform::ScanWorker worker({sample.format}, [&](const platform::ScanResult& r) {
                camera->DeliverResult(r);
                // Set after the camera has the result; the other way round, the waiting loop could
                // go on before there was anything to handle.
                delivered = true;
            });
            // Offer takes the buffer by move, so the copy is made here, before the clock starts.
            Image buffer = frame;
            start = Clock::now();
            worker.Offer(std::move(buffer));
            while (!delivered)
                std::this_thread::yield();
            // Part of the timed span, because work queued by the delivery still has to run before
            // the load is checked.
            host.RunUntilIdle();
            const double ms = Ms(Clock::now() - start);
            if (web->Loads().size() != loads + 1 ||
                web->Loads().back().url.find(std::string(app::texts::QrCodeRoute)) ==
                    std::string::npos) {
                throw std::runtime_error("the route did not load");
            }
            best_route = std::min(best_route, ms);
            // Ends the route's navigation, so the next round starts from a loaded page again.
            web->CompleteNavigation(page);
            host.RunUntilIdle();
        }
        std::printf(
            "frame to route load: %.2f ms; bare decode of that frame: %.2f ms\n"
            "ratio: %.2f\n",
            best_route, best_decode, best_route / best_decode);
        // Done while the host still exists, before the block destroys it.
        app::ResetProcessState();
    }
    core::SetLogSink({});
    platform::SetBundleFolder({});
    platform::SetDocumentsFolder({});
    fs::remove_all(root);
}

}  // namespace

int main(int argc, char** argv) {
    // Only the first argument is looked at; --no-table leaves out the 432 frames of the decode
    // table. The ratios are printed and do not affect the exit status.
    const bool table = argc < 2 || std::string(argv[1]) != "--no-table";
    FrameTimes();
    if (table)
        DecodeRates();
    FrameToRoute();
    return 0;
}
