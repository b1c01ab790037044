// Calls from the start-up and the web host into shell operations that are built separately.
//
// Each member is called only when set. The operations they stand for (page-command targets)
// fill them, or replace the placeholder that calls them, as they are built; tests set them to
// watch the calls.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace exhibra::app {

class AppDelegate;

struct ShellSeams {
    using DelegateStep = std::function<void(AppDelegate&)>;

    // Page-command targets, by the screen or cycle that builds them.
    DelegateStep SavePhoto;
    std::function<void(AppDelegate&, int32_t)> UploadPhoto;
};

// The process's seams. Set them before the application launches; main thread only.
ShellSeams& Seams();

}  // namespace exhibra::app
