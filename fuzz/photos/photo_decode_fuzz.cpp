// Fuzzes the photo decoders: any bytes decode to a whole image with an orientation from 1 to 8,
// or to nothing; the EXIF reader alone never reads outside its block.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/jpeg_reader.h"
#include "platform/media.h"

using namespace exhibra::platform;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    const int orientation = ExifOrientation(bytes);
    if (orientation < 1 || orientation > 8)
        std::abort();
    if (const auto image = DecodeImage(bytes)) {
        if (image->width <= 0 || image->height <= 0 || image->orientation < 1 ||
            image->orientation > 8 ||
            image->rgba.size() != static_cast<size_t>(image->width) * image->height * 4)
            std::abort();
        // Small enough to turn upright: the redraw reads only what the image holds.
        if (static_cast<size_t>(image->width) * image->height <= 256 * 256)
            RedrawImage(*image, static_cast<int>(UprightSize(*image).width),
                        static_cast<int>(UprightSize(*image).height));
    }
    return 0;
}
