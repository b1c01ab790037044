// User defaults kept in a property-list file, with registered defaults and a change notice.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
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
// Every value in the file is kept, of whatever kind, and written back with the others.
class UserDefaults {
  public:
    // Reads the file when it exists; a missing file starts empty. A file that cannot be read
    // (see plist::ReadFile: too large, nested too deep, no dictionary; or values a write could
    // not give back, see plist::Encode) is logged and left where it is (another program may be
    // writing it), and the defaults start empty: Synchronize takes it in once it reads. Only
    // when a value is set while it still does not read is it kept aside as
    // <file>.unreadable (or .unreadable-2, ...; never over another).
    UserDefaults(std::filesystem::path file, NotificationCenter* notifications);

    // <XDG config dir>/exhibra/defaults.plist, or $EXHIBRA_DEFAULTS when set.
    static std::filesystem::path DefaultFile();

    void RegisterDefaults(const std::map<std::string, DefaultsValue>& defaults);

    // 0 when there is no value or it is no number (a numeric text counts, as the phone does).
    int64_t IntegerForKey(const std::string& key) const;
    bool BoolForKey(const std::string& key) const;
    // Nullopt when there is no value; numbers are given as their text.
    std::optional<std::string> StringForKey(const std::string& key) const;
    // Nullopt when there is no value, or the file's is of another kind (an array, a date, ...).
    std::optional<DefaultsValue> ObjectForKey(const std::string& key) const;

    // A value the file could not hold (see plist::Encode: a text over the size bound) is
    // refused: logged, and nothing changes.
    void SetInteger(const std::string& key, int64_t value);
    void SetBool(const std::string& key, bool value);
    void SetString(const std::string& key, std::string value);
    void RemoveObject(const std::string& key);

    // Writes pending changes and takes in changes made to the file by others (posting the
    // change notification for those). A file that does not read now (another program may be
    // writing it where it stands) is logged and left alone, and the values held stay. False
    // when the file could not be written.
    bool Synchronize();

    const std::filesystem::path& File() const { return file_; }

  private:
    void Set(const std::string& key, void* node);
    void Changed();
    bool WriteLocked();
    bool WriteLocked(const std::string& bytes);
    std::string RetryUnreadLocked();
    void SettleUnreadLocked();
    void KeepAsideLocked(const std::string& failure);

    std::filesystem::path file_;
    NotificationCenter* notifications_;
    mutable std::mutex mutex_;
    // The file's dictionary with the changes made here, as libplist's nodes.
    std::unique_ptr<void, void (*)(void*)> values_;
    std::map<std::string, DefaultsValue> registered_;
    bool dirty_ = false;
    bool unread_ = false;       // the file did not read at launch and has not since
    bool hold_writes_ = false;  // an unreadable file could not be kept aside
};

}  // namespace exhibra::platform
