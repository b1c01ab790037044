/*
 * Runs an external capture program to write a PNG, then reads such files back through gdk-pixbuf,
 * either as a count of colours or as one pixel. The functions share nothing but the file path, so
 * a capture has to finish before its file is read. Each reader decodes the file anew and releases
 * the image before returning.
 */
#include "screen_capture.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "child_process.h"

namespace exhibra::demo {

bool CaptureScreen(const std::filesystem::path& png, double width, double height, double top) {
    // Fractions are cut off; 414, 448 and a top of 448 give "414x448+0+448".
    const std::string geometry = std::to_string(static_cast<int>(width)) + "x" +
                                 std::to_string(static_cast<int>(height)) + "+0+" +
                                 std::to_string(static_cast<int>(top));
    std::error_code ignored;
    // An earlier picture left here would pass the existence check below even if this run wrote
    // nothing.
    std::filesystem::remove(png, ignored);
    ChildProcess import(
        std::vector<std::string>{"import", "-window", "root", "-crop", geometry, png.string()});
    const auto status = import.WaitFor(std::chrono::seconds(20));
    return status == 0 && std::filesystem::exists(png);
}

std::optional<PngStats> ReadPngStats(const std::filesystem::path& png) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(png.c_str(), nullptr);
    if (pixbuf == nullptr)
        return std::nullopt;
    PngStats stats;
    stats.width = gdk_pixbuf_get_width(pixbuf);
    stats.height = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    std::set<uint32_t> colours;
    for (int y = 0; y < stats.height; y += 2) {
        for (int x = 0; x < stats.width; x += 2) {
            // Rows may be padded, so the row offset uses the stride, not width times channels.
            const guchar* p = pixels + y * stride + x * channels;
            // Packs a colour into one number, so 255, 128, 0 becomes 0xFF8000; an alpha channel is
            // ignored.
            colours.insert(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
        }
    }
    stats.distinct_colours = colours.size();
    g_object_unref(pixbuf);
    return stats;
}

std::optional<Rgb> PixelAt(const std::filesystem::path& png, int x, int y) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(png.c_str(), nullptr);
    if (pixbuf == nullptr)
        return std::nullopt;
    std::optional<Rgb> colour;
    // Checked before the pointer is formed; x equal to the width is already outside.
    if (x >= 0 && y >= 0 && x < gdk_pixbuf_get_width(pixbuf) && y < gdk_pixbuf_get_height(pixbuf)) {
        const guchar* p = gdk_pixbuf_read_pixels(pixbuf) + y * gdk_pixbuf_get_rowstride(pixbuf) +
                          x * gdk_pixbuf_get_n_channels(pixbuf);
        colour = Rgb{p[0], p[1], p[2]};
    }
    g_object_unref(pixbuf);
    return colour;
}

}  // namespace exhibra::demo
