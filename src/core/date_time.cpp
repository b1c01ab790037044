/*
 * Turns tick counts into calendar fields and locale-formatted text, and back. Dates come from the
 * std::chrono calendar, shifted between year 1 and 1970 by a fixed day count. Text goes out
 * through strftime and in through strptime, both driven by one locale pattern read at first use,
 * and parsed fields pass through FromParts for range checks. The current local time comes from a
 * replaceable clock behind a mutex, or else from the system clock plus the zone offset.
 */
#include "core/date_time.h"

#include <langinfo.h>
#include <locale.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <mutex>

namespace exhibra::core {
namespace {

using std::chrono::days;
using std::chrono::sys_days;
using std::chrono::year_month_day;

// Days from 0001-01-01 to 1970-01-01.
constexpr int64_t kEpochDays = DateTime::kUnixEpochTicks / DateTime::kTicksPerDay;

// Ticks must not be negative, since the division truncates toward zero. Tick 0 gives day -719162,
// which is 0001-01-01.
year_month_day Civil(int64_t ticks) {
    const int64_t day_number = ticks / DateTime::kTicksPerDay - kEpochDays;
    return year_month_day{sys_days{days{day_number}}};
}

std::mutex& ClockMutex() {
    static std::mutex mutex;
    return mutex;
}
LocalClock& CurrentClock() {
    static LocalClock clock;
    return clock;
}

// Date and time patterns of the process's LC_TIME locale, with the year widened to four
// digits and locale-specific alternatives reduced to plain fields.
std::string ReadLocalePattern() {
    locale_t loc = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
    if (loc == static_cast<locale_t>(nullptr)) {
        loc = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(nullptr));
    }
    // Copied into strings before freelocale, because the returned pointers belong to the locale
    // object.
    std::string date = nl_langinfo_l(D_FMT, loc);
    std::string time = nl_langinfo_l(T_FMT, loc);
    freelocale(loc);
    std::string out;
    // Copies a pattern while rewriting some conversions: %d/%m/%y becomes %d/%m/%Y, and a lone %
    // at the end is kept as text.
    auto widen = [&out](const std::string& pattern) {
        for (size_t i = 0; i < pattern.size(); ++i) {
            if (pattern[i] == '%' && i + 1 < pattern.size()) {
                char c = pattern[++i];
                if (c == 'y')
                    c = 'Y';
                if (c == 'T') {
                    out += "%H:%M:%S";
                    continue;
                }
                if (c == 'r') {
                    out += "%I:%M:%S %p";
                    continue;
                }
                out += '%';
                out += c;
            } else {
                out += pattern[i];
            }
        }
    };
    widen(date.empty() ? "%m/%d/%Y" : date);
    out += ' ';
    widen(time.empty() ? "%H:%M:%S" : time);
    return out;
}

// Loading a locale maps files and costs far more than formatting; the environment's locale is
// read once per process.
const std::string& LocalePattern() {
    static const std::string pattern = ReadLocalePattern();
    return pattern;
}

// The same for writing: glibc's %Y does not pad years below 1000, and the form needs four
// digits; its %04Y does.
const std::string& FormatPattern() {
    static const std::string pattern = [] {
        std::string out = LocalePattern();
        for (auto pos = out.find("%Y"); pos != std::string::npos; pos = out.find("%Y", pos + 4))
            out.replace(pos, 2, "%04Y");
        return out;
    }();
    return pattern;
}

}  // namespace

std::optional<DateTime> DateTime::FromParts(int year, int month, int day, int hour, int minute,
                                            int second, DateTimeKind kind) {
    const year_month_day ymd{std::chrono::year{year},
                             std::chrono::month{static_cast<unsigned>(month)},
                             std::chrono::day{static_cast<unsigned>(day)}};
    // ok() refuses days a month lacks, such as 29 February 2023. Second 60 is refused too, so a
    // leap second has no value here.
    if (year < 1 || year > 9999 || !ymd.ok() || hour < 0 || hour > 23 || minute < 0 ||
        minute > 59 || second < 0 || second > 59) {
        return std::nullopt;
    }
    const int64_t day_number = sys_days{ymd}.time_since_epoch().count() + kEpochDays;
    const int64_t seconds = day_number * 86'400 + hour * 3600 + minute * 60 + second;
    return DateTime(seconds * kTicksPerSecond, kind);
}

DateTime DateTime::FromUnixSeconds(int64_t seconds, DateTimeKind kind) {
    // Seconds outside the representable range saturate at its ends.
    constexpr int64_t kFirst = -kUnixEpochTicks / kTicksPerSecond;
    constexpr int64_t kLast = (MaxValue().Ticks() - kUnixEpochTicks) / kTicksPerSecond;
    // Checked before multiplying, so the product below cannot overflow. Second 253402300799 still
    // gives 23:59:59 exactly; one more gives MaxValue with its fraction.
    if (seconds < kFirst)
        return DateTime(MinValue().Ticks(), kind);
    if (seconds > kLast)
        return DateTime(MaxValue().Ticks(), kind);
    return DateTime(kUnixEpochTicks + seconds * kTicksPerSecond, kind);
}

// Adds the zone's offset to the count, so that plain tick arithmetic yields wall-clock fields:
// with an offset of 3600, second 0 reads 01:00:00. If no local time can be computed the offset is
// zero, and a sum that overflows falls back to the unshifted seconds, which FromUnixSeconds then
// clamps.
DateTime DateTime::LocalFromUnixSeconds(int64_t seconds) {
    const time_t t = static_cast<time_t>(seconds);
    tm local{};
    if (localtime_r(&t, &local) == nullptr)
        local.tm_gmtoff = 0;
    int64_t shifted = 0;
    if (__builtin_add_overflow(seconds, static_cast<int64_t>(local.tm_gmtoff), &shifted))
        shifted = seconds;
    return FromUnixSeconds(shifted, DateTimeKind::Local);
}

int DateTime::Year() const {
    return static_cast<int>(Civil(ticks_).year());
}
int DateTime::Month() const {
    return static_cast<int>(static_cast<unsigned>(Civil(ticks_).month()));
}
int DateTime::Day() const {
    return static_cast<int>(static_cast<unsigned>(Civil(ticks_).day()));
}

void SetLocalClock(LocalClock clock) {
    std::lock_guard lock(ClockMutex());
    CurrentClock() = std::move(clock);
}

DateTime LocalNow() {
    {
        // The installed clock runs with the mutex held, so it must not call LocalNow or
        // SetLocalClock.
        std::lock_guard lock(ClockMutex());
        if (CurrentClock()) {
            return CurrentClock()();
        }
    }
    const auto now = std::chrono::system_clock::now();
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    const int64_t seconds = micros / 1'000'000;
    DateTime local = DateTime::LocalFromUnixSeconds(seconds);
    // Restores the part below a second: 1,500,000 microseconds is second 1 plus 500,000 * 10 =
    // 5,000,000 ticks.
    return local.AddTicks((micros % 1'000'000) * 10);
}

std::string FormatGeneral(DateTime value) {
    tm fields{};
    fields.tm_year = value.Year() - 1900;
    fields.tm_mon = value.Month() - 1;
    fields.tm_mday = value.Day();
    fields.tm_hour = value.Hour();
    fields.tm_min = value.Minute();
    fields.tm_sec = value.Second();
    char buffer[128];
    // A text that does not fit the buffer makes strftime return 0, and the result is then empty.
    const size_t n = strftime(buffer, sizeof buffer, FormatPattern().c_str(), &fields);
    return std::string(buffer, n);
}

std::optional<DateTime> ParseGeneral(std::string_view text, DateTimeKind kind) {
    const std::string input(text);
    const std::string pattern = LocalePattern();
    tm fields{};
    fields.tm_isdst = -1;
    const char* end = strptime(input.c_str(), pattern.c_str(), &fields);
    if (end == nullptr) {
        return std::nullopt;
    }
    // strptime stops at the first character it did not use; trailing spaces are accepted, and any
    // other leftover rejects the text.
    while (*end == ' ')
        ++end;
    if (*end != '\0') {
        return std::nullopt;
    }
    // Catches what strptime lets through, such as 31 April.
    return DateTime::FromParts(fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday,
                               fields.tm_hour, fields.tm_min, fields.tm_sec, kind);
}

}  // namespace exhibra::core
