/*
 * Registers the headless backend, plus the desktop one when compiled in, once per process, with
 * concurrent callers waiting for the first to finish.
 */
#include "platform/backends.h"

#include <mutex>

#include "platform/headless/headless_host.h"

#if EXHIBRA_WITH_DESKTOP_BACKEND
#include "platform/desktop/desktop_backend.h"
#endif

namespace exhibra::platform {

void RegisterBuiltInBackends() {
    static std::once_flag once;
    std::call_once(once, [] {
        headless::RegisterHeadlessBackend();
#if EXHIBRA_WITH_DESKTOP_BACKEND
        desktop::RegisterDesktopBackend();
#endif
    });
}

}  // namespace exhibra::platform
