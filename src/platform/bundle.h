// The main bundle: the installed resource folder and the property lists in it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/user_defaults.h"

namespace exhibra::platform {

class Bundle {
  public:
    // The bundle at BundleFolder() (platform/paths.h).
    static Bundle Main();
    explicit Bundle(std::filesystem::path folder) : folder_(std::move(folder)) {}

    const std::filesystem::path& Path() const { return folder_; }
    // The resource `name` (with `extension` appended after a dot when not empty), found at the
    // bundle's top or in its Settings.bundle folder; nullopt when it does not exist.
    std::optional<std::filesystem::path> PathForResource(std::string_view name,
                                                         std::string_view extension = {}) const;

  private:
    std::filesystem::path folder_;
};

// One entry of a settings bundle's preference-specifier list; absent or ill-typed entries are
// nullopt.
struct PreferenceSpecifier {
    std::optional<std::string> type;
    std::optional<std::string> title;
    std::optional<std::string> key;
    std::optional<DefaultsValue> default_value;
};

// The root property list of a settings bundle: its specifier list. Nullopt when the file is
// missing, not a property list, or not a dictionary; an absent specifier list reads as empty.
std::optional<std::vector<PreferenceSpecifier>> ReadSettingsBundle(
    const std::filesystem::path& plist);

}  // namespace exhibra::platform
