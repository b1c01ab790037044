/*
 * Checks how text is encoded, how values are written by kind and how attributes are put together,
 * mostly through tables of cases with the expected output spelled out. Those rules are called
 * without a page object. The last two tests generate a BarePage, whose Execute hands over to a
 * lambda set by the test, to follow the writer through a successful and a failing run.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <vector>

#include "app/templates/html_encoding.h"
#include "app/templates/page_template.h"
#include "app/templates/texts.h"

namespace exhibra::app::templates {
namespace {

struct EncodingCase {
    const char* name;
    std::string text;
    std::string encoded;
};

// GoogleTest finds this by argument-dependent lookup, so a failure shows the case's name instead
// of the struct's bytes.
void PrintTo(const EncodingCase& c, std::ostream* os) {
    *os << c.name;
}

class HtmlEncoding : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(HtmlEncoding, EncodesCharacterByCharacter) {
    EXPECT_EQ(HtmlEncode(GetParam().text), GetParam().encoded);
}

// Expected numbers are decimal code points: C3 A9 is 3*64 + 41 = 233, and E2 82 AC is 2*4096 +
// 2*64 + 44 = 8364. Broken input becomes U+FFFD, 65533. A cut-off but so far valid sequence such
// as E2 82 gives one replacement for both bytes. In ED A0 80, C0 AF and F4 90 80 80 the second
// byte can't follow the first or the first is never valid, so each byte is replaced on its own.
INSTANTIATE_TEST_SUITE_P(
    Cases, HtmlEncoding,
    ::testing::Values(
        EncodingCase{"Five", "<a href=\"x\">&'</a>",
                     "&lt;a href=&quot;x&quot;&gt;&amp;&#39;&lt;/a&gt;"},
        EncodingCase{"PlainAsciiAndControls", "a b\tc\n~", "a b\tc\n~"},
        EncodingCase{"LatinSmallEAcute", "caf\xC3\xA9", "caf&#233;"},
        EncodingCase{"NoBreakSpaceIsTheFirstEncoded", "\xC2\x9F|\xC2\xA0", "\xC2\x9F|&#160;"},
        EncodingCase{"ThreeByte", "\xE2\x82\xAC", "&#8364;"},
        EncodingCase{"BeyondBmpAsItsCodePoint", "\xF0\x9F\x98\x80", "&#128512;"},
        EncodingCase{"StrayContinuationByte", "a\x80z", "a&#65533;z"},
        EncodingCase{"InvalidLeadByte", "\xFF", "&#65533;"},
        EncodingCase{"TruncatedAtEnd", "x\xE2\x82", "x&#65533;"},
        EncodingCase{"TruncatedBeforeAscii", "\xE2\x82<", "&#65533;&lt;"},
        EncodingCase{"EncodedSurrogate", "\xED\xA0\x80", "&#65533;&#65533;&#65533;"},
        EncodingCase{"Overlong", "\xC0\xAF", "&#65533;&#65533;"},
        EncodingCase{"AboveUnicode", "\xF4\x90\x80\x80", "&#65533;&#65533;&#65533;&#65533;"},
        EncodingCase{"Empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The rules are class operations; a template is needed only for the instance forms.
class BarePage : public FileEntryPageBase {
  public:
    // Must be set before generating, because calling an empty std::function throws
    // std::bad_function_call.
    std::function<void(BarePage&)> body;
    void Execute() override { body(*this); }
};

std::string Written(const Value& value) {
    std::ostringstream out;
    PageTemplate::WriteTo(out, value);
    return out.str();
}

TEST(ValueRule, WritesByKind) {
    EXPECT_EQ(Written(std::monostate{}), "");
    EXPECT_EQ(Written(std::string("a<b")), "a&lt;b");
    EXPECT_EQ(Written(true), texts::TrueText);
    EXPECT_EQ(Written(false), texts::FalseText);
    EXPECT_EQ(Written(int64_t{-42}), "-42");
    EXPECT_EQ(Written(1.5), "1.5");
    // A callback writes itself; nothing of it is encoded.
    EXPECT_EQ(Written(WriterCallback([](std::ostream& w) { w << "<b>"; })), "<b>");
}

struct AttributeCase {
    const char* name;
    // A part is a prefix, a value and a flag; with the flag true, a string is written as it stands
    // instead of encoded.
    std::vector<AttributePart> parts;
    std::string written;
};

void PrintTo(const AttributeCase& c, std::ostream* os) {
    *os << c.name;
}

class AttributeRule : public ::testing::TestWithParam<AttributeCase> {};

TEST_P(AttributeRule, AssemblesParts) {
    std::ostringstream out;
    // The name is passed besides the opening text because a true value is written as the
    // attribute's name.
    PageTemplate::WriteAttributeTo(out, "data-x", " data-x=\"", "\"", GetParam().parts);
    EXPECT_EQ(out.str(), GetParam().written);
}

// No parts at all still give an empty attribute, while parts that are all none or false suppress
// even the opening text. In the case with "[skipped]", the none goes together with its prefix, "a"
// is the first part written and so loses "[first]", the false takes its comma with it, and "b"
// keeps its own comma, which leaves "a,b".
INSTANTIATE_TEST_SUITE_P(
    Cases, AttributeRule,
    ::testing::Values(
        AttributeCase{"NoPartsIsAnEmptyAttribute", {}, " data-x=\"\""},
        AttributeCase{"OnlyNoneLeavesNoTrace", {{"", std::monostate{}, false}}, ""},
        AttributeCase{"OnlyFalseLeavesNoTrace", {{" ", false, false}}, ""},
        AttributeCase{
            "NoneAndFalseLeaveNoTrace", {{" ", std::monostate{}, false}, {" ", false, true}}, ""},
        AttributeCase{"TrueStandsForTheName", {{" ", true, false}}, " data-x=\"data-x\""},
        AttributeCase{"FirstWrittenPartDropsItsOwnPrefix",
                      {{"[skipped]", std::monostate{}, false},
                       {"[first]", std::string("a"), false},
                       {",", false, false},
                       {",", std::string("b"), false}},
                      " data-x=\"a,b\""},
        AttributeCase{"LiteralIsNotEncoded",
                      {{"", std::string("a&b/"), true}, {"", std::string("c&d"), false}},
                      " data-x=\"a&b/c&amp;d\""},
        AttributeCase{"NumbersAndCallbacks",
                      {{"", int64_t{7}, false},
                       {"-", WriterCallback([](std::ostream& w) { w << "<cb>"; }), false}},
                      " data-x=\"7-<cb>\""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PageTemplate, WriterIsSetOnlyWhileGenerating) {
    BarePage page;
    std::ostream* seen = nullptr;
    page.body = [&seen](BarePage& p) {
        seen = p.Writer();
        p.WriteLiteral("<p>");
        p.Write(std::string("&"));
        p.WriteAttribute("id", " id=\"", "\"", {});
        p.WriteLiteral("</p>");
    };
    EXPECT_EQ(page.Writer(), nullptr);
    EXPECT_EQ(page.GenerateString(), "<p>&amp; id=\"\"</p>");
    // The pointer is only compared, never written through, since the stream was GenerateString's
    // own choice and need not outlive the call.
    EXPECT_NE(seen, nullptr);
    EXPECT_EQ(page.Writer(), nullptr);

    std::ostringstream own;
    page.Generate(own);
    EXPECT_EQ(seen, &own);
    EXPECT_EQ(own.str(), "<p>&amp; id=\"\"</p>");
}

TEST(PageTemplate, FailureReachesTheCallerAndClearsTheWriter) {
    BarePage page;
    page.body = [](BarePage& p) {
        p.WriteLiteral("partial");
        throw std::runtime_error("broken model");
    };
    // The lambda throws after output has begun. The exception has to pass through with its type
    // kept, and the writer has to be cleared on this path too, or the WriteLiteral below would not
    // be refused.
    EXPECT_THROW(page.GenerateString(), std::runtime_error);
    EXPECT_EQ(page.Writer(), nullptr);
    // Outside Generate there is no writer to write to.
    EXPECT_THROW(page.WriteLiteral("x"), std::logic_error);
}

}  // namespace
}  // namespace exhibra::app::templates
