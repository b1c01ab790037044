// The application lifecycle of the desktop backend, read from the main window's state and the
// focus of the application's windows.
#pragma once

#include <chrono>
#include <functional>
#include <list>

typedef struct _GtkWidget GtkWidget;

namespace exhibra::platform::desktop {

// The lifecycle events the delegate receives, in the order the phone platform sends them.
enum class LifecycleEvent { Activated, ResignActive, EnterBackground, EnterForeground };

// How long the application may have no focused window before it counts as no longer active:
// focus passes between two windows in two steps (the one loses it, then the other gets it), and
// a window manager hands it back to the main window a moment after a dialog closes.
inline constexpr auto kFocusSettle = std::chrono::milliseconds(300);

// Main thread. Main window minimised or hidden: resign-active, then background. Restored or
// shown again: foreground, then active. While in the foreground the application is active when
// any of its windows (the main window, a dialog, a file chooser) has the focus: focus moving
// between them is no change; the application losing the focus for longer than kFocusSettle is
// resign-active, and regaining it is active. Each event is reported once per change; the launch
// counts as active in the foreground.
class WindowLifecycle {
  public:
    using Listener = std::function<void(LifecycleEvent)>;
    WindowLifecycle(GtkWidget* window, Listener listener);
    ~WindowLifecycle();
    WindowLifecycle(const WindowLifecycle&) = delete;
    WindowLifecycle& operator=(const WindowLifecycle&) = delete;

    bool InForeground() const { return foreground_; }
    bool Active() const { return active_; }

  private:
    static void OnStateChanged(void* object, void* param, WindowLifecycle* self);
    static void OnRealized(GtkWidget* window, WindowLifecycle* self);
    static void OnToplevelsChanged(void* list, unsigned position, unsigned removed, unsigned added,
                                   WindowLifecycle* self);
    void FollowToplevels();
    void ForgetToplevels();
    bool AnyWindowActive() const;
    void Update();
    void SetActive(bool active);
    void CancelSettle();

    GtkWidget* window_;
    Listener listener_;
    void* surface_ = nullptr;
    void* toplevels_ = nullptr;
    // The windows whose focus is followed; each entry is cleared when its window goes.
    std::list<void*> followed_;
    unsigned settle_source_ = 0;
    bool foreground_ = true;
    bool active_ = true;
};

}  // namespace exhibra::platform::desktop
