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

}  // namespace

UserDefaults::UserDefaults(std::filesystem::path file, NotificationCenter* notifications)
    : file_(std::move(file)), notifications_(notifications) {
    if (auto on_disk = ReadFileLocked())
        values_ = std::move(*on_disk);
}

std::optional<std::map<std::string, DefaultsValue>> UserDefaults::ReadFileLocked() {
    std::string failure;
    plist::Node root = plist::ReadFile(file_, &failure);
    auto* dict = static_cast<plist_t>(root.get());
    if (dict != nullptr && plist_get_node_type(dict) == PLIST_DICT)
        return plist::DictionaryValues(dict);
    if (dict != nullptr)
        failure = "it holds no dictionary";
    if (!failure.empty())
        KeepAsideLocked(failure);
    return std::nullopt;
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
            core::Log(
                fmt::format("User defaults: {} cannot be read ({}); kept as {}, starting "
                            "without it",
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
    if (auto found = values_.find(key); found != values_.end())
        return found->second;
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

void UserDefaults::SetInteger(const std::string& key, int64_t value) {
    {
        std::lock_guard lock(mutex_);
        values_[key] = value;
        WriteLocked();
    }
    Changed();
}

void UserDefaults::SetBool(const std::string& key, bool value) {
    {
        std::lock_guard lock(mutex_);
        values_[key] = value;
        WriteLocked();
    }
    Changed();
}

void UserDefaults::SetString(const std::string& key, std::string value) {
    {
        std::lock_guard lock(mutex_);
        values_[key] = std::move(value);
        WriteLocked();
    }
    Changed();
}

void UserDefaults::RemoveObject(const std::string& key) {
    {
        std::lock_guard lock(mutex_);
        if (values_.erase(key) == 0)
            return;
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
            // A file that vanished or does not read (kept aside) keeps what we hold.
            auto on_disk = ReadFileLocked();
            if (on_disk && *on_disk != values_) {
                values_ = std::move(*on_disk);
                changed = true;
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

// Every change is written at once, atomically (a temporary file renamed over the old one), so a
// crash loses nothing and other readers never see half a file. A failed write stays pending
// for Synchronize.
bool UserDefaults::WriteLocked() {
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
        out << plist::DictionaryXml(values_);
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
