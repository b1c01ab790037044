#include "service/json_records.h"

#include <limits>

namespace exhibra::service::json_detail {
namespace {

[[noreturn]] void WrongKind(std::string_view name, const nlohmann::json& value,
                            std::string_view wanted) {
    throw JsonRecordError(std::string("JSON member \"") + std::string(name) + "\" is " +
                          value.type_name() + ", not " + std::string(wanted));
}

// Text properties take any scalar the way a lenient reader would: strings as they are,
// numbers and truth values as their JSON text. Objects and arrays do not fit.
std::string ScalarText(const nlohmann::json& value, std::string_view name) {
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_number() || value.is_boolean())
        return value.dump();
    WrongKind(name, value, "a string");
}

}  // namespace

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
    if (value.is_number_unsigned()) {
        const auto number = value.get<uint64_t>();
        if (number <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
            out = static_cast<int32_t>(number);
            return;
        }
    } else if (value.is_number_integer()) {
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

nlohmann::json Parse(std::string_view text) {
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& error) {
        throw JsonRecordError(error.what());
    }
}

}  // namespace exhibra::service::json_detail
