// A bare GTK4 + WebKitGTK program: one web view whose page posts script messages to the
// handler "bench" and is answered by an evaluated script, the least a command round trip can
// cost in this engine. The round-trip benchmark compares the application against it.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <csignal>
#include <cstdio>
#include <string>

namespace {

void OnMessage(WebKitUserContentManager*, JSCValue* value, gpointer view) {
    char* text = jsc_value_to_string(value);
    const std::string script = std::string("window.benchAnswer('") + text + "')";
    g_free(text);
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), script.c_str(), -1, nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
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
    WebKitUserContentManager* content =
        webkit_web_view_get_user_content_manager(WEBKIT_WEB_VIEW(view));
    webkit_user_content_manager_register_script_message_handler(content, "bench", nullptr);
    g_signal_connect(content, "script-message-received::bench", G_CALLBACK(OnMessage), view);
    gtk_window_set_child(GTK_WINDOW(window), view);
    g_unix_signal_add(
        SIGTERM,
        +[](gpointer data) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(data));
            return G_SOURCE_REMOVE;
        },
        loop);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    gtk_window_present(GTK_WINDOW(window));
    g_main_loop_run(loop);
    gtk_window_destroy(GTK_WINDOW(window));
    g_main_loop_unref(loop);
    return 0;
}
