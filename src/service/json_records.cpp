/*
 * Turns single property values into JSON and back, and pulls just the wanted top-level members out
 * of a JSON text. When a record is read, ReadMembers drives MemberReader through nlohmann's event
 * parser and returns one slot per name; each filled slot then goes to the FromJson overload for
 * its property's type. The scan checks syntax, depth and the root's kind, while a member's own
 * kind is judged only in FromJson. Writing uses the ToJson overloads alone.
 */
#include "service/json_records.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <utility>

#include <fmt/format.h>

namespace exhibra::service::json_detail {
namespace {

// The library's type name covers all numbers, so 3000000000 for an int32_t property is reported as
// "number, not a 32-bit integer".
[[noreturn]] void WrongKind(std::string_view name, const nlohmann::json& value,
                            std::string_view wanted) {
    throw JsonRecordError(std::string("JSON member \"") + std::string(name) + "\" is " +
                          value.type_name() + ", not " + std::string(wanted));
}

// Text properties take any scalar the way a lenient reader would: strings as they are,
// numbers and truth values as their JSON text. Objects and arrays do not fit.
std::string ScalarText(const nlohmann::json& value, std::string_view name) {
    // Taken directly, since dump() would add quotes and escapes.
    if (value.is_string())
        return value.get<std::string>();
    // A fraction is written anew from its parsed double, so 1.50 comes out as "1.5".
    if (value.is_number() || value.is_boolean())
        return value.dump();
    WrongKind(name, value, "a string");
}

}  // namespace

// An empty optional becomes an explicit null, which keeps the member in the written object.
Ordered ToJson(const std::optional<std::string>& value) {
    return value ? Ordered(*value) : Ordered(nullptr);
}
Ordered ToJson(const std::string& value) {
    return Ordered(value);
}
Ordered ToJson(int32_t value) {
    return Ordered(value);
}
Ordered ToJson(bool value) {
    return Ordered(value);
}

void FromJson(const nlohmann::json& value, std::string_view name, std::optional<std::string>& out) {
    if (!value.is_null())
        out = ScalarText(value, name);
}

void FromJson(const nlohmann::json& value, std::string_view name, std::string& out) {
    if (!value.is_null())
        out = ScalarText(value, name);
}

void FromJson(const nlohmann::json& value, std::string_view name, int32_t& out) {
    if (value.is_null())
        return;
    // Must come before the signed test, which also accepts unsigned values: 18446744073709551615
    // read as int64_t would turn into -1 and pass the range check.
    if (value.is_number_unsigned()) {
        const auto number = value.get<uint64_t>();
        if (number <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
            out = static_cast<int32_t>(number);
            return;
        }
    } else if (value.is_number_integer()) {
        // Negative integers land here: -2147483648 fits, -2147483649 falls through to the throw.
        // So does 3.0, a float that matches neither branch.
        const auto number = value.get<int64_t>();
        if (number >= std::numeric_limits<int32_t>::min() &&
            number <= std::numeric_limits<int32_t>::max()) {
            out = static_cast<int32_t>(number);
            return;
        }
    }
    WrongKind(name, value, "a 32-bit integer");
}

void FromJson(const nlohmann::json& value, std::string_view name, bool& out) {
    if (value.is_null())
        return;
    if (!value.is_boolean())
        WrongKind(name, value, "a boolean");
    out = value.get<bool>();
}

namespace {

// The reader behind ReadMembers: it keeps only the values of the wanted members of the top-level
// object, so reading costs the text and one token whatever its shape.
class MemberReader final : public nlohmann::json_sax<nlohmann::json> {
  public:
    explicit MemberReader(const std::vector<std::string_view>& names)
        : names_(names), members_(names.size()) {}

    bool null() override {
        return Value(nlohmann::json::value_t::null, [] { return nullptr; });
    }
    bool boolean(bool value) override {
        return Value(nlohmann::json::value_t::boolean, [value] { return value; });
    }
    bool number_integer(number_integer_t value) override {
        return Value(nlohmann::json::value_t::number_integer, [value] { return value; });
    }
    bool number_unsigned(number_unsigned_t value) override {
        return Value(nlohmann::json::value_t::number_unsigned, [value] { return value; });
    }
    bool number_float(number_float_t value, const string_t&) override {
        return Value(nlohmann::json::value_t::number_float, [value] { return value; });
    }
    // The string is moved out of the parser's token only if Value calls the lambda, so unwanted
    // strings cost no copy.
    bool string(string_t& value) override {
        return Value(nlohmann::json::value_t::string, [&value] { return std::move(value); });
    }
    bool binary(binary_t&) override {
        return Value(nlohmann::json::value_t::binary, [] { return nlohmann::json::binary({}); });
    }

    bool start_object(std::size_t) override { return Open(nlohmann::json::value_t::object); }
    bool key(string_t& name) override {
        wanted_ = -1;
        if (depth_ == 1) {
            // The first match wins, so a name listed twice in `names` fills only its first slot.
            const auto found = std::find(names_.begin(), names_.end(), name);
            if (found != names_.end())
                wanted_ = found - names_.begin();
        }
        return true;
    }
    bool end_object() override { return Close(); }
    bool start_array(std::size_t) override { return Open(nlohmann::json::value_t::array); }
    bool end_array() override { return Close(); }

    bool parse_error(std::size_t, const std::string&,
                     const nlohmann::detail::exception& error) override {
        // Throwing ends the parse here, so ReadMembers need not look at sax_parse's result.
        throw JsonRecordError(error.what());
    }

    // After a complete parse.
    std::optional<Members> Result() && {
        if (root_ == nlohmann::json::value_t::null)
            return std::nullopt;
        if (root_ != nlohmann::json::value_t::object)
            throw JsonRecordError("JSON text is not an object");
        return std::move(members_);
    }

  private:
    // A value, or the start of one, where a member's value may stand: kept, made by `make`, when
    // it is a wanted member's.
    template <typename Make>
    bool Value(nlohmann::json::value_t kind, Make&& make) {
        // With "a" and "b" wanted, {"a":{"b":1}} stores an empty object for "a" at depth 1; the
        // inner "b" is at depth 2 and its slot stays empty. A repeated name overwrites its slot,
        // even with null.
        if (depth_ == 0)
            root_ = kind;
        else if (depth_ == 1 && wanted_ >= 0)
            members_[static_cast<size_t>(wanted_)] = nlohmann::json(make());
        wanted_ = -1;
        return true;
    }

    bool Open(nlohmann::json::value_t kind) {
        // The 64th nested container still opens; the 65th finds depth_ at 64 and is refused.
        if (depth_ == kMaxJsonDepth)
            throw JsonRecordError(
                fmt::format("JSON text nests deeper than {} arrays and objects", kMaxJsonDepth));
        // Runs before depth_ grows, because the container is itself a value of the enclosing
        // level; later, the root's kind would go unrecorded. A json built from a bare kind is an
        // empty value of that kind.
        Value(kind, [kind] { return kind; });
        ++depth_;
        return true;
    }

    bool Close() {
        --depth_;
        wanted_ = -1;
        return true;
    }

    // Held by reference: the caller's vector must outlive the reader.
    const std::vector<std::string_view>& names_;
    Members members_;
    nlohmann::json::value_t root_ = nlohmann::json::value_t::discarded;
    size_t depth_ = 0;
    std::ptrdiff_t wanted_ = -1;  // the wanted member whose value comes next
};

}  // namespace

std::optional<Members> ReadMembers(std::string_view text,
                                   const std::vector<std::string_view>& names) {
    MemberReader reader(names);
    nlohmann::json::sax_parse(text, &reader);
    return std::move(reader).Result();
}

}  // namespace exhibra::service::json_detail
