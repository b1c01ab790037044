/*
 * Checks how records are written to JSON text and read back, through WriteJson and ReadJson. The
 * write tests compare exact text or member order, so a reordered field shows up as a failure. The
 * read tests run tables of small JSON texts, put together by the helpers Member, Obj and Nested,
 * against an expected record or an expected JsonRecordError. Member names come from the texts
 * constants, and the tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "service/json_records.h"
#include "service/texts.h"

namespace exhibra::service {
namespace {

namespace t = texts;

// The value goes in as raw JSON and nothing is escaped here: a text value must bring its own
// quotes, while null or 12 goes in bare.
std::string Member(std::string_view name, std::string_view value) {
    return fmt::format("\"{}\":{}", name, value);
}

// A JSON object from members given as name and raw JSON value.
std::string Obj(std::initializer_list<std::pair<std::string_view, std::string_view>> members) {
    // The views may point at temporaries, such as what Nested returns. Their bytes are copied into
    // json before the caller's full expression ends, so they must not be kept beyond this call.
    std::string json = "{";
    // A length above 1 means a member already follows the opening brace, so the comma goes between
    // members only and an empty list gives "{}".
    for (const auto& [name, value] : members)
        json.append(json.size() > 1 ? "," : "").append(Member(name, value));
    return json + "}";
}

TEST(JsonRecordWrite, MembersInDeclarationOrderAbsentAsNull) {
    PostValueBody body;
    EXPECT_EQ(WriteJson(body), "{" + Member(t::kValueMember, "null") + "}");
    body.Value = "Zürich \"1\"\n";
    // Quotes and the newline come out escaped, while the ü stays as its UTF-8 bytes.
    EXPECT_EQ(WriteJson(body), "{" + Member(t::kValueMember, "\"Zürich \\\"1\\\"\\n\"") + "}");

    EXPECT_EQ(WriteJson(FirstThreeFieldRecord{}), "{" + Member(t::kFirstMember, "null") + "," +
                                                      Member(t::kSecondMember, "null") + "," +
                                                      Member(t::kThirdMember, "null") + "}");
    EXPECT_EQ(WriteJson(FiveFieldRecord{}),
              "{" + Member(t::kFirstMember, "null") + "," + Member(t::kSecondMember, "null") + "," +
                  Member(t::kThirdMember, "null") + "," + Member(t::kFourthMember, "null") + "," +
                  Member(t::kFifthMember, "null") + "}");

    // Here the untouched fields are plain values, not absent ones: the two numbers are written as
    // 0 and the nine texts as empty strings, never as null.
    std::string eleven =
        "{" + Member(t::kNumberMembers[0], "0") + "," + Member(t::kNumberMembers[1], "0");
    for (int i = 0; i < 9; ++i)
        eleven.append(",").append(Member(t::kTextMembers[i], "\"\""));
    EXPECT_EQ(WriteJson(ElevenFieldRecord{}), eleven + "}");
}

TEST(JsonRecordWrite, TheWideRecordKeepsItsMixedOrder) {
    WideRecord wide;
    wide.Number2 = -2;
    wide.Flag4 = true;
    wide.Extra = "x";
    wide.Number8 = 8;
    // Parsed as ordered_json because it keeps members in the order of the text; the plain json
    // type sorts its keys and would hide a wrong order.
    const nlohmann::ordered_json written = nlohmann::ordered_json::parse(WriteJson(wide));
    std::vector<std::string> order;
    for (const auto& item : written.items())
        order.push_back(item.key());
    // The field numbers count from 1 and the name arrays from 0, so text(14) takes
    // kTextMembers[13].
    const auto text = [](int n) { return std::string(t::kTextMembers[n - 1]); };
    const auto number = [](int n) { return std::string(t::kNumberMembers[n - 1]); };
    const auto flag = [](int n) { return std::string(t::kFlagMembers[n - 1]); };
    const std::vector<std::string> expected = {text(1),
                                               number(1),
                                               text(2),
                                               number(2),
                                               text(3),
                                               text(4),
                                               text(5),
                                               text(6),
                                               text(7),
                                               text(8),
                                               text(9),
                                               flag(1),
                                               flag(2),
                                               text(10),
                                               text(11),
                                               text(12),
                                               flag(3),
                                               flag(4),
                                               std::string(t::kExtraMember),
                                               text(13),
                                               text(14),
                                               number(3),
                                               number(4),
                                               number(5),
                                               number(6),
                                               number(7),
                                               number(8),
                                               flag(5)};
    EXPECT_EQ(order, expected);
    EXPECT_EQ(written[number(2)], -2);
    EXPECT_EQ(written[flag(4)], true);
    EXPECT_EQ(written[std::string(t::kExtraMember)], "x");
    EXPECT_EQ(written[text(14)], "");
    // Reading back what was written must give an equal record, both with some fields set and with
    // all at their defaults.
    EXPECT_EQ(ReadJson<WideRecord>(WriteJson(wide)), wide);
    EXPECT_EQ(ReadJson<WideRecord>(WriteJson(WideRecord{})), WideRecord{});
}

// `inside` within `depth` arrays.
std::string Nested(size_t depth, std::string_view inside) {
    return std::string(depth, '[') + std::string(inside) + std::string(depth, ']');
}

TEST(JsonRecordRead, TheAnswerRecordTakesWhatMatchesAndIgnoresTheRest) {
    const auto record = [](std::optional<std::string> first, std::optional<std::string> second,
                           std::optional<std::string> third) {
        FirstThreeFieldRecord r;
        r.First = std::move(first);
        r.Second = std::move(second);
        r.Third = std::move(third);
        return r;
    };
    // An expected nullopt stands for a top-level null, which differs from "{}": that gives a
    // record whose members are all absent.
    struct Case {
        std::string json;
        std::optional<FirstThreeFieldRecord> expected;
    };
    // A text member also takes a bare number or flag as its JSON spelling, so 12 reads as "12" and
    // true as "true". Null leaves it absent, but "" is a present, empty text.
    const Case cases[] = {
        {"null", std::nullopt},
        {" null ", std::nullopt},
        {"{}", record({}, {}, {})},
        {Obj({{t::kFirstMember, R"("a")"}, {t::kSecondMember, R"("b")"}}), record("a", "b", {})},
        {Obj({{t::kFirstMember, R"("a")"},
              {t::kSecondMember, R"("b")"},
              {"unknownMember", R"({"x":[1]})"},
              {t::kValueMember, R"("no")"}}),
         record("a", "b", {})},
        {Obj({{t::kFirstMember, "null"},
              {t::kSecondMember, R"("")"},
              {t::kThirdMember, R"("ü\u00e9")"}}),
         record({}, "", "üé")},
        {Obj({{t::kThirdMember, "12"}, {t::kFirstMember, "true"}}), record("true", {}, "12")},
        // A repeated member: the last one counts, whatever came before it.
        {Obj({{t::kFirstMember, R"(["x"])"}, {t::kFirstMember, R"("b")"}}), record("b", {}, {})},
        // Nesting up to the bound (the top-level object, arrays, one more object), in what the
        // record does not read.
        {Obj({{"unknownMember", Nested(json_detail::kMaxJsonDepth - 2, R"({"First":"no"})")},
              {t::kSecondMember, R"("b")"}}),
         record({}, "b", {})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadJson<FirstThreeFieldRecord>(c.json), c.expected) << c.json;
}

TEST(JsonRecordRead, TextThatDoesNotFitFails) {
    // The bound counts objects and arrays together: one object around kMaxJsonDepth arrays is one
    // level too many. The text with 100,000 arrays must end in the same exception, however deep it
    // goes.
    const std::string fails[] = {
        "",
        "{",
        Obj({{t::kFirstMember, R"("a")"}}) + " trailing",
        "[]",
        "\"text\"",
        Obj({{t::kFirstMember, R"({"a":1})"}}),
        Obj({{t::kThirdMember, R"(["x"])"}}),
        // Nesting deeper than any record reads, where the record would read it and where not.
        Nested(json_detail::kMaxJsonDepth + 1, ""),
        Obj({{"unknownMember", Nested(json_detail::kMaxJsonDepth, "")}}),
        Nested(100'000, ""),
    };
    for (const std::string& json : fails)
        EXPECT_THROW(ReadJson<FirstThreeFieldRecord>(json), JsonRecordError) << json;

    // Numbers and flags take only their own JSON kind.
    const std::pair<std::string_view, std::string_view> wide_fails[] = {
        {t::kNumberMembers[0], "\"5\""},
        {t::kNumberMembers[0], "1.5"},
        {t::kNumberMembers[7], "2147483648"},
        {t::kNumberMembers[7], "-2147483649"},
        {t::kFlagMembers[0], "1"},
        {t::kTextMembers[0], "[]"},
        {t::kExtraMember, "{}"},
    };
    // Each text holds a single member, so a failure can come only from that value. 2147483648 and
    // -2147483649 lie just outside the range of a 32-bit int.
    for (const auto& [name, value] : wide_fails) {
        const std::string json = Obj({{name, value}});
        EXPECT_THROW(ReadJson<WideRecord>(json), JsonRecordError) << json;
    }
}

TEST(JsonRecordRead, MissingOrNullMembersKeepTheConstructorDefaults) {
    // The lowest int, -2147483648, must still be accepted, and a null number or text leaves the
    // default in place just as a missing member does.
    const auto eleven = ReadJson<ElevenFieldRecord>(
        "{" + Member(t::kNumberMembers[0], "null") + "," +
        Member(t::kNumberMembers[1], "-2147483648") + "," + Member(t::kTextMembers[0], "null") +
        "," + Member(t::kTextMembers[8], "\"neun\"") + "}");
    // ReadJson gives an optional that is empty for a top-level null, so it is checked before it is
    // dereferenced below.
    ASSERT_TRUE(eleven);
    ElevenFieldRecord expected;
    // Written as a subtraction because 2147483648 does not fit an int: the literal would take a
    // wider type before the minus sign applied.
    expected.Number2 = -2147483647 - 1;
    expected.Text9 = "neun";
    EXPECT_EQ(*eleven, expected);

    EXPECT_EQ(ReadJson<FiveFieldRecord>("{}"), FiveFieldRecord{});
    EXPECT_EQ(
        ReadJson<SecondThreeFieldRecord>("{" + Member(t::kSecondMember, "\"2\"") + "}")->Second,
        "2");
    EXPECT_FALSE(ReadJson<ThirdThreeFieldRecord>("{}")->First.has_value());
}

}  // namespace
}  // namespace exhibra::service
