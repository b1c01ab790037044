// Registration of the desktop backend with the platform's backend selection.
#pragma once

namespace exhibra::platform::desktop {

// Registers the "desktop" backend: supported when a display is set, preferred over headless.
void RegisterDesktopBackend();

}  // namespace exhibra::platform::desktop
