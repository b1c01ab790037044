// What the launch benchmark reads of a running program: its output lines with their arrival
// times, and the resident memory of it and of the engine's processes below it.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace exhibra::bench {

using Clock = std::chrono::steady_clock;

struct TimedLine {
    Clock::time_point arrived;
    std::string text;
};

// A pipe whose write end becomes a child's standard output; a thread stamps each line read.
class LineCapture {
  public:
    LineCapture();
    ~LineCapture();  // stops reading
    LineCapture(const LineCapture&) = delete;
    LineCapture& operator=(const LineCapture&) = delete;

    int WriteEnd() const { return write_fd_; }
    // Closes this process's copy of the write end; call once the child has it.
    void CloseWriteEnd();
    std::vector<TimedLine> Lines() const;

  private:
    void Read();

    int read_fd_ = -1;
    int write_fd_ = -1;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<TimedLine> lines_;
    std::thread reader_;
};

struct ProcessMemory {
    std::string name;  // the kernel's short command name
    long rss_kb = 0;
    double cpu_seconds = 0;  // user and system time so far
};

// `root` and every process below it, with their resident set sizes and CPU times.
std::vector<ProcessMemory> MemoryOfTree(pid_t root);

}  // namespace exhibra::bench
