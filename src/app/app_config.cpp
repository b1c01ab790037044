/*
 * Reads a property list through the platform reader, then walks its top dictionary with libplist's
 * C iterator and copies the string entries into a map. The root node keeps ownership of the tree
 * throughout.
 */
#include "app/app_config.h"

#include <plist/plist.h>

#include <cstdlib>

#include "platform/property_list.h"

namespace exhibra::app {

std::map<std::string, std::string> ReadConfigurationTexts(const std::filesystem::path& file) {
    std::map<std::string, std::string> result;
    // Within the bounds every property list we read keeps.
    const platform::plist::Node root = platform::plist::ReadFile(file);
    auto* raw = static_cast<plist_t>(root.get());
    if (raw == nullptr || plist_get_node_type(raw) != PLIST_DICT)
        return result;
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(raw, &iter);
    for (;;) {
        // Both are reset on each pass, as a key still null after the call marks the end.
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(raw, iter, &key, &value);
        if (key == nullptr)
            break;
        if (value != nullptr && plist_get_node_type(value) == PLIST_STRING) {
            char* text = nullptr;
            plist_get_string_val(value, &text);
            if (text != nullptr) {
                result[key] = text;
                std::free(text);
            }
        }
        // libplist hands over the key and the text as copies to free, while the value still
        // belongs to the dictionary.
        std::free(key);
    }
    std::free(iter);
    return result;
}

}  // namespace exhibra::app
