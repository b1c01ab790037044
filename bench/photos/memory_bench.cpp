// Peak resident memory of the upload's image path on a 12-megapixel photo (decode with the
// recorded orientation, scale to fit 1000 x 1000 upright, encode), against the decoded photo's
// own size. Each run is a fresh child process, so its peak is the path's alone.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/app_delegate.h"
#include "app/texts.h"
#include "photos/photo_file.h"

using namespace exhibra;

namespace {

// A line of /proc/self/status in kB ("VmHWM", "VmRSS").
long StatusKb(const std::string& key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key + ":", 0) == 0)
            return std::stol(line.substr(key.size() + 1));
    }
    return -1;
}

// In the child: the path, then the peak and the resident size it started from, in kB.
void RunPath(const std::string& file, int out) {
    const long before = StatusKb("VmRSS");
    auto image = std::make_shared<const platform::Image>(*platform::LoadImageFile(file));
    auto scaled = app::AppDelegate::ScaleImage(std::move(image), app::texts::PhotoMaxWidth,
                                               app::texts::PhotoMaxHeight);
    const auto jpeg = platform::EncodeJpeg(*scaled, app::texts::PhotoJpegQuality);
    std::istringstream stream(std::string(jpeg.begin(), jpeg.end()));
    const auto bytes = app::AppDelegate::StreamToBytes(stream);
    const long values[3] = {StatusKb("VmHWM"), before, static_cast<long>(bytes.size())};
    [[maybe_unused]] const auto written = write(out, values, sizeof values);
}

}  // namespace

int main() {
    const auto folder = std::filesystem::temp_directory_path() /
                        ("exhibra-photo-memory-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    // Decoded as the decoder gives it: three bytes a pixel.
    const double decoded_kb = bench::kPhotoWidth * 3.0 * bench::kPhotoHeight / 1024;
    int status = 0;
    for (int orientation : {1, 6}) {
        const std::string file = bench::WritePhoto(folder, orientation).string();
        int pipe_fds[2];
        if (pipe(pipe_fds) != 0)
            return 2;
        const pid_t child = fork();
        if (child == 0) {
            close(pipe_fds[0]);
            RunPath(file, pipe_fds[1]);
            _exit(0);
        }
        close(pipe_fds[1]);
        long values[3] = {-1, -1, -1};
        const auto got = read(pipe_fds[0], values, sizeof values);
        close(pipe_fds[0]);
        int child_status = 0;
        waitpid(child, &child_status, 0);
        if (got != static_cast<ssize_t>(sizeof values) || values[2] <= 0) {
            std::printf("the photo path failed\n");
            return 2;
        }
        const double ratio = values[0] / decoded_kb;
        std::printf(
            "-- %dx%d photo, orientation %d\n"
            "peak resident: %.1f MB (%.1f MB before the path)\n"
            "decoded photo: %.1f MB\nratio: %.2f\n",
            bench::kPhotoWidth, bench::kPhotoHeight, orientation, values[0] / 1024.0,
            values[1] / 1024.0, decoded_kb / 1024, ratio);
        if (ratio >= 3)
            status = 1;
    }
    std::filesystem::remove_all(folder);
    return status;
}
