// The application lifecycle of the desktop backend, read from the main window's state.
#pragma once

#include <functional>

typedef struct _GtkWidget GtkWidget;

namespace exhibra::platform::desktop {

// The lifecycle events the delegate receives, in the order the phone platform sends them.
enum class LifecycleEvent { Activated, ResignActive, EnterBackground, EnterForeground };

// Main thread. Minimised or hidden: resign-active, then background. Restored or shown again:
// foreground, then active. Focus in and out: active and resign-active while in the foreground.
// Each event is reported once per change; the launch counts as active in the foreground.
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
    static void OnActiveChanged(GtkWidget* window, void* param, WindowLifecycle* self);
    static void OnVisibleChanged(GtkWidget* window, void* param, WindowLifecycle* self);
    static void OnRealized(GtkWidget* window, WindowLifecycle* self);
    static void OnSurfaceState(void* surface, void* param, WindowLifecycle* self);
    void Update();
    void SetActive(bool active);

    GtkWidget* window_;
    Listener listener_;
    void* surface_ = nullptr;
    bool foreground_ = true;
    bool active_ = true;
};

}  // namespace exhibra::platform::desktop
