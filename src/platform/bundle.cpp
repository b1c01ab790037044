/*
 * Locates resource files in a bundle folder and reads the preference specifiers out of a settings
 * property list. The two jobs are independent: ReadSettingsBundle takes whatever path its caller
 * passes, which may come from PathForResource.
 */
#include "platform/bundle.h"

#include "platform/paths.h"
#include "platform/property_list.h"

namespace exhibra::platform {

Bundle Bundle::Main() {
    return Bundle(BundleFolder());
}

std::optional<std::filesystem::path> Bundle::PathForResource(std::string_view name,
                                                             std::string_view extension) const {
    std::string file(name);
    if (!extension.empty()) {
        file += '.';
        file += extension;
    }
    // Resource names are plain file names; nothing may lead out of the bundle.
    if (file.empty() || file.find('/') != std::string::npos || file == "." || file == "..") {
        return std::nullopt;
    }
    // The order decides which file wins: "Root" with "plist" is looked up as Root.plist at the top
    // first, and in Settings.bundle only when that is not a regular file.
    for (const std::filesystem::path& folder : {folder_, folder_ / "Settings.bundle"}) {
        std::filesystem::path candidate = folder / file;
        std::error_code error;
        // The overload with an error code does not throw for a path that cannot be examined; such
        // a path counts as not found.
        if (std::filesystem::is_regular_file(candidate, error))
            return candidate;
    }
    return std::nullopt;
}

std::optional<std::vector<PreferenceSpecifier>> ReadSettingsBundle(
    const std::filesystem::path& plist_file) {
    plist::Node root = plist::ReadFile(plist_file);
    // `dict`, `list` and each `item` point into the tree held by `root`, so they are not freed
    // here and are valid only while `root` lives.
    auto* dict = static_cast<plist_t>(root.get());
    if (dict == nullptr || plist_get_node_type(dict) != PLIST_DICT)
        return std::nullopt;
    std::vector<PreferenceSpecifier> specifiers;
    plist_t list = plist_dict_get_item(dict, "PreferenceSpecifiers");
    // A list of the wrong type reads as empty too, while a wrong root gives nullopt.
    if (list == nullptr || plist_get_node_type(list) != PLIST_ARRAY)
        return specifiers;
    uint32_t count = plist_array_get_size(list);
    for (uint32_t i = 0; i < count; ++i) {
        plist_t item = plist_array_get_item(list, i);
        // Entries that are not dictionaries still take a place, with nothing set, so that the
        // reader sees the list as written.
        PreferenceSpecifier specifier;
        if (item != nullptr && plist_get_node_type(item) == PLIST_DICT) {
            specifier.type = plist::StringOf(plist_dict_get_item(item, "Type"));
            specifier.title = plist::StringOf(plist_dict_get_item(item, "Title"));
            specifier.key = plist::StringOf(plist_dict_get_item(item, "Key"));
            specifier.default_value = plist::ToValue(plist_dict_get_item(item, "DefaultValue"));
        }
        specifiers.push_back(std::move(specifier));
    }
    return specifiers;
}

}  // namespace exhibra::platform
