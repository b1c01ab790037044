/*
 * Keeps the settings mode and the session-value override in memory, as a copy of what the settings
 * bundle and the user defaults hold. RegisterDefaults takes the mode's default from the bundle and
 * registers it; Reload then replaces both values with what the user defaults return. Session code
 * reads the override from here, but it tests the mode by its applied name through IsSessionMode,
 * not by the enum.
 */
#include "app/app_settings.h"

#include <string>
#include <variant>

#include "app/texts.h"
#include "platform/bundle.h"
#include "platform/host.h"

namespace exhibra::app {
namespace {

// Read and written on the main thread only.
struct SettingsState {
    SettingsMode mode = SettingsMode::Standard;
    // Starts as an empty text, not as nullopt; OnSessionInfo treats both as no override and uses
    // the value from the store's record.
    std::optional<std::string> session_value_override = std::string();
};

SettingsState& State() {
    static SettingsState state;
    return state;
}

// A real number loses its fraction, so 2.9 becomes 2; a value of another type gives nullopt.
std::optional<int64_t> NumberOf(const platform::DefaultsValue& value) {
    if (const auto* integer = std::get_if<int64_t>(&value))
        return *integer;
    if (const auto* real = std::get_if<double>(&value))
        return static_cast<int64_t>(*real);
    return std::nullopt;
}

}  // namespace

std::string SettingsModeName(SettingsMode mode) {
    switch (mode) {
        case SettingsMode::Standard:
            return std::string(texts::StandardModeName);
        case SettingsMode::Kiosk:
            return std::string(texts::FirstSessionMode);
        case SettingsMode::GuidedKiosk:
            return std::string(texts::SecondSessionMode);
        case SettingsMode::Staff:
            return std::string(texts::StaffModeName);
    }
    // Reached when a stored number matches no member, since the casts below accept any: 7 gives
    // "7", which IsSessionMode then has to compare like any other name.
    return std::to_string(static_cast<int32_t>(mode));
}

// The comparison is exact. For other names the scheduled reset, the watchdog's reload and
// ResetSession do nothing to the session.
bool IsSessionMode(std::string_view mode_name) {
    return mode_name == texts::FirstSessionMode || mode_name == texts::SecondSessionMode;
}

SettingsMode AppSettings::Mode() {
    return State().mode;
}
void AppSettings::SetMode(SettingsMode mode) {
    State().mode = mode;
}
std::optional<std::string> AppSettings::SessionValueOverride() {
    return State().session_value_override;
}
void AppSettings::SetSessionValueOverride(std::optional<std::string> value) {
    State().session_value_override = std::move(value);
}

void AppSettings::RegisterDefaults() {
    auto& host = platform::CurrentHost();
    auto& defaults = host.Defaults();
    const auto plist = host.MainBundle().PathForResource(texts::SettingsPlistName);
    const auto specifiers = plist ? platform::ReadSettingsBundle(*plist)
                                  : std::optional<std::vector<platform::PreferenceSpecifier>>();
    if (specifiers) {
        for (const auto& specifier : *specifiers) {
            // Entries such as group headings carry no key and hold no setting.
            if (!specifier.key)
                continue;
            if (*specifier.key == texts::ModeKey) {
                // The bundle always gives a number; anything else leaves the mode as it is.
                if (specifier.default_value) {
                    if (const auto number = NumberOf(*specifier.default_value))
                        State().mode = static_cast<SettingsMode>(static_cast<int32_t>(*number));
                }
            } else if (*specifier.key == texts::OverrideKey) {
                // The text comes from the user defaults, not from the entry's own default value;
                // the bundle only decides whether it is read.
                State().session_value_override =
                    defaults.StringForKey(std::string(texts::OverrideKey));
            }
        }
    }
    // Runs without a bundle too, and then registers the mode held so far.
    defaults.RegisterDefaults(
        {{std::string(texts::ModeKey), static_cast<int64_t>(static_cast<int32_t>(State().mode))}});
}

void AppSettings::Reload() {
    auto& defaults = platform::CurrentHost().Defaults();
    // Overwrites whatever SetMode or RegisterDefaults left in memory.
    State().mode = static_cast<SettingsMode>(
        static_cast<int32_t>(defaults.IntegerForKey(std::string(texts::ModeKey))));
    State().session_value_override = defaults.StringForKey(std::string(texts::OverrideKey));
}

void AppSettings::Reset() {
    State() = SettingsState{};
}

}  // namespace exhibra::app
