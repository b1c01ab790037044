#include "platform/media.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace exhibra::platform {
namespace {

struct Unref {
    void operator()(GdkPixbuf* pixbuf) const { g_object_unref(pixbuf); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, Unref>;

// A pixbuf over a copy of the image's pixels (the pixbuf owns the copy).
Pixbuf ToPixbuf(const Image& image) {
    GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
    Pixbuf pixbuf(gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, image.width,
                                            image.height, image.width * 4));
    g_bytes_unref(bytes);
    return pixbuf;
}

Image FromPixbuf(GdkPixbuf* source) {
    Pixbuf with_alpha(gdk_pixbuf_add_alpha(source, FALSE, 0, 0, 0));
    Image image;
    if (with_alpha == nullptr)
        return image;
    image.width = gdk_pixbuf_get_width(with_alpha.get());
    image.height = gdk_pixbuf_get_height(with_alpha.get());
    int stride = gdk_pixbuf_get_rowstride(with_alpha.get());
    const guint8* pixels = gdk_pixbuf_read_pixels(with_alpha.get());
    image.rgba.resize(static_cast<size_t>(image.width) * image.height * 4);
    for (int y = 0; y < image.height; ++y) {
        std::copy_n(pixels + static_cast<ptrdiff_t>(y) * stride, image.width * 4,
                    image.rgba.begin() + static_cast<ptrdiff_t>(y) * image.width * 4);
    }
    return image;
}

bool Valid(const Image& image) {
    return !image.Empty() &&
           image.rgba.size() == static_cast<size_t>(image.width) * image.height * 4;
}

}  // namespace

Image RedrawImage(const Image& image, int width, int height) {
    if (!Valid(image) || width <= 0 || height <= 0)
        return Image{};
    Pixbuf source = ToPixbuf(image);
    Pixbuf scaled(gdk_pixbuf_scale_simple(source.get(), width, height, GDK_INTERP_BILINEAR));
    return scaled != nullptr ? FromPixbuf(scaled.get()) : Image{};
}

std::vector<uint8_t> EncodeJpeg(const Image& image, double quality) {
    if (!Valid(image))
        return {};
    Pixbuf source = ToPixbuf(image);
    // JPEG has no alpha: drop it by copying into an RGB pixbuf.
    Pixbuf rgb(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, image.width, image.height));
    if (rgb == nullptr)
        return {};
    guint8* out = gdk_pixbuf_get_pixels(rgb.get());
    int stride = gdk_pixbuf_get_rowstride(rgb.get());
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const uint8_t* in = &image.rgba[(static_cast<size_t>(y) * image.width + x) * 4];
            guint8* px = out + static_cast<ptrdiff_t>(y) * stride + x * 3;
            px[0] = in[0];
            px[1] = in[1];
            px[2] = in[2];
        }
    }
    int percent = static_cast<int>(std::lround(std::clamp(quality, 0.0, 1.0) * 100));
    std::string quality_text = std::to_string(std::max(percent, 1));
    gchar* buffer = nullptr;
    gsize size = 0;
    GError* error = nullptr;
    if (!gdk_pixbuf_save_to_buffer(rgb.get(), &buffer, &size, "jpeg", &error, "quality",
                                   quality_text.c_str(), nullptr)) {
        if (error != nullptr)
            g_error_free(error);
        return {};
    }
    std::vector<uint8_t> bytes(buffer, buffer + size);
    g_free(buffer);
    return bytes;
}

std::optional<Image> LoadImageFile(const std::string& path) {
    GError* error = nullptr;
    Pixbuf pixbuf(gdk_pixbuf_new_from_file(path.c_str(), &error));
    if (pixbuf == nullptr) {
        if (error != nullptr)
            g_error_free(error);
        return std::nullopt;
    }
    Image image = FromPixbuf(pixbuf.get());
    if (image.Empty())
        return std::nullopt;
    return image;
}

}  // namespace exhibra::platform
