#include "platform/local_threshold.h"

#include <algorithm>

namespace exhibra::platform {

// Uneven light and a busy background stop mattering, and blurred bars keep their edges.
std::vector<uint8_t> LocalThreshold(const std::vector<uint8_t>& plane, int w, int h) {
    constexpr int kRadius = 20;
    constexpr int kMargin = 12;
    // Summed-area table modulo 2^32: the corner values wrap on a large bright frame, but a
    // window's sum (at most 41 x 41 x 255) is far below 2^32, so the difference of its four
    // corners taken modulo 2^32 is exact for any frame size, at four bytes a pixel.
    std::vector<uint32_t> sums(static_cast<size_t>(w + 1) * (h + 1), 0);
    for (int y = 0; y < h; ++y) {
        uint32_t row = 0;
        for (int x = 0; x < w; ++x) {
            row += plane[static_cast<size_t>(y) * w + x];
            sums[static_cast<size_t>(y + 1) * (w + 1) + x + 1] =
                sums[static_cast<size_t>(y) * (w + 1) + x + 1] + row;
        }
    }
    std::vector<uint8_t> out(plane.size());
    for (int y = 0; y < h; ++y) {
        const int y0 = std::max(0, y - kRadius);
        const int y1 = std::min(h, y + kRadius + 1);
        for (int x = 0; x < w; ++x) {
            const int x0 = std::max(0, x - kRadius);
            const int x1 = std::min(w, x + kRadius + 1);
            const auto at = [&](int xx, int yy) {
                return sums[static_cast<size_t>(yy) * (w + 1) + xx];
            };
            const uint32_t sum = at(x1, y1) - at(x1, y0) - at(x0, y1) + at(x0, y0);
            const int64_t n = static_cast<int64_t>(x1 - x0) * (y1 - y0);
            const int64_t value = plane[static_cast<size_t>(y) * w + x];
            out[static_cast<size_t>(y) * w + x] = (value + kMargin) * n < sum ? 0 : 255;
        }
    }
    return out;
}

}  // namespace exhibra::platform
