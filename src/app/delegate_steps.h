// Handing a step of the application delegate to the main thread, as its timer handlers must.
#pragma once

#include <memory>
#include <utility>

#include "app/app_delegate.h"
#include "platform/host.h"

namespace exhibra::app {

// Posts `step` of `self` to the main thread; dropped when the delegate is gone by then.
template <typename... Params, typename... Args>
void PostDelegateStep(AppDelegate& self, void (AppDelegate::*step)(Params...), Args... args) {
    std::weak_ptr<AppDelegate> weak = self.weak_from_this();
    platform::PostToMain([weak, step, ... args = std::move(args)]() mutable {
        if (const auto delegate = weak.lock())
            ((*delegate).*step)(std::move(args)...);
    });
}

// True on the main thread; elsewhere posts `step` there and returns false, so a timer handler
// can begin with `if (!OnMainThread(*this, &AppDelegate::Handler)) return;`.
inline bool OnMainThread(AppDelegate& self, void (AppDelegate::*step)()) {
    if (platform::CurrentHost().IsMainThread())
        return true;
    PostDelegateStep(self, step);
    return false;
}

}  // namespace exhibra::app
