// The page commands: a command URL's name and parameters, run on the delegate or the store.
#pragma once

#include <stdexcept>
#include <string_view>

namespace exhibra::app {

// A command that cannot run: an integer parameter that does not parse, no delegate.
struct PageCommandError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum class IdleCommandUse { Refused, Accepted };

// Main thread. Reads the command name and parameters from `url` and runs the command of that
// name; a missing, empty or unknown name runs nothing. A failure is thrown to the caller, which
// decides how to swallow it. With `idle` accepted, the idle command is known and does nothing.
void RunPageCommand(std::string_view url, IdleCommandUse idle = IdleCommandUse::Refused);

}  // namespace exhibra::app
