#include "screen_capture.h"

#include <chrono>
#include <string>
#include <vector>

#include "child_process.h"

namespace exhibra::demo {

bool CaptureScreen(const std::filesystem::path& png, double width, double height) {
    const std::string geometry = std::to_string(static_cast<int>(width)) + "x" +
                                 std::to_string(static_cast<int>(height)) + "+0+0";
    std::error_code ignored;
    std::filesystem::remove(png, ignored);
    ChildProcess import(
        std::vector<std::string>{"import", "-window", "root", "-crop", geometry, png.string()});
    const auto status = import.WaitFor(std::chrono::seconds(20));
    return status == 0 && std::filesystem::exists(png);
}

}  // namespace exhibra::demo
