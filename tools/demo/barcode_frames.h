// Camera-like frames holding a barcode, made up for tests, benchmarks and the demo: the code
// turned, scaled and blurred on a noisy background.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/scanner.h"

namespace exhibra::demo {

struct BarcodeFrame {
    std::string text;
    platform::BarcodeFormat format = platform::BarcodeFormat::QrCode;
    double degrees = 0;     // turned clockwise about the frame's centre
    int module_pixels = 4;  // the width of the code's narrowest bar or module
    int blur_radius = 0;    // box blur, in pixels
    int width = 1280;
    int height = 720;
    uint32_t seed = 1;  // the background and the noise
};

// The frame; an empty image when the format cannot hold the text.
platform::Image MakeBarcodeFrame(const BarcodeFrame& recipe);
// A frame of background only.
platform::Image MakeEmptyFrame(int width, int height, uint32_t seed);
// Writes a PNG; false on failure.
bool WritePng(const platform::Image& image, const std::filesystem::path& path);

}  // namespace exhibra::demo
