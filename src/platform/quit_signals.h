// Turns SIGINT and SIGTERM into a call of a quit function on a thread of its own.
#pragma once

#include <functional>
#include <thread>

namespace exhibra::platform {

// While it lives, SIGINT and SIGTERM call `quit` (once per signal) on its watcher thread
// instead of killing the process; the previous handlers return on destruction.
class QuitOnSignals {
  public:
    explicit QuitOnSignals(std::function<void()> quit);
    ~QuitOnSignals();
    QuitOnSignals(const QuitOnSignals&) = delete;
    QuitOnSignals& operator=(const QuitOnSignals&) = delete;

  private:
    std::function<void()> quit_;
    int pipe_[2] = {-1, -1};
    std::thread watcher_;
};

}  // namespace exhibra::platform
