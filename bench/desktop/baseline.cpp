// A bare GTK4 + WebKitGTK program: one window, one web view, one URL. The launch benchmark
// compares the application against it. Like the application, it runs until it is stopped, so
// that the page's own load event is reached and its memory can be read once the page is up;
// and it logs its few launch steps in the application's form.
#include <chrono>
#include <cstdio>

#include "bare_window.h"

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
    auto bare = exhibra::bench::MakeBareWindow();
    GtkWidget* view = bare.view;
    Step("web view created");
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    Step("load started");
    gtk_window_present(GTK_WINDOW(bare.window));
    Step("window shown");
    exhibra::bench::RunBareWindow(bare);
    return 0;
}
