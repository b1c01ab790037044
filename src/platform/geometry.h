// Points, sizes, rectangles, colours and the autoresizing mask bits of the view layer.
#pragma once

#include <cstdint>

namespace exhibra::platform {

struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    Rect Bounds() const { return Rect{0, 0, width, height}; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// Components from 0 to 1.
struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;
    friend bool operator==(const Color&, const Color&) = default;
};

// The phone platform's autoresizing bits; 18 is flexible width and height, 45 the margins.
namespace autoresizing {
inline constexpr uint32_t kNone = 0;
inline constexpr uint32_t kFlexibleLeftMargin = 1;
inline constexpr uint32_t kFlexibleWidth = 2;
inline constexpr uint32_t kFlexibleRightMargin = 4;
inline constexpr uint32_t kFlexibleTopMargin = 8;
inline constexpr uint32_t kFlexibleHeight = 16;
inline constexpr uint32_t kFlexibleBottomMargin = 32;
}  // namespace autoresizing

// An affine scale, the only transform the shell uses.
struct Transform {
    double scale_x = 1;
    double scale_y = 1;
    friend bool operator==(const Transform&, const Transform&) = default;
};

}  // namespace exhibra::platform
