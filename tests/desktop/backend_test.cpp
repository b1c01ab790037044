// Which backend the program starts on: the desktop one where there is a display, the headless
// one when asked for.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "platform/backends.h"
#include "platform/host.h"
#include "virtual_display.h"

namespace exhibra::desktop_test {
namespace {

TEST(BackendSelection, DesktopWithADisplayHeadlessWhenAskedFor) {
    static auto display = demo::VirtualDisplay::IfNeeded();
    platform::RegisterBuiltInBackends();
    const char* plain[] = {"exhibra"};
    const char* headless[] = {"exhibra", "--headless"};
    unsetenv("EXHIBRA_BACKEND");

    auto chosen = platform::CreateHost(platform::BackendFromArguments(1, plain));
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->BackendName(), "desktop");
    chosen.reset();

    auto asked = platform::CreateHost(platform::BackendFromArguments(2, headless));
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->BackendName(), "headless");
}

}  // namespace
}  // namespace exhibra::desktop_test
