#include "platform/user_defaults.h"

#include <glib.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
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
    plist::Node root = plist::ReadFile(file_);
    values_ = plist::DictionaryValues(static_cast<plist_t>(root.get()));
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
            plist::Node root = plist::ReadFile(file_);
            // A file that vanished or does not read keeps what we hold.
            if (root != nullptr) {
                auto on_disk = plist::DictionaryValues(static_cast<plist_t>(root.get()));
                if (on_disk != values_) {
                    values_ = std::move(on_disk);
                    changed = true;
                }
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
