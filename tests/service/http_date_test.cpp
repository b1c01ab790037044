#include "service/http_date.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <ctime>
#include <optional>
#include <random>
#include <string>

namespace exhibra::service {
namespace {

struct DateCase {
    const char* text;
    std::optional<std::time_t> time;
};

TEST(HttpDate, ReadsEveryFormAndRefusesWhatNamesNoTime) {
    const DateCase cases[] = {
        {"Tue, 14 Nov 2023 22:13:20 GMT", 1700000000},
        {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
        {"Wed, 31 Dec 1969 23:59:58 GMT", -2},
        {"Thu, 29 Feb 2024 12:00:00 GMT", 1709208000},
        // A leap second reads as the next one.
        {"Sat, 31 Dec 2016 23:59:60 GMT", 1483228800},
        // The obsolete forms a recipient must still read.
        {"Tuesday, 14-Nov-23 22:13:20 GMT", 1700000000},
        {"Tue Nov 14 22:13:20 2023", 1700000000},
        {"", std::nullopt},
        {"yesterday", std::nullopt},
    };
    for (const DateCase& c : cases)
        EXPECT_EQ(ParseHttpDate(c.text), c.time) << c.text;
}

// What the direct reading refuses goes to the general reader, which reads it as it always has.
TEST(HttpDate, FormsBentOutOfTheFixedOneReadAsTheGeneralReaderReadsThem) {
    for (const char* text : {"Thu, 31 Feb 2024 12:00:00 GMT", "Thu, 29 Feb 2024 24:00:00 GMT",
                             "Fun, 14 Nov 2023 22:13:20 GMT", "Tue, 14 nov 2023 22:13:20 GMT",
                             "Tue, 14 Nov 2023 22:13:20 UTC", "Tue, 1 Nov 2023 22:13:20 GMT",
                             "Tue, 14 Nov 2023 22:13:20 GMT ", "Tue, 14 Nov 2023 22:13 GMT"}) {
        const std::time_t general = curl_getdate(text, nullptr);
        EXPECT_EQ(ParseHttpDate(text), general == -1 ? std::nullopt : std::optional(general))
            << text;
    }
}

// The direct reading of the fixed form agrees with the general reader on every kind of date.
TEST(HttpDate, TheFixedFormReadsAsTheGeneralReaderReadsIt) {
    static constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed",
                                                         "Thu", "Fri", "Sat"};
    static constexpr std::array<const char*, 12> kMonths = {
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::mt19937_64 random(7);
    // 1901 to 2100: before the epoch and across leap years and centuries.
    std::uniform_int_distribution<std::time_t> any(-2'145'916'800, 4'102'444'799);
    for (int i = 0; i < 20000; ++i) {
        const std::time_t time = any(random);
        std::tm fields{};
        ASSERT_NE(gmtime_r(&time, &fields), nullptr);
        char text[64];
        std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT",
                      kDays[fields.tm_wday], fields.tm_mday, kMonths[fields.tm_mon],
                      fields.tm_year + 1900, fields.tm_hour, fields.tm_min, fields.tm_sec);
        ASSERT_EQ(ParseHttpDate(text), time) << text;
        ASSERT_EQ(curl_getdate(text, nullptr), time) << text;
    }
}

}  // namespace
}  // namespace exhibra::service
