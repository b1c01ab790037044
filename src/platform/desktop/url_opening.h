// Which URLs the desktop hands to other programs, and handing them on.
#pragma once

#include <string>

namespace exhibra::platform::desktop {

// True when the URL's scheme has a program registered for it and names no location: `file`,
// every scheme the desktop's virtual file system serves (network shares, archives, devices),
// the help viewer's schemes and the engine's own local schemes are never handed on, since the
// desktop would open them as files with whatever program a file of that kind has.
bool CanOpenWithDesktop(const std::string& url);

// Opens the URL with the program registered for its scheme when CanOpenWithDesktop; a refusal
// is logged with the scheme alone. False when refused or the program did not start.
bool OpenWithDesktop(const std::string& url);

}  // namespace exhibra::platform::desktop
