// A bare GTK4 + WebKitGTK program: one window, one web view, one URL. The launch benchmark
// compares the application against it.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <chrono>
#include <cstdio>

namespace {

const auto kStart = std::chrono::steady_clock::now();

void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer loop) {
    if (event != WEBKIT_LOAD_FINISHED) {
        return;
    }
    const auto elapsed = std::chrono::steady_clock::now() - kStart;
    std::printf("first load finished after %.1f ms\n",
                std::chrono::duration<double, std::milli>(elapsed).count());
    std::fflush(stdout);
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s URL\n", argv[0]);
        return 2;
    }
    gtk_init();
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    GtkWidget* window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 414, 896);
    GtkWidget* view = webkit_web_view_new();
    gtk_window_set_child(GTK_WINDOW(window), view);
    g_signal_connect(view, "load-changed", G_CALLBACK(OnLoadChanged), loop);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    gtk_window_present(GTK_WINDOW(window));
    g_main_loop_run(loop);
    gtk_window_destroy(GTK_WINDOW(window));
    g_main_loop_unref(loop);
    return 0;
}
