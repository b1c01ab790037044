// A desktop host on a display (a private Xvfb when none is set) with the demo service on
// loopback, for tests in the real engine.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "demo_service.h"
#include "platform/desktop/desktop_host.h"
#include "screen_capture.h"
#include "virtual_display.h"

namespace exhibra::desktop_test {

using namespace std::chrono_literals;

// Engine start-up and page loads take seconds on a loaded machine; nothing waits this long
// unless something is broken.
inline constexpr auto kEngineLimit = 20s;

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
    // A PNG of the application's window (taken until it is not blank), under the build folder.
    std::filesystem::path Screenshot(const std::string& name);

    ScratchHome* home_ = nullptr;
    std::unique_ptr<demo::DemoService> service_;
    std::unique_ptr<platform::desktop::DesktopHost> host_;
    std::unique_ptr<platform::ScopedCurrentHost> current_;
};

}  // namespace exhibra::desktop_test
