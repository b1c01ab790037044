// Date-times as 100-ns ticks since 0001-01-01 00:00:00, with the locale's general text form.
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace exhibra::core {

enum class DateTimeKind { Unspecified, Utc, Local };

class DateTime {
  public:
    static constexpr int64_t kTicksPerSecond = 10'000'000;
    static constexpr int64_t kTicksPerDay = 86'400 * kTicksPerSecond;
    // Ticks of 1970-01-01 00:00:00.
    static constexpr int64_t kUnixEpochTicks = 621'355'968'000'000'000;

    constexpr DateTime() = default;
    constexpr DateTime(int64_t ticks, DateTimeKind kind) : ticks_(ticks), kind_(kind) {}

    // Calendar fields; out-of-range fields give nullopt.
    static std::optional<DateTime> FromParts(int year, int month, int day, int hour = 0,
                                             int minute = 0, int second = 0,
                                             DateTimeKind kind = DateTimeKind::Unspecified);
    // Seconds before MinValue or after MaxValue give those values.
    static DateTime FromUnixSeconds(int64_t seconds, DateTimeKind kind = DateTimeKind::Utc);

    static constexpr DateTime MinValue() { return DateTime(0, DateTimeKind::Unspecified); }
    static constexpr DateTime MaxValue() {
        return DateTime(3'155'378'975'999'999'999, DateTimeKind::Unspecified);
    }

    constexpr int64_t Ticks() const { return ticks_; }
    constexpr DateTimeKind Kind() const { return kind_; }
    int64_t ToUnixSeconds() const { return (ticks_ - kUnixEpochTicks) / kTicksPerSecond; }

    int Year() const;
    int Month() const;
    int Day() const;
    int Hour() const { return static_cast<int>(ticks_ % kTicksPerDay / (3600 * kTicksPerSecond)); }
    int Minute() const {
        return static_cast<int>(ticks_ % (3600 * kTicksPerSecond) / (60 * kTicksPerSecond));
    }
    int Second() const {
        return static_cast<int>(ticks_ % (60 * kTicksPerSecond) / kTicksPerSecond);
    }

    DateTime AddTicks(int64_t ticks) const { return DateTime(ticks_ + ticks, kind_); }
    DateTime AddSeconds(int64_t seconds) const { return AddTicks(seconds * kTicksPerSecond); }

    // Compared by ticks alone; the kind does not take part.
    friend constexpr bool operator==(DateTime a, DateTime b) { return a.ticks_ == b.ticks_; }
    friend constexpr auto operator<=>(DateTime a, DateTime b) { return a.ticks_ <=> b.ticks_; }

    // Local wall-clock time of a UTC instant, by the process's time zone.
    static DateTime LocalFromUnixSeconds(int64_t seconds);

  private:
    int64_t ticks_ = 0;
    DateTimeKind kind_ = DateTimeKind::Unspecified;
};

// The clock behind LocalNow; the headless backend installs a virtual one.
using LocalClock = std::function<DateTime()>;
void SetLocalClock(LocalClock clock);  // empty restores the system clock
DateTime LocalNow();

// The locale's general date and time form: short date, a space, long time with seconds;
// the year always has four digits so a value survives a round trip to the second.
std::string FormatGeneral(DateTime value);
std::optional<DateTime> ParseGeneral(std::string_view text,
                                     DateTimeKind kind = DateTimeKind::Local);

}  // namespace exhibra::core
