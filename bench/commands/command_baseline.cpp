// A bare GTK4 + WebKitGTK program: one web view whose page posts script messages to the
// handler "bench" and is answered by an evaluated script, the least a command round trip can
// cost in this engine. The round-trip benchmark compares the application against it.
#include <cstdio>
#include <string>

#include "bare_window.h"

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
    auto bare = exhibra::bench::MakeBareWindow();
    WebKitUserContentManager* content =
        webkit_web_view_get_user_content_manager(WEBKIT_WEB_VIEW(bare.view));
    webkit_user_content_manager_register_script_message_handler(content, "bench", nullptr);
    g_signal_connect(content, "script-message-received::bench", G_CALLBACK(OnMessage), bare.view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(bare.view), argv[1]);
    gtk_window_present(GTK_WINDOW(bare.window));
    exhibra::bench::RunBareWindow(bare);
    return 0;
}
