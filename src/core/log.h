// The one log sink: console lines with no levels, redirectable for tests.
#pragma once

#include <fmt/format.h>
#include <fmt/ostream.h>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace exhibra::core {

using LogSink = std::function<void(std::string_view line)>;

// Writes one line through the current sink (stdout by default). Thread-safe.
void Log(std::string_view text);

template <typename T>
requires(!std::is_convertible_v<const T&, std::string_view>) void Log(const T& object) {
    Log(std::string_view(fmt::format("{}", object)));
}

template <typename A>
void Log(fmt::format_string<A> format, A&& a) {
    Log(std::string_view(fmt::format(format, std::forward<A>(a))));
}

template <typename A, typename B>
void Log(fmt::format_string<A, B> format, A&& a, B&& b) {
    Log(std::string_view(fmt::format(format, std::forward<A>(a), std::forward<B>(b))));
}

// One line: `prefix` followed by the failure's message.
void LogFailure(std::string_view prefix, const std::exception& error);

// Replaces the sink and returns the previous one; an empty sink restores stdout.
LogSink SetLogSink(LogSink sink);

// Collects every line logged while it lives; restores the previous sink on destruction.
class LogCapture {
  public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> Lines() const;
    // Number of captured lines that contain `needle`.
    int Count(std::string_view needle) const;
    void Clear();

  private:
    struct State;
    std::shared_ptr<State> state_;
    LogSink previous_;
};

}  // namespace exhibra::core
