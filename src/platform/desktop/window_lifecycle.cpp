#include "platform/desktop/window_lifecycle.h"

#include <gtk/gtk.h>

#include <utility>

namespace exhibra::platform::desktop {

WindowLifecycle::WindowLifecycle(GtkWidget* window, Listener listener)
    : window_(window), listener_(std::move(listener)) {
    g_signal_connect(window_, "notify::is-active", G_CALLBACK(&WindowLifecycle::OnActiveChanged),
                     this);
    g_signal_connect(window_, "notify::visible", G_CALLBACK(&WindowLifecycle::OnVisibleChanged),
                     this);
    g_signal_connect(window_, "realize", G_CALLBACK(&WindowLifecycle::OnRealized), this);
    // Closing the window destroys it: nothing is reported after that.
    g_signal_connect_swapped(window_, "destroy", G_CALLBACK(+[](WindowLifecycle* self) {
                                 g_signal_handlers_disconnect_by_data(self->window_, self);
                                 if (self->surface_ != nullptr)
                                     g_signal_handlers_disconnect_by_data(self->surface_, self);
                                 self->window_ = nullptr;
                                 self->surface_ = nullptr;
                             }),
                             this);
    if (gtk_widget_get_realized(window_))
        OnRealized(window_, this);
}

WindowLifecycle::~WindowLifecycle() {
    if (window_ != nullptr)
        g_signal_handlers_disconnect_by_data(window_, this);
    if (surface_ != nullptr)
        g_signal_handlers_disconnect_by_data(surface_, this);
}

void WindowLifecycle::OnRealized(GtkWidget* window, WindowLifecycle* self) {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    if (surface == nullptr || surface == self->surface_)
        return;
    self->surface_ = surface;
    g_signal_connect(surface, "notify::state", G_CALLBACK(&WindowLifecycle::OnSurfaceState), self);
}

void WindowLifecycle::OnActiveChanged(GtkWidget*, void*, WindowLifecycle* self) {
    self->Update();
}

void WindowLifecycle::OnVisibleChanged(GtkWidget*, void*, WindowLifecycle* self) {
    self->Update();
}

void WindowLifecycle::OnSurfaceState(void*, void*, WindowLifecycle* self) {
    self->Update();
}

void WindowLifecycle::SetActive(bool active) {
    if (active == active_)
        return;
    active_ = active;
    listener_(active ? LifecycleEvent::Activated : LifecycleEvent::ResignActive);
}

void WindowLifecycle::Update() {
    bool minimised = false;
    if (surface_ != nullptr && GDK_IS_TOPLEVEL(surface_)) {
        minimised =
            (gdk_toplevel_get_state(GDK_TOPLEVEL(surface_)) & GDK_TOPLEVEL_STATE_MINIMIZED) != 0;
    }
    const bool foreground = gtk_widget_get_visible(window_) && !minimised;
    if (!foreground) {
        SetActive(false);
        if (foreground_) {
            foreground_ = false;
            listener_(LifecycleEvent::EnterBackground);
        }
        return;
    }
    if (!foreground_) {
        foreground_ = true;
        listener_(LifecycleEvent::EnterForeground);
        // Back on screen counts as active, as the phone reports it, whatever the focus.
        active_ = false;
        SetActive(true);
        return;
    }
    SetActive(gtk_window_is_active(GTK_WINDOW(window_)));
}

}  // namespace exhibra::platform::desktop
