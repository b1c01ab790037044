#include "platform/user_defaults.h"

#include <fcntl.h>
#include <glib.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "core/log.h"
#include "platform/property_list.h"

namespace exhibra::platform {
namespace {

int64_t ToInteger(const DefaultsValue& value) {
    if (const bool* b = std::get_if<bool>(&value))
        return *b ? 1 : 0;
    if (const int64_t* i = std::get_if<int64_t>(&value))
        return *i;
    if (const double* d = std::get_if<double>(&value)) {
        return std::isfinite(*d) ? static_cast<int64_t>(*d) : 0;
    }
    // A text counts by its leading number, as the phone reads it.
    const std::string& text = std::get<std::string>(value);
    char* end = nullptr;
    long long parsed = std::strtoll(text.c_str(), &end, 10);
    return end == text.c_str() ? 0 : parsed;
}

std::string ToText(const DefaultsValue& value) {
    if (const bool* b = std::get_if<bool>(&value))
        return *b ? "1" : "0";
    if (const int64_t* i = std::get_if<int64_t>(&value))
        return std::to_string(*i);
    if (const double* d = std::get_if<double>(&value))
        return fmt::format("{}", *d);
    return std::get<std::string>(value);
}

void FreeNode(void* node) {
    plist_free(static_cast<plist_t>(node));
}

// The file's dictionary; null when the file is missing (`failure` left empty) or cannot be read.
// What is read must go back as it came in a write, or a write would lose it.
plist::Node ReadDefaults(const std::filesystem::path& file, std::string& failure) {
    plist::Node root = plist::ReadFile(file, &failure);
    auto* dict = static_cast<plist_t>(root.get());
    if (dict == nullptr)
        return root;
    if (plist_get_node_type(dict) != PLIST_DICT) {
        failure = "it holds no dictionary";
        return nullptr;
    }
    if (std::string why; !plist::Encode(dict, &why)) {
        failure = "written back, " + why;
        return nullptr;
    }
    return root;
}

}  // namespace

// Another program may be writing the file where it stands as we start: what does not read is
// left there, to be taken in once it reads.
UserDefaults::UserDefaults(std::filesystem::path file, NotificationCenter* notifications)
    : file_(std::move(file)), notifications_(notifications), values_(plist_new_dict(), FreeNode) {
    std::string failure;
    if (plist::Node on_disk = ReadDefaults(file_, failure)) {
        values_.reset(on_disk.release());
    } else if (!failure.empty()) {
        unread_ = true;
        core::Log(
            "User defaults: {} cannot be read ({}); left as it is, starting from the registered "
            "defaults",
            file_.string(), failure);
    }
}

// The file that did not read, taken in if it reads now (or is gone); else the reason it does not.
std::string UserDefaults::RetryUnreadLocked() {
    std::string failure;
    plist::Node on_disk = ReadDefaults(file_, failure);
    if (on_disk != nullptr)
        values_.reset(on_disk.release());
    unread_ = !failure.empty();
    return failure;
}

// A write replaces the file: one that still does not read is kept aside first, and one that reads
// now is what the change applies to.
void UserDefaults::SettleUnreadLocked() {
    if (!unread_)
        return;
    if (const std::string failure = RetryUnreadLocked(); unread_) {
        unread_ = false;
        KeepAsideLocked(failure);
    }
}

// A file we cannot read is no one's to throw away: it goes under a name of its own, beside the
// file, never over another, and the defaults go on without it.
void UserDefaults::KeepAsideLocked(const std::string& failure) {
    for (int attempt = 1; attempt <= 1000; ++attempt) {
        std::filesystem::path aside = file_;
        aside += attempt == 1 ? std::string(".unreadable") : fmt::format(".unreadable-{}", attempt);
        int result =
            ::renameat2(AT_FDCWD, file_.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE);
        if (result != 0 && errno == EINVAL) {
            // A file system without that rename: a second link, then the first one goes.
            result = ::link(file_.c_str(), aside.c_str());
            if (result == 0)
                ::unlink(file_.c_str());
        }
        if (result == 0) {
            core::Log(fmt::format(
                "User defaults: {} cannot be read ({}); kept as {}, written anew without it",
                file_.string(), failure, aside.string()));
            return;
        }
        if (errno != EEXIST)
            break;
    }
    // Left where it is, it must not be written over either.
    hold_writes_ = true;
    core::Log(
        fmt::format("User defaults: {} cannot be read ({}) nor kept aside ({}); nothing is "
                    "written to it",
                    file_.string(), failure, std::strerror(errno)));
}

std::filesystem::path UserDefaults::DefaultFile() {
    const char* env = std::getenv("EXHIBRA_DEFAULTS");
    if (env != nullptr && *env != '\0')
        return env;
    return std::filesystem::path(g_get_user_config_dir()) / "exhibra" / "defaults.plist";
}

void UserDefaults::RegisterDefaults(const std::map<std::string, DefaultsValue>& defaults) {
    std::lock_guard lock(mutex_);
    for (const auto& [key, value] : defaults)
        registered_[key] = value;
}

std::optional<DefaultsValue> UserDefaults::ObjectForKey(const std::string& key) const {
    std::lock_guard lock(mutex_);
    if (plist_t item = plist_dict_get_item(static_cast<plist_t>(values_.get()), key.c_str()))
        return plist::ToValue(item);
    if (auto found = registered_.find(key); found != registered_.end())
        return found->second;
    return std::nullopt;
}

int64_t UserDefaults::IntegerForKey(const std::string& key) const {
    auto value = ObjectForKey(key);
    return value ? ToInteger(*value) : 0;
}

bool UserDefaults::BoolForKey(const std::string& key) const {
    return IntegerForKey(key) != 0;
}

std::optional<std::string> UserDefaults::StringForKey(const std::string& key) const {
    auto value = ObjectForKey(key);
    if (!value)
        return std::nullopt;
    return ToText(*value);
}

// A value the file could not hold is refused here, so that it never stands in the way of the
// writes after it, nor of the changes others make to the file.
void UserDefaults::Set(const std::string& key, void* node) {
    plist::Node value(node);
    {
        std::lock_guard lock(mutex_);
        SettleUnreadLocked();
        auto* dict = static_cast<plist_t>(values_.get());
        plist::Node previous;
        if (plist_t item = plist_dict_get_item(dict, key.c_str()))
            previous.reset(plist_copy(item));
        plist_dict_set_item(dict, key.c_str(), static_cast<plist_t>(value.release()));
        std::string failure;
        std::optional<std::string> bytes = plist::Encode(dict, &failure);
        if (!bytes) {
            if (previous)
                plist_dict_set_item(dict, key.c_str(), static_cast<plist_t>(previous.release()));
            else
                plist_dict_remove_item(dict, key.c_str());
            core::Log("User defaults: the value of {} is refused, the file could not hold it ({})",
                      key, failure);
            return;
        }
        WriteLocked(*bytes);
    }
    Changed();
}

void UserDefaults::SetInteger(const std::string& key, int64_t value) {
    Set(key, plist::FromValue(value));
}

void UserDefaults::SetBool(const std::string& key, bool value) {
    Set(key, plist::FromValue(value));
}

void UserDefaults::SetString(const std::string& key, std::string value) {
    Set(key, plist::FromValue(std::move(value)));
}

void UserDefaults::RemoveObject(const std::string& key) {
    {
        std::lock_guard lock(mutex_);
        // Nothing to remove from a file that still does not read: it stays where it is.
        if (unread_)
            RetryUnreadLocked();
        auto* dict = static_cast<plist_t>(values_.get());
        if (plist_dict_get_item(dict, key.c_str()) == nullptr)
            return;
        plist_dict_remove_item(dict, key.c_str());
        WriteLocked();
    }
    Changed();
}

bool UserDefaults::Synchronize() {
    bool changed = false;
    bool written = true;
    {
        std::lock_guard lock(mutex_);
        if (dirty_)
            written = WriteLocked();
        if (!dirty_) {
            // A file that vanished or does not read keeps what we hold, and stays where it is:
            // another program may be halfway through writing it.
            std::string failure;
            plist::Node on_disk = ReadDefaults(file_, failure);
            if (on_disk != nullptr) {
                unread_ = false;
                if (!plist::Equal(static_cast<plist_t>(on_disk.get()),
                                  static_cast<plist_t>(values_.get()))) {
                    values_.reset(on_disk.release());
                    changed = true;
                }
            } else if (!failure.empty()) {
                core::Log(
                    "User defaults: {} cannot be read ({}); left as it is, the values held stay",
                    file_.string(), failure);
            }
        }
    }
    if (changed)
        Changed();
    return written;
}

void UserDefaults::Changed() {
    if (notifications_ != nullptr)
        notifications_->Post(kUserDefaultsDidChangeNotification);
}

bool UserDefaults::WriteLocked() {
    std::string failure;
    const auto bytes = plist::Encode(static_cast<plist_t>(values_.get()), &failure);
    if (!bytes) {
        dirty_ = true;
        core::Log("User defaults: cannot write {} ({})", file_.string(), failure);
        return false;
    }
    return WriteLocked(*bytes);
}

// Every change is written at once, atomically (a temporary file renamed over the old one), so a
// crash loses nothing and other readers never see half a file. A failed write stays pending
// for Synchronize.
bool UserDefaults::WriteLocked(const std::string& bytes) {
    if (hold_writes_) {
        dirty_ = true;
        return false;
    }
    std::error_code error;
    std::filesystem::create_directories(file_.parent_path(), error);
    std::filesystem::path temporary = file_;
    temporary += fmt::format(".{}.tmp", ::getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << bytes;
        out.flush();
        if (!out) {
            dirty_ = true;
            core::Log("User defaults: cannot write {}", file_.string());
            return false;
        }
    }
    std::filesystem::rename(temporary, file_, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        dirty_ = true;
        core::Log("User defaults: cannot write {}", file_.string());
        return false;
    }
    dirty_ = false;
    return true;
}

}  // namespace exhibra::platform
