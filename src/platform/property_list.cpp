#include "platform/property_list.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>

namespace exhibra::platform::plist {

Node ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return nullptr;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty() || bytes.size() > std::numeric_limits<uint32_t>::max())
        return nullptr;
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    return Node(root);
}

std::optional<DefaultsValue> ToValue(plist_t node) {
    if (node == nullptr)
        return std::nullopt;
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            uint8_t value = 0;
            plist_get_bool_val(node, &value);
            return DefaultsValue(value != 0);
        }
        case PLIST_UINT: {
            // This libplist keeps integers unsigned; negative numbers round-trip as two's
            // complement.
            uint64_t value = 0;
            plist_get_uint_val(node, &value);
            return DefaultsValue(static_cast<int64_t>(value));
        }
        case PLIST_REAL: {
            double value = 0;
            plist_get_real_val(node, &value);
            return DefaultsValue(value);
        }
        case PLIST_STRING:
            if (auto text = StringOf(node))
                return DefaultsValue(*text);
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

std::optional<std::string> StringOf(plist_t node) {
    if (node == nullptr || plist_get_node_type(node) != PLIST_STRING)
        return std::nullopt;
    char* text = nullptr;
    plist_get_string_val(node, &text);
    if (text == nullptr)
        return std::nullopt;
    std::string result(text);
    std::free(text);
    return result;
}

plist_t FromValue(const DefaultsValue& value) {
    if (const bool* b = std::get_if<bool>(&value))
        return plist_new_bool(*b ? 1 : 0);
    if (const int64_t* i = std::get_if<int64_t>(&value)) {
        return plist_new_uint(static_cast<uint64_t>(*i));
    }
    if (const double* d = std::get_if<double>(&value))
        return plist_new_real(*d);
    return plist_new_string(std::get<std::string>(value).c_str());
}

std::string DictionaryXml(const std::map<std::string, DefaultsValue>& values) {
    Node dict(plist_new_dict());
    for (const auto& [key, value] : values) {
        plist_dict_set_item(dict.get(), key.c_str(), FromValue(value));
    }
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(dict.get(), &xml, &length);
    std::string text = xml != nullptr ? std::string(xml, length) : std::string();
    if (xml != nullptr)
        plist_to_xml_free(xml);
    return text;
}

std::map<std::string, DefaultsValue> DictionaryValues(plist_t dict) {
    std::map<std::string, DefaultsValue> values;
    if (dict == nullptr || plist_get_node_type(dict) != PLIST_DICT)
        return values;
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(dict, &iter);
    if (iter == nullptr)
        return values;
    for (;;) {
        char* key = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(dict, iter, &key, &item);
        if (key == nullptr || item == nullptr) {
            std::free(key);
            break;
        }
        if (auto value = ToValue(item))
            values.emplace(key, std::move(*value));
        std::free(key);
    }
    std::free(iter);
    return values;
}

}  // namespace exhibra::platform::plist
