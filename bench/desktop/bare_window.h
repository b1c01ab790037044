// What the bare WebKitGTK programs of the benchmarks share: the window of the application's
// size around one web view, and a main loop that SIGTERM ends, as it does the application's.
#pragma once

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <csignal>

namespace exhibra::bench {

struct BareWindow {
    GMainLoop* loop = nullptr;
    GtkWidget* window = nullptr;
    GtkWidget* view = nullptr;
};

inline BareWindow MakeBareWindow() {
    BareWindow bare;
    bare.loop = g_main_loop_new(nullptr, FALSE);
    bare.window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(bare.window), 414, 896);
    bare.view = webkit_web_view_new();
    gtk_window_set_child(GTK_WINDOW(bare.window), bare.view);
    g_unix_signal_add(
        SIGTERM,
        +[](gpointer data) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(data));
            return G_SOURCE_REMOVE;
        },
        bare.loop);
    return bare;
}

// Runs the loop until SIGTERM, then closes the window.
inline void RunBareWindow(BareWindow& bare) {
    g_main_loop_run(bare.loop);
    gtk_window_destroy(GTK_WINDOW(bare.window));
    g_main_loop_unref(bare.loop);
}

}  // namespace exhibra::bench
