/*
 * Watches a running program from outside: a thread collects the lines written into a pipe, and
 * /proc supplies the memory and CPU time of a process tree. The caller gives the write end to a
 * child and then closes its own copy, since the pipe reports its end only when no writer is left.
 * The reader thread and Lines share the collected lines under one mutex. MemoryOfTree keeps no
 * state between calls: it first maps parents to children, then reads each process in turn, so its
 * figures are taken at slightly different moments.
 */
#include "process_probe.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace exhibra::bench {
namespace {

long ResidentKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:"))
            return std::stol(line.substr(6));
    }
    // Reached when the process has ended or its status has no VmRSS line, as with kernel threads.
    return 0;
}

// The command name and the parent of `pid` from its stat line (the name may hold spaces).
bool ReadStat(pid_t pid, std::string& name, pid_t& parent) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text))
        return false;
    const size_t open = text.find('(');
    // Searched from the end, because the name itself may hold a ')': in "7 (a) b) S 1" the name is
    // "a) b".
    const size_t close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 > text.size())
        return false;
    name = text.substr(open + 1, close - open - 1);
    // ") S ppid ..."
    parent = static_cast<pid_t>(std::stol(text.substr(close + 4)));
    return true;
}

double CpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text))
        return 0;
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    // After ')': state, then fields 4..; utime and stime are fields 14 and 15.
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    // The text starts at the state, which is field 3, so counting from 3 keeps the kernel's own
    // field numbers.
    for (int index = 3; index <= 15 && rest >> field; ++index) {
        if (index >= 14)
            ticks += std::stod(field);
    }
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

}  // namespace

LineCapture::LineCapture() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make a pipe");
    read_fd_ = fds[0];
    write_fd_ = fds[1];
    // Started last, once read_fd_ is set, because the thread uses it at once.
    reader_ = std::thread([this] { Read(); });
}

LineCapture::~LineCapture() {
    CloseWriteEnd();
    stop_ = true;
    // Joined before read_fd_ is closed, so the thread never polls a closed or reused descriptor;
    // an idle reader notices stop_ within about 50 ms.
    reader_.join();
    ::close(read_fd_);
}

void LineCapture::CloseWriteEnd() {
    if (write_fd_ >= 0)
        ::close(write_fd_);
    // Makes a second call harmless; the destructor calls this again.
    write_fd_ = -1;
}

std::vector<TimedLine> LineCapture::Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

void LineCapture::Read() {
    std::string pending;
    char buffer[4096];
    // The engine's helper processes share the pipe and may outlive the program a little: the
    // reader stops at the end of the pipe or when told to, whichever comes first.
    while (!stop_) {
        pollfd ready{read_fd_, POLLIN, 0};
        if (::poll(&ready, 1, 50) <= 0)
            continue;
        const ssize_t n = ::read(read_fd_, buffer, sizeof buffer);
        if (n <= 0)
            return;
        // Taken once per read, so lines completed by the same chunk share one arrival time. A
        // partial line waits in `pending` and gets the time of the chunk that ends it.
        const auto now = Clock::now();
        pending.append(buffer, static_cast<size_t>(n));
        size_t end = 0;
        while ((end = pending.find('\n')) != std::string::npos) {
            std::lock_guard lock(mutex_);
            lines_.push_back({now, pending.substr(0, end)});
            pending.erase(0, end + 1);
        }
    }
}

std::vector<ProcessMemory> MemoryOfTree(pid_t root) {
    std::map<pid_t, std::vector<pid_t>> children;
    std::map<pid_t, std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string id = entry.path().filename().string();
        if (id.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const auto pid = static_cast<pid_t>(std::stol(id));
        std::string name;
        pid_t parent = 0;
        if (ReadStat(pid, name, parent)) {
            children[parent].push_back(pid);
            names[pid] = name;
        }
    }
    std::vector<ProcessMemory> tree;
    std::vector<pid_t> open{root};
    while (!open.empty()) {
        const pid_t pid = open.back();
        open.pop_back();
        // A root that is already gone still gives one entry, with an empty name and zeros.
        tree.push_back({names[pid], ResidentKb(pid), CpuSeconds(pid)});
        for (const pid_t child : children[pid])
            open.push_back(child);
    }
    return tree;
}

}  // namespace exhibra::bench
