// The live headless host (the program's --headless) and the time zone: local time is the
// system's at every call, so a daylight-saving change shows while the program runs.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "core/date_time.h"
#include "platform/backends.h"
#include "platform/host.h"
#include "support/scoped_time_zone.h"

namespace exhibra::platform {
namespace {

using namespace std::chrono_literals;

using exhibra::testing::ScopedTimeZone;

// A zone at UTC whose summer time (one hour ahead) begins at `change`; it ends half a year
// later, so the moments before `change` are winter time.
std::string RuleWithSummerTimeFrom(std::time_t change) {
    tm utc{};
    ::gmtime_r(&change, &utc);
    return fmt::format("XST0XDT-1,{}/{}:{:02}:{:02},{}/0", utc.tm_yday, utc.tm_hour, utc.tm_min,
                       utc.tm_sec, (utc.tm_yday + 180) % 365);
}

// How far `local` is ahead of UTC now, in whole minutes.
int64_t MinutesAheadOfUtc(core::DateTime local) {
    const auto utc = core::DateTime::FromUnixSeconds(std::time(nullptr));
    const double seconds =
        static_cast<double>(local.Ticks() - utc.Ticks()) / core::DateTime::kTicksPerSecond;
    return std::llround(seconds / 60);
}

TEST(LiveHeadlessClock, LocalTimeFollowsASummerTimeChangeWhileTheHostRuns) {
    const std::time_t change = std::time(nullptr) + 2;
    ScopedTimeZone zone(RuleWithSummerTimeFrom(change));
    RegisterBuiltInBackends();
    HostOptions options;
    options.defaults_file = std::filesystem::temp_directory_path() /
                            ("exhibra-live-clock-" + std::to_string(::getpid()));
    auto host = CreateHost("headless", options);
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(MinutesAheadOfUtc(host->LocalNow()), 0);
    EXPECT_EQ(MinutesAheadOfUtc(core::LocalNow()), 0);

    while (std::time(nullptr) <= change)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(MinutesAheadOfUtc(host->LocalNow()), 60) << "the host's own reading";
    EXPECT_EQ(MinutesAheadOfUtc(core::LocalNow()), 60) << "what the shell reads";
    host.reset();
    std::filesystem::remove(options.defaults_file);
}

}  // namespace
}  // namespace exhibra::platform
