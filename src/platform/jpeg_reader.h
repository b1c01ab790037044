// JPEG photos decoded straight into RGBA with the orientation their EXIF block records.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>

#include "platform/view.h"

namespace exhibra::platform {

// Whether the bytes start like a JPEG stream.
bool LooksLikeJpeg(std::span<const uint8_t> head);

// Decodes a JPEG from memory or from an open file (read from its current position); nullopt
// when it does not decode as RGBA (broken data, a CMYK photo), so a caller can try another
// decoder. One full-size buffer: the image's own.
std::optional<Image> DecodeJpegRgba(std::span<const uint8_t> bytes);
std::optional<Image> DecodeJpegRgba(std::FILE* file);

// The EXIF Orientation (1 to 8) in an APP1 payload ("Exif\0\0" and a TIFF block); 1 when the
// block holds none or does not read.
int ExifOrientation(std::span<const uint8_t> app1);

}  // namespace exhibra::platform
