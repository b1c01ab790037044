// libplist helpers shared by the user defaults and the settings bundle reader (internal).
#pragma once

#include <plist/plist.h>

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/user_defaults.h"

namespace exhibra::platform::plist {

struct Free {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using Node = std::unique_ptr<void, Free>;

// Property lists we read are small (the user defaults and the settings bundle hold a few
// settings, flat or one list of dictionaries deep). libplist's parsers recurse once per level and
// build a binary list's shared values once per reference, so a file is checked against these
// before libplist sees it.
inline constexpr size_t kMaxPlistBytes = 1024 * 1024;
// Values within values, the top one counted, in either form: the longest chain of values from
// the top one to a leaf (a dictionary's key counts as a value, as the binary form stores it).
inline constexpr size_t kMaxPlistDepth = 32;

// Reads an XML or binary property list. Null when the file is missing (`failure`, when given,
// left empty) or cannot be read: too large, nested too deep, no property list (`failure` says
// why).
Node ReadFile(const std::filesystem::path& file, std::string* failure = nullptr);
// Why `bytes` would not be handed to libplist: the checks above; empty when they pass.
std::string CheckBounds(std::string_view bytes);
// The bytes of a file holding `node`: XML when that reads back as the same values within the
// bounds above, else the binary form on the same terms. Nullopt when neither does (`failure`
// says why).
std::optional<std::string> Encode(plist_t node, std::string* failure = nullptr);
// The same kind and content, values within values too; a dictionary's order does not count.
bool Equal(plist_t a, plist_t b);
// A value of a kind the defaults hold; nullopt for other kinds (dates, data, containers).
std::optional<DefaultsValue> ToValue(plist_t node);
plist_t FromValue(const DefaultsValue& value);
std::optional<std::string> StringOf(plist_t node);

}  // namespace exhibra::platform::plist
