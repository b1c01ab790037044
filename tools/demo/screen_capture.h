// A PNG of what the display shows, taken from the X server (ImageMagick's import).
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>

namespace exhibra::demo {

// Captures the top-left `width` x `height` pixels of the root window of $DISPLAY, where the
// application's window sits on a virtual display without a window manager. False on failure.
bool CaptureScreen(const std::filesystem::path& png, double width, double height, double top = 0);

// A blank window shows a few flat colours at most; a page shows text in many shades.
inline constexpr size_t kBlankColours = 20;

struct PngStats {
    int width = 0;
    int height = 0;
    size_t distinct_colours = 0;  // over every other pixel of every other row
    bool Blank() const { return distinct_colours <= kBlankColours; }
};
// Nullopt when the file is no readable image.
std::optional<PngStats> ReadPngStats(const std::filesystem::path& png);

struct Rgb {
    int red = 0;
    int green = 0;
    int blue = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};
// The colour at (x, y); nullopt when the file is no readable image or the point is outside.
std::optional<Rgb> PixelAt(const std::filesystem::path& png, int x, int y);

}  // namespace exhibra::demo
