// Turns SIGINT and SIGTERM into a call of a quit function on a thread of its own.
#pragma once

#include <functional>
#include <thread>

namespace exhibra::platform {

// Blocks SIGINT and SIGTERM in the calling thread, and so in every thread it starts later. Called
// first in main, before any thread exists: the signals then wait for QuitOnSignals to read them
// instead of interrupting whichever thread the kernel picks. Programs started later inherit the
// block.
void BlockQuitSignals();

// While it lives, SIGINT and SIGTERM call `quit` (once per signal) on its watcher thread
// instead of killing the process: blocked ones are read from a signal descriptor, others reach a
// handler that hands them on. The previous handlers return on destruction.
class QuitOnSignals {
  public:
    explicit QuitOnSignals(std::function<void()> quit);
    ~QuitOnSignals();
    QuitOnSignals(const QuitOnSignals&) = delete;
    QuitOnSignals& operator=(const QuitOnSignals&) = delete;

  private:
    std::function<void()> quit_;
    int pipe_[2] = {-1, -1};
    int signal_fd_ = -1;
    std::thread watcher_;
};

}  // namespace exhibra::platform
