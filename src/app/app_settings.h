// The user's settings (settings mode and session-value override) and the settings modes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace exhibra::app {

// Values the settings bundle offers for the mode key. The application compares names.
enum class SettingsMode : int32_t { Standard = 0, Kiosk = 1, GuidedKiosk = 2, Staff = 3 };

// The member's name, or the decimal text of a value that is no member.
std::string SettingsModeName(SettingsMode mode);
// Whether the applied mode name is one of the two session modes.
bool IsSessionMode(std::string_view mode_name);

class AppSettings {
  public:
    static SettingsMode Mode();
    static void SetMode(SettingsMode mode);
    // Nullopt when the user defaults hold no text for the override key.
    static std::optional<std::string> SessionValueOverride();
    static void SetSessionValueOverride(std::optional<std::string> value);

    // Reads the settings bundle's mode default and registers it with the user defaults.
    static void RegisterDefaults();
    // Reads both settings from the user defaults.
    static void Reload();

    // Start values, as a new process has them.
    static void Reset();
};

}  // namespace exhibra::app
