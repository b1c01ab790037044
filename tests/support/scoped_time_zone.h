// Test helper: the process's time zone (TZ) for the life of an object.
#pragma once

#include <time.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace exhibra::testing {

// Each test runs in a process of its own under ctest; the previous value comes back for the
// cases after it when run together.
class ScopedTimeZone {
  public:
    explicit ScopedTimeZone(const std::string& rule) {
        if (const char* old = std::getenv("TZ"))
            previous_ = old;
        ::setenv("TZ", rule.c_str(), 1);
        ::tzset();
    }
    ~ScopedTimeZone() {
        if (previous_)
            ::setenv("TZ", previous_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

  private:
    std::optional<std::string> previous_;
};

}  // namespace exhibra::testing
