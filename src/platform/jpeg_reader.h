// JPEG photos decoded straight into RGBA with the orientation their EXIF block records.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>

#include "platform/view.h"

namespace exhibra::platform {

// The largest photo decoded, in pixels (256 MB as RGBA): a file that declares more is refused
// before anything is allocated.
inline constexpr uint64_t kMaxImagePixels = 64ULL * 1024 * 1024;

// Whether the bytes start like a JPEG stream.
bool LooksLikeJpeg(std::span<const uint8_t> head);

struct JpegDecode {
    std::optional<Image> image;
    // The stream declares more than kMaxImagePixels (or memory ran out): no decoder should try.
    bool refused = false;
};

// Decodes a JPEG from memory or from an open file (read from its current position). No image
// and not refused: it does not decode as RGBA (broken data, a CMYK photo), so a caller may try
// another decoder. One full-size buffer: the image's own.
JpegDecode DecodeJpegRgba(std::span<const uint8_t> bytes);
JpegDecode DecodeJpegRgba(std::FILE* file);

// The EXIF Orientation (1 to 8) in an APP1 payload ("Exif\0\0" and a TIFF block); 1 when the
// block holds none or does not read.
int ExifOrientation(std::span<const uint8_t> app1);

}  // namespace exhibra::platform
