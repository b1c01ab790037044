/*
 * Sends each line to one process-wide sink, or to stdout when none is set. LogCapture swaps in a
 * sink that stores lines and puts the old one back when destroyed, so nested captures must end in
 * reverse order.
 */
#include "core/log.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace exhibra::core {
namespace {

std::mutex& SinkMutex() {
    static std::mutex mutex;
    return mutex;
}

LogSink& CurrentSink() {
    static LogSink sink;
    return sink;
}

}  // namespace

void Log(std::string_view text) {
    // Held while the sink runs, which keeps lines whole, so a sink must not call Log or
    // SetLogSink.
    std::lock_guard lock(SinkMutex());
    if (CurrentSink()) {
        CurrentSink()(text);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void LogFailure(std::string_view prefix, const std::exception& error) {
    std::string line(prefix);
    line += error.what();
    Log(line);
}

LogSink SetLogSink(LogSink sink) {
    std::lock_guard lock(SinkMutex());
    return std::exchange(CurrentSink(), std::move(sink));
}

struct LogCapture::State {
    mutable std::mutex mutex;
    std::vector<std::string> lines;
};

LogCapture::LogCapture() : state_(std::make_shared<State>()) {
    // The sink shares ownership of the state instead of pointing at the capture, so a copy of it
    // stays valid after the capture is gone.
    previous_ = SetLogSink([state = state_](std::string_view line) {
        std::lock_guard lock(state->mutex);
        state->lines.emplace_back(line);
    });
}

LogCapture::~LogCapture() {
    SetLogSink(std::move(previous_));
}

std::vector<std::string> LogCapture::Lines() const {
    std::lock_guard lock(state_->mutex);
    // Returns a copy, so later logging cannot disturb the caller.
    return state_->lines;
}

int LogCapture::Count(std::string_view needle) const {
    std::lock_guard lock(state_->mutex);
    int count = 0;
    for (const auto& line : state_->lines) {
        if (line.find(needle) != std::string::npos) {
            ++count;
        }
    }
    return count;
}

void LogCapture::Clear() {
    std::lock_guard lock(state_->mutex);
    state_->lines.clear();
}

}  // namespace exhibra::core
