// The scanner's binarisation for its second look at a frame: each pixel against its neighbourhood.
#pragma once

#include <cstdint>
#include <vector>

namespace exhibra::platform {

// Black (0) where a pixel of the w x h luminance plane is clearly darker than the mean of the
// square around it, white (255) elsewhere. Holds for any frame size.
std::vector<uint8_t> LocalThreshold(const std::vector<uint8_t>& plane, int w, int h);

}  // namespace exhibra::platform
