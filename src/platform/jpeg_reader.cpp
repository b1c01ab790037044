/*
 * Turns a JPEG stream into RGBA pixels through libjpeg and reads the orientation out of its EXIF
 * block. Both public decoders hand DecodeFrom a function that attaches their source, so memory and
 * file input share one path: header, size check, allocation, then rows. Any libjpeg error jumps
 * back into Decode, which returns false, and DecodeFrom then releases the decoder. The result
 * tells a refusal for size or memory apart from a plain failure.
 */
#include "platform/jpeg_reader.h"

// clang-format off
#include <jpeglib.h>
// clang-format on
#include <csetjmp>
#include <cstring>
#include <new>

namespace exhibra::platform {
namespace {

constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint16_t kShortType = 3;

// libjpeg's default error handler ends the process; this one jumps back to the decode instead.
struct ErrorManager {
    // Must stay the first member: libjpeg hands back a pointer to this base, and OnError casts it
    // to the whole ErrorManager.
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

// libjpeg requires that error_exit never returns, so control leaves by the jump and setjmp in
// Decode yields 1.
void OnError(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

// Warnings are dropped without stopping the decode, so data libjpeg can recover from still gives
// an image.
void Silent(j_common_ptr, int) {}
void SilentOutput(j_common_ptr) {}

// The bytes 01 12 read as 0x0112 when big-endian and as 0x1201 when little-endian.
uint16_t Read16(const uint8_t* p, bool big_endian) {
    return big_endian ? static_cast<uint16_t>(p[0] << 8 | p[1])
                      : static_cast<uint16_t>(p[1] << 8 | p[0]);
}

uint32_t Read32(const uint8_t* p, bool big_endian) {
    return big_endian ? (uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3])
                      : (uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]);
}

int OrientationOf(jpeg_decompress_struct& info) {
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker != nullptr;
         marker = marker->next) {
        if (marker->marker == JPEG_APP0 + 1)
            return ExifOrientation({marker->data, marker->data_length});
    }
    return 1;
}

// Header and dimensions; false when the stream is no RGBA-decodable JPEG.
bool ReadHeader(jpeg_decompress_struct& info) {
    // Has to precede jpeg_read_header, which otherwise skips APP1 and leaves marker_list without
    // the EXIF block.
    jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK)
        return false;
    // Set after the header is read, because reading it resets the output colour space to a
    // default.
    info.out_color_space = JCS_EXT_RGBA;
    jpeg_calc_output_dimensions(&info);
    return info.output_width > 0 && info.output_height > 0 && info.output_components == 4;
}

// The decode proper. Holds nothing that needs destroying across the error jump: the image's
// buffer belongs to the caller.
bool Decode(jpeg_decompress_struct& info, ErrorManager& errors, Image& image, bool& refused,
            void (*attach)(jpeg_decompress_struct&, void*), void* source) {
    // Armed before the first libjpeg call, since creating the decompressor can already fail.
    if (setjmp(errors.jump) != 0)
        return false;
    jpeg_create_decompress(&info);
    attach(info, source);
    if (!ReadHeader(info))
        return false;
    // Widened to 64 bits so the product cannot wrap. 8192 x 8192 equals the limit and passes; 8192
    // x 8193 is refused.
    if (uint64_t{info.output_width} * info.output_height > kMaxImagePixels) {
        refused = true;
        return false;
    }
    image.width = static_cast<int>(info.output_width);
    image.height = static_cast<int>(info.output_height);
    image.orientation = OrientationOf(info);
    try {
        image.rgba.resize(static_cast<size_t>(image.width) * image.height * 4);
    } catch (const std::bad_alloc&) {
        refused = true;
        return false;
    }
    jpeg_start_decompress(&info);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row =
            image.rgba.data() + static_cast<size_t>(info.output_scanline) * image.width * 4;
        // Each call advances output_scanline, which both ends the loop and selects the next row of
        // the buffer.
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    return true;
}

JpegDecode DecodeFrom(void (*attach)(jpeg_decompress_struct&, void*), void* source) {
    // Zeroed so that jpeg_destroy_decompress is harmless even when creation failed early.
    jpeg_decompress_struct info{};
    ErrorManager errors{};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = &OnError;
    errors.base.emit_message = &Silent;
    errors.base.output_message = &SilentOutput;
    JpegDecode result;
    Image image;
    const bool decoded = Decode(info, errors, image, result.refused, attach, source);
    // Reached after success, refusal and error jump alike; a partly filled image is dropped here.
    jpeg_destroy_decompress(&info);
    if (decoded)
        result.image = std::move(image);
    return result;
}

struct Memory {
    std::span<const uint8_t> bytes;
};

}  // namespace

bool LooksLikeJpeg(std::span<const uint8_t> head) {
    return head.size() >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

JpegDecode DecodeJpegRgba(std::span<const uint8_t> bytes) {
    if (!LooksLikeJpeg(bytes))
        return {};
    Memory memory{bytes};
    return DecodeFrom(
        [](jpeg_decompress_struct& info, void* source) {
            const auto& data = static_cast<Memory*>(source)->bytes;
            jpeg_mem_src(&info, data.data(), static_cast<unsigned long>(data.size()));
        },
        &memory);
}

JpegDecode DecodeJpegRgba(std::FILE* file) {
    if (file == nullptr)
        return {};
    return DecodeFrom([](jpeg_decompress_struct& info,
                         void* source) { jpeg_stdio_src(&info, static_cast<std::FILE*>(source)); },
                      file);
}

int ExifOrientation(std::span<const uint8_t> app1) {
    constexpr uint8_t kHeader[] = {'E', 'x', 'i', 'f', 0, 0};
    if (app1.size() < sizeof kHeader + 8 || std::memcmp(app1.data(), kHeader, sizeof kHeader) != 0)
        return 1;
    const std::span<const uint8_t> tiff = app1.subspan(sizeof kHeader);
    bool big_endian;
    if (tiff[0] == 'M' && tiff[1] == 'M')
        big_endian = true;
    else if (tiff[0] == 'I' && tiff[1] == 'I')
        big_endian = false;
    else
        return 1;
    if (Read16(&tiff[2], big_endian) != 42)
        return 1;
    const uint32_t ifd = Read32(&tiff[4], big_endian);
    // The first test keeps the subtraction in the second from wrapping below zero.
    if (ifd > tiff.size() || tiff.size() - ifd < 2)
        return 1;
    const uint16_t entries = Read16(&tiff[ifd], big_endian);
    for (uint32_t i = 0; i < entries; ++i) {
        // Entries are 12 bytes each after a two-byte count: with ifd 8, entry 0 is at 10 and entry
        // 1 at 22. The 64-bit sum cannot wrap.
        const uint64_t at = uint64_t{ifd} + 2 + uint64_t{i} * 12;
        if (at + 12 > tiff.size())
            return 1;
        const uint8_t* entry = &tiff[at];
        if (Read16(entry, big_endian) != kOrientationTag)
            continue;
        if (Read16(entry + 2, big_endian) != kShortType || Read32(entry + 4, big_endian) < 1)
            return 1;
        // A single short sits in the first two bytes of the entry's four-byte value field.
        const uint16_t value = Read16(entry + 8, big_endian);
        return value >= 1 && value <= 8 ? value : 1;
    }
    return 1;
}

}  // namespace exhibra::platform
