/*
 * Draws grey test frames in floating point and turns them into RGBA only at the end. A barcode
 * frame starts as a blurred random background, gets the turned label painted over it pixel by
 * pixel, is blurred again as the recipe asks, and then receives its grain. That order matters:
 * grain added before the blur would be smoothed away. The seed drives both random generators, so
 * equal recipes give equal frames with the same standard library.
 */
#include "barcode_frames.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace exhibra::demo {
namespace {

using platform::BarcodeFormat;
using platform::Image;

// Grey luminance planes keep the arithmetic simple; the frame is grey like a camera's view of
// paper under room light.
struct Plane {
    int width = 0;
    int height = 0;
    // Row by row, width * height values on a 0 to 255 scale; At does no bounds check.
    std::vector<float> values;
    float& At(int x, int y) { return values[static_cast<size_t>(y) * width + x]; }
    float At(int x, int y) const { return values[static_cast<size_t>(y) * width + x]; }
};

void BoxBlur(Plane& plane, int radius);

Plane Background(int width, int height, uint32_t seed) {
    std::mt19937 random(seed);
    Plane plane{width, height, std::vector<float>(static_cast<size_t>(width) * height)};
    // Soft blotches of a desk or a hand; grain comes last.
    std::uniform_real_distribution<float> shade(60, 200);
    constexpr int kBlock = 40;
    // One shade per 40-pixel block, with spare blocks for a partly filled last column and row: a
    // 1280 by 720 frame takes 34 by 20.
    std::vector<float> blocks((width / kBlock + 2) * (height / kBlock + 2));
    for (float& b : blocks)
        b = shade(random);
    const int columns = width / kBlock + 2;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            plane.At(x, y) = blocks[(y / kBlock) * columns + x / kBlock];
    }
    BoxBlur(plane, kBlock / 3);
    return plane;
}

// Averages along rows into a copy, then along columns back into the plane, which equals a square
// blur at far less work. A radius of 13 reads 27 + 27 values a pixel instead of 729.
void BoxBlur(Plane& plane, int radius) {
    if (radius <= 0)
        return;
    Plane pass = plane;
    for (int y = 0; y < plane.height; ++y) {
        for (int x = 0; x < plane.width; ++x) {
            float sum = 0;
            int n = 0;
            for (int d = -radius; d <= radius; ++d) {
                // Past the border the edge pixel is repeated, so n is 2 * radius + 1 everywhere
                // and borders do not darken.
                const int xx = std::clamp(x + d, 0, plane.width - 1);
                sum += plane.At(xx, y);
                ++n;
            }
            pass.At(x, y) = sum / n;
        }
    }
    for (int y = 0; y < plane.height; ++y) {
        for (int x = 0; x < plane.width; ++x) {
            float sum = 0;
            int n = 0;
            for (int d = -radius; d <= radius; ++d) {
                const int yy = std::clamp(y + d, 0, plane.height - 1);
                sum += pass.At(x, yy);
                ++n;
            }
            plane.At(x, y) = sum / n;
        }
    }
}

Image ToImage(const Plane& plane, uint32_t seed) {
    // A seed apart from Background's, so that the grain does not replay the numbers that chose the
    // shades.
    std::mt19937 random(seed * 7919 + 1);
    std::normal_distribution<float> grain(0, 6);
    Image image{plane.width, plane.height, {}};
    image.rgba.resize(static_cast<size_t>(plane.width) * plane.height * 4);
    for (size_t i = 0; i < plane.values.size(); ++i) {
        const auto v =
            static_cast<uint8_t>(std::clamp(plane.values[i] + grain(random), 0.0f, 255.0f));
        image.rgba[i * 4] = v;
        image.rgba[i * 4 + 1] = v;
        // Blue sits 8 lower for a warm tint; a v of 5 gives 0 rather than wrapping to 253.
        image.rgba[i * 4 + 2] = static_cast<uint8_t>(std::max(0, v - 8));
        image.rgba[i * 4 + 3] = 255;
    }
    return image;
}

// The code with one pixel per module and its quiet zone.
std::optional<Image> CodeModules(const std::string& text, BarcodeFormat format) {
    const int margin = format == BarcodeFormat::QrCode ? 4 : 10;
    // Sizes below the code's own give one pixel a module; a bar code gets a height of its own.
    const int height = format == BarcodeFormat::Code39 ? 60 : 1;
    return platform::EncodeBarcode(text, format, 1, height, margin);
}

}  // namespace

Image MakeEmptyFrame(int width, int height, uint32_t seed) {
    Plane plane = Background(width, height, seed);
    BoxBlur(plane, 1);
    return ToImage(plane, seed);
}

Image MakeBarcodeFrame(const BarcodeFrame& recipe) {
    const auto modules = CodeModules(recipe.text, recipe.format);
    if (!modules)
        return {};
    Plane plane = Background(recipe.width, recipe.height, recipe.seed);
    // Paper: a touch darker than white, code ink a touch lighter than black.
    const double scale = std::max(1, recipe.module_pixels);
    const double code_w = modules->width * scale;
    const double code_h = modules->height * scale;
    // The label the code is printed on reaches a little beyond its quiet zone.
    const double label = 4 * scale;
    const double radians = recipe.degrees * M_PI / 180.0;
    const double c = std::cos(radians);
    const double s = std::sin(radians);
    const double cx = recipe.width / 2.0;
    const double cy = recipe.height / 2.0;
    for (int y = 0; y < recipe.height; ++y) {
        for (int x = 0; x < recipe.width; ++x) {
            // Back into the code's own upright coordinates.
            const double dx = x - cx;
            const double dy = y - cy;
            // The turn undone, with the origin moved to the code's top left corner. At 90 degrees
            // a pixel 10 below the centre gets ux = code_w / 2 + 10: the code's right side points
            // down, a clockwise turn.
            const double ux = dx * c + dy * s + code_w / 2;
            const double uy = -dx * s + dy * c + code_h / 2;
            if (ux < -label || uy < -label || ux >= code_w + label || uy >= code_h + label)
                continue;
            if (ux < 0 || uy < 0 || ux >= code_w || uy >= code_h) {
                plane.At(x, y) = 225.0f;
                continue;
            }
            // With a scale of 4, ux = 11.5 falls in module 2; the red channel of that pixel
            // decides, 0 being ink.
            const int mx = static_cast<int>(ux / scale);
            const int my = static_cast<int>(uy / scale);
            const uint8_t v = modules->rgba[(static_cast<size_t>(my) * modules->width + mx) * 4];
            plane.At(x, y) = v != 0 ? 225.0f : 35.0f;
        }
    }
    BoxBlur(plane, recipe.blur_radius);
    return ToImage(plane, recipe.seed);
}

bool WritePng(const Image& image, const std::filesystem::path& path) {
    if (image.Empty())
        return false;
    // The pixbuf borrows image.rgba without copying it, and with no destroy callback it never
    // frees it, so the image must outlive the pixbuf.
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_data(image.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, image.width,
                                 image.height, image.width * 4, nullptr, nullptr);
    const bool saved = gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr) != FALSE;
    g_object_unref(pixbuf);
    return saved;
}

}  // namespace exhibra::demo
