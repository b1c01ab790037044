#include "platform/media.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "platform/jpeg_reader.h"

namespace exhibra::platform {
namespace {

struct Unref {
    void operator()(GdkPixbuf* pixbuf) const { g_object_unref(pixbuf); }
    void operator()(GdkPixbufLoader* loader) const { g_object_unref(loader); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, Unref>;

bool Valid(const Image& image) {
    return !image.Empty() &&
           image.rgba.size() == static_cast<size_t>(image.width) * image.height * 4;
}

bool SwapsAxes(int orientation) {
    return orientation >= 5 && orientation <= 8;
}

// A pixbuf over the image's own pixels: no copy, valid while the image lives unchanged.
Pixbuf Wrap(const Image& image) {
    return Pixbuf(gdk_pixbuf_new_from_data(image.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                           image.width, image.height, image.width * 4, nullptr,
                                           nullptr));
}

// Half the size in each direction, each pixel the mean of a 2 x 2 block (an odd last row or
// column is left out). A cheap first step of a large reduction: the bilinear scale after it
// reads a quarter of the pixels.
Pixbuf Halve(const GdkPixbuf* source) {
    const int width = gdk_pixbuf_get_width(source) / 2;
    const int height = gdk_pixbuf_get_height(source) / 2;
    Pixbuf half(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height));
    if (half == nullptr)
        return half;
    const int in_stride = gdk_pixbuf_get_rowstride(source);
    const int out_stride = gdk_pixbuf_get_rowstride(half.get());
    const guint8* in = gdk_pixbuf_read_pixels(source);
    guint8* out = gdk_pixbuf_get_pixels(half.get());
    for (int y = 0; y < height; ++y) {
        const guint8* top = in + static_cast<ptrdiff_t>(2 * y) * in_stride;
        const guint8* bottom = top + in_stride;
        guint8* row = out + static_cast<ptrdiff_t>(y) * out_stride;
        for (int x = 0; x < width * 4; x += 4) {
            for (int c = 0; c < 4; ++c) {
                row[x + c] = static_cast<guint8>((top[2 * x + c] + top[2 * x + 4 + c] +
                                                  bottom[2 * x + c] + bottom[2 * x + 4 + c] + 2) >>
                                                 2);
            }
        }
    }
    return half;
}

// The pixbuf turned upright by the EXIF orientation; the same one when there is nothing to do.
Pixbuf Upright(Pixbuf pixbuf, int orientation) {
    if (pixbuf == nullptr || orientation <= 1 || orientation > 8)
        return pixbuf;
    const std::string value = std::to_string(orientation);
    gdk_pixbuf_remove_option(pixbuf.get(), "orientation");
    gdk_pixbuf_set_option(pixbuf.get(), "orientation", value.c_str());
    return Pixbuf(gdk_pixbuf_apply_embedded_orientation(pixbuf.get()));
}

// Copies the pixbuf into an RGBA image row by row, adding opaque alpha where it has none; the
// only full-size buffer made besides the decoder's own.
Image FromPixbuf(GdkPixbuf* source) {
    Image image;
    const int channels = gdk_pixbuf_get_n_channels(source);
    if (gdk_pixbuf_get_bits_per_sample(source) != 8 || (channels != 3 && channels != 4))
        return image;
    image.width = gdk_pixbuf_get_width(source);
    image.height = gdk_pixbuf_get_height(source);
    const int stride = gdk_pixbuf_get_rowstride(source);
    const guint8* pixels = gdk_pixbuf_read_pixels(source);
    image.rgba.resize(static_cast<size_t>(image.width) * image.height * 4);
    uint8_t* out = image.rgba.data();
    for (int y = 0; y < image.height; ++y) {
        const guint8* row = pixels + static_cast<ptrdiff_t>(y) * stride;
        if (channels == 4) {
            out = std::copy_n(row, static_cast<size_t>(image.width) * 4, out);
            continue;
        }
        for (int x = 0; x < image.width; ++x, row += 3) {
            *out++ = row[0];
            *out++ = row[1];
            *out++ = row[2];
            *out++ = 255;
        }
    }
    return image;
}

// The decoded image with the orientation its file records ("orientation" option, 1 to 8).
std::optional<Image> FromDecoded(GdkPixbuf* pixbuf) {
    if (pixbuf == nullptr)
        return std::nullopt;
    Image image = FromPixbuf(pixbuf);
    if (image.Empty())
        return std::nullopt;
    if (const gchar* option = gdk_pixbuf_get_option(pixbuf, "orientation")) {
        const int value = std::atoi(option);
        image.orientation = value >= 1 && value <= 8 ? value : 1;
    }
    return image;
}

// Any format gdk-pixbuf reads; an image that declares more than kMaxImagePixels is refused
// before the decoder allocates it. A zero size stops the raster loaders with an error, but the
// vector loader draws a 1 x 1 image instead, so the refusal is kept here and decides alone.
std::optional<Image> DecodeWithPixbuf(std::span<const uint8_t> bytes) {
    if (bytes.empty())
        return std::nullopt;
    std::unique_ptr<GdkPixbufLoader, Unref> loader(gdk_pixbuf_loader_new());
    bool refused = false;
    g_signal_connect(
        loader.get(), "size-prepared",
        G_CALLBACK(+[](GdkPixbufLoader* self, int width, int height, gpointer refused) {
            if (width <= 0 || height <= 0 || uint64_t(width) * uint64_t(height) > kMaxImagePixels) {
                *static_cast<bool*>(refused) = true;
                gdk_pixbuf_loader_set_size(self, 0, 0);
            }
        }),
        &refused);
    GError* error = nullptr;
    const bool written = gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), &error);
    const bool closed = gdk_pixbuf_loader_close(loader.get(), written ? &error : nullptr);
    if (error != nullptr)
        g_error_free(error);
    if (!written || !closed || refused)
        return std::nullopt;
    return FromDecoded(gdk_pixbuf_loader_get_pixbuf(loader.get()));
}

}  // namespace

Size UprightSize(const Image& image) {
    if (SwapsAxes(image.orientation))
        return Size{static_cast<double>(image.height), static_cast<double>(image.width)};
    return Size{static_cast<double>(image.width), static_cast<double>(image.height)};
}

Image RedrawImage(const Image& image, int width, int height) {
    if (!Valid(image) || width <= 0 || height <= 0)
        return Image{};
    // Scale first, then turn: the turn then touches only the small result.
    const bool swap = SwapsAxes(image.orientation);
    const int target_width = swap ? height : width;
    const int target_height = swap ? width : height;
    Pixbuf source = Wrap(image);
    while (source != nullptr && gdk_pixbuf_get_width(source.get()) >= 2 * target_width &&
           gdk_pixbuf_get_height(source.get()) >= 2 * target_height) {
        source = Halve(source.get());
    }
    if (source == nullptr)
        return Image{};
    Pixbuf scaled(
        gdk_pixbuf_scale_simple(source.get(), target_width, target_height, GDK_INTERP_BILINEAR));
    Pixbuf upright = Upright(std::move(scaled), image.orientation);
    return upright != nullptr ? FromPixbuf(upright.get()) : Image{};
}

std::vector<uint8_t> EncodeJpeg(const Image& image, double quality) {
    if (!Valid(image))
        return {};
    Pixbuf upright = Upright(Wrap(image), image.orientation);
    if (upright == nullptr)
        return {};
    int percent = static_cast<int>(std::lround(std::clamp(quality, 0.0, 1.0) * 100));
    std::string quality_text = std::to_string(std::max(percent, 1));
    gchar* buffer = nullptr;
    gsize size = 0;
    GError* error = nullptr;
    // The saver writes the colour channels and leaves the alpha out.
    if (!gdk_pixbuf_save_to_buffer(upright.get(), &buffer, &size, "jpeg", &error, "quality",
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
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return std::nullopt;
    uint8_t head[3] = {};
    const size_t read = std::fread(head, 1, sizeof head, file);
    // JPEG photos straight into RGBA: no second full-size buffer, no conversion pass.
    if (LooksLikeJpeg({head, read}) && std::fseek(file, 0, SEEK_SET) == 0) {
        JpegDecode jpeg = DecodeJpegRgba(file);
        if (jpeg.image || jpeg.refused) {
            std::fclose(file);
            return std::move(jpeg.image);
        }
    }
    // Other formats (and JPEGs that are not RGB): the whole file to the general decoder.
    std::vector<uint8_t> bytes;
    if (std::fseek(file, 0, SEEK_SET) == 0) {
        uint8_t chunk[64 * 1024];
        size_t n = 0;
        while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0)
            bytes.insert(bytes.end(), chunk, chunk + n);
    }
    std::fclose(file);
    return DecodeWithPixbuf(bytes);
}

std::optional<Image> DecodeImage(std::span<const uint8_t> bytes) {
    if (LooksLikeJpeg(bytes)) {
        JpegDecode jpeg = DecodeJpegRgba(bytes);
        if (jpeg.image || jpeg.refused)
            return std::move(jpeg.image);
    }
    return DecodeWithPixbuf(bytes);
}

}  // namespace exhibra::platform
