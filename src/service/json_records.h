// The records that travel only as JSON, and their compact JSON form.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "service/texts.h"

namespace exhibra::service {

// Each record lists its members once, in declaration order, through `Members(self, visit)`:
// the writer and the reader below both walk that list.

struct PostValueBody {
    std::optional<std::string> Value;

    template <typename Self, typename Visit>
    static void Members(Self& self, Visit&& visit) {
        visit(texts::kValueMember, self.Value);
    }
    friend bool operator==(const PostValueBody&, const PostValueBody&) = default;
};

// Three absent-by-default texts; the three records of this shape differ only in their use,
// so each is its own type over one definition.
template <int Kind>
struct ThreeFieldRecordOf {
    std::optional<std::string> First;
    std::optional<std::string> Second;
    std::optional<std::string> Third;

    template <typename Self, typename Visit>
    static void Members(Self& self, Visit&& visit) {
        visit(texts::kFirstMember, self.First);
        visit(texts::kSecondMember, self.Second);
        visit(texts::kThirdMember, self.Third);
    }
    friend bool operator==(const ThreeFieldRecordOf&, const ThreeFieldRecordOf&) = default;
};

// The session information the service answers the posted value with.
using FirstThreeFieldRecord = ThreeFieldRecordOf<1>;
// Nothing in the system reads or writes these two, nor the three records below; their
// values are texts.
using SecondThreeFieldRecord = ThreeFieldRecordOf<2>;
using ThirdThreeFieldRecord = ThreeFieldRecordOf<3>;

struct FiveFieldRecord {
    std::optional<std::string> First;
    std::optional<std::string> Second;
    std::optional<std::string> Third;
    std::optional<std::string> Fourth;
    std::optional<std::string> Fifth;

    template <typename Self, typename Visit>
    static void Members(Self& self, Visit&& visit) {
        visit(texts::kFirstMember, self.First);
        visit(texts::kSecondMember, self.Second);
        visit(texts::kThirdMember, self.Third);
        visit(texts::kFourthMember, self.Fourth);
        visit(texts::kFifthMember, self.Fifth);
    }
    friend bool operator==(const FiveFieldRecord&, const FiveFieldRecord&) = default;
};

struct ElevenFieldRecord {
    int32_t Number1 = 0;
    int32_t Number2 = 0;
    std::string Text1, Text2, Text3, Text4, Text5, Text6, Text7, Text8, Text9;

    template <typename Self, typename Visit>
    static void Members(Self& self, Visit&& visit) {
        using texts::kNumberMembers, texts::kTextMembers;
        visit(kNumberMembers[0], self.Number1);
        visit(kNumberMembers[1], self.Number2);
        visit(kTextMembers[0], self.Text1);
        visit(kTextMembers[1], self.Text2);
        visit(kTextMembers[2], self.Text3);
        visit(kTextMembers[3], self.Text4);
        visit(kTextMembers[4], self.Text5);
        visit(kTextMembers[5], self.Text6);
        visit(kTextMembers[6], self.Text7);
        visit(kTextMembers[7], self.Text8);
        visit(kTextMembers[8], self.Text9);
    }
    friend bool operator==(const ElevenFieldRecord&, const ElevenFieldRecord&) = default;
};

struct WideRecord {
    std::string Text1;
    int32_t Number1 = 0;
    std::string Text2;
    int32_t Number2 = 0;
    std::string Text3, Text4, Text5, Text6, Text7, Text8, Text9;
    bool Flag1 = false;
    bool Flag2 = false;
    std::string Text10, Text11, Text12;
    bool Flag3 = false;
    bool Flag4 = false;
    std::optional<std::string> Extra;
    std::string Text13, Text14;
    int32_t Number3 = 0, Number4 = 0, Number5 = 0, Number6 = 0, Number7 = 0, Number8 = 0;
    bool Flag5 = false;

    template <typename Self, typename Visit>
    static void Members(Self& self, Visit&& visit) {
        using texts::kFlagMembers, texts::kNumberMembers, texts::kTextMembers;
        visit(kTextMembers[0], self.Text1);
        visit(kNumberMembers[0], self.Number1);
        visit(kTextMembers[1], self.Text2);
        visit(kNumberMembers[1], self.Number2);
        visit(kTextMembers[2], self.Text3);
        visit(kTextMembers[3], self.Text4);
        visit(kTextMembers[4], self.Text5);
        visit(kTextMembers[5], self.Text6);
        visit(kTextMembers[6], self.Text7);
        visit(kTextMembers[7], self.Text8);
        visit(kTextMembers[8], self.Text9);
        visit(kFlagMembers[0], self.Flag1);
        visit(kFlagMembers[1], self.Flag2);
        visit(kTextMembers[9], self.Text10);
        visit(kTextMembers[10], self.Text11);
        visit(kTextMembers[11], self.Text12);
        visit(kFlagMembers[2], self.Flag3);
        visit(kFlagMembers[3], self.Flag4);
        visit(texts::kExtraMember, self.Extra);
        visit(kTextMembers[12], self.Text13);
        visit(kTextMembers[13], self.Text14);
        visit(kNumberMembers[2], self.Number3);
        visit(kNumberMembers[3], self.Number4);
        visit(kNumberMembers[4], self.Number5);
        visit(kNumberMembers[5], self.Number6);
        visit(kNumberMembers[6], self.Number7);
        visit(kNumberMembers[7], self.Number8);
        visit(kFlagMembers[4], self.Flag5);
    }
    friend bool operator==(const WideRecord&, const WideRecord&) = default;
};

// JSON text that does not fit the record.
class JsonRecordError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

namespace json_detail {
using Ordered = nlohmann::ordered_json;
Ordered ToJson(const std::optional<std::string>& value);
Ordered ToJson(const std::string& value);
Ordered ToJson(int32_t value);
Ordered ToJson(bool value);
// A JSON null leaves the property as it is; a value of the wrong kind throws JsonRecordError.
void FromJson(const nlohmann::json& value, std::string_view name, std::optional<std::string>& out);
void FromJson(const nlohmann::json& value, std::string_view name, std::string& out);
void FromJson(const nlohmann::json& value, std::string_view name, int32_t& out);
void FromJson(const nlohmann::json& value, std::string_view name, bool& out);

// Arrays and objects nest at most this deep in JSON text that is read; deeper text is refused.
// A record is one object whose members are scalars (depth 1), and members that match no
// property are dropped unread, so no answer a record reads from needs more; the bound keeps the
// parser's own stack small whatever the text.
inline constexpr size_t kMaxJsonDepth = 64;

// The top-level object's members named in `names`, in that order (the last of a repeated name
// wins; an array or an object stands as an empty one of its kind), read without building the
// document: every other value is checked and dropped. Nullopt for the literal null; text that is
// not JSON, too deep, or no object throws JsonRecordError.
using Members = std::vector<std::optional<nlohmann::json>>;
std::optional<Members> ReadMembers(std::string_view text,
                                   const std::vector<std::string_view>& names);
}  // namespace json_detail

// One compact JSON object: no white space, members in declaration order, absent as null.
template <typename Record>
std::string WriteJson(const Record& record) {
    json_detail::Ordered object = json_detail::Ordered::object();
    Record::Members(record, [&object](std::string_view name, const auto& value) {
        object[std::string(name)] = json_detail::ToJson(value);
    });
    return object.dump();
}

// Reads JSON text into a new record: members matched by exact name, others ignored, missing or
// null members leave the constructor's defaults. The literal null gives no record. Text that is
// not JSON, not an object, or has a value of the wrong kind for a property throws.
template <typename Record>
std::optional<Record> ReadJson(std::string_view text) {
    Record record;
    std::vector<std::string_view> names;
    Record::Members(record, [&names](std::string_view name, auto&) { names.push_back(name); });
    const auto members = json_detail::ReadMembers(text, names);
    if (!members)
        return std::nullopt;
    size_t index = 0;
    Record::Members(record, [&members, &index](std::string_view name, auto& value) {
        if (const auto& member = (*members)[index++])
            json_detail::FromJson(*member, name, value);
    });
    return record;
}

}  // namespace exhibra::service
