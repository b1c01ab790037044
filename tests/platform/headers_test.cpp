/*
 * Checks that a call-once wrapper runs its function for the first call alone and reports misuse
 * through its second callback.
 */
#include <gtest/gtest.h>

#include "platform/backends.h"
#include "platform/headless/headless_host.h"
#include "platform/host.h"

namespace exhibra::platform {
namespace {

TEST(OnceFunction, RunsOnceAndReportsASecondCallAndADrop) {
    std::vector<std::string> faults;
    int runs = 0;
    {
        OnceFunction<void(int)> once([&](int n) { runs += n; },
                                     [&](std::string_view what) { faults.emplace_back(what); });
        once(2);
        once(3);
    }
    {
        OnceFunction<void()> dropped([] {},
                                     [&](std::string_view what) { faults.emplace_back(what); });
    }
    // A second run would have made this 5. The used wrapper adds no drop report when its scope
    // ends.
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(faults, (std::vector<std::string>{"called twice", "dropped without being called"}));
}

}  // namespace
}  // namespace exhibra::platform
