// A bare GTK4 + WebKitGTK program: one window, one web view, one URL. The launch benchmark
// compares the application against it. Like the application, it runs until it is stopped, so
// that the page's own load event is reached and its memory can be read once the page is up;
// and it logs its few launch steps in the application's form.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <chrono>
#include <csignal>
#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;
Clock::time_point start;

void Step(const char* name) {
    std::printf("Launch: %s at %.1f ms\n", name,
                std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    start = Clock::now();
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s URL\n", argv[0]);
        return 2;
    }
    gtk_init();
    Step("toolkit ready");
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    GtkWidget* window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 414, 896);
    GtkWidget* view = webkit_web_view_new();
    gtk_window_set_child(GTK_WINDOW(window), view);
    // SIGTERM ends the loop, as it does the application's.
    g_unix_signal_add(
        SIGTERM,
        +[](gpointer data) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(data));
            return G_SOURCE_REMOVE;
        },
        loop);
    Step("web view created");
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    Step("load started");
    gtk_window_present(GTK_WINDOW(window));
    Step("window shown");
    g_main_loop_run(loop);
    gtk_window_destroy(GTK_WINDOW(window));
    g_main_loop_unref(loop);
    return 0;
}
