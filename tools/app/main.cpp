// The exhibra executable: the application shell on the best available backend.
#include "app/application.h"
#include "platform/quit_signals.h"

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define EXHIBRA_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define EXHIBRA_THREAD_SANITIZER 1
#endif

int main(int argc, char** argv) {
#ifdef EXHIBRA_THREAD_SANITIZER
    // That runtime runs a signal's handler later, on the thread the signal came to, and now and
    // then loses it when that thread ends first: there the signals wait, blocked in every thread,
    // for the quit watcher to read them. Not in other builds: programs started from here would
    // inherit the block.
    exhibra::platform::BlockQuitSignals();
#endif
    return exhibra::app::Application::Main(argc, argv);
}
