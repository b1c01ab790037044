/*
 * Pins the tick-based date type to known calendar dates, then checks Unix-second conversion,
 * comparison, field access and the month-first text form. Most expected values are built with
 * FromParts, so the first test, which ties FromParts to tick counts, supports the rest. The last
 * test swaps the clock behind LocalNow and has to put it back.
 */
#include "core/date_time.h"

#include <gtest/gtest.h>

#include <locale.h>
#include <cstdint>
#include <cstdlib>

namespace exhibra::core {
namespace {

TEST(DateTime, TicksOfKnownDates) {
    EXPECT_EQ(DateTime::FromParts(1, 1, 1)->Ticks(), 0);
    EXPECT_EQ(DateTime::FromParts(1970, 1, 1)->Ticks(), DateTime::kUnixEpochTicks);
    // FromParts stops at whole seconds, so the remaining 9,999,999 ticks of the last second are
    // added to reach the largest value.
    const auto max = DateTime::FromParts(9999, 12, 31, 23, 59, 59)->AddTicks(9'999'999);
    EXPECT_EQ(max, DateTime::MaxValue());
    // A date that does not exist gives an empty optional: 2023 is no leap year, and hours end at
    // 23.
    EXPECT_FALSE(DateTime::FromParts(2023, 2, 29));
    EXPECT_FALSE(DateTime::FromParts(2024, 1, 1, 24));
}

TEST(DateTime, UnixSecondsOutsideTheRangeSaturate) {
    struct Case {
        int64_t seconds;
        DateTime expected;
    };
    // -126,230,400 is 1,461 days of 86,400 seconds, the four years 1966 to 1969 with one leap day.
    // 253,402,300,799 still converts exactly, with no fraction; one second more gives MaxValue.
    const Case cases[] = {
        {0, *DateTime::FromParts(1970, 1, 1)},
        {-126'230'400, *DateTime::FromParts(1966, 1, 1)},
        {253'402'300'799, *DateTime::FromParts(9999, 12, 31, 23, 59, 59)},
        {253'402'300'800, DateTime::MaxValue()},    // 10000-01-01
        {3'093'496'444'800, DateTime::MaxValue()},  // 99999-01-01
        {-62'135'596'801, DateTime::MinValue()},    // one second before 0001-01-01
        {INT64_MAX, DateTime::MaxValue()},
        {INT64_MIN, DateTime::MinValue()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DateTime::FromUnixSeconds(c.seconds).Ticks(), c.expected.Ticks()) << c.seconds;
        // The local result depends on the machine's time zone, so only its range is checked; an
        // offset must not push a value near either end out of it.
        const int64_t local = DateTime::LocalFromUnixSeconds(c.seconds).Ticks();
        EXPECT_TRUE(local >= 0 && local <= DateTime::MaxValue().Ticks()) << c.seconds;
    }
}

TEST(DateTime, ComparedByTicksAlone) {
    const DateTime utc(1000, DateTimeKind::Utc);
    const DateTime local(1000, DateTimeKind::Local);
    EXPECT_EQ(utc, local);
    EXPECT_LT(DateTime::MinValue(), local);
}

TEST(DateTime, FieldsRoundTrip) {
    const auto t = *DateTime::FromParts(2026, 12, 16, 19, 5, 7);
    EXPECT_EQ(t.Year(), 2026);
    EXPECT_EQ(t.Month(), 12);
    EXPECT_EQ(t.Day(), 16);
    EXPECT_EQ(t.Hour(), 19);
    EXPECT_EQ(t.Minute(), 5);
    EXPECT_EQ(t.Second(), 7);
}

TEST(DateTime, GeneralFormRoundTripsToTheSecond) {
    for (const auto& value :
         {*DateTime::FromParts(2026, 1, 2, 3, 4, 5), *DateTime::FromParts(999, 12, 31, 23, 59, 59),
          DateTime::FromParts(2000, 2, 29, 12, 0, 0)->AddTicks(1234)}) {
        const std::string text = FormatGeneral(value);
        const auto back = ParseGeneral(text);
        ASSERT_TRUE(back) << text;
        // The text carries no fraction of a second, so the 1,234 extra ticks are lost and the
        // expected value is rounded down to the second.
        EXPECT_EQ(back->Ticks(), value.Ticks() - value.Ticks() % DateTime::kTicksPerSecond) << text;
    }
    EXPECT_EQ(FormatGeneral(*DateTime::FromParts(2026, 1, 2, 3, 4, 5)), "01/02/2026 03:04:05");
    EXPECT_EQ(FormatGeneral(*DateTime::FromParts(999, 12, 31, 23, 59, 59)), "12/31/0999 23:59:59");
    EXPECT_EQ(FormatGeneral(*DateTime::FromParts(5, 1, 2, 3, 4, 5)), "01/02/0005 03:04:05");
}

TEST(DateTime, GeneralFormRejectsOtherText) {
    for (const char* text :
         {"", "yesterday", "13/45/2026 10:00:00", "01/02/2026", "01/02/2026 10:00:00 x"}) {
        EXPECT_FALSE(ParseGeneral(text)) << text;
    }
}

TEST(DateTime, InstalledClockDrivesLocalNow) {
    const auto fixed = *DateTime::FromParts(2026, 6, 1, 7, 0, 0, DateTimeKind::Local);
    SetLocalClock([fixed] { return fixed; });
    EXPECT_EQ(LocalNow(), fixed);
    // An empty function removes the fixed clock, which would otherwise stay in place for later
    // tests in the same process.
    SetLocalClock({});
    EXPECT_GT(LocalNow(), fixed);
}

}  // namespace
}  // namespace exhibra::core
