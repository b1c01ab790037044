/*
 * Checks timer behaviour on a headless host whose clock moves only when the test advances it, so
 * firing times can be compared exactly. AdvanceBy runs the work that falls due, including a firing
 * exactly at its end, before it returns. Play turns a table of start and stop steps into a list of
 * firing times. The other tests drive the host directly to check threads, order, local time and
 * lifetime.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/date_time.h"
#include "platform/headless/headless_host.h"

namespace exhibra::platform {
namespace {

using std::chrono::milliseconds;

enum class Op { Start, Stop };

// at_ms counts from the start of the run, not from the previous step, so steps must be listed in
// ascending time.
struct Step {
    int at_ms;
    Op op;
};

struct TimerCase {
    const char* name;
    int interval_ms;
    std::vector<Step> steps;
    int end_ms;
    std::vector<int> fires_ms;
};

// Drives one timer through its steps on the virtual clock and records when it fired.
std::vector<int> Play(const TimerCase& c) {
    headless::HeadlessHost host;
    core::DateTime start = host.LocalNow();
    auto ms_since_start = [&] {
        // A tick is 100 ns, so 10,000 ticks make one millisecond.
        return static_cast<int>((host.LocalNow().Ticks() - start.Ticks()) / 10'000);
    };
    std::vector<int> fires;
    auto timer = host.CreateTimer(TimerThread::Worker);
    timer->SetInterval(milliseconds(c.interval_ms));
    timer->SetHandler([&] { fires.push_back(ms_since_start()); });
    int now = 0;
    for (const Step& step : c.steps) {
        // Advances only by the gap since the last step; two steps at the same time give a gap of
        // zero and run in list order.
        host.AdvanceBy(milliseconds(step.at_ms - now));
        now = step.at_ms;
        if (step.op == Op::Start) {
            timer->Start();
        } else {
            timer->Stop();
        }
    }
    host.AdvanceBy(milliseconds(c.end_ms - now));
    return fires;
}

TEST(Timer, SemanticsOnTheVirtualClock) {
    // A stop discards the elapsed part of an interval. In the third case the timer fires at 1000,
    // stops at 1500 and starts again at 1700, so it next fires at 2700 and 3700, and the run ends
    // at 3800.
    const TimerCase cases[] = {
        {"fires every interval", 1000, {{0, Op::Start}}, 3500, {1000, 2000, 3000}},
        {"start while running changes nothing",
         1000,
         {{0, Op::Start}, {600, Op::Start}},
         2500,
         {1000, 2000}},
        {"stop then start counts a full interval",
         1000,
         {{0, Op::Start}, {1500, Op::Stop}, {1700, Op::Start}},
         3800,
         {1000, 2700, 3700}},
        {"restart within an interval postpones the firing",
         1000,
         {{0, Op::Start}, {900, Op::Stop}, {900, Op::Start}},
         3000,
         {1900, 2900}},
        {"stop on a stopped timer changes nothing",
         1000,
         {{0, Op::Stop}, {200, Op::Start}, {300, Op::Stop}, {400, Op::Stop}},
         3000,
         {}},
        {"a firing exactly at the end is included", 500, {{0, Op::Start}}, 1000, {500, 1000}},
        {"no interval never starts", 0, {{0, Op::Start}}, 5000, {}},
    };
    for (const TimerCase& c : cases) {
        EXPECT_EQ(Play(c), c.fires_ms) << c.name;
    }
}

TEST(Timer, ReportsWhetherItRunsAndMayStopItselfInItsHandler) {
    headless::HeadlessHost host;
    auto timer = host.CreateTimer(TimerThread::Worker);
    int fired = 0;
    timer->SetInterval(milliseconds(2000));
    timer->SetHandler([&] {
        timer->Stop();  // a handler that must run once stops its own timer first
        ++fired;
    });
    EXPECT_FALSE(timer->IsRunning());
    timer->Start();
    EXPECT_TRUE(timer->IsRunning());
    // Ten seconds would leave room for five firings at this interval, so a count of one shows that
    // the stop inside the handler took effect.
    host.AdvanceBy(milliseconds(10'000));
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(timer->IsRunning());
}

TEST(Timer, TimersFireInTimeOrderOffTheMainThreadAndPostToIt) {
    headless::HeadlessHost host;
    std::vector<std::string> events;
    auto fast = host.CreateTimer(TimerThread::Worker);
    auto slow = host.CreateTimer(TimerThread::Worker);
    auto on_main = host.CreateTimer(TimerThread::Main);
    fast->SetInterval(milliseconds(1000));
    slow->SetInterval(milliseconds(3000));
    on_main->SetInterval(milliseconds(3000));
    fast->SetHandler([&] {
        EXPECT_FALSE(host.IsMainThread());
        events.push_back("fast");
        host.PostToMain([&] {
            EXPECT_TRUE(host.IsMainThread());
            events.push_back("fast main");
        });
    });
    slow->SetHandler([&] { events.push_back("slow"); });
    on_main->SetHandler([&] {
        EXPECT_TRUE(host.IsMainThread());
        events.push_back("on main");
    });
    slow->Start();  // started first: wins the tie at 3000 ms
    fast->Start();
    on_main->Start();
    host.AdvanceBy(milliseconds(3000));
    // At 3000 ms slow runs before fast by start order. The closure fast posts reaches the main
    // queue before the firing of on_main, so "fast main" precedes "on main".
    EXPECT_EQ(events, (std::vector<std::string>{"fast", "fast main", "fast", "fast main", "slow",
                                                "fast", "fast main", "on main"}));
}

TEST(Timer, AdvancingMovesLocalNowThroughTheResetHours) {
    headless::HeadlessOptions options;
    options.start = *core::DateTime::FromParts(2024, 3, 1, 6, 59, 55, core::DateTimeKind::Local);
    headless::HeadlessHost host(options);
    std::vector<int> hours;
    auto check = host.CreateTimer(TimerThread::Worker);
    check->SetInterval(milliseconds(10'000));
    check->SetHandler([&] { hours.push_back(core::LocalNow().Hour()); });
    check->Start();
    // From 06:59:55 the first firing comes at 07:00:05 and the last at 19:00:05, exactly at the
    // end. That is 43,210 seconds at one firing per ten, or 4321, which is the 12 * 360 + 1
    // expected below.
    host.AdvanceBy(std::chrono::hours(12) + milliseconds(10'000));
    EXPECT_EQ(core::LocalNow().Hour(), 19);
    EXPECT_EQ(hours.front(), 7);
    EXPECT_EQ(hours.back(), 19);
    EXPECT_EQ(hours.size(), 12u * 360u + 1u);
    // The handler reads core::LocalNow, so the host has to drive that clock as well as its own.
    EXPECT_EQ(host.LocalNow(), core::LocalNow());
}

TEST(Timer, DelayedBackgroundWorkRunsWhenDueOffTheMainThread) {
    headless::HeadlessHost host;
    bool ran = false;
    host.PostBackgroundAfter(milliseconds(500), [&] {
        EXPECT_FALSE(host.IsMainThread());
        ran = true;
    });
    host.AdvanceBy(milliseconds(499));
    EXPECT_FALSE(ran);
    host.AdvanceBy(milliseconds(1));
    EXPECT_TRUE(ran);
}

TEST(Timer, OutlivesItsHostSafely) {
    // Declared outside the block so that it survives the host. It still reports running
    // afterwards, and Stop must work without the host that created it.
    std::unique_ptr<Timer> timer;
    {
        headless::HeadlessHost host;
        timer = host.CreateTimer(TimerThread::Worker);
        timer->SetInterval(milliseconds(100));
        timer->Start();
    }
    EXPECT_TRUE(timer->IsRunning());
    timer->Stop();
}

}  // namespace
}  // namespace exhibra::platform
