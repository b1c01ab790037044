// A child process started with arguments and extra environment; stopped and reaped on destruction.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace exhibra::demo {

class ChildProcess {
  public:
    // Starts `argv[0]` (searched on PATH) with `env` added to this process's environment.
    // `stdout_fd`, when set, becomes the child's standard output. Throws on failure.
    ChildProcess(std::vector<std::string> argv,
                 std::vector<std::pair<std::string, std::string>> env = {},
                 std::optional<int> stdout_fd = std::nullopt);
    ~ChildProcess();  // Stop()
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return pid_; }
    bool Running();
    // Waits up to `limit` for the child to exit by itself; its exit status, or nothing.
    std::optional<int> WaitFor(std::chrono::milliseconds limit);
    // SIGTERM, then SIGKILL after `grace`; reaps the child. Its exit status.
    int Stop(std::chrono::milliseconds grace = std::chrono::milliseconds(3000));

  private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

}  // namespace exhibra::demo
