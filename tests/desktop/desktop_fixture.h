// A desktop host on a display (a private Xvfb when none is set) with the demo service on
// loopback, for tests in the real engine.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "child_process.h"
#include "demo_service.h"
#include "platform/desktop/camera_source.h"
#include "platform/desktop/desktop_host.h"
#include "screen_capture.h"
#include "virtual_display.h"

typedef struct _GtkWidget GtkWidget;

namespace exhibra::desktop_test {

using namespace std::chrono_literals;

// The application's main window (titled "Exhibra"), or null.
GtkWidget* MainWindow();
bool MainWindowActive();

// Focus, minimise and restore need a window manager on the display: the one scripts/with-display
// starts, or else an openbox of the test's own (returned; it goes with the process). Throws when
// none can be had.
std::unique_ptr<demo::ChildProcess> EnsureWindowManager();

// Engine start-up and page loads take seconds on a loaded machine; nothing waits this long
// unless something is broken.
inline constexpr auto kEngineLimit = 20s;

// How the page's first shown image fared: its natural width once settled (0 when it failed to
// load), -1 before. A hidden image (the start page keeps one for uploads) is not the one.
inline constexpr const char* kImageWidthScript =
    "(() => { const i = document.querySelector('img:not([hidden])');"
    " return i && i.complete ? i.naturalWidth : -1; })()";
inline bool ImageSettled(const std::string& width) {
    return width != "-1";
}

// Capture sources that give no picture: no such device, one that plays but hands nothing over,
// one that ends at once. The screens say so within the first-frame wait (and a little for the
// report to reach the main loop).
inline constexpr const char* kNoPictureSources[] = {
    "v4l2src device=/dev/exhibra-no-camera",
    "videotestsrc is-live=true ! valve drop=true",
    "videotestsrc num-buffers=0",
};
inline constexpr auto kNoPictureLimit = platform::desktop::kFirstFrameWait + 3s;

// Where screenshots go: the build folder's, or $EXHIBRA_SCREENSHOT_FOLDER (made if missing).
std::filesystem::path ScreenshotFolder();

// The user's folders (engine data, cookies, cache, defaults) in a temporary place per test.
class ScratchHome {
  public:
    ScratchHome();
    ~ScratchHome();
    const std::filesystem::path& Path() const { return path_; }

  private:
    std::filesystem::path path_;
};

class DesktopFixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    bool RunUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds limit = kEngineLimit) {
        return host_->RunUntil(done, limit);
    }
    bool WaitForEvent(std::string_view name, std::string_view value);
    // Runs the host, which launches its delegate first; `steps` run on the main thread after
    // the launch, and the host quits after them (also when an assertion ends them early).
    void RunAfterLaunch(const std::function<void()>& steps);

    // For views that evaluate scripts (the web view, the desktop's legacy web view): the value a
    // script gives once `done` accepts it, or nullopt at the limit.
    template <typename View>
    std::optional<std::string> EvaluateUntil(View& view, const std::string& script,
                                             const std::function<bool(const std::string&)>& done) {
        std::optional<std::string> accepted;
        RunUntil([&] {
            std::optional<platform::ScriptResult> result;
            view.EvaluateJavaScript(script, [&](const platform::ScriptResult& r) { result = r; });
            RunUntil([&] { return result.has_value(); });
            if (result && result->description && done(*result->description))
                accepted = result->description;
            return accepted.has_value();
        });
        return accepted;
    }
    // Once the page has drawn two frames since the call, it shows on screen.
    template <typename View>
    bool WaitForFrames(View& view) {
        view.EvaluateJavaScript(
            "window.framesDrawn = 0; requestAnimationFrame(() => "
            "requestAnimationFrame(() => { window.framesDrawn = 2; }))",
            {});
        return EvaluateUntil(view, "String(window.framesDrawn)",
                             [](const std::string& v) { return v == "2"; })
            .has_value();
    }
    // A PNG of the application's window (taken until it is not blank), under the build folder or
    // $EXHIBRA_SCREENSHOT_FOLDER.
    std::filesystem::path Screenshot(const std::string& name);

    ScratchHome* home_ = nullptr;
    std::unique_ptr<demo::DemoService> service_;
    std::unique_ptr<platform::desktop::DesktopHost> host_;
    std::unique_ptr<platform::ScopedCurrentHost> current_;
};

}  // namespace exhibra::desktop_test
