// The engine's web processes of the application under test, and ending them as a crash would.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace exhibra::desktop_test {

// The engine's web processes below this test's own process, where the application runs; other
// processes of that name on the machine belong to others. The kernel cuts the name to 15 bytes.
inline std::vector<pid_t> OwnWebProcesses() {
    std::map<pid_t, std::vector<pid_t>> children;
    std::map<pid_t, std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream in(entry.path() / "stat");
        std::string line;
        if (!std::getline(in, line))
            continue;  // gone meanwhile
        // "pid (comm) state ppid ...": the name may hold spaces and parentheses itself.
        const auto open = line.find('(');
        const auto close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open)
            continue;
        std::istringstream rest(line.substr(close + 1));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        const pid_t pid = std::stoi(name);
        children[parent].push_back(pid);
        names[pid] = line.substr(open + 1, close - open - 1);
    }
    std::vector<pid_t> found;
    std::vector<pid_t> pending{getpid()};
    while (!pending.empty()) {
        const pid_t pid = pending.back();
        pending.pop_back();
        for (const pid_t child : children[pid]) {
            if (names[child] == "WebKitWebProces")
                found.push_back(child);
            pending.push_back(child);
        }
    }
    return found;
}

// Ends the application's web processes as a crash would; false when none was found.
inline bool KillWebProcesses() {
    const auto processes = OwnWebProcesses();
    for (const pid_t pid : processes)
        kill(pid, SIGKILL);
    return !processes.empty();
}

}  // namespace exhibra::desktop_test
