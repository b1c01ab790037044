// User defaults kept in a property-list file, with registered defaults and a change notice.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "platform/notification_center.h"

namespace exhibra::platform {

// Posted on the notification center when a value changes, by this process or in the file.
inline constexpr const char* kUserDefaultsDidChangeNotification = "UserDefaultsDidChange";

using DefaultsValue = std::variant<bool, int64_t, double, std::string>;

// Thread-safe. Registered defaults live in memory only and answer when the file holds no value.
class UserDefaults {
  public:
    // Reads the file when it exists; a missing file starts empty. A file that cannot be read
    // (see plist::ReadFile: too large, nested too deep, no dictionary) is logged and kept
    // aside as <file>.unreadable (or .unreadable-2, ...; never over another), and the defaults
    // start empty; Synchronize does the same with what it finds.
    UserDefaults(std::filesystem::path file, NotificationCenter* notifications);

    // <XDG config dir>/exhibra/defaults.plist, or $EXHIBRA_DEFAULTS when set.
    static std::filesystem::path DefaultFile();

    void RegisterDefaults(const std::map<std::string, DefaultsValue>& defaults);

    // 0 when there is no value or it is no number (a numeric text counts, as the phone does).
    int64_t IntegerForKey(const std::string& key) const;
    bool BoolForKey(const std::string& key) const;
    // Nullopt when there is no value; numbers are given as their text.
    std::optional<std::string> StringForKey(const std::string& key) const;
    std::optional<DefaultsValue> ObjectForKey(const std::string& key) const;

    void SetInteger(const std::string& key, int64_t value);
    void SetBool(const std::string& key, bool value);
    void SetString(const std::string& key, std::string value);
    void RemoveObject(const std::string& key);

    // Writes pending changes and takes in changes made to the file by others (posting the
    // change notification for those). False when the file could not be written.
    bool Synchronize();

    const std::filesystem::path& File() const { return file_; }

  private:
    void Changed();
    bool WriteLocked();
    // The file's values; nullopt when it is missing or cannot be read (and is kept aside).
    std::optional<std::map<std::string, DefaultsValue>> ReadFileLocked();
    void KeepAsideLocked(const std::string& failure);

    std::filesystem::path file_;
    NotificationCenter* notifications_;
    mutable std::mutex mutex_;
    std::map<std::string, DefaultsValue> values_;
    std::map<std::string, DefaultsValue> registered_;
    bool dirty_ = false;
    bool hold_writes_ = false;  // an unreadable file could not be kept aside
};

}  // namespace exhibra::platform
