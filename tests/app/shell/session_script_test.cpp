// The session script's values as string literals.
#include <gtest/gtest.h>

#include <string>

#include "app/session_script.h"

namespace exhibra::app::testing {
namespace {

// Runs JsStringLiteral over a table of inputs and compares the whole result, quotes included, with
// the literal written out in the row. Each row becomes a test named by its first field, so a
// changed escape fails under the name of its case.
struct LiteralCase {
    const char* name;
    // Has to hold a NUL in the Controls case, so that row passes the length 5 to the constructor.
    std::string value;
    std::string literal;
};

class JsLiteral : public ::testing::TestWithParam<LiteralCase> {};

TEST_P(JsLiteral, KeepsTheValueInsideItsQuotes) {
    EXPECT_EQ(JsStringLiteral(GetParam().value), GetParam().literal);
}

INSTANTIATE_TEST_SUITE_P(
    Values, JsLiteral,
    ::testing::Values(
        LiteralCase{"Empty", "", "\"\""}, LiteralCase{"Plain", "visitor 7", "\"visitor 7\""},
        LiteralCase{"QuoteAndBackslash", "a\"b\\c'", "\"a\\\"b\\\\c'\""},
        LiteralCase{"LineBreaks", "a\nb\rc\td", "\"a\\nb\\rc\\td\""},
        LiteralCase{"Controls", std::string("a\0b\x1f\x7f", 5), "\"a\\u0000b\\u001f\\u007f\""},
        LiteralCase{"ClosingTag", "</script>", "\"\\u003c/script>\""},
        LiteralCase{"LineSeparators", "\xe2\x80\xa8|\xe2\x80\xa9", "\"\\u2028|\\u2029\""},
        LiteralCase{"Utf8KeptAsIs", "Caf\xc3\xa9 \xf0\x9f\x8e\xa8",
                    "\"Caf\xc3\xa9 \xf0\x9f\x8e\xa8\""},
        LiteralCase{"BrokenUtf8Replaced", "a\xc3(\xff", "\"a\\ufffd(\\ufffd\""},
        LiteralCase{"TruncatedSequence", "a\xe2\x80", "\"a\\ufffd\\ufffd\""},
        LiteralCase{"OverlongSlash", "\xc0\xaf", "\"\\ufffd\\ufffd\""},
        LiteralCase{"Surrogate", "\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace exhibra::app::testing
