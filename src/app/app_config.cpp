#include "app/app_config.h"

#include <plist/plist.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

namespace exhibra::app {
namespace {

struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};

}  // namespace

std::map<std::string, std::string> ReadConfigurationTexts(const std::filesystem::path& file) {
    std::map<std::string, std::string> result;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return result;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    plist_t raw = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &raw);
    std::unique_ptr<void, PlistFree> root(raw);
    if (!root || plist_get_node_type(raw) != PLIST_DICT)
        return result;
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(raw, &iter);
    for (;;) {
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
        std::free(key);
    }
    std::free(iter);
    return result;
}

}  // namespace exhibra::app
