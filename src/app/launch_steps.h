// The launch road's log lines, each with the time since the process entered its main function.
#pragma once

#include <string_view>

namespace exhibra::app {

// Marks the start of the launch; called first thing in the process's main function. Without a
// mark, times count from the first step logged.
void MarkLaunchStart();
// Logs one launch step with the milliseconds elapsed since the mark.
void LogLaunchStep(std::string_view step);

}  // namespace exhibra::app
