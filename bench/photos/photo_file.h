// A 12-megapixel camera photo for the photo benchmarks: smooth light with sensor noise, as a
// JPEG that records its orientation.
#pragma once

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>

#include "platform/media.h"
#include "support/photo_fixture.h"

namespace exhibra::bench {

inline constexpr int kPhotoWidth = 4032;
inline constexpr int kPhotoHeight = 3024;

// The pixels don't depend on `orientation`: it goes only into the JPEG's tag and the file name, so
// photos of different orientations can share a folder.
inline std::filesystem::path WritePhoto(const std::filesystem::path& folder, int orientation) {
    platform::Image photo;
    photo.width = kPhotoWidth;
    photo.height = kPhotoHeight;
    photo.rgba.resize(static_cast<size_t>(kPhotoWidth) * kPhotoHeight * 4);
    // The fixed seed gives the same noise on every run, which keeps timings comparable.
    std::minstd_rand noise(7);
    uint8_t* px = photo.rgba.data();
    for (int y = 0; y < kPhotoHeight; ++y) {
        for (int x = 0; x < kPhotoWidth; ++x, px += 4) {
            // From -8 to 8, added alike to all three colours, so the noise changes brightness.
            const int grain = static_cast<int>(noise() % 17) - 8;
            // Without it, -8 at the dark edge would wrap to 248.
            const auto clamp = [](int v) {
                return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
            };
            px[0] = clamp(x * 255 / kPhotoWidth + grain);
            px[1] = clamp(y * 255 / kPhotoHeight + grain);
            px[2] = clamp(((x + y) / 16) % 256 + grain);
            px[3] = 255;
        }
    }
    const auto file = folder / ("photo-" + std::to_string(orientation) + ".jpg");
    exhibra::testing::WriteBytes(
        file, exhibra::testing::WithOrientation(platform::EncodeJpeg(photo, 0.92), orientation));
    return file;
}

}  // namespace exhibra::bench
