// Screens that wait their turn on the key window: shown over its root controller once the root
// presents nothing, the cover before a page's panels, each rank in order of arrival.
#pragma once

#include <functional>

#include "platform/view_controller.h"

namespace exhibra::app {

// Main thread. A screen shows the moment the root is free; one that cannot (the user is in
// another screen) waits and shows when the window has nothing presented and nothing waits ahead
// of it.
class ScreenQueue {
  public:
    enum class Rank { Cover = 0, PagePanel = 1 };
    // Shows the screen that `key` names by running `show` with the root that is free. Nothing
    // changes when that screen waits already.
    using Show = std::function<void(platform::ViewController& root)>;
    static void Enqueue(const void* key, Rank rank, Show show);
    // The screen of `key` no longer waits; false when it did not.
    static bool Withdraw(const void* key);
    static bool IsWaiting(const void* key);
    static bool Empty();
    // Forgets every waiting screen and stops listening to the host.
    static void Reset();
};

}  // namespace exhibra::app
