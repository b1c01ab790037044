// The upload's whole image path (decode with the recorded orientation, scale to fit 1000 x 1000
// upright, encode at 0.7, copy out) against bare gdk-pixbuf doing the same steps, alternating in
// one run; for a photo stored upright and one a camera stored sideways.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "app/app_delegate.h"
#include "app/texts.h"
#include "common/timing.h"
#include "photos/photo_file.h"

using namespace exhibra;

namespace {

// Returns the size of the finished JPEG in bytes, after the same copy out of a stream that the
// upload makes.
size_t Subject(const std::string& file) {
    auto image = std::make_shared<const platform::Image>(*platform::LoadImageFile(file));
    // Moved in, so this function holds no reference to the decoded photo while it is scaled.
    auto scaled = app::AppDelegate::ScaleImage(std::move(image), app::texts::PhotoMaxWidth,
                                               app::texts::PhotoMaxHeight);
    const auto jpeg = platform::EncodeJpeg(*scaled, app::texts::PhotoJpegQuality);
    std::istringstream stream(std::string(jpeg.begin(), jpeg.end()));
    return app::AppDelegate::StreamToBytes(stream).size();
}

size_t Baseline(const std::string& file) {
    GdkPixbuf* decoded = gdk_pixbuf_new_from_file(file.c_str(), nullptr);
    GdkPixbuf* upright = gdk_pixbuf_apply_embedded_orientation(decoded);
    // The orientation call returns a reference of its own, even when nothing had to be turned, so
    // the decoded one is released separately.
    g_object_unref(decoded);
    const double w = gdk_pixbuf_get_width(upright);
    const double h = gdk_pixbuf_get_height(upright);
    // The smaller factor makes both sides fit: 4032 x 3024 gives min(0.248, 0.331), so 1000 x 750;
    // the sideways photo comes out as 750 x 1000.
    const double ratio = std::min(1000 / w, 1000 / h);
    GdkPixbuf* scaled =
        gdk_pixbuf_scale_simple(upright, static_cast<int>(std::lround(w * ratio)),
                                static_cast<int>(std::lround(h * ratio)), GDK_INTERP_BILINEAR);
    g_object_unref(upright);
    gchar* buffer = nullptr;
    gsize size = 0;
    gdk_pixbuf_save_to_buffer(scaled, &buffer, &size, "jpeg", nullptr, "quality", "70", nullptr);
    g_object_unref(scaled);
    g_free(buffer);
    return size;
}

}  // namespace

int main(int argc, char** argv) {
    // Five rounds by default; zero, a negative number or text that is no number becomes one round.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const auto folder = std::filesystem::temp_directory_path() /
                        ("exhibra-photo-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    int status = 0;
    // 1 means stored upright, 6 means a quarter turn is needed to show it upright.
    for (int orientation : {1, 6}) {
        const std::string file = bench::WritePhoto(folder, orientation).string();
        std::printf("-- %dx%d photo, orientation %d\n", bench::kPhotoWidth, bench::kPhotoHeight,
                    orientation);
        const auto pair = bench::Compare(
            rounds, [&] { Subject(file); }, [&] { Baseline(file); });
        bench::Report("decode, upright, scale, encode", "bare gdk-pixbuf, same steps", pair);
        // 130 ms against 100 ms gives 1.3 and fails the run, but the other orientation is still
        // measured.
        if (pair.subject_ms / pair.baseline_ms > 1.2)
            status = 1;
    }
    std::filesystem::remove_all(folder);
    return status;
}
