// The shell's three fixed system colours.
#pragma once

#include "platform/geometry.h"

namespace exhibra::app {

// Behind the web host's and the native screens' own views.
inline constexpr platform::Color ScreenColor{1.0, 1.0, 1.0, 1.0};
// Behind the web view, the cover screen and the scanner's splash view.
inline constexpr platform::Color SplashColor{0.11, 0.12, 0.16, 1.0};
// Behind the legacy web view of local pages.
inline constexpr platform::Color LegacyColor{0.94, 0.94, 0.92, 1.0};

}  // namespace exhibra::app
