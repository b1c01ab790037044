/*
 * Checks the two text-to-number parsers, which return an empty optional unless the whole text is
 * one number, white space around it aside.
 */
#include "core/numbers.h"

#include <gtest/gtest.h>

namespace exhibra::core {
namespace {

TEST(ParseInt32, Cases) {
    struct Case {
        const char* text;
        std::optional<int32_t> expected;
    };
    // A sign must touch its digits, so "- 1" fails while "  42 \n" passes. 2147483648 is one past
    // the largest int32_t and gives nothing instead of wrapping.
    const Case cases[] = {
        {"0", 0},
        {"-17", -17},
        {"+5", 5},
        {"  42 \n", 42},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"2147483648", {}},
        {"", {}},
        {"  ", {}},
        {"1.0", {}},
        {"12a", {}},
        {"+-1", {}},
        {"- 1", {}},
        {"0x10", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseInt32(c.text), c.expected) << '"' << c.text << '"';
    }
}

TEST(ParseLocaleDouble, CLocaleCases) {
    // These values are exact in binary, so plain equality is enough.
    EXPECT_EQ(ParseLocaleDouble("23.0"), 23.0);
    EXPECT_EQ(ParseLocaleDouble(" 24.5 "), 24.5);
    EXPECT_EQ(ParseLocaleDouble("-1"), -1.0);
    EXPECT_FALSE(ParseLocaleDouble("abc"));
    EXPECT_FALSE(ParseLocaleDouble(""));
    EXPECT_FALSE(ParseLocaleDouble("1.2.3"));
}

}  // namespace
}  // namespace exhibra::core
