/*
 * Builds two property lists with libplist and writes them as XML: the configuration that names the
 * demo's addresses, and the defaults of the settings. A node added to a dict or array belongs to
 * it, so WriteDemoBundle hands each finished root to WritePlist, which frees the whole tree. The
 * folders are made first, because opening a file for writing creates no folder.
 */
#include "demo_bundle.h"

#include <plist/plist.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "app/texts.h"

namespace exhibra::demo {
namespace {

// Takes ownership of `root` and frees it also when it throws; the caller must not touch it
// afterwards.
void WritePlist(plist_t root, const std::filesystem::path& file) {
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root, &xml, &length);
    plist_free(root);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    const bool written = xml != nullptr && out.write(xml, length);
    std::free(xml);
    if (!written)
        throw std::runtime_error("cannot write " + file.string());
}

// A string_view need not end in a zero byte, which the C interface requires, so both texts go
// through a std::string.
void SetText(plist_t dict, std::string_view key, std::string_view value) {
    plist_dict_set_item(dict, std::string(key).c_str(),
                        plist_new_string(std::string(value).c_str()));
}

// `value` becomes part of the returned dict, and its node type is kept: a number for the mode, a
// text for the override.
plist_t Specifier(const char* type, const char* title, std::string_view key, plist_t value) {
    plist_t item = plist_new_dict();
    plist_dict_set_item(item, "Type", plist_new_string(type));
    plist_dict_set_item(item, "Title", plist_new_string(title));
    SetText(item, "Key", key);
    plist_dict_set_item(item, "DefaultValue", value);
    return item;
}

}  // namespace

void WriteDemoBundle(const std::filesystem::path& bundle, const DemoUrls& urls) {
    std::filesystem::create_directories(bundle / "Settings.bundle");

    plist_t config = plist_new_dict();
    SetText(config, app::texts::ConfigStartUrlKey, urls.start);
    SetText(config, app::texts::ConfigHomeUrlKey, urls.home);
    SetText(config, app::texts::ConfigServiceBaseUrlKey, urls.service);
    SetText(config, app::texts::ConfigAppIdentifierKey, app::texts::DefaultAppIdentifier);
    if (!urls.peer_broadcast.empty())
        SetText(config, app::texts::ConfigPeerBroadcastAddressKey, urls.peer_broadcast);
    // The port is stored as text, 45000 as "45000"; 0 leaves the key out.
    if (urls.peer_port != 0)
        SetText(config, app::texts::ConfigPeerPortKey, std::to_string(urls.peer_port));
    WritePlist(config, bundle / std::string(app::texts::ConfigFileName));

    // The standard mode (0) and no session value override, as a fresh install has them.
    plist_t specifiers = plist_new_array();
    plist_array_append_item(specifiers, Specifier("PSMultiValueSpecifier", "Mode",
                                                  app::texts::ModeKey, plist_new_uint(0)));
    plist_array_append_item(specifiers, Specifier("PSTextFieldSpecifier", "Session value override",
                                                  app::texts::OverrideKey, plist_new_string("")));
    plist_t settings = plist_new_dict();
    plist_dict_set_item(settings, "PreferenceSpecifiers", specifiers);
    WritePlist(settings, bundle / "Settings.bundle" / std::string(app::texts::SettingsPlistName));
}

}  // namespace exhibra::demo
