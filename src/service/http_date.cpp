/*
 * Turns the text of an HTTP date into seconds since the Unix epoch. A strict reader tries the
 * fixed 29-character form first, by position and without allocating; whatever it declines, an
 * impossible date included, goes on to curl's lenient parser, whose refusal is final.
 */
#include "service/http_date.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <string>

namespace exhibra::service {
namespace {

constexpr std::array<std::string_view, 7> kDays = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The digits of text[at, at + count), or -1.
int Digits(std::string_view text, size_t at, size_t count) {
    // Indexes without a bounds check, so the caller must have settled the text's length. A sign or
    // a space counts as a non-digit.
    int value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// "Sun, 06 Nov 1994 08:49:37 GMT", and nothing else.
std::optional<std::time_t> ParseFixedDate(std::string_view text) {
    using namespace std::chrono;
    // The length is tested first because the fixed positions after it, here and below, rely on it.
    if (text.size() != 29 || text.substr(3, 2) != ", " || text[7] != ' ' || text[11] != ' ' ||
        text[16] != ' ' || text[19] != ':' || text[22] != ':' || text.substr(25) != " GMT")
        return std::nullopt;
    const bool named_day = std::ranges::find(kDays, text.substr(0, 3)) != kDays.end();
    // An unknown name gives 12, the end of the table, which is refused below; Nov gives 10 and
    // becomes month 11.
    const auto month =
        static_cast<unsigned>(std::ranges::find(kMonths, text.substr(8, 3)) - kMonths.begin());
    const int day = Digits(text, 5, 2);
    const int year_number = Digits(text, 12, 4);
    const int hour = Digits(text, 17, 2);
    const int minute = Digits(text, 20, 2);
    const int second = Digits(text, 23, 2);
    // A leap second is taken as the general reader takes it, as the next second.
    if (!named_day || month == kMonths.size() || day < 0 || year_number < 0 || hour < 0 ||
        hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 60)
        return std::nullopt;
    const year_month_day date{year{year_number}, std::chrono::month{month + 1},
                              std::chrono::day{static_cast<unsigned>(day)}};
    // Catches what the range checks let through, such as day 0 or 30 Feb.
    if (!date.ok())
        return std::nullopt;
    const auto time = sys_days(date) + hours(hour) + minutes(minute) + seconds(second);
    return static_cast<std::time_t>(time.time_since_epoch().count());
}

}  // namespace

std::optional<std::time_t> ParseHttpDate(std::string_view text) {
    // Tests whether there is a value, not what it is: one second before the epoch is a valid -1
    // here, whereas from curl -1 means failure.
    if (const auto fixed = ParseFixedDate(text))
        return fixed;
    // The two obsolete forms and the lenient rest, as curl reads them.
    const std::string copy(text);
    const std::time_t time = curl_getdate(copy.c_str(), nullptr);
    if (time == -1)
        return std::nullopt;
    return time;
}

}  // namespace exhibra::service
