/*
 * Turns GTK signals into the lifecycle events handed to the listener. Visibility, focus, surface
 * state and changes of the toplevel list all lead to Update(), which reads the present state from
 * GTK afresh and compares it with foreground_ and active_, so a repeated signal reports nothing.
 * Losing the focus is reported only after a one-shot timer has run out. ForgetToplevels() undoes
 * the connections, called from the window's destroy signal or from the destructor, whichever comes
 * first.
 */
#include "platform/desktop/window_lifecycle.h"

#include <gtk/gtk.h>

#include <utility>

namespace exhibra::platform::desktop {
namespace {

// Marks a toplevel whose focus this lifecycle follows.
constexpr const char* kFollowedKey = "exhibra-lifecycle";

}  // namespace

WindowLifecycle::WindowLifecycle(GtkWidget* window, Listener listener)
    : window_(window), listener_(std::move(listener)) {
    g_signal_connect(window_, "notify::visible", G_CALLBACK(&WindowLifecycle::OnStateChanged),
                     this);
    // The window has a surface only once realized, so the minimised state can be followed only
    // from then on. A window realized before this constructor ran is handled at its end.
    g_signal_connect(window_, "realize", G_CALLBACK(&WindowLifecycle::OnRealized), this);
    // Closing the window destroys it: nothing is reported after that.
    g_signal_connect_swapped(window_, "destroy", G_CALLBACK(+[](WindowLifecycle* self) {
                                 // Must run while window_ is still set, as it also disconnects the
                                 // handlers on window_. With the pointers null afterwards,
                                 // Update() returns at once and the destructor touches no GTK
                                 // object.
                                 self->ForgetToplevels();
                                 if (self->surface_ != nullptr)
                                     g_signal_handlers_disconnect_by_data(self->surface_, self);
                                 self->window_ = nullptr;
                                 self->surface_ = nullptr;
                             }),
                             this);
    // GTK owns this list, so no reference is released in ForgetToplevels().
    toplevels_ = gtk_window_get_toplevels();
    g_signal_connect(toplevels_, "items-changed", G_CALLBACK(&WindowLifecycle::OnToplevelsChanged),
                     this);
    FollowToplevels();
    if (gtk_widget_get_realized(window_))
        OnRealized(window_, this);
}

WindowLifecycle::~WindowLifecycle() {
    ForgetToplevels();
    if (surface_ != nullptr)
        g_signal_handlers_disconnect_by_data(surface_, this);
}

void WindowLifecycle::FollowToplevels() {
    GListModel* list = G_LIST_MODEL(toplevels_);
    for (guint i = 0; i < g_list_model_get_n_items(list); ++i) {
        auto* window = G_OBJECT(g_list_model_get_item(list, i));
        // The mark keeps a window from being connected again each time the list changes.
        if (g_object_get_data(window, kFollowedKey) != this) {
            g_object_set_data(window, kFollowedKey, this);
            g_signal_connect(window, "notify::is-active",
                             G_CALLBACK(&WindowLifecycle::OnStateChanged), this);
            followed_.push_back(window);
            // GLib writes null into this list entry when the window is finalized. That needs an
            // address that stays put while other entries come and go, which std::list gives and a
            // vector would not.
            g_object_add_weak_pointer(window, &followed_.back());
        }
        // g_list_model_get_item returned a new reference. Dropping it means following a window
        // does not keep it alive.
        g_object_unref(window);
    }
}

void WindowLifecycle::ForgetToplevels() {
    CancelSettle();
    if (toplevels_ != nullptr)
        g_signal_handlers_disconnect_by_data(toplevels_, this);
    toplevels_ = nullptr;
    // Every window followed, also one no longer listed as a toplevel but still alive.
    for (auto& entry : followed_) {
        if (entry == nullptr)
            continue;
        auto* window = G_OBJECT(entry);
        g_signal_handlers_disconnect_by_data(window, this);
        g_object_set_data(window, kFollowedKey, nullptr);
        // Has to come before the clear below: otherwise GLib would later write null into a freed
        // list node.
        g_object_remove_weak_pointer(window, &entry);
    }
    followed_.clear();
    if (window_ != nullptr)
        g_signal_handlers_disconnect_by_data(window_, this);
}

void WindowLifecycle::OnToplevelsChanged(void*, unsigned, unsigned, unsigned,
                                         WindowLifecycle* self) {
    // Entries already nulled need no disconnecting, their windows being gone.
    self->followed_.remove(nullptr);
    self->FollowToplevels();
    // A closed dialog may have held the focus.
    self->Update();
}

// True when a visible toplevel has the focus; the loop stops at the first one found.
bool WindowLifecycle::AnyWindowActive() const {
    if (toplevels_ == nullptr)
        return false;
    GListModel* list = G_LIST_MODEL(toplevels_);
    bool active = false;
    for (guint i = 0; i < g_list_model_get_n_items(list) && !active; ++i) {
        auto* window = GTK_WINDOW(g_list_model_get_item(list, i));
        active = gtk_widget_get_visible(GTK_WIDGET(window)) && gtk_window_is_active(window);
        g_object_unref(window);
    }
    return active;
}

void WindowLifecycle::OnRealized(GtkWidget* window, WindowLifecycle* self) {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    // Realizing again with the same surface must not connect a second handler.
    if (surface == nullptr || surface == self->surface_)
        return;
    self->surface_ = surface;
    g_signal_connect(surface, "notify::state", G_CALLBACK(&WindowLifecycle::OnStateChanged), self);
}

void WindowLifecycle::OnStateChanged(void*, void*, WindowLifecycle* self) {
    self->Update();
}

void WindowLifecycle::SetActive(bool active) {
    if (active == active_)
        return;
    // Stored before the call, so a listener that asks Active() gets the new value.
    active_ = active;
    listener_(active ? LifecycleEvent::Activated : LifecycleEvent::ResignActive);
}

void WindowLifecycle::CancelSettle() {
    if (settle_source_ != 0)
        g_source_remove(settle_source_);
    settle_source_ = 0;
}

void WindowLifecycle::Update() {
    if (window_ == nullptr)
        return;
    bool minimised = false;
    if (surface_ != nullptr && GDK_IS_TOPLEVEL(surface_)) {
        minimised =
            (gdk_toplevel_get_state(GDK_TOPLEVEL(surface_)) & GDK_TOPLEVEL_STATE_MINIMIZED) != 0;
    }
    const bool foreground = gtk_widget_get_visible(window_) && !minimised;
    // Leaving the screen does not wait for the timer. Minimising while active gives ResignActive,
    // then EnterBackground; a further signal in that state gives nothing.
    if (!foreground) {
        CancelSettle();
        SetActive(false);
        if (foreground_) {
            foreground_ = false;
            listener_(LifecycleEvent::EnterBackground);
        }
        return;
    }
    if (!foreground_) {
        CancelSettle();
        foreground_ = true;
        listener_(LifecycleEvent::EnterForeground);
        // Back on screen counts as active, as the phone reports it, whatever the focus.
        active_ = false;
        SetActive(true);
        return;
    }
    if (AnyWindowActive()) {
        CancelSettle();
        SetActive(true);
        return;
    }
    // A running timer is left alone, so the wait counts from the first loss: focus lost at 0 ms
    // with another signal at 200 ms still settles at 300 ms, not 500.
    if (!active_ || settle_source_ != 0)
        return;
    // No window of the application has the focus: unless one gets it meanwhile, the
    // application has lost it.
    settle_source_ = g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(kFocusSettle.count()),
        +[](gpointer data) -> gboolean {
            auto* self = static_cast<WindowLifecycle*>(data);
            // Returning G_SOURCE_REMOVE ends this source, so its id is cleared first;
            // CancelSettle() would otherwise remove an id that no longer exists.
            self->settle_source_ = 0;
            if (self->foreground_ && !self->AnyWindowActive())
                self->SetActive(false);
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
}

}  // namespace exhibra::platform::desktop
