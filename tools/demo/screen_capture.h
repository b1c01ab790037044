// A PNG of what the display shows, taken from the X server (ImageMagick's import).
#pragma once

#include <filesystem>

namespace exhibra::demo {

// Captures the top-left `width` x `height` pixels of the root window of $DISPLAY, where the
// application's window sits on a virtual display without a window manager. False on failure.
bool CaptureScreen(const std::filesystem::path& png, double width, double height);

}  // namespace exhibra::demo
