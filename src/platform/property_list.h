// libplist helpers shared by the user defaults and the settings bundle reader (internal).
#pragma once

#include <plist/plist.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/user_defaults.h"

namespace exhibra::platform::plist {

struct Free {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using Node = std::unique_ptr<void, Free>;

// Reads an XML or binary property list; null when the file is missing or does not parse.
Node ReadFile(const std::filesystem::path& file);
// A value of a kind the defaults hold; nullopt for other kinds (dates, data, containers).
std::optional<DefaultsValue> ToValue(plist_t node);
plist_t FromValue(const DefaultsValue& value);
std::optional<std::string> StringOf(plist_t node);
// The XML text of a dictionary of values.
std::string DictionaryXml(const std::map<std::string, DefaultsValue>& values);
std::map<std::string, DefaultsValue> DictionaryValues(plist_t dict);

}  // namespace exhibra::platform::plist
