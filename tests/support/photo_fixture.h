// Test photos: a pattern whose corners tell how it is turned, and JPEG files that record an
// orientation as a camera writes it.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/media.h"

namespace exhibra::testing {

enum class Corner { TopLeft, TopRight, BottomLeft, BottomRight };

struct CornerColour {
    const char* name;
    uint8_t r, g, b;
};
inline constexpr CornerColour kCornerColours[] = {
    {"red", 230, 20, 20}, {"green", 20, 200, 20}, {"blue", 20, 20, 230}, {"white", 250, 250, 250}};
inline constexpr CornerColour kMiddleColour = {"grey", 120, 120, 120};

// Quarter-size blocks in the corners: top-left red, top-right green, bottom-left blue,
// bottom-right white; grey elsewhere.
inline platform::Image CornerPattern(int width, int height) {
    platform::Image image;
    image.width = width;
    image.height = height;
    image.rgba.resize(static_cast<size_t>(width) * height * 4);
    uint8_t* px = image.rgba.data();
    for (int y = 0; y < height; ++y) {
        const bool top = y < height / 4;
        const bool bottom = y >= height - height / 4;
        for (int x = 0; x < width; ++x, px += 4) {
            const bool left = x < width / 4;
            const bool right = x >= width - width / 4;
            const CornerColour& c = top && left       ? kCornerColours[0]
                                    : top && right    ? kCornerColours[1]
                                    : bottom && left  ? kCornerColours[2]
                                    : bottom && right ? kCornerColours[3]
                                                      : kMiddleColour;
            px[0] = c.r;
            px[1] = c.g;
            px[2] = c.b;
            px[3] = 255;
        }
    }
    return image;
}

// The colour nearest to the middle of the corner's block, as CornerPattern names them; the
// image is read as stored (its orientation is not applied).
inline std::string ColourAt(const platform::Image& image, Corner corner) {
    const bool left = corner == Corner::TopLeft || corner == Corner::BottomLeft;
    const bool top = corner == Corner::TopLeft || corner == Corner::TopRight;
    const int x = left ? image.width / 8 : image.width - 1 - image.width / 8;
    const int y = top ? image.height / 8 : image.height - 1 - image.height / 8;
    const uint8_t* px = &image.rgba[(static_cast<size_t>(y) * image.width + x) * 4];
    std::string best = kMiddleColour.name;
    int best_distance = std::abs(px[0] - kMiddleColour.r) + std::abs(px[1] - kMiddleColour.g) +
                        std::abs(px[2] - kMiddleColour.b);
    for (const CornerColour& c : kCornerColours) {
        const int distance = std::abs(px[0] - c.r) + std::abs(px[1] - c.g) + std::abs(px[2] - c.b);
        if (distance < best_distance) {
            best_distance = distance;
            best = c.name;
        }
    }
    return best;
}

// The JPEG with an EXIF block recording `orientation` inserted after its start marker.
inline std::vector<uint8_t> WithOrientation(std::vector<uint8_t> jpeg, int orientation) {
    const std::vector<uint8_t> app1 = {
        0xFF, 0xE1,
        0x00, 0x22,  // APP1, 34 bytes after the marker
        'E',  'x',
        'i',  'f',
        0x00, 0x00,  // EXIF header
        'M',  'M',
        0x00, 0x2A,
        0x00, 0x00,
        0x00, 0x08,  // big-endian TIFF, first IFD at 8
        0x00, 0x01,  // one entry
        0x01, 0x12,
        0x00, 0x03,
        0x00, 0x00,
        0x00, 0x01,  // Orientation, SHORT, one value
        0x00, static_cast<uint8_t>(orientation),
        0x00, 0x00,
        0x00, 0x00,
        0x00, 0x00,  // no next IFD
    };
    jpeg.insert(jpeg.begin() + 2, app1.begin(), app1.end());
    return jpeg;
}

inline void WriteBytes(const std::filesystem::path& file, const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace exhibra::testing
